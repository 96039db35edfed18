// The pure pieces of the scenario draw, the weather, the light queries and
// the grass, checked on small hand-made records without a device.
#include "system/Camera.h"
#include "system/Config.h"
#include "world/Grass.h"
#include "world/Scenario.h"
#include "world/ScenarioDraw.h"
#include "world/ShadowMapShade.h"
#include "world/Weather.h"
#include "world/ModelDrawList.h"
#include "world/Tracks.h"
#include "race/state/RaceState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A grid of w x h cells, each with its sphere at its centre and the given triangles.
LevelGrid MakeGrid(int w, int h, int triangles = 100) {
  LevelGrid g;
  g.Width = w;
  g.Height = h;
  g.Cells.resize(static_cast<std::size_t>(w * h));
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      LevelCell& cell = g.Cells[static_cast<std::size_t>(r * w + c)];
      cell.SphereCentre = Triple((c - w / 2 + 0.5f) * 1024.0f, 0.0f, (r - h / 2 + 0.5f) * 1024.0f);
      cell.SphereRadius = 730.0f;
      cell.TriangleCount = triangles;
    }
  }
  return g;
}

// A camera at p looking along d, 90 degrees wide.
Camera LookingFrom(const Triple& p, const Triple& d) {
  Camera c;
  c.Position = p;
  LookAtMatrix3(c.Orientation, d.x, d.y, d.z);
  c.ViewWidth = 2.0f;
  c.ViewHeight = 1.5f;
  UpdateCameraFrustum(c);
  return c;
}

// ----------------------------------------------------------------- cells

TEST(VisibleCells, ViewRangeByViewKind) {
  struct Case {
    bool reflection;
    int level, viewports;
    bool split, stadt, mirror, cap;
    int want;
  } cases[] = {
      {false, 0, 1, false, false, false, false, 15},
      {false, 1, 1, false, false, false, false, 11},
      {false, 2, 1, false, false, false, false, 8},
      {true, 0, 1, false, false, false, false, 3},
      {false, 0, 2, true, false, false, false, 10},  // 15 x 4 / 6
      {false, 0, 1, false, true, false, false, 10},  // 2 x 15 / 3
      {false, 0, 1, false, false, true, false, 4},   // (15 + 2) / 4
      {false, 2, 1, false, false, true, false, 2},   // (8 + 2) / 4, at least 2
      {false, 0, 1, false, false, false, true, 5},   // weather cap
      {true, 0, 1, false, false, false, true, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ViewRangeCells(c.reflection, c.level, c.viewports, c.split, c.stadt, c.mirror, c.cap), c.want)
        << c.level << " " << c.viewports << " " << c.stadt << " " << c.mirror;
}

TEST(VisibleCells, CameraOutsideTheGridDrawsBorderCellsShifted) {
  const LevelGrid g = MakeGrid(4, 4);
  // Two cells west of the grid, looking east along the middle.
  const Camera cam = LookingFrom(Triple(-4.5f * 1024.0f, 100.0f, 10.0f), Triple(1, 0, 0));
  std::vector<VisibleCell> cells;
  SelectVisibleCells(g, cam, 3, false, cells);
  ASSERT_FALSE(cells.empty());
  bool sawShifted = false;
  for (const VisibleCell& v : cells) {
    const int column = v.Cell % 4;
    if (v.ShiftX != 0.0f) {
      sawShifted = true;
      EXPECT_EQ(column, 0) << "a shifted candidate west of the grid uses the west border cell";
      EXPECT_LT(v.ShiftX, 0.0f);
      EXPECT_EQ(std::fmod(v.ShiftX, 1024.0f), 0.0f);
    }
  }
  EXPECT_TRUE(sawShifted);
  for (std::size_t i = 1; i < cells.size(); ++i) EXPECT_LE(cells[i - 1].DistanceSquared, cells[i].DistanceSquared);
}

TEST(VisibleCells, ReflectionViewStaysWithinThreeCells) {
  const LevelGrid g = MakeGrid(16, 16);
  Camera cam = LookingFrom(Triple(10, 100, 10), Triple(0, 0, 1));
  std::vector<VisibleCell> cells;
  SelectVisibleCells(g, cam, ViewRangeCells(true, 0, 1, false, false, false, false), true, cells);
  ASSERT_FALSE(cells.empty());
  for (const VisibleCell& v : cells) EXPECT_LE(v.DistanceSquared, 9);
}

TEST(VisibleCells, TriangleBudgetCutsAtTheCellThatPassesIt) {
  struct Case {
    int nearTriangles, otherTriangles;
    bool reflection;
    bool expectEmpty;
    int maxCells;
  } cases[] = {
      {1000001, 10, false, true, 0},        // the nearest cell alone is too many: no level at all
      {400000, 400000, false, false, 2},    // the third cell would pass 1,000,000
      {20000, 20000, true, false, 2},       // 50,000 in reflection views
  };
  for (const Case& c : cases) {
    LevelGrid g = MakeGrid(8, 8, c.otherTriangles);
    const Camera cam = LookingFrom(Triple(512, 100, 512), Triple(0, -0.2f, 1));
    // The camera's own cell holds the near triangle count.
    g.Cells[static_cast<std::size_t>(4 * 8 + 4)].TriangleCount = c.nearTriangles;
    std::vector<VisibleCell> cells;
    SelectVisibleCells(g, cam, 3, c.reflection, cells);
    if (c.expectEmpty) {
      EXPECT_TRUE(cells.empty());
      continue;
    }
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells[0].Cell, 4 * 8 + 4);
    EXPECT_LE(static_cast<int>(cells.size()), c.maxCells);
    long long sum = 0;
    for (const VisibleCell& v : cells) sum += g.Cells[static_cast<std::size_t>(v.Cell)].TriangleCount;
    EXPECT_LE(sum, c.reflection ? 50000 : 1000000);
  }
}

