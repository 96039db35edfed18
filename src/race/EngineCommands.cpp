// The engine-command dispatcher and the race commands: loading and unloading
// a race or a replay, the results, the replay after the race and the weather.
#include "race/EngineCommands.h"

#include "race/EngineWords.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayRecorder.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "race/rules/Results.h"
#include "race/rules/Standings.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/GraphicsDevice.h"
#include "input/Controllers.h"
#include "physics/LooseObjects.h"
#include "system/GameRandom.h"
#include "system/Log.h"
#include "system/Utilities.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// ExecEngine switches on a word's position in this table, so the order is fixed: "ZufallsWetter"
// is 14, "LoadEngine" 16 and "ReplayAfterRace" 29. A word inserted in the middle would send the
// later commands to the wrong case.
const char* const kEngineCommandWords[kEngineCommandCount] = {
    "ScanVinyls",      "ScanRims",      "ScanTracks",   "ScanCars",     "VersionNo",      "EnableSplitFakePC",
    "DisableSplitFakePC", "PCName",     "Format",       "SavePortInfos", "DefaultPortInfos", "ConfigPort",
    "GetPortInfos",    "Rumble",        "ZufallsWetter", "WetterVar",   "LoadEngine",     "RaceResults",
    "LoadReplay",      "UnLoadEngine",  "SoundVolume",  "CheckPlayList", "CacheMusic",    "CacheMusicReady",
    "StartPlayList",   "StopMusic",     "PlayTrack",    "PlayVideo",    "ShowScroller",   "ReplayAfterRace",
};

std::int32_t WeatherFlag = 0;
std::int32_t WeatherVariant = 0;
// Entry 0 is the next kind to hand out. Kind 0 fills three of the six places, so over time it
// comes up more often than 1, 2 or 3.
std::int16_t WeatherBag[6] = {0, 0, 0, 1, 2, 3};
std::int32_t DemoReplayCounter = 1;
PlaceAccumulator PlaceAccumulators[8];
void (*UnloadClearedFrameHook)(int frame) = nullptr;

namespace {

// A cell given as (table, column, row); a missing cell reads 0 and takes no write.
VGK::CNDVariant& Cell(int table, int column, int row) {
  VGK::CQ_NDDataSet* ds = GetOptionDataSet();
  // GetCell takes the row before the column, the reverse of this helper's order.
  return ds ? VGK::GetCell(*ds, table, row, column) : VGK::EmptyVariant();
}
int CellInt(int table, int column, int row) { return VGK::VariantToInt(Cell(table, column, row)); }
void SetCellInt(int table, int column, int row, int value) { VGK::SetVariantInt(Cell(table, column, row), value); }

// Halves go up, below zero too: 2.5 gives 3 and -2.5 gives -2.
int Round(double x) { return static_cast<int>(std::floor(x + 0.5)); }

// Hands out entry 0 and swaps it with one of the other five, so the same entry never comes twice
// in a row, though kind 0 can, being there three times. The cell holds the kind plus 1: the first
// draw is kind 0 and writes 1; with k = 3, entry 0 then holds 1 and the next draw writes 2.
void RandomWeather() {
  const int result = WeatherBag[0];
  const int k = 1 + (GameRandom() >> 3) % 5;
  std::swap(WeatherBag[0], WeatherBag[k]);
  SetCellInt(20, 3, 25, result + 1);
}

void ApplyWeatherChoice() {
  // Undoes the + 1 of RandomWeather; a missing cell reads 0 and gives kind -1.
  CurrentWeatherKind = CellInt(20, 3, 25) - 1;
  WeatherFlag = 1;
  WeatherVariant = GameRandom();
  SetCellInt(3, 1, 17, WeatherFlag);
  SetCellInt(3, 1, 18, WeatherVariant);
}

void LoadEngine() {
  if (!RaceSession.EngineFree.load(std::memory_order_acquire)) return;
  // Taken before loading starts, so that a further LoadEngine or LoadReplay returns early while
  // the engine is in use.
  RaceSession.EngineFree.store(0, std::memory_order_release);
  BuildRaceSetup();
  StartRaceLoading(RaceSetup);
}

void LoadDemoReplay() {
  // A demo replay over a loaded race would leak it: the front end unloads first.
  if (!RaceSession.EngineFree.load(std::memory_order_acquire)) {
    DebugWrite(kStyleGeneral, "LoadReplay: a race engine is loaded\n");
    return;
  }
  RaceSession.EngineFree.store(0, std::memory_order_release);
  SetActivePort(CellInt(64, 1, 1) - 1);
  LoadOptionsFromDataset();
  char name[32];
  std::snprintf(name, sizeof name, "Replays\\Replay%i.rpy", DemoReplayCounter);
  RaceSession.DemoReplay = 1;
  StartReplayLoading(name);
  // Alternates between Replay1.rpy and Replay2.rpy from one load to the next.
  DemoReplayCounter = DemoReplayCounter >= 2 ? 1 : DemoReplayCounter + 1;
}

void UnloadEngine() {
  // ReplayMode picks the way out: a race that ReplayAfterRace turned into a replay is unloaded as
  // a replay.
  if (RaceSession.ReplayMode.load(std::memory_order_acquire) == 0) {
    UnloadRaceSession();
  } else {
    UnloadReplaySession();
    RaceSession.DemoReplay = 0;
  }
  ApplyVolumeOptions();
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return;
  // Direct3D 9 rejects a stencil clear on a depth buffer without stencil bits, so the flag is
  // added only when there are some.
  const DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (GraphicsDevice.HasStencil ? D3DCLEAR_STENCIL : 0);
  for (int frame = 0; frame < 10; ++frame) {
    BeginFrame();
    dev->Clear(0, nullptr, flags, D3DCOLOR_XRGB(73, 3, 0), 1.0f, 0);
    if (UnloadClearedFrameHook) UnloadClearedFrameHook(frame);
    EndFrame();
  }
  // Frees the video memory copies of managed resources; Direct3D keeps their system memory copies
  // and uploads them again on use.
  dev->EvictManagedResources();
}

void ReplayAfterRace() {
  if (!RaceSession.Running.load(std::memory_order_acquire) || RaceSession.ReplayMode.load(std::memory_order_acquire) != 0)
    return;
  // The recording has to be finished before OpenReplay below can read it back.
  FinishReplayRecording();
  ClearLooseObjects();
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    RepairCar(car, false);
    car.HoldTime = 0;
    car.Finished = 0;
    car.Active = 1;
  }
  if (!RaceSessionCalls.OpenReplay("ReplayRec\\last.rpy", true)) DebugWrite(kStyleGeneral, "ReplayAfterRace: the recording did not open\n");
  RaceSession.DemoReplay = 0;
  RaceSession.EndEventSent.store(0, std::memory_order_release);
  MenuOpen = 0;
  AttractMode = 0;
  // Stored with release order after the resets above, so a thread that reads 1 with acquire order
  // also sees them.
  RaceSession.ReplayMode.store(1, std::memory_order_release);
  MenuIdleTime = 0.0f;
  LoadOptionsFromDataset();
}

