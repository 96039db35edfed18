// The race session: the two loading threads, their starters and the two
// unloads.
#include "race/hud/Hud.h"
#include "race/RaceSession.h"

#include "race/EngineCommands.h"
#include "race/RaceCameras.h"
#include "race/RaceFrame.h"
#include "race/state/RaceModels.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/hud/HudInstruments.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayRecorder.h"
#include "race/rules/Laps.h"
#include "race/rules/RaceStart.h"
#include "race/sound/RaceSound.h"

#include "graphics/Textures.h"
#include "graphics/WaterBump.h"
#include "input/Controllers.h"
#include "models/MoxModel.h"
#include "models/PieceModel.h"
#include "models/RotorBlur.h"
#include "physics/CollisionWorld.h"
#include "physics/Explosions.h"
#include "physics/LooseObjects.h"
#include "physics/RigidBody.h"
#include "platform/Time.h"
#include "sound/SoundSys.h"
#include "system/Config.h"
#include "system/Log.h"
#include "system/Utilities.h"
#include "vehicles/Cars.h"
#include "vehicles/NumberPlates.h"
#include "vehicles/Trailers.h"
#include "world/AmbientSounds.h"
#include "world/Scenario.h"
#include "world/StreetNetwork.h"
#include "world/Tracks.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/Weather.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>


namespace {

plat::ThreadHandle StartLoaderThread(void (*body)(void*), void* argument, int priority) {
  return plat::StartThread([body, argument] { body(argument); }, priority);
}

// The set-up the race loader reads: a copy owned by the session, so that the
// front end may rebuild RaceSetup while the load runs.
RaceSetupRecord LoadingSetup;
std::string LoadingReplayName;
// Set from the start of a load to the end of the unload: an unload with
// nothing loaded only frees the engine.
bool SessionHeld = false;

int TexResIndex() { return std::clamp(ConfigSettings.TexRes, 0, 2); }

std::uint8_t Acquire(const std::atomic<std::uint8_t>& flag) { return flag.load(std::memory_order_acquire); }
void Store(std::atomic<std::uint8_t>& flag, std::uint8_t value) { flag.store(value, std::memory_order_release); }

}  // namespace

RaceSessionCallTable RaceSessionCalls{::LoadScenario, ::InitCar, ::LoadCockpit, ::OpenReplay, StartLoaderThread};

void ResetRaceSessionCalls() {
  RaceSessionCalls = RaceSessionCallTable{::LoadScenario, ::InitCar, ::LoadCockpit, ::OpenReplay, StartLoaderThread};
}

std::int32_t WorldTextureLimit() { return kWorldTextureLimit[TexResIndex()]; }
std::int32_t CarTextureLimit() { return kCarTextureLimit[TexResIndex()]; }

// ---------------------------------------------------------------- loading flag

