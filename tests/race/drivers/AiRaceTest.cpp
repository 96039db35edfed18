// A headless race of computer drivers on the sample circuit with traffic:
// eight cars (the player's car driven by the computer as well) on the grid,
// stepped in the order of the race's simulation step with the drivers and
// the resets, laps counted by the track point index wrapping round.
#include "vehicles/SampleDrivingScene.h"

#include "physics/Explosions.h"
#include "race/drivers/AiControl.h"
#include "race/drivers/AiDriver.h"
#include "race/drivers/CarResets.h"
#include "race/state/RaceState.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayPlayer.h"
#include "race/replay/ReplayRecorder.h"
#include "race/rules/StuntEvents.h"
#include "support/Pictures.h"
#include "system/GameRandom.h"
#include "world/SampleStreets.h"
#include "world/SampleTracks.h"
#include "world/SampleTraffic.h"
#include "world/StreetNetwork.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/Tracks.h"
#include "world/TriggerBoxes.h"

#include <array>
#include <cstdlib>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace ai_race_test {

namespace {

constexpr float kStep = 1.0f / 60.0f;

struct CarLog {
  int laps = 0;
  int lastPoint = 0;
  float lapStart = 0;
  std::vector<float> lapTimes;
  int resets = 0;
  float offRoad = 0;                   // s beyond the road's limits, this stretch
  bool resetWhileOff = false;          // this stretch ended with the game putting the car back
  float worstOffRoad = 0;              // the longest stretch the driver ended itself
  float worstOffRoadReset = 0;         // the longest stretch a reset ended
  float finishTime = -1;
  float worstStuck = 0;  // the stuck timer's largest value
  float offAfterFinish = 0;  // s beyond the road's limits once finished
  bool finite = true;
};

class AiRaceTest : public SampleDrivingTest {
 protected:
  void SetUp() override {
    SampleDrivingTest::SetUp();
    // The circuit's track file: the scenario was loaded without it.
    ASSERT_TRUE(WriteSampleTracks(dir_.Path()));
    ASSERT_TRUE(WriteSampleStreets(dir_.Path()));
    ASSERT_TRUE(WriteSampleTrafficTypes(dir_.Path()));
    RaceSetup.TrackNumber = 1;
    RaceSetup.TrafficScale = 1.0f;
    RaceSetup.BoostEnabled = 1;
    TrafficRandomState = 5;
    SetGameRandomState(99);
    for (TrafficCarState& c : TrafficCars) c = TrafficCarState{};
  }
  void TearDown() override {
    FreeStreets();
    FreeTriggerBoxes();
    TrafficActive = 0;
    SampleDrivingTest::TearDown();
  }

  // The grid behind point 0: two columns 25 units either side of the line,
  // rows 80 units apart.
  void PlaceGrid(int cars) {
    const int n = Tracks.PointCount;
    for (int i = 0; i < cars; ++i) {
      RacerSetup r;
      r.CarNumber = 1 + i % 3;
      r.DriverIndex = 1;
      r.PlateStyle = 1;
      r.StartPosition = i + 1;
      RaceSetup.Racers[i] = r;
      ASSERT_TRUE(InitCar(Cars[i], i, &RaceSetup.Racers[i]));
      CarCount = i + 1;
      Cars[i].InputPort = -1;
      // Closed: walk back from the line to the row's distance; open: the
      // rows lie between the start of the track and its first valid point.
      const float back = 60.0f + 80.0f * static_cast<float>(i / 2);
      int p = n - 1;
      if (Tracks.Closed) {
        while (p > n / 2 && Tracks.LineLength - Tracks.Points[static_cast<std::size_t>(p)].LineDistance < back) --p;
      } else {
        const float front = Tracks.Points[static_cast<std::size_t>(Tracks.ValidFirst)].LineDistance;
        p = 0;
        while (p < n - 1 && Tracks.Points[static_cast<std::size_t>(p)].LineDistance < front - back) ++p;
      }
      const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(p)];
      const float side = (i & 1) ? 25.0f : -25.0f;
      const Triple at = q.Position + q.Orientation.Column(0) * side + q.Orientation.Column(1) * 8.0f;
      PlaceCar(q.Orientation, Cars[i], 0, at.x, at.y, at.z, p);
      Cars[i].Ai.BaseSkill = Cars[i].Ai.Skill = 0.9f + 0.1f * static_cast<float>(i % 3) / 2.0f;
      Cars[i].Ai.Place = i + 1;
      Cars[i].BoostReserve = 1.0f;
    }
  }

