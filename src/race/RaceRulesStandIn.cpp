// The race's instant replay marker and boost sound while the race rules and
// the race sound do not exist yet: nothing is marked or played.
#include "race/RaceState.h"

void MarkInstantReplay(std::uint8_t, std::int32_t, float, float) {}
void PlayBoostSound(CarRecord&) {}
float ViewOverlayDuration = 2.0f;
