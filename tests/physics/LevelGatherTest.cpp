// Gathering the level around a body: which triangles the cache keeps, the
// water level they raise, the cache limits, the tree trunks as scenery
// shapes, and level data changed into nonsense at run time.
#include "LevelTestScene.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <gtest/gtest.h>

namespace {

using namespace physics_test;

struct KeepCase {
  const char* name;
  Triple position;  // metres
  float radius;
  int expected;  // triangles kept
};

TEST_F(LevelTest, GatherKeepsTrianglesUnderTheBodyAndDropsThoseBeside) {
  TestLevel level;
  level.Add(Triple(0, 0, 0), Triple(0, 0, 4), Triple(4, 0, 0));  // a ground triangle, normal up
  level.Install();
  const KeepCase cases[] = {
      {"resting on it", Triple(1, 0.5f, 1), 1.0f, 1},
      {"high above it", Triple(1, 40.0f, 1), 1.0f, 1},
      {"beside it, out of reach", Triple(-3, 0.5f, 1), 1.0f, 0},
      {"beside it, within reach of the edge", Triple(-0.5f, 0.2f, 1), 1.0f, 1},
      {"beyond the long edge", Triple(3, 0.2f, 3), 1.0f, 0},
      {"near the far corner", Triple(4.3f, 0.2f, -0.3f), 1.0f, 1},
      {"more than r below", Triple(1, -1.5f, 1), 1.0f, 0},
      {"less than r below", Triple(1, -0.5f, 1), 1.0f, 1},
  };
  for (const KeepCase& c : cases) {
    LevelBox box(c.position);
    TriMesh mesh;
    mesh.TriangleCount = 99;
    mesh.SceneryShapeCount = 5;
    GatherMeshTriangles(mesh, box.body, c.radius);
    EXPECT_EQ(mesh.TriangleCount, c.expected) << c.name;
    EXPECT_EQ(mesh.SceneryShapeCount, 0) << c.name;
    if (mesh.TriangleCount == 1) {
      const TriMeshTriangle& t = mesh.Triangles[0];
      EXPECT_EQ(CachedTriangleNumber(t), 0);
      EXPECT_NEAR(t.Normal.y, 1.0f, 1e-6f);
      EXPECT_EQ(t.Flags, 0) << "range 0, first triangle of it";
    }
  }
}

TEST_F(LevelTest, FootJustOutsideAnEdgeCountsAsInside) {
  // The edge from (0, 0, 0) to (0, 0, 1) m has the outside towards -x, and
  // is 1 m long, so the edge test's value is the foot's distance outside.
  TestLevel level;
  level.Add(Triple(0, 0, 0), Triple(0, 0, 1), Triple(1, 0, 0));
  level.Install();
  const struct {
    float outside;  // metres
    int expected;
  } cases[] = {{0.0f, 1}, {0.5e-5f, 1}, {0.9e-5f, 1}, {2e-5f, 0}, {1e-3f, 0}};
  for (const auto& c : cases) {
    // Half a metre above the plane with a reach of 0.4 m: only the
    // triangle's inside keeps it.
    LevelBox box(Triple(-c.outside, 0.5f, 0.5f));
    TriMesh mesh;
    GatherMeshTriangles(mesh, box.body, 0.4f);
    EXPECT_EQ(mesh.TriangleCount, c.expected) << c.outside;
  }
}

// The level's fine cells are 25.6 m wide: the bodies of these tests stay
// inside the one from (0, 0) to (25.6, 25.6) m, so that each triangle is
// met once.
TEST_F(LevelTest, WaterRaisesTheOwnersLevelInsteadOfColliding) {
  TestLevel level;
  level.AddSquare(0, 0, 20, 20, -3.0f);          // the pond floor
  level.AddSquare(0, 0, 20, 20, 0.0f, kWater);   // the surface
  level.Add(Triple(0, 0.4f, 22), Triple(0, 0.4f, 24), Triple(20, 0.4f, 24), kWater);  // a higher pool beside
  level.Install();
  const struct {
    const char* name;
    int kind;
    Triple position;
    float startLevel;
    float expectedLevel;  // units
    int triangles;
  } cases[] = {
      {"car over the pond", kBodyCar, Triple(10, 0.2f, 5), -5000.0f, 0.0f, 1},
      {"loose object under water", kBodyLoose, Triple(10, -1.0f, 5), -5000.0f, 0.0f, 1},
      {"trailer", kBodyTrailer, Triple(10, -1.0f, 5), -5000.0f, 0.0f, 1},
      {"traffic vehicle", kBodyTraffic, Triple(10, -1.0f, 5), -5000.0f, 0.0f, 1},
      {"a higher level stays", kBodyCar, Triple(10, 0.2f, 5), 25.0f, 25.0f, 1},
      {"two surfaces: the higher wins", kBodyCar, Triple(10, 0.2f, 21.5f), -5000.0f, 4.0f, 0},
      {"static bodies keep no level", kBodyStatic, Triple(10, 0.2f, 5), -5000.0f, -5000.0f, 1},
      {"far from the water", kBodyCar, Triple(10, 0.2f, -30), -5000.0f, -5000.0f, 0},
  };
  for (const auto& c : cases) {
    LevelBox box(c.position, c.kind);
    box.water = c.startLevel;
    TriMesh mesh;
    GatherMeshTriangles(mesh, box.body, 2.0f);
    EXPECT_FLOAT_EQ(box.water, c.expectedLevel) << c.name;
    EXPECT_EQ(mesh.TriangleCount, c.triangles) << c.name;
    for (int i = 0; i < mesh.TriangleCount; ++i)
      EXPECT_LT(CachedTriangleNumber(mesh.Triangles[i]), 2) << c.name << ": only the floor is solid";
  }
  // A body without an owner's level field gathers all the same.
  LevelBox bare(Triple(10, 0.2f, 5));
  bare.body.WaterLevel = nullptr;
  TriMesh mesh;
  GatherMeshTriangles(mesh, bare.body, 2.0f);
  EXPECT_EQ(mesh.TriangleCount, 1);
}

TEST_F(LevelTest, SteepKerbFacesAndRangesAreMarkedInTheFlags) {
  TestLevel level;
  level.AddSquare(5, 5, 15, 15, 0.0f);                                                // range 0
  level.Add(Triple(9, 0, 11), Triple(9, 0.3f, 11.1f), Triple(11, 0.3f, 11.1f), kKerb);  // steep kerb: range 1
  level.Add(Triple(9, 0, 9), Triple(9, 0.01f, 10), Triple(11, 0.01f, 10), kKerb);       // gentle kerb
  level.Install();
  LevelBox box(Triple(10, 0.5f, 10));
  TriMesh mesh;
  GatherMeshTriangles(mesh, box.body, 3.0f);
  ASSERT_EQ(mesh.TriangleCount, 4);
  const int expected[4] = {0, 1, 1 << 16 | 1 << 30, 1 << 16 | 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh.Triangles[i].Flags, expected[i]) << i;
}

TEST_F(LevelTest, TheCacheHoldsAtMost2048Triangles) {
  TestLevel level;
  // 2100 triangles on one spot, all under the body.
  for (int i = 0; i < 2100; ++i) level.Add(Triple(9, 0, 9), Triple(9, 0, 11), Triple(11, 0, 11));
  level.Install();
  LevelBox box(Triple(10, 0.5f, 10.5f));
  TriMesh mesh;
  GatherMeshTriangles(mesh, box.body, 1.0f);
  ASSERT_EQ(mesh.TriangleCount, kTriMeshTriangleCapacity);
  EXPECT_EQ(CachedTriangleNumber(mesh.Triangles[0]), 0);
  EXPECT_EQ(CachedTriangleNumber(mesh.Triangles[2047]), 2047) << "kept in the order met; the 2049th is dropped";
}

TEST_F(LevelTest, TrianglesListedInSeveralFineCellsAreKeptPerListing) {
  TestLevel level;
  level.ListEverywhere = true;
  level.AddSquare(-1, -1, 1, 1, 0.0f);
  level.Install();
  // At the corner of four fine cells, with a reach into each of them.
  LevelBox box(Triple(0.0f, 0.5f, 0.0f));
  TriMesh mesh;
  GatherMeshTriangles(mesh, box.body, 1.0f);
  EXPECT_EQ(mesh.TriangleCount, 8);
  // A body beyond the fine grid (it covers -51.2..51.2 m) gathers nothing.
  LevelBox outside(Triple(60.0f, 0.5f, 0.0f));
  GatherMeshTriangles(mesh, outside.body, 1.0f);
  EXPECT_EQ(mesh.TriangleCount, 0);
}

TEST_F(LevelTest, TreesNearVehiclesBecomeSceneryShapes) {
  TestLevel level;
  level.AddSquare(-20, -20, 20, 20, 0.0f);
  for (int i = 0; i < 17; ++i) level.Trees.push_back({Triple(20.0f + i, 0.0f, 10.0f), 0.3f * i, 1.0f});
  level.Trees.push_back({Triple(300.0f, 0.0f, 0.0f), 0.0f, 1.0f});  // 30 m away
  level.Install();
  const struct {
    const char* name;
    int kind;
    Triple position;
    int shapes;
  } cases[] = {
      {"car beside 17 trees", kBodyCar, Triple(2.8f, 1.0f, 1.0f), kTriMeshSceneryCapacity},
      {"traffic vehicle", kBodyTraffic, Triple(2.8f, 1.0f, 1.0f), kTriMeshSceneryCapacity},
      {"trailer", kBodyTrailer, Triple(2.8f, 1.0f, 1.0f), kTriMeshSceneryCapacity},
      {"loose objects get none", kBodyLoose, Triple(2.8f, 1.0f, 1.0f), 0},
      {"the static world gets none", kBodyStatic, Triple(2.8f, 1.0f, 1.0f), 0},
      {"car near the lone tree", kBodyCar, Triple(29.0f, 1.0f, 0.0f), 1},
      {"car far from every tree", kBodyCar, Triple(-10.0f, 1.0f, -10.0f), 0},
  };
  for (const auto& c : cases) {
    LevelBox box(c.position, c.kind);
    TriMesh mesh;
    GatherMeshTriangles(mesh, box.body, 3.0f);
    GatherSceneryShapes(box.body, mesh, 3.0f);
    EXPECT_EQ(mesh.SceneryShapeCount, c.shapes) << c.name;
  }
  // The first 16 trees in placement order are kept; the trunk stands on the
  // placement with its box centre 1.5 m up, turned by the placement's angle.
  LevelBox car(Triple(2.8f, 1.0f, 1.0f));
  TriMesh mesh;
  GatherSceneryShapes(car.body, mesh, 3.0f);
  for (int i = 0; i < mesh.SceneryShapeCount; ++i) {
    const ShapeInstance& s = mesh.SceneryShapes[i];
    EXPECT_NEAR((s.WorldPosition - Triple(2.0f + 0.1f * i, 1.5f, 1.0f)).Length(), 0.0f, 1e-5f) << i;
    EXPECT_EQ(s.Body, nullptr);
    EXPECT_EQ(s.Shape, &TreeTypes[0].TrunkShape);
    EXPECT_NEAR(s.Rotation.m[0][0], std::cos(0.3f * i), 1e-5f);
    EXPECT_NEAR(s.Rotation.m[0][2], -std::sin(0.3f * i), 1e-5f);
    EXPECT_NEAR(s.RotationTransposed.m[2][0], -std::sin(0.3f * i), 1e-5f);
  }
}

// Level data changed at run time: the gathering passes over bad entries and
// keeps the good ones.
TEST_F(LevelTest, BrokenLevelDataIsPassedOver) {
  const struct {
    const char* name;
    std::function<void(ScenarioRecord&)> breakIt;
    int expected;  // of the two triangles under the body
  } cases[] = {
      {"intact", [](ScenarioRecord&) {}, 2},
      {"list offset past the block", [](ScenarioRecord& s) { s.FineIndex[10 * 4 + 3] = 0x7f; }, 0},
      {"group count past the block",
       [](ScenarioRecord& s) {
         std::uint32_t o;
         std::memcpy(&o, s.FineIndex.data() + 40, 4);
         s.FineIndex[o] = 0xff;
         s.FineIndex[o + 1] = 0xff;
       },
       0},
      {"cell index beyond the grid",
       [](ScenarioRecord& s) {
         std::uint32_t o;
         std::memcpy(&o, s.FineIndex.data() + 40, 4);
         s.FineIndex[o + 2] = 9;
       },
       0},
      {"triangle number beyond the cell", [](ScenarioRecord& s) { s.Grid.Cells[0].TriangleCount = 1; }, 1},
      {"first triangle beyond the normals", [](ScenarioRecord& s) { s.Grid.Cells[0].FirstTriangle = 1; }, 1},
      {"negative first triangle", [](ScenarioRecord& s) { s.Grid.Cells[0].FirstTriangle = -5; }, 0},
      {"vertex index beyond the slot", [](ScenarioRecord& s) { s.Indices[4] = 60000; }, 1},
      {"geometry slot out of range", [](ScenarioRecord& s) { s.Grid.Cells[0].GeometrySlot = 64; }, 0},
      {"empty slot", [](ScenarioRecord& s) { s.Slots[0].Vertices.clear(); }, 0},
      {"index array cut", [](ScenarioRecord& s) { s.Indices.resize(4); }, 1},
      {"fine table cut", [](ScenarioRecord& s) { s.FineIndex.resize(40); }, 0},
      {"material ranges past the array", [](ScenarioRecord& s) { s.Grid.Cells[0].QuadChunkCount = 40; }, 2},
      {"material index past the array", [](ScenarioRecord& s) { s.QuadChunks[0].TexChunk = 300; }, 2},
      {"no material range: default surface", [](ScenarioRecord& s) { s.Grid.Cells[0].QuadChunkCount = 0; }, 2},
      {"grid without cells", [](ScenarioRecord& s) { s.Grid.Cells.clear(); }, 0},
      {"zero normal", [](ScenarioRecord& s) { s.TriangleNormals[0] = Triple(); }, 1},
  };
  for (const auto& c : cases) {
    TestLevel level;
    level.AddSquare(9, 9, 11, 11, 0.0f);
    level.Install();
    c.breakIt(Scenario);
    LevelBox box(Triple(10.5f, 0.5f, 10.5f));
    TriMesh mesh;
    GatherMeshTriangles(mesh, box.body, 1.0f);
    EXPECT_EQ(mesh.TriangleCount, c.expected) << c.name;
  }
  // A triangle without a material range keeps its number and no range.
  TestLevel level;
  level.AddSquare(9, 9, 11, 11, 0.0f);
  level.Install();
  Scenario.Grid.Cells[0].QuadChunkCount = 0;
  LevelBox box(Triple(10.5f, 0.5f, 10.5f));
  TriMesh mesh;
  GatherMeshTriangles(mesh, box.body, 1.0f);
  ASSERT_EQ(mesh.TriangleCount, 2);
  EXPECT_EQ(mesh.Triangles[1].Flags, 0x3FFF << 16 | 1);
  // A body at a position that is not a number gathers nothing.
  box.body.Position = Triple(NAN, 0.0f, 0.0f);
  GatherMeshTriangles(mesh, box.body, 1.0f);
  EXPECT_EQ(mesh.TriangleCount, 0);
  GatherSceneryShapes(box.body, mesh, 1.0f);
  EXPECT_EQ(mesh.SceneryShapeCount, 0);
}


// The extents table lets the gather pass over far triangles without their
// vertices; with it and without it the cache must hold the same triangles,
// in the same order, for bodies anywhere on and around a level of triangles
// of every size and slope, most of them out of reach.
TEST_F(LevelTest, ExtentsTableKeepsTheSameTrianglesAsTheVertices) {
  TestLevel level;
  level.ListEverywhere = true;
  std::mt19937 random(7);
  auto any = [&random](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  for (int i = 0; i < 600; ++i) {
    const Triple a(any(-50, 50), any(-0.3f, 0.3f), any(-50, 50));
    const float size = i % 3 == 0 ? 20.0f : 3.0f;
    level.Add(a, a + Triple(any(-size, size), any(-0.3f, 0.3f), any(-size, size)),
              a + Triple(any(-size, size), any(-0.3f, 0.3f), any(-size, size)), i % 7 == 0 ? kKerb : kGround);
  }
  level.Install();
  ASSERT_EQ(Scenario.TriangleExtents.size(), Scenario.TriangleNormals.size());
  const std::vector<TriangleExtent> extents = Scenario.TriangleExtents;
  auto withTable = std::make_unique<TriMesh>();
  auto withoutTable = std::make_unique<TriMesh>();
  int kept = 0;
  int passedOver = 0;
  for (int i = 0; i < 400; ++i) {
    LevelBox box(Triple(any(-55, 55), any(-0.3f, 0.3f), any(-55, 55)));
    const float radius = any(0.5f, 6.0f);
    Scenario.TriangleExtents = extents;
    GatherMeshTriangles(*withTable, box.body, radius);
    Scenario.TriangleExtents.clear();
    GatherMeshTriangles(*withoutTable, box.body, radius);
    ASSERT_EQ(withTable->TriangleCount, withoutTable->TriangleCount) << "body " << i;
    for (int t = 0; t < withTable->TriangleCount; ++t) {
      EXPECT_EQ(withTable->Triangles[t].Indices, withoutTable->Triangles[t].Indices) << "body " << i;
      EXPECT_EQ(withTable->Triangles[t].Flags, withoutTable->Triangles[t].Flags) << "body " << i;
    }
    kept += withTable->TriangleCount;
    passedOver += static_cast<int>(level.Triangles.size()) - withTable->TriangleCount;
  }
  // Both ways were taken many times.
  EXPECT_GT(kept, 400);
  EXPECT_GT(passedOver, 400 * 500);
}

// A body exactly at a bound: the float offsets of the corners and of the
// bound are the same numbers, so the edge case goes the same way too.
TEST_F(LevelTest, ExtentsTableAgreesAtTheReachsEdge) {
  TestLevel level;
  level.Add(Triple(10, 0, 0), Triple(10, 0, 4), Triple(14, 0, 0));
  level.Install();
  const TriangleExtent e = Scenario.TriangleExtents[0];
  EXPECT_EQ(e.MinX, 100.0f * 0.1f);
  EXPECT_EQ(e.MaxX, 140.0f * 0.1f);
  EXPECT_EQ(e.MinZ, 0.0f);
  EXPECT_EQ(e.MaxZ, 40.0f * 0.1f);
  const float r = 1.0f;
  int kept = 0;
  // Beside the edge x = 10 m (at z = 1 m), and beside the corner (14, 0) m.
  const struct {
    float x, z;
  } places[] = {{e.MinX - r, 1.0f},  {std::nextafter(e.MinX - r, -1e9f), 1.0f}, {std::nextafter(e.MinX - r, 1e9f), 1.0f},
                {e.MaxX + r, 0.0f},  {std::nextafter(e.MaxX + r, -1e9f), 0.0f}, {std::nextafter(e.MaxX + r, 1e9f), 0.0f}};
  for (const auto& [x, z] : places) {
    LevelBox box(Triple(x, 0.0f, z));
    TriMesh withTable;
    TriMesh withoutTable;
    GatherMeshTriangles(withTable, box.body, r);
    const std::vector<TriangleExtent> saved = Scenario.TriangleExtents;
    Scenario.TriangleExtents.clear();
    GatherMeshTriangles(withoutTable, box.body, r);
    Scenario.TriangleExtents = saved;
    EXPECT_EQ(withTable.TriangleCount, withoutTable.TriangleCount) << "x " << x;
    kept += withTable.TriangleCount;
  }
  // At the bound itself and a step inside it the edge lies within reach.
  EXPECT_EQ(kept, 4);
}

// Triangles whose corners cannot be read keep open bounds, so that the
// gather's own checks deal with them; a stale table (another count) is not
// read at all.
TEST_F(LevelTest, ExtentsTableLeavesUnreadableTrianglesOpen) {
  TestLevel level;
  level.AddSquare(0, 0, 2, 2, 0.0f);
  level.Add(Triple(30, 0, 30), Triple(30, 0, 31), Triple(31, 0, 30));
  level.Install();
  Scenario.Indices[3 * 2 + 1] = 60000;  // the third triangle's corner beyond the vertices
  Scenario.Slots[0].Vertices[0].X = std::numeric_limits<float>::quiet_NaN();
  BuildTriangleExtents();
  ASSERT_EQ(Scenario.TriangleExtents.size(), 3u);
  for (int t : {0, 2}) {
    const TriangleExtent& e = Scenario.TriangleExtents[static_cast<std::size_t>(t)];
    EXPECT_TRUE(std::isinf(e.MinX) && e.MinX < 0 && std::isinf(e.MaxX) && e.MaxX > 0) << "triangle " << t;
    EXPECT_TRUE(std::isinf(e.MinZ) && e.MinZ < 0 && std::isinf(e.MaxZ) && e.MaxZ > 0) << "triangle " << t;
  }
  EXPECT_EQ(Scenario.TriangleExtents[1].MinX, 0.0f);
  EXPECT_EQ(Scenario.TriangleExtents[1].MaxX, 20.0f * 0.1f);
  // A table of another length than the normals is ignored: far bounds that
  // would pass over the square under the body change nothing.
  Scenario.TriangleExtents.assign(2, TriangleExtent{1000.0f, 1001.0f, 1000.0f, 1001.0f});
  LevelBox box(Triple(1.5f, 0.3f, 0.5f));
  TriMesh mesh;
  GatherMeshTriangles(mesh, box.body, 1.0f);
  EXPECT_EQ(mesh.TriangleCount, 1);
}

}  // namespace
