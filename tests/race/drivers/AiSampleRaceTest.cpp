// Computer drivers in a whole race on the sample content as makecontent
// writes the run folder: the race start lines six cars up on the circuit
// and the race's own simulation step drives them all (the referee, the
// wear, the resets and the race phase included), without drawing. Every
// car must finish its two laps at a pace near a well driven car's, no car
// may stand for long without being put back on the track, and none may heat
// its engine in normal driving. Every reset is logged with its place, and the
// first one is drawn as build/test/pictures/ai-hard-corner.tga.
#include "race/SampleRaceFixture.h"
#include "support/Pictures.h"
#include "system/Camera.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "platform/Time.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/rules/RaceRules.h"
#include "race/rules/RaceStart.h"
#include "support/Spawn.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/TriggerBoxes.h"
#include "world/Weather.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace ai_sample_race_test {

namespace {

constexpr int kW = 320, kH = 240;
constexpr float kStep = 1.0f / 60.0f;

DWORD gNow = 100000;
DWORD Clock() { return gNow; }

class AiSampleRaceTest : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(kW, kH, Clock, {"--no-demo-replays"}, false); }
  void TearDown() override { StopSampleRace(); }

  // The race as the loader leaves it: the world with its boundary planes, the
  // circuit, the cars (all of them computer-driven), and the race start.
  void Load(int racers, int laps) { LoadStartedRace(CircuitRaceSetUp(racers, kRaceTypeRace, laps), false, 4201); }
  void Unload() { UnloadSampleRace(); }

  void Race(int racers, int laps, bool checkHeat);
  // One step of the race drawn from behind `car`, saved as `name`.
  void DrawnStep(int car, const char* name) {
    MainCamera.CarIndex = car;
    WatchedCar = car;
    CameraCut = 1;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    RaceFrame();
    const std::vector<std::uint32_t> px = ReadBack(Dev(), 0, 0, kW, kH);
    EndFrame();
    testsupport::SavePicture(name, kW, kH, px);
  }
};

struct DriverLog {
  float standing = 0, worstStanding = 0;  // s slow with no reset running
  int worstPoint = -1;
  int resets = 0;
  float countdown = 0;  // the reset countdown of the last step
  float finish = -1;
  float bestLap = 0, lastLap = 0;
  float heat = 0;
  float speedSum = 0;
  int speedSteps = 0;
};

