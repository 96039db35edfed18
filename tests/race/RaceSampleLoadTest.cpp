// The sample circuit loaded through "LoadEngine" with three sample cars on
// the loader thread, waited for, and unloaded by "UnLoadEngine" -- three
// times in one process. After every unload the model, piece-model, body,
// trailer and voice counts are those before the first load. The ten frames
// "UnLoadEngine" clears are saved as pictures/race-unload-red.tga.
#include "models/ModelTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "graphics/DeviceHooks.h"
#include "graphics/GfxTestWindow.h"
#include "graphics/Textures.h"
#include "graphics/TgaFile.h"
#include "graphics/WaterBump.h"
#include "models/PieceModel.h"
#include "models/StdModelContent.h"
#include "physics/CollisionWorld.h"
#include "platform/Time.h"
#include "race/EngineCommands.h"
#include "race/RaceSession.h"
#include "race/RaceLoadTestSupport.h"
#include "race/rules/Laps.h"
#include "race/state/RaceModels.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "sound/SoundSys.h"
#include "support/Pictures.h"
#include "support/Spawn.h"
#include "support/Pictures.h"
#include "vehicles/Cars.h"
#include "vehicles/SampleCars.h"
#include "vehicles/Trailers.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Weather.h"
#include "support/ContentCache.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct Counts {
  int models, pieces, trailerTypes, trailers, voices, cars;
  bool world, scenario;
  bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Counts& c) {
  return o << "models " << c.models << " pieces " << c.pieces << " trailer types " << c.trailerTypes << " trailers "
           << c.trailers << " voices " << c.voices << " cars " << c.cars << " world " << c.world << " scenario "
           << c.scenario;
}
Counts Now() {
  int voices = 0;
  for (int v = 0; v < kVoiceCount; ++v) voices += IsVoiceActive(v) ? 1 : 0;
  return Counts{ModelCount, PieceModelCount, TrailerTypeCount, TrailerInstanceCount, voices, CarCount,
                CollisionWorld != nullptr, Scenario.Loaded != 0};
}

std::vector<std::uint32_t> unloadFrame;
int unloadFrames = 0;

class RaceSampleLoad : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ResetModelLoadOptions();
    savedSetup_ = RaceSetup;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    InitScenarioConvexSlots();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleScenario, dir_.Path()));
    Start(true, width_, height_);
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleCars, dir_.Path()));
    ASSERT_TRUE(testsupport::WriteCached(WriteStdModelContent, dir_.Path()));
    VGK::BuildSampleDataSet(dataSet_);
    SetCarDataSet(&dataSet_);
    SetOptionDataSet(nullptr);  // "LoadEngine" keeps the set-up below
    RaceSession.EngineFree = 1;
    CarCount = 0;
  }
  void TearDown() override {
    UnloadRaceSession();
    RaceSession.ReplayMode = 0;
    UnloadClearedFrameHook = nullptr;
    SetCarDataSet(nullptr);
    RaceSetup = savedSetup_;
    ModelDeviceTest::TearDown();
  }
  static void Setup(int cars) {
    RaceSetup = RaceSetupRecord{};
    std::snprintf(RaceSetup.TrackName, sizeof RaceSetup.TrackName, "%s", kSampleScenarioName);
    RaceSetup.TrackNumber = 1;
    RaceSetup.RaceType = 1;
    RaceSetup.RacerCount = cars;
    RaceSetup.CourseFlag = 1;
    for (int i = 0; i < cars; ++i) {
      RacerSetup& r = RaceSetup.Racers[i];
      r.ID = i + 1;
      r.CarNumber = 1 + i % 2;
      r.DriverIndex = 1;
      r.PlateStyle = 1;
      std::snprintf(r.PlateText, sizeof r.PlateText, "M %d", i);
    }
  }
  // "LoadEngine", then the front end's frames until the loader has ended.
  static bool LoadAndWait() {
    racetest::LoadEngineWithSetUp();
    for (int i = 0; i < 6000; ++i) {
      if (!RaceSession.Loading && (RaceSession.Running || RaceSession.LoadFailed)) break;
      Sleep(5);
    }
    RunRaceFrame();
    return RaceSession.Running && !RaceSession.LoadFailed && !RaceSession.LoaderThread;
  }

  VGK::CQ_NDDataSet dataSet_;
  RaceSetupRecord savedSetup_;
  int width_ = 160, height_ = 120;
};

