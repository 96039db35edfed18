/*
 * Turns the front end's option tables into the global RaceSetup record. BuildRaceSetup loads the
 * options, reads counts and track, puts defaults into the mode fields, lets ApplyModeWord override
 * them for the chosen race mode, then fills in the racers and copies the result to RaceSetupCopy.
 * The word "Mission" leads on to MissionProcedure, which takes its values from one row of the
 * mission table. ApplyMissionGoals turns enabled goals into working limits; it is also installed
 * as a hook, so it reads the global record instead of taking one as a parameter.
 */
#include "race/RaceSetup.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "input/Controllers.h"
#include "race/state/RaceSession.h"
#include "system/Sort.h"
#include "world/Weather.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using VGK::CQ_NDDataSet;

// Front-end tables and cells the set-up reads.
constexpr int kEngineTable = 3;         // column 1 values, column 2 texts
constexpr int kGameTable = 1;
constexpr int kDriverNameTable = 5;
constexpr int kRacerTable = 7;
constexpr int kTrackTable = 13;
constexpr int kSelectionTable = 20;
constexpr int kMissionTable = 50;
constexpr int kOptionsTable = 64;

// Speed limits are kept in metres per second: 100 km/h times this factor is about 27.78, the
// figure ApplyModeWord writes directly for "Destroy" and "Contact".
constexpr float kKmhToMs = 0.2777778f;

int Int(const CQ_NDDataSet& d, int table, int row, int column) { return VGK::GetCellInt(d, table, row, column); }
int Engine(const CQ_NDDataSet& d, int row) { return Int(d, kEngineTable, row, 1); }

