// Sample content made by code: the race's damage tables, "damageSim.txt"
// (realism below 75, the harsher one) and "damage.txt", with every key.
#pragma once
#include <string>

#include "race/state/RaceState.h"

// The sample's table: simulation true for "damageSim.txt".
DamageParamTable SampleDamageTable(bool simulation);
// Writes both tables into the run folder; false when one cannot be written.
bool WriteDamageTables(const std::string& folder);
