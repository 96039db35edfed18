// Any byte stream read as a vector font must either be refused or give
// glyph ranges and indices that stay inside its vertex and triangle arrays.
#include "graphics/VectorFont.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  VectorFontData font;
  if (!ParseVectorFont(bytes.data(), bytes.size(), &font, "fuzz")) return 0;
  const std::uint8_t* end = bytes.data() + bytes.size();
  if (font.Triangles + 6ull * font.TriangleCount > end) std::abort();
  for (std::uint32_t i = 0; i < font.GlyphCount; ++i) {
    const VectorGlyph& g = font.Glyphs[i];
    if (g.FirstVertex + g.VertexCount > font.VertexCount) std::abort();
    if (g.FirstTriangle + g.TriangleCount > font.TriangleCount) std::abort();
  }
  return 0;
}
