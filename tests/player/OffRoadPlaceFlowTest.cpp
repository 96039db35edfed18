// A player who leaves the road gains no place by it. The keyboard's scripted
// driver takes the player's car through the first lap of the circuit to the
// bend before the hairpin, in fourth place; there the player turns off into
// the infield and drives straight on with the throttle held for 7 s (the
// game puts the car back on the road when it strays too far, a few seconds
// later, and from there it goes straight on again). Deep in the infield the
// car's track point can be one of the hairpin's far side: while the race has
// the car off the road its place never rises, and its progress and the lap
// being counted stay as they were when it left the road.
//
// The car comes into the bend at some 120 km/h: turned in with the throttle
// held it slides along the kerb, its wheels spinning, and turns back with
// the road. The player brakes for half a second with the turn key held, lets
// the car roll round on the turn key alone and opens the throttle once it
// points off the road.
//
// The race runs at 10 frames a second: the car bodies take the same
// sub-steps whatever the frame length, and the frames cost less.
#include "ShortRaceSupport.h"

#include "race/RaceCars.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace off_road_place_flow_test {
namespace {

using namespace raceflow;

constexpr DWORD kOffRoadFrameMs = 100;
// Where the player turns off (a track point in the first lap), how long it
// brakes as it turns in (s), how far it turns from the road's direction
// (radians) and how long it then drives straight on (s): the car leaves the
// road some 3 s after it has turned and is put back some 2.5 s later.
constexpr int kTurnOffPoint = 290;
constexpr float kBrakeSeconds = 0.5f;
constexpr float kTurnAngle = 1.0f;
constexpr float kStraightSeconds = 7.0f;

class OffRoadPlaceFlow : public ShortRace {};

TEST_F(OffRoadPlaceFlow, APlayerOffTheRoadGainsNoPlace) {
  StartShortRace(ThreeComputerDrivers(), kOffRoadFrameMs);
  ASSERT_FALSE(HasFatalFailure());
  const int player = PlayerCar();
  ASSERT_EQ(player, CarOfPort(0));
  const CarRecord& car = Cars[player];
  ScriptedDriver driver(0);
  driver.SetCareful(true);  // traffic on the road
  AddDriver(&driver);
  ASSERT_TRUE(FramesUntil([&] { return car.Race.LapsCounter >= 1 && car.Track.PointIndex >= kTurnOffPoint; },
                          RaceFrames(90.0f)))
      << "the player's car in its first lap at point " << kTurnOffPoint << ": lap " << car.Race.LapsCounter
      << ", point " << car.Track.PointIndex;
  std::printf("at point %d in lap %d after the lights, place %d of %d\n", car.Track.PointIndex, car.Race.LapsCounter,
              car.Race.Place, CarCount);
  EXPECT_GT(car.Race.Place, 1) << "a place to gain";

  // Turn off towards the middle of the track, then straight on.
  driver.SetEnabled(false);
  Triple middle;
  for (int i = 0; i < Tracks.PointCount; ++i) middle += Tracks.Points[static_cast<std::size_t>(i)].Position;
  middle = middle * (1.0f / static_cast<float>(Tracks.PointCount));
  const TrackPoint& at = Tracks.Points[static_cast<std::size_t>(car.Track.PointIndex)];
  const Triple along = at.Orientation.Column(2);
  const SDL_Scancode turn =
      (middle - at.Position).Dot(at.Orientation.Column(0)) > 0.0f ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT;
  PostKey(SDL_SCANCODE_DOWN, true);
  PostKey(turn, true);
  int turning = 0;
  bool braking = true;
  EXPECT_TRUE(FramesUntil(
      [&] {
        if (braking && turning++ == RaceFrames(kBrakeSeconds)) {
          PostKey(SDL_SCANCODE_DOWN, false);
          braking = false;
        }
        return std::acos(std::clamp(car.Matrix.Forward().Dot(along), -1.0f, 1.0f)) >= kTurnAngle;
      },
      RaceFrames(5.0f)))
      << "the car turns off the road";
  if (braking) PostKey(SDL_SCANCODE_DOWN, false);
  PostKey(turn, false);
  PostKey(SDL_SCANCODE_UP, true);
  std::printf("turned off the road's direction by point %d at %.1f m/s\n", car.Track.PointIndex, car.Speed);

  int offRoadFrames = 0, risen = 0, moved = 0, pictures = 0;
  for (int f = 0; f < RaceFrames(kStraightSeconds) && !HasFatalFailure(); ++f) {
    // The flag the lap step of this frame reads: the standings set it at the
    // end of the frame before.
    const bool offRoad = car.Race.OffRoadFlag != 0;
    const int place = car.Race.Place, point = car.Track.PointIndex;
    const float progress = car.Race.RaceProgress;
    const int counting = car.Race.LapCounting;
    if (offRoad && offRoadFrames == RaceFrames(1.0f) && pictures++ == 0) {
      // A second off the road: the place board as the player sees it.
      QuickFrames(false);
      Frame();
      Picture("race-off-road-place");
      QuickFrames(true);
    } else {
      Frame();
    }
    if (!offRoad) continue;
    ++offRoadFrames;
    if (car.Race.Place < place) {
      ++risen;
      ADD_FAILURE() << "off the road the player rose from place " << place << " to " << car.Race.Place
                    << ", its track point from " << point << " to " << car.Track.PointIndex;
    }
    if (car.Race.RaceProgress != progress || car.Race.LapCounting != counting) ++moved;
  }
  PostKey(SDL_SCANCODE_UP, false);
  std::printf("%d frames off the road, %d with a place gained, %d with the progress moved\n", offRoadFrames, risen,
              moved);
  EXPECT_GE(offRoadFrames, RaceFrames(1.0f)) << "the car was off the road";
  EXPECT_EQ(risen, 0);
  EXPECT_EQ(moved, 0) << "frames off the road in which the progress or the lap being counted moved";
}

}  // namespace
}  // namespace off_road_place_flow_test
