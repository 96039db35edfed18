// The grass file (".ro1" / ".ro2") reader.
#include "world/LevelFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GrassFile grass;
  if (ParseGrassFile(data, size, grass, "fuzz.ro1")) {
    // What the grass drawing reads: every cell's patches and their kinds.
    float sum = 0;
    for (const GrassCell& c : grass.Cells)
      for (std::int32_t i = c.FirstPatch; i < c.FirstPatch + c.PatchCount; ++i)
        sum += grass.Kinds[grass.Patches[static_cast<std::size_t>(i)].Kind].Width;
    (void)sum;
    (void)GrassVertexBudget(grass.VertexBudget, static_cast<int>(size % 6));
  }
  return 0;
}
