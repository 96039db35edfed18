// The damage table while the wear model is not built: the defaults stay.
#include "race/rules/CarWear.h"

void LoadDamageParams() {}
