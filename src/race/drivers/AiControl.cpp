// Speed plan, pedals, steering, boost and footprint of a computer driver.
#include "race/drivers/AiControl.h"

#include "models/MoxModel.h"
#include "race/state/RaceState.h"
#include "race/drivers/CarResets.h"
#include "race/rules/RaceRules.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "vehicles/WheelMounts.h"
#include "world/Tracks.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"

#include <algorithm>
#include <cmath>

std::int32_t& DrivingAssist = GameOptions.DrivingAssist;

namespace {


const TrackPoint& PointAt(int i) { return Tracks.Points[static_cast<std::size_t>(i)]; }

int NextPoint(int i) {
  const int n = Tracks.PointCount;
  if (Tracks.Closed) return (i + 1) % n;
  return std::min(i + 1, n - 1);
}

float SafeAsinClamped(float x) { return std::asin(std::clamp(x, -1.0f, 1.0f)); }

float CarMass(const CarRecord& car) {
  const float m = car.Mass > 0.0f ? car.Mass : car.Body.Mass;
  return std::max(m, 1.0f);
}

float WheelLoadSum(const CarRecord& car) {
  float loads = 0.0f;
  for (const WheelState& w : car.Wheels) loads += w.SuspensionForceSmoothed;
  return loads;
}

float Wheelbase(const CarRecord& car) { return std::fabs(car.FrontMount.z - car.RearMount.z); }

// The car's steering factor: its front tyres' slip as the drive forces keep
// it (falling at speed), the parameter's before the first step. A tyre's
// lateral grip grows as sqrt(2 sin(slip angle) / slip) up to its limit, so
// the side-slip compensation's x^2 x slip / 2 is the sine of the slip angle
// the front tyres need for the share x of their grip. Without it the
// compensation asked 7 times that and, at speed, up to a quarter turn of
// lock: a computer car swinging aside at 140 km/h steered full lock, slid
// sideways and tripped over its outer wheels.
float SteeringFactor(const CarRecord& car) {
  const float slip = car.Drive.FrontSlip > 0.0f ? car.Drive.FrontSlip : car.FrontSlip;
  return std::clamp(slip, 0.0f, 1.0f);
}

// An axle whose wheels on the ground turn, weighed by the load each carries,
// at under 80 % of the ground's speed beneath them. A tyre brakes hardest at a
// few per cent of slip, where the skid state already reads "slower than the
// ground" (at speed, where the tyre's grip has grown, from 4 %); easing off
// on that held the brake at a fifth through a whole braking zone, and the car
// reached the bend at nearly twice the speed it had planned for. The inner
// wheels of a bend carry little and lock at the lightest touch of the brake;
// the loaded ones do the braking and the steering.
bool AxleLocked(const CarRecord& car, int axle) {
  float weighed = 0.0f, load = 0.0f;
  for (int i = 2 * axle; i < 2 * axle + 2; ++i) {
    if (!(car.Status & (1u << i))) continue;
    const float ground = car.Drive.LongitudinalSpeed[i];
    if (std::fabs(ground) <= 1.0f) continue;
    const float rim = car.TyreRadius[axle] * 0.1f * car.Wheels[i].SpinRate;
    const float w = std::max(car.Wheels[i].SuspensionForceSmoothed, 0.0f);
    weighed += w * std::clamp(rim / ground, -1.0f, 2.0f);
    load += w;
  }
  return load > 0.0f && weighed < 0.8f * load;
}

}  // namespace

bool IsComputerDriven(const CarRecord& car) { return (car.Status & kCarStatusSiren) != 0; }

float BlendCurveRadius(float r0, float r1, float fraction) {
  const float c0 = r0 != 0.0f ? 1.0f / r0 : 0.0f;
  const float c1 = r1 != 0.0f ? 1.0f / r1 : 0.0f;
  const float c = (1.0f - fraction) * c0 + fraction * c1;
  if (c == 0.0f || !std::isfinite(c)) return 0.0f;
  return std::clamp(1.0f / c, -10000.0f, 10000.0f);
}

