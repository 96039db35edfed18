// Wheel suspension and tyre forces. Each wheel contact becomes a spring and
// damper along the suspension (applied once per step), a slip-dependent tyre
// impulse in every contact pass, and a spin driven and braked by the torques
// the vehicle code sets each frame.
#include "physics/ContactSolver.h"

#include "physics/SolverLanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

bool WheelForcesHasWheels(const RigidBody& body) { return body.WheelCount > 0 && body.Wheels != nullptr; }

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
    // The ground under a wheel rises toward the body as fast as the body
    // moves onto the surface the wheel stands on, and a rolling tyre takes a
    // little more; where the probe finds ground higher than that (a step,
    // the top of a kerb or a box) the wheel climbs to it over the next steps
    // instead of hitting its bump stop at once.
    if (dt > 0.0f) {
      const float climb = (std::max(w.NormalVelocity, 0.0f) / steep + kWheelClimbSpeed) * dt;
      w.Position = std::min(w.Position, std::max(w.FreePosition, w.LowestPosition) + climb);
    }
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
    if (!body.Awake || !WheelForcesHasWheels(body)) continue;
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

  // The brake holds the wheel against the tyre's impulse whichever way it
  // acts (the impulse of a pass can turn against the one before it); only
  // what goes beyond the brake turns the wheel. Held the other way, a braked
  // wheel would be spun up by the brake's own impulse and drive the car on.
  float spinImpulse = j.Dot(rolling);
  const float held = std::copysign(std::fabs(brake), spinImpulse);
  if (std::fabs(spinImpulse) > std::fabs(brake)) {
    if (w.SpinInertia > 0.0f) w.SpinRate -= (spinImpulse - held) * w.Radius / w.SpinInertia;
    spinImpulse = held;
  }
  w.RemainingBrake = std::max(w.RemainingBrake - std::fabs(spinImpulse) * w.Radius, 0.0f);
  return true;
}

