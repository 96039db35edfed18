// The referee: per-car rules, missions and penalties.
#pragma once
struct CarRecord;

void Referee(CarRecord& car);
// Race type 16: the timer that hands the contact over to the next car.
void UpdateCarSwitchTimer();
