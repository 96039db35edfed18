// The race's simulation step on the sample content: 8 computer-driven cars
// on the circuit and 160 traffic vehicles, one simulated second (60 steps of
// 1/60 s) of SimulateRaceStep per iteration, beside the same second of the
// physics step alone on the same world in the same run. The step runs with
// whatever of the race has landed: stand-ins answer for the rest.
//
// The model table holds 320 models, so the 160 vehicles share the four
// sample types, loaded once.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "graphics/GraphicsDevice.h"
#include "physics/CollisionWorld.h"
#include "physics/PhysicsWorld.h"
#include "platform/D3D9.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/RaceState.h"
#include "race/effects/RaceEffects.h"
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

#include <SDL.h>
#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kRaceCars = 8;
constexpr int kVehicles = 160;

VGK::CQ_NDDataSet SampleData;

bool Setup() {
  static const bool ok = [] {
    std::filesystem::path dir;
    if (!OpenBenchDevice("m42_race_step_bench_", dir)) return false;
    if (!WriteSampleScenario(dir.string()) || !WriteSampleCars(dir.string()) || !WriteSampleStreets(dir.string()) ||
        !WriteSampleTrafficTypes(dir.string()))
      return false;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    InitScenarioConvexSlots();
    VGK::BuildSampleDataSet(SampleData);
    SetCarDataSet(&SampleData);
    RaceSetup = RaceSetupRecord{};
    RaceSetup.TrackNumber = 1;
    RaceSetup.RaceType = kRaceTypeRace;
    RaceSetup.RealismLevel = 50;
    RaceSetup.TrafficScale = 1.0f;
    RaceSetup.RacerCount = kRaceCars;
    for (int i = 0; i < kRaceCars; ++i) RaceSetup.CarSlots[i] = -1;  // every car computer-driven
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
    for (int i = 0; i < kRaceCars; ++i) {
      RacerSetup& r = RaceSetup.Racers[i];
      r.ID = i + 1;
      r.CarNumber = 1 + i % kSampleModelRows;
      r.DriverIndex = 1;
      r.PlateStyle = 1;
      if (!InitCar(Cars[i], i, &r)) return false;
      Cars[i].InputPort = -1;
    }
    CarCount = kRaceCars;
    PlayerCarIndex = 0;
    CameraCarIndex = 0;

    // The traffic: the sample network with 160 vehicles of the four types.
    const std::vector<std::uint8_t> bytes = EncodeStreetFile(SampleStreetNetwork());
    if (!ParseStreetFile(bytes.data(), bytes.size(), "bench")) return false;
    BuildSpawnSlots(Scenario.Grid.Width, Scenario.Grid.Height, 1);
    TrafficDensity = 100;
    TrafficSettings.VehicleLimit = kVehicles;
    TrafficSettings.RemovalDistance = 20000;  // every slot of the level is in reach
    TrafficSettings.NearDistance = 600;
    TrafficVehicleTypes.assign(kVehicles, TrafficVehicleType{});
    TrafficTypeCount = 0;
    for (const char* n : {"kleinwagen", "lieferwagen", "bus", "kleinwagen"})
      if (!LoadTrafficVehicleType(n)) return false;
    for (int i = 4; i < kVehicles; ++i) {
      TrafficVehicleTypes[static_cast<std::size_t>(i)] = TrafficVehicleTypes[static_cast<std::size_t>(i % 4)];
      TrafficVehicleTypes[static_cast<std::size_t>(i)].TrailerType = -1;
    }
    TrafficTypeCount = kVehicles;
    TrafficVehicles.resize(kVehicles);
    TrafficVehicleLimit = TrafficVehicleCount = kVehicles;
    TrafficActive = 1;
    for (int i = 0; i < kVehicles; ++i) PlaceTrafficVehicle(i, i, 1);
    RaceTime = 2.0f;
    RaceFrameTime = kStep;
    InitTraffic(1);
    ResetRaceFrameState();
    return true;
  }();
  return ok;
}

// The grid on the start straight, two abreast, 12 m apart.
void PlaceGrid() {
  const std::vector<Triple> line = SampleCircuitLine();
  const Triple forward = (line[3] - line[0]).Normalized();
  const Triple right(forward.z, 0, -forward.x);
  Matrix3 m;
  m.SetColumn(0, right);
  m.SetColumn(1, Triple(0, 1, 0));
  m.SetColumn(2, forward);
  for (int i = 0; i < kRaceCars; ++i) {
    const Triple at = line[0] + right * ((i & 1) ? 25.0f : -25.0f) + forward * (-120.0f * static_cast<float>(i / 2)) +
                      Triple(0, 8.0f, 0);
    PlaceCar(m, Cars[i], 0, at.x, at.y, at.z, 0);
  }
  ResetRaceCars();
}

// Eight seconds of racing, then the grid again, so that every iteration
// races on the straight.
template <bool kWholeStep>
void RaceOneSecond(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("the sample scenario, cars or traffic did not load");
    return;
  }
  PlaceGrid();
  int seconds = 0;
  for (auto _ : state) {
    if (seconds++ == 8) {
      state.PauseTiming();
      PlaceGrid();
      seconds = 1;
      state.ResumeTiming();
    }
    for (int s = 0; s < 60; ++s) {
      RaceFrameTime = kStep;
      if (kWholeStep) {
        SimulateRaceStep();
        RunClock += kStep;
      } else {
        StepPhysicsWorld(*CollisionWorld, kStep);
      }
      RaceTime += kStep;
    }
    benchmark::ClobberMemory();
  }
  int active = 0;
  for (const TrafficVehicle& v : TrafficVehicles) active += v.Active;
  state.counters["traffic_active"] = active;
  state.counters["step_us"] =
      benchmark::Counter(60, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RaceStepOneSimulatedSecond(benchmark::State& state) { RaceOneSecond<true>(state); }
void BM_PhysicsStepOnlySameWorld(benchmark::State& state) { RaceOneSecond<false>(state); }

}  // namespace

BENCHMARK(BM_RaceStepOneSimulatedSecond)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PhysicsStepOnlySameWorld)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
