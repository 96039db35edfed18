#include "race/DemoReplays.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "frontend/FrontEndData.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/WaterBump.h"
#include "platform/D3D9.h"
#include "platform/Thread.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/replay/ReplayRecorder.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "world/StreetNetwork.h"

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace content {

namespace {

constexpr float kStep = 0.04f;  // one recorded frame per step
const char* const kExtensions[] = {"rpy", "rps", "rpc", "rpp"};

struct DemoTrack {
  int trackRow;  // row of table 13 (1 the circuit, 2 the open track)
  std::uint32_t seed;
};
const DemoTrack kTracks[] = {{1, 4211}, {2, 4202}};

// The run folder as the current directory while the race loads from it.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) {
    std::error_code ec;
    before_ = std::filesystem::current_path(ec);
    std::filesystem::current_path(folder, ec);
    ok_ = !ec;
  }
  ~InFolder() {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
  }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path before_;
  bool ok_ = false;
};

// A hidden window and the game's device on it: the race loads its models
// into device buffers even though nothing is drawn here.
class HiddenDevice {
 public:
  HiddenDevice() {
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      // No display at all (a build machine): the offscreen driver.
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    }
    window_ = SDL_CreateWindow("makecontent", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) return;
    plat::gfx::SetFallbackWindow(window_);
    ConfigSettings.Xres = 64;
    ConfigSettings.Yres = 48;
    ConfigSettings.Windowed = 1;
    ConfigSettings.AntiAlias = 0;
    ConfigSettings.UseBackBuffers = 1;
    ConfigSettings.UseSwapMode = 0;
    ConfigSettings.TexRes = 0;
    GameWindow = nullptr;
    GraphicsDevice = GraphicsDeviceRecord{};
    ok_ = CreateGraphicsDevice();
  }
  ~HiddenDevice() {
    if (GraphicsDevice.Device) {
      ReleaseWaterBump();
      ReleaseGraphics();
      GraphicsDevice = GraphicsDeviceRecord{};
    }
    plat::gfx::SetFallbackWindow(nullptr);
    if (window_) SDL_DestroyWindow(window_);
  }
  bool ok() const { return ok_; }

 private:
  SDL_Window* window_ = nullptr;
  bool ok_ = false;
};

// The loader runs at once on this thread; every car is given to a computer driver.
plat::ThreadHandle LoadNowWithoutPlayers(void (*body)(void*), void* argument, int) {
  for (auto& slot : RaceSetup.CarSlots) slot = -1;
  RaceSetupCopy = RaceSetup;
  body(argument);
  return plat::StartThread([] {});
}

bool RecordOne(VGK::CQ_NDDataSet& data, const DemoTrack& track, int number) {
  VGK::SetCellInt(data, 20, 18, 1, track.trackRow);
  VGK::SetCellText(data, 3, 3, 2, VGK::GetCellText(data, 13, track.trackRow, 1));
  VGK::SetCellInt(data, 3, 3, 1, VGK::GetCellInt(data, 13, track.trackRow, 3));
  VGK::SetCellText(data, 3, 4, 2, "SingleRace");
  VGK::SetCellInt(data, 3, 20, 1, kRaceTypeRace);
  VGK::SetCellInt(data, 3, 5, 1, 6);   // racers
  VGK::SetCellInt(data, 3, 4, 1, 9);   // laps: the race is still on when the demo ends
  VGK::SetCellInt(data, 3, 21, 1, 100);  // traffic
  // Both generators seeded: two runs of makecontent write the same bytes.
  SetGameRandomState(track.seed);
  TrafficRandomState = track.seed;

  RaceSession.EngineFree = 1;
  RaceSession.LoadFailed = 0;
  const auto start = RaceSessionCalls.StartLoader;
  RaceSessionCalls.StartLoader = LoadNowWithoutPlayers;
  ExecEngine("LoadEngine");
  RaceSessionCalls.StartLoader = start;
  if (RaceSession.LoadFailed || !RaceSession.Running) {
    std::fprintf(stderr, "makecontent: the demo race on track %d did not load\n", track.trackRow);
    UnloadRaceSession();
    RaceSession.EngineFree = 1;
    return false;
  }
  // The load handed over as the race frame takes it, but with the fixed step
  // below instead of the clock (the same race on every run).
  if (RaceSession.LoaderThread) {
    plat::WaitForThread(RaceSession.LoaderThread, 0xFFFFFFFFu);
    RaceSession.LoaderThread.reset();
  }
  ResetRaceFrameState();
  // The start camera's flight is not recorded; a watcher's first key ends it.
  ClearRoutePath();
  // The race start's recording, unless the load has opened it already.
  if (!ReplayRecorder.Main) StartReplayRecording();
  bool ok = ReplayRecorder.Main != nullptr;
  const int steps = static_cast<int>(kDemoReplaySeconds / kStep);
  for (int i = 0; ok && i < steps; ++i) {
    RaceFrameTime = kStep;
    SimulateRaceStep();
    RecordReplayFrame();
    RunClock += kStep;
  }
  FinishReplayRecording();
  UnloadRaceSession();
  RaceSession.EngineFree = 1;
  if (!ok) {
    std::fprintf(stderr, "makecontent: the demo race on track %d was not recorded\n", track.trackRow);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories("Replays", ec);
  const auto cleanUp = [] {
    std::error_code ignored;
    for (const char* ext : kExtensions)
      for (const char* base : {"ReplayRec/last.", "ReplayRec/new."})
        std::filesystem::remove(std::string(base) + ext, ignored);
  };
  for (const char* ext : kExtensions) {
    const std::string from = std::string("ReplayRec/last.") + ext;
    const std::string to = "Replays/Replay" + std::to_string(number) + "." + ext;
    if (!std::filesystem::exists(from)) continue;  // a stream the race had nothing for
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "makecontent: %s: %s\n", to.c_str(), ec.message().c_str());
      cleanUp();
      return false;
    }
  }
  // The player's own last race is not part of the sample.
  cleanUp();
  return std::filesystem::exists("Replays/Replay" + std::to_string(number) + ".rpy");
}

}  // namespace

bool WriteDemoReplays(const std::string& folder) {
  InFolder in(folder);
  if (!in.ok()) return false;
  HiddenDevice device;
  if (!device.ok()) {
    std::fprintf(stderr, "makecontent: no graphics device for the demo races\n");
    return false;
  }
  VGK::CQ_NDDataSet data;
  BuildFrontEndDataSet(data);
  SetOptionDataSet(&data);
  SetCarDataSet(&data);
  bool ok = true;
  for (int i = 0; i < 2; ++i) ok = RecordOne(data, kTracks[i], i + 1) && ok;
  SetCarDataSet(nullptr);
  SetOptionDataSet(nullptr);
  return ok;
}

}  // namespace content