// Races the computer drivers over the laps in the race's own step; every car
// must finish, never stand long unattended and stay in the race. The engine
// heat bound is checked where asked. M42_AI_TRACE=1 prints the cars every 5 s.
void AiSampleRaceTest::Race(int kRacers, int kLaps, bool checkHeat) {
  Load(kRacers, kLaps);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<DriverLog> log(kRacers);
  float t = 0;
  int finished = 0;
  const char* env = std::getenv("M42_AI_TRACE");
  int drawFor = -1;  // the car whose reset started in the last step
  bool drawn = false;
  for (int s = 0; s < static_cast<int>(300.0f / kStep) && finished < kRacers; ++s) {
    RaceFrameTime = kStep;
    // The race's own frame runs the same step and draws it as well.
    if (drawFor >= 0 && !drawn) {
      DrawnStep(drawFor, "ai-hard-corner");
      drawn = true;
    } else {
      SimulateRaceStep();
    }
    t += kStep;
    finished = 0;
    for (int i = 0; i < kRacers; ++i) {
      CarRecord& car = Cars[i];
      DriverLog& l = log[static_cast<std::size_t>(i)];
      if (car.Status & kCarStatusFinished) {
        if (l.finish < 0.0f) {
          l.finish = t;
          l.bestLap = car.Race.BestLap;
          l.lastLap = car.Race.LastLap;
        }
        ++finished;
        continue;
      }
      if (!RaceReleased) continue;
      l.heat = std::max(l.heat, car.Ai.EngineHeat);
      l.speedSum += car.Speed;
      ++l.speedSteps;
      if (car.Resets.Countdown > 0.75f && car.Resets.Countdown <= 0.75f + kStep) ++l.resets;
      // Where a reset starts, and why: a stuck time of 4 s or more is the stuck
      // check's, no wheel on the ground a car in the air or on its roof, a
      // lateral far outside the road the off-road rules'.
      if (car.Resets.Countdown > 0.0f && l.countdown == 0.0f) {
        std::printf("figure: car %d reset at %.1f s, track point %d, lateral %.0f (road %.0f..%.0f), speed %.1f m/s, "
                    "wheels on the ground %x, stuck %.1f s, air %.1f s\n",
                    i, t, car.Track.PointIndex, car.Track.LateralOffset, car.Track.LeftLimit, car.Track.RightLimit,
                    car.Speed, car.Status & 0xFu, car.Ai.StuckTimer, car.Ai.AirTime);
        if (drawFor < 0) drawFor = i;
      }
      l.countdown = car.Resets.Countdown;
      const bool slow = car.Speed < 2.0f && car.Resets.Countdown == 0.0f;
      l.standing = slow ? l.standing + kStep : 0.0f;
      if (l.standing > l.worstStanding) {
        l.worstStanding = l.standing;
        l.worstPoint = car.Track.PointIndex;
      }
      if (env != nullptr && s % 300 == 0)
        std::printf("trace: t %.0f car %d point %d speed %.1f gear %d rpm %.0f thr %.2f brk %.2f cap %.1f corner %.1f"
                    " demand %.2f stuck %.1f off %.0f\n",
                    t, i, car.Track.PointIndex, car.Speed, car.Gear, car.Rpm, car.Throttle, car.Brake, car.Ai.SpeedCap,
                    car.Ai.CornerLimit, car.Ai.BrakeDemand, car.Ai.StuckTimer, car.Track.LateralOffset);
    }
  }
  for (int i = 0; i < kRacers; ++i) {
    const DriverLog& l = log[static_cast<std::size_t>(i)];
    std::printf("figure: car %d (row %d) finish %.1f s, last lap %.1f s, best lap %.1f s, mean speed %.1f m/s, "
                "%d resets, longest standing %.1f s (point %d), engine heat at most %.2f\n",
                i, 1 + i % 3, l.finish, l.lastLap, l.bestLap, l.speedSteps ? l.speedSum / l.speedSteps : 0.0f, l.resets,
                l.worstStanding, l.worstPoint, l.heat);
    EXPECT_GT(l.finish, 0.0f) << "car " << i << " did not finish";
    // Standing still for longer than the stuck check's limits plus the
    // reset's countdown is a car nobody puts back.
    EXPECT_LE(l.worstStanding, 10.0f) << "car " << i;
    if (checkHeat) { EXPECT_LT(l.heat, 0.2f) << "car " << i << ": the engine overheats in a normal race"; }
    EXPECT_EQ(Cars[i].Race.OutOfRace, 0) << "car " << i;
  }
}

// No repair station on the circuit's asphalt: a repair restores a car's
// handling, wheels and suspension included, in every step the car stands in
// the box, so one across the road held the back of the grid with spinning
// wheels and braked every car on every lap.
TEST_F(AiSampleRaceTest, NoRepairStationOnTheRoad) {
  Load(1, 1);
  ASSERT_FALSE(HasFatalFailure());
  int repairs = 0, onRoad = 0;
  for (const TriggerBoxNode* node = TriggerBoxList.Head; node != nullptr; node = node->Next)
    repairs += node->Box.Type == 7;
  EXPECT_EQ(repairs, 1) << "the bay by the pits";
  for (int i = 0; i < Tracks.PointCount; ++i) {
    const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
    TrackPosition road;  // the road's edges as the cars see them
    road.PointIndex = i;
    TrackQuery(road, p.Position.x, p.Position.y, p.Position.z);
    for (float lateral = road.LeftLimit; lateral <= road.RightLimit; lateral += 10.0f) {
      const Triple at = p.Position + p.Orientation.Column(0) * lateral + p.Orientation.Column(1) * 5.0f;
      TriggerBoxList.Cursor = TriggerBoxList.Head;
      while (const TriggerBox* box = FindNextTriggerBox(at.x, at.y, at.z, RaceSetup.TrackNumber - 1))
        if (box->Type == 7 && onRoad++ == 0) ADD_FAILURE() << "repair station at track point " << i << ", lateral " << lateral;
    }
  }
  EXPECT_EQ(onRoad, 0);
}

// Three cars over one lap: a world whose boundary planes were left at the
// origin pushed every car sideways off the level, and the drivers never left
// first gear.
TEST_F(AiSampleRaceTest, ThreeComputerDriversFinishALapOfTheCircuit) { Race(3, 1, false); }

// Six cars over two laps, the engine heat checked: the back of the grid once
// stood in a repair station that held it with spinning wheels, locked brakes
// slid cars past a bend, and cars put back behind their stuck-check reference
// or onto each other were put back again and again.
TEST_F(AiSampleRaceTest, SixComputerDriversFinishTwoLapsOfTheCircuit) { Race(6, 2, true); }

