// STAND-IN until the car shadows exist: no shadows are drawn.
#include "vehicles/CarShadows.h"

void DrawCarShadows() {}
