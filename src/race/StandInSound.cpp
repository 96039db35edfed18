// The race sound while it does not exist: no race samples, no overlay, no
// boost sound.
#include "race/RaceState.h"
#include "race/sound/RaceSound.h"

IDirect3DTexture9* SplitScreenOverlayTexture = nullptr;
void LoadRaceSounds() {}
void ForgetRaceSamples() {}
void RaceSoundUpdate() {}
void PlayGateSound(const Triple&) {}
void PlayTyreBurstSound(const Triple&) {}
std::uint32_t AnnouncedOnce = 0;
std::int32_t DestroyAnnounceState = 0;
float ChatterTimer = 20.0f;
