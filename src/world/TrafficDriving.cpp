// Traffic driving: the per-step update around the physics step, trigger
// zones, the driver (speed plan, steering, throttle and brake), the steering
// smoothing, the engine and gearbox, and the copy back from the bodies.
#include "physics/CollisionWorld.h"
#include "race/state/RaceSession.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/CarTuning.h"
#include "vehicles/DriveForces.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/TriggerBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns each vehicle's route plan into pedals and a steering angle, and those into wheel torques
// and front axle directions on its rigid body. UpdateTraffic runs before the physics step and
// SyncTrafficVehicles after it, so the driver works from the position, velocity and speed read
// back one step earlier. Zones are read first because the driver depends on their flags, and the
// drivetrain comes last because it consumes the finished throttle and brake. Positions and offsets
// are in tenths of a metre, while speeds and the rigid bodies use metres.
constexpr int kTriggerSkid = 19, kTriggerSpeedLimit = 21;

TrafficVehicleType* TypeOf(TrafficVehicle& v) {
  if (v.Type < 0 || v.Type >= TrafficTypeCount) return nullptr;
  return &TrafficVehicleTypes[static_cast<std::size_t>(v.Type)];
}

TrailerInstance* TrailerOf(TrafficVehicle& v) {
  if (v.Trailer < 0 || v.Trailer >= kMaxTrailers) return nullptr;
  return &TrailerInstances[v.Trailer];
}

bool ValidSegment(int s) { return s >= 0 && s < static_cast<int>(StreetNetwork.Segments.size()); }

const StreetProfile* ProfileAt(int segment, float t) {
  if (!ValidSegment(segment)) return nullptr;
  const int section = FindSectionAtT(segment, t);
  if (section < 0) return nullptr;
  return &StreetNetwork.Profiles[StreetNetwork.Sections[static_cast<std::size_t>(section)].Profile];
}

// The table is shifted by one: gear 0 reads entry 1 and gear 6 reads entry 7. The clamp lets the
// drivetrain ask for the gear above or below without leaving the table.
float Ratio(const TrafficVehicleType& t, int gear) { return t.GearRatios[std::clamp(gear + 1, 0, 7)]; }

float Torque(const TrafficVehicleType& t, float rpm, float throttle) {
  return EngineTorqueAtRpm(t.Torque, t.EngineDrag, rpm, throttle);
}

int Cars_() { return std::clamp(CarCount, 0, kMaxCars); }

// Signed distance of the vehicle from its route curve, along the curve's
// horizontal normal (positive to the right).
float MeasureOffset(const TrafficVehicle& v) {
  const int segment = v.Route[v.RouteCurrent];
  // Falling back to the planned offset makes the error that Steer computes zero, so a vehicle
  // without a usable segment gets no sideways correction.
  if (!ValidSegment(segment)) return v.Offset;
  float p[3], d[3];
  SegmentPoint(segment, v.T, p);
  SegmentDerivative(segment, v.T, d);
  const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
  if (!(h > 0.0f)) return v.Offset;
  // Projects the gap onto the normal (d.z, -d.x). With the curve point at x = 100, direction (0,
  // 0, 1) and the vehicle at x = 120, the result is +20, which is 2 m to the right.
  return ((v.Position.x - p[0]) * d[2] - (v.Position.z - p[2]) * d[0]) / h;
}

void PlanSpeed(TrafficVehicle& v, const TrafficVehicleType& type) {
  const float speed = v.Speed;
  // Twice the stopping distance at 65% of grip, in tenths of a metre, and at least 20 m. At 30 m/s
  // and grip 1 that is 900 / 6.3765 * 10, about 1411 units.
  const float lookAhead = std::max(200.0f, speed * speed / (type.Grip * 9.81f * 0.65f) * 10.0f);
  float target = 1000.0f, along = 0;
  v.SlowestPoint = v.CurrentPoint;
  for (int i = 0; i < kTrafficRoutePoints; ++i) {
    const int k = (v.CurrentPoint + i) % kTrafficRoutePoints;
    const TrafficRoutePoint& p = v.Points[k];
    if (p.Segment < 0) break;
    if (i > 0) along += p.Length;
    if (along > lookAhead) break;
    // Limits of 0 or below count as not set. The comparison is strict, so of several equal limits
    // the nearest one stays the slowest point.
    if (p.SpeedLimit > 0.0f && p.SpeedLimit < target) {
      target = p.SpeedLimit;
      v.SlowestPoint = k;
    }
  }
  if ((v.PullOver || v.LaneClosureZone) && target > 22.222223f) {
    const StreetProfile* profile = ProfileAt(v.Route[v.RouteCurrent], v.T);
    const int usable = profile ? profile->LaneCount - ((profile->Flags & kProfileLastLaneUnused) ? 1 : 0) : 1;
    const float refused = v.RefusalTime > 1.0f ? v.RefusalTime - 1.0f : 0.0f;
    // The further the lane is from the last usable one, and the longer a lane change has been
    // refused beyond a second, the slower the plan. With 3 usable lanes, lane 0 and a refusal time
    // of 3 s: 22.22 - 7.5 - 3 = 11.72 m/s.
    target = std::min(target, 22.222223f - 2.5f * static_cast<float>(usable - v.Lane) - 1.5f * refused);
  }
  if (v.SpeedZone) target = std::min(target, v.SpeedZoneLimit);
  v.TargetSpeed = std::max(0.0f, target);
}

