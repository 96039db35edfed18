/*
 * Keeps the order of the cars and moves the race through its phases. UpdateRacePhase counts down
 * and releases the cars in phase 0, watches for the finish in phase 1 and lets phase 2 run out,
 * after which it returns true; a negative phase has no end. UpdateStandings ranks by progress
 * while driving, and FinalStandings gives unfinished cars a projected time and ranks by that.
 * Catch-up control of the computer cars runs inside the phase update and relies on the current
 * places and progress. All of it works on the shared Cars, RaceSetup and RaceRules records.
 */
#include "race/rules/Standings.h"

#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/hud/Hud.h"
#include "race/rules/Laps.h"
#include "race/rules/RaceRules.h"
#include "system/Sort.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kOffRoadBack = 120.0f;   // units inside the edges clear the flag
constexpr float kOffRoadOut = 240.0f;    // units outside the edges set it
constexpr float kCatchUpRate = 0.05f;    // factor per second
constexpr float kCatchUpDrop = 0.5f;     // per second while above the cap

// Requires one point more than PointCount, so PointCount itself is a valid index; FinalStandings
// uses it as the upper bound for the finish point.
bool HasTrack() { return Tracks.PointCount > 0 && static_cast<int>(Tracks.Points.size()) > Tracks.PointCount; }
bool StandingsFinished(const CarRecord& car) { return (car.Status & kCarStatusFinished) != 0; }
bool StandingsHeld(const CarRecord& car) { return (car.Status & kCarStatusHeld) != 0; }
bool StandingsOut(const CarRecord& car) { return car.Race.OutOfRace != 0; }
int StandingsCount() { return std::clamp(CarCount, 0, kMaxCars); }

// Gives the cars of the list (sorted) the places still free, in order.
void FillPlaces(const bool* avail, int n, const SortPair* list, int count) {
  // Places count from 1. With four cars and place 2 taken, the three listed cars get 1, 3 and 4,
  // so the list must already be sorted best first.
  int p = 1;
  for (int i = 0; i < count; ++i) {
    while (p <= n && !avail[p]) ++p;
    Cars[list[i].Value].Race.Place = p;
    ++p;
  }
}

// Types whose phase 2 lasts 10 s instead of 4 and can be cut short by UpdateRacePhase.
bool TenSecondType(int type) {
  switch (type) {
    case 1: case 3: case 4: case 7: case 8: case 9: case 17:
      return true;
    default:
      return false;
  }
}

void ReleaseCar(CarRecord& car, bool rolling) {
  car.Status &= ~kCarStatusHeld;
  // The race is under way for this car: the markers show from now on, and a
  // replay of the race finds the moment on its recording's clock.
  car.RaceCounter = 1;
  car.ReleaseClock = ReplayClock;
  // The progress as the lap count gives it, whether or not it ran yet.
  if (HasTrack()) car.Race.ReleaseProgress = RaceProgressOf(car);
  // A rolling car is already driving and keeps its gear; a standing one is put into first.
  if (rolling) {
    car.Race.StartRollValues[0] = 0;
  } else {
    car.Gear = car.GearCopy = 1;
  }
}

// The start countdowns of the racing types; releases the cars whose
// countdown ran out.
void CountDownAndRelease(bool staggerAndRoll) {
  const RaceSetupRecord& s = RaceSetup;
  const bool rolling = staggerAndRoll && s.RollingStart;
  for (int i = 0; i < StandingsCount(); ++i) {
    CarRecord& car = Cars[i];
    const int start = s.Racers[i].StartPosition;
    float countdown = 4.0f - RacePhaseClock;
    if (staggerAndRoll && s.StaggeredStart) {
      // Each start position waits its own interval: with 2 s, position 3 is released at 2 * 2 + 4
      // = 8 s on the phase clock. With a target position set, the cars starting ahead of it go at
      // 4 s and all the others together StaggerTime later.
      if (s.StaggerTime > 0.0f && s.TargetPosition == 0)
        countdown = static_cast<float>(start - 1) * s.StaggerTime + 4.0f - RacePhaseClock;
      else
        countdown = start < s.TargetPosition ? 4.0f - RacePhaseClock : 4.0f + s.StaggerTime - RacePhaseClock;
    }
    // Fits the countdown to the time the leading car needs to the line. Distance units are tenths
    // of a metre: a LeadDistance of 1720 at 20 m/s gives 1600 / 20 * 0.1 = 8 s, less 6, so the
    // countdown is 2 s longer.
    if (rolling) countdown += (RaceRules.LeadDistance - 120.0f) / RaceRules.LeadSpeed * 0.1f - 6.0f;
    car.Race.StartCountdown = countdown;
    if (StandingsHeld(car) && countdown <= 0.0f) ReleaseCar(car, rolling);
  }
}

