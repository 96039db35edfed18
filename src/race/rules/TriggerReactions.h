// What the race does when a car drives through a trigger box: reset zones
// and points, repair and boost stations, launch and destroy zones, dirt, and
// the flags the mission rules test.
//
//   ApplyTriggerBoxes(Cars[i]);   // every car, every step; again after a reset or a launch
#pragma once
struct CarRecord;

// Runs the reactions of every trigger box of the race's track that holds the
// car's position, in list order.
void ApplyTriggerBoxes(CarRecord& car);
// The repair of a repair station: the car's model and handling back, the
// burst tyres, broken gears, engine heat and brake temperature reset.
void RepairCarWear(CarRecord& car);