float LaneOffset(int segment, float t, int lane) {
  const StreetProfile* p = ProfileAt(segment, t);
  return p ? p->Offset[std::clamp(lane, 0, 3)] : 0.0f;
}

// Headlight flashing, horn and siren: what the driver does at a race car
// coming towards it in its lane.
void DriverSignals(TrafficVehicle& v, const TrafficVehicleType& type, float dt) {
  const bool damaged = v.Exploded || v.DamageLevel > 0;
  const bool flash = v.FlashCar >= 0 && !v.Exploded;
  // A flash that has lost its cause still runs until the toggle clears the light bit, so the lamps
  // are not left on. A timer of -1 means idle, and the next cause then lights them at once.
  if (flash || (v.LightState & 1)) {
    if (v.FlashTimer < 0) {
      v.LightState |= 1;
      v.FlashTimer = 0;
      v.FlashPeriod = static_cast<float>(32 + TrafficRandom() % 64) / 255.0f;
    } else {
      v.FlashTimer += dt;
      if (v.FlashTimer > v.FlashPeriod) {
        v.FlashTimer = 0;
        v.FlashPeriod = static_cast<float>(32 + TrafficRandom() % 64) / 255.0f;
        v.LightState ^= 1;
      }
    }
  } else {
    v.FlashTimer = -1.0f;
  }
  if (damaged) {
    v.HornTime = v.SirenTime = 0;
  } else {
    // Blast and pause start together and run down in parallel, so a new blast waits for the longer
    // of the two. Draws of 0 to 499 give blasts of 0.501 to 1 s and pauses of 0.101 to 0.6 s.
    if (v.Honk && v.HornTime <= 0 && v.HornPause <= 0) {
      v.HornTime = 1.0f - static_cast<float>(TrafficRandom() % 500) * 0.001f;
      v.HornPause = 0.6f - static_cast<float>(TrafficRandom() % 500) * 0.001f;
    }
    if (v.HornTime > 0) v.HornTime -= dt;
    if (v.HornPause > 0) v.HornPause -= dt;
  }
  if (type.ThirdSoundParameter >= 0) {
    if (TrafficTouched && v.SirenTime <= 0) {
      v.SirenTime = static_cast<float>(type.ThirdSoundParameter);
      // Setting -1 on the points in use withdraws their old limits, which PlanSpeed then ignores,
      // before the rebuild is called.
      for (TrafficRoutePoint& p : v.Points) p.SpeedLimit = p.Segment >= 0 ? -1.0f : p.SpeedLimit;
      RebuildRouteSpeedLimits(v);
    } else if (v.SirenTime > 0 && type.ThirdSoundParameter > 0) {
      v.SirenTime -= dt;
    }
  }
}