// RaceReleased once one car is free; the next phase once all are.
void AfterRelease(int nextPhase) {
  int free = 0;
  for (int i = 0; i < StandingsCount(); ++i) free += !StandingsHeld(Cars[i]);
  if (free > 0) RaceReleased = 1;
  // The phase and its clock may change only when the last car is free, because staggered cars
  // still held are counting on that clock.
  if (free == StandingsCount()) {
    RacePhase = nextPhase;
    RacePhaseClock = 0;
  }
}

}  // namespace

void UpdateStandings() {
  const int n = StandingsCount();
  bool avail[kMaxCars + 2];
  for (bool& a : avail) a = true;
  const int player = PlayerCarIndex;
  const int oldPlaceOfFirst = n > 0 ? Cars[0].Race.Place : 0;
  SortPair list[kMaxCars];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    CarRaceFields& r = Cars[i].Race;
    // Place and PreviousPlace still hold values from before this ranking, so a change is announced
    // on the call after it happened. The loop has to run before new places are given.
    if (RaceType == kRaceTypeFoxHunt && i == player && r.Place != r.PreviousPlace)
      RaceAnnouncements |= RaceSetup.Racers[player].StartPosition == 1 ? kAnnounceFox : kAnnounceFoxHunter;
    r.PreviousPlace = r.Place;
  }
  for (int i = 0; i < n; ++i) {
    const CarRecord& car = Cars[i];
    const int place = car.Race.Place;
    // Finished cars, and in a knock-out race those already out, keep their place. It is taken off
    // the free list and the remaining cars are ranked around it.
    if ((StandingsFinished(car) || (RaceType == kRaceTypeKnockOut && StandingsOut(car))) && place >= 1 && place <= n) {
      avail[place] = false;
      continue;
    }
    // The key is negated so that the ascending sort puts the greatest progress first.
    list[count].FloatKey = -car.Race.RaceProgress;
    list[count].Value = i;
    ++count;
  }
  InsertionSortFloatPairs(count, list);
  FillPlaces(avail, n, list, count);
  for (int i = 0; i < n; ++i) RaceSetup.Racers[i].Place = Cars[i].Race.Place;
  if (n > 0 && Cars[0].Race.Place != oldPlaceOfFirst && PlaceDisplayEnabled()) RestartPlaceBoardFade();
}

void FinalStandings(bool quit) {
  const int n = StandingsCount();
  if (RaceType == kRaceTypeWaypointCourse || RaceType == kRaceTypeWaypoint) {
    if (n > 0) Cars[0].Race.TotalTime = Cars[0].Race.LapTime;
    return;
  }
  if (!HasTrack()) return;
  int most = 0;
  // The lap count to project to: the highest among the cars, where an unfinished car is credited
  // with the lap it is on.
  for (int i = 0; i < n; ++i) most = std::max(most, Cars[i].Race.LapsCounter + (StandingsFinished(Cars[i]) ? 0 : 1));
  // In a quit race the cars out of it come after all others: an offset beyond
  // any progress keeps the order among them to the unit.
  const float outBehind = 2.0f * static_cast<float>(most + 1) * std::max(Tracks.RoadLength, 1.0f);
  const float length = Tracks.RoadLength;
  bool avail[kMaxCars + 2];
  for (bool& a : avail) a = true;
  SortPair list[kMaxCars];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    CarRecord& car = Cars[i];
    CarRaceFields& r = car.Race;
    if (StandingsFinished(car)) {
      if (r.Place >= 1 && r.Place <= n) avail[r.Place] = false;
      continue;
    }
    // A quit race leaves status, laps and total time untouched; the cars are only ordered by where
    // they are.
    if (quit) {
      // Not finished and shown so: the order is the order on the road, the
      // cars out of the race behind the others.
      list[count].FloatKey = -r.RaceProgress + (StandingsOut(car) ? outBehind : 0.0f);
      list[count].Value = i;
      ++count;
      continue;
    }
    car.Status |= kCarStatusFinished;
    car.Finished = 1;
    // The pace is the distance covered since the release over the time since
    // the release. Counted from the start line instead, a car that started
    // just behind the line had covered almost nothing, or a whole lap too
    // much, and the projection ran to hours or to nothing.
    float remaining, covered;
    if (Tracks.Closed) {
      // Whole laps still missing plus the rest of the current one. With most 4, two laps counted,
      // a length of 20000 and the car at 5000, that is 1 * 20000 + 15000 = 35000. The lap count is
      // raised only after this.
      remaining = static_cast<float>(most - (r.LapsCounter + 1)) * length + (length - car.Track.RoadDistance);
      covered = r.RaceProgress - r.ReleaseProgress;
      ++r.LapsCounter;
    } else {
      const int finish = std::clamp(StartFinishPoints.Finish, 0, Tracks.PointCount);
      remaining = Tracks.Points[static_cast<std::size_t>(finish)].RoadDistance - car.Track.RoadDistance;
      covered = r.RaceProgress - r.ReleaseProgress;
      r.LapsCounter = 2;
    }
    float elapsed = r.TotalTime;
    // Both values are kept at 1 or more, so the pace is never zero and the division below stays
    // finite even for a car that hardly moved or rolled backwards.
    if (elapsed < 1.0f) {
      elapsed = 1.0f;
      covered = 1.0f;
    } else if (covered < 1.0f) {
      covered = 1.0f;
    }
    // With 35000 units left and 45000 covered in 90 s, the pace is 500 per second and the total 70
    // + 90 = 160 s. A car that is out gets 1000 s in place of its elapsed time, here 1070 s, which
    // moves it back in the order.
    r.TotalTime = remaining / (covered / elapsed) + (StandingsOut(car) ? 1000.0f : elapsed);
    list[count].FloatKey = r.TotalTime;
    list[count].Value = i;
    ++count;
  }
  InsertionSortFloatPairs(count, list);
  FillPlaces(avail, n, list, count);
  for (int i = 0; i < n; ++i) RaceSetup.Racers[i].Place = Cars[i].Race.Place;
}

