// The race step's benchmark scene, shared by the benchmark and the tests
// that hold the step to its budget.
#include "race/RaceStepScene.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "physics/CollisionWorld.h"
#include "physics/PhysicsWorld.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/ReplayRecorder.h"
#include "race/rules/RaceRules.h"
#include "race/rules/RaceStart.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/SampleCars.h"
#include "world/SampleScenario.h"
#include "world/SampleStreets.h"
#include "world/SampleTracks.h"
#include "world/SampleTraffic.h"
#include "world/Scenario.h"
#include "world/StreetNetwork.h"
#include "world/Tracks.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/Weather.h"

#include <algorithm>
#include <vector>

namespace {
constexpr float kStep = 1.0f / 60.0f;

// Where the race start put each car on the grid.
struct GridPlace {
  Matrix3 Orientation;
  Triple Position;
  int TrackPoint = 0;
};
GridPlace Grid[kRaceStepSceneCars];
// The vehicle types loaded from the sample's files; the others copy them.
constexpr int kLoadedTrafficTypes = 4;
}  // namespace

bool SetUpRaceStepScene(const std::string& dir, VGK::CQ_NDDataSet& data) {
  // The circuit's track files too: without them the scenario falls back to a
  // track of two points, and the computer drivers brake for its end.
  if (!WriteSampleScenario(dir) || !WriteSampleTracks(dir) || !WriteSampleCars(dir) || !WriteSampleStreets(dir) ||
      !WriteSampleTrafficTypes(dir))
    return false;
  ScenarioWeather = ScenarioWeatherRecord{};
  ScenarioWeather.VariantFixed = 1;
  ScenarioWeather.Version = 1;
  InitScenarioConvexSlots();
  VGK::BuildSampleDataSet(data);
  SetCarDataSet(&data);
  RaceSetup = RaceSetupRecord{};
  RaceSetup.TrackNumber = 1;
  RaceSetup.RaceType = kRaceTypeRace;
  RaceSetup.RealismLevel = 50;
  RaceSetup.TrafficScale = 1.0f;
  RaceSetup.RacerCount = kRaceStepSceneCars;
  RaceSetup.OpponentPerformance = 100;
  RaceSetup.RouteStop = 1;  // no camera flight before the start: the race runs at once
  for (int i = 0; i < kRaceStepSceneCars; ++i) RaceSetup.CarSlots[i] = -1;  // every car computer-driven
  GameOptions.AutomaticGears = true;
  // The scenario loads the track files of the race type: the circuit's.
  CurrentRaceType = RaceSetup.RaceType;
  SetGameRandomState(3);
  CreateCollisionWorld();
  ResetCollisionWorld();
  if (!LoadScenario(kSampleScenarioName, 1, 0)) return false;
  PlaceBoundaryPlanes();
  ResetEffects();
  for (int i = 0; i < kRaceStepSceneCars; ++i) {
    RacerSetup& r = RaceSetup.Racers[i];
    r.ID = i + 1;
    r.CarNumber = 1 + i % kSampleModelRows;
    r.DriverIndex = 1;
    r.PlateStyle = 1;
    if (!InitCar(Cars[i], i, &r)) return false;
    Cars[i].InputPort = -1;
  }
  CarCount = kRaceStepSceneCars;
  // The race start as the loader makes it: the rules, each car's race state
  // and the computer drivers' pace (without it they hold their cars still).
  RaceSetupCopy = RaceSetup;
  PrepareRaceStart();
  for (int i = 0; i < kRaceStepSceneCars; ++i)
    Grid[i] = GridPlace{Cars[i].Matrix, Cars[i].Position, Cars[i].Track.PointIndex};
  PlayerCarIndex = 0;
  CameraCarIndex = 0;

  // The traffic: the sample network with 160 vehicles of the four types.
  const std::vector<std::uint8_t> bytes = EncodeStreetFile(SampleStreetNetwork());
  if (!ParseStreetFile(bytes.data(), bytes.size(), "bench")) return false;
  BuildSpawnSlots(Scenario.Grid.Width, Scenario.Grid.Height, 1);
  TrafficDensity = 100;
  TrafficSettings.VehicleLimit = kRaceStepSceneTraffic;
  TrafficSettings.RemovalDistance = 20000;  // every slot of the level is in reach
  TrafficSettings.NearDistance = 600;
  TrafficVehicleTypes.assign(kRaceStepSceneTraffic, TrafficVehicleType{});
  TrafficTypeCount = 0;
  for (const char* n : {"kleinwagen", "lieferwagen", "bus", "kleinwagen"})
    if (!LoadTrafficVehicleType(n)) return false;
  for (int i = kLoadedTrafficTypes; i < kRaceStepSceneTraffic; ++i) {
    TrafficVehicleTypes[static_cast<std::size_t>(i)] =
        TrafficVehicleTypes[static_cast<std::size_t>(i % kLoadedTrafficTypes)];
    TrafficVehicleTypes[static_cast<std::size_t>(i)].TrailerType = -1;
  }
  TrafficTypeCount = kRaceStepSceneTraffic;
  TrafficVehicles.resize(kRaceStepSceneTraffic);
  TrafficVehicleLimit = TrafficVehicleCount = kRaceStepSceneTraffic;
  TrafficActive = 1;
  // The computer drivers run with the siren bit, which the traffic otherwise
  // ignores: here every car draws its 20 vehicles.
  TrafficSirenOverride = 1;
  for (int i = 0; i < kRaceStepSceneTraffic; ++i) PlaceTrafficVehicle(i, i, 1);
  RaceTime = 2.0f;
  RaceFrameTime = kStep;
  InitTraffic(1);
  ResetRaceFrameState();
  StartReplayRecording();
  return ReplayRecorder.Main != nullptr;
}

// The race start's grid again, the start lights already out: every car
// released in first gear, as the countdown leaves it.
void PlaceRaceStepGrid() {
  for (int i = 0; i < kRaceStepSceneCars; ++i) {
    const GridPlace& g = Grid[i];
    CarRecord& car = Cars[i];
    car.Status &= ~kCarStatusHeld;
    PlaceCar(g.Orientation, car, 0, g.Position.x, g.Position.y, g.Position.z, g.TrackPoint);
  }
  RacePhase = 1;
  RaceReleased = 1;
  ResetRaceCars();
}

void FreeRaceStepSceneTraffic() {
  // The copies share the loaded types' models, collision mesh and shapes:
  // those are freed once, with the loaded types.
  const int count = std::min(TrafficTypeCount, static_cast<int>(TrafficVehicleTypes.size()));
  for (int i = kLoadedTrafficTypes; i < count; ++i) {
    TrafficVehicleType& type = TrafficVehicleTypes[static_cast<std::size_t>(i)];
    type.BodyModel = type.WheelModel = -1;
    type.Mesh = nullptr;
    type.Shapes = nullptr;
  }
  FreeStreets();
}
