// Missions on the sample circuit as makecontent writes the run folder: the
// race start lines four cars up, the race's simulation step runs them with
// the referee judging. A knock-out race (the last car leaves each lap) and a
// "Destroy" mission (the opponents are wrecked one after another, the race
// ends with the last). Picture: build/test/pictures/race-destroyed-car.tga,
// a wrecked opponent burning a second and a half after it was destroyed.
#include "race/SampleRaceFixture.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "platform/Time.h"
#include "race/RaceCameras.h"
#include "race/EngineCommands.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/rules/RaceRules.h"
#include "race/rules/RaceStart.h"
#include "race/rules/CarWear.h"
#include "race/rules/Referee.h"
#include "race/sound/RaceSound.h"
#include "support/Pictures.h"
#include "support/Spawn.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Weather.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace mission_run_test {

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kRacers = 4;
constexpr float kStep = 0.05f;

DWORD gNow = 100000;
DWORD Clock() { return gNow; }

// The order in which cars left the race and why.
struct OutEvent {
  int car;
  int reason;
  float time;
};

class MissionRunTest : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(kW, kH, Clock, {}, false); }
  void TearDown() override {
    StopSample();
    RaceRules = RaceRulesState{};
    RacePhase = 0;
    RaceReleased = 0;
    PlayerOut = 0;
  }

  // The race as the loader leaves it: the world, the circuit, the cars, and
  // the race start on the set-up.
  void Load(int raceType, int laps, int humanCar) {
    RaceSetupRecord s = CircuitRaceSetUp(kRacers, raceType, laps);
    if (humanCar >= 0) s.CarSlots[humanCar] = 0;
    LoadStartedRace(s, false);
  }
  void Unload() { UnloadSampleRace(); }
  // One simulation step; notes the cars that left the race in it.
  void Step() {
    RaceFrameTime = kStep;
    SimulateRaceStep();
    time_ += kStep;
    for (int i = 0; i < CarCount; ++i) {
      if (Cars[i].Race.OutOfRace && !noted_[i]) {
        noted_[i] = true;
        outs_.push_back({i, Cars[i].Race.OutReason, time_});
      }
    }
  }
  // One drawn race frame watching the car.
  std::vector<std::uint32_t> Picture(int car) {
    WatchedCar = CameraCarIndex = car;
    gNow += 16;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    RunRaceFrame();
    std::vector<std::uint32_t> px = ReadBack(Dev(), 0, 0, kW, kH);
    EndFrame();
    return px;
  }
  void Report(const char* name) {
    std::printf("figure: %s: %zu out in %.1f s:", name, outs_.size(), time_);
    for (const OutEvent& e : outs_) std::printf(" car %d reason %d at %.1f s;", e.car, e.reason, e.time);
    std::printf(" race phase %d\n", RacePhase);
  }

  float time_ = 0;
  bool noted_[kMaxCars] = {};
  std::vector<OutEvent> outs_;
};

