// The referee, stunts and trigger reactions while they do not exist yet:
// nothing is judged, and a destroyed car only leaves the race.
#include "race/drivers/DriverState.h"
#include "race/rules/Referee.h"
#include "race/rules/TriggerReactions.h"
#include "vehicles/Cars.h"

void Referee(CarRecord&) {}
void ApplyTriggerBoxes(CarRecord&) {}
void RefillBoost(CarRecord&) {}

void DestroyCar(CarRecord& car, int) {
  car.Ai.Eliminated = 1;
  car.Status |= kCarStatusOutOfRace;
}
