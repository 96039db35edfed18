/*
 * Checks single rigid bodies without running a world step: mass setup, integration and sleeping,
 * impulses and forces at a point, the matrix, quaternion and list helpers, and wheel posing. A
 * body is initialised, given a shape and then a mass, and UpdateBodyDerived is called after its
 * pose or centre of mass is changed by hand. IntegrateBody then advances the pose and the sleep
 * state, and also counts the wheels in contact. Gravity plays no part, so a body moves just by the
 * velocity a test gives it.
 */
#include "physics/Convex.h"
#include "physics/RigidBody.h"
#include "physics/RigidBodyMath.h"

#include <gtest/gtest.h>

#include <cmath>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace rigid_body_motion_test {

namespace {

// The tolerance holds for each component, not for the length of the difference.
void ExpectNear(const Triple& a, const Triple& b, float eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// A 1 m ball of density 100 (418.9 kg) standing at the given height.
struct BallBody {
  Ball shape;
  RigidBody body;
  explicit BallBody(float height = 10.0f) {
    shape.Radius = 1.0f;
    InitRigidBody(body);
    body.Shapes = &shape;
    // Needs the radius and the shape pointer set above; without a shape the body would become
    // static.
    SetBodyMass(body, 100.0f, 1.0f);
    body.Position = Triple(0, height, 0);
    UpdateBodyDerived(body);
  }
};

TEST(RigidBodyMotion, InitialisationGivesTheDocumentedDefaults) {
  RigidBody b;
  // Dirty values go in first, so the checks below show that initialisation resets them and does
  // not merely rely on the constructor.
  b.Mass = 5;
  b.ShapeInstances.resize(3);
  b.ShapeInstanceCount = 3;
  InitRigidBody(b);
  EXPECT_EQ(b.Kind, 0);
  EXPECT_EQ(b.Awake, 1);
  EXPECT_EQ(b.Static, 1);
  EXPECT_EQ(b.Mass, 0.0f);
  EXPECT_EQ(b.Friction, 1.0f);
  EXPECT_EQ(b.ShapeScale, 1.0f);
  EXPECT_EQ(b.Group, 1);
  EXPECT_EQ(b.Mask, -1);
  EXPECT_EQ(b.WheelsTouch, 1);
  EXPECT_EQ(b.Orientation, Quaternion{});
  EXPECT_EQ(b.ShapeInstanceCount, 0);
  EXPECT_TRUE(b.ShapeInstances.empty());
}

// A static body gets zero mass and zero inverse mass but an identity inertia matrix. The first
// half turns a dynamic body static again, the second gives a density to a body that has no shape
// to take a volume from.
TEST(RigidBodyMotion, NoDensityOrNoShapeMakesTheBodyStatic) {
  BallBody withShape;
  ASSERT_EQ(withShape.body.Static, 0);
  SetBodyMass(withShape.body, 0.0f, 1.0f);
  EXPECT_EQ(withShape.body.Static, 1);
  EXPECT_EQ(withShape.body.Mass, 0.0f);
  EXPECT_EQ(withShape.body.InverseMass, 0.0f);
  EXPECT_EQ(withShape.body.Inertia, Matrix3::Identity());

  RigidBody shapeless;
  InitRigidBody(shapeless);
  SetBodyMass(shapeless, 100.0f, 1.0f);
  EXPECT_EQ(shapeless.Static, 1);
  EXPECT_EQ(shapeless.Inertia, Matrix3::Identity());
}

TEST(RigidBodyMotion, ScaleBodyMassKeepsInertiaInProportion) {
  Convex box;
  BuildConvexBox(Triple(1, 1, 1), box);
  RigidBody b;
  InitRigidBody(b);
  b.Shapes = &box;
  SetBodyMass(b, 1000.0f, 1.0f);
  ASSERT_NEAR(b.Mass, 1000.0f, 1e-3f);
  float inertia = b.Inertia.m[0][0];
  // The second argument is the new mass, not a factor: going from 1000 to 500 kg halves the
  // inertia and makes the inverse mass 1 / 500 = 0.002.
  ScaleBodyMass(b, 500.0f);
  EXPECT_NEAR(b.Mass, 500.0f, 1e-3f);
  EXPECT_NEAR(b.InverseMass, 0.002f, 1e-7f);
  EXPECT_NEAR(b.Inertia.m[0][0], inertia * 0.5f, 1e-4f);
  ScaleBodyMass(b, 0.0f);  // refused: the body keeps its mass
  EXPECT_NEAR(b.Mass, 500.0f, 1e-3f);

  // A body that was never given a mass has nothing to scale from, so it stays at zero.
  RigidBody fixed;
  InitRigidBody(fixed);
  ScaleBodyMass(fixed, 500.0f);
  EXPECT_EQ(fixed.Mass, 0.0f);
}

TEST(RigidBodyMotion, BodyLyingStillSleepsAfterTwoSeconds) {
  BallBody b;
  // 0.25 is exact in binary, so eight steps add up to 2.0 without rounding, and the timer has to
  // pass 2 s, not just reach it. The ninth step does, clears the velocity and reports
  // kSleepJustAsleep for one step before kSleepAsleep.
  for (int i = 0; i < 8; ++i) IntegrateBody(b.body, 0.25f);  // exactly 2.0 s: not yet
  EXPECT_EQ(b.body.SleepState, kSleepAwake);
  b.body.LinearVelocity = Triple(0.01f, 0, 0);  // creeping stays below the threshold
  IntegrateBody(b.body, 0.25f);
  EXPECT_EQ(b.body.SleepState, kSleepJustAsleep);
  EXPECT_EQ(b.body.LinearVelocity, Triple());
  IntegrateBody(b.body, 0.25f);
  EXPECT_EQ(b.body.SleepState, kSleepAsleep);
}

TEST(RigidBodyMotion, MovingBodyRestartsTheSleepTimer) {
  BallBody b;
  // Seven steps bring the timer to 1.75 s. The jump then clears both the timer and the gathered
  // displacement, so the eight still steps that follow reach exactly 2.0 s again and the body
  // stays awake.
  for (int i = 0; i < 7; ++i) IntegrateBody(b.body, 0.25f);
  b.body.LinearVelocity = Triple(0, 0, 2.0f);  // 0.5 m in one step
  IntegrateBody(b.body, 0.25f);
  EXPECT_EQ(b.body.SleepTimer, 0.0f);
  EXPECT_EQ(b.body.SleepDisplacement, Triple());
  b.body.LinearVelocity = Triple();
  for (int i = 0; i < 8; ++i) IntegrateBody(b.body, 0.25f);
  EXPECT_EQ(b.body.SleepState, kSleepAwake);
}

// One push on a sleeping body. The name gives the movement it would cause in the test's 0.1 s
// step, so a velocity of 5 m/s is the 0.5 m case.
struct WakeCase {
  const char* what;
  Triple velocity;
  Triple spin;
  bool wakes;
};

class SleepingBodyPush : public ::testing::TestWithParam<WakeCase> {};

TEST_P(SleepingBodyPush, WakesOnlyBeyondTheThresholds) {
  BallBody b;
  b.body.SleepState = kSleepAsleep;
  b.body.LinearVelocity = GetParam().velocity;
  b.body.AngularVelocity = GetParam().spin;
  // A sleeping body measures the push instead of following it. Waking changes only the state in
  // this step, and the kept velocity moves the body in the next one.
  IntegrateBody(b.body, 0.1f);
  // The waking step itself does not move the body.
  EXPECT_EQ(b.body.Position, Triple(0, 10, 0));
  EXPECT_EQ(b.body.SleepState, GetParam().wakes ? kSleepAwake : kSleepAsleep);
  if (GetParam().wakes) {
    IntegrateBody(b.body, 0.1f);
    // A case either pushes or spins the body, so a change in position or in orientation is enough.
    EXPECT_TRUE(b.body.Position != Triple(0, 10, 0) || !(b.body.Orientation == Quaternion{}));
  }
}

// The values bracket the thresholds: the distance that wakes lies between 0.1 and 0.5 m, the angle
// between 0.05 and 0.2 rad.
INSTANTIATE_TEST_SUITE_P(Thresholds, SleepingBodyPush,
                         ::testing::Values(WakeCase{"0.1 m", Triple(1, 0, 0), Triple(), false},
                                           WakeCase{"0.5 m", Triple(5, 0, 0), Triple(), true},
                                           WakeCase{"0.05 rad", Triple(), Triple(0, 0.5f, 0), false},
                                           WakeCase{"0.2 rad", Triple(), Triple(0, 2.0f, 0), true}));

TEST(RigidBodyMotion, WakeRequestWakesButNotBelowTheFloor) {
  BallBody b;
  // An explicit request needs no velocity to wake the body.
  b.body.SleepState = kSleepWakeRequest;
  IntegrateBody(b.body, 0.1f);
  EXPECT_EQ(b.body.SleepState, kSleepAwake);

  BallBody deep(-3000.0f);
  deep.body.SleepState = kSleepAsleep;
  // 50 m/s over 0.1 s is 5 m, ten times the push that wakes a body at normal height, so it is the
  // depth that keeps this one asleep.
  deep.body.LinearVelocity = Triple(50, 0, 0);
  IntegrateBody(deep.body, 0.1f);
  EXPECT_EQ(deep.body.SleepState, kSleepAsleep);
}

TEST(RigidBodyMotion, BodyWithWheelsNeverFallsAsleepByItself) {
  BallBody b;
  WheelState wheels[2];
  b.body.Wheels = wheels;
  b.body.WheelCount = 2;
  // Ten seconds at rest, five times what puts a body without wheels to sleep.
  for (int i = 0; i < 40; ++i) IntegrateBody(b.body, 0.25f);
  EXPECT_EQ(b.body.SleepState, kSleepAwake);
}

// The linear velocity belongs to the centre of mass, so the body's origin has to swing around it
// as the body turns. Over 50 steps of 0.02 s the centre must travel 2 m along x in a straight
// line, whatever the spin.
TEST(RigidBodyMotion, SpinAboutAnOffsetCentreOfMassKeepsTheCentreOnItsPath) {
  BallBody b(0.0f);
  b.body.LocalCentreOfMass = Triple(1, 0.5f, 0);
  // The world-space offset read below is derived from the local centre of mass and would be stale
  // without this call.
  UpdateBodyDerived(b.body);
  b.body.LinearVelocity = Triple(2, 0, 0);
  b.body.AngularVelocity = Triple(0.3f, 4, -1);
  Triple start = b.body.Position + b.body.CentreOfMassOffset;
  for (int i = 1; i <= 50; ++i) {
    IntegrateBody(b.body, 0.02f);
    Triple centre = b.body.Position + b.body.CentreOfMassOffset;
    ExpectNear(centre, start + Triple(2, 0, 0) * (0.02f * static_cast<float>(i)), 1e-4f);
  }
  // Makes sure the body really turned; without rotation the path check above would prove little.
  EXPECT_NE(b.body.Orientation, Quaternion{});
}

TEST(RigidBodyMotion, StaticBodyIsHeldStill) {
  RigidBody b;
  InitRigidBody(b);
  b.LinearVelocity = Triple(1, 2, 3);
  IntegrateBody(b, 0.1f);
  EXPECT_EQ(b.LinearVelocity, Triple());
  EXPECT_EQ(b.Position, Triple());
  // A zero inverse inertia means that no impulse can turn the body.
  EXPECT_EQ(b.InverseWorldInertia, Matrix3::Zero());
}

// Compares two routes to the same velocity change: applying an impulse and measuring the point's
// velocity before and after, and multiplying the impulse by the point's mass matrix. Unequal box
// sides, a turned pose and a shifted centre of mass keep the matrix from being a simple diagonal
// that could hide a swapped term.
TEST(RigidBodyMotion, ImpulseAndPointMassMatrixAgree) {
  Convex box;
  BuildConvexBox(Triple(1, 2, 4), box);
  RigidBody b;
  InitRigidBody(b);
  b.Shapes = &box;
  SetBodyMass(b, 100.0f, 1.4f);
  b.LocalCentreOfMass = Triple(0.1f, -0.2f, 0.3f);
  Quaternion q;
  QuaternionFromRotationVector(q, Triple(0.3f, -0.5f, 0.9f));
  b.Orientation = q;
  UpdateBodyDerived(b);

  Triple point(0.4f, 0.7f, -1.2f);
  Triple impulse(30, -10, 55);
  Triple before;
  PointVelocity(before, point, b);
  ApplyImpulseAtPoint(b, point, impulse);
  Triple after;
  PointVelocity(after, point, b);
  Matrix3 k;
  BodyPointMassMatrix(point, b, k);
  Triple predicted;
  Matrix3TransformVector(predicted, k, impulse);  // symmetric, so either side
  ExpectNear(after - before, predicted, 1e-5f);

  // A unit vector, as 0.36 + 0.64 = 1. The effective inverse mass along it is n · K n, the matrix
  // reduced to one direction.
  Triple n(0, 0.6f, 0.8f);
  Triple kn;
  Matrix3TransformVector(kn, k, n);
  EXPECT_NEAR(EffectiveInverseMass(b, point, n), n.Dot(kn), 1e-6f);
}

// Torque is force cross point, with the arm on the right, which is the reverse of the common
// order. Forces, impulses and angular impulses must share this sign, or the same push would turn a
// body in opposite ways depending on the call used.
TEST(RigidBodyMotion, ForceAtPointUsesTheSameSignAsImpulses) {
  BallBody b;
  Triple point(0, 0, 1);
  Triple force(0, 10, 0);
  AddForceAtPoint(b.body, point, force);
  EXPECT_EQ(b.body.Force, force);
  EXPECT_EQ(b.body.Torque, force.Cross(point));
  // The same push as an impulse turns the body the same way.
  ApplyImpulseAtPoint(b.body, point, force);
  Triple w = b.body.AngularVelocity;
  EXPECT_GT(w.Dot(b.body.Torque), 0.0f);
  Triple spin = b.body.AngularVelocity;
  // Clearing the spin lets the bare angular impulse be compared with the turning part of the push
  // at the point.
  b.body.AngularVelocity = Triple();
  ApplyAngularImpulse(b.body, force.Cross(point));
  ExpectNear(b.body.AngularVelocity, spin, 1e-6f);
}

TEST(RigidBodyMotion, StaticBodyHasNoEffectiveInverseMass) {
  RigidBody b;
  InitRigidBody(b);
  // The Static flag decides, not the stored inverse mass, so a leftover value cannot make a fixed
  // body yield.
  b.InverseMass = 3.0f;  // even with stale values
  EXPECT_EQ(EffectiveInverseMass(b, Triple(5, 1, 2), Triple(0, 1, 0)), 0.0f);
  Matrix3 k;
  RigidBody none;
  InitRigidBody(none);
  EXPECT_EQ(BodyPointMassMatrix(Triple(1, 1, 1), none, k), Matrix3::Zero());
}

TEST(RigidBodyMath, InverseOfASingularMatrixIsTheInput) {
  Matrix3 singular;
  // The second row is twice the first, so the determinant is zero and there is no inverse to
  // compute; callers get the input matrix back.
  SetMatrix3(singular, 1, 2, 3, 2, 4, 6, 0, 1, 5);
  Matrix3 out;
  EXPECT_EQ(Matrix3Inverse(singular, out), singular);

  Matrix3 m;
  // The determinant is 25, well away from zero, so the product with the inverse must be the
  // identity.
  SetMatrix3(m, 2, 1, 0, 0, 3, 1, 1, 0, 4);
  Matrix3 inv;
  Matrix3Inverse(m, inv);
  Matrix3 product;
  Matrix3Multiply(product, m, inv);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
}

TEST(RigidBodyMath, QuaternionHelpers) {
  // Too short to normalise: it is left unchanged rather than divided by a length near zero.
  Quaternion tiny{1e-9f, 0, 0, 0};
  QuaternionNormalize(tiny);
  EXPECT_EQ(tiny.x, 1e-9f);
  Quaternion q{0, 0, 0, 2};
  EXPECT_EQ(QuaternionNormalize(q), (Quaternion{0, 0, 0, 1}));

  // Two quarter turns about y make a half turn; the product is normalised.
  Quaternion quarter;
  QuaternionFromRotationVector(quarter, Triple(0, 1.5707964f, 0));
  Quaternion half;
  QuaternionMultiply(quarter, quarter, half);
  EXPECT_NEAR(half.y, 1.0f, 1e-6f);
  EXPECT_NEAR(half.w, 0.0f, 1e-6f);
  // Hamilton order: i * j = k, j * i = -k.
  Quaternion i{1, 0, 0, 0};
  Quaternion j{0, 1, 0, 0};
  Quaternion out;
  EXPECT_EQ(QuaternionMultiply(i, j, out), (Quaternion{0, 0, 1, 0}));
  // Follows the i * j check because the in-place form takes j as its target.
  EXPECT_EQ(QuaternionMultiplyInPlace(j, i), (Quaternion{0, 0, -1, 0}));
  EXPECT_EQ(MinFloat(2, 1), 1.0f);
}

// Removes the middle, the last and the only node in turn. After each removal the cursor stands on
// the following node, or is null after the tail, and a null cursor returns false with the list
// unchanged. Teardown loops that call this until it fails depend on both rules.
TEST(RigidBodyMath, RemoveListNodeUnlinksAndAdvances) {
  WorldList<int> list;
  int items[3] = {1, 2, 3};
  for (int& item : items) AppendListNode(list, &item);
  WorldListNode<int>* cursor = nullptr;
  EXPECT_FALSE(RemoveListNode(list, cursor));
  EXPECT_EQ(list.First->Item, &items[0]);

  cursor = list.First->Next;
  EXPECT_TRUE(RemoveListNode(list, cursor));
  EXPECT_EQ(cursor->Item, &items[2]);
  EXPECT_EQ(list.First->Next, list.Last);
  EXPECT_EQ(list.Last->Previous, list.First);
  EXPECT_TRUE(RemoveListNode(list, cursor));
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(list.Last, list.First);
  cursor = list.First;
  EXPECT_TRUE(RemoveListNode(list, cursor));
  EXPECT_EQ(list.First, nullptr);
  EXPECT_EQ(list.Last, nullptr);
}

// A car-like wheel on a body at rest.
struct WheelRig {
  BallBody b;
  WheelState wheel;
  WheelRig() {
    wheel.MountPoint = Triple(-0.8f, 0.0f, 1.2f);
    wheel.Axle = Triple(1, 0, 0);
    wheel.SuspensionAxis = Triple(0, 1, 0);
    wheel.LowestPosition = -0.3f;
    wheel.HighestPosition = 0.1f;
    wheel.Position = 0.0f;
    b.body.Wheels = &wheel;
    b.body.WheelCount = 1;
  }
};

// Without contact the wheel drops to the end of its travel, and both suspension forces become zero
// at once, the smoothed one too. The centre's height is 10 + 0 - 0.3 = 9.7.
TEST(RigidBodyWheels, WheelWithoutContactHangsAtItsLowestPosition) {
  WheelRig r;
  r.wheel.SuspensionForce = 500.0f;
  r.wheel.SuspensionForceSmoothed = 400.0f;
  UpdateWheel(r.b.body, r.wheel, 0.0f);
  EXPECT_EQ(r.wheel.Position, -0.3f);
  EXPECT_EQ(r.wheel.SuspensionForce, 0.0f);
  EXPECT_EQ(r.wheel.SuspensionForceSmoothed, 0.0f);
  ExpectNear(r.wheel.Centre, Triple(-0.8f, 9.7f, 1.2f), 1e-5f);
}

TEST(RigidBodyWheels, ContactAboveTheBumpStopIsCutBack) {
  WheelRig r;
  r.wheel.Contact = 1;
  // Lies 0.15 m above the highest position. Position is cut to 0.1, while FreePosition keeps the
  // uncut 0.25.
  r.wheel.Position = 0.25f;
  UpdateWheel(r.b.body, r.wheel, 0.0f);
  EXPECT_EQ(r.wheel.Position, 0.1f);
  EXPECT_EQ(r.wheel.FreePosition, 0.25f);
  IntegrateBody(r.b.body, 0.0f);
  EXPECT_EQ(r.b.body.WheelsInContact, 1);
}

TEST(RigidBodyWheels, SpinAngleStaysWithinOneTurn) {
  WheelRig r;
  r.wheel.SpinRate = 100.0f;
  for (int i = 0; i < 10; ++i) UpdateWheel(r.b.body, r.wheel, 0.1f);
  EXPECT_LT(std::fabs(r.wheel.SpinAngle), 6.2831855f);
  // Ten steps of 0.1 s at 100 rad/s make 100 rad; taking off 15 full turns leaves about 5.75.
  EXPECT_NEAR(r.wheel.SpinAngle, std::fmod(100.0f, 6.2831854820251465f), 1e-3f);
}

// The wheel has no contact, so on an awake body it would drop to -0.3; a sleeping body leaves it
// where it stood.
TEST(RigidBodyWheels, SleepingBodyKeepsItsWheelPose) {
  WheelRig r;
  r.wheel.Position = 0.05f;
  r.b.body.SleepState = kSleepAsleep;
  UpdateWheel(r.b.body, r.wheel, 0.1f);
  EXPECT_EQ(r.wheel.Position, 0.05f);
}

TEST(RigidBodyWheels, WheelOrientationFollowsTheBody) {
  WheelRig r;
  QuaternionFromRotationVector(r.b.body.Orientation, Triple(0, 0.7f, 0));
  // Must come before UpdateWheel, since the wheel's pose is built on the body's derived matrix.
  UpdateBodyDerived(r.b.body);
  UpdateWheel(r.b.body, r.wheel, 0.0f);
  // A straight wheel at spin angle 0 is posed like its body.
  EXPECT_NEAR(r.wheel.WheelOrientation.y, r.b.body.Orientation.y, 1e-6f);
  EXPECT_NEAR(r.wheel.WheelOrientation.w, r.b.body.Orientation.w, 1e-6f);
  EXPECT_NEAR(r.wheel.WheelMatrix.m[0][0], r.b.body.Matrix.m[0][0], 1e-6f);
}

}  // namespace

}  // namespace rigid_body_motion_test
