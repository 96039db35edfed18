// Small scenes for the physics tests: a world that forgets its bodies at the
// end, a static ground plane, boxes and balls.
#pragma once
#include "physics/Convex.h"
#include "physics/NarrowPhase.h"
#include "physics/PhysicsWorld.h"

#include <cmath>
#include <memory>
#include <vector>

namespace physics_test {

// Must be declared before the bodies it lists, so that it is destroyed after them. The teardown
// unlinks nodes without touching the bodies they point to, and copying is deleted so that it runs
// once per world.
struct SceneWorld {
  PhysicsWorld world;
  SceneWorld() = default;
  SceneWorld(const SceneWorld&) = delete;
  SceneWorld& operator=(const SceneWorld&) = delete;
  ~SceneWorld() {
    auto* cursor = world.Bodies.First;
    // RemoveListNode moves the cursor on to the following node and returns false for a null
    // cursor, so the empty loop body is enough and an empty list ends at once.
    while (RemoveListNode(world.Bodies, cursor)) {
    }
    DestroyPhysicsWorld(world);
  }
};

// A static plane through the origin facing +y (or turned by a rotation vector).
struct GroundPlane {
  Plane shape;
  RigidBody body;
  explicit GroundPlane(Triple position = Triple(), Triple turn = Triple()) {
    // Comes first because it resets the fields set below. It leaves the body static with zero
    // mass, and as no mass is set afterwards the plane stays fixed.
    InitRigidBody(body);
    body.Kind = kBodyStatic;
    body.Group = 4;
    body.Mask = 63;
    body.Shapes = &shape;
    body.Position = position;
    QuaternionFromRotationVector(body.Orientation, turn);
    UpdateBodyDerived(body);
  }
};

struct BoxBody {
  Convex shape;
  RigidBody body;
  explicit BoxBody(Triple position, Triple size = Triple(1, 1, 1), Triple turn = Triple()) {
    // The shape has to be complete before SetBodyMass, which takes the mass from its volume: a 1 m
    // cube at density 100 weighs 100 kg.
    BuildConvexBox(size, shape);
    InitRigidBody(body);
    body.Shapes = &shape;
    SetBodyMass(body, 100.0f, 1.0f);
    body.Position = position;
    QuaternionFromRotationVector(body.Orientation, turn);
    UpdateBodyDerived(body);
  }
};

struct SphereBody {
  Ball shape;
  RigidBody body;
  explicit SphereBody(Triple position, float radius = 0.5f) {
    // Set before the mass is computed; a radius of 0.5 at density 100 gives about 52.4 kg.
    shape.Radius = radius;
    InitRigidBody(body);
    body.Shapes = &shape;
    SetBodyMass(body, 100.0f, 1.0f);
    body.Position = position;
    UpdateBodyDerived(body);
  }
};

inline bool Finite(const Triple& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline bool BodyFinite(const RigidBody& b) {
  return Finite(b.Position) && Finite(b.LinearVelocity) && Finite(b.AngularVelocity) && std::isfinite(b.Orientation.x) &&
         std::isfinite(b.Orientation.y) && std::isfinite(b.Orientation.z) && std::isfinite(b.Orientation.w);
}

// True for a world without contacts; one NaN or infinity in a checked field makes it false.
inline bool ContactsFinite(const PhysicsWorld& w) {
  for (int i = 0; i < w.ContactCount; ++i) {
    const PhysicsContact& c = w.Contacts[i];
    if (!Finite(c.Point) || !Finite(c.Normal) || !std::isfinite(c.Depth) || !Finite(c.AccumulatedImpulse)) return false;
  }
  return true;
}

// An instance of a shape placed in the world, for calling pair tests directly.
inline ShapeInstance Place(const CollBase& shape, RigidBody* body, Triple position, Triple turn = Triple(),
                           float scale = 1.0f) {
  ShapeInstance s;
  Quaternion q;
  QuaternionFromRotationVector(q, turn);
  Matrix3FromQuaternion(s.Rotation, q);
  Matrix3AssignTransposed(s.RotationTransposed, s.Rotation);
  s.WorldPosition = position;
  s.Shape = &shape;
  // A ball instance stores its scaled radius, other shapes the bare scale: radius 0.5 at scale 2
  // gives 1 for a ball, while a box gets 2.
  s.Size = shape.Type == kShapeBall ? shape.GetScaledSize(scale) : scale;
  s.Body = body;
  return s;
}

}  // namespace physics_test
