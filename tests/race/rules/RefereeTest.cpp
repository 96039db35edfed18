// The referee on the 16-point ring with plain car records: penalty points
// (hard contacts, ramming, cutting the track), the knock-out, the speed
// count, the elimination delay, the out reasons of a destroyed car, the boost
// refill and the mission rules' limits (goal 10's car count, the speed race's
// goal point).
#include "race/rules/Referee.h"
#include "race/rules/CarWear.h"

#include "race/RaceCars.h"
#include "race/RaceSession.h"
#include "race/rules/Laps.h"
#include "race/rules/Results.h"
#include "race/rules/Standings.h"
#include "race/state/RaceState.h"
#include "race/rules/RulesFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using rulestest::RingStep;

namespace {

class RefereeTest : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    RaceRules = RaceRulesState{};
    RaceRules.StuntScoring = 1;
    RaceRules.CarsInRace = CarCount;
    RaceReleased = 1;
    PlayerOut = 0;
    GoalMarkerPlace = GoalMarkerPlaceRecord{};
    for (int i = 0; i < kMaxCars; ++i) {
      Cars[i].HitCounters = CarHitCounterRecord{};
      Cars[i].Crash = CarCrashRecord{};
      Cars[i].Resets = CarResetRecord{};
      Cars[i].Ai = CarDriverRecord{};
      Cars[i].DistanceDriven = 0;
      Cars[i].Grip = 1.0f;
      Cars[i].Velocity = Triple();
      Cars[i].Active = 1;
      Cars[i].Visible = 0;
      Cars[i].BoostReserve = 0;
      Cars[i].Drive = CarDriveState{};
      for (auto& t : Cars[i].Race.ContactTimers) t = 0.0f;
      // Spread over the ring, on the road.
      PutOnRing(Cars[i], RingStep() * static_cast<float>(i));
      Cars[i].Race.PreviousTrack = Cars[i].Track;
      RaceCars[i] = RaceCarRecord{};
    }
  }
  void TearDown() override {
    RaceReleased = 0;
    RulesTest::TearDown();
  }
  static void Step(CarRecord& car, int steps = 1) {
    for (int k = 0; k < steps; ++k) Referee(car);
  }
};

// The contact clock past 2 s scores the sum of the hard contacts since.
TEST_F(RefereeTest, HardContactsScoreMissGeschick) {
  const struct {
    float sum;
    int points;
  } cases[] = {{20.0f, 0}, {27.9f, 1}, {28.0f, 2}, {36.0f, 3}, {44.0f, 4}, {300.0f, 4}};
  for (const auto& c : cases) {
    for (int wall = 0; wall < 2; ++wall) {
      CarRecord& car = Cars[1];
      RaceSetup.Racers[1].MissGeschickPunkte = 0;
      car.Race.ContactTimers[0] = car.Race.ContactTimers[1] = 2.5f;
      (wall ? car.Race.WallStrength : car.Race.CarStrength) = c.sum;
      Step(car);
      EXPECT_EQ(RaceSetup.Racers[1].MissGeschickPunkte, c.points) << c.sum << (wall ? " wall" : " car");
      EXPECT_EQ(wall ? car.Race.WallStrength : car.Race.CarStrength, 0.0f);
    }
  }
}

TEST_F(RefereeTest, ContactsAreScoredOnlyTwoSecondsAfterTheLast) {
  CarRecord& car = Cars[1];
  car.Race.ContactTimers[1] = 1.0f;  // two steps of 0.05 s x 2 per step: 1.2 s
  car.Race.WallStrength = 50.0f;
  Step(car, 2);
  EXPECT_EQ(RaceSetup.Racers[1].MissGeschickPunkte, 0);
  EXPECT_EQ(car.Race.WallStrength, 50.0f);
}

TEST_F(RefereeTest, WallPenaltySwitchedOffKeepsCarContacts) {
  RaceRules.NoWallPenalty = 1;
  CarRecord& car = Cars[1];
  car.Race.ContactTimers[0] = car.Race.ContactTimers[1] = 2.5f;
  car.Race.WallStrength = 44.0f;
  car.Race.CarStrength = 44.0f;
  Step(car);
  EXPECT_EQ(RaceSetup.Racers[1].MissGeschickPunkte, 4);  // the car contacts only
  EXPECT_EQ(car.Race.WallStrength, 0.0f);
}

