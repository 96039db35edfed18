// Speed plan, pedals and steering of the computer drivers (and the driving assist).
#pragma once
#include <cstdint>

struct CarRecord;

// The driving assist of human drivers: 0 off, 1 and 2 its two strengths.
extern std::int32_t DrivingAssist;

// The car's footprint on the track, before the drivers run.
void UpdateCarFootprint(CarRecord& car);
// The largest ratio of the simulated speed to the allowed speed met ahead.
float PlanTrackAhead(CarRecord& car, bool assisted);
// Throttle and brake of the car.
void ControlAiPedals(CarRecord& car);