bool CarInRace(int i) {
  const CarRecord& car = Cars[i];
  return !car.Race.OutOfRace && car.Active;
}

}  // namespace

// Sums each car's place over time, for RaceResultsCommand to divide by T. e runs from -1 for the
// first to +1 for the last, and S takes its square with the sign turned; L runs from 1 down to 0.
// Second of five: e = -0.5, so S grows by 0.25 dt and L by 0.75 dt. Finished and held cars count
// in n but gather nothing. Fewer than two cars would make n - 1 zero or less, hence the early
// return.
void UpdatePlaceAccumulators(float dt) {
  const int cars = std::min(CarCount, kMaxCars);
  int n = 0;
  for (int i = 0; i < cars; ++i) n += CarInRace(i) ? 1 : 0;
  if (n < 2) return;
  for (int i = 0; i < cars; ++i) {
    const CarRecord& car = Cars[i];
    if (!CarInRace(i) || car.Finished || (car.Status & kCarStatusHeld)) continue;
    // n shrinks as cars drop out, so a place may lie above it; the clamp keeps e and L in their
    // ranges.
    const int p = std::clamp(RaceSetup.Racers[i].Place, 1, n);
    PlaceAccumulator& a = PlaceAccumulators[i];
    a.T += dt;
    const float e = static_cast<float>(2 * p - n - 1) / static_cast<float>(n - 1);
    a.S -= e * std::fabs(e) * dt;
    a.L += static_cast<float>(n - p) / static_cast<float>(n - 1) * dt;
  }
}