// Four computer cars, three laps: the car in last place leaves when its
// laps counter reaches 2, the next last when its counter reaches 3. The
// computer drivers would need minutes for three laps: every two seconds the
// cars still in the race are moved a third of a lap on together, each on its
// own side of the road, so their order stays what they drove and the laps
// count as they cross the line.
TEST_F(MissionRunTest, KnockOutTakesTheLastCarEachLapUntilTheFinish) {
  Load(kRaceTypeKnockOut, 3, -1);
  ASSERT_FALSE(HasFatalFailure());
  const int n = Tracks.PointCount;
  int placeAtOut[kMaxCars] = {}, lapsAtOut[kMaxCars] = {};
  for (int s = 0; s < static_cast<int>(60.0f / kStep) && RacePhase != 2; ++s) {
    if (RaceReleased && s % 40 == 0) {
      for (int i = 0; i < kRacers; ++i) {
        CarRecord& car = Cars[i];
        if (car.Race.OutOfRace || (car.Status & kCarStatusFinished)) continue;
        const int p = (car.Track.PointIndex + n / 3) % n;
        const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(p)];
        const Triple at = q.Position + q.Orientation.Right() * car.Track.LateralOffset + Triple(0, 8, 0);
        PlaceCar(q.Orientation, car, 0, at.x, at.y, at.z, p);
      }
    }
    const std::size_t before = outs_.size();
    Step();
    for (std::size_t k = before; k < outs_.size(); ++k) {
      placeAtOut[outs_[k].car] = Cars[outs_[k].car].Race.Place;
      lapsAtOut[outs_[k].car] = Cars[outs_[k].car].Race.LapsCounter;
    }
    ASSERT_FALSE(HasFailure());
  }
  Report("knock-out");
  ASSERT_EQ(RacePhase, 2) << "the race did not end";
  ASSERT_EQ(outs_.size(), 2u);
  EXPECT_EQ(placeAtOut[outs_[0].car], 4);
  EXPECT_EQ(lapsAtOut[outs_[0].car], 2);
  EXPECT_EQ(placeAtOut[outs_[1].car], 3);
  EXPECT_EQ(lapsAtOut[outs_[1].car], 3);
  for (const OutEvent& e : outs_) EXPECT_EQ(e.reason, kOutKnockedOut);
  EXPECT_EQ(RaceRules.CarsInRace, 2);
  // The two left finished in the first two places.
  for (int i = 0; i < kRacers; ++i) {
    if (Cars[i].Race.OutOfRace) continue;
    EXPECT_NE(Cars[i].Status & kCarStatusFinished, 0u) << i;
    EXPECT_LE(Cars[i].Race.Place, 2) << i;
  }
}

// The player stands on the grid; the opponents are wrecked one after another
// (their hull damage over the mission's limit, as hard hits would leave it).
// Each goes through the explosion into the wreck; with the last the player's
// race ends and so does the race.
TEST_F(MissionRunTest, DestroyMissionEndsWithTheLastOpponent) {
  Load(kRaceTypeDestroy, 3, 0);
  ASSERT_FALSE(HasFatalFailure());
  RaceSetup.TargetMission = 1;
  RaceSetup.GoalEnabled[11] = 1;
  RaceSetup.GoalValue[11] = 50;
  RaceSetup.MissionSwitches[1] = 1;
  const int order[3] = {2, 3, 1};
  const float hitAt[3] = {8.0f, 10.0f, 12.0f};
  int hits = 0;
  std::vector<std::uint32_t> burning;
  float destroyedAt = -1;
  for (int s = 0; s < static_cast<int>(40.0f / kStep) && RacePhase != 2; ++s) {
    if (hits < 3 && time_ >= hitAt[hits]) {
      // The overall damage is at least the engine's; taken as earlier damage,
      // the wear's rate limit leaves it.
      CarRecord& hit = Cars[order[hits++]];
      hit.Crash.EngineDamage = hit.Wear.Channels[kChannelEngine].Previous = 80.0f;
    }
    Step();
    if (destroyedAt < 0 && Cars[order[0]].Race.BlownUp()) destroyedAt = time_;
    if (destroyedAt > 0 && burning.empty() && time_ >= destroyedAt + 1.5f) {
      EXPECT_GT(Cars[order[0]].Race.BurningTimer, 0.0f);
      burning = Picture(order[0]);
      testsupport::SavePicture("race-destroyed-car", kW, kH, burning);
    }
    ASSERT_FALSE(HasFailure());
  }
  // The race phase's end delay: a few seconds more.
  for (int s = 0; s < static_cast<int>(6.0f / kStep); ++s) Step();
  Report("destroy");
  EXPECT_FALSE(burning.empty());
  ASSERT_EQ(outs_.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(outs_[static_cast<std::size_t>(k)].car, order[k]) << k;
    // Wrecked by damage: the engine failed, and the explosion sequence that
    // follows leaves the car out as destroyed.
    EXPECT_EQ(outs_[static_cast<std::size_t>(k)].reason, kOutDestroyed) << k;
    EXPECT_NE(Cars[order[k]].Status & kCarStatusEliminated, 0u);
  }
  EXPECT_EQ(Cars[0].Race.OutOfRace, 0);
  EXPECT_EQ(RaceRules.MissionEnded, 1);
  EXPECT_EQ(RaceCars[0].MissionEnded, 1) << "the player's out notice and goal marker stop";
  EXPECT_NE(Cars[0].Status & kCarStatusFinished, 0u);
  EXPECT_EQ(RacePhase, 2);
}

