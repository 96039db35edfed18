/*
 * Judges one car for one step: Referee runs its numbered rules in a fixed order, and most of the
 * other functions are single rules it calls. Removal from the race has two stages: a rule only
 * notes a reason and a delay, and UpdateElimination, near the start of a step, turns that into the
 * real state once the delay is over. The player's mission rules end a race by moving the car over
 * the line, so they must run before UpdateLaps. Timers and counters live in the car's race fields,
 * while results that concern the whole race go to RaceRules and RaceSetup.
 */
#include "race/rules/Referee.h"

#include "models/MoxModel.h"
#include "physics/Explosions.h"
#include "race/state/CrashSamples.h"
#include "race/RaceCars.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/drivers/CarResets.h"
#include "race/effects/RaceEffects.h"
#include "race/rules/CarWear.h"
#include "race/rules/Laps.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Standings.h"
#include "sound/SoundSys.h"
#include "system/GameRandom.h"
#include "system/Log.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>

// One marker shared by all callers: PlaceGoalMarker fills it for the car it is given, and
// CheckContactZone changes only its colour.
GoalMarkerPlaceRecord GoalMarkerPlace;

namespace {

constexpr float kBurnTime = 8.0f;                  // s a destroyed car burns
constexpr float kBoostRefillRate = 0.5f;           // charge per second
constexpr float kSafeSpeed = 12.0f;                // m/s
constexpr float kExcursionMargin = 25.0f;          // units outside the road edges
constexpr float kStopDistance = 80.0f;             // units from the player
// The hex escape ends at the r because that is no hex digit. A digit or a letter from a to f in
// its place would be drawn into the escape.
constexpr char kOpponentDestroyed[] = "Gegner zerst\xF6rt";

// Pointer arithmetic, so the record must be an element of Cars; a local copy would give a
// meaningless index.
int Index(const CarRecord& car) { return static_cast<int>(&car - Cars); }
int Count() { return std::clamp(CarCount, 0, kMaxCars); }
bool Finished(const CarRecord& car) { return (car.Status & kCarStatusFinished) != 0; }
bool Held(const CarRecord& car) { return (car.Status & kCarStatusHeld) != 0; }
bool Out(const CarRecord& car) { return car.Race.OutOfRace != 0; }
bool Human(const CarRecord& car) { return car.InputPort >= 0; }
bool RefereeIsPlayer(const CarRecord& car) { return Index(car) == PlayerCarIndex; }
float RandomUnit() { return static_cast<float>(GameRandom()) / 32767.0f; }
// The array must hold one point more than PointCount. RefereeLapSpan reads that extra point, and
// the road walk in Mogel reads one point ahead.
bool RefereeHasTrack() { return Tracks.PointCount > 0 && static_cast<int>(Tracks.Points.size()) > Tracks.PointCount; }
bool RouteActive() { return RoutePath.State != 0; }
void MarkEliminated(CarRecord& car) { car.Status |= kCarStatusEliminated; }

int WheelsOnGround(const CarRecord& car) {
  // The low four status bits are one bit per wheel, so the sum runs from 0 to 4.
  int n = 0;
  for (int k = 0; k < 4; ++k) n += (car.Status >> k) & 1u;
  return n;
}

float EngineValue(const CarRecord& car) { return DamageValue(car, kChannelEngine); }
void SetEngineValue(CarRecord& car, float value) { DamageValue(car, kChannelEngine) = value; }

// Takes a point from the car's own axes into the world: the matrix columns are those axes, scaled
// by the coordinates and added to the position.
Triple ModelPoint(const CarRecord& car, const Triple& p) {
  return car.Position + car.Matrix.Column(0) * p.x + car.Matrix.Column(1) * p.y + car.Matrix.Column(2) * p.z;
}

// The model's emitter points in the world (at most `max`); none: the car's
// middle, a little above it.
int EmitterPoints(const CarRecord& car, Triple* points, int max) {
  int n = 0;
  if (const MoxModel* model = ModelAt(car.CarModel)) {
    for (const ModelLightPoint& lp : model->LightPoints) {
      if (n >= max) break;
      if (lp.Kind == 1 || lp.Kind == 16) points[n++] = ModelPoint(car, lp.Position());
    }
  }
  // A model without emitters burns along its roof.
  const float top = std::max(car.BoxPoints[9].y - car.BoxPoints[8].y, 8.0f) * 0.8f;
  if (n > 0) return n;
  // The fallback points lie at 20, 50 and 80 percent of the model's length. With max at 1 or more
  // at least one point is filled, which DestroyCar relies on when it asks for a single one.
  for (; n < std::min(max, 3); ++n) {
    const float along = car.ModelMinZ + (car.ModelMaxZ - car.ModelMinZ) * (0.2f + 0.3f * static_cast<float>(n));
    points[n] = car.Position + car.Matrix.Column(1) * top + car.Matrix.Column(2) * along;
  }
  return n;
}

// The flames of a burning wreck.
void UpdateBurning(CarRecord& car, float dt) {
  CarRaceFields& r = car.Race;
  if (!(r.BurningTimer > 0.0f)) return;
  r.BurningTimer = std::max(0.0f, r.BurningTimer - dt);
  // Flames come in bursts 0.05 s apart, not per step, so the particle count hardly depends on the
  // frame rate. The clock is set afresh rather than added to, so a long frame gives one burst and
  // no backlog.
  r.FlameClock -= dt;
  if (r.FlameClock > 0.0f) return;
  r.FlameClock = 0.05f;
  Triple points[8];
  const int n = EmitterPoints(car, points, 8);
  for (int i = 0; i < n; ++i) {
    const float size = 8.0f + 4.0f * RandomUnit();
    Triple p = points[i] + Triple(RandomUnit() * 4.0f - 2.0f, 0.0f, RandomUnit() * 4.0f - 2.0f);
    p.y -= 0.666f * size;  // the sprite's middle: its foot at the point
    SpawnParticle(p.x, p.y, p.z, (RandomUnit() - 0.5f), 2.0f + 2.0f * RandomUnit(), (RandomUnit() - 0.5f), size, 0.0f,
                  0.8f + 0.4f * RandomUnit(), 0xffa020u, kParticleFire);
    SpawnParticle(p.x, p.y + 5.0f, p.z, (RandomUnit() - 0.5f), 3.0f + 2.0f * RandomUnit(), (RandomUnit() - 0.5f),
                  size * 0.8f, 2.0f, 2.0f + 2.0f * RandomUnit(), 0x101010u, kParticleSmoke);
  }
}

// The line distance of the extra point past the last is the length of a full lap.
float RefereeLapSpan() { return Tracks.Points[static_cast<std::size_t>(Tracks.PointCount)].LineDistance; }

// The player's mission rule ended its race: it is put over the line in
// first place, so that the lap rule finishes it in this step.
void EndPlayerRace(CarRecord& car) {
  // Both conditions are needed. The mission rules may call this in several steps, and the car is
  // put over the line again until the lap rule has really marked it finished.
  if (RaceRules.MissionEnded && Finished(car)) return;  // once
  CarRaceFields& r = car.Race;
  r.Place = 1;
  r.LapCounting = RaceSetup.Laps + 1;
  if (RefereeHasTrack()) {
    const float span = RefereeLapSpan();
    // The previous position is set one unit before the line and the current one on it, so
    // UpdateLaps sees a crossing in this step. With a span of 5000 the car moves from 4999 to
    // 5000.
    r.PreviousTrack.LineDistance = span - 1.0f;
    car.Track.RoadDistance = Tracks.RoadLength;
    car.Track.LineDistance = span;
  }
  RaceRules.MissionEnded = 1;
  // The car's own byte: its out notice and goal marker stop.
  const int i = Index(car);
  if (i >= 0 && i < kMaxCars) RaceCars[i].MissionEnded = 1;
  // Computed last, since the progress should reflect the position and lap count written above.
  r.RaceProgress = RaceProgressOf(car);
  // A decided fox hunt is over for everyone, so all cars count as finished together with the
  // player.
  if (RaceType == kRaceTypeFoxHunt) {
    for (int i = 0; i < Count(); ++i) {
      Cars[i].Status |= kCarStatusFinished;
      Cars[i].Finished = 1;
    }
  }
}

// Retires the player's present car and moves the player to another one. The old record is bound
// before SwitchPlayerCar, so the finish and elimination marks stay on the car being left, while
// PlayerCarIndex is read again afterwards for the new one.
void HandOverContactCar() {
  CarRecord& old = Cars[PlayerCarIndex];
  old.Status |= kCarStatusFinished;
  old.Finished = 1;
  MarkEliminated(old);
  SwitchPlayerCar();
  WatchedCar = PlayerCarIndex;
  Cars[PlayerCarIndex].Race.OverheatExempt = 0;
  ContactHandOverDone = 1;
}

// Step 18, fox hunt.
void FoxHunt(CarRecord& player) {
  const RaceSetupRecord& s = RaceSetup;
  if (!RaceRules.FoxDecided) {
    for (int i = 0; i < Count(); ++i) {
      if (s.Racers[i].StartPosition != 1) continue;
      CarRaceFields& fox = Cars[i].Race;
      // The timer measures one unbroken stretch in which the fox is not leading. It starts again
      // from zero when the fox regains first place, before the release, or once the player has
      // crossed the finish in first place.
      if (fox.Place == 1 || !RaceReleased || (player.Race.Place < 2 && player.Race.FinishSeen)) {
        fox.FoxTimer = 0;
      } else {
        fox.FoxTimer += RaceFrameTime;
        // The limit has one second on top: a parameter of 10 needs 11 s without the lead.
        if (fox.FoxTimer >= s.MissionParameter + 1.0f) {
          RaceRules.FoxDecided = 1;
          FoxHuntDecided = 1;
          const bool playerIsFox = s.Racers[PlayerCarIndex].StartPosition == 1;
          SetCarMessageLong(player, StandardText(playerIsFox ? 574 : 573).c_str());
          RaceRules.FoxPlace = player.Race.Place;
        }
      }
    }
  }
  if (RaceSetup.GoalState[13] == 0 || RaceRules.FoxDecided) EndPlayerRace(player);
}

// Step 18, types 13, 15 and 18: the counted opponents must be out.
void OpponentsOut(CarRecord& player) {
  const RaceSetupRecord& s = RaceSetup;
  const int n = Count();
  // GoalValue[10] limits how many cars count. With a value of 3 and 6 cars, indices 0 to 3 are
  // looked at and the player's own is skipped; a value of 0 takes all cars.
  const int last = s.GoalValue[10] > 0 ? std::min(s.GoalValue[10], n - 1) : n - 1;
  bool allOut = true;
  for (int i = 0; i <= last; ++i) {
    if (i == PlayerCarIndex) continue;
    CarRecord& other = Cars[i];
    // StartElimination does not set this state at once. An opponent stopped in this step therefore
    // still counts as racing, and the mission ends in a later step.
    if (Out(other)) continue;
    allOut = false;
    // In this race type stopping an opponent is not enough; the rule just waits until each counted
    // car is out.
    if (RaceType == kRaceTypeDestroy) continue;
    const bool stopped = (other.Position - player.Position).Length() < kStopDistance && other.Race.LapsCounter >= 1 &&
                         other.Speed < 1.0f;
    if (!stopped) {
      // The waiting time is kept on the player's car, so one counted opponent that is still moving
      // or too far away sets it back to zero.
      player.Race.StopTimer = 0;
      continue;
    }
    player.Race.StopTimer += RaceFrameTime;
    // Throttle and steering are held at zero while the time runs, so that the stopped car does not
    // drive off again.
    other.Throttle = 0;
    other.SteeringTarget = 0;
    if (player.Race.StopTimer > s.MissionParameter) {
      StartElimination(other, 0, kOutStopped, 0.0f);
      MarkEliminated(other);
    }
  }
  if (allOut) EndPlayerRace(player);
}

// Step 18, speed race.
void SpeedRace(CarRecord& car) {
  RaceRules.GateBoxFlag = 0;
  if (!RaceReleased) return;
  const RaceSetupRecord& s = RaceSetup;
  CarRaceFields& r = car.Race;
  const bool placed = PlaceGoalMarker(car, s.SpeedValue);
  const Triple scale = GoalMarkerPlace.Scale;
  const bool inside = placed && CarInGateBox(car, GoalMarkerPlace.Axes, GoalMarkerPlace.Position, scale.x, scale.z);
  // The race's gate box is this marker: the HUD tells the player to stop in
  // it and fades the info panel out while the car is inside.
  RaceRules.GateBoxFlag = inside ? 1 : 0;
  if (r.SpeedTrapFlag && !Finished(car) && !Out(car)) {
    if (!inside) {
      StartDestruction(car, 0.0f);
      MarkEliminated(car);
    } else {
      car.Status |= kCarStatusFinished;
      car.Finished = 1;
      r.FinishSeen = 1;
      RaceRules.SpeedTrapPassed = 1;
      EndPlayerRace(car);
    }
  }
  if (Out(car) || RaceRules.SpeedTrapPassed) return;
  // Speed is rounded to whole km/h before the comparison, so 27.75 m/s, which is 99.9 km/h, still
  // meets a threshold of 100.
  const int kmh = static_cast<int>(std::lround(car.Speed * 3.6f));
  if (static_cast<float>(kmh) < s.SpeedThreshold) {
    // Only the third slow step in a row counts, so a brief dip does not end the race; one step at
    // or above the threshold clears the count.
    if (++r.SlowSteps > 2 && !Finished(car)) {
      StartDestruction(car, 0.0f);
      MarkEliminated(car);
    }
  } else {
    r.SlowSteps = 0;
  }
}

// Step 24: cutting the track.
void Mogel(CarRecord& car, int index, float dt) {
  CarRaceFields& r = car.Race;
  const TrackPosition& t = car.Track;
  const bool outside = t.LateralOffset < t.LeftLimit - kExcursionMargin || t.LateralOffset > t.RightLimit + kExcursionMargin;
  const float odometer = car.DistanceDriven;
  if (outside) {
    if (!r.ExcursionActive) {
      r.ExcursionActive = 1;
      r.ExcursionTime = r.ExcursionDistance = r.ExcursionMaxSpeed = 0;
      r.ExcursionStartPoint = t.PointIndex;
      r.ExcursionStartDistance = t.RoadDistance;
    }
    // The odometer is stored at the end of every call, on the road too, so the first step outside
    // adds only that step's distance.
    r.ExcursionDistance += odometer - r.OdometerPrevious;
    r.ExcursionMaxSpeed = std::max(r.ExcursionMaxSpeed, car.Speed);
    r.ExcursionTime += dt;
  } else if (r.ExcursionActive) {
    r.ExcursionActive = 0;
    // Very short excursions are ignored. The time test also keeps the division for the average
    // speed below away from zero.
    if (r.ExcursionTime > 0.2f && r.ExcursionDistance > 4.0f && RefereeHasTrack()) {
      float gained = t.RoadDistance - r.ExcursionStartDistance;
      const float half = Tracks.RoadLength * 0.5f;
      if (Tracks.Closed) {
        // On a closed track the shorter way round is taken. On a road of 10000, leaving at 9800
        // and returning at 300 gives -9500, which becomes a gain of 500.
        if (gained > half) gained -= Tracks.RoadLength;
        if (gained < -half) gained += Tracks.RoadLength;
      }
      // Road distances are in tenths of a metre, while the speeds are in metres per second; a gain
      // of 500 is 50 m.
      const float g = gained * 0.1f;
      if (g > 1.0f) {
        const int count = Tracks.PointCount;
        const float speed = r.ExcursionDistance / r.ExcursionTime;
        float length = 0.0f, time = 0.0f;
        int i = std::clamp(r.ExcursionStartPoint, 0, count - 1);
        const int end = std::clamp(t.PointIndex, 0, count - 1);
        // Walks the skipped road point by point. The guard ends the walk after one round at most,
        // and an open track stops at its last point instead of wrapping.
        for (int guard = 0; i != end && guard < count; ++guard) {
          const int next = i + 1;  // the array holds one point past the last
          float seg = Tracks.Points[static_cast<std::size_t>(next)].RoadDistance -
                      Tracks.Points[static_cast<std::size_t>(i)].RoadDistance;
          if (seg < 0.0f) seg += Tracks.RoadLength;
          const float radius = std::fabs(Tracks.Points[static_cast<std::size_t>(i)].CurveRadius);
          float v = speed;
          // The excursion's average speed is used for the road as well, but in bends no more than
          // the tyres would hold: radius 40 and grip 1 give about 19.8. A radius of 0 means a
          // straight without this limit.
          if (radius > 0.0f) v = std::min(speed, std::sqrt(radius * car.Grip * 9.81f));
          length += seg;
          if (v > 0.0f) time += seg / v;
          i = next >= count ? 0 : next;
          if (!Tracks.Closed && next >= count) break;
        }
        if (length > 0.0f) {
          // Time over length is the average time per metre, as the unit of length cancels out. At
          // 0.1 s per metre, 50 m of road take 5 s; an excursion of 3 s saves 2 s, and 2 * 1.33 +
          // 0.25 = 2.91 gives 2 points. The first point needs a saving of about 0.56 s.
          const int p = static_cast<int>(std::floor(((time / length) * g - r.ExcursionTime) * 1.33f + 0.25f));
          if (p >= 1 && index < kMaxRacers) RaceSetup.Racers[index].MogelPunkte += std::min(p, 10);
        }
      }
    }
  }
  r.OdometerPrevious = odometer;
}

// Step 23: hard contacts, 2 s after the last one.
int MissGeschick(float& clock, float& sum, bool counted) {
  if (!(clock > 2.0f)) return 0;
  int p = 0;
  // A sum of 36 gives 1 + 2 = 3 points, and 44 or more gives the maximum of 4. The sum is cleared
  // even when nothing is counted, so old hits do not add to later ones.
  if (sum > 20.0f && counted) p = std::clamp(1 + static_cast<int>((sum - 20.0f) / 8.0f), 1, 4);
  sum = 0;
  return p;
}

// Step 25: one kind of hit on the car in front, judged 2 s after it.
int RamPoints(float& timer, float& strength, float wasHitTimer, float dt) {
  if (timer < 2.0f) {
    timer += dt;
    // Judged once, in the step in which the timer reaches 2 s. The hit counts only if the other
    // car's own hit from behind is more than 4 s old, so an answered ram is not punished.
    if (timer >= 2.0f && wasHitTimer > 4.0f && strength >= 8.0f) {
      // Points grow with each doubling of the strength: 8 gives 1, 16 gives 2 and 32 gives 3. The
      // lower limit of 8 keeps the result at 1 or more.
      const int u = static_cast<int>(std::floor(std::log2(strength) - 2.0f));
      strength = 0;
      return u;
    }
    return 0;
  }
  // A hit that was not punished fades by 1 per second until it is gone.
  strength = std::max(0.0f, strength - dt);
  return 0;
}

void Unfair(CarRecord& car, int index, float dt) {
  CarHitCounterRecord& h = car.HitCounters;
  int u = 0;
  for (int o = 0; o < Count(); ++o) {
    if (o == index || Out(Cars[o])) continue;
    h.FromBehindTimer[o] = std::min(10.0f, h.FromBehindTimer[o] + dt);
    h.FromBehindStrength[o] = 0;
    u += RamPoints(h.RearTimer[o], h.RearStrength[o], h.FromBehindTimer[o], dt);
    u += RamPoints(h.SideTimer[o], h.SideStrength[o], h.FromBehindTimer[o], dt);
  }
  // Hits on several cars in the same step are added up, but cost 4 points at most.
  if (u > 0 && index < kMaxRacers) RaceSetup.Racers[index].AntiFairnessPunkte += std::min(u, 4);
}

}  // namespace

