// Stunt, overtaking and crash-replay events of the race cars.
#include "race/rules/StuntEvents.h"

#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayRecorder.h"
#include "race/rules/RaceRules.h"
#include "system/GameRandom.h"
#include "system/Sort.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>

namespace {

// The same bits as kCrash1 to kCrash3 in RaceAnnouncer.cpp, indexed by CrashKind - 1; both lists
// must change together.
constexpr std::uint32_t kCrashAnnouncements[3] = {0x800000u, 0x1000000u, 0x2000000u};

bool StuntEventsHumanDriven(const CarRecord& car) { return car.InputPort >= 0; }
bool HasTrackPoints() { return Tracks.PointCount > 0; }

StuntEvent EmptyEvent() { return StuntEvent{}; }

// Rounds down and caps at the 16-bit limit: 7.9 gives 7 and 70000 gives 65535. The negated test
// also sends NaN to 0.
std::uint16_t PointsOf(float value) {
  const float v = std::floor(value);
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint16_t>(std::min(v, 65535.0f));
}

// The clamp keeps the access inside the table, so an index out of range lands on the first or last
// racer.
RacerSetup& RacerOf(const CarRecord& car) {
  const int i = std::clamp(car.CarIndex, 0, kMaxCars - 1);
  return RaceSetup.Racers[i];
}

float FadeLimit(int kind) {
  switch (kind) {
    case kStuntDrift:
    case kStuntTwoWheels: return 10.0f;
    case kStuntJump: return 5.0f;
    default: return 1.0f;
  }
}

Triple TrackDirection(const CarRecord& car) { return car.Track.LineOrientation.Forward(); }

// The table of the crash cameras: (wait, mode), the first due next.
SortPair CrashCameraTable[6];

}  // namespace

// Wraps around the array end: with eight slots and Head 6, i = 3 is slot 1. The caller keeps i
// below Count.
StuntEvent& StuntEventAt(StuntEventRing& ring, int i) { return ring.Events[(ring.Head + i) % kStuntRingSize]; }

// The returned slot can still hold an old event, so callers assign EmptyEvent() before filling it.
// In a full ring, moving Head on by one turns the overwritten slot into the newest entry.
StuntEvent& AddStuntEvent(StuntEventRing& ring) {
  if (ring.Count < kStuntRingSize) {
    StuntEvent& e = ring.Events[(ring.Head + ring.Count) % kStuntRingSize];
    ++ring.Count;
    return e;
  }
  StuntEvent& e = ring.Events[ring.Head];
  ring.Head = static_cast<std::uint16_t>((ring.Head + 1) % kStuntRingSize);
  return e;
}

void ClearStuntEvents(CarRecord& car) { car.Stunts = StuntEventRing{}; }

// Fails the running and judged events of every kind together, so a spoilt drift also takes a jump
// or an overtake in progress with it. Scored events keep their result.
void AbortStuntEvents(CarRecord& car) {
  StuntEventRing& ring = car.Stunts;
  ring.ComboCount = 0;
  ring.ComboSum = 0;
  // What was being judged is gone: a new drift starts from nothing.
  car.Race.DriftScore = 0;
  for (StuntEvent& e : ring.Events) {
    if (e.State != kStuntRunning && e.State != kStuntJudged) continue;
    // The negative sign marks the failure while the size stays readable; CompactStuntEvents
    // compares the absolute value. Running events carry a timer of -1 and would be freed at once,
    // so they get a fresh 5 seconds.
    if (e.Value > 0.0f) {
      e.Value = -e.Value;
      if (e.Timer > 0.0f || e.State == kStuntRunning) e.Timer = 5.0f;
    }
    e.Combo = 0;
    e.State = kStuntFading;
  }
}

