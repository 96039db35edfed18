// The race frame's shared values: the frame time, the viewports, the pause
// and attract states and the watched car that the areas below the race read.
// The race frame (race/RaceFrame.h) writes them; main thread only.
#pragma once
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
// The car whose track zones are highlighted this frame (-1 none).
extern std::int32_t HighlightedZoneCar;
