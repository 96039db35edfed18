// The computer driver's decisions: modes, start, finish, stuck and airborne
// cars, and the racing path around cars and traffic.
#include "race/drivers/AiDriver.h"

#include "models/MoxModel.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/drivers/AiControl.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/WheelMounts.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>

AiOpponent AiOpponents[kMaxAiOpponents];
std::int32_t AiOpponentCount = 0;
AiGap AiGaps[kMaxAiGaps];
std::int32_t AiGapCount = 0;

namespace {

constexpr float kTwoPi = 6.2831853f;
// Following a car ahead in the lane: the least speed the follower is let go
// at, the along speed (m/s) below which the one ahead stands, and the
// deceleration (m/s^2) the follower plans with to stop behind one that stands.
constexpr float kFollowSpeed = 4.0f;
constexpr float kStandingSpeed = 1.0f;
constexpr float kStopBraking = 3.0f;

bool OutOfRace(const CarRecord& car) { return car.Ai.Eliminated || (car.Status & kCarStatusOutOfRace); }

float Sign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

// The first usable forward gear when the car stands in reverse or neutral.
void LowestGear(CarRecord& car) {
  if (car.Gear > 0) return;
  const int highest = std::min<int>(car.GearCount, kMaxForwardGears);
  for (int g = 1; g <= highest; ++g) {
    if (!car.GearBlocked[g]) {
      car.Gear = static_cast<std::int16_t>(g);
      return;
    }
  }
}

float WrapHalfLap(float d, float lap) {
  if (!Tracks.Closed || lap <= 0.0f) return d;
  while (d > 0.5f * lap) d -= lap;
  while (d < -0.5f * lap) d += lap;
  return d;
}

float AngleMod(float a) { return std::fmod(a, kTwoPi); }

// What one entry of the table needs of a car or a vehicle.
struct Mover {
  TrackPosition Track;
  Triple Velocity;
  float Speed = 0;
  float LatMin = 0, LatMax = 0, AlongMin = 0, AlongMax = 0;  // units
};

void FillEntry(AiOpponent& e, const CarRecord& car, const Mover& m, float distance, float ownAlong) {
  const TrackPosition& own = car.Track;
  const CarDriverRecord& ai = car.Ai;
  const Triple fwd = m.Track.LineOrientation.Column(2), lat = m.Track.LineOrientation.Column(0);
  e.Distance = distance;
  const float ownFront = ai.FootAlongMax * 0.1f, ownRear = -ai.FootAlongMin * 0.1f;
  const float itsFront = m.AlongMax * 0.1f, itsRear = -m.AlongMin * 0.1f;
  e.Gap = distance >= 0.0f ? distance - ownFront - itsRear : -distance - ownRear - itsFront;
  e.AlongSpeed = m.Velocity.Dot(fwd);
  e.RelativeSpeed = e.AlongSpeed - ownAlong;
  e.Speed = e.AlongSpeed < 0.0f ? -m.Speed : m.Speed;
  e.FrontMeet = (ai.FootAlongMax - m.AlongMin + 1.0f) * 0.1f;
  e.RearMeet = (ai.FootAlongMin - m.AlongMax - 1.0f) * 0.1f;
  e.Lateral = (m.Track.LateralOffset - own.LateralOffset) * 0.1f;
  const bool right = e.Lateral >= 0.0f;
  const float itsToward = right ? -m.LatMin : m.LatMax;
  const float ownToward = right ? car.BoxPoints[9].x : -car.BoxPoints[8].x;
  e.Clearance = (std::max(itsToward, 0.0f) + std::max(ownToward, 0.0f)) * 0.1f + 0.6f;
  e.IdealOffset = m.Track.RacingLineOffset * 0.1f;
  e.LateralSpeed = m.Velocity.Dot(lat);
  e.Overlap = std::fabs(e.Lateral) < e.Clearance - 0.3f;
  e.Alongside = distance > e.RearMeet && distance < e.FrontMeet;
  e.FromIdeal = m.Track.RacingLineDeviation * 0.1f;
  e.FromCentre = m.Track.LateralOffset * 0.1f;
  e.LowerLimit = (m.Track.LeftLimit - m.Track.RacingLineOffset) * 0.1f;
  e.UpperLimit = (m.Track.RightLimit - m.Track.RacingLineOffset) * 0.1f;
  e.Point = m.Track.PointIndex;
  e.Time = AiContactTime(e.Gap, e.RelativeSpeed, distance >= 0.0f);
}

// The box corners of a traffic vehicle (and its trailer) in its track frame.
void TrafficFootprint(const TrafficVehicle& v, Mover& m) {
  m.LatMin = m.AlongMin = -10.0f;
  m.LatMax = m.AlongMax = 10.0f;
  if (v.Type < 0 || v.Type >= static_cast<int>(TrafficVehicleTypes.size())) return;
  const MoxModel* model = ModelAt(TrafficVehicleTypes[static_cast<std::size_t>(v.Type)].BodyModel);
  if (model == nullptr) return;
  const Triple lat = m.Track.LineOrientation.Column(0), fwd = m.Track.LineOrientation.Column(2);
  m.LatMin = m.AlongMin = INFINITY;
  m.LatMax = m.AlongMax = -INFINITY;
  for (int c = 0; c < 8; ++c) {
    const Triple local((c & 1) ? model->BoxMax[0] : model->BoxMin[0], (c & 2) ? model->BoxMax[1] : model->BoxMin[1],
                       (c & 4) ? model->BoxMax[2] : model->BoxMin[2]);
    const Triple rel = v.Position + v.Matrix * local - m.Track.LinePosition;
    const float l = rel.Dot(lat) - m.Track.LateralOffset, a = rel.Dot(fwd);
    m.LatMin = std::min(m.LatMin, l);
    m.LatMax = std::max(m.LatMax, l);
    m.AlongMin = std::min(m.AlongMin, a);
    m.AlongMax = std::max(m.AlongMax, a);
  }
}

Mover CarMover(const CarRecord& other) {
  Mover m;
  m.Track = other.Track;
  m.Velocity = other.Velocity;
  m.Speed = other.Speed;
  m.LatMin = other.Ai.FootLateralMin;
  m.LatMax = other.Ai.FootLateralMax;
  m.AlongMin = other.Ai.FootAlongMin;
  m.AlongMax = other.Ai.FootAlongMax;
  return m;
}

}  // namespace

