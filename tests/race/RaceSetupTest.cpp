// Building the race set-up block from the front-end data set's cells.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "world/Weather.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace VGK;

namespace {

// The tables the builder reads, each with the columns it uses and 40 rows.
class RaceSetupTest : public ::testing::Test {
 protected:
  // Each test starts from the same small race: the mode word is still empty and the tests write it
  // themselves. The globals the builder overwrites are saved here and put back in TearDown.
  void SetUp() override {
    const std::vector<std::pair<int, std::vector<int>>> tables = {
        {1, {1}},
        {3, {1, 2}},
        {5, {2}},
        {7, {1, 2, 6, 18, 20, 22, 23, 25, 36}},
        {13, {16, 17}},
        {20, {1}},
        {50, {12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 45, 46, 47, 48, 49, 50, 51, 52, 53}},
        {64, {1, 2}},
    };
    for (const auto& [id, columns] : tables) {
      CQ_NDTabelle& t = TableMapAt(ds, id);
      t.TableId = id;
      for (int c : columns) ColumnMapAt(t, c).Id = c;
      // Rows must reach past 29, the highest row a test writes, and stay below 45, because
      // RacersSlotsAndTexts uses the ID 45 as one without a row in table 5.
      t.SetRowCount(40);
    }
    saved = RaceSetup;
    savedOptions = GameOptions;
    // A plain two-racer race on track row 2.
    Engine(5, 2);
    Engine(4, 3);
    SetCellText(ds, 3, 3, 2, "city");
    // This cell picks the track: its value 2 is why the tests write the track's own cells to row 2
    // of table 13.
    Set(20, 18, 1, 2);
    Racer(1, 1, "ab-12");
    Racer(2, 4, "x");
  }
  // Runs after a failed assertion too, so a broken test does not leave its race behind for the
  // next one. RaceSetupCopy gets the saved RaceSetup, not a value of its own from before the test.
  void TearDown() override {
    RaceSetup = saved;
    RaceSetupCopy = saved;
    GameOptions = savedOptions;
    SetMissionGoalsHook(nullptr);
  }
  // A failed ASSERT_TRUE returns from this helper only; the test is marked as failed but its body
  // runs on with the cell unset.
  void Set(int table, int row, int column, int value) { ASSERT_TRUE(SetCellInt(ds, table, row, column, value)); }
  void Engine(int row, int value) { Set(3, row, 1, value); }
  // The mode word shares row 4 of table 3 with the lap count: the word is in column 2, the laps in
  // column 1, so Engine(4, n) and Word do not disturb each other.
  void Word(const char* word) { ASSERT_TRUE(SetCellText(ds, 3, 4, 2, word)); }
  void Mission(int column, int value) { Set(50, 7, column, value); }
  // The row is the racer's place in the field, counted from 1, while the ID says who drives: ID 1
  // is the player, and it also picks the row of table 5 that holds the driver's name.
  void Racer(int row, int id, const char* plate) {
    Set(7, row, 1, id);
    Set(7, row, 2, row);
    // A different number for each row shows which row was read: racer 2 must come out with car
    // number 12.
    Set(7, row, 6, 10 + row);
    ASSERT_TRUE(SetCellText(ds, 7, row, 23, plate));
  }
  void UseMission() {
    Word("Mission");
    Set(20, 16, 1, 7);  // the mission's row of table 50
  }

