// The race's sound: its samples, the voices of the cars, speech, listeners
// and the split-screen overlay that the race sound loads with them.
//
//   LoadRaceSounds();      // race loading thread, after the cars, before PrepareRaceStart
//   RaceSoundUpdate();     // once per race frame after the views, once per replay frame
//   ForgetRaceSamples();   // the unloads, after ResetSoundSys freed the slots
#pragma once
#include "platform/D3D9.h"
#include "system/Math3D.h"
#include "vehicles/Cars.h"

#include <cstdint>

struct CarRecord;

// The race's own sample slots (-1 none). The crash samples sit in
// CrashSamples (race/CrashSamples.h); boost, siren and countdown in
// CarSoundSlots (race/drivers/CarResets.h); the speech in SpeechPhrases.
struct RaceSampleSlotTable {
  std::int32_t Roll[3] = {-1, -1, -1};  // surface classes 0 asphalt, 1 grass, 2 gravel
  std::int32_t Skid[3] = {-1, -1, -1};
  std::int32_t Wind = -1;
  std::int32_t TyreBurst = -1;   // "rd_platz"
  std::int32_t Wobble = -1;      // "rd_eier"
  std::int32_t EngineDown = -1;  // "fg_motor": a destroyed car
  std::int32_t ExhaustShot = -1; // "ge_ausf"
  std::int32_t Gate = -1;        // race types 3, 4, 5 and 9 only
  std::int32_t Metal[2] = {-1, -1};  // low, high
  std::int32_t Dirt[2] = {-1, -1};
  std::int32_t Wood = -1;
  std::int32_t Pylon = -1, Barrier[2] = {-1, -1};
  std::int32_t Tick = -1, Beep = -1;  // the time limit's ticking
  std::int32_t Mission = -1;          // the mission's spoken text
};
extern RaceSampleSlotTable RaceSamples;

// The phrases the announcer says (files 0..46 and 77..85).
constexpr int kSpokenPhraseCount = 56;
int SpeechFileNumber(int phrase);

void LoadRaceSounds();
// Every sample index and voice the race sound holds becomes -1 (the sound
// system has freed the slots and stopped the voices).
void ForgetRaceSamples();
// The split-screen overlay texture LoadRaceSounds loads; null when none.
extern IDirect3DTexture9* SplitScreenOverlayTexture;

// Once per race frame after the views, once per replay frame.
void RaceSoundUpdate();

// Plays the gate sample at the gate's position (units) for a human driver.
void PlayGateSound(const Triple& position);
// Plays the burst sample ("Sounds\\rd_platz.wav") at a car's position (units).
void PlayTyreBurstSound(const Triple& position);
// The route path's start sample: the mission's spoken text, in the first
// frame of a target mission's camera flight (the path's clock still 0).
// Called by each view of the race frame before its camera moves the path on.
void StartRouteSample();

// The effects volume option (percent x 0.01).
float EffectsVolume();

// The class of a wheel's ground for the tyre sounds: 0 asphalt, 1 grass,
// 2 gravel, -1 none (off the ground or another class).
int WheelSoundClass(const CarRecord& car, int wheel);

// The announcer (RaceAnnouncer.cpp). Once per live race frame.
void UpdateRaceAnnouncer();
// The announcer's memory of a race: phrases said once, the destroy mission's
// state per car and the seconds until the next chatter.
extern std::uint32_t AnnouncedOnce;
extern std::uint8_t DestroyAnnounceState[kMaxCars];
extern float ChatterTimer;
// How the announcer speaks; PlaySpeech unless a test listens in. 1 when said.
extern int (*AnnouncerSpeech)(int phrase, CarRecord& car);
