// The race's sound: its samples, engine voices, speech and the split-screen
// overlay that the race sound loads with them.
#pragma once
#include "platform/D3D9.h"
#include "system/Math3D.h"

#include <cstdint>

void LoadRaceSounds();
// Every sample index the race sound holds becomes -1 (the sound system has
// freed the slots).
void ForgetRaceSamples();
// The split-screen overlay texture LoadRaceSounds loads; null when none.
extern IDirect3DTexture9* SplitScreenOverlayTexture;

// Once per race frame after the views, once per replay frame.
void RaceSoundUpdate();

// Plays the gate sample at the gate's position (units) for a human driver.
void PlayGateSound(const Triple& position);
// Plays the burst sample ("Sounds\\rd_platz.wav") at a car's position (units).
void PlayTyreBurstSound(const Triple& position);

// The announcer's memory of a race: phrases said once, the destroy mission's
// state and the seconds until the next chatter.
extern std::uint32_t AnnouncedOnce;
extern std::int32_t DestroyAnnounceState;
extern float ChatterTimer;