float CornerSpeed(float radius, float v, float g, float gripFactor, float bank, float* lateralLoad) {
  if (lateralLoad != nullptr) *lateralLoad = 0.0f;
  if (radius == 0.0f) return g <= 0.0f ? 1.0f : 1000.0f;
  const float r = std::fabs(radius);
  const float c = v * v / r;
  const float b = c * bank * gripFactor;
  const float tilt = std::sqrt(std::max(0.0f, 1.0f - bank * bank));
  float load, vmax;
  if (radius <= 0.0f) {
    load = (c - kGravity * bank) * tilt;
    vmax = std::sqrt(std::max(0.0f, (b + g) * r));
  } else {
    load = (kGravity * bank + c) * tilt;
    vmax = std::sqrt(std::max(0.0f, (g - b) * r));
  }
  if (lateralLoad != nullptr) *lateralLoad = load;
  return vmax;
}

float ApplySpeedWord(float vmax, std::uint16_t word, bool* raised) {
  const int low = word & 0xff, high = word >> 8;
  if (low != 0 && low != 255) vmax = std::min(vmax, static_cast<float>(low));
  if (high != 0 && high != 255) {
    vmax = std::max(vmax, static_cast<float>(high));
    if (raised != nullptr) *raised = true;
  }
  return vmax;
}

float ThrottleRamp(float speed, float target, bool traction) {
  const float e = (speed - target) * 3.6f;
  if (e > 1.0f) return 0.0f;
  if (e < -5.0f) return traction ? 1.0f : 0.0f;
  return std::max(0.0f, 1.0f - std::min(1.0f, (e + 5.0f) / 6.0f));
}

float BrakeHysteresis(float previous, float demand) {
  if ((previous > 0.25f && demand > 0.25f) || (previous <= 0.25f && demand > 0.98f)) return demand;
  return 0.0f;
}