// A computer pickup over a lap of the circuit among two other computer
// cars: through the bends it takes at speed (above 90 km/h, the road
// turning one way for a second and more) it steers into the bend and does
// not weave, its steering's sign changing at most twice in any second, and
// it stays on its wheels there. A weaving pickup at about 135 km/h once
// reached 2.5 g sideways at the peaks and rolled over on plain asphalt.
// (Elsewhere in the lap the pack may touch it: the lap's lowest up axis
// and sideways peak are printed for the record.)
TEST_F(AiSampleRaceTest, AComputerPickupSteersSteadilyThroughTheFastBends) {
  constexpr int kRacers = 3, kPickup = 2;  // rows 1, 2, 3: the third car is the pickup
  Load(kRacers, 1);
  ASSERT_FALSE(HasFatalFailure());
  CarRecord& car = Cars[kPickup];
  ASSERT_GE(car.Params.TrailerInstance, 0) << "the pickup tows its trailer";
  struct Sample {
    float t, steer, kurv, speed, up;
  };
  std::vector<Sample> samples;
  float t = 0, lowestUp = 1, peakLateral = 0;
  for (int s = 0; s < static_cast<int>(200.0f / kStep) && !(car.Status & kCarStatusFinished); ++s) {
    RaceFrameTime = kStep;
    SimulateRaceStep();
    t += kStep;
    if (!RaceReleased) continue;
    lowestUp = std::min(lowestUp, car.Matrix.Up().y);
    peakLateral = std::max(peakLateral, std::fabs(car.Drive.LateralG) / 9.81f);
    samples.push_back(Sample{t, car.SteeringTarget, car.Ai.KurvRad, car.Speed, car.Matrix.Up().y});
  }
  EXPECT_TRUE(car.Status & kCarStatusFinished) << "the pickup finishes its lap";
  // The steady bends: runs of samples above 25 m/s with the road's curve
  // radius of one sign, at least a second long.
  int bends = 0, worstChanges = 0;
  float bendTime = 0, worstAt = -1, lowestUpInBends = 1;
  for (std::size_t i = 0; i < samples.size();) {
    const auto steady = [&](std::size_t k, float sign) {
      return samples[k].speed > 25.0f && samples[k].kurv != 0.0f && samples[k].kurv * sign > 0.0f;
    };
    const float sign = samples[i].kurv >= 0.0f ? 1.0f : -1.0f;
    std::size_t j = i;
    while (j < samples.size() && steady(j, sign)) ++j;
    if (j == i) {
      ++i;
      continue;
    }
    if (samples[j - 1].t - samples[i].t >= 1.0f) {
      ++bends;
      bendTime += samples[j - 1].t - samples[i].t;
      for (std::size_t k = i; k < j; ++k) lowestUpInBends = std::min(lowestUpInBends, samples[k].up);
      // The times at which the steering's sign flips (a flip counts once
      // the new side is more than a hundredth of a radian).
      std::vector<float> flips;
      float side = 0.0f;
      for (std::size_t k = i; k < j; ++k) {
        const float v = samples[k].steer;
        if (std::fabs(v) <= 0.01f) continue;
        const float now = v > 0.0f ? 1.0f : -1.0f;
        if (side != 0.0f && now != side) flips.push_back(samples[k].t);
        side = now;
      }
      for (std::size_t a = 0; a < flips.size(); ++a) {
        int inSecond = 0;
        for (std::size_t b = a; b < flips.size() && flips[b] < flips[a] + 1.0f; ++b) ++inSecond;
        if (inSecond > worstChanges) {
          worstChanges = inSecond;
          worstAt = flips[a];
        }
      }
    }
    i = j;
  }
  std::printf("figure: computer pickup: %d fast bends (%.1f s), at most %d steering sign changes in a second (at %.1f s),"
              " lowest up.y %.2f in them; over the lap lowest up.y %.2f, %.2f g sideways at most\n",
              bends, bendTime, worstChanges, worstAt, lowestUpInBends, lowestUp, peakLateral);
  EXPECT_GE(bends, 2) << "the lap has fast bends";
  EXPECT_LE(worstChanges, 2) << "the pickup weaves at " << worstAt << " s";
  EXPECT_GT(lowestUpInBends, 0.2f) << "the pickup stays on its wheels through the fast bends";
}

}  // namespace

}  // namespace ai_sample_race_test
