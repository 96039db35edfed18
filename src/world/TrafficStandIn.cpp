// STAND-IN until the traffic is built: a race without traffic vehicles.
#include "world/Traffic.h"

std::int32_t TrafficVehicleCount = 0;
std::int32_t TrafficVehicleLimit = 0;

void InitTraffic(int) {}
void TrafficVehicleHit(TrafficVehicle&, float) {}
