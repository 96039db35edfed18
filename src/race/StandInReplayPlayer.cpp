// The replay player and the instant replay while they do not exist: nothing
// is marked or played.
#include "race/RaceState.h"

void MarkInstantReplay(std::uint8_t, std::int32_t, float, float) {}
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayPlayer.h"

void ReplayFrame() {}
void UpdateInstantReplayTriggers() {}
