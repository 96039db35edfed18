// A race on the sample content as makecontent writes the run folder: the
// world, the circuit "Falkenried" and three cars loaded with the landed
// loaders the way the race session loads them, then race frames through
// RunRaceFrame. Loaded three times in one process, the first frame looks the
// same each time. Pictures: build/test/pictures/race-first-frame.tga and
// race-split-2/3/4.tga.
#include "race/SampleRaceFixture.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "physics/LooseObjects.h"
#include "platform/D3D9Hooks.h"
#include "platform/Time.h"
#include "race/EngineWords.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/rules/RaceStart.h"
#include "race/state/RaceModels.h"
#include "support/Pictures.h"
#include "support/Spawn.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "vehicles/CarLights.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kCars = 3;

DWORD gNow = 100000;
DWORD Clock() { return gNow; }

class RaceSampleTest : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(kW, kH, Clock, {"--no-demo-replays"}, true); }
  void TearDown() override { StopSample(); }

  // The race as the loader leaves it, then the session's hand-over flags.
  void Load(int racers, bool split) {
    LoadSampleWorld(SampleSetUp(racers, split, kRaceTypeRace));
    if (HasFatalFailure()) return;
    InitSampleCars();
    if (HasFatalFailure()) return;
    PlaceSampleCarsAtStart();
    ResetSampleFrame();
    StartSampleSession(true);
  }
  // The race as the loader starts it: the grid, the computer drivers' pace
  // and the start countdown with every car held.
  void LoadWithRaceStart(int racers) {
    RaceSetupRecord s = SampleSetUp(racers, false, kRaceTypeRace);
    s.OpponentPerformance = 100;
    s.RouteStop = 1;  // no camera flight before the start
    for (int i = 0; i < racers; ++i) s.Racers[i].StartPosition = i + 1;
    LoadStartedRace(s, true);
  }
  void Unload() { UnloadSampleRace(); }
  // One front-end frame: clear, the race, read back. A frame whose picture
  // is not read keeps all of the game's work, its draws checked, and is not
  // rasterised.
  std::vector<std::uint32_t> Frame(bool read = false, DWORD step = 16) {
    gNow += step;
    plat::gfx::SkipDraws(!read);
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    RunRaceFrame();
    std::vector<std::uint32_t> px;
    if (read) px = ReadBack(Dev(), 0, 0, kW, kH);
    EndFrame();
    plat::gfx::SkipDraws(false);
    return px;
  }
  static bool CarsFinite() {
    for (int i = 0; i < CarCount; ++i)
      if (!CarStateFinite(Cars[i])) return false;
    return true;
  }
  static std::vector<float> CarState() {
    std::vector<float> s;
    for (int i = 0; i < CarCount; ++i) {
      const CarRecord& c = Cars[i];
      for (float v : {c.Position.x, c.Position.y, c.Position.z, c.Velocity.x, c.Velocity.y, c.Velocity.z, c.Speed})
        s.push_back(v);
    }
    return s;
  }
  static float Moved(const std::vector<float>& a, const std::vector<float>& b) {
    float d = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i += 7)
      d = std::max(d, std::hypot(a[i] - b[i], a[i + 2] - b[i + 2]));
    return d;
  }
  // Pixels that differ from the clear colour.
  static int Drawn(const std::vector<std::uint32_t>& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (px[static_cast<std::size_t>(y) * kW + x] & 0xFFFFFFu) != 0x102030u;
    return n;
  }

};

