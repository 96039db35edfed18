// Loading the sample scenario (LoadScenario and UnloadScenario) in MB/s,
// beside reading the same files whole into memory through the same file
// layer in the same run. The ratio of the two is the loader's cost over
// plain reading.
#include "graphics/GraphicsDevice.h"
#include "platform/D3D9.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "system/FileReader.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/Weather.h"

#include <SDL.h>
#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Files {
  std::vector<std::string> All;  // every file the load reads
  std::uint64_t Bytes = 0;
};

bool Setup() {
  static const bool ok = [] {
    fs::path dir;
    if (!OpenBenchDevice("m42_scenario_bench_", dir)) return false;
    if (!WriteSampleScenario(dir.string())) return false;
    // The clear-day variant, grass of the middle detail, a race.
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    ScenarioWeather.Seed = 0;
    ConfigSettings.GrassDetail = 2;
    RaceType = 1;
    return true;
  }();
  return ok;
}

const Files& ScenarioFiles() {
  static const Files f = [] {
    Files r;
    const std::string v = std::string("Scenarios/") + kSampleScenarioName + "/V1";
    for (const auto& e : fs::recursive_directory_iterator(v)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      // The lighter grass set is for detail 1; the environment cross goes to
      // a cube the bench's bare device does not have.
      if (e.path().extension() == ".ro1" || name == "Env_Cube.TGA") continue;
      r.All.push_back(e.path().string());
    }
    r.All.push_back(std::string("RaceDat/") + kSampleScenarioName + ".trl");
    for (const char* p : {"Clouds/Himmel_klar.PTX", "Clouds/Nebel_klar.PTX", "stdstuff/checkpoint1.mox",
                          "stdstuff/checkpoint1.MTL", "stdstuff/checkpoint_start.mox", "stdstuff/checkpoint_start.MTL",
                          "stdstuff/checkpoint_finish.mox", "stdstuff/checkpoint_finish.MTL", "stdstuff/waypoint.mox",
                          "stdstuff/waypoint.MTL", "stdstuff/Textures/Marker.PTX"})
      r.All.push_back(p);
    for (const std::string& p : r.All) {
      std::error_code ec;
      const auto size = fs::file_size(p, ec);
      r.Bytes += ec ? 0 : size;
    }
    return r;
  }();
  return f;
}

void BM_LoadSampleScenario(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no device");
    return;
  }
  const Files& files = ScenarioFiles();
  for (auto _ : state) {
    if (!LoadScenario(kSampleScenarioName, 1, 0)) {
      state.SkipWithError("the scenario did not load");
      break;
    }
    UnloadScenario();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(files.Bytes) * state.iterations());
}

// The reference: the same files read whole into memory through the file layer.
void BM_ReadSampleScenarioFiles(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no device");
    return;
  }
  const Files& files = ScenarioFiles();
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    for (const std::string& p : files.All) {
      FileReaderRecord* r = FileReaderOpen(p.c_str());
      if (!r) continue;
      buffer.resize(r->Size);
      FileReaderRead(r->Size, buffer.data(), r);
      FileReaderClose(r);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(files.Bytes) * state.iterations());
}

BENCHMARK(BM_LoadSampleScenario)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSampleScenarioFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