// Chooses a target offset, moves the used offset towards it, then sums an angle from heading,
// curve radius, offset error and a grip allowance. Positive angles steer right. MeasuredOffset and
// the route points must be up to date, and ThrottleCut is left for the pedals that follow.
void Steer(TrafficVehicle& v, const TrafficVehicleType& type, float dt) {
  const int segment = v.Route[v.RouteCurrent];
  v.SteeringStart = v.SteeringTarget;
  const float measured = v.MeasuredOffset;
  const float speed = v.Speed;
  const float look = std::clamp(20.0f * speed, 200.0f, 3000.0f);

  // Pull over for a race car that wants through.
  const int car = v.NearestCar;
  if (car >= 0 && car < Cars_() && v.NearestCarDistance < v.FollowBias && !(Cars[car].Status & kCarStatusSiren) &&
      (Cars[car].Drive.BeaconMode == 1 || Cars[car].HornLevel > 0.0f))
    v.PullOverTimer = 2.0f;
  if (v.PullOverTimer > 0) v.PullOverTimer -= dt;
  // UpdateTrafficZones clears this flag before every drive step, so the timer is what carries a
  // pull-over on for 2 s after the last request.
  v.PullOver = v.PullOverTimer > 0 ? 1 : 0;

  const float laneOffset = LaneOffset(segment, v.T, v.TargetLane);
  if (v.PullOver) {
    const float edge = std::clamp(v.Wobble + 15.0f, 0.0f, 20.0f);
    v.TargetOffset = laneOffset + (v.TargetLane == 0 ? edge : -edge);
  } else if (v.LaneClosureZone) {
    v.Sway *= 0.25f;
    const float keep = std::clamp(std::fabs(v.Wobble) + 12.0f, 0.0f, 15.0f);
    v.TargetOffset = laneOffset + ((v.LaneRequest == kLaneReturn && v.TargetLane == 0) ? keep : -keep);
  } else {
    const TrafficRoutePoint& ahead = v.Points[(v.CurrentPoint + 1) % kTrafficRoutePoints];
    float offset = laneOffset;
    if (ahead.Segment >= 0) {
      const StreetProfile* here = ProfileAt(segment, v.T);
      const StreetProfile* there = ProfileAt(ahead.Segment, ahead.T);
      // Where the street profile changes ahead, lane numbers need not match, so the lane with the
      // closest offset is taken. From offset 35, with 20 and 60 ahead, lane 0 wins by 15 against
      // 25. A tie keeps the lower lane.
      if (here && there && here != there) {
        int best = 0;
        for (int lane = 1; lane < there->LaneCount && lane < 4; ++lane)
          if (std::fabs(there->Offset[lane] - laneOffset) < std::fabs(there->Offset[best] - laneOffset)) best = lane;
        v.TargetLane = best;
        offset = there->Offset[best];
      }
    }
    v.TargetOffset = offset + std::clamp(v.Sway + v.Wobble, -20.0f, 20.0f);
  }

  // The used offset follows its target slowly; the plan follows the offset.
  const float maxStep = 20.0f * dt;
  // Limits the sideways move to 2 m per second: a 0.02 s step shifts the plan by at most 0.4
  // units.
  v.Offset += std::clamp(v.TargetOffset - v.Offset, -maxStep, maxStep);
  // Being over 1 m off the plan sets a latch. The speed limits are rebuilt once, on the step the
  // vehicle is back within that distance.
  if (std::fabs(measured - v.Offset) > 10.0f) {
    v.OffsetAway = 1;
  } else if (v.OffsetAway) {
    v.OffsetAway = 0;
    RebuildRouteSpeedLimits(v);
  }

  // Aim along the route, the sway as the sideways part.
  const TrafficRoutePoint& cur = v.Points[v.CurrentPoint];
  Triple dir(cur.Direction.x, 0, cur.Direction.z);
  const float dl = dir.Length();
  dir = dl > 0.0f ? dir * (1.0f / dl) : v.Matrix.Forward();
  const Triple side(dir.z, 0, -dir.x);
  const Triple aim = dir * look + side * v.Sway;
  const float f = aim.Dot(v.Matrix.Forward()), lat = aim.Dot(v.Matrix.Right());
  // With the aim point beside or behind the vehicle, atan(lat / f) would lose the side or divide
  // by nearly zero. Full lock towards that side is used instead, and the final clamp cuts it to
  // 0.6.
  if (f < 0.001f) {
    v.SteeringTarget = lat >= 0.0f ? 1.0f : -1.0f;
  } else {
    const float frontAxle = type.FrontAxleZ * 0.1f;
    float target = std::atan(lat / f);
    float yawDemand = 0;
    const float r = v.RadiusAhead;
    if (r != 0.0f) {
      // The vehicle's own radius: the offset (positive to the right) lies
      // inside a right turn and outside a left one, so it is subtracted from
      // the signed radius either way. Adding it on left turns made them
      // tighter than the road and drove the vehicles across the inner kerb.
      const float R = r > 0.0f ? std::max(3.0f, r - 0.1f * v.Offset) : std::min(-3.0f, r - 0.1f * v.Offset);
      // The angle needed to follow a circle of radius R: a front axle 1.5 m ahead and R = 30 give
      // 2 * asin(0.025), about 0.05 rad. The minimum of 3 m keeps R away from zero and on its own
      // side.
      target += 2.0f * std::asin(std::clamp(0.5f * frontAxle / R, -1.0f, 1.0f));
      yawDemand = speed / R;
    }
    float s = -0.1f * (measured - v.Offset);
    // Errors above 1 m grow only by their square root, so 4 m counts as 2. This keeps a vehicle
    // far off its line from swerving back.
    if (std::fabs(s) > 1.0f) s = std::copysign(std::sqrt(std::fabs(s)), s);
    const float lateralVelocity = v.Velocity.Dot(v.Matrix.Right());
    // The lateral velocity damps the return, and the divisor weakens it with speed: at 20 m/s it
    // is 9, so a 1 m error without sideways motion gives about 0.11 rad.
    const float c =
        std::clamp(std::atan((s - 0.33f * lateralVelocity) / (1.0f + 0.02f * speed * speed)), -0.3f, 0.3f);
    target += c;
    // The grip allowance follows the curve's yaw demand only: fed with the
    // lateral correction as well it amplifies every correction at speed
    // until the vehicle spins.
    const float k = yawDemand;
    if (k != 0.0f && speed > 0.0f) {
      const float rho = speed / k;
      // rho is the signed radius R again, so a is the share of grip the curve uses. At 20 m/s, R =
      // 50 and grip 1, a is about 0.82 and the extra angle about 0.085 rad.
      const float a = std::min(1.5f, speed * speed / std::fabs(rho) / (type.Grip * 9.81f));
      const float w = std::min(1.0f, (1.07f * a) * (1.07f * a) * 0.1111f);
      target += std::copysign(std::asin(w), rho);
    }
    v.SteeringTarget = target;
  }

  // Slide correction outside skid zones.
  if (!v.SkidZone) {
    const float u = v.Velocity.Dot(v.Matrix.Right());
    const float wheelbase = std::max(0.1f, (type.FrontAxleZ - type.RearAxleZ) * 0.1f);
    if (std::fabs(u) > 0.01f) {
      const float w = v.AngularVelocity.y;
      const float k = u * v.Steering / wheelbase;
      // Acts only when the vehicle yaws against the direction that its sideways motion and
      // steering imply; squaring e keeps small differences almost without effect.
      if ((k > 0 && w < 0) || (k < 0 && w > 0)) {
        float e = std::clamp(k - w, -1.0f, 1.0f);
        e = std::copysign(e * e, e);
        const float correction = 0.6f * std::min(1.0f, std::fabs(u) / 30.0f) * 40.0f * e / (speed + 40.0f);
        v.SteeringTarget += correction;
        // Countersteering also lifts the throttle. At speed 40 with u = 30 and e = 1 the
        // correction is 0.3 and the cut 0.9, which ApplyTrafficPedals turns into a throttle cap of
        // 1 - 0.81 = 0.19.
        v.ThrottleCut = std::max(v.ThrottleCut, std::min(1.0f, 3.0f * std::fabs(correction)));
      }
    }
  }
  v.SteeringTarget = std::clamp(v.SteeringTarget, -0.6f, 0.6f);
}

}  // namespace

