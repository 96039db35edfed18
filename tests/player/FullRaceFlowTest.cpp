// The whole race as a person plays it, headless: keys on the keyboard and the
// game's own input path only. The main menu, the single race page (the
// circuit's first section, five computer drivers, traffic, one lap), Start,
// the loading page, the countdown and the start lights, the race driven by
// the scripted driver at the keyboard (it steers round traffic and the other
// cars, backs off when it is stuck, and puts its car back on the road with
// the reset key when it lies on its roof or stays stuck) with the in-race
// menu opened and resumed once, the finish, the results, the replay after
// the race played to its end at five times the speed, Back; a second race
// restarted from the in-race menu and quit; the demo replay. The flow runs
// twice in one process: the second run's first race frames equal the
// first's, and after every unload the models, bodies, voices, samples and
// textures are what the front end held before the first load (the heap is
// logged). The second run quits its first race after those frames: the
// finish, the results and the replay of a race after a race would prove
// nothing the first run and RaceAfterRaceFlowTest.cpp (a race after a race
// followed frame by frame) do not. A second case runs the benchmark's scene: eight cars in traffic
// over the same race.
//
// Each run starts the game's random sequences (the shared one, the
// traffic's and the vehicles') from the same values before its race: the
// game lets them run on from race to race, so without this the second run's
// race would differ from the first. The menus and the loading page draw as
// in the game (the race page's car viewer loads its car as it draws); from
// the race's first frame on only the pictures' frames draw (quick frames,
// RaceFlowFixture::QuickFrames). The replays run at five times the speed.
// The log names the longest time the player's car got no farther along the
// course, and the traffic standing round it then.
//
// The race runs on the circuit's first section, made the run folder's open
// track (raceflow::ShortRace::CircuitSectionAsOpenTrack): a point-to-point
// race of about a kilometre on the circuit's road and its traffic, a third
// of a lap. It is what the flow needs (the finish, the results, the replay
// of the whole race, the unload): a whole lap would prove nothing more. The
// laps of the closed circuit are counted to the finish in the computer
// drivers' races (AiSampleRaceTest), and the order of lapped racers on the
// results is checked on its own (FullRaceResults). The flow run twice is
// still the longest test of the suite: it is a suite of its own
// (FullRaceTwice), which the test list gives a time limit of its own and
// starts first (tests/CMakeLists.txt).
// Pictures: build/test/pictures/race-flow-01..11 (the first run's).
#include "ShortRaceSupport.h"

#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "physics/PhysicsWorld.h"
#include "race/hud/StartLights.h"
#include "sound/SoundSys.h"
#include "system/GameRandom.h"
#include "vehicles/DriveForces.h"
#include "world/StreetNetwork.h"
#include "support/FakeConsole.h"
#include "world/Traffic.h"
#include "vehicles/RoutePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FLOW_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FLOW_SANITIZER_HEAP 1
#endif
#endif
#ifdef FLOW_SANITIZER_HEAP
// The sanitizers' allocator keeps the count (their runtime defines it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using namespace raceflow;

// The frame length of the race once the start lights are out. The game
// steps its simulation in steps of at most 1/60 s whatever the frame length,
// so longer frames would save little; the race runs at the front end's usual
// frame length, the one players have.
constexpr DWORD kFlowRaceFrameMs = kFrameMs;
// Race time allowed for a lap, or a race of the circuit's first section (s).
constexpr float kFlowLapSeconds = 200.0f;
// Race frames for so many seconds of race time.
constexpr int FlowRaceFrames(float seconds) { return static_cast<int>(seconds * 1000.0f / kFlowRaceFrameMs); }

// What a loaded race holds and an unloaded one must have given back.
struct Counts {
  int models = 0;      // used slots of the model table
  int bodies = 0;      // bodies in the collision world
  int voices = 0;      // active sound voices
  int samples = 0;     // sample slots in use
  int textures = 0;    // live textures of the device
  std::size_t heap = 0;
};

