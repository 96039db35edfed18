// Small levels for the level-collision tests, made directly in the
// scenario record: one cell (102.4 m a side), or a column of cells along z
// sharing one triangle list, with the triangles a test adds, three
// materials (ground, water, kerb stone) and placed trees.
// The fixture puts the record back to its unloaded state afterwards.
#pragma once
#include "PhysicsTestScene.h"

#include "models/TreeDrawing.h"
#include "world/LevelFiles.h"
#include "world/Scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace physics_test {

enum TestMaterial { kGround, kWater, kKerb };

struct TestLevel {
  struct Tri {
    Triple A, B, C;  // world units
    TestMaterial Material;
  };
  std::vector<Tri> Triangles;
  struct Tree {
    Triple Position;  // units
    float Angle = 0.0f;
    float Scale = 1.0f;
  };
  std::vector<Tree> Trees;
  // Fine cells listing every triangle whose bounding box touches them;
  // with ListEverywhere every fine cell lists every triangle.
  bool ListEverywhere = false;
  // Cells along z (each 102.4 m; the level stays centred on the origin):
  // more than one gives a car room to reach its speed.
  int Rows = 1;

  // Corners in metres, made into units.
  int Add(Triple a, Triple b, Triple c, TestMaterial m = kGround) {
    Triangles.push_back(Tri{a * 10.0f, b * 10.0f, c * 10.0f, m});
    return static_cast<int>(Triangles.size()) - 1;
  }
  // A flat square of two triangles (x0..x1, z0..z1 metres at height y) facing up.
  void AddSquare(float x0, float z0, float x1, float z1, float y, TestMaterial m = kGround) {
    Add(Triple(x0, y, z0), Triple(x0, y, z1), Triple(x1, y, z1), m);
    Add(Triple(x0, y, z0), Triple(x1, y, z1), Triple(x1, y, z0), m);
  }

  // Writes the level into the scenario record. Triangles are grouped into
  // one material range per run of equal materials, in the order added.
  void Install() const {
    ScenarioRecord& s = Scenario;
    s = ScenarioRecord{};
    const int rows = std::max(Rows, 1);
    s.Grid.Width = 1;
    s.Grid.Height = rows;
    s.Grid.Cells.resize(static_cast<std::size_t>(rows));
    LevelCell& cell = s.Grid.Cells[0];
    std::vector<LevelVertex>& vertices = s.Slots[0].Vertices;
    for (std::size_t t = 0; t < Triangles.size(); ++t) {
      const Tri& tri = Triangles[t];
      for (const Triple& p : {tri.A, tri.B, tri.C}) {
        LevelVertex v;
        v.X = p.x;
        v.Y = p.y;
        v.Z = p.z;
        s.Indices.push_back(static_cast<std::uint16_t>(vertices.size()));
        vertices.push_back(v);
      }
      Triple n = (tri.B - tri.A).Cross(tri.C - tri.A);
      if (n.Length() > 1e-8f) n = n / n.Length();
      s.TriangleNormals.push_back(n);
      if (t == 0 || Triangles[t - 1].Material != tri.Material) {
        s.QuadChunks.push_back(QuadChunk{static_cast<std::int32_t>(t), 0, static_cast<std::int16_t>(tri.Material), 0});
      }
      ++s.QuadChunks.back().TriangleCount;
    }
    s.Slots[0].VertexCount = static_cast<std::int32_t>(vertices.size());
    cell.FirstTriangle = 0;
    cell.TriangleCount = static_cast<std::int32_t>(Triangles.size());
    cell.FirstQuadChunk = 0;
    cell.QuadChunkCount = static_cast<std::int32_t>(s.QuadChunks.size());
    // The other cells list the same triangles; only the first holds trees.
    for (int r = 1; r < rows; ++r) s.Grid.Cells[static_cast<std::size_t>(r)] = cell;
    s.TexChunks.resize(3);
    for (int m = 0; m < 3; ++m) s.TexChunks[static_cast<std::size_t>(m)].Textures[0] = static_cast<std::uint16_t>(m);
    s.TexChunks[kWater].Material = kWaterMaterialBits;
    s.TextureFlags[kKerb] = kTextureKerb;
    s.Surfaces.push_back(DefaultSurfaceType());

    // The fine grid: 4 x 4 cells of 25.6 m per cell, from -51.2 m in x and
    // from -51.2 m times the rows in z.
    std::vector<std::vector<FineGroup>> fine(static_cast<std::size_t>(16 * rows));
    for (int f = 0; f < 16 * rows; ++f) {
      const float x0 = (f % 4 - 2) * 256.0f, z0 = (f / 4 - 2 * rows) * 256.0f;
      FineGroup group;
      for (std::size_t t = 0; t < Triangles.size(); ++t) {
        const Tri& tri = Triangles[t];
        const float lx = std::min({tri.A.x, tri.B.x, tri.C.x}), hx = std::max({tri.A.x, tri.B.x, tri.C.x});
        const float lz = std::min({tri.A.z, tri.B.z, tri.C.z}), hz = std::max({tri.A.z, tri.B.z, tri.C.z});
        const bool touches = hx >= x0 && lx < x0 + 256.0f && hz >= z0 && lz < z0 + 256.0f;
        if (ListEverywhere || touches) group.Triangles.push_back(static_cast<std::uint16_t>(t));
      }
      fine[static_cast<std::size_t>(f)].push_back(group);
    }
    s.FineIndex = BuildFineIndex(1, rows, fine);

    // Trees: one tree type in slot 0, a trunk box 0.6 x 3 x 0.6 m standing
    // on its base.
    if (!Trees.empty()) {
      TreeType& type = TreeTypes[0];
      BuildConvexBox(Triple(0.6f, 3.0f, 0.6f), type.TrunkShape);
      type.BoxCentre = Triple(0.0f, 15.0f, 0.0f);
      type.Extent = (6.0f * 6.0f + 6.0f * 6.0f) * 0.025f;
      type.Radius = 40.0f;
      LevelObject tree;
      tree.ModelIndex = 0;
      tree.Type = kObjectTypeTree;
      tree.Kind = kObjectKindNone;
      s.Objects.push_back(tree);
      for (const Tree& t : Trees) {
        ObjectPlacement p;
        p.Object = 0;
        p.Position = t.Position;
        p.Angle = t.Angle;
        p.Scale = t.Scale;
        s.Placements.push_back(p);
      }
      cell.FirstPlacement = 0;
      cell.PlacementCount = static_cast<std::uint16_t>(Trees.size());
    }
    // As the loader does after the normals.
    BuildTriangleExtents();
  }
};

