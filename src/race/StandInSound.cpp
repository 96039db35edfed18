// The race sound's entries while the race sound is not built: silence.
#include "race/sound/RaceSound.h"

void PlayGateSound(const Triple&) {}
std::uint32_t AnnouncedOnce = 0;
std::int32_t DestroyAnnounceState = 0;
float ChatterTimer = 20.0f;