// Four contacts at once. The tyre terms are a long chain of square roots and
// divisions per contact, and the passes run it for every wheel thirty times a
// step; four contacts of four different bodies share nothing, so each vector
// lane runs one of them with the same float operations in the same order as
// SolveWheelContact above (the branches become lane masks that pick between
// the values the two ways would give), and the results are the same bit for
// bit. The body velocities are read, and the impulses applied, per contact
// with the same calls as there; only the arithmetic between runs in lanes.
namespace {

using solver_lanes::Lanes4;
using solver_lanes::Lanes8;

// std::max(a, 0.0f) and std::min(a, 1.0f) in every lane, NaN and signed
// zeros included: (a < 0) ? 0 : a and (1 < a) ? 1 : a, as the SSE minimum
// and maximum pick.
template <class V>
M42_LANES_INLINE V MaxZero(V a) {
  const V zero = {};
  return zero > a ? zero : a;
}
template <class V>
M42_LANES_INLINE V MinOne(V a) {
  const V one = V{} + 1.0f;
  return one < a ? one : a;
}
// std::min(a, b): (b < a) ? b : a.
template <class V>
M42_LANES_INLINE V Min(V a, V b) {
  return b < a ? b : a;
}
template <class V, class M>
M42_LANES_INLINE V Abs(V a) {
  return reinterpret_cast<V>(reinterpret_cast<M>(a) & 0x7FFFFFFF);
}
template <class V, class M>
M42_LANES_INLINE V Select(M m, V yes, V no) {
  return reinterpret_cast<V>((m & reinterpret_cast<M>(yes)) | (~m & reinterpret_cast<M>(no)));
}
template <class V, class M>
M42_LANES_INLINE V CopySign(V magnitude, V sign) {
  return reinterpret_cast<V>((reinterpret_cast<M>(magnitude) & 0x7FFFFFFF) | (reinterpret_cast<M>(sign) & INT_MIN));
}

template <class V>
struct Lane3 {
  V x, y, z;
};
template <class V>
M42_LANES_INLINE V Dot(const Lane3<V>& a, const Lane3<V>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Removes the part of the tyre force beyond the limit along one direction,
// as LimitAlong does, in the lanes where |f| <= limit does not hold.
template <class V, class M>
M42_LANES_INLINE void LimitAlongLanes(const Lane3<V>& direction, V limit, V dt, Lane3<V>& force, Lane3<V>& impulse) {
  const V f = Dot(force, direction);
  const V absF = Abs<V, M>(f);
  const M act = ~(absF <= limit);
  const V excess = Select<V, M>(limit <= V{} + 0.001f, f, (V{} + 1.0f - limit / absF) * f);
  impulse.x = Select<V, M>(act, impulse.x - direction.x * (dt * excess), impulse.x);
  impulse.y = Select<V, M>(act, impulse.y - direction.y * (dt * excess), impulse.y);
  impulse.z = Select<V, M>(act, impulse.z - direction.z * (dt * excess), impulse.z);
  force.x = Select<V, M>(act, force.x - direction.x * excess, force.x);
  force.y = Select<V, M>(act, force.y - direction.y * excess, force.y);
  force.z = Select<V, M>(act, force.z - direction.z * excess, force.z);
}

}  // namespace


// The step's constants of a batch's lanes, in WheelLanes::Value.
enum WheelLaneField {
  kNx, kNy, kNz,        // contact normal
  kLx, kLy, kLz,        // lateral direction
  kRx, kRy, kRz,        // rolling direction
  kCx, kCy, kCz,        // the wheel's contact normal (the aligning torque's axis)
  kAx, kAy, kAz,        // offset A
  kBx, kBy, kBz,        // offset B
  kHasB, kBump, kNormalMass, kRadius, kGrip2, kFriction, kMinMass, kFs, kSpinMass, kSpinInertia,
  kAligningTorque, kTotal,
  kInverseMass, kI00, kI01, kI02, kI10, kI11, kI12, kI20, kI21, kI22,  // body A's inverse world inertia
  kLaneApply,  // 1 where the impulses go to body A alone, pushed in the lane
  kWheelLaneFieldCount
};
static_assert(kWheelLaneFieldCount <= kWheelLaneFields);

void PackWheelLanes(const PhysicsWorld& world, const int* indices, WheelLanes& lanes) {
  for (int i = 0; i < 4; ++i) {
    const PhysicsContact& c = world.Contacts[indices[i]];
    const WheelState& w = c.BodyA->Wheels[c.WheelIndex];
    lanes.Contact[i] = indices[i];
    lanes.ContactOf[i] = const_cast<PhysicsContact*>(&c);
    lanes.WheelOf[i] = c.BodyA->Wheels + c.WheelIndex;
    lanes.BodyOf[i] = c.BodyA;
    const bool hasB = c.BodyB != nullptr;
    const float values[kWheelLaneFieldCount] = {
        c.Normal.x, c.Normal.y, c.Normal.z,
        w.LateralDirection.x, w.LateralDirection.y, w.LateralDirection.z,
        w.RollingDirection.x, w.RollingDirection.y, w.RollingDirection.z,
        w.ContactNormal.x, w.ContactNormal.y, w.ContactNormal.z,
        c.OffsetA.x, c.OffsetA.y, c.OffsetA.z,
        hasB ? c.OffsetB.x : 0.0f, hasB ? c.OffsetB.y : 0.0f, hasB ? c.OffsetB.z : 0.0f,
        hasB ? 1.0f : 0.0f, w.OnBumpStop ? 1.0f : 0.0f, w.NormalMass, w.Radius, 2.0f * w.Grip, w.Friction,
        std::min(w.LateralMass, w.RollingMass), w.SuspensionForceSmoothed, w.SpinMass, w.SpinInertia,
        w.AligningTorque, w.Friction * w.SuspensionForceSmoothed,
        c.BodyA->InverseMass,
        c.BodyA->InverseWorldInertia.m[0][0], c.BodyA->InverseWorldInertia.m[0][1], c.BodyA->InverseWorldInertia.m[0][2],
        c.BodyA->InverseWorldInertia.m[1][0], c.BodyA->InverseWorldInertia.m[1][1], c.BodyA->InverseWorldInertia.m[1][2],
        c.BodyA->InverseWorldInertia.m[2][0], c.BodyA->InverseWorldInertia.m[2][1], c.BodyA->InverseWorldInertia.m[2][2],
        !hasB && !c.FixedA ? 1.0f : 0.0f};
    for (int f = 0; f < kWheelLaneFieldCount; ++f) lanes.Value[f][i] = values[f];
  }
}

namespace {

// SolveWheelContact for L::W contacts, the four lanes of each of W / 4
// consecutive batches.
template <class L>
M42_LANES_INLINE void SolveWheelLanes(const WheelLanes* batches, float dt, int pass, float k) {
  using Lane = typename L::V;
  using LaneMask = typename L::M;
  using L3 = Lane3<Lane>;
  constexpr int W = L::W;
  PhysicsContact* c[W];
  WheelState* w[W];
  for (int i = 0; i < W; ++i) {
    c[i] = batches[i / 4].ContactOf[i % 4];
    w[i] = batches[i / 4].WheelOf[i % 4];
  }
  // The lanes are put together in registers: a wide load of values just
  // stored in narrower pieces would wait for the stores to finish.
  using Four = float __attribute__((vector_size(16)));
  const auto load = [batches](int f) __attribute__((always_inline)) {
    Four lo;
    __builtin_memcpy(&lo, batches[0].Value[f], sizeof lo);
    if constexpr (W == 4) {
      return lo;
    } else {
      Four hi;
      __builtin_memcpy(&hi, batches[1].Value[f], sizeof hi);
      return Lane(__builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7));
    }
  };
  const auto gather = [](const float* const* p) __attribute__((always_inline)) {
    if constexpr (W == 4) {
      return Lane{*p[0], *p[1], *p[2], *p[3]};
    } else {
      return Lane{*p[0], *p[1], *p[2], *p[3], *p[4], *p[5], *p[6], *p[7]};
    }
  };
  const auto splat = [](float v) __attribute__((always_inline)) { return Lane{} + v; };
  const auto sel = [](LaneMask m, Lane yes, Lane no) __attribute__((always_inline)) {
    return Select<Lane, LaneMask>(m, yes, no);
  };
  const auto abs = [](Lane a) __attribute__((always_inline)) { return Abs<Lane, LaneMask>(a); };
  // One float of each lane's wheel or body, straight from memory.
#define M42_WHEEL_FIELD(expr)                                         \
  ([&]() __attribute__((always_inline)) {                             \
    const float* p_[W];                                               \
    for (int i_ = 0; i_ < W; ++i_) p_[i_] = &w[i_]->expr;             \
    return gather(p_);                                                \
  }())
#define M42_BODY_FIELD(body, expr)                                    \
  ([&]() __attribute__((always_inline)) {                             \
    const float* p_[W];                                               \
    for (int i_ = 0; i_ < W; ++i_) p_[i_] = &c[i_]->body->expr;       \
    return gather(p_);                                                \
  }())
  const L3 offsetA{load(kAx), load(kAy), load(kAz)};
  const L3 linearA{M42_BODY_FIELD(BodyA, LinearVelocity.x), M42_BODY_FIELD(BodyA, LinearVelocity.y),
                   M42_BODY_FIELD(BodyA, LinearVelocity.z)};
  const L3 angularA{M42_BODY_FIELD(BodyA, AngularVelocity.x), M42_BODY_FIELD(BodyA, AngularVelocity.y),
                    M42_BODY_FIELD(BodyA, AngularVelocity.z)};
#undef M42_BODY_FIELD
  // u = -(A's velocity at its offset) + B's velocity at its offset, as
  // PreparedRelativeVelocity adds them.
  L3 u{-(linearA.x + (offsetA.y * angularA.z - offsetA.z * angularA.y)),
       -(linearA.y + (offsetA.z * angularA.x - offsetA.x * angularA.z)),
       -(linearA.z + (offsetA.x * angularA.y - offsetA.y * angularA.x))};
  const Lane zero = {};
  const LaneMask hasB = load(kHasB) != zero;
  if (L::Any(hasB)) {
    Lane bx = zero, by = zero, bz = zero;
    for (int i = 0; i < W; ++i) {
      if (c[i]->BodyB == nullptr) continue;
      const Triple v = VelocityAtOffset(*c[i]->BodyB, c[i]->OffsetB);
      bx[i] = v.x;
      by[i] = v.y;
      bz[i] = v.z;
    }
    u.x = sel(hasB, u.x + bx, u.x);
    u.y = sel(hasB, u.y + by, u.y);
    u.z = sel(hasB, u.z + bz, u.z);
  }
  const Lane one = splat(1.0f);
  const Lane tiny = splat(0.0001f);
  const Lane kk = splat(k + 1.0f);
  const Lane dtl = splat(dt);
  const L3 n{load(kNx), load(kNy), load(kNz)};
  const L3 lateral{load(kLx), load(kLy), load(kLz)};
  const L3 rolling{load(kRx), load(kRy), load(kRz)};
  const Lane radius = load(kRadius);
  const Lane friction = load(kFriction);
  const Lane grip2 = load(kGrip2);

