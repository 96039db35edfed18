// The engine-command dispatcher and the race commands on an in-memory data
// set: word order and case, the random weather, the results formulas and
// their table 7 columns, the demo replay alternation and the guards of
// "LoadEngine" and "ReplayAfterRace".
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "platform/Time.h"
#include "race/EngineCommands.h"
#include "race/EngineWords.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RacePages.h"
#include "race/state/RaceState.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "race/rules/Results.h"
#include "sound/SoundRaceLinks.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Empty columns of `rows` rows that the commands write into.
void MakeColumn(VGK::CQ_NDDataSet& ds, int table, int column, int rows) {
  // Rows count from 1, so the column gets one cell more than `rows`; a column made with 12 rows
  // can be written in row 12.
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, table);
  t.TableId = table;
  VGK::CNDColumn c;
  c.Cells.resize(static_cast<std::size_t>(rows) + 1);
  t.SetColumn(column, c);
}
// Takes the column before the row, the reverse of GetCell: Int(ds_, 20, 3, 25) reads row 25 of
// column 3. Float below does the same.
int Int(VGK::CQ_NDDataSet& ds, int table, int column, int row) {
  return VGK::VariantToInt(VGK::GetCell(ds, table, row, column));
}
float Float(VGK::CQ_NDDataSet& ds, int table, int column, int row) {
  return VGK::GetCellFloat(ds, table, row, column);
}

// The session hooks are plain function pointers that cannot carry a test object, so they record
// their calls in these two lists, which SetUp clears.
std::vector<std::string> scenarios;
std::vector<std::string> replays;
bool CountingScenario(const char* name, int, int) {
  scenarios.emplace_back(name);
  return true;
}
int AnyCar(CarRecord&, int, const RacerSetup*) { return 1; }
void NoCockpit(CarRecord&) {}
bool RecordReplay(const char* name, bool) {
  replays.emplace_back(name);
  return false;
}
// Runs the loader's body on the calling thread, so a load is finished when ExecEngine returns and
// the tests need not wait. The empty thread only supplies a handle to return.
plat::ThreadHandle RunNow(void (*body)(void*), void* argument, int) {
  body(argument);
  return plat::StartThread([] {});
}

class EngineCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSetup_ = RaceSetup;
    // The commands take their data set from this global pointer, so it has to be set before any
    // word is executed.
    SetOptionDataSet(&ds_);
    scenarios.clear();
    replays.clear();
    RaceSessionCalls.LoadScenario = CountingScenario;
    RaceSessionCalls.InitCar = AnyCar;
    RaceSessionCalls.LoadCockpit = NoCockpit;
    RaceSessionCalls.OpenReplay = RecordReplay;
    RaceSessionCalls.StartLoader = RunNow;
    for (int t : {3, 7, 20, 64}) VGK::TableMapAt(ds_, t).TableId = t;
    // The columns must exist with enough rows, because the commands write their results into these
    // cells.
    MakeColumn(ds_, 20, 3, 30);
    MakeColumn(ds_, 3, 1, 30);
    MakeColumn(ds_, 3, 4, 12);
    for (int c = 1; c <= 36; ++c) MakeColumn(ds_, 7, c, 8);
    for (PlaceAccumulator& a : PlaceAccumulators) a = PlaceAccumulator{};
    for (CarRecord& car : Cars) {
      car.Race = CarRaceFields{};
      car.Wear = CarWear{};
      car.Damage = 0;
      car.DistanceDriven = 0;
      car.Finished = 0;
      car.Status = 0;
      car.Active = 1;
    }
  }
  void TearDown() override {
    // Unloads while the replacement hooks and the data set are still in place; only then are both
    // taken away.
    UnloadRaceSession();
    RaceSession.ReplayMode = 0;
    RaceSession.LoadFailed = 0;
    ResetRaceSessionCalls();
    // ds_ dies with the fixture, so the global pointer must not go on pointing to it.
    SetOptionDataSet(nullptr);
    RaceSetup = savedSetup_;
    CarCount = 0;
  }
  // Starts from an empty setup record, so a test has to set race type, laps or points after this
  // call. Racer i gets place i + 1.
  void Racers(int n) {
    RaceSetup = RaceSetupRecord{};
    RaceSetup.RacerCount = n;
    CarCount = n;
    for (int i = 0; i < n; ++i) RaceSetup.Racers[i].Place = i + 1;
  }
  VGK::CQ_NDDataSet ds_;
  RaceSetupRecord savedSetup_;
};

