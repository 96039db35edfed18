// Throughput of the LZSS decoder and the text tokenizer on a few MB of
// generated input, beside a plain memcpy of the same size for scale.
#include "system/Lzss.h"
#include "system/TextDataWriter.h"
#include "system/TextTokenizer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSize = 4u << 20;  // 4 MB of unpacked data

// Texture-like bytes: gradients with noise, so the stream mixes matches and literals.
const std::vector<std::uint8_t>& TextureData() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> v(kSize);
    std::uint32_t s = 1;
    for (std::size_t i = 0; i < v.size(); ++i) {
      s = s * 1664525u + 1013904223u;
      const std::uint8_t noise = (s >> 29) == 0 ? static_cast<std::uint8_t>(s >> 20) : 0;
      v[i] = static_cast<std::uint8_t>(((i / 4) % 128) + (i % 4) * 32 + noise);
    }
    return v;
  }();
  return data;
}

const std::vector<std::uint8_t>& Packed() {
  static const std::vector<std::uint8_t> packed = LzssEncode(TextureData().data(), TextureData().size());
  return packed;
}

// A text data file in the game's style: comments, quoted names, ints, floats and hex.
const std::string& TextData() {
  static const std::string text = [] {
    TextDataWriter w;
    int row = 0;
    while (w.Text().size() < kSize) {
      if (row % 50 == 0) w.Comment(" Tabelle " + std::to_string(row));
      w.Field("Auto " + std::to_string(row % 97))
          .Field(row)
          .Field(static_cast<float>(row % 1000) * 0.125f)
          .HexField(static_cast<std::uint32_t>(row) * 2654435761u)
          .Field("Motoren\\V8")
          .Field(-row % 300)
          .EndLine();
      ++row;
    }
    return w.Text();
  }();
  return text;
}

void BM_Memcpy(benchmark::State& state) {
  const auto& src = TextureData();
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_Memcpy);

void BM_LzssDecode(benchmark::State& state) {
  const auto& packed = Packed();
  std::vector<std::uint8_t> out(kSize);
  for (auto _ : state) {
    bool ok = LzssDecode(out.data(), packed.data(), packed.size(), out.size());
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  // Bytes of output, the figure that compares with the copy.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
  state.counters["ratio_packed"] = static_cast<double>(packed.size()) / static_cast<double>(kSize);
}
BENCHMARK(BM_LzssDecode);

void BM_TextTokenizer(benchmark::State& state) {
  const std::string& text = TextData();
  TextTokenizer t;
  std::int64_t fields = 0;
  for (auto _ : state) {
    LoadTextFromMemory(t, text.data(), text.size());
    while (NextTextLine(t)) {
      while (*t.FieldPosition) {
        if (NextTextField(t)) ++fields;
      }
    }
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TextTokenizer);

void BM_MemcpyText(benchmark::State& state) {
  const std::string& text = TextData();
  std::vector<char> dst(text.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), text.data(), text.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MemcpyText);

}  // namespace

BENCHMARK_MAIN();
