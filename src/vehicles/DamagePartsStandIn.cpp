// STAND-IN until the damage parts' update is built: parts stay attached.
#include "vehicles/DamageParts.h"
#include "vehicles/Trailers.h"

void UpdateDamageParts(DamagePartSet&, float, float, float) {}
void SelectBodyShape(TrailerInstance&, int) {}
