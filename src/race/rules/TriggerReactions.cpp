/*
 * Turns the trigger boxes around a car into changes of its race state, once per car and step.
 * ApplyTriggerBoxes first puts the per-step flags back to their defaults, then walks the boxes
 * that hold the car's position and hands each to React, which switches on the box type. Later
 * boxes can override earlier ones, so list order matters. Several reactions depend on the car's
 * heading against the box axis or on the frame time, and RepairStation ends in RepairCarWear once
 * no wear worth repairing is left.
 */
#include "race/rules/TriggerReactions.h"

#include "models/MoxModel.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/rules/CarWear.h"
#include "race/rules/Referee.h"
#include "vehicles/Cars.h"
#include "world/TriggerBoxes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr float kRepairRate = 20.0f;   // per second on the two worst values
constexpr float kBoostStationRate = 0.2f;  // charge per second
constexpr float kLaunchTime = 2.0f;    // s before a launch box reacts again
// Taken off per car slot in RepairCarWear, so slot 5 gets 1 - 5 x 0.0237 = 0.8815.
constexpr float kTriggerReactionsSlotFactorStep = 0.0237f;

// Reinterprets the bits instead of converting the number. Any bit pattern can come out, infinity
// and NaN included, so React checks for finite values before using them.
float AsFloat(std::uint32_t word) { return std::bit_cast<float>(word); }

bool Finite(const float* values, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

bool Along(const TriggerBox& box, const CarRecord& car) {
  const Triple f = car.Matrix.Column(2);
  return IsAlongTriggerBoxAxis(box, f.x, f.y, f.z);
}

// Takes 20 x dt off the worst value above 0.1 and off the one that led the
// scan before it (tyres last to first, then brakes, body, chassis, gearbox,
// engine); with nothing above 0.1 the car is repaired whole.
void RepairStation(CarRecord& car) {
  float* values[4 + kDamageChannelCount];
  int n = 0;
  // The order decides ties: the scan below needs a strictly larger value, so the earlier of two
  // equal ones is kept.
  for (int t = 3; t >= 0; --t) values[n++] = &car.Wear.Tyres[t];
  for (int c = kDamageChannelCount - 1; c >= 0; --c) values[n++] = &DamageValue(car, c);
  float* worst = nullptr;
  float* before = nullptr;
  float top = 0.1f;
  for (int i = 0; i < n; ++i) {
    if (*values[i] > top) {
      // With 30, 10, 50 the worst is 50 and the one before it 30, and both are repaired. With 50
      // first, nothing led before it and only that value falls.
      before = worst;
      worst = values[i];
      top = *values[i];
    }
  }
  if (worst == nullptr) {
    RepairCarWear(car);
    return;
  }
  const float amount = kRepairRate * RaceFrameTime;
  *worst = std::max(0.0f, *worst - amount);
  if (before != nullptr) *before = std::max(0.0f, *before - amount);
}

void React(CarRecord& car, const TriggerBox& box) {
  CarRaceFields& r = car.Race;
  const float value0 = AsFloat(box.Value);
  float words[4];
  for (int i = 0; i < 4; ++i) words[i] = AsFloat(box.Words[i]);
  const float dt = RaceFrameTime;
  switch (box.Type) {
    case 0: r.InResetZone = 1; break;
    case 1: r.InResetZone = 0; break;
    case 2: r.Allowance = 1; break;
    case 3: r.Allowance = 0; break;
    case 4:
      if (std::isfinite(value0)) r.Factor = value0;
      break;
    case 5:
      // The reset point is taken only when driving along the box axis, so passing it the other way
      // leaves the old point in place.
      if (Along(box, car) && Finite(words, 4)) {
        CarResetPointRecord& p = car.Resets.ResetPoint;
        p.Set = 1;
        std::copy(words, words + 4, p.Values);
        p.Axes = box.Axes;
      }
      break;
    case 6: car.Resets.ResetPoint.Set = 0; break;
    case 7:
      // GoalEnabled[2] switches off both the repair here and the boost station of type 15.
      if (!RaceSetup.GoalEnabled[2]) RepairStation(car);
      break;
    case 8:
      // The box stores a percentage: 75 becomes 0.75.
      if (std::isfinite(value0)) RefillBoostTo(car, value0 * 0.01f);
      break;
    case 9:
      if (!Along(box, car)) r.InResetZone = 1;
      break;
    case 10:
      if (!(r.ResetGraceTimer > 0.0f)) r.TriggerReady = 1;
      break;
    case 11:
      if (!(car.Resets.LaunchTimer > 0.0f) && Finite(words, 3)) {
        car.Resets.LaunchTarget = Triple(words[0], words[1], words[2]);
        // Velocity is held twice, in the body and in the car, and both must be set alike. The
        // timer then keeps the box from firing again on each step the car stays inside.
        car.Body.LinearVelocity = car.Velocity = Triple(0.0f, 0.0f, 0.2f);
        car.Resets.LaunchTimer = kLaunchTime;
      }
      break;
    case 12: DamageValue(car, kChannelBody) = 100.0f; break;
    case 13:
      car.Throttle = 0;
      car.Clutch = 0;
      car.Body.LinearVelocity.y += 50.0f;
      car.Body.LinearVelocity.z += 50.0f;
      car.Velocity = car.Body.LinearVelocity;
      car.Body.AngularVelocity += Triple(2.0f, 2.0f, 2.0f);
      break;
    case 14:
      if (MoxModel* model = ModelAt(car.CarModel)) {
        // Against the axis a clean car is fully dirty after 2.5 seconds; along it, full dirt takes
        // 5 seconds to wash off.
        if (!Along(box, car))
          model->DirtAmount = std::min(1.0f, model->DirtAmount + 0.4f * dt);
        else
          model->DirtAmount = std::max(0.0f, model->DirtAmount - 0.2f * dt);
      }
      break;
    case 15:
      if (!RaceSetup.GoalEnabled[2]) {
        r.BoostPending = RaceSetup.BoostAmount - car.BoostReserve;
        const float step = std::min(r.BoostPending, kBoostStationRate * dt);
        car.BoostReserve += step;
        r.BoostPending -= step;
      }
      break;
    case 16: car.InTriggerZone16 = 1; break;
    case 17: car.Ai.Trigger17 = 1; break;
    case 20: car.Ai.Trigger20 = 1; break;
    case 22: car.Ai.Trigger22 = 1; break;
    case 23:
      // Unlike flags 17 and 20, flags 22 and 23 are not cleared by ApplyTriggerBoxes, so they
      // outlast the step.
      car.Ai.Trigger23 = 1;
      r.OverheatExempt = 0;
      break;
    default:  // 18, 19, 21: no race reaction
      break;
  }
}

}  // namespace

