// The steps of the contact solver. Notation of a contact with point p, normal
// n and bodies A and B (B null for the static world): u = v_B(p) - v_A(p) is
// the relative velocity, and applying J pushes A by J and B by -J at p.
#pragma once
#include "physics/PhysicsWorld.h"
#include "system/Sort.h"

#include <vector>

// Most restitution passes and contact passes of one step.
constexpr int kMaxRestitutionPasses = 30;
constexpr int kMaxContactPasses = 30;
constexpr int kMinContactPasses = 5;

bool IsWheelContactKind(int kind);
// u at the contact's point; without B, -v_A(p).
Triple ContactRelativeVelocity(const PhysicsContact& contact);

// The velocity of the point at offset r from the body's centre of mass.
inline Triple VelocityAtOffset(const RigidBody& body, const Triple& r) {
  return body.LinearVelocity + r.Cross(body.AngularVelocity);
}
// ApplyImpulseAtPoint with the offset from the centre of mass already known.
inline void PushAtOffset(RigidBody& body, const Triple& r, const Triple& impulse) {
  body.LinearVelocity += impulse * body.InverseMass;
  body.AngularVelocity += body.InverseWorldInertia.TransposeTimes(impulse.Cross(r));
}
// u of a prepared contact, from the offsets the solver fixed.
inline Triple PreparedRelativeVelocity(const PhysicsContact& c) {
  Triple u = -VelocityAtOffset(*c.BodyA, c.OffsetA);
  if (c.BodyB != nullptr) u += VelocityAtOffset(*c.BodyB, c.OffsetB);
  return u;
}
// J on A at a prepared contact's point and -J on B (a fixed side takes nothing).
inline void ApplyContactImpulse(PhysicsContact& c, const Triple& impulse) {
  if (!c.FixedA) PushAtOffset(*c.BodyA, c.OffsetA, impulse);
  if (c.BodyB != nullptr && !c.FixedB) PushAtOffset(*c.BodyB, c.OffsetB, -impulse);
}

bool SolveRestitution(PhysicsWorld& world);
bool SolveContactPass(PhysicsWorld& world, float dt, int pass, std::vector<SortPair>& order);
void PrepareJoints(PhysicsWorld& world);
bool SolveJoints(PhysicsWorld& world, float dt);
// The contact pass's relaxation factor k: the share 1 + k of the missing
// velocity change that one pass applies.
float ContactRelaxation(int pass);

// Wheel suspension and tyres.
void PrepareWheelContacts(PhysicsWorld& world, float dt);
void DriveAndBrakeWheels(PhysicsWorld& world, float dt);
bool SolveWheelContact(PhysicsWorld& world, PhysicsContact& contact, float dt, int pass, float k);
