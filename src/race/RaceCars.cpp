#include "race/RaceCars.h"

#include "input/Controllers.h"
#include "race/RaceSetup.h"

#include <algorithm>

RaceCarRecord RaceCars[kMaxCars];
float CarSway[kMaxCars][3] = {};

void ResetRaceCars() {
  for (RaceCarRecord& r : RaceCars) r = RaceCarRecord{};
  for (auto& s : CarSway) s[0] = s[1] = s[2] = 0.0f;
}

int CarPlayerSlot(int j) {
  if (j < 0 || j >= kMaxRacers) return -1;
  const int s = RaceSetup.CarSlots[j];
  // Slots outside 0..4 have no view, no port and no menu.
  return s >= 0 && s <= 4 ? s : -1;
}

int SlotPort(int slot) {
  if (slot == 0) return ActivePort >= 0 && ActivePort < kControllerPorts ? ActivePort : -1;
  if (slot >= 1 && slot <= kControllerPorts) return slot - 1;
  return -1;
}

namespace {
constexpr float kFullRumbleImpact = 20.0f;  // m/s
constexpr float kHitZoomImpact = 10.0f;     // m/s
constexpr float kHitZoomRate = 4.0f;        // per second: 0 to 2 in 0.5 s
}  // namespace

void FeelCrash(CarRecord& car, float s) {
  const int i = car.CarIndex;
  if (i < 0 || i >= kMaxCars || &Cars[i] != &car || !(s > 0.0f)) return;
  RaceCarRecord& rc = RaceCars[i];
  rc.CrashRumble = std::max(rc.CrashRumble, std::min(1.0f, s / kFullRumbleImpact));
  // A zoom that runs is not started again: the view kicks once per crash.
  if (s >= kHitZoomImpact && !(rc.HitValue > 0.0f)) rc.HitValue = 1e-3f;
}

void CutChaseCamera(const CarRecord& car) {
  const int i = car.CarIndex;
  if (i < 0 || i >= kMaxCars || &Cars[i] != &car) return;
  RaceCars[i].ChaseCut = 1;
}

void AdvanceHitZoom(RaceCarRecord& rc, float dt) {
  if (!(rc.HitValue > 0.0f)) return;
  rc.HitValue += kHitZoomRate * dt;
  if (rc.HitValue >= 2.0f) rc.HitValue = 0.0f;
}
