// The race frame: once per front-end frame RunRaceFrame watches the race
// session, hands a finished load over to the main thread, works out the
// frame time and runs one race frame (RaceFrame) or one replay frame.
// RaceFrame takes the in-race input, advances the simulation by one
// SimulateRaceStep unless paused, and draws every view.
//
//   RunRaceFrame();   // the front end's 3D viewer, between clear and menus
//
// Main thread only; the session flags are the only values shared with the
// loader threads.
#pragma once
#include "platform/Win32Types.h"

#include <cstdint>

// dt of the current frame in seconds, read by every per-frame race routine.
extern float RaceFrameTime;
// dt of the previous frame.
extern float PrevRaceFrameTime;
// Viewports of the race view (1 unless split screen); set by ViewportLayout.
extern std::int32_t ViewportCount;
// The race's cursor lock: while set the window keeps the cursor where it was.
extern std::uint8_t MouseLock;
// timeGetTime of the previous frame and the previous frame's interval (ms);
// a load sets them to now and 20 ms. The first two frames after a load
// (RaceSession.FramesSinceLoad 0..2) are cut to 0.03 s.
struct RaceFrameTimerRecord {
  std::uint32_t LastTime = 0;
  std::uint32_t PreviousInterval = 20;
};
extern RaceFrameTimerRecord RaceFrameTimer;
// Seconds of race frames with the menu closed (compared with TimeLimit).
extern float RunClock;
// Seconds of simulated frames: the scenery's and models' animation clock.
extern float& AnimClock;
// The in-race menu is open: no simulation unless attract mode runs. It is
// the race's one pause byte, the replay player's pause as well: opening a
// replay pauses it, and the frame state's reset at the end of a replay load
// or the start of the replay after a race sets it playing.
extern std::uint8_t& MenuOpen;
// The world is frozen and the free pause camera runs.
extern std::uint8_t PauseCamera;
// The menu has been idle for 5 s: every car computer-driven, the camera jumps.
extern std::uint8_t AttractMode;
// Seconds until the attract camera jumps to another car.
extern float AttractCountdown;
// The cameras jump instead of easing.
extern std::uint8_t CameraCut;
// 0.5 after a load; counts down while not negative; the controller check
// runs once it is negative.
extern float PortCheckDelay;
// The car the current camera follows (the car index the vehicles read).
extern std::int32_t& WatchedCar;
// Set for the frame when the rear-view mirror view is drawn.
extern std::uint8_t RearViewPass;
// The kind of the frame just run: 0 race, 1 replay.
extern std::uint8_t LastFrameKind;
// The player's car has left the race (every car in split screen).
extern std::uint8_t PlayerOut;
// Set by the heads-up display to suppress the next-waypoint arrow for a frame.
extern std::uint8_t SuppressWaypointArrow;
// Shows every car's chase camera state as if reset (debug switch).
extern std::uint8_t ShowAllCars;
// The car whose track zones are highlighted this frame (-1 none).
extern std::int32_t HighlightedZoneCar;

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