// Keeps at most one live overtake per car. Places won are collected in OvertakePending and must
// survive a 3 second confirmation before they count; each further gain restarts that time.
void UpdateOvertakeEvents(CarRecord& car, float dt) {
  StuntEventRing& ring = car.Stunts;
  // Positive when places were won: from 5th to 3rd gives 2.
  const int gained = car.Race.PreviousPlace - car.Race.Place;
  const float h = car.Race.ContactTimers[0];
  StuntEvent* found = nullptr;
  for (int i = ring.Count - 1; i >= 0; --i) {
    StuntEvent& e = StuntEventAt(ring, i);
    if (e.Kind == kStuntOvertake && e.State > 0 && e.State < kStuntFading) {
      found = &e;
      break;
    }
  }
  if (found != nullptr) {
    StuntEvent& e = *found;
    if (gained != 0) {
      // Further places join the same event, so 1 pending and 2 more show as 3. A lost place, or a
      // gain with the contact timer at 1 or below, ends the event and drops what was pending.
      if (gained > 0 && h > 1.0f) {
        ring.OvertakePending += gained;
        e.Value = static_cast<float>(ring.OvertakePending);
        e.Timer = 5.0f;
        ring.OvertakeConfirm = 3.0f;
      } else {
        e.Value = -e.Value;
        e.Points = 0;
        e.State = kStuntFading;
        ring.OvertakePending = 0;
        ring.OvertakeConfirm = -1.0f;
      }
    } else if (ring.OvertakeConfirm >= 0.0f) {
      ring.OvertakeConfirm -= dt;
      if (ring.OvertakeConfirm > 0.0f) {
        if (e.State == kStuntRunning) {
          e.State = kStuntJudged;
          e.Timer = 5.0f;
        }
        if (h < 1.0f) {
          // Set before the abort, because AbortStuntEvents negates Value and the failed event
          // should carry the full number of places.
          e.Value = static_cast<float>(ring.OvertakePending);
          AbortStuntEvents(car);
        }
      } else {
        ring.OvertakeConfirm = -1.0f;
        e.State = kStuntFading;
        if (ring.OvertakePending > 0) {
          e.Value = static_cast<float>(ring.OvertakePending);
          // The limit of 4 covers the 3 of the confirmation time plus the 1 already required when
          // the overtake began. Two places confirmed add 2 to UeberholPunkte and give the event 20
          // points.
          if (h > 4.0f) {
            RacerOf(car).UeberholPunkte += ring.OvertakePending;
            e.Points = static_cast<std::uint16_t>(std::min(10 * ring.OvertakePending, 65535));
            e.State = kStuntScored;
            e.Combo = 1;
          } else {
            AbortStuntEvents(car);
          }
        }
        ring.OvertakePending = 0;
      }
    }
    return;
  }
  if (gained > 0 && h > 1.0f) {
    ring.OvertakePending = gained;
    StuntEvent& e = AddStuntEvent(ring);
    e = EmptyEvent();
    e.Kind = kStuntOvertake;
    e.State = kStuntRunning;
    e.Value = static_cast<float>(gained);
    e.Timer = 5.0f;
    e.StartTime = ReplayClock;
    ring.OvertakeConfirm = 3.0f;
  }
}