// Car 1 ran into the back (or side) of car 0; judged 2 s later, when car 1
// itself has not been hit from behind by car 0 for more than 4 s.
TEST_F(RefereeTest, RammingScoresUnfair) {
  const struct {
    float strength, victimTimer;
    int points;
  } cases[] = {{7.9f, 5.0f, 0}, {8.0f, 5.0f, 1}, {16.0f, 5.0f, 2}, {64.0f, 5.0f, 4},
               {5000.0f, 5.0f, 4}, {64.0f, 3.0f, 0}};
  for (const auto& c : cases) {
    for (int side = 0; side < 2; ++side) {
      CarRecord& car = Cars[1];
      CarHitCounterRecord& h = car.HitCounters;
      h = CarHitCounterRecord{};
      for (int o = 0; o < kMaxCars; ++o) h.RearTimer[o] = h.SideTimer[o] = h.FromBehindTimer[o] = 10.0f;
      RaceSetup.Racers[1].AntiFairnessPunkte = 0;
      (side ? h.SideTimer[0] : h.RearTimer[0]) = 1.98f;
      (side ? h.SideStrength[0] : h.RearStrength[0]) = c.strength;
      h.FromBehindTimer[0] = c.victimTimer;
      Step(car);
      EXPECT_EQ(RaceSetup.Racers[1].AntiFairnessPunkte, c.points) << c.strength << " side " << side;
    }
  }
}

TEST_F(RefereeTest, RamsOnSeveralCarsAreCappedAtFourPerStep) {
  CarRecord& car = Cars[1];
  CarHitCounterRecord& h = car.HitCounters;
  for (int o = 0; o < kMaxCars; ++o) h.RearTimer[o] = h.SideTimer[o] = h.FromBehindTimer[o] = 10.0f;
  for (int o : {0, 2, 3}) {
    h.RearTimer[o] = 1.98f;
    h.RearStrength[o] = 32.0f;  // 3 each
  }
  Step(car);
  EXPECT_EQ(RaceSetup.Racers[1].AntiFairnessPunkte, 4);
}

// Off the road for `steps` steps of 0.125 s at 20 m/s, back on the road further along.
class ShortcutTest : public RefereeTest {
 protected:
  int Cut(float gainedUnits, int steps = 8) {
    CarRecord& car = Cars[1];
    // Across track point 2: the points passed weigh the road's time.
    const float start = RingStep() * 2.0f - gainedUnits * 0.5f;
    RaceSetup.Racers[1].MogelPunkte = 0;
    RaceFrameTime = 0.125f;
    for (int k = 0; k < steps; ++k) {
      PutOnRing(car, start + gainedUnits * static_cast<float>(k) / static_cast<float>(steps), 300.0f);
      car.DistanceDriven += 2.5f;
      car.Speed = 20.0f;
      Step(car);
    }
    PutOnRing(car, start + gainedUnits);
    Step(car);
    return RaceSetup.Racers[1].MogelPunkte;
  }
  // Bends of 10 m radius and a car without grip: the road is slow, about
  // 1 m/s, so even a short cut is worth a lot.
  void SlowRoad() {
    for (TrackPoint& p : Tracks.Points) p.CurveRadius = 10.0f;
    Cars[1].Grip = 0.01f;
  }
};

TEST_F(ShortcutTest, ACutThatGainsScoresMogel) {
  // 78.5 m along the track in 1 s at 20 m/s: the road would have taken 3.9 s.
  EXPECT_EQ(Cut(RingStep() * 2.0f), 4);
}

TEST_F(ShortcutTest, PointsAreCappedAtTen) {
  SlowRoad();
  EXPECT_EQ(Cut(RingStep() * 2.0f), 10);
}

TEST_F(ShortcutTest, AGainUnderOneMetreScoresNothing) {
  SlowRoad();
  EXPECT_EQ(Cut(9.9f, 2), 0);
  EXPECT_EQ(Cut(11.0f, 2), 1);  // 1.1 m in 0.25 s where the road takes 1.1 s
}

TEST_F(ShortcutTest, ShortOrSlowExcursionsAreNoCut) {
  SlowRoad();
  EXPECT_EQ(Cut(RingStep(), 1), 0);  // 0.125 s off the road
}

TEST_F(ShortcutTest, TheTestTrackHasNoShortcutRule) {
  RaceRules.NoShortcutRule = 1;
  EXPECT_EQ(Cut(RingStep() * 2.0f), 0);
}

