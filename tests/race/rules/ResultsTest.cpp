// The results for the front end: the time and gap texts of table 7, the
// best-lap racer and the record flag, the mission goals of table 3 and the
// live goal check.
#include "race/CheatCodes.h"
#include "race/rules/Results.h"
#include "race/rules/RulesFixture.h"

#include <gtest/gtest.h>

namespace {

// Each test fills the car records by hand, calls WriteRaceResults and reads the cells back with
// Text or Int as table, row, column. In table 7 a car's row is its index plus one. No race is run,
// so whatever a result depends on must be set before the write.
class ResultsTest : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    UseDataSet();
    RaceSetup.RecordHolder = -1;
  }
  // Sets just these four standings fields; out flags, status and drive time stay as they were, so
  // a test that needs them sets them itself.
  void Racer(int car, int place, int laps, float total, float best) {
    CarRaceFields& r = Cars[car].Race;
    r.Place = place;
    r.LapsCounter = laps;
    r.TotalTime = total;
    r.BestLap = best;
  }
};

TEST_F(ResultsTest, TimesAndGapsPerRacer) {
  Racer(0, 2, 3, 90.75f, 30.04f);
  Racer(1, 1, 3, 90.25f, 29.51f);
  Racer(2, 3, 2, 95.0f, 0.0f);
  Racer(3, 4, 1, 99.0f, 31.0f);
  CarCount = 5;
  Racer(4, 5, 3, 100.0f, 33.0f);
  Cars[4].Race.OutOfRace = 1;
  WriteRaceResults();
  const struct {
    int car;
    const char* gap;   // column 14
    const char* time;  // column 13
    const char* best;  // column 15
    int tenths;        // column 24
  } rows[] = {
      {1, "1:30.25", "1:30.25", "0:29.51", 296},
      {0, "0:00.50+", "1:30.75", "0:30.04", 301},
      {2, "1 Lap+", "1:35.00", "-:--.--", 0},
      {3, "2 Laps+", "1:39.00", "0:31.00", 310},
      {4, "T534", "-:--.--", "0:33.00", 330},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Text(7, r.car + 1, 14), r.gap) << "car " << r.car;
    EXPECT_EQ(Text(7, r.car + 1, 13), r.time) << "car " << r.car;
    EXPECT_EQ(Text(7, r.car + 1, 15), r.best) << "car " << r.car;
    EXPECT_EQ(Int(7, r.car + 1, 24), r.tenths) << "car " << r.car;
  }
  // Car 2's best lap of 0 means it has none and must not win as the smallest number.
  EXPECT_EQ(Int(3, 7, 1), 2);   // the best lap's racer ID
  EXPECT_EQ(Int(3, 16, 1), 0);  // no record
  EXPECT_EQ(FormatResultTime(754.5f), "12:34.50");
}

// These cars have no best lap, so the drive time takes its place: 75.5 s beats the record of 80 s,
// replaces it and raises the flag.
TEST_F(ResultsTest, RecordFlagAndWaypointDriveTime) {
  RaceSetup.RaceType = kRaceTypeWaypoint;
  RaceSetup.RecordTime = 80.0f;
  for (int i = 0; i < 4; ++i) Racer(i, i + 1, 1, 0, 0);
  Cars[0].Race.DriveTime = 75.5f;
  WriteRaceResults();
  EXPECT_FLOAT_EQ(Cars[0].Race.BestLap, 75.5f);
  EXPECT_FLOAT_EQ(RaceSetup.RecordTime, 75.5f);
  EXPECT_EQ(Int(3, 16, 1), 1);
  EXPECT_EQ(Int(3, 7, 1), 1);
  // Out of the race: no drive time.
  Cars[0].Race.OutOfRace = 1;
  WriteRaceResults();
  EXPECT_FLOAT_EQ(Cars[0].Race.DriveTime, -1.0f);
}

TEST_F(ResultsTest, KnockOutMarksTheLastLapsRacersOut) {
  RaceSetup.RaceType = kRaceTypeKnockOut;
  RaceSetup.Laps = 2;
  // Places run against the car indices: car 0 is last and car 3 leads.
  for (int i = 0; i < 4; ++i) Racer(i, 4 - i, 1, 60.0f + i, 0);
  WriteRaceResults();
  EXPECT_EQ(Cars[0].Race.OutReason, 2);  // place 4
  EXPECT_EQ(Cars[1].Race.OutReason, 2);  // place 3
  EXPECT_EQ(Cars[2].Race.OutOfRace, 0);
  EXPECT_EQ(Cars[3].Race.OutOfRace, 0);
}

