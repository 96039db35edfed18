// The race's damage and wear parameters and the per-car wear model.
#pragma once

// Reads the damage table ("damage.txt" or "damageSim.txt") into DamageParams.
void LoadDamageParams();
