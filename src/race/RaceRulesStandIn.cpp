// The race's instant replay marker while the race rules and
// the race sound do not exist yet: nothing is marked.
#include "race/RaceState.h"

void MarkInstantReplay(std::uint8_t, std::int32_t, float, float) {}
float ViewOverlayDuration = 2.0f;
