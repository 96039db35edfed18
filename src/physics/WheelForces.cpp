// Wheel suspension and tyre forces. Each wheel contact becomes a spring and
// damper along the suspension (applied once per step), a slip-dependent tyre
// impulse in every contact pass, and a spin driven and braked by the torques
// the vehicle code sets each frame.
#include "physics/ContactSolver.h"

#include <algorithm>
#include <cmath>

namespace {

bool HasWheels(const RigidBody& body) { return body.WheelCount > 0 && body.Wheels != nullptr; }

// 1 / x, or 0 where x leaves nothing to push against.
float InverseOrZero(float x) { return x > 1e-12f ? 1.0f / x : 0.0f; }

float EffectiveInverseMassOf(const RigidBody* body, const Triple& point, const Triple& direction) {
  if (body == nullptr) return 0.0f;
  return EffectiveInverseMass(*body, point - body->Position, direction);
}

// Removes the part of the tyre force beyond the limit along one direction.
void LimitAlong(const Triple& direction, float limit, float dt, Triple& force, Triple& impulse) {
  float f = force.Dot(direction);
  if (std::fabs(f) <= limit) return;
  float excess = limit <= 0.001f ? f : (1.0f - limit / std::fabs(f)) * f;
  impulse -= direction * (dt * excess);
  force -= direction * excess;
}

}  // namespace

void PrepareWheelContacts(PhysicsWorld& world, float dt) {
  for (int i = 0; i < world.ContactCount; ++i) {
    PhysicsContact& c = world.Contacts[i];
    if (c.BodyA == nullptr || !c.WheelContact) continue;
    RigidBody& a = *c.BodyA;
    // A sleeping body that carries the wheel stands firm like the ground.
    RigidBody* b = c.FixedB ? nullptr : c.BodyB;
    WheelState& w = a.Wheels[c.WheelIndex];
    Triple axis;
    Triple axle;
    Matrix3TransformVector(axis, a.Matrix, w.SuspensionAxis);
    Matrix3TransformVector(axle, a.Matrix, w.Axle);
    const Triple n = c.Normal.Dot(axis) < 0.0f ? -c.Normal : c.Normal;
    const float cosine = n.Dot(axis);
    const float steep = std::max(cosine, 0.2f);
    w.OnBumpStop = w.Position > w.HighestPosition ? 1 : 0;
    w.BumpStopImpulse = 0.0f;

    // A wheel without travel has no compression to speak of.
    const float travel = w.HighestPosition - w.LowestPosition;
    float x = 0.0f;
    if (std::fabs(travel) > 1e-6f) {
      x = std::clamp((w.Position - w.RestPosition) / travel, 0.0f, 1.0f);
      x = 2.0f * x * x;
      const int partner = c.WheelIndex ^ 1;
      if (partner < a.WheelCount) x += (w.Position - a.Wheels[partner].Position) / travel * w.AntiRoll * 0.25f;
    }
    c.Depth = x;

    float force = std::max(x * w.Spring / steep + w.NormalVelocity * w.Damper, 0.0f);
    // A light free body under a wheel cannot take more than its own spring
    // energy back in one step. Only a dynamic body can be lifted off.
    if (b != nullptr && b->ContactPartners < 2 && b->InverseMass > 0.0f && dt > 0.0f) {
      float cap = std::sqrt(2.0f * (x * x * w.Spring * 0.5f * b->InverseMass)) * b->Mass / dt;
      if (std::isfinite(cap)) force = std::min(force, cap);
    }
    w.TyreForce = Triple();
    w.SuspensionForce = force;
    w.SuspensionForceSmoothed = std::max((force + w.SuspensionForceSmoothed) * 0.5f, 0.0f);
    ApplyContactImpulse(c, n * (force * dt));
    w.Contact = 1;
    w.ContactPoint = c.Point;

    w.ContactNormal = n;
    const float axleDot = n.Dot(axle);
    Triple lateral = std::fabs(axleDot) <= std::fabs(cosine) ? axle - n * axleDot : axis - n * cosine;
    lateral.Normalize();
    w.LateralDirection = lateral;
    w.RollingDirection = lateral.Cross(n);

    if (w.GroundDrag > 0.0f) {
      Triple t = c.RelativeVelocity - n * c.RelativeVelocity.Dot(n);
      float speed = t.Length();
      if (speed > 0.001f) {
        Triple drag = (t / speed) * (std::min(speed * 0.1f, 1.0f) * w.GroundDrag * w.SuspensionForceSmoothed * dt);
        ApplyImpulseAtPoint(a, c.Point - a.Position, drag);
      }
    }

    w.LateralMass = InverseOrZero(EffectiveInverseMassOf(&a, c.Point, w.LateralDirection) +
                                  EffectiveInverseMassOf(b, c.Point, w.LateralDirection));
    w.NormalMass = InverseOrZero(EffectiveInverseMassOf(&a, c.Point, n) + EffectiveInverseMassOf(b, c.Point, n));
    w.RollingMass = InverseOrZero(EffectiveInverseMassOf(&a, c.Point, w.RollingDirection) +
                                  EffectiveInverseMassOf(b, c.Point, w.RollingDirection));
    w.SpinMass = w.SpinInertia > 0.0f
                     ? InverseOrZero(1.0f / w.SpinInertia + EffectiveInverseMassOf(b, c.Point, w.RollingDirection))
                     : 0.0f;
  }
}

