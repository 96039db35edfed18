// The replay player and the instant replay while they do not exist: nothing
// is marked, started or played.
#include "race/RaceState.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayPlayer.h"

void MarkInstantReplay(std::uint8_t, std::int32_t, float, float) {}
void CancelInstantReplay() {}
void SetCrashReplayKeys(const Triple&, const Triple&, const Triple&, const Triple&, float, float, int) {}
void ReplayFrame() {}
void UpdateInstantReplayTriggers() {}