// Expects the final TargetSpeed, BrakeRequest and ThrottleCut of this step. A positive request
// brakes outright; otherwise the speed error decides, with a negative request pushing towards
// throttle.
void ApplyTrafficPedals(TrafficVehicle& v, float grip, float dt) {
  const float speed = v.Speed;
  v.BrakingDistance = speed * speed / (grip * 6.3765f) * 5.0f;
  const float q = v.BrakeRequest;
  // The following rule may plan below 0 to brake hard behind a stopped
  // vehicle; only a target of exactly 0 holds the vehicle gently.
  if (v.Stuck || v.TargetSpeed == 0.0f) {
    v.Throttle = 0;
    v.Brake = 0.3f;
    v.BrakingTime = 0;
    return;
  }
  if (q > 0.0f) {
    v.Throttle = 0;
    // The fourth root makes small requests bite early: 0.0375 already gives a brake of 0.5, and
    // 0.6 or more gives full braking.
    v.Brake = std::min(1.0f, std::pow(q / 0.6f, 0.25f));
  } else {
    const float delta = v.TargetSpeed - speed;
    const float e = 1.0f + 0.6515185f * delta * delta;
    if (delta > 0.0f) {
      v.Throttle = std::min(1.0f, -q + e);
      v.Brake = 0;
    } else {
      // At or above the target speed. Exactly at target e is 1, so a request of -0.8 leaves x =
      // -0.2 and a brake of 0.2, while -1.5 gives x = 0.5 as throttle.
      const float x = -q - e;
      if (x >= 0.0f) {
        v.Throttle = std::min(1.0f, x);
        v.Brake = 0;
      } else {
        v.Throttle = 0;
        v.Brake = std::min(1.0f, -x);
      }
    }
  }
  if (v.ThrottleCut > 0.0f) {
    v.Throttle = std::min(v.Throttle, 1.0f - v.ThrottleCut * v.ThrottleCut);
    v.ThrottleCut -= dt;
  }
  if (v.Brake > 0.0f) {
    // The first 0.1 s of continuous braking is held to 0.4 so that the brake builds up. Any step
    // without brake restarts that time.
    if (v.BrakingTime < 0.1f && v.Brake > 0.4f) v.Brake = 0.4f;
    v.BrakingTime += dt;
  } else {
    v.BrakingTime = 0;
  }
}