// Follows a jump from take-off through landing to its score. Values grow only while both wheel
// pairs are up (lifted is 2); the 5 second timers set here are counted down by UpdateStuntEvents,
// which has to run afterwards.
void UpdateJumpEvents(CarRecord& car, bool stopped, int lifted, float dt) {
  (void)dt;
  StuntEventRing& ring = car.Stunts;
  CarRaceFields& r = car.Race;
  bool onTrack = true;
  if (HasTrackPoints()) {
    const Triple v(car.Velocity.x, 0.0f, car.Velocity.z);
    const Triple dir = TrackDirection(car);
    const Triple flat(dir.x, 0.0f, dir.z);
    const float lv = v.Length(), ld = flat.Length();
    // A car without horizontal speed gets 0 and so counts as off the track; the test also avoids a
    // division by zero.
    const float cosine = lv > 0.0f && ld > 0.0f ? v.Dot(flat) / (lv * ld) : 0.0f;
    // Stays this large when the point index is invalid, which makes the track test fail.
    float distance = 1e30f;
    const int p = car.Track.PointIndex;
    if (p >= 0 && p < static_cast<int>(Tracks.Points.size()))
      distance = (car.Position - Tracks.Points[static_cast<std::size_t>(p)].Position).Length();
    // A cosine of 0.5 allows up to 60 degrees between travel and track. Without track points the
    // test is left out and onTrack stays true.
    onTrack = cosine >= 0.5f && distance <= 250.0f;
  }
  const int damage = static_cast<int>(car.Wear.Overall);
  bool touched = false;
  for (int i = 0; i < ring.Count; ++i) {
    StuntEvent& e = StuntEventAt(ring, i);
    if (e.Kind != kStuntJump) continue;
    // Damage is compared in whole numbers against take-off: starting at 12, a value of 17 still
    // passes and 18 fails.
    const bool fail = stopped || !onTrack || damage - static_cast<int>(e.StartDamage) > 5 ||
                      car.Resets.Countdown > 0.0f;
    if (e.State == kStuntRunning) {
      touched = true;
      if (lifted == 2) {
        if (fail) {
          e.Timer = 5.0f;
          AbortStuntEvents(car);
        } else {
          const float dx = car.Position.x - e.StartX, dz = car.Position.z - e.StartZ;
          // Straight horizontal distance from take-off, a tenth of the position units: 300 by 400
          // units is 500 and gives a value of 50.
          e.Value = std::sqrt(dx * dx + dz * dz) * 0.1f;
          e.Points = PointsOf(e.Value);
        }
      } else {
        if (fail) {
          // On landing a jump below 5 is dropped without a trace; a longer one is judged for a
          // second before it scores.
          AbortStuntEvents(car);
        } else if (e.Value < 5.0f) {
          e.State = kStuntFree;
        } else {
          e.State = kStuntJudged;
          e.Combo = 1;
        }
        e.Timer = 5.0f;
      }
    } else if (e.State == kStuntJudged) {
      // Half a second after landing, a car in the air again is on a new jump: leaving touched
      // unset lets one open below, and the old jump waits for the wheels to come down. Earlier
      // than that, a bounce still belongs to the old jump.
      if (lifted == 2 && e.Timer <= 4.5f) continue;
      touched = true;
      // The timer started at 5, so this is one second after landing. Until then a failure still
      // cancels the jump.
      if (e.Timer <= 4.0f) {
        e.Points = PointsOf(e.Value);
        r.JumpCount += 1;
        r.JumpMeter += static_cast<float>(e.Points);
        e.State = kStuntScored;
        r.JumpSum += e.Value;
        r.JumpSamples += 1;
        r.LongestJump = std::max(r.LongestJump, e.Value);
        // The mean already includes this jump. After one of 40, a jump of 30 makes it 35, and 30
        // is below 0.9 x 35 = 31.5, so no replay is marked.
        if (e.Value > 25.0f && e.Value >= 0.9f * (r.JumpSum / static_cast<float>(r.JumpSamples)))
          MarkInstantReplay(0, 7, e.StartTime - 3.0f, 1.0f);
      } else if (fail) {
        AbortStuntEvents(car);
      }
    }
  }
  if (!touched && lifted == 2) {
    StuntEvent& e = AddStuntEvent(ring);
    e = EmptyEvent();
    e.Kind = kStuntJump;
    e.State = kStuntRunning;
    e.Timer = -1.0f;
    e.StartX = car.Position.x;
    e.StartY = 0.0f;
    e.StartZ = car.Position.z;
    e.StartDamage = static_cast<float>(damage);
    e.StartTime = ReplayClock;
  }
}