std::string Describe(const Counts& c) {
  return "models " + std::to_string(c.models) + ", bodies " + std::to_string(c.bodies) + ", voices " +
         std::to_string(c.voices) + ", samples " + std::to_string(c.samples) + ", textures " +
         std::to_string(c.textures) + ", heap " + std::to_string(c.heap);
}

std::size_t HeapBytes() {
#ifdef FLOW_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

Counts TakeCounts() {
  Counts c;
  for (int i = 0; i < ModelCount; ++i) c.models += ModelAt(i) != nullptr;
  if (CollisionWorld)
    for (auto* n = CollisionWorld->Bodies.First; n; n = n->Next) ++c.bodies;
  for (const Voice& v : VoiceTable) c.voices += v.active != 0;
  c.samples = SampleSlotsUsed;
  c.textures = plat::gfx::LiveTextures();
  c.heap = HeapBytes();
  return c;
}

// Every car's position and heading, frame after frame.
using FrameTrace = std::vector<float>;

// One line of the results page as the order check reads it.
struct Placed {
  int laps;     // laps the racer completed
  float total;  // its total time (s); below 0 for none ("-:--.--")
};

// What is wrong with the order of the results (place 1 first); empty when
// nothing is. A racer with fewer completed laps comes behind every racer
// with more: a lapped car crosses the line once the winner has finished, at
// a time below those still completing their last lap, and is placed behind
// them. Among racers with the same laps the times rise with the place (two
// over the line in the same frame share one). Racers without a time come
// after every racer with one.
std::vector<std::string> ResultOrderFaults(const std::vector<Placed>& lines) {
  std::vector<std::string> faults;
  for (std::size_t a = 0; a < lines.size(); ++a) {
    for (std::size_t b = a + 1; b < lines.size(); ++b) {
      const Placed &ahead = lines[a], &behind = lines[b];
      const std::string pair = std::to_string(a + 1) + " before " + std::to_string(b + 1) + ": ";
      if (ahead.total < 0.0f) {
        if (behind.total >= 0.0f) faults.push_back(pair + "a racer without a time before one with a time");
        continue;
      }
      if (behind.total < 0.0f) continue;
      if (ahead.laps < behind.laps)
        faults.push_back(pair + std::to_string(ahead.laps) + " laps before " + std::to_string(behind.laps));
      else if (ahead.laps == behind.laps && ahead.total > behind.total)
        faults.push_back(pair + "the times fall with the place at " + std::to_string(ahead.laps) + " laps");
    }
  }
  return faults;
}

// The order check on results the game could write, and on ones it must not.
TEST(FullRaceResults, LappedRacersComeBehindAndTimesRiseWithinALap) {
  struct Case {
    const char* what;
    std::vector<Placed> lines;
    bool right;
  };
  const Case cases[] = {
      {"all on the same lap, times rising", {{2, 300}, {2, 310}, {2, 310}, {2, 330}}, true},
      {"a lapped car behind with a lower time", {{2, 300}, {2, 320}, {1, 250}}, true},
      {"two lapped cars, times rising among them", {{2, 300}, {1, 250}, {1, 260}, {0, 100}}, true},
      {"without a time at the end", {{2, 300}, {1, 250}, {2, -1}, {0, -1}}, true},
      {"times falling on the same lap", {{2, 300}, {2, 290}}, false},
      {"a lapped car ahead of one with more laps", {{2, 300}, {1, 250}, {2, 320}}, false},
      {"times falling among lapped cars", {{2, 300}, {1, 260}, {1, 250}}, false},
      {"without a time before one with a time", {{2, 300}, {2, -1}, {1, 250}}, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> faults = ResultOrderFaults(c.lines);
    std::string all;
    for (const std::string& f : faults) all += f + "; ";
    EXPECT_EQ(faults.empty(), c.right) << c.what << ": " << all;
  }
}

class FullRace : public ShortRace {
 protected:
  // From the main menu: the single race page set up (a single race on the
  // circuit's first section with traffic), Start, the loading page.
  void StartSingleRace(int opponents, int laps, bool pictures) {
    FrameLength(kFrameMs);
    RaceChoice c;
    c.modeText = "Einzelrennen";
    c.track = kCircuitSectionTrack;
    c.computers = opponents;
    c.laps = laps;
    c.traffic = true;
    // The race runs to its finish on a budget of frames: no automatic replay
    // stops it (the button's replay has a flow of its own).
    c.autoReplays = false;
    if (pictures) c.loadingPicture = "race-flow-02-loading";
    ChooseRace(c);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Shown("RnStrecke"), "Strecke: Offene Strecke");
    // The game's random sequences run on from race to race (a second race
    // differs from the first, as it should); each run of the flow starts
    // them from the same values so its races can be compared.
    // What the front end holds before the first load (the race page's car
    // viewer with its car): every unload must come back to it.
    if (!loadedOnce_) beforeFirstLoad_ = TakeCounts();
    loadedOnce_ = true;
    SeedRaceRandom();
    StartChosenRace(c);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Top(), "RennSeite");
    ASSERT_EQ(CarCount, opponents + 1);
    ASSERT_EQ(RaceSetup.Laps, laps);
  }

  Counts beforeFirstLoad_;
  bool loadedOnce_ = false;

  // The race's next frames: every car's place and heading after each.
  FrameTrace TraceFrames(int n) {
    FrameTrace t;
    for (int f = 0; f < n && !HasFatalFailure(); ++f) {
      Frame();
      for (int i = 0; i < CarCount; ++i) {
        const CarRecord& car = Cars[i];
        t.insert(t.end(), {car.Position.x, car.Position.y, car.Position.z, car.Matrix.Forward().x,
                           car.Matrix.Forward().z, car.Speed});
      }
      t.push_back(RunClock);
    }
    return t;
  }

  // The laps each racer completed (row = racer + 1), read while the race
  // is loaded: the replay after the race replays the cars' records.
  static std::vector<int> CompletedLaps(int racers) {
    std::vector<int> laps;
    for (int i = 0; i < racers; ++i) laps.push_back(std::max(Cars[i].Race.LapsCounter - 1, 0));
    return laps;
  }

  // The results page: every racer placed once, 1..n, each line the racer of
  // its place, in the order ResultOrderFaults asks for (laps: each racer's
  // completed laps, row = racer + 1).
  void CheckResults(int racers, const std::vector<int>& laps) {
    ASSERT_EQ(static_cast<int>(laps.size()), racers);
    ASSERT_EQ(Top(), "Ergebnis");
    std::set<int> places;
    for (int row = 1; row <= racers; ++row) places.insert(CellInt(7, 3, row));
    std::set<int> expected;
    for (int p = 1; p <= racers; ++p) expected.insert(p);
    EXPECT_EQ(places, expected);
    std::vector<Placed> order;
    for (int place = 1; place <= racers; ++place) {
      SCOPED_TRACE(place);
      const int row = CellInt(204, 1, place);
      ASSERT_GE(row, 1);
      ASSERT_LE(row, racers);
      EXPECT_EQ(CellInt(7, 3, row), place);
      const std::string k = std::to_string(place);
      EXPECT_TRUE(Visible("ErZeile" + k));
      EXPECT_EQ(Shown("ErPlatz" + k), k + ".");
      EXPECT_FALSE(Shown("ErName" + k).empty());
      EXPECT_EQ(Shown("ErName" + k), CellText(5, 2, CellInt(7, 1, row)));
      EXPECT_EQ(Shown("ErAuto" + k), CellText(23, 3, CellInt(7, 6, row)));
      EXPECT_EQ(Shown("ErZeit" + k), CellText(7, 13, row));
      EXPECT_EQ(Shown("ErBeste" + k), CellText(7, 15, row));
      const float total = Seconds(Shown("ErZeit" + k));
      const int completed = laps[static_cast<std::size_t>(row - 1)];
      std::printf("results: %s %s %s %s, %d laps\n", Shown("ErPlatz" + k).c_str(), Shown("ErName" + k).c_str(),
                  Shown("ErZeit" + k).c_str(), Shown("ErBeste" + k).c_str(), completed);
      if (place == 1) {
        EXPECT_GT(total, 0.0f) << "the winner has a time";
        EXPECT_EQ(completed, RaceSetup.Laps) << "the winner drove every lap";
        // Over one lap the winner's time ends where it crossed the finish
        // line: its lap is that time less the way from the grid to the start
        // line (seconds), not a race ended by its rules long after.
        if (RaceSetup.Laps == 1) {
          EXPECT_LT(total - Seconds(Shown("ErBeste" + k)), 0.25f * total)
              << "the winner's time " << Shown("ErZeit" + k) << " against its lap " << Shown("ErBeste" + k);
        }
      }
      if (total < 0.0f) { EXPECT_EQ(Shown("ErZeit" + k), "-:--.--"); }
      order.push_back({completed, total});
    }
    for (const std::string& fault : ResultOrderFaults(order)) ADD_FAILURE() << "results out of order: " << fault;
    // The score counters are the ones the race counted on the cars.
    for (int row = 1; row <= racers; ++row) {
      SCOPED_TRACE(row);
      const CarRaceFields& r = Cars[row - 1].Race;
      EXPECT_GT(r.TopSpeedReached, 5.0f);
      EXPECT_EQ(CellInt(7, 27, row), static_cast<int>(std::lround(r.TopSpeedReached * 3.6f)));
      EXPECT_EQ(CellInt(7, 28, row), static_cast<int>(std::lround(r.AverageSpeed * 3.6f)));
      EXPECT_GT(CellInt(7, 28, row), 0);
      if (r.BestLap > 0.0f) { EXPECT_EQ(CellInt(7, 24, row), static_cast<int>(std::ceil(r.BestLap * 10.0f))); }
    }
    for (int place = racers + 1; place <= 8; ++place)
      EXPECT_FALSE(Visible("ErZeile" + std::to_string(place))) << place << ": no such racer";
  }

  // The race's laps, driven. Returns the player's car.
  int DriveRace(bool pictures, int laps) {
    ScriptedDriver driver(0);
    driver.SetCareful(true);  // traffic on the road
    AddDriver(&driver);
    const int player = CarOfPort(0);
    EXPECT_GE(player, 0) << "the keyboard drives a car";
    if (player < 0) return -1;
    EXPECT_EQ(player, PlayerCarIndex);
    EXPECT_EQ(Cars[player].InputPort, 0) << "the player's car takes the default port's controls";
    // From the race's first frame on only the pictures' frames draw.
    QuickFrames(true);
    // The start camera flies over the grid until a button ends it.
    EXPECT_NE(RoutePath.State, 0) << "the race opens with the start camera's flight";
    Frames(30);
    PressKey(SDL_SCANCODE_SPACE, 2);
    EXPECT_EQ(RoutePath.State, 0) << "a button ended the flight";
    // The countdown: a number over the car, then the start lights.
    EXPECT_TRUE(FramesUntil([&] { return RaceCars[player].CountdownState >= 4 && RaceCars[player].CountdownState <= 6; }, 900))
        << "countdown " << Cars[player].Race.StartCountdown;
    EXPECT_TRUE(Cars[player].Status & kCarStatusHeld) << "the car waits for the start";
    if (pictures) Picture("race-flow-03-countdown");
    EXPECT_TRUE(FramesUntil([&] { return RaceCars[player].CountdownState == 1; }, 600));
    EXPECT_NE(StartLampMask(), 0u) << "the lights are on before the start";
    if (pictures) Picture("race-flow-04-start-lights");
    EXPECT_TRUE(FramesUntil([&] { return RaceCars[player].CountdownState < 0; }, 200));
    EXPECT_EQ(StartLampMask(), 0u) << "the lights go out at the start";

    // Racing: some seconds in, the racing picture.
    FrameLength(kFlowRaceFrameMs);
    Frames(FlowRaceFrames(5.0f));
    EXPECT_TRUE(FramesUntil([&] { return Cars[player].Speed > 10.0f; }, FlowRaceFrames(10.0f)))
        << "the scripted driver drives off";
    if (pictures) Picture("race-flow-05-racing");

    // The in-race menu, opened with the menu key and resumed.
    PressKey(SDL_SCANCODE_ESCAPE, 2);
    EXPECT_EQ(Top(), "RennMenue");
    EXPECT_EQ(MenuOpen, 1);
    EXPECT_EQ(Focus(), "RmWeiter");
    const float clock = RunClock;
    if (pictures) Picture("race-flow-07-in-race-menu");
    Frames(10);
    EXPECT_EQ(RunClock, clock) << "the race stands while the menu is open";
    Key(VK_RETURN);
    Frames(2);
    EXPECT_EQ(Top(), "RennSeite");
    EXPECT_EQ(MenuOpen, 0);

    // On to the finish; traffic seen on the way.
    bool trafficShown = false;
    int frames = 0;
    // The farthest the car got, frames since it got farther (a car put back
    // by a reset has to come past that point again) and the longest such
    // stretch, for the log.
    float farthest = Cars[player].Race.RaceProgress;
    int sinceFarther = 0, longestHold = 0, holdPoint = -1, holdTraffic = 0;
    const int maxFrames = FlowRaceFrames(static_cast<float>(laps) * kFlowLapSeconds);
    while (!Cars[player].Finished && frames < maxFrames && !HasFatalFailure()) {
      Frame();
      ++frames;
      if (frames % 600 == 0)
        std::printf("frame %d: lap %d, point %d/%d, speed %.1f, offset %.0f, aim %.0f, recoveries %d, resets %d, swerves %d, held %d, stuck %.1f\n",
                    frames, Cars[player].Race.LapCounting, Cars[player].Track.PointIndex, Tracks.PointCount,
                    Cars[player].Speed, Cars[player].Track.LateralOffset, driver.AimOffset(), driver.Recoveries(),
                    driver.Resets(), driver.Swerves(), driver.HeldBackFrames(), driver.StuckTime());
      if (!trafficShown && frames % 10 == 0 && TrafficAhead(player)) {
        trafficShown = true;
        if (pictures) Picture("race-flow-06-traffic");
      }
      EXPECT_LT(driver.StuckTime(), 20.0f) << "the scripted driver is stuck at track point "
                                           << Cars[player].Track.PointIndex;
      if (driver.StuckTime() >= 20.0f) break;
      if (Cars[player].Race.RaceProgress > farthest + 10.0f) {
        farthest = Cars[player].Race.RaceProgress;
        sinceFarther = 0;
      } else if (++sinceFarther > longestHold) {
        longestHold = sinceFarther;
        holdPoint = Cars[player].Track.PointIndex;
        if (sinceFarther % 600 == 0) holdTraffic = StandingTrafficNear(player, 500.0f);
      }
    }
    EXPECT_TRUE(Cars[player].Finished) << "lap " << Cars[player].Race.LapCounting << " at track point "
                                       << Cars[player].Track.PointIndex << " after " << frames << " frames";
    // Traffic runs in the race on the circuit's ring road: the picture is
    // taken when a vehicle is ahead of the car.
    EXPECT_GT(std::count_if(TrafficVehicles.begin(), TrafficVehicles.end(),
                            [](const TrafficVehicle& tv) { return tv.Active != 0; }),
              0)
        << "traffic in the race";
    if (!trafficShown) std::printf("no traffic vehicle came in sight of the player's car\n");
    // Said here so the log shows why a car has no time on the results: a
    // car whose engine gave up (reason 3) is out of the race.
    std::printf("the player's car: finished %d, out of the race %d (reason %d), laps %d, after %d frames, %d resets\n",
                Cars[player].Finished, RaceCars[player].OutOfRace, RaceCars[player].OutReason,
                Cars[player].Race.LapCounting, frames, driver.Resets());
    // Traffic standing across the road can hold every racer up for minutes;
    // the race then ends by its own rules, with the player out of it.
    std::printf("longest time without getting farther: %.0f s, at track point %d, %d traffic vehicles standing within 50 m\n",
                static_cast<float>(longestHold) * kFlowRaceFrameMs * 0.001f, holdPoint, holdTraffic);
    Frames(3);
    if (pictures) Picture("race-flow-08-finish");
    RemoveDrivers();
    return player;
  }

  // Traffic vehicles standing within `range` units of the car.
  static int StandingTrafficNear(int car, float range) {
    int n = 0;
    for (const TrafficVehicle& tv : TrafficVehicles)
      n += tv.Active && tv.Speed < 0.5f && (tv.Position - Cars[car].Position).Length() < range;
    return n;
  }

  // A traffic vehicle 10..60 m ahead of the car, within 27 degrees of its
  // heading: in the picture, not hidden behind the car or far away.
  static bool TrafficAhead(int car) {
    const CarRecord& c = Cars[car];
    for (const TrafficVehicle& tv : TrafficVehicles) {
      if (!tv.Active) continue;
      const Triple d = tv.Position - c.Position;
      const float ahead = d.Dot(c.Matrix.Forward()), side = d.Dot(c.Matrix.Right());
      if (ahead > 100.0f && ahead < 600.0f && std::fabs(side) < 0.5f * ahead) return true;
    }
    return false;
  }

  // From the race: the in-race menu's quit, onto the results of the race
  // so far.
  void QuitToResults() {
    PressKey(SDL_SCANCODE_ESCAPE, 2);
    ASSERT_EQ(Top(), "RennMenue");
    FocusDownTo("RmBeenden");
    Key(VK_RETURN);
    Frames(3);
    ASSERT_EQ(Top(), "Ergebnis");
  }
  // From the results: Back unloads the race and the main menu comes up.
  void BackToMainMenu() {
    Key(VK_RETURN);
    Frames(3);
    EXPECT_EQ(RaceSession.EngineFree, 1) << "Back unloaded the race";
    EXPECT_EQ(CarCount, 0);
    FrameLength(kFrameMs);
    Frames(30);
    ASSERT_EQ(Top(), "Hauptmenue");
  }

  // One whole flow from the main menu back to it. trace: the race's first
  // frames. toTheFinish: the first race is driven to its finish, its results
  // read and its replay played; otherwise it is quit after those frames.
  void RunFlow(bool pictures, bool toTheFinish, FrameTrace& trace, std::vector<Counts>& afterUnload) {
    // ---------------------------------------------------- the first race
    StartSingleRace(5, 1, pictures);
    if (HasFatalFailure()) return;
    EXPECT_EQ(TrafficDensity, 100) << "the page's traffic reached the race";
    QuickFrames(true);
    trace = TraceFrames(40);
    if (!toTheFinish) {
      PressKey(SDL_SCANCODE_SPACE, 2);  // ends the start camera's flight
      Frames(10);
      QuitToResults();
      if (HasFatalFailure()) return;
      BackToMainMenu();
      if (HasFatalFailure()) return;
      afterUnload.push_back(TakeCounts());
      RestartQuitAndDemo(pictures, afterUnload);
      return;
    }
    const int player = DriveRace(pictures, 1);
    if (HasFatalFailure() || player < 0) return;
    // The end: 4 to 10 s after the player's finish the race raises its end page.
    EXPECT_TRUE(FramesUntil([&] { return Top() == "Ergebnis"; }, 60 * 20));
    ASSERT_EQ(Top(), "Ergebnis");
    EXPECT_EQ(RaceSession.EngineFree, 0) << "the results are read before the unload";
    const std::vector<int> laps = CompletedLaps(6);
    CheckResults(6, laps);
    if (pictures) Picture("race-flow-09-results");

    // The replay after the race, played fast to its end.
    ASSERT_EQ(Focus(), "ErZurueck");
    Key(VK_LEFT);
    if (Focus() != "ErReplay") Key(VK_UP);
    ASSERT_EQ(Focus(), "ErReplay");
    Key(VK_RETURN);
    Frames(5);
    EXPECT_EQ(Top(), "RennSeite");
    EXPECT_EQ(RaceSession.ReplayMode, 1);
    PressKey(SDL_SCANCODE_6, 1);  // five times the speed
    Frames(120);
    if (pictures) Picture("race-flow-10-replay");
    EXPECT_TRUE(FramesUntil([&] { return CellText(3, 2, 1) == "QuitReplayAfterRace"; }, 60 * 90));
    EXPECT_TRUE(FramesUntil([&] { return Top() == "Ergebnis"; }, 60));
    CheckResults(6, laps);
    ASSERT_EQ(Focus(), "ErZurueck");
    BackToMainMenu();
    if (HasFatalFailure()) return;
    afterUnload.push_back(TakeCounts());
    RestartQuitAndDemo(pictures, afterUnload);
  }

  // From the main menu: a race restarted from the in-race menu and quit,
  // then the demo replay, each back to the main menu.
  void RestartQuitAndDemo(bool pictures, std::vector<Counts>& afterUnload) {
    // -------------------------- a second race, restarted from the menu
    QuickFrames(false);  // the menus draw: the race page's car viewer loads its car as it draws
    StartSingleRace(5, 1, false);
    if (HasFatalFailure()) return;
    QuickFrames(true);
    FrameLength(kFlowRaceFrameMs);
    Frames(30);
    PressKey(SDL_SCANCODE_SPACE, 2);  // no start camera flight
    EXPECT_EQ(RoutePath.State, 0);
    Frames(FlowRaceFrames(6.5f));
    const float before = RunClock;
    PressKey(SDL_SCANCODE_ESCAPE, 2);
    ASSERT_EQ(Top(), "RennMenue");
    FocusDownTo("RmNeustart");
    Key(VK_RETURN);
    Frames(2);
    EXPECT_EQ(Top(), "RennSeite");
    EXPECT_EQ(MenuOpen, 0);
    EXPECT_LT(RunClock, before) << "the race clock started again";
    EXPECT_EQ(CarCount, 6);
    EXPECT_NE(RoutePath.State, 0) << "the start camera flies again";
    Frames(10);
    PressKey(SDL_SCANCODE_SPACE, 2);
    EXPECT_EQ(RoutePath.State, 0);
    Frames(10);
    EXPECT_GT(RaceCars[PlayerCarIndex].CountdownState, 0) << "the countdown runs again";
    Frames(60);
    // Quit from the menu: the results of the race so far.
    QuitToResults();
    if (HasFatalFailure()) return;
    // Quit before anyone finished: no projected times, no points.
    for (const char* line : {"ErZeit1", "ErZeit6"}) EXPECT_EQ(Shown(line), "-:--.--") << line;
    EXPECT_EQ(Shown("ErAbstand1"), "-:--.--");
    EXPECT_TRUE(Visible("ErZeit1"));
    EXPECT_FALSE(Visible("ErPunkte1")) << "a quit race gives no points";
    if (pictures) Picture("frontend-results-quit");
    BackToMainMenu();
    if (HasFatalFailure()) return;
    afterUnload.push_back(TakeCounts());

    // ------------------------------------------------- the demo replay
    QuickFrames(false);
    FocusDownTo("HmDemo");
    Key(VK_RETURN);
    EXPECT_EQ(Top(), "LadeSeite");
    WaitForPage("LoadReadyReplay");
    ASSERT_EQ(Top(), "RennSeite");
    EXPECT_EQ(RaceSession.DemoReplay, 1);
    QuickFrames(true);
    Frames(60);
    if (pictures) Picture("race-flow-11-demo");
    FrameLength(kFlowRaceFrameMs);
    PressKey(SDL_SCANCODE_6, 1);
    EXPECT_TRUE(FramesUntil([&] { return RaceSession.EngineFree == 1; }, 60 * 150)) << "the demo ends by itself";
    QuickFrames(false);
    FrameLength(kFrameMs);
    Frames(30);
    EXPECT_EQ(Top(), "Hauptmenue");
    FocusDownTo("HmRennen");
    afterUnload.push_back(TakeCounts());
  }
};

