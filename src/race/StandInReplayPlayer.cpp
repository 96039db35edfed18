// The instant replay while it does not exist: nothing is marked.
#include "race/RaceState.h"

void MarkInstantReplay(std::uint8_t, std::int32_t, float, float) {}
