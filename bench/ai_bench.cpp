// Eight computer drivers on the sample circuit: 60 race steps per iteration
// of the drivers' own work (DriveAiCar with the speed plan, pedals and
// steering, and the footprints), beside the same 60 steps of the physics
// world with the same cars, in the same run. The cars drive the circuit
// between the iterations, so the drivers see bends, each other and the road.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "physics/CollisionWorld.h"
#include "physics/PhysicsWorld.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/drivers/AiControl.h"
#include "race/drivers/AiDriver.h"
#include "race/effects/RaceEffects.h"
#include "vehicles/Cars.h"
#include "vehicles/DriveForces.h"
#include "vehicles/PlayerControls.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/SampleCars.h"
#include "vehicles/WheelMounts.h"
#include "vehicles/WheelSurface.h"
#include "world/SampleScenario.h"
#include "world/SampleTracks.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Weather.h"

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kDrivers = 8;

VGK::CQ_NDDataSet SampleData;

// The result is kept in a static, so both benchmarks and each repeat call by the library share one
// set-up: a failure is not tried again, and the cars carry on from wherever the previous run left
// them.
bool Setup() {
  static const bool ok = [] {
    namespace fs = std::filesystem;
    fs::path dir;
    if (!OpenBenchDevice("m42_ai_bench_", dir)) return false;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    InitScenarioConvexSlots();
    // These go into the run folder that OpenBenchDevice has just made current, and they must exist
    // before the scenario, track and car loads further down.
    if (!WriteSampleScenario(dir.string()) || !WriteSampleCars(dir.string()) || !WriteSampleTracks(dir.string()))
      return false;
    VGK::BuildSampleDataSet(SampleData);
    SetCarDataSet(&SampleData);
    RaceSetup.RealismLevel = 50;
    RaceType = 1;
    CreateCollisionWorld();
    ResetCollisionWorld();
    if (!LoadScenario(kSampleScenarioName, 1, 0) || !LoadTrackFiles(kSampleScenarioName, 1, 0)) return false;
    // The planes sit at plus and minus the full extent of the grid: 10 cells across give x = 10 *
    // 512 * 0.1 = 512.
    const float x = static_cast<float>(Scenario.Grid.Width) * 512 * 0.1f;
    const float z = static_cast<float>(Scenario.Grid.Height) * 512 * 0.1f;
    const Triple edges[kBoundaryPlaneCount] = {Triple(x, 0, 0), Triple(-x, 0, 0), Triple(0, 0, z), Triple(0, 0, -z)};
    for (int i = 0; i < kBoundaryPlaneCount; ++i) {
      BoundaryPlaneBodies[i]->Position = edges[i];
      UpdateBodyDerived(*BoundaryPlaneBodies[i]);
    }
    ResetEffects();
    for (int i = 0; i < kDrivers; ++i) {
      RaceSetup.Racers[i] = RacerSetup{};
      RaceSetup.Racers[i].CarNumber = 1 + i % kSampleModelRows;
      RaceSetup.Racers[i].DriverIndex = 1;
      RaceSetup.Racers[i].PlateStyle = 1;
      if (!InitCar(Cars[i], i, &RaceSetup.Racers[i])) return false;
      Cars[i].InputPort = -1;
    }
    CarCount = kDrivers;
    // The grid behind the line, two abreast.
    const int n = Tracks.PointCount;
    for (int i = 0; i < kDrivers; ++i) {
      // Walks back from the last track point until the distance left to the line reaches this
      // row's gap: 60 for cars 0 and 1, 140 for 2 and 3, 220 for 4 and 5, 300 for 6 and 7. On a
      // short track the walk ends at the middle point, so p stays a valid index.
      int p = n - 1;
      while (p > n / 2 && Tracks.LineLength - Tracks.Points[static_cast<std::size_t>(p)].LineDistance <
                              60.0f + 80.0f * static_cast<float>(i / 2))
        --p;
      const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(p)];
      const Triple at = q.Position + q.Orientation.Column(0) * ((i & 1) ? 25.0f : -25.0f) + q.Orientation.Column(1) * 8.0f;
      PlaceCar(q.Orientation, Cars[i], 0, at.x, at.y, at.z, p);
      Cars[i].Ai.BaseSkill = Cars[i].Ai.Skill = 0.95f;
    }
    return true;
  }();
  return ok;
}

// Two loops, so that each footprint is up to date before the first driver runs: car 0 is driven
// with car 7's footprint already current.
void Drivers() {
  for (int i = 0; i < CarCount; ++i) UpdateCarFootprint(Cars[i]);
  for (int i = 0; i < CarCount; ++i) DriveAiCar(Cars[i]);
}

// One whole race step around the drivers.
void RaceStep() {
  RaceFrameTime = kStep;
  for (int i = 0; i < CarCount; ++i) {
    SetWheelMounts(Cars[i]);
    ApplyPlayerControls(Cars[i], false, kStep);
  }
  Drivers();
  // Comes after the drivers and before the physics, so what they decide in this step acts in this
  // step.
  for (int i = 0; i < CarCount; ++i) UpdateDriveForces(Cars[i], kStep);
  StepPhysicsWorld(*CollisionWorld, kStep);
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    UpdateWheelContacts(car.Body, kStep);
    WheelSurfaceEffects(car.Body, kStep);
    WheelSkidEffects(car.Body, kStep);
    // The track is looked up at the front mount, not at the car's centre, and after the physics
    // has moved the car, ready for the drivers' next turn.
    const Triple ahead = car.Position + car.Matrix.Forward() * car.FrontMount.z;
    TrackQuery(car.Track, ahead.x, ahead.y, ahead.z);
  }
  RaceTime += kStep;
}

// kDriversOnly: 60 calls of the drivers on the same state; else 60 physics steps.
template <bool kDriversOnly>
void SixtySteps(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("the sample scenario, track or cars did not load");
    return;
  }
  RaceFrameTime = kStep;
  for (auto _ : state) {
    state.PauseTiming();
    for (int s = 0; s < 30; ++s) RaceStep();  // half a second of racing between the samples
    state.ResumeTiming();
    for (int s = 0; s < 60; ++s) {
      // The physics variant moves the cars a further second without drivers or track lookups,
      // while RaceTime stands still; the untimed steps of the next iteration put them back under
      // their drivers.
      if (kDriversOnly) Drivers();
      else StepPhysicsWorld(*CollisionWorld, kStep);
    }
    benchmark::ClobberMemory();
  }
  // One iteration is 60 * 8 = 480 car steps. The inverted rate is time divided by that count: 100
  // iterations in 0.048 s are 48,000 car steps, or 1 microsecond each.
  state.counters["s_per_car_step"] = benchmark::Counter(static_cast<double>(state.iterations()) * 60.0 * kDrivers,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EightDriversSixtySteps(benchmark::State& state) { SixtySteps<true>(state); }
void BM_PhysicsWorldSixtySteps(benchmark::State& state) { SixtySteps<false>(state); }

}  // namespace

BENCHMARK(BM_EightDriversSixtySteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsWorldSixtySteps)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