TEST(VisibleCells, BrokenGridOrCameraGivesNothing) {
  LevelGrid g = MakeGrid(4, 4);
  g.Cells.resize(3);  // fewer cells than width x height
  std::vector<VisibleCell> cells;
  SelectVisibleCells(g, LookingFrom(Triple(0, 0, 0), Triple(0, 0, 1)), 3, false, cells);
  EXPECT_TRUE(cells.empty());
  g = MakeGrid(4, 4);
  SelectVisibleCells(g, LookingFrom(Triple(NAN, 0, 0), Triple(0, 0, 1)), 3, false, cells);
  EXPECT_TRUE(cells.empty());
}

// ----------------------------------------------------------------- chunks and materials

TEST(ChunkSort, KeyGroupsSlotThenMaterial) {
  EXPECT_EQ(ChunkSortKey(0, 0, 0, 0), 0u);
  EXPECT_EQ(ChunkSortKey(3, 0, 0, 0), 3u << 11);
  EXPECT_EQ(ChunkSortKey(0, 5, 0, 0), 5u << 15);
  EXPECT_EQ(ChunkSortKey(0, 0, 0x140, 0), (0x140u << 7) << 15);
  EXPECT_EQ(ChunkSortKey(0, 0, 0x1400, 0), 0u);  // only bits 4-8 of the material enter
  EXPECT_EQ(ChunkSortKey(2, 1, 0x20, 7), (2u << 11) ^ ((1u ^ (0x20u << 7)) << 15) ^ 7u);
  // Sorting: the same slot and material draw together whatever the cell distance.
  std::vector<SortPair> items;
  const int slots[] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    SortPair p;
    p.IntKey = static_cast<std::int32_t>(ChunkSortKey(slots[i], 0, 0x10, i * 3));
    p.Value = i;
    items.push_back(p);
  }
  HeapSortIntPairs(items.data(), 4);
  EXPECT_EQ(slots[items[0].Value], 0);
  EXPECT_EQ(slots[items[1].Value], 0);
  EXPECT_EQ(slots[items[2].Value], 1);
}

