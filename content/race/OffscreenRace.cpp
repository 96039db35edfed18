#include "race/OffscreenRace.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/WaterBump.h"
#include "platform/D3D9.h"
#include "platform/Thread.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "vehicles/RoutePath.h"
#include "world/StreetNetwork.h"

#include <SDL.h>

#include <cstdio>
#include <system_error>

namespace content {

InFolder::InFolder(const std::string& folder) {
  std::error_code ec;
  before_ = std::filesystem::current_path(ec);
  std::filesystem::current_path(folder, ec);
  ok_ = !ec;
}

InFolder::~InFolder() {
  std::error_code ec;
  std::filesystem::current_path(before_, ec);
}

HiddenDevice::HiddenDevice(int width, int height) {
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    // No display at all (a build machine): the offscreen driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
  }
  window_ = SDL_CreateWindow("makecontent", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window_) return;
  plat::gfx::SetFallbackWindow(window_);
  ConfigSettings.Xres = width;
  ConfigSettings.Yres = height;
  ConfigSettings.Windowed = 1;
  ConfigSettings.AntiAlias = 0;
  ConfigSettings.UseBackBuffers = 1;
  ConfigSettings.UseSwapMode = 0;
  ConfigSettings.TexRes = 0;
  GameWindow = nullptr;
  GraphicsDevice = GraphicsDeviceRecord{};
  ok_ = CreateGraphicsDevice();
}

HiddenDevice::~HiddenDevice() {
  if (GraphicsDevice.Device) {
    ReleaseWaterBump();
    ReleaseGraphics();
    GraphicsDevice = GraphicsDeviceRecord{};
  }
  plat::gfx::SetFallbackWindow(nullptr);
  if (window_) SDL_DestroyWindow(window_);
}

namespace {

// The loader runs at once on this thread; every car is given to a computer
// driver, or every car but the player's.
bool KeepPlayer = false;
plat::ThreadHandle LoadNowWithoutPlayers(void (*body)(void*), void* argument, int) {
  if (!KeepPlayer)
    for (auto& slot : RaceSetup.CarSlots) slot = -1;
  RaceSetupCopy = RaceSetup;
  body(argument);
  return plat::StartThread([] {});
}

}  // namespace

bool LoadComputerRace(VGK::CQ_NDDataSet& data, int trackRow, std::uint32_t seed, int racers, int laps, int traffic,
                      bool keepPlayer) {
  VGK::SetCellInt(data, 20, 18, 1, trackRow);
  VGK::SetCellText(data, 3, 3, 2, VGK::GetCellText(data, 13, trackRow, 1));
  VGK::SetCellInt(data, 3, 3, 1, VGK::GetCellInt(data, 13, trackRow, 3));
  VGK::SetCellText(data, 3, 4, 2, "SingleRace");
  VGK::SetCellInt(data, 3, 20, 1, kRaceTypeRace);
  VGK::SetCellInt(data, 3, 5, 1, racers);
  VGK::SetCellInt(data, 3, 4, 1, laps);
  VGK::SetCellInt(data, 3, 21, 1, traffic);
  // Nobody watches these races: an automatic instant replay would only stop
  // the recording or the film for its seconds. Off, as the options page
  // switches it (1).
  VGK::SetCellInt(data, 64, 25, 1, 1);
  SetGameRandomState(seed);
  TrafficRandomState = seed;

  RaceSession.EngineFree = 1;
  RaceSession.LoadFailed = 0;
  const auto start = RaceSessionCalls.StartLoader;
  RaceSessionCalls.StartLoader = LoadNowWithoutPlayers;
  KeepPlayer = keepPlayer;
  ExecEngine("LoadEngine");
  KeepPlayer = false;
  RaceSessionCalls.StartLoader = start;
  if (RaceSession.LoadFailed || !RaceSession.Running) {
    std::fprintf(stderr, "makecontent: the race on track %d did not load\n", trackRow);
    UnloadRaceSession();
    RaceSession.EngineFree = 1;
    return false;
  }
  // The load handed over as the race frame takes it, but with the caller's
  // fixed step instead of the clock (the same race on every run).
  if (RaceSession.LoaderThread) {
    plat::WaitForThread(RaceSession.LoaderThread, 0xFFFFFFFFu);
    RaceSession.LoaderThread.reset();
  }
  ResetRaceFrameState();
  ClearRoutePath();
  return true;
}

}  // namespace content
