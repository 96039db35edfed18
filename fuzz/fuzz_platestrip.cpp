// Any byte stream read as a plate glyph strip (8-bit 1024 x 32), a badge
// strip (32-bit 512 x 16) or a plate background must be refused or give the
// full image; glyphs scanned from it stay inside the strip, and the plate
// and badge images drawn with it keep their sizes.
#include "vehicles/NumberPlates.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void CheckFont(const RawImage& strip, const GlyphFont& font) {
  for (int g = 0; g < font.Count; ++g) {
    if (font.Width[g] < 0 || font.Start[g] < 0) std::abort();
    if (font.Width[g] > 0 && font.Start[g] + font.Width[g] > strip.Width) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  // The text to draw comes from the input's last bytes.
  char text[32] = {};
  const std::size_t n = size < 31 ? size : 31;
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(data[size - n + i] ? data[size - n + i] : ' ');
  const int style = size > 0 ? data[0] % 14 - 1 : 0;

  RawImage plate;
  if (ParseRawTga(bytes.data(), bytes.size(), kPlateStripWidth, kPlateStripHeight, 8, plate, "fuzz plate")) {
    if (plate.Pixels.size() != static_cast<std::size_t>(kPlateStripWidth * kPlateStripHeight)) std::abort();
    GlyphFont font;
    ScanGlyphs(plate, kPlateGlyphCount, false, font);
    CheckFont(plate, font);
    RawImage background;
    background.Width = kPlateWidth;
    background.Height = kPlateHeight;
    background.Pixels.assign(static_cast<std::size_t>(kPlateWidth * kPlateHeight), 0xFFFFFFFFu);
    std::vector<std::uint32_t> image;
    if (ComposePlateImage(text, plate, font, style, background, image) && image.size() != background.Pixels.size())
      std::abort();
  }
  RawImage badge;
  if (ParseRawTga(bytes.data(), bytes.size(), kBadgeStripWidth, kBadgeStripHeight, 32, badge, "fuzz badge")) {
    GlyphFont font;
    ScanGlyphs(badge, kBadgeGlyphCount, true, font);
    CheckFont(badge, font);
    std::vector<std::uint32_t> image;
    if (ComposeBadgeImage(text, 64, 16, badge, font, image) && image.size() != 64u * 16u) std::abort();
  }
  RawImage background;
  if (ParseRawTga(bytes.data(), bytes.size(), kPlateWidth, kPlateHeight, 32, background, "fuzz background") &&
      background.Pixels.size() != static_cast<std::size_t>(kPlateWidth * kPlateHeight))
    std::abort();
  return 0;
}
