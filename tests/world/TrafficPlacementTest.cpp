// Traffic vehicles on a small network without models: spawn candidates with
// the near and removal distances, the even-slot rule, locating race cars on
// streets, placing and re-placing vehicles, top speeds, the per-car limit
// and the fuse of a hit.
#include "StreetNetBuilder.h"

#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/TriggerBoxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// A two-lane road along z from -1800 to 1800 and its companion back, each
// the other's successor; one race car at the origin.
struct PlacementFixture : ::testing::Test {
  NetBuilder net;
  int up = -1, down = -1;
  RaceSetupRecord savedSetup;

  void SetUp() override {
    FreeStreets();
    FreeTriggerBoxes();
    savedSetup = RaceSetup;
    RaceSetup.SplitScreen = 0;
    RaceSetup.TrafficScale = 1.0f;
    TrafficRandomState = 321;
    SetGameRandomState(123);
    TrafficDensity = 100;
    TrafficActive = 1;
    TrafficHold = 0;
    TrafficSirenOverride = 0;
    RaceFrameTime = 0.02f;
    TrafficSettings = TrafficSettingsRecord{};
    TrafficSettings.DrawDistance = 500;
    TrafficSettings.RemovalDistance = 1500;
    TrafficSettings.NearDistance = 600;
    for (TrafficCarState& c : TrafficCars) c = TrafficCarState{};
    CarCount = 1;
    Cars[0].Position = Triple(0, 0, 0);
    Cars[0].Matrix = Matrix3::Identity();
    Cars[0].Velocity = Triple();
    Cars[0].Status = 0;
  }
  void TearDown() override {
    FreeStreets();
    FreeTriggerBoxes();
    RaceSetup = savedSetup;
    TrafficActive = 0;
    CarCount = 0;
  }
  void Build(std::uint16_t profileFlags = 0) {
    net.c.Profiles[0].Flags = profileFlags;
    // Lane 0 on the right of the driving direction.
    net.c.Profiles[0].Offset[0] = 20.0f;
    net.c.Profiles[0].Offset[1] = -20.0f;
    up = net.Straight(0, -1800, 0, 1800);
    down = net.Straight(0, 1800, 0, -1800, 0, 2600.0f);  // fewer slots, so they lie between those of up
    net.Seg(up).Companion = static_cast<std::uint16_t>(down);
    net.Seg(down).Companion = static_cast<std::uint16_t>(up);
    net.Successors(up, down, 1);
    net.Successors(down, up, 1);
    net.c.Sections[0].SpeedLimit = net.c.Sections[1].SpeedLimit = 13889;
    net.LoadWithSlots();
  }
  void MakeVehicles(int count, float topSpeed = 20.0f) {
    TrafficVehicleTypes.assign(static_cast<std::size_t>(count), TrafficVehicleType{});
    for (TrafficVehicleType& t : TrafficVehicleTypes) {
      t.Mass = 1000;
      t.TopSpeed = topSpeed;
      t.SpeedFactor = 1.0f;
      t.WheelRadius = 3.0f;
      t.FrontAxleZ = 12;
      t.RearAxleZ = -12;
      t.Grip = 1.0f;
    }
    TrafficTypeCount = count;
    TrafficVehicles.clear();
    TrafficVehicles.resize(static_cast<std::size_t>(count));
    TrafficVehicleCount = TrafficVehicleLimit = count;
    for (int i = 0; i < count; ++i) PlaceTrafficVehicle(i, i, 1);
  }
  static float Horizontal(const Triple& a, const Triple& b) { return std::hypot(a.x - b.x, a.z - b.z); }
  static int Active() {
    int n = 0;
    for (const TrafficVehicle& v : TrafficVehicles) n += v.Active;
    return n;
  }
};