// Copies the text into a fixed field, cut to fit and always terminated.
template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // One byte is held back for the terminator: with N = 8, a text of ten characters gives n = 7.
  // Zeroing the whole rest of the field also removes what a longer earlier text left there.
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// Changes ASCII letters in place and leaves other bytes alone, whatever the locale. The text must
// be terminated, which CopyText ensures for the plate.
void UpperCase(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// Writes the value without touching GoalEnabled, so ApplyMissionGoals does not act on a goal set
// this way.
void SetGoal(RaceSetupRecord& s, int k, std::int32_t value) { s.GoalValue[k] = value; }

// Needs the defaults and Laps in place beforehand, and s must be the global RaceSetup, because the
// ApplyMissionGoals call near the end works on that record.
void MissionProcedure(const CQ_NDDataSet& d, RaceSetupRecord& s, int mode) {
  const int m = Int(d, kSelectionTable, 16, 1);
  auto col = [&](int column) { return Int(d, kMissionTable, m, column); };
  // Besides marking the mission, this stops BuildRaceSetup from replacing the mission's
  // OpponentPerformance with the player's option afterwards.
  s.TargetMission = 1;
  s.RollingStart = col(45) != 0;
  s.TargetValue = col(13);
  // The cell holds tenths, so 25 becomes 2.5. StaggeredStart is derived from the result and has to
  // follow it.
  s.StaggerTime = static_cast<float>(col(12)) * 0.1f;
  s.TargetPosition = col(14);
  s.StaggeredStart = s.StaggerTime > 0.0f;
  CopyText(s.MissionText, VGK::GetCellText(d, kMissionTable, m, 52));
  s.MissionSwitches[0] = 0;
  s.MissionSwitches[1] = Engine(d, 29) != 0;
  s.MissionSwitches[2] = Engine(d, 28) != 0;
  s.MissionSwitches[3] = col(53) != 0;

  const float speedCap = static_cast<float>(col(47)) * kKmhToMs;
  const float row25 = static_cast<float>(Engine(d, 25));
  const int row26 = Engine(d, 26);
  // Stored in hundredths: a cell of 250 gives a marker size of 2.5.
  const float row27 = static_cast<float>(Engine(d, 27)) * 0.01f;
  switch (mode) {
    case 2: s.RaceType = kRaceTypeTraining; break;
    case 3:
      s.RaceType = kRaceTypeWaypointCourse;
      s.CourseFlag = 1;
      s.ScenarioVariant = row26;
      s.MissionParameter = row25;
      // The size from the cell counts for variant 1 alone; other variants of this mode get a fixed
      // 50.
      s.MarkerSize = s.ScenarioVariant == 1 ? row27 : 50.0f;
      break;
    case 4:
      s.RaceType = kRaceTypeWaypoint;
      s.CourseFlag = 1;
      s.ScenarioVariant = row26;
      s.MissionParameter = row25;
      break;
    case 5:
      s.RaceType = kRaceTypeCheckpoint;
      s.CourseFlag = 0;
      s.ScenarioVariant = row26;
      s.MissionParameter = row25;
      break;
    case 8:
      s.RaceType = kRaceTypeFoxHunt;
      s.MissionSpeedLimit = speedCap;
      // A zero or negative cell falls back to 3, so this mode always has a positive parameter.
      s.MissionParameter = row25 > 0.0f ? row25 : 3.0f;
      break;
    case 9:
      s.RaceType = kRaceTypeRally;
      s.CourseFlag = 0;
      break;
    case 13:
      s.RaceType = kRaceTypeDestroy;
      s.TargetHealth = 100.0f;
      s.MissionSpeedLimit = speedCap;
      break;
    case 14:
      s.RaceType = kRaceTypeHitCount;
      s.MissionSpeedLimit = speedCap;
      break;
    case 15:
      s.RaceType = kRaceTypeStop;
      s.MissionSpeedLimit = speedCap;
      s.MissionParameter = row25;
      break;
    case 16:
      s.RaceType = kRaceTypeContact;
      s.MissionSpeedLimit = speedCap;
      s.MissionParameter = row25;
      s.ScenarioVariant = row26;
      s.MarkerSize = row27;
      break;
    case 17:
      s.RaceType = kRaceTypeSpeed;
      s.MissionSpeedLimit = speedCap;
      s.ScenarioVariant = 1;
      s.MarkerSize = row27;
      s.SpeedValue = 1470;
      break;
    case 18:
      s.RaceType = kRaceTypeStopMission;
      s.MissionSpeedLimit = speedCap;
      s.MissionParameter = row25;
      break;
    // Mode 7 is the knock-out; numbers without a case of their own become a plain race.
    default: s.RaceType = mode == 7 ? kRaceTypeKnockOut : kRaceTypeRace; break;
  }

  // Entry k is the mission column that feeds goal k, and the order is not ascending: goal 6 comes
  // from column 21, goal 3 from column 25. ApplyMissionGoals relies on these positions.
  static constexpr int kGoalColumns[kMissionGoalCount] = {20, 23, 24, 25, 26, 27, 21, 28, 22, 49, 46, 50, 51};
  for (int k = 0; k < kMissionGoalCount; ++k) s.GoalValue[k] = col(kGoalColumns[k]);
  for (int k = 0; k < kMissionGoalCount; ++k) s.GoalEnabled[k] = s.GoalValue[k] != 0;
  // A destroy mission keeps goal 10 enabled even when its column is 0, so this must come after the
  // loop that derives the flags from the values.
  if (s.RaceType == kRaceTypeDestroy) s.GoalEnabled[10] = 1;
  ApplyMissionGoals();
  s.MissionOption = Int(d, kOptionsTable, 4, 2);
  s.OpponentPerformance = col(48);
  s.MissionCarValue = col(30);
}

// Applies the row of the race-mode word; false when no word matches.
bool ApplyModeWord(const CQ_NDDataSet& d, RaceSetupRecord& s, const std::string& word, int mode) {
  auto is = [&](const char* w) { return CompareTextNoCase(word.c_str(), w) == 0; };
  if (is("SplitRace")) {
    s.RaceType = kRaceTypeRace;
    s.SplitScreen = 1;
  } else if (is("MPRace") || is("ChampShip")) {
    s.RaceType = kRaceTypeRace;
  } else if (is("SingleRace")) {
    // Row 20 is used here as the race type itself, while MissionProcedure translates the same
    // number through its switch.
    s.RaceType = mode;
  } else if (is("KORace")) {
    s.RaceType = kRaceTypeKnockOut;
  } else if (is("Rallye")) {
    s.RaceType = kRaceTypeRally;
  } else if (is("JoyRide")) {
    s.RaceType = kRaceTypeFreeRide;
    s.RulesActive = 0;
  } else if (is("Training")) {
    s.RaceType = kRaceTypeTraining;
  } else if (is("TestDrive")) {
    s.RaceType = kRaceTypeTestDrive;
    s.RulesActive = 0;
  } else if (is("WayPoints")) {
    s.RaceType = mode;
    s.ScenarioVariant = Engine(d, 26);
    s.MissionParameter = static_cast<float>(Engine(d, 25));
    s.MarkerSize = 50.0f;
  } else if (is("TrackCheckPoint")) {
    s.RaceType = kRaceTypeCheckpoint;
    s.ScenarioVariant = Engine(d, 26);
    s.MissionParameter = static_cast<float>(Engine(d, 25));
  } else if (is("Destroy")) {
    s.RaceType = kRaceTypeDestroy;
    s.MissionSpeedLimit = 27.777779f;
    s.TargetHealth = 100.0f;
    s.TargetValue = 100;
    s.TargetMission = 1;
  } else if (is("Stop")) {
    s.RaceType = kRaceTypeStop;
    s.MissionSpeedLimit = 33.333336f;
    s.TargetHealth = 20.0f;
    SetGoal(s, 2, 20);
    s.MissionParameter = 1.0f;
    s.TargetValue = 100;
    // Depends on the racer count already being clamped: six racers give 5.
    SetGoal(s, 10, s.RacerCount - 1);
    s.TargetMission = 1;
  } else if (is("Contact")) {
    s.RaceType = kRaceTypeContact;
    s.MissionSpeedLimit = 27.777779f;
    s.MissionParameter = 2.0f;
    s.TargetValue = 100;
    s.TargetMission = 1;
    s.MarkerSize = 1.5f;
    s.ScenarioVariant = 1;
  } else if (is("HitCount")) {
    s.RaceType = kRaceTypeHitCount;
    s.MissionSpeedLimit = 41.666668f;
    s.TargetHealth = 10.0f;
    SetGoal(s, 9, 5);
    SetGoal(s, 2, 20);
  } else if (is("Speed")) {
    s.RaceType = kRaceTypeSpeed;
    s.MissionSpeedLimit = 22.222223f;
    s.ScenarioVariant = 1;
    s.MarkerSize = 2.5f;
    s.SpeedValue = 100;
    s.SpeedThreshold = 20.0f;
  } else if (is("FoxHunt")) {
    s.TargetMission = 1;
    s.RaceType = kRaceTypeFoxHunt;
    s.TargetValue = 100;
    s.TargetPosition = 2;
  } else if (is("FakeDisplay")) {
    FakeDisplayActive = 1;
    s.RaceType = kRaceTypeCheckpoint;
    s.ScenarioVariant = Engine(d, 26);
    s.MissionParameter = static_cast<float>(Engine(d, 25));
    SetGoal(s, 2, 20);
    SetGoal(s, 11, 20);
    SetGoal(s, 10, s.RacerCount - 1);
    s.TargetValue = 100;
    SetGoal(s, 9, 5);
    SetGoal(s, 3, 1800);
    s.MissionTimeLimit = 1800;
    s.Laps = 5;
  } else if (is("Mission")) {
    MissionProcedure(d, s, mode);
  } else {
    // The defaults then stand, with RaceType still kRaceTypeNone.
    return false;
  }
  return true;
}

}  // namespace