// Only notes the removal; UpdateElimination carries it out, even with a delay of 0. Until then a
// later call replaces reason and delay, and once the car is out further calls do nothing.
void StartElimination(CarRecord& car, int flag, int reason, float delay) {
  CarRaceFields& r = car.Race;
  if (r.OutOfRace) return;
  r.OutReason = reason;
  r.OutFlag = static_cast<std::uint8_t>(flag);
  r.OutDelay = delay;
}

// The OutOfRace test lets the lower part run once per car, so CarsInRace drops by exactly one.
// That count matters to the knock-out rule, which compares it with the last car's place.
void UpdateElimination(CarRecord& car) {
  CarRaceFields& r = car.Race;
  if (r.OutReason == 0) return;
  if (r.OutDelay > 0.0f) r.OutDelay -= RaceFrameTime;
  if (r.OutDelay > 0.0f || r.OutOfRace) return;
  r.OutOfRace = 1;
  car.BoostLatch = 0;
  car.BoostReserve = 0;
  RaceRules.CarsInRace = std::max(0, RaceRules.CarsInRace - 1);
  // The frame and the computer drivers read their own copies.
  const int i = Index(car);
  if (i >= 0 && i < kMaxCars) {
    RaceCars[i].OutOfRace = 1;
    RaceCars[i].OutReason = static_cast<std::int16_t>(r.OutReason);
  }
  car.Ai.Eliminated = 1;
}

