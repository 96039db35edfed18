// A race on the sample content as makecontent writes the run folder, loaded
// the way the race session's loader leaves it, for the tests that drive whole
// races: the run folder, the device, the sample data set, clear weather and a
// keyboard on port 0; the world, the circuit and the cars; the session's
// hand-over flags; and the unload that leaves the process as it was.
#pragma once
#include "graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "frontend/FrontEndData.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include "race/EngineWords.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/OffscreenRace.h"
#include "race/rules/RaceRules.h"
#include "race/rules/RaceStart.h"
#include "support/SampleContent.h"
#include "support/Spawn.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Weather.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace racetest {

class SampleRaceFixture : public TextureDeviceTest {
 protected:
  // The run folder (makecontent with `flags`), the device at w x h on the
  // test's clock, the sample data set and clear weather; with `keyboard` one
  // keyboard on port 0, so that the controller check finds the player's device.
  void StartSample(int w, int h, DWORD (*clock)(), std::vector<std::string> flags, bool keyboard) {
    // The race never shows the front end's film or menu background.
    flags.insert(flags.begin(), "--no-film");
    ASSERT_TRUE(testsupport::MakeSampleContent(dir_.Path(), flags));
    Start(false, w, h);
    plat::SetTickSourceForTest(clock);
    clock_ = clock;
    VGK::BuildSampleDataSet(data_);
    SetOptionDataSet(&data_);
    SetCarDataSet(&data_);
    savedSetup_ = RaceSetup;
    savedCopy_ = RaceSetupCopy;
    savedOptions_ = GameOptions;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    InitScenarioConvexSlots();
    FrontEndMessageQueue.clear();
    keyboard_ = keyboard;
    if (keyboard) {
      static int token;
      PortInfos[0].Device = reinterpret_cast<IDirectInputDevice8A*>(&token);
      PresentPorts[0].Info = &PortInfos[0];
      SetActivePort(0);
      PortControls[0].Active = 1;
      PortCheckArmed = 1;
    }
  }
  // Undoes StartSample, after the race is unloaded.
  void StopSample() {
    UnloadComputerRace();
    UnloadSampleRace();
    if (keyboard_) {
      PortInfos[0].Device = nullptr;
      PresentPorts[0] = PresentPortEntry{};
      ActivePort = RequestedPort = -1;
      PortControls[0] = PortControlsRecord{};
      PortCheckArmed = 0;
    }
    SetCarDataSet(nullptr);
    SetOptionDataSet(nullptr);
    RaceSetup = savedSetup_;
    RaceSetupCopy = savedCopy_;
    GameOptions = savedOptions_;
    plat::SetTickSourceForTest(nullptr);
    FrontEndMessageQueue.clear();
    TextureDeviceTest::TearDown();
  }
  // StopSample for a test that raced with the rules running: the rules'
  // state and the race phase back to before the race, for the next test.
  void StopSampleRace() {
    StopSample();
    RaceRules = RaceRulesState{};
    RacePhase = 0;
    RaceReleased = 0;
    PlayerOut = 0;
  }

  // A race of `racers` on the circuit: car 1 + i % 3 each, the first car the
  // player's (every car a player's own port in split screen).
  static RaceSetupRecord SampleSetUp(int racers, bool split, int raceType) {
    RaceSetupRecord s{};
    s.TrackNumber = 1;
    s.RaceType = raceType;
    s.RacerCount = racers;
    s.SplitScreen = split;
    s.RealismLevel = 50;
    for (int i = 0; i < racers; ++i) {
      RacerSetup& r = s.Racers[i];
      r.ID = i + 1;
      r.CarNumber = 1 + i % 3;
      r.DriverIndex = 1;
      r.PlateStyle = 1;
      std::snprintf(r.PlateText, sizeof r.PlateText, "M %d", i);
      s.CarSlots[i] = split ? i + 1 : (i == 0 ? 0 : -1);
    }
    return s;
  }

