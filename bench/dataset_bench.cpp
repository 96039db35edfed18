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
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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

// A data set of 100,000 cells in four tables of different shapes, each
// column headed by a text in row 0: a narrow and tall table of integers, a
// wide one of floats, a few long columns of texts of 5 to 40 bytes, and many
// short columns whose cells change type from row to row. Saved to a file and
// loaded into a fresh data set, beside reading that file into memory.
const VGK::CQ_NDDataSet& ShapedDataSet() {
  static const VGK::CQ_NDDataSet ds = [] {
    VGK::CQ_NDDataSet d;
    d.StandardUID = VGK::CellAddress{1, 1, 0};
    std::uint32_t s = 987654321u;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    auto text = [&](std::uint32_t r) {
      std::string t = "Wert_";  // 5 bytes at the least
      const std::size_t len = 5 + r % 36;
      while (t.size() < len) t.push_back(static_cast<char>('a' + next() % 26));
      return t;
    };
    struct Shape {
      int columns, rows;
    };
    const Shape shapes[4] = {{10, 2500}, {50, 500}, {4, 6250}, {250, 100}};
    for (int t = 1; t <= 4; ++t) {
      VGK::CQ_NDTabelle& table = VGK::TableMapAt(d, t);
      table.TableId = t;
      table.SetName("Tabelle " + std::to_string(t));
      for (int c = 1; c <= shapes[t - 1].columns; ++c) {
        VGK::CNDColumn& column = VGK::ColumnMapAt(table, c);
        column.Id = c;
        column.Label = "Spalte " + std::to_string(c);
        column.Cells.resize(static_cast<std::size_t>(shapes[t - 1].rows));
        VGK::SetVariantString(column.Cells[0], ("Kopf " + std::to_string(t) + "/" + std::to_string(c)).c_str());
        for (std::size_t r = 1; r < column.Cells.size(); ++r) {
          VGK::CNDVariant& cell = column.Cells[r];
          const std::uint32_t v = next();
          const int kind = t == 4 ? static_cast<int>(v >> 28) % 3 : t - 1;
          switch (kind) {
            case 0: VGK::SetVariantInt(cell, static_cast<int>(v >> 8) - (1 << 22)); break;
            case 1: VGK::SetVariantFloat(cell, static_cast<float>(v >> 12) * 0.01f); break;
            default: VGK::SetVariantString(cell, text(v >> 3).c_str()); break;
          }
        }
      }
    }
    return d;
  }();
  return ds;
}

const std::string& ShapedPath() {
  static const std::string path = "/tmp/m42_dataset_bench_shaped_" + std::to_string(::getpid()) + ".nds";
  return path;
}

std::int64_t ShapedFileSize() {
  static const std::int64_t size = [] {
    std::string bytes;
    VGK::AppendDatasetFile(bytes, ShapedDataSet());
    return static_cast<std::int64_t>(bytes.size());
  }();
  return size;
}

void EnsureShapedFile() {
  static const bool written = VGK::SaveDatasetFile(ShapedDataSet(), ShapedPath());
  if (!written) std::fprintf(stderr, "could not write %s\n", ShapedPath().c_str());
}

