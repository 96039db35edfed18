// The radio voice of mission races: once per frame it picks at most one
// phrase from the event bits the rules, the crashes and the traffic leave in
// RaceAnnouncements. A phrase that PlaySpeech refuses (cooling down, the gap
// between phrases, a missing sample) counts as said: its bit changes all the
// same, so a stale event is not announced late.
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/drivers/CarResets.h"
#include "race/rules/RaceRules.h"
#include "race/sound/RaceSound.h"
#include "system/GameRandom.h"
#include "system/Utilities.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <cmath>

// Marks phrases said once per race type rule or mission event. Their bit in RaceAnnouncements may
// stay set or be raised again without a second phrase.
std::uint32_t AnnouncedOnce = 0;
// Damage stage last announced per car, from 0 to 3, for the limits 50, 90 and 100.
std::uint8_t DestroyAnnounceState[kMaxCars] = {};
float ChatterTimer = 20.0f;
int (*AnnouncerSpeech)(int phrase, CarRecord& car) = PlaySpeech;

namespace {

constexpr std::uint32_t kNearbyCar = 0x1;
constexpr std::uint32_t kHitTraffic = 0x2;
constexpr std::uint32_t kWaypointHold = 0x4;
constexpr std::uint32_t kFoxHunter = 0x8;
constexpr std::uint32_t kFox = 0x10;
constexpr std::uint32_t kWaypointContact = 0x20;
constexpr std::uint32_t kStop80 = 0x40, kStop50 = 0x80, kStop20 = 0x100, kStopOut = 0x200;
// The whole group is cleared together when the stop mission loses its target.
constexpr std::uint32_t kStopLadder = kStop80 | kStop50 | kStop20 | kStopOut;
constexpr std::uint32_t kCarCarNoSiren = 0x400;
constexpr std::uint32_t kContactNear = 0x800, kContactStopped = 0x1000;
constexpr std::uint32_t kCarSwitch = 0x2000;
constexpr std::uint32_t kDamageLimit = 0x8000;
constexpr std::uint32_t kMissionLost = 0x10000;
constexpr std::uint32_t kTime35 = 0x20000, kTime15 = 0x40000, kTime0 = 0x80000;
constexpr std::uint32_t kTrafficStuck = 0x100000, kTrafficQueue = 0x200000;
constexpr std::uint32_t kSpeedGoal = 0x400000;
constexpr std::uint32_t kCrash1 = 0x800000, kCrash2 = 0x1000000, kCrash3 = 0x2000000;

constexpr float kNearbyDistance = 2000.0f;
constexpr float kStopDistance = 100.0f;

void Say(int phrase) { AnnouncerSpeech(phrase, Cars[PlayerCar]); }
int Draw() { return GameRandom(); }
bool HasFinished(const CarRecord& car) { return (car.Status & kCarStatusFinished) != 0; }
bool IsOut(const CarRecord& car) { return car.Race.OutOfRace != 0; }

// Reads the line distance of the point just past the counted ones. When that extra point is absent
// the result is 0, and FindNearest then makes no lap correction.
float LapSpan() {
  if (Tracks.PointCount <= 0 || static_cast<int>(Tracks.Points.size()) <= Tracks.PointCount) return 0.0f;
  return Tracks.Points[static_cast<std::size_t>(Tracks.PointCount)].LineDistance;
}

// The defaults mean that nobody is near: a car has to be closer than 2000 to be entered.
struct Nearest {
  float distance = kNearbyDistance;
  int car = -1;
  bool ahead = false;
};

// The nearest unfinished car to the watched one along the track; on a closed
// track a car a lap apart but just across the line counts by its real gap.
Nearest FindNearest() {
  Nearest n;
  const int w = WatchedCar;
  if (w < 0 || w >= CarCount) return n;
  const CarRecord& watched = Cars[w];
  const float span = LapSpan();
  for (int i = 0; i < CarCount; ++i) {
    if (i == w || HasFinished(Cars[i])) continue;
    const CarRecord& other = Cars[i];
    float d = other.Track.LineDistance - watched.Track.LineDistance;
    if (Tracks.Closed) {
      // With a lap of 50000, the watched car at 49800 and another at 100 on the next lap, the raw
      // gap of -49700 becomes 300 ahead.
      if (other.Race.LapCounting > watched.Race.LapCounting)
        d += span;
      else if (other.Race.LapCounting < watched.Race.LapCounting)
        d -= span;
    }
    if (std::fabs(d) < n.distance) {
      n.distance = std::fabs(d);
      n.car = i;
      n.ahead = d > 0.0f;
    }
  }
  return n;
}

// An index out of range gives 0, which callers treat like starting first.
int PlayerStartPosition() {
  return PlayerCar >= 0 && PlayerCar < kMaxRacers ? RaceSetup.Racers[PlayerCar].StartPosition : 0;
}

// The targets' damage first (the first car whose state moves ends the
// frame), then the player's own.
void DestroyRules() {
  // Each car climbs one stage per call, so a target going straight to full damage gets its three
  // phrases over three calls. Car 0 is not among the targets.
  for (int i = 1; i < CarCount; ++i) {
    std::uint8_t& s = DestroyAnnounceState[i];
    const float D = Cars[i].Wear.Overall;
    if (s == 0 && D >= 50.0f) {
      Say(19);
      s = 1;
      return;
    }
    if (s == 1 && D >= 90.0f) {
      Say(20);
      s = 2;
      return;
    }
    if (s == 2 && D >= 100.0f) {
      Say(Draw() % 2 ? 21 : 44);
      s = 3;
      return;
    }
  }
  std::uint8_t& s = DestroyAnnounceState[PlayerCar];
  const float D = Cars[PlayerCar].Wear.Overall;
  if (s == 0 && D >= 50.0f) {
    Say(Draw() % 2 ? 27 : 45);
    s = 1;
  } else if (s == 1 && D >= 90.0f) {
    Say(28);
    s = 2;
  } else if (s == 2 && D >= 100.0f) {
    Say(29);
    s = 3;
  }
}

void StopMissionLadder(std::uint32_t& R, const Nearest& n, bool s3) {
  const CarRecord& player = Cars[PlayerCar];
  // The ladder applies only while the player leads with a car less than 100 away. Losing that
  // clears all rungs, so the next approach starts over.
  if (!(n.car >= 0 && n.distance < kStopDistance && !s3 && player.Race.Place == 1)) {
    R &= ~kStopLadder;
    return;
  }
  const float v = Cars[n.car].Speed;
  const float L = RaceSetup.MissionSpeedLimit;
  // Tested from the last rung to the first, and each rung also marks the milder ones. With a limit
  // of 100, a car braking straight to 15 gets phrase 16 and not 15 or 14 afterwards.
  if (!(R & kStopOut) && IsOut(Cars[n.car])) {
    Say(17);
    R |= kStopLadder;
  } else if (!(R & kStop20) && L * 0.2f > v) {
    Say(16);
    R = (R & ~kStopOut) | kStop20 | kStop50 | kStop80;
  } else if (!(R & kStop50) && L * 0.5f > v) {
    Say(15);
    R = (R & ~(kStopOut | kStop20)) | kStop50 | kStop80;
  } else if (!(R & kStop80) && L * 0.8f > v) {
    Say(14);
    R = (R & ~(kStopOut | kStop20 | kStop50)) | kStop80;
  }
}

void RaceTypeRules(std::uint32_t& R, std::uint32_t& O, const Nearest& n, bool s3) {
  const CarRecord& player = Cars[PlayerCar];
  switch (CurrentRaceType) {
    case 3:
      if (R & kWaypointHold) {
        Say(3 + Draw() % 3);
        R &= ~kWaypointHold;
      } else if ((R & kWaypointContact) &&
                 player.Race.CurrentGate + 1 < static_cast<int>(Tracks.Checkpoints.size())) {
        Say(13);
        R &= ~kWaypointContact;
      }
      break;
    case 8: {
      const int p = player.Race.Place;
      if (PlayerStartPosition() > 1) {
        if (R & kFoxHunter) {
          // Last place is tested first: with five racers, 5th says 6 and not 7. Places 3, 2 and 1
          // give phrases 8, 9 and 10. Any other place clears the bit in silence.
          if (p == RaceSetup.RacerCount)
            Say(6);
          else if (p == 5)
            Say(7);
          else if (p < 4)
            Say(11 - p);
          R &= ~kFoxHunter;
        }
      } else if (R & kFox) {
        if (p == RaceSetup.RacerCount)
          Say(Draw() % 2 ? 11 : 43);
        else if (p == 1)
          Say(12);
        R &= ~kFox;
      }
      break;
    }
    case 13:
      if (s3) break;
      // The bit in R is left set; O alone keeps the phrase from coming again and blocking
      // DestroyRules.
      if ((R & kCarCarNoSiren) && !(O & kCarCarNoSiren)) {
        Say(18);
        O |= kCarCarNoSiren;
        break;
      }
      DestroyRules();
      break;
    case 15:
    case 18:
      StopMissionLadder(R, n, s3);
      break;
    case 16:
      if (!s3) break;
      if ((R & kCarSwitch) && !(O & kCarSwitch)) {
        Say(25);
        O |= kCarSwitch;
        break;
      }
      // Car 0 does not count as a contact. The bit is dropped when no other car is near, so the
      // next approach is announced again.
      if (n.car > 0) {
        if (!(R & kContactNear)) {
          Say(22);
          R |= kContactNear;
          break;
        }
      } else {
        R &= ~kContactNear;
      }
      // The stop mission's timer lives with the player's car (the referee keeps it).
      if (Cars[PlayerCar].Race.StopTimer > 0.0f) {
        if (!(R & kContactStopped)) Say(23);
        R |= kContactStopped;
      } else if (R & kContactStopped) {
        Say(24);
        R &= ~kContactStopped;
      }
      break;
    case 17:
      // The referee found the player's car inside the goal marker at the trap.
      if (RaceRules.SpeedTrapPassed && !(R & kSpeedGoal)) {
        Say(42);
        R |= kSpeedGoal;
      } else {
        // Speed is converted from m/s to km/h and compared in whole numbers. With a threshold of
        // 100, below 103 gives phrase 40, 103 to 109 gives 41, and 110 or more says nothing.
        const int k = RoundToInt(player.Speed * 3.6f);
        if (k < RoundToInt(RaceSetup.SpeedThreshold * 1.03f))
          Say(40);
        else if (k < RoundToInt(RaceSetup.SpeedThreshold * 1.1f))
          Say(41);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Tests run in order of priority, and most return once they have acted, so the rest wait for a
// later frame. Event bits not reached keep their value until then.
void UpdateRaceAnnouncer() {
  if (CarCount < 1 || !RaceSetup.SoundFlag || !RaceSetup.TargetMission || MenuOpen) return;
  if (PlayerCar < 0 || PlayerCar >= CarCount) return;
  const CarRecord& player = Cars[PlayerCar];
  if (HasFinished(player) || IsOut(player)) return;

  const float dt = RaceFrameTime;
  // Cooldowns run only here, after the early exits, so they stand still while the menu is open.
  for (SpeechPhraseRecord& p : SpeechPhrases)
    if (p.Left > 0.0f) p.Left -= dt;
  if (SpeechGap > 0.0f) SpeechGap -= dt;

  const Nearest n = FindNearest();
  std::uint32_t& R = RaceAnnouncements;
  std::uint32_t& O = AnnouncedOnce;
  const int T = CurrentRaceType;
  const bool s3 = RaceSetup.MissionSwitches[3] != 0;

  if (SpeechPhrases[1].Left <= 0.0f && !s3 && T != 8) {
    if (n.distance < kNearbyDistance && !(R & kNearbyCar)) {
      // A car close behind sets the bit and uses up the frame without a phrase. The bit clears
      // only when the nearest car is 2000 or more away.
      if (n.ahead) Say(1);
      R |= kNearbyCar;
      return;
    }
    if (n.distance >= kNearbyDistance) R &= ~kNearbyCar;
  }
  if ((R & kHitTraffic) && !s3 && T != 8) {
    Say(2);
    R &= ~kHitTraffic;
    return;
  }
  // The rule bit can stay raised for the rest of the race, so the test against O is what lets
  // later checks be reached.
  if ((R & kDamageLimit) && !(O & kDamageLimit)) {
    Say(30);
    O |= kDamageLimit;
    return;
  }
  if ((R & kMissionLost) && !(O & kMissionLost)) {
    Say(Draw() % 2 ? 31 : 46);
    O |= kMissionLost;
    return;
  }
  if (RaceSetup.MissionTimeLimit > 0) {
    const float t = Cars[PlayerCar].Race.CheckpointTime;
    // The three limits have separate bits. If the time is already at 12, the phrases for 35 and 15
    // follow on separate frames.
    if (t <= 35.0f && !(R & kTime35)) {
      Say(32);
      R |= kTime35;
      return;
    }
    if (t <= 15.0f && !(R & kTime15)) {
      Say(33);
      R |= kTime15;
      return;
    }
    if (t <= 0.0f && !(R & kTime0)) {
      Say(34);
      R |= kTime0;
      return;
    }
  }
  if (R & kTrafficStuck) {
    Say(38);
    R &= ~kTrafficStuck;
    return;
  }
  // A player who starts first in race type 8 skips the queue and crash phrases, and their bits
  // stay set.
  if (!(T == 8 && PlayerStartPosition() <= 1)) {
    if (R & kTrafficQueue) {
      Say(39);
      R &= ~kTrafficQueue;
      return;
    }
    if (R & kCrash1) {
      // The three crash kinds draw from 47 to 50, 51 to 52 and 53 to 55.
      Say(47 + Draw() % 4);
      R &= ~kCrash1;
      return;
    }
    if (R & kCrash2) {
      Say(51 + Draw() % 2);
      R &= ~kCrash2;
      return;
    }
    if (R & kCrash3) {
      Say(53 + Draw() % 3);
      R &= ~kCrash3;
      return;
    }
  }
  if (CarCount > 2 && !s3 && T != 8) {
    // Counts down only on frames that got this far, so other phrases push the chatter back
    // slightly.
    ChatterTimer -= dt;
    if (ChatterTimer <= 0.0f) {
      Say(35 + Draw() % 3);
      // The next chatter comes after 50 to 59.99 seconds.
      ChatterTimer = static_cast<float>(Draw() % 1000) * 0.01f + 50.0f;
      return;
    }
  }
  // Reached only when no general event has ended the frame, so the race type's own phrases come
  // last.
  RaceTypeRules(R, O, n, s3);
}
