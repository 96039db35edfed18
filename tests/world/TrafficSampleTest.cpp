// The sample traffic from its files: the four vehicle types with models,
// shapes, wheels, hitch and trailer, a type without wheel points, and the
// sample network with its vehicles created and placed around a race car.
#include "models/ModelTestDevice.h"

#include "models/CollisionMesh.h"
#include "physics/CollisionWorld.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/SampleCars.h"
#include "vehicles/Trailers.h"
#include "world/SampleStreets.h"
#include "world/SampleTraffic.h"
#include "world/Scenario.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/TriggerBoxes.h"
#include "support/ContentCache.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class TrafficSampleTest : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleCars, dir_.Path()));  // the trailer the lorries tow
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleStreets, dir_.Path()));
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleTrafficTypes, dir_.Path()));
    saved_ = Scenario.Grid;
    savedSetup_ = RaceSetup;
    Scenario.Grid.Width = 12;  // the sample's 12 x 10 cells
    Scenario.Grid.Height = 10;
    RaceSetup.TrackNumber = 1;
    RaceSetup.SplitScreen = 0;
    RaceSetup.TrafficScale = 1.0f;
    TrafficDensity = 100;
    TrafficActive = 0;
    TrafficRandomState = 11;
    SetGameRandomState(17);
    for (TrafficCarState& c : TrafficCars) c = TrafficCarState{};
    CarCount = 1;
    Cars[0].Position = Triple(-1000, 0, -1100);  // in the village
    Cars[0].Matrix = Matrix3::Identity();
    Cars[0].Status = 0;
    CreateCollisionWorld();
  }
  void TearDown() override {
    FreeStreets();
    FreeTrailers();
    DestroyCollisionWorld();
    FreeTriggerBoxes();
    Scenario.Grid = saved_;
    RaceSetup = savedSetup_;
    CarCount = 0;
    TrafficActive = 0;
    ModelDeviceTest::TearDown();
  }
  LevelGrid saved_;
  RaceSetupRecord savedSetup_;
};

TEST_F(TrafficSampleTest, EachTypeLoadsWithWheelsShapesAndItsTrailer) {
  TrafficVehicleTypes.assign(8, TrafficVehicleType{});
  TrafficTypeCount = 0;
  struct Case {
    const char* name;
    bool trailer;
  } cases[] = {{"kleinwagen", false}, {"lieferwagen", false}, {"bus", false}, {"lkw_rot", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadTrafficVehicleType(c.name));
    const TrafficVehicleType& t = TrafficVehicleTypes[static_cast<std::size_t>(TrafficTypeCount - 1)];
    const MoxModel* body = ModelAt(t.BodyModel);
    ASSERT_NE(body, nullptr);
    EXPECT_NE(ModelAt(t.WheelModel), nullptr);
    ASSERT_NE(t.Mesh, nullptr);
    ASSERT_NE(t.Shapes, nullptr);
    EXPECT_GT(t.Mass, 500.0f);
    EXPECT_STRNE(t.EngineSound, "");
    // Two wheel points mirrored into four wheels: front pair first.
    ASSERT_EQ(t.WheelCount, 4);
    EXPECT_LT(t.WheelMounts[0].x, 0.0f);
    EXPECT_FLOAT_EQ(t.WheelMounts[0].x, -t.WheelMounts[1].x);
    EXPECT_FLOAT_EQ(t.FrontAxleZ, t.WheelMounts[0].z * 10.0f);
    EXPECT_FLOAT_EQ(t.RearAxleZ, t.WheelMounts[2].z * 10.0f);
    EXPECT_NEAR(t.WheelRadius, ModelAt(t.WheelModel)->BoxMax[1] * 0.98f, 1e-4f);
    // Inertia and drag from the body's bounds.
    const float w = (body->BoxMax[0] - body->BoxMin[0]) * 0.1f, l = (body->BoxMax[2] - body->BoxMin[2]) * 0.1f;
    EXPECT_NEAR(t.YawInertia, (w * w + l * l) / 9.0f * t.Mass, t.YawInertia * 1e-5f);
    EXPECT_EQ(t.TrailerType >= 0, c.trailer);
    if (c.trailer) {
      EXPECT_STREQ(t.TrailerName, "Anhaenger");
      EXPECT_LT(t.Hitch.z, t.RearAxleZ * 0.1f);  // the hitch point behind the rear axle
    }
  }
  // A folder that is not there, and the colour placeholder itself, create nothing.
  const int before = TrafficTypeCount;
  EXPECT_FALSE(LoadTrafficVehicleType("lkw_FARBE"));
  EXPECT_FALSE(LoadTrafficVehicleType("fehlt"));
  EXPECT_EQ(TrafficTypeCount, before);
}

