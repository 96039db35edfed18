// The race session: everything that exists between a successful "LoadEngine"
// (or "LoadReplay") and the matching "UnLoadEngine" -- the physics world, the
// scenario, the cars, the standard race models, the race samples and the
// effect pools. A load runs on a thread of its own while the front end keeps
// drawing its menus; the frame driver watches the flags and hands over.
// The commands load the player's options on the main thread before they
// start a loader, and the loaders work from them: they read no option cell,
// since the front end goes on writing its cells while a load runs.
//
//   "LoadEngine":   StartRaceLoading(RaceSetup)   -> RaceLoadThread
//   "LoadReplay":   StartReplayLoading(name)      -> ReplayLoadThread
//   "UnLoadEngine": UnloadRaceSession() or UnloadReplaySession()
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/Thread.h"

// The session's flags, the set-up block, the frame's shared values and the
// copies taken at load.
#include "race/state/RaceSession.h"
// The set-up builder and the frame (BuildRaceSetup, RunRaceFrame).
#include "race/RaceSetup.h"
#include "race/RaceFrame.h"

// The texture caps of the load phases by TexRes (0, 1, 2): the scenario and
// the standard models, then the cars. Every way out of a load puts 8192 back.
constexpr std::int32_t kWorldTextureLimit[3] = {512, 512, 8192};
constexpr std::int32_t kCarTextureLimit[3] = {512, 1024, 8192};
constexpr std::int32_t kNoTextureLimit = 8192;
std::int32_t WorldTextureLimit();
std::int32_t CarTextureLimit();

// Loading flag shared by the race and replay loaders and the car viewer's
// loading thread: waits in 100 ms sleeps until the flag is clear and takes it
// in the same atomic step, so two loaders never both believe they hold it.
void TakeLoadingFlag();
void ReleaseLoadingFlag();
// Waits in 100 ms sleeps while a load holds the flag.
void WaitWhileLoading();

// Race load.
void StartRaceLoading(const RaceSetupRecord& setup);
unsigned RaceLoadThread(const RaceSetupRecord& setup);
bool LoadRaceModels(const RaceSetupRecord& setup);
// Moves the physics world's four boundary planes to the loaded level's edges;
// left at the origin they would push every car off the level.
void PlaceBoundaryPlanes();
bool LoadRaceCars(const RaceSetupRecord& setup);

// Replay load.
void StartReplayLoading(const char* fileName);
unsigned ReplayLoadThread(const char* fileName);
void LoadReplayEffects();

// Unloads: both free whatever the session holds, however it began (a race,
// a replay, a race turned replay by "ReplayAfterRace", a failed load) and
// set EngineFree; with nothing loaded they change nothing else.
void UnloadRaceSession();
void UnloadReplaySession();
void StopRaceSound();
// True from the start of a load until the unload that ends the session.
bool RaceSessionHeld();
void FreeRaceCars();
void FreeRaceWorld();

// What the effects reach of the session: the viewed car and the scenario's
// guide table; installed at load, cleared at unload.
void InstallRaceEffectSources();
void ClearRaceEffectSources();

// The traffic settings entry a replay's traffic type loads: the one of the
// same name (without regard to case), else the first; -1 without entries.
struct TrafficSettingsRecord;
int MatchTrafficSettingsEntry(const char* name, const TrafficSettingsRecord& settings);

// The standard race models in their load order (17 slots, -1 when not loaded).
constexpr int kRaceModelSlotCount = 17;
struct RaceModelFile {
  const char* Name;
  const char* Folder;
  bool Replay;  // the replay load loads it too
  bool Piece;   // a piece model (LoadPieceModel)
};
extern const RaceModelFile kRaceModelFiles[kRaceModelSlotCount];
// The RaceModels field of slot i.
std::int32_t& RaceModelSlot(int i);
// Loads the standard models whose slot is -1 (all, or only the replay's).
void LoadRaceStandardModels(bool replayOnly);
// Flags the start lights' first six lamps again, as at load: the countdown
// switches them on one pair at a time.
void HideStartLightLamps();
void FreeRaceStandardModels();

// The calls of the loaders that tests replace by recording fakes.
struct CarRecord;
struct RacerSetup;
struct RaceSessionCallTable {
  bool (*LoadScenario)(const char* name, int track, int markerMode);
  int (*InitCar)(CarRecord& car, int index, const RacerSetup* setup);
  void (*LoadCockpit)(CarRecord& car);
  bool (*OpenReplay)(const char* fileName, bool afterRace);
  // Starts a loader body; the game runs it on a thread of its own.
  plat::ThreadHandle (*StartLoader)(void (*body)(void*), void* argument, int priority);
};
extern RaceSessionCallTable RaceSessionCalls;
void ResetRaceSessionCalls();

void ResetCheatKeys();
int ExecEngine(const char* command);