void ApplyTriggerBoxes(CarRecord& car) {
  CarRaceFields& r = car.Race;
  // These hold only while a box sets them again, so leaving the box is enough to end its effect.
  // Held or finished cars get just the defaults.
  r.Allowance = 1;
  r.Factor = 1.0f;
  r.InResetZone = 0;
  car.InTriggerZone16 = 0;
  car.Ai.Trigger17 = 0;
  car.Ai.Trigger20 = 0;
  if (!(car.Status & (kCarStatusHeld | kCarStatusFinished)) && !PlayerOut) {
    // Track numbers start at 1, the box keys at 0.
    const int key = RaceSetup.TrackNumber - 1;
    TriggerBoxList.Cursor = TriggerBoxList.Head;
    // Each call moves the cursor past the box it returns: the walk ends.
    while (const TriggerBox* box = FindNextTriggerBox(car.Position.x, car.Position.y, car.Position.z, key))
      React(car, *box);
  }
  if (r.InResetZone) {
    // Becomes 1 on the first step inside a zone starting from 0, and then stays there.
    if (r.ResetZoneValue < 1.0f) r.ResetZoneValue += 1.0f;
  } else {
    r.ResetZoneValue = 0;
  }
}

void RepairCarWear(CarRecord& car) {
  MoxModel* model = ModelAt(car.CarModel);
  // Dirt is carried across RepairCar, so a repair does not wash the car.
  const float dirt = model != nullptr ? model->DirtAmount : 0.0f;
  RepairCar(car, true);
  if (model != nullptr) model->DirtAmount = dirt;
  CarWear& w = car.Wear;
  for (std::uint8_t& b : w.Burst) b = 0;
  for (std::uint8_t& g : car.GearBlocked) g = 0;
  car.Ai.EngineHeat = 0;
  w.BrakeTemperature = 0;
  w.BrakeOverheat = 0;
  w.WrongGear = 0;
  w.ShiftQuality = 0;
  // A wreck repaired whole stops burning and can blow up again.
  car.Race.BurningTimer = -1.0f;
  // The slot comes from the address, so the car must be an element of Cars, not a copy.
  const int slot = static_cast<int>(&car - Cars);
  car.Race.SlotFactor = 1.0f - static_cast<float>(slot) * kTriggerReactionsSlotFactorStep;
}