TEST_F(EngineCommandsTest, WordsInTheirOrder) {
  const std::vector<std::string> expected = {
      "ScanVinyls", "ScanRims", "ScanTracks", "ScanCars", "VersionNo", "EnableSplitFakePC", "DisableSplitFakePC",
      "PCName", "Format", "SavePortInfos", "DefaultPortInfos", "ConfigPort", "GetPortInfos", "Rumble",
      "ZufallsWetter", "WetterVar", "LoadEngine", "RaceResults", "LoadReplay", "UnLoadEngine", "SoundVolume",
      "CheckPlayList", "CacheMusic", "CacheMusicReady", "StartPlayList", "StopMusic", "PlayTrack", "PlayVideo",
      "ShowScroller", "ReplayAfterRace"};
  // An ASSERT, because the loop below indexes `expected` by the command count and would run past
  // its end if the list were shorter.
  ASSERT_EQ(static_cast<int>(expected.size()), kEngineCommandCount);
  // Indices 14 to 19 and 29, "ZufallsWetter" to "UnLoadEngine" and "ReplayAfterRace", are the
  // race's own words and are left out of the lookup.
  for (int i = 0; i < kEngineCommandCount; ++i) {
    EXPECT_EQ(expected[static_cast<std::size_t>(i)], kEngineCommandWords[i]);
    // Every word of another area reaches its table entry.
    if (i < 14 || (i >= 20 && i < 29)) { EXPECT_NE(FindEngineWord(kEngineCommandWords[i]), nullptr) << kEngineCommandWords[i]; }
  }
}

TEST_F(EngineCommandsTest, DispatchIgnoresCaseAndUnknownWordsDoNothing) {
  RaceSetup.TrackNumber = 1;
  RaceSession.EngineFree = 1;
  EXPECT_EQ(ExecEngine("loadengine"), 0);
  EXPECT_EQ(scenarios.size(), 1u) << "the word in lower case loads";
  // Loading takes the engine, and this flag is what turns a second load away.
  EXPECT_EQ(RaceSession.EngineFree, 0);
  // ExecEngine returns 0 for known and unknown words alike, so the test needs a visible effect:
  // scanning the tracks arms the port check.
  PortCheckArmed = 0;
  EXPECT_EQ(ExecEngine("SCANTRACKS"), 0);
  EXPECT_EQ(PortCheckArmed, 1);
  // Only the whole word counts: one letter short, one too many, nothing at all or a leading blank
  // must not start a load.
  for (const char* word : {"LoadEngin", "LoadEngineX", "", " LoadEngine"}) {
    EXPECT_EQ(ExecEngine(word), 0) << word;
  }
  EXPECT_EQ(ExecEngine(nullptr), 0);
  EXPECT_EQ(scenarios.size(), 1u);
}

TEST_F(EngineCommandsTest, LoadEngineTwiceLoadsOnce) {
  RaceSetup.TrackNumber = 1;
  RaceSession.EngineFree = 1;
  ExecEngine("LoadEngine");
  ExecEngine("LoadEngine");
  EXPECT_EQ(scenarios.size(), 1u);
  // Unloading frees the engine again, which lets the next load through and brings the count to 2.
  ExecEngine("UnLoadEngine");
  ExecEngine("LoadEngine");
  EXPECT_EQ(scenarios.size(), 2u);
}

