// The cell file (".qad") reader against a fixed small geometry: the bytes
// are a cell file whose every count, range and offset must be checked.
#include "world/LevelFiles.h"

#include <cstddef>
#include <cstdint>

namespace {

// Two slots of four vertices and eight triangles, so that ranges, slots and
// indices have something to be checked against.
const GeometryFile& Geometry() {
  static const GeometryFile g = [] {
    GeometryFile f;
    f.Slots[0].resize(4);
    f.Slots[1].resize(4);
    for (int t = 0; t < 8; ++t)
      for (std::uint16_t i : {0, 1, 2}) f.Indices.push_back(static_cast<std::uint16_t>((i + t) % 4));
    f.SubVersion = 0x10000;
    return f;
  }();
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CellFile cells;
  if (ParseCellFile(data, size, Geometry(), cells, "fuzz.qad")) {
    // What the loader does with a file that passed: walk every cell's chunks
    // and triangles through the index array into the slot's vertices.
    const GeometryFile& g = Geometry();
    float sum = 0;
    for (const LevelCell& cell : cells.Cells)
      for (std::int32_t q = cell.FirstQuadChunk; q < cell.FirstQuadChunk + cell.QuadChunkCount; ++q) {
        const QuadChunk& chunk = cells.QuadChunks[static_cast<std::size_t>(q)];
        for (std::int32_t t = chunk.FirstTriangle; t < chunk.FirstTriangle + chunk.TriangleCount; ++t)
          for (int k = 0; k < 3; ++k) sum += g.Slots[cell.GeometrySlot][g.Indices[static_cast<std::size_t>(t) * 3 + k]].X;
      }
    for (const ObjectPlacement& p : cells.Placements) sum += static_cast<float>(cells.Objects[static_cast<std::size_t>(p.Object)].Type);
    (void)sum;
  }
  return 0;
}
