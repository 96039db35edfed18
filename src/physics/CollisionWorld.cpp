/*
 * Owns the single physics world and its fixed bodies through globals. CreateCollisionWorld
 * allocates them but enters none in the world; ResetCollisionWorld empties the world's lists and
 * adds the level body and then the planes, so it has to follow creation. DestroyCollisionWorld
 * frees everything and nulls the pointers, after which a new world can be created.
 */
#include "physics/CollisionWorld.h"

#include "physics/Convex.h"
#include "physics/CrashContacts.h"

PhysicsWorld* CollisionWorld = nullptr;
RigidBody* LevelBody = nullptr;
TriMesh* LevelTriMesh = nullptr;
RigidBody* BoundaryPlaneBodies[kBoundaryPlaneCount] = {};
Plane* BoundaryPlanes[kBoundaryPlaneCount] = {};
RigidBody* DebugBodies[kMaxDebugBodies] = {};
int DebugBodyCount = 0;

namespace {

// Group and mask of the static world: everything collides with it.
constexpr int kStaticGroup = 4;
// 63 sets the low six bits, which include the bit of group 4.
constexpr int kStaticMask = 63;

void FreeDebugBodies() {
  for (int i = 0; i < DebugBodyCount && i < kMaxDebugBodies; ++i) {
    delete DebugBodies[i];
    DebugBodies[i] = nullptr;
  }
  DebugBodyCount = 0;
}

void FreeFixedBodies() {
  FreeDebugBodies();
  for (int i = 0; i < kBoundaryPlaneCount; ++i) {
    delete BoundaryPlaneBodies[i];
    BoundaryPlaneBodies[i] = nullptr;
    delete BoundaryPlanes[i];
    BoundaryPlanes[i] = nullptr;
  }
}

void FreeLevelBody() {
  // The body only points at the mesh as its shape, so the mesh is freed separately.
  delete LevelBody;
  LevelBody = nullptr;
  delete LevelTriMesh;
  LevelTriMesh = nullptr;
}

void MakeStatic(RigidBody& body) {
  body.Kind = kBodyStatic;
  body.Group = kStaticGroup;
  body.Mask = kStaticMask;
}

}  // namespace

void CreateCollisionWorld() {
  // A second call keeps the existing world and its bodies.
  if (CollisionWorld != nullptr) return;
  // Fixed bodies left from a world that was never destroyed are replaced.
  FreeFixedBodies();
  FreeLevelBody();
  CollisionWorld = new PhysicsWorld;
  CollisionWorld->OnContactCallback = OnContact;

  LevelBody = new RigidBody;
  InitRigidBody(*LevelBody);
  LevelTriMesh = new TriMesh;
  LevelBody->Shapes = LevelTriMesh;

  const float halfPi = 1.5707964f;
  const Triple turns[kBoundaryPlaneCount] = {
      Triple(0.0f, 0.0f, -halfPi), Triple(0.0f, 0.0f, halfPi), Triple(halfPi, 0.0f, 0.0f), Triple(-halfPi, 0.0f, 0.0f)};
  for (int i = 0; i < kBoundaryPlaneCount; ++i) {
    auto* body = new RigidBody;
    InitRigidBody(*body);
    MakeStatic(*body);
    body->WheelsTouch = 0;
    BoundaryPlanes[i] = new Plane;
    body->Shapes = BoundaryPlanes[i];
    // A quarter turn about z lays the plane's local y axis, its normal, along x; one about x lays
    // it along z.
    QuaternionFromRotationVector(body->Orientation, turns[i]);
    UpdateBodyDerived(*body);
    BoundaryPlaneBodies[i] = body;
  }

  FreeDebugBodies();
  BuildConvexBox(Triple(1.0f, 1.0f, 1.0f), UnitBoxConvex);
}

void ResetCollisionWorld() {
  if (CollisionWorld == nullptr) return;
  // Emptying the lists first keeps a repeated reset from entering the fixed bodies twice.
  ClearWorldLists(*CollisionWorld);
  // The level body must be the first body: the narrow phase relies on it.
  if (LevelBody != nullptr) {
    // Creation leaves the level body without these static settings, so they are applied here
    // before it is added.
    MakeStatic(*LevelBody);
    AddBodyToWorld(*CollisionWorld, *LevelBody);
  }
  for (RigidBody* plane : BoundaryPlaneBodies) {
    if (plane != nullptr) AddBodyToWorld(*CollisionWorld, *plane);
  }
  FreeDebugBodies();
}

void DestroyCollisionWorld() {
  // The lists are cleared while the bodies still exist, before the deletes below free them.
  if (CollisionWorld != nullptr) ClearWorldLists(*CollisionWorld);
  FreeFixedBodies();
  if (CollisionWorld != nullptr) {
    DestroyPhysicsWorld(*CollisionWorld);
    delete CollisionWorld;
    CollisionWorld = nullptr;
  }
  FreeLevelBody();
}