// The same knock-out race quit from the menu: nobody is knocked out, the
// car that had finished keeps its time, the others show none.
TEST_F(ResultsTest, AQuitRaceKnocksNobodyOutAndTimesOnlyTheFinished) {
  // All four cars have a total time, so it is the finished status, not a time above zero, that
  // decides whether a quit race shows one.
  RaceSetup.RaceType = kRaceTypeKnockOut;
  RaceSetup.Laps = 2;
  for (int i = 0; i < 4; ++i) Racer(i, 4 - i, 1, 60.0f + i, 0);
  Cars[3].Status |= kCarStatusFinished;
  WriteRaceResults(true);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Cars[i].Race.OutOfRace, 0) << "car " << i;
    EXPECT_EQ(Cars[i].Race.OutReason, 0) << "car " << i;
  }
  EXPECT_EQ(Text(7, 4, 13), "1:03.00") << "finished before the quit";
  EXPECT_EQ(Text(7, 4, 14), "1:03.00");
  for (int car : {0, 1, 2}) {
    EXPECT_EQ(Text(7, car + 1, 13), "-:--.--") << "car " << car;
    EXPECT_EQ(Text(7, car + 1, 14), "-:--.--") << "car " << car;
  }
}

TEST_F(ResultsTest, FreeRideWritesNothing) {
  RaceSetup.RaceType = kRaceTypeFreeRide;
  Racer(0, 1, 1, 60.0f, 30.0f);
  VGK::SetCellText(ds_, 7, 1, 13, "unberuehrt");
  WriteRaceResults();
  EXPECT_EQ(Text(7, 1, 13), "unberuehrt");
}

// GoalState[13] stands for the mission as a whole: it starts at 1 and UpdateMissionGoals drops it
// when a goal is lost. WriteRaceResults puts the verdicts in column 3 of table 3, with the whole
// mission in row 1, while MissionGoalMet judges a single goal.
class MissionGoalsTest : public ResultsTest {
 protected:
  void SetUp() override {
    ResultsTest::SetUp();
    RaceSetup.TargetMission = 1;
    RaceSetup.GoalState[13] = 1;
    for (int i = 0; i < 4; ++i) Racer(i, i + 1, 2, 60.0f + i, 30.0f);
  }
  void Goal(int k, int value) {
    RaceSetup.GoalEnabled[k] = 1;
    RaceSetup.GoalValue[k] = value;
  }
};

// Besides the speed race's goal 12, the contact race's goal 10 also stays unmet when it is not
// given.
TEST_F(MissionGoalsTest, GoalsNotGivenAreMetExceptTheSpeedTrap) {
  const struct {
    int type;
    int unmet;  // -1 none
  } cases[] = {{kRaceTypeRace, -1}, {kRaceTypeSpeed, 12}, {kRaceTypeContact, 10}, {kRaceTypeFoxHunt, -1}};
  for (const auto& c : cases) {
    RaceSetup.RaceType = c.type;
    RaceSetup.Racers[0].StartPosition = 1;  // the fox in a fox hunt
    WriteRaceResults();
    // Maps goal k to its row in table 3. The order breaks at the end: goal 9 is in row 13 and goal
    // 10 in row 12.
    const int rows[13] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 12, 14, 15};
    for (int k = 0; k < 13; ++k)
      EXPECT_EQ(Int(3, rows[k], 3), k == c.unmet ? 0 : 1) << "type " << c.type << " goal " << k;
    // One unmet goal is enough to lose the mission row.
    EXPECT_EQ(Int(3, 1, 3), c.unmet < 0 ? 1 : 0) << "type " << c.type;
  }
}

// What counts towards goal 10 depends on the race type: out reason 1 in a plain race, 6 in the
// stop race. In the destroy race the eliminated status is not enough, as the damage must also
// reach TargetHealth: 100 does, 50 does not.
TEST_F(MissionGoalsTest, RaceTypeGoalPerType) {
  Goal(10, 2);
  const struct {
    int type;
    int reason;          // out reason of cars 1 and 2
    std::uint32_t status;  // of cars 1 and 2
    float wear;
    bool met;
  } cases[] = {
      {kRaceTypeRace, 1, 0, 0, true},       {kRaceTypeRace, 0, 0, 0, false},
      {kRaceTypeStop, 6, 0, 0, true},       {kRaceTypeStop, 2, 0, 0, false},
      {kRaceTypeDestroy, 0, kCarStatusEliminated, 100.0f, true},
      {kRaceTypeDestroy, 0, kCarStatusEliminated, 50.0f, false},
  };
  for (const auto& c : cases) {
    RaceSetup.RaceType = c.type;
    RaceSetup.TargetHealth = 100.0f;
    for (int i : {1, 2}) {
      Cars[i].Race.OutOfRace = c.reason != 0;
      Cars[i].Race.OutReason = c.reason;
      Cars[i].Status = c.status;
      Cars[i].Crash.EngineDamage = c.wear;
    }
    EXPECT_EQ(MissionGoalMet(10), c.met) << "type " << c.type << " reason " << c.reason;
  }
  // Race type 13 with no count: every opponent in the race (3) must be destroyed.
  RaceSetup.GoalValue[10] = 0;
  // Cars 1 and 2 still have the last case's damage of 50, so none counts yet.
  EXPECT_FALSE(MissionGoalMet(10));
  for (int i : {1, 2, 3}) {
    Cars[i].Status = kCarStatusEliminated;
    Cars[i].Crash.EngineDamage = 100.0f;
  }
  EXPECT_TRUE(MissionGoalMet(10));
}