  // The world and the cars for `setup` as the loader leaves them: the
  // collision world, the circuit "Falkenried" with the boundary planes at its
  // edges (left at the origin they push every car sideways), the effects and
  // model caches cleared, each car initialised with its input port (port 0 for the
  // player's car, the car's own slot in split screen, none for the others).
  void LoadSampleWorld(const RaceSetupRecord& setup, std::uint32_t seed = 5) {
    RaceSetup = RaceSetupCopy = setup;
    GameOptions = GameOptionsRecord{};
    GameOptions.AutomaticGears = true;
    CurrentRaceType = RaceSetup.RaceType;
    PlayerCarIndex = 0;
    SetGameRandomState(seed);
    CreateCollisionWorld();
    ResetCollisionWorld();
    loaded_ = true;
    ASSERT_TRUE(LoadScenario("Falkenried", 1, 0));
    ASSERT_GT(Tracks.PointCount, 20);
    PlaceBoundaryPlanes();
    ResetEffects();
    ResetRaceEffects();
    ResetModelStateCache();
  }
  void InitSampleCars() {
    const int racers = RaceSetup.RacerCount;
    for (int i = 0; i < racers; ++i) {
      ASSERT_EQ(InitCar(Cars[i], i, &RaceSetup.Racers[i]), 1) << i;
      const int slot = RaceSetup.CarSlots[i];
      Cars[i].InputPort = slot >= 0 ? (RaceSetup.SplitScreen ? slot : 0) : -1;
    }
    CarCount = racers;
  }
  // Two abreast on the first points of the track, the first car in front.
  static void PlaceSampleCarsAtStart() {
    for (int i = 0; i < CarCount; ++i) {
      const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(2 + (CarCount - i) * 4)];
      const Triple at = p.Position + p.Orientation.Right() * ((i & 1) ? 25.0f : -25.0f) + Triple(0, 8, 0);
      PlaceCar(p.Orientation, Cars[i], 0, at.x, at.y, at.z, 2);
    }
  }
  // Chase views laid out for the race, and the frame's state and timer.
  void ResetSampleFrame() {
    for (auto& m : ViewMode) m = kViewChaseNear;
    ViewportLayout();
    ResetRaceFrameState();
    ResetRaceFrameTimer(clock_());
  }
  // The session's hand-over flags; with `loader` a finished loader thread,
  // as the session keeps it until the first frame.
  static void StartSampleSession(bool loader) {
    RaceSession.LoadFailed = 0;
    RaceSession.ReplayMode = 0;
    RaceSession.EngineFree = 0;
    if (loader) RaceSession.LoaderThread = plat::StartThread([] {});
    RaceSession.Running = 1;
  }
  // The circuit's race as the loader starts it: the world, the cars, the
  // grid and the countdown, the frame and the session.
  void LoadStartedRace(const RaceSetupRecord& setup, bool loader, std::uint32_t seed = 5) {
    LoadSampleWorld(setup, seed);
    if (::testing::Test::HasFatalFailure()) return;
    InitSampleCars();
    if (::testing::Test::HasFatalFailure()) return;
    ResetRaceCars();
    PrepareRaceStart();
    ResetSampleFrame();
    StartSampleSession(loader);
  }
  // A race on the circuit "Falkenried" with the rules on and no camera flight:
  // the set-up the computer-driver and mission races share. Every racer is a
  // computer driver on its grid place.
  static RaceSetupRecord CircuitRaceSetUp(int racers, int raceType, int laps) {
    RaceSetupRecord s = SampleSetUp(racers, false, raceType);
    std::snprintf(s.TrackName, sizeof s.TrackName, "Falkenried");
    s.Laps = laps;
    s.OpponentPerformance = 100;
    s.RulesActive = 1;
    s.MarkerSize = 1.2f;
    s.TrafficDamping = 1;
    s.RouteStop = 1;  // no camera flight before the start
    s.PlayerRacer = 0;
    for (int i = 0; i < racers; ++i) {
      s.Racers[i].StartPosition = i + 1;
      s.Racers[i].PlateText[0] = 0;
      s.CarSlots[i] = -1;
    }
    return s;
  }
  // A race of computer drivers on the circuit in traffic as makecontent's
  // demo recording loads it: the front end's data set and the race
  // session's own loader, every car given to a computer driver, the start
  // camera's flight left out. With `playerCar` (a row of the car table) the
  // first racer stays the player's, in that car, which nothing drives: the
  // traffic only comes out around a player's car. UnloadComputerRace ends it.
  void LoadComputerRace(int racers, int laps, int traffic, std::uint32_t seed, int playerCar = 0) {
    content::BuildFrontEndDataSet(data_);
    if (playerCar > 0) {
      ASSERT_TRUE(VGK::SetCellInt(data_, 7, 1, 6, playerCar));
    }
    ASSERT_TRUE(content::LoadComputerRace(data_, 1, seed, racers, laps, traffic, playerCar > 0));
    computerRace_ = true;
  }
  void UnloadComputerRace() {
    if (!computerRace_) return;
    UnloadRaceSession();
    RaceSession.EngineFree = 1;
    computerRace_ = false;
  }

  // Frees what LoadSampleWorld and InitSampleCars made; runs once.
  void UnloadSampleRace() {
    if (!loaded_) return;
    RaceSession.Running = 0;
    RaceSession.LoaderThread.reset();
    for (int i = 0; i < kMaxCars; ++i) {
      FreeCar(Cars[i]);
      Cars[i].InputPort = -1;
    }
    CarCount = 0;
    FreeTrailers();
    DestroyCollisionWorld();
    UnloadScenario();
    ResetEffects();
    for (int i = 0; i < kMaxModels; ++i) FreeModel(i);
    RaceSession.EngineFree = 1;
    loaded_ = false;
  }

  VGK::CQ_NDDataSet data_;
  RaceSetupRecord savedSetup_, savedCopy_;
  GameOptionsRecord savedOptions_;
  bool loaded_ = false;

 private:
  bool computerRace_ = false;
  DWORD (*clock_)() = nullptr;
  bool keyboard_ = false;
};

}  // namespace racetest