TEST_F(RaceSampleLoad, ThreeLoadsAndUnloadsLeaveTheCountsAsBefore) {
  const Counts before = Now();
  UnloadClearedFrameHook = [](int frame) {
    ++unloadFrames;
    if (frame == 4) unloadFrame = ReadBack(GraphicsDevice.Device, 0, 0, ConfigSettings.Xres, ConfigSettings.Yres);
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Setup(3);
    ASSERT_TRUE(LoadAndWait());
    EXPECT_EQ(CarCount, 3);
    EXPECT_NE(CollisionWorld, nullptr);
    EXPECT_NE(Scenario.Loaded, 0);
    EXPECT_EQ(TextureSizeLimit, 8192);
    EXPECT_GE(RaceModels.GantryLight, 0) << "the sample has the start lights";
    // The guide table of a course race, one entry per track point.
    ASSERT_NE(RaceEffectSources.GuidePointCount, nullptr);
    EXPECT_EQ(RaceEffectSources.GuidePointCount(), Tracks.PointCount);
    EXPECT_GT(Tracks.PointCount, 0);
    // The cars stand on the track, apart.
    EXPECT_GT((Cars[0].Position - Cars[1].Position).Length(), 10.0f);
    unloadFrames = 0;
    ExecEngine("UnLoadEngine");
    EXPECT_EQ(unloadFrames, 10);
    EXPECT_EQ(Now(), before);
    EXPECT_TRUE(GuideTable.empty());
    EXPECT_EQ(RaceSession.EngineFree, 1);
  }
  ASSERT_FALSE(unloadFrame.empty());
  const std::uint32_t centre = unloadFrame[unloadFrame.size() / 2 + ConfigSettings.Xres / 2];
  EXPECT_EQ(centre & 0xFFFFFFu, 0x490300u) << std::hex << centre;
  testsupport::SavePicture("race-unload-red", ConfigSettings.Xres, ConfigSettings.Yres, unloadFrame);
}

TEST_F(RaceSampleLoad, StartLightsFirstSixLampsAreMarked) {
  Setup(1);
  ASSERT_TRUE(LoadAndWait());
  MoxModel* lights = ModelAt(RaceModels.GantryLight);
  ASSERT_NE(lights, nullptr);
  // The sample's gantry has its six lamps, all dark until the countdown lights them.
  ASSERT_EQ(lights->LightPoints.size(), 6u);
  for (const ModelLightPoint& p : lights->LightPoints) EXPECT_NE(p.Flags & kLightPointHidden, 0);
  // With eight lamps the first six are marked when the models are loaded.
  lights->LightPoints.resize(8);
  for (ModelLightPoint& p : lights->LightPoints) p.Flags = 0;
  LoadRaceStandardModels(true);
  for (std::size_t k = 0; k < lights->LightPoints.size(); ++k)
    EXPECT_EQ((lights->LightPoints[k].Flags & kLightPointHidden) != 0, k < 6) << "light point " << k;
}

// The goal marker is the scenario's checkpoint model: the load hands it to
// the race's models and its box to the gate box tests, and the unload takes
// both back.
TEST_F(RaceSampleLoad, TheGoalMarkerTakesTheCheckpointModelAndItsBox) {
  Setup(1);
  ASSERT_TRUE(LoadAndWait());
  ASSERT_GE(Scenario.CheckpointModel, 0);
  EXPECT_EQ(RaceModels.FirstMarkerModel, Scenario.CheckpointModel);
  const MoxModel* marker = ModelAt(RaceModels.FirstMarkerModel);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(GoalMarkerBounds.MinX, marker->BoxMin[0]);
  EXPECT_EQ(GoalMarkerBounds.MaxX, marker->BoxMax[0]);
  EXPECT_EQ(GoalMarkerBounds.MinZ, marker->BoxMin[2]);
  EXPECT_EQ(GoalMarkerBounds.MaxZ, marker->BoxMax[2]);
  EXPECT_GT(GoalMarkerBounds.MaxX - GoalMarkerBounds.MinX, 2.0f) << "the model's box, not the placeholder";
  UnloadRaceSession();
  EXPECT_EQ(RaceModels.FirstMarkerModel, -1);
}

