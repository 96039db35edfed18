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
#include <cstddef>
#include <cstdint>
#include <string>

struct CarRecord;
struct DamageParamTable;

enum DamageChannelIndex : int {
  kChannelEngine = 0,
  kChannelGearbox,
  kChannelChassis,
  kChannelBody,
  kChannelBrakes,
  kDamageChannelCount,
};

// The rate limit of one channel: the rise of the last five 0.1 s slots.
struct DamageChannel {
  float Previous = 0;    // the value at the end of the last step
  float Slots[5] = {};   // [4] is the newest
  float SlotTimer = 0;
};

struct CarWear {
  DamageChannel Channels[kDamageChannelCount];
  float Effect[kDamageChannelCount] = {};  // 0..1 from 50 upwards
  float Tyres[4] = {};                     // 0..100 per wheel
  float LargestTyre = 0;
  std::uint8_t Burst[4] = {};
  float TyreEffect = 0;
  float BrakeTemperature = 0;  // 0..100
  float BrakeOverheat = 0;     // 0..1
  float Overall = 0;           // 0..100, the overall damage the results and display show
  float StutterOff = 0, StutterOn = 1;  // seconds
  std::uint8_t WrongGear = 0;  // an upshift is due (the shift lamp)
  float ShiftQuality = 0;      // 0..1
  float SmokeTimer = 0;
  float PullDirection = 0;     // -1, 0 or +1
  float OutTime = 0;           // seconds since the car went out of the race
};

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