// Schedules the refill; UpdateBoostRefill adds the charge over the following steps. A setup
// without boost leaves timer and pending amount untouched.
void RefillBoostTo(CarRecord& car, float amount) {
  CarRaceFields& r = car.Race;
  r.BoostLevel = 0;
  if (RaceSetup.BoostAmount > 0.0f) {
    r.BoostRefillTimer = 2.0f;
    r.BoostPending = amount - car.BoostReserve;
  }
}

void RefillBoost(CarRecord& car) { RefillBoostTo(car, RaceSetup.BoostAmount); }

void UpdateBoostRefill(CarRecord& car) {
  CarRaceFields& r = car.Race;
  if (!(r.BoostRefillTimer > 0.0f) || !(RaceSetup.BoostAmount > 0.0f)) return;
  // At 0.5 per second, a pending 0.4 takes 0.8 s, and the 2 s of the timer allow 1.0 at most. If
  // the reserve was already above the target, the pending amount is negative and the surplus goes
  // in a single step.
  const float step = std::min(r.BoostPending, kBoostRefillRate * RaceFrameTime);
  car.BoostReserve += step;
  r.BoostPending -= step;
  if (r.BoostPending <= 0.0f) r.BoostRefillTimer = 0;
  r.BoostRefillTimer -= RaceFrameTime;
  if (r.BoostRefillTimer <= 0.0f) {
    r.BoostRefillTimer = 0;
    if (Human(car)) SetCarMessageLong(car, StandardText(206).c_str());
  }
}

