// The race's crash and explosion samples: one sample slot each, -1 while not
// loaded. The race's sound loading fills them (race/CrashSamples.h); the
// crash handlers and the explosions play them.
#pragma once
#include <cstdint>

struct CrashSampleSlots {
  std::int32_t StoneLow = -1, StoneHigh = -1;  // "ko_stein_l", "ko_stein_h": a car against scenery
  std::int32_t CarCarLow[3] = {-1, -1, -1};    // "ko_carcar_1_l" .. "_3_l"
  std::int32_t CarCarHigh[3] = {-1, -1, -1};   // "ko_carcar_1_h" .. "_3_h"
  std::int32_t CarTerrainLow = -1, CarTerrainHigh = -1;  // "ko_carterr_1_l/h": broken-off parts
  std::int32_t Explosion[3] = {-1, -1, -1};    // "expl_1" .. "expl_3"
  std::int32_t ExplosionBig = -1;              // "expl_w"
  std::int32_t Waypoint = -1;                  // "waypoint"
};
extern CrashSampleSlots CrashSamples;

// The file of each slot, in the order of the record's fields.
constexpr int kCrashSampleFileCount = 15;
extern const char* const kCrashSampleFiles[kCrashSampleFileCount];
