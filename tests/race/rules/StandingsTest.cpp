// Standings and the race phase: ties keep the order, finished and knocked
// out cars keep their places, the fairness rule's classes, the end delays,
// the staggered and free-ride starts, the catch-up clamp, the mission goals
// in shown units.
#include "race/CarHits.h"
#include "race/rules/Referee.h"
#include "race/rules/RulesFixture.h"
#include "race/rules/Standings.h"
#include "race/hud/Hud.h"

#include <gtest/gtest.h>

namespace {

class StandingsTest : public rulestest::RulesTest {
 protected:
  void Progress(std::initializer_list<float> values) {
    int i = 0;
    for (float v : values) Cars[i++].Race.RaceProgress = v;
  }
  int Place(int car) const { return Cars[car].Race.Place; }
};

TEST_F(StandingsTest, EqualProgressKeepsTheSlotOrder) {
  Progress({100, 300, 100, 200});
  UpdateStandings();
  EXPECT_EQ(Place(1), 1);
  EXPECT_EQ(Place(3), 2);
  EXPECT_EQ(Place(0), 3);
  EXPECT_EQ(Place(2), 4);
  EXPECT_EQ(RaceSetup.Racers[2].Place, 4);
}

// The place board fades in again when the player's place changes, but only in
// a race whose display shows places.
TEST_F(StandingsTest, PlaceChangeFadesThePlaceBoardOnlyWhereItIsShown) {
  struct Case {
    int type;
    int cars;
    float after;  // the timer after the player's place changed
  } const cases[] = {
      {kRaceTypeRace, 4, 10.0f},
      {kRaceTypeFoxHunt, 4, 10.0f},
      {kRaceTypeRally, 4, 0.0f},  // no place box
      {kRaceTypeSpeed, 4, 0.0f},  // no place box
  };
  const int savedType = RaceType;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    RaceType = c.type;
    RaceSetup.RaceType = c.type;
    CarCount = c.cars;
    for (int i = 0; i < 4; ++i) Cars[i].Race.Place = 0;
    Progress({400, 300, 200, 100});
    UpdateStandings();
    PlaceBoardTimer = 0.0f;
    Progress({100, 300, 200, 400});  // the player falls back
    UpdateStandings();
    EXPECT_FLOAT_EQ(PlaceBoardTimer, c.after);
  }
  RaceType = savedType;
  CarCount = 4;
  PlaceBoardTimer = 0.0f;
}

TEST_F(StandingsTest, FinishedCarsKeepTheirPlaces) {
  Progress({400, 300, 200, 100});
  UpdateStandings();
  Cars[0].Status |= kCarStatusFinished;  // first
  Cars[1].Status |= kCarStatusFinished;  // second
  Progress({400, 300, 900, 800});        // overtaken on the track
  UpdateStandings();
  EXPECT_EQ(Place(0), 1);
  EXPECT_EQ(Place(1), 2);
  EXPECT_EQ(Place(2), 3);
  EXPECT_EQ(Place(3), 4);
}

TEST_F(StandingsTest, KnockOutKeepsTheOutCarsPlace) {
  const struct {
    int type;
    int places[4];
  } cases[] = {
      {kRaceTypeKnockOut, {2, 3, 4, 1}},  // car 3 out in place 1... keeps it
      {kRaceTypeRace, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    RaceSetup.RaceType = c.type;
    for (int i = 0; i < 4; ++i) Cars[i].Race = CarRaceFields{};
    Cars[3].Race.Place = 1;
    Cars[3].Race.OutOfRace = 1;
    Progress({400, 300, 200, 0});
    UpdateStandings();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Place(i), c.places[i]) << "type " << c.type << " car " << i;
  }
}