TEST_F(EngineCommandsTest, RandomWeatherFromTheBag) {
  // The bag is a global that keeps its order between draws, so the test puts the old contents back
  // at the end.
  std::int16_t saved[6];
  std::memcpy(saved, WeatherBag, sizeof saved);
  // Six slots hold four kinds, with kind 0 in three of them.
  const std::int16_t initial[6] = {0, 0, 0, 1, 2, 3};
  std::memcpy(WeatherBag, initial, sizeof initial);
  SetGameRandomState(12345);
  // The same draws by hand: the current kind is the result, then it swaps with slot 1 + k.
  std::uint32_t state = 12345;
  std::int16_t bag[6];
  std::memcpy(bag, initial, sizeof bag);
  for (int round = 0; round < 12; ++round) {
    // The cell counts the kinds from 1, so kind 0 is stored as 1 and kind 3 as 4.
    const int expected = bag[0] + 1;
    // Gives 1 to 5 and never 0, so the kind just used always moves out of slot 0. A step value of
    // 47 becomes 5 after the shift, 5 % 5 is 0, and k is 1.
    const int k = 1 + (RandomStep(state) >> 3) % 5;
    std::swap(bag[0], bag[k]);
    ExecEngine("ZufallsWetter");
    EXPECT_EQ(Int(ds_, 20, 3, 25), expected) << "round " << round;
    EXPECT_GE(Int(ds_, 20, 3, 25), 1);
    EXPECT_LE(Int(ds_, 20, 3, 25), 4);
  }
  // Equal order after twelve rounds shows that the command made the same swaps, not just that it
  // returned the same kinds.
  EXPECT_EQ(std::memcmp(WeatherBag, bag, sizeof bag), 0);
  std::memcpy(WeatherBag, saved, sizeof saved);
}

TEST_F(EngineCommandsTest, FirstRandomWeatherIsClear) {
  std::int16_t saved[6];
  std::memcpy(saved, WeatherBag, sizeof saved);
  const std::int16_t initial[6] = {0, 0, 0, 1, 2, 3};
  std::memcpy(WeatherBag, initial, sizeof initial);
  // No seed is needed: the result is read from slot 0 before the swap, and that slot holds kind 0,
  // stored as 1.
  ExecEngine("ZufallsWetter");
  EXPECT_EQ(Int(ds_, 20, 3, 25), 1);
  std::memcpy(WeatherBag, saved, sizeof saved);
}

TEST_F(EngineCommandsTest, WeatherChoiceIsApplied) {
  // The choice counts from 1 and the kind from 0, so 4 becomes kind 3. The command then copies the
  // flag and the variant to rows 17 and 18 of table 3.
  VGK::SetVariantInt(VGK::GetCell(ds_, 20, 25, 3), 4);
  ExecEngine("WetterVar");
  EXPECT_EQ(CurrentWeatherKind, 3);
  EXPECT_EQ(WeatherFlag, 1);
  EXPECT_EQ(Int(ds_, 3, 1, 17), 1);
  EXPECT_EQ(Int(ds_, 3, 1, 18), WeatherVariant);
}

TEST_F(EngineCommandsTest, ResultsFormulas) {
  Racers(3);
  struct Case {
    // In these cases geg is 100 * S / T and fuehrung 20 * L / T, so S -5 and L 5 over T 10 give
    // -50 and 10. The first case has T 1 and gives 0 for both.
    float T, S, L;
    int drift, miss, anti, mogel;
    // In all four cases geschick is extra plus drift, with the 16 of the first case counted as 10:
    // 0 + 10, 20 + 0, 0 + 4 and 4 + 1.
    int geg, fuehrung, extra, geschick;
  } cases[] = {
      // T at most 1: both place values 0.
      {1.0f, 0.9f, 1.0f, 16, 0, 0, 0, 0, 0, 0, 10},
      // A car always ahead: S/T 1, L/T 1; fair driving keeps the full extra.
      {10.0f, 10.0f, 10.0f, 0, 0, 0, 0, 100, 20, 20, 20},
      // Half the time ahead; ten mishaps take the extra away.
      {10.0f, -5.0f, 5.0f, 4, 10, 0, 0, -50, 10, 0, 4},
      // Mishaps 5, fouls 10: (0.25 * 0.25)^(1/3) of 10, rounded.
      {10.0f, 0.0f, 5.0f, 1, 5, 10, 0, 0, 10, 4, 5},
  };
  for (const Case& c : cases) {
    PlaceAccumulators[0] = PlaceAccumulator{c.T, c.S, c.L};
    RacerSetup& r = RaceSetup.Racers[0];
    r.DriftPunkte = c.drift;
    r.MissGeschickPunkte = c.miss;
    r.AntiFairnessPunkte = c.anti;
    r.MogelPunkte = c.mogel;
    ExecEngine("RaceResults");
    SCOPED_TRACE(testing::Message() << "T " << c.T << " S " << c.S << " L " << c.L);
    EXPECT_EQ(r.GegLevelPunkte, c.geg);
    EXPECT_EQ(r.FuehrungsPunkte, c.fuehrung);
    EXPECT_EQ(r.ExtraSkillPunkte, c.extra);
    EXPECT_EQ(r.GeschickPunkte, c.geschick);
    EXPECT_EQ(Int(ds_, 7, 9, 1), c.fuehrung);
  }
}