// Knock-out with 6 racers: the last car goes when its laps counter leaves
// it behind (place > racers - laps counter + 1).
TEST_F(RefereeTest, KnockOutTakesTheLastCarEachLap) {
  RaceSetup.RaceType = kRaceTypeKnockOut;
  RaceSetup.RacerCount = 6;
  CarCount = 6;
  RaceRules.CarsInRace = 6;
  for (int i = 0; i < 6; ++i) Cars[i].Race.Place = i + 1;
  const struct {
    int car, lapsCounter;
    bool out;
  } rounds[] = {{5, 1, false}, {5, 2, true}, {4, 2, false}, {4, 3, true}, {3, 3, false}, {3, 4, true}};
  int left = 6;
  for (const auto& r : rounds) {
    CarRecord& car = Cars[r.car];
    car.Race.LapsCounter = car.Race.LapCounting = r.lapsCounter;
    Step(car, 2);  // the decision, then the out byte
    EXPECT_EQ(car.Race.OutOfRace != 0, r.out) << "car " << r.car << " counter " << r.lapsCounter;
    if (!r.out) continue;
    --left;
    EXPECT_EQ(car.Race.OutReason, kOutKnockedOut);
    EXPECT_NE(car.Status & kCarStatusEliminated, 0u);
    EXPECT_EQ(RaceRules.CarsInRace, left);
    EXPECT_EQ(RaceCars[r.car].OutOfRace, 1);
    EXPECT_EQ(RaceCars[r.car].OutReason, kOutKnockedOut);
  }
  // The leader is never the last car in the race.
  Cars[0].Race.LapsCounter = 4;
  Step(Cars[0], 2);
  EXPECT_EQ(Cars[0].Race.OutOfRace, 0);
}

TEST_F(RefereeTest, SpeedCountNeedsHalfASecondThenFiveMore) {
  RaceSetup.TargetMission = 1;
  RaceSetup.GoalEnabled[5] = 1;
  RaceSetup.GoalSpeed = 100;
  RaceFrameTime = 0.125f;
  CarRecord& car = Cars[0];
  car.Status |= 0xfu;  // all four wheels down
  car.Drive.DisplayedSpeed = 120;
  Step(car, 3);
  EXPECT_EQ(car.Race.SpeedGoalCount, 0);
  Step(car);
  EXPECT_EQ(car.Race.SpeedGoalCount, 1);
  EXPECT_EQ(car.Race.SpeedGoalTime, -4.5f);
  Step(car, 39);
  EXPECT_EQ(car.Race.SpeedGoalCount, 1);
  Step(car);
  EXPECT_EQ(car.Race.SpeedGoalCount, 2);
  // Too slow, or a wheel in the air: the timer starts again.
  Step(car, 2);
  car.Drive.DisplayedSpeed = 99;
  Step(car);
  EXPECT_EQ(car.Race.SpeedGoalTime, 0.0f);
  car.Drive.DisplayedSpeed = 120;
  Step(car, 2);
  car.Status &= ~0x8u;
  Step(car);
  EXPECT_EQ(car.Race.SpeedGoalTime, 0.0f);
  EXPECT_EQ(car.Race.SpeedGoalCount, 2);
}

TEST_F(RefereeTest, EliminationWaitsForItsDelay) {
  RaceFrameTime = 0.25f;
  CarRecord& car = Cars[2];
  StartElimination(car, 1, kOutTimeRanOut, 1.0f);
  Step(car, 3);
  EXPECT_EQ(car.Race.OutOfRace, 0);
  EXPECT_EQ(RaceRules.CarsInRace, 4);
  Step(car);
  EXPECT_EQ(car.Race.OutOfRace, 1);
  EXPECT_EQ(car.Race.OutFlag, 1);
  EXPECT_EQ(RaceRules.CarsInRace, 3);
  EXPECT_EQ(car.Ai.Eliminated, 1);
  // Out stays out: a later decision changes nothing, nor is it counted twice.
  StartElimination(car, 0, kOutKnockedOut, 0.0f);
  Step(car, 2);
  EXPECT_EQ(car.Race.OutReason, kOutTimeRanOut);
  EXPECT_EQ(RaceRules.CarsInRace, 3);
}

TEST_F(RefereeTest, DestroyedCarsOutReasons) {
  const struct {
    int raceType;
    bool crashed;
    float engineBefore;
    int reason;
    float engineAfter, bodyAfter;
  } cases[] = {
      {kRaceTypeRace, false, 100.0f, kOutEngineFailure, 100.0f, 0.0f},
      {kRaceTypeRace, true, 0.0f, kOutDestroyed, 100.0f, 100.0f},
      {kRaceTypeSpeed, false, 0.0f, kOutSpeedRaceFailed, 100.0f, 100.0f},
      {kRaceTypeSpeed, false, 100.0f, kOutEngineFailure, 100.0f, 0.0f},
      {kRaceTypeDestroy, true, 30.0f, kOutDestroyed, 100.0f, 100.0f},
  };
  for (const auto& c : cases) {
    RaceSetup.RaceType = c.raceType;
    CarRecord& car = Cars[1];
    car.Race = CarRaceFields{};
    car.Damage = 0;
    car.Crash.EngineDamage = c.engineBefore;
    DestroyCar(car, c.crashed);
    EXPECT_EQ(car.Race.OutReason, c.reason) << c.raceType << " " << c.crashed;
    EXPECT_EQ(car.Crash.EngineDamage, c.engineAfter) << c.raceType;
    EXPECT_EQ(car.Damage, c.bodyAfter) << c.raceType;
    EXPECT_EQ(car.Race.BurningTimer, 8.0f);
    // Once per car.
    DestroyCar(car, !c.crashed);
    EXPECT_EQ(car.Race.OutReason, c.reason);
  }
}

