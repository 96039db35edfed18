// Stunt, overtaking and crash-replay events of a car.
#pragma once

struct CarRecord;

// Forgets every running stunt event of the car (race start).
void ClearStuntEvents(CarRecord& car);
