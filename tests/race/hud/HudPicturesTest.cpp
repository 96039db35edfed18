// The heads-up display over a short race on the sample circuit: the start
// countdown and lights, the instrument layouts, the checkpoint and waypoint
// races, the out-of-race notice and the split-screen views. Each picture is
// saved under pictures/ at the moment it shows its subject.
#include "race/SampleRaceFixture.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "platform/Time.h"
#include "race/EngineWords.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/state/RaceModels.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/hud/Hud.h"
#include "race/hud/HudInstruments.h"
#include "race/hud/StartLights.h"
#include "race/rules/RaceRules.h"
#include "support/Pictures.h"
#include "support/Spawn.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Weather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace hud_pictures_test {

namespace {

constexpr int kW = 640, kH = 480;

DWORD gNow = 200000;
DWORD Clock() { return gNow; }

class HudPictures : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(kW, kH, Clock, {}, true); }
  void TearDown() override {
    Unload();
    StopSample();
    RaceRules = RaceRulesState{};
    RacePhase = 0;
    RacePhaseClock = 0.0f;
  }

  // The sample circuit with the start lights, the cars on the grid and the
  // countdown about to run.
  void Load(int racers, bool split) {
    RaceSetupRecord s = SampleSetUp(racers, split, kRaceTypeRace);
    s.Laps = 3;
    s.GoalValue[4] = 1200;  // two minutes for the time-left box
    for (int i = 0; i < racers; ++i) s.Racers[i].StartPosition = i + 1;
    LoadSampleWorld(s);
    if (HasFatalFailure()) return;
    LoadRaceStandardModels(false);
    InitSampleCars();
    if (HasFatalFailure()) return;
    // On the grid behind the start lights, the player's car in front.
    const int n = Tracks.PointCount, first = std::max(Tracks.ValidFirst, 0);
    for (int i = 0; i < racers; ++i) {
      const int at_point = ((first - 6 - 4 * i) % n + n) % n;
      const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(at_point)];
      const Triple at = p.Position + p.Orientation.Right() * ((i & 1) ? 25.0f : -25.0f) + Triple(0, 8, 0);
      PlaceCar(p.Orientation, Cars[i], 0, at.x, at.y, at.z, at_point);
      Cars[i].Status |= kCarStatusHeld;  // on the grid until the countdown releases them
    }
    ResetSampleFrame();
    ResetRaceCars();
    ResetHudState();
    // The instrument faces and backgrounds, as the race's sound loader loads them.
    LoadTachoTextures();
    RaceRules = RaceRulesState{};
    RaceRules.TypeFlag = 1;
    RaceRules.CarsInRace = racers;
    RacePhase = 0;
    RacePhaseClock = 0.0f;
    StartSampleSession(true);
  }
  void Unload() {
    if (!loaded_) return;
    EndHudRace();
    ReleaseTachoTextures();
    // The standard models loaded above, the debris piece model among them.
    FreeRaceStandardModels();
    UnloadSampleRace();
    RaceModels = RaceStandardModels{};
  }
  std::vector<std::uint32_t> Frame(bool read = false, DWORD step = 16) {
    gNow += step;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    RunRaceFrame();
    std::vector<std::uint32_t> px;
    if (read) px = ReadBack(Dev(), 0, 0, kW, kH);
    EndFrame();
    return px;
  }
  // Runs frames until the camera car's message reads `text` (at most `limit`).
  std::vector<std::uint32_t> FrameUntilMessage(const char* text, int limit) {
    std::vector<std::uint32_t> px;
    for (int f = 0; f < limit; ++f) {
      px = Frame(true, 50);
      if (std::strcmp(Cars[0].Resets.Message, text) == 0) return px;
    }
    return {};
  }
  // Pixels in the rectangle that pass the test.
  template <typename Test>
  static int Count(const std::vector<std::uint32_t>& px, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t c = px[static_cast<std::size_t>(y) * kW + x];
        n += test(static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255));
      }
    return n;
  }
  static bool White(int r, int g, int b) { return r > 180 && g > 180 && b > 180; }
  static bool Red(int r, int g, int b) { return r > 200 && g < 60 && b < 60; }
};

