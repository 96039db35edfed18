// The race session while no race engine exists: nothing is ever loaded, so
// unloading only marks the engine free and every engine command is ignored.
#include "race/RaceSession.h"

#include "race/EngineWords.h"

#include "system/Log.h"

RaceSessionRecord RaceSession;
std::uint8_t MouseLock = 0;
float RaceFrameTime = 0.05f;
std::int32_t ViewportCount = 1;

void ResetCheatKeys() {}

void UnloadRaceSession() { RaceSession.EngineFree = 1; }

// The engine commands that work without a race engine come from the word
// table; the race commands wait for the race engine.
int ExecEngine(const char* command) {
  if (!command) return 0;
  if (const EngineWord* word = FindEngineWord(command))
    word->Run();
  else
    DebugWrite(kStyleGeneral, "ExecEngine: no race engine: ", command, "\n");
  return 0;
}

void RunRaceFrame() {}
