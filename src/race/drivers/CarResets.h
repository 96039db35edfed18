// The per-car rules that keep a race going: cars far off the road or marked
// for a reset are put back on the track, launch boxes move cars, soft walls
// hold human cars on the road, destroyed cars go up in a staged explosion;
// and the small per-car routines the rules, the countdown, the race sound
// and the HUD call (messages, radio caption, sounds, nearest track point).
#pragma once
#include "race/state/DriverState.h"
#include "system/Math3D.h"

#include <cstdint>

struct CarRecord;

void UpdateCarResets();
void UpdateTimedCarResets();
void ApplyTrackWalls(CarRecord& car);
void StartDestruction(CarRecord& car, float delay);
void UpdateDestruction(CarRecord& car);
void StopCarVoices(CarRecord& car);
// The car lies in water below its road: the water surface is above the
// bottom of its box and it is more than 15 units under its track point
// (along the point's up axis). A car in a pond beside the road cannot drive
// out, yet it is near the road; the simulation step counts its off-track
// time all the same, so it is put back instead of churning there until its
// engine fails.
bool InWaterBelowRoad(const CarRecord& car);
// Index of the nearest track point (the first on a tie); -1 without points.
int NearestTrackPoint(float x, float y, float z);
void SetCarMessage(CarRecord& car, const char* text);
void SetCarMessageLong(CarRecord& car, const char* text);
void SetRadioCaption(CarRecord& car, const char* stationName);
void PlayBoostSound(CarRecord& car);
void PlayCountdownBeep(CarRecord& car, int step);
void UpdateSirenSound(CarRecord& car);
void UpdateTimedCarSound(CarRecord& car);
// 1 when the phrase started, else 0.
int PlaySpeech(int phrase, CarRecord& car);

// The orientation a car is put down with at a waypoint; reversed turns it
// half a turn about the waypoint's up axis (the next waypoint lies behind).
Matrix3 WaypointResetOrientation(const Matrix3& waypoint, bool reversed);

// The race's reset values (ResetDelay, the reset key's countdown, is in
// race/state/DriverState.h).
extern std::uint8_t& TrackWallsOption;  // 1 on; the options' own value
// The test track flags of the race start: on the test track the cars are put
// back 50 units left of the centre line (right on track 17).
extern std::uint8_t TestTrackFlags[2];
// Set when the player's car jumps (a reset, a launch); the sound mixer and the
// replay player read and clear it.
extern std::uint8_t PositionJump;

// The race sound's sample slots these routines play (-1 none); the race sound
// loader fills them.
constexpr int kCountdownSteps = 4;
struct CarSoundSlotTable {
  std::int32_t Boost = -1;      // "Sounds\nb_einse.wav"
  std::int32_t Siren = -1;      // "Traffic\TRmotoren\Sirene.wav"
  std::int32_t Countdown[kCountdownSteps] = {-1, -1, -1, -1};
};
extern CarSoundSlotTable CarSoundSlots;
constexpr int kSpeechPhraseCount = 64;
struct SpeechPhraseRecord {
  std::int32_t Slot = -1;
  float Cooldown = 0;  // s, set when the phrase plays
  float Left = 0;      // s until it may play again
};
extern SpeechPhraseRecord SpeechPhrases[kSpeechPhraseCount];
extern float SpeechGap;            // s until any phrase may play; 15 after each
extern std::uint8_t SpeechOn;
extern float GlobalEffectVolume;   // 0..1