void RaceResultsCommand() {
  const int n = std::clamp(RaceSetup.RacerCount, 0, std::min(kMaxRacers, kMaxCars));
  for (int i = 0; i < n; ++i) {
    RacerSetup& r = RaceSetup.Racers[i];
    const PlaceAccumulator& a = PlaceAccumulators[i];
    r.KiloMeterGefahren = Cars[i].DistanceDriven * 0.001f;
    // A car with a second or less of gathered time gets no points, which also keeps T = 0 out of
    // the divisions. Second of five throughout gives 25 and 15.
    if (a.T > 1.0f) {
      r.GegLevelPunkte = std::min(100, Round(a.S / a.T * 100.0));
      r.FuehrungsPunkte = std::min(20, Round(a.L / a.T * 20.0));
    } else {
      r.GegLevelPunkte = 0;
      r.FuehrungsPunkte = 0;
    }
    // The root flattens high drift scores: 100 gives 28 and 400 gives 58; 0 would give -2 and is
    // raised to 0.
    r.GeschickPunkte = std::max(0, Round(3.0 * std::sqrt(static_cast<double>(std::max(0, r.DriftPunkte))) - 2.0));
  }
  // No end page raised: the player quit the race from the in-race menu.
  const bool quit = !RaceSession.EndEventSent.load(std::memory_order_acquire);
  FinalStandings(quit);
  WriteRaceResults(quit);
  for (int i = 0; i < n; ++i) {
    RacerSetup& r = RaceSetup.Racers[i];
    // Each factor falls from 1 to 0 as its penalty points reach 10, 20 and 10. The cube root of
    // the squared product scales the leading points, so one factor at 0 cancels the extra. With 2,
    // 0 and 0 penalty points and 20 leading points: 0.64 to the power 0.3333 is 0.86, giving 17.
    const double a = std::clamp((10 - r.MissGeschickPunkte) * 0.1, 0.0, 1.0);
    const double b = std::clamp((20 - r.AntiFairnessPunkte) * 0.05, 0.0, 1.0);
    const double c = std::clamp((10 - r.MogelPunkte) * 0.1, 0.0, 1.0);
    const int extra = Round(std::pow(a * a * b * b * c * c, 0.3333) * r.FuehrungsPunkte);
    r.ExtraSkillPunkte = extra;
    r.GeschickPunkte += extra;
  }
  // Comes after the loop because GeschickPunkte has its final value only now.
  WriteScoreCounters();
  // The mission values of the player's car.
  const int p = std::clamp(RaceSetup.PlayerRacer, 0, kMaxCars - 1);
  const CarRaceFields& pv = Cars[p].Race;
  // Tenths, rounded up: 12.34 is stored as 124.
  SetCellInt(3, 4, 2, static_cast<int>(std::ceil(pv.CheckpointTime * 10.0f)));
  {
    // Looks for the racer one place behind the goal place, or behind the player's own place
    // without a goal. The gap is that racer's total time minus the player's, in tenths rounded up:
    // 95.0 against 92.35 gives 27. It is 0 when nobody holds that place or the difference is
    // negative.
    const int target = (RaceSetup.GoalEnabled[0] ? RaceSetup.GoalValue[0] : RaceSetup.Racers[p].Place) + 1;
    int gap = 0;
    for (int i = 0; i < n; ++i)
      if (RaceSetup.Racers[i].Place == target) {
        gap = static_cast<int>(std::ceil(std::max(0.0f, Cars[i].Race.TotalTime - pv.TotalTime) * 10.0f));
        break;
      }
    SetCellInt(3, 4, 3, gap);
  }
  // The best lap is the lap value the rules compare with the track record;
  // the slowest lap is the highest lap value.
  SetCellInt(3, 4, 5, 10 * static_cast<int>(std::ceil(pv.BestLap)));
  SetCellInt(3, 4, 6, static_cast<int>(std::ceil(pv.SlowestLap * 10.0f)));
  SetCellInt(3, 4, 7, pv.SpeedGoalCount);
  {
    // What counts as out depends on the race type: blown-up cars in a destroy race, stopped ones
    // in the two stop types, otherwise every car out of the race from car 1 on. A fox hunt gives
    // just 0 or 1.
    int out = 0;
    if (RaceSetup.RaceType == kRaceTypeFoxHunt) {
      out = RaceSetup.Racers[p].StartPosition > 1 && RaceRules.FoxDecided ? 1 : 0;
    } else {
      for (int i = 1; i < std::min(CarCount, kMaxCars); ++i) {
        const CarRaceFields& v = Cars[i].Race;
        if (!v.OutOfRace) continue;
        if (RaceSetup.RaceType == kRaceTypeDestroy)
          out += v.BlownUp() ? 1 : 0;
        else if (RaceSetup.RaceType == kRaceTypeStop || RaceSetup.RaceType == kRaceTypeStopMission)
          out += v.OutReason == kOutStopped ? 1 : 0;
        else
          ++out;
      }
    }
    SetCellInt(3, 4, 9, out);
  }
  SetCellInt(3, 4, 10, pv.GoalCounter);
  {
    float worst = 0.0f;
    for (int i = 1; i < std::min(CarCount, kMaxCars); ++i) worst = std::max(worst, Cars[i].Wear.Overall);
    SetCellInt(3, 4, 11, static_cast<int>(std::floor(worst)));
  }
  StoreOptionsToDataset();
}

// Finds the word without regard to case and runs it; the result is 0 even for a null or unknown
// command. Words without a case of their own go through FindEngineWord, and one it does not find
// does nothing.
int ExecEngine(const char* command) {
  if (!command) return 0;
  int index = -1;
  for (int i = 0; i < kEngineCommandCount && index < 0; ++i)
    if (EqualNoCase(command, kEngineCommandWords[i])) index = i;
  switch (index) {
    case 14: RandomWeather(); break;
    case 15: ApplyWeatherChoice(); break;
    case 16: LoadEngine(); break;
    case 17: RaceResultsCommand(); break;
    case 18: LoadDemoReplay(); break;
    case 19: UnloadEngine(); break;
    case 29: ReplayAfterRace(); break;
    case -1:
      DebugWrite(kStyleGeneral, "ExecEngine: unknown word ", command, "\n");
      break;
    default:
      if (const EngineWord* word = FindEngineWord(command)) word->Run();
      break;
  }
  return 0;
}
