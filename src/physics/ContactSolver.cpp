// The contact solver and the contact report of the world step. Until the
// impulse passes are in, the solver prepares each contact's relative velocity
// and integrates the forces (gravity, explosions, drive code) and the air
// drag into the velocities, as its first pass does.
#include "physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// u = v_B(p) - v_A(p); without B, -v_A(p).
Triple RelativeVelocity(const PhysicsContact& c) {
  Triple va;
  PointVelocity(va, c.Point - c.BodyA->Position, *c.BodyA);
  if (c.BodyB == nullptr) return -va;
  Triple vb;
  PointVelocity(vb, c.Point - c.BodyB->Position, *c.BodyB);
  return vb - va;
}

bool IsWheelContact(const PhysicsContact& c) { return ((c.Kind >> kContactStrikerShift) & 0xf) == kContactStrikerWheel; }

}  // namespace

void SolveContacts(PhysicsWorld& world, float dt) {
  for (int i = 0; i < world.ContactCount; ++i) {
    PhysicsContact& c = world.Contacts[i];
    if (c.BodyA == nullptr) continue;
    c.RelativeVelocity = RelativeVelocity(c);
    c.AccumulatedImpulse = Triple();
    c.WheelContact = IsWheelContact(c) ? 1 : 0;
    c.WheelIndex = c.Kind & 0xffff;
  }
  world.RestitutionIterations = 0;
  world.ContactPasses = 1;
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
      if (IsWheelContact(c) || c.BodyA == nullptr) continue;
      ++counted;
      crash.Point += c.Point;
      crash.Impulse += c.AccumulatedImpulse;
      crash.VelocityChange += c.RelativeVelocity - RelativeVelocity(c);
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
