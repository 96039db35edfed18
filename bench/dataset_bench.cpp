// Saving and loading a data set of about 100,000 cells through the chunk
// file, in MB/s of file bytes, beside reading the same file into memory in
// the same run (the floor any loader pays).
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "platform/Path.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// 20 tables of 10 columns of 500 cells: ints, floats and short texts mixed
// as the front end's tables mix them (names, ids, values, file names).
const VGK::CQ_NDDataSet& BigDataSet() {
  static const VGK::CQ_NDDataSet ds = [] {
    VGK::CQ_NDDataSet d;
    d.StandardUID = VGK::CellAddress{1, 1, 0};
    std::uint32_t s = 12345;
    for (int t = 1; t <= 20; ++t) {
      VGK::CQ_NDTabelle& table = VGK::TableMapAt(d, t);
      table.TableId = t;
      table.SetName("Tabelle " + std::to_string(t));
      for (int c = 1; c <= 10; ++c) {
        VGK::CNDColumn& column = VGK::ColumnMapAt(table, c);
        column.Id = c;
        column.Label = "Spalte " + std::to_string(c);
        column.Cells.resize(500);
        for (int r = 0; r < 500; ++r) {
          s = s * 1664525u + 1013904223u;
          VGK::CNDVariant& cell = column.Cells[static_cast<std::size_t>(r)];
          switch (c % 3) {
            case 0: VGK::SetVariantInt(cell, static_cast<int>(s >> 8)); break;
            case 1: VGK::SetVariantFloat(cell, static_cast<float>(s >> 12) * 0.01f); break;
            default: VGK::SetVariantString(cell, ("Autos\\Wagen_" + std::to_string(s % 100000)).c_str()); break;
          }
        }
      }
    }
    return d;
  }();
  return ds;
}

const std::string& FilePath() {
  static const std::string path = "/tmp/m42_dataset_bench_" + std::to_string(::getpid()) + ".nds";
  return path;
}

std::int64_t FileSize() {
  static const std::int64_t size = [] {
    std::string bytes;
    VGK::AppendDatasetFile(bytes, BigDataSet());
    return static_cast<std::int64_t>(bytes.size());
  }();
  return size;
}

void EnsureFile() {
  static const bool written = VGK::SaveDatasetFile(BigDataSet(), FilePath());
  if (!written) std::fprintf(stderr, "could not write %s\n", FilePath().c_str());
}

void BM_ReadFileIntoMemory(benchmark::State& state) {
  EnsureFile();
  for (auto _ : state) {
    std::string bytes;
    if (!VGK::ReadDatasetFileBytes(FilePath(), bytes)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
  state.counters["cells"] = 100000;
}
BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond);

void BM_SaveDatasetFile(benchmark::State& state) {
  const VGK::CQ_NDDataSet& ds = BigDataSet();
  for (auto _ : state) {
    if (!VGK::SaveDatasetFile(ds, FilePath())) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
}
BENCHMARK(BM_SaveDatasetFile)->Unit(benchmark::kMillisecond);

// Loading only: the data set of the previous iteration is freed with the
// timer paused.
void BM_LoadDatasetFile(benchmark::State& state) {
  EnsureFile();
  for (auto _ : state) {
    auto ds = std::make_unique<VGK::CQ_NDDataSet>();
    if (!VGK::LoadDatasetFile(*ds, FilePath())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(ds->Tables.size());
    state.PauseTiming();
    ds.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
}
BENCHMARK(BM_LoadDatasetFile)->Unit(benchmark::kMillisecond);

// Freeing a loaded data set only, in bytes of the file it came from.
void BM_FreeDataset(benchmark::State& state) {
  EnsureFile();
  for (auto _ : state) {
    state.PauseTiming();
    auto ds = std::make_unique<VGK::CQ_NDDataSet>();
    if (!VGK::LoadDatasetFile(*ds, FilePath())) state.SkipWithError("load failed");
    state.ResumeTiming();
    ds.reset();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
}
BENCHMARK(BM_FreeDataset)->Unit(benchmark::kMillisecond);

// The reference: a memory copy of as many bytes as the file holds.
void BM_MemcpyFileBytes(benchmark::State& state) {
  std::string bytes;
  VGK::AppendDatasetFile(bytes, BigDataSet());
  std::string copy(bytes.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
}
BENCHMARK(BM_MemcpyFileBytes)->Unit(benchmark::kMillisecond);

// The two halves without the disk: building the bytes and reading them back.
void BM_BuildBytes(benchmark::State& state) {
  const VGK::CQ_NDDataSet& ds = BigDataSet();
  for (auto _ : state) {
    std::string bytes;
    VGK::AppendDatasetFile(bytes, ds);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
}
BENCHMARK(BM_BuildBytes)->Unit(benchmark::kMillisecond);

void BM_ParseBytes(benchmark::State& state) {
  std::string bytes;
  VGK::AppendDatasetFile(bytes, BigDataSet());
  for (auto _ : state) {
    auto ds = std::make_unique<VGK::CQ_NDDataSet>();
    if (!VGK::MergeDatasetBytes(*ds, bytes.data(), bytes.size(), "bench")) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(ds->Tables.size());
    state.PauseTiming();
    ds.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * FileSize());
}
BENCHMARK(BM_ParseBytes)->Unit(benchmark::kMillisecond);

// The sample content's data set (front-end and car tables): a few cells per
// column, as the game's own data sets are, so the tables' and columns'
// headers weigh more than in the big set above. Read from memory, beside a
// memory copy of the same bytes.
const std::string& SampleBytes() {
  static const std::string bytes = [] {
    VGK::CQ_NDDataSet d;
    VGK::BuildSampleDataSet(d);
    VGK::BuildSampleCarTables(d);
    std::string b;
    VGK::AppendDatasetFile(b, d);
    return b;
  }();
  return bytes;
}

void BM_ParseSampleBytes(benchmark::State& state) {
  const std::string& bytes = SampleBytes();
  for (auto _ : state) {
    auto ds = std::make_unique<VGK::CQ_NDDataSet>();
    if (!VGK::MergeDatasetBytes(*ds, bytes.data(), bytes.size(), "bench")) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(ds->Tables.size());
    state.PauseTiming();
    ds.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseSampleBytes)->Unit(benchmark::kMicrosecond);

void BM_MemcpySampleBytes(benchmark::State& state) {
  const std::string& bytes = SampleBytes();
  std::string copy(bytes.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpySampleBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(FilePath().c_str());
  return 0;
}