  // GoogleTest makes a new fixture for each test, so cells do not carry over between tests. Within
  // one test they stay until overwritten, and later builds see them.
  CQ_NDDataSet ds;
  RaceSetupRecord saved;
  GameOptionsRecord savedOptions;
};

TEST_F(RaceSetupTest, ModeWordsSetTheRaceTypeWhateverTheirCase) {
  // The mode goes to row 20 of table 3. It decides the race type only for some words: SingleRace
  // with mode 9 gives 9, while NoSuchRace with mode 3 still gives 0.
  struct Case {
    const char* word;
    int mode;
    int raceType;
    int rulesActive;
    int split;
    int targetMission;
    float markerSize;
  };
  const Case cases[] = {
      {"SplitRace", 0, 1, 1, 1, 0, 1.2f},    {"mprace", 0, 1, 1, 0, 0, 1.2f},     {"CHAMPSHIP", 0, 1, 1, 0, 0, 1.2f},
      {"SingleRace", 9, 9, 1, 0, 0, 1.2f},   {"KORace", 0, 7, 1, 0, 0, 1.2f},     {"Rallye", 0, 9, 1, 0, 0, 1.2f},
      {"joyride", 0, 6, 0, 0, 0, 1.2f},      {"Training", 0, 2, 1, 0, 0, 1.2f},   {"TestDrive", 0, 10, 0, 0, 0, 1.2f},
      {"WayPoints", 4, 4, 1, 0, 0, 50.0f},   {"TrackCheckPoint", 0, 5, 1, 0, 0, 1.2f},
      {"Destroy", 0, 13, 1, 0, 1, 1.2f},     {"Stop", 0, 15, 1, 0, 1, 1.2f},      {"Contact", 0, 16, 1, 0, 1, 1.5f},
      {"HitCount", 0, 14, 1, 0, 0, 1.2f},    {"Speed", 0, 17, 1, 0, 0, 2.5f},     {"FoxHunt", 0, 8, 1, 0, 1, 1.2f},
      {"FakeDisplay", 0, 5, 1, 0, 0, 1.2f},  {"NoSuchRace", 3, 0, 1, 0, 0, 1.2f},
  };
  // The cases share one RaceSetup, so they also check that a build leaves nothing of the one
  // before: Contact's marker size 1.5 must be 1.2 again for HitCount.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Word(c.word);
    Engine(20, c.mode);
    BuildRaceSetup(ds);
    EXPECT_EQ(RaceSetup.RaceType, c.raceType);
    EXPECT_EQ(RaceType, c.raceType);  // the shared name is the same field
    EXPECT_EQ(RaceSetup.RulesActive, c.rulesActive);
    EXPECT_EQ(RaceSetup.SplitScreen, c.split);
    EXPECT_EQ(RaceSetup.TargetMission, c.targetMission);
    EXPECT_FLOAT_EQ(RaceSetup.MarkerSize, c.markerSize);
  }
}

// The weather variant the front end fixed ("WetterVar", rows 17 and 18)
// is handed to the scenario loader; a later set-up without it is not fixed.
TEST_F(RaceSetupTest, TheFixedWeatherVariantReachesTheScenario) {
  Engine(17, 1);
  Engine(18, 424242);
  BuildRaceSetup(ds);
  EXPECT_EQ(ScenarioWeather.VariantFixed, 1);
  EXPECT_EQ(ScenarioWeather.Seed, 424242u);
  // Row 18 still holds 424242 here, so the flag in row 17 alone decides whether the variant is
  // fixed.
  Engine(17, 0);
  BuildRaceSetup(ds);
  EXPECT_EQ(ScenarioWeather.VariantFixed, 0);
}

TEST_F(RaceSetupTest, FixedModeValues) {
  Engine(25, 7);
  Engine(26, 3);
  Word("Stop");
  BuildRaceSetup(ds);
  // 120 km/h in metres per second: 120 x 0.2777778 = 33.333336.
  EXPECT_FLOAT_EQ(RaceSetup.MissionSpeedLimit, 33.333336f);
  EXPECT_FLOAT_EQ(RaceSetup.TargetHealth, 20.0f);
  EXPECT_EQ(RaceSetup.GoalValue[2], 20);
  EXPECT_EQ(RaceSetup.GoalValue[10], 1);  // racer count - 1
  // Row 25 holds 7, yet Stop takes its fixed 1; FakeDisplay below does read the 7. In the same way
  // its 5 laps replace the 3 from SetUp.
  EXPECT_FLOAT_EQ(RaceSetup.MissionParameter, 1.0f);

  Word("FakeDisplay");
  BuildRaceSetup(ds);
  EXPECT_EQ(FakeDisplayActive, 1);
  EXPECT_EQ(RaceSetup.Laps, 5);
  EXPECT_EQ(RaceSetup.MissionTimeLimit, 1800);
  EXPECT_EQ(RaceSetup.ScenarioVariant, 3);
  EXPECT_FLOAT_EQ(RaceSetup.MissionParameter, 7.0f);
  Word("Speed");
  BuildRaceSetup(ds);
  EXPECT_EQ(FakeDisplayActive, 0);  // every build starts without it
  EXPECT_EQ(RaceSetup.SpeedValue, 100);
  EXPECT_FLOAT_EQ(RaceSetup.SpeedThreshold, 20.0f);
}

