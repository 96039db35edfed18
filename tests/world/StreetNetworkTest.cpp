// The street network: reading and writing ".str" files, the segment curve,
// spawn slots and their buckets, lane closure by trigger boxes and the route
// queries the traffic makes.
#include "world/StreetNetwork.h"

#include "world/TriggerBoxes.h"
#include "StreetNetBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Takes street networks through their whole life: content is built in a NetBuilder, encoded to
// bytes, parsed into the global StreetNetwork, given spawn slots, and then queried as the traffic
// would. Tests of the file format and the curve stop after Load; those that need slots, buckets or
// lane closure go on through LoadWithSlots. The network, the trigger boxes and the random state
// are shared globals, so each test starts from emptied tables and a fixed seed. StreetFileFixture
// further down extends this to files on disk read by LoadStreets.
struct StreetFixture : ::testing::Test {
  void SetUp() override {
    FreeStreets();
    FreeTriggerBoxes();
    TrafficRandomState = 1234;
  }
  void TearDown() override {
    FreeStreets();
    FreeTriggerBoxes();
  }
  // Read-only view for the checks; tests that alter flags or slots after loading write to
  // StreetNetwork directly.
  static const StreetNetworkRecord& N() { return StreetNetwork; }
};

TEST_F(StreetFixture, WriterAndReaderAgreeOnEveryField) {
  NetBuilder b;
  b.c.Profiles[0].Offset[2] = 7.5f;
  b.c.Profiles[0].Offset[3] = -3.25f;
  b.c.Profiles[0].Flags = 0x8200;
  const int s0 = b.Straight(0, 0, 0, 500);
  const int s1 = b.Straight(0, 500, 0, 1000, kSegmentNoOvertaking);
  b.Seg(s0).Companion = static_cast<std::uint16_t>(s1);
  b.Seg(s1).Predecessor = static_cast<std::uint16_t>(s0);
  b.Successors(s0, s1, 1);
  b.Seg(s1).Weight = 42;
  // The mask sets bits 31, 2 and 0, so a reader that lost the top bit would show up.
  b.c.Watches.push_back(SegmentWatchEntry{1, 0x80000005u});
  b.Seg(s1).FirstWatch = 0;
  b.Seg(s1).WatchCount = 1;
  ASSERT_TRUE(b.Load());
  ASSERT_EQ(N().Segments.size(), 2u);
  const StreetSegment& r = N().Segments[1];
  EXPECT_EQ(r.Flags, kSegmentNoOvertaking);
  EXPECT_EQ(r.Weight, 42);
  EXPECT_EQ(r.Predecessor, 0);
  EXPECT_EQ(r.WatchCount, 1);
  // Occupant lists start empty after parsing, with -1 as the end mark.
  EXPECT_EQ(r.OccupantHead, -1);
  EXPECT_EQ(r.OccupantTail, -1);
  EXPECT_EQ(N().Segments[0].Companion, 1);
  // Nothing set this link on the first road, so it has to come back as the "none" value rather
  // than as segment 0.
  EXPECT_EQ(N().Segments[0].Predecessor, kStreetNone);
  EXPECT_EQ(N().Watches[0].TrackMask, 0x80000005u);
  EXPECT_EQ(N().Profiles[0].Offset[3], -3.25f);
  EXPECT_EQ(N().Profiles[0].Flags, 0x8200);
  // Each Straight adds two points of its own, even where roads meet, so point 3 is the far end of
  // the second road.
  EXPECT_EQ(N().Points[3].Position[2], 1000.0f);
}

TEST_F(StreetFixture, OldProfilesAreWidenedWithZeroOuterLanes) {
  for (std::uint16_t version : {258, 259}) {
    NetBuilder b;
    b.c.Version = version;
    b.c.Profiles[0].Offset[2] = 99.0f;  // not written in the old form
    b.c.Profiles[0].Offset[3] = 99.0f;
    b.c.Profiles[0].Flags = 0x2400;
    b.Straight(0, 0, 0, 500);
    const std::vector<std::uint8_t> bytes = EncodeStreetFile(b.c);
    // 18 bytes of header, one 12-byte profile, two 24-byte points, one 36-byte segment and one
    // 8-byte section make 122. The 12-byte profile has room for two offsets, the flags and the
    // lane count.
    EXPECT_EQ(bytes.size(), 18u + 12u + 2 * 24u + 36u + 8u) << version;
    ASSERT_TRUE(ParseStreetFile(bytes.data(), bytes.size(), "old.str")) << version;
    const StreetProfile& p = N().Profiles[0];
    EXPECT_EQ(p.Offset[0], -20.0f);
    EXPECT_EQ(p.Offset[1], 20.0f);
    EXPECT_EQ(p.Offset[2], 0.0f);
    EXPECT_EQ(p.Offset[3], 0.0f);
    EXPECT_EQ(p.Flags, 0x2400);
    EXPECT_EQ(p.LaneCount, 2);
  }
}