float PlanTrackAhead(CarRecord& car, bool assisted) {
  const int n = Tracks.PointCount;
  if (n <= 0 || Tracks.Points.size() < static_cast<std::size_t>(n)) return 0.0f;
  CarDriverRecord& ai = car.Ai;
  const TrackPosition& tp = car.Track;
  const int i0 = std::clamp(tp.PointIndex, 0, n - 1);
  const int i1 = NextPoint(i0);

  // 1. The curve radii at the car.
  ai.KurvRad = BlendCurveRadius(PointAt(i0).StoredRadius, PointAt(i1).StoredRadius, tp.Fraction);
  ai.KurvRadIdeal = BlendCurveRadius(PointAt(i0).CurveRadius, PointAt(i1).CurveRadius, tp.Fraction);

  // 2.
  const bool computer = IsComputerDriven(car) && !assisted;
  const float speed = car.Speed;
  float v = speed;
  const float g0 = car.Grip * kGravity * (computer ? ai.Skill : 1.0f);
  const float lookOffset = assisted ? 0.6f * speed : 0.0f;
  ai.CornerLimit = 1000.0f;
  ai.BrakeDemand = 0.0f;
  ai.BoostAllowed = 1;
  float result = 0.0f;

  const float lap = Tracks.LineLength;
  float previous = tp.LineDistance;
  float looked = 0.0f;  // D, metres
  float vy = car.Velocity.y;
  bool farSeen = false;
  bool boostCheck = true;
  bool raisedBySpeedWord = false;
  // Dividers.
  bool dividerCheck = true;
  bool metDivider = tp.ExtraLateral > 0.0f;
  float w = std::max(0.0f, tp.ExtraLateral);
  const float lateral = tp.LateralOffset;

  // A closed track is walked at most once round, an open one to its end:
  // drag alone only approaches a standstill.
  const int limit = Tracks.Closed ? n : n - 1 - i0;
  int visited = 0;
  int k = i0;
  for (int step = 0;; ++step) {
    if (step >= limit) {
      if (!Tracks.Closed) {
        // The track ends ahead: stop before it.
        ai.CornerLimit = 0.0f;
        ai.BrakeDemand = 1.0f;
      }
      break;
    }
    k = Tracks.Closed ? (k + 1) % n : k + 1;
    const TrackPoint& p = PointAt(k);
    ++visited;
    float span = p.LineDistance - previous;
    if (Tracks.Closed && span < -0.5f * lap) span += lap;
    previous = p.LineDistance;
    const float L = span * 0.1f;
    const float before = looked;
    if (L > 0.0f) looked += L;

    // 4. Central dividers within 2 s.
    if (dividerCheck) {
      const float t = looked / std::max(speed, 0.1f);
      if (t > 2.0f) {
        dividerCheck = false;
      } else {
        const float half = p.ExtraLateral * 0.1f;
        const float ideal = p.RacingLineOffset;
        if (metDivider) {
          const float side = lateral >= 0.0f ? 1.0f : -1.0f;
          w = std::max(w, half);
          if (half <= 0.0f || side * ideal >= w) {
            dividerCheck = false;
          } else {
            float target = lateral - (lateral - side * w) / std::max(t, 0.001f) * 0.5f;
            target = side * std::max({side * target, w + 2.0f, side * ideal});
            ai.LateralTarget = target;
            ai.Avoid = 1;
            ai.LateralRate = 2.0f;
          }
        } else if (half > 0.0f) {
          w = std::max(w, half);
          metDivider = true;
          dividerCheck = false;
          // The side on which the ideal line leaves the divider.
          float side = ideal >= 0.0f ? 1.0f : -1.0f;
          for (int s = 0, j = k; s < n; ++s) {
            const TrackPoint& q = PointAt(j);
            if (q.ExtraLateral <= 0 || std::fabs(q.RacingLineOffset) > w) {
              side = q.RacingLineOffset >= 0.0f ? 1.0f : -1.0f;
              break;
            }
            if (!Tracks.Closed && j >= n - 1) break;
            j = Tracks.Closed ? (j + 1) % n : j + 1;
          }
          const float edge = side * (w + 2.0f);
          const float sideways = std::fabs(edge - lateral) / std::max(t, 0.001f);
          float target;
          if (sideways >= 25.0f) {
            // Too far to cross in time: keep to its own side.
            const float own = lateral >= 0.0f ? 1.0f : -1.0f;
            target = std::fabs(lateral) > w ? lateral : own * (w + 2.0f);
          } else if (t <= 1.0f) {
            target = edge;
          } else if (t <= 1.5f) {
            target = lateral + (edge - lateral) * 0.5f;
          } else {
            target = ideal + (edge - ideal) * 0.5f;
          }
          ai.LateralTarget = target;
          ai.Avoid = 1;
          ai.LateralRate = t <= 1.0f ? 1.0f : (sideways < 15.0f ? 2.0f : 1.0f);
        }
      }
    }

    // 5. Grip with slope, bank and the road's vertical load; the full load
    // rule once an earlier point lay more than 5 m ahead.
    if (before > 5.0f) farSeen = true;
    const Triple lat = p.Orientation.Column(0), fwd = p.Orientation.Column(2);
    const float slope = std::clamp(fwd.y, -0.999f, 0.999f);
    const float bank = std::clamp(lat.y, -0.99f, 0.99f);
    const float g = g0 * 0.98f * std::sqrt(1.0f - slope * slope) / std::sqrt(1.0f - std::fabs(bank));
    float cornerGrip = g, reserveGrip = g;
    if (v > 1.0f && L > 0.0f) {
      const float t = std::sqrt(1.0f - slope * slope) * L / v;
      if (t > 0.0f) {
        const float a = std::max(0.0f, (v * slope - (vy - kGravity * t)) / t);
        vy = t * a + vy - kGravity * t;
        const float load = std::clamp(a / kGravity, 0.2f, 2.0f);
        if (farSeen) {
          cornerGrip = g * load;
          reserveGrip = std::min(g, g * load);
        } else if (load > 1.0f) {
          cornerGrip = g * load;
        }
      }
    }

    // 6. Allowed speed.
    float lateralLoad = 0.0f;
    float vmax = CornerSpeed(p.CurveRadius, v, cornerGrip, car.Grip, bank, &lateralLoad);
    vmax = ApplySpeedWord(vmax, p.SpeedWord, &raisedBySpeedWord);

    // 7. The stop distance of a finished car.
    if (ai.StopDistance >= 0.0f) {
      float beyond = p.LineDistance - ai.StopDistance;
      if (Tracks.Closed && lap > 0.0f) {
        while (beyond > 0.5f * lap) beyond -= lap;
        while (beyond < -0.5f * lap) beyond += lap;
      }
      if (beyond >= 0.0f) vmax = 0.0f;
    }
    result = std::max(result, v / (vmax + 0.001f));

    // 8.
    if (looked <= 10.0f) ai.CornerLimit = std::min(ai.CornerLimit, vmax);

    // 9. Boost only with grip to spare over the next 50 m.
    const float reserve = std::max(0.0f, reserveGrip - lateralLoad);
    if (boostCheck) {
      if (looked > 50.0f) {
        boostCheck = false;
      } else if (reserve < 0.1f * car.Grip * kGravity) {
        ai.BoostAllowed = 0;
        boostCheck = false;
      }
    }

    // 10. Braking along the segment.
    if (looked >= lookOffset && L > 0.0f) {
      const float u = std::sqrt(std::max(0.0f, v * v - 2.0f * kGravity * slope * L));
      const float ww = std::sqrt(std::max(0.0f, u * u - 2.0f * reserve * L));
      const float drag = ww * ww * car.Drag * 0.6f / CarMass(car) * L;
      const float v2 = ww * ww - 2.0f * drag;
      v = v2 > 0.0f ? std::sqrt(v2) : 0.0f;
    }

    // 11.
    if (v < speed - 0.01f && vmax < speed) {
      const float d = (speed - vmax) / (speed - v);
      const float q = d * d;
      if (q > ai.BrakeDemand) {
        ai.BrakeDemand = q;
        ai.CornerLimit = std::min(ai.CornerLimit, vmax);
      }
    }
    if (v <= 0.0f) break;
  }
  ai.LookAheadLength = looked;
  ai.LookAheadPoints = visited;
  if (raisedBySpeedWord) ai.Hesitation = 0.0f;
  return result;
}

