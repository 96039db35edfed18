// STAND-IN until the scenario's light queries are built: every point is in the sun.
#include "world/ShadowMapShade.h"

bool ShadowMapShade(float, float, float) { return false; }
