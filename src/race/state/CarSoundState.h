// The race sound's own values on each car: the voices it keeps running, the
// gear-shot countdown and the curve-engine flag. The sample slots sit in
// CarRecord::SoundIndices (CarSample order); the recorded tyre-roll levels in
// CarTyreNoise (race/state/RaceState.h), which the replay recorder packs.
#pragma once
#include <cstdint>

struct CarSoundState {
  // Set when the single engine sample is an engine curve (replay loads only).
  std::int16_t CurveEngine = 0;
  std::int16_t EngineVoice = -1;  // the single engine sample's voice
  // CarSample order: engine 2000, 4000, 6000, exhaust 2000, 4000, 6000.
  std::int16_t LayerVoices[6] = {-1, -1, -1, -1, -1, -1};
  std::int16_t IntakeVoice = -1, LoadVoice = -1;
  std::int16_t RollVoices[3] = {-1, -1, -1};  // surface classes 0 asphalt, 1 grass, 2 gravel
  std::int16_t SkidVoices[3] = {-1, -1, -1};
  std::int16_t WindVoice = -1, WobbleVoice = -1;
  float SkidLevels[3] = {};  // the squeal levels last given, for the fade when unwatched
  // Gear shots still to come, the kind of the change (0 up, 1 down, 2 reverse)
  // and the gear the last change was heard at.
  std::int16_t GearShots = 0;
  std::int16_t ShiftType = 0;
  std::int16_t ShotGear = 1;
};