TEST_F(StandingsTest, FoxHuntAnnouncesThePlayersPlaceChange) {
  RaceSetup.RaceType = kRaceTypeFoxHunt;
  RaceSetup.Racers[0].StartPosition = 1;
  Progress({100, 300, 0, 0});
  UpdateStandings();  // player 1 -> 2
  UpdateStandings();  // the change is seen in the next step
  EXPECT_EQ(RaceAnnouncements, kAnnounceFox);
  RaceAnnouncements = 0;
  RaceSetup.Racers[0].StartPosition = 2;
  Progress({500, 300, 0, 0});
  UpdateStandings();
  UpdateStandings();
  EXPECT_EQ(RaceAnnouncements, kAnnounceFoxHunter);
}

TEST_F(StandingsTest, FinalStandingsEstimatesTheUnfinished) {
  // Open straight: finish point's distance 2000; cars at 1000 and 500 after 100 s.
  trackfixtures::Install(trackfixtures::Straight(80), false);
  StartFinishPoints.Finish = 50;  // 2000 units
  Cars[0].Status |= kCarStatusFinished;
  Cars[0].Race.Place = 3;
  for (int i = 1; i < 3; ++i) {
    Cars[i].Race.TotalTime = 100.0f;
    Cars[i].Race.RaceProgress = i == 1 ? 1000.0f : 500.0f;
    Cars[i].Track.RoadDistance = Cars[i].Race.RaceProgress;
  }
  Cars[2].Race.OutOfRace = 1;
  CarCount = 3;
  FinalStandings();
  EXPECT_FLOAT_EQ(Cars[1].Race.TotalTime, 1000.0f / 10.0f + 100.0f);
  EXPECT_FLOAT_EQ(Cars[2].Race.TotalTime, 1500.0f / 5.0f + 1000.0f);  // out: 1000 in place of the time
  EXPECT_EQ(Place(0), 3);
  EXPECT_EQ(Place(1), 1);
  EXPECT_EQ(Place(2), 2);
  EXPECT_EQ(Cars[1].Race.LapsCounter, 2);
}

// Two cars side by side (t = u = 0) and one behind the other; a at x = 0,
// b beside it or behind it. Speeds 8.3 and 8.31 m/s.
TEST_F(StandingsTest, CarHitClassesAndTheSpeedLimit) {
  CarRecord& a = Cars[0];
  CarRecord& b = Cars[1];
  const struct {
    const char* name;
    Triple bPosition;   // metres, relative to a
    float speedA, speedB;
    float aSide, bSide, aRear, bRear, aBehind, bBehind;
  } cases[] = {
      // Side: b at the left, both drifting right: x = (bOff - aOff) * (1 + 1) < 0: b responsible.
      {"side 8.3", Triple(-2, 0, 0), 8.3f, 8.3f, 0, 0, 0, 0, 0, 0},
      {"side 8.31", Triple(-2, 0, 0), 8.31f, 8.31f, 0, 1, 0, 0, 0, 0},
      // b behind a: b ran into a regardless of speed.
      {"rear 0", Triple(0, 0, -5), 0.0f, 0.0f, 0, 0, 0, 1, 1, 0},
  };
  for (const auto& c : cases) {
    a.HitCounters = CarHitCounterRecord{};
    b.HitCounters = CarHitCounterRecord{};
    a.Body.Position = Triple(0, 0, 0);
    b.Body.Position = c.bPosition;
    a.Body.Matrix = b.Body.Matrix = Matrix3();
    a.Speed = c.speedA;
    b.Speed = c.speedB;
    a.Track = b.Track = TrackPosition{};
    a.Track.LateralOffset = 0;
    b.Track.LateralOffset = -20;
    const Triple right(1, 0, 0);
    ClassifyCarHit(a, b, right, right, 1.0f);
    EXPECT_FLOAT_EQ(a.HitCounters.SideStrength[1], c.aSide) << c.name;
    EXPECT_FLOAT_EQ(b.HitCounters.SideStrength[0], c.bSide) << c.name;
    EXPECT_FLOAT_EQ(a.HitCounters.RearStrength[1], c.aRear) << c.name;
    EXPECT_FLOAT_EQ(b.HitCounters.RearStrength[0], c.bRear) << c.name;
    EXPECT_FLOAT_EQ(a.HitCounters.FromBehindStrength[1], c.aBehind) << c.name;
    EXPECT_FLOAT_EQ(b.HitCounters.FromBehindStrength[0], c.bBehind) << c.name;
  }
}