void UpdateTrafficZones(TrafficVehicle& v) {
  if (!TrafficActive) return;
  const float dt = RaceFrameTime;
  v.PullOver = v.LaneClosureZone = v.SkidZone = v.SpeedZone = 0;
  const int key = RaceSetup.TrackNumber - 1;
  TriggerBoxList.Cursor = TriggerBoxList.Head;
  // The search resumes from the shared cursor, so the cursor must be set to the head first. The
  // inclusive bound leaves room for the final call that finds nothing, and still ends the loop if
  // the search does not.
  for (int guard = 0; guard <= TriggerBoxList.Count; ++guard) {
    const TriggerBox* box = FindNextTriggerBox(v.Position.x, v.Position.y, v.Position.z, key);
    if (box == nullptr) break;
    if (box->Type == kTriggerLaneMask) {
      v.LaneClosureZone = 1;
      v.LaneClosureMask = box->Value;
    } else if (box->Type == kTriggerSkid) {
      v.SkidZone = 1;
      // The level of 5 hands the vehicle to the damaged branch of DriveTrafficVehicle, which
      // counts it down. Above 4 it steers to one side and from 4 down to the other, with odd and
      // even indices mirrored.
      if (v.DamageLevel <= 0) {
        v.DamageLevel = 5.0f;
        v.Culprit = 0;
      }
      v.Throttle = 0;
      v.Brake = 0.4f;
      const float side = (v.Index & 1) ? 1.0f : -1.0f;
      const float towards = v.DamageLevel <= 4.0f ? -side : side;
      v.SteeringTarget += towards * dt;
      if (v.SteeringTarget * -towards >= 0.6f || v.SteeringTarget * towards >= 0.6f) {
        if (v.SteeringTarget * towards >= 0.6f && v.DamageLevel <= 4.0f) {
          v.Throttle = 0;
          v.Brake = 1.0f;
        }
      }
    } else if (box->Type == kTriggerSpeedLimit) {
      v.SpeedZone = 1;
      // Converts km/h to m/s, so 50 becomes about 13.9. Where such zones overlap, the last box
      // found sets the limit.
      v.SpeedZoneLimit = static_cast<float>(box->Value) * 0.2777778f;
    }
  }
  TriggerBoxList.Cursor = nullptr;
}

void DriveTrafficVehicle(TrafficVehicle& v) {
  TrafficVehicleType* type = TypeOf(v);
  if (type == nullptr) return;
  const float dt = RaceFrameTime;
  v.MeasuredOffset = MeasureOffset(v);
  // A damaged vehicle has no driver: it rolls freely while the level falls to 3, then brakes at
  // 0.4. The level is not brought to 0 here, so that state lasts until other code resets it.
  if (v.DamageLevel > 0.0f) {
    v.Lane = NearestLaneAt(v.Route[v.RouteCurrent], v.T, v.MeasuredOffset);
    v.DamageLevel = std::min(v.DamageLevel, 8.0f);
    v.Throttle = 0;
    v.Brake = 0;
    if (v.DamageLevel > 3.0f)
      v.DamageLevel -= dt;
    else
      v.Brake = 0.4f;
    // Only a target of exactly 0 is drawn anew, so a vehicle keeps the direction it veers in.
    if (v.SteeringTarget == 0.0f) v.SteeringTarget = -0.1f + 0.02f * static_cast<float>(GameRandom() % 100);
    return;
  }
  UpdateTrafficRoutePoints(v);
  PlanSpeed(v, *type);
  ScanTrafficNeighbours(v);
  DecideTrafficLane(v);
  ExecuteTrafficLane(v);
  DriverSignals(v, *type, dt);
  Steer(v, *type, dt);
  ApplyTrafficPedals(v, type->Grip, dt);
}