// Shifts the point sideways along the track's own axis, so the marker stands on the racing line.
Triple GoalPointPosition(const TrackPoint& p) { return p.Position + p.Orientation.Column(0) * p.RacingLineOffset; }

Triple GoalMarkerScale(const CarRecord& car) {
  const GateBoxBounds& b = GoalMarkerBounds;
  const float size = RaceSetup.MarkerSize;
  // A marker without extent would divide by zero, so such an axis falls back to a ratio of 1.
  auto ratio = [](float a, float b) { return b != 0.0f ? a / b : 1.0f; };
  const MoxModel* body = ModelAt(car.CarModel);
  const float height = body ? body->BoxMax[1] : 1.0f;
  // Each extent is the far side of a box about its origin: the car's half
  // width against the marker's, and the car's whole length halved.
  return Triple(ratio(car.ModelMaxX, b.MaxX) * size, ratio(height, b.MaxY) * size,
                ratio(car.ModelMaxZ - car.ModelMinZ, b.MaxZ) * 0.5f * size);
}

bool PlaceGoalMarker(const CarRecord& car, int point) {
  GoalMarkerPlaceRecord& m = GoalMarkerPlace;
  if (!RefereeHasTrack() || point < 0 || point >= Tracks.PointCount) {
    // Reports the first failure and each loss of a marker that had been placed, but not every step
    // while the point stays invalid.
    if (m.Placed || !m.Warned) {
      LogText("Goal marker: track point %d is not on the track (%d points); the goal cannot be reached\n", point,
              Tracks.PointCount);
      m.Warned = 1;
    }
    m.Placed = 0;
    // No marker to reach: the mission cannot be won.
    RaceSetup.GoalState[13] = 0;
    return false;
  }
  const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(point)];
  m.Axes = p.Orientation;
  m.Position = GoalPointPosition(p);
  m.Scale = GoalMarkerScale(car);
  m.Placed = 1;
  return true;
}