// Each damage leaves no network and says why; nothing reads past the bytes.
TEST_F(StreetFixture, DamagedFilesAreRefused) {
  struct Case {
    const char* what;
    void (*damage)(NetBuilder&);
    std::size_t cut;  // bytes taken off the end
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The damage functions are plain function pointers, which lambdas with captures cannot convert
  // to. A static can be used without a capture, so the value goes through here.
  static float sNan;
  sNan = nan;
  const Case cases[] = {
      {"cut to the header", [](NetBuilder&) {}, 1000},
      {"one byte short", [](NetBuilder&) {}, 1},
      {"version 257", [](NetBuilder& b) { b.c.Version = 257; }, 0},
      {"start point out of range", [](NetBuilder& b) { b.Seg(0).StartPoint = 4; }, 0},
      {"end point out of range", [](NetBuilder& b) { b.Seg(1).EndPoint = 0xFFFF; }, 0},
      {"no sections", [](NetBuilder& b) { b.Seg(0).SectionCount = 0; }, 0},
      {"sections past the end", [](NetBuilder& b) { b.Seg(1).SectionCount = 2; }, 0},
      {"successors past the end", [](NetBuilder& b) { b.Successors(1, 1, 2); }, 0},
      {"watch entries past the end", [](NetBuilder& b) { b.Seg(0).WatchCount = 1; }, 0},
      {"watched segment out of range",
       [](NetBuilder& b) { b.c.Watches.push_back(SegmentWatchEntry{2, 1}); }, 0},
      {"section names a missing profile", [](NetBuilder& b) { b.c.Sections[1].Profile = 1; }, 0},
      {"companion out of range", [](NetBuilder& b) { b.Seg(0).Companion = 2; }, 0},
      {"predecessor out of range", [](NetBuilder& b) { b.Seg(1).Predecessor = 7; }, 0},
      {"no lanes", [](NetBuilder& b) { b.c.Profiles[0].LaneCount = 0; }, 0},
      {"five lanes", [](NetBuilder& b) { b.c.Profiles[0].LaneCount = 5; }, 0},
      {"length not a number", [](NetBuilder& b) { b.Seg(0).Length = sNan; }, 0},
      {"negative length", [](NetBuilder& b) { b.Seg(0).Length = -5.0f; }, 0},
      {"absurd length", [](NetBuilder& b) { b.Seg(0).Length = 3.0e9f; }, 0},
      {"point not a number", [](NetBuilder& b) { b.c.Points[2].Tangent[1] = sNan; }, 0},
  };
  // Every case damages a fresh, valid network of two roads: segments 0 and 1, points 0 to 3,
  // sections 0 and 1, and profile 0. Indices such as point 4 or segment 2 are therefore the first
  // ones out of range.
  for (const Case& k : cases) {
    NetBuilder b;
    b.Straight(0, 0, 0, 500);
    b.Straight(0, 500, 0, 1000);
    k.damage(b);
    std::vector<std::uint8_t> bytes = EncodeStreetFile(b.c);
    // A cut of 1000 is larger than these files and leaves 18 - 1 = 17 bytes, one short of a
    // header. A cut of 1 drops the last byte, and 0 keeps the full length so that the damaged
    // field alone is at fault.
    bytes.resize(k.cut >= bytes.size() ? 18 - (k.cut == 1000 ? 1 : 0) : bytes.size() - k.cut);
    EXPECT_FALSE(ParseStreetFile(bytes.data(), bytes.size(), "bad.str")) << k.what;
    // A refusal must not leave tables filled halfway, since the queries read them without knowing
    // that parsing failed.
    EXPECT_TRUE(N().Segments.empty()) << k.what;
    EXPECT_TRUE(N().Profiles.empty()) << k.what;
  }
  std::vector<std::uint8_t> wrongMagic = EncodeStreetFile(NetBuilder().c);
  wrongMagic[0] = 'X';
  EXPECT_FALSE(ParseStreetFile(wrongMagic.data(), wrongMagic.size(), "magic.str"));
}

TEST_F(StreetFixture, CurveAndDerivativeFollowTheCubic) {
  NetBuilder b;
  // A bend: leaves along +z, arrives along +x.
  const std::uint16_t p0 = b.Point(0, 0, 0, 1), p1 = b.Point(400, 400, 1, 0);
  // Built by hand because NetBuilder::Straight points both tangents along the chord, which would
  // make the curve linear and hide errors in the cubic terms.
  StreetSegment s;
  s.StartPoint = p0;
  s.EndPoint = p1;
  s.SectionCount = 1;
  s.StartScale = 600;
  s.EndScale = 600;
  s.Length = 650;
  b.c.Segments.push_back(s);
  b.c.Sections.push_back(StreetSection{0, 50, 0});
  ASSERT_TRUE(b.Load());
  float p[3], d[3];
  SegmentPoint(0, 0.0f, p);
  EXPECT_FLOAT_EQ(p[0], 0.0f);
  EXPECT_FLOAT_EQ(p[2], 0.0f);
  SegmentPoint(0, 1.0f, p);
  EXPECT_NEAR(p[0], 400.0f, 1e-3f);
  EXPECT_NEAR(p[2], 400.0f, 1e-3f);
  SegmentDerivative(0, 0.0f, d);
  EXPECT_FLOAT_EQ(d[0], 0.0f);
  // The derivative at an end is the unit tangent times that end's scale: 1 * 600 along z.
  EXPECT_FLOAT_EQ(d[2], 600.0f);
  SegmentDerivative(0, 1.0f, d);
  EXPECT_NEAR(d[0], 600.0f, 1e-3f);
  EXPECT_NEAR(d[2], 0.0f, 1e-3f);
  // The middle: P0 + T0/2 + A/4 + B/8 with A = 3D - 2T0 - T1, B = -2D + T0 + T1.
  SegmentPoint(0, 0.5f, p);
  // For x, D = 400, T0 = 0 and T1 = 600, so A = 600 and B = -200: 150 - 25 = 125. For z, T0 = 600
  // and T1 = 0, so A = 0 and the result is 300 - 25 = 275.
  EXPECT_NEAR(p[0], (3 * 400 - 600) / 4.0f + (-800 + 600) / 8.0f, 1e-3f);
  EXPECT_NEAR(p[2], 300 + (1200 - 1200) / 4.0f + (-800 + 600) / 8.0f, 1e-3f);
  // Compares the derivative with a central difference of the curve. The wide tolerance of 1 allows
  // for float rounding, which dividing by 2h = 0.002 magnifies.
  for (float t : {0.1f, 0.3f, 0.5f, 0.8f}) {
    float a[3], c[3];
    const float h = 1e-3f;
    SegmentPoint(0, t - h, a);
    SegmentPoint(0, t + h, c);
    SegmentDerivative(0, t, d);
    EXPECT_NEAR((c[0] - a[0]) / (2 * h), d[0], 1.0f) << t;
    EXPECT_NEAR((c[2] - a[2]) / (2 * h), d[2], 1.0f) << t;
  }
}

TEST_F(StreetFixture, SlotCountsAndArcLengthPlaces) {
  struct Case {
    float length;
    std::uint16_t flags;
    int slots;
  };
  // The counts fit length / 250 rounded to the nearest whole number, with at least one slot: 370
  // gives 1.48 and so 1, while 375 gives 1.5 and so 2. A junction link gets a single slot whatever
  // its length.
  const Case cases[] = {{120, 0, 1}, {370, 0, 1}, {375, 0, 2}, {1000, 0, 4}, {1000, kSegmentJunction, 1}, {0, 0, 1}};
  for (const Case& k : cases) {
    FreeStreets();
    NetBuilder b;
    // The stored length drives the spacing; the road is drawn that long too.
    b.Straight(0, -1000, 0, -1000 + (k.length > 0 ? k.length : 1.0f), k.flags, k.length);
    b.LoadWithSlots();
    ASSERT_EQ(static_cast<int>(N().Slots.size()), k.slots) << k.length;
    for (int i = 0; i < k.slots; ++i) {
      // Slots sit in the middle of equal shares of the road: four slots fall at 0.125, 0.375,
      // 0.625 and 0.875.
      const float expected = (static_cast<float>(i) + 0.5f) / static_cast<float>(k.slots);
      // A length of 0 still yields a slot, but there is no arc length to place it by, so its T is
      // left unchecked.
      if (k.length > 0) {
        EXPECT_NEAR(N().Slots[static_cast<std::size_t>(i)].T, expected, 2e-3f) << k.length << " " << i;
      }
    }
  }
}

TEST_F(StreetFixture, SlotsAreShiftedOntoLaneZero) {
  NetBuilder b;
  b.Straight(0, 0, 0, 500);  // along +z: lane 0 at offset -20 lies at x = -20
  b.LoadWithSlots();
  ASSERT_EQ(N().Slots.size(), 2u);
  EXPECT_NEAR(N().Slots[0].Position[0], -20.0f, 1e-3f);
  // Two slots on 500 units put the first at a quarter of the way, 0.25 * 500 = 125.
  EXPECT_NEAR(N().Slots[0].Position[2], 125.0f, 0.5f);
  // Direction is the curve's derivative, not a unit vector, so it carries the road's scale of 500.
  EXPECT_NEAR(N().Slots[0].Direction[2], 500.0f, 1e-3f);
}

TEST_F(StreetFixture, JunctionTurnBits) {
  struct Case {
    float tx1, tz1;
    std::uint16_t bits;
  };
  // Leaving along +z; arriving along +z (straight), +x or -x.
  const Case cases[] = {{0, 1, 0}, {1, 0, kSegmentTurnA}, {-1, 0, kSegmentTurnB}};
  for (const Case& k : cases) {
    FreeStreets();
    NetBuilder b;
    // The end point moves with the arriving tangent: (0, 100), (100, 100) or (-100, 100).
    const std::uint16_t a = b.Point(0, 0, 0, 1), e = b.Point(100 * k.tx1, 100, k.tx1, k.tz1);
    StreetSegment s;
    s.StartPoint = a;
    s.EndPoint = e;
    s.SectionCount = 1;
    s.StartScale = s.EndScale = 100;
    s.Length = 120;
    s.Flags = kSegmentJunction;
    b.c.Segments.push_back(s);
    b.c.Sections.push_back(StreetSection{0, 30, 0});
    b.LoadWithSlots();
    // The content sets just the junction flag, so the turn bits must have been worked out while
    // loading.
    EXPECT_EQ(N().Segments[0].Flags & (kSegmentTurnA | kSegmentTurnB), k.bits) << k.tx1;
    EXPECT_EQ(N().Slots[0].Junction, 1);
  }
}

TEST_F(StreetFixture, BucketsHoldSlotsInOrderAndEdgesClamp) {
  NetBuilder b;
  // Puts lane 0 on the centre line; otherwise the shift onto the lane would move the slots
  // sideways off the coordinates chosen here.
  b.c.Profiles[0].Offset[0] = 0.0f;
  b.Straight(-2048, -2048, -2048, -1548, 0, 500);  // two slots on the area's low edge
  b.Straight(2100, 2100, 2100, 2600, 0, 500);      // outside the high edge
  b.LoadWithSlots();
  ASSERT_EQ(N().Slots.size(), 4u);
  // The area is 4096 units wide and has 16 buckets a side, so a bucket spans 256 units and a half
  // cell 128. At x = -2048 the half cell would be 0 and is clamped to 1; at 2100 it would be 32
  // and is clamped to 30.
  EXPECT_EQ(N().Slots[0].HalfCellX, 1);
  EXPECT_EQ(N().Slots[2].HalfCellX, 30);
  EXPECT_EQ(N().Slots[3].HalfCellZ, 30);
  // Both low slots share bucket (0, 0) or (0, 1) in slot order.
  const int b0 = N().Slots[0].HalfCellX / 2 * 16 + N().Slots[0].HalfCellZ / 2;
  EXPECT_EQ(N().Buckets[b0], 0);
  const int high = 15 * 16 + 15;
  // A bucket holds its lowest slot number, and NextInBucket chains on to the higher ones until -1.
  EXPECT_EQ(N().Buckets[high], 2);
  EXPECT_EQ(N().Slots[2].NextInBucket, 3);
  EXPECT_EQ(N().Slots[3].NextInBucket, -1);
  // The search position is clamped like the slots, so a point outside the area still reaches the
  // corner bucket. Slot 3 at z = 2475 beats slot 2 at 2225.
  EXPECT_EQ(NearestSpawnSlot(2500, 0, 2500), 3);
  EXPECT_EQ(NearestSpawnSlot(-2048, 0, -2000), 0);
  EXPECT_EQ(NearestSpawnSlot(0, 0, 0), -1);  // no slot in its bucket or the ones before
}

TEST_F(StreetFixture, LaneClosureBoxes) {
  // in -> junction link -> road a -> road b; a box over road b.
  NetBuilder b;
  const int in = b.Straight(0, -1000, 0, -500);
  const int link = b.Straight(0, -500, 0, -450, kSegmentJunction);
  const int roadA = b.Straight(0, -450, 0, 0);
  const int roadB = b.Straight(0, 0, 0, 1000);
  const int other = b.Straight(500, 0, 500, 1000);
  b.Successors(in, link, 1);
  b.Successors(link, roadA, 1);
  // Closure travels backwards along Predecessor: road b closes road a, which closes the link. The
  // link has no predecessor set, so the incoming road stays open.
  b.Seg(roadA).Predecessor = static_cast<std::uint16_t>(link);
  b.Seg(roadB).Predecessor = static_cast<std::uint16_t>(roadA);
  struct Case {
    std::uint32_t mask;
    int track;
    bool roadClosed;
  };
  // Mask 3 covers both lanes of the two-lane profile and closes the road. Mask 1 takes lane 0
  // alone, and on track 2 the same box has no effect.
  const Case cases[] = {{3, 1, true}, {1, 1, false}, {3, 2, false}};
  for (const Case& k : cases) {
    // The builder keeps its content and is encoded again for each case; just the loaded network
    // and the boxes have to be emptied.
    FreeStreets();
    FreeTriggerBoxes();
    TriggerBox box = MakeTriggerBox(kTriggerLaneMask, Triple(-100, -100, 10), Triple(200, 200, 2000), 0.0f, 0);
    box.Value = k.mask;
    // The box has to be in place before LoadWithSlots, because closure is worked out while the
    // slots are built.
    AppendTriggerBox(box);
    b.LoadWithSlots(k.track);
    const auto closed = [](int s) { return (N().Segments[static_cast<std::size_t>(s)].Flags & kSegmentClosed) != 0; };
    EXPECT_EQ(closed(roadB), k.roadClosed) << k.mask;
    EXPECT_EQ(closed(roadA), k.roadClosed) << k.mask;
    EXPECT_EQ(closed(link), k.roadClosed) << k.mask;
    EXPECT_FALSE(closed(in));
    EXPECT_FALSE(closed(other));
    for (const SpawnSlot& s : N().Slots) {
      if (s.Segment != roadB) {
        EXPECT_EQ(s.Lanes[0], closed(s.Segment) ? kLaneClosed : 0);
        continue;
      }
      // Only whole-road closure stays in the lane words; the mask keeps the rest.
      EXPECT_EQ(s.Lanes[0], k.roadClosed ? kLaneClosed : 0);
      EXPECT_EQ(s.Lanes[1], k.roadClosed ? kLaneClosed : 0);
      if (k.track == 1) {
        // The parity is that of the index in the whole slot array, not along the road. Slots 0 to
        // 4 belong to the three roads before road b, which has 5 to 8: there 5 and 7 get the full
        // mask, which leaves no free lane, and 6 and 8 keep the box's own.
        const bool odd = (&s - N().Slots.data()) % 2 == 1;
        EXPECT_EQ(s.ClosureMask, odd ? 0xFFFFFFFFu : k.mask);
      } else {
        EXPECT_EQ(s.ClosureMask, 0u);
      }
    }
    // With one lane closed the road stays open, and a segment flag records which lane it is.
    if (k.mask == 1 && k.track == 1) {
      EXPECT_TRUE(N().Segments[static_cast<std::size_t>(roadB)].Flags & kSegmentLaneClosed0);
    }
  }
}

TEST_F(StreetFixture, ClosingARingOfRoadsEnds) {
  NetBuilder b;
  const int a = b.Straight(0, 0, 0, 500), c = b.Straight(0, 500, 0, 1000), d = b.Straight(0, 1000, 0, 0);
  b.Seg(a).Predecessor = static_cast<std::uint16_t>(d);
  b.Seg(c).Predecessor = static_cast<std::uint16_t>(a);
  b.Seg(d).Predecessor = static_cast<std::uint16_t>(c);
  ASSERT_TRUE(b.Load());
  // The walk back goes from c to a to d and meets c again. It has to stop there, or this test
  // would never return.
  CloseSegmentChain(c);
  for (const StreetSegment& s : N().Segments) EXPECT_TRUE(s.Flags & kSegmentClosed);
}

TEST_F(StreetFixture, SectionsAndLanes) {
  NetBuilder b;
  StreetProfile three;
  three.Offset[0] = -40;
  three.Offset[1] = 0;
  three.Offset[2] = 40;
  three.Offset[3] = -1000;  // beyond the lane count: never chosen
  three.LaneCount = 3;
  b.c.Profiles.push_back(three);
  b.Straight(0, 0, 0, 1000);
  // Straight gave the road one section; the two pushed below follow it directly in the table, so
  // raising the count takes them in.
  b.Seg(0).SectionCount = 3;
  b.c.Sections[0].StartT = 0.3f;  // the first applies from the start whatever it says
  b.c.Sections.push_back(StreetSection{1, 50, 0.4f});
  b.c.Sections.push_back(StreetSection{0, 50, 0.7f});
  ASSERT_TRUE(b.Load());
  struct SectionCase {
    float t;
    int section;
  };
  // A section holds from its StartT, inclusive, up to the next one's. Past the end of the road, as
  // at 1.5, the last section still applies.
  for (const SectionCase& k : {SectionCase{0.0f, 0}, {0.39f, 0}, {0.4f, 1}, {0.69f, 1}, {0.7f, 2}, {1.5f, 2}})
    EXPECT_EQ(FindSectionAtT(0, k.t), k.section) << k.t;
  struct LaneCase {
    int profile;
    float offset;
    int lane;
  };
  // Offset 25 in profile 0 is 45 from lane 0 and 5 from lane 1. Profiles 5 and -1 do not exist and
  // fall back to lane 0.
  const LaneCase lanes[] = {{1, -39, 0}, {1, -20, 0} /* tie: the first */, {1, -19, 1}, {1, 35, 2},
                            {1, -2000, 0}, {0, 25, 1},  {5, 25, 0},        {-1, 0, 0}};
  for (const LaneCase& k : lanes) EXPECT_EQ(NearestLaneOfProfile(k.profile, k.offset), k.lane) << k.profile << " " << k.offset;
  // The same offset gives different lanes along the road: t = 0.5 lies in the three-lane section,
  // whose lane 2 is at 40, and t = 0.1 in the two-lane one, where lane 1 at 20 is nearest.
  EXPECT_EQ(NearestLaneAt(0, 0.5f, 40), 2);
  EXPECT_EQ(NearestLaneAt(0, 0.1f, 40), 1);
  EXPECT_EQ(NearestLaneAt(-1, 0.5f, 40), 0);
}

TEST_F(StreetFixture, ChoosingTheNextSegment) {
  NetBuilder b;
  const int from = b.Straight(0, 0, 0, 100);
  const int s1 = b.Straight(0, 100, 0, 200), s2 = b.Straight(0, 100, 100, 200), s3 = b.Straight(0, 100, -100, 200);
  const int dead = b.Straight(0, 200, 0, 300);
  const int zero = b.Straight(0, 300, 0, 400);
  // Successors are stored as a first index and a count, so s1, s2 and s3 must be created one after
  // another.
  b.Successors(from, s1, 3);
  b.Seg(s1).Weight = 1;
  b.Seg(s2).Weight = 2;
  b.Seg(s3).Weight = 0;
  b.Successors(zero, s3, 1);
  ASSERT_TRUE(b.Load());
  EXPECT_EQ(ChooseNextSegment(-1), -1);
  EXPECT_EQ(ChooseNextSegment(dead), -1);
  // Its one successor has weight 0, so there is nothing to draw and the result is the same as for
  // a dead end.
  EXPECT_EQ(ChooseNextSegment(zero), -1);
  // A fixed random state gives a fixed, weight-proportional table.
  int counts[3] = {};
  TrafficRandomState = 99;
  for (int i = 0; i < 3000; ++i) {
    const int next = ChooseNextSegment(from);
    ASSERT_GE(next, s1);
    ASSERT_LE(next, s3);
    ++counts[next - s1];
  }
  EXPECT_EQ(counts[2], 0);
  // Weights 1, 2 and 0 give s2 two draws in three; the margin of 0.05 is wide for 3000 draws.
  EXPECT_NEAR(counts[1] / 3000.0, 2.0 / 3.0, 0.05);
  TrafficRandomState = 99;
  const int first = ChooseNextSegment(from);
  TrafficRandomState = 99;
  EXPECT_EQ(ChooseNextSegment(from), first);
  // A closed draw gives way to the last open successor; all closed keeps the draw.
  StreetNetwork.Segments[static_cast<std::size_t>(s1)].Flags |= kSegmentClosed;
  StreetNetwork.Segments[static_cast<std::size_t>(s2)].Flags |= kSegmentClosed;
  // The draw can land on s1 or s2 alone, both closed now. The fallback ignores weight, which is
  // how s3 gets chosen despite its 0.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ChooseNextSegment(from), s3);
  StreetNetwork.Segments[static_cast<std::size_t>(s3)].Flags |= kSegmentClosed;
  for (int i = 0; i < 20; ++i) {
    const int next = ChooseNextSegment(from);
    // With no open road left the weighted draw stands, so s3 is out again.
    EXPECT_TRUE(next == s1 || next == s2) << next;
  }
}

TEST_F(StreetFixture, RouteRingIsFilledAfterTheCurrentEntry) {
  NetBuilder b;
  const int a = b.Straight(0, 0, 0, 100), c = b.Straight(0, 100, 0, 200), d = b.Straight(0, 200, 0, 300);
  b.Successors(a, c, 1);
  b.Successors(c, d, 1);
  b.Successors(d, a, 1);
  ASSERT_TRUE(b.Load());
  std::int32_t route[kRouteLength];
  for (std::int32_t& r : route) r = -1;
  route[8] = a;
  route[0] = d;  // already chosen: kept
  FillRouteSegments(route, 8);
  // Filling starts at entry 9 with c, the successor of a, and wraps round to entry 0, where d is
  // kept. It then repeats a, c, d up to entry 7 and stops before the current entry 8, so the two
  // a's side by side are the seam of the ring.
  const std::int32_t expected[kRouteLength] = {d, a, c, d, a, c, d, a, a, c};
  for (int i = 0; i < kRouteLength; ++i) EXPECT_EQ(route[i], expected[i]) << i;
}

TEST_F(StreetFixture, FreeLanesRespectMaskWordsAndTheUnusedLastLane) {
  NetBuilder b;
  b.Straight(0, 0, 0, 100);
  b.LoadWithSlots();
  // The cases below edit this slot and its profile in place. The reference stays valid because
  // nothing is reloaded in the loop.
  SpawnSlot& s = StreetNetwork.Slots[0];
  struct Case {
    std::uint16_t flags;
    std::uint32_t mask;
    std::uint16_t lane0, lane1;
    bool free;
  };
  // A lane is free when neither its mask bit nor its lane word blocks it. In the fifth case the
  // mask takes lane 0 and the word takes lane 1, so none is left. With the last lane unused, lane
  // 0 alone decides.
  const Case cases[] = {{0, 0, 0, 0, true},           {0, 1, 0, 0, true},           {0, 3, 0, 0, false},
                        {0, 0, 1, 1, false},          {0, 1, 0, 1, false},          {kProfileLastLaneUnused, 0, 1, 0, false},
                        {kProfileLastLaneUnused, 0, 0, 1, true}, {0, 0xFFFFFFFFu, 0, 0, false}};
  for (const Case& k : cases) {
    StreetNetwork.Profiles[0].Flags = k.flags;
    s.ClosureMask = k.mask;
    s.Lanes[0] = k.lane0;
    s.Lanes[1] = k.lane1;
    EXPECT_EQ(HasFreeLane(0), k.free) << k.flags << " " << k.mask << " " << k.lane0 << k.lane1;
  }
}

TEST_F(StreetFixture, WatchEntriesByTrack) {
  struct Case {
    std::uint32_t mask;
    int track;
    bool applies;
  };
  // Track n is tested with bit n - 1, so track 32 uses the top bit. Tracks 0 and 33 have no bit
  // and are refused even with a full mask.
  const Case cases[] = {{1, 1, true},  {1, 2, false},          {2, 2, true},  {0x80000000u, 32, true},
                        {0xFFFFFFFFu, 0, false} /* no shift by -1 */, {0xFFFFFFFFu, 33, false}, {0, 5, false}};
  for (const Case& k : cases)
    EXPECT_EQ(WatchEntryApplies(SegmentWatchEntry{0, k.mask}, k.track), k.applies) << k.mask << " " << k.track;
}

TEST_F(StreetFixture, NearestSlotSkipsClosedRoads) {
  NetBuilder b;
  b.c.Profiles[0].Offset[0] = 0;
  const int a = b.Straight(0, 0, 0, 100);
  b.Straight(30, 0, 30, 100);
  b.LoadWithSlots();
  // Each road has one slot at z = 50, and the point is 5 units from the first and 25 from the
  // second.
  EXPECT_EQ(NearestSpawnSlot(5, 0, 50), 0);
  StreetNetwork.Segments[static_cast<std::size_t>(a)].Flags |= kSegmentClosed;
  EXPECT_EQ(NearestSpawnSlot(5, 0, 50), 1);
  FreeStreets();
  // The search must also cope with an empty network.
  EXPECT_EQ(NearestSpawnSlot(5, 0, 50), -1);
  EXPECT_EQ(N().Segments.size(), 0u);
}

}  // namespace