TEST_F(PlacementFixture, CandidatesLieBetweenTheNearAndTheRemovalDistance) {
  Build();
  MakeVehicles(1);
  UpdateSpawnCandidates();
  ASSERT_GT(StreetNetwork.CandidateCount, 0);
  for (int c = 0; c < StreetNetwork.CandidateCount; ++c) {
    const SpawnSlot& s = StreetNetwork.Slots[static_cast<std::size_t>(StreetNetwork.Candidates[static_cast<std::size_t>(c)])];
    const float d = std::hypot(s.Position[0], s.Position[2]);
    EXPECT_GE(d, 600.0f);
    EXPECT_LT(d, 1500.0f);
  }
  // Every free slot far enough is offered, none twice.
  int expected = 0;
  for (const SpawnSlot& s : StreetNetwork.Slots) {
    const float d = std::hypot(s.Position[0], s.Position[2]);
    expected += d >= 600.0f && d < 1500.0f;
  }
  EXPECT_EQ(StreetNetwork.CandidateCount, expected);
  // A car with its siren on, or one that may not drive, opens no slots.
  Cars[0].Status = kCarStatusSiren;
  UpdateSpawnCandidates();
  EXPECT_EQ(StreetNetwork.CandidateCount, 0);
  Cars[0].Status = kCarStatusNoDrive;
  UpdateSpawnCandidates();
  EXPECT_EQ(StreetNetwork.CandidateCount, 0);
}

TEST_F(PlacementFixture, EvenSlotsOfAnOddOnlyProfileAreNeverOffered) {
  Build(kProfileOddSlotsOnly);
  MakeVehicles(1);
  UpdateSpawnCandidates();
  ASSERT_GT(StreetNetwork.CandidateCount, 0);
  for (int c = 0; c < StreetNetwork.CandidateCount; ++c) EXPECT_EQ(StreetNetwork.Candidates[static_cast<std::size_t>(c)] % 2, 1);
}

TEST_F(PlacementFixture, PlacedVehiclesTakeFreeLanesAndNeverOverlap) {
  Build();
  MakeVehicles(12);
  InitTraffic(1);
  EXPECT_GT(Active(), 4);
  for (const TrafficVehicle& a : TrafficVehicles) {
    if (!a.Active) continue;
    const float d = Horizontal(a.Position, Cars[0].Position);
    EXPECT_GE(d, 590.0f);
    EXPECT_LT(d, 1510.0f);
    // On its lane: lane 0 at +20 to the right of its road's direction.
    const float right = a.Matrix.Right().x;
    EXPECT_NEAR(a.Position.x, right * (a.Lane == 0 ? 20.0f : -20.0f), 0.5f);
    EXPECT_EQ(a.Velocity.Length() > 0.0f, true);
    EXPECT_TRUE(std::isfinite(a.Position.y));
    for (const TrafficVehicle& b : TrafficVehicles) {
      if (&a == &b || !b.Active) continue;
      EXPECT_GT((a.Position - b.Position).Length(), 30.0f) << a.Index << " " << b.Index;
    }
  }
}

TEST_F(PlacementFixture, AFarVehicleIsPutBackNearACarInTheSameFrame) {
  Build();
  MakeVehicles(1);
  InitTraffic(1);
  TrafficVehicle& v = TrafficVehicles[0];
  ASSERT_TRUE(v.Active);
  // 1.2 B away: at once on a slot within [C, B) of the car.
  v.Position = Triple(0, 0, 1.2f * 1500.0f);
  v.ReplaceTimer = 0;
  UpdateSpawnCandidates();
  UpdateVehicleRange(v);
  ASSERT_TRUE(v.Active);
  const float d = Horizontal(v.Position, Cars[0].Position);
  EXPECT_GE(d, 590.0f);
  EXPECT_LT(d, 1510.0f);
  // No candidate at all: off the road, parked at the origin, asleep.
  v.Position = Triple(0, 0, 1.2f * 1500.0f);
  v.ReplaceTimer = 0;
  StreetNetwork.CandidateCount = 0;
  UpdateVehicleRange(v);
  EXPECT_FALSE(v.Active);
  EXPECT_EQ(v.Position, Triple());
  EXPECT_EQ(v.Body.Awake, 0);
  // A vehicle off the road is near no car, so it is placed again once the timer runs out.
  v.ReplaceTimer = 0;
  UpdateSpawnCandidates();
  UpdateVehicleRange(v);
  EXPECT_TRUE(v.Active);
}

