// Stunt, overtaking and crash-replay events.
#pragma once
struct CarRecord;

void UpdateStuntScoring(CarRecord& car);
// Forgets every running stunt event of the car (race start).
void ClearStuntEvents(CarRecord& car);
