// The race's damage and wear parameters and the per-car wear model.
//
//   LoadDamageParams();     // every race start, before the cars are placed
//   UpdateCarWear(car);     // the referee, once per car per simulation step
//
// Five damage channels wear and break a car: engine, gearbox, chassis, body
// and brakes. Their values (0..100) are the crash record's values that the
// crash handlers add to (the body channel is the car's hull damage), so the
// crashes and the wear fill one value each; CarWear keeps what the wear
// model needs beside them.
#pragma once
#include "race/state/CarWear.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct CarRecord;
struct DamageParamTable;

// The names of the damage table's 26 keys in table order (case-sensitive).
extern const char* const kDamageKeys[26];

// Reads the damage table ("damageSim.txt" below realism level 75, else
// "damage.txt", in the current folder) into DamageParams: the defaults, then
// every "KEY, value" line. A missing file keeps the defaults.
void LoadDamageParams();
// The same from a text in memory (null or empty: the defaults).
void LoadDamageParamsFromText(const char* text, std::size_t length);

// The text of a damage table, one "KEY, value" line per key in table order,
// the tyre distance written back as metres per 0.1 wear.
std::string DamageTableText(const DamageParamTable& table);

// The value of one channel (the crash record's field).
float& DamageValue(CarRecord& car, int channel);
float DamageValue(const CarRecord& car, int channel);

// One wear step of dt = RaceFrameTime.
void UpdateCarWear(CarRecord& car);
void UpdateCarWear(CarRecord& car, float dt);
// Clears every wear value (race start).
void ClearCarWear(CarRecord& car);
// The overall damage from the channels and the largest tyre wear.
float OverallDamage(const CarRecord& car);
// Breaks a gear while the gearbox value asks for it.
void BreakGears(CarRecord& car);
void EmitDamageSmoke(CarRecord& car);
void BurstTyre(int wheel, CarRecord& car);
