// The race session's loads and unloads with recording fakes in place of the
// scenario and car loaders: the loader bodies run synchronously unless a test
// needs the thread, so every step can be looked at.
#include "models/ModelTestDevice.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/Textures.h"
#include "input/Controllers.h"
#include "world/Scenario.h"
#include "physics/CollisionWorld.h"
#include "platform/Time.h"
#include "player/CarViewer.h"
#include "race/EngineCommands.h"
#include "race/RaceSession.h"
#include "race/RaceLoadTestSupport.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "system/Config.h"
#include "vehicles/Cars.h"
#include "world/TrafficSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace race_session_test {

namespace {

// What the fakes saw of a load, and the switches that steer them. The mutex guards only the event
// list; the other vectors and the counters are plain, so a test with a threaded loader reads them
// after the unload has waited for the load to end. The two atomics are the ones polled across
// threads during a load.
struct Recorder {
  std::mutex lock;
  std::vector<std::string> events;
  std::vector<int> scenarioLimits, carLimits, cockpits;
  int scenarioCalls = 0, carCalls = 0;
  bool scenarioOk = true;
  // The index of the car whose load fails; -1 matches no index, so every car loads.
  int failCar = -1;
  // While set, the fake scenario load waits (a load "still running").
  std::atomic<bool> hold{false};
  // Set on entering the fake scenario load, before it waits, so a test can tell that the loader
  // has got that far. The fake never clears it.
  std::atomic<bool> inScenario{false};
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  }
};
// The fakes are free functions without a context argument and reach the running test's recorder
// through this pointer. It is valid from SetUp until TearDown has unloaded the race.
Recorder* rec = nullptr;

bool FakeLoadScenario(const char*, int, int) {
  rec->inScenario = true;
  while (rec->hold) Sleep(5);
  // The cap has to be sampled here, in the middle of the load: by the time the load is over it is
  // back at 8192.
  rec->scenarioLimits.push_back(TextureSizeLimit);
  ++rec->scenarioCalls;
  rec->Add("scenario");
  return rec->scenarioOk;
}
// Counts the call before deciding on failure, so the failing car is included: with failCar 1 the
// count ends at 2. The index stored in the car is what the cockpit fake later records.
int FakeInitCar(CarRecord& car, int index, const RacerSetup*) {
  rec->carLimits.push_back(TextureSizeLimit);
  ++rec->carCalls;
  car.CarIndex = index;
  rec->Add("car");
  return index == rec->failCar ? 0 : 1;
}
void FakeLoadCockpit(CarRecord& car) { rec->cockpits.push_back(car.CarIndex); }
// Refuses every replay, so a replay load built on these fakes ends as a failed load.
bool FakeOpenReplay(const char* name, bool) {
  rec->Add(std::string("replay ") + name);
  return false;
}
// Runs the loader body at once on the calling thread.
plat::ThreadHandle RunNow(void (*body)(void*), void* argument, int) {
  // The body has finished before the empty thread starts; that thread only supplies a real handle
  // to return.
  body(argument);
  return plat::StartThread([] {});
}

