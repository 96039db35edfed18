#include "vehicles/PlayerControls.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "input/Controllers.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceSession.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "vehicles/Cars.h"
#include "vehicles/WheelMounts.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t Bit(int action) { return 1u << action; }

// The first gear from `from` up to `to` that is not blocked; 0 when none is.
int FirstFreeGearUp(const CarRecord& car, int from, int to) {
  for (int g = std::max(from, 1); g <= to && g <= kMaxForwardGears; ++g)
    if (!car.GearBlocked[g]) return g;
  return 0;
}

float Signed(float s, float power) { return std::copysign(std::pow(std::fabs(s), power), s); }

float SafeAsin(float x) { return std::asin(std::clamp(x, -1.0f, 1.0f)); }

// The port the car reads (its own, or the active one) moved on by one step
// of the keys' ramp.
void RampPlayerPort(const CarRecord& car, float dt) {
  RampPortControls(car.InputPort == 0 ? ActivePort : car.InputPort - 1, dt);
}

// Steps 7-9, 11 (with pedals) and 13 of the controls: what a simulation
// step takes afresh from the port.
void SteerAndPedals(CarRecord& car, const PortControlsRecord& port, float dt, bool pedals);

}  // namespace

void ApplyPlayerControls(CarRecord& car, bool viewOnly) { ApplyPlayerControls(car, viewOnly, RaceFrameTime); }

void ApplyPlayerControls(CarRecord& car, bool viewOnly, float dt) { ApplyPlayerControls(car, viewOnly, dt, dt); }