void BM_ReadShapedFile(benchmark::State& state) {
  EnsureShapedFile();
  for (auto _ : state) {
    std::string bytes;
    if (!VGK::ReadDatasetFileBytes(ShapedPath(), bytes)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * ShapedFileSize());
}
BENCHMARK(BM_ReadShapedFile)->Unit(benchmark::kMicrosecond);

void BM_LoadShapedFile(benchmark::State& state) {
  EnsureShapedFile();
  for (auto _ : state) {
    auto ds = std::make_unique<VGK::CQ_NDDataSet>();
    if (!VGK::LoadDatasetFile(*ds, ShapedPath())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(ds->Tables.size());
    state.PauseTiming();
    ds.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * ShapedFileSize());
  state.counters["cells"] = 100000;
}
BENCHMARK(BM_LoadShapedFile)->Unit(benchmark::kMicrosecond);

// 100,000 cells in four tables of 25 columns of 1,000 rows, every cell's
// type drawn at random: a quarter integers, a quarter floats and half texts
// of 4 to 40 bytes (about 1.6 MB), so no column is a run of one type and the
// reader changes type at nearly every cell. Loaded from its file, beside
// reading that file into memory in the same run.
const VGK::CQ_NDDataSet& MixedDataSet() {
  static const VGK::CQ_NDDataSet ds = [] {
    VGK::CQ_NDDataSet d;
    d.StandardUID = VGK::CellAddress{1, 1, 0};
    std::uint32_t s = 24681357u;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    for (int t = 1; t <= 4; ++t) {
      VGK::CQ_NDTabelle& table = VGK::TableMapAt(d, t);
      table.TableId = t;
      table.SetName("Tabelle " + std::to_string(t));
      for (int c = 1; c <= 25; ++c) {
        VGK::CNDColumn& column = VGK::ColumnMapAt(table, c);
        column.Id = c;
        column.Label = "Spalte " + std::to_string(c);
        column.Cells.resize(1000);
        for (VGK::CNDVariant& cell : column.Cells) {
          const std::uint32_t v = next();
          switch (v >> 30) {
            case 0: VGK::SetVariantInt(cell, static_cast<int>(v >> 4) - (1 << 26)); break;
            case 1: VGK::SetVariantFloat(cell, static_cast<float>(v >> 12) * 0.01f); break;
            default: {
              std::string t(4 + (v >> 8) % 37, 'a');
              for (char& ch : t) ch = static_cast<char>('a' + next() % 26);
              VGK::SetVariantString(cell, t.c_str());
              break;
            }
          }
        }
      }
    }
    return d;
  }();
  return ds;
}

const std::string& MixedPath() {
  static const std::string path = "/tmp/m42_dataset_bench_mixed_" + std::to_string(::getpid()) + ".nds";
  return path;
}

std::int64_t MixedFileSize() {
  static const std::int64_t size = [] {
    std::string bytes;
    VGK::AppendDatasetFile(bytes, MixedDataSet());
    return static_cast<std::int64_t>(bytes.size());
  }();
  return size;
}

void EnsureMixedFile() {
  static const bool written = VGK::SaveDatasetFile(MixedDataSet(), MixedPath());
  if (!written) std::fprintf(stderr, "could not write %s\n", MixedPath().c_str());
}

void BM_ReadMixedFile(benchmark::State& state) {
  EnsureMixedFile();
  for (auto _ : state) {
    std::string bytes;
    if (!VGK::ReadDatasetFileBytes(MixedPath(), bytes)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * MixedFileSize());
}
BENCHMARK(BM_ReadMixedFile)->Unit(benchmark::kMicrosecond);

void BM_LoadMixedFile(benchmark::State& state) {
  EnsureMixedFile();
  for (auto _ : state) {
    auto ds = std::make_unique<VGK::CQ_NDDataSet>();
    if (!VGK::LoadDatasetFile(*ds, MixedPath())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(ds->Tables.size());
    state.PauseTiming();
    ds.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * MixedFileSize());
  state.counters["cells"] = 100000;
}
BENCHMARK(BM_LoadMixedFile)->Unit(benchmark::kMicrosecond);

// The mixed set's bytes read from memory: the loader's own part of the load.
void BM_ParseMixedBytes(benchmark::State& state) {
  std::string bytes;
  VGK::AppendDatasetFile(bytes, MixedDataSet());
  for (auto _ : state) {
    auto ds = std::make_unique<VGK::CQ_NDDataSet>();
    if (!VGK::MergeDatasetBytes(*ds, bytes.data(), bytes.size(), "bench")) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(ds->Tables.size());
    state.PauseTiming();
    ds.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * MixedFileSize());
}
BENCHMARK(BM_ParseMixedBytes)->Unit(benchmark::kMicrosecond);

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

// Keeps the per-iteration times to print the load's speed against reading.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double read = reporter.times["BM_ReadShapedFile"], load = reporter.times["BM_LoadShapedFile"];
  if (read > 0 && load > 0)
    std::printf("Shaped data set: loading runs at 1/%.2f of reading its file\n", load / read);
  const double mixedRead = reporter.times["BM_ReadMixedFile"], mixedLoad = reporter.times["BM_LoadMixedFile"];
  if (mixedRead > 0 && mixedLoad > 0)
    std::printf("Mixed data set (%.2f MB): loading runs at 1/%.2f of reading its file\n",
                static_cast<double>(MixedFileSize()) / 1e6, mixedLoad / mixedRead);
  std::remove(FilePath().c_str());
  std::remove(ShapedPath().c_str());
  std::remove(MixedPath().c_str());
  return 0;
}
