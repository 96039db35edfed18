// STAND-IN until the traffic's drawing exists: no blob shadows are drawn.
#include "world/Traffic.h"

void DrawTrafficShadows() {}