TEST_F(RaceSampleTest, TheCircuitRunsFrameByFrameTheSameEachLoad) {
  std::vector<float> first[3];
  for (int rep = 0; rep < 3; ++rep) {
    SCOPED_TRACE(rep);
    Load(kCars, false);
    const std::vector<float> before = CarState();
    const std::vector<std::uint32_t> px = Frame(true);
    EXPECT_EQ(RaceSession.LoaderThread, nullptr) << "the first frame closes the loader";
    EXPECT_EQ(VGK::GetCellText(data_, 3, 1, 2), "LoadReadyRace");
    EXPECT_FLOAT_EQ(RaceFrameTime, (16 + 20) * 0.0005f) << "the first frame after a load";
    first[rep] = CarState();
    if (rep == 0) {
      testsupport::SavePicture("race-first-frame", kW, kH, px);
      // The scene covers the view (sky, road, meadow), not the clear colour.
      EXPECT_GT(Drawn(px, 0, 0, kW, kH), kW * kH * 9 / 10);
    }
    // Two seconds of racing: the cars stay finite and the computer cars roll.
    for (int f = 0; f < 20; ++f) {
      Frame(false, 100);
      ASSERT_TRUE(CarsFinite()) << "frame " << f;
    }
    EXPECT_GT(RunClock, 1.5f);  // 0.018 + 0.03 + 18 x 0.1
    EXPECT_GT(Moved(before, CarState()), 5.0f);
    EXPECT_EQ(MenuOpen, 0) << "the controller check found the player's device";
    Unload();
  }
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(first[0], first[2]);
}

// The guard rails of the circuit (beside the start straight, along the
// bridge, outside the hairpin) run along the road beside its asphalt: no
// corner of a rail's box, as the kick test places it, lies over the asphalt.
// Turned across the road, the rails reached two metres onto it, and the cars
// running along the edge struck them and were thrown.
TEST_F(RaceSampleTest, TheGuardRailsRunAlongTheRoadBesideItsAsphalt) {
  Load(1, false);
  ASSERT_FALSE(HasFatalFailure());
  int rail = -1;
  for (const TrackObject& o : Tracks.Objects)
    if (std::strcmp(o.Name, "Leitplanke") == 0) rail = o.ObjectIndex;
  ASSERT_GE(rail, 0) << "the circuit's own rails";
  ASSERT_LT(static_cast<std::size_t>(rail), Scenario.Objects.size());
  const MoxModel* model = ModelAt(Scenario.Objects[static_cast<std::size_t>(rail)].ModelIndex);
  ASSERT_NE(model, nullptr);
  ASSERT_FALSE(model->Nodes.empty());
  const ModelNode& box = model->Nodes[0];
  ASSERT_GT(box.BoxMax[0] - box.BoxMin[0], 4.0f * (box.BoxMax[2] - box.BoxMin[2])) << "a rail is long along its x";

  // How far (units) a point lies beyond the asphalt's edge, from the
  // nearest piece of the circuit's line: negative over the asphalt.
  auto beyondEdge = [](const Triple& q) {
    float best = 1e30f;
    for (int i = 0; i + 1 < Tracks.PointCount; ++i) {
      const TrackPoint& a = Tracks.Points[static_cast<std::size_t>(i)];
      const TrackPoint& b = Tracks.Points[static_cast<std::size_t>(i + 1)];
      const Triple ab(b.Position.x - a.Position.x, 0, b.Position.z - a.Position.z);
      const Triple aq(q.x - a.Position.x, 0, q.z - a.Position.z);
      const float t = std::clamp(aq.Dot(ab) / std::max(ab.Dot(ab), 1e-6f), 0.0f, 1.0f);
      const float half = std::max(-a.LeftLimit * 0.1f, a.RightLimit * 0.1f);
      best = std::min(best, (aq - ab * t).Length() - half);
    }
    return best;
  };
  struct Rail {
    Triple Position;
    Matrix3 Orientation;
    float Scale;
  };
  std::vector<Rail> rails;
  for (const TrackObject& o : Tracks.Objects)
    if (o.ObjectIndex == rail) rails.push_back({o.Position, o.Orientation, o.Scale});
  for (const ObjectPlacement& p : Scenario.Placements)
    if (p.Object == rail) rails.push_back({p.Position, PlacementOrientation(p.Angle), p.Scale});
  ASSERT_GT(rails.size(), 20u) << "the start straight's and the bridge's rails";
  int near = 0;
  for (const Rail& r : rails) {
    float least = 1e30f;
    for (int c = 0; c < 8; ++c) {
      const Triple local((c & 1) ? box.BoxMax[0] : box.BoxMin[0], (c & 2) ? box.BoxMax[1] : box.BoxMin[1],
                         (c & 4) ? box.BoxMax[2] : box.BoxMin[2]);
      const Triple corner = r.Position + (r.Orientation.Column(0) * local.x + r.Orientation.Column(1) * local.y +
                                          r.Orientation.Column(2) * local.z) * r.Scale;
      least = std::min(least, beyondEdge(corner));
    }
    EXPECT_GT(least, 0.0f) << "the rail at (" << r.Position.x << ", " << r.Position.z << ") reaches "
                           << -least * 0.1f << " m onto the asphalt";
    near += least < 20.0f;
  }
  // The bridge's rails stand on its kerbs, right beside the asphalt.
  EXPECT_GT(near, 10);
}