void ControlAiPedals(CarRecord& car) {
  if (Tracks.PointCount <= 0) return;
  CarDriverRecord& ai = car.Ai;
  const bool computer = IsComputerDriven(car);
  const float dt = RaceFrameTime;

  // 1.
  const float G = std::min(WheelLoadSum(car) / CarMass(car), kGravity) * car.Grip * (computer ? ai.Skill : 0.9f);
  const bool tractionLimits = G != 0.0f;
  const float traction = G > 0.0f ? 1.0f : 0.0f;

  // 2-4.
  const float q = ai.BrakeDemand;
  float brake = BrakeHysteresis(ai.PedalBrake, q);
  float target = 1000.0f;
  if (q > 0.1f && ai.CornerLimit < 1000.0f) target = ai.CornerLimit;
  if (computer && ai.SpeedCap < target) target = ai.SpeedCap;
  if ((car.Status & kCarStatusNoDrive) && target > 16.67f) target = 16.67f;
  ai.TargetSpeed = target;
  float throttle;
  if (brake < 0.25f) {
    throttle = ThrottleRamp(car.Speed, target, G > 0.0f);
    brake = 0.0f;
  } else {
    brake = std::clamp(brake, 0.0f, 1.0f);
    throttle = 0.0f;
  }

  // 5-6.
  ai.PedalBrake = brake;
  ai.PedalThrottle = throttle;
  if (q >= 1.0f) car.Clutch = 0.0f;
  if (tractionLimits) brake = std::min(brake, std::max(traction, 0.3f));

  // 7. Hesitation: a weaker driver is slow back on the throttle.
  if (computer) {
    const float k = 1.0f - ai.Skill;
    const float limit = 25.0f * k;
    if (throttle >= 1.0f) ai.Hesitation -= dt;
    else ai.Hesitation += 4.0f * dt;
    ai.Hesitation = std::clamp(ai.Hesitation, 0.0f, std::max(limit, 0.0f));
    throttle *= 1.0f - (ai.Hesitation / (limit + 0.001f)) * k;
  }

  // 8.
  if (tractionLimits) throttle = std::min(throttle, std::sqrt(std::min(3.0f * traction, 1.0f)));

  // 9. (A human car keeps its throttle; on a course track, where walls
  // cost nothing, no cut at all.)
  if (computer && ai.Avoid == 0 && !RaceRules.NoWallPenalty && ai.ThrottleCut > 0.0f) {
    throttle = std::min(throttle, 1.0f - ai.ThrottleCut * ai.ThrottleCut);
    ai.ThrottleCut = std::max(0.0f, ai.ThrottleCut - dt);
  } else {
    ai.ThrottleCut = 0.0f;
  }

  // 10.
  if (computer) {
    brake = std::min(1.0f, std::max(brake, ai.BrakeFloor));
    // The brakes can lock every wheel (at full pedal the brake split asks of
    // the four tyres together twice the car's weight), and a locked wheel
    // neither slows the car best nor steers it: braking hard from speed the
    // car slid straight on past the bend. Above 20 m/s the driver eases off
    // while an axle locks and comes back on once the wheels roll again, but
    // never below 0.4 of the pedal, about what the tyres take on a straight:
    // held at a fifth, a car braking from 170 km/h reached the bend at nearly
    // twice the speed its plan allowed and ran off the road. Slower, and once
    // it has finished, it brakes as hard as it likes, to stop where it means to.
    const bool locked = AxleLocked(car, 0) || AxleLocked(car, 1);
    if (brake > 0.0f && locked && car.Speed > 20.0f && !(car.Status & kCarStatusNoDrive))
      ai.BrakeEase = std::max(0.4f, ai.BrakeEase * 0.7f);
    else ai.BrakeEase = std::min(1.0f, ai.BrakeEase + 2.0f * dt);
    car.Brake = 0.95f * brake * ai.BrakeEase;
    // Likewise the throttle: a driven wheel that spins on the ground (stuck in
    // the grass, or pulling away) heats the engine and pushes the car nowhere,
    // so the driver lifts by half while one does.
    bool spinning = false;
    for (int i = 0; i < 4; ++i)
      if ((car.Status & (1u << i)) && car.Drive.SkidState[i] == 1 && car.Wheels[i].DriveTorque != 0.0f) spinning = true;
    car.Throttle = spinning ? 0.5f * throttle : throttle;
  } else if (DrivingAssist == 2) {
    car.Brake = std::max(car.Brake, 0.95f * brake);
    car.Throttle = std::min(car.Throttle, throttle);
  } else if (DrivingAssist == 1) {
    car.Throttle = std::min(car.Throttle, throttle);
  }

  // 11.
  if (computer) UpdateAiBoost(car);
}

