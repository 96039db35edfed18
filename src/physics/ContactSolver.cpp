// The contact solver and the contact report of the world step. Forces are
// integrated inside the solver; bounces come from a restitution loop, resting
// contact and friction from relaxed sequential passes over the contacts in
// order of approach, and the wheels from their suspension and tyre steps.
#include "physics/ContactSolver.h"

#include <algorithm>
#include <cmath>

namespace {

// Approach speeds (m/s) below which no impulse is needed.
constexpr float kRestitutionThreshold = -0.05f;
constexpr float kContactThreshold = -0.001f;
// Strength of the push that separates penetrating bodies.
constexpr float kPenetrationBias = kGravity * 0.6666f;
// Light objects (kg) lose their friction against wheeled bodies.
constexpr float kLightObjectMass = 100.0f;
// A sleeping body carries what lies on it (contact normal within about 45
// degrees of vertical) like the ground does, unless it is struck faster
// than this (m/s). Otherwise the support impulses pile up in the sleeping
// body's velocity, which is not integrated, until it wakes seconds later
// with metres per second and throws the pile apart.
constexpr float kSupportNormalY = 0.7f;
constexpr float kSupportWakeSpeed2 = 1.0f;

bool IsFinite(const Matrix3& m) {
  for (const auto& row : m.m) {
    for (float v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

// The inverse of a point mass matrix. A matrix too close to singular for
// float gives no impulse rather than an infinite one.
void InvertPointMass(const Matrix3& k, Matrix3& out) {
  Matrix3Inverse(k, out);
  if (!IsFinite(out)) out = Matrix3::Zero();
}

Matrix3 PointMassOf(const Triple& point, const RigidBody& body) {
  Matrix3 k;
  BodyPointMassMatrix(point - body.Position, body, k);
  return k;
}

bool HasWheels(const RigidBody& body) { return body.WheelCount > 0 && body.Wheels != nullptr; }

// The impulse that brings the relative velocity from u by D, within the
// friction cone: a sliding contact gets an impulse along n - friction t.
// False when the row is degenerate and no finite impulse exists.
bool FrictionImpulse(const PhysicsContact& c, const Triple& d, const Triple& slide, float normalChange, Triple& j) {
  j = c.PointMassInverse.TransposeTimes(d);
  const Triple& n = c.Normal;
  float jn = j.Dot(n);
  Triple jt = j - n * jn;
  if ((jn * c.Friction) * (jn * c.Friction) >= jt.LengthSquared()) return true;
  Triple dir = n - slide * c.Friction;
  Triple dk = c.PointMass.TransposeTimes(dir);
  float denominator = n.Dot(dk);
  if (!(std::fabs(denominator) > 1e-12f)) return false;
  j = dir * (normalChange / denominator);
  return std::isfinite(j.x) && std::isfinite(j.y) && std::isfinite(j.z);
}

void SetOffsets(PhysicsContact& c) {
  c.OffsetA = c.Point - c.BodyA->Position - c.BodyA->CentreOfMassOffset;
  if (c.BodyB != nullptr) c.OffsetB = c.Point - c.BodyB->Position - c.BodyB->CentreOfMassOffset;
}

void PrepareContact(PhysicsContact& c) {
  RigidBody& a = *c.BodyA;
  RigidBody* b = c.BodyB;
  // Cars pressing against each other on their wheels push through their
  // middles, so that they do not roll each other over.
  if (b != nullptr && (a.CentreContacts || b->CentreContacts) && a.WheelsInContact > 0 && b->WheelsInContact > 0) {
    Triple mid = (a.Position + a.CentreOfMassOffset + b->Position + b->CentreOfMassOffset) * 0.5f;
    Triple d = mid - c.Point;
    if (d.LengthSquared() > 0.25f) d = d.Normalized() * 0.5f;
    c.Point += (d - c.Normal * d.Dot(c.Normal)) * 0.5f;
  }
  SetOffsets(c);
  c.Friction = b != nullptr ? std::min(a.Friction, b->Friction) : a.Friction;
  c.Restitution = b != nullptr ? (a.Restitution + b->Restitution) * 0.5f : a.Restitution;
  c.RelativeVelocity = ContactRelativeVelocity(c);
  c.AccumulatedImpulse = Triple();
  c.FixedA = 0;
  c.FixedB = 0;
  if (b != nullptr && (a.SleepState == kSleepAsleep) != (b->SleepState == kSleepAsleep) &&
      c.RelativeVelocity.LengthSquared() < kSupportWakeSpeed2) {
    // The normal points from A into B: B lies on A when it points up.
    if (a.SleepState == kSleepAsleep && c.Normal.y > kSupportNormalY) c.FixedA = 1;
    if (b->SleepState == kSleepAsleep && -c.Normal.y > kSupportNormalY) c.FixedB = 1;
  }
  c.PointMass = c.FixedA ? Matrix3::Zero() : PointMassOf(c.Point, a);
  if (b != nullptr && !c.FixedB) c.PointMass = c.PointMass + PointMassOf(c.Point, *b);
  InvertPointMass(c.PointMass, c.PointMassInverse);
  c.WheelIndex = c.Kind & 0xffff;
  c.WheelContact = IsWheelContactKind(c.Kind) && HasWheels(a) && c.WheelIndex < a.WheelCount ? 1 : 0;
  if (c.WheelContact) {
    WheelState& w = a.Wheels[c.WheelIndex];
    Triple axis;
    Matrix3TransformVector(axis, a.Matrix, w.SuspensionAxis);
    // A wheel pushed far beyond its travel is put back, and its contact with it.
    float limited = std::clamp(w.Position, w.LowestPosition - 0.5f, w.HighestPosition + 0.5f);
    if (limited != w.Position) {
      c.Point += axis * (limited - w.Position);
      w.Position = limited;
      SetOffsets(c);
    }
    Triple n = c.Normal.Dot(axis) < 0.0f ? -c.Normal : c.Normal;
    Triple u = c.RelativeVelocity;
    w.AxisVelocity = axis.Dot(u);
    w.NormalVelocity = n.Dot(u);
    w.ContactPoint = c.Point;
    w.GroundVelocity = u;
    return;
  }
  c.Depth += ContactSkin;
  if (b != nullptr && HasWheels(a) != HasWheels(*b)) {
    const RigidBody& light = HasWheels(a) ? *b : a;
    if (light.ContactPartners > 1 && light.Mass < kLightObjectMass) c.Friction = 0.0f;
  }
}

void IntegrateForces(PhysicsWorld& world, float dt) {
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    RigidBody& body = *node->Item;
    if (body.SleepState != kSleepAwake) continue;
    body.LinearVelocity += body.Force * (dt * body.InverseMass);
    Triple dw;
    Matrix3TransformVector(dw, body.InverseWorldInertia, body.Torque * dt);
    body.AngularVelocity += dw;
    float speed = body.LinearVelocity.Length();
    if (speed > 0.001f) {
      float loss = std::min(speed, speed * body.AirDrag * speed * 0.6f * body.InverseMass * dt);
      body.LinearVelocity -= body.LinearVelocity * (loss / speed);
    }
  }
}

// The order array is kept between steps so that a step allocates only when
// the contact count grows.
std::vector<SortPair> ContactOrder;

}  // namespace

bool IsWheelContactKind(int kind) { return ((kind >> kContactStrikerShift) & 0xf) == kContactStrikerWheel; }

Triple ContactRelativeVelocity(const PhysicsContact& c) {
  Triple va;
  PointVelocity(va, c.Point - c.BodyA->Position, *c.BodyA);
  if (c.BodyB == nullptr) return -va;
  Triple vb;
  PointVelocity(vb, c.Point - c.BodyB->Position, *c.BodyB);
  return vb - va;
}

float ContactRelaxation(int pass) {
  return std::min(-static_cast<float>(29 - pass) / 30.0f, -0.66f);
}

bool SolveRestitution(PhysicsWorld& world) {
  bool changed = false;
  for (int i = 0; i < world.ContactCount; ++i) {
    PhysicsContact& c = world.Contacts[i];
    if (c.BodyA == nullptr || c.WheelContact || c.Restitution == 0.0f) continue;
    const Triple& n = c.Normal;
    Triple u = PreparedRelativeVelocity(c);
    float un = u.Dot(n);
    if (un > kRestitutionThreshold) continue;
    changed = true;
    Triple d = u + n * (c.Restitution * un);
    Triple slide = u - n * un;
    slide.Normalize();
    Triple j;
    if (!FrictionImpulse(c, d, slide, (c.Restitution + 1.0f) * un, j)) continue;
    ApplyContactImpulse(c, j);
    c.AccumulatedImpulse += j;
  }
  return changed;
}

bool SolveContactPass(PhysicsWorld& world, float dt, int pass, std::vector<SortPair>& order) {
  const float k = ContactRelaxation(pass);
  const int count = world.ContactCount;
  if (pass < 4 || static_cast<int>(order.size()) != count) {
    // Wheels first in array order, then the fastest-approaching or deepest.
    order.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const PhysicsContact& c = world.Contacts[i];
      SortPair& entry = order[static_cast<std::size_t>(i)];
      entry.Value = i;
      if (c.BodyA == nullptr) {
        entry.FloatKey = 0.0f;
      } else if (c.WheelContact) {
        entry.FloatKey = static_cast<float>(i - 1000);
      } else {
        entry.FloatKey = PreparedRelativeVelocity(c).Dot(c.Normal) + c.Depth;
      }
    }
    if (count > 1) HeapSortFloatPairs(count, order.data());
  }
  bool changed = false;
  for (const SortPair& entry : order) {
    PhysicsContact& c = world.Contacts[entry.Value];
    if (c.BodyA == nullptr || c.WheelContact) continue;
    const Triple& n = c.Normal;
    Triple u = PreparedRelativeVelocity(c);
    u += n * ((u.Dot(n) * dt + c.Depth) * kPenetrationBias);
    float un = u.Dot(n);
    if (un > kContactThreshold) continue;
    changed = true;
    Triple d = u + n * (k * un);
    Triple slide = d - n * d.Dot(n);
    slide.Normalize();
    Triple j;
    if (!FrictionImpulse(c, d, slide, (k + 1.0f) * d.Dot(n), j)) continue;
    ApplyContactImpulse(c, j);
    c.AccumulatedImpulse += j;
  }
  for (const SortPair& entry : order) {
    PhysicsContact& c = world.Contacts[entry.Value];
    if (c.BodyA == nullptr || !c.WheelContact) continue;
    SolveWheelContact(world, c, dt, pass, k);
    changed = true;
  }
  return changed;
}

void PrepareJoints(PhysicsWorld& world) {
  for (auto* node = world.Joints.First; node != nullptr; node = node->Next) {
    BallJoint& joint = *node->Item;
    if (!joint.Enabled || joint.BodyA == nullptr || joint.BodyB == nullptr) continue;
    RigidBody& a = *joint.BodyA;
    RigidBody& b = *joint.BodyB;
    Triple offsetA;
    Triple offsetB;
    Matrix3TransformVector(offsetA, a.Matrix, joint.AnchorA);
    Matrix3TransformVector(offsetB, b.Matrix, joint.AnchorB);
    joint.WorldAnchorA = a.Position + offsetA;
    joint.WorldAnchorB = b.Position + offsetB;
    joint.MidPoint = (joint.WorldAnchorA + joint.WorldAnchorB) * 0.5f;
    InvertPointMass(PointMassOf(joint.MidPoint, a) + PointMassOf(joint.MidPoint, b), joint.JointMass);
    Triple gap = joint.WorldAnchorB - joint.WorldAnchorA;
    float distance = gap.Length();
    if (distance < 1e-8f) {
      joint.Distance = 0.0f;
      joint.Direction = Triple();
    } else {
      joint.Distance = distance;
      joint.Direction = gap / distance;
    }
  }
}

bool SolveJoints(PhysicsWorld& world, float dt) {
  for (auto* node = world.Joints.First; node != nullptr; node = node->Next) {
    BallJoint& joint = *node->Item;
    if (!joint.Enabled || joint.BodyA == nullptr || joint.BodyB == nullptr) continue;
    RigidBody& a = *joint.BodyA;
    RigidBody& b = *joint.BodyB;
    const Triple& m = joint.MidPoint;
    Triple va;
    Triple vb;
    PointVelocity(va, m - a.Position, a);
    PointVelocity(vb, m - b.Position, b);
    Triple u = vb - va;
    float g = (dt * u.Dot(joint.Direction) * 0.707f + joint.Distance) * 4.905f;
    u += joint.Direction * g;
    Triple j;
    Matrix3TransformVector(j, joint.JointMass, u);
    ApplyImpulseAtPoint(a, m - a.Position, j);
    ApplyImpulseAtPoint(b, m - b.Position, -j);
  }
  return world.Joints.First != nullptr;
}

void SolveContacts(PhysicsWorld& world, float dt) {
  std::vector<SortPair>& order = ContactOrder;
  order.clear();
  bool anyWheel = false;
  for (int i = 0; i < world.ContactCount; ++i) {
    PhysicsContact& c = world.Contacts[i];
    if (c.BodyA == nullptr) continue;
    PrepareContact(c);
    anyWheel |= c.WheelContact != 0;
  }
  PrepareJoints(world);

  world.RestitutionIterations = 0;
  bool bounced = true;
  while (bounced && world.RestitutionIterations < kMaxRestitutionPasses) {
    bounced = SolveRestitution(world);
    ++world.RestitutionIterations;
  }

  if (anyWheel) PrepareWheelContacts(world, dt);
  DriveAndBrakeWheels(world, dt);

  world.ContactPasses = 0;
  for (int pass = 0;; ++pass) {
    if (pass == 0) IntegrateForces(world, dt);
    bool changed = SolveContactPass(world, dt, pass, order);
    changed |= SolveJoints(world, dt);
    ++world.ContactPasses;
    if (!((changed || pass < kMinContactPasses - 1) && pass + 1 < kMaxContactPasses)) break;
  }
}

void ReportContacts(PhysicsWorld& world) {
  if (world.OnContactCallback == nullptr) return;
  int start = 0;
  while (start < world.ContactCount) {
    const PhysicsContact& first = world.Contacts[start];
    int end = start + 1;
    while (end < world.ContactCount && world.Contacts[end].BodyA == first.BodyA &&
           world.Contacts[end].BodyB == first.BodyB) {
      ++end;
    }
    CrashContact crash;
    crash.BodyA = first.BodyA;
    crash.BodyB = first.BodyB;
    int counted = 0;
    for (int i = start; i < end; ++i) {
      const PhysicsContact& c = world.Contacts[i];
      if (IsWheelContactKind(c.Kind) || c.BodyA == nullptr) continue;
      ++counted;
      crash.Point += c.Point;
      crash.Impulse += c.AccumulatedImpulse;
      crash.VelocityChange += c.RelativeVelocity - ContactRelativeVelocity(c);
      crash.Normal += c.Normal;
      crash.ApproachVelocity -= c.RelativeVelocity;
    }
    if (counted > 0) {
      float n = static_cast<float>(counted);
      crash.Point /= n;
      crash.VelocityChange /= n;
      crash.ApproachVelocity /= n;
      TripleNormalize(crash.Normal);
      world.OnContactCallback(crash);
    }
    start = end;
  }
}
