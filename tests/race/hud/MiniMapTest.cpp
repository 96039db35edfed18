// The mini map's geometry without a device: the heading-up transform, the
// sampled track window, the gates it marks, the street choice and colours.
#include "race/hud/MiniMap.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/GraphicsDevice.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "world/StreetNetwork.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(MiniMap, TransformPutsTheHeadingUp) {
  const struct {
    float hx, hz, px, pz, X, Y;
  } cases[] = {
      {0, 1, 1000, 2036, 0, 1},     // straight ahead: above the centre
      {0, 1, 1036, 2000, 1, 0},     // heading +z: +x is to the right
      {0, 1, 1000, 1928, 0, -2},    // behind
      {1, 0, 1036, 2000, 0, 1},     // heading +x: +x is ahead
      {1, 0, 1000, 2036, -1, 0},    // and +z to the left
      {0, -1, 1000, 2072, 0, -2},   // heading -z
      {0.6f, 0.8f, 1000 + 36 * 0.6f, 2000 + 36 * 0.8f, 0, 1},
  };
  for (const auto& c : cases) {
    const MiniMapOffset o = MiniMapTransform(1000, 2000, c.hx, c.hz, c.px, c.pz);
    EXPECT_NEAR(o.X, c.X, 1e-4f) << c.hx << "," << c.hz << " " << c.px << "," << c.pz;
    EXPECT_NEAR(o.Y, c.Y, 1e-4f) << c.hx << "," << c.hz << " " << c.px << "," << c.pz;
  }
}

TEST(MiniMap, TrackWindowParts) {
  const struct {
    int n;
    bool closed;
    int i, a0, f0;
    MiniMapTrackWindow w;
  } cases[] = {
      {1000, true, 10, 0, 0, {160, 200, 160, 744}},   // long closed: 260 behind, wrapped, on a multiple of 8
      {1000, true, 600, 0, 0, {160, 200, 160, 336}},
      {400, true, 5, 0, 0, {0, 200, 200, 304}},        // short closed: the whole loop
      {150, true, 5, 0, 0, {0, 150, 0, 80}},           // 5 - 75 wraps to 80
      {1000, false, 50, 20, 900, {20, 124, 160, 0}},   // near the start: never before the start point
      {1000, false, 850, 20, 900, {160, 155, 96, 584}},  // near the finish: the middle stops before it
  };
  for (const auto& c : cases) {
    const MiniMapTrackWindow w = ComputeMiniMapTrackWindow(c.n, c.closed, c.i, c.a0, c.f0);
    EXPECT_EQ(w.Behind, c.w.Behind) << c.n << " " << c.i;
    EXPECT_EQ(w.Middle, c.w.Middle) << c.n << " " << c.i;
    EXPECT_EQ(w.Ahead, c.w.Ahead) << c.n << " " << c.i;
    EXPECT_EQ(w.Start, c.w.Start) << c.n << " " << c.i;
  }
}

TEST(MiniMap, ShortClosedTrackIsDrawnWholeAtFullAlpha) {
  const int n = 400;
  const MiniMapTrackWindow w = ComputeMiniMapTrackWindow(n, true, 5, 0, 0);
  std::vector<int> idx(200), lvl(200);
  const int count = MiniMapTrackSamples(w, n, idx.data(), lvl.data(), 200);
  ASSERT_GT(count, 0);
  ASSERT_LE(count, 200);
  std::set<int> covered;
  for (int k = 0; k < count; ++k) {
    EXPECT_GE(lvl[k], 12) << k;  // every sample at alpha 192
    covered.insert(idx[k]);
  }
  // The samples go round the whole loop and close on themselves.
  EXPECT_EQ(idx[0], w.Start);
  EXPECT_LT((idx[count - 1] - w.Start + n) % n, 8);
  EXPECT_GE(static_cast<int>(covered.size()), 100 + 25 - 1);
}

TEST(MiniMap, LongClosedTrackFadesAtBothEnds) {
  const int n = 1000;
  const MiniMapTrackWindow w = ComputeMiniMapTrackWindow(n, true, 10, 0, 0);
  std::vector<int> idx(400), lvl(400);
  const int count = MiniMapTrackSamples(w, n, idx.data(), lvl.data(), 400);
  ASSERT_EQ(count, 21 + 101 + 21);
  EXPECT_EQ(lvl[0], 0);           // transparent at the far end behind
  EXPECT_EQ(lvl[20], 20);
  EXPECT_EQ(lvl[21], 13);         // the middle
  EXPECT_EQ(lvl[count - 1], 0);   // transparent far ahead
  EXPECT_EQ(idx[0], 744);
  EXPECT_EQ(idx[1], 752);
  EXPECT_EQ(idx[21], (744 + 21 * 8) % n);  // one step after the behind part's last sample
  EXPECT_EQ(idx[22], (idx[21] + 2) % n);
  for (int k = 0; k < count; ++k) {
    EXPECT_GE(idx[k], 0);
    EXPECT_LT(idx[k], n);
  }
  // A capacity smaller than the window writes no more than it and still counts all.
  std::vector<int> few(5, -7);
  EXPECT_EQ(MiniMapTrackSamples(w, n, few.data(), nullptr, 4), count);
  EXPECT_EQ(few[4], -7);
}

