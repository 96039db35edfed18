// The race session while no race engine exists: nothing is ever loaded. A
// "LoadEngine" builds the set-up as the real command does and then fails the
// way a failed load fails: the next race frame unloads and hands the page
// "BadDisc" to the front end, which tells the player and returns to its menu.
#include "race/RaceSession.h"

#include "race/EngineWords.h"

#include "system/Log.h"
#include "system/Utilities.h"

RaceSessionRecord RaceSession;
std::int32_t CurrentRaceType = 0;

void UnloadRaceSession() { RaceSession.EngineFree.store(1, std::memory_order_release); }
void UnloadReplaySession() { RaceSession.EngineFree.store(1, std::memory_order_release); }

namespace {

void LoadEngineWithoutRace() {
  if (!RaceSession.EngineFree) return;
  RaceSession.EngineFree = 0;
  BuildRaceSetup();
  DebugWrite(kStyleGeneral, "LoadEngine: no race engine\n");
  // A loader that fails at once: the frame driver closes it and reports.
  RaceSession.LoadFailed.store(1, std::memory_order_release);
  RaceSession.LoaderThread = plat::StartThread([] {});
}

}  // namespace

// The engine commands that work without a race engine come from the word
// table; the race commands wait for the race engine.
int ExecEngine(const char* command) {
  if (!command) return 0;
  if (const EngineWord* word = FindEngineWord(command))
    word->Run();
  else if (EqualNoCase(command, "LoadEngine"))
    LoadEngineWithoutRace();
  else
    DebugWrite(kStyleGeneral, "ExecEngine: no race engine: ", command, "\n");
  return 0;
}