// The load marks waypoint races (types 3 and 4) for the wheels' ground grip
// before the scenario loads (the sample has no waypoints, so that load stops
// later), and a plain race clears the mark again.
TEST_F(RaceSampleLoad, TheWaypointRaceFlagFollowsTheRaceType) {
  Setup(1);
  RaceSetup.RaceType = kRaceTypeWaypoint;
  LoadAndWait();
  EXPECT_EQ(RaceFlags.WaypointRace, 1);
  UnloadRaceSession();
  Setup(1);
  ASSERT_TRUE(LoadAndWait());
  EXPECT_EQ(RaceFlags.WaypointRace, 0);
}

TEST_F(RaceSampleLoad, ReplayAfterRaceThenUnloadFreesEverything) {
  const Counts before = Now();
  Setup(3);
  ASSERT_TRUE(LoadAndWait());
  ExecEngine("ReplayAfterRace");
  EXPECT_EQ(RaceSession.ReplayMode, 1);
  ExecEngine("UnLoadEngine");
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(RaceSession.EngineFree, 1);
  // The next race loads as the first did.
  RaceSession.ReplayMode = 0;
  Setup(2);
  ASSERT_TRUE(LoadAndWait());
  EXPECT_EQ(CarCount, 2);
}

TEST_F(RaceSampleLoad, MissingScenarioFailsAndTheFrameReportsIt) {
  Setup(2);
  std::snprintf(RaceSetup.TrackName, sizeof RaceSetup.TrackName, "%s", "Nirgendwo");
  const Counts before = Now();
  EXPECT_FALSE(LoadAndWait());
  EXPECT_EQ(RaceSession.LoadFailed, 1);
  EXPECT_EQ(RaceSession.EngineFree, 1) << "the frame driver unloaded the failed load";
  EXPECT_EQ(Now(), before);
}

// The race loader fills the environment cube target from the scenario's sun
// on the loader thread: the cube lies in the default pool, so the fill goes
// through a system-memory copy and UpdateTexture. After the load the cube
// holds that fill on every face, as FillCubeMap makes it into a cube of the
// test's on the main thread. With EnvMode 0 (the software renderer's setting)
// no race frame draws into the cube, so nothing else would bring it there.
// Picture: build/test/pictures/race-environment-cube.tga, the six faces as
// read back at half size, colour above and alpha below.
TEST_F(RaceSampleLoad, TheEnvironmentCubeHoldsTheScenarioFillAfterTheLoad) {
  ConfigSettings.EnvMode = 0;
  Setup(1);
  ASSERT_TRUE(LoadAndWait());
  IDirect3DCubeTexture9* cube = GraphicsDevice.EnvironmentCube;
  ASSERT_NE(cube, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(cube->GetLevelDesc(0, &desc), D3D_OK);
  ASSERT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  IDirect3DCubeTexture9* expected = nullptr;
  ASSERT_EQ(Dev()->CreateCubeTexture(desc.Width, 1, 0, desc.Format, D3DPOOL_SYSTEMMEM, &expected, nullptr), D3D_OK);
  const Triple& sun = Scenario.SunDirection;
  FillCubeMap(3, expected, sun.x, sun.y, sun.z, false);
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(Dev()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
            D3D_OK);
  int lit = 0;
  const UINT half = desc.Width / 2;
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(6 * half) * 2 * half);
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE("face " + std::to_string(f));
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(f), 0, &face), D3D_OK);
    EXPECT_EQ(Dev()->GetRenderTargetData(face, copy), D3D_OK) << plat::gfx::LastError();
    face->Release();
    D3DLOCKED_RECT got{}, want{};
    ASSERT_EQ(copy->LockRect(&got, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(expected->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &want, nullptr, D3DLOCK_READONLY), D3D_OK);
    int differing = 0;
    std::uint32_t firstGot = 0, firstWant = 0;
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x) {
        const std::uint32_t g = static_cast<const std::uint32_t*>(got.pBits)[y * got.Pitch / 4 + x];
        const std::uint32_t w = static_cast<const std::uint32_t*>(want.pBits)[y * want.Pitch / 4 + x];
        lit += w != 0;
        if (g != w && differing++ == 0) firstGot = g, firstWant = w;
        if (x % 2 == 0 && y % 2 == 0) {
          const std::size_t row = 6 * half, at = static_cast<std::size_t>(y / 2) * row + f * half + x / 2;
          const std::uint32_t alpha = g >> 24;
          picture[at] = 0xFF000000u | g;
          picture[at + half * row] = 0xFF000000u | alpha << 16 | alpha << 8 | alpha;
        }
      }
    expected->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
    copy->UnlockRect();
    EXPECT_EQ(differing, 0) << std::hex << "first texel that differs: 0x" << firstGot << ", the fill 0x" << firstWant;
  }
  EXPECT_GT(lit, 0) << "the scenario's fill lights the cube";
  testsupport::SavePicture("race-environment-cube", static_cast<int>(6 * half), static_cast<int>(2 * half), picture);
  copy->Release();
  expected->Release();
}

