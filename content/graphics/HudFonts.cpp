#include "graphics/HudFonts.h"

#include "graphics/FontRaster.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Coverage below this is left out: the engine-font measurement does not see
// it, and a letter's edge must not reach into its neighbour's box.
constexpr std::uint8_t kFaintest = 16;

std::uint32_t Ink(std::uint32_t a) { return a << 24 | a << 16 | a << 8 | a; }

TgaImage Blank(std::uint32_t w, std::uint32_t h) {
  TgaImage img;
  img.Width = w;
  img.Height = h;
  img.BitsPerPixel = 32;
  img.Pixels.assign(static_cast<std::size_t>(w) * h, 0u);
  return img;
}

bool HudFontsOpen(FontRaster& raster, int pixelSize, int pixelWidth) {
  std::string error;
  if (raster.Open(kSampleFontPath, pixelSize, &error, pixelWidth)) return true;
  std::fprintf(stderr, "makecontent: race display fonts: %s\n", error.c_str());
  return false;
}

// Puts a letter's coverage with its bitmap's top-left at (x, y), inside the
// clip rectangle [cx0, cx1) x [cy0, cy1) only.
void Put(TgaImage& img, const RasterGlyph& g, int x, int y, int cx0, int cy0, int cx1, int cy1) {
  for (int r = 0; r < g.Height; ++r)
    for (int c = 0; c < g.Width; ++c) {
      const int px = x + c, py = y + r;
      if (px < cx0 || py < cy0 || px >= cx1 || py >= cy1) continue;
      const std::uint8_t a = g.Coverage[static_cast<std::size_t>(r) * g.Width + c];
      if (a < kFaintest) continue;
      std::uint32_t& p = img.Pixels[static_cast<std::size_t>(py) * img.Width + static_cast<std::size_t>(px)];
      p = Ink(std::max<std::uint32_t>(p >> 24, a));
    }
}

// The columns of a letter (bitmap-relative) that carry ink the game sees,
// within the rows [top, bottom) of the bitmap.
void InkColumns(const RasterGlyph& g, int top, int bottom, int* first, int* last) {
  *first = g.Width;
  *last = -1;
  for (int r = std::max(0, top); r < std::min(g.Height, bottom); ++r)
    for (int c = 0; c < g.Width; ++c)
      if (g.Coverage[static_cast<std::size_t>(r) * g.Width + c] >= kFaintest) {
        *first = std::min(*first, c);
        *last = std::max(*last, c);
      }
}

}  // namespace

bool RasterEngineFont(TgaImage* out) {
  FontRaster raster;
  if (!HudFontsOpen(raster, 12, 0)) return false;
  *out = Blank(256, 256);
  TgaImage& img = *out;
  constexpr int kSide = 256, kBandStep = 16, kLastBand = 241;
  constexpr int kBlankWidth = 4;  // a letter without ink measures as wide as the space
  int band = 1, x = 1;
  for (int ch = 33; ch <= 255; ++ch) {
    const RasterGlyph g = raster.Glyph(static_cast<unsigned char>(ch));
    // Bitmap rows inside the band: the band's top is kEngineFontBaseline above the baseline.
    const int top = g.Top - kEngineFontBaseline, bottom = top + kEngineFontBandRows;
    int first = 0, last = -1;
    if (g.Found) InkColumns(g, top, bottom, &first, &last);
    const int width = last >= first ? last - first + 1 : kBlankWidth;
    if (x + width + 1 > kSide) {
      band += kBandStep;
      x = 1;
      if (band > kLastBand) {
        std::fprintf(stderr, "makecontent: the engine font's letters do not fit its texture (at %d)\n", ch);
        return false;
      }
    }
    const int y0 = band, y1 = band + kEngineFontBandRows;
    if (last >= first) {
      Put(img, g, x - first, band + kEngineFontBaseline - g.Top, x, y0, x + width, y1);
    } else {
      // Undefined code points, the no-break space: the faintest run the game still measures.
      for (int c = 0; c < width; ++c) img.Pixels[static_cast<std::size_t>(band) * kSide + static_cast<std::size_t>(x + c)] = Ink(kFaintest);
    }
    // The game takes each run of columns with ink for one letter: a letter of
    // separate strokes (quotes, the ellipsis) gets its gaps bridged with the
    // faintest mark in the band's top row, which lies above every letter.
    for (int c = x; c < x + width; ++c) {
      bool ink = false;
      for (int r = y0; r < y1 && !ink; ++r) ink = (img.Pixels[static_cast<std::size_t>(r) * kSide + static_cast<std::size_t>(c)] >> 24) >= kFaintest;
      if (!ink) img.Pixels[static_cast<std::size_t>(y0) * kSide + static_cast<std::size_t>(c)] = Ink(kFaintest);
    }
    x += width + 2;
  }
  return true;
}

bool RasterSmallFont(TgaImage* out) {
  FontRaster raster;
  // Condensed to fit the fixed 8-texel cells.
  if (!HudFontsOpen(raster, 13, 9)) return false;
  *out = Blank(512, 32);
  constexpr int kCell = 8, kRows = 14, kBaseline = 12;
  for (int ch = 33; ch <= 95; ++ch) {
    const RasterGlyph g = raster.Glyph(static_cast<unsigned char>(ch));
    if (!g.Found) continue;
    int first = 0, last = -1;
    InkColumns(g, 0, g.Height, &first, &last);
    if (last < first) continue;
    const int cell = (ch - 32) * kCell, inkWidth = last - first + 1;
    const int x = cell + std::max(0, (kCell - inkWidth) / 2) - first;
    // Letters reaching below the cell ("_", ",") are lifted into it.
    Put(*out, g, x, std::min(kBaseline - g.Top, kRows - g.Height), cell, 0, cell + kCell, kRows);
  }
  return true;
}

bool RasterBigFontDigits(TgaImage& big) {
  if (big.Width < 256 || big.Height < 256) return false;
  FontRaster hud, cockpit;
  if (!HudFontsOpen(hud, 20, 17) || !HudFontsOpen(cockpit, 34, 30)) return false;
  // The display's digits and separators, 13 x 18 from row 70; ':' and '>'
  // advance 7 only, so their ink stays in the cell's first 7 columns. '>' is
  // the hundredths' separator of the display's times: a point.
  for (int n = 0; n < 15; ++n) {
    const unsigned char ch = n == 14 ? '.' : static_cast<unsigned char>('0' + n);
    const RasterGlyph g = hud.Glyph(ch);
    int first = 0, last = -1;
    InkColumns(g, 0, g.Height, &first, &last);
    if (last < first) continue;
    const int narrow = ch == ':' || ch == '.' ? 7 : 13, cell = n * 13;
    const int x = cell + std::max(0, (narrow - (last - first + 1)) / 2) - first;
    Put(big, g, x, 70 + 16 - g.Top, cell, 70, cell + narrow, 88);
  }
  // The cockpit's speed digits, 23 x 32 from row 36.
  for (int n = 0; n < 10; ++n) {
    const RasterGlyph g = cockpit.Glyph(static_cast<unsigned char>('0' + n));
    int first = 0, last = -1;
    InkColumns(g, 0, g.Height, &first, &last);
    if (last < first) continue;
    const int cell = n * 23;
    const int x = cell + std::max(0, (23 - (last - first + 1)) / 2) - first;
    Put(big, g, x, 36 + 28 - g.Top, cell, 36, cell + 23, 68);
  }
  return true;
}
