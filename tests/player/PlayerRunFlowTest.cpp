// The player's car as a new player drives it: the fixture's scripted driver
// on the keyboard (Up held while the road ahead allows the speed, the arrow
// keys to steer), alone with the traffic, at 1/60 s and at the frame time's
// cap of 0.2 s. The car stays on its wheels (its up axis never below 0.2)
// and finishes with less than 10 % crash damage to its hull and its
// chassis.
//
// The run is a race of the circuit's first section to its finish (about a
// kilometre, ShortRace::CircuitSectionAsOpenTrack); M42_PLAYER_RUN_LAPS=n
// races n laps of the whole circuit instead (minutes under the sanitizers
// for each lap).
#include "ShortRaceSupport.h"

#include "vehicles/Cars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace player_run_flow_test {
namespace {

using namespace raceflow;

// A car whose up axis points lower than this lies on its side or roof.
constexpr float kRolledUp = 0.2f;
// The most crash damage (percent) the run may leave on the hull and chassis.
constexpr float kMostDamage = 10.0f;
// Race time allowed for a lap, or for the circuit's first section (s).
constexpr float kLapSeconds = 200.0f;

int LapsAsked() {
  const char* env = std::getenv("M42_PLAYER_RUN_LAPS");
  return env != nullptr ? std::max(std::atoi(env), 0) : 0;
}

class PlayerCarRun : public ShortRace, public ::testing::WithParamInterface<DWORD> {};

TEST_P(PlayerCarRun, StaysOnItsWheelsWithLittleDamage) {
  const DWORD frameMs = GetParam();
  const int laps = LapsAsked();
  RaceChoice c;
  c.computers = 0;
  c.traffic = true;
  if (laps > 0) {
    c.track = 1;
    c.laps = laps;
  } else {
    CircuitSectionAsOpenTrack();
    ASSERT_FALSE(HasFatalFailure());
    c.track = kCircuitSectionTrack;
    c.laps = 1;
  }
  ScriptedDriver driver(0);
  driver.SetCareful(true);  // traffic on the road
  AddDriver(&driver);
  StartShortRace(c, frameMs);
  ASSERT_FALSE(HasFatalFailure());
  const int player = PlayerCar();
  const CarRecord& car = Cars[player];
  float lowestUp = 1.0f, lowestAt = 0.0f;
  int frames = 0;
  const int most = RaceFrames(kLapSeconds * static_cast<float>(std::max(laps, 1)));
  while (!car.Finished && frames < most && !HasFatalFailure()) {
    Frame();
    ++frames;
    if (car.Resets.Countdown == 0.0f && car.Matrix.Up().y < lowestUp) {
      lowestUp = car.Matrix.Up().y;
      lowestAt = RunClock;
    }
  }
  RemoveDrivers();
  std::printf("frames of %u ms, %s: finished %d after %.1f s of race, lowest up %.2f at %.1f s, hull damage %.1f %%, "
              "chassis damage %.1f %%, %d resets\n",
              static_cast<unsigned>(frameMs), laps > 0 ? (std::to_string(laps) + " laps").c_str() : "first section",
              car.Finished, RunClock, lowestUp, lowestAt, car.Damage, car.Crash.ChassisDamage, driver.Resets());
  EXPECT_TRUE(car.Finished) << "at track point " << car.Track.PointIndex << " after " << frames << " frames";
  EXPECT_GE(lowestUp, kRolledUp) << "the car lay on its side or roof at " << lowestAt << " s";
  EXPECT_LT(car.Damage, kMostDamage);
  EXPECT_LT(car.Crash.ChassisDamage, kMostDamage);
}

// Two suites, so that the two runs go side by side.
INSTANTIATE_TEST_SUITE_P(At60FramesASecond, PlayerCarRun, ::testing::Values(kFrameMs));
INSTANTIATE_TEST_SUITE_P(At5FramesASecond, PlayerCarRun, ::testing::Values(DWORD{200}));

}  // namespace
}  // namespace player_run_flow_test