// The road's edge seen from the chase camera of a car on the right of the
// road: the striped kerb level with the asphalt and the grass verge falling
// away beyond it. Picture: race-verge.tga.
TEST_F(RaceSampleTest, TheChaseCameraSeesTheKerbAndTheVergeBesideTheRoad) {
  Load(1, false);
  ASSERT_FALSE(HasFatalFailure());
  const TrackPoint& p = Tracks.Points[40];
  const Triple at = p.Position + p.Orientation.Right() * 30.0f + Triple(0, 8, 0);
  PlaceCar(p.Orientation, Cars[0], 0, at.x, at.y, at.z, 2);
  ResetSampleFrame();
  std::vector<std::uint32_t> px;
  for (int f = 0; f < 10; ++f) px = Frame(f == 9);
  testsupport::SavePicture("race-verge", kW, kH, px);
  // The kerb's red stripes run along the right of the view, below the
  // horizon and right of the car.
  int red = 0;
  for (int y = kH / 2; y < kH; ++y) {
    for (int x = kW * 6 / 10; x < kW; ++x) {
      const std::uint32_t c = px[static_cast<std::size_t>(y) * kW + x];
      const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      red += r > 120 && r > 2 * g && r > 2 * b;
    }
  }
  EXPECT_GT(red, 200) << "kerb-red pixels right of the car";
}

TEST_F(RaceSampleTest, TheMenuStopsTheRaceAndAttractModeShowsItStill) {
  LoadWithRaceStart(kCars);
  ASSERT_FALSE(HasFatalFailure());
  for (int f = 0; f < 10; ++f) Frame();
  ASSERT_NE(Cars[0].Status & kCarStatusHeld, 0u) << "the menu opens during the start countdown";
  RaiseEngineMenu(0);
  ASSERT_EQ(MenuOpen, 1);
  // Paused: the views are drawn, nothing moves, the run clock stands.
  std::vector<float> still = CarState();
  const float clock = RunClock;
  const float raceClock = RaceTime;
  std::vector<std::uint32_t> px;
  for (int f = 0; f < 10; ++f) px = Frame(f == 9, 50);
  EXPECT_EQ(CarState(), still);
  EXPECT_EQ(RunClock, clock);
  EXPECT_EQ(AttractMode, 0);
  EXPECT_GT(Drawn(px, 0, 0, kW, kH), kW * kH / 2) << "the paused race is still drawn";
  // Five idle seconds: attract mode.
  int idle = 0;
  while (!AttractMode && idle < 200) {
    Frame(false, 200);
    ++idle;
  }
  EXPECT_GE(idle, 22) << "not before 5 s (the ten paused frames counted 0.5 s)";
  ASSERT_EQ(AttractMode, 1);
  EXPECT_EQ(MenuOpen, 1);
  // Its camera jumps from car to car and flies around the one it shows,
  // over the race as the menu stopped it: the countdown stands, the cars
  // stay held and stand where they stood.
  std::vector<int> shown;
  float flown = 0.0f;
  for (int f = 0; f < 75; ++f) {
    const Triple eye = MainCamera.Position;
    const int before = MainCamera.CarIndex;
    Frame(false, 200);
    if (shown.empty() || shown.back() != MainCamera.CarIndex) shown.push_back(MainCamera.CarIndex);
    if (MainCamera.CarIndex == before) flown = std::max(flown, (MainCamera.Position - eye).Length());
    EXPECT_EQ(ShownCameraMode, -1.0f);
  }
  EXPECT_GE(shown.size(), 2u) << "the attract camera jumps to another car within 15 s";
  EXPECT_GT(flown, 1.0f) << "and flies around the car it shows";
  EXPECT_EQ(CarState(), still) << "attract mode drives no car";
  EXPECT_NE(Cars[0].Status & kCarStatusHeld, 0u) << "the start countdown stands behind the menu";
  EXPECT_EQ(RunClock, clock);
  EXPECT_EQ(RaceTime, raceClock);
  // Any input ends it: the race is still behind the open menu, the camera
  // back at the player's car.
  WindowInput.CharCode = ' ';
  Frame();
  WindowInput.CharCode = 0;
  EXPECT_EQ(AttractMode, 0);
  EXPECT_EQ(MainCamera.CarIndex, PlayerCarIndex);
  Frame();
  for (int f = 0; f < 10; ++f) Frame(false, 50);
  EXPECT_EQ(CarState(), still);
  EXPECT_EQ(MenuOpen, 1);
}