TEST(ChunkSort, AnisotropyTable) {
  struct Case {
    bool reflection;
    int setting, configured, distance, want;
  } cases[] = {
      {true, 2, 8, 0, 1},  {false, 0, 8, 0, 1},  {false, 1, 8, 0, 4}, {false, 1, 8, 1, 4},
      {false, 1, 8, 4, 3}, {false, 1, 8, 8, 2},  {false, 1, 8, 12, 1}, {false, 1, 8, 500, 1},
      {false, 1, 8, 0x800, 4},  // only the low 11 bits count
      {false, 2, 8, 0, 8}, {false, 2, 0, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LevelAnisotropy(c.reflection, c.setting, c.configured, c.distance), c.want)
        << c.setting << " " << c.distance;
}

TEST(ChunkSort, MaterialKindTable) {
  const LevelKindState none;
  struct Case {
    int kind;
    std::uint8_t stages, sets;
    LevelBlend blend;
  } cases[] = {
      {0, 0x15, 2, kLevelOpaque},  {1, 0x01, 0, kLevelOpaque},  {4, 0x01, 0, kLevelOpaque},
      {5, 0x05, 1, kLevelOpaque},  {12, 0x05, 1, kLevelOpaque}, {6, 0x11, 0, kLevelOpaque},
      {11, 0x11, 0, kLevelOpaque}, {13, 0x15, 1, kLevelOpaque}, {17, 0x15, 1, kLevelOpaque},
      {18, 0x05, 1, kLevelAlphaTest}, {19, 0x05, 1, kLevelAlphaTest}, {20, 0x01, 0, kLevelWater},
  };
  for (const Case& c : cases) {
    const LevelKindState s = LevelMaterialKind(c.kind, none);
    EXPECT_EQ(s.StageMask, c.stages) << c.kind;
    EXPECT_EQ(s.ColourSets, c.sets) << c.kind;
    EXPECT_EQ(s.Blend, c.blend) << c.kind;
    EXPECT_EQ(s.Shader, c.kind);
  }
  // An unknown kind keeps the previous kind's state.
  const LevelKindState water = LevelMaterialKind(20, none);
  const LevelKindState other = LevelMaterialKind(25, water);
  EXPECT_EQ(other.Blend, kLevelWater);
  EXPECT_EQ(other.Shader, 20);
  EXPECT_TRUE(IsSecondPassKind(20));
  EXPECT_FALSE(IsSecondPassKind(19));
  EXPECT_EQ(MaterialKindOf(0x140), 20);
  EXPECT_TRUE(IsWaterMaterial(0x14f));
  EXPECT_FALSE(IsWaterMaterial(0x1400));
}

// ----------------------------------------------------------------- budgets

BudgetEntry Entry(int distance, BudgetClass c, int triangles, int index = 0) {
  BudgetEntry e;
  e.Pair.IntKey = distance;
  e.Pair.Value = TaggedIndex(kTagPlacement, index);
  e.Class = c;
  e.Triangles = triangles;
  return e;
}

TEST(ObjectBudgets, FadeMovesWithARateLimit) {
  struct Case {
    float value, goal, dt, want;
  } cases[] = {
      {1000, 1200, 0.1f, 1040},   // within 400: 400 units/s
      {1000, 1020, 0.1f, 1020},   // never past the goal
      {1000, 3000, 0.1f, 1360},   // beyond 400: (2 x 2000 - 400) x dt
      {3000, 1000, 0.1f, 2640},
      {0, 5000, 0.01f, 5000},     // 0 or less jumps
      {-5, 700, 0.01f, 700},
  };
  for (const Case& c : cases) EXPECT_NEAR(MoveFadeValue(c.value, c.goal, c.dt), c.want, 0.01f) << c.value;
}

TEST(ObjectBudgets, TreePairSetsItsTargetAndRemovesBeyondItsEnd) {
  FadePair trees{0, 0, 0}, veg;
  BudgetSettings s;
  s.Weight = 2;
  s.TreeBudget = 2000;  // 250 triangles x 2 per tree: the fourth tree reaches it
  s.FrameTime = 0.1f;
  std::vector<BudgetEntry> e = {Entry(300, kBudgetTree, 250, 0), Entry(900, kBudgetTree, 250, 1),
                                Entry(1200, kBudgetTree, 250, 2), Entry(1500, kBudgetTree, 250, 3),
                                Entry(1700, kBudgetTree, 250, 4), Entry(2500, kBudgetTree, 250, 5),
                                Entry(2600, kBudgetOther, 10, 6)};
  ApplyObjectBudgets(e, s, trees, veg);
  // Target 1500: the pair jumps (it was 0) to 1250 .. 1750.
  EXPECT_FLOAT_EQ(trees.Target, 1500);
  EXPECT_FLOAT_EQ(trees.Start, 1250);
  EXPECT_FLOAT_EQ(trees.End, 1750);
  // The tree at 2500 lies beyond the end: removed; the others stay; the vegetation pair was never reached.
  ASSERT_EQ(e.size(), 6u);
  for (const BudgetEntry& b : e) EXPECT_NE(IndexOf(b.Pair.Value), 5);
  EXPECT_FLOAT_EQ(veg.Start, 15350);
  EXPECT_FLOAT_EQ(veg.End, 15360);
}

TEST(ObjectBudgets, OnceRemovingAllLaterOfTheClassGoAndNearOnesStay) {
  FadePair trees{1250, 1350, 0}, veg{1250, 1350, 0};
  BudgetSettings s;
  s.TreeBudget = 2;
  s.FrameTime = 0.0f;  // the pairs stay where they are
  std::vector<BudgetEntry> e = {Entry(100, kBudgetTree, 10, 0), Entry(200, kBudgetTree, 10, 1),
                                Entry(1400, kBudgetTree, 10, 2), Entry(1300, kBudgetTree, 10, 3),
                                Entry(450, kBudgetVegetation, 20000, 4), Entry(1300, kBudgetVegetation, 1, 5)};
  ApplyObjectBudgets(e, s, trees, veg);
  // Trees: the first reaches the budget at 100 (target 1000, end stays 1350 with dt 0); the one at
  // 1400 is beyond the end, and the one at 1300 after it goes too. Near ones (< 500) always stay.
  std::vector<int> kept;
  for (const BudgetEntry& b : e) kept.push_back(IndexOf(b.Pair.Value));
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 4, 5}));
  EXPECT_FLOAT_EQ(trees.Target, 1000);
  EXPECT_FLOAT_EQ(veg.Target, 1000);
}

