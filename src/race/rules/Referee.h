// The referee's per-car rules that the laps and the start call.
#pragma once

struct CarRecord;

// Starts refilling the car's boost charge to the race's boost amount.
void RefillBoost(CarRecord& car);
