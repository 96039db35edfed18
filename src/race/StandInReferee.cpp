// The referee's functions the computer drivers and resets call, until the
// referee lands: the trigger boxes do nothing and a destroyed car only
// leaves the race.
#include "race/drivers/DriverState.h"
#include "race/rules/Referee.h"
#include "race/rules/TriggerReactions.h"
#include "vehicles/Cars.h"

void ApplyTriggerBoxes(CarRecord&) {}

void DestroyCar(CarRecord& car, int) {
  car.Ai.Eliminated = 1;
  car.Status |= kCarStatusOutOfRace;
}
