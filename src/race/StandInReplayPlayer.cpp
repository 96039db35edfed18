// The instant replay's cancel while the replay player does not exist yet.
#include "race/replay/InstantReplay.h"

void CancelInstantReplay() {}
