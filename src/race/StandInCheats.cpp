// The cheat codes while they do not exist yet: no sequence ever completes.
#include "race/CheatCodes.h"

void ResetCheatKeys() {}
bool MatchCheatKey(int, int, char) { return false; }
