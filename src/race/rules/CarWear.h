// The race's damage and wear parameters and the per-car wear model.
#pragma once
struct CarRecord;

// Reads the damage table ("damage.txt" or "damageSim.txt") into DamageParams.
void LoadDamageParams();
// One step of the car's wear: engine heat, gearbox, tyres, brakes, overall damage.
void UpdateCarWear(CarRecord& car);
