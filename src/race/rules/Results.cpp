/*
 * Turns the state of a race into table entries for the front end and judges the player's mission
 * goals, live and at the end. WriteRaceResults orders the cars by Race.Place and prints their
 * total times, so FinalStandings has to settle both beforehand. MissionGoalMet judges one goal
 * from the shared car, setup and rule records; WriteRaceResults runs it over every goal, while
 * UpdateMissionGoals looks during the race for goals that are already lost. Both keep the overall
 * verdict in GoalState[13]: the live check only lowers it, the final evaluation works it out
 * afresh.
 */
#include "race/rules/Results.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/CheatCodes.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/rules/Laps.h"
#include "race/rules/RaceRules.h"
#include "system/Sort.h"
#include "vehicles/Cars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kResultsTable = 7;
constexpr int kMissionTable = 3;
constexpr int kGoalColumn = 3;
// Indexed by goal number, and not in step with it: goal 9 goes to row 13 and goal 10 to row 12.
// The overall verdict has row 1.
constexpr int kGoalRows[kMissionGoalCount] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 12, 14, 15};
constexpr const char* kNoTime = "-:--.--";

int ResultsCount() { return std::clamp(CarCount, 0, kMaxCars); }
bool ResultsOut(const CarRecord& car) { return car.Race.OutOfRace != 0; }
bool Eliminated(const CarRecord& car) { return (car.Status & kCarStatusEliminated) != 0; }
bool ResultsFinished(const CarRecord& car) { return (car.Status & kCarStatusFinished) != 0; }
// Tenths of a second, rounded up, so a time just over a limit fails it: 61.23 s becomes 613 and
// misses a goal of 612.
int Ceil10(float seconds) { return static_cast<int>(std::ceil(seconds * 10.0f)); }

// Without a data set the write is skipped, so WriteRaceResults still updates records, out flags
// and goal states.
void SetText(VGK::CQ_NDDataSet* d, int table, int row, int column, const std::string& text) {
  if (d != nullptr) VGK::SetCellText(*d, table, row, column, text);
}
void SetInt(VGK::CQ_NDDataSet* d, int table, int row, int column, int value) {
  if (d != nullptr) VGK::SetCellInt(*d, table, row, column, value);
}

// Cars other than the player's among indices 0..last.
template <typename Test>
int CountOpponents(int last, Test test) {
  int count = 0;
  // The parameter is an index, not a count; passing kMaxCars therefore covers the whole field once
  // it is cut to the last car.
  last = std::min(last, ResultsCount() - 1);
  for (int i = 0; i <= last; ++i)
    if (i != PlayerCarIndex && test(Cars[i])) ++count;
  return count;
}

bool RaceTypeGoalMet() {
  const RaceSetupRecord& s = RaceSetup;
  int n = s.GoalValue[10];
  switch (RaceType) {
    case kRaceTypeDestroy:
      // Zero stands for all opponents. With four racers n becomes 3, and with the player at index
      // 0 cars 1 to 3 must all be eliminated with engine damage of at least TargetHealth.
      if (n == 0) n = s.RacerCount - 1;
      return CountOpponents(n, [&](const CarRecord& c) { return Eliminated(c) && c.Crash.EngineDamage >= s.TargetHealth; }) >= n;
    case kRaceTypeFoxHunt:
      // The racer with start position 1 wins by keeping the hunt undecided; any other player needs
      // it decided with FoxPlace 1.
      if (s.Racers[PlayerCarIndex].StartPosition == 1) return !RaceRules.FoxDecided;
      return RaceRules.FoxDecided && RaceRules.FoxPlace == 1;
    case kRaceTypeContact:
      return RaceRules.HandOver != 0;
    case kRaceTypeStop:
    case kRaceTypeStopMission:
      return CountOpponents(n, [](const CarRecord& c) { return ResultsOut(c) && c.Race.OutReason == 6; }) >= n;
    default:
      // No number set means the race type asks for nothing, so the goal counts as met. Otherwise
      // any opponents that are out count, whatever the reason.
      if (n <= 0) return true;
      return CountOpponents(kMaxCars, [](const CarRecord& c) { return ResultsOut(c); }) >= n;
  }
}

int ShownSpeed(float metresPerSecond) {
  const double factor = GameOptions.UseMiles ? 2.237136 : 3.6;
  // Rounds to the nearest whole number, so the goal is judged on a rounded speed: 27.7 m/s is
  // 99.72 km/h and meets a goal of 100.
  return static_cast<int>(std::floor(static_cast<double>(metresPerSecond) * factor + 0.5));
}