// A race paused and left idle for 20 s (attract mode comes after 5) comes
// back on Resume where the menu stopped it: the race clocks, the cars'
// places, laps, progress, positions and speeds.
TEST_F(RaceSampleTest, APauseLeftIdleKeepsTheRaceWhereTheMenuStoppedIt) {
  LoadWithRaceStart(kCars);
  ASSERT_FALSE(HasFatalFailure());
  int frames = 0;
  while ((Cars[0].Status & kCarStatusHeld) && frames < 100) {
    Frame(false, 100);
    ++frames;
  }
  ASSERT_EQ(Cars[0].Status & kCarStatusHeld, 0u) << "the start was given";
  for (int f = 0; f < 30; ++f) Frame(false, 100);
  ASSERT_GT(Cars[1].Speed, 5.0f) << "the computer cars race";
  struct Standing {
    std::int32_t place, lap;
    float progress, speed;
    Triple position;
    bool operator==(const Standing&) const = default;
  };
  auto standings = [] {
    std::vector<Standing> v;
    for (int i = 0; i < CarCount; ++i) {
      const CarRecord& c = Cars[i];
      v.push_back({c.Race.Place, c.Race.LapCounting, c.Race.RaceProgress, c.Speed, c.Position});
    }
    return v;
  };
  RaiseEngineMenu(0);
  ASSERT_EQ(MenuOpen, 1);
  const std::vector<Standing> paused = standings();
  const float clock = RunClock, raceClock = RaceTime;
  bool attract = false;
  for (int f = 0; f < 100; ++f) {
    Frame(false, 200);
    attract = attract || AttractMode;
  }
  EXPECT_TRUE(attract) << "20 s idle in the menu start attract mode";
  EXPECT_EQ(RunClock, clock);
  EXPECT_EQ(RaceTime, raceClock);
  EXPECT_TRUE(standings() == paused) << "nothing moved behind the menu";
  // Resume, as the menu page answers; the frame that closes the menu runs
  // the race again by one step.
  ASSERT_TRUE(VGK::SetCellInt(data_, kEngineLinkTable, kMenuAnswerRow, kMenuAnswerColumn, 1));
  Frame(false, 20);
  ASSERT_EQ(MenuOpen, 0);
  EXPECT_EQ(AttractMode, 0);
  const float dt = RaceFrameTime;
  EXPECT_NEAR(RunClock, clock + dt, 1e-4f);
  EXPECT_NEAR(RaceTime, raceClock + dt, 1e-4f);
  const std::vector<Standing> resumed = standings();
  for (int i = 0; i < CarCount; ++i) {
    SCOPED_TRACE(i);
    const Standing &a = paused[static_cast<std::size_t>(i)], &b = resumed[static_cast<std::size_t>(i)];
    EXPECT_EQ(b.place, a.place);
    EXPECT_EQ(b.lap, a.lap);
    // One step of driving at most: speed (m/s) x 10 units x dt, and a margin.
    const float step = (a.speed + 5.0f) * 10.0f * dt;
    EXPECT_LT((b.position - a.position).Length(), step);
    EXPECT_NEAR(b.speed, a.speed, 2.0f) << "the same speed as when the menu opened";
  }
  Unload();
}

