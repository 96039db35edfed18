// What the race does when a car drives through a trigger box.
#pragma once
struct CarRecord;

void ApplyTriggerBoxes(CarRecord& car);