TEST(ObjectBudgets, CountedClassesAndTheOtherClassMinimum) {
  FadePair trees, veg;
  BudgetSettings s;
  s.Weight = 2;
  s.OtherBudget = 100;
  s.OtherMinimumCount = 3;
  std::vector<BudgetEntry> e;
  for (int i = 0; i < 6; ++i) e.push_back(Entry(600 + i, kBudgetOther, 40, i));       // 80 each
  for (int i = 0; i < 3; ++i) e.push_back(Entry(700 + i, kBudgetBatch, 8000, 10 + i));  // 16000 each
  e.push_back(Entry(800, kBudgetNone, 1000000, 20));                                    // never removed
  e.push_back(Entry(10, kBudgetLoose, 100000, 21));                                     // near: kept
  std::sort(e.begin(), e.end(), [](const BudgetEntry& a, const BudgetEntry& b) { return a.Pair.IntKey < b.Pair.IntKey; });
  ApplyObjectBudgets(e, s, trees, veg);
  std::vector<int> kept;
  for (const BudgetEntry& b : e) kept.push_back(IndexOf(b.Pair.Value));
  // Other: the sum passes 100 at the second, but only more than 3 counted objects are removed.
  // Batches: 16000, then 32000 > 24000.
  EXPECT_EQ(kept, (std::vector<int>{21, 0, 1, 2, 10, 20}));
  EXPECT_EQ(ObjectListCap(true, false, false, 0), 100);
  EXPECT_EQ(ObjectListCap(false, true, false, 2), 1000);
  EXPECT_EQ(ObjectListCap(false, false, true, 0), 1250);
  EXPECT_EQ(ObjectListCap(false, false, false, 0), 2500);
  EXPECT_EQ(ObjectListCap(false, false, false, 2), 800);
}

// ----------------------------------------------------------------- static batches

TEST(StaticBatch, HiddenAfterAHitAndBackAfterThirtySeconds) {
  float hit = -1.0f;
  struct Step {
    float clock;
    bool contact;
    bool wantTested;
    float wantFade;  // below 0: hidden
  } steps[] = {
      {10.0f, false, true, 1.0f},    // untouched
      {11.0f, true, true, 1.0f},     // hit now: fade starts at 1
      {11.1f, true, false, 0.6f},    // fading out within a quarter second, no test for 30 s
      {20.0f, false, false, -1.0f},  // hidden although nothing touches it
      {41.0f, true, true, -1.0f},    // 30 s later still touched: 5 s more
      {46.0f, false, true, 1.0f},    // nothing touches it any more: back
  };
  for (const Step& st : steps) {
    const bool due = StaticBatchContactTestDue(hit, st.clock, false);
    EXPECT_EQ(due, st.wantTested) << st.clock;
    const float fade = StaticBatchFade(hit, due, st.contact, st.clock, false, 0.0f);
    if (st.wantFade < 0.0f)
      EXPECT_LE(fade, 0.0f) << st.clock;
    else
      EXPECT_NEAR(fade, st.wantFade, 1e-4f) << st.clock;
  }
  // A replay never tests, and shows a placement whose hit lies after the replay time.
  hit = 50.0f;
  EXPECT_FALSE(StaticBatchContactTestDue(hit, 100.0f, true));
  EXPECT_FLOAT_EQ(StaticBatchFade(hit, false, false, 100.0f, true, 40.0f), 1.0f);
  EXPECT_LE(StaticBatchFade(hit, false, false, 100.0f, true, 51.0f), 0.0f);
}

// ----------------------------------------------------------------- weather, sky, rain

TEST(Weather, TableByWeatherAndViewLevel) {
  struct Case {
    int weather, level;
    float fog;
    int fogOn, overcast, cap;
  } cases[] = {
      {0, 0, 0.00014f, 0, 0, 0}, {0, 1, 0.000175f, 0, 0, 0}, {0, 2, 0.00024f, 0, 0, 0},
      {1, 0, 0.00014f, 0, 1, 0}, {1, 2, 0.00024f, 0, 1, 0},  {2, 0, 0.001f, 1, 1, 1},
      {3, 2, 0.001f, 1, 1, 1},   {7, 1, 0.000175f, 0, 0, 0}, {-1, 0, 0.00014f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const WeatherSettings w = WeatherFor(c.weather, c.level);
    EXPECT_FLOAT_EQ(w.FogDensity, c.fog) << c.weather << " " << c.level;
    EXPECT_EQ(w.FogOn, c.fogOn);
    EXPECT_EQ(w.Overcast, c.overcast);
    EXPECT_EQ(w.RangeCap, c.cap);
  }
}

TEST(Weather, SkyDomeCountsAndGuards) {
  std::vector<SkyVertex> v;
  std::vector<std::uint16_t> i;
  ASSERT_TRUE(BuildSkyDomeGeometry(5000, 16, 13, v, i));
  EXPECT_EQ(v.size(), 221u);
  EXPECT_EQ(i.size(), 352u * 3);
  for (std::uint16_t k : i) EXPECT_LT(k, v.size());
  EXPECT_FLOAT_EQ(v[0].Y, 5000);
  EXPECT_FLOAT_EQ(v.back().Y, -5000);
  EXPECT_FLOAT_EQ(v[0].U, 0.5f / 16);
  EXPECT_NEAR(v[6 * 17].V, 0.8f, 1e-5f);  // the horizon ring
  EXPECT_NEAR(v.back().V, 1.4f, 1e-5f);   // below: the fog colour of the border
  struct Guard {
    float r;
    int s, n;
  } refused[] = {{0, 16, 13}, {-1, 16, 13}, {5000, 3, 13}, {5000, 16, 2}, {5000, 65535, 3}, {NAN, 16, 13}};
  for (const Guard& g : refused) EXPECT_FALSE(BuildSkyDomeGeometry(g.r, g.s, g.n, v, i)) << g.s << " " << g.n;
  EXPECT_TRUE(BuildSkyDomeGeometry(1, 4, 3, v, i));
  EXPECT_EQ(i.size() / 3, 2u * 4 * (3 - 2));
}

TEST(Weather, RainPhaseStaysInRangeAndStreaksFallStraightWhenStill) {
  const float dts[] = {0.0f, 0.016f, 1.0f, 8.3333f, 9.0f, 1000.0f, 1e9f, -3.0f, NAN, INFINITY};
  float phase = 0.0f;
  for (float dt : dts) {
    phase = AdvanceRainPhase(phase, dt);
    EXPECT_GE(phase, 0.0f) << dt;
    EXPECT_LT(phase, 10.0f) << dt;
  }
  EXPECT_NEAR(AdvanceRainPhase(5.0f, 1.0f), 3.8f, 1e-5f);
  EXPECT_NEAR(AdvanceRainPhase(0.5f, 1.0f), 9.3f, 1e-5f);
  float d[3];
  RainStreak(0, 0, d);
  EXPECT_FLOAT_EQ(d[0], 0.0f);
  EXPECT_FLOAT_EQ(d[1], -10.0f);
  EXPECT_FLOAT_EQ(d[2], 0.0f);
  RainStreak(30, 0, d);
  EXPECT_LT(d[0], 0.0f);
  EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 10.0f, 1e-4f);
}