TEST_F(TrafficSampleTest, ATypeWithoutWheelPointsGetsFourWheelsFromItsText) {
  // A copy of the small car whose body has no light points at all.
  MoxFileData quad = QuadModel(1);
  Put("Traffic\\rad4\\rad4.mox", EncodeMox(quad));
  Put("Traffic\\rad4\\rad4_r.mox", EncodeMox(quad));
  std::vector<std::uint8_t> cob;
  {
    std::vector<Triple> v;
    for (int i = 0; i < 8; ++i) v.push_back(Triple(i & 1 ? 5.f : -5.f, i & 2 ? 5.f : 0.f, i & 4 ? 10.f : -10.f));
    const std::uint16_t faces[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    float extent[6];
    CobExtent(v, extent);
    cob = EncodeCob(v, std::vector<std::uint16_t>(std::begin(faces), std::end(faces)), extent, {});
  }
  Put("Traffic\\rad4\\rad4_colli.cob", cob);
  TrafficVehicleText text;
  text.Name = "rad4";
  text.FrontHalfTrack = 7;
  text.RearHalfTrack = 8;
  text.FrontAxleZ = 12;
  text.RearAxleZ = -11;
  Put("Traffic\\rad4\\_rad4.txt", EncodeTrafficVehicleText(text));
  TrafficVehicleTypes.assign(2, TrafficVehicleType{});
  TrafficTypeCount = 0;
  ASSERT_TRUE(LoadTrafficVehicleType("rad4"));
  const TrafficVehicleType& t = TrafficVehicleTypes[0];
  ASSERT_EQ(t.WheelCount, 4);
  const Triple expected[4] = {{-0.7f, 0, 1.2f}, {0.7f, 0, 1.2f}, {-0.8f, 0, -1.1f}, {0.8f, 0, -1.1f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(t.WheelMounts[i].x, expected[i].x, 1e-5f) << i;
    EXPECT_NEAR(t.WheelMounts[i].z, expected[i].z, 1e-5f) << i;
    EXPECT_FLOAT_EQ(t.WheelMounts[i].y, 0.0f);
  }
  EXPECT_NE(t.Shapes, nullptr);  // no ".cpo": a hull of the mesh
  // The capacity bounds the types.
  ASSERT_TRUE(LoadTrafficVehicleType("rad4"));
  EXPECT_FALSE(LoadTrafficVehicleType("rad4"));
}

TEST_F(TrafficSampleTest, TheSampleNetworkCreatesAndPlacesItsVehicles) {
  testsupport::ScopedCwd cwd(dir_.Path());
  LoadStreets("Falkenried");
  ASSERT_FALSE(StreetNetwork.Segments.empty());
  EXPECT_EQ(TrafficVehicleLimit, 60);
  EXPECT_EQ(TrafficVehicleCount, 60);  // every type folder loads
  EXPECT_EQ(TrafficTypeCount, 60);
  int trailers = 0, buses = 0, vans = 0;
  for (int i = 0; i < TrafficVehicleCount; ++i) {
    const TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    EXPECT_FALSE(v.Active);  // the traffic is not running yet
    ASSERT_GE(v.Type, 0);
    const TrafficVehicleType& t = TrafficVehicleTypes[static_cast<std::size_t>(v.Type)];
    EXPECT_EQ(std::strncmp(t.Name, "lkw_FARBE", 9) == 0, false);
    buses += std::strcmp(t.Name, "bus") == 0;
    vans += std::strcmp(t.Name, "lieferwagen") == 0;
    trailers += v.Trailer >= 0;
    EXPECT_EQ(v.Body.Kind, kBodyTraffic);
    EXPECT_EQ(v.Body.OwnerId, i + 1);
    EXPECT_EQ(v.Body.WheelCount, 4);
  }
  EXPECT_EQ(buses, 2);
  EXPECT_EQ(vans, 6);
  EXPECT_EQ(trailers, 3);
  EXPECT_EQ(TrailerInstanceCount, 3);

  // The race starts: every vehicle without a trailer finds a free slot.
  TrafficActive = 1;
  InitTraffic(1);
  int active = 0;
  const float C = TrafficSettings.NearDistance, B = TrafficSettings.RemovalDistance;
  for (const TrafficVehicle& v : TrafficVehicles) {
    if (!v.Active) {
      EXPECT_GE(v.Trailer, 0);
      continue;
    }
    ++active;
    const float d = std::hypot(v.Position.x - Cars[0].Position.x, v.Position.z - Cars[0].Position.z);
    EXPECT_GE(d, C - 10.0f);
    EXPECT_LT(d, B + 10.0f);
    for (const TrafficVehicle& o : TrafficVehicles) {
      if (&o == &v || !o.Active) continue;
      EXPECT_GT((o.Position - v.Position).Length(), 30.0f) << v.Index << " " << o.Index;
    }
  }
  EXPECT_EQ(active, 57);
}

// Every lane of the town, round every corner, is no tighter than the
// longest sample vehicle can steer: a bus whose lane curls tighter than its
// full lock swings its nose into the other direction's lane, where the
// oncoming traffic drives into it. The lane is followed by the body's centre,
// which runs outside the rear axle's circle.
TEST_F(TrafficSampleTest, EveryVehicleCanFollowEveryLaneOfTheTown) {
  testsupport::ScopedCwd cwd(dir_.Path());
  LoadStreets("Falkenried");
  const StreetNetworkRecord& net = StreetNetwork;
  ASSERT_FALSE(net.Segments.empty());
  ASSERT_GT(TrafficTypeCount, 0);
  constexpr float kFullLock = 0.6f;  // the drivers' steering limit, radians
  float needed = 0;
  const char* widest = "";
  for (int i = 0; i < TrafficTypeCount; ++i) {
    const TrafficVehicleType& t = TrafficVehicleTypes[static_cast<std::size_t>(i)];
    const float rear = (t.FrontAxleZ - t.RearAxleZ) / std::tan(kFullLock);  // units, as the lanes
    const float centre = std::hypot(rear, t.RearAxleZ);
    if (centre > needed) {
      needed = centre;
      widest = t.Name;
    }
  }
  EXPECT_STREQ(widest, "bus");
  // The tightest radius of each lane path, from circles through three points
  // 1/64 of the segment apart. A tenth of room for the driver's corrections.
  float tightest = 1e9f;
  int tightestSegment = -1;
  for (std::size_t s = 0; s < net.Segments.size(); ++s) {
    const int segment = static_cast<int>(s);
    const int section = FindSectionAtT(segment, 0.5f);
    ASSERT_GE(section, 0);
    const StreetProfile& profile = net.Profiles[net.Sections[static_cast<std::size_t>(section)].Profile];
    for (int lane = 0; lane < profile.LaneCount; ++lane) {
      float x[65], z[65];
      for (int k = 0; k <= 64; ++k) {
        float p[3], d[3];
        SegmentPoint(segment, static_cast<float>(k) / 64.0f, p);
        SegmentDerivative(segment, static_cast<float>(k) / 64.0f, d);
        const float h = std::hypot(d[0], d[2]);
        ASSERT_GT(h, 0.0f);
        x[k] = p[0] + profile.Offset[lane] * d[2] / h;  // positive offsets to the right
        z[k] = p[2] - profile.Offset[lane] * d[0] / h;
      }
      for (int k = 1; k < 64; ++k) {
        const float ax = x[k] - x[k - 1], az = z[k] - z[k - 1], bx = x[k + 1] - x[k], bz = z[k + 1] - z[k];
        const float cross = std::fabs(ax * bz - az * bx);
        if (!(cross > 0.0f)) continue;
        const float r = std::hypot(ax, az) * std::hypot(bx, bz) * std::hypot(ax + bx, az + bz) / (2.0f * cross);
        if (r < tightest) {
          tightest = r;
          tightestSegment = segment;
        }
      }
    }
  }
  EXPECT_GT(tightest, 1.1f * needed) << "segment " << tightestSegment << ": " << tightest << " units, the " << widest
                                     << " needs " << needed;
}

TEST_F(TrafficSampleTest, ARaceLoadedAgainPlacesItsVehiclesAsTheFirstTime) {
  // One process loads race after race: however often the last race's traffic
  // was placed and however long it ran, the next race's vehicles start as in
  // a fresh process, with the same draws taken (a different count sends the
  // whole race elsewhere).
  testsupport::ScopedCwd cwd(dir_.Path());
  // Two race cars at the two ends of the village: which one gets the next
  // vehicle depends on how many each already has.
  const auto savedCar = Cars[1];
  CarCount = 2;
  Cars[1] = Cars[0];
  Cars[1].Position = Triple(300, 0, -300);
  struct Placement {
    std::vector<Triple> positions;
    std::uint32_t randomState = 0;
  };
  auto load = [] {
    TrafficRandomState = 11;
    SetGameRandomState(17);
    LoadStreets("Falkenried");
    Placement p;
    for (const TrafficVehicle& v : TrafficVehicles) p.positions.push_back(v.Active ? v.Position : Triple(0, -1, 0));
    p.randomState = TrafficRandomState;
    return p;
  };
  struct LastRace {
    int restarts, frames;
  } lastRaces[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 90}};
  const float savedFrameTime = RaceFrameTime;
  Placement reference;
  for (const LastRace& last : lastRaces) {
    SCOPED_TRACE(testing::Message() << last.restarts << " restarts, " << last.frames << " frames");
    load();
    TrafficActive = 1;
    for (int k = 0; k < last.restarts; ++k) InitTraffic(1);
    RaceFrameTime = 1.0f / 30.0f;
    for (int k = 0; k < last.frames; ++k) {
      RaceTime = 2.0f + k * RaceFrameTime;
      UpdateTraffic();
    }
    RaceTime = 0;
    TrafficActive = 0;
    const Placement placed = load();
    ASSERT_EQ(placed.positions.size(), 60u);
    if (reference.positions.empty()) {
      reference = placed;
      continue;
    }
    EXPECT_EQ(placed.randomState, reference.randomState);
    for (std::size_t i = 0; i < placed.positions.size(); ++i) {
      EXPECT_EQ(placed.positions[i].x, reference.positions[i].x) << i;
      EXPECT_EQ(placed.positions[i].z, reference.positions[i].z) << i;
    }
  }
  RaceFrameTime = savedFrameTime;
  Cars[1] = savedCar;
}

}  // namespace
