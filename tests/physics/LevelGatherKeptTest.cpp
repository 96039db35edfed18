// The kept gather: the fine-index listings walked once for a box around a
// body a little wider than its reach, and taken again while the body's box
// stays inside. Whatever the body does, the cache must be the one a walk
// around the body at that moment gives: the same triangles in the same
// order, with the same flags and bounds, and the same water level.
#include "LevelTestScene.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <gtest/gtest.h>

namespace {

using namespace physics_test;

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Gathers both ways for the body and says what differs, or nothing.
std::string KeptAgainstWalk(const LevelBox& box, float radius, TriMesh& kept, TriMesh& walked) {
  const float start = *box.body.WaterLevel;
  GatherMeshTrianglesKept(kept, box.body, radius);
  const float keptWater = *box.body.WaterLevel;
  *box.body.WaterLevel = start;
  GatherMeshTriangles(walked, box.body, radius);
  if (!SameBits(keptWater, *box.body.WaterLevel)) return "water level";
  if (kept.TriangleCount != walked.TriangleCount)
    return std::to_string(kept.TriangleCount) + " triangles kept, " + std::to_string(walked.TriangleCount) + " walked";
  for (int i = 0; i < kept.TriangleCount; ++i) {
    const TriMeshTriangle& a = kept.Triangles[i];
    const TriMeshTriangle& b = walked.Triangles[i];
    if (a.Indices != b.Indices || a.Vertices != b.Vertices || a.Flags != b.Flags || !SameBits(a.Normal, b.Normal) ||
        !SameBits(a.Low, b.Low) || !SameBits(a.High, b.High))
      return "cache entry " + std::to_string(i);
  }
  return {};
}

// Triangles of every size and slope over the level, some of them water and
// kerb stone, listed in the fine cells their bounds touch (or, crowded, in
// every fine cell: more listings than a body keeps).
void InstallScatteredLevel(bool crowded) {
  TestLevel level;
  level.ListEverywhere = crowded;
  std::mt19937 random(11);
  auto any = [&random](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  for (int i = 0; i < 700; ++i) {
    const Triple a(any(-50, 50), any(-0.5f, 0.5f), any(-50, 50));
    const float size = i % 3 == 0 ? 20.0f : 3.0f;
    const TestMaterial m = i % 11 == 0 ? kWater : i % 7 == 0 ? kKerb : kGround;
    level.Add(a, a + Triple(any(-size, size), any(-2.0f, 2.0f), any(-size, size)),
              a + Triple(any(-size, size), any(-2.0f, 2.0f), any(-size, size)), m);
  }
  level.Install();
}

struct PathCase {
  const char* name;
  bool crowded;
  float stride;   // metres a step, in a direction that turns
  float radius;
};

// Bodies wandering over the level at many speeds: creeping inside their
// kept box, crossing fine cells, leaving the box every step or two, jumping
// across the level, leaving the level and coming back.
TEST_F(LevelTest, KeptGatherIsTheWalkWhereverTheBodyGoes) {
  const PathCase cases[] = {
      {"creeping", false, 0.05f, 3.0f},      {"car speed", false, 0.7f, 4.0f},
      {"just inside the margin", false, 1.9f, 2.5f}, {"beyond the margin each step", false, 2.6f, 3.5f},
      {"jumping", false, 31.0f, 1.5f},       {"crowded level", true, 0.7f, 20.0f},
  };
  auto kept = std::make_unique<TriMesh>();
  auto walked = std::make_unique<TriMesh>();
  for (const PathCase& c : cases) {
    InstallScatteredLevel(c.crowded);
    const KeptGatherCounts before = GetKeptGatherCounts();
    // Two bodies in turn, so that each keeps its own listings.
    LevelBox first(Triple(0, 0, 0));
    LevelBox second(Triple(0, 0, 0), kBodyTraffic);
    LevelBox* boxes[2] = {&first, &second};
    std::mt19937 random(5);
    int kept_triangles = 0;
    for (int step = 0; step < 400; ++step) {
      for (int b = 0; b < 2; ++b) {
        RigidBody& body = boxes[b]->body;
        const float heading = 0.05f * static_cast<float>(step) + 2.0f * static_cast<float>(b);
        body.Position += Triple(std::cos(heading), 0.0f, std::sin(heading)) * c.stride;
        body.Position.y = std::uniform_real_distribution<float>(-1.0f, 3.0f)(random);
        // Now and then out over the level's edge (51.2 m from the centre).
        if (body.Position.x > 70.0f || body.Position.x < -70.0f) body.Position.x = -body.Position.x * 0.5f;
        if (body.Position.z > 70.0f || body.Position.z < -70.0f) body.Position.z = -body.Position.z * 0.5f;
        *body.WaterLevel = -5000.0f;
        const std::string difference = KeptAgainstWalk(*boxes[b], c.radius, *kept, *walked);
        ASSERT_EQ(difference, "") << c.name << ", step " << step << ", body " << b << " at " << body.Position.x << ", "
                                  << body.Position.z;
        kept_triangles += kept->TriangleCount;
      }
    }
    const KeptGatherCounts after = GetKeptGatherCounts();
    EXPECT_GT(kept_triangles, 800) << c.name;
    EXPECT_GT(after.Walks, before.Walks) << c.name;
    // A body that moves less than its margin a step walks now and then; one
    // that keeps more listings than fit walks every time.
    if (c.stride < 1.0f && !c.crowded) {
      EXPECT_GT(after.Reuses - before.Reuses, after.Walks - before.Walks) << c.name;
    }
    if (c.crowded) {
      EXPECT_GT(after.Overflows, before.Overflows) << c.name;
    }
  }
}

// The kept listings carry the level's corners: once the level's triangles
// are written again (the loader builds the extents table after them) the
// kept gather walks again, even for a body that did not move.
TEST_F(LevelTest, KeptGatherFollowsTheLevelWrittenAgain) {
  TestLevel level;
  level.AddSquare(-5, -5, 5, 5, 0.0f);
  level.Add(Triple(-5, 0, 6), Triple(-5, 0, 9), Triple(5, 0, 6), kWater);
  level.Install();
  LevelBox box(Triple(0.5f, 0.5f, 4.5f));
  TriMesh kept;
  TriMesh walked;
  ASSERT_EQ(KeptAgainstWalk(box, 3.0f, kept, walked), "");
  ASSERT_GE(kept.TriangleCount, 1);
  EXPECT_EQ(box.water, 0.0f);
  // The ground raised by 1 m and the pond by 2 m, in place.
  for (LevelVertex& v : Scenario.Slots[0].Vertices) v.Y += v.Z > 55.0f ? 20.0f : 10.0f;
  BuildTriangleExtents();
  box.water = -5000.0f;
  EXPECT_EQ(KeptAgainstWalk(box, 3.0f, kept, walked), "");
  EXPECT_EQ(kept.Triangles[0].Low.y, walked.Triangles[0].Low.y);
  EXPECT_GT(kept.Triangles[0].Low.y, 0.9f);
  EXPECT_EQ(box.water, 20.0f);
}

}  // namespace