float AiContactTime(float gap, float relativeSpeed, bool ahead) {
  float closing = ahead ? -relativeSpeed : relativeSpeed;
  if (std::fabs(closing) < 0.001f) closing = closing < 0.0f ? -0.001f : 0.001f;
  return std::clamp(gap / closing, -10.0f, 100.0f);
}

std::int32_t AiSortKey(float time) {
  std::int32_t key = static_cast<std::int32_t>(1000.0f * time);
  if (key < 0) key += 20000;
  return key;
}

int SweepAiGaps(SortPair* ends, int count, AiGap* gaps, int maxGaps) {
  ShellSortFloatPairs(ends, count);
  int blocked = 1;  // left of everything lies outside the road
  int n = 0;
  float previous = -INFINITY;
  for (int i = 0; i < count; ++i) {
    const float at = ends[i].FloatKey;
    if (blocked == 0 && at - previous > 0.001f && n < maxGaps) {
      gaps[n].Start = previous;
      gaps[n].End = at;
      gaps[n].Width = at - previous;
      ++n;
    }
    blocked += ends[i].Value;  // an opening end (+1) blocks, a closing one (-1) frees
    previous = at;
  }
  return n;
}

float AiGapCost(const AiGap& gap, const AiGapChoice& c, bool* eligible) {
  *eligible = true;
  float cost;
  if (c.Own >= gap.Start && c.Own <= gap.End) {
    cost = -0.2f * gap.Width;
  } else {
    cost = std::min(std::fabs(c.Own - gap.Start), std::fabs(c.Own - gap.End));
    if (cost > 2.0f * c.EntryTime) cost += 1000.0f;
  }
  const float centre = (gap.Start + gap.End) * 0.5f;
  const float centreSide = Sign(centre - c.EntryOffset);
  if (c.EntryIsTraffic && c.ExpectedSide != 0 && static_cast<float>(c.ExpectedSide) == centreSide) cost += 2000.0f;
  if ((centre - c.EntryOffset) * (c.Own - c.EntryOffset) < 0.0f) {
    if (c.EntryTime >= 1.0f) cost += 1000.0f;
    else *eligible = false;
  }
  if (c.EntryIsCurrent && c.PreviousSide != 0.0f && centreSide != c.PreviousSide) cost += 1000.0f;
  return cost - 0.2f * gap.Width;
}

int ChooseAiGap(const AiGap* gaps, int count, const AiGapChoice& choice) {
  int best = -1;
  float bestCost = INFINITY;
  for (int i = 0; i < count; ++i) {
    bool eligible = true;
    const float cost = AiGapCost(gaps[i], choice, &eligible);
    if (eligible && cost < bestCost) {
      bestCost = cost;
      best = i;
    }
  }
  return best;
}

float SqueezeSpeedCap(float cap, float blockerAlongSpeed) {
  return std::min(0.75f * cap, std::max(blockerAlongSpeed, 4.0f));
}

float FinishedStopDistance(bool closed, int raceType, int place, float lapLength) {
  if (closed) return (raceType == 8 ? 1000.0f : 5000.0f) - 50.0f + 80.0f * static_cast<float>(place - 1);
  return lapLength - 50.0f - 80.0f * static_cast<float>(place - 1);
}

float DrawRevTarget(float lower, float upper) {
  const int span = std::max(static_cast<int>(upper - lower), 10);
  return static_cast<float>(GameRandom() % span) + lower;
}

bool UpdateStuckTimer(CarRecord& car) {
  CarDriverRecord& ai = car.Ai;
  const TrackPosition& tp = car.Track;
  float progress = tp.RoadDistance - ai.StuckReference;
  if (Tracks.Closed && progress < -0.5f * Tracks.RoadLength) progress += Tracks.RoadLength;
  float below = 0.0f;
  if (Tracks.PointCount > 0) {
    const int i = std::clamp(tp.PointIndex, 0, Tracks.PointCount - 1);
    const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
    below = (p.Position - car.Position).Dot(p.Orientation.Column(1));
  }
  if (progress > 100.0f && below <= 15.0f) {
    ai.StuckTimer = 0.0f;
    ai.StuckReference = tp.RoadDistance;
    return false;
  }
  ai.StuckTimer += 2.0f * RaceFrameTime;
  float limit = car.Speed <= 0.3f ? 4.0f : 10.0f;
  const bool outside = tp.LateralOffset < tp.LeftLimit - 5.0f || tp.LateralOffset > tp.RightLimit + 5.0f;
  if (outside && car.Crash.ContactTimer > 1.0f) limit = 2.0f;
  if (ai.StuckTimer > limit) {
    ai.AirTime = 20.0f;
    return true;
  }
  return false;
}