// Turns the steering by at most 4 rad/s, or twice that while it returns towards zero. At a 0.02 s
// step that is 0.08 or 0.16 rad.
void SmoothTrafficSteering(TrafficVehicle& v) {
  TrafficVehicleType* type = TypeOf(v);
  if (type == nullptr) return;
  float rate = 4.0f * RaceFrameTime;
  const float step = v.SteeringTarget - v.Steering;
  if ((v.Steering > 0 && step < 0) || (v.Steering < 0 && step > 0)) rate *= 2.0f;
  v.Steering += std::clamp(step, -rate, rate);
  if (std::fabs(v.Steering) <= 0.0001f) {
    v.WheelAngleLeft = v.WheelAngleRight = v.Steering;
    return;
  }
  const float h = type->FrontHalfTrack, w = type->FrontAxleZ - type->RearAxleZ;
  // Distance from the rear axle's centre to the turning centre, which gives each front wheel its
  // own angle. With w = 30, h = 8 and steering 0.3, reach is about 97, the left wheel gets 0.278
  // and the inner right wheel 0.325. Near-zero steering returned earlier because tan would make
  // this division blow up.
  const float reach = w / std::tan(v.Steering);
  v.WheelAngleLeft = std::atan(w / (h + reach));
  v.WheelAngleRight = std::atan(w / (reach - h));
}

void TrafficDrivetrain(TrafficVehicle& v, float dt) {
  TrafficVehicleType* type = TypeOf(v);
  if (type == nullptr || dt == 0.0f) return;
  float n = v.Rpm;
  int g = std::clamp(v.Gear, 0, 6);
  // 1. Idle throttle.
  v.Throttle = std::max(v.Throttle, std::clamp((750.0f - n) * 0.00125f, 0.0f, 1.0f));
  // 2. Gear choice by the torque at the wheels.
  if (g > 0 && Ratio(*type, g) != 0.0f) {
    const float t = std::max(0.0f, Torque(*type, n, 1.0f) * Ratio(*type, g));
    if (g < type->GearCount) {
      const float up = Ratio(*type, g + 1) * n / Ratio(*type, g);
      // Shifts up if the next gear pulls harder at the speed the engine would drop to: 6000 rpm
      // from ratio 2 to 1.5 becomes 4500. The 2% margin and the 1001 floor, just above the 1000
      // that forces a downshift, stop the gears from hunting.
      if (up > 1001.0f && t < 0.98f * Torque(*type, up, 1.0f) * Ratio(*type, g + 1)) ++g;
    }
    if (g == v.Gear && g > 1) {
      const float down = Ratio(*type, g - 1) * n / Ratio(*type, g);
      if (t < 0.98f * Torque(*type, down, 1.0f) * Ratio(*type, g - 1) || n < 1000.0f) --g;
    }
  }
  v.Gear = g;
  // 3. Clutch.
  if (g == 0) {
    v.Clutch = 0;
  } else if (v.Clutch < 1.0f) {
    // Closes from 0 at 1500 rpm over 0.5 at 2250 to 1 at 3000, and never reopens as the revs fall.
    // Only gear 0 or a stall below 400 rpm opens it.
    v.Clutch = std::max(v.Clutch, std::clamp((n - 1500.0f) * 0.00066666666f, 0.0f, 1.0f));
  }
  // 4. Engine speed against the driven wheels.
  const int wheels = std::clamp(v.Body.WheelCount, 0, kTrafficMaxWheels);
  float wheelSpin = 0;
  if (wheels >= 4) {
    wheelSpin = 0.5f * (v.Wheels[2].SpinRate + v.Wheels[3].SpinRate);
  } else if (wheels > 0) {
    // Fewer than two pairs: the wheels it has.
    for (int i = 0; i < wheels; ++i) wheelSpin += v.Wheels[i].SpinRate;
    wheelSpin /= static_cast<float>(wheels);
  }
  const float ratio = Ratio(*type, g);
  const float inertia = type->EngineInertia;
  float clutchTorque = 0;
  if (inertia > 0.0f) {
    float omega = n * 0.10471204f + Torque(*type, n, v.Throttle) * dt / inertia;
    const float limit = 2.0f * type->PeakTorque * v.Clutch;
    // The torque that would match engine and wheels within one step, capped by what the clutch can
    // carry. With omega 300, wheels at 280, inertia 0.2 and dt 0.02 it is 200; a limit of 150
    // leaves omega at 285.
    clutchTorque = std::clamp((omega - wheelSpin * ratio) / dt * inertia, -limit, limit);
    omega -= clutchTorque * dt / inertia;
    n = omega * 9.55f;
  }
  // Written as a negation so that a NaN is caught too. Opening the clutch frees the engine from
  // the wheels, and the idle throttle of at least 0.4375 at 400 rpm brings it back up.
  if (!(n >= 400.0f)) {
    n = 400.0f;
    v.Clutch = 0;
  }
  v.Rpm = n;
  // 5. Wheel torques.
  if (wheels > 0) {
    const float drive = clutchTorque * ratio / static_cast<float>(wheels);
    // Full brake asks for twice the friction force of the whole weight, shared over the wheels, so
    // 0.5 is already about the limit on level ground.
    const float brake = v.Brake * v.Body.Mass * v.Wheels[0].Friction * v.Wheels[std::min(2, wheels - 1)].Radius * 19.62f /
                        static_cast<float>(wheels);
    for (int i = 0; i < wheels; ++i) {
      v.Wheels[i].DriveTorque = drive;
      v.Wheels[i].BrakeTorque = brake;
    }
  }
}

