// STAND-IN until the car records carry their track position: the route path
// starts from the first track point.
#include "vehicles/RoutePath.h"

int PlayerCarTrackPoint() { return 0; }
