// The race session as start-up, shutdown and the other subsystems see it.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/Thread.h"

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
  // The loading thread; closed by the frame driver once the load is over.
  plat::ThreadHandle LoaderThread;
  // Frames since the frame driver took over a finished load (0..2).
  std::int32_t FramesSinceLoad = 0;
};
extern RaceSessionRecord RaceSession;

// The race set-up block (RaceSetup, RaceSetupCopy, BuildRaceSetup).
#include "race/RaceSetup.h"

// The frame's globals (RaceFrameTime, ViewportCount, MouseLock, RunRaceFrame).
#include "race/RaceFrame.h"

// The race type taken at load.
extern std::int32_t CurrentRaceType;

void ResetCheatKeys();
// Unloads: both free whatever the session holds and set EngineFree.
void UnloadRaceSession();
void UnloadReplaySession();
int ExecEngine(const char* command);