// Tells whether the car has stayed long enough right in front of or behind another car. The time
// must be unbroken: leaving the zones clears it, and only MissionParameter seconds inside give
// true.
bool CheckContactZone(CarRecord& car) {
  const float markerLength = GoalMarkerBounds.MaxZ - GoalMarkerBounds.MinZ;
  // The zones are the goal marker this car would be judged in.
  const Triple scale = GoalMarkerScale(car);
  const int self = Index(car);
  bool inside = false;
  for (int o = 0; o < Count() && !inside; ++o) {
    const CarRecord& other = Cars[o];
    if (o == self || !other.Active || Out(other) || (other.Status & kCarStatusEliminated) || o == RaceSetup.PlayerRacer)
      continue;
    // Distance between the centres of the other car and the zone: the scaled marker length, half
    // the other car and a gap of 3. Scale 0.5, marker length 100 and car length 40 give 50 + 20 +
    // 3 = 73.
    const float reach = scale.z * markerLength + (other.ModelMaxZ - other.ModelMinZ) * 0.5f + 3.0f;
    const Triple forward = other.Matrix.Column(2);
    for (float side : {1.0f, -1.0f}) {
      if (CarInGateBox(car, other.Matrix, other.Position + forward * (side * reach), scale.x, scale.z)) {
        inside = true;
        break;
      }
    }
  }
  CarRaceFields& r = car.Race;
  if (!inside) {
    r.ContactZoneTime = 0;
    GoalMarkerPlace.Colour = 0;
    return false;
  }
  r.ContactZoneTime += RaceFrameTime;
  // Swings between 0 and 1 about once a second while the car is inside.
  GoalMarkerPlace.Colour = 0.5f + 0.5f * std::sin(r.DriveTime * 6.0f);
  return r.ContactZoneTime >= RaceSetup.MissionParameter;
}