// Puts the fakes into the session's call table and gives each test a small race of three cars on
// track 1. The setup records, the texture setting and the call table are globals shared with other
// tests, so they are saved or reset around each test.
class RaceSessionTest : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    rec = &recorder_;
    savedSetup_ = RaceSetup;
    savedCopy_ = RaceSetupCopy;
    savedTexRes_ = ConfigSettings.TexRes;
    RaceSessionCalls.LoadScenario = FakeLoadScenario;
    RaceSessionCalls.InitCar = FakeInitCar;
    RaceSessionCalls.LoadCockpit = FakeLoadCockpit;
    RaceSessionCalls.OpenReplay = FakeOpenReplay;
    // With this starter the loader body is over when the starter returns, so tests can check
    // results right after LoadEngine. Tests about overlapping loads put a threaded starter in its
    // place.
    RaceSessionCalls.StartLoader = RunNow;
    RaceSetup = RaceSetupRecord{};
    std::snprintf(RaceSetup.TrackName, sizeof RaceSetup.TrackName, "%s", "Nirgendwo");
    RaceSetup.TrackNumber = 1;
    RaceSetup.RacerCount = 3;
    RaceSetup.RaceType = 1;
    RaceSetupCopy = RaceSetup;
    SetOptionDataSet(nullptr);
  }
  void TearDown() override {
    // Must come before the unload: the unload waits for a running loader, and a loader still held
    // in the fake scenario load would never end.
    recorder_.hold = false;
    // Runs while the fakes and the recorder pointer are still in place, because a loader that is
    // just finishing still calls them.
    UnloadRaceSession();
    RaceSession.LoadFailed = 0;
    RaceSession.ReplayMode = 0;
    ResetRaceSessionCalls();
    RaceSetup = savedSetup_;
    RaceSetupCopy = savedCopy_;
    ConfigSettings.TexRes = savedTexRes_;
    rec = nullptr;
    ModelDeviceTest::TearDown();
  }
  static void LoadEngine() { racetest::LoadEngineWithSetUp(); }

  Recorder recorder_;
  RaceSetupRecord savedSetup_;
  RaceSetupRecord savedCopy_;
  std::int32_t savedTexRes_ = 0;
};