TEST(MiniMap, GatesCountColourAndWrap) {
  MiniMapGate g[3];
  // Plenty of gates left: three, farthest faint.
  ASSERT_EQ(MiniMapGates(2, 10, false, g), 3);
  EXPECT_EQ(g[0].Gate, 5);
  EXPECT_EQ(g[0].Colour, 0x3FFF4040u);
  EXPECT_EQ(g[1].Colour, 0x9FFF4040u);
  EXPECT_EQ(g[2].Gate, 3);
  EXPECT_EQ(g[2].Colour, 0xFFFF4040u);
  // No gate passed yet counts as gate 0.
  ASSERT_EQ(MiniMapGates(-1, 10, false, g), 3);
  EXPECT_EQ(g[2].Gate, 1);
  // Two left: the 0x9F gate and the next one.
  ASSERT_EQ(MiniMapGates(7, 10, false, g), 2);
  EXPECT_EQ(g[0].Gate, 9);
  EXPECT_EQ(g[0].Colour, 0x9FFF4040u);
  EXPECT_EQ(g[1].Gate, 8);
  // One left; none once the last is passed.
  ASSERT_EQ(MiniMapGates(8, 10, false, g), 1);
  EXPECT_EQ(g[0].Gate, 9);
  EXPECT_EQ(g[0].Colour, 0xFFFF4040u);
  EXPECT_EQ(MiniMapGates(9, 10, false, g), 0);
  EXPECT_EQ(MiniMapGates(0, 0, false, g), 0);
  // Laps still to go: three gates wrap round past the last to gate 1.
  ASSERT_EQ(MiniMapGates(8, 10, true, g), 3);
  EXPECT_EQ(g[0].Gate, 2);
  EXPECT_EQ(g[1].Gate, 1);
  EXPECT_EQ(g[2].Gate, 9);
  EXPECT_EQ(g[0].Colour, 0x3FFF4040u);
}

TEST(MiniMap, PulseAndStreetColours) {
  const struct {
    float lapTime;
    std::uint32_t alpha;
  } pulses[] = {{0.0f, 127}, {0.35f, 255 * 3 / 4}, {0.6f, 236}, {0.7f, 255}, {0.85f, 191}, {1.0f, 127}, {12.7f, 255}};
  for (const auto& p : pulses) {
    const D3DCOLOR c = MiniMapPulseColour(p.lapTime);
    EXPECT_NEAR(static_cast<int>(c >> 24), static_cast<int>(p.alpha), 1) << p.lapTime;
    EXPECT_EQ(c & 0xFFFFFFu, 0xFF4040u);
  }
  EXPECT_EQ(MiniMapStreetColour(true, 0xFF000000u), 0x80808080u);
  EXPECT_EQ(MiniMapStreetColour(false, 0xFF000000u), 0xC0808080u);
  EXPECT_EQ(MiniMapStreetColour(true, 0x80000000u), 0x40808080u);
  // Near full fade the street-only product passes the sign bit.
  EXPECT_EQ(MiniMapStreetColour(false, 0xFE000000u), 0xBF808080u);
  EXPECT_EQ(MiniMapStreetColour(true, 0x00000000u), 0x00808080u);
}

class MiniMapStreets : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = StreetNetwork; }
  void TearDown() override { StreetNetwork = saved_; }
  // A segment from (x0, z0) to (x1, z1) with a slot in the bucket of its start.
  int AddSegment(float x0, float z0, float x1, float z1, std::uint16_t partner) {
    StreetNetworkRecord& n = StreetNetwork;
    const auto a = static_cast<std::uint16_t>(n.Points.size());
    n.Points.push_back(StreetPoint{{x0, 0, z0}, {1, 0, 0}});
    n.Points.push_back(StreetPoint{{x1, 0, z1}, {1, 0, 0}});
    StreetSegment s;
    s.StartPoint = a;
    s.EndPoint = static_cast<std::uint16_t>(a + 1);
    s.Companion = partner;
    n.Segments.push_back(s);
    const int seg = static_cast<int>(n.Segments.size()) - 1;
    SpawnSlot slot;
    slot.Segment = seg;
    const int bucket = static_cast<int>(x0 / n.CellWidth) * 16 + static_cast<int>(z0 / n.CellDepth);
    slot.NextInBucket = n.Buckets[bucket];
    n.Buckets[bucket] = static_cast<int>(n.Slots.size());
    n.Slots.push_back(slot);
    return seg;
  }
  StreetNetworkRecord saved_;
};