  // One step in the order of the race's simulation step.
  void Step(float dt, bool held) {
    RaceFrameTime = dt;
    for (int i = 0; i < CarCount; ++i) UpdateCarFootprint(Cars[i]);
    for (int i = 0; i < CarCount; ++i) {
      CarRecord& car = Cars[i];
      if (held) car.Status |= kCarStatusHeld;
      else car.Status &= ~kCarStatusHeld;
      SetWheelMounts(car);
      ApplyPlayerControls(car, false, dt);
      DriveAiCar(car);
    }
    for (int i = 0; i < CarCount; ++i) UpdateDriveForces(Cars[i], dt);
    UpdateTraffic();
    StepPhysicsWorld(*CollisionWorld, dt);
    SyncTrafficVehicles();
    for (int i = 0; i < CarCount; ++i) {
      CarRecord& car = Cars[i];
      UpdateWheelContacts(car.Body, dt);
      WheelSurfaceEffects(car.Body, dt);
      WheelSkidEffects(car.Body, dt);
      const Triple ahead = car.Position + car.Matrix.Forward() * car.FrontMount.z;
      TrackQuery(car.Track, ahead.x, ahead.y, ahead.z);
      ApplyTrackWalls(car);
      UpdateDestruction(car);
      UpdateSuspensionNodes(car);
    }
    UpdateCarResets();
    UpdateTimedCarResets();
    // The step's own reset: a car stuck or long in the air.
    for (int i = 0; i < CarCount; ++i) {
      CarRecord& car = Cars[i];
      if (car.Ai.AirTime > 10.0f && car.Resets.Countdown <= 0.0f) {
        car.Resets.Countdown = ResetDelay;
        car.Ai.AirTime = 0.0f;
      }
    }
    UpdateExplosions(dt);
    UpdateTrailers();
    RaceTime += dt;
  }

  void RunRace(int track, int laps, const char* picture);

  // Standings by laps and distance.
  void UpdatePlaces(const std::array<CarLog, kMaxCars>& log) {
    std::vector<std::pair<float, int>> order;
    for (int i = 0; i < CarCount; ++i)
      order.push_back({-(log[i].laps * Tracks.RoadLength + Cars[i].Track.RoadDistance), i});
    std::sort(order.begin(), order.end());
    for (int k = 0; k < CarCount; ++k) Cars[order[k].second].Ai.Place = k + 1;
  }
};