TEST(Weather, RainDropsFromTheGameSequence) {
  std::vector<RainVertex> v(2 * 50);
  FillRainDrops(v.data(), 50);
  for (int k = 0; k < 50; ++k) {
    const RainVertex& a = v[2 * k];
    const RainVertex& b = v[2 * k + 1];
    EXPECT_EQ(a.A, b.A);
    EXPECT_EQ(a.C, b.C);
    EXPECT_FLOAT_EQ(a.W, 0.0f);
    EXPECT_FLOAT_EQ(b.W, 0.8f);
    EXPECT_GE(a.Length, 0.8f - 1e-6f);
    EXPECT_LE(a.Length, 1.2f + 1e-6f);
    EXPECT_GE(a.A, 0.0f);
    EXPECT_LT(a.A, 1.0f);
  }
}

// ----------------------------------------------------------------- light queries

ShadowMap MapOf(std::uint32_t w, std::uint32_t h, const std::vector<float>& depths, float uScale = 1.0f,
                float dScale = 1.0f) {
  ShadowMap m;
  m.Header[0] = w;
  m.Header[1] = h;
  const float f[15] = {0, uScale, 0, 1, 0, dScale, 1, 0, 0, 0, 0, 1, 0, 1, 0};
  // u along x, v along z, depth along y (columns of the matrix).
  std::memcpy(&m.Header[2], f, sizeof f);
  m.Samples.resize(depths.size());
  std::memcpy(m.Samples.data(), depths.data(), depths.size() * 4);
  return m;
}

TEST(ShadowMap, BilinearDepthAndShade) {
  // 3 x 2 texels: rows (0, 10, 20) and (30, 40, 50).
  const ShadowMap m = MapOf(3, 2, {0, 10, 20, 30, 40, 50});
  struct Case {
    float u, v, want;
  } cases[] = {
      {0.0f, 0.0f, 0.0f},   {0.5f, 0.0f, 5.0f},  {1.0f, 0.0f, 10.0f},  // on a border: lower texel, fraction 0
      {0.5f, 0.5f, 20.0f},  {1.5f, 1.0f, 15.0f},  // row 1 clamps to 0 (height - 2) and its fraction is 0
      {2.5f, 0.0f, 15.0f},                                              // column clamps to 1, fraction 0.5
      {-0.25f, 0.0f, 7.5f},                                             // negative u wraps its fraction to 0.75
  };
  for (const Case& c : cases) EXPECT_NEAR(ShadowMapDepth(m, c.u, c.v), c.want, 1e-4f) << c.u << " " << c.v;
  // Shade: in shadow when the point's depth is beyond the map's plus u scale / depth scale (1).
  EXPECT_FALSE(ShadowMapShadeIn(m, 0.5f, 5.5f, 0.0f));  // 5.5 < 5 + 1
  EXPECT_TRUE(ShadowMapShadeIn(m, 0.5f, 6.5f, 0.0f));
  // A map narrower than 2 texels reads its only texel.
  const ShadowMap one = MapOf(1, 1, {7});
  EXPECT_NEAR(ShadowMapDepth(one, 0.3f, 0.6f), 7.0f, 1e-4f);
  // No map: never in shadow.
  EXPECT_FALSE(ShadowMapShadeIn(ShadowMap{}, 0, 1e9f, 0));
  ShadowMap shortMap = MapOf(4, 4, {1, 2, 3});
  EXPECT_FALSE(ShadowMapShadeIn(shortMap, 0, 1e9f, 0));
}

class LightQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::move(Scenario.Grid);
    savedLights_ = std::move(Scenario.Lights);
    Scenario.Grid = MakeGrid(4, 4);
    Scenario.Lights.clear();
  }
  void TearDown() override {
    Scenario.Grid = std::move(saved_);
    Scenario.Lights = std::move(savedLights_);
  }
  void AddLight(int cell, const Triple& p, int kind = kLightPoint) {
    LevelLight l;
    l.Kind = kind;
    l.Position = p;
    LevelCell& c = Scenario.Grid.Cells[static_cast<std::size_t>(cell)];
    if (c.LightCount == 0) c.FirstLight = static_cast<std::uint16_t>(Scenario.Lights.size());
    ++c.LightCount;
    Scenario.Lights.push_back(l);
  }
  LevelGrid saved_;
  std::vector<LevelLight> savedLights_;
};

TEST_F(LightQuery, NearestPointLightFactors) {
  const int centre = 2 * 4 + 2;  // cell around (512, 512)
  struct Case {
    Triple light;
    int kind;
    bool found;
    float length;
  } cases[] = {
      {Triple(501, 500, 500), kLightPoint, true, 1.0f},                    // 1 unit: factor capped at 1
      {Triple(600, 500, 500), kLightPoint, true, 6000.0f / 10300.0f},      // 100 units
      {Triple(500, 515, 500), kLightPoint, true, 1.0f},                    // 15 above: found
      {Triple(500, 489, 500), kLightPoint, false, 0.0f},                   // 11 below: ignored
      {Triple(510, 500, 500), kLightBlinkingFlare, false, 0.0f},           // flares are not lights
  };
  for (const Case& c : cases) {
    Scenario.Grid = MakeGrid(4, 4);
    Scenario.Lights.clear();
    AddLight(centre, c.light, c.kind);
    float out[3] = {9, 9, 9};
    EXPECT_EQ(NearestPointLight(500, 500, 500, out), c.found);
    EXPECT_NEAR(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]), c.length, 1e-4f);
  }
  // The nearest of several wins; a range entirely outside the grid gives none.
  Scenario.Grid = MakeGrid(4, 4);
  Scenario.Lights.clear();
  AddLight(centre, Triple(700, 500, 500));
  AddLight(centre - 1, Triple(450, 500, 500));
  float out[3];
  ASSERT_TRUE(NearestPointLight(500, 500, 500, out));
  EXPECT_LT(out[0], 0.0f);
  EXPECT_FALSE(NearestPointLight(90000, 500, 500, out));
  // A cell whose light range reaches past the lights is read only up to them.
  Scenario.Grid.Cells[static_cast<std::size_t>(centre)].LightCount = 500;
  EXPECT_TRUE(NearestPointLight(500, 500, 500, out));
}

// ----------------------------------------------------------------- grass

class GrassPatches : public ::testing::Test {
 protected:
  void SetUp() override {
    grass_.Kinds.resize(1);
    GrassKind& k = grass_.Kinds[0];
    k.ULeft = 0.0f;
    k.URight = 0.5f;
    k.VTop = 0.25f;
    k.VBottom = 0.75f;
    k.Width = 10.0f;
    k.Height = 20.0f;
    grass_.GridWidth = grass_.GridHeight = 2;
    grass_.Cells.resize(4);
    view_.Camera = Triple(0, 10, 0);
    view_.FadeStart = 640.0f;
    view_.FadeEnd = 895.0f;
    FillGrassWind(0.0f, view_.Wind);
  }
  void Put(const Triple& p, std::uint8_t flags = 0, std::uint16_t colour = 0x0f80) {
    GrassPatch g;
    g.X = p.x;
    g.Y = p.y;
    g.Z = p.z;
    g.Flags = flags;
    g.Colour = colour;
    grass_.Patches.push_back(g);
    grass_.Cells[3].PatchCount = static_cast<std::int32_t>(grass_.Patches.size());
  }
  int Write(const GrassCar& car = GrassCar{}) {
    out_.assign(60, GrassVertex{});
    return WriteGrassPatches(grass_, {3}, view_, car, out_.data(), static_cast<int>(out_.size()));
  }
  GrassData grass_;
  GrassView view_;
  std::vector<GrassVertex> out_;
};

TEST_F(GrassPatches, QuadCornersColourAndSize) {
  Put(Triple(0, 0, 100), 2);  // size step 2: s = 0.85
  ASSERT_EQ(Write(), 6);
  const GrassVertex& bl = out_[0];
  const GrassVertex& tr = out_[2];
  // The camera looks along +z at the patch: the quad spans x, half-width 0.85 x 5.
  EXPECT_NEAR(bl.X, -4.25f, 1e-4f);
  // Wind step floor(frac(100 x 0.0015915494) x 16) = 2 moves the top corners.
  EXPECT_NEAR(tr.X, 4.25f + 0.05f * 17.0f * view_.Wind[2][0], 1e-3f);
  EXPECT_NEAR(tr.Z, 100.0f + 0.05f * 17.0f * view_.Wind[2][1], 1e-3f);
  EXPECT_NEAR(out_[1].Y, 17.0f, 1e-4f);
  EXPECT_EQ(bl.Colour, 0xffff8800u);  // 4-bit channels doubled
  EXPECT_FLOAT_EQ(bl.U, 0.0f);
  EXPECT_FLOAT_EQ(bl.V, 0.75f);
  EXPECT_FLOAT_EQ(tr.U, 0.5f);
  EXPECT_FLOAT_EQ(tr.V, 0.25f);
  EXPECT_EQ(out_[3].X, bl.X);
}

