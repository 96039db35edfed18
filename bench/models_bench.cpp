// Loading MOX models (a generated 50,000-vertex model and the sample
// standard models, each with its MTL text and textures) in MB/s, beside
// reading the same files into memory through the same file layer in the
// same run. The ratio of the two is the loader's cost over plain reading.
#include "graphics/GraphicsDevice.h"
#include "graphics/PtxFile.h"
#include "models/MoxModel.h"
#include "models/MoxWriter.h"
#include "models/StdModelContent.h"
#include "platform/D3D9.h"
#include "system/FileReader.h"

#include <SDL.h>
#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct Files {
  std::vector<std::string> Paths;    // game paths of the MOX files
  std::vector<std::string> Folders;  // their texture folders
  std::vector<std::string> All;      // every file the loads read (MOX, MTL, textures)
  std::uint64_t Bytes = 0;           // their total size
};

// Two grids of 250 x 100 vertices on a gentle wave, one mesh part each:
// 50,000 vertices, 98,604 faces.
MoxFileData GridModel() {
  MoxFileData d;
  const int w = 250, h = 100;
  for (std::uint32_t part = 0; part < 2; ++part) {
    const std::uint32_t firstVertex = static_cast<std::uint32_t>(d.Vertices.size());
    const std::uint32_t firstFace = static_cast<std::uint32_t>(d.Indices.size() / 3);
    for (int z = 0; z < h; ++z)
      for (int x = 0; x < w; ++x) {
        const float gz = static_cast<float>(z + static_cast<int>(part) * h);
        MoxFileVertex v;
        v.Position[0] = static_cast<float>(x);
        v.Position[1] = std::sin(x * 0.1f) * std::cos(gz * 0.1f) * 5.0f;
        v.Position[2] = gz;
        v.Uv1[0] = x / 16.0f;
        v.Uv1[1] = gz / 16.0f;
        d.Vertices.push_back(v);
      }
    for (int z = 0; z + 1 < h; ++z)
      for (int x = 0; x + 1 < w; ++x) {
        const std::uint32_t a = firstVertex + static_cast<std::uint32_t>(z * w + x);
        d.Indices.insert(d.Indices.end(), {a, a + w, a + w + 1, a, a + w + 1, a + 1});
      }
    d.Parts.push_back({part, 0, firstFace, static_cast<std::uint32_t>(d.Indices.size() / 3) - firstFace, firstVertex,
                       static_cast<std::uint32_t>(d.Vertices.size()) - 1});
  }
  d.MaterialIds = {1, 2};
  MoxFileNode n;
  n.Name = "grid";
  n.PartCount = 2;
  d.Nodes.push_back(n);
  return d;
}

std::uint64_t SizeOf(const std::string& gamePath) {
  std::string rel = gamePath;
  for (char& c : rel)
    if (c == '\\') c = '/';
  std::error_code ec;
  const auto size = std::filesystem::file_size(rel, ec);
  return ec ? 0 : size;
}

bool Setup() {
  static const bool ok = [] {
    namespace fs = std::filesystem;
    fs::path dir;
    if (!OpenBenchDevice("m42_models_bench_", dir)) return false;
    if (!WriteStdModelContent(dir.string())) return false;
    WriteModelFile("grid/grid.mox", EncodeMox(GridModel()));
    MtlMaterial a;
    a.Id = 1;
    a.MatClass = std::array<int, 4>{0, 1, 0, 0};
    a.Tex1Name = "ground.tga";
    a.TexScale = std::array<float, 2>{2, 2};
    MtlMaterial b = a;
    b.Id = 2;
    WriteModelFile("grid/grid.MTL", EncodeMtl({a, b}));
    TgaImage img;
    img.Width = img.Height = 64;
    img.BitsPerPixel = 32;
    img.Pixels.assign(64 * 64, 0xFF608040u);
    WriteModelFile("grid/ground.PTX", EncodePtx(img, {}));
    return true;
  }();
  return ok;
}

const Files& GridFiles() {
  static const Files f = [] {
    Files r;
    if (!Setup()) return r;
    r.Paths = {"grid\\grid.mox"};
    r.Folders = {"grid"};
    r.All = {"grid\\grid.mox", "grid\\grid.MTL", "grid\\ground.PTX"};
    for (const std::string& p : r.All) r.Bytes += SizeOf(p);
    return r;
  }();
  return f;
}

const Files& StdFiles() {
  static const Files f = [] {
    Files r;
    if (!Setup()) return r;
    r.Paths = StdModelPaths();
    for (const std::string& p : r.Paths) {
      r.Folders.push_back(StdModelTextureFolder(p));
      r.All.push_back(p);
      r.All.push_back(p.substr(0, p.rfind('.')) + ".MTL");
    }
    // Each texture is read once per pass: the loads share them.
    for (const std::string& folder : {std::string("stdstuff\\Textures"), std::string("stdstuff\\Startampel\\Textures")}) {
      std::string rel = folder;
      for (char& c : rel)
        if (c == '\\') c = '/';
      for (const auto& e : std::filesystem::directory_iterator(rel)) r.All.push_back(folder + "\\" + e.path().filename().string());
    }
    for (const std::string& p : r.All) r.Bytes += SizeOf(p);
    return r;
  }();
  return f;
}

void Load(benchmark::State& state, const Files& files) {
  if (!Setup()) {
    state.SkipWithError("no device");
    return;
  }
  std::vector<int> loaded;
  for (auto _ : state) {
    loaded.clear();
    for (std::size_t i = 0; i < files.Paths.size(); ++i)
      loaded.push_back(LoadMoxModel(files.Paths[i].c_str(), files.Folders[i].c_str(), false, nullptr, nullptr));
    if (std::find(loaded.begin(), loaded.end(), -1) != loaded.end()) {
      state.SkipWithError("a model did not load");
      break;
    }
    for (int index : loaded) FreeModel(index);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(files.Bytes) * state.iterations());
}

// The reference: the same files read whole into fresh memory through the
// file layer, as any loader must at least do.
void Read(benchmark::State& state, const Files& files) {
  if (!Setup()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    for (const std::string& p : files.All) {
      FileReaderRecord* r = FileReaderOpen(p.c_str());
      if (!r) continue;
      std::vector<std::uint8_t> buffer(r->Size);
      FileReaderRead(r->Size, buffer.data(), r);
      FileReaderClose(r);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(files.Bytes) * state.iterations());
}

void BM_LoadGridModel(benchmark::State& state) { Load(state, GridFiles()); }
void BM_ReadGridFiles(benchmark::State& state) { Read(state, GridFiles()); }
void BM_LoadStandardModels(benchmark::State& state) { Load(state, StdFiles()); }
void BM_ReadStandardModelFiles(benchmark::State& state) { Read(state, StdFiles()); }

BENCHMARK(BM_LoadGridModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGridFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStandardModels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStandardModelFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
