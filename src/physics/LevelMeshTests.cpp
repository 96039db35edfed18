// Collision against the level mesh. The level's triangles and scenery shapes
// reach the physics through the TriMesh cache, which is filled around each
// body before its tests. Until the level geometry is loaded into the cache
// the cache stays empty, so bodies meet the level only through the boundary
// planes.
#include "physics/NarrowPhase.h"

void GatherMeshTriangles(TriMesh& mesh, const RigidBody& /*body*/, float /*radius*/) {
  mesh.TriangleCount = 0;
  mesh.SceneryShapeCount = 0;
}

void GatherSceneryShapes(const RigidBody& /*body*/, TriMesh& /*mesh*/, float /*radius*/) {}

bool CollideBallMesh(const ShapeInstance& /*mesh*/, PhysicsWorld& /*world*/, const ShapeInstance& /*ball*/) {
  return false;
}

bool CollideConvexMesh(PhysicsWorld& world, const ShapeInstance& hull, const ShapeInstance& mesh) {
  // Scenery shapes are hulls without a body; they meet the hull like any other.
  const auto& cache = *static_cast<const TriMesh*>(mesh.Shape);
  bool any = false;
  for (int i = 0; i < cache.SceneryShapeCount && i < kTriMeshSceneryCapacity; ++i) {
    any |= CollideConvexConvex(world, hull, cache.SceneryShapes[i]);
  }
  return any;
}

bool ProbeWheelsMesh(RigidBody& /*body*/, PhysicsWorld& /*world*/, const ShapeInstance& /*mesh*/) { return false; }