void SteerAiCar(CarRecord& car, bool direct) {
  if (Tracks.PointCount <= 0) return;
  CarDriverRecord& ai = car.Ai;
  const TrackPosition& tp = car.Track;
  const float dt = RaceFrameTime;

  // 1. Off the road: back to the ideal line.
  car.SteeringTarget = 0.0f;
  if (tp.LateralOffset > tp.RightLimit) {
    if (!ai.Avoid || ai.LateralRate > 1.0f) ai.LateralRate = 1.0f;
    if (!ai.Avoid) ai.LateralTarget = tp.RacingLineOffset;
    ai.Avoid = 1;
  } else if (tp.LateralOffset < tp.LeftLimit) {
    if (!ai.Avoid || ai.LateralRate > 1.0f) ai.LateralRate = 1.0f;
    ai.LateralTarget = tp.RacingLineOffset;
    ai.Avoid = 1;
  }
  ai.LateralRate = std::clamp(ai.LateralRate, 0.2f, 4.0f);

  // 2.
  if (ai.Blend == 0.0f) ai.SmoothedRate = ai.LateralRate;
  else ai.SmoothedRate += std::clamp(ai.LateralRate - ai.SmoothedRate, -5.0f * dt, 5.0f * dt);

  // 3.
  if (ai.Avoid) {
    ai.Blend = std::min(1.0f, ai.Blend + 2.0f * dt);
  } else if (ai.Blend > 0.0f) {
    ai.LateralTarget = tp.RacingLineOffset;
    const float fall = std::fabs(tp.RacingLineDeviation) <= 8.0f ? 2.0f * dt : 0.5f * dt;
    ai.Blend = std::max(0.0f, ai.Blend - fall);
    if (ai.Blend == 0.0f) {
      ai.SteerLateral = tp.LateralOffset;
      ai.RampTimers[0] = ai.RampTimers[1] = 0.0f;
    }
  }

  // 4. The steered lateral moves toward the target at a ramped rate.
  if (ai.Blend > 0.0f) {
    if (direct) {
      ai.SteerLateral = ai.LateralTarget;
    } else {
      const float delta = ai.LateralTarget - tp.LateralOffset;
      const int dir = delta >= 0.0f ? 1 : 0;
      ai.RampTimers[dir] = std::min(1.0f, ai.RampTimers[dir] + dt);
      ai.RampTimers[1 - dir] = 0.0f;
      const float most = (48.0f / std::max(ai.SmoothedRate, 0.2f)) * ai.RampTimers[dir];
      ai.SteerLateral = tp.LateralOffset + std::clamp(delta, -most, most);
    }
    ai.SteerLateral = std::clamp(ai.SteerLateral, tp.LeftLimit, std::max(tp.LeftLimit, tp.RightLimit));
    if (tp.ExtraLateral > 0.0f) {
      if (tp.LateralOffset >= 0.0f) ai.SteerLateral = std::max(ai.SteerLateral, tp.ExtraLateral);
      else ai.SteerLateral = std::min(ai.SteerLateral, -tp.ExtraLateral);
    }
  }

  // 5.
  float K = 0.0f;
  if (ai.KurvRad != 0.0f) {
    K = ai.KurvRad - (ai.SteerLateral - tp.RacingLineOffset) * ai.Blend * 0.1f;
    if (std::fabs(K) < 5.0f) K = ai.KurvRad < 0.0f ? -5.0f : 5.0f;
  }

  // 6. Lateral error in metres, softened beyond a metre.
  const float aim = std::clamp(ai.SteerLateral * ai.Blend + tp.RacingLineOffset * (1.0f - ai.Blend), tp.LeftLimit,
                               std::max(tp.LeftLimit, tp.RightLimit));
  float e = (aim - tp.LateralOffset) * 0.1f;
  if (std::fabs(e) > 1.0f) e = std::copysign(std::sqrt(std::fabs(e)), e);

  // 7. The frame at the front axle.
  TrackPosition ahead = tp;
  const Triple forward = car.Matrix.Forward();
  const Triple front = car.Position + forward * car.FrontMount.z;
  TrackQuery(ahead, front.x, front.y, front.z);
  const Triple aLat = ahead.LineOrientation.Column(0), aUp = ahead.LineOrientation.Column(1),
               aFwd = ahead.LineOrientation.Column(2);
  const Triple ownLat = tp.LineOrientation.Column(0), ownFwd = tp.LineOrientation.Column(2);
  const float vf = car.Velocity.Dot(ownFwd);
  const float vl = car.Velocity.Dot(ownLat);
  const float wheelbase = std::max(Wheelbase(car), 1.0f);

  // 8. Heading toward the road ahead.
  float steering;
  {
    Triple h = forward - aUp * forward.Dot(aUp);
    const float length = h.Length();
    if (length <= 0.0001f) {
      car.SteeringTarget = 0.0f;
      SteeringGeometry(car.Body);
      return;
    }
    h = h * (1.0f / length);
    const float a = h.Dot(aLat), b = h.Dot(aFwd);
    if (b > 0.1f) steering = -std::atan(a / b);
    else steering = a < 0.0f ? 0.6f : -0.6f;
  }

  // 9. Curvature feed-forward.
  const float previousIntegrator = ai.YawIntegrator;
  ai.YawIntegrator = 0.0f;
  if (K != 0.0f) {
    ai.YawIntegrator += vf / K;
    steering += SafeAsinClamped(wheelbase * 0.1f / K);
  }

  // 10-11. Correction toward the lateral aim.
  float r = vf * vf / 27.0f;
  if (ai.Avoid && ai.SmoothedRate < 4.0f)
    r /= (1.0f - ai.Blend) + ai.Blend * ((4.0f / std::clamp(ai.SmoothedRate, 0.5f, 4.0f)) * 0.33f + 0.67f);
  const float c = std::clamp(std::atan((e - 0.1f * vl) / (((r + 5.0f) / wheelbase) * 25.0f)), -0.3f, 0.3f);
  steering += c;
  ai.YawIntegrator += c * vf / (wheelbase * 0.1f);

  // 12. Side-slip compensation.
  if (ai.YawIntegrator != 0.0f) {
    const float u = vf / ai.YawIntegrator;
    if (u != 0.0f && std::isfinite(u)) {
      const float bankTerm = 27.468f * ownLat.y;
      const float need = std::max(0.0f, vf * vf / std::fabs(u) + (u > 0.0f ? bankTerm : -bankTerm));
      const float load = std::max(3.33f, WheelLoadSum(car) / CarMass(car));
      const float grip = std::max(car.Grip * car.ComputerGripFactor * load, 0.001f);
      const float x = std::min(1.5f, need / grip);
      const float y = std::min(1.0f, x * x * SteeringFactor(car) * 0.5f);
      steering += u > 0.0f ? SafeAsinClamped(y) : -SafeAsinClamped(y);
    }
  }

  // 13. Yaw damping.
  {
    const Triple worldSpin = car.Body.AngularVelocity;
    float d = (previousIntegrator + ai.YawIntegrator) * 0.5f + worldSpin.Dot(aUp);
    if (std::fabs(d) > 0.0001f && vf > 0.0f) {
      d = std::clamp(d, -5.0f, 5.0f);
      if (std::fabs(d) <= 1.0f) d = d * std::fabs(d);
      d *= std::min(1.0f, car.Speed / 15.0f);
      d *= wheelbase * 0.1f / (vf + 1.0f);
      d = std::clamp(d, -1.0f, 1.0f);
      const float s = std::asin(d);
      if (s * ai.YawIntegrator < 0.0f) ai.ThrottleCut = std::max(ai.ThrottleCut, std::min(12.0f * std::fabs(s), 1.0f));
      steering += 2.0f * s;
    }
  }

  // 14.
  if (!std::isfinite(steering)) steering = 0.0f;
  car.SteeringTarget = std::clamp(steering, -0.6f, 0.6f);
  SteeringGeometry(car.Body);
}

