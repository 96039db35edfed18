// The physics world: the bodies of a race, the trailer hitches, the running
// explosions and the contacts of the current step.
#pragma once
#include "physics/RigidBody.h"
#include "physics/RigidBodyMath.h"
#include "system/Math3D.h"

#include <cstdint>

// Trailer hitch: a ball joint between a towing body A and a trailer B.
struct BallJoint {
  RigidBody* BodyA = nullptr;
  RigidBody* BodyB = nullptr;
  std::uint8_t Enabled = 0;
  Triple AnchorA;  // A's body frame, metres
  Triple AnchorB;  // B's body frame
  // Written each step by the solver.
  Triple MidPoint;
  Triple WorldAnchorA;
  Triple WorldAnchorB;
  float Distance = 0.0f;
  Matrix3 JointMass;
  Triple Direction;
};

// The physics part of a queued explosion; the step only counts its lifetime down.
// Its push lasts kExplosionPushTime: a step of dt hands a body the share
// dt / kExplosionPushTime of the push's impulse, so that a body near the
// blast flies off alike at any frame rate and no faster than one impulse
// throws it (whole, once a step, a 1 t car close by gained some 27 m/s each
// step, about 200 m/s over the lifetime at 60 frames a second). The
// explosion impulse sum still counts the whole magnitude in every step: it
// tells how hard the blast strikes the body, not how far it moves it.
constexpr float kExplosionPushTime = 0.2f;
struct Explosion {
  Triple Centre;  // metres
  float Lifetime = 0.0f;
  float Strength = 0.0f;
  float Radius = 0.0f;  // metres
};

// Kind word: bits 24-27 what struck (8 = a wheel), bits 0-15 the feature
// (for a wheel, its index).
constexpr int kContactStrikerShift = 24;
constexpr int kContactStrikerWheel = 8;

constexpr std::uint8_t kFixedCarrying = 1;
constexpr std::uint8_t kFixedPushed = 2;

struct PhysicsContact {
  Triple Point;   // world, metres
  Triple Normal;  // unit, from body A into body B
  RigidBody* BodyA = nullptr;
  RigidBody* BodyB = nullptr;  // null for the static world's shapes
  float Depth = 0.0f;          // within [-1, 0]; negative is penetration
  int Kind = 0;
  std::uint8_t WheelContact = 0;
  int WheelIndex = 0;
  // Solver terms.
  Triple AccumulatedImpulse;
  Triple RelativeVelocity;
  Matrix3 PointMass;
  Matrix3 PointMassInverse;
  float Friction = 0.0f;
  float Restitution = 0.0f;
  // A sleeping side that stands firm takes no impulse from this contact:
  // kFixedCarrying when the other body lies on it, kFixedPushed when it is
  // pushed from the side (the push then counts towards waking it).
  std::uint8_t FixedA = 0;
  std::uint8_t FixedB = 0;
  // The point relative to each body's centre of mass, fixed for the solver.
  Triple OffsetA;
  Triple OffsetB;
};

// Summary of one touching pair handed to the contact callback.
struct CrashContact {
  RigidBody* BodyA = nullptr;
  RigidBody* BodyB = nullptr;
  Triple Point;
  Triple Impulse;
  Triple VelocityChange;
  Triple Normal;
  Triple ApproachVelocity;
};

using ContactCallback = void (*)(CrashContact& contact);

struct PhysicsWorld {
  WorldList<BallJoint> Joints;
  WorldList<RigidBody> Bodies;
  WorldList<Explosion> Explosions;
  PhysicsContact* Contacts = nullptr;  // owned
  int ContactCount = 0;
  int ContactCapacity = 0;
  int ContactCapacityHint = 0;
  float Dt = 0.0f;
  float InverseDt = 0.0f;
  int RestitutionIterations = 0;
  int ContactPasses = 0;
  float NarrowPhaseMs = 0.0f;
  float SolverMs = 0.0f;
  ContactCallback OnContactCallback = nullptr;
};

// Longest step the world takes (seconds).
constexpr float kMaxPhysicsStep = 0.083333336f;
constexpr float kGravity = 9.81f;

RigidBody* AddBodyToWorld(PhysicsWorld& world, RigidBody& body);
void RemoveBodyFromWorld(PhysicsWorld& world, RigidBody& body);
void ClearWorldLists(PhysicsWorld& world);
void DestroyPhysicsWorld(PhysicsWorld& world);
void BeginPhysicsStep(PhysicsWorld& world);
void BuildShapeInstances(RigidBody& body);
bool AddContact(const Triple& normal, PhysicsWorld& world, const Triple& point, RigidBody* bodyA, RigidBody* bodyB,
                float depth, int kind);
bool AddWheelContact(const Triple& normal, const Triple& point, PhysicsWorld& world, RigidBody& body,
                     RigidBody* otherBody, float wheelPosition, int kind, float triangleU, float triangleV,
                     int triangleFlags);
void StepPhysicsWorld(PhysicsWorld& world, float dt);

// Steps of the world step that live with the narrow phase and the solver.
void RunNarrowPhase(PhysicsWorld& world);
void SolveContacts(PhysicsWorld& world, float dt);
void ReportContacts(PhysicsWorld& world);
