#include "graphics/FontRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>

char32_t UnicodeOfCp1252(unsigned char c) {
  static const char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (c < 0x20 || c == 0x7F) return 0;
  if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
  return c;
}

struct FontRaster::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

FontRaster::FontRaster() : d(std::make_unique<Impl>()) {}

FontRaster::~FontRaster() {
  if (d->face) FT_Done_Face(d->face);
  if (d->library) FT_Done_FreeType(d->library);
}

bool FontRaster::Open(const std::string& path, int pixelSize, std::string* error, int pixelWidth) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (!d->library && FT_Init_FreeType(&d->library) != 0) return fail("FreeType does not start");
  if (d->face) {
    FT_Done_Face(d->face);
    d->face = nullptr;
  }
  if (FT_New_Face(d->library, path.c_str(), 0, &d->face) != 0)
    return fail(path + " cannot be read (package fonts-dejavu-core)");
  if (FT_Set_Pixel_Sizes(d->face, static_cast<FT_UInt>(pixelWidth), static_cast<FT_UInt>(pixelSize)) != 0) return fail(path + ": no such size");
  return true;
}

int FontRaster::Ascent() const { return d->face ? static_cast<int>((d->face->size->metrics.ascender + 63) >> 6) : 0; }
int FontRaster::Descent() const {
  return d->face ? static_cast<int>((-d->face->size->metrics.descender + 63) >> 6) : 0;
}

RasterGlyph FontRaster::Glyph(unsigned char cp1252) const {
  RasterGlyph g;
  const char32_t cp = UnicodeOfCp1252(cp1252);
  if (!d->face || cp == 0) return g;
  const FT_UInt index = FT_Get_Char_Index(d->face, cp);
  if (index == 0) return g;
  if (FT_Load_Glyph(d->face, index, FT_LOAD_DEFAULT) != 0) return g;
  if (FT_Render_Glyph(d->face->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
  const FT_GlyphSlot slot = d->face->glyph;
  const FT_Bitmap& b = slot->bitmap;
  g.Found = true;
  g.Width = static_cast<int>(b.width);
  g.Height = static_cast<int>(b.rows);
  g.Left = slot->bitmap_left;
  g.Top = slot->bitmap_top;
  g.Advance = static_cast<int>((slot->advance.x + 32) >> 6);
  g.Coverage.resize(static_cast<std::size_t>(g.Width) * static_cast<std::size_t>(g.Height));
  for (int y = 0; y < g.Height; ++y)
    for (int x = 0; x < g.Width; ++x)
      g.Coverage[static_cast<std::size_t>(y) * g.Width + x] = b.buffer[y * b.pitch + x];
  return g;
}

bool RasterBandFont(const std::string& fontPath, int pixelSize, std::uint32_t cellW, std::uint32_t cellH,
                    std::vector<std::uint32_t>* pixels) {
  FontRaster raster;
  std::string error;
  if (!raster.Open(fontPath, pixelSize, &error)) {
    std::fprintf(stderr, "makecontent: font: %s\n", error.c_str());
    return false;
  }
  constexpr std::uint32_t kBands = 224;
  pixels->assign(static_cast<std::size_t>(cellW) * cellH * kBands, 0x00FFFFFFu);
  // The letters stand on one baseline: the font's ascent below the band's
  // top, centred in the band's height with its descent.
  const int ascent = raster.Ascent(), descent = raster.Descent();
  const int baseline = std::max(0, (static_cast<int>(cellH) - (ascent + descent)) / 2) + ascent;
  for (int ch = 33; ch < 256; ++ch) {
    const RasterGlyph g = raster.Glyph(static_cast<unsigned char>(ch));
    if (!g.Found) continue;
    const std::uint32_t band = static_cast<std::uint32_t>(ch - 32);
    auto put = [&](int x, int y, std::uint8_t alpha) {
      if (x < 0 || y < 0 || x >= static_cast<int>(cellW) || y >= static_cast<int>(cellH)) return;
      std::uint32_t& p = (*pixels)[(band * cellH + static_cast<std::uint32_t>(y)) * cellW + static_cast<std::uint32_t>(x)];
      const std::uint32_t a = std::max<std::uint32_t>(p >> 24, alpha);
      p = (a << 24) | 0x00FFFFFFu;
    };
    const int left = std::max(0, g.Left);
    for (int y = 0; y < g.Height; ++y)
      for (int x = 0; x < g.Width; ++x) put(left + x, baseline - g.Top + y, g.Coverage[static_cast<std::size_t>(y) * g.Width + x]);
    // The letter's spacing: a mark too faint to see in the advance's last column.
    const int advance = std::max(g.Advance, left + g.Width);
    put(std::min(advance, static_cast<int>(cellW)) - 1, baseline, 1);
  }
  return true;
}