TEST_F(RaceSessionTest, TextureCapPerPhaseAndBackAfterEveryEnd) {
  struct Case {
    int texRes;
    bool scenarioOk;
    int failCar;
    // The cap expected during the scenario load and during the car loads; -1 means that no car
    // load may happen. With TexRes 1 the scenario sees 512 and the cars 1024, while TexRes 2 gives
    // 8192 for both. In the last case cars 0 and 1 both record 1024 before car 1 fails the load.
    int world, car;
  } cases[] = {
      {0, true, -1, 512, 512},   {1, true, -1, 512, 1024}, {2, true, -1, 8192, 8192},
      {1, false, -1, 512, -1},   {1, true, 1, 512, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TexRes " << c.texRes << " scenario " << c.scenarioOk << " failing car " << c.failCar);
    recorder_.scenarioLimits.clear();
    recorder_.carLimits.clear();
    recorder_.scenarioOk = c.scenarioOk;
    recorder_.failCar = c.failCar;
    ConfigSettings.TexRes = c.texRes;
    LoadEngine();
    ASSERT_EQ(recorder_.scenarioLimits.size(), 1u);
    EXPECT_EQ(recorder_.scenarioLimits[0], c.world);
    if (c.car > 0) {
      ASSERT_FALSE(recorder_.carLimits.empty());
      for (int limit : recorder_.carLimits) EXPECT_EQ(limit, c.car);
    } else {
      EXPECT_TRUE(recorder_.carLimits.empty());
    }
    EXPECT_EQ(TextureSizeLimit, 8192) << "every way out of a load puts the cap back";
    EXPECT_EQ(RaceSession.LoadFailed, (c.scenarioOk && c.failCar < 0) ? 0 : 1);
    UnloadRaceSession();
    EXPECT_EQ(RaceSession.EngineFree, 1);
  }
}

TEST_F(RaceSessionTest, RacerCountZeroLoadsOneCar) {
  RaceSetup.RacerCount = 0;
  LoadEngine();
  EXPECT_EQ(recorder_.carCalls, 1);
  EXPECT_EQ(CarCount, 1);
  EXPECT_EQ(RaceSession.Running, 1);
  EXPECT_EQ(RaceSession.Loading, 0);
  EXPECT_EQ(recorder_.cockpits, std::vector<int>{0}) << "the player's car gets its cockpit";
}

TEST_F(RaceSessionTest, CockpitsForThePlayerOrEveryCarInSplitScreen) {
  RaceSetup.PlayerRacer = 2;
  LoadEngine();
  EXPECT_EQ(recorder_.cockpits, std::vector<int>{2});
  UnloadRaceSession();
  // The recorder keeps adding across loads, so without this the 2 of the first load would stand
  // before the 0, 1, 2 of the second.
  recorder_.cockpits.clear();
  RaceSetup.SplitScreen = 1;
  LoadEngine();
  EXPECT_EQ(recorder_.cockpits, (std::vector<int>{0, 1, 2}));
}

// Each loaded car reads its controller port from its racer's slot; the
// cars of earlier races had other ports, so nothing stale is left.
TEST_F(RaceSessionTest, EachCarTakesThePortOfItsRacersSlot) {
  // In split screen slots 1 to 4 become the ports of the same number, and 5, 9 and 10 give -1, no
  // port. In a single race slot 0 is port 0 and -1 stays -1.
  struct Case {
    const char* name;
    int split;
    std::vector<int> slots;
    std::vector<int> ports;
  } cases[] = {
      {"single player second", 0, {-1, 0, -1}, {-1, 0, -1}},
      {"single player first", 0, {0, -1, -1, -1}, {0, -1, -1, -1}},
      {"two players, two computer drivers", 1, {1, 2, 9, 10}, {1, 2, -1, -1}},
      {"four players and one", 1, {1, 2, 3, 4, 5}, {1, 2, 3, 4, -1}},
      {"no players", 0, {-1, -1}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A leftover port in every car: where another port is expected, a car the load did not write
    // would still show 3.
    for (CarRecord& car : Cars) car.InputPort = 3;
    RaceSetup.SplitScreen = static_cast<std::uint8_t>(c.split);
    RaceSetup.RacerCount = static_cast<int>(c.slots.size());
    // Slots beyond this case's racer count keep the values of earlier cases; only the first
    // RacerCount cars are compared.
    for (std::size_t j = 0; j < c.slots.size(); ++j) RaceSetup.CarSlots[j] = c.slots[j];
    LoadEngine();
    ASSERT_EQ(CarCount, RaceSetup.RacerCount);
    std::vector<int> ports;
    for (int i = 0; i < CarCount; ++i) ports.push_back(Cars[i].InputPort);
    EXPECT_EQ(ports, c.ports);
    UnloadRaceSession();
  }
  for (CarRecord& car : Cars) car.InputPort = -1;
}

TEST_F(RaceSessionTest, CarFailureReportsLoadFailedWithLoadingClear) {
  recorder_.failCar = 1;
  LoadEngine();
  EXPECT_EQ(RaceSession.LoadFailed, 1);
  EXPECT_EQ(RaceSession.Loading, 0);
  EXPECT_EQ(RaceSession.Running, 0);
  // Cars 0 and 1 were tried; car 2 of the three was not.
  EXPECT_EQ(recorder_.carCalls, 2) << "the load stops at the failing car";
}

TEST_F(RaceSessionTest, ScenarioFailureLeavesNoPhysicsWorld) {
  recorder_.scenarioOk = false;
  LoadEngine();
  EXPECT_EQ(RaceSession.LoadFailed, 1);
  EXPECT_EQ(CollisionWorld, nullptr);
  EXPECT_EQ(recorder_.carCalls, 0);
  // The unload after it is harmless, and so are the world's frees on nothing.
  UnloadRaceSession();
  DestroyCollisionWorld();
  UnloadScenario();
  EXPECT_EQ(RaceSession.EngineFree, 1);
}

TEST_F(RaceSessionTest, TrackNumberZeroIsUnloadedAndTheNextLoadRuns) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failed load" : "loaded");
    RaceSetup.TrackNumber = 0;
    recorder_.scenarioOk = !fail;
    recorder_.scenarioCalls = 0;
    LoadEngine();
    // Even a failed load keeps the engine taken, so an unload is needed before the next load, also
    // when the track number is 0.
    EXPECT_EQ(RaceSession.EngineFree, 0);
    ExecEngine("UnLoadEngine");
    EXPECT_EQ(RaceSession.EngineFree, 1);
    EXPECT_EQ(CarCount, 0);
    recorder_.scenarioOk = true;
    RaceSetup.TrackNumber = 1;
    LoadEngine();
    // One call for track 0 and one for track 1, as the counter is reset at the start of each
    // round.
    EXPECT_EQ(recorder_.scenarioCalls, 2) << "the second \"LoadEngine\" loads";
    EXPECT_EQ(RaceSession.Running, 1);
    ExecEngine("UnLoadEngine");
  }
}

