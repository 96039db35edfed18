// The referee, stunts and trigger reactions while they do not exist yet.
#include "race/rules/Referee.h"
#include "race/rules/StuntEvents.h"
#include "race/rules/TriggerReactions.h"

void Referee(CarRecord&) {}
void UpdateStuntScoring(CarRecord&) {}
void ApplyTriggerBoxes(CarRecord&) {}
void RefillBoost(CarRecord&) {}
void ClearStuntEvents(CarRecord&) {}