TEST_F(StandingsTest, HeadOnBlamesTheCarAgainstTheTrack) {
  CarRecord& a = Cars[0];
  CarRecord& b = Cars[1];
  a.Body.Position = Triple(0, 0, 0);
  b.Body.Position = Triple(0, 0, 5);
  a.Body.Matrix = Matrix3();
  b.Body.Matrix = Matrix3();
  b.Body.Matrix.SetRow(2, Triple(0, 0, -1));  // b faces a
  a.Track = b.Track = TrackPosition{};        // the track runs along +z
  a.HitCounters = b.HitCounters = CarHitCounterRecord{};
  for (float speed : {8.3f, 8.31f}) {
    a.Speed = b.Speed = speed;
    ClassifyCarHit(a, b, Triple(), Triple(), 2.0f);
  }
  EXPECT_FLOAT_EQ(b.HitCounters.RearStrength[0], 2.0f);  // only the faster contact counts
  EXPECT_FLOAT_EQ(b.HitCounters.HeadOnTimer[0], 0.0f);
  EXPECT_FLOAT_EQ(a.HitCounters.RearStrength[1], 0.0f);
}

class RacePhaseTest : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    for (int i = 0; i < 4; ++i) Cars[i].Status |= kCarStatusHeld;
  }
  // Steps until the call returns true; the seconds that took (or -1).
  float SecondsUntilQuit(float limit = 30.0f) {
    for (float t = 0; t < limit; t += RaceFrameTime)
      if (UpdateRacePhase()) return t;
    return -1.0f;
  }
};

TEST_F(RacePhaseTest, EndDelaysByTypeAndSplitScreen) {
  const struct {
    int type;
    std::uint8_t split;
    bool allFinished;
    float seconds;
  } cases[] = {
      {kRaceTypeRace, 0, false, 10.0f}, {kRaceTypeRace, 0, true, 4.0f},   {kRaceTypeRace, 1, false, 5.0f},
      {kRaceTypeRace, 1, true, 5.0f},   {kRaceTypeTraining, 0, false, 4.0f}, {kRaceTypeDestroy, 0, false, 4.0f},
      {kRaceTypeRally, 0, false, 10.0f}, {kRaceTypeSpeed, 1, false, 5.0f},
  };
  for (const auto& c : cases) {
    RaceType = c.type;
    RaceSetup.SplitScreen = c.split;
    RacePhase = 2;
    RacePhaseClock = 0;
    for (int i = 0; i < 4; ++i) {
      Cars[i].Status = c.allFinished ? kCarStatusFinished : 0;
      Cars[i].Race.OutOfRace = 0;
    }
    EXPECT_NEAR(SecondsUntilQuit(), c.seconds, 0.06f) << "type " << c.type << " split " << int(c.split);
  }
}

TEST_F(RacePhaseTest, ThePlayersFinishEndsTheRaceUnlessSplitScreen) {
  for (std::uint8_t split : {0, 1}) {
    RaceSetup.SplitScreen = split;
    RacePhase = 1;
    for (int i = 0; i < 4; ++i) Cars[i].Status = 0;
    Cars[0].Status = kCarStatusFinished;
    UpdateRacePhase();
    EXPECT_EQ(RacePhase, split ? 1 : 2) << int(split);
  }
  for (int i = 1; i < 4; ++i) Cars[i].Race.OutOfRace = 1;
  UpdateRacePhase();
  EXPECT_EQ(RacePhase, 2);
}