// Grows a drift's score while the car slides, holds it for up to a second once the slide ends,
// then books it. A slide resumed within half a second continues the same drift.
void UpdateDriftEvents(CarRecord& car, float dt) {
  StuntEventRing& ring = car.Stunts;
  CarRaceFields& r = car.Race;
  const Triple up = car.Matrix.Column(1);
  // Removes the part of the velocity along the car's up axis, so the slide angle is measured in
  // the car's own plane.
  const Triple vh = car.Velocity - up * car.Velocity.Dot(up);
  const float s = vh.Length();
  // A standing car has no drift direction.
  if (!(s > 0.0f) || !std::isfinite(s)) return;
  const Triple d = vh * (1.0f / s);
  const float c = std::clamp(d.Dot(car.Matrix.Column(0)), -1.0f, 1.0f);
  const float lateral = car.Drive.LateralG;
  float angle = std::asin(c);
  // The slide counts only when its angle and the lateral acceleration have opposite signs.
  if (angle * lateral >= 0.0f) angle = 0.0f;
  const float gripForce = car.Grip * 9.81f;
  // Slide angle times the share of grip in use. An angle of 0.5 with lateral 8 and grip 1 gives 4
  // / 9.81, about 0.41, above the 0.25 needed to count as drifting.
  const float q = gripForce > 0.0f ? std::fabs(angle) * std::fabs(lateral) / gripForce : 0.0f;
  const Triple trackDir = TrackDirection(car);
  const float along = d.Dot(trackDir) * s;
  const float offset = std::fabs(car.Track.LateralOffset);
  // Both contact timers must be at least one second above the drift's clock: with the clock at 2,
  // a timer of 2.5 counts as a hit and one of 3 does not.
  const bool hit = r.DriftClock + 1.0f > r.ContactTimers[1] || r.DriftClock + 1.0f > r.ContactTimers[0];
  const bool drifting = q > 0.25f && s > 7.0f;

  bool touched = false;
  for (int i = ring.Count - 1; i >= 0; --i) {
    StuntEvent& e = StuntEventAt(ring, i);
    if (e.Kind != kStuntDrift) continue;
    if (e.State == kStuntRunning) {
      touched = true;
      ring.DriftReverse = 0;
      r.DriftClock += dt;
      if (r.DriftScore > 10.0f) e.Combo = 1;
      if (drifting && !hit) {
        const float a = dt * along;
        // Sliding backwards along the track or more than 120 from its line fails the drift.
        if (a < 0.0f || offset > 120.0f) {
          AbortStuntEvents(car);
          ring.DriftAlong = a;
        } else {
          r.DriftIdle = 0.0f;
          // Distance covered along the track, weighted by q: 0.02 s at 30 with q 0.5 adds 0.3.
          r.DriftScore += std::fabs(a * q);
          e.Value = std::floor(r.DriftScore);
          e.Points = PointsOf(r.DriftScore);
        }
      } else {
        e.State = kStuntJudged;
        e.Timer = 5.0f;
        if (hit || s <= 7.0f)
          AbortStuntEvents(car);
        else if (car.Matrix.Forward().Dot(trackDir) < 0.0f)
          ring.DriftReverse = 1;
        ring.DriftAlong = along;
      }
    } else if (e.State == kStuntJudged) {
      touched = true;
      r.DriftIdle += dt;
      if (r.DriftIdle >= 1.0f) {
        const float score = r.DriftScore;
        // One unit per 5 points less one, so a drift needs a score of 10 to count. A score of 37
        // gives 7 - 1 = 6.
        const int n = static_cast<int>(std::floor(score * 0.2f)) - 1;
        if (n > 0) {
          RacerOf(car).DriftPunkte += n;
          e.Points = PointsOf(score);
          e.Value = std::floor(score);
          e.State = kStuntScored;
          r.DriftPoints += e.Points;
          r.DriftCount += 1;
          // Units 1 to 10 go to bins 0 to 9; anything higher shares the last bin.
          r.DriftHistogram[std::min(n, 10) - 1] += 1;
          // From a score of 40 upwards a drift can earn a replay. Only scores that reach the mean
          // are added to it, so the bar does not sink.
          if (n > 6) {
            const float average = r.DriftSamples > 0 ? r.DriftSum / static_cast<float>(r.DriftSamples) : score;
            if (score >= average) {
              r.DriftSamples += 1;
              r.DriftSum += score;
              MarkInstantReplay(0, 2, e.StartTime - 3.0f, 1.0f);
            }
          }
          e.Combo = 1;
        }
        // A new drift opens only at a score of exactly 0, so this reset is needed before the next
        // one.
        r.DriftScore = 0.0f;
        if (e.State != kStuntScored) e.State = kStuntFading;
      } else if (hit) {
        AbortStuntEvents(car);
      } else if (r.DriftIdle >= 0.5f) {
        // From here on a new slide no longer resumes the drift; it waits for its score.
        if (ring.DriftReverse) AbortStuntEvents(car);
      } else if (drifting) {
        const float a = dt * along;
        if (a < 0.0f || offset > 120.0f)
          AbortStuntEvents(car);
        else
          e.State = kStuntRunning;
      }
    }
  }
  // touched stays set even when the loop has just aborted a drift, so a new one starts on the next
  // step at the earliest.
  if (!touched && drifting && along > 0.0f && offset < 120.0f && r.DriftScore == 0.0f) {
    StuntEvent& e = AddStuntEvent(ring);
    e = EmptyEvent();
    e.Kind = kStuntDrift;
    e.State = kStuntRunning;
    e.StartTime = ReplayClock;
    e.Timer = -1.0f;
    if ((along < 0.0f || offset > 80.0f) && r.DriftScore > 0.01f) r.DriftScore = 0.01f;
    r.DriftIdle = 0.0f;
    r.DriftClock = dt;
    r.DriftScore += dt * along * q;
    e.Value = r.DriftScore;
  }
  bool any = false;
  for (int i = 0; i < ring.Count; ++i) any = any || StuntEventAt(ring, i).Kind == kStuntDrift;
  // Once no drift is left in the ring, the hit test goes back to looking only one second behind.
  if (r.DriftIdle >= 1.5f || !any) r.DriftClock = 0.0f;
}