void BuildRaceSetup(CQ_NDDataSet& d) {
  RaceSetupRecord& s = RaceSetup;
  // The weather the player chose ("WetterVar" sets row 17 and the kind)
  // is the race's: a set-up without a choice races in clear weather. A kind
  // outside the four the world knows is clear weather too.
  s.WeatherKind = Engine(d, 17) != 0 && CurrentWeatherKind >= 0 && CurrentWeatherKind <= 3 ? CurrentWeatherKind : 0;
  // The weather variant "WetterVar" chose (rows 17 and 18) reaches the
  // scenario loader; without it the loader draws a variant of its own.
  ScenarioWeather.VariantFixed = Engine(d, 17) != 0;
  ScenarioWeather.Seed = static_cast<std::uint32_t>(Engine(d, 18));

  // The options first: the mission goals they re-apply are reset below.
  SetMissionGoalsHook(ApplyMissionGoals);
  SetActivePort(Int(d, kOptionsTable, 1, 1) - 1);
  LoadOptionsFromDataset(d);

  // The tables hold room for eight racers; a count outside 1..8 would index
  // past them, so it is clamped (0 and below still mean the default six).
  s.RacerCount = Engine(d, 5);
  if (s.RacerCount < 1) s.RacerCount = 6;
  if (s.RacerCount > kMaxRacers) s.RacerCount = kMaxRacers;
  s.Laps = Engine(d, 4);
  if (s.Laps < 1) s.Laps = 1;
  s.TrafficDamping = Int(d, kGameTable, 40, 1);
  if (s.TrafficDamping < 1) s.TrafficDamping = 1;

  s.SplitScreen = 0;
  s.PlayerRacer = 0;
  s.TimeLimit = static_cast<float>(Engine(d, 19)) * 0.1f;

  s.TrackNumber = Engine(d, 3);
  CopyText(s.TrackName, VGK::GetCellText(d, kEngineTable, 3, 2));

  s.TrackRow = Int(d, kSelectionTable, 18, 1);
  // This is the track's own setting; several modes overwrite it later, for example mission modes 3
  // and 4 with 1, and 5 and 9 with 0.
  s.CourseFlag = Int(d, kTrackTable, s.TrackRow, 16) == 4;
  s.RecordTime = static_cast<float>(Int(d, kTrackTable, s.TrackRow, 17)) * 0.1f;
  s.RecordHolder = -1;
  s.RaceType = kRaceTypeNone;

  const std::string word = VGK::GetCellText(d, kEngineTable, 4, 2);
  const int mode = Engine(d, 20);

  // RaceSetup outlives a race, so these defaults clear what the previous set-up left in the
  // fields. They must stay above ApplyModeWord, or they would erase the mode's choices.
  s.TargetMission = 0;
  s.StaggeredStart = 0;
  s.TargetValue = 0;
  s.StartOffset = 0;
  s.MissionTimeLimit = 0;
  s.GoalSpeed = 0;
  std::memset(s.MissionText, 0, sizeof s.MissionText);
  for (int k = 0; k < kMissionGoalCount; ++k) {
    s.GoalEnabled[k] = 0;
    s.GoalValue[k] = 0;
  }
  s.MissionCarValue = -1;
  s.MissionOption = -1;
  s.RulesActive = 1;

  // The cell is a percentage: 25 gives 0.25. Zero or less leaves the boost disabled.
  s.BoostAmount = static_cast<float>(Engine(d, 24)) * 0.01f;
  s.BoostEnabled = s.BoostAmount > 0.0f;

  s.ScenarioVariant = 0;
  s.MissionParameter = 0.0f;
  s.SpeedValue = 0;
  for (auto& sw : s.MissionSwitches) sw = 0;
  FakeDisplayActive = 0;
  s.TrafficScale = 1.0f;
  s.TrafficFlag = 0;
  s.RollingStart = 0;
  s.TargetHealth = 100.0f;
  s.MissionSpeedLimit = 0.0f;
  s.MarkerSize = 1.2f;
  s.SoundFlag = 1;
  s.OpponentPerformance = 100;
  s.SpeedThreshold = 80.0f;

  ApplyModeWord(d, s, word, mode);

  // Without a target mission the player's option decides. "Mission" keeps its column 48, and words
  // such as "Stop" or "FoxHunt" that set TargetMission keep the default 100.
  if (!s.TargetMission) s.OpponentPerformance = Int(d, kOptionsTable, 4, 1);
  s.CatchUpSpacing = 2;

  // Table rows count from 1 and Racers from 0, hence the i - 1.
  for (int i = 1; i <= s.RacerCount; ++i) {
    RacerSetup& r = s.Racers[i - 1];
    auto col = [&](int column) { return Int(d, kRacerTable, i, column); };
    r.StartPosition = col(2);
    r.ID = col(1);
    // Without a racer of ID 1 the player stays at index 0, as set above; with several, the last
    // one wins.
    if (r.ID == 1) s.PlayerRacer = i - 1;
    // The table counts colours from 1, so a cell of 0 gives -1. PlateStyle is shifted in the same
    // way.
    r.ColourIndex = col(18) - 1;
    CopyText(r.VinylName, VGK::GetCellText(d, kRacerTable, i, 25));
    CopyText(r.RimName, VGK::GetCellText(d, kRacerTable, i, 36));
    r.CarNumber = col(6);
    r.DriverIndex = col(20);
    r.PlateStyle = col(22) - 1;
    CopyText(r.PlateText, VGK::GetCellText(d, kRacerTable, i, 23));
    UpperCase(r.PlateText);
    // The name is looked up by the racer's ID, not by the row i, so ID has to be read first.
    CopyText(r.DriverName, VGK::GetCellText(d, kDriverNameTable, r.ID, 2));
  }
  // A second loop is needed because PlayerRacer is settled only once every row is read. With six
  // racers and ID 1 in row 3, the slots become -1, -1, 0, -1, -1, -1; in split screen they hold
  // the racer IDs.
  for (int j = 0; j < s.RacerCount; ++j) {
    if (s.SplitScreen)
      s.CarSlots[j] = s.Racers[j].ID;
    else
      s.CarSlots[j] = j == s.PlayerRacer ? 0 : -1;
  }

  // Must precede the copy, so that RaceSetupCopy carries the level too. Later changes to RaceSetup
  // do not reach that copy.
  s.OpponentLevelAtLoad = s.OpponentLevel;
  RaceSetupCopy = s;
}