// Sets the wreck burning and notes why it is out. The reason is written directly, without
// StartElimination, so a delay already running stays in force and UpdateElimination removes the
// car when it ends.
void DestroyCar(CarRecord& car, bool crashed) {
  CarRaceFields& r = car.Race;
  if (r.BlownUp()) return;
  r.BurningTimer = kBurnTime;
  if (!crashed) {
    // The engine value is tested before it is set to 100: below that the engine had not failed by
    // itself, so the speed race rule was the cause.
    if (RaceType == kRaceTypeSpeed && EngineValue(car) < 100.0f) {
      r.OutReason = kOutSpeedRaceFailed;
      SetEngineValue(car, 100.0f);
      DamageValue(car, kChannelBody) = 100.0f;
    } else {
      r.OutReason = kOutEngineFailure;
    }
  } else {
    r.OutReason = kOutDestroyed;
    SetEngineValue(car, 100.0f);
    DamageValue(car, kChannelBody) = 100.0f;
  }
  if (RaceType == kRaceTypeDestroy && !Human(car) && !Finished(car)) SetCarMessageLong(car, kOpponentDestroyed);
  Triple at;
  EmitterPoints(car, &at, 1);
  SpawnParticle(at.x, at.y, at.z, 0.0f, 2.0f, 0.0f, 12.0f, 2.0f, 3.0f, 0x202020u, kParticleSmoke);
  const int voice = StartVoice(CrashSamples.ExplosionBig, kVoice3D, 2);
  if (voice >= 0) SetVoicePosition(voice, car.Position.x * 0.1f, car.Position.y * 0.1f, car.Position.z * 0.1f);
}