// The player's damage for the damage goal: in the contact mission after a
// hand-over, the damage handed over.
float PlayerDamage() {
  if (RaceType == kRaceTypeContact && RaceRules.HandOver) return RaceRules.HandedOverDamage;
  return Cars[PlayerCarIndex].Wear.Overall;
}

bool OpponentDamageMet(int limit) {
  // The fraction is dropped before comparing: damage of 40.9 still keeps a limit of 40, 41.0
  // breaks it.
  for (int i = 0; i < ResultsCount(); ++i)
    if (i != PlayerCarIndex && std::floor(Cars[i].Wear.Overall) > static_cast<float>(limit)) return false;
  return true;
}

}  // namespace

std::string FormatResultTime(float seconds) {
  // Hundredths are cut off, not rounded: 83.456 s gives 8345 and prints as 1:23.45.
  const int t = static_cast<int>(seconds * 100.0f);
  char text[32];
  std::snprintf(text, sizeof text, "%i:%02d.%02d", t / 6000, (t / 100) % 60, t % 100);
  return text;
}

// A goal that is not enabled counts as met, so the caller can simply require all of them. Goals 10
// and 12 ignore their enabled flag and go by the race type, and a number outside the known goals
// returns false.
bool MissionGoalMet(int k) {
  const RaceSetupRecord& s = RaceSetup;
  const CarRecord& car = Cars[PlayerCarIndex];
  const CarRaceFields& r = car.Race;
  const bool given = k >= 0 && k < kMissionGoalCount && s.GoalEnabled[k];
  const int v = given ? s.GoalValue[k] : 0;
  switch (k) {
    case 0:
      return !given || (r.Place <= v && !ResultsOut(car));
    case 1: {
      if (!given) return true;
      if (r.Place >= s.RacerCount) return false;
      // The lead is measured to the car just behind the goal place, or behind the player when no
      // place goal is set. With a goal of 25, a next car 2.41 s later gives 25 tenths and passes.
      // A player in last place has already failed above.
      const int next = (s.GoalEnabled[0] ? s.GoalValue[0] : r.Place) + 1;
      for (int i = 0; i < ResultsCount(); ++i)
        if (Cars[i].Race.Place == next) return Ceil10(Cars[i].Race.TotalTime - r.TotalTime) >= v;
      return true;
    }
    case 2:
      return !given || std::floor(PlayerDamage()) <= static_cast<float>(v);
    case 3:
      return !given || (Ceil10(r.DriveTime) <= v && !ResultsOut(car));
    case 4:
      // LastLap stays part of the test so that a player without a completed lap cannot pass on an
      // empty slowest lap.
      return !given || (Ceil10(r.SlowestLap) <= v && r.LastLap > 0.0f);
    case 5:
    case 7:
      // Goals 5 and 7 form a pair: the flag of 5 switches them on, the value of 7 holds the
      // required count, and both give the same answer.
      if (!s.GoalEnabled[5]) return true;
      return r.SpeedGoalCount >= s.GoalValue[7];
    case 6: {
      if (!given) return true;
      const bool cheat = CheatOn(kMissionCheat);
      return cheat || ShownSpeed(r.AverageSpeed) >= s.AverageSpeedGoal;
    }
    case 8:
      return !given || r.DriftPoints >= v;
    case 9:
      return !given || r.GoalCounter >= v;
    case 10:
      return RaceTypeGoalMet();
    case 11:
      return !given || OpponentDamageMet(v);
    case 12:
      return RaceType != kRaceTypeSpeed || RaceRules.SpeedTrapPassed;
    default:
      return false;
  }
}

