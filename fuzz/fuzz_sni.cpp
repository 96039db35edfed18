// The moving-object file (".sni") reader.
#include "world/LevelFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MovingObjectFile file;
  if (ParseMovingObjectFile(data, size, file, "fuzz.sni")) {
    // Every path lies inside the point block.
    float sum = 0;
    for (const MovingObject& o : file.Objects)
      for (int i = 0; i < o.PathPointCount; ++i) sum += file.Points[static_cast<std::size_t>(o.FirstPathPoint + i)].Speed;
    (void)sum;
  }
  return 0;
}