// With the racing-line option at 2 the arrow boards of the track zone ahead
// of the watched car start to run for it: the race frame sets the car's
// trigger bit on the zone, and the next frame's zone update starts the run.
TEST_F(RaceSampleTest, TheArrowBoardsAheadOfTheWatchedCarRun) {
  LoadWithRaceStart(kCars);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(VGK::SetCellInt(data_, 64, 9, 1, 2));
  LoadOptionsFromDataset(data_);
  ASSERT_EQ(GuidanceMode, 2) << "the option is the guidance mode";
  ASSERT_EQ(Tracks.Zones.size(), 1u) << "the circuit's hairpin";
  EXPECT_EQ(ArrowBoardsEnabled, 1) << "the race start enables them in a race";
  for (int f = 0; f < 3; ++f) Frame();
  const TrackZone& zone = Tracks.Zones[0];
  const std::uint32_t car0 = zone.State & 15u;
  EXPECT_NE(car0 & 8u, 0u) << "running for the watched car 0, state " << zone.State;
  EXPECT_EQ(zone.State >> 4, 0u) << "and for no other car";
  Unload();
}

// Whether p lies in the box [lo, hi] of the frame at `origin` with the axes'
// columns (units).
bool InBox(const Triple& p, const Triple& origin, const Matrix3& axes, const Triple& lo, const Triple& hi) {
  const Triple d = p - origin;
  const float x = d.Dot(axes.Column(0)), y = d.Dot(axes.Column(1)), z = d.Dot(axes.Column(2));
  return x >= lo.x && x <= hi.x && y >= lo.y && y <= hi.y && z >= lo.z && z <= hi.z;
}

// The player's car left the road beside the start gantry and is put back
// (the reset key) onto the track at the gantry. From the moment it stands
// there again the chase camera is behind it, holds still while the car
// settles, and is never inside a solid thing: the gantry's pillars, a car,
// or under the road.
TEST_F(RaceSampleTest, ACarPutBackBesideTheGantryIsWatchedFromOutsideEverySolid) {
  RaceSetupRecord setup = SampleSetUp(kCars, false, kRaceTypeRace);
  setup.OpponentPerformance = 100;
  setup.RouteStop = 1;
  setup.Laps = 3;  // the car put beside the start line has not finished
  for (int i = 0; i < kCars; ++i) setup.Racers[i].StartPosition = i + 1;
  LoadStartedRace(setup, true);
  ASSERT_FALSE(HasFatalFailure());
  for (int f = 0; f < 50; ++f) Frame(false, 100);
  ASSERT_EQ(Cars[0].Status & kCarStatusHeld, 0u) << "the race runs";
  // The scenario's start gantry stands across the road at track point 2, its
  // pillars (4 units wide) at the ends of its span.
  int gantry = -1;
  for (std::size_t i = 0; i < Scenario.Placements.size(); ++i) {
    const int o = Scenario.Placements[i].Object;
    if (o >= 0 && static_cast<std::size_t>(o) < Scenario.Objects.size() &&
        Scenario.Objects[static_cast<std::size_t>(o)].ModelIndex == Scenario.StartSignalModel)
      gantry = static_cast<int>(i);
  }
  ASSERT_GE(gantry, 0);
  const Triple g = Scenario.Placements[static_cast<std::size_t>(gantry)].Position;
  const TrackPoint& p2 = Tracks.Points[2];
  ASSERT_LT((g - p2.Position).Length(), 1.0f);
  const MoxModel* span = ModelAt(Scenario.StartSignalModel);
  ASSERT_NE(span, nullptr);
  Matrix3 across = p2.Orientation;
  across.SetColumn(1, Triple(0, 1, 0));
  const Triple lo(span->BoxMin[0], span->BoxMin[1], span->BoxMin[2]), hi(span->BoxMax[0], span->BoxMax[1], span->BoxMax[2]);
  const Triple pillarLo[2] = {lo, Triple(hi.x - 4.0f, lo.y, lo.z)};
  const Triple pillarHi[2] = {Triple(lo.x + 4.0f, hi.y, hi.z), hi};
  auto insideSolid = [&](const Triple& c, std::string* what) {
    for (int k = 0; k < 2; ++k)
      if (InBox(c, g, across, pillarLo[k], pillarHi[k])) {
        *what = "a pillar of the start gantry";
        return true;
      }
    for (int i = 0; i < CarCount; ++i) {
      const CarRecord& car = Cars[i];
      Triple boxLo(1e9f, 1e9f, 1e9f), boxHi(-1e9f, -1e9f, -1e9f);
      for (const Triple& b : car.BoxPoints) {
        boxLo = Triple(std::min(boxLo.x, b.x), std::min(boxLo.y, b.y), std::min(boxLo.z, b.z));
        boxHi = Triple(std::max(boxHi.x, b.x), std::max(boxHi.y, b.y), std::max(boxHi.z, b.z));
      }
      if (InBox(c, car.Position, car.Matrix, boxLo, boxHi)) {
        *what = "car " + std::to_string(i);
        return true;
      }
    }
    return false;
  };
  // Off the road beside the gantry, just outside its right pillar, facing on.
  const TrackPoint& p1 = Tracks.Points[1];
  const Triple aside = p1.Position + p1.Orientation.Column(0) * (hi.x + 15.0f) + Triple(0, 10, 0);
  PlaceCar(p1.Orientation, Cars[0], 0, aside.x, aside.y, aside.z, 1);
  for (int f = 0; f < 20; ++f) Frame(false, 50);
  // The reset key, as the poll leaves it pressed and released.
  ActivePortControls.Buttons = ActivePortControls.Changed = kResetKeyBit;
  Frame(false, 50);
  ActivePortControls.Buttons = 0;
  Frame(false, 50);
  ActivePortControls.Changed = 0;
  int placed = -1;
  float lastBearing = 0.0f;
  for (int f = 0; f < 60; ++f) {
    Frame(false, 50);
    const CarRecord& car = Cars[0];
    if (placed < 0 && (car.Position - aside).Length() > 40.0f) placed = f;
    if (placed < 0) continue;
    SCOPED_TRACE(testing::Message() << "frame " << f - placed << " after the car was put back");
    const Triple c = MainCamera.Position;
    std::string what;
    EXPECT_FALSE(insideSolid(c, &what)) << "the camera is inside " << what;
    EXPECT_GT(c.y, car.Position.y + 3.0f) << "above the road";
    // Behind the car, and still while it stands.
    const Triple back = (car.Position - c);
    const Triple flat = Triple(back.x, 0, back.z).Normalized();
    const Triple fwd = Triple(car.Matrix.Forward().x, 0, car.Matrix.Forward().z).Normalized();
    EXPECT_GT(flat.Dot(fwd), std::cos(0.35f)) << "within 20 degrees of straight behind";
    const float bearing = std::atan2(flat.x, flat.z);
    if (f > placed) {
      EXPECT_LT(std::fabs(bearing - lastBearing), 0.05f) << "no swing around the car";
    }
    lastBearing = bearing;
  }
  ASSERT_GE(placed, 0) << "the reset put the car back";
  EXPECT_LT(Cars[0].Track.PointIndex, 6) << "at the gantry";
  EXPECT_LT(std::fabs(Cars[0].Track.LateralOffset), 55.0f) << "on the road";
  Unload();
}

