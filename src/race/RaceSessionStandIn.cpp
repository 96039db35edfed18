// The race session while no race engine exists: nothing is ever loaded, so
// unloading only marks the engine free and every engine command is ignored.
#include "race/RaceSession.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/video/CKAVVideo.h"
#include "input/Controllers.h"
#include "platform/Path.h"
#include "sound/MusicThread.h"
#include "system/Log.h"

#include <string>

RaceSessionRecord RaceSession;
std::uint8_t MouseLock = 0;
float RaceFrameTime = 0.05f;
std::int32_t ViewportCount = 1;

void ResetCheatKeys() {}

void UnloadRaceSession() { RaceSession.EngineFree = 1; }

namespace {

VGK::CNDVariant& EngineCell(int table, int column, int row) {
  VGK::CQ_NDDataSet* ds = GetOptionDataSet();
  return ds ? VGK::GetCell(*ds, table, row, column) : VGK::EmptyVariant();
}

// The port of the controller set-up page (table 64, column 1, row 1), -1 outside 1..4.
int SetupPort() {
  const int p = VGK::VariantToInt(EngineCell(64, 1, 1)) - 1;
  return p >= 0 && p < 4 ? p : -1;
}

bool SameWord(const char* a, const char* b) { return plat::EqualsNoCase(a, b); }

}  // namespace

// The engine commands that work without a race engine: music, volumes,
// controller ports and the full-screen video. The race commands wait for it.
int ExecEngine(const char* command) {
  if (!command) return 0;
  if (SameWord(command, "SavePortInfos")) {
    if (const int p = SetupPort(); p >= 0) {
      CopyEditToLive(p);
      SaveControllerMapping(p);
    }
  } else if (SameWord(command, "DefaultPortInfos")) {
    if (const int p = SetupPort(); p >= 0) CreateDefaultMapping(p, true);
  } else if (SameWord(command, "ConfigPort")) {
    const int p = SetupPort();
    const int action = VGK::VariantToInt(EngineCell(3, 1, 14)) - 2;
    if (p >= 0 && IsPortConnected(p) && action >= 0 && action < 32 && !WaitForControllerInput(p, action))
      VGK::SetVariantInt(EngineCell(3, 1, 15), 1);
  } else if (SameWord(command, "GetPortInfos")) {
    if (const int p = SetupPort(); p >= 0) CopyLiveToEdit(p);
  } else if (SameWord(command, "Rumble")) {
    LoadOptionsFromDataset();
  } else if (SameWord(command, "SoundVolume")) {
    ApplyVolumeOptions();
  } else if (SameWord(command, "CacheMusicReady")) {
    VGK::SetVariantInt(EngineCell(3, 1, 1), 1);
  } else if (SameWord(command, "StartPlayList")) {
    StartPlayListCommand();
  } else if (SameWord(command, "StopMusic")) {
    StopMusicCommand();
  } else if (SameWord(command, "PlayTrack")) {
    PlayTrackCommand();
  } else if (SameWord(command, "PlayVideo")) {
    const int v = VGK::VariantToInt(EngineCell(3, 1, 11));
    const std::string name = VGK::VariantToText(EngineCell(99, 1, v));
    const bool crop = VGK::VariantToInt(EngineCell(99, 2, v)) == 1;
    VGK::SetVariantInt(EngineCell(3, 1, 12), PlayFullScreenVideo(name.c_str(), crop) ? 0 : 1);
  } else {
    DebugWrite(kStyleGeneral, "ExecEngine: no race engine: ", command, "\n");
  }
  return 0;
}

void RunRaceFrame() {}