TEST_F(RefereeTest, DestroyedOpponentGetsTheMessageInTheDestroyRace) {
  RaceSetup.RaceType = kRaceTypeDestroy;
  DestroyCar(Cars[2], true);
  EXPECT_STREQ(Cars[2].Resets.Message, "Gegner zerst\xF6rt");
  DestroyCar(Cars[0], true);  // the human player
  EXPECT_STREQ(Cars[0].Resets.Message, "");
  RaceSetup.RaceType = kRaceTypeRace;
  DestroyCar(Cars[3], true);
  EXPECT_STREQ(Cars[3].Resets.Message, "");
}

TEST_F(RefereeTest, BoostRefillsAtHalfAPerSecond) {
  RaceSetup.BoostAmount = 1.0f;
  RaceFrameTime = 0.125f;
  CarRecord& car = Cars[0];
  car.BoostReserve = 0.2f;
  RefillBoost(car);
  UpdateBoostRefill(car);
  EXPECT_NEAR(car.BoostReserve, 0.2625f, 1e-5f);
  for (int k = 0; k < 20; ++k) UpdateBoostRefill(car);
  EXPECT_NEAR(car.BoostReserve, 1.0f, 1e-5f);
  EXPECT_EQ(car.Race.BoostRefillTimer, 0.0f);
  // Without a boost amount the race has no refill.
  RaceSetup.BoostAmount = 0.0f;
  car.BoostReserve = 0.0f;
  RefillBoostTo(car, 0.5f);
  UpdateBoostRefill(car);
  EXPECT_EQ(car.BoostReserve, 0.0f);
}

// Goal 10 asks for more opponents than the race has: all of them count.
TEST_F(RefereeTest, DestroyGoalLargerThanTheFieldCountsTheCarsThereAre) {
  RaceSetup.RaceType = kRaceTypeDestroy;
  RaceSetup.TargetMission = 1;
  RaceSetup.GoalValue[10] = 10;
  for (int i = 1; i < 4; ++i) Cars[i].Race.OutOfRace = 1;
  Cars[3].Race.OutOfRace = 0;
  Step(Cars[0]);
  EXPECT_EQ(RaceRules.MissionEnded, 0);
  EXPECT_EQ(RaceCars[0].MissionEnded, 0);
  Cars[3].Race.OutOfRace = 1;
  Step(Cars[0]);
  EXPECT_EQ(RaceRules.MissionEnded, 1);
  // The player car's own byte, which its out notice and goal marker read.
  EXPECT_EQ(RaceCars[0].MissionEnded, 1);
  EXPECT_EQ(RaceCars[1].MissionEnded, 0);
  EXPECT_EQ(Cars[0].Race.Place, 1);
  EXPECT_EQ(Cars[0].Race.LapCounting, RaceSetup.Laps + 1);
}

// The mission ends while the player's car stands far off the road: the lap
// rule, which counts nothing off the road, still finishes it in that step.
TEST_F(RefereeTest, AMissionEndedOffTheRoadFinishesThePlayer) {
  RaceSetup.RaceType = kRaceTypeDestroy;
  RaceSetup.TargetMission = 1;
  RaceSetup.Laps = 1;
  RacePhase = 1;
  RaceRules.CountdownShown = 1;
  CarRecord& player = Cars[0];
  player.Race.LapsCounter = 1;
  PutOnRing(player, RingStep() * 0.5f, -900.0f);
  UpdateRacePhase();
  ASSERT_EQ(player.Race.OffRoadFlag, 1) << "the standings set the flag far beyond the road's edge";
  for (int i = 1; i < 4; ++i) Cars[i].Race.OutOfRace = 1;
  Step(player);
  EXPECT_EQ(RaceRules.MissionEnded, 1);
  EXPECT_NE(player.Status & kCarStatusFinished, 0u) << "the race ends with the mission";
}

TEST_F(RefereeTest, StopMissionStopsAnOpponentAfterTheMissionTime) {
  RaceSetup.RaceType = kRaceTypeStop;
  RaceSetup.MissionParameter = 1.0f;
  RaceFrameTime = 0.25f;
  CarRecord& player = Cars[0];
  CarRecord& other = Cars[1];
  Cars[2].Race.OutOfRace = Cars[3].Race.OutOfRace = 1;
  other.Position = player.Position + Triple(50.0f, 0.0f, 0.0f);
  other.Race.LapsCounter = 1;
  other.Speed = 0.5f;
  other.Throttle = 1.0f;
  Step(player, 4);
  EXPECT_EQ(other.Race.OutReason, 0);
  EXPECT_EQ(other.Throttle, 0.0f);
  Step(player);
  EXPECT_EQ(other.Race.OutReason, kOutStopped);
  Step(other);
  Step(player);
  EXPECT_EQ(RaceRules.MissionEnded, 1);
}

