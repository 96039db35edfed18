// The frame driver, cameras and pages while the real ones are not linked: a
// finished load is handed over and reported to the front end ("LoadReadyRace",
// "LoadReadyReplay", or "BadDisc" after a failed load, which is unloaded), but
// no race frame runs.
#include "race/RaceCameras.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/RaceState.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "input/FrontEndMessages.h"

float RaceFrameTime = 0.05f;
std::int32_t ViewportCount = 1;
std::uint8_t MouseLock = 0;
std::uint8_t MenuOpen = 0;
std::uint8_t AttractMode = 0;
float RunClock = 0.0f;
float& AnimClock = AnimationClock;
RaceFrameTimerRecord RaceFrameTimer;
float MenuIdleTime = 0.0f;

void ViewportLayout() { ViewportCount = 1; }

namespace {

void RaisePage(const char* page) {
  if (VGK::CQ_NDDataSet* dataSet = GetOptionDataSet()) {
    VGK::SetVariantString(VGK::GetCell(*dataSet, 3, 1, 2), page);
    PostFrontEndEvent();
  }
}

}  // namespace

void RunRaceFrame() {
  RaceSessionRecord& s = RaceSession;
  if (s.Loading.load(std::memory_order_acquire)) return;
  if (s.LoadFailed.load(std::memory_order_acquire)) {
    if (!s.LoaderThread) return;
    plat::WaitForThread(s.LoaderThread, 0xFFFFFFFF);
    s.LoaderThread.reset();
    if (s.ReplayMode.load(std::memory_order_acquire) == 0)
      UnloadRaceSession();
    else
      UnloadReplaySession();
    RaisePage("BadDisc");
    return;
  }
  if (!s.Running.load(std::memory_order_acquire)) return;
  if (s.LoaderThread) {
    plat::WaitForThread(s.LoaderThread, 0xFFFFFFFF);
    s.LoaderThread.reset();
    s.FramesSinceLoad = 0;
    RaisePage(s.ReplayMode.load(std::memory_order_acquire) == 0 ? "LoadReadyRace" : "LoadReadyReplay");
  }
}
