// The replay player while it does not exist: nothing is played.
#include "race/RaceState.h"
#include "race/replay/ReplayPlayer.h"

void ReplayFrame() {}
void UpdateReplayState() {}
