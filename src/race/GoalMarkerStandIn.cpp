// The goal marker of race type 17 while the race's heads-up drawing does not
// exist yet: nothing is drawn.
#include "race/RaceState.h"

void DrawGoalMarker() {}