TEST_F(RacePhaseTest, StaggeredStartReleasesEveryTwoSeconds) {
  RaceType = kRaceTypeRace;
  RaceSetup.StaggeredStart = 1;
  RaceSetup.StaggerTime = 2.0f;
  RaceSetup.TargetPosition = 0;
  RaceFrameTime = 0.01f;
  float released[4] = {-1, -1, -1, -1};
  float clock = 0;
  for (int step = 0; step < 1200 && RacePhase == 0; ++step) {
    UpdateRacePhase();
    clock += RaceFrameTime;
    for (int i = 0; i < 4; ++i)
      if (released[i] < 0 && !(Cars[i].Status & kCarStatusHeld)) released[i] = clock;
  }
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(released[i], 4.0f + 2.0f * i, 0.011f) << "start position " << i + 1;
  EXPECT_EQ(Cars[0].Gear, 1);
  EXPECT_EQ(RacePhase, 1);
  EXPECT_EQ(RaceReleased, 1);
  EXPECT_EQ(RaceRules.CountdownShown, 1);
}

// A closed loop; the grid just behind the line (no lap counted yet), one
// car whose grid spot lies past it, one far behind that has not reached the
// line 20 s after the start. Released by the
// phase machine, each drives 400 units in 20 s; the race ends by its rules
// (projected) or is quit (ranked by progress, not finished).
TEST_F(RacePhaseTest, TheResultsMeasureFromTheRelease) {
  trackfixtures::Install(trackfixtures::Straight(80), true);
  const float length = Tracks.RoadLength;
  RaceType = kRaceTypeRace;
  RaceSetup.Laps = 3;
  RaceFrameTime = 0.01f;
  const struct {
    float grid;       // distance along the track on the grid
    int lapCounting;  // the lap count there
  } grid[] = {{length - 30.0f, 0}, {length - 60.0f, 0}, {20.0f, 1}, {length - 500.0f, 0}};
  for (int i = 0; i < 4; ++i) {
    Cars[i].Track.RoadDistance = grid[i].grid;
    Cars[i].Race.LapCounting = Cars[i].Race.LapsCounter = grid[i].lapCounting;
  }
  for (int step = 0; step < 1200 && RacePhase == 0; ++step) UpdateRacePhase();
  ASSERT_EQ(RacePhase, 1);
  const float driven[4] = {400.0f, 380.0f, 360.0f, 340.0f};
  for (bool quit : {false, true}) {
    int lapsBefore[4] = {};
    for (int i = 0; i < 4; ++i) {
      CarRecord& car = Cars[i];
      car.Status &= ~kCarStatusFinished;
      car.Finished = 0;
      car.Race.TotalTime = 20.0f;
      // Where the lap count puts the car 20 s after the release.
      float d = grid[i].grid + driven[i];
      int lap = grid[i].lapCounting;
      if (d >= length) {
        d -= length;
        ++lap;
      }
      car.Track.RoadDistance = d;
      car.Race.LapCounting = car.Race.LapsCounter = lap;
      car.Race.RaceProgress = static_cast<float>(lap) * length + d;
      lapsBefore[i] = lap;
    }
    FinalStandings(quit);
    if (!quit) {
      for (int i = 0; i < 4; ++i) {
        // Pace = driven / 20 s, to the end of the lap the leaders are in (2).
        const float remaining =
            static_cast<float>(2 - (lapsBefore[i] + 1)) * length + length - Cars[i].Track.RoadDistance;
        EXPECT_NEAR(Cars[i].Race.TotalTime, remaining / (driven[i] / 20.0f) + 20.0f, 0.05f) << "car " << i;
        EXPECT_LT(Cars[i].Race.TotalTime, 600.0f) << "car " << i << ": minutes, not hours";
        EXPECT_TRUE(Cars[i].Status & kCarStatusFinished);
      }
    } else {
      for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(Cars[i].Status & kCarStatusFinished) << "car " << i << " not finished";
        EXPECT_FLOAT_EQ(Cars[i].Race.TotalTime, 20.0f) << "no projection";
      }
      // By progress: car 2 started past the line, car 0 drove furthest of the rest.
      EXPECT_EQ(Cars[2].Race.Place, 1);
      EXPECT_EQ(Cars[0].Race.Place, 2);
      EXPECT_EQ(Cars[1].Race.Place, 3);
      EXPECT_EQ(Cars[3].Race.Place, 4);
    }
  }
}