TEST_F(RaceSampleTest, SplitScreenLaysOutTwoThreeAndFourViews) {
  for (int players : {2, 3, 4}) {
    SCOPED_TRACE(players);
    Load(players, true);
    std::vector<std::uint32_t> px;
    for (int f = 0; f < 6; ++f) px = Frame(f == 5, 50);
    ASSERT_TRUE(CarsFinite());
    EXPECT_EQ(ViewportCount, players);
    testsupport::SavePicture("race-split-" + std::to_string(players), kW, kH, px);
    // Every view drew its scene; with three the fourth quarter is the grey clear.
    if (players == 2) {
      EXPECT_GT(Drawn(px, 0, 0, kW, kH / 2), kW * kH / 4);
      EXPECT_GT(Drawn(px, 0, kH / 2, kW, kH), kW * kH / 4);
    } else {
      for (int q = 0; q < 4; ++q) {
        const int x0 = (q & 1) * kW / 2, y0 = (q >> 1) * kH / 2;
        const int n = Drawn(px, x0, y0, x0 + kW / 2, y0 + kH / 2);
        if (players == 3 && q == 3) {
          EXPECT_EQ(px[static_cast<std::size_t>(y0 + 10) * kW + x0 + 10] & 0xFFFFFFu, 0x303030u);
        } else {
          EXPECT_GT(n, kW * kH / 8) << "quarter " << q;
        }
      }
    }
    Unload();
  }
}

}  // namespace
