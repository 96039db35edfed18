// The referee's rules while they are not built: no boost refill, no stunts.
#include "race/rules/Referee.h"
#include "race/rules/StuntEvents.h"

void RefillBoost(CarRecord&) {}
void ClearStuntEvents(CarRecord&) {}
