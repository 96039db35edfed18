#include "race/RaceCars.h"

#include "input/Controllers.h"
#include "race/RaceSetup.h"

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
