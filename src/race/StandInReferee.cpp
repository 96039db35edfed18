// The stunt scoring while it does not exist yet: nothing is scored.
#include "race/rules/StuntEvents.h"
#include "vehicles/Cars.h"

void UpdateStuntScoring(CarRecord&) {}
void ClearStuntEvents(CarRecord&) {}
