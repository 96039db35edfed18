// Loading one sample car from its files (InitCar: data-set parameters, body
// model with textures, rims, collision mesh and shapes, body, handling) and,
// in the same run, reading every file that load opens into memory through
// the same file layer. Both report the bytes of those files per second.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "graphics/GraphicsDevice.h"
#include "models/MoxModel.h"
#include "platform/D3D9.h"
#include "race/RaceSetup.h"
#include "system/FileReader.h"
#include "vehicles/Cars.h"
#include "vehicles/SampleCars.h"
#include "vehicles/Trailers.h"

#include <SDL.h>
#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

VGK::CQ_NDDataSet SampleData;

// Done once for all four benchmarks. It also leaves the run folder current, which the relative
// path in FilesOf depends on.
bool Setup() {
  static const bool ok = [] {
    namespace fs = std::filesystem;
    fs::path dir;
    if (!OpenBenchDevice("m42_cars_bench_", dir)) return false;
    if (!WriteSampleCars(dir.string())) return false;
    VGK::BuildSampleDataSet(SampleData);
    SetCarDataSet(&SampleData);
    return true;
  }();
  return ok;
}

// Every file the load of the car opens.
struct CarFiles {
  std::vector<std::string> All;
  std::uint64_t Bytes = 0;
};

// Lists a folder on first use and returns the kept list afterwards. Call it after Setup has
// written the cars. Slot 2 takes any name but the two tested here, so it can serve just one
// further folder.
const CarFiles& FilesOf(const char* folder) {
  static CarFiles files[3];
  static bool made[3] = {};
  const int i = std::string(folder) == "Flitzer" ? 0 : std::string(folder) == "Limousine" ? 1 : 2;
  if (!made[i]) {
    made[i] = true;
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(fs::path("Autos") / folder)) {
      if (!e.is_regular_file()) continue;
      std::string game = e.path().string();
      // The file layer is given names with backslashes, while the directory walk yields slashes on
      // POSIX systems.
      for (char& c : game)
        if (c == '/') c = '\\';
      files[i].All.push_back(game);
      files[i].Bytes += e.file_size();
    }
  }
  return files[i];
}

// row chooses the car that is loaded and folder the files whose bytes are counted, so the two must
// mean the same car or the rate is meaningless.
void LoadCar(benchmark::State& state, int row, const char* folder) {
  if (!Setup()) {
    state.SkipWithError("no device");
    return;
  }
  RacerSetup racer;
  racer.CarNumber = row;
  racer.PlateStyle = 1;
  for (auto _ : state) {
    if (InitCar(Cars[0], 0, &racer) != 1) {
      state.SkipWithError("the car did not load");
      break;
    }
    // Inside the timed loop, so the figure covers loading and freeing; it also empties slot 0 for
    // the next load.
    FreeCar(Cars[0]);
  }
  // Called after the loop, which keeps a first directory walk out of the timing. With 2 MB of
  // files, 50 iterations count as 100 MB.
  state.SetBytesProcessed(static_cast<std::int64_t>(FilesOf(folder).Bytes) * state.iterations());
}

void ReadCar(benchmark::State& state, const char* folder) {
  if (!Setup()) {
    state.SkipWithError("no device");
    return;
  }
  const CarFiles& files = FilesOf(folder);
  for (auto _ : state) {
    for (const std::string& p : files.All) {
      FileReaderRecord* r = FileReaderOpen(p.c_str());
      if (!r) continue;
      // A new buffer for each file, so its allocation and zero fill are part of the measured time.
      std::vector<std::uint8_t> buffer(r->Size);
      FileReaderRead(r->Size, buffer.data(), r);
      benchmark::DoNotOptimize(buffer.data());
      FileReaderClose(r);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(files.Bytes) * state.iterations());
}

// Each load is paired with a read of the same folder, so both rates rest on the same byte count
// and can be compared directly.
void BM_LoadHatchback(benchmark::State& s) { LoadCar(s, 1, "Flitzer"); }
void BM_ReadHatchbackFiles(benchmark::State& s) { ReadCar(s, "Flitzer"); }
void BM_LoadSaloon(benchmark::State& s) { LoadCar(s, 2, "Limousine"); }
void BM_ReadSaloonFiles(benchmark::State& s) { ReadCar(s, "Limousine"); }
BENCHMARK(BM_LoadHatchback)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadHatchbackFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSaloon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSaloonFiles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