void UpdateTraffic() {
  if (TrafficVehicles.empty() || TrafficVehicleCount <= 0 || TrafficDensity == 0) return;
  // 1. Nothing before the start countdown ends.
  if (RaceTime < TrafficCountdownEnd) {
    TrafficActive = 0;
    return;
  }
  // The flag is cleared during the countdown, so the traffic is set up once on the first step
  // after it, and again if the race time returns to before its end.
  if (!TrafficActive) {
    TrafficActive = 1;
    InitTraffic(0);
  }
  const float dt = RaceFrameTime;
  const int cars = Cars_();
  const int count = std::min(TrafficVehicleCount, static_cast<int>(TrafficVehicles.size()));
  // 2.
  TrafficHold = 0;
  for (int c = 0; c < cars; ++c) {
    TrafficCars[c].TrafficCount = 0;
    const bool watched = RaceSetup.SplitScreen || c == CameraCarIndex;
    if (watched && (Cars[c].Status & kCarStatusNoDrive)) TrafficHold = 1;
  }
  // 3.
  for (int i = 0; i < count; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    if (v.Type < 0) continue;
    UpdateVehicleRange(v);
    if (v.Active) UpdateRouteProgress(v);
  }
  // 4.
  for (int c = 0; c < cars; ++c) {
    TrafficCarState& s = TrafficCars[c];
    if (!(Cars[c].Status & kCarStatusSiren) && s.TrafficCount < TrafficPerCarLimit) {
      // Only a car that has been short of traffic for over 2 s gets a refill; reaching the limit
      // or the siren status starts the wait afresh.
      s.RefillTimer += dt;
      if (s.RefillTimer > 2.0f) FillTrafficNearCar(c);
    } else {
      s.RefillTimer = 0;
    }
  }
  // 5.
  UpdateSpawnCandidates();
  LocateCarsOnStreets();
  // Until the physics moves them, the vehicles stand where the buckets put
  // them: the driver steps' searches may use the buckets.
  SetTrafficBucketsCurrent(true);
  // 6.
  const float shockLevel = TuningRaceValues.ShockWaveLevel > 0 ? TuningRaceValues.ShockWaveLevel : 45.0f;
  for (int i = 0; i < count; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    if (!v.Active || v.Type < 0) continue;
    if (v.Fuse > 0.0f) {
      // A vehicle that has nearly stopped does not wait out a long fuse: at most half a second
      // remains.
      if (v.Speed < 1.0f && v.Fuse > 0.5f) v.Fuse = 0.5f;
      v.Fuse -= dt;
      if (v.Fuse <= 0.0f) {
        v.Fuse = 0;
        ExplodeTrafficVehicle(v);
      }
    }
    // Checked after the countdown, so a new fuse of 1 to 2 s loses nothing in this step, and a
    // burning one is not restarted. The level of 20 is cut to 8 by DriveTrafficVehicle.
    if (!v.Exploded && v.Fuse <= 0.0f && v.Body.ExplosionImpulseSum >= shockLevel * 1000.0f) {
      v.DamageLevel = 20.0f;
      v.Fuse = 1.0f + static_cast<float>(GameRandom()) / 32767.0f;
    }
    UpdateTrafficZones(v);
    DriveTrafficVehicle(v);
    SmoothTrafficSteering(v);
    if (TrailerInstance* t = TrailerOf(v)) t->BrakeFactor = v.Brake * 1.1f;
  }
  SetTrafficBucketsCurrent(false);
  // 7.
  for (int i = 0; i < count; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    if (v.Type < 0) continue;
    v.Body.Awake = v.Active;
    TrailerInstance* trailer = TrailerOf(v);
    if (trailer) trailer->Body.Awake = v.Active;
    if (!v.Active) continue;
    // Collision mode: solid only near the race cars, and never pushed out of
    // an overlap it was placed into.
    if (!v.Near) {
      v.Body.Mask = 4;
      v.Body.Filter = 0;
      if (trailer) {
        trailer->Body.Mask = 4;
        trailer->Body.Filter = 0;
      }
    } else if (v.Body.Mask == 4) {
      // A mask of 4 shows that the vehicle was far away until now. It becomes solid with the
      // filter on, and the branch below lifts the filter only once neither it nor its trailer is
      // touched.
      v.Body.Mask = 63;
      v.Body.Filter = 1;
      v.Body.FilterMask = ~4;
      if (trailer) {
        trailer->Body.Mask = 63;
        trailer->Body.Filter = 1;
        trailer->Body.FilterMask = ~4;
      }
    } else if (v.Body.Filter) {
      if (trailer && trailer->Body.Touched) v.Body.Touched = 1;
      if (!v.Body.Touched) {
        v.Body.Filter = 0;
        if (trailer) trailer->Body.Filter = 0;
      }
    }
    // The axle is the sideways axis turned by the wheel angle: 0 gives (1, 0, 0) and 0.1 gives
    // about (0.995, 0, -0.1). It must follow SmoothTrafficSteering, which sets these angles.
    if (v.Body.WheelCount > 0) v.Wheels[0].Axle = Triple(std::cos(-v.WheelAngleLeft), 0, std::sin(-v.WheelAngleLeft));
    if (v.Body.WheelCount > 1) v.Wheels[1].Axle = Triple(std::cos(-v.WheelAngleRight), 0, std::sin(-v.WheelAngleRight));
    TrafficDrivetrain(v, dt);
  }
  // Cleared only after all drivers have read it, so a touch reported before the next update still
  // reaches each of them.
  TrafficTouched = 0;
}