TEST_F(MissionGoalsTest, DamageLimitFailsAtTwentyOneAndStaysFailed) {
  // The damage counts in whole numbers: 20.9 is still 20 and within the limit, 21.0 is beyond it.
  Goal(2, 20);
  Cars[0].Wear.Overall = 20.9f;
  UpdateMissionGoals();
  EXPECT_EQ(RaceSetup.GoalState[13], 1);
  Cars[0].Wear.Overall = 21.0f;
  UpdateMissionGoals();
  EXPECT_EQ(RaceSetup.GoalState[13], 0);
  EXPECT_EQ(RaceAnnouncements, kAnnounceDamageGoal | kAnnounceMissionLost);
  EXPECT_EQ(std::string(Cars[0].Resets.Message), "T575");
  EXPECT_EQ(static_cast<std::uint32_t>(Cars[0].Resets.MessageColour), 0xffffffffu);
  // Lower damage does not win the mission back, and the cleared announcements show that the loss
  // is not announced a second time.
  Cars[0].Wear.Overall = 0.0f;
  RaceAnnouncements = 0;
  UpdateMissionGoals();
  EXPECT_EQ(RaceSetup.GoalState[13], 0);
  EXPECT_EQ(RaceAnnouncements, 0u);
  Cars[0].Wear.Overall = 21.0f;
  WriteRaceResults();
  EXPECT_EQ(Int(3, 4, 3), 0);
  EXPECT_EQ(Int(3, 1, 3), 0);
}

TEST_F(MissionGoalsTest, TimeGoalRoundsOnceLiveAndAtTheEnd) {
  // The goal is in tenths: 60.05 s is 600.5 and passes, 60.11 s is 601.1 and fails, though
  // rounding to the nearest tenth would let it through.
  Goal(3, 601);
  Cars[0].Race.DriveTime = 60.05f;
  UpdateMissionGoals();
  EXPECT_EQ(RaceSetup.GoalState[13], 1);
  WriteRaceResults();
  EXPECT_EQ(Int(3, 5, 3), 1);
  EXPECT_EQ(Int(3, 1, 3), 1);
  Cars[0].Race.DriveTime = 60.11f;
  UpdateMissionGoals();
  EXPECT_EQ(RaceSetup.GoalState[13], 0);
}

TEST_F(MissionGoalsTest, PlaceLeadAndCountGoals) {
  Goal(0, 1);
  Racer(0, 2, 2, 61.0f, 30.0f);
  Racer(1, 1, 2, 60.0f, 30.0f);
  EXPECT_FALSE(MissionGoalMet(0));  // second
  Racer(0, 1, 2, 58.0f, 30.0f);
  Racer(1, 2, 2, 60.1f, 30.0f);
  EXPECT_TRUE(MissionGoalMet(0));
  // In floats 60.1 - 58.0 falls just short of 2.1, so cutting it down to whole tenths would give
  // 20 and miss the goal.
  Goal(1, 21);  // 2.1 s ahead of the next car
  EXPECT_TRUE(MissionGoalMet(1));
  Goal(1, 22);
  EXPECT_FALSE(MissionGoalMet(1));
  Goal(5, 80);
  Goal(7, 3);
  Cars[0].Race.SpeedGoalCount = 2;
  EXPECT_FALSE(MissionGoalMet(5));
  EXPECT_FALSE(MissionGoalMet(7));
  CheatFlags[kMissionCheat] = 2;  // the mission cheat makes goals 5, 6 and 8 come true
  WriteRaceResults();
  // Row 7 belongs to goal 5, not goal 7. The cheat also lifts the speed count from 2 to the 3 that
  // goal 7 asks for.
  EXPECT_EQ(Int(3, 7, 3), 1);
  EXPECT_EQ(Cars[0].Race.SpeedGoalCount, 3);
}

}  // namespace
