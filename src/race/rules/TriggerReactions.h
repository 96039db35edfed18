// What the race does when a car drives through a trigger box.
#pragma once
struct CarRecord;

// Runs the reactions of every trigger box the car is in (after it was put
// somewhere new: a reset, a launch).
void ApplyTriggerBoxes(CarRecord& car);
