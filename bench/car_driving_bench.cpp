// Eight sample cars driving on the sample scenario: one simulated second
// (60 race steps) per iteration, each step running per car the wheel
// mounts, the controls, the drivetrain, then the physics step, then per car
// the wheel contacts, the surface and skid effects and the suspension nodes.
// The reference is the simulated second itself: CPU time per iteration
// against 1 s of real time says what share of a core the cars take. A second
// benchmark steps the same bodies with the physics alone, to show the share
// of the car code.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "graphics/GraphicsDevice.h"
#include "input/Controllers.h"
#include "physics/CollisionWorld.h"
#include "physics/PhysicsWorld.h"
#include "platform/D3D9.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"
#include "vehicles/DriveForces.h"
#include "vehicles/PlayerControls.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/SampleCars.h"
#include "vehicles/WheelMounts.h"
#include "vehicles/WheelSurface.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/Weather.h"

#include <SDL.h>
#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kCarsDriving = 8;

VGK::CQ_NDDataSet SampleData;

bool Setup() {
  static const bool ok = [] {
    namespace fs = std::filesystem;
    fs::path dir;
    if (!OpenBenchDevice("m42_drive_bench_", dir)) return false;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    InitScenarioConvexSlots();
    if (!WriteSampleScenario(dir.string()) || !WriteSampleCars(dir.string())) return false;
    VGK::BuildSampleDataSet(SampleData);
    SetCarDataSet(&SampleData);
    RaceSetup.RealismLevel = 50;
    RaceType = 1;
    GameOptions.AutomaticGears = true;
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
    for (int i = 0; i < kCarsDriving; ++i) {
      RacerSetup r;
      r.CarNumber = 1 + i % kSampleModelRows;
      r.DriverIndex = 1;
      r.PlateStyle = 1;
      if (!InitCar(Cars[i], i, &r)) return false;
      // Four on the four ports, four computer cars whose inputs are set directly.
      Cars[i].InputPort = i < 4 ? i + 1 : -1;
    }
    CarCount = kCarsDriving;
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
  for (int i = 0; i < kCarsDriving; ++i) {
    const Triple at = line[0] + right * ((i & 1) ? 25.0f : -25.0f) + forward * (-120.0f * static_cast<float>(i / 2)) +
                      Triple(0, 8.0f, 0);
    PlaceCar(m, Cars[i], 0, at.x, at.y, at.z, 0);
  }
  for (auto& p : PortControls) {
    p = PortControlsRecord{};
    p.Accelerate = 0.8f;
    p.Steer = 0.02f;
  }
}

void CarStep() {
  RaceFrameTime = kStep;
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    SetWheelMounts(car);
    ApplyPlayerControls(car, false, kStep);
    if (car.InputPort < 0) {
      car.Throttle = 0.8f;
      car.Brake = 0.0f;
      car.SteeringTarget = 0.0f;
      SteeringGeometry(car.Body, kStep);
    }
    UpdateDriveForces(car, kStep);
  }
  StepPhysicsWorld(*CollisionWorld, kStep);
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    UpdateWheelContacts(car.Body, kStep);
    WheelSurfaceEffects(car.Body, kStep);
    WheelSkidEffects(car.Body, kStep);
    UpdateSuspensionNodes(car);
  }
  UpdateEffects(kStep);
  RaceTime += kStep;
}

// Eight seconds of driving, then the grid again, so that every iteration
// drives on the straight.
template <bool kCars>
void DriveOneSecond(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("the sample scenario or cars did not load");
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
      if (kCars)
        CarStep();
      else
        StepPhysicsWorld(*CollisionWorld, kStep);
    }
    benchmark::ClobberMemory();
  }
  float speed = 0;
  for (int i = 0; i < kCarsDriving; ++i) speed += Cars[i].Body.LinearVelocity.Length();
  state.counters["mean_speed_kmh"] = speed / kCarsDriving * 3.6f;
  state.counters["sim_seconds"] = benchmark::Counter(static_cast<double>(state.iterations()));
}

void BM_EightCarsOneSimulatedSecond(benchmark::State& state) { DriveOneSecond<true>(state); }
void BM_EightBodiesPhysicsOnly(benchmark::State& state) { DriveOneSecond<false>(state); }

}  // namespace

BENCHMARK(BM_EightCarsOneSimulatedSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightBodiesPhysicsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