void UpdateAiBoost(CarRecord& car) {
  CarDriverRecord& ai = car.Ai;
  const float dt = RaceFrameTime;
  // 1.
  if (!IsComputerDriven(car) || (car.Status & kCarStatusHeld) || !RaceSetup.BoostEnabled || car.BoostReserve <= 0.0f) {
    ai.BoostTime = ai.BoostHoldTime = ai.BoostCooldown = 0.0f;
    ai.BoostOn = 0;
    if (IsComputerDriven(car)) car.BoostLatch = 0;
    return;
  }
  // 2.
  const bool wasOn = ai.BoostOn != 0;
  ai.BoostOn = 0;
  if (ai.OvertakeTarget < 0 && car.Throttle < 1.0f) ai.BoostAllowed = 0;
  if (std::fabs(car.SteeringTarget) > 0.2f) ai.BoostAllowed = 0;

  if (!wasOn) {
    // 3.
    if (ai.BoostAllowed && car.Gear >= 2 && ai.EngineHeat < 0.5f && ai.BoostCooldown <= 0.0f &&
        ai.BoostUses < ai.BoostMaxUses) {
      ai.BoostStartDelay -= dt;
      if (ai.BoostStartDelay <= 0.0f) {
        ai.BoostOn = 1;
        ++ai.BoostUses;
        ai.BoostTime = static_cast<float>(GameRandom() % 1000) * 0.008f + 2.0f;
        ai.BoostHoldTime = 1.5f - 0.5f * ai.Skill;
        PlayBoostSound(car);
      }
    } else {
      ai.BoostStartDelay = 0.3f;
    }
  } else {
    // 4.
    if (ai.BoostAllowed && ai.EngineHeat < 0.9f && car.Throttle == 1.0f && ai.BoostTime > 0.0f) {
      ai.BoostOn = 1;
    } else if (ai.BoostHoldTime > 0.0f) {
      ai.BoostOn = 1;
    } else {
      int inRace = 0;
      for (int i = 0; i < CarCount; ++i)
        if (!Cars[i].Ai.Eliminated && !(Cars[i].Status & kCarStatusOutOfRace)) ++inRace;
      ai.BoostCooldown = static_cast<float>(GameRandom() % 1000) * 0.002f + static_cast<float>(inRace - ai.Place) + 1.0f;
      ai.BoostStartDelay = 0.3f;
    }
  }
  car.BoostLatch = ai.BoostOn;
  // 5.
  ai.BoostTime = std::max(0.0f, ai.BoostTime - dt);
  ai.BoostHoldTime = std::max(0.0f, ai.BoostHoldTime - dt);
  ai.BoostCooldown = std::max(0.0f, ai.BoostCooldown - dt);
}