// Restores the unloaded scenario record and tree table after each test.
class LevelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Scenario = ScenarioRecord{};
    TreeTypes[0].Radius = 0.0f;
  }
};

// Global triangle number of a cached triangle.
inline int CachedTriangleNumber(const TriMeshTriangle& t) {
  return static_cast<int>((t.Indices - Scenario.Indices.data()) / 3);
}

// A body of the given kind with a 1 m box hull.
struct LevelBox {
  Convex shape;
  RigidBody body;
  float water = -5000.0f;
  explicit LevelBox(Triple position, int kind = kBodyCar, Triple size = Triple(1, 1, 1)) {
    BuildConvexBox(size, shape);
    InitRigidBody(body);
    body.Kind = kind;
    body.Shapes = &shape;
    SetBodyMass(body, 100.0f, 1.0f);
    body.Position = position;
    body.WaterLevel = &water;
    UpdateBodyDerived(body);
  }
};

// A triangle cache over vertex and index arrays of the test's own, in the
// level's layout (10 floats a vertex, positions in units).
struct MeshCache {
  std::vector<float> vertices;
  std::vector<std::uint16_t> indices;
  std::vector<Triple> normals;
  std::vector<int> flags;
  std::unique_ptr<TriMesh> mesh = std::make_unique<TriMesh>();

  // Corners in metres.
  void Add(Triple a, Triple b, Triple c, int flag = 0) {
    for (const Triple& p : {a, b, c}) {
      indices.push_back(static_cast<std::uint16_t>(vertices.size() / 10));
      const float v[10] = {p.x * 10.0f, p.y * 10.0f, p.z * 10.0f, 0, 0, 0, 0, 0, 0, 0};
      vertices.insert(vertices.end(), v, v + 10);
    }
    Triple n = (b - a).Cross(c - a);
    normals.push_back(n / n.Length());
    flags.push_back(flag);
  }
  void AddSquare(float x0, float z0, float x1, float z1, float y) {
    Add(Triple(x0, y, z0), Triple(x0, y, z1), Triple(x1, y, z1));
    Add(Triple(x0, y, z0), Triple(x1, y, z1), Triple(x1, y, z0));
  }
  // Fills the cache (after all triangles are added: the arrays must not move).
  ShapeInstance Instance() {
    mesh->TriangleCount = static_cast<int>(normals.size());
    for (std::size_t i = 0; i < normals.size(); ++i) {
      TriMeshTriangle& t = mesh->Triangles[i];
      t.Indices = indices.data() + i * 3;
      t.Vertices = vertices.data();
      t.Normal = normals[i];
      t.Flags = flags[i];
      BoundTriMeshTriangle(t);
    }
    return Place(*mesh, nullptr, Triple());
  }
};

}  // namespace physics_test