// The whole flow twice; a suite of its own so that it runs beside the
// other flows rather than after them.
class FullRaceTwice : public FullRace {};

TEST_F(FullRaceTwice, ARaceThroughTheFrontEnd) {
  const auto started = std::chrono::steady_clock::now();
  testsupport::FakeConsole console;
  CircuitSectionAsOpenTrack();
  StartControllers();
  StartPlayer();
  ASSERT_EQ(Top(), "Hauptmenue") << console.DrainText();
  Picture("race-flow-01-menu");
  std::printf("at the main menu: %s\n", Describe(TakeCounts()).c_str());

  FrameTrace first, second;
  std::vector<Counts> afterFirst, afterSecond;
  // The first run drives its race to the finish, the results and the
  // replay after it; the second compares the race's start with the first
  // run's and quits it (RaceAfterRaceFlowTest.cpp follows a race after a
  // race frame by frame), then restarts a race and plays the demo again.
  RunFlow(true, true, first, afterFirst);
  if (HasFatalFailure()) return;
  RunFlow(false, false, second, afterSecond);
  if (HasFatalFailure()) return;

  ASSERT_EQ(first.size(), second.size());
  {
    // Each frame holds six values a car and the clock (TraceFrames).
    const std::size_t perFrame = static_cast<std::size_t>(6 * 6 + 1);
    const auto differ = std::mismatch(first.begin(), first.end(), second.begin());
    const std::size_t at = static_cast<std::size_t>(differ.first - first.begin());
    EXPECT_TRUE(first == second) << "the second run's first race frames differ from frame " << at / perFrame
                                 << ", value " << at % perFrame << ": " << (at < first.size() ? first[at] : 0.0f)
                                 << " against " << (at < second.size() ? second[at] : 0.0f);
  }
  const Counts& before = beforeFirstLoad_;
  for (const auto* runs : {&afterFirst, &afterSecond})
    for (const Counts& c : *runs) {
      EXPECT_EQ(c.models, before.models) << Describe(c) << " against " << Describe(before);
      EXPECT_EQ(c.bodies, before.bodies) << Describe(c) << " against " << Describe(before);
      EXPECT_EQ(c.voices, before.voices) << Describe(c) << " against " << Describe(before);
      EXPECT_EQ(c.samples, before.samples) << Describe(c) << " against " << Describe(before);
      EXPECT_EQ(c.textures, before.textures) << Describe(c) << " against " << Describe(before);
      std::printf("after unload: %s (before the first load: %s)\n", Describe(c).c_str(), Describe(before).c_str());
    }
  std::printf("the flow took %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// The benchmark's scene through the front end: eight cars in traffic, the
// race driven to the finish, every racer on the results page.
TEST_F(FullRace, EightCarsInTrafficToTheFinish) {
  const auto started = std::chrono::steady_clock::now();
  testsupport::FakeConsole console;
  CircuitSectionAsOpenTrack();
  StartControllers();
  StartPlayer();
  ASSERT_EQ(Top(), "Hauptmenue") << console.DrainText();
  std::printf("at the main menu: %s\n", Describe(TakeCounts()).c_str());
  StartSingleRace(7, 1, false);
  ASSERT_EQ(CarCount, 8);
  EXPECT_EQ(TrafficDensity, 100);
  ASSERT_GE(DriveRace(false, 1), 0);
  EXPECT_TRUE(FramesUntil([&] { return Top() == "Ergebnis"; }, 60 * 20));
  CheckResults(8, CompletedLaps(8));
  Key(VK_RETURN);
  QuickFrames(false);
  FrameLength(kFrameMs);
  Frames(30);
  EXPECT_EQ(Top(), "Hauptmenue");
  const Counts after = TakeCounts();
  const Counts& before = beforeFirstLoad_;
  EXPECT_EQ(after.models, before.models) << Describe(after) << " against " << Describe(before);
  EXPECT_EQ(after.bodies, before.bodies) << Describe(after) << " against " << Describe(before);
  EXPECT_EQ(after.textures, before.textures) << Describe(after) << " against " << Describe(before);
  std::printf("the eight-car race took %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace
