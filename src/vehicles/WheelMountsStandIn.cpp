// STAND-INS until the wheel contacts and suspension nodes land: they do
// nothing. Delete in favour of the real functions.
#include "vehicles/WheelMounts.h"

void UpdateWheelContacts(CarRecord&) {}
void UpdateSuspensionNodes(CarRecord&) {}