TEST_F(MiniMapStreets, NearbyStreetsOnceForEachPair) {
  StreetNetworkRecord& n = StreetNetwork;
  n = StreetNetworkRecord{};
  for (auto& b : n.Buckets) b = -1;
  n.MinX = n.MinZ = 0;
  n.CellWidth = n.CellDepth = 1000;
  AddSegment(5100, 5100, 5500, 5100, 1);    // 0, partner 1
  AddSegment(5500, 5100, 5100, 5100, 0);    // 1
  AddSegment(8500, 5100, 8600, 5100, 3);    // 2: partner 3 lies in a cell too far away
  AddSegment(15500, 5100, 15600, 5100, 2);  // 3
  AddSegment(5200, 2300, 5300, 2300, kStreetNone);  // 4: in reach (cell 2 of z)
  AddSegment(5200, 500, 5300, 500, kStreetNone);    // 5: cell 0 of z lies outside 5100 - 3200
  SelectMiniMapStreets(5100, 5100);
  auto marked = [&](int s) { return (n.Segments[static_cast<std::size_t>(s)].Flags & 0x8000) != 0; };
  EXPECT_TRUE(marked(0));
  EXPECT_FALSE(marked(1));  // the higher partner is left out
  EXPECT_TRUE(marked(2));   // its partner was not chosen
  EXPECT_FALSE(marked(3));
  EXPECT_TRUE(marked(4));
  EXPECT_FALSE(marked(5));
  // Other flag bits stay as they were.
  n.Segments[0].Flags = kSegmentJunction;
  SelectMiniMapStreets(5100, 5100);
  EXPECT_EQ(n.Segments[0].Flags, kSegmentJunction | 0x8000);
}

TEST_F(MiniMapStreets, DamagedListsEndTheWalk) {
  StreetNetworkRecord& n = StreetNetwork;
  n = StreetNetworkRecord{};
  for (auto& b : n.Buckets) b = -1;
  n.CellWidth = n.CellDepth = 1000;
  AddSegment(100, 100, 200, 100, kStreetNone);
  n.Slots[0].NextInBucket = 0;  // a list that loops on itself
  AddSegment(300, 100, 400, 100, kStreetNone);
  n.Slots[1].Segment = 77;      // a segment that does not exist
  SelectMiniMapStreets(100, 100);
  EXPECT_TRUE(n.Segments[0].Flags & 0x8000);
  n.CellWidth = 0;  // no grid: nothing chosen, nothing divided by zero
  n.Segments[0].Flags = 0;
  SelectMiniMapStreets(100, 100);
  EXPECT_EQ(n.Segments[0].Flags, 0);
}

TEST_F(MiniMapStreets, NothingDrawnKeepsTheColumnAndTheMarks) {
  StreetNetworkRecord& n = StreetNetwork;
  n = StreetNetworkRecord{};
  for (auto& b : n.Buckets) b = -1;
  n.CellWidth = n.CellDepth = 1000;
  AddSegment(100, 100, 200, 100, kStreetNone);
  const GameOptionsRecord options = GameOptions;
  const std::int32_t count = CarCount;
  Camera camera;
  camera.CarIndex = 0;
  Camera* saved = CurrentCamera;
  CurrentCamera = &camera;
  CarCount = 1;
  Cars[0].Position = Triple{150, 0, 150};
  GameOptions.MiniMap = false;
  EXPECT_FLOAT_EQ(DrawMiniMap(796, 40), 40);  // the option is off
  EXPECT_EQ(n.Segments[0].Flags & 0x8000, 0);
  GameOptions.MiniMap = true;
  ASSERT_EQ(GraphicsDevice.Device, nullptr);
  EXPECT_FLOAT_EQ(DrawMiniMap(796, 40), 40);  // no buffer to write to
  // The chosen street keeps its mark for the next map that can draw it.
  EXPECT_NE(n.Segments[0].Flags & 0x8000, 0);
  GameOptions = options;
  CarCount = count;
  CurrentCamera = saved;
}

}  // namespace
