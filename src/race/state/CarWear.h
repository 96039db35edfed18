// A car's wear values (CarRecord::Wear): five damage channels -- engine,
// gearbox, chassis, body and brakes -- with their rate limits, the tyres, the
// brakes' heat and the overall damage. The wear model (race/rules/CarWear.h)
// writes them; the vehicles, the display and the results read them.
#pragma once
#include <cstdint>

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
