// The drivetrain: brakes, tyre slip, boost, driven axles, the automatic
// gearbox, the clutch and the engine, ending in a drive torque and a spin
// inertia for every wheel that the physics step integrates.
#include "vehicles/DriveForces.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/state/RaceSession.h"
#include "vehicles/Cars.h"

#include <algorithm>
#include <cmath>

std::uint8_t AllWheelAssist = 0;
std::uint32_t VehicleRandomState = 7;

int VehicleRandom() {
  if (VehicleRandomState == 0) VehicleRandomState = 7;
  VehicleRandomState *= 52137u;
  return static_cast<int>((VehicleRandomState >> 8) & 0x7fff);
}

namespace {

constexpr float kRadPerRpm = 0.10471204f;
constexpr float kRpmPerRad = 9.55f;
// The engine's rotational inertia in the divisions below never drops under
// this (kg m^2), so that an engine without inertia cannot produce inf.
constexpr float kLeastInertia = 1e-4f;

float Ratio(const CarRecord& car, int gear) {
  const int index = std::clamp(gear + 1, 0, kMaxForwardGears + 1);
  return car.GearRatios[index];
}

// Full-throttle torque at the wheels' engine speed in a gear.
float GearTorque(const CarRecord& car, float wheelRpm, int gear) {
  const float r = Ratio(car, gear);
  return CarEngineTorque(car, wheelRpm * r, 1.0f) * r;
}

// The first gear from `from` towards `to` (inclusive) that is not blocked; 0 none.
int FirstFreeGear(const CarRecord& car, int from, int to) {
  const int step = to >= from ? 1 : -1;
  for (int g = from;; g += step) {
    if (g >= 1 && g <= kMaxForwardGears && !car.GearBlocked[g]) return g;
    if (g == to) return 0;
  }
}

void Shifted(CarRecord& car, int gear, float timer, float delay) {
  car.Gear = static_cast<std::int16_t>(gear);
  car.Drive.ShiftTimer = timer;
  car.GearChangeMarker = 0;
  car.Clutch = 0;
  car.Drive.ShiftDelay = delay;
}

// Shares of a differential with lock factor q between two wheels of loads a and b.
void DiffShares(float q, float a, float b, float& first, float& second) {
  a = std::max(a, 0.0f);
  b = std::max(b, 0.0f);
  first = (1.0f - q) * 0.5f + q * (a + 1.0f) / (a + b + 2.0f);
  second = (1.0f - q) * 0.5f + q * (b + 1.0f) / (a + b + 2.0f);
}

}  // namespace

float CarEngineTorque(const CarRecord& car, float rpm, float throttle) {
  if (!(rpm >= 0.0f)) return 0.0f;
  float step = car.RpmStep;
  if (car.BoostLatch) step *= 1.2f;
  float curve = 0.0f;
  if (step > 0.0f) {
    const float x = rpm / step;
    if (x < static_cast<float>(kTorquePoints)) {
      const int i = static_cast<int>(std::floor(x));
      if (i >= 0 && i < kTorquePoints)
        curve = car.TorqueCurve[i] + (car.TorqueCurve[i + 1] - car.TorqueCurve[i]) * (x - static_cast<float>(i));
    }
  }
  if (car.BoostLatch) curve *= 3.0f;
  return curve * throttle - rpm * kRadPerRpm * car.EngineFriction;
}

float EngineTorqueAtRpm(const float (&curve)[kTrafficTorquePoints], float engineDrag, float rpm, float throttle) {
  if (!(rpm >= 0.0f)) return 0.0f;
  const float x = rpm * 0.001f;
  float torque = 0.0f;
  if (x < static_cast<float>(kTrafficTorquePoints - 1)) {
    const int i = static_cast<int>(std::floor(x));
    torque = curve[i] + (curve[i + 1] - curve[i]) * (x - static_cast<float>(i));
  }
  return torque * throttle - rpm * kRadPerRpm * engineDrag;
}

