// The race's heads-up drawing while it does not exist: no goal marker.
#include "race/RaceState.h"

void DrawGoalMarker() {}