TEST_F(RefereeTest, SpeedRaceGoalPointBeyondTheTrack) {
  RaceSetup.RaceType = kRaceTypeSpeed;
  RaceSetup.SpeedThreshold = 0.0f;
  CarRecord& car = Cars[0];
  RaceSetup.SpeedValue = 5;
  Step(car);
  ASSERT_EQ(GoalMarkerPlace.Placed, 1);
  RaceSetup.GoalState[13] = 1;
  EXPECT_NEAR((GoalMarkerPlace.Position - Tracks.Points[5].Position).Length(), 0.0f, 1e-3f);
  for (int point : {16, 1000, -1}) {
    RaceSetup.SpeedValue = point;
    Step(car);
    EXPECT_EQ(GoalMarkerPlace.Placed, 0) << point;
  }
  EXPECT_EQ(RaceSetup.GoalState[13], 0) << "the goal cannot be reached";
  // Through the trap with no marker to be inside: the car is destroyed.
  car.Race.SpeedTrapFlag = 1;
  Step(car);
  EXPECT_EQ(car.Resets.DestructionStage, 1);
  EXPECT_NE(car.Status & kCarStatusEliminated, 0u);
  EXPECT_EQ(RaceRules.SpeedTrapPassed, 0);
}

TEST_F(RefereeTest, SpeedRaceTooSlowForThreeStepsDestroys) {
  RaceSetup.RaceType = kRaceTypeSpeed;
  RaceSetup.SpeedValue = 5;
  RaceSetup.SpeedThreshold = 50.0f;
  CarRecord& car = Cars[0];
  car.Speed = 49.6f / 3.6f;  // rounds to 50 km/h: fast enough
  Step(car, 5);
  EXPECT_EQ(car.Resets.DestructionStage, 0);
  car.Speed = 49.4f / 3.6f;
  Step(car, 2);
  EXPECT_EQ(car.Resets.DestructionStage, 0);
  Step(car);
  EXPECT_EQ(car.Resets.DestructionStage, 1);
}


TEST_F(RefereeTest, TimedRacesEndWhenTheCheckpointTimeRunsOut) {
  const struct {
    int raceType;
    int stepsToOut;  // after the time ran out
  } cases[] = {{kRaceTypeWaypoint, 1}, {kRaceTypeWaypointCourse, 8}, {kRaceTypeCheckpoint, 1}};
  RaceFrameTime = 0.125f;
  for (const auto& c : cases) {
    RaceSetup.RaceType = c.raceType;
    CarRecord& car = Cars[1];
    car.Race = CarRaceFields{};
    car.Status = 0;
    car.Race.LapsCounter = car.Race.LapCounting = 1;
    car.Race.CheckpointTime = 0.2f;
    RaceRules.CarsInRace = 4;
    Step(car);
    EXPECT_EQ(car.Race.OutReason, 0) << c.raceType;
    Step(car);  // 0.075 - 0.125: ran out
    EXPECT_EQ(car.Race.OutReason, kOutTimeRanOut) << c.raceType;
    EXPECT_NE(car.Status & kCarStatusEliminated, 0u) << c.raceType;
    Step(car, c.stepsToOut - 1);
    EXPECT_EQ(car.Race.OutOfRace, 0) << c.raceType;
    Step(car);
    EXPECT_EQ(car.Race.OutOfRace, 1) << c.raceType;
  }
}

TEST_F(RefereeTest, OpponentsBeyondTheDamageLimitAreDestroyed) {
  RaceSetup.TargetMission = 1;
  RaceSetup.GoalEnabled[11] = 1;
  RaceSetup.MissionSwitches[1] = 1;
  RaceSetup.GoalValue[11] = 50;
  // The overall damage is at least the engine's (the other channels weigh
  // in through their product).
  Cars[1].Crash.EngineDamage = 50.9f;  // counts as 50: not beyond
  Cars[2].Crash.EngineDamage = 51.0f;
  Cars[0].Crash.EngineDamage = 90.0f;  // the human player is no opponent
  // Damage taken earlier: the wear's rate limit leaves it as it is.
  for (int i = 0; i < 3; ++i) Cars[i].Wear.Channels[kChannelEngine].Previous = Cars[i].Crash.EngineDamage;
  for (int i = 0; i < 3; ++i) Step(Cars[i]);
  EXPECT_EQ(Cars[1].Resets.DestructionStage, 0);
  EXPECT_EQ(Cars[2].Resets.DestructionStage, 1);
  EXPECT_NE(Cars[2].Status & kCarStatusEliminated, 0u);
  EXPECT_EQ(Cars[0].Resets.DestructionStage, 0);
  // Without the mission's switch the limit does not apply.
  RaceSetup.MissionSwitches[1] = 0;
  Cars[3].Crash.EngineDamage = 99.0f;
  Cars[3].Wear.Channels[kChannelEngine].Previous = 99.0f;
  Step(Cars[3]);
  EXPECT_EQ(Cars[3].Resets.DestructionStage, 0);
}

