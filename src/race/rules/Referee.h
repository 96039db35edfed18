// The referee: per-car rules, missions and penalties.
#pragma once
struct CarRecord;

void Referee(CarRecord& car);
// Starts refilling the car's boost charge to the race's boost amount.
void RefillBoost(CarRecord& car);
// Takes the car out of the race (wrecked); reason is the out reason kept
// for the results.
void DestroyCar(CarRecord& car, int reason);
