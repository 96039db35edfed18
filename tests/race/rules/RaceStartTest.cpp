// The race start: the grid order and places, the walk back of a rolling
// start, the catch-up base, the checkpoint clock, the computer drivers'
// start states, and a restart that lines up the same grid.
#include "race/rules/RaceStart.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/effects/RaceEffects.h"
#include "race/drivers/CarResets.h"
#include "race/EngineCommands.h"
#include "race/rules/Laps.h"
#include "race/rules/Results.h"
#include "race/rules/Standings.h"
#include "race/rules/RulesFixture.h"
#include "vehicles/OpponentMarkers.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

using rulestest::RingSpan;
using rulestest::RingStep;

namespace {

class RaceStartTest : public rulestest::RulesTest {
 protected:
  void Start(int cars) {
    CarCount = cars;
    RaceSetupCopy.RacerCount = cars;
    PrepareRaceStart();
  }
  // Lap coordinate of the car's placed position.
  static float Coordinate(const CarRecord& car) { return car.Track.LineDistance; }
};

TEST_F(RaceStartTest, EqualStartPositionsKeepTheSetUpOrder) {
  const int given[4] = {2, 1, 1, 3};
  for (int i = 0; i < 4; ++i) RaceSetupCopy.Racers[i].StartPosition = given[i];
  Start(4);
  // Racer 1 then racer 2 (both 1), racer 0 (2), racer 3 (3).
  const int expected[4] = {3, 1, 2, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(RaceSetup.Racers[i].StartPosition, expected[i]) << "racer " << i;
    EXPECT_EQ(Cars[i].Race.Place, expected[i]) << "racer " << i;
  }
  // Each later grid place lies further back by the spacing (40 long cars: 40).
  EXPECT_FLOAT_EQ(GridSpacing, 40.0f);
  EXPECT_NEAR(Coordinate(Cars[1]) - Coordinate(Cars[2]), 40.0f, 1.5f);
  EXPECT_NEAR(Coordinate(Cars[2]) - Coordinate(Cars[0]), 40.0f, 1.5f);
}

// The level and lead points of the results count from each start: a restart
// forgets what the race before it gathered.
TEST_F(RaceStartTest, EveryStartForgetsThePlaceAccumulatorsAndResultValues) {
  for (PlaceAccumulator& a : PlaceAccumulators) a.T = a.S = a.L = 5.0;
  Cars[2].Race.TopSpeedReached = 40.0f;
  Start(4);
  for (const PlaceAccumulator& a : PlaceAccumulators) {
    EXPECT_EQ(a.T, 0.0);
    EXPECT_EQ(a.L, 0.0);
  }
  EXPECT_EQ(Cars[2].Race.TopSpeedReached, 0.0f);
}

// The aids on the track that no set-up cell holds: the training guide comes
// from the options' guide option (table 64, row 17, on unless 1), the next
// checkpoint's arrow and the guide fences show, and no lap refills the boost.
TEST_F(RaceStartTest, TrackAidsFollowTheGuideOptionAndShow) {
  VGK::CQ_NDTabelle& options = VGK::TableMapAt(ds_, 64);
  options.TableId = 64;
  VGK::ColumnMapAt(options, 1).Id = 1;
  options.SetRowCount(31);
  for (const int cell : {2, 1, 0, 2}) {
    SCOPED_TRACE(cell);
    VGK::SetCellInt(ds_, 64, 17, 1, cell);
    LoadOptionsFromDataset(ds_);
    RaceSetupCopy.RaceType = kRaceTypeTraining;
    Start(4);
    EXPECT_EQ(RaceSetup.TrainingGuide, cell == 1 ? 0 : 1);
    EXPECT_EQ(RaceSetup.NextCheckpointMarker, 1);
    EXPECT_EQ(GuideFenceOption, 2);
    EXPECT_EQ(RaceRules.BoostRefillPerLap, 0);
    EXPECT_EQ(RaceRules.BoostRefillHumanOnly, 0);
  }
}

TEST_F(RaceStartTest, RestartBringsEliminatedCarsBack) {
  Start(4);
  CarRecord& car = Cars[2];
  car.Race.OutOfRace = 1;
  car.Race.OutReason = 2;
  car.Status |= kCarStatusEliminated;
  car.Ai.Eliminated = 1;
  car.Ai.Trigger23 = 1;
  car.Race.BurningTimer = 3.0f;  // blown up, still burning
  Start(4);
  EXPECT_EQ(car.Race.OutOfRace, 0);
  EXPECT_EQ(car.Race.OutReason, 0);
  EXPECT_EQ(car.Status & kCarStatusEliminated, 0u);
  EXPECT_EQ(car.Ai.Eliminated, 0);
  EXPECT_EQ(car.Ai.Trigger23, 0);
  EXPECT_FALSE(car.Race.BlownUp());
}

// A car off the road when the race is restarted starts the new race on the
// grid with its laps and progress counted from there, not kept as they were
// while it was off the road.
TEST_F(RaceStartTest, RestartCountsTheLapsOfACarThatWasOffTheRoad) {
  Start(4);
  RaceSetup.RaceType = kRaceTypeRace;
  CarRecord& car = Cars[2];
  // A lap and a bit on the road, then into the infield.
  const float grid = Coordinate(car);
  for (float at = grid; at < grid + 1.25f * RingSpan(); at += 0.25f * RingStep()) {
    PutOnRing(car, at);
    UpdateLaps(car);
  }
  ASSERT_GT(car.Race.RaceProgress, RingSpan());
  PutOnRing(car, grid + 1.25f * RingSpan(), -600.0f);
  UpdateRacePhase();
  UpdateLaps(car);
  ASSERT_EQ(car.Race.OffRoadFlag, 1);
  Start(4);
  UpdateLaps(car);
  EXPECT_EQ(car.Race.OffRoadFlag, 0);
  EXPECT_FLOAT_EQ(car.Race.RaceProgress, RaceProgressOf(car));
}

// A car blown up in the race before, or caught in a reset, starts the
// restarted race whole: its explosion sequence can run again and no reset
// lifts it off the grid.
TEST_F(RaceStartTest, RestartForgetsTheDestructionAndAnyRunningReset) {
  Start(4);
  CarRecord& car = Cars[1];
  car.Resets.DestructionStage = 5;
  car.Resets.StageTimer = 3.0f;
  car.Resets.BurnTime = 12.0f;
  Cars[2].Resets.Countdown = 1.2f;
  Cars[2].Resets.Done = 1;
  Cars[2].Resets.OffRoadTimer = 1.0f;
  Cars[2].Ai.StuckTimer = 9.0f;
  Cars[2].Ai.AirTime = 20.0f;
  Start(4);
  EXPECT_EQ(car.Resets.DestructionStage, 0);
  EXPECT_EQ(car.Resets.BurnTime, 0.0f);
  EXPECT_EQ(Cars[2].Resets.Countdown, 0.0f);
  EXPECT_EQ(Cars[2].Resets.Done, 0);
  EXPECT_EQ(Cars[2].Resets.OffRoadTimer, 0.0f);
  EXPECT_EQ(Cars[2].Ai.StuckTimer, 0.0f);
  EXPECT_EQ(Cars[2].Ai.AirTime, 0.0f);
  // Destroyed again in the new race, the sequence starts.
  StartDestruction(car, 0.5f);
  EXPECT_EQ(car.Resets.DestructionStage, 1);
  EXPECT_EQ(car.Resets.StageTimer, -0.5f);
}

TEST_F(RaceStartTest, OneCarStartsBehindTheGridHeadOnTheRightHalf) {
  // A straight open track, points 40 apart: the grid head is the first point
  // reaching 1 x 40 + 120 = 160 (point 4), the start point the same.
  trackfixtures::Install(trackfixtures::Straight(60), false);
  Start(1);
  const CarRecord& car = Cars[0];
  EXPECT_EQ(StartFinishPoints.Start, 4);
  EXPECT_NEAR(Coordinate(car), 160.0f - 120.0f, 0.01f);
  EXPECT_NEAR(car.Track.LateralOffset, 25.0f, 0.01f);  // half the right edge (50), at most 25
  // The finish: the last point at most 1500 before the lap span (58 x 40).
  EXPECT_EQ(StartFinishPoints.Finish, (58 * 40 - 1500) / 40);
  EXPECT_TRUE(car.Status & kCarStatusHeld);
  EXPECT_EQ(car.Gear, 0);
  EXPECT_EQ(RacePhase, 0);
}

TEST_F(RaceStartTest, SecondCarStandsOnTheLeftHalf) {
  trackfixtures::Install(trackfixtures::Straight(60), false);
  Start(2);
  EXPECT_NEAR(Coordinate(Cars[0]), 200.0f - 120.0f, 0.01f);
  EXPECT_NEAR(Coordinate(Cars[1]), 200.0f - 120.0f - 40.0f, 0.01f);
  EXPECT_NEAR(Cars[1].Track.LateralOffset, -25.0f, 0.01f);
}

TEST_F(RaceStartTest, OnAClosedTrackTheGridEndsAtPointZero) {
  Start(1);
  EXPECT_EQ(StartFinishPoints.Start, 0);
  EXPECT_EQ(StartFinishPoints.Finish, -1);
  // 120 along the tangent before point 0 (the ring's chords bend it by a few units).
  EXPECT_NEAR(RingSpan() - Coordinate(Cars[0]), 120.0f, 3.0f);
}

TEST_F(RaceStartTest, RollingStartOnAClosedTrackWalksBackByTheLeadDistance) {
  RaceSetupCopy.RollingStart = 1;
  Start(2);
  EXPECT_FLOAT_EQ(RaceRules.LeadSpeed, 27.8f);
  EXPECT_FLOAT_EQ(RaceRules.LeadDistance, 27.8f * 70.0f);
  // 1946 units back from point 15 uses up five segments of 392.7: point 10.
  const float head = 10 * RingStep();
  EXPECT_NEAR(Coordinate(Cars[0]), head - 120.0f, 3.0f);
  EXPECT_NEAR(Coordinate(Cars[1]), head - 120.0f - GridSpacing, 3.0f);
  const CarRecord& car = Cars[0];
  EXPECT_NEAR(car.Velocity.Dot(car.Matrix.Forward()), 27.8f, 0.01f);
  EXPECT_EQ(car.Gear, 3);
  EXPECT_FLOAT_EQ(car.Throttle, 1.0f);
}

TEST_F(RaceStartTest, SpeedRaceLeadsAtTheSpeedThreshold) {
  RaceSetupCopy.RaceType = kRaceTypeSpeed;
  RaceSetupCopy.SpeedThreshold = 36.0f;
  Start(2);
  EXPECT_NEAR(RaceRules.LeadSpeed, 11.0f, 1e-4f);
  EXPECT_NEAR(RaceRules.LeadDistance, 770.0f, 1e-2f);
}

TEST_F(RaceStartTest, OpponentPerformanceBelowFortyIsTakenAsForty) {
  const struct {
    int performance;
    float base;
  } cases[] = {{20, 0.4f}, {40, 0.4f}, {75, 0.75f}, {120, 1.2f}};
  for (const auto& c : cases) {
    RaceSetupCopy.OpponentPerformance = c.performance;
    Start(3);
    EXPECT_FLOAT_EQ(RaceRules.CatchUpBase, c.base) << c.performance;
    EXPECT_FLOAT_EQ(RaceRules.HoldBack, c.base) << c.performance;
    EXPECT_FLOAT_EQ(Cars[2].Race.PerformanceFactor, c.base) << c.performance;
    EXPECT_NEAR(Cars[2].Race.CatchUpSquares, c.base * c.base * 10.0f, 1e-4f);
  }
}

TEST_F(RaceStartTest, CheckpointTimeByRaceType) {
  const struct {
    int type;
    std::uint8_t fake;
    float seconds;
  } cases[] = {
      {kRaceTypeRace, 0, 60.0f},     {kRaceTypeCheckpoint, 0, 0.0f}, {kRaceTypeWaypoint, 0, 0.0f},
      {kRaceTypeCheckpoint, 1, 60.0f}, {kRaceTypeWaypoint, 1, 60.0f},  {kRaceTypeRally, 0, 60.0f},
  };
  for (const auto& c : cases) {
    RaceSetupCopy.RaceType = c.type;
    RaceSetupCopy.MissionTimeLimit = 600;
    FakeDisplayActive = c.fake;
    Start(2);
    EXPECT_FLOAT_EQ(Cars[1].Race.CheckpointTime, c.seconds) << "type " << c.type << " fake " << int(c.fake);
  }
}

TEST_F(RaceStartTest, ComputerDriverStatesByRaceType) {
  const struct {
    int type;
    int states[4];
    int target;  // of car 1
    int flags[4];
  } cases[] = {
      {kRaceTypeFoxHunt, {2, 3, 3, 3}, 0, {0, 0, 0, 0}},
      {kRaceTypeDestroy, {5, 5, 4, 4}, 0, {1, 1, 1, 1}},
      {kRaceTypeHitCount, {5, 5, 5, 5}, -1, {0, 0, 0, 0}},
      {kRaceTypeStop, {2, 2, 2, 2}, -1, {0, 0, 0, 0}},
      {kRaceTypeContact, {1, 4, 4, 4}, 0, {0, 1, 0, 1}},
      {kRaceTypeSpeed, {0, 4, 4, 4}, 0, {0, 0, 0, 1}},
      {kRaceTypeStopMission, {6, 6, 6, 6}, 0, {0, 0, 0, 0}},
      {kRaceTypeRace, {0, 0, 0, 0}, -1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    RaceSetupCopy.RaceType = c.type;
    RaceSetupCopy.GoalValue[10] = 1;
    Start(4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Cars[i].DriverState, c.states[i]) << "type " << c.type << " car " << i;
      EXPECT_EQ(Cars[i].Race.DriverFlag, c.flags[i]) << "type " << c.type << " car " << i;
    }
    EXPECT_EQ(Cars[1].Race.DriverTarget, c.target) << "type " << c.type;
  }
}

TEST_F(RaceStartTest, RestartLinesUpTheSameGrid) {
  const int given[4] = {4, 2, 3, 1};
  for (int i = 0; i < 4; ++i) RaceSetupCopy.Racers[i].StartPosition = given[i];
  Start(4);
  Triple first[4];
  for (int i = 0; i < 4; ++i) first[i] = Cars[i].Position;
  // The race runs a little: cars move, places change, the set-up is changed.
  for (int i = 0; i < 4; ++i) {
    rulestest::RulesTest::PutOnRing(Cars[i], 500.0f * static_cast<float>(i));
    Cars[i].Race.Place = 4 - i;
    Cars[i].Race.LapsCounter = 2;
  }
  RaceSetup.Racers[0].StartPosition = 1;
  Start(4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR((Cars[i].Position - first[i]).Length(), 0.0f, 1e-3f) << i;
    EXPECT_EQ(RaceSetup.Racers[i].StartPosition, given[i]);
    EXPECT_EQ(Cars[i].Race.LapsCounter, 0);
  }
}

TEST_F(RaceStartTest, SpacingFollowsTheLongestCar) {
  Cars[2].ModelMaxZ = 40.0f;  // 60 long
  Start(3);
  EXPECT_FLOAT_EQ(GridSpacing, 50.0f);
  for (int i = 0; i < 3; ++i) Cars[i].ModelMinZ = Cars[i].ModelMaxZ = 0.0f;
  Start(3);
  EXPECT_FLOAT_EQ(GridSpacing, 20.0f);
}

// A car with a trailer is as long as from its front to the trailer's rear end.
TEST_F(RaceStartTest, ATrailerLengthensItsCarOnTheGrid) {
  TrailerType type;
  type.Hitch = Triple(0.0f, 0.0f, 2.0f);  // metres ahead of the trailer's origin
  CreateTrailer(TrailerInstances[0], type, Cars[1].Body, Triple(0.0f, 0.0f, -2.5f));
  ASSERT_FLOAT_EQ(TrailerInstances[0].RearOffset, -4.5f);
  Cars[1].Params.TrailerInstance = 0;
  const std::int32_t savedCount = TrailerInstanceCount;
  TrailerInstanceCount = 1;
  Start(3);
  // 20 ahead of the car's origin to 45 behind it: 65 long, (65 + 40) / 2.
  EXPECT_FLOAT_EQ(GridSpacing, 52.5f);
  Cars[1].Params.TrailerInstance = -1;
  FreeTrailers();
  TrailerInstanceCount = savedCount;
}

TEST_F(RaceStartTest, MarkersAndTrafficTakeTheSetUpsValues) {
  RaceSetupCopy.RaceType = kRaceTypeContact;
  RaceSetupCopy.MarkerSize = 1.5f;
  RaceSetupCopy.MissionSwitches[1] = 1;
  RaceSetupCopy.TrafficDamping = 3;
  TrafficCountdownEnd = 7.0f;
  Start(2);
  EXPECT_FLOAT_EQ(OpponentMarkerSettings.MarkerScale, 1.5f);
  EXPECT_EQ(OpponentMarkerSettings.Suppress[0], 1);
  EXPECT_EQ(OpponentMarkerSettings.Suppress[1], 0);
  EXPECT_EQ(TrafficFollowLevel, 3);
  EXPECT_FLOAT_EQ(TrafficCountdownEnd, 1.0f);
  EXPECT_EQ(RaceSetup.GoalState[13], 1);
  EXPECT_EQ(RaceSetup.CatchUpSpacing, 2);  // the player starts first
}

}  // namespace
