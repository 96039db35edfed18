// Stunt, overtaking and crash-replay events.
#pragma once
struct CarRecord;

void UpdateStuntScoring(CarRecord& car);
