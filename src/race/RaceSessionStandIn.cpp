// The race session while no race engine exists: nothing is ever loaded, so
// unloading only marks the engine free and every engine command is ignored.
#include "race/RaceSession.h"

#include "system/Log.h"

RaceSessionRecord RaceSession;
std::uint8_t MouseLock = 0;
float RaceFrameTime = 0.05f;
std::int32_t ViewportCount = 1;

void ResetCheatKeys() {}

void UnloadRaceSession() { RaceSession.EngineFree = 1; }

int ExecEngine(const char* command) {
  DebugWrite(kStyleGeneral, "ExecEngine: no race engine: ", command ? command : "", "\n");
  return 0;
}