// The loader thread creates the grass vertex buffer (dynamic, default pool)
// and the render-target textures of the water bump and the rotor blur (which
// it lets go again where no model has a rotor); the device makes their GL
// objects on the main thread before their first use.
// The race frame draws the grass (the same frame without grass, loaded with
// the grass detail off, differs) and the water bump into its target.
// Picture: build/test/pictures/race-grass.tga.
DWORD gLoadNow = 500000;
DWORD LoadClock() { return gLoadNow; }

class RaceSampleLoadPicture : public RaceSampleLoad {
 protected:
  void SetUp() override {
    width_ = 400;
    height_ = 300;
    RaceSampleLoad::SetUp();
    plat::SetTickSourceForTest(LoadClock);
  }
  void TearDown() override {
    plat::SetTickSourceForTest(nullptr);
    RaceSampleLoad::TearDown();
  }
};

TEST_F(RaceSampleLoadPicture, LoaderThreadMakesTheGrassBufferAndTheRenderTargets) {
  std::vector<std::uint32_t> frames[2];
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "grass detail off" : "grass detail 2");
    ConfigSettings.GrassDetail = pass == 0 ? 0 : 2;
    gLoadNow = 500000;
    Setup(1);
    ASSERT_TRUE(LoadAndWait());
    if (pass == 1) {
      ASSERT_NE(GrassVertexBuffer, nullptr) << "the grass buffer made on the loader thread";
      EXPECT_EQ(GrassPatchCount, Scenario.Grass.VertexBudget);
      EXPECT_GT(GrassPatchCount, 0);
    } else {
      EXPECT_EQ(GrassVertexBuffer, nullptr);
    }
    ASSERT_NE(WaterBumpTexture(), nullptr) << "the water bump's target made on the loader thread";
    for (int f = 0; f < 3; ++f) {
      gLoadNow += 40;
      BeginFrame();
      Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
      RunRaceFrame();
      if (f == 2) frames[pass] = Pixels();
      EndFrame();
    }
    // The race frames drew the water bump into its target.
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(WaterBumpTexture()->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(Dev()->CreateOffscreenPlainSurface(128, 128, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    EXPECT_EQ(Dev()->GetRenderTargetData(level, copy), D3D_OK);
    D3DLOCKED_RECT lr{};
    int lit = 0;
    if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
          lit += (static_cast<const std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] & 0xFFFFFFu) != 0;
      copy->UnlockRect();
    }
    EXPECT_GT(lit, 128 * 128 / 2) << "the water bump's target holds the mixed bump";
    copy->Release();
    level->Release();
    ExecEngine("UnLoadEngine");
  }
  ASSERT_EQ(frames[0].size(), frames[1].size());
  int grass = 0;
  for (std::size_t i = 0; i < frames[0].size(); ++i) grass += frames[0][i] != frames[1][i];
  testsupport::SavePicture("race-grass", width_, height_, frames[1]);
  EXPECT_GT(grass, width_ * height_ / 200) << "pixels the grass changes";
}

}  // namespace