void TakeLoadingFlag() {
  std::uint8_t clear = 0;
  while (!RaceSession.Loading.compare_exchange_weak(clear, 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
    if (clear != 0) Sleep(100);
    clear = 0;
  }
}

void ReleaseLoadingFlag() { Store(RaceSession.Loading, 0); }

void WaitWhileLoading() {
  while (Acquire(RaceSession.Loading)) Sleep(100);
}

// ---------------------------------------------------------------- standard models

const RaceModelFile kRaceModelFiles[kRaceModelSlotCount] = {
    {"stdstuff\\Pfeil1.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\Pfeil2.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\Leuchtpfeil.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\idealobp.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\flame.mox", "stdstuff\\Textures", true, false},
    {"stdstuff\\ident_pf.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\ident_pf_02.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\ident_pf_03.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\truemmer.mox", "stdstuff\\Textures", true, true},
    {"stdstuff\\schlussel.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\hahn.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\vasko.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\diamant.mox", "stdstuff\\Textures", false, false},
    {"stdstuff\\Startampel\\traeger_l.mox", "stdstuff\\Startampel\\Textures", true, false},
    {"stdstuff\\Startampel\\traeger_r.mox", "stdstuff\\Startampel\\Textures", true, false},
    {"stdstuff\\Startampel\\traeger_m.mox", "stdstuff\\Startampel\\Textures", true, false},
    {"stdstuff\\Startampel\\Ampel.mox", "stdstuff\\Startampel\\Textures", true, false},
};

std::int32_t& RaceModelSlot(int i) {
  RaceStandardModels& m = RaceModels;
  std::int32_t* const slots[kRaceModelSlotCount] = {
      &m.PointerArrowModel,       &m.CheckpointArrowModel,    &m.TrackArrowModel, &m.IdealLine,
      &m.FlameModel,              &m.OpponentMarkerModels[0], &m.OpponentMarkerModels[1],
      &m.OpponentMarkerModels[2], &m.DebrisModel,             &m.Pickups[0],      &m.Pickups[1],
      &m.Pickups[2],              &m.Pickups[3],              &m.GantryLeftPost,  &m.GantryRightPost,
      &m.GantryBeam,              &m.GantryLight};
  return *slots[std::clamp(i, 0, kRaceModelSlotCount - 1)];
}

void HideStartLightLamps() {
  // The start lights' first six lamps are switched by the countdown, not drawn as lit.
  if (MoxModel* lights = ModelAt(RaceModels.GantryLight)) {
    if (lights->LightPoints.size() >= 6)
      for (int k = 0; k < 6; ++k) lights->LightPoints[static_cast<std::size_t>(k)].Flags |= kLightPointHidden;
  }
}

// The race's first marker model is the scenario's checkpoint model: the goal
// marker and the opponent markers' bracket are drawn with it, and the gate
// box tests (speed trap, contact zones) take the goal marker's bounds from its
// box. Without them the box stays the placeholder of two units that no car
// fits into, and the speed race could never be won.
namespace {
void AdoptScenarioMarkerModel() {
  RaceModels.FirstMarkerModel = Scenario.CheckpointModel;
  GoalMarkerBounds = GateBoxBounds{};
  if (const MoxModel* m = ModelAt(RaceModels.FirstMarkerModel))
    GoalMarkerBounds = GateBoxBounds{m->BoxMin[0], m->BoxMax[0], m->BoxMin[2], m->BoxMax[2], m->BoxMax[1]};
}
}  // namespace

void LoadRaceStandardModels(bool replayOnly) {
  for (int i = 0; i < kRaceModelSlotCount; ++i) {
    const RaceModelFile& f = kRaceModelFiles[i];
    std::int32_t& slot = RaceModelSlot(i);
    if (slot >= 0 || (replayOnly && !f.Replay)) continue;
    if (f.Piece) {
      slot = LoadPieceModel(f.Name, f.Folder, nullptr);
    } else {
      slot = LoadMoxModel(f.Name, f.Folder, false, nullptr, nullptr);
      // The per-load options (colour variant, vinyl, pose files) apply to one load.
      ResetModelLoadOptions();
    }
  }
  HideStartLightLamps();
}

void FreeRaceStandardModels() {
  for (int i = 0; i < kRaceModelSlotCount; ++i) {
    std::int32_t& slot = RaceModelSlot(i);
    if (kRaceModelFiles[i].Piece)
      FreePieceModel(slot);
    else
      FreeModel(slot);
    slot = -1;
  }
  // The scenario frees its own marker models.
  RaceModels.FirstMarkerModel = -1;
  GoalMarkerBounds = GateBoxBounds{};
}

// ---------------------------------------------------------------- race load

void PlaceBoundaryPlanes() {
  // The boundary planes at the level's edges: 512 units per grid cell, 0.1 m per unit.
  const float x = static_cast<float>(Scenario.Grid.Width) * 512.0f * 0.1f;
  const float z = static_cast<float>(Scenario.Grid.Height) * 512.0f * 0.1f;
  const Triple edges[kBoundaryPlaneCount] = {Triple(x, 0, 0), Triple(-x, 0, 0), Triple(0, 0, z), Triple(0, 0, -z)};
  for (int i = 0; i < kBoundaryPlaneCount; ++i) {
    if (!BoundaryPlaneBodies[i]) continue;
    BoundaryPlaneBodies[i]->Position = edges[i];
    UpdateBodyDerived(*BoundaryPlaneBodies[i]);
  }
}

bool LoadRaceModels(const RaceSetupRecord& setup) {
  // The world and its traffic are laid out before any car of the race is
  // loaded: with no car in use, as after the last race's unload, and with
  // the traffic still (it runs from the countdown's end on). A program that
  // has loaded no race yet counts one car with nothing behind it, and the
  // street load's traffic would be placed round that car, drawing its
  // random numbers; a race loaded after another found the traffic left
  // running, and its vehicles were put on the road at once. Either way the
  // first race of a program differed from every later one.
  CarCount = 0;
  TrafficActive = 0;
  TextureSizeLimit = WorldTextureLimit();
  PlayerCar = setup.PlayerRacer;
  CurrentWeatherKind = setup.WeatherKind;
  // The world's weather record is filled from the set-up here, so the sky,
  // fog and rain and the wheels' surfaces read one weather.
  ScenarioWeather.Weather = setup.WeatherKind;
  FogDensity = 0.01f;
  WeatherFogOn = 0;
  Overcast = 0;
  WeatherRangeCap = 0;
  SetWeather();
  CurrentRaceType = setup.RaceType;
  // The wheels grip differently on a waypoint race's open ground.
  RaceFlags.WaypointRace = setup.RaceType == kRaceTypeWaypointCourse || setup.RaceType == kRaceTypeWaypoint;
  ViewportLayout();
  CreateCollisionWorld();
  ResetCollisionWorld();
  if (!RaceSessionCalls.LoadScenario(setup.TrackName, setup.TrackNumber, setup.ScenarioVariant)) {
    DebugWrite(kStyleGeneral, "race load: scenario \"", setup.TrackName, "\" did not load\n");
    DestroyCollisionWorld();
    UnloadScenario();
    TextureSizeLimit = kNoTextureLimit;
    return false;
  }
  // The weather flag is not handed on: nothing in the street network or the
  // traffic depends on the weather.
  LoadStreets(setup.TrackName);
  PlaceBoundaryPlanes();
  ResetEffects();
  for (LooseObject& o : LooseObjects) o.InUse = 0;
  LooseObjectsInUse = 0;
  LooseObjectsMoving = 0;
  LoadRaceStandardModels(false);
  AdoptScenarioMarkerModel();
  TextureSizeLimit = kNoTextureLimit;
  return true;
}

bool LoadRaceCars(const RaceSetupRecord& setup) {
  TextureSizeLimit = CarTextureLimit();
  const int n = std::clamp(setup.RacerCount, 1, kMaxCars);
  CarCount = n;
  for (int i = 0; i < n; ++i) {
    LogMemoryStatus("race car");
    if (!RaceSessionCalls.InitCar(Cars[i], i, &setup.Racers[i])) {
      DebugWrite(kStyleGeneral, "race load: car ", i, " did not load\n");
      TextureSizeLimit = kNoTextureLimit;
      return false;
    }
    if (i == PlayerCar || setup.SplitScreen) {
      LogMemoryStatus("cockpit");
      RaceSessionCalls.LoadCockpit(Cars[i]);
    }
  }
  LogMemoryStatus("race cars");
  TextureSizeLimit = kNoTextureLimit;
  return true;
}

unsigned RaceLoadThread(const RaceSetupRecord& setup) {
  SessionHeld = true;
  Store(RaceSession.LoadFailed, 0);
  Store(RaceSession.EndEventSent, 0);
  Store(RaceSession.ReplayMode, 0);
  if (!LoadRaceModels(setup) || !LoadRaceCars(setup)) {
    TextureSizeLimit = kNoTextureLimit;
    Store(RaceSession.LoadFailed, 1);
    ReleaseLoadingFlag();
    return 0;
  }
  LoadRaceSounds();
  PrepareRaceStart();
  InitTraffic(1);
  ResetParticles();
  InitExplosionEffects();
  SoundEventRing.readIndex = 0;
  SoundEventRing.count = 0;
  SoundEventRing.markedEvent = -1;
  SoundEventRing.markedVoice = -1;
  InstallRaceEffectSources();
  // The frame driver treats Running with Loading clear as a finished load.
  ReleaseLoadingFlag();
  Store(RaceSession.Running, 1);
  return 0;
}

void StartRaceLoading(const RaceSetupRecord& setup) {
  TakeLoadingFlag();
  LoadingSetup = setup;
  // Normal priority: raising it needs privileges an ordinary process lacks.
  RaceSession.LoaderThread = RaceSessionCalls.StartLoader(
      [](void*) { RaceLoadThread(LoadingSetup); }, nullptr, THREAD_PRIORITY_NORMAL);
  if (!RaceSession.LoaderThread) {
    DebugWrite(kStyleGeneral, "race load: no loader thread\n");
    Store(RaceSession.LoadFailed, 1);
    ReleaseLoadingFlag();
  }
}

// ---------------------------------------------------------------- replay load

int MatchTrafficSettingsEntry(const char* name, const TrafficSettingsRecord& settings) {
  if (settings.Entries.empty()) return -1;
  for (std::size_t k = 0; k < settings.Entries.size(); ++k)
    if (name && EqualNoCase(settings.Entries[k].Name, name)) return static_cast<int>(k);
  return 0;
}

namespace {

bool FailReplayLoad() {
  TextureSizeLimit = kNoTextureLimit;
  Store(RaceSession.LoadFailed, 1);
  ReleaseLoadingFlag();
  return false;
}

void LoadReplayTraffic() {
  const ReplayContentsRecord& r = ReplayContents;
  if (r.TrafficTypes.empty()) return;
  // Read whole, not as a reload: a reload keeps the type count of the last
  // race's file, which a demo opened before any race does not have (0), so
  // the demo would show no traffic; after a race elsewhere types would be cut.
  LoadTrafficSettings(RaceSetup.TrackName, false);
  FreeTrafficVehicleTypes();
  TrafficVehicleTypes.assign(r.TrafficTypes.size(), TrafficVehicleType{});
  std::vector<int> typeOf(r.TrafficTypes.size(), -1);
  for (std::size_t t = 0; t < r.TrafficTypes.size(); ++t) {
    const int k = MatchTrafficSettingsEntry(r.TrafficTypes[t].c_str(), TrafficSettings);
    if (k < 0) break;
    const TrafficTypeEntry& entry = TrafficSettings.Entries[static_cast<std::size_t>(k)];
    if (!LoadTrafficVehicleType(entry.Name)) continue;
    TrafficVehicleType& type = TrafficVehicleTypes[static_cast<std::size_t>(TrafficTypeCount - 1)];
    type.SpeedFactor = entry.SpeedFactor;
    type.SecondValue = entry.SecondValue;
    type.SmallValue = entry.SmallValue;
    std::memcpy(type.SecondSound, entry.SecondSound, sizeof entry.SecondSound);
    std::memcpy(type.ThirdSound, entry.ThirdSound, sizeof entry.ThirdSound);
    type.ThirdSoundParameter = entry.ThirdSoundParameter;
    typeOf[t] = TrafficTypeCount - 1;
  }
  for (int t = 0; t < TrafficTypeCount; ++t) LoadTrafficEngineSounds(TrafficVehicleTypes[static_cast<std::size_t>(t)]);
  FreeTrafficSettingsEntries();
  const std::size_t vehicles = r.TrafficVehicleTypes.size();
  TrafficVehicles.assign(vehicles, TrafficVehicle{});
  TrafficVehicleCount = 0;
  for (std::size_t v = 0; v < vehicles; ++v) {
    const int recorded = r.TrafficVehicleTypes[v];
    if (recorded < 0 || static_cast<std::size_t>(recorded) >= typeOf.size() || typeOf[static_cast<std::size_t>(recorded)] < 0)
      continue;
    PlaceTrafficVehicle(typeOf[static_cast<std::size_t>(recorded)], TrafficVehicleCount++, 1);
  }
}

void LoadReplayTrailers() {
  int loaded = 0;
  for (const std::string& name : ReplayContents.TrailerTypes) {
    if (loaded >= kMaxTrailerTypes) break;
    // The cars' load may have put its own trailer type in this slot: the
    // recorded order wins, the one there is freed first.
    FreeTrailerType(TrailerTypes[loaded]);
    if (LoadTrailerType(name.c_str(), TrailerTypes[loaded])) ++loaded;
  }
  TrailerTypeCount = loaded;
}

void RebuildReplayModelMap() {
  std::memset(ReplayModelMap, 0, sizeof ReplayModelMap);
  for (int i = 0; i < CarCount && i < kMaxCars; ++i)
    if (Cars[i].CarModel >= 0 && Cars[i].CarModel < 256)
      ReplayModelMap[ReplayContents.CarModelNumbers[i]] = static_cast<std::uint8_t>(Cars[i].CarModel);
  const std::size_t objects = std::min(Scenario.MovingObjects.size(), ReplayContents.ObjectModelNumbers.size());
  for (std::size_t k = 0; k < objects; ++k) {
    const int model = Scenario.MovingObjects[k].ModelIndex;
    if (model >= 0 && model < 256) ReplayModelMap[ReplayContents.ObjectModelNumbers[k]] = static_cast<std::uint8_t>(model);
  }
}

}  // namespace

unsigned ReplayLoadThread(const char* fileName) {
  SessionHeld = true;
  Store(RaceSession.LoadFailed, 0);
  Store(RaceSession.EndEventSent, 0);
  Store(RaceSession.ReplayMode, 1);
  if (!RaceSessionCalls.OpenReplay(fileName, false)) {
    DebugWrite(kStyleGeneral, "replay load: \"", fileName ? fileName : "", "\" did not open\n");
    FailReplayLoad();
    return 0;
  }
  CurrentWeatherKind = RaceSetup.WeatherKind;
  ScenarioWeather.Weather = RaceSetup.WeatherKind;
  CreateCollisionWorld();
  ResetCollisionWorld();
  TextureSizeLimit = WorldTextureLimit();
  if (!RaceSessionCalls.LoadScenario(RaceSetup.TrackName, RaceSetup.TrackNumber, RaceSetup.ScenarioVariant)) {
    DestroyCollisionWorld();
    UnloadScenario();
    FailReplayLoad();
    return 0;
  }
  TextureSizeLimit = CarTextureLimit();
  const int n = std::clamp(CarCount, 1, kMaxCars);
  CarCount = n;
  for (int i = 0; i < n; ++i) {
    // The replay stream head that OpenReplay placed in the car survives the build.
    const VertexKeyTrack keys = Cars[i].Dents.Keys;
    if (!RaceSessionCalls.InitCar(Cars[i], i, &RaceSetup.Racers[i])) {
      FailReplayLoad();
      return 0;
    }
    Cars[i].Dents.Keys = keys;
  }
  LoadReplayTraffic();
  LoadReplayTrailers();
  RebuildReplayModelMap();
  LoadReplayEffects();
  InstallRaceEffectSources();
  Store(RaceSession.Running, 1);
  ReleaseLoadingFlag();
  LogMemoryStatus("replay loaded");
  TextureSizeLimit = kNoTextureLimit;
  return 0;
}

void StartReplayLoading(const char* fileName) {
  TakeLoadingFlag();
  LoadingReplayName = fileName ? fileName : "";
  RaceSession.LoaderThread = RaceSessionCalls.StartLoader(
      [](void*) { ReplayLoadThread(LoadingReplayName.c_str()); }, nullptr, THREAD_PRIORITY_NORMAL);
  if (!RaceSession.LoaderThread) {
    Store(RaceSession.LoadFailed, 1);
    ReleaseLoadingFlag();
  }
}

void LoadReplayEffects() {
  CreateWaterBump();
  CreateRotorBlur();
  LoadBezFont();
  LoadPlateFont();
  LoadRaceStandardModels(true);
  AdoptScenarioMarkerModel();
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    car.Sound = CarSoundState{};
    std::int16_t& engine = car.SoundIndices[kCarSampleSingleEngine];
    const char* name = car.Params.EngineSampleName;
    engine = -1;
    if (i == PlayerCar && name[0]) {
      engine = static_cast<std::int16_t>(LoadSample(name, 2));
      car.Sound.CurveEngine = engine >= 0 ? 1 : 0;
    }
    if (engine < 0 && name[0]) {
      char path[96];
      std::snprintf(path, sizeof path, "Motoren\\%s.wav", name);
      engine = static_cast<std::int16_t>(LoadSample(path, 1));
      car.Sound.CurveEngine = 0;
    }
  }
  for (int k = 3; k <= 8; ++k) {
    char path[32];
    std::snprintf(path, sizeof path, "Sounds\\bum%d_a.wav", k);
    LoadSample(path, 0);
  }
  LoadSample("Sounds\\Pylo_a.wav", 0);
  LoadMovingObjectSounds();
  // One engine voice per car: a replay loads one engine sample per car, so
  // the player's car never has the second sample a second voice would play.
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    const int engine = car.SoundIndices[kCarSampleSingleEngine];
    if (engine < 0) continue;
    car.Sound.EngineVoice = static_cast<std::int16_t>(StartVoice(engine, 1, car.Sound.CurveEngine ? 5 : 2));
  }
  MenuOpen = 0;
  ResetRaceFrameTimer(timeGetTime());
  RunClock = 0.0f;
  AnimClock = 0.0f;
  // The options are the ones "LoadReplay" loaded on the main thread before
  // this thread started; the front end writes its cells meanwhile.
}

