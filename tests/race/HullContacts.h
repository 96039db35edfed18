// The hull contacts of a loaded race as the physics world hands them to the
// crash handlers: once per physics step and touching pair, the wheels' own
// contacts not among them. The watch sits in the world's contact callback,
// shows each contact to the test and passes it on to OnContact unchanged.
// What the wheels stand on is read off the world after a step (WheelOn).
//
//   HullContactWatch watch(*CollisionWorld, [&](const CrashContact& c) { ... });
#pragma once
#include "physics/CollisionWorld.h"
#include "physics/CrashContacts.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"

#include <functional>
#include <utility>

namespace racetest {

class HullContactWatch {
 public:
  using Seen = std::function<void(const CrashContact&)>;
  HullContactWatch(PhysicsWorld& world, Seen seen) : world_(world), before_(world.OnContactCallback) {
    Hook() = std::move(seen);
    world_.OnContactCallback = &Pass;
  }
  ~HullContactWatch() {
    world_.OnContactCallback = before_;
    Hook() = nullptr;
  }
  HullContactWatch(const HullContactWatch&) = delete;
  HullContactWatch& operator=(const HullContactWatch&) = delete;

  // Whether a wheel of `body` stood on `other` in the world's last physics
  // step (the wheels' contacts stay in the world's array until the next).
  static bool WheelOn(const PhysicsWorld& world, const RigidBody& body, const RigidBody* other) {
    for (int i = 0; i < body.WheelCount && body.Wheels != nullptr; ++i) {
      const int k = body.Wheels[i].ContactIndex;
      if (body.Wheels[i].Contact && k >= 0 && k < world.ContactCount && world.Contacts[k].BodyB == other) return true;
    }
    return false;
  }
  // Whether the contact is between bodies x and y, either way round (a null
  // body is the static world).
  static bool Between(const CrashContact& c, const RigidBody* x, const RigidBody* y) {
    return (c.BodyA == x && c.BodyB == y) || (c.BodyA == y && c.BodyB == x);
  }
  // The other body of a contact that involves `body`, or `body` itself when
  // it is not involved; null for the static world.
  static const RigidBody* Partner(const CrashContact& c, const RigidBody* body) {
    if (c.BodyA == body) return c.BodyB;
    if (c.BodyB == body) return c.BodyA;
    return body;
  }

 private:
  static Seen& Hook() {
    static Seen hook;
    return hook;
  }
  static void Pass(CrashContact& c) {
    if (Hook()) Hook()(c);
    OnContact(c);
  }

  PhysicsWorld& world_;
  ContactCallback before_;
};

}  // namespace racetest