// Races the cars over the laps (an open track: once to its end); prints the
// figures and saves the picture under the name when one is given.
void AiRaceTest::RunRace(int track, int laps, const char* picture) {
  SCOPED_TRACE(track);
  ASSERT_TRUE(LoadTrackFiles(kSampleScenarioName, track, 0));
  TrafficDensity = 100;
  LoadStreets(kSampleScenarioName);
  TrafficActive = 1;
  ASSERT_GT(Tracks.PointCount, 100);
  PlaceGrid(8);
  InitTraffic(1);
  InitExplosionEffects();

  // The hairpin: the tightest bend of the circuit.
  int hairpin = 0;
  for (int i = 0; i < Tracks.PointCount; ++i) {
    const float r = std::fabs(Tracks.Points[static_cast<std::size_t>(i)].StoredRadius);
    const float best = std::fabs(Tracks.Points[static_cast<std::size_t>(hairpin)].StoredRadius);
    if (r != 0.0f && (best == 0.0f || r < best)) hairpin = i;
  }
  const Triple hairpinAt = Tracks.Points[static_cast<std::size_t>(hairpin)].Position;

  std::array<CarLog, kMaxCars> log;
  for (int i = 0; i < CarCount; ++i) log[i].lastPoint = Cars[i].Track.PointIndex;
  // Held on the grid for 2 s, revving.
  for (int i = 0; i < 120; ++i) Step(kStep, true);
  for (int i = 0; i < CarCount; ++i) {
    Cars[i].Status &= ~kCarStatusHeld;
    log[i].lastPoint = Cars[i].Track.PointIndex;
    // The grid lies behind the line: crossing it starts the first lap.
    if (Tracks.Closed && log[i].lastPoint > Tracks.PointCount / 2) log[i].laps = -1;
  }

  int overtakes = 0, bestPack = 0, bestStep = -1;
  std::vector<Triple> packCars, packTraffic;
  std::vector<Matrix3> packOrient;
  std::vector<int> prevPlaces(8, 0);
  float t = 0;
  int finished = 0;
  const int n = Tracks.PointCount;
  for (int s = 0; s < static_cast<int>(laps * 200.0f / kStep) && finished < CarCount; ++s) {
    Step(kStep, false);
    t += kStep;
    for (int i = 0; i < CarCount; ++i) {
      CarRecord& car = Cars[i];
      CarLog& l = log[i];
      l.finite = l.finite && CarStateFinite(car);
      // A finished car's stuck timer stands still, so its bound holds to the
      // end; the game never puts a finished car back, so the bounds on the
      // time off the road, which come from the reset rules, hold up to the line.
      l.worstStuck = std::max(l.worstStuck, car.Ai.StuckTimer);
      const bool racing = !(car.Status & kCarStatusNoDrive);
      const int p = car.Track.PointIndex;
      if (car.Resets.Done && car.Resets.Countdown > 0.0f && car.Resets.Countdown <= 0.75f &&
          car.Resets.Countdown > 0.75f - kStep) {
        ++l.resets;
        if (l.offRoad > 0.0f) l.resetWhileOff = true;
      }
      const bool lap = Tracks.Closed ? l.lastPoint > n * 3 / 4 && p < n / 4
                                     : l.lastPoint < Tracks.ValidLast && p >= Tracks.ValidLast;
      if (lap && !(car.Status & kCarStatusNoDrive)) {
        if (l.laps >= 0) l.lapTimes.push_back(t - l.lapStart);
        l.lapStart = t;
        if (++l.laps >= laps) {
          car.Status |= kCarStatusNoDrive;  // finished: the driver lines up beyond the line
          l.finishTime = t;
          ++finished;
        }
      }
      l.lastPoint = p;
      bool off = car.Track.LateralOffset < car.Track.LeftLimit || car.Track.LateralOffset > car.Track.RightLimit;
      // A stretch counts when it ends, by the car's own driving or by a reset
      // (or by the finish).
      if (!racing) {
        if (off) l.offAfterFinish += kStep;
        off = false;
      }
      if (off) {
        l.offRoad += kStep;
      } else {
        float& worst = l.resetWhileOff ? l.worstOffRoadReset : l.worstOffRoad;
        worst = std::max(worst, l.offRoad);
        l.offRoad = 0.0f;
        l.resetWhileOff = false;
      }
    }
    UpdatePlaces(log);
    if (s > 0) {
      for (int i = 0; i < CarCount; ++i)
        if (Cars[i].Ai.Place < prevPlaces[i] && !(Cars[i].Status & kCarStatusNoDrive)) ++overtakes;
    }
    for (int i = 0; i < CarCount; ++i) prevPlaces[i] = Cars[i].Ai.Place;
    // The pack at the hairpin: the moment most cars are within 60 m of it.
    int near = 0;
    for (int i = 0; i < CarCount; ++i) near += (Cars[i].Position - hairpinAt).Length() < 600.0f;
    if (near > bestPack) {
      bestPack = near;
      bestStep = s;
      packCars.clear();
      packOrient.clear();
      packTraffic.clear();
      for (int i = 0; i < CarCount; ++i) {
        packCars.push_back(Cars[i].Position);
        packOrient.push_back(Cars[i].Matrix);
      }
      for (int v = 0; v < TrafficVehicleCount; ++v)
        if (TrafficVehicles[static_cast<std::size_t>(v)].Active) packTraffic.push_back(TrafficVehicles[static_cast<std::size_t>(v)].Position);
    }
  }

  int resets = 0;
  for (int i = 0; i < CarCount; ++i) {
    CarLog& l = log[i];
    l.worstOffRoad = std::max(l.worstOffRoad, l.offRoad);  // still off at the end
    std::printf("figure: car %d (row %d) laps %d resets %d finish %.1f s laps:", i, 1 + i % 3, l.laps, l.resets,
                l.finishTime);
    for (float lt : l.lapTimes) std::printf(" %.1f", lt);
    std::printf("  longest off the road %.1f s (ended by a reset %.1f s), stuck timer at most %.1f, off the road after the finish %.1f s\n",
                l.worstOffRoad, l.worstOffRoadReset, l.worstStuck, l.offAfterFinish);
    resets += l.resets;
    EXPECT_EQ(l.laps, laps) << "car " << i;
    EXPECT_TRUE(l.finite) << "car " << i;
    // A car the driver brings back itself is back within the time the game
    // gives a car off the track before it puts it back (10 s and the 2 s
    // fade); one the game puts back was asked for at 10 s by the stuck rule
    // and is placed 1.25 s later.
    EXPECT_LE(l.worstOffRoad, 12.0f) << "car " << i;
    EXPECT_LE(l.worstOffRoadReset, 11.25f + 2 * kStep) << "car " << i;
    // A stuck car asks for a reset at 10 at the latest and is put back 1.25 s
    // later; the timer, running at twice the time, stops once the car has
    // made 10 m from there: 16 allows a further 1.75 s to get going.
    EXPECT_LE(l.worstStuck, 16.0f) << "car " << i;
  }
  std::printf("figure: %d overtakes, %d resets, %d traffic vehicles, pack of %d at the hairpin\n", overtakes, resets,
              TrafficVehicleCount, bestPack);
  EXPECT_GT(overtakes, 0);
  EXPECT_GT(TrafficVehicleCount, 0);

  // The picture: the hairpin from above, 120 m across.
  const int size = 512;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size), 0xff2f5f2fu);
  const float scale = size / 1200.0f;  // pixels per unit
  auto plot = [&](const Triple& at, int radius, std::uint32_t colour) {
    const int cx = static_cast<int>((at.x - hairpinAt.x) * scale) + size / 2;
    const int cy = size / 2 - static_cast<int>((at.z - hairpinAt.z) * scale);
    for (int y = cy - radius; y <= cy + radius; ++y)
      for (int x = cx - radius; x <= cx + radius; ++x)
        if (x >= 0 && y >= 0 && x < size && y < size) pixels[static_cast<std::size_t>(y * size + x)] = colour;
  };
  for (int i = 0; i < n; ++i) {
    const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(i)];
    const TrackPoint& q1 = Tracks.Points[static_cast<std::size_t>(i) + 1];
    for (float a = 0.0f; a < 1.0f; a += 0.25f)
      for (float l = q.LeftLimit * 0.1f; l <= q.RightLimit * 0.1f; l += 2.0f)
        plot(q.Position * (1.0f - a) + q1.Position * a + q.Orientation.Column(0) * l, 1, 0xff606060u);
  }
  for (int i = 0; i < n; ++i) {
    const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(i)];
    plot(q.Position + q.Orientation.Column(0) * q.RacingLineOffset, 0, 0xffd0d0d0u);
  }
  const std::uint32_t colours[8] = {0xffff2020u, 0xff2080ffu, 0xffffe020u, 0xffff20ffu,
                                    0xff20ffffu, 0xffff8020u, 0xff80ff20u, 0xff8040ffu};
  for (const Triple& v : packTraffic) plot(v, 5, 0xffffffffu);
  for (std::size_t i = 0; i < packCars.size(); ++i) {
    for (float a = -22.0f; a <= 22.0f; a += 2.0f) plot(packCars[i] + packOrient[i].Forward() * a, 4, colours[i]);
    plot(packCars[i] + packOrient[i].Forward() * 22.0f, 2, 0xff000000u);
  }
  if (picture != nullptr) {
    testsupport::SavePicture(picture, size, size, pixels);
    EXPECT_GE(bestPack, 3) << "step " << bestStep;
  }

  // Finished cars line up and stop short of an open track's end.
  if (!Tracks.Closed) {
    for (int s = 0; s < 20 * 60; ++s) Step(kStep, false);
    for (int i = 0; i < CarCount; ++i) {
      EXPECT_LT(Cars[i].Speed, 1.0f) << "car " << i;
      EXPECT_LT(Cars[i].Track.PointIndex, n - 1) << "car " << i;
    }
  }
}