TEST_F(RaceSetupTest, CountsAreClampedAndRacersFilled) {
  struct Case {
    int racers, laps, wantRacers, wantLaps;
  };
  // A racer count below 1 becomes 6 and one above 8 becomes 8. Laps have a lower limit of 1, and 9
  // laps pass unchanged.
  for (const Case& c : {Case{0, 0, 6, 1}, Case{-3, -1, 6, 1}, Case{3, 2, 3, 2}, Case{8, 9, 8, 9}, Case{40, 1, 8, 1}}) {
    Engine(5, c.racers);
    Engine(4, c.laps);
    Word("MPRace");
    BuildRaceSetup(ds);
    EXPECT_EQ(RaceSetup.RacerCount, c.wantRacers) << c.racers;
    EXPECT_EQ(RaceSetup.Laps, c.wantLaps) << c.laps;
  }
  EXPECT_EQ(RaceSetup.TrafficDamping, 1);
  EXPECT_EQ(RaceSetupCopy.RacerCount, 8);
}

TEST_F(RaceSetupTest, RacersSlotsAndTexts) {
  Racer(1, 45, "ab-12 \xe4");  // an ID past the rows of table 5
  Racer(2, 1, "Lower");
  ASSERT_TRUE(SetCellText(ds, 5, 1, 2, "Player One"));
  ASSERT_TRUE(SetCellText(ds, 7, 2, 25, std::string(40, 'v')));  // longer than the field
  Set(7, 2, 18, 3);
  Set(7, 2, 22, 2);
  Word("MPRace");
  BuildRaceSetup(ds);
  EXPECT_EQ(RaceSetup.PlayerRacer, 1);
  EXPECT_STREQ(RaceSetup.Racers[0].PlateText, "AB-12 \xe4");  // only a..z change
  EXPECT_STREQ(RaceSetup.Racers[1].PlateText, "LOWER");
  EXPECT_STREQ(RaceSetup.Racers[1].DriverName, "Player One");
  EXPECT_STREQ(RaceSetup.Racers[0].DriverName, ">>LEER<<");
  // The 40 characters are cut to 31, which leaves room for the terminating zero.
  EXPECT_EQ(std::strlen(RaceSetup.Racers[1].VinylName), 31u);
  EXPECT_EQ(RaceSetup.Racers[1].ColourIndex, 2);
  EXPECT_EQ(RaceSetup.Racers[1].PlateStyle, 1);
  EXPECT_EQ(RaceSetup.Racers[1].CarNumber, 12);
  // Outside split screen the player's slot holds 0 and the other racer's -1. The player is the
  // second racer here, so slot 1 has the 0.
  EXPECT_EQ(RaceSetup.CarSlots[0], -1);
  EXPECT_EQ(RaceSetup.CarSlots[1], 0);
  EXPECT_STREQ(RaceSetup.TrackName, "city");

  Word("SplitRace");
  BuildRaceSetup(ds);
  EXPECT_EQ(RaceSetup.CarSlots[0], 45);  // the racers' IDs
  EXPECT_EQ(RaceSetup.CarSlots[1], 1);

  Racer(2, 5, "x");  // nobody is the player
  Word("MPRace");
  BuildRaceSetup(ds);
  // With the IDs 45 and 5 no racer has ID 1, and the index falls back to the first racer.
  EXPECT_EQ(RaceSetup.PlayerRacer, 0);
}

