// The shadow map ("ShdwMap.smp") reader.
#include "world/LevelFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ShadowMap map;
  if (ParseShadowMap(data, size, map, "fuzz.smp") && !map.Samples.empty()) {
    // Samples are there for every texel the header names.
    if (map.Samples.size() != static_cast<std::size_t>(map.Width()) * map.Height()) __builtin_trap();
    volatile std::uint32_t last = map.Samples.back();
    (void)last;
  }
  return 0;
}