TEST_F(RaceSessionTest, UnloadWithNothingLoadedOnlyFreesTheEngine) {
  // A marker: the unload of a loaded race clears the effect sources, so finding this one still set
  // shows that the unload skipped that work.
  RaceEffectSources.GuidePointCount = [] { return 7; };
  RaceSession.EngineFree = 0;
  UnloadRaceSession();
  EXPECT_EQ(RaceSession.EngineFree, 1);
  EXPECT_NE(RaceEffectSources.GuidePointCount, nullptr) << "nothing else changes";
  RaceEffectSources.GuidePointCount = nullptr;
}

TEST_F(RaceSessionTest, TheRaceSoundsStopWithBothRumbleWordsCleared) {
  LoadEngine();
  for (PortInfo& port : PortInfos) {
    // Nonzero values, so that the zeros checked below can only come from the stop.
    port.Rumble = port.LastRumble = 0.5f;
    port.Force = 0.75f;  // the second rumble word as the frame writes it
  }
  StopRaceSound();
  for (int p = 0; p < kControllerPorts; ++p) {
    EXPECT_EQ(PortInfos[p].Rumble, 0.0f) << p;
    EXPECT_EQ(PortInfos[p].LastRumble, 0.0f) << p;
    EXPECT_EQ(PortInfos[p].Force, 0.0f) << p;
  }
  UnloadRaceSession();
}

TEST_F(RaceSessionTest, EffectSourcesInstalledAtLoadAndClearedAtUnload) {
  LoadEngine();
  EXPECT_NE(RaceEffectSources.ViewedCarPosition, nullptr);
  EXPECT_NE(RaceEffectSources.ViewedCarTrackPoint, nullptr);
  ASSERT_NE(RaceEffectSources.GuidePointCount, nullptr);
  EXPECT_EQ(RaceEffectSources.GuidePointCount(), 0) << "no guide table without a course";
  // Set after the load, so the callback must read the car's position at the time of the call and
  // not one kept from loading.
  Cars[0].Position = Triple(1, 2, 3);
  CameraCarIndex = 0;
  Triple p;
  ASSERT_TRUE(RaceEffectSources.ViewedCarPosition(p));
  EXPECT_EQ(p.y, 2.0f);
  UnloadRaceSession();
  EXPECT_EQ(RaceEffectSources.ViewedCarPosition, nullptr);
  EXPECT_EQ(RaceEffectSources.GuidePoint, nullptr);
}

// An unload while the loader still runs waits for it to end: afterwards
// nothing of the race is left, which an unload that ran early would leave.
TEST_F(RaceSessionTest, UnloadWhileALoadRunsWaitsForIt) {
  RaceSessionCalls.StartLoader = [](void (*body)(void*), void* argument, int) {
    // Body and argument are captured by value, since the starter's parameters are gone once it
    // returns while the thread still needs them.
    return plat::StartThread([body, argument] { body(argument); });
  };
  // Set before the load starts; otherwise the loader could run through before the unload is asked
  // for.
  recorder_.hold = true;
  LoadEngine();
  while (!recorder_.inScenario) Sleep(1);
  std::atomic<bool> unloaded{false};
  std::thread unload([&] {
    UnloadRaceSession();
    unloaded = true;
  });
  // Time enough for an unload that does not wait to finish and set the flag.
  Sleep(300);
  EXPECT_FALSE(unloaded) << "the unload waits while the load runs";
  recorder_.hold = false;
  unload.join();
  // The unload does not cut the load short: all three cars are loaded first and then released.
  EXPECT_EQ(recorder_.carCalls, 3) << "the load ran to its end";
  EXPECT_EQ(RaceSession.Running, 0);
  EXPECT_EQ(CarCount, 0);
  EXPECT_EQ(CollisionWorld, nullptr);
  EXPECT_EQ(RaceSession.EngineFree, 1);
}

