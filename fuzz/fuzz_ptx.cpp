// Any byte stream read as a packed texture must either be refused or fill a
// texture whose levels have exactly their format's sizes; the first byte
// chooses the resolution limit.
#include "graphics/PtxFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t limit = 1 << (data[0] % 14);
  std::vector<std::uint8_t> bytes(data + 1, data + size);  // exact-size copy for the sanitizer
  PtxMemorySource source(bytes.data(), bytes.size());
  PtxMemorySink sink;
  DWORD average = 0;
  if (ReadPtx(source, limit, sink, &average, "fuzz")) {
    if (sink.Levels.size() != sink.LevelCount || sink.LevelCount == 0) std::abort();
    if (sink.LevelCount > 1 && (sink.Width > static_cast<std::uint32_t>(limit) || sink.Height > static_cast<std::uint32_t>(limit)))
      std::abort();
    for (std::uint32_t l = 0; l < sink.LevelCount; ++l) {
      const std::uint32_t w = sink.Width >> l ? sink.Width >> l : 1, h = sink.Height >> l ? sink.Height >> l : 1;
      if (sink.Levels[l].size() != PtxLevelBytes(sink.Format, w, h)) std::abort();
    }
  }
  return 0;
}
