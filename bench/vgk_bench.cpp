// Tokenizing and reading a generated project text of several MB, beside a
// memory copy of the same text (the reference: what moving the bytes costs
// on the machine at hand) and a plain byte scan (kept for comparison, but
// compilers vectorise it differently, so it is no reference).
#include "MOSKCommon/Vgk/VGK_Folder.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace VGK;

// Folders with scripts, events and lists, about `bytes` long. Names repeat
// every few thousand blocks, as object names of a real project do.
const std::string& ProjectText() {
  static const std::string text = [] {
    std::string s;
    const std::size_t bytes = 4u << 20;
    for (int i = 0; s.size() < bytes; ++i) {
      std::string n = std::to_string(i % 4000);
      s += "Folder " + n + "::Menu\r\n{\r\n";
      s += "  Script " + n + "::OnInit()\r\n  {\r\n";
      s += "    zaehler=zaehler+1;\r\n    // Startwerte setzen\r\n";
      s += "    Log(\"Seite " + n + " ge\xf6" "ffnet\\n\");\r\n";
      s += "    SpringeWennGleich(1:2:" + n + ", 0, Ende);\r\n  }\r\n\r\n";
      s += "  Event " + n + "::Start\r\n  {\r\n    Launch( " + n + "::OnInit );\r\n";
      s += "    UID( 3:1:" + n + " );\r\n    EventID(1,17,0);\r\n  }\r\n\r\n";
      s += "  List Knoepfe( Links, Rechts, Oben, Unten );\r\n}\r\n\r\n";
    }
    return s;
  }();
  return text;
}

TokenVector TokenizeOnce(const std::string& text) {
  CQ_Tokenizer::ResetOnceForTests();
  CQ_Tokenizer tokenizer(1);
  TokenVector t;
  tokenizer.Tokenize(text, t);
  return t;
}

// Reads every top-level Folder block.
std::size_t ReadFolders(const TokenVector& t) {
  std::size_t n = 0;
  TokenPos p = t.data();
  TokenPos end = t.data() + t.size();
  while (p < end) {
    p = FindTokenOfType(p, end, CQ_Folder::ClassToken);
    if (p == end) break;
    auto [inner, closer] = FindMatchingBraces(p, end);
    CQ_Folder folder;
    if (p + 1 < end) folder.SetName(GetTokenText(p[1]));
    ExtractUntilEnd(folder, t, inner, closer, nullptr);
    n += folder.GetScripts().size() + folder.GetEvents().size() + folder.GetChildren().size();
    p = closer < end ? closer + 1 : end;
  }
  return n;
}

void BM_MemcpyText(benchmark::State& state) {
  const std::string& text = ProjectText();
  std::vector<char> copy(text.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemcpyText)->Unit(benchmark::kMillisecond);

void BM_ByteScan(benchmark::State& state) {
  const std::string& text = ProjectText();
  for (auto _ : state) {
    // One pass that looks at every byte, as the tokenizer must.
    unsigned sum = 0;
    for (unsigned char c : text) sum += (c == '\n') + (c == '"');
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ByteScan)->Unit(benchmark::kMillisecond);

void BM_Tokenize(benchmark::State& state) {
  RegisterFrontEndClasses();
  const std::string& text = ProjectText();
  for (auto _ : state) {
    TokenVector t = TokenizeOnce(text);
    benchmark::DoNotOptimize(t.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_TokenizeAndRead(benchmark::State& state) {
  RegisterFrontEndClasses();
  const std::string& text = ProjectText();
  for (auto _ : state) {
    TokenVector t = TokenizeOnce(text);
    benchmark::DoNotOptimize(ReadFolders(t));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TokenizeAndRead)->Unit(benchmark::kMillisecond);

// The reading half alone: the text is tokenized once, outside the timed
// loop, and each pass reads every folder of the same tokens.
void BM_ReadOnly(benchmark::State& state) {
  RegisterFrontEndClasses();
  const std::string& text = ProjectText();
  const TokenVector t = TokenizeOnce(text);
  for (auto _ : state) benchmark::DoNotOptimize(ReadFolders(t));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