TEST_F(RaceSetupTest, OptionsAndTrackCellsAreRead) {
  Set(64, 4, 1, 77);  // opponent level; the performance outside target missions
  Set(64, 1, 2, 33);  // realism
  Engine(21, 2);      // traffic
  Engine(24, 150);    // boost
  Engine(19, 905);    // time limit in tenths
  Set(13, 2, 16, 4);
  Set(13, 2, 17, 1234);
  Word("MPRace");
  BuildRaceSetup(ds);
  EXPECT_EQ(RaceSetup.OpponentLevel, 77);
  EXPECT_EQ(RaceSetup.OpponentLevelAtLoad, 77);
  EXPECT_EQ(RaceSetup.OpponentPerformance, 77);
  EXPECT_EQ(RaceSetup.RealismLevel, 33);
  EXPECT_EQ(RaceSetup.TrafficAmount, 2);
  EXPECT_TRUE(RaceSetup.BoostEnabled);
  // The cell is in hundredths, 150 / 100 = 1.5. The time limit and the record time are in tenths:
  // 905 gives 90.5 and 1234 gives 123.4.
  EXPECT_FLOAT_EQ(RaceSetup.BoostAmount, 1.5f);
  EXPECT_FLOAT_EQ(RaceSetup.TimeLimit, 90.5f);
  EXPECT_EQ(RaceSetup.CourseFlag, 1);
  EXPECT_FLOAT_EQ(RaceSetup.RecordTime, 123.4f);
  EXPECT_EQ(RaceSetup.RecordHolder, -1);
  EXPECT_EQ(RaceSetup.CatchUpSpacing, 2);
  EXPECT_EQ(RaceSetup.MissionOption, -1);

  Word("Destroy");  // a target mission keeps performance 100
  BuildRaceSetup(ds);
  EXPECT_EQ(RaceSetup.OpponentPerformance, 100);
}

TEST_F(RaceSetupTest, MissionModes) {
  struct Case {
    int mode;
    int row25, row26, row27;
    int raceType;
    int course;  // the track is a course track (table 13 column 16 = 4)
    float parameter;
    float marker;
    float speedLimit;  // km/h of column 47 = 90
  };
  const float cap = 90 * 0.2777778f;
  // Row 25 is the mode's parameter, where mode 8 turns 0 into 3. Row 27 is a marker size in
  // hundredths, so 250 gives 2.5, but in mode 3 variant 2 sets 50 instead. Mode 11 becomes race
  // type 1. Column 47 stays at 90 throughout, yet only modes 8 and 13 to 18 take a speed limit
  // from it.
  const Case cases[] = {
      {2, 0, 0, 0, 2, 1, 0.0f, 1.2f, 0},         {3, 4, 1, 250, 3, 1, 4.0f, 2.5f, 0},
      {3, 4, 2, 250, 3, 1, 4.0f, 50.0f, 0},      {4, 4, 2, 0, 4, 1, 4.0f, 1.2f, 0},
      {5, 6, 1, 0, 5, 0, 6.0f, 1.2f, 0},         {8, 0, 0, 0, 8, 1, 3.0f, 1.2f, cap},
      {8, 5, 0, 0, 8, 1, 5.0f, 1.2f, cap},       {9, 0, 0, 0, 9, 0, 0.0f, 1.2f, 0},
      {13, 0, 0, 0, 13, 1, 0.0f, 1.2f, cap},     {14, 0, 0, 0, 14, 1, 0.0f, 1.2f, cap},
      {15, 2, 0, 0, 15, 1, 2.0f, 1.2f, cap},     {16, 2, 3, 150, 16, 1, 2.0f, 1.5f, cap},
      {17, 0, 0, 300, 17, 1, 0.0f, 3.0f, cap},   {18, 9, 0, 0, 18, 1, 9.0f, 1.2f, cap},
      {7, 0, 0, 0, 7, 1, 0.0f, 1.2f, 0},         {11, 0, 0, 0, 1, 1, 0.0f, 1.2f, 0},
  };
  UseMission();
  Mission(47, 90);
  Set(13, 2, 16, 4);  // a course track: modes 5 and 9 clear the flag again
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " variant " << c.row26);
    Engine(20, c.mode);
    Engine(25, c.row25);
    Engine(26, c.row26);
    Engine(27, c.row27);
    BuildRaceSetup(ds);
    EXPECT_EQ(RaceSetup.RaceType, c.raceType);
    EXPECT_EQ(RaceSetup.CourseFlag, c.course);
    EXPECT_FLOAT_EQ(RaceSetup.MissionParameter, c.parameter);
    EXPECT_FLOAT_EQ(RaceSetup.MarkerSize, c.marker);
    EXPECT_NEAR(RaceSetup.MissionSpeedLimit, c.speedLimit, 1e-5f);
    EXPECT_EQ(RaceSetup.TargetMission, 1);
  }
}

