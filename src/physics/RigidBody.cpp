/*
 * Moves bodies through one time step, puts wheel-less ones to sleep and wakes them, and turns
 * impulses into velocity changes. Mass and inertia are set in the body frame; UpdateBodyDerived
 * then rebuilds the matrices, the centre-of-mass offset and the world inertia that the impulse
 * functions and UpdateWheel read, so it has to run after a change of mass, orientation or local
 * centre of mass. IntegrateBody does this itself for static and awake bodies.
 */
#include "physics/RigidBody.h"

#include "physics/RigidBodyMath.h"

#include <algorithm>
#include <cmath>

namespace {

// Below these accumulated motions (squared metres, squared radians) a body
// without wheels counts as lying still.
constexpr float kSleepDisplacement2 = 0.15f;
constexpr float kSleepRotation2 = 0.01f;
constexpr float kSleepDelay = 2.0f;  // seconds of lying still before sleeping

bool AllFinite(const Matrix3& m) {
  for (const auto& row : m.m)
    for (float v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

// The cofactor inverse in double precision, for a world inertia whose
// determinant float cannot hold (an inertia below about 1e-13 or above about
// 1e13, from a tiny or huge hull or a mass scaled far). Zero when even double
// finds no finite inverse: the body then no longer turns under impulses
// rather than turning into NaN.
void InverseInDouble(const Matrix3& m, Matrix3& out) {
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = m.m[i][j];
  double det = a[0][0] * (a[1][1] * a[2][2] - a[2][1] * a[1][2]) - a[0][1] * (a[1][0] * a[2][2] - a[2][0] * a[1][2]) +
               a[0][2] * (a[1][0] * a[2][1] - a[2][0] * a[1][1]);
  out = Matrix3::Zero();
  if (det == 0.0 || !std::isfinite(det)) return;
  double k = 1.0 / det;
  double r[3][3] = {{(a[1][1] * a[2][2] - a[1][2] * a[2][1]) * k, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k,
                     (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k},
                    {(a[1][2] * a[2][0] - a[1][0] * a[2][2]) * k, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k,
                     (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k},
                    {(a[1][0] * a[2][1] - a[1][1] * a[2][0]) * k, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k,
                     (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k}};
  Matrix3 f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) f.m[i][j] = static_cast<float>(r[i][j]);
  // A finite double can still overflow when narrowed to float, so the result is tested again; if
  // it did, the zero matrix stays.
  if (AllFinite(f)) out = f;
}

}  // namespace

// Shape and wheel pointers are dropped without being freed, as the body owns neither; it is static
// and massless until SetBodyMass.
void InitRigidBody(RigidBody& body) { body = RigidBody{}; }

void SetBodyMass(RigidBody& body, float density, float inertiaFactor) {
  if (density > 0.0f && body.Shapes != nullptr) {
    body.Shapes->GetMassProperties(body.Inertia, body.Mass, body.ShapeScale, density, inertiaFactor);
  }
  // Without a positive density, a shape chain and a resulting positive mass the body turns static;
  // its inverse mass of 0 cancels the linear part of an impulse.
  if (body.Mass > 0.0f && density > 0.0f && body.Shapes != nullptr) {
    body.Static = 0;
    body.InverseMass = 1.0f / body.Mass;
  } else {
    body.Inertia = Matrix3::Identity();
    body.Mass = 0.0f;
    body.InverseMass = 0.0f;
    body.Static = 1;
  }
}

void ScaleBodyMass(RigidBody& body, float newMass) {
  // A mass of zero or less would leave an infinite inverse mass behind.
  if (body.Static || !(newMass > 0.0f)) return;
  // With mass 20 and newMass 50, k is 2.5: the inverse mass goes from 0.05 to 0.02 and the inertia
  // grows 2.5 times. Results stay in locals until the range test passes, so a refusal changes
  // nothing.
  float k = newMass * body.InverseMass;
  float mass = body.Mass * k;
  float inverseMass = body.InverseMass / k;
  Matrix3 inertia = body.Inertia * k;
  // A mass beyond float's range keeps the old one.
  if (!std::isfinite(mass) || !(inverseMass > 0.0f) || !std::isfinite(inverseMass) || !AllFinite(inertia)) return;
  body.Mass = mass;
  body.InverseMass = inverseMass;
  body.Inertia = inertia;
}

void UpdateBodyDerived(RigidBody& body) {
  Matrix3FromQuaternion(body.Matrix, body.Orientation);
  Matrix3AssignTransposed(body.MatrixTransposed, body.Matrix);
  Matrix3TransformVector(body.CentreOfMassOffset, body.Matrix, body.LocalCentreOfMass);
  if (body.Static) {
    body.WorldInertia = Matrix3::Identity();
    body.InverseWorldInertia = Matrix3::Zero();
  } else {
    Matrix3 t;
    // With row vectors M^T takes a world vector into the body frame, the inertia acts there and M
    // brings the result back, so the order of the factors matters.
    Matrix3Multiply(t, body.MatrixTransposed, body.Inertia);
    Matrix3Multiply(body.WorldInertia, t, body.Matrix);
    Matrix3Inverse(body.WorldInertia, body.InverseWorldInertia);
    if (!AllFinite(body.InverseWorldInertia)) InverseInDouble(body.WorldInertia, body.InverseWorldInertia);
  }
}

void ApplyImpulseAtPoint(RigidBody& body, const Triple& point, const Triple& impulse) {
  body.LinearVelocity += impulse * body.InverseMass;
  // Impulse x r, not r x impulse, fits the velocity rule v + r x w: for r = (1, 0, 0) and impulse
  // (0, 1, 0) the product is (0, 0, -1), and r x w then points along +y, with the impulse.
  Triple r = point - body.CentreOfMassOffset;
  Triple dw;
  Matrix3TransformVector(dw, body.InverseWorldInertia, impulse.Cross(r));
  body.AngularVelocity += dw;
}

// Builds K = S W S^T with 1/m added on the diagonal, W being the inverse world inertia and S the
// cross-product matrix of the arm. K takes an impulse at the point to the velocity change there.
Matrix3& BodyPointMassMatrix(const Triple& point, const RigidBody& body, Matrix3& out) {
  if (body.InverseMass == 0.0f) {
    out = Matrix3::Zero();
    return out;
  }
  Triple d = point - body.CentreOfMassOffset;
  Matrix3 s;
  SetMatrix3(s, 0.0f, -d.z, d.y, d.z, 0.0f, -d.x, -d.y, d.x, 0.0f);
  Matrix3 st;
  Matrix3AssignTransposed(st, s);
  Matrix3 t;
  Matrix3Multiply(t, s, body.InverseWorldInertia);
  Matrix3 k;
  Matrix3Multiply(k, t, st);
  for (int i = 0; i < 3; ++i) k.m[i][i] += body.InverseMass;
  out = k;
  return out;
}

void IntegrateBody(RigidBody& body, float dt) {
  if (body.Static) {
    body.LinearVelocity = Triple();
    body.AngularVelocity = Triple();
    UpdateBodyDerived(body);
    return;
  }
  bool hasWheels = body.WheelCount > 0;
  if (body.SleepState == kSleepAwake || body.SleepState == kSleepJustAsleep) {
    if (body.SleepState == kSleepAwake) {
      body.Position += body.LinearVelocity * dt;
      Quaternion turn;
      QuaternionFromRotationVector(turn, body.AngularVelocity * dt);
      Matrix3 oldMatrix;
      Matrix3FromQuaternion(oldMatrix, body.Orientation);
      // The turn multiplies from the right, so it applies after the present orientation, about
      // world axes.
      QuaternionMultiplyInPlace(body.Orientation, turn);
      Matrix3 newMatrix;
      Matrix3FromQuaternion(newMatrix, body.Orientation);
      // Turn about the centre of mass, not about the body origin.
      Triple before;
      Triple after;
      Matrix3TransformVector(before, oldMatrix, body.LocalCentreOfMass);
      Matrix3TransformVector(after, newMatrix, body.LocalCentreOfMass);
      body.Position += before - after;
    }
    UpdateBodyDerived(body);
    if (!hasWheels) {
      // These are signed sums, so rocking to and fro cancels out. A steady 0.1 m/s adds up to 0.2
      // m in 2 s, squared 0.04, and the body falls asleep; 0.25 m/s passes the limit after about
      // 1.6 s and restarts the timer.
      body.SleepDisplacement += body.LinearVelocity * dt;
      body.SleepRotation += body.AngularVelocity * dt;
      if (body.SleepState == kSleepJustAsleep) {
        body.SleepState = kSleepAsleep;
      } else if ((body.SleepDisplacement.LengthSquared() < kSleepDisplacement2 &&
                  body.SleepRotation.LengthSquared() < kSleepRotation2) ||
                 body.Position.y < kSleepFloor) {
        body.SleepTimer += dt;
        if (body.SleepTimer > kSleepDelay) {
          body.LinearVelocity = Triple();
          body.AngularVelocity = Triple();
          // This state lasts one more call, which refreshes the derived values without moving the
          // body.
          body.SleepState = kSleepJustAsleep;
        }
      } else {
        body.SleepDisplacement = Triple();
        body.SleepRotation = Triple();
        body.SleepTimer = 0.0f;
      }
    }
  } else {
    // Asleep: only watch how far the body is being pushed.
    body.SleepDisplacement += body.LinearVelocity * dt;
    body.SleepRotation += body.AngularVelocity * dt;
    // A wake request also lands in this branch, but below the floor even that does not wake the
    // body.
    if ((body.SleepDisplacement.LengthSquared() > kSleepDisplacement2 ||
         body.SleepRotation.LengthSquared() > kSleepRotation2 || body.SleepState == kSleepWakeRequest) &&
        body.Position.y > kSleepFloor) {
      body.SleepDisplacement = Triple();
      body.SleepRotation = Triple();
      body.SleepTimer = 0.0f;
      body.SleepState = kSleepAwake;
      return;
    }
  }
  body.WheelsInContact = 0;
  for (int i = 0; i < body.WheelCount && body.Wheels != nullptr; ++i) {
    UpdateWheel(body, body.Wheels[i], dt);
    if (body.Wheels[i].Contact) ++body.WheelsInContact;
  }
}

void UpdateWheel(RigidBody& body, WheelState& wheel, float dt) {
  wheel.SpinAngle = static_cast<float>(
      std::fmod(static_cast<double>(dt * wheel.SpinRate + wheel.SpinAngle), 6.2831854820251465));
  if (body.SleepState == kSleepAwake) {
    if (!wheel.Contact) {
      wheel.Position = wheel.LowestPosition;
      wheel.SuspensionForceSmoothed = 0.0f;
      wheel.SuspensionForce = 0.0f;
    }
    // FreePosition keeps the overshoot: 0.12 against a highest position of 0.10 leaves 0.02 past
    // the bump stop.
    wheel.FreePosition = wheel.Position;
    wheel.Position = std::min(wheel.Position, wheel.HighestPosition);
    Triple local = wheel.MountPoint + wheel.SuspensionAxis * wheel.Position;
    Triple world;
    Matrix3TransformVector(world, body.Matrix, local);
    wheel.Centre = body.Position + world;
  }
  Quaternion steer;
  // The vector's length is the sine of the steering angle, used as the angle itself: a unit axle
  // turned by 0.2 rad gives 0.199, a straight one no turn.
  QuaternionFromRotationVector(steer, Triple(0.0f, wheel.Axle.z, -wheel.Axle.y));
  Quaternion spin;
  QuaternionFromRotationVector(spin, Triple(-wheel.SpinAngle, 0.0f, 0.0f));
  Quaternion spinSteer;
  // Spin comes first, about the unsteered x axis, then steering, then the body's orientation;
  // steering first would leave the wheel spinning about the wrong axle.
  QuaternionMultiply(spin, steer, spinSteer);
  QuaternionMultiply(spinSteer, body.Orientation, wheel.WheelOrientation);
  Matrix3FromQuaternion(wheel.WheelMatrix, wheel.WheelOrientation);
}