  // The bump stop's impulse along the normal.
  const Lane un = Dot(u, n);
  const LaneMask bump = (load(kBump) != zero) & (un < zero);
  const Lane bumpJ = kk * load(kNormalMass) * un;

  const Lane vl = Dot(u, lateral);
  const Lane vr = Dot(u, rolling);
  const Lane spinRateIn = M42_WHEEL_FIELD(SpinRate);
  const Lane s = radius * spinRateIn;
  const Lane fs = load(kFs);
  const Lane sl = grip2 * (abs(vl) + tiny) / (L::Sqrt(vl * vl + s * s) + tiny);
  const Lane gl = L::Sqrt(MaxZero(sl));

  Lane twist = zero;
  if (pass == 0) {
    Lane align = sel(sl <= one, gl, splat(2.0f) - sl * sl);
    align = MaxZero(align);
    align = sel(s * vl < zero, -align, align);
    twist = align * load(kAligningTorque) * friction * fs * dtl * splat(0.09f);
  }

  const Lane glLimited = MinOne(gl) * friction;
  const Lane vs = s + vr;
  const Lane sr = grip2 * (abs(vs) + tiny) / (abs(vr) + tiny);
  const Lane grLimited = MinOne(L::Sqrt(MaxZero(sr))) * friction;

  const Lane mm = load(kMinMass);
  const Lane jl = mm * vl;
  Lane jr = mm * vs;