// A quit race puts the cars out of it behind every car still in it, and
// orders them among themselves by progress to the unit, also two laps on.
TEST_F(RacePhaseTest, AQuitRaceRanksTheOutCarsBehindByTheirProgress) {
  trackfixtures::Install(trackfixtures::Straight(80), true);
  const float length = Tracks.RoadLength;
  RaceType = kRaceTypeRace;
  RaceSetup.Laps = 3;
  RaceFrameTime = 0.01f;
  for (int i = 0; i < 4; ++i) Cars[i].Track.RoadDistance = length - 30.0f - 10.0f * static_cast<float>(i);
  for (int step = 0; step < 1200 && RacePhase == 0; ++step) UpdateRacePhase();
  ASSERT_EQ(RacePhase, 1);
  const float progress[4] = {100.0f, 2.0f * length + 7.0f, 2.0f * length + 3.0f, 2.0f * length + 5.0f};
  for (int i = 0; i < 4; ++i) {
    Cars[i].Race.RaceProgress = progress[i];
    if (i > 0) {
      StartElimination(Cars[i], 0, kOutStopped, 0.0f);
      UpdateElimination(Cars[i]);
      ASSERT_TRUE(Cars[i].Race.OutOfRace) << "car " << i;
    }
  }
  FinalStandings(true);
  EXPECT_EQ(Cars[0].Race.Place, 1) << "still in the race";
  EXPECT_EQ(Cars[1].Race.Place, 2);
  EXPECT_EQ(Cars[3].Race.Place, 3);
  EXPECT_EQ(Cars[2].Race.Place, 4);
}

TEST_F(RacePhaseTest, FreeRideReachesNoPhaseAfterOneSecond) {
  RaceType = kRaceTypeFreeRide;
  RaceFrameTime = 0.1f;
  for (int i = 0; i < 9; ++i) UpdateRacePhase();
  EXPECT_EQ(RacePhase, 0);
  UpdateRacePhase();
  UpdateRacePhase();
  EXPECT_EQ(RacePhase, -1);
  EXPECT_FALSE(Cars[3].Status & kCarStatusHeld);
  EXPECT_EQ(RaceRules.CountdownShown, 0);
  EXPECT_FLOAT_EQ(Cars[3].Race.StartCountdown, -1.0f);
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(UpdateRacePhase());
  EXPECT_EQ(RacePhase, -1);
}

// The race time runs with every step but not while the start camera flies:
// the traffic wakes by it at the end of the start countdown.
TEST_F(RacePhaseTest, RaceTimeRunsWithTheStepsButNotDuringTheStartFlight) {
  RaceType = kRaceTypeRace;
  RaceTime = 0.0f;
  RaceClock = 0.0f;
  RaceFrameTime = 0.1f;
  RoutePath.State = 1;
  for (int i = 0; i < 5; ++i) UpdateRacePhase();
  EXPECT_FLOAT_EQ(RaceTime, 0.0f) << "the start flight";
  EXPECT_FLOAT_EQ(RaceClock, 0.0f) << "the start flight";
  RoutePath.State = 0;
  for (int i = 0; i < 12; ++i) UpdateRacePhase();
  EXPECT_NEAR(RaceTime, 1.2f, 1e-4f);
  EXPECT_NEAR(RaceClock, 1.2f, 1e-4f);
}

TEST_F(RacePhaseTest, OffRoadFlagHasHysteresis) {
  RaceType = kRaceTypeRace;
  CarRecord& car = Cars[0];
  const float offsets[] = {50.0f + 239.0f, 50.0f + 241.0f, 50.0f + 150.0f, 50.0f + 119.0f};
  const int flags[] = {0, 1, 1, 0};
  for (int k = 0; k < 4; ++k) {
    rulestest::RulesTest::PutOnRing(car, 1000.0f);
    car.Track.LateralOffset = offsets[k];
    UpdateRacePhase();
    EXPECT_EQ(car.Race.OffRoadFlag, flags[k]) << offsets[k];
  }
}