TEST_F(RefereeTest, LastSafePositionAfterASecondOfCleanStraightDriving) {
  RaceFrameTime = 0.125f;
  CarRecord& car = Cars[1];
  car.Status |= 0xfu;
  car.Speed = 15.0f;
  car.Velocity = car.Matrix.Column(2) * 15.0f;
  car.Race.ContactTimers[1] = 1.0f;
  car.Resets.SafePosition = Triple(1.0f, 2.0f, 3.0f);
  Step(car, 8);  // 1.0 s: not yet more than a second
  EXPECT_EQ(car.Resets.SafePosition.x, 1.0f);
  Step(car);
  EXPECT_EQ(car.Resets.SafePosition.x, car.Position.x);
  EXPECT_EQ(car.Resets.SafePosition.z, car.Position.z);
  // Sliding sideways, or just off a wall: the time starts again.
  car.Resets.SafePosition = Triple(1.0f, 2.0f, 3.0f);
  car.Velocity = car.Matrix.Column(0) * 15.0f;
  Step(car);
  car.Velocity = car.Matrix.Column(2) * 15.0f;
  Step(car, 8);
  EXPECT_EQ(car.Resets.SafePosition.x, 1.0f);
}


// The fox (start position 1) out of the lead for the mission time and a
// second decides the hunt; the player's race ends with it.
TEST_F(RefereeTest, FoxHuntIsDecidedWhenTheFoxLosesTheLead) {
  UseDataSet();
  VGK::SetCellText(ds_, 9, 573, 1, "hunter");
  VGK::SetCellText(ds_, 9, 574, 1, "fox");
  for (int playerIsFox = 0; playerIsFox < 2; ++playerIsFox) {
    RaceRules = RaceRulesState{};
    RaceRules.CarsInRace = 4;
    FoxHuntDecided = 0;
    RaceSetup.RaceType = kRaceTypeFoxHunt;
    RaceSetup.MissionParameter = 1.0f;
    RaceSetup.GoalState[13] = 1;
    RaceFrameTime = 0.125f;
    const int fox = playerIsFox ? 0 : 1;
    for (int i = 0; i < 4; ++i) {
      Cars[i].Race = CarRaceFields{};
      Cars[i].Status = 0;
      Cars[i].Finished = 0;
      Cars[i].Resets.Message[0] = 0;
      RaceSetup.Racers[i].StartPosition = i == fox ? 1 : (i == 0 ? fox + 1 : i + 1);
      Cars[i].Race.Place = i + 1;
    }
    Cars[fox].Race.Place = 2;
    Cars[fox == 0 ? 1 : 0].Race.Place = 1;
    Step(Cars[0], 15);  // 1.875 s
    EXPECT_EQ(RaceRules.FoxDecided, 0) << playerIsFox;
    Step(Cars[0]);
    EXPECT_EQ(RaceRules.FoxDecided, 1) << playerIsFox;
    EXPECT_EQ(FoxHuntDecided, 1);
    EXPECT_STREQ(Cars[0].Resets.Message, playerIsFox ? "fox" : "hunter");
    EXPECT_EQ(RaceRules.FoxPlace, playerIsFox ? 2 : 1);
    EXPECT_EQ(RaceRules.MissionEnded, 1);
    for (int i = 0; i < 4; ++i) EXPECT_NE(Cars[i].Status & kCarStatusFinished, 0u) << i;
  }
  FoxHuntDecided = 0;
}

TEST_F(RefereeTest, FoxInTheLeadKeepsTheHuntGoing) {
  RaceSetup.RaceType = kRaceTypeFoxHunt;
  RaceSetup.MissionParameter = 1.0f;
  RaceSetup.GoalState[13] = 1;
  Cars[1].Race.Place = 1;  // the fox (start position 2 is the player's)
  RaceSetup.Racers[0].StartPosition = 2;
  RaceSetup.Racers[1].StartPosition = 1;
  Step(Cars[0], 100);
  EXPECT_EQ(RaceRules.FoxDecided, 0);
  EXPECT_EQ(RaceRules.MissionEnded, 0);
}

}  // namespace

