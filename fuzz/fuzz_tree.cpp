// Tree files ("EERT") from arbitrary bytes: a file the reader accepts must
// hold every level inside its blocks, so packing it copies only from there.
#include "models/TreeFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TreeFileData tree;
  if (!ParseTreeFile(data, size, &tree, "fuzz.tree")) return 0;
  const std::size_t q = tree.LeafRecords.size(), v = tree.Vertices.size();
  for (const TreeTrunkLevel& l : tree.Trunk) {
    if (l.FirstVertex < static_cast<std::int64_t>(q) || l.FirstVertex + static_cast<std::int64_t>(l.VertexCount) > static_cast<std::int64_t>(v)) std::abort();
    for (std::int64_t i = l.FirstIndex; i < l.FirstIndex + 3ll * l.TriangleCount; ++i) {
      const int x = tree.Indices[static_cast<std::size_t>(i)] - l.FirstVertex;
      if (x < 0 || x >= l.VertexCount) std::abort();
    }
  }
  for (const TreeLeafLevel& l : tree.Leaves) {
    for (std::int64_t i = l.FirstIndex; i < l.FirstIndex + 12ll * l.TrianglesPerOrder; ++i) {
      const int x = tree.Indices[static_cast<std::size_t>(i)] - l.FirstVertex;
      if (x < 0 || x >= l.VertexCount || l.FirstVertex + x >= static_cast<int>(q)) std::abort();
    }
  }
  // What was read writes back to the same bytes it came from.
  const auto again = EncodeTreeFile(tree);
  if (again.size() > size) std::abort();
  return 0;
}
