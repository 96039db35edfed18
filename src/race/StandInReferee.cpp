// The referee, stunts and trigger reactions while they do not exist yet:
// nothing is judged, and a destroyed car only leaves the race.
#include "race/drivers/DriverState.h"
#include "race/rules/Referee.h"
#include "race/rules/StuntEvents.h"
#include "race/rules/TriggerReactions.h"
#include "vehicles/Cars.h"

void Referee(CarRecord&) {}
void UpdateStuntScoring(CarRecord&) {}
void ApplyTriggerBoxes(CarRecord&) {}
void RefillBoost(CarRecord&) {}
void ClearStuntEvents(CarRecord&) {}

void DestroyCar(CarRecord& car, bool) {
  car.Ai.Eliminated = 1;
  car.Status |= kCarStatusOutOfRace;
}