// Call once per step. It returns true only in phase 2 when the delay has passed, which is the sign
// that the race can be closed.
bool UpdateRacePhase() {
  const RaceSetupRecord& s = RaceSetup;
  const float dt = RaceFrameTime;
  const bool route = RoutePath.State != 0;
  // The race's clocks stand while the start camera flies: the traffic wakes
  // at the end of the start countdown by RaceTime, blinking lights and the
  // wind run on it.
  if (!route) {
    RaceClock += dt;
    RaceTime += dt;
  }
  const int n = StandingsCount();
  if (HasTrack() && RaceType != kRaceTypeFreeRide) {
    for (int i = 0; i < n; ++i) {
      CarRecord& car = Cars[i];
      if (StandingsOut(car)) continue;
      const TrackPosition& t = car.Track;
      // Setting and clearing use different distances so the flag does not flicker. With a right
      // limit of 500 it is set above 740 and cleared below 620; in between it keeps its value.
      if (car.Race.OffRoadFlag) {
        if (t.LateralOffset > t.LeftLimit - kOffRoadBack && t.LateralOffset < t.RightLimit + kOffRoadBack)
          car.Race.OffRoadFlag = 0;
      } else if (t.LateralOffset > t.RightLimit + kOffRoadOut || t.LateralOffset < t.LeftLimit - kOffRoadOut) {
        car.Race.OffRoadFlag = 1;
      }
    }
  }
  if (RacePhase < 0) return false;
  CatchUpComputerCars();

  if (RacePhase == 2) {
    RacePhaseClock += dt;
    const bool tenSeconds = !s.SplitScreen && TenSecondType(RaceType);
    const float delay = s.SplitScreen ? 5.0f : (tenSeconds ? 10.0f : 4.0f);
    if (tenSeconds) {
      bool humanOut = false, allFinished = true;
      for (int i = 0; i < n; ++i) {
        CarRecord& car = Cars[i];
        humanOut = humanOut || (car.InputPort >= 0 && StandingsOut(car));
        allFinished = allFinished && StandingsFinished(car);
        car.Race.StartRoll = 0;
        car.Race.StartRollValues[0] = car.Race.StartRollValues[1] = 0;
      }
      const bool longer = (RaceType == kRaceTypeWaypointCourse && s.ScenarioVariant == 2 && humanOut) ||
                          (RaceType == kRaceTypeSpeed && humanOut);
      const float remaining = longer ? 8.0f : 4.0f;
      // Jumps the clock ahead so that only 4 s, or 8 s in the longer cases, remain of the ten: to
      // 6 or 2. The maximum keeps it from being set back on later steps.
      if (allFinished || humanOut) RacePhaseClock = std::max(RacePhaseClock, 10.0f - remaining);
    }
    return RacePhaseClock > delay;
  }
  if (RacePhase == 1) {
    int done = 0;
    for (int i = 0; i < n; ++i) done += StandingsFinished(Cars[i]) || StandingsOut(Cars[i]);
    const bool playerDone = n > 0 && StandingsFinished(Cars[PlayerCarIndex]);
    // Outside split screen the player's finish is enough. Otherwise every car must have finished
    // or be out.
    if ((!s.SplitScreen && playerDone) || done == n) {
      RacePhase = 2;
      RacePhaseClock = 0;
    }
    return false;
  }
  if (RacePhase != 0 || route) return false;

  // Done once, since repeating it would reset the clock on each step. A player 2000 units before
  // the start point at 20 m/s needs 10 s; less 4.5 the clock starts at -5.5, which lengthens the
  // countdown by that much.
  if (s.RollingStart && !RaceRules.RollingClockSet && n > 0) {
    RaceRules.RollingClockSet = 1;
    const CarRecord& player = Cars[PlayerCarIndex];
    const int start = std::max(StartFinishPoints.Start, 0);
    if (HasTrack() && player.Speed > 0.0f) {
      const float e = (Tracks.Points[static_cast<std::size_t>(start)].LineDistance - player.Track.LineDistance) *
                          0.1f / player.Speed - 4.5f;
      if (e > 0.0f) RacePhaseClock = -e;
    }
  }
  RacePhaseClock += dt;
  switch (RaceType) {
    case 1: case 5: case 7: case 8: case 9: case 13: case 14: case 15: case 16: case 18:
      RaceRules.CountdownShown = 1;
      CountDownAndRelease(true);
      AfterRelease(1);
      break;
    case 3:
    case 4:
      RaceRules.CountdownShown = 0;
      CountDownAndRelease(false);
      AfterRelease(1);
      break;
    case 17:
      RaceRules.CountdownShown = 0;
      CountDownAndRelease(true);
      AfterRelease(1);
      break;
    case 2:
    case 10:
    case 6:
      // These types have no start countdown: all held cars are released together after one second.
      // Free ride then goes to phase -1, where neither finish nor end is checked.
      for (int i = 0; i < n; ++i) Cars[i].Race.StartCountdown = -1.0f;
      RaceRules.CountdownShown = RaceType == kRaceTypeTestDrive;
      if (RacePhaseClock > 1.0f) {
        for (int i = 0; i < n; ++i)
          if (StandingsHeld(Cars[i])) ReleaseCar(Cars[i], false);
        RaceReleased = 1;
        RacePhase = RaceType == kRaceTypeFreeRide ? -1 : 1;
        RacePhaseClock = 0;
      }
      break;
    default:
      break;
  }
  return false;
}