void ApplyPlayerControls(CarRecord& car, bool viewOnly, float dt, float stepDt) {
  CarDriveState& d = car.Drive;
  // 1.
  car.Status &= ~kCarStatusSiren;
  car.ComputerGripFactor = 1.0f;
  if (car.InputPort < 0 || car.InputPort > kControllerPorts) return;
  const PortControlsRecord& port = car.InputPort == 0 ? ActivePortControls : PortControls[car.InputPort - 1];
  const int portIndex = car.InputPort == 0 ? std::clamp(ActivePort, 0, kControllerPorts - 1) : car.InputPort - 1;
  const std::uint32_t held = port.Buttons;
  const std::uint32_t pressed = port.Changed & held;
  const std::uint32_t released = port.Changed & ~held;

  // 2.
  d.LookBack = (held & Bit(kActionLookBack)) ? 1 : 0;

  // 3. Horn, lights, indicators and beacons.
  if (!RaceFlags.InputLock) {
    car.HornLevel = (held & Bit(kActionHorn)) ? 1.0f : 0.0f;
    car.LightsOn = (held & Bit(kActionLights)) ? 1 : 0;
    if (released & Bit(kActionIndicatorLeft)) d.IndicatorRequest = d.IndicatorRequest != 1 ? 1 : 0;
    if (released & Bit(kActionIndicatorRight)) d.IndicatorRequest = d.IndicatorRequest != 2 ? 2 : 0;
    if (released & Bit(kActionHazard)) d.IndicatorRequest = d.IndicatorRequest != 3 ? 3 : 0;
    if (released & Bit(kActionBeacons)) {
      d.BeaconMode = static_cast<std::uint8_t>(d.BeaconMode + 1 > 2 ? 0 : d.BeaconMode + 1);
      d.BeaconsOn = d.BeaconMode > 0 ? 1 : 0;
    }
  }

  // 4-5. The view.
  std::int32_t& view = ViewMode[PortViewSlot(car.InputPort)];
  if ((pressed & Bit(kActionView)) && !(car.Status & kCarStatusNoViewChange) && !RaceFlags.ViewLock)
    view = view + 1 > 4 ? 0 : view + 1;
  if (view == 3 && car.CockpitModel < 0) view = 4;
  if (view == 5) d.LookBack = 1;
  if (viewOnly) return;
  // The first step's share of the keys' ramp, before anything reads them.
  RampPlayerPort(car, stepDt);

  // 6.
  if (!RaceFlags.InputLock) {
    d.Action28 = (held & Bit(kActionTwentyEight)) ? 1 : 0;
    // The same button springs the speed race's trap: the referee reads it.
    car.Race.SpeedTrapFlag = d.Action28;
    if (released & Bit(kActionReplay)) {
      RaceLinks.MarkInstantReplay(0, 0, 0.0f, 0.0f);
      RaceFlags.ReplayRequest = 1;
    }
    // The reset key puts the car back on the road: the race's car resets
    // run the countdown and place the car as they do for any other reset.
    // A countdown already running is left to run.
    if ((pressed & kResetKeyBit) && car.Resets.Countdown <= 0.0f) car.Resets.Countdown = ResetDelay;
  }

  const float along = car.Velocity.Dot(car.Matrix.Forward());

  // 10. Boost, gears, hand brake and automatic reverse.
  if (!(car.Status & (kCarStatusNoDrive | kCarStatusHeld))) {
    const bool boostHeld = (held & (Bit(kActionBoostOrGearUp) | Bit(kActionBoost))) != 0;
    if (boostHeld) {
      if (car.BoostReserve <= 0.0f) {
        car.BoostLatch = 0;
      } else if (!car.BoostLatch) {
        car.BoostHold += dt;
        if (car.BoostHold > 0.5f || (held & Bit(kActionBoost))) {
          ++d.BoostUses;
          car.BoostLatch = 1;
          RaceLinks.PlayBoostSound(car);
        }
      }
    }
    if ((released & Bit(kActionBoostOrGearUp)) && !car.BoostLatch && car.Gear < car.GearCount) {
      const int next = car.Gear + 1 <= 0 ? car.Gear + 1 : FirstFreeGearUp(car, car.Gear + 1, car.GearCount);
      if (next != 0 || car.Gear == -1) {
        car.Gear = static_cast<std::int16_t>(next);
        car.GearChangeMarker = 0;
        car.Clutch = 0;
        d.ShiftDelay = next == 1 ? 0.0f : 0.5f;
      }
    }
    if (!boostHeld) {
      car.BoostLatch = 0;
      car.BoostHold = 0;
    }
    if ((released & Bit(kActionGearDown)) && car.Gear > -1) {
      if (car.Gear <= 1) {
        car.Gear = static_cast<std::int16_t>(car.Gear - 1);
        d.ShiftDelay = 0.0f;
      } else {
        for (int g = car.Gear - 1; g >= 1; --g)
          if (!car.GearBlocked[g]) {
            car.Gear = static_cast<std::int16_t>(g);
            break;
          }
        d.ShiftDelay = 0.5f;
      }
      car.GearChangeMarker = 0;
      car.Clutch = 0;
    }
    car.HandBrake = (held & Bit(kActionHandBrake)) ? 1.0f : 0.0f;

    const bool autoReverse = GameOptions.PadAutoReverse[portIndex + 1];
    if (autoReverse) {
      const bool braking = port.Brake > 0.05f;
      if (car.ReverseState == 1) {
        if (along > -1.5f && !braking) {
          const int g = FirstFreeGearUp(car, 1, car.GearCount);
          car.Gear = static_cast<std::int16_t>(g);
          car.ReverseState = 0;
        }
      } else if (braking) {
        if (along > 1.5f) car.ReverseState = 0;
        if (car.ReverseState == -1 && car.Gear != -1) {
          car.ReverseState = 1;
          car.Gear = -1;
        }
      } else if (along > -1.5f) {
        car.ReverseState = -1;
      }
    } else {
      car.ReverseState = 0;
    }
  }

  // 12. The view overlay.
  if ((pressed & Bit(kActionOverlay)) && car.ViewOverlayTimer <= 0.0f) car.ViewOverlayTimer = ViewOverlayDuration;

  // The steering, throttle and brake for the first step.
  SteerAndPedals(car, port, stepDt, true);
}

void StepPlayerControls(CarRecord& car, float dt, bool pedals) {
  if (car.InputPort < 0 || car.InputPort > kControllerPorts) return;
  RampPlayerPort(car, dt);
  SteerAndPedals(car, car.InputPort == 0 ? ActivePortControls : PortControls[car.InputPort - 1], dt, pedals);
}

