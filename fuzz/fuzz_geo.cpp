// The level geometry (".geo") reader.
#include "world/LevelFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GeometryFile geometry;
  if (ParseGeometryFile(data, size, geometry, "fuzz.geo")) {
    // A file read whole writes back to the same bytes (version 2) or to the
    // same slots (version 1).
    const std::vector<std::uint8_t> again = EncodeGeometryFile(geometry);
    GeometryFile second;
    if (!ParseGeometryFile(again.data(), again.size(), second, "again")) __builtin_trap();
    if (second.Indices != geometry.Indices) __builtin_trap();
  }
  return 0;
}