// The car viewer's loading thread takes the same flag: a car load that ends
// during a race load must not clear the race loader's flag, and a race load
// waits for a car load already running.
TEST_F(RaceSessionTest, CarViewerLoadOverlappingARaceLoad) {
  RaceSessionCalls.StartLoader = [](void (*body)(void*), void* argument, int) {
    return plat::StartThread([body, argument] { body(argument); });
  };
  SetCarDataSet(nullptr);
  for (bool viewerFirst : {false, true}) {
    SCOPED_TRACE(viewerFirst ? "car viewer first" : "race first");
    recorder_.carCalls = 0;
    recorder_.inScenario = false;
    CarViewerState view;
    view.Loaded.CarRow = 9999;  // no such car: the viewer's load fails quickly
    view.Loading = true;
    std::thread viewer;
    std::atomic<bool> viewerDone{false};
    if (viewerFirst) {
      // The viewer holds the flag while the race load is asked for.
      TakeLoadingFlag();
      // Started before LoadEngine, which blocks this thread until the flag is released; only the
      // viewer thread can release it. The viewer's own load then competes with the race load for
      // the flag.
      viewer = std::thread([&] {
        Sleep(200);
        ReleaseLoadingFlag();
        ViewerLoadThread(&view);
        viewerDone = true;
      });
      LoadEngine();  // waits for the viewer's flag
      EXPECT_EQ(RaceSession.Loading, 1) << "the race load took the flag after the viewer";
    } else {
      // Parks the race loader inside the scenario load with the flag taken, so the car load is
      // certain to meet a race load in progress.
      recorder_.hold = true;
      LoadEngine();
      while (!recorder_.inScenario) Sleep(1);
      viewer = std::thread([&] {
        ViewerLoadThread(&view);
        viewerDone = true;
      });
      Sleep(300);
      EXPECT_FALSE(viewerDone) << "the car load waits for the race load";
      EXPECT_EQ(RaceSession.Loading, 1);
      recorder_.hold = false;
    }
    // Whatever ends first, an unload now finds the race fully loaded.
    UnloadRaceSession();
    EXPECT_EQ(recorder_.carCalls, 3);
    EXPECT_EQ(RaceSession.Running, 0);
    EXPECT_EQ(CarCount, 0);
    EXPECT_EQ(CollisionWorld, nullptr);
    // The thread uses the local view and done flag by reference, so it has to end before this
    // round's locals go away.
    viewer.join();
    EXPECT_TRUE(viewerDone);
    EXPECT_EQ(RaceSession.Loading, 0);
    FreeCar(view.Car);
  }
}

TEST_F(RaceSessionTest, ReplayTrafficTypeWithoutMatchTakesTheFirstEntry) {
  TrafficSettingsRecord settings;
  for (const char* name : {"pkw_a", "Bus", "lkw_FARBE"}) {
    TrafficTypeEntry e;
    std::snprintf(e.Name, sizeof e.Name, "%s", name);
    settings.Entries.push_back(e);
  }
  // Names match without regard to case: "bus" finds entry 1 and "LKW_farbe" entry 2. "Tram" and
  // the empty name match nothing and fall back to entry 0.
  const struct {
    const char* recorded;
    int entry;
  } cases[] = {{"bus", 1}, {"LKW_farbe", 2}, {"pkw_a", 0}, {"Tram", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(MatchTrafficSettingsEntry(c.recorded, settings), c.entry) << c.recorded;
  // With no entries there is nothing to fall back to, so the result is -1 and must be checked
  // before it is used as an index.
  EXPECT_EQ(MatchTrafficSettingsEntry("Bus", TrafficSettingsRecord{}), -1);
}

TEST_F(RaceSessionTest, ReplayOpenFailureFailsTheLoadAndItsUnloadFreesTheEngine) {
  // Starts from a free engine, so the 0 checked below shows that the replay load took it even
  // though the open failed.
  RaceSession.EngineFree = 1;
  ExecEngine("LoadReplay");
  EXPECT_EQ(RaceSession.ReplayMode, 1);
  EXPECT_EQ(RaceSession.LoadFailed, 1);
  EXPECT_EQ(RaceSession.Loading, 0);
  EXPECT_EQ(RaceSession.EngineFree, 0);
  ExecEngine("UnLoadEngine");
  EXPECT_EQ(RaceSession.EngineFree, 1);
  EXPECT_EQ(RaceSession.DemoReplay, 0);
}

}  // namespace

}  // namespace race_session_test
