// The computer drivers steer in every sub-step of a long frame by their
// cars' places across the road: each place is where the car is then, not
// where the frame began (at 0.2 s and 150 km/h that lies 8 m behind, and a
// driver steering by it weaves). Read at each sub-step's drive forces,
// right after the drivers steered, against a fresh query at the car's nose
// (where the race takes a car's place on the track).
#include "ShortRaceSupport.h"

#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <cmath>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace computer_place_test {

namespace {

using namespace raceflow;

int gStaleCar = -1;
float gStalest = 0.0f;  // m across the road
int gSubSteps = 0;
void WatchComputerPlaces(int phase) {
  if (phase != kStepPhaseDriveForces) return;
  ++gSubSteps;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    const CarRecord& car = Cars[i];
    if (!car.Active || CarPlayerSlot(i) >= 0 || car.Resets.Countdown != 0.0f) continue;
    TrackPosition now = car.Track;
    const Triple nose = car.Position + car.Matrix.Forward() * car.ModelMaxZ;
    TrackQuery(now, nose.x, nose.y, nose.z);
    const float off = std::fabs(now.LateralOffset - car.Track.LateralOffset) * 0.1f;
    if (off > gStalest) {
      gStalest = off;
      gStaleCar = i;
    }
  }
}

class ComputerDriverPlace : public ShortRace {
 protected:
  void TearDown() override {
    if (RaceStepPhaseHook == &WatchComputerPlaces) RaceStepPhaseHook = nullptr;
    ShortRace::TearDown();
  }
};

TEST_F(ComputerDriverPlace, AComputerDriverSteersByWhereItsCarIsInEverySubStep) {
  StartShortRace(ThreeComputerDrivers(), 200);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(RaceStepPhaseHook, nullptr);
  gStalest = 0.0f;
  gStaleCar = -1;
  gSubSteps = 0;
  RaceStepPhaseHook = &WatchComputerPlaces;
  // Ten seconds from the start: the pack out of the grid, through the first
  // bends at speed.
  for (int f = 0; f < RaceFrames(10.0f) && !HasFatalFailure(); ++f) Frame();
  RaceStepPhaseHook = nullptr;
  EXPECT_EQ(gSubSteps, RaceFrames(10.0f) * PhysicsSubSteps(0.2f)) << "every frame of 0.2 s runs in its sub-steps";
  EXPECT_LT(gStalest, 0.05f) << "car " << gStaleCar << " steered by a place across the road " << gStalest
                             << " m from where it was";
}

}  // namespace

}  // namespace computer_place_test
