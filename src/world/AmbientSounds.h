// The scenario's own sounds and motion: positioned sources that loop while
// the camera is near or fire one-shots at random intervals, and moving
// objects travelling along closed paths with their looping voices.
//
//   LoadRaceSounds:  LoadTexChunkSounds(); LoadAmbientSounds(); LoadMovingObjectSounds();
//   race frame:      UpdateMovingObjects(); ... AmbientSounds();
#pragma once
#include "system/Math3D.h"
#include "world/Scenario.h"

// The sound calls this code makes; tests swap in their own.
struct AmbientSoundCalls {
  int (*LoadSample)(const char* path, int kind);
  int (*StartVoice)(int slot, int flags, int kind);
  void (*StopVoice)(int voice);
  void (*SetVoiceRadius)(int voice, float radius);
  void (*SetVoicePitch)(int voice, float factor);
  void (*SetVoicePosition)(int voice, float x, float y, float z);
  void (*SetVoiceVolume)(int voice, float volume);
};
extern AmbientSoundCalls AmbientSound;
AmbientSoundCalls DefaultAmbientSoundCalls();

// Where ambient levels are heard from (the current camera unless set).
Triple AmbientListenerPosition();

void LoadTexChunkSounds();
void LoadAmbientSounds();
void LoadMovingObjectSounds();

void AmbientSounds();
void UpdateMovingObjects();

// Path queries of moving object `index` at parameter t (in path points).
// A path without points, or with points outside the stored block, gives
// false and leaves the outputs alone.
bool MovingObjectPathPoint(int index, float t, Triple& out);
bool MovingObjectPathSpeed(int index, float t, float& speed, float& spinRate);