void WriteRaceResults(bool quit) {
  if (RaceType == kRaceTypeFreeRide) return;
  RaceSetupRecord& s = RaceSetup;
  VGK::CQ_NDDataSet* d = CarDataSet();
  const int n = ResultsCount();
  if (n == 0) return;
  if (RaceType == kRaceTypeWaypointCourse || RaceType == kRaceTypeWaypoint) {
    CarRaceFields& r = Cars[0].Race;
    if (!ResultsOut(Cars[0])) {
      r.BestLap = r.DriveTime;
      // A record time of zero or less means there is none yet, so the first completed drive sets
      // it.
      if (r.DriveTime < s.RecordTime || s.RecordTime <= 0.0f) {
        s.RecordTime = r.DriveTime;
        s.RecordHolder = 0;
      }
    } else {
      // The negative time marks a failed drive. It would pass the time limit of goal 3 by itself,
      // which is why that goal also tests the out flag.
      r.DriveTime = -1.0f;
    }
  }
  SortPair order[kMaxCars];
  for (int i = 0; i < n; ++i) {
    order[i].IntKey = Cars[i].Race.Place;
    order[i].Value = i;
  }
  InsertionSortIntPairs(n, order);
  if (RaceType == kRaceTypeKnockOut && !quit) {
    // The last s.Laps cars in the order are marked knocked out: with 6 cars and 5 laps, positions
    // 1 to 5 of the zero-based order, leaving only the winner. This must precede the row loop,
    // which picks its texts by the out flag. The lower bound covers more laps than cars.
    for (int k = std::max(0, n - s.Laps); k < n; ++k) {
      CarRaceFields& r = Cars[order[k].Value].Race;
      r.OutOfRace = 1;
      r.OutReason = 2;
    }
  }
  const CarRecord& leader = Cars[order[0].Value];
  int bestRacer = -1;
  float best = 0;
  for (int k = 0; k < n; ++k) {
    const int i = order[k].Value;
    const CarRecord& car = Cars[i];
    const CarRaceFields& r = car.Race;
    // Rows follow the racer index, not the place; k only decides who leads and what the gap is
    // measured from.
    const int row = i + 1;
    std::string gap;
    const bool noTime = ResultsOut(car) || (quit && !ResultsFinished(car));
    if (quit && !ResultsFinished(car) && !ResultsOut(car)) {
      gap = kNoTime;
    } else if (k == 0) {
      gap = FormatResultTime(r.TotalTime);
    } else if (ResultsOut(car)) {
      gap = StandardText(534);
    } else {
      const int down = leader.Race.LapsCounter - r.LapsCounter;
      // Cars on the leader's lap count show a time gap, such as 0:02.41+; cars with fewer laps
      // show the number of laps instead.
      if (down <= 0) {
        gap = FormatResultTime(r.TotalTime - leader.Race.TotalTime) + "+";
      } else if (down == 1) {
        gap = "1 Lap+";
      } else {
        char text[32];
        std::snprintf(text, sizeof text, "%i Laps+", down);
        gap = text;
      }
    }
    SetText(d, kResultsTable, row, 14, gap);
    SetText(d, kResultsTable, row, 13, noTime ? kNoTime : FormatResultTime(r.TotalTime));
    SetText(d, kResultsTable, row, 15, r.BestLap > 0.0f ? FormatResultTime(r.BestLap) : kNoTime);
    SetInt(d, kResultsTable, row, 24, r.BestLap > 0.0f ? Ceil10(r.BestLap) : 0);
    // The strict comparison leaves a tied best lap with the better placed racer, since the loop
    // runs in place order.
    if (r.BestLap > 0.0f && (bestRacer < 0 || r.BestLap < best)) {
      best = r.BestLap;
      bestRacer = i;
    }
  }
  SetInt(d, kMissionTable, 16, 1, s.RecordHolder >= 0 ? 1 : 0);
  SetInt(d, kMissionTable, 7, 1, bestRacer >= 0 ? s.Racers[bestRacer].ID : 0);

  if (!s.TargetMission) return;
  CarRecord& player = Cars[PlayerCarIndex];
  // The cheat fills in the counters before the goals are judged below, so they pass by the normal
  // comparison.
  if (CheatOn(kMissionCheat)) {
    if (s.GoalEnabled[5]) player.Race.SpeedGoalCount = s.GoalValue[7];
    if (s.GoalEnabled[8]) player.Race.DriftPoints = s.GoalValue[8];
  }
  // The verdict starts as won unless the player was eliminated outside a speed race, and one
  // failed goal in the loop clears it. It sits just past the goals' own states, so the loop does
  // not overwrite it.
  s.GoalState[13] = Eliminated(player) && RaceType != kRaceTypeSpeed ? 0 : 1;
  for (int k = 0; k < kMissionGoalCount; ++k) {
    s.GoalState[k] = MissionGoalMet(k) ? 1 : 0;
    SetInt(d, kMissionTable, kGoalRows[k], kGoalColumn, s.GoalState[k]);
    if (!s.GoalState[k]) s.GoalState[13] = 0;
  }
  SetInt(d, kMissionTable, 1, kGoalColumn, s.GoalState[13]);
}

