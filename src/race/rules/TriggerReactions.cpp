#include "race/rules/TriggerReactions.h"

#include "vehicles/Cars.h"

void ApplyTriggerBoxes(CarRecord&) {}
void RepairCarWear(CarRecord&) {}