// Must run for each car in each step, as all timers here advance by one frame time per call. The
// order matters: removals noted earlier take effect first, and the mission rule comes before the
// laps.
void Referee(CarRecord& car) {
  const float dt = RaceFrameTime;
  const RaceSetupRecord& s = RaceSetup;
  CarRaceFields& r = car.Race;
  const int index = Index(car);
  if (index < 0 || index >= kMaxCars) return;
  const bool released = RaceReleased != 0;

  // 1. Short timers.
  for (float& t : r.ShortTimers) t = std::max(0.0f, t - dt);
  r.ShortTimers[0] = std::min(r.ShortTimers[0], 2.0f);

  // 2. The grace after a reset.
  float& grace = r.ResetGraceTimer;
  bool graceHolds = false;
  if (grace > 0.0f && r.ResetGraceFlag) {
    grace -= dt;
    graceHolds = grace >= 0.0f;
  } else {
    grace = 0.0f;
  }
  if (!graceHolds && grace <= 0.0f) r.ResetGraceFlag = 0;

  // 3..5.
  UpdateElimination(car);
  // A car that is out stays active until it is no longer visible, so it does not vanish before the
  // player's eyes.
  if ((RaceType == kRaceTypeCheckpoint || RaceType == kRaceTypeKnockOut) && Out(car) && car.Visible == -1) {
    car.Active = 0;
    StopCarVoices(car);
  }
  UpdateCarWear(car);
  UpdateBurning(car, dt);

  // 6. Times and average speed.
  if (released && !Finished(car)) {
    r.TotalTime += dt;
    // The total time runs from the release, the driving time only from the first lap on. Without a
    // track there is no lap to wait for.
    if (r.LapsCounter >= 1 || Tracks.PointCount <= 0) {
      r.DriveTime += dt;
      // The time goes below zero for a single step and is then set to 0. With 0.01 left and a
      // frame of 0.02 it becomes -0.01, so the time-out rules in steps 12 and 21 fire once and do
      // not restart their delay.
      if (r.CheckpointTime <= 0.0f) r.CheckpointTime = 0.0f;
      else r.CheckpointTime -= dt;
      r.SpeedSum += car.Speed * dt;
      r.SpeedTime += dt;
      // Waits for 0.1 s of samples, so the average is not taken over a tiny time.
      if (r.SpeedTime > 0.1f) r.AverageSpeed = r.SpeedSum / r.SpeedTime;
    }
  }
  // 7. Lap time.
  const bool gateType = RaceType == kRaceTypeWaypointCourse || RaceType == kRaceTypeWaypoint ||
                        RaceType == kRaceTypeCheckpoint || RaceType == kRaceTypeRally;
  if (!((gateType && (Held(car) || Finished(car))) || PlayerOut || RouteActive())) r.LapTime += dt;
  r.LapTimeShown = r.LapTime;
  // 8..9.
  UpdateBoostRefill(car);
  if (released) {
    for (float& t : r.SlotTimers)
      if (t > 0.0f && !r.SlotTimerFreeze) t -= dt;
    // The freeze holds for one step and must be set again to last longer.
    r.SlotTimerFreeze = 0;
  }
  // 10. The speed count.
  if (s.TargetMission && s.GoalEnabled[5]) {
    if (car.Drive.DisplayedSpeed < s.GoalSpeed || WheelsOnGround(car) < 4) {
      r.SpeedGoalTime = 0;
    } else if (r.SpeedGoalTime < 0.5f) {
      r.SpeedGoalTime += dt;
      if (r.SpeedGoalTime >= 0.5f) {
        ++r.SpeedGoalCount;
        // After 0.5 s at speed the count rises and the clock goes back to -4.5, so the next count
        // needs another 5 s without a break. Dropping below the speed sets it to 0, and then 0.5 s
        // is enough again.
        r.SpeedGoalTime = -4.5f;
      }
    }
  }
  // 11. Gate highlights.
  for (Checkpoint& gate : Tracks.Checkpoints)
    gate.Fade = gate.Shown ? std::min(1.0f, gate.Fade + dt) : std::max(0.0f, gate.Fade - dt);

  // 12. Waypoint races.
  if (RaceType == kRaceTypeWaypointCourse || RaceType == kRaceTypeWaypoint) {
    if (!Held(car) && !PlayerOut && !RouteActive()) UpdateWaypointGates(car);
    if (released && !Finished(car) && r.CheckpointTime < 0.0f) {
      if (RaceType == kRaceTypeWaypoint) {
        StartElimination(car, 0, kOutTimeRanOut, 0.0f);
      } else {
        if (s.ScenarioVariant == 2) {
          std::vector<Checkpoint>& gates = Tracks.Checkpoints;
          // A negative gate number becomes 0 before the conversion to an unsigned index. The
          // second counter starts at 0 at the current gate, whatever its index.
          for (std::size_t g = static_cast<std::size_t>(std::max(r.CurrentGate, 0)), k = 0; g < gates.size(); ++g, ++k) {
            AddBigExplosion(SmallExplosionScript, gates[g].Position.x, gates[g].Position.y, gates[g].Position.z,
                            gates[g].Orientation, 8.0f, static_cast<float>(k));
            gates[g].Shown = 0;
          }
        }
        StartElimination(car, 0, kOutTimeRanOut, 1.0f);
      }
      MarkEliminated(car);
    }
    // Waypoint races end here: safe positions, laps, mission rules and penalty points below do not
    // apply to them.
    return;
  }

  // 13. The last safe position.
  {
    const float speed = car.Velocity.Length();
    // The place is kept only while the car drives forwards and upright on four wheels, shortly
    // after no contact. The 0.9 limits allow about 26 degrees of tilt or slide, and the speed test
    // stands before the division by it.
    const bool straight = car.Speed > kSafeSpeed && WheelsOnGround(car) == 4 && car.Matrix.Column(1).y > 0.9f &&
                          r.ContactTimers[1] > 0.2f && speed > 0.0f &&
                          car.Velocity.Dot(car.Matrix.Column(2)) / speed > 0.9f;
    if (straight) {
      r.StraightTime += dt;
      if (r.StraightTime > 1.0f) {
        car.Resets.SafePosition = car.Position;
        car.Resets.SafeOrientation = car.Matrix;
        if (r.ResetPointFlag && Tracks.PointCount > 0) car.Resets.SafeTrackPoint = car.Track.PointIndex;
      }
    } else {
      r.StraightTime = 0;
    }
  }
  // 14. Contact clocks.
  for (float& t : r.ContactTimers) t += dt;
  if (RaceType == kRaceTypeFreeRide || Tracks.PointCount <= 0) return;

  // 15. Knock-out: the last car once its lap count leaves it too many.
  if (RaceType == kRaceTypeKnockOut && !Out(car) && !Finished(car) && r.Place == RaceRules.CarsInRace &&
      r.Place > s.RacerCount - r.LapsCounter + 1) {
    StartElimination(car, 0, kOutKnockedOut, 0.0f);
    MarkEliminated(car);
  }
  // 16. Contact mission: the trigger boxes of the target car.
  if (RaceType == kRaceTypeContact) {
    if (car.Ai.Trigger23 && car.DriverState == 1 && !RaceRules.HandOver) HandOverContactCar();
    if (car.Ai.Trigger22 && car.DriverState == 1) {
      StartDestruction(car, 0.0f);
      MarkEliminated(car);
    }
  }
  // 17. The opponents' damage limit.
  if (s.TargetMission && s.GoalEnabled[11] && s.MissionSwitches[1] && s.GoalValue[11] > 0 && !Finished(car)) {
    const bool opponent =
        RaceType == kRaceTypeContact && RaceRules.HandOver ? index != 0 : !Human(car);
    // Only whole percent count: with a limit of 80, damage of 80.9 is still allowed and 81 is not.
    if (opponent && std::floor(OverallDamage(car)) > static_cast<float>(s.GoalValue[11])) {
      StartDestruction(car, 0.0f);
      MarkEliminated(car);
    }
  }
  // 18. The player's mission rule.
  if (RefereeIsPlayer(car)) {
    switch (RaceType) {
      case kRaceTypeFoxHunt:
        FoxHunt(car);
        break;
      case kRaceTypeDestroy:
      case kRaceTypeStop:
      case kRaceTypeStopMission:
        OpponentsOut(car);
        break;
      case kRaceTypeContact:
        if (!RaceRules.HandOver && !(RaceRules.CarSwitchTimer > 0.0f) && CheckContactZone(car))
          RaceRules.CarSwitchTimer = 2.0f;
        break;
      case kRaceTypeSpeed:
        SpeedRace(car);
        break;
      default:
        break;
    }
  }
  // 19. Laps and passing times.
  UpdateLaps(car);
  // 20. Only the player may finish.
  if (s.MissionSwitches[2] && !RaceRules.MissionEnded && !RefereeIsPlayer(car) && Finished(car)) {
    StartDestruction(car, 0.0f);
    if (s.GoalEnabled[11]) SetEngineValue(car, 100.0f);
  }
  // 21. Checkpoint races.
  if (RaceType == kRaceTypeCheckpoint || RaceType == kRaceTypeRally) {
    if (!Held(car) && !PlayerOut && !RouteActive()) UpdateCheckpointGates(car);
    if (RaceType == kRaceTypeCheckpoint && released && !Finished(car) && r.CheckpointTime < 0.0f) {
      StartElimination(car, 0, kOutTimeRanOut, 0.0f);
      MarkEliminated(car);
    }
  }
  // 22.
  for (float& t : r.ContactTimers) t += dt;
  // 23..25. Penalty points.
  if (RaceRules.StuntScoring && index < kMaxRacers) {
    RacerSetup& racer = RaceSetup.Racers[index];
    racer.MissGeschickPunkte += MissGeschick(r.ContactTimers[1], r.WallStrength, !RaceRules.NoWallPenalty);
    racer.MissGeschickPunkte += MissGeschick(r.ContactTimers[0], r.CarStrength, true);
    if (!RaceRules.NoShortcutRule) Mogel(car, index, dt);
    Unfair(car, index, dt);
  }
  // 26.
  if (Finished(car)) RaceRules.FinishHighlight = 0;
}