// Moves entries between slots, so a StuntEvent reference taken before the call may show another
// event afterwards.
bool CompactStuntEvents(CarRecord& car) {
  StuntEventRing& ring = car.Stunts;
  bool fading = false;
  for (int i = 0; i < ring.Count; ++i) {
    StuntEvent& e = StuntEventAt(ring, i);
    if (e.State != kStuntFading) continue;
    if (std::fabs(e.Value) < FadeLimit(e.Kind))
      e.State = kStuntFree;
    else
      fading = true;
  }
  // Live events move up to the earliest free entry, in ring order.
  int live = 0;
  for (int i = 0; i < ring.Count; ++i) {
    StuntEvent& e = StuntEventAt(ring, i);
    // With A, free, B in the ring, B moves to the second place, its old slot is emptied and Count
    // becomes 2. Head stays where it is.
    if (e.State <= 0) continue;
    if (i != live) {
      StuntEventAt(ring, live) = e;
      e = EmptyEvent();
    }
    ++live;
  }
  for (int i = live; i < ring.Count; ++i) StuntEventAt(ring, i) = EmptyEvent();
  ring.Count = static_cast<std::uint16_t>(live);
  for (StuntEvent& e : ring.Events)
    if (e.State == kStuntFree) e = EmptyEvent();
  return fading;
}

// Runs after the three kinds have been updated: it counts their timers down, frees what has
// expired and works out the combo.
void UpdateStuntEvents(CarRecord& car, float dt) {
  StuntEventRing& ring = car.Stunts;
  CarRaceFields& r = car.Race;
  int n = 0;
  for (int i = 0; i < ring.Count; ++i) {
    StuntEvent& e = StuntEventAt(ring, i);
    switch (e.State) {
      case kStuntRunning:
        // The combo clock measures the time since an event was last running, so any event in
        // progress holds the combo open.
        ring.ComboClock = 0.0f;
        e.Timer = -1.0f;
        break;
      case kStuntJudged:
        if (e.Timer > 0.0f) {
          e.Timer -= dt;
          if (e.Timer > 0.0f && e.Combo) ++n;
        }
        break;
      case kStuntFading:
      case kStuntScored:
        if (e.Timer > 0.0f) e.Timer -= dt;
        if (e.Timer < 0.0f) {
          e.State = kStuntFree;
        } else if (e.State == kStuntScored && e.Combo) {
          ++n;
        }
        break;
      default:
        break;
    }
  }
  n = std::min(n, 5);
  // A fading event turns the count negative, for example 3 into -3. That fails the n > 1 test
  // below, so no combo is paid while a failure is still showing.
  if (CompactStuntEvents(car)) n = -n;
  ring.ComboCount = n;
  ring.ComboClock += dt;
  if (ring.ComboClock > 5.0f && n > 1) {
    int sum = 0;
    for (int i = 1; i <= ring.Count; ++i) {
      StuntEvent& e = ring.Events[i - 1];
      sum += e.Points * i;
      e.Points = 0;
      e.State = kStuntFree;
    }
    ring.ComboSum = sum;
    if (sum > 0) {
      // A combo of three events adds 3 to ComboPunkte but 1 to ComboCount.
      r.ComboPunkte += n;
      r.ComboCount += 1;
    }
    CompactStuntEvents(car);
  }
}