TEST_F(AiRaceTest, EightComputerDriversRaceTheCircuitWithTraffic) {
  const char* env = std::getenv("M42_AI_RACE_LAPS");
  RunRace(1, env != nullptr ? std::atoi(env) : 3, "ai-pack-hairpin");
}

TEST_F(AiRaceTest, EightComputerDriversRaceThroughTheVillageWithTraffic) { RunRace(2, 1, nullptr); }

// A real crash on the circuit: one car runs into the back of another at
// 20 m/s. The contact handler records the crash on both cars (kind 2, the
// other car as partner, strength above the replay limit), and 3 s later the
// crash check asks for the instant replay of it, 2 s before the crash.
TEST_F(AiRaceTest, ARearEndCrashIsRecordedAndAskedToBeReplayed) {
  const Triple start = StartPoint(), dir = StartDirection();
  ASSERT_TRUE(AddCar(0, 1, 1, start, dir));
  ASSERT_TRUE(AddCar(1, 2, 2, start + dir * 150.0f, dir));
  ASSERT_TRUE(Settle(Cars[0], 1));
  for (int i = 0; i < 2; ++i) {
    Cars[i].Race.CrashReplayTimer = -1.0f;
    Cars[i].Race.CrashKind = 0;
  }
  ReplayClock = 40.0f;
  Cars[0].Body.LinearVelocity = dir * 20.0f;
  float hit = -1.0f;
  for (int s = 0; s < 120 && hit < 0.0f; ++s) {
    SetInputs(1, 0, 0, 0);
    SetInputs(2, 0, 0, 1.0f);
    ASSERT_TRUE(StepCars(kDriveStep));
    ReplayClock += kDriveStep;
    if (Cars[0].Race.CrashReplayTimer >= 0.0f) hit = ReplayClock;
  }
  ASSERT_GE(hit, 0.0f) << "no crash within 2 s";
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const CarRaceFields& r = Cars[i].Race;
    EXPECT_EQ(r.CrashKind, 2);
    EXPECT_GE(r.CrashStrength, 150.0f);
    EXPECT_EQ(r.CrashPartner, &Cars[1 - i].Body);
    EXPECT_GE(r.CrashTime, 40.0f);
    EXPECT_LE(r.CrashTime, hit);
    // Between the two cars' positions at the hit (units).
    EXPECT_LT((r.CrashPosition - Cars[0].Position).Length(), 60.0f);
  }
  // The crash check: nothing for 3 s, then the replay is asked for.
  InstantReplay.Cooldown = kInstantReplayCooldown;
  InstantReplayDelay = 0.0f;
  CarRecord& car = Cars[1];
  const float crashTime = car.Race.CrashTime;
  for (int s = 0; s < 170; ++s) CheckCrashReplay(car, kDriveStep);
  EXPECT_EQ(InstantReplayDelay, 0.0f) << "not before 3 s";
  for (int s = 0; s < 20; ++s) CheckCrashReplay(car, kDriveStep);
  EXPECT_EQ(car.Race.CrashReplayTimer, -1.0f);
  EXPECT_EQ(InstantReplayDelay, 2.0f);
  EXPECT_GE(ReplayCameraMode, 8);
  EXPECT_LE(ReplayCameraMode, 13);
  EXPECT_FLOAT_EQ(InstantReplay.StartTime, crashTime - 2.0f);
  InstantReplayDelay = 0.0f;
}

}  // namespace

}  // namespace ai_race_test
