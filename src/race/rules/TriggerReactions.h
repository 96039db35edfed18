// What the trigger boxes do to a race car.
#pragma once

struct CarRecord;

// Runs the reactions of every trigger box the car is in (after it was put
// somewhere new: a reset, a launch).
void ApplyTriggerBoxes(CarRecord& car);
