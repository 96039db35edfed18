// A player's controller port turned into the driving inputs of the player's
// car, once per simulation step before UpdateDriveForces.
#pragma once

struct CarRecord;

// Action numbers of the port's action bits that the car reads.
enum CarAction : int {
  kActionBoostOrGearUp = 0,  // a tap shifts up, a hold of more than 0.5 s fires the boost
  kActionGearDown = 1,
  kActionView = 2,
  kActionLookBack = 3,
  kActionOverlay = 4,
  kActionHorn = 5,
  kActionBoost = 6,
  kActionHandBrake = 7,
  kActionLights = 23,
  kActionIndicatorLeft = 24,
  kActionIndicatorRight = 25,
  kActionHazard = 26,
  kActionBeacons = 27,
  kActionTwentyEight = 28,
  kActionReplay = 29,
};

// Reads the car's port (CarRecord::InputPort) and sets look-back, horn,
// lights, indicators, beacons, view, steering target, gear, boost, hand
// brake, reverse state, throttle and brake, starts the car's reset countdown
// (ResetDelay) on a press of the reset key, then moves the steering
// (SteeringGeometry). A car without a port only gets its siren bit cleared
// and its computer grip factor reset. With viewOnly only the look-back,
// horn, lights, indicators, beacons and view are handled.
void ApplyPlayerControls(CarRecord& car, bool viewOnly);
// The same with an explicit step length in place of RaceFrameTime.
void ApplyPlayerControls(CarRecord& car, bool viewOnly, float dt);
// The same for a frame of dt seconds that the simulation runs in steps, the
// first of them stepDt long. The buttons, gears, boost, views and the reset
// key are the frame's; the port's steer, accelerate and brake move toward
// the keys' targets by the step's share of their ramp (RampPortControls),
// and the steering target, the throttle, the brake and the steering's move
// are the step's. StepPlayerControls does the step's part for each further
// step (the pedals left alone unless `pedals`: the driving assist holds them).
void ApplyPlayerControls(CarRecord& car, bool viewOnly, float dt, float stepDt);
void StepPlayerControls(CarRecord& car, float dt, bool pedals);
