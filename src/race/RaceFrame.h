// The race frame driver: the front end's 3D viewer calls RunRaceFrame once per
// front-end frame; it watches the race session, hands a finished load over to
// the main thread and runs one race or replay frame.
#pragma once
#include <cstdint>

// dt of the current frame in seconds, read by every per-frame race routine.
extern float RaceFrameTime;
// Viewports of the race view (1 unless split screen); set by ViewportLayout.
extern std::int32_t ViewportCount;
// The race's cursor lock: while set the window keeps the cursor where it was.
extern std::uint8_t MouseLock;
// The in-race menu is open: no simulation.
extern std::uint8_t MenuOpen;
// The menu has been idle for 5 s: every car computer-driven, the attract camera.
extern std::uint8_t AttractMode;
// Seconds of race frames with the menu closed (compared with TimeLimit).
extern float RunClock;
// Seconds of simulated frames: the landed AnimationClock under its frame name.
extern float& AnimClock;

// timeGetTime of the previous frame and the previous frame's interval (ms).
struct RaceFrameTimerRecord {
  std::uint32_t LastTime = 0;
  std::uint32_t PreviousInterval = 20;
};
extern RaceFrameTimerRecord RaceFrameTimer;

// One race or replay frame inside the front end's frame; nothing while no
// race or replay is loading or running.
void RunRaceFrame();