void CatchUpComputerCars() {
  const RaceSetupRecord& s = RaceSetup;
  const int n = StandingsCount();
  if (s.SplitScreen || s.MissionSpeedLimit > 0.0f || RaceRules.CarsInRace <= 1 || n == 0) return;
  CarRecord& player = Cars[PlayerCarIndex];
  if (StandingsHeld(player) || StandingsFinished(player)) return;
  // While the hold is set, nothing is adjusted until the player has reached the target position.
  // After that the hold is dropped, so falling back again does not restore it.
  if (RaceRules.CatchUpHold && player.Race.Place > s.TargetPosition) return;
  RaceRules.CatchUpHold = 0;
  const float base = RaceRules.CatchUpBase;
  const float dt = RaceFrameTime;
  float cap = RaceRules.HoldBack, hi = 1.0f;
  // Within the last 5000 units, 500 m, of the player's race no car may exceed the base factor, and
  // factors above it are cut at once instead of gradually.
  if (static_cast<float>(s.Laps + 1) * Tracks.RoadLength - player.Race.RaceProgress <= 5000.0f) {
    cap = hi = base;
    for (int i = 0; i < n; ++i) Cars[i].Race.PerformanceFactor = std::min(Cars[i].Race.PerformanceFactor, base);
  }
  const float lo = std::max(0.4f, 0.6f * RaceRules.HoldBack);
  const int pp = player.Race.Place;
  const float pProgress = player.Race.RaceProgress;
  for (int i = 0; i < n; ++i) {
    CarRecord& car = Cars[i];
    if (i == PlayerCarIndex || StandingsOut(car) || car.DriverState == 4 || StandingsHeld(car) || StandingsFinished(car)) continue;
    CarRaceFields& r = car.Race;
    float target = base, limit = cap;
    const int cp = r.Place;
    if (cp < pp) {
      // Each place between the cars is allowed 25 m of spacing. A car two places ahead by 550
      // units, with CatchUpSpacing 1, has k = 1 and a gap of 55 - 25 = 30, so its target falls by
      // 30 * 30 * 0.02 / 300 = 0.06.
      const int k = pp - cp - (s.CatchUpSpacing > 2 ? 2 : 1);
      const float gap = (r.RaceProgress - pProgress) * 0.1f - 25.0f * static_cast<float>(k);
      if (gap > 0.0f) target = base - gap * gap * 0.02f / 300.0f;
    } else if (cp > pp) {
      const int k = cp - pp - (s.CatchUpSpacing < 2 ? 1 : 0);
      const float gap = (pProgress - r.RaceProgress) * 0.1f - 25.0f * static_cast<float>(k);
      if (gap > 0.0f) {
        target = base + gap * gap * 0.02f / 300.0f;
        // A car more than 150 m too far behind may go beyond the usual HoldBack cap, up to full
        // performance, except near the end where both caps are the base.
        if (gap > 150.0f) limit = hi;
      }
    }
    // std::clamp needs its lower bound not to exceed the upper, and a small cap can lie below lo.
    target = std::clamp(target, lo, std::max(lo, limit));
    if (r.PerformanceFactor < target) {
      r.PerformanceFactor = std::min(target, r.PerformanceFactor + kCatchUpRate * dt);
    } else {
      // The factor moves by 0.05 per second so changes stay gradual, but a car above its limit is
      // brought down ten times faster.
      const float rate = r.PerformanceFactor > limit ? kCatchUpDrop : kCatchUpRate;
      r.PerformanceFactor = std::max(target, r.PerformanceFactor - rate * dt);
    }
  }
  float squares = 0, time = 0, current = 0;
  int counted = 0;
  for (int i = 0; i < n; ++i) {
    CarRecord& car = Cars[i];
    if (i == PlayerCarIndex || StandingsOut(car) || StandingsHeld(car) || StandingsFinished(car)) continue;
    CarRaceFields& r = car.Race;
    r.CatchUpSquares += r.PerformanceFactor * r.PerformanceFactor * dt;
    r.CatchUpTime += dt;
    if (car.InputPort < 0 && car.DriverState != 4) {
      squares += r.CatchUpSquares;
      time += r.CatchUpTime;
      current += r.PerformanceFactor * r.PerformanceFactor;
      ++counted;
    }
  }
  // Waits for about 10 s of summed driving time per opponent. The new base is the mean of two root
  // mean squares, over the race and of this step: 0.9 and 0.8 give 0.85.
  if (!RaceRules.CatchUpHold && counted > 0 && time > 10.0f * static_cast<float>(RaceRules.CarsInRace - 1))
    RaceRules.CatchUpBase = (std::min(1.0f, std::sqrt(squares / time)) +
                             std::min(1.0f, std::sqrt(current / static_cast<float>(counted)))) / 2.0f;
}