void DriveAiCar(CarRecord& car) {
  const int n = Tracks.PointCount;
  if (n <= 0) return;
  CarDriverRecord& ai = car.Ai;
  const TrackPosition& tp = car.Track;
  const float dt = RaceFrameTime;
  const int self = static_cast<int>(&car - Cars);

  // 1.
  car.Status |= kCarStatusSiren;
  car.ComputerGripFactor = 1.2f;
  AiGapCount = 0;

  // 2.
  if (OutOfRace(car)) {
    car.Brake = 1.0f;
    car.Throttle = 0.0f;
    return;
  }
  // 3.
  if (ai.Mode == kAiWander && ai.Trigger23) {
    car.Brake = 0.0f;
    car.SteeringTarget = 0.0f;
    car.Throttle = 0.3f;
    SteeringGeometry(car.Body);
    return;
  }
  // 4.
  bool skipStuck = false;
  if (ai.Mode == kAiEscort) {
    if (ai.Trigger22) {
      car.Throttle = 0.0f;
      car.Drive.EffectiveThrottle = 0.0f;
      ai.LateralTarget = tp.LeftLimit;
      ai.SteerLateral = tp.LeftLimit;
      ai.Avoid = 1;
      ai.LateralRate = 1.0f;
      car.Brake = std::fabs(tp.LateralOffset - ai.LateralTarget) >= 10.0f ? 0.0f : (ai.TargetSide == 0 ? 0.6f : 0.8f);
      SteerAiCar(car, false);
      return;
    }
    if (ai.TargetCar >= 0 && ai.TargetCar < CarCount && OutOfRace(Cars[ai.TargetCar])) {
      if (RaceType == 17) {
        skipStuck = true;
      } else {
        ai.Mode = kAiEvade;
        ai.TargetCar = PlayerCarIndex;
      }
    }
  }
  // 5.
  ai.Skill = ai.BaseSkill;
  if (ai.OvertakeTarget >= 0 && ai.OvertakeTarget < kMaxCars && ai.Blend > 0.0f) ai.Skill = std::min(1.0f, ai.BaseSkill * 1.15f);
  if (ai.Mode == kAiEscort) ai.Skill = 0.9f;
  else if (RaceSetup.MissionSpeedLimit > 0.0f) ai.Skill = 0.8f;
  // 6.
  ai.BrakeFloor = 0.0f;
  ai.LateralRate = 4.0f;
  car.SteeringTarget = 0.0f;
  car.HandBrake = 0.0f;

  // 7. Held for the start.
  if ((car.Status & kCarStatusHeld) && !(ai.Mode == kAiEscort && RaceType == 17)) {
    if (!RaceSetup.RollingStart) {
      car.Brake = 1.0f;
      car.Throttle = 0.0f;
      const float limit = static_cast<float>(static_cast<int>(car.MaxRpm - 1000.0f));
      if (ai.RevState == 0) {
        ai.RevState = 1;
        ai.RevTarget = DrawRevTarget((std::max(1500.0f, car.Rpm) + limit) * 0.5f, limit);
      }
      if (ai.RevState == 1) {
        if (car.Rpm < ai.RevTarget) {
          car.Throttle = 1.0f;
        } else {
          ai.RevState = -1;
          ai.RevTarget = DrawRevTarget(1500.0f, (std::min(limit, car.Rpm) + 1500.0f) * 0.5f);
        }
      } else if (car.Rpm <= ai.RevTarget) {
        ai.RevState = 1;
        ai.RevTarget = DrawRevTarget((std::max(1500.0f, car.Rpm) + limit) * 0.5f, limit);
      }
      return;
    }
    ai.RevState = -1;
    ai.BoostOn = 0;
    car.BoostLatch = 0;
    const int slot = self >= 0 && self < kMaxRacers ? self : 0;
    if ((RaceSetup.Racers[slot].StartPosition - 1) & 1) ai.LateralTarget = std::max(-25.0f, tp.LeftLimit);
    else ai.LateralTarget = std::min(25.0f, tp.RightLimit);
    ai.Avoid = 1;
    ai.LateralRate = 2.0f;
    LowestGear(car);
    ai.Skill = 0.8f;
    ai.SpeedCap = RaceType == 17 ? RollingStartSpeed : 27.8f;
    PlanTrackAhead(car, false);
    ai.OvertakeTarget = -1;
    SteerAiCar(car, false);
    ControlAiPedals(car);
    return;
  }
  // 8. In the air. A car with no wheel on the ground is not always flying: one
  // lying on its belly on a kerb or a hedge bank beside the road goes nowhere,
  // and an air time that every brief touch of a wheel starts again would keep
  // it there for many seconds. The stuck rule judges by headway, which a
  // flight makes, so it keeps counting here and puts a wedged car back in its
  // own time. A finished car is never put back, and the finish rule below
  // keeps its stuck timer still: one resting off its wheels past the line
  // counts nothing either.
  if ((car.Status & 0xFu) == 0) {
    car.Throttle = 0.0f;
    car.Brake = 0.0f;
    ai.AirTime += 2.0f * dt;
    if (!skipStuck && !(car.Status & kCarStatusNoDrive)) UpdateStuckTimer(car);
    return;
  }
  ai.AirTime = 0.0f;
  // 9.
  if (FoxHuntDecided) {
    car.Brake = 1.0f;
    car.Throttle = 0.0f;
    return;
  }
  // 10. Finished: line up beyond the line.
  if (car.Status & kCarStatusNoDrive) {
    ai.BoostOn = 0;
    car.BoostLatch = 0;
    ai.LateralTarget = (ai.Place & 1) ? -25.0f : 25.0f;
    ai.Avoid = 1;
    ai.LateralRate = 2.0f;
    ai.StopDistance = FinishedStopDistance(Tracks.Closed, RaceType, ai.Place, Tracks.LineLength);
    LowestGear(car);
    PlanTrackAhead(car, false);
    ai.OvertakeTarget = -1;
    SteerAiCar(car, false);
    if (car.Speed <= 0.5f) {
      car.Brake = 1.0f;
      car.Throttle = 0.0f;
    } else if (RaceType == 17) {
      car.Throttle = 1.0f;
      car.Brake = 0.0f;
    } else {
      ControlAiPedals(car);
    }
    return;
  }
  // 11-12.
  LowestGear(car);
  if (skipStuck) {
    ai.StuckTimer = 0.0f;
    ai.StuckReference = tp.RoadDistance;
  } else {
    UpdateStuckTimer(car);
  }
  // 13.
  ai.SpeedCap = 1000.0f;

  // 14. Wander: a slow weave between the road's edges.
  if (ai.Mode == kAiWander) {
    ai.Skill = 0.7f;
    PlanTrackAhead(car, false);
    ai.OvertakeTarget = -1;
    ai.Avoid = 1;
    const float p = car.DistanceDriven / 270.0f;
    const float w = 0.5f - 0.5f * (0.6f * std::cos(AngleMod(0.263158f * p)) + 0.1f * std::cos(AngleMod(1.333333f * p)) +
                                   0.3f * std::sin(AngleMod(0.5f * p)));
    float L = -INFINITY, U = INFINITY;
    const float start = tp.RoadDistance;
    for (int k = 0, i = std::clamp(tp.PointIndex, 0, n - 1); k < n; ++k) {
      const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(i)];
      float ahead = q.RoadDistance - start;
      if (Tracks.Closed && ahead < -0.5f * Tracks.RoadLength) ahead += Tracks.RoadLength;
      if (k > 0 && ahead > 1000.0f) break;
      L = std::max(L, q.LeftLimit * 0.1f);
      U = std::min(U, q.RightLimit * 0.1f);
      if (!Tracks.Closed && i >= n - 1) break;
      i = Tracks.Closed ? (i + 1) % n : i + 1;
    }
    ai.LateralTarget = (L + 10.0f) + ((U - 10.0f) - (L + 10.0f)) * w;
    ai.SteerLateral = ai.LateralTarget;
    SteerAiCar(car, true);
    ai.SpeedCap = RaceSetup.MissionSpeedLimit > 0.0f ? RaceSetup.MissionSpeedLimit : 33.33f;
    ControlAiPedals(car);
    return;
  }

  // 15. Racing modes.
  ai.LateralTarget = tp.RacingLineOffset;
  ai.Avoid = 0;
  ai.InsideGap = 0;
  PlanTrackAhead(car, false);
  const bool plannerAvoids = ai.Avoid != 0;
  const float idealOff = tp.RacingLineOffset * 0.1f;  // m from the centre line
  const float own = tp.RacingLineDeviation * 0.1f;    // m from the ideal line
  float preferred = plannerAvoids ? (ai.LateralTarget - tp.RacingLineOffset) * 0.1f : 0.0f;
  // 2.
  const float s = std::min(car.Speed / 6.0f + 0.5f, 7.0f);
  const Triple ownFwd = tp.LineOrientation.Column(2);
  const float ownAlong = car.Velocity.Dot(ownFwd);
  const float grip = car.Grip;
  const float range = std::max(1000.0f, (car.Speed * car.Speed / std::max(grip * 19.62f, 0.001f)) * 10.0f + 100.0f);

  // 3. Cars.
  AiOpponentCount = 0;
  float escortDistance = 0.0f, escortRelative = 0.0f, escortAlong = 0.0f;
  bool escortSeen = false;
  for (int c = 0; c < CarCount && AiOpponentCount < kMaxAiOpponents; ++c) {
    if (c == self) continue;
    const CarRecord& other = Cars[c];
    // Cars out of the race stay on the road as wrecks: they are still in the way.
    if (!other.Active) continue;
    const float d = WrapHalfLap(other.Track.RoadDistance - tp.RoadDistance, Tracks.RoadLength) * 0.1f;
    const Mover m = CarMover(other);
    AiOpponent e;
    e.Index = c;
    FillEntry(e, car, m, d, ownAlong);
    float behind = e.RearMeet;
    if (ai.Mode == kAiEvade && e.AlongSpeed + 1.0f > ownAlong) behind -= 150.0f + 20.0f * std::max(0.0f, e.AlongSpeed - ownAlong);
    if (ai.Mode == kAiBlock && e.AlongSpeed + 5.0f > ownAlong) behind -= 150.0f + 20.0f * std::max(0.0f, e.AlongSpeed - ownAlong);
    if (!(d * 10.0f < range && d > behind)) continue;
    e.Human = !(other.Status & kCarStatusSiren);
    e.ExpectedSide = 0;
    if (ai.Mode == kAiEscort && c == ai.TargetCar) {
      escortSeen = true;
      escortDistance = d;
      escortRelative = e.RelativeSpeed;
      escortAlong = e.AlongSpeed;
    }
    AiOpponents[AiOpponentCount++] = e;
  }

  // 4. Traffic, chained and met walking the track ahead.
  {
    const int i0 = std::clamp(tp.PointIndex, 0, n - 1);
    const TrackPoint& p0 = Tracks.Points[static_cast<std::size_t>(i0)];
    // Room for every vehicle a race creates: with fewer places a driver would
    // neither see nor avoid the vehicles with the higher numbers.
    int chain[kTrafficVehicleMax];
    int chained = 0;
    const int count = std::min({TrafficVehicleCount, static_cast<int>(TrafficVehicles.size()), kTrafficVehicleMax});
    for (int v = 0; v < count; ++v) {
      const TrafficVehicle& tv = TrafficVehicles[static_cast<std::size_t>(v)];
      if (!tv.Active) continue;
      const Triple rel = tv.Position - p0.Position;
      if (rel.Dot(p0.Orientation.Column(2)) < -100.0f || rel.LengthSquared() > 2000.0f * 2000.0f) continue;
      chain[chained++] = v;
    }
    float walked = 0.0f;
    int i = i0;
    for (int step = 0; step < n && chained > 0 && AiOpponentCount < kMaxAiOpponents && walked <= 1.5f * range; ++step) {
      if (!Tracks.Closed && i >= n - 1) break;
      const int next = Tracks.Closed ? (i + 1) % n : i + 1;
      const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(next)];
      walked += (p.Position - Tracks.Points[static_cast<std::size_t>(i)].Position).Length();
      i = next;
      for (int k = 0; k < chained && AiOpponentCount < kMaxAiOpponents;) {
        const TrafficVehicle& tv = TrafficVehicles[static_cast<std::size_t>(chain[k])];
        const Triple rel = tv.Position - p.Position;
        if (rel.LengthSquared() > 300.0f * 300.0f || rel.Dot(p.Orientation.Column(2)) >= 0.0f) {
          ++k;
          continue;
        }
        // Behind this point's plane: it leaves the chain, and enters the
        // table when it lies on the road near the point.
        chain[k] = chain[--chained];
        Mover m;
        m.Track = tp;
        TrackQuery(m.Track, tv.Position.x, tv.Position.y, tv.Position.z);
        // Along the road it lies where the query put it (between this point
        // and the last); across, it must be on or near the road.
        const Triple off = tv.Position - m.Track.LinePosition;
        const float along = off.Dot(m.Track.LineOrientation.Column(2));
        const bool near = m.Track.LateralOffset >= m.Track.LeftLimit - 40.0f &&
                          m.Track.LateralOffset <= m.Track.RightLimit + 40.0f && along >= -30.0f && along <= 50.0f;
        if (!near) continue;
        m.Velocity = tv.Velocity;
        m.Speed = tv.Velocity.Length();
        TrafficFootprint(tv, m);
        AiOpponent e;
        e.Index = static_cast<int>(&tv - TrafficVehicles.data());
        e.Traffic = 1;
        const float d = WrapHalfLap(m.Track.RoadDistance - tp.RoadDistance, Tracks.RoadLength) * 0.1f;
        FillEntry(e, car, m, d, ownAlong);
        e.Human = 0;
        if (tv.LaneRequest == kLaneKeep) e.ExpectedSide = 0;
        else if (tv.LaneRequest == kLaneOvertake) e.ExpectedSide = e.LateralSpeed <= 0.0f ? 1 : -1;
        else e.ExpectedSide = e.LateralSpeed <= 0.0f ? -1 : 1;
        AiOpponents[AiOpponentCount++] = e;
      }
    }
  }

  // 5. Sorted by time to contact.
  SortPair order[kMaxAiOpponents];
  for (int k = 0; k < AiOpponentCount; ++k) {
    order[k].IntKey = AiSortKey(AiOpponents[k].Time);
    order[k].Value = k;
  }
  HeapSortIntPairs(order, AiOpponentCount);
  for (int k = 0; k < AiOpponentCount; ++k) AiOpponents[order[k].Value].Rank = k;

  // 6. Predicted drift.
  for (int k = 0; k < AiOpponentCount; ++k) {
    AiOpponent& e = AiOpponents[k];
    if (e.Time <= 0.0f) continue;
    float excess = 0.0f;
    if (e.LateralSpeed > 4.0f) excess = e.LateralSpeed - 4.0f;
    else if (e.LateralSpeed < -4.0f) excess = e.LateralSpeed + 4.0f;
    const float drift = excess * std::min(e.Time, 2.0f);
    e.Lateral += drift;
    e.FromIdeal += drift;
    e.FromCentre += drift;
    e.Overlap = std::fabs(e.Lateral) < e.Clearance - 0.3f;
  }

  // 7. The free band beside the cars alongside.
  float lo = tp.LeftLimit * 0.1f, hi = tp.RightLimit * 0.1f;  // centre-line frame
  if (tp.ExtraLateral > 0.0f) {
    if (tp.LateralOffset >= 0.0f) lo = std::max(lo, tp.ExtraLateral * 0.1f);
    else hi = std::min(hi, -tp.ExtraLateral * 0.1f);
  }
  const float idealClamped = std::clamp(idealOff, lo + 0.0001f, std::max(lo + 0.0001f, hi - 0.0001f));
  float iLo = lo - idealClamped, iHi = hi - idealClamped;  // ideal-line frame
  float cLo = lo, cHi = hi;
  for (int k = 0; k < AiOpponentCount; ++k) {
    const AiOpponent& e = AiOpponents[k];
    if (!e.Alongside) continue;
    if (e.Lateral < 0.0f) {
      iLo = std::max(iLo, e.FromIdeal + e.Clearance);
      cLo = std::max(cLo, e.FromCentre + e.Clearance);
    } else {
      iHi = std::min(iHi, e.FromIdeal - e.Clearance);
      cHi = std::min(cHi, e.FromCentre - e.Clearance);
    }
  }
  const bool idealOpen = iLo < iHi, centreOpen = cLo < cHi;
  if (!idealOpen) iLo = iHi = (iLo + iHi) * 0.5f;
  if (!centreOpen) cLo = cHi = (cLo + cHi) * 0.5f;
  auto bandRate = [&](float a, float b, float at) {
    const float c = std::clamp(at, a, b);
    return std::clamp(std::min(c - a, b - c), 1.0f, 4.0f);
  };
  if (idealOpen) {
    if (preferred < iLo || preferred > iHi) {
      preferred = std::clamp(preferred, iLo, iHi);
      ai.LateralTarget = (preferred + idealOff) * 10.0f;
      ai.Avoid = 1;
      ai.InsideGap = 1;
      ai.LateralRate = bandRate(iLo, iHi, own);
    } else if (!plannerAvoids) {
      ai.Avoid = 0;
      ai.LateralRate = 4.0f;
    }
  } else if (centreOpen) {
    const float fromCentre = plannerAvoids ? ai.LateralTarget * 0.1f : idealClamped;
    const float target = std::clamp(fromCentre, cLo, cHi);
    ai.LateralTarget = target * 10.0f;
    preferred = target - idealOff;
    ai.Avoid = 1;
    ai.InsideGap = 1;
    ai.LateralRate = bandRate(cLo, cHi, tp.LateralOffset * 0.1f);
  } else {
    ai.LateralTarget = (cLo + cHi) * 5.0f;
    preferred = (cLo + cHi) * 0.5f - idealOff;
    ai.Avoid = 1;
    ai.LateralRate = 1.0f;
  }

  // 8. The entry to react to.
  auto isCurrent = [&](const AiOpponent& e) {
    const int id = e.Traffic ? kMaxCars + e.Index : e.Index;
    if (id != ai.OvertakeTarget) return false;
    return ai.OvertakeDistance < 0.0f ? e.Distance > ai.OvertakeDistance - 4.0f : e.Distance < ai.OvertakeDistance + 8.0f;
  };
  int chosen = -1;
  for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
    for (int r = 0; r < AiOpponentCount && chosen < 0; ++r) {
      const AiOpponent& e = AiOpponents[order[r].Value];
      if ((pass == 0) != (e.Overlap != 0)) continue;
      if (ai.Mode == kAiEscort && !e.Traffic && e.Index == ai.TargetCar && ai.TargetSide == 1 && e.RelativeSpeed < 10.0f)
        continue;
      const bool current = isCurrent(e);
      if (current) {
        if (e.Overlap) {
          chosen = order[r].Value;
        } else {
          const float nearEdgeLow = e.FromIdeal + e.Clearance, nearEdgeHigh = e.FromIdeal - e.Clearance;
          const bool outside = nearEdgeLow <= iLo - 3.0f || nearEdgeHigh >= iHi + 3.0f;
          if (!outside) chosen = order[r].Value;
        }
        continue;
      }
      if (!e.Overlap && !(Sign(e.FromIdeal) == Sign(own) && std::fabs(e.FromIdeal) < std::fabs(own))) continue;
      if (ai.Mode == kAiEvade) {
        if (e.Distance < 0.0f && e.Time <= 3.0f) {
          chosen = order[r].Value;
          continue;
        }
      } else if (e.Distance < 0.0f || e.AlongSpeed > ai.SpeedCap) {
        continue;
      }
      if (e.Time < 0.0f && e.Speed > 5.0f) continue;
      const float room = e.Gap - s;
      const float rel = std::min(e.RelativeSpeed, 0.0f);
      if (e.Gap < 7.0f + 0.05f * ownAlong - 2.0f * e.RelativeSpeed || e.Gap < s || room <= 0.1f ||
          rel * rel / (2.0f * room) > 0.66f * grip * ai.Skill * kGravity)
        chosen = order[r].Value;
    }
  }
  if (chosen >= 0) {
    const AiOpponent& c = AiOpponents[chosen];
    const int id = c.Traffic ? kMaxCars + c.Index : c.Index;
    if (id == ai.OvertakeTarget) {
      if (std::fabs(c.Distance) < std::fabs(ai.OvertakeDistance)) ai.OvertakeDistance = c.Distance;
    } else {
      ai.OvertakeDistance = c.Distance;
    }
  } else {
    ai.OvertakeTarget = -1;
  }

  bool gapLeft = true;
  int squeezing = -1;  // the one squeezed past without a gap
  if (chosen >= 0) {
    const AiOpponent& c = AiOpponents[chosen];
    const int id = c.Traffic ? kMaxCars + c.Index : c.Index;
    const bool current = id == ai.OvertakeTarget;
    // 9. Obstacles across the road ahead.
    SortPair ends[2 * kMaxAiOpponents + 4];
    int e = 0;
    float roadLo = -INFINITY, roadHi = INFINITY;
    if (current || ownAlong <= 0.0f) {
      const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(std::clamp(c.Point, 0, n - 1))];
      roadLo = q.LeftLimit * 0.01f - q.RacingLineOffset * 0.1f;
      roadHi = q.RightLimit * 0.01f - q.RacingLineOffset * 0.1f;
    } else {
      float t = c.Time;
      if (c.RelativeSpeed < -0.1f) t += 20.0f / std::fabs(c.RelativeSpeed);
      const float reach = std::clamp(t, 0.5f, 4.0f) * ownAlong * 10.0f;
      int i = std::clamp(tp.PointIndex, 0, n - 1), stride = 1, inspected = 0;
      for (int guard = 0; guard < n; ++guard) {
        const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(i)];
        float ahead = q.RoadDistance - tp.RoadDistance;
        if (Tracks.Closed && ahead < -0.5f * Tracks.RoadLength) ahead += Tracks.RoadLength;
        if (inspected > 0 && ahead > reach) break;
        roadLo = std::max(roadLo, q.LeftLimit * 0.01f - q.RacingLineOffset * 0.1f);
        roadHi = std::min(roadHi, q.RightLimit * 0.01f - q.RacingLineOffset * 0.1f);
        if (++inspected % 6 == 0) ++stride;
        if (!Tracks.Closed && i + stride > n - 1) break;
        i = Tracks.Closed ? (i + stride) % n : i + stride;
      }
    }
    // The limits are the road's edges, the gaps the places of the car's
    // centre: a gap beside the edge must leave the whole car on the road.
    // Without this, a car standing in the right half of the road left a
    // sliver between it and the edge that the one behind took, half on the
    // verge and scraping past the standing car.
    roadLo -= std::min(car.BoxPoints[8].x, 0.0f) * 0.1f;
    roadHi -= std::max(car.BoxPoints[9].x, 0.0f) * 0.1f;
    ends[e].FloatKey = roadLo;
    ends[e++].Value = -1;
    ends[e].FloatKey = roadHi;
    ends[e++].Value = 1;
    if (tp.ExtraLateral <= 0.0f) {
      for (int k = 0, i = std::clamp(tp.PointIndex, 0, n - 1); k < n; ++k) {
        const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(i)];
        float ahead = q.RoadDistance - tp.RoadDistance;
        if (Tracks.Closed && ahead < -0.5f * Tracks.RoadLength) ahead += Tracks.RoadLength;
        // Only a divider within 2 s (at least 20 m) ahead closes the middle:
        // without the limit one a lap away would, and drivers would never
        // pass through the middle of the road on a track with a divider.
        if (ahead * 0.1f > 2.0f * std::max(ownAlong, 10.0f)) break;
        if (q.ExtraLateral > 0) {
          const float half = q.ExtraLateral * 0.01f, centre = -q.RacingLineOffset * 0.1f;
          ends[e].FloatKey = centre - half;
          ends[e++].Value = 1;
          ends[e].FloatKey = centre + half;
          ends[e++].Value = -1;
          break;
        }
        if (!Tracks.Closed && i >= n - 1) break;
        i = Tracks.Closed ? (i + 1) % n : i + 1;
      }
    }
    for (int k = 0; k < AiOpponentCount && e + 2 <= 2 * kMaxAiOpponents + 4; ++k) {
      const AiOpponent& b = AiOpponents[k];
      bool blocks = false;
      if (k == chosen) blocks = b.Distance >= -20.0f;
      else if (b.Alongside) blocks = !(b.Distance < 0.0f && b.Speed < 4.0f);
      else if (b.Distance > 0.0f && b.Distance <= 40.0f && b.RelativeSpeed < 0.0f && b.Time >= 0.0f && b.Time <= 2.0f &&
               b.Time <= c.Time + 1.0f)
        blocks = true;
      if (!blocks) continue;
      ends[e].FloatKey = b.FromIdeal - b.Clearance;
      ends[e++].Value = 1;
      ends[e].FloatKey = b.FromIdeal + b.Clearance;
      ends[e++].Value = -1;
    }
    AiGapCount = SweepAiGaps(ends, e, AiGaps, kMaxAiGaps);

    // 10.
    AiGapChoice choice;
    choice.Own = own;
    choice.EntryOffset = c.FromIdeal;
    choice.EntryTime = c.Time;
    choice.ExpectedSide = c.ExpectedSide;
    choice.EntryIsTraffic = c.Traffic != 0;
    choice.EntryIsCurrent = current;
    choice.PreviousSide = ai.OvertakeSide;
    const int best = ChooseAiGap(AiGaps, AiGapCount, choice);
    float a = 0.0f, b = 0.0f;
    bool haveGap = best >= 0;
    if (haveGap) {
      a = AiGaps[best].Start;
      b = AiGaps[best].End;
    } else {
      // 11. Squeeze past toward the centre line, or give up.
      gapLeft = false;
      const bool squeeze = (c.Traffic && c.AlongSpeed < 1.0f) ||
                           (ai.Mode == kAiHunt && !c.Traffic && c.Index == ai.TargetCar) ||
                           (ai.Mode == kAiChase && (c.Traffic || c.Index != ai.TargetCar));
      if (squeeze) {
        const float centreLine = -idealOff;
        if (centreLine >= c.FromIdeal) {
          a = c.FromIdeal + c.Clearance;
          b = std::max(iHi, a + 0.1f);
        } else {
          b = c.FromIdeal - c.Clearance;
          a = std::min(iLo, b - 0.1f);
        }
        ai.SpeedCap = SqueezeSpeedCap(ai.SpeedCap, c.AlongSpeed);
        squeezing = id;
        haveGap = true;
      } else {
        ai.OvertakeTarget = -1;
      }
    }
    // 12.
    if (haveGap) {
      const float target = std::clamp(preferred, a, b);
      ai.LateralTarget = (target + idealOff) * 10.0f;
      ai.Avoid = 1;
      ai.OvertakeSide = target > c.FromIdeal ? 1.0f : -1.0f;
      ai.LateralRate = std::min(ai.LateralRate, std::clamp(c.Time, c.Overlap ? 0.2f : 1.0f, 4.0f));
      ai.OvertakeTarget = id;
    }
  }

  // 13. Block: keep in front of the target coming from behind.
  if (ai.Mode == kAiBlock) {
    for (int k = 0; k < AiOpponentCount; ++k) {
      const AiOpponent& t = AiOpponents[k];
      if (t.Traffic || t.Index != ai.TargetCar || t.Distance >= 0.0f) continue;
      float current = (ai.LateralTarget - tp.RacingLineOffset) * 0.1f;
      const float toward = t.FromIdeal - current;
      if (std::fabs(toward) > 0.5f) current = t.FromIdeal - Sign(toward) * 0.5f;
      current = std::clamp(current, iLo, iHi);
      ai.LateralTarget = (current + idealOff) * 10.0f;
      ai.Avoid = 1;
      ai.LateralRate = std::min(ai.LateralRate, std::clamp(t.Time * 0.5f, 0.2f, 4.0f));
      break;
    }
  }

  // 14. Following the entries ahead in our lane.
  bool close = false;
  for (int k = 0; k < AiOpponentCount; ++k) {
    const AiOpponent& f = AiOpponents[k];
    if (!f.Overlap || f.Distance <= 0.0f || (f.Time < 0.0f && gapLeft)) continue;
    const int id = f.Traffic ? kMaxCars + f.Index : f.Index;
    if (id == ai.OvertakeTarget && !f.Traffic && !f.Human) {
      if (f.Alongside) continue;
      if (!(f.RelativeSpeed <= -12.0f * std::max(1.0f, f.Time))) continue;
    }
    // A follower is let go at 4 m/s at least, so that it does not stall
    // behind a slow car; behind one that stands that would push it along.
    // In the last metres before one that stands the least speed is what
    // still stops the car short of it, the brakes come on once the car is
    // faster than that (farther back the rules below brake as before), and
    // within the safety distance they hold it: the pedals' own ramp would
    // still give a crawling car a little throttle. One the car squeezes
    // past for want of a gap it still pushes past.
    float least = kFollowSpeed;
    if (std::fabs(f.AlongSpeed) < kStandingSpeed && id != squeezing) {
      const float room = f.Gap - s;
      least = std::min(least, std::sqrt(2.0f * kStopBraking * std::max(room, 0.0f)));
      if (room <= 0.0f) {
        ai.BrakeFloor = 1.0f;
      } else if (least < kFollowSpeed && car.Speed > least) {
        const float need = car.Speed * car.Speed / (2.0f * std::max(room, 0.1f));
        ai.BrakeFloor = std::max(ai.BrakeFloor, std::min(need / std::max(grip * ai.Skill * kGravity, 0.001f), 1.0f));
      }
    }
    if (f.Time <= 10.0f && f.RelativeSpeed < 0.0f && car.Speed > 2.0f) {
      const float d = f.RelativeSpeed * f.RelativeSpeed / (2.0f * std::max(f.Gap - s, 0.1f)) /
                      std::max(grip * ai.Skill * kGravity, 0.001f);
      if (d >= 1.0f) {
        ai.BrakeFloor = std::max(ai.BrakeFloor, d * ai.Skill);
        ai.SpeedCap = std::min(ai.SpeedCap, std::max(f.AlongSpeed, least));
      }
    }
    if (f.Gap < 1.5f * s) {
      if (car.Speed > 5.0f) close = true;
      const float q = (f.Gap - s) / std::max(s, 0.001f);
      if (q < 0.0f) {
        ai.SpeedCap = std::min(ai.SpeedCap, std::max(f.AlongSpeed + std::max(2.0f * q, -1.0f), least));
        if (f.RelativeSpeed < 1.0f && car.Speed > 4.0f) {
          const float b = std::min(-q, 1.0f);
          ai.BrakeFloor = std::max(ai.BrakeFloor, b);
          if (b > 0.66f) ai.PedalBrake = std::max(ai.PedalBrake, b);
        }
      } else {
        ai.SpeedCap = std::min(ai.SpeedCap, std::max(f.AlongSpeed + 5.0f * q, least));
      }
    }
  }
  // The hold-up timer feeds the race sound's horn; it keeps its value.
  if (close) ai.HoldUpTimer += dt;
  else ai.HoldUpTimer = std::max(0.0f, ai.HoldUpTimer - dt);
  // 15.
  ai.BrakeDemand = std::max(ai.BrakeDemand, ai.BrakeFloor);

  // 16. Escort: hold station ahead of or behind the target.
  if (ai.Mode == kAiEscort && escortSeen && ai.TargetCar >= 0 && ai.TargetCar < CarCount) {
    const CarRecord& t = Cars[ai.TargetCar];
    float d;
    if (ai.TargetSide == 1) d = t.Ai.FootAlongMin * 0.1f + escortDistance - ai.FootAlongMax * 0.1f - 20.0f;
    else d = t.Ai.FootAlongMax * 0.1f + escortDistance - ai.FootAlongMin * 0.1f + 60.0f;
    d -= 12.0f * static_cast<float>(ai.Place - t.Ai.Place);
    d += 0.1f * escortRelative;
    if (d < -20.0f) ai.BrakeFloor = std::max(ai.BrakeFloor, std::min(1.0f, (d + 20.0f) * -0.05f));
    d = std::clamp(d, -20.0f, 20.0f);
    ai.SpeedCap = std::min(ai.SpeedCap, std::max(0.0f, escortAlong + d));
  }
  // 17.
  if (ai.Mode != kAiEscort) {
    if (RaceSetup.MissionSpeedLimit > 0.0f) ai.SpeedCap = std::min(ai.SpeedCap, RaceSetup.MissionSpeedLimit);
    if (ai.Skill < 0.92f && car.TopSpeed > 0.0f) ai.SpeedCap = std::min(ai.SpeedCap, 0.9f * car.TopSpeed);
  }
  ai.SpeedCap = std::max(ai.SpeedCap, 0.0f);
  // 18.
  SteerAiCar(car, false);
  ControlAiPedals(car);
  if (ai.Mode == kAiChase && car.Brake >= 0.19f) car.Brake = 0.19f;
}