TEST_F(RaceSetupTest, MissionGoalsAndParameters) {
  UseMission();
  Engine(20, 1);
  Engine(4, 3);
  Engine(29, 1);
  Mission(12, 25);  // stagger 2.5 s
  Mission(13, 40);
  Mission(14, 3);
  Mission(45, 1);
  Mission(53, 1);
  Mission(48, 60);
  Mission(30, 5);
  Set(64, 4, 2, 44);
  ASSERT_TRUE(SetCellText(ds, 50, 7, 52, "Beat them"));
  // The position in this list is the goal's number and the entry its column in table 50; they do
  // not run in step, as goal 6 is column 21 and goal 7 column 28. Goal 7 gets 0 to show that a
  // goal without a value stays disabled.
  const int columns[kMissionGoalCount] = {20, 23, 24, 25, 26, 27, 21, 28, 22, 49, 46, 50, 51};
  for (int k = 0; k < kMissionGoalCount; ++k) Mission(columns[k], k == 7 ? 0 : 100 + k);
  BuildRaceSetup(ds);
  const RaceSetupRecord& s = RaceSetup;
  for (int k = 0; k < kMissionGoalCount; ++k) {
    EXPECT_EQ(s.GoalValue[k], k == 7 ? 0 : 100 + k) << k;
    EXPECT_EQ(s.GoalEnabled[k], k != 7) << k;
  }
  EXPECT_TRUE(s.RollingStart);
  EXPECT_TRUE(s.StaggeredStart);
  EXPECT_FLOAT_EQ(s.StaggerTime, 2.5f);
  EXPECT_EQ(s.TargetValue, 40);
  EXPECT_EQ(s.TargetPosition, 3);
  EXPECT_STREQ(s.MissionText, "Beat them");
  EXPECT_EQ(s.MissionSwitches[1], 1);
  EXPECT_EQ(s.MissionSwitches[2], 0);
  EXPECT_EQ(s.MissionSwitches[3], 1);
  EXPECT_EQ(s.MissionOption, 44);
  EXPECT_EQ(s.OpponentPerformance, 60);
  EXPECT_EQ(s.MissionCarValue, 5);
  // The goals turned into the rules' values.
  EXPECT_EQ(s.AverageSpeedGoal, 106);
  EXPECT_EQ(s.MissionTimeLimit, 103);
  EXPECT_EQ(s.GoalSpeed, 105);
  EXPECT_EQ(s.StartOffset, 300);
  EXPECT_FLOAT_EQ(s.TargetHealth, 111.0f);
  EXPECT_FLOAT_EQ(s.SpeedThreshold, 112.0f);
  // Compares raw bytes, any padding included, so the copy has to be taken after the last field is
  // written.
  EXPECT_EQ(std::memcmp(&RaceSetupCopy, &RaceSetup, sizeof(RaceSetupRecord)), 0);
}

TEST_F(RaceSetupTest, DestroyAlwaysEnablesGoalTen) {
  UseMission();
  Engine(20, 13);
  BuildRaceSetup(ds);
  EXPECT_EQ(RaceSetup.GoalValue[10], 0);
  // Mode 13 enables the goal although its cell is empty and its value 0; mode 14 goes by the value
  // again.
  EXPECT_EQ(RaceSetup.GoalEnabled[10], 1);
  Engine(20, 14);
  BuildRaceSetup(ds);
  EXPECT_EQ(RaceSetup.GoalEnabled[10], 0);
}

TEST_F(RaceSetupTest, SpeedGoalsFollowTheShownUnits) {
  UseMission();
  Mission(27, 100);  // goal 5
  Mission(21, 80);   // goal 6
  Engine(20, 1);
  Set(64, 2, 1, 2);  // miles
  BuildRaceSetup(ds);
  EXPECT_EQ(RaceSetup.GoalSpeed, 62);  // round(100 x 0.6214268)
  // 80 x 0.6214268 = 49.71, which rounds up to 50; cutting off the fraction would give 49.
  EXPECT_EQ(RaceSetup.AverageSpeedGoal, 50);
  EXPECT_EQ(RaceSetup.StartOffset, 0);  // no goal 4
}

}  // namespace