void ResetCrashCameraModes() {
  // Starting waits for modes 8 to 13: mode 8 is due first, then 11, 9, 13, 12 and 10.
  const int keys[6] = {1, 3, 6, 2, 5, 4};
  for (int i = 0; i < 6; ++i) {
    CrashCameraTable[i].IntKey = keys[i];
    CrashCameraTable[i].Value = 8 + i;
  }
}

// Takes the mode with the shortest wait and shortens the others by that amount. On a fresh table
// mode 8 is picked, mode 11 drops from 2 to 1, and mode 8 goes from 1 to between 5 and 9.
int PickCrashCameraMode() {
  static bool ready = false;
  if (!ready) {
    ResetCrashCameraModes();
    ready = true;
  }
  InsertionSortIntPairs(6, CrashCameraTable);
  SortPair& first = CrashCameraTable[0];
  for (int i = 1; i < 6; ++i) CrashCameraTable[i].IntKey -= first.IntKey;
  first.IntKey += 2 + GameRandom() % 5;
  // Modes 8 to 11 wait longer before their next turn than 12 and 13.
  if (first.Value < 12) first.IntKey += 2;
  return first.Value;
}

void CheckCrashReplay(CarRecord& car, float dt) {
  CarRaceFields& r = car.Race;
  // A negative timer means no crash is pending. Otherwise the crash is handled once, when the
  // timer passes 3 seconds.
  if (r.CrashReplayTimer < 0.0f) return;
  r.CrashReplayTimer += dt;
  if (r.CrashReplayTimer <= 3.0f) return;
  r.CrashReplayTimer = -1.0f;
  if (StuntEventsHumanDriven(car) && r.CrashKind >= 1 && r.CrashKind <= 3) RaceAnnouncements |= kCrashAnnouncements[r.CrashKind - 1];
  // Weak crashes and those without a partner can still be announced above but get no replay.
  if (r.CrashStrength < 150.0f || r.CrashPartner == nullptr) return;
  int mode = PickCrashCameraMode();
  if (car.CarIndex != CameraCarIndex)
    while (mode != 8 && mode != 12) mode = PickCrashCameraMode();
  const Triple first = r.CrashPosition;
  // Even modes aim at this car and odd ones at its partner. Body positions are scaled by 10 to
  // match CrashPosition.
  const Triple second = (mode % 2 == 0 ? car.Body.Position : r.CrashPartner->Position) * 10.0f;
  // The two middle keys lie 20 and 80 percent of the way from the crash point to the second point.
  SetCrashReplayKeys(first, second, first * 0.8f + second * 0.2f, first * 0.2f + second * 0.8f, r.CrashTime,
                     ReplayClock, car.CarIndex);
  MarkInstantReplay(0, mode, r.CrashTime - 2.0f, 2.0f);
}

void UpdateStuntScoring(CarRecord& car) { UpdateStuntScoring(car, RaceFrameTime); }

void UpdateStuntScoring(CarRecord& car, float dt) {
  if (!RaceRules.StuntScoring) return;
  // On a track with points, nothing is scored and no crash is handled until the lap counter has
  // left 0.
  if (HasTrackPoints() && car.Race.LapsCounter == 0) return;
  car.Race.TopSpeedReached = std::max(car.Race.TopSpeedReached, car.Speed);
  if (StuntEventsHumanDriven(car)) {
    UpdateOvertakeEvents(car, dt);
    UpdateDriftEvents(car, dt);
    bool stopped = false;
    int lifted = 0;
    const std::uint32_t ground = car.Status;
    if (car.Speed > 2.5f) {
      // Each term is one pair of ground bits, 1 with 4 and 2 with 8, and counts as lifted when
      // both are clear. A status of 0 gives 2, a status of 4 gives 1.
      lifted = (!(ground & 1u) && !(ground & 4u) ? 1 : 0) + (!(ground & 2u) && !(ground & 8u) ? 1 : 0);
    } else {
      stopped = true;
    }
    UpdateJumpEvents(car, stopped, lifted, dt);
    UpdateStuntEvents(car, dt);
  }
  // Also runs for computer cars, which is why CheckCrashReplay tests for a human driver itself.
  CheckCrashReplay(car, dt);
}