TEST_F(PlacementFixture, TopSpeedDrawsAndTheTrailerCap) {
  Build();
  struct Case {
    float typeTop;
    bool trailer;
    float lo, hi;  // every drawn value
    bool mostlyDrawn;
  } cases[] = {
      {30.0f, false, 30.0f, 41.67f, true},
      {28.0f, false, 28.0f, 28.0f, false},
      {40.0f, true, 22.222223f, 22.222223f, false},
  };
  for (const Case& c : cases) {
    MakeVehicles(1, c.typeTop);
    TrafficVehicle& v = TrafficVehicles[0];
    v.Trailer = c.trailer ? 0 : -1;
    int drawn = 0;
    for (int i = 0; i < 200; ++i) {
      UpdateSpawnCandidates();
      ASSERT_GT(StreetNetwork.CandidateCount, 0);
      PlaceVehicleOnSlot(v, 0, 0);
      ASSERT_TRUE(v.Active);
      EXPECT_GE(v.TopSpeed, c.lo - 1e-4f);
      EXPECT_LE(v.TopSpeed, c.hi + 1e-3f);
      drawn += v.TopSpeed > c.typeTop + 1e-3f || v.TopSpeed < c.typeTop - 1e-3f;
      if (!c.trailer && v.TopSpeed != c.typeTop) {
        EXPECT_GE(v.TopSpeed, 33.33f);
      }
    }
    if (c.mostlyDrawn) {
      EXPECT_NEAR(drawn / 200.0, 0.8, 0.08);
    } else if (!c.trailer) {
      EXPECT_EQ(drawn, 0);
    }
    v.Trailer = -1;
  }
}

TEST_F(PlacementFixture, CarsAreLocatedOnTheirStreetOrItsCompanion) {
  Build();
  MakeVehicles(1);
  struct Case {
    Triple at;
    int segment;  // -1 off the network; 0 up, 1 down
    float t, offset;
    int lane;
  } cases[] = {
      {Triple(20, 0, 0), 0, 0.5f, 20.0f, 0},
      {Triple(-20, 0, 890), 1, 0.2527f, 20.0f, 0},
      {Triple(-5, 0, -900), 1, 0.75f, 5.0f, 0},  // left of up, nearest a slot of up: on down at 1 - t
      {Triple(5, 0, -900), 0, 0.25f, 5.0f, 0},
      {Triple(400, 0, 0), -1, -1.0f, 0.0f, 0},    // no slot within 150 units
  };
  for (const Case& c : cases) {
    Cars[0].Position = c.at;
    Cars[0].Velocity = Triple(0, 0, 10);
    UpdateSpawnCandidates();
    LocateCarsOnStreets();
    const CarStreetRecord& r = CarStreets[0];
    EXPECT_EQ(r.Segment, c.segment) << c.at.z;
    if (c.segment < 0) {
      EXPECT_FLOAT_EQ(r.T, -1.0f);
      for (const StreetSegment& s : StreetNetwork.Segments) EXPECT_NE(s.OccupantHead, 255);
      continue;
    }
    EXPECT_NEAR(r.T, c.t, 0.01f);
    EXPECT_NEAR(r.Offset, c.offset, 0.5f);
    EXPECT_EQ(r.Lane, c.lane);
    EXPECT_NEAR(r.Speed, c.segment == 0 ? 10.0f : -10.0f, 1e-3f);
    EXPECT_EQ(StreetNetwork.Segments[static_cast<std::size_t>(c.segment)].OccupantHead, 255);
  }
}

TEST_F(PlacementFixture, OccupantListsHoldActiveVehiclesInIndexOrder) {
  Build();
  MakeVehicles(6);
  InitTraffic(1);
  Cars[0].Position = Triple(20, 0, 0);
  UpdateSpawnCandidates();
  LocateCarsOnStreets();
  int seen = 0;
  for (std::size_t s = 0; s < StreetNetwork.Segments.size(); ++s) {
    int last = -1;
    for (int id = StreetNetwork.Segments[s].OccupantHead; id >= 0;) {
      if (id >= 255) {
        EXPECT_EQ(id, 255);
        id = CarStreets[0].NextOccupant;
        continue;
      }
      const TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(id)];
      EXPECT_TRUE(v.Active);
      EXPECT_EQ(v.Route[v.RouteCurrent], static_cast<int>(s));
      EXPECT_GT(id, last);
      last = id;
      ++seen;
      id = v.NextOccupant;
    }
  }
  EXPECT_EQ(seen, Active());
}