TEST_F(EngineCommandsTest, ResultsColumnsOfTableSeven) {
  Racers(2);
  RacerSetup& r = RaceSetup.Racers[1];
  // The places are swapped against the racer order to show that table rows follow the racer: racer
  // 1 stays in row 2 although it finished first.
  r.Place = 1;
  RaceSetup.Racers[0].Place = 2;
  r.MissGeschickPunkte = 3;
  r.UeberholPunkte = 4;
  r.AntiFairnessPunkte = 5;
  r.MogelPunkte = 6;
  Cars[1].DistanceDriven = 12345.0f;
  // The fraction is cut, not rounded: 42.7 is expected as 42, and the jump length 33.9 as 33.
  Cars[1].Wear.Overall = 42.7f;
  // The counters as the referee and the stunt rules keep them on the car.
  CarRaceFields& v = Cars[1].Race;
  v.TopSpeedReached = 50.0f;  // 180 km/h
  v.AverageSpeed = 20.1f;     // 72.36 km/h
  v.TwoWheelPoints = 7;
  v.TwoWheelTime = 1.21f;     // 12.1 tenths, up to 13
  v.JumpCount = 8;
  v.JumpMeter = 33.9f;
  v.ComboCount = 9;
  v.ComboPunkte = 10;
  v.DriftCount = 11;
  v.DriftPoints = 12;
  ExecEngine("RaceResults");
  const struct {
    int column, value;
  } cells[] = {{3, 1},  {9, 0},   {11, 3},  {12, 4},  {16, 5},  {17, 6},  {26, 42}, {27, 180}, {28, 72},
               {29, 7}, {30, 13}, {31, 8},  {32, 33}, {33, 9},  {34, 10}, {35, 11}, {10, 12}};
  for (const auto& c : cells) EXPECT_EQ(Int(ds_, 7, c.column, 2), c.value) << "column " << c.column;
  // The distance is stored divided by 1000, so 12345 becomes 12.345.
  EXPECT_FLOAT_EQ(Float(ds_, 7, 8, 2), 12.345f);
  EXPECT_EQ(Int(ds_, 7, 3, 1), 2);
}

TEST_F(EngineCommandsTest, MissionValuesOfThePlayersCar) {
  Racers(3);
  // The player is second, so the gap in row 3 is measured to racer 1 in third place: 61.25 - 60 is
  // 12.5 tenths, expected as 13.
  RaceSetup.PlayerRacer = 0;
  RaceSetup.Racers[0].Place = 2;
  RaceSetup.Racers[1].Place = 3;
  RaceSetup.Racers[2].Place = 1;
  // The values as the referee and the lap rule leave them on the cars.
  Cars[0].Race.TotalTime = 60.0f;
  Cars[1].Race.TotalTime = 61.25f;
  // Times are stored in tenths and rounded up, so 3.01 s gives 31.
  Cars[0].Race.CheckpointTime = 3.01f;  // the mission time left
  // The best lap is expected as 420, a full 42 seconds, while the slowest lap of 44.44 s goes up
  // to the next tenth, 445.
  Cars[0].Race.BestLap = 41.2f;
  Cars[0].Race.SlowestLap = 44.44f;
  Cars[0].Race.SpeedGoalCount = 3;
  Cars[0].Race.GoalCounter = 5;
  // Starting an elimination is followed by an update before the results are taken, and the car
  // then counts as the single one out in row 9.
  StartElimination(Cars[2], 0, kOutTimeRanOut, 0.0f);
  UpdateElimination(Cars[2]);
  Cars[1].Wear.Overall = 30.5f;
  Cars[2].Wear.Overall = 80.9f;
  ExecEngine("RaceResults");
  EXPECT_EQ(Int(ds_, 3, 4, 2), 31);
  EXPECT_EQ(Int(ds_, 3, 4, 3), 13) << "the racer one place behind is 1.25 s back";
  EXPECT_EQ(Int(ds_, 3, 4, 5), 420);
  EXPECT_EQ(Int(ds_, 3, 4, 6), 445);
  EXPECT_EQ(Int(ds_, 3, 4, 7), 3);
  EXPECT_EQ(Int(ds_, 3, 4, 9), 1);
  EXPECT_EQ(Int(ds_, 3, 4, 10), 5);
  // Comes from the 80.9 wear of car 2 with the fraction cut.
  EXPECT_EQ(Int(ds_, 3, 4, 11), 80);
}