  const Lane remaining = M42_WHEEL_FIELD(RemainingBrake);
  Lane brake = sel(radius > zero, remaining / radius, zero);
  {
    const LaneMask limited = friction * fs * dtl > brake;
    const Lane signedBrake = CopySign<Lane, LaneMask>(brake, jr);
    const LaneMask spin = limited & (abs(jr) > abs(signedBrake)) & (mm > zero);
    jr = sel(spin, signedBrake + (jr - signedBrake) * load(kSpinMass) / mm, jr);
    brake = sel(limited, signedBrake, brake);
  }

  L3 j{(lateral.x * jl + rolling.x * jr) * kk, (lateral.y * jl + rolling.y * jr) * kk,
       (lateral.z * jl + rolling.z * jr) * kk};
  L3 force{M42_WHEEL_FIELD(TyreForce.x) + j.x / dtl, M42_WHEEL_FIELD(TyreForce.y) + j.y / dtl,
           M42_WHEEL_FIELD(TyreForce.z) + j.z / dtl};
#undef M42_WHEEL_FIELD
  LimitAlongLanes<Lane, LaneMask>(lateral, glLimited * fs, dtl, force, j);
  LimitAlongLanes<Lane, LaneMask>(rolling, grLimited * fs, dtl, force, j);
  const Lane total = load(kTotal);
  const Lane size = L::Sqrt(force.x * force.x + force.y * force.y + force.z * force.z);
  {
    const LaneMask over = size > total;
    const LaneMask whole = total <= splat(0.001f);
    const Lane scale = one - total / size;
    const L3 excess{sel(whole, force.x, force.x * scale), sel(whole, force.y, force.y * scale),
                    sel(whole, force.z, force.z * scale)};
    force.x = sel(over, force.x - excess.x, force.x);
    force.y = sel(over, force.y - excess.y, force.y);
    force.z = sel(over, force.z - excess.z, force.z);
    j.x = sel(over, j.x - excess.x * dtl, j.x);
    j.y = sel(over, j.y - excess.y * dtl, j.y);
    j.z = sel(over, j.z - excess.z * dtl, j.z);
  }

  Lane spinImpulse = Dot(j, rolling);
  Lane spinRate = spinRateIn;
  {
    const LaneMask beyond = abs(spinImpulse) > abs(brake);
    const Lane held = CopySign<Lane, LaneMask>(brake, spinImpulse);
    const Lane inertia = load(kSpinInertia);
    spinRate = sel(beyond & (inertia > zero), spinRate - (spinImpulse - held) * radius / inertia, spinRate);
    spinImpulse = sel(beyond, held, spinImpulse);
  }
  const Lane remainingAfter = MaxZero(remaining - abs(spinImpulse) * radius);