TEST_F(PlacementFixture, RefillStopsAtThePerCarLimit) {
  Build();
  MakeVehicles(8);
  InitTraffic(1);
  for (TrafficVehicle& v : TrafficVehicles) TakeVehicleOffRoad(v);
  TrafficPerCarLimit = 3;
  TrafficCars[0].TrafficCount = 3;
  UpdateSpawnCandidates();
  FillTrafficNearCar(0);
  EXPECT_EQ(Active(), 0);
  TrafficCars[0].TrafficCount = 1;
  FillTrafficNearCar(0);
  EXPECT_EQ(Active(), 2);
  TrafficPerCarLimit = 20;
}

TEST_F(PlacementFixture, AHitLightsTheFuse) {
  Build();
  MakeVehicles(1);
  TrafficVehicle& v = TrafficVehicles[0];
  TrafficVehicleHit(v, 10.0f);
  EXPECT_GE(v.Fuse, 1.0f);
  EXPECT_LE(v.Fuse, 2.0f);
  const float fuse = v.Fuse;
  TrafficVehicleHit(v, 500.0f);  // a running fuse is kept
  EXPECT_EQ(v.Fuse, fuse);
  v.Fuse = 0;
  v.Culprit = 0;
  TrafficCars[0].LastHitVehicle = v.Index;
  TrafficHitStamp = -100.0f;
  RaceTime = 50.0f;
  TrafficVehicleHit(v, 500.0f);
  EXPECT_FLOAT_EQ(v.Fuse, 0.1f);
  EXPECT_FLOAT_EQ(TrafficCars[0].HitTime, 50.0f);
  v.Fuse = 0;
  v.Exploded = 1;
  TrafficVehicleHit(v, 500.0f);
  EXPECT_EQ(v.Fuse, 0.0f);
}

}  // namespace

// The bucket search of the driver steps: everyone whose body can reach into
// the box is returned, in index order, and not everyone when the box is
// small; outside the driver steps the buckets may be stale and are refused.
TEST_F(PlacementFixture, BucketSearchHoldsEveryVehicleThatCanReachTheBox) {
  Build();
  MakeVehicles(40);
  for (int i = 0; i < 40; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    v.Active = 1;
    // Over the network's area and beyond it, of several lengths.
    v.Position = Triple(-3000.0f + 150.0f * static_cast<float>(i * 7 % 40), 0, -3000.0f + 150.0f * static_cast<float>(i * 13 % 40));
    v.Size = 20.0f + 15.0f * static_cast<float>(i % 5);
  }
  UpdateSpawnCandidates();
  std::int32_t found[64];
  EXPECT_EQ(TrafficVehiclesInBox(0, 0, 0, 0, 0, found, 64), -1);
  SetTrafficBucketsCurrent(true);
  EXPECT_EQ(TrafficVehiclesInBox(0, 0, 0, 0, 0, found, 39), -1);  // no room for every vehicle
  struct Box {
    float x0, z0, x1, z1, reach;
  };
  const Box boxes[] = {{0, 0, 0, 0, 0},         {-40, 900, 40, 1100, 0},    {-2900, -2900, -2600, -2600, 50},
                       {1500, -200, 1500, -200, 400}, {-500, -1800, 500, 1800, 100}, {2950, 2950, 3000, 3000, 0}};
  for (const Box& b : boxes) {
    const int n = TrafficVehiclesInBox(b.x0, b.z0, b.x1, b.z1, b.reach, found, 64);
    ASSERT_GE(n, 0);
    EXPECT_TRUE(std::adjacent_find(found, found + n, [](int a, int c) { return a >= c; }) == found + n);
    const std::set<int> got(found, found + n);
    int reaching = 0;
    for (int i = 0; i < 40; ++i) {
      const TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
      const float dx = std::max({b.x0 - v.Position.x, v.Position.x - b.x1, 0.0f});
      const float dz = std::max({b.z0 - v.Position.z, v.Position.z - b.z1, 0.0f});
      if (std::hypot(dx, dz) > b.reach + v.Size) continue;
      ++reaching;
      EXPECT_EQ(got.count(i), 1u) << "vehicle " << i << " missing for the box at " << b.x0 << " " << b.z0;
    }
    EXPECT_LE(reaching, n);
  }
  // A point in the middle is not answered with the whole field.
  EXPECT_LT(TrafficVehiclesInBox(0, 0, 0, 0, 0, found, 64), 20);
  SetTrafficBucketsCurrent(false);
  EXPECT_EQ(TrafficVehiclesInBox(0, 0, 0, 0, 0, found, 64), -1);
}