#include "race/RaceSetup.h"
#include "support/TempDir.h"
#include "world/SampleStreets.h"
#include "world/TrafficSettings.h"
#include "world/Scenario.h"

#include <filesystem>
#include <fstream>

namespace {

// Adds a temporary folder to stand in for the game's folder, and saves the scenario's grid, which
// is global and sets the size of the area the slots are sorted into.
struct StreetFileFixture : StreetFixture {
  testsupport::TempDir run;
  LevelGrid saved;
  void SetUp() override {
    StreetFixture::SetUp();
    saved = Scenario.Grid;
    Scenario.Grid.Width = 12;  // the sample's 12 x 10 cells
    Scenario.Grid.Height = 10;
    RaceSetup.TrackNumber = 1;
    // A value other than 0, so that a test can tell whether LoadStreets switched the traffic off.
    TrafficDensity = 50;
  }
  void TearDown() override {
    Scenario.Grid = saved;
    StreetFixture::TearDown();
  }
  void Write(const char* name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path dir = std::filesystem::path(run.Path()) / "Traffic" / "Streets";
    std::filesystem::create_directories(dir);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before LoadStreets opens it.
    std::ofstream(dir / (std::string(name) + ".str"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(StreetFileFixture, MissingAndDamagedFiles) {
  // LoadStreets looks below the working directory, hence the switch to the temporary folder.
  testsupport::ScopedCwd cwd(run.Path());
  LoadStreets("Nowhere");
  EXPECT_TRUE(N().Segments.empty());
  EXPECT_EQ(TrafficDensity, 50);  // a scenario without streets keeps the option
  std::vector<std::uint8_t> bytes = EncodeStreetFile(SampleStreetNetwork());
  bytes.resize(bytes.size() / 2);
  Write("Half", bytes);
  LoadStreets("Half");
  EXPECT_TRUE(N().Segments.empty());
  // Unlike a missing file, one that exists but cannot be parsed turns the traffic off.
  EXPECT_EQ(TrafficDensity, 0);
  TrafficDensity = 50;
  // A name that would climb out of the streets folder is handled like a damaged file. The density
  // was set back to 50 so that this call has to clear it.
  LoadStreets("..");
  EXPECT_EQ(TrafficDensity, 0);
}

TEST_F(StreetFileFixture, SampleNetworkLoadsWithSlotsOnEveryRoad) {
  ASSERT_TRUE(WriteSampleStreets(run.Path()));
  testsupport::ScopedCwd cwd(run.Path());
  LoadStreets("Falkenried");
  ASSERT_FALSE(N().Segments.empty());
  EXPECT_EQ(TrafficDensity, 50);
  EXPECT_EQ(TrafficSettings.VehicleLimit, 60);
  EXPECT_TRUE(TrafficSettings.Entries.empty());  // released once the traffic is set up
  // Counts the slots of each segment to compare with what SegmentSlotCount expects of it.
  std::vector<int> slotsOf(N().Segments.size(), 0);
  for (const SpawnSlot& s : N().Slots) ++slotsOf[static_cast<std::size_t>(s.Segment)];
  bool oneWay = false;
  for (std::size_t i = 0; i < N().Segments.size(); ++i) {
    const StreetSegment& s = N().Segments[i];
    EXPECT_EQ(slotsOf[i], SegmentSlotCount(s)) << i;
    EXPECT_GT(s.SuccessorCount, 0) << i;  // every road leads on
    EXPECT_FALSE(s.Flags & kSegmentClosed) << i;
    if (!(s.Flags & kSegmentJunction)) {
      // At least one road must lack a companion, so that the sample covers one-way streets too.
      oneWay = oneWay || s.Companion == kStreetNone;
      // The road's end meets the start of each link leaving it.
      for (int k = 0; k < s.SuccessorCount; ++k)
        EXPECT_EQ(N().Segments[s.FirstSuccessor + static_cast<std::size_t>(k)].StartPoint, s.EndPoint);
    }
  }
  EXPECT_TRUE(oneWay);
  // Slots of a road lie on it, one per 25 m or so, none on top of another.
  // (Two junction links of one crossing may meet on their lane: vehicles are
  // never put on a junction link's slot.)
  for (std::size_t i = 0; i < N().Slots.size(); ++i)
    for (std::size_t j = i + 1; j < N().Slots.size(); ++j) {
      const SpawnSlot &a = N().Slots[i], &c = N().Slots[j];
      if (a.Junction && c.Junction) continue;
      const float dx = a.Position[0] - c.Position[0], dz = a.Position[2] - c.Position[2];
      // Compares squared distances: any two slots tested here must be more than 10 units apart.
      EXPECT_GT(dx * dx + dz * dz, 10.0f * 10.0f) << i << " " << j;
    }
  // Every slot is found again by the nearest-slot search at its own place.
  for (std::size_t i = 0; i < N().Slots.size(); ++i) {
    const SpawnSlot& s = N().Slots[i];
    EXPECT_EQ(NearestSpawnSlot(s.Position[0], s.Position[1], s.Position[2]), static_cast<int>(i));
  }
  // Routes through the grid never stop: every segment has a weighted successor.
  std::int32_t route[kRouteLength];
  for (std::int32_t& r : route) r = -1;
  route[0] = 0;
  FillRouteSegments(route, 0);
  // A dead end or a segment with no weighted successor would put -1 into the ring.
  for (std::int32_t r : route) EXPECT_GE(r, 0);
}

}  // namespace
