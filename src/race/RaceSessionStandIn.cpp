// The race session while no race engine exists: nothing is ever loaded. A
// "LoadEngine" builds the set-up as the real command does and then fails the
// way a failed load fails: the next race frame unloads and hands the page
// "BadDisc" to the front end, which tells the player and returns to its menu.
#include "race/RaceSession.h"

#include "race/EngineWords.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "input/FrontEndMessages.h"
#include "system/Log.h"
#include "system/Utilities.h"

RaceSessionRecord RaceSession;
std::uint8_t MouseLock = 0;
float RaceFrameTime = 0.05f;
std::int32_t ViewportCount = 1;

void ResetCheatKeys() {}

void UnloadRaceSession() { RaceSession.EngineFree = 1; }

namespace {

void LoadEngineWithoutRace() {
  if (!RaceSession.EngineFree) return;
  RaceSession.EngineFree = 0;
  BuildRaceSetup();
  DebugWrite(kStyleGeneral, "LoadEngine: no race engine\n");
  RaceSession.LoadFailed = 1;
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

void RunRaceFrame() {
  if (!RaceSession.LoadFailed) return;
  RaceSession.LoadFailed = 0;
  UnloadRaceSession();
  if (VGK::CQ_NDDataSet* dataSet = GetOptionDataSet()) {
    VGK::SetVariantString(VGK::GetCell(*dataSet, 3, 1, 2), "BadDisc");
    PostFrontEndEvent();
  }
}