TEST_F(GrassPatches, FadeEndBelowTheCameraAndFlattened) {
  Put(Triple(0, 10, 895));         // exactly at the fade end: size 0, still written
  Put(Triple(0, 10, 896));         // beyond: not written
  Put(Triple(0.0001f, 0, 0.0f));   // straight below the camera: skipped
  Put(Triple(0, 0, 50), kGrassFlattened);
  ASSERT_EQ(Write(), 6);
  EXPECT_NEAR(out_[0].X, out_[2].X, 1e-3f);  // zero width
  EXPECT_NEAR(out_[1].Y, 10.0f, 1e-4f);      // zero height
}

TEST_F(GrassPatches, CarFlattensInsideAndBendsAtTheEdge) {
  GrassCar car;
  car.Present = true;
  car.Position = Triple(0, 0, 100);
  car.Min = Triple(-10, 0, -20);
  car.Max = Triple(10, 12, 20);
  Put(Triple(0, 0, 100));     // inside the box: weight 1, flattened for good
  Put(Triple(0, 0, 122));     // 2 past the front: weight (23 - 22) x 0.2 = 0.2 < 0.6, bent
  Put(Triple(0, 0, 124));     // beyond the 3-unit margin: untouched
  ASSERT_EQ(Write(car), 12);
  EXPECT_TRUE(grass_.Patches[0].Flags & kGrassFlattened);
  EXPECT_FALSE(grass_.Patches[1].Flags & kGrassFlattened);
  // Bent: the top lowered by 0.2 x 20 x 0.75.
  EXPECT_NEAR(out_[1].Y, 15.0f - 3.0f, 1e-3f);
  EXPECT_NEAR(out_[7].Y, 15.0f, 1e-3f);
  // The flattened patch stays away in the next frame too, until the race effects clear it.
  ASSERT_EQ(Write(), 12);
  const std::vector<GrassPatch> saved = Scenario.Grass.Patches;
  Scenario.Grass.Patches = grass_.Patches;
  ClearGrassFlattening();
  EXPECT_FALSE(Scenario.Grass.Patches[0].Flags & kGrassFlattened);
  Scenario.Grass.Patches = saved;
}

TEST_F(GrassPatches, RangeByViewAndDamagedRecords) {
  const GrassRange mirror = GrassRangeFor(true, 5);
  EXPECT_EQ(mirror.Cells, 2);
  EXPECT_EQ(mirror.BudgetDivisor, 4);
  EXPECT_FLOAT_EQ(mirror.FadeEnd, 383.5f);
  EXPECT_EQ(GrassRangeFor(false, 5).Cells, 6);
  EXPECT_EQ(GrassRangeFor(false, 4).Cells, 4);
  // A kind byte past the kinds and a cell range past the patches are not read.
  Put(Triple(0, 0, 100));
  grass_.Patches[0].Kind = 9;
  grass_.Cells[3].PatchCount = 1000;
  EXPECT_EQ(Write(), 0);
  // The output stops at its capacity.
  grass_.Patches[0].Kind = 0;
  for (int i = 0; i < 20; ++i) Put(Triple(static_cast<float>(i), 0, 100));
  EXPECT_EQ(Write(), 60);
}

TEST_F(GrassPatches, CellsNearestFirstWithinTheBudget) {
  GrassData g;
  g.GridWidth = g.GridHeight = 8;
  g.Cells.resize(64);
  for (GrassCell& c : g.Cells) c.PatchCount = 10;
  Camera cam = LookingFrom(Triple(10, 50, 10), Triple(0, -0.1f, 1));
  cam.NearDistance = 1.0f;
  std::vector<int> cells;
  SelectGrassCells(g, cam, 4, 35, cells);
  ASSERT_EQ(cells.size(), 3u);
  // All ahead of the camera (rows from the camera's row on), nearest first.
  for (int c : cells) EXPECT_GE(c / 8, 4);
  SelectGrassCells(g, cam, 4, 5, cells);
  EXPECT_TRUE(cells.empty());  // not even the first fits
}

}  // namespace