  // Body A's velocities after the impulses, in the lanes whose contact has
  // no body B and pushes A: the bump stop's push, the aligning twist and the
  // tyre impulse, one after the other as the calls below add them.
  const LaneMask laneApply = load(kLaneApply) != zero;
  L3 linear = linearA;
  L3 angular = angularA;
  {
    const Lane inverseMass = load(kInverseMass);
    const Lane m00 = load(kI00), m01 = load(kI01), m02 = load(kI02);
    const Lane m10 = load(kI10), m11 = load(kI11), m12 = load(kI12);
    const Lane m20 = load(kI20), m21 = load(kI21), m22 = load(kI22);
    // m^T v, as Matrix3::TransposeTimes.
    const auto turn = [&](const L3& v) __attribute__((always_inline)) {
      return L3{m00 * v.x + m10 * v.y + m20 * v.z, m01 * v.x + m11 * v.y + m21 * v.z,
                m02 * v.x + m12 * v.y + m22 * v.z};
    };
    // PushAtOffset: linear += impulse * m; angular += I^T (impulse x offset).
    const auto push = [&](const L3& impulse, LaneMask where) __attribute__((always_inline)) {
      const L3 twistOf = turn(L3{impulse.y * offsetA.z - impulse.z * offsetA.y,
                                 impulse.z * offsetA.x - impulse.x * offsetA.z,
                                 impulse.x * offsetA.y - impulse.y * offsetA.x});
      linear.x = sel(where, linear.x + impulse.x * inverseMass, linear.x);
      linear.y = sel(where, linear.y + impulse.y * inverseMass, linear.y);
      linear.z = sel(where, linear.z + impulse.z * inverseMass, linear.z);
      angular.x = sel(where, angular.x + twistOf.x, angular.x);
      angular.y = sel(where, angular.y + twistOf.y, angular.y);
      angular.z = sel(where, angular.z + twistOf.z, angular.z);
    };
    push(L3{n.x * bumpJ, n.y * bumpJ, n.z * bumpJ}, bump);
    if (pass == 0) {
      const L3 cn{load(kCx), load(kCy), load(kCz)};
      const L3 dw = turn(L3{cn.x * twist, cn.y * twist, cn.z * twist});
      angular.x = angular.x + dw.x;
      angular.y = angular.y + dw.y;
      angular.z = angular.z + dw.z;
    }
    push(j, ~LaneMask{});
  }

  const L3 ground = u;
  for (int i = 0; i < W; ++i) {
    PhysicsContact& ci = *c[i];
    WheelState& wi = *w[i];
    RigidBody& a = *ci.BodyA;
    RigidBody* b = ci.FixedB ? nullptr : ci.BodyB;
    wi.GroundVelocity = Triple(ground.x[i], ground.y[i], ground.z[i]);
    wi.LateralSlip = sl[i];
    wi.LateralGrip = gl[i];
    wi.LongitudinalSlip = sr[i];
    wi.TyreForce = Triple(force.x[i], force.y[i], force.z[i]);
    wi.SpinRate = spinRate[i];
    wi.RemainingBrake = remainingAfter[i];
    if (bump[i] != 0) wi.BumpStopImpulse -= bumpJ[i];
    if (laneApply[i] != 0) {
      a.LinearVelocity = Triple(linear.x[i], linear.y[i], linear.z[i]);
      a.AngularVelocity = Triple(angular.x[i], angular.y[i], angular.z[i]);
      continue;
    }
    if (bump[i] != 0) ApplyContactImpulse(ci, ci.Normal * bumpJ[i]);
    if (pass == 0) {
      const Triple t = wi.ContactNormal * twist[i];
      ApplyAngularImpulse(a, t);
      if (b != nullptr) ApplyAngularImpulse(*b, -t);
    }
    ApplyContactImpulse(ci, Triple(j.x[i], j.y[i], j.z[i]));
  }
}

__attribute__((target("avx2"))) void SolveWheelLanes8(const WheelLanes* batches, float dt, int pass, float k) {
  SolveWheelLanes<Lanes8>(batches, dt, pass, k);
}

}  // namespace

void SolveWheelContacts4(PhysicsWorld& world, const WheelLanes& lanes, float dt, int pass, float k) {
  if (!(dt > 0.0f)) {
    for (int i = 0; i < 4; ++i) SolveWheelContact(world, world.Contacts[lanes.Contact[i]], dt, pass, k);
    return;
  }
  SolveWheelLanes<Lanes4>(&lanes, dt, pass, k);
}

bool WheelLanes8Available() { return solver_lanes::HaveAvx2(); }

void PrefetchWheelLanes(const WheelLanes& lanes) {
  for (int i = 0; i < 4; ++i) {
    const WheelState& w = *lanes.WheelOf[i];
    __builtin_prefetch(&w.SpinRate);
    __builtin_prefetch(&w.TyreForce);
    __builtin_prefetch(&w.RemainingBrake);
    __builtin_prefetch(&w.LongitudinalSlip);
    const RigidBody& body = *lanes.BodyOf[i];
    __builtin_prefetch(&body.LinearVelocity);
    __builtin_prefetch(&body.AngularVelocity);
  }
}

void SolveWheelContacts8(PhysicsWorld& world, const WheelLanes* batches, float dt, int pass, float k) {
  if (!(dt > 0.0f) || !WheelLanes8Available()) {
    SolveWheelContacts4(world, batches[0], dt, pass, k);
    SolveWheelContacts4(world, batches[1], dt, pass, k);
    return;
  }
  SolveWheelLanes8(batches, dt, pass, k);
}
