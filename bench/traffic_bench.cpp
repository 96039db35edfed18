// 250 traffic vehicles on the sample town and circuit: one simulated second
// (30 race steps) of UpdateTraffic, the physics step with their bodies and
// SyncTrafficVehicles, beside the same second of the physics step alone with
// the same bodies standing still, in the same run. Time per vehicle per step
// is the first figure divided by 250 x 30.
//
// The model table holds 320 models, so 250 vehicles cannot each load their
// own type; the four sample types are loaded once and shared.
#include "graphics/GraphicsDevice.h"
#include "physics/CollisionWorld.h"
#include "platform/D3D9.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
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

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
constexpr int kVehicles = 250;
constexpr float kStep = 1.0f / 30.0f;
constexpr int kWarmUpSeconds = 5;
constexpr int kMeasuredSeconds = 30;

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool Setup() {
  static const bool ok = [] {
    fs::path dir;
    if (!OpenBenchDevice("m42_traffic_bench_", dir)) return false;
    if (!WriteSampleScenario(dir.string()) || !WriteSampleCars(dir.string()) || !WriteSampleStreets(dir.string()) ||
        !WriteSampleTrafficTypes(dir.string()))
      return false;
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    RaceType = 1;
    RaceSetup.TrackNumber = 1;
    RaceSetup.TrafficScale = 1.0f;
    InitScenarioConvexSlots();
    if (!LoadScenario(kSampleScenarioName, 1, 0)) return false;
    CreateCollisionWorld();
    ResetCollisionWorld();

    const std::vector<std::uint8_t> bytes = EncodeStreetFile(SampleStreetNetwork());
    if (!ParseStreetFile(bytes.data(), bytes.size(), "bench")) return false;
    BuildSpawnSlots(Scenario.Grid.Width, Scenario.Grid.Height, 1);
    TrafficDensity = 100;
    TrafficSettings.VehicleLimit = kVehicles;
    TrafficSettings.DrawDistance = 2500;
    TrafficSettings.RemovalDistance = 20000;  // every slot of the level is in reach
    TrafficSettings.NearDistance = 600;
    SetGameRandomState(12345);
    TrafficRandomState = 12345;
    CarCount = 1;
    CameraCarIndex = 0;
    Cars[0].Position = Triple(-1000, SampleTerrainHeight(-1000, -650), -650);
    Cars[0].Matrix = Matrix3::Identity();

    TrafficVehicleTypes.assign(kVehicles, TrafficVehicleType{});
    TrafficTypeCount = 0;
    const char* names[] = {"kleinwagen", "lieferwagen", "bus", "kleinwagen"};
    for (const char* n : names)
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
    for (int k = 0; k < kWarmUpSeconds * 30; ++k) {
      RaceTime += kStep;
      UpdateTraffic();
      StepPhysicsWorld(*CollisionWorld, kStep);
      SyncTrafficVehicles();
    }
    return true;
  }();
  return ok;
}

void BM_TrafficSecond(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no sample content or device");
    return;
  }
  int active = 0;
  double logic = 0, physics = 0;
  for (auto _ : state) {
    for (int k = 0; k < 30; ++k) {
      RaceTime += kStep;
      const double t0 = ThreadSeconds();
      UpdateTraffic();
      const double t1 = ThreadSeconds();
      StepPhysicsWorld(*CollisionWorld, kStep);
      const double t2 = ThreadSeconds();
      SyncTrafficVehicles();
      const double t3 = ThreadSeconds();
      logic += (t1 - t0) + (t3 - t2);
      physics += t2 - t1;
    }
  }
  // A checksum of where the vehicles ended up: the same seconds driven give
  // the same value, so a change that should not alter the driving can be
  // checked against the value before it.
  std::uint32_t sum = 2166136261u;
  auto mix = [&sum](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) sum = (sum ^ b[i]) * 16777619u;
  };
  for (const TrafficVehicle& v : TrafficVehicles) {
    active += v.Active;
    mix(&v.Position, sizeof v.Position);
    mix(&v.Speed, sizeof v.Speed);
    mix(&v.Lane, sizeof v.Lane);
    mix(&v.RouteCurrent, sizeof v.RouteCurrent);
  }
  state.counters["checksum"] = static_cast<double>(sum);
  const double seconds = static_cast<double>(state.iterations());
  state.counters["active"] = active;
  state.counters["logic_ms_per_s"] = logic * 1000.0 / seconds;
  state.counters["physics_ms_per_s"] = physics * 1000.0 / seconds;
  state.counters["logic_per_physics"] = physics > 0 ? logic / physics : 0.0;
  state.counters["per_vehicle_step_us"] =
      benchmark::Counter(static_cast<double>(kVehicles) * 30, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TrafficSecond)->Unit(benchmark::kMillisecond)->Iterations(kMeasuredSeconds);

// The reference: the physics step alone, the same bodies in the same world
// (as the measured seconds left them).
void BM_PhysicsSecondOnly(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no sample content or device");
    return;
  }
  for (auto _ : state)
    for (int k = 0; k < 30; ++k) StepPhysicsWorld(*CollisionWorld, kStep);
}
BENCHMARK(BM_PhysicsSecondOnly)->Unit(benchmark::kMillisecond)->Iterations(kMeasuredSeconds);

}  // namespace

BENCHMARK_MAIN();