namespace {

// An arrow of a running zone shows once the run has reached it, from the
// cycle's phase on, and only to a camera on an admitted side of its board.
TEST(ObjectList, ArrowShownByRunTimePhaseAndFacing) {
  TrackZone zone;
  zone.RunTimes[2] = 3.0f;
  zone.Phases[2] = 0.25f;
  const struct {
    float radius;
    std::uint32_t flags;
    float cameraX;  // the arrow stands at the origin, its first axis along x
    int car;
    bool shown;
  } cases[] = {
      {2.5f, 1u, 100.0f, 2, true},    // camera on the positive side, bit 0
      {2.5f, 1u, -100.0f, 2, false},  // wrong side for bit 0
      {2.5f, 2u, -100.0f, 2, true},   // bit 1 admits the negative side
      {2.5f, 3u, -100.0f, 2, true},
      {2.5f, 0u, 100.0f, 2, false},   // faces no side
      {2.5f, 3u, 0.0f, 2, false},     // edge on: neither side
      {3.5f, 1u, 100.0f, 2, false},   // beyond the run time
      {3.0f, 1u, 100.0f, 2, false},   // fraction 0 below the phase
      {2.2f, 1u, 100.0f, 2, false},
      {2.25f, 1u, 100.0f, 2, true},   // fraction equal to the phase
      {2.5f, 1u, 100.0f, 0, false},   // another car's run has not started
      {2.5f, 1u, 100.0f, 8, false},   // no such car
      {2.5f, 1u, 100.0f, -1, false},
  };
  for (const auto& c : cases) {
    TrackArrow a;
    a.Radius = c.radius;
    a.Flags = c.flags;
    EXPECT_EQ(TrackArrowShown(a, zone, c.car, Triple(c.cameraX, 5.0f, 30.0f)), c.shown)
        << "radius " << c.radius << " flags " << c.flags << " camera x " << c.cameraX << " car " << c.car;
  }
}

// The next checkpoint's arrow sits at least 50 units up, above a taller
// checkpoint model's top as the checkpoint is scaled, and bobs by 25 units.
TEST(ObjectList, NextCheckpointMarkerHeight) {
  const float quarter = 0.7853982f;  // sin(2a) = 1
  const struct {
    bool hasModel;
    float boxMaxY, middle, angle, height;
  } cases[] = {
      {false, 500.0f, 1.0f, 0.0f, 50.0f},     // no model: its box does not count
      {true, 20.0f, 1.0f, 0.0f, 50.0f},       // small model
      {true, 80.0f, 1.0f, 0.0f, 80.0f},       // taller model
      {true, 80.0f, 0.5f, 0.0f, 50.0f},       // scaled down below 50
      {true, 40.0f, 4.0f, 0.0f, 160.0f},      // stretched checkpoint
      {true, 80.0f, 1.0f, quarter, 105.0f},   // top of the bob
      {false, 0.0f, 1.0f, -quarter, 25.0f},   // bottom of the bob
  };
  for (const auto& c : cases)
    EXPECT_NEAR(NextCheckpointMarkerHeight(c.hasModel, c.boxMaxY, c.middle, c.angle), c.height, 1e-3f)
        << "model " << c.hasModel << " box " << c.boxMaxY << " middle " << c.middle << " angle " << c.angle;
}

// The object list never passes its 4096 entries, whatever adds to it: here
// 3000 placements, 5000 checkpoints of a waypoint race and 512 queued models.
TEST(ObjectList, GatheringStopsAtTheListsCapacity) {
  ScenarioRecord saved;
  std::swap(saved, Scenario);
  TrackState savedTracks;
  std::swap(savedTracks, Tracks);
  const std::int32_t savedType = RaceType;
  const int savedLevel = ConfigSettings.ViewDistLevel;
  ConfigSettings.ViewDistLevel = 0;
  Scenario.Grid = MakeGrid(1, 1, 10);
  LevelObject batch;
  batch.Type = kObjectTypeStaticBatch;
  Scenario.Objects.push_back(batch);
  Scenario.Placements.resize(5000);
  for (std::size_t i = 0; i < Scenario.Placements.size(); ++i)
    Scenario.Placements[i].Position = Triple(static_cast<float>(i % 100), 0, 100.0f + static_cast<float>(i / 100));
  Scenario.Grid.Cells[0].PlacementCount = 5000;
  Tracks.Checkpoints.resize(5000);
  RaceType = 3;
  ModelDrawList.Count = kModelDrawListCapacity;
  Camera cam = LookingFrom(Triple(0, 10, 0), Triple(0, 0, 1));
  const std::vector<SortPair>& list = GatherScenarioObjects(cam, true);
  EXPECT_EQ(list.size(), static_cast<std::size_t>(kObjectSortCapacity));
  EXPECT_EQ(ModelDrawList.Count, 0);
  int placements = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    placements += TagOf(list[i].Value) == kTagPlacement;
    if (i > 0) { EXPECT_LE(list[i - 1].IntKey, list[i].IntKey); }
  }
  EXPECT_EQ(placements, 3000);  // placements and track objects stop at 3000
  // The border copies that stand for candidates outside the grid add no objects of their own.
  Tracks.Checkpoints.clear();
  Scenario.Grid.Cells[0].PlacementCount = 10;
  const std::vector<SortPair>& few = GatherScenarioObjects(cam, true);
  EXPECT_EQ(few.size(), 10u);
  ConfigSettings.ViewDistLevel = savedLevel;
  RaceType = savedType;
  std::swap(saved, Scenario);
  std::swap(savedTracks, Tracks);
}

}  // namespace
