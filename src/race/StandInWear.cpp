// The damage table and the wear model while they are not built: the defaults
// stay and the cars do not wear.
#include "race/rules/CarWear.h"

void LoadDamageParams() {}
void UpdateCarWear(CarRecord&) {}
