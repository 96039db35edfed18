// The damage table and the wear model while they are not built: the defaults
// stay, the cars do not wear, and the overall damage is the worst channel.
#include "race/rules/CarWear.h"
#include "vehicles/Cars.h"

#include <algorithm>

void LoadDamageParams() {}
void UpdateCarWear(CarRecord&) {}

float& DamageValue(CarRecord& car, int channel) {
  switch (channel) {
    case kChannelEngine: return car.Crash.EngineDamage;
    case kChannelGearbox: return car.Crash.AnimDamage;
    case kChannelChassis: return car.Crash.ChassisDamage;
    case kChannelBody: return car.Damage;
    default: return car.Crash.BrakeDamage;
  }
}

float DamageValue(const CarRecord& car, int channel) { return DamageValue(const_cast<CarRecord&>(car), channel); }

float OverallDamage(const CarRecord& car) {
  float worst = 0.0f;
  for (int c = 0; c < kDamageChannelCount; ++c) worst = std::max(worst, DamageValue(car, c));
  return worst;
}
