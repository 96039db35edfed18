// Creation, reset and destruction of the one physics world with its fixed
// bodies: the static level body (a TriMesh) and the four boundary planes.
#pragma once
#include "physics/PhysicsWorld.h"

#include <cstdint>

constexpr int kBoundaryPlaneCount = 4;
constexpr int kMaxDebugBodies = 256;

extern PhysicsWorld* CollisionWorld;
extern RigidBody* LevelBody;
extern TriMesh* LevelTriMesh;
// Plane normals point -x, +x, -z, +z: inwards once the race loader has moved
// plane 0 to +x, 1 to -x, 2 to +z and 3 to -z of the level.
extern RigidBody* BoundaryPlaneBodies[kBoundaryPlaneCount];
extern Plane* BoundaryPlanes[kBoundaryPlaneCount];
// Extra bodies the debug drawing shows as boxes; nothing adds any.
extern RigidBody* DebugBodies[kMaxDebugBodies];
extern int DebugBodyCount;

void CreateCollisionWorld();
void ResetCollisionWorld();
void DestroyCollisionWorld();

// Draws every debug body as a box of the unit convex's size, only while the
// debug switch is on (no switch of the game turns it on).
extern std::uint8_t DebugBodiesVisible;
void DrawDebugBodies();
