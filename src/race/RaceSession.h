// The race session as start-up, shutdown and the other subsystems see it.
#pragma once
#include <atomic>
#include <cstdint>

// Session flags. The loader threads, the frame driver and shutdown share them
// without locks, so they are atomics; the loader writes Loading = 0 and
// Running = 1 last.
struct RaceSessionRecord {
  std::atomic<std::uint8_t> Loading{0};
  std::atomic<std::uint8_t> Running{0};
  std::atomic<std::uint8_t> LoadFailed{0};
  std::atomic<std::uint8_t> EndEventSent{0};
  // 0 race, 1 replay. The one truth of the replay flag: the global ReplayMode
  // of race/RaceState.h refers to it.
  std::atomic<std::uint8_t> ReplayMode{0};
  std::atomic<std::uint8_t> EngineFree{1};  // 1 while no race engine is loaded
};
extern RaceSessionRecord RaceSession;

// The race set-up block (RaceSetup, RaceSetupCopy, BuildRaceSetup).
#include "race/RaceSetup.h"

// The race's cursor lock: while set the window keeps the cursor where it was.
extern std::uint8_t MouseLock;
// Frame time in seconds of the last race, replay or car-viewer frame.
extern float RaceFrameTime;
// Viewports of the race view (1 unless split screen); the particle table
// shares its capacity among them.
extern std::int32_t ViewportCount;

void ResetCheatKeys();
void UnloadRaceSession();
int ExecEngine(const char* command);
// One race or replay frame inside the front end's frame; nothing while no
// race or replay is loading or running.
void RunRaceFrame();