// ---------------------------------------------------------------- unloads

void StopRaceSound() {
  Store(RaceSession.Running, 0);
  ResetSoundSys();
  ForgetRaceSamples();
  EndHudRace();
  FinishReplayRecording();
  // The race writes both rumble words (the second into Force): a pad left
  // shaking after the race would shake on the menus.
  for (PortInfo& port : PortInfos) port.Rumble = port.LastRumble = port.Force = 0.0f;
  ReleaseWaterBump();
  FreeRotorBlur();
  if (SplitScreenOverlayTexture) {
    SplitScreenOverlayTexture->Release();
    SplitScreenOverlayTexture = nullptr;
  }
  ClearLooseObjects();
}

void FreeRaceCars() {
  for (int i = 0; i < kMaxCars; ++i) FreeCar(Cars[i]);
  CarCount = 0;
}

void FreeRaceWorld() {
  DestroyCollisionWorld();
  LogMemoryStatus("race world");
  FreeRaceStandardModels();
  UnloadScenario();
  FreeStreets();
  FreeTrafficVehicleTypes();
  FreeTrailers();
  LogMemoryStatus("race world freed");
}

namespace {

// Both unloads wait for a running load (and the loader thread's end), then
// free whatever the session holds.
void UnloadSession() {
  WaitWhileLoading();
  if (!SessionHeld) {
    Store(RaceSession.EngineFree, 1);
    return;
  }
  if (RaceSession.LoaderThread) {
    plat::WaitForThread(RaceSession.LoaderThread, 0xFFFFFFFF);
    RaceSession.LoaderThread.reset();
  }
  ClearRaceEffectSources();
  StopRaceSound();
  ReleaseTachoTextures();
  FreeRaceCars();
  FreeRaceWorld();
  SessionHeld = false;
  Store(RaceSession.EngineFree, 1);
}

}  // namespace