void ResetCarDriving(CarRecord& car) {
  CarDriveState& d = car.Drive;
  d.ShiftTimer = 0;
  d.ShiftDelay = 0;
  d.PreviousRpm = car.Rpm;
  d.PreviousImpliedRpm = 0;
  d.PreviousDt = 0;
  d.EffectiveThrottle = 0;
  d.EngineTorque = d.ClutchTorque = 0;
  d.PreviousVelocity = car.Velocity;
  for (int i = 0; i < 4; ++i) {
    d.ContactPoint[i] = d.PreviousContactPoint[i] = car.Position;
    d.DustTimer[i] = d.NextDust[i] = d.SprayTimer[i] = d.NextSpray[i] = d.SmokeTimer[i] = 0;
    d.Skids[i].Skid.State = 0;
    d.SkidState[i] = 0;
    d.SkidIntensity[i] = 0;
  }
}

void UpdateDriveForces(CarRecord& car) { UpdateDriveForces(car, RaceFrameTime); }

void UpdateDriveForces(CarRecord& car, float dt) {
  CarDriveState& d = car.Drive;
  WheelState* w = car.Wheels;
  const float mass = car.Body.Mass;

  // 1. Brakes: the foot brake shared by the front load, the hand brake on the rear.
  {
    const float front = w[0].SuspensionForceSmoothed + w[1].SuspensionForceSmoothed + 0.01f;
    const float rear = w[2].SuspensionForceSmoothed + w[3].SuspensionForceSmoothed + 0.01f;
    float share = front / (front + rear);
    if (!std::isfinite(share)) share = 0.5f;
    share = std::clamp(share, 0.0f, 1.0f);
    const float u = 0.8f * share + 0.1f;
    const float foot = car.Brake * w[0].Friction * w[0].Radius * mass * 9.81f * 1.05f;
    const float hand = car.HandBrake * w[2].Friction * w[2].Radius * mass * 9.81f;
    const float rearBrake = std::max(hand, foot);
    w[0].BrakeTorque = w[1].BrakeTorque = std::max(u * foot, 2.0f);
    w[2].BrakeTorque = w[3].BrakeTorque = std::max((1.0f - u) * rearBrake, 2.0f);
  }

  // 2. Slip, reduced as the wheel turns faster.
  for (int i = 0; i < 4; ++i) {
    const bool front = i < 2;
    const float slip = std::max(front ? car.FrontSlip : car.RearSlip, 0.01f);
    const float reduction = front ? car.FrontSlipReduction : car.RearSlipReduction;
    const float v = std::fabs(w[i].SpinRate * w[i].Radius) - 10.0f;
    float grip = 1.0f / slip;
    if (v > 0.0f && reduction > 0.0f) grip *= v / reduction + 1.0f;
    w[i].Grip = grip;
  }
  d.FrontSlip = 1.0f / w[1].Grip;
  d.RearSlip = 1.0f / w[3].Grip;

  // 3. Boost.
  const float boost = car.BoostLatch ? 3.0f : 1.0f;
  if (car.BoostReserve <= 0.0f) car.BoostLatch = 0;
  if (car.BoostLatch) car.BoostReserve = std::max(car.BoostReserve - 0.075f * dt, 0.0f);

  // 4. Driven axles.
  {
    const std::int16_t previous = d.DriveType;
    d.DriveType = car.Params.DriveType;
    if ((car.BoostLatch && car.Gear > 1) ||
        (AllWheelAssist && (car.Gear > 1 || (previous == 2 && car.Speed > 2.5f))))
      d.DriveType = 2;
  }
  const int driveType = std::clamp<int>(d.DriveType, 0, 2);
  const bool drivenFront = driveType != 0;
  const bool drivenRear = driveType != 1;

  // 5. Held cars get no throttle.
  float throttle = car.Throttle;
  if (car.HoldTime > 0.0f) throttle = 0.0f;

  // 6. Idle governor.
  {
    const float idle = std::min(car.MaxRpm * 0.18f, 750.0f);
    if (idle > 0.0f) {
      const float f = std::clamp((idle - car.Rpm) / (idle * 1.1f), 0.0f, 1.0f);
      throttle = std::max(throttle, f);
    }
  }

  // 7. The engine speed the driven wheels imply.
  float spin;
  if (driveType == 1)
    spin = (w[0].SpinRate + w[1].SpinRate) * 0.5f;
  else if (driveType == 2)
    spin = (w[0].SpinRate + w[1].SpinRate + w[2].SpinRate + w[3].SpinRate) * 0.25f;
  else
    spin = (w[2].SpinRate + w[3].SpinRate) * 0.5f;
  const float wheelRpm = spin * kRpmPerRad;
  const float wheelRpm20 = std::max(wheelRpm, 20.0f);
  const float implied = wheelRpm * Ratio(car, car.Gear);

  // 8. Shift timer towards 0.
  if (d.ShiftTimer > 0.0f)
    d.ShiftTimer = std::max(d.ShiftTimer - dt, 0.0f);
  else if (d.ShiftTimer < 0.0f)
    d.ShiftTimer = std::min(d.ShiftTimer + dt, 0.0f);

  // 9. Driven wheels that lock open the clutch and hold the gearbox.
  // A driven wheel that spins in first holds the gearbox only at a launch,
  // while the ground under it turns the engine, through first gear, at less
  // than half its maximum speed: wheelspin from standing must not shift up.
  // Faster than that a wheel that goes on spinning (the unloaded one of an
  // open differential, or all of them on a slippery surface) would keep the
  // engine at the top of first for as long as the throttle stays open, and
  // the upshift is what takes the torque off that wheel.
  bool blocked = false;
  for (int i = 0; i < 4; ++i) {
    const bool driven = i < 2 ? drivenFront : drivenRear;
    if (!driven) continue;
    const std::uint8_t s = d.SkidState[i];
    if (s == 2) car.Clutch = 0;
    const float along = std::fabs(d.LongitudinalSpeed[i]);
    const float groundRpm = w[i].Radius > 0.0f ? along / w[i].Radius * kRpmPerRad * std::fabs(Ratio(car, 1)) : 0.0f;
    const bool launching = !(groundRpm >= 0.5f * car.MaxRpm);
    if (s == 2 || (s == 1 && ((car.Gear == 1 && launching) || !w[i].Contact))) blocked = true;
  }

  // 10. Automatic gearbox.
  if (!blocked && (GameOptions.AutomaticGears || (car.Status & kCarStatusSiren)) && car.Gear > 0) {
    while (d.ShiftTimer >= 0.0f && car.Gear > 1) {
      const int g = car.Gear;
      if (!(GearTorque(car, wheelRpm20, g) < 0.95f * GearTorque(car, wheelRpm20, g - 1))) break;
      const int next = FirstFreeGear(car, g - 1, 1);
      if (next == 0) break;
      Shifted(car, next, 0.5f, 0.5f);
    }
    while (d.ShiftTimer <= 0.0f && car.Gear < car.GearCount) {
      const int g = car.Gear;
      if (!(GearTorque(car, wheelRpm20, g) < 0.95f * GearTorque(car, wheelRpm20, g + 1))) break;
      const int next = FirstFreeGear(car, g + 1, car.GearCount);
      if (next == 0) break;
      Shifted(car, next, -1.5f, next == 1 ? 0.0f : 0.5f);
    }
  }

  // 11. Clutch.
  if (dt > 0.0f) {
    if (car.Gear == 0) {
      car.Clutch = 0;
    } else {
      const float lo = 0.2f * car.MaxRpm;
      const float mid = 0.33f * car.MaxRpm;
      const float span = car.MaxRpm - mid;
      if (car.Rpm < lo && implied < lo) {
        car.Clutch = 0;
      } else if (car.Clutch < 1.0f) {
        if (implied > car.Rpm) {
          if (car.Rpm > mid) car.Clutch = 1.0f;
        } else if (span > 0.0f) {
          const float a = (car.Rpm + d.PreviousRpm) * 0.5f;
          const float p = std::clamp((a - implied) / span * 0.66f, 0.0f, 0.5f);
          const float target = std::clamp((0.5f - p) * 0.5f + (a - mid) / span * 2.0f, 0.0f, 1.0f);
          car.Clutch += std::clamp(target - car.Clutch, -6.0f * dt, 6.0f * dt);
        } else {
          car.Clutch = 1.0f;  // no rpm span to slip over
        }
      }
    }
  }

  // 12.
  d.PreviousRpm = car.Rpm;

  // 13. Effective throttle.
  float c = car.BoostLatch ? 1.0f : throttle;
  if (d.ShiftDelay > 0.0f) {
    car.Clutch = 0;
    c = 0.0f;
    d.ShiftDelay -= 2.0f * dt;
  }
  if (d.ThrottleLimitTimer > 0.0f) {
    c = std::min(c, 0.25f);
    car.BoostLatch = 0;
    car.BoostHold = 0;
  }
  if (car.Finished) c = 0.0f;
  d.EffectiveThrottle = c;

  // 14. Engine and clutch.
  const float torque = CarEngineTorque(car, car.Rpm, c);
  d.EngineTorque = torque;
  const float capacity = car.Gear != 0 ? car.TwiceMaxTorque * car.Clutch * boost : 0.0f;
  const float inertia = std::max(boost * car.EngineInertia, kLeastInertia);
  const float p = d.PreviousDt;
  const float z = p > 0.0f ? (implied - d.PreviousImpliedRpm) * kRadPerRpm / p : 0.0f;
  const float x = z * inertia;
  const float e = std::copysign(std::min(capacity, std::fabs(x)), x);
  const float rpm1 = car.Rpm + e * p * kRpmPerRad / inertia;
  const float y = dt > 0.0f ? torque + inertia * (rpm1 - implied) * kRadPerRpm / dt : torque;
  const float e2 = std::copysign(std::min(capacity, std::fabs(y)), y);
  car.Rpm = std::max(rpm1 + (torque - e2) * dt * kRpmPerRad / inertia, 100.0f);
  if (!std::isfinite(car.Rpm)) car.Rpm = 1000.0f;
  d.ClutchTorque = e2;
  d.PreviousImpliedRpm = implied;

  // 15. Drive torque through the differentials.
  const float ratio = Ratio(car, car.Gear);
  const float drive = e2 * ratio;
  const float q = car.DiffLockFactor;
  float a0, a1, a2, a3;
  DiffShares(q, w[0].SuspensionForceSmoothed, w[1].SuspensionForceSmoothed, a0, a1);
  DiffShares(q, w[2].SuspensionForceSmoothed, w[3].SuspensionForceSmoothed, a2, a3);
  float frontDrive = 0.0f, rearDrive = 0.0f;
  if (driveType == 1) frontDrive = drive;
  if (driveType == 0) rearDrive = drive;
  if (driveType == 2) {
    frontDrive = 0.4f * drive;
    rearDrive = 0.6f * drive;
  }
  w[0].DriveTorque = frontDrive * a0;
  w[1].DriveTorque = frontDrive * a1;
  w[2].DriveTorque = rearDrive * a2;
  w[3].DriveTorque = rearDrive * a3;

  // 16. Spin inertia, with the engine's reflected through the gear.
  const bool engaged = car.Clutch != 0.0f && car.Gear != 0;
  const float reflected = std::fabs(ratio * ratio * boost * car.EngineInertia) * (driveType == 2 ? 0.25f : 0.5f);
  for (int i = 0; i < 4; ++i) {
    w[i].SpinInertia = 3.0f * w[i].Radius;
    const bool driven = i < 2 ? drivenFront : drivenRear;
    if (engaged && driven) w[i].SpinInertia += reflected;
  }

  // 17.
  d.PreviousDt = dt;
}