// The cars counted out in row 9: every out car, only destroyed ones in the
// destroy race, only stopped ones in the stop races, and the knock-out
// race's last racers that the results mark out themselves.
TEST_F(EngineCommandsTest, OutCarsOfTheMissionValues) {
  struct Case {
    int raceType;
    int expected;
  } cases[] = {{kRaceTypeRace, 3}, {kRaceTypeDestroy, 1}, {kRaceTypeStop, 1}, {kRaceTypeStopMission, 1},
               {kRaceTypeKnockOut, 4}};
  for (const Case& c : cases) {
    // Clears the out marks of the case before, which would otherwise be counted again.
    for (CarRecord& car : Cars) car.Race = CarRaceFields{};
    Racers(5);
    // Both the setup record and the separate global carry the race type. This has to follow
    // Racers, which empties the setup record.
    RaceSetup.RaceType = RaceType = c.raceType;
    RaceSetup.Laps = 1;  // the knock-out race marks the last racer out
    // Three cars go out for three different reasons: destroyed, stopped and out of time. The plain
    // race counts all 3, the destroy race and the stop races 1 each, and the knock-out race 3 plus
    // the last racer, 4.
    DestroyCar(Cars[1], true);
    StartElimination(Cars[2], 0, kOutStopped, 0.0f);
    StartElimination(Cars[3], 0, kOutTimeRanOut, 0.0f);
    for (int i = 1; i <= 3; ++i) UpdateElimination(Cars[i]);
    RaiseQuitRace();  // the race ended by its rules (a race quit from the menu marks no one out)
    ExecEngine("RaceResults");
    EXPECT_EQ(Int(ds_, 3, 4, 9), c.expected) << "race type " << c.raceType;
  }
  // TearDown does not name these two globals, so the test sets them back itself.
  RaceType = 0;
  RaceSession.EndEventSent = 0;
}

TEST_F(EngineCommandsTest, LeaderOfTheWholeRaceGetsTwentyLeadPoints) {
  Racers(4);
  // 300 steps of 1/60 s make 5 s, well above the T of 1 at which the place values are still 0.
  for (int step = 0; step < 300; ++step) UpdatePlaceAccumulators(1.0f / 60.0f);
  ExecEngine("RaceResults");
  EXPECT_EQ(RaceSetup.Racers[0].FuehrungsPunkte, 20);
  EXPECT_EQ(RaceSetup.Racers[0].GegLevelPunkte, 100);
  EXPECT_EQ(RaceSetup.Racers[3].FuehrungsPunkte, 0);
  EXPECT_EQ(RaceSetup.Racers[3].GegLevelPunkte, -100);
  // Second of four has two of the three other cars behind it: 20 * 2 / 3 is 13.3, expected as 13.
  EXPECT_EQ(RaceSetup.Racers[1].FuehrungsPunkte, 13);
}

