// A car nobody drives stays where the grid put it: the player's car alone on
// the circuit (no computer drivers, no traffic, nothing to push it), no key
// pressed after the start camera's flight, 30 s of race time after the start
// lights went out. In every frame all four wheels stand on the asphalt and the
// car is within 1 m of its grid place, and no reset counts down or fades: the
// game's own resets would put a wandering car back and hide its wandering.
//
// The race runs at 5 frames a second (the frame time's cap): the car bodies
// take the same sub-steps whatever the frame length, and the frames cost less.
#include "ShortRaceSupport.h"

#include "race/sound/RaceSound.h"
#include "vehicles/Cars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace idle_car_flow_test {
namespace {

using namespace raceflow;

constexpr DWORD kIdleFrameMs = 200;
constexpr float kIdleSeconds = 30.0f;
// The farthest the car may stand from its grid place (m).
constexpr float kMostWander = 1.0f;

// The wheels of the car that do not stand on asphalt (off the ground counts).
int WheelsOffAsphalt(const CarRecord& car) {
  int off = 0;
  for (int w = 0; w < 4; ++w)
    if (WheelSoundClass(car, w) != 0) ++off;
  return off;
}

class IdleCarFlow : public ShortRace {};

TEST_F(IdleCarFlow, StaysOnItsGridPlaceWithoutInput) {
  RaceChoice c;
  c.computers = 0;
  c.traffic = false;
  c.track = 1;
  c.laps = 1;
  c.autoReplays = false;
  bool placed = false;
  Triple grid;
  StartShortRace(c, kIdleFrameMs, [&] {
    // The grid has placed the car when the race's first frame ran.
    if (!placed && PlayerCar() >= 0) {
      grid = Cars[PlayerCar()].Body.Position;
      placed = true;
    }
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(placed);
  const CarRecord& car = Cars[PlayerCar()];
  const Triple atLights = car.Body.Position;
  std::printf("grid place (%.2f %.2f %.2f), %.2f m from it when the lights went out\n", grid.x, grid.y, grid.z,
              (atLights - grid).Length());

  float farthest = 0.0f, farthestAt = 0.0f, topSpeed = 0.0f;
  int offFrames = 0, resetFrames = 0;
  float firstOffAt = -1.0f, firstResetAt = -1.0f;
  const int frames = RaceFrames(kIdleSeconds);
  for (int i = 0; i < frames && !HasFatalFailure(); ++i) {
    Frame();
    const float t = static_cast<float>(i + 1) * static_cast<float>(kIdleFrameMs) * 0.001f;
    const float away = (car.Body.Position - grid).Length();
    if (away > farthest) {
      farthest = away;
      farthestAt = t;
    }
    topSpeed = std::max(topSpeed, car.Speed);
    if (WheelsOffAsphalt(car) > 0) {
      ++offFrames;
      if (firstOffAt < 0.0f) firstOffAt = t;
    }
    if (car.Resets.Countdown > 0.0f || car.Resets.Pending) {
      ++resetFrames;
      if (firstResetAt < 0.0f) firstResetAt = t;
    }
  }
  std::printf("farthest %.2f m from the grid place at %.1f s, top speed %.1f km/h, gear %d, clutch %.2f, rpm %.0f\n",
              farthest, farthestAt, topSpeed * 3.6f, car.Gear, car.Clutch, car.Rpm);
  EXPECT_LE(farthest, kMostWander) << "the car left its grid place; farthest at " << farthestAt << " s";
  EXPECT_EQ(offFrames, 0) << "frames with a wheel off the asphalt, the first at " << firstOffAt << " s";
  EXPECT_EQ(resetFrames, 0) << "frames of a reset, the first at " << firstResetAt << " s";
}

}  // namespace
}  // namespace idle_car_flow_test
