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
#include "race/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/ReplayRecorder.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/SampleCars.h"
#include "world/SampleScenario.h"
#include "world/SampleStreets.h"
#include "world/SampleTraffic.h"
#include "world/Scenario.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/Weather.h"

#include <vector>

namespace {
constexpr float kStep = 1.0f / 60.0f;
}  // namespace

bool SetUpRaceStepScene(const std::string& dir, VGK::CQ_NDDataSet& data) {
  if (!WriteSampleScenario(dir) || !WriteSampleCars(dir) || !WriteSampleStreets(dir) || !WriteSampleTrafficTypes(dir))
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
  for (int i = 0; i < kRaceStepSceneCars; ++i) RaceSetup.CarSlots[i] = -1;  // every car computer-driven
  GameOptions.AutomaticGears = true;
  SetGameRandomState(3);
  CreateCollisionWorld();
  ResetCollisionWorld();
  if (!LoadScenario(kSampleScenarioName, 1, 0)) return false;
  const float x = static_cast<float>(Scenario.Grid.Width) * 512 * 0.1f;
  const float z = static_cast<float>(Scenario.Grid.Height) * 512 * 0.1f;
  const Triple edges[kBoundaryPlaneCount] = {Triple(x, 0, 0), Triple(-x, 0, 0), Triple(0, 0, z), Triple(0, 0, -z)};
  for (int i = 0; i < kBoundaryPlaneCount; ++i) {
    BoundaryPlaneBodies[i]->Position = edges[i];
    UpdateBodyDerived(*BoundaryPlaneBodies[i]);
  }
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
  for (int i = 4; i < kRaceStepSceneTraffic; ++i) {
    TrafficVehicleTypes[static_cast<std::size_t>(i)] = TrafficVehicleTypes[static_cast<std::size_t>(i % 4)];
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

// The grid on the start straight, two abreast, 12 m apart.
void PlaceRaceStepGrid() {
  const std::vector<Triple> line = SampleCircuitLine();
  const Triple forward = (line[3] - line[0]).Normalized();
  const Triple right(forward.z, 0, -forward.x);
  Matrix3 m;
  m.SetColumn(0, right);
  m.SetColumn(1, Triple(0, 1, 0));
  m.SetColumn(2, forward);
  for (int i = 0; i < kRaceStepSceneCars; ++i) {
    const Triple at = line[0] + right * ((i & 1) ? 25.0f : -25.0f) + forward * (-120.0f * static_cast<float>(i / 2)) +
                      Triple(0, 8.0f, 0);
    PlaceCar(m, Cars[i], 0, at.x, at.y, at.z, 0);
  }
  ResetRaceCars();
}

