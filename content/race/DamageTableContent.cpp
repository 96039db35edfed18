#include "race/DamageTableContent.h"

#include "race/rules/CarWear.h"

#include <fstream>

DamageParamTable SampleDamageTable(bool simulation) {
  DamageParamTable t;
  // A lap of the sample circuit is about 2.7 km: tyres worn through after
  // some 15 laps (40 m per 0.1 wear) in simulation, twice that otherwise,
  // so a tyre lasts several races.
  t.DAM_TIRE_DIST = 0.1f / (simulation ? 40.0f : 80.0f);
  // Brakes heat with each stop and cool with the air at speed: a few hard
  // stops in a row reach the fade, ordinary braking cools off between bends.
  t.DAM_BRAKE_HEAT = simulation ? 4.0f : 3.0f;
  t.DAM_BRAKE_COOL = 1.0f;
  t.DAM_BRAKE_TEMP = simulation ? 0.5f : 0.25f;
  // The engine heats only under the boost or over-revving.
  t.DAM_TEMP_COOL = 0.04f;
  t.DAM_TEMP_HEAT = simulation ? 0.012f : 0.008f;
  t.DAM_TEMP_MOTOR = simulation ? 1.0f : 0.5f;
  t.DAM_GEAR_SCHALT = simulation ? 0.3f : 0.15f;
  if (!simulation) {
    t.DAM_CRASH_HULL = 0.25f;
    t.DAM_CRASH_MOTOR = 0.7f;
    t.DAM_CRASH_CHASS = 0.7f;
  }
  return t;
}

bool WriteDamageTables(const std::string& folder) {
  bool ok = true;
  for (const bool simulation : {true, false}) {
    std::ofstream out(folder + (simulation ? "/damageSim.txt" : "/damage.txt"), std::ios::binary);
    out << DamageTableText(SampleDamageTable(simulation));
    ok = ok && static_cast<bool>(out);
  }
  return ok;
}