void WriteScoreCounters() {
  VGK::CQ_NDDataSet* d = CarDataSet();
  if (d == nullptr) return;
  for (int i = 0; i < ResultsCount(); ++i) {
    const CarRecord& car = Cars[i];
    const CarRaceFields& r = car.Race;
    const RacerSetup& racer = RaceSetup.Racers[i];
    const int row = i + 1;
    auto put = [&](int column, int value) { VGK::SetCellInt(*d, kResultsTable, row, column, value); };
    put(3, racer.Place);
    VGK::SetCellFloat(*d, kResultsTable, row, 8, racer.KiloMeterGefahren);
    put(9, racer.FuehrungsPunkte);
    put(10, r.DriftPoints);
    put(11, racer.MissGeschickPunkte);
    put(12, racer.UeberholPunkte);
    put(16, racer.AntiFairnessPunkte);
    put(17, racer.MogelPunkte);
    put(26, static_cast<int>(std::floor(car.Wear.Overall)));
    // Speeds in this table are converted to km/h whatever the UseMiles option says, unlike
    // ShownSpeed.
    put(27, static_cast<int>(std::lround(r.TopSpeedReached * 3.6f)));
    put(28, static_cast<int>(std::lround(r.AverageSpeed * 3.6f)));
    put(29, r.TwoWheelPoints);
    put(30, Ceil10(r.TwoWheelTime));
    put(31, r.JumpCount);
    put(32, static_cast<int>(std::floor(r.JumpMeter)));
    put(33, r.ComboCount);
    put(34, r.ComboPunkte);
    put(35, r.DriftCount);
  }
}

bool MissionTimeRanOut() {
  const RaceSetupRecord& s = RaceSetup;
  if (s.MissionTimeLimit <= 0 || RaceType == kRaceTypeWaypointCourse || RaceType == kRaceTypeWaypoint ||
      RaceType == kRaceTypeCheckpoint || ResultsCount() == 0 || PlayerCarIndex < 0 || PlayerCarIndex >= ResultsCount())
    return false;
  const CarRecord& player = Cars[PlayerCarIndex];
  if (ResultsFinished(player) || ResultsOut(player)) return false;
  // The limit is in tenths: with 600, exactly 60.0 s is still in time and 60.01 s, rounded up to
  // 601, is over.
  return Ceil10(player.Race.DriveTime) > s.MissionTimeLimit;
}

void UpdateMissionGoals() {
  RaceSetupRecord& s = RaceSetup;
  // Only a mission still counted as won is checked. Since a failure clears the verdict at the end,
  // the message and the announcement come once.
  if (!s.TargetMission || s.GoalState[13] != 1 || ResultsCount() == 0) return;
  CarRecord& player = Cars[PlayerCarIndex];
  if (ResultsFinished(player)) return;
  const CarRaceFields& r = player.Race;
  bool failed = false;
  // Being behind the goal place is not a loss while it can still be won back; it becomes one when
  // the car holding exactly that place has finished.
  if (s.GoalEnabled[0] && r.Place > s.GoalValue[0]) {
    for (int i = 0; i < ResultsCount(); ++i)
      if (Cars[i].Race.Place == s.GoalValue[0] && ResultsFinished(Cars[i])) failed = true;
  }
  if (!MissionGoalMet(2)) {
    failed = true;
    RaceAnnouncements |= kAnnounceDamageGoal;
  }
  if (s.GoalEnabled[3] && Ceil10(r.DriveTime) > s.GoalValue[3]) failed = true;
  // The slowest lap can only fail the goal once a lap was driven.
  if (s.GoalEnabled[4] && r.LastLap > 0.0f && Ceil10(r.SlowestLap) > s.GoalValue[4]) failed = true;
  if (!MissionGoalMet(11)) failed = true;
  {
    int n = s.GoalValue[10];
    switch (RaceType) {
      case kRaceTypeFoxHunt:
        // A hunting player loses as soon as the racer with start position 1 reaches the finish.
        if (s.Racers[PlayerCarIndex].StartPosition != 1)
          for (int i = 0; i < ResultsCount(); ++i)
            if (i != PlayerCarIndex && s.Racers[i].StartPosition == 1 && ResultsFinished(Cars[i])) failed = true;
        break;
      case kRaceTypeContact:
        break;
      case kRaceTypeDestroy:
        if (n == 0) n = s.RacerCount - 1;
        [[fallthrough]];
      case kRaceTypeStop:
      case kRaceTypeStopMission:
        // These missions need the opponents put out, so one of the counted cars finishing already
        // loses them.
        if (CountOpponents(n, [](const CarRecord& c) { return ResultsFinished(c); }) > 0) failed = true;
        break;
      default:
        if (n > 0 && CountOpponents(kMaxCars, [](const CarRecord& c) { return ResultsFinished(c); }) > 0) failed = true;
        break;
    }
  }
  if (!failed) return;
  s.GoalState[13] = 0;
  SetCarMessage(player, StandardText(575).c_str(), 3.0f, 0, 0xffffffffu);
  RaceAnnouncements |= kAnnounceMissionLost;
}