void SyncTrafficVehicles() {
  if (TrafficVehicles.empty() || TrafficVehicleCount <= 0 || TrafficDensity == 0) return;
  if (RaceTime < TrafficCountdownEnd) {
    TrafficActive = 0;
    return;
  }
  const int count = std::min(TrafficVehicleCount, static_cast<int>(TrafficVehicles.size()));
  for (int i = 0; i < count; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    if (!v.Active || v.Type < 0) continue;
    const RigidBody& body = v.Body;
    // The old position and matrix must be saved before the body's values overwrite them.
    v.PreviousPosition = v.Position;
    v.Position = body.Position * 10.0f;
    v.PreviousMatrix = v.Matrix;
    Matrix3AssignTransposed(v.Matrix, body.Matrix);
    // Unlike the position, the velocity is not scaled by 10, so Speed stays in m/s as the planning
    // and pedal formulas expect.
    v.Velocity = body.LinearVelocity;
    v.AngularVelocity = -(body.Matrix * body.AngularVelocity);
    v.Speed = v.Velocity.Length();
    for (int w = 0; w < body.WheelCount && w < kTrafficMaxWheels; ++w) {
      v.WheelSpin[w] = v.Wheels[w].SpinRate;
      v.WheelAngle[w] = v.Wheels[w].SpinAngle;
      v.WheelPosition[w] = v.Wheels[w].Position * 10.0f;
      v.WheelContact[w] = v.Wheels[w].Contact;
    }
    if (v.Near) UpdateTrafficDamageParts(v);
    UpdateTrafficFire(v);
  }
}