TEST_F(EngineCommandsTest, PlaceAccumulatorsSkipFinishedHeldAndSmallFields) {
  Racers(3);
  Cars[1].Finished = 1;
  Cars[2].Status = kCarStatusHeld;
  // Three cars are still in the race, so time is counted, but only for car 0: one of the others
  // has finished and the other is held.
  UpdatePlaceAccumulators(0.5f);
  EXPECT_FLOAT_EQ(PlaceAccumulators[0].T, 0.5f);
  EXPECT_FLOAT_EQ(PlaceAccumulators[1].T, 0.0f);
  EXPECT_FLOAT_EQ(PlaceAccumulators[2].T, 0.0f);
  // Only one car still in the race: nothing is counted.
  for (int i : {1, 2}) {
    StartElimination(Cars[i], 0, kOutTimeRanOut, 0.0f);
    UpdateElimination(Cars[i]);
  }
  // With the other two cars out, even car 0 stops gaining time and stays at 0.5.
  UpdatePlaceAccumulators(0.5f);
  EXPECT_FLOAT_EQ(PlaceAccumulators[0].T, 0.5f);
}

TEST_F(EngineCommandsTest, DemoReplaysAlternate) {
  const std::int32_t savedCounter = DemoReplayCounter;
  DemoReplayCounter = 1;
  RaceSession.EngineFree = 1;
  for (int i = 0; i < 3; ++i) {
    ExecEngine("LoadReplay");
    // A refused call must not move the counter on. If it did, every round would open Replay1 and
    // the list below would not alternate.
    ExecEngine("LoadReplay");  // refused: the engine is taken
    ExecEngine("UnLoadEngine");
  }
  EXPECT_EQ(replays, (std::vector<std::string>{"Replays\\Replay1.rpy", "Replays\\Replay2.rpy", "Replays\\Replay1.rpy"}));
  DemoReplayCounter = savedCounter;
}

TEST_F(EngineCommandsTest, LoadReplayRefusedOverALoadedRace) {
  RaceSetup.TrackNumber = 1;
  RaceSession.EngineFree = 1;
  // The load runs on this thread through RunNow, so the race is already running when the replay is
  // asked for.
  ExecEngine("LoadEngine");
  ExecEngine("LoadReplay");
  EXPECT_TRUE(replays.empty());
  EXPECT_EQ(RaceSession.ReplayMode, 0);
  EXPECT_EQ(RaceSession.Running, 1);
}

TEST_F(EngineCommandsTest, ReplayAfterRaceOnlyFromARunningRace) {
  RaceSession.Running = 1;
  RaceSession.ReplayMode = 1;
  // Menu and end event are set to 1 so that a command that got past its guard would show by
  // clearing them.
  MenuOpen = 1;
  RaceSession.EndEventSent = 1;
  ExecEngine("ReplayAfterRace");
  EXPECT_TRUE(replays.empty());
  EXPECT_EQ(MenuOpen, 1);
  EXPECT_EQ(RaceSession.EndEventSent, 1);
  // The second refusal has the opposite state: no replay, but no running race either. Only a
  // running race that is not itself a replay gets through below.
  RaceSession.Running = 0;
  RaceSession.ReplayMode = 0;
  ExecEngine("ReplayAfterRace");
  EXPECT_TRUE(replays.empty());
  RaceSession.Running = 1;
  ExecEngine("ReplayAfterRace");
  EXPECT_EQ(replays, std::vector<std::string>{"ReplayRec\\last.rpy"});
  EXPECT_EQ(RaceSession.ReplayMode, 1);
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_EQ(RaceSession.EndEventSent, 0);
  // The test set this flag by hand without loading a race, so it also clears it by hand.
  RaceSession.Running = 0;
  MenuOpen = 0;
}

}  // namespace

namespace {

// The sound system reads the session's replay flag and the options' effect volume.
TEST_F(EngineCommandsTest, SoundLinksReadTheSessionAndTheEffectVolumeCell) {
  MakeColumn(ds_, 64, 1, 14);
  // Row 13 of column 1, since GetCell takes the row first.
  VGK::SetVariantInt(VGK::GetCell(ds_, 64, 13, 1), 75);
  EXPECT_EQ(SoundLinkEffectVolumeCell(), 75);
  RaceSession.ReplayMode = 1;
  EXPECT_EQ(SoundLinkReplayMode(), 1);
  RaceSession.ReplayMode = 0;
  EXPECT_EQ(SoundLinkReplayMode(), 0);
  // Without a data set there is no cell to read, and the volume falls back to 100.
  SetOptionDataSet(nullptr);
  EXPECT_EQ(SoundLinkEffectVolumeCell(), 100);
}

}  // namespace