// The announcer's phrases with the player car's mission clock when asked.
std::vector<std::pair<int, float>> gPhrases;
int NoteSpeech(int phrase, CarRecord&) {
  gPhrases.emplace_back(phrase, Cars[PlayerCarIndex].Race.CheckpointTime);
  return 1;
}

// A timed mission of 40 s, every car driven by the computer: the player
// car's mission clock runs down from the limit once it crossed the line, the
// announcer's first time warning comes at 35 s left and not at the start,
// and "RaceResults" hands the front end what the race counted.
TEST_F(MissionRunTest, TimedMissionClockAndResultsAreThoseOfTheRace) {
  RaceSetupRecord s = CircuitRaceSetUp(kRacers, kRaceTypeRace, 1);
  s.CarSlots[0] = -1;
  s.TargetMission = 1;
  s.SoundFlag = 1;
  s.MissionTimeLimit = 400;
  LoadStartedRace(s, false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FLOAT_EQ(Cars[0].Race.CheckpointTime, 40.0f);
  gPhrases.clear();
  int (*const savedSpeech)(int, CarRecord&) = AnnouncerSpeech;
  AnnouncerSpeech = NoteSpeech;
  for (int k = 0; k < static_cast<int>(20.0f / kStep) && Cars[0].Race.CheckpointTime > 33.0f; ++k) {
    Step();
    UpdateRaceAnnouncer();
  }
  AnnouncerSpeech = savedSpeech;
  std::printf("figure: timed mission: %.1f s driven, %.2f s left, top speed %.1f m/s, average %.1f m/s\n",
              static_cast<double>(time_), static_cast<double>(Cars[0].Race.CheckpointTime),
              static_cast<double>(Cars[0].Race.TopSpeedReached), static_cast<double>(Cars[0].Race.AverageSpeed));
  EXPECT_LE(Cars[0].Race.CheckpointTime, 33.0f) << "the mission clock ran down";
  int warnings = 0;
  for (const auto& [phrase, left] : gPhrases) {
    if (phrase < 32 || phrase > 34) continue;
    ++warnings;
    EXPECT_EQ(phrase, 32);
    EXPECT_LE(left, 35.0f) << "no time warning before 35 s left";
    EXPECT_GT(left, 34.0f);
  }
  EXPECT_EQ(warnings, 1);

  ExecEngine("RaceResults");
  VGK::CQ_NDDataSet& d = *GetOptionDataSet();
  EXPECT_EQ(VGK::GetCellInt(d, 3, 2, 4), static_cast<int>(std::ceil(Cars[0].Race.CheckpointTime * 10.0f)));
  EXPECT_GT(VGK::GetCellInt(d, 3, 2, 4), 300);
  for (int i = 0; i < kRacers; ++i) {
    const CarRaceFields& r = Cars[i].Race;
    EXPECT_GT(r.TopSpeedReached, 5.0f) << i;
    EXPECT_EQ(VGK::GetCellInt(d, 7, i + 1, 27), static_cast<int>(std::lround(r.TopSpeedReached * 3.6f))) << i;
    EXPECT_EQ(VGK::GetCellInt(d, 7, i + 1, 28), static_cast<int>(std::lround(r.AverageSpeed * 3.6f))) << i;
    EXPECT_GT(VGK::GetCellInt(d, 7, i + 1, 28), 0) << i;
  }
}

}  // namespace

}  // namespace mission_run_test