void UnloadRaceSession() { UnloadSession(); }

void UnloadReplaySession() {
  UnloadSession();
  CloseReplay();
}

bool RaceSessionHeld() { return SessionHeld; }

// ---------------------------------------------------------------- effect sources

namespace {

const CarRecord* ViewedCar() {
  if (CarCount <= 0) return nullptr;
  return &Cars[std::clamp(CameraCarIndex, 0, std::min(CarCount, kMaxCars) - 1)];
}

bool ViewedCarPositionSource(Triple& out) {
  const CarRecord* car = ViewedCar();
  if (!car) return false;
  out = car->Position;
  return true;
}

std::int32_t ViewedCarTrackPointSource() {
  const CarRecord* car = ViewedCar();
  return car ? car->Track.PointIndex : 0;
}

std::int32_t GuidePointCountSource() {
  const int points = std::min(Tracks.PointCount, static_cast<int>(Tracks.Points.size()));
  return std::min(points, static_cast<int>(GuideTable.size()));
}

bool GuidePointSource(std::int32_t index, GuideFencePoint& out) {
  if (index < 0 || index >= GuidePointCountSource()) return false;
  const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(index)];
  out.Position = p.Position;
  out.Lateral = p.Orientation.Column(0);
  out.Up = p.Orientation.Column(1);
  out.Offset[0] = GuideTable[static_cast<std::size_t>(index)].Left;
  out.Offset[1] = GuideTable[static_cast<std::size_t>(index)].Right;
  return true;
}

}  // namespace

void InstallRaceEffectSources() {
  RaceEffectSources.ViewedCarPosition = ViewedCarPositionSource;
  RaceEffectSources.ViewedCarTrackPoint = ViewedCarTrackPointSource;
  RaceEffectSources.GuidePointCount = GuidePointCountSource;
  RaceEffectSources.GuidePoint = GuidePointSource;
}

void ClearRaceEffectSources() {
  RaceEffectSources.ViewedCarPosition = nullptr;
  RaceEffectSources.ViewedCarTrackPoint = nullptr;
  RaceEffectSources.GuidePointCount = nullptr;
  RaceEffectSources.GuidePoint = nullptr;
}
