// The front end's font loader on any byte stream read as its TGA image: the
// glyph bands, widths and the space rule run without a device (glyphs then
// have no textures); a font that loads has 96 or 224 glyphs of sane widths.
#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "MOSKCommon/Vgk/VGK_DX8Font.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  VGK::CDX8TGALoader image;
  if (!image.LoadFromMemory(bytes.data(), bytes.size(), "fuzz")) return 0;
  VGK::CD3DViewer viewer;
  VGK::CDX8Font* font = VGK::BuildFont(viewer, image, "fuzz.tga", 1, 0, nullptr);
  if (!font) {
    if (!viewer.FontList.empty()) std::abort();
    return 0;
  }
  if (font->Glyphs.size() != 96 && font->Glyphs.size() != 224) std::abort();
  for (const auto& [code, letter] : font->Glyphs) {
    if (code < 32 || letter->Width < 1) std::abort();
    if (code != ' ' && static_cast<std::uint32_t>(letter->Width) > font->CellWidth) std::abort();
  }
  return 0;
}
