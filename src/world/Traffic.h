// The ambient traffic as the cars and the race reach it.
//
// Minimal form: no traffic vehicles exist yet; InitTraffic has nothing to
// place. The traffic's own loading, placement and driving fill these.
#pragma once
#include <cstdint>

// Vehicles created for the race and the most the settings allow.
extern std::int32_t TrafficVehicleCount;
extern std::int32_t TrafficVehicleLimit;

// Takes every vehicle off the road and places them again (reset flag as the
// traffic's loader and the race's restart pass it). Nothing without vehicles.
void InitTraffic(int reset);

// The traffic vehicles' blob shadows near the camera, from the scenario draw.
void DrawTrafficShadows();
