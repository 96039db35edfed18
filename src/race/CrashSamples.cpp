/*
 * Fills and clears the race's crash sample slots; file i of the name table goes to field i of the
 * list in SlotField, so both must keep the same order and length.
 */
#include "race/CrashSamples.h"

#include "sound/SoundSys.h"

namespace {

std::int32_t* SlotField(int i) {
  CrashSampleSlots& s = CrashSamples;
  std::int32_t* const fields[kCrashSampleFileCount] = {
      &s.StoneLow,      &s.StoneHigh,     &s.CarCarLow[0],  &s.CarCarLow[1],    &s.CarCarLow[2],
      &s.CarCarHigh[0], &s.CarCarHigh[1], &s.CarCarHigh[2], &s.CarTerrainLow,   &s.CarTerrainHigh,
      &s.Explosion[0],  &s.Explosion[1],  &s.Explosion[2],  &s.ExplosionBig,    &s.Waypoint,
  };
  return fields[i];
}

}  // namespace

void LoadCrashSamples() {
  for (int i = 0; i < kCrashSampleFileCount; ++i) *SlotField(i) = LoadSample(kCrashSampleFiles[i], 0);
}

void ForgetCrashSamples() { CrashSamples = CrashSampleSlots{}; }
