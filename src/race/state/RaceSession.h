// The race session's flags and the copies it takes at load: what the areas
// below the race read of the session. Loading and unloading are the race's
// own (race/RaceSession.h).
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/Thread.h"

// Session flags. The loader threads, the car viewer's loading thread, the
// frame driver and the unloads share them without locks, so they are atomics:
// stored with release and read with acquire order, so that a thread that sees
// Running set (or Loading clear) also sees everything the loader built.
struct RaceSessionRecord {
  std::atomic<std::uint8_t> Loading{0};
  std::atomic<std::uint8_t> Running{0};
  std::atomic<std::uint8_t> LoadFailed{0};
  std::atomic<std::uint8_t> EndEventSent{0};
  // 0 race, 1 replay. The one truth of the replay flag: the global ReplayMode
  // of race/state/RaceState.h refers to it.
  std::atomic<std::uint8_t> ReplayMode{0};
  std::atomic<std::uint8_t> EngineFree{1};  // 1 while no race engine is loaded
  // The loading thread; closed by the frame driver once the load is over.
  plat::ThreadHandle LoaderThread;
  // Frames since the frame driver took over a finished load.
  std::int32_t FramesSinceLoad = 0;
  // 1 while a demo replay started by "LoadReplay" is loaded.
  std::uint8_t DemoReplay = 0;
};
extern RaceSessionRecord RaceSession;
// Per controller port the timeGetTime value at which its rumble ends (0 none):
// RumbleTimers of race/EngineWords.h.

// The race set-up block (RaceSetup, RaceSetupCopy).
#include "race/state/RaceSetup.h"
// The frame's shared values (RaceFrameTime, ViewportCount, MouseLock, MenuOpen, ...).
#include "race/state/RaceFrame.h"
// The race's standard model indices, which the vehicles and the world draw.
#include "race/state/RaceModels.h"

// Copies the session takes at load: the player's car (PlayerCarIndex of
// race/state/RaceState.h under its session name), the race type and the weather.
extern std::int32_t& PlayerCar;
extern std::int32_t CurrentRaceType;
extern std::int32_t CurrentWeatherKind;

// Recorded model number -> model index of this session, for the replay streams.
extern std::uint8_t ReplayModelMap[256];
