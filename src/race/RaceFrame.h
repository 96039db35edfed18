// The race frame: once per front-end frame RunRaceFrame watches the race
// session, hands a finished load over to the main thread, works out the
// frame time and runs one race frame (RaceFrame) or one replay frame.
// RaceFrame takes the in-race input, advances the simulation by one
// SimulateRaceStep unless paused, and draws every view.
//
//   RunRaceFrame();   // the front end's 3D viewer, between clear and menus
//
// Main thread only; the session flags are the only values shared with the
// loader threads. The frame's shared values (RaceFrameTime, ViewportCount,
// MenuOpen, ...) live in race/state/RaceFrame.h.
#pragma once
#include "platform/Win32Types.h"
#include "race/state/RaceFrame.h"

#include <cstdint>

void RunRaceFrame();
void RaceFrame();
void SimulateRaceStep();
// The simulation's sub-steps: the longest one, and the most a frame takes
// (the frame time's cap of 0.2 s in steps of 1/60 s).
constexpr float kMaxPhysicsSubStep = 1.0f / 60.0f;
constexpr int kMaxPhysicsSubSteps = 12;
// How many equal sub-steps of at most kMaxPhysicsSubStep a frame of dt
// seconds takes (1..kMaxPhysicsSubSteps).
int PhysicsSubSteps(float dt);

// The parts of the simulation step, in the order the step runs them (the
// per-car loop after the physics alternates wheel contacts and rules).
enum RaceStepPhase : int {
  kStepPhaseControls = 0,   // footprints, controls and the computer drivers
  kStepPhaseDriveForces,    // drive forces
  kStepPhaseTraffic,        // the traffic before and after the physics
  kStepPhasePhysics,        // the car bodies and the physics step
  kStepPhaseWheelContacts,  // wheel contacts, surface and skid effects
  kStepPhaseRules,          // the race rules, per car and over all cars
  kStepPhaseEffects,        // replay triggers, effects, loose objects, trailers
  kStepPhaseCount
};
// Told at the start of every part of SimulateRaceStep when set (a profiling
// hook for the benchmarks; null in the game, where it costs one test a part).
extern void (*RaceStepPhaseHook)(int phase);

// The frame-time rule on its own: advances the timer to `now` and gives
// RaceFrameTime (the mean of the last two intervals, at most 0.2 s, at
// most 0.03 s in the first two frames after a load).
float AdvanceRaceFrameTime(DWORD now);
// The frame timer and the frame count as a load leaves them (now, 20 ms).
void ResetRaceFrameTimer(DWORD now);
// The controller check: the lost player slot, or -1 when every player's
// device works (or "ScanTracks" armed the check).
int LostControllerSlot();
// The controller check with its page; true when a page was raised.
bool RunControllerCheck();
// Tyre stress of a car from its wheel forces (0..1).
float TyreStressOf(int car);
// The three draw sway values of a car.
void ComputeCarSway(int car, float out[3]);
// Every race frame value back to its state at a load.
void ResetRaceFrameState();