void UpdateCarSwitchTimer() {
  float& t = RaceRules.CarSwitchTimer;
  if (!(t > 0.0f)) return;
  const float before = t;
  t -= RaceFrameTime;
  Cars[PlayerCarIndex].Race.SwitchTimerShown = t;
  // Holds on the single step that crosses one second, so the switch happens once although the
  // timer runs on to zero.
  if (before > 1.0f && t <= 1.0f) {
    Cars[PlayerCarIndex].Race.DisplayValues[0] = 0;
    SwitchPlayerCar();
    // PlayerCarIndex now names another car, so the remaining time has to be written there as well.
    Cars[PlayerCarIndex].Race.SwitchTimerShown = t;
    RaceAnnouncements |= kAnnounceCarSwitch;
  }
}

void SwitchPlayerCar() {
  const int n = StandingsCount();
  if (n == 0) return;
  CarRecord& old = Cars[PlayerCarIndex];
  // The port is saved before it is cleared and handed on afterwards, so the input drives one car
  // at a time; with a single car it simply gets its port back.
  const std::int32_t port = old.InputPort;
  old.InputPort = -1;
  // Taken from the old car before the index moves on. PlayerDamage in the results uses it for the
  // damage goal of a contact race, and HandOver marks that race type's goal as met.
  RaceRules.HandedOverDamage = old.Wear.Overall;
  RaceRules.HandOver = 1;
  // Goes to the next car and wraps round: of four cars, index 3 is followed by 0. The setup's
  // player racer and the camera must follow the same index.
  PlayerCarIndex = (PlayerCarIndex + 1) % n;
  RaceSetup.PlayerRacer = PlayerCarIndex;
  CameraCarIndex = PlayerCarIndex;
  CarRecord& now = Cars[PlayerCarIndex];
  now.InputPort = port;
  now.Race.StartRoll = 0;
  LoadTachoTextures();
}
