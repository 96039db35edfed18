// The race's sound: its samples, engine voices, speech and the split-screen
// overlay that the race sound loads with them.
#pragma once
#include "platform/D3D9.h"

void LoadRaceSounds();
// Every sample index the race sound holds becomes -1 (the sound system has
// freed the slots).
void ForgetRaceSamples();
// The split-screen overlay texture LoadRaceSounds loads; null when none.
extern IDirect3DTexture9* SplitScreenOverlayTexture;

// Once per race frame after the views, once per replay frame.
void RaceSoundUpdate();
