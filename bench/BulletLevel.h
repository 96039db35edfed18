// The sample level's solid triangles as a Bullet triangle mesh, for the
// benchmarks that run the game's scenes in Bullet beside the game's physics.
#pragma once
#include "world/Scenario.h"

#include <btBulletDynamicsCommon.h>

#include <vector>

// The level's solid triangles in metres, made once.
inline btTriangleMesh* LevelTriangles() {
  static btTriangleMesh* mesh = [] {
    auto* m = new btTriangleMesh(true, false);
    const ScenarioRecord& s = Scenario;
    for (const LevelCell& cell : s.Grid.Cells) {
      if (cell.GeometrySlot >= kGeometrySlotCount) continue;
      const std::vector<LevelVertex>& v = s.Slots[cell.GeometrySlot].Vertices;
      for (int k = 0; k < cell.QuadChunkCount; ++k) {
        const QuadChunk& q = s.QuadChunks[static_cast<std::size_t>(cell.FirstQuadChunk + k)];
        if (IsWaterMaterial(s.TexChunks[static_cast<std::size_t>(q.TexChunk)].Material)) continue;
        for (int t = q.FirstTriangle; t < q.FirstTriangle + q.TriangleCount; ++t) {
          btVector3 c[3];
          for (int j = 0; j < 3; ++j) {
            const LevelVertex& p = v[s.Indices[static_cast<std::size_t>(t) * 3 + j]];
            c[j] = btVector3(p.X * 0.1f, p.Y * 0.1f, p.Z * 0.1f);
          }
          m->addTriangle(c[0], c[1], c[2], false);
        }
      }
    }
    return m;
  }();
  return mesh;
}

inline btBvhTriangleMeshShape* LevelShape() {
  static btBvhTriangleMeshShape* shape = new btBvhTriangleMeshShape(LevelTriangles(), true);
  return shape;
}