void DriveAndBrakeWheels(PhysicsWorld& world, float dt) {
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    RigidBody& body = *node->Item;
    if (!body.Awake || !HasWheels(body)) continue;
    for (int i = 0; i < body.WheelCount; ++i) {
      WheelState& w = body.Wheels[i];
      if (body.SleepState != kSleepAwake) {
        if (std::fabs(w.DriveTorque) > 1.0f) body.SleepState = kSleepWakeRequest;
        continue;
      }
      const float brake = dt * w.BrakeTorque;
      if (!(w.SpinInertia > 0.0f)) {
        // A wheel without spin inertia cannot be spun up; all the brake stays.
        w.RemainingBrake = brake;
        continue;
      }
      w.SpinRate += dt * w.DriveTorque / w.SpinInertia;
      float momentum = std::clamp(w.SpinRate * w.SpinInertia, -brake, brake);
      w.RemainingBrake = brake - std::fabs(momentum);
      w.SpinRate -= momentum / w.SpinInertia;
    }
  }
}

bool SolveWheelContact(PhysicsWorld& /*world*/, PhysicsContact& c, float dt, int pass, float k) {
  RigidBody& a = *c.BodyA;
  RigidBody* b = c.FixedB ? nullptr : c.BodyB;
  WheelState& w = a.Wheels[c.WheelIndex];
  const Triple u = PreparedRelativeVelocity(c);
  w.GroundVelocity = u;
  // The tyre's force limits are per unit of time: a step of no time moves nothing.
  if (!(dt > 0.0f)) return true;

  if (w.OnBumpStop) {
    float un = u.Dot(c.Normal);
    if (un < 0.0f) {
      float j = (k + 1.0f) * w.NormalMass * un;
      ApplyContactImpulse(c, c.Normal * j);
      w.BumpStopImpulse -= j;
    }
  }

  const Triple& lateral = w.LateralDirection;
  const Triple& rolling = w.RollingDirection;
  const float vl = u.Dot(lateral);
  const float vr = u.Dot(rolling);
  const float s = w.Radius * w.SpinRate;
  const float fs = w.SuspensionForceSmoothed;

  const float sl = 2.0f * w.Grip * (std::fabs(vl) + 0.0001f) / (std::sqrt(vl * vl + s * s) + 0.0001f);
  const float gl = std::sqrt(std::max(sl, 0.0f));
  w.LateralSlip = sl;
  w.LateralGrip = gl;

  if (pass == 0) {
    float align = sl <= 1.0f ? gl : 2.0f - sl * sl;
    align = std::max(align, 0.0f);
    if (s * vl < 0.0f) align = -align;
    Triple twist = w.ContactNormal * (align * w.AligningTorque * w.Friction * fs * dt * 0.09f);
    ApplyAngularImpulse(a, twist);
    if (b != nullptr) ApplyAngularImpulse(*b, -twist);
  }

  const float glLimited = std::min(gl, 1.0f) * w.Friction;
  const float vs = s + vr;
  const float sr = 2.0f * w.Grip * (std::fabs(vs) + 0.0001f) / (std::fabs(vr) + 0.0001f);
  w.LongitudinalSlip = sr;
  const float grLimited = std::min(std::sqrt(std::max(sr, 0.0f)), 1.0f) * w.Friction;

  const float mm = std::min(w.LateralMass, w.RollingMass);
  const float jl = mm * vl;
  float jr = mm * vs;

  float brake = w.Radius > 0.0f ? w.RemainingBrake / w.Radius : 0.0f;
  if (w.Friction * fs * dt > brake) {
    brake = std::copysign(brake, jr);
    if (std::fabs(jr) > std::fabs(brake) && mm > 0.0f) jr = brake + (jr - brake) * w.SpinMass / mm;
  }

  Triple j = (lateral * jl + rolling * jr) * (k + 1.0f);
  w.TyreForce += j / dt;
  LimitAlong(lateral, glLimited * fs, dt, w.TyreForce, j);
  LimitAlong(rolling, grLimited * fs, dt, w.TyreForce, j);
  const float total = w.Friction * fs;
  const float size = w.TyreForce.Length();
  if (size > total) {
    Triple excess = total <= 0.001f ? w.TyreForce : w.TyreForce * (1.0f - total / size);
    w.TyreForce -= excess;
    j -= excess * dt;
  }
  ApplyContactImpulse(c, j);

  float spinImpulse = j.Dot(rolling);
  if (std::fabs(spinImpulse) > std::fabs(brake)) {
    if (w.SpinInertia > 0.0f) w.SpinRate -= (spinImpulse - brake) * w.Radius / w.SpinInertia;
    spinImpulse = brake;
  }
  w.RemainingBrake = std::max(w.RemainingBrake - std::fabs(spinImpulse) * w.Radius, 0.0f);
  return true;
}
