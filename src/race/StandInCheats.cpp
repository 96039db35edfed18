// The cheat codes while they do not exist: nothing to reset.
#include "race/RaceSession.h"

void ResetCheatKeys() {}