TEST_F(HudPictures, SingleViewThroughTheRace) {
  Load(3, false);
  Frame();
  // The countdown: 4 - the phase clock gives "3" on the next frame.
  RacePhaseClock = 1.2f;
  std::vector<std::uint32_t> px = FrameUntilMessage("3", 5);
  ASSERT_FALSE(px.empty());
  testsupport::SavePicture("hud-countdown-3", kW, kH, px);
  // The number is big and white in the middle of the view.
  EXPECT_GT(Count(px, kW / 3, kH / 4, 2 * kW / 3, 3 * kH / 4, White), 3000);

  RacePhaseClock = 3.05f;  // on to the last second
  px = FrameUntilMessage("1", 5);
  ASSERT_FALSE(px.empty());
  testsupport::SavePicture("hud-start-lights", kW, kH, px);

  RacePhaseClock = 3.97f;
  px = FrameUntilMessage("GO!", 5);
  ASSERT_FALSE(px.empty());
  EXPECT_GT(Count(px, kW / 4, kH / 4, 3 * kW / 4, 3 * kH / 4, White), 6000);
  testsupport::SavePicture("hud-countdown-go", kW, kH, px);

  // Racing: the three instrument layouts by view mode.
  for (int f = 0; f < 8; ++f) Frame(false, 100);
  const struct {
    int Mode;
    const char* Name;
  } layouts[] = {{kViewChaseNear, "hud-race-right"}, {kViewHood, "hud-race-centre"}, {kViewCockpit, "hud-race-compact"}};
  for (const auto& l : layouts) {
    ViewMode[0] = l.Mode;
    Frame(false, 50);
    px = Frame(true, 50);
    testsupport::SavePicture(l.Name, kW, kH, px);
    // The cluster shows its faces and dark background, not blank quads.
    const int x0 = l.Mode == kViewHood ? kW / 2 - 100 : kW - 150, x1 = l.Mode == kViewHood ? kW / 2 + 100 : kW;
    EXPECT_LT(Count(px, x0, kH - 110, x1, kH, White), (x1 - x0) * 110 / 8) << l.Name;
  }
  ViewMode[0] = kViewChaseNear;

  // A checkpoint race shows the gates passed; a waypoint race the dwell clock.
  RaceSetup.RaceType = kRaceTypeCheckpoint;
  testsupport::SavePicture("hud-checkpoint", kW, kH, Frame(true, 50));
  RaceSetup.RaceType = kRaceTypeWaypoint;
  RaceSetup.MissionParameter = 5.0f;
  Cars[0].Race.GateContact = 2.0f;
  px = Frame(true, 50);
  testsupport::SavePicture("hud-waypoint", kW, kH, px);
  Cars[0].Race.GateContact = 0.0f;
  RaceSetup.RaceType = kRaceTypeRace;

  // Out of the race: the notice pulses red in the middle.
  RaceCars[0].OutOfRace = 1;
  RaceCars[0].OutReason = 1;
  RaceCars[0].OutNoticeTimer = 1.0f - 0.05f;
  px = Frame(true, 50);
  EXPECT_GT(RaceCars[0].OutNoticeTimer, 1.0f - 0.05f) << "the notice ran this frame";
  EXPECT_GT(Count(px, 0, kH / 3, kW, 2 * kH / 3, Red), 200);
  testsupport::SavePicture("hud-out-notice", kW, kH, px);
}

TEST_F(HudPictures, SplitScreenViews) {
  Load(4, true);
  RacePhase = 1;  // racing: no countdown over the views
  for (int i = 0; i < 4; ++i) Cars[i].Status &= ~kCarStatusHeld;
  for (int f = 0; f < 3; ++f) Frame(false, 50);
  ASSERT_EQ(ViewportCount, 4);
  testsupport::SavePicture("hud-split-4", kW, kH, Frame(true, 50));
  // Two of the four racers hand their cars to computer drivers: two views.
  RaceSetup.RacerCount = 2;
  for (int i = 2; i < 4; ++i) {
    RaceSetup.CarSlots[i] = -1;
    Cars[i].InputPort = -1;
  }
  ViewportLayout();
  ASSERT_EQ(ViewportCount, 2);
  Frame(false, 50);
  testsupport::SavePicture("hud-split-2", kW, kH, Frame(true, 50));
}

}  // namespace

}  // namespace hud_pictures_test