// Without an option data set, RaceSetup keeps its previous contents.
void BuildRaceSetup() {
  if (CQ_NDDataSet* d = GetOptionDataSet()) BuildRaceSetup(*d);
}

// Can run repeatedly: it converts from GoalValue, which stays in km/h, so a second run or a change
// of unit does not convert twice. Goals that are not enabled leave their limits as they were.
void ApplyMissionGoals() {
  RaceSetupRecord& s = RaceSetup;
  auto shown = [](std::int32_t kmh) {
    if (!GameOptions.UseMiles) return kmh;
    // Adding 0.5 before floor rounds to the nearest whole mile: 80 km/h is 49.71 and gives 50, 100
    // km/h is 62.14 and gives 62.
    return static_cast<std::int32_t>(std::floor(static_cast<double>(kmh) * 0.6214268 + 0.5));
  };
  if (s.GoalEnabled[6]) s.AverageSpeedGoal = shown(s.GoalValue[6]);
  if (s.GoalEnabled[3]) s.MissionTimeLimit = s.GoalValue[3];
  if (s.GoalEnabled[5]) s.GoalSpeed = shown(s.GoalValue[5]);
  // Takes effect in races of two or more laps, so Laps must be set before the goals are applied.
  if (s.GoalEnabled[4] && s.Laps > 1) s.StartOffset = 300;
  if (s.GoalEnabled[11]) s.TargetHealth = static_cast<float>(s.GoalValue[11]);
  if (s.GoalEnabled[12]) s.SpeedThreshold = static_cast<float>(s.GoalValue[12]);
}