namespace {

// A car put on the track gets about two seconds of grace; the referee lets
// the timer run out and only then drops the flag.
TEST_F(RefereeTest, APlacedCarKeepsItsGraceForTwoSeconds) {
  CarRecord& car = Cars[1];
  RaceFrameTime = 0.05f;
  PlaceCar(car.Matrix, car, 0, car.Position.x, car.Position.y, car.Position.z, car.Track.PointIndex);
  Step(car, 20);  // 1 s
  EXPECT_EQ(car.Race.ResetGraceFlag, 1);
  EXPECT_NEAR(car.Race.ResetGraceTimer, 0.99f, 1e-3f);
  Step(car, 21);  // 2.05 s
  EXPECT_EQ(car.Race.ResetGraceFlag, 0);
  EXPECT_LE(car.Race.ResetGraceTimer, 0.0f);
}

}  // namespace

namespace {

// The referee's mission rules a player meets: the contact mission's zone and
// hand-over, the rule that only the player may finish, the speed trap's
// marker and the fox hunt's end.
class MissionRulesTest : public RefereeTest {
 protected:
  void SetUp() override {
    RefereeTest::SetUp();
    RaceSetup.PlayerRacer = 0;
    ContactHandOverDone = 0;
    // A 20 x 40 car and a 30 x 60 marker of size 1.5: scale 1 on both axes
    // (half widths 10 / 15 x 1.5, lengths 40 / 30 halved x 1.5).
    GoalMarkerBounds = GateBoxBounds{-15.0f, 15.0f, -30.0f, 30.0f};
    RaceSetup.MarkerSize = 1.5f;
  }
  void TearDown() override {
    GoalMarkerBounds = GateBoxBounds{};
    ContactHandOverDone = 0;
    PlayerCarIndex = CameraCarIndex = 0;
    FoxHuntDecided = 0;
    RefereeTest::TearDown();
  }
  // Puts the car at `at` facing along `axes`, with its track state there.
  static void Place(CarRecord& car, const Triple& at, const Matrix3& axes) {
    car.Position = at;
    car.Matrix = axes;
    TrackQuery(car.Track, at.x, at.y, at.z);
  }
};

// Behind the target car, inside its zone, for the mission time: the switch
// timer starts, and its second second hands the controls to the next car.
// Beside the zone nothing starts.
TEST_F(MissionRulesTest, ContactZoneStartsTheSwitchThatHandsTheControlsOver) {
  RaceSetup.RaceType = kRaceTypeContact;
  RaceSetup.MissionParameter = 1.0f;
  RaceFrameTime = 0.0625f;  // 16 steps a second, exactly
  CarRecord& player = Cars[0];
  CarRecord& target = Cars[1];
  target.DriverState = 1;
  // The zone behind the target: the marker's length at scale 1, half the
  // target's length and 3 units behind its middle.
  const Triple zone = target.Position - target.Matrix.Column(2) * 83.0f;
  for (float sideways : {20.0f, 0.0f}) {
    SCOPED_TRACE(sideways);
    RaceRules.CarSwitchTimer = -1.0f;
    player.Race.ContactZoneTime = 0.0f;
    Place(player, zone + target.Matrix.Column(0) * sideways, target.Matrix);
    Step(player, 15);  // 0.9375 s
    EXPECT_FALSE(RaceRules.CarSwitchTimer > 0.0f);
    Step(player);
    if (sideways != 0.0f) {
      EXPECT_FALSE(RaceRules.CarSwitchTimer > 0.0f) << "half out of the zone";
      EXPECT_EQ(player.Race.ContactZoneTime, 0.0f);
    }
  }
  ASSERT_EQ(RaceRules.CarSwitchTimer, 2.0f);
  for (int k = 0; k < 15; ++k) UpdateCarSwitchTimer();
  EXPECT_EQ(PlayerCarIndex, 0) << "1.0625 s left";
  UpdateCarSwitchTimer();
  EXPECT_EQ(PlayerCarIndex, 1);
  EXPECT_EQ(RaceSetup.PlayerRacer, 1);
  EXPECT_EQ(CameraCarIndex, 1);
  EXPECT_EQ(RaceRules.HandOver, 1);
  EXPECT_EQ(target.InputPort, 1) << "the player's pad drives the new car";
  EXPECT_EQ(player.InputPort, -1);
  // Handed over, the zone starts nothing more.
  Place(Cars[1], zone, target.Matrix);
  RaceRules.CarSwitchTimer = -1.0f;
  Step(Cars[1], 40);
  EXPECT_FALSE(RaceRules.CarSwitchTimer > 0.0f);
}

// The target's boxes: the contact box (type 23) hands over at once, the
// player's old car finished and out; the destroy box (type 22) blows the
// target up.
TEST_F(MissionRulesTest, ContactBoxesHandOverAndDestroy) {
  RaceSetup.RaceType = kRaceTypeContact;
  CarRecord& target = Cars[1];
  target.DriverState = 1;
  target.Race.OverheatExempt = 1;
  target.Ai.Trigger23 = 1;
  Step(target);
  EXPECT_EQ(PlayerCarIndex, 1);
  EXPECT_EQ(ContactHandOverDone, 1);
  EXPECT_NE(Cars[0].Status & kCarStatusFinished, 0u);
  EXPECT_NE(Cars[0].Status & kCarStatusEliminated, 0u);
  EXPECT_EQ(target.Race.OverheatExempt, 0);
  // Once only: the box again moves nothing.
  Step(target);
  EXPECT_EQ(PlayerCarIndex, 1);
  // A car of another state ignores the destroy box; the target does not.
  Cars[2].Ai.Trigger22 = 1;
  Step(Cars[2]);
  EXPECT_EQ(Cars[2].Resets.DestructionStage, 0);
  target.Ai.Trigger22 = 1;
  Step(target);
  EXPECT_EQ(target.Resets.DestructionStage, 1);
  EXPECT_NE(target.Status & kCarStatusEliminated, 0u);
}

// With the mission's switch on, a computer car that finishes before the
// player's mission has ended is blown up (its engine at 100 under the damage
// goal); the player, and anyone after the mission's end, finish in peace.
TEST_F(MissionRulesTest, OnlyThePlayerMayFinish) {
  RaceSetup.MissionSwitches[2] = 1;
  RaceSetup.GoalEnabled[11] = 1;
  const struct {
    int car;
    bool switchOn, missionEnded, blownUp;
  } cases[] = {
      {1, true, false, true},
      {0, true, false, false},
      {2, true, true, false},
      {3, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.car);
    RaceSetup.MissionSwitches[2] = c.switchOn ? 1 : 0;
    RaceRules.MissionEnded = c.missionEnded ? 1 : 0;
    CarRecord& car = Cars[c.car];
    car.Status |= kCarStatusFinished;
    car.Finished = 1;
    Step(car);
    EXPECT_EQ(car.Resets.DestructionStage, c.blownUp ? 1 : 0);
    EXPECT_EQ(DamageValue(car, kChannelEngine), c.blownUp ? 100.0f : 0.0f);
  }
}

// Through the speed trap inside the goal marker the player finishes and the
// mission ends; beside it the car is blown up.
TEST_F(MissionRulesTest, SpeedTrapInsideTheMarkerFinishesOutsideDestroys) {
  RaceSetup.RaceType = kRaceTypeSpeed;
  RaceSetup.SpeedThreshold = 0.0f;
  RaceSetup.SpeedValue = 5;
  const TrackPoint& p = Tracks.Points[5];
  for (float sideways : {0.0f, 8.0f}) {
    SCOPED_TRACE(sideways);
    RaceRules = RaceRulesState{};
    RaceRules.CarsInRace = CarCount;
    CarRecord& car = Cars[0];
    car.Status = 0;
    car.Finished = 0;
    car.Resets = CarResetRecord{};
    car.Race = CarRaceFields{};
    Place(car, GoalPointPosition(p) + p.Orientation.Column(0) * sideways, p.Orientation);
    car.Race.PreviousTrack = car.Track;
    Step(car);  // the marker is placed
    EXPECT_EQ(car.Resets.DestructionStage, 0);
    car.Race.SpeedTrapFlag = 1;
    Step(car);
    const bool inside = sideways == 0.0f;
    EXPECT_EQ(car.Status & kCarStatusFinished ? 1 : 0, inside ? 1 : 0);
    EXPECT_EQ(RaceRules.SpeedTrapPassed, inside ? 1 : 0);
    EXPECT_EQ(RaceRules.MissionEnded, inside ? 1 : 0);
    EXPECT_EQ(car.Resets.DestructionStage, inside ? 0 : 1);
    EXPECT_EQ(car.Status & kCarStatusEliminated ? 1 : 0, inside ? 0 : 1);
  }
}

// A fox hunt whose mission can no longer be won ends the player's race at
// once, undecided, with every car over the line.
TEST_F(MissionRulesTest, FoxHuntEndsWhenTheMissionCannotBeWon) {
  RaceSetup.RaceType = kRaceTypeFoxHunt;
  RaceSetup.MissionParameter = 100.0f;
  RaceSetup.Racers[1].StartPosition = 1;  // car 1 is the fox, in the lead
  RaceSetup.Racers[0].StartPosition = 2;
  Cars[1].Race.Place = 1;
  Cars[0].Race.Place = 2;
  RaceSetup.GoalState[13] = 1;
  Step(Cars[0], 10);
  EXPECT_EQ(RaceRules.MissionEnded, 0);
  RaceSetup.GoalState[13] = 0;
  Step(Cars[0]);
  EXPECT_EQ(RaceRules.MissionEnded, 1);
  EXPECT_EQ(RaceRules.FoxDecided, 0);
  for (int i = 0; i < CarCount; ++i) EXPECT_NE(Cars[i].Status & kCarStatusFinished, 0u) << i;
}

}  // namespace