namespace {

void SteerAndPedals(CarRecord& car, const PortControlsRecord& port, float dt, bool pedals) {
  CarDriveState& d = car.Drive;
  const Triple right = car.Matrix.Right(), up = car.Matrix.Up(), forward = car.Matrix.Forward();
  const float along = car.Velocity.Dot(forward);

  // 7. Steering aid against a sliding front axle.
  float aid = 0.0f;
  d.SteeringAid = 0.0f;
  {
    Triple p = (d.GroundVelocity[0] + d.GroundVelocity[1]) * 0.5f;
    p -= up * p.Dot(up);
    const float length = p.Length();
    if (length > 0.1f) {
      const Triple n = p / length;
      const float c = n.Dot(forward);
      float angle = 0.0f;
      if (c > 0.0f) {
        angle = std::acos(std::min(c, 1.0f));
        if (n.Dot(right) < 0.0f) angle = -angle;
      }
      const float slideAngle = angle;
      if (along > 0.1f)
        angle += (car.FrontMount.z - car.RearMount.z) / along * -car.AngularVelocity.y * 0.1f * 0.5f;
      const float fade = std::min(length * 0.120048024f, 1.0f);
      aid = fade * angle;
      d.SteeringAid = fade * slideAngle;
    }
  }

  // 8. Steering target, limited by what the tyres can turn at this speed.
  const float s = std::clamp(port.Steer, -1.0f, 1.0f);
  const bool analogue = port.PedalDevice == 1;
  const float shaped = analogue ? Signed(s, 1.2f) : Signed(s, 2.0f);
  float limit;
  if (along < 0.0f) {
    limit = 0.6f;
  } else {
    const float mass = std::max(car.Body.Mass, 1.0f);
    float loads = 0.0f;
    for (const WheelState& w : car.Wheels) loads += w.SuspensionForceSmoothed;
    const float g = std::clamp(loads / mass, 5.0f, 20.0f);
    const float turn = g * car.Grip;
    // The steering that follows the tightest curve the tyres hold at this
    // speed. Standing still there is no such curve (the rest limit alone
    // holds), and without grip no curve at all: an endless radius.
    float z = 0.0f;
    const float v2 = car.Speed * car.Speed;
    if (v2 > 0.0f && turn > 1e-6f) {
      const float radius = std::max(v2 / turn, 0.001f);
      z = std::min((car.FrontMount.z - car.RearMount.z) * 0.1f / radius * 0.5f, 1.0f);
    }
    const float fs = d.FrontSlip > 0.0f ? d.FrontSlip : car.FrontSlip;
    const float rs = d.RearSlip > 0.0f ? d.RearSlip : car.RearSlip;
    limit = SafeAsin((fs - rs) * 0.5f) * 0.5f + SafeAsin(fs * 0.5f) * 0.5f + 0.02f + 2.0f * SafeAsin(z);
    if (aid * shaped > 0.0f) limit = std::max(limit, std::fabs(aid));
    if (analogue) limit *= 2.0f;
    limit = std::min(limit, 0.6f);
  }
  // The computer driver's own steering value is kept relative to the limit.
  if (limit > 0.0f) d.ComputerSteering = d.ComputerSteeringInput / limit;
  float target = limit * shaped;
  d.SteeringTargetCopy = target;
  const float free = 1.0f - std::fabs(shaped);
  if (ConfigSettings.NoSteerAid)
    target += std::clamp(free * aid * 0.4f, -0.02f, 0.02f);
  else
    target += std::clamp(free * aid * 0.66f, -0.2f, 0.2f);

  // 9.
  car.SteeringTarget = std::clamp(target, -0.6f, 0.6f);

  if (pedals) {
    const float t = std::clamp(port.Accelerate, 0.0f, 1.0f);
    const float b = std::clamp(port.Brake, 0.0f, 1.0f);
    if (car.ReverseState == 1) {
      car.Throttle = b * b;
      car.Brake = t * t;
    } else {
      car.Throttle = t * t;
      car.Brake = b * b;
    }
    if ((car.Status & kCarStatusHeld) && !RaceFlags.Status18ReleasesBrake) car.Brake = 1.0f;
    if (car.Status & kCarStatusNoDrive) {
      car.Throttle = 0.0f;
      car.Brake = 1.0f;
    }
  }

  // 13.
  SteeringGeometry(car.Body, dt);
}

}  // namespace