void UpdateCarFootprint(CarRecord& car) {
  CarDriverRecord& ai = car.Ai;
  if (Tracks.PointCount <= 0) return;
  const TrackPosition& tp = car.Track;
  const Triple lat = tp.LineOrientation.Column(0), fwd = tp.LineOrientation.Column(2);
  float latMin = INFINITY, latMax = -INFINITY, alMin = INFINITY, alMax = -INFINITY;
  auto take = [&](const Triple& corner) {
    const Triple rel = corner - tp.LinePosition;
    const float l = rel.Dot(lat) - tp.LateralOffset, a = rel.Dot(fwd);
    latMin = std::min(latMin, l);
    latMax = std::max(latMax, l);
    alMin = std::min(alMin, a);
    alMax = std::max(alMax, a);
  };
  for (int i = 0; i < 8; ++i) take(car.Position + car.Matrix * car.BoxPoints[i]);
  const int t = car.Params.TrailerInstance;
  if (t >= 0 && t < TrailerInstanceCount && TrailerInstances[t].Type != nullptr) {
    const TrailerInstance& trailer = TrailerInstances[t];
    if (const MoxModel* model = ModelAt(trailer.Type->BodyModel)) {
      for (int c = 0; c < 8; ++c) {
        const Triple local((c & 1) ? model->BoxMax[0] : model->BoxMin[0], (c & 2) ? model->BoxMax[1] : model->BoxMin[1],
                           (c & 4) ? model->BoxMax[2] : model->BoxMin[2]);
        take(trailer.Body.Position * 10.0f + trailer.Body.Matrix.TransposeTimes(local));
      }
    }
  }
  ai.FootLateralMin = latMin;
  ai.FootLateralMax = latMax;
  ai.FootAlongMin = alMin;
  ai.FootAlongMax = alMax;
}
