// What the areas below the race call of it: the effects the world, the
// vehicles and the physics spawn, the player controls' replay mark and boost
// sound, the crash contacts' fairness rule and crash feel, and the start-up's, the main
// loop's and the front end's calls into the race. The race fills the table at
// start-up (InstallRaceLinks, race/RaceLinks.h); until then every entry is a
// stand-in that does nothing, so a program without the race runs without it.
#pragma once
#include "race/state/RaceEffects.h"
#include "system/Math3D.h"

#include <cstdint>

struct CarRecord;

struct RaceLinksRecord {
  // The effect pools (race/effects/RaceEffects.h).
  void (*QueueFlare)(std::int16_t owner, int list, float x, float y, float z, float dx, float dy, float dz,
                     float size, std::uint32_t colour);
  void (*SpawnParticle)(float x, float y, float z, float vx, float vy, float vz, float size, float growth,
                        float lifetime, std::uint32_t colour, int kind);
  void (*EmitParticle)(const ParticleEmitter& emitter);
  void (*AddSkidSegment)(WheelSkidRecord& wheel);
  // The skid marks pass of the scenario draw.
  void (*DrawSkidMarks)(bool reuse);
  // Race type 17: the goal marker at the race's goal track point, drawn inside
  // the scenario's first pass; it brackets its own model drawing.
  void (*DrawGoalMarker)();
  // The player controls: the replay button's instant replay (all zero) and
  // the boost's sound.
  void (*MarkInstantReplay)(std::uint8_t force, std::int32_t cameraMode, float start, float delay);
  void (*PlayBoostSound)(CarRecord& car);
  // The crash contacts: who ran into whom in a contact between two cars.
  void (*ClassifyCarHit)(CarRecord& a, CarRecord& b, const Triple& vB, const Triple& vA, float s);
  // The start-up: the cheat keys' matching state.
  void (*ResetCheatKeys)();
  // The end of the main loop: the race session still loaded is unloaded.
  void (*UnloadRaceSession)();
  // The front end's "ExecEngine" script command.
  int (*ExecEngine)(const char* command);
  // The crash contacts: a car crashed at impact speed s (m/s); the race
  // shakes its player's pad and kicks its camera.
  void (*FeelCrash)(CarRecord& car, float s);
};
extern RaceLinksRecord RaceLinks;