TEST_F(RacePhaseTest, CatchUpKeepsTheFactorsWithinTheirBounds) {
  RaceType = kRaceTypeRace;
  RaceRules.CatchUpBase = RaceRules.HoldBack = 0.8f;
  RaceRules.CarsInRace = 4;
  RacePhase = 1;
  for (int i = 0; i < 4; ++i) {
    Cars[i].Status = 0;
    Cars[i].Race.PerformanceFactor = 0.8f;
  }
  // The player in place 2; car 1 far ahead, car 2 far behind, car 3 just behind.
  const float progress[4] = {50000, 80000, 10000, 49900};
  const int places[4] = {2, 1, 4, 3};
  for (int i = 0; i < 4; ++i) {
    Cars[i].Race.RaceProgress = progress[i];
    Cars[i].Race.Place = places[i];
  }
  RaceSetup.Laps = 100;
  Tracks.RoadLength = 10000.0f;
  RaceFrameTime = 0.1f;
  for (int i = 0; i < 200; ++i) CatchUpComputerCars();
  const float lo = std::max(0.4f, 0.6f * 0.8f);
  EXPECT_NEAR(Cars[1].Race.PerformanceFactor, lo, 1e-4f);   // held back to the lower bound
  EXPECT_NEAR(Cars[2].Race.PerformanceFactor, 1.0f, 1e-4f);  // pushed to the high cap (gap above 150)
  // 10 m behind with no place between: the base (which the accumulated
  // factors have moved once more than 30 s of computer driving were summed)
  // plus 10^2 x 0.02 / 300.
  EXPECT_NEAR(Cars[3].Race.PerformanceFactor, RaceRules.CatchUpBase + 100.0f * 0.02f / 300.0f, 0.001f);
  EXPECT_LT(RaceRules.CatchUpBase, 0.8f);
  EXPECT_FLOAT_EQ(Cars[0].Race.PerformanceFactor, 0.8f);     // the player is not touched
}

TEST_F(RacePhaseTest, StandingStartCountdownInRollingStart) {
  RaceType = kRaceTypeRace;
  RaceSetup.RollingStart = 1;
  RaceRules.LeadSpeed = 27.8f;
  RaceRules.LeadDistance = 27.8f * 70.0f;
  RaceFrameTime = 0.5f;
  UpdateRacePhase();
  const float offset = (27.8f * 70.0f - 120.0f) / 27.8f * 0.1f - 6.0f;
  EXPECT_NEAR(Cars[1].Race.StartCountdown, 4.0f - 0.5f + offset, 1e-4f);
}

TEST(ApplyMissionGoalsTest, SpeedsInShownUnits) {
  const RaceSetupRecord saved = RaceSetup;
  const GameOptionsRecord options = GameOptions;
  const struct {
    bool miles;
    int kmh;
    int shown;
  } cases[] = {{false, 100, 100}, {true, 100, 62}, {true, 50, 31}, {true, 1, 1}, {true, 0, 0}, {true, 121, 75}};
  for (const auto& c : cases) {
    RaceSetup = RaceSetupRecord{};
    GameOptions.UseMiles = c.miles;
    RaceSetup.GoalEnabled[5] = RaceSetup.GoalEnabled[6] = 1;
    RaceSetup.GoalValue[5] = RaceSetup.GoalValue[6] = c.kmh;
    ApplyMissionGoals();
    EXPECT_EQ(RaceSetup.GoalSpeed, c.shown) << c.kmh << (c.miles ? " mph" : " km/h");
    EXPECT_EQ(RaceSetup.AverageSpeedGoal, c.shown);
  }
  RaceSetup = saved;
  GameOptions = options;
}

}  // namespace
