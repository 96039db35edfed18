/*
 * Loads letters from a font through FreeType, either as coverage bitmaps or as flattened outlines,
 * and packs bitmaps into a vertical strip of character bands. Open must succeed before the queries
 * give anything; without a face they return zero or an empty glyph. Glyph and Outline both map the
 * byte to a code point, load it into the face's single glyph slot and copy the result out, so one
 * call overwrites the slot of the one before. RasterBandFont opens its own FontRaster and places
 * Glyph's bitmaps on a common baseline.
 */
#include "graphics/FontRaster.h"

#include "platform/Cp1252.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The code point a letter is drawn for: none for the control characters and
// the bytes the code page leaves undefined.
char32_t LetterOf(unsigned char c) { return c < 0x20 || c == 0x7F ? 0 : plat::UnicodeOfCp1252(c); }

}  // namespace

// Keeps the FreeType types out of the header. A null face means that no font is open, and the
// queries test for it.
struct FontRaster::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

FontRaster::FontRaster() : d(std::make_unique<Impl>()) {}

// The face goes first: closing the library also frees its faces, and FT_Done_Face would then work
// on freed memory.
FontRaster::~FontRaster() {
  if (d->face) FT_Done_Face(d->face);
  if (d->library) FT_Done_FreeType(d->library);
}

// May be called again for another font or size: the library is kept and the former face is closed.
bool FontRaster::Open(const std::string& path, int pixelSize, std::string* error, int pixelWidth) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (!d->library && FT_Init_FreeType(&d->library) != 0) return fail("FreeType does not start");
  if (d->face) {
    FT_Done_Face(d->face);
    // Cleared at once, so that a failed load below cannot leave the destructor a face that is
    // already freed.
    d->face = nullptr;
  }
  if (FT_New_Face(d->library, path.c_str(), 0, &d->face) != 0)
    return fail(path + " cannot be read (package fonts-dejavu-core)");
  // A width of 0 makes FreeType use the height for both directions.
  if (FT_Set_Pixel_Sizes(d->face, static_cast<FT_UInt>(pixelWidth), static_cast<FT_UInt>(pixelSize)) != 0) return fail(path + ": no such size");
  return true;
}

// FreeType's scaled metrics are in 1/64 pixel, and adding 63 rounds up: 973 (about 15.2 pixels)
// gives 1036 >> 6 = 16. The descender is negative below the baseline, hence the sign change in
// Descent.
int FontRaster::Ascent() const { return d->face ? static_cast<int>((d->face->size->metrics.ascender + 63) >> 6) : 0; }
int FontRaster::Descent() const {
  return d->face ? static_cast<int>((-d->face->size->metrics.descender + 63) >> 6) : 0;
}

namespace {

// Collects an outline's contours while FreeType walks it, the curves cut
// into as many segments as keep them within the tolerance.
struct OutlineWalk {
  // Scale turns font units into ems. Pen is the last point added, from which the next curve
  // starts.
  double Scale = 1.0, Tolerance = 0.01;
  std::vector<std::vector<OutlineGlyph::Point>>* Contours = nullptr;
  OutlineGlyph::Point Pen;

  OutlineGlyph::Point At(const FT_Vector* v) const { return {v->x * Scale, v->y * Scale}; }
  void Add(const OutlineGlyph::Point& p) {
    Contours->back().push_back(p);
    Pen = p;
  }
  // Segments for a curve whose control polygon bends by `bend` ems.
  int Pieces(double bend) const { return std::clamp(static_cast<int>(std::ceil(std::sqrt(bend / Tolerance))), 1, 64); }
};

double Distance(double x, double y) { return std::sqrt(x * x + y * y); }

// Starts a new contour. These callbacks return 0 because another value would make
// FT_Outline_Decompose stop.
int MoveTo(const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWalk*>(user);
  w->Contours->emplace_back();
  w->Add(w->At(to));
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWalk*>(user);
  if (w->Contours->empty()) w->Contours->emplace_back();
  w->Add(w->At(to));
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWalk*>(user);
  if (w->Contours->empty()) w->Contours->emplace_back();
  const OutlineGlyph::Point p0 = w->Pen, p1 = w->At(control), p2 = w->At(to);
  // A quarter of this second difference is the curve's greatest distance from its chord, and n
  // pieces divide it by n squared. A bend of 0.1 at tolerance 0.01 needs the root of 10, rounded
  // up to 4 pieces, which leaves 0.00625.
  const int n = w->Pieces(Distance(p0.X - 2 * p1.X + p2.X, p0.Y - 2 * p1.Y + p2.Y) / 4.0);
  // Starts at 1 because p0 is already in the contour. At i = n, u is 0 and the curve ends exactly
  // on p2, which the comparison of end points in Outline relies on.
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1.0 - t;
    w->Add({u * u * p0.X + 2 * u * t * p1.X + t * t * p2.X, u * u * p0.Y + 2 * u * t * p1.Y + t * t * p2.Y});
  }
  return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<OutlineWalk*>(user);
  if (w->Contours->empty()) w->Contours->emplace_back();
  const OutlineGlyph::Point p0 = w->Pen, p1 = w->At(c1), p2 = w->At(c2), p3 = w->At(to);
  const double bend = std::max(Distance(p0.X - 2 * p1.X + p2.X, p0.Y - 2 * p1.Y + p2.Y),
                               Distance(p1.X - 2 * p2.X + p3.X, p1.Y - 2 * p2.Y + p3.Y));
  // The larger second difference times 0.75 bounds a cubic's distance from its chord, so Pieces
  // can use the same root rule.
  const int n = w->Pieces(bend * 0.75);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1.0 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    w->Add({a * p0.X + b * p1.X + c * p2.X + d * p3.X, a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y});
  }
  return 0;
}

}  // namespace

// Uses the face's unscaled values, so the result does not depend on the pixel size: 1500 of 2000
// units is 0.75.
double FontRaster::AscentEm() const {
  return d->face && d->face->units_per_EM ? static_cast<double>(d->face->ascender) / d->face->units_per_EM : 0.0;
}
double FontRaster::DescentEm() const {
  return d->face && d->face->units_per_EM ? -static_cast<double>(d->face->descender) / d->face->units_per_EM : 0.0;
}

OutlineGlyph FontRaster::Outline(unsigned char cp1252, double tolerance) const {
  OutlineGlyph g;
  const char32_t cp = LetterOf(cp1252);
  if (!d->face || cp == 0 || d->face->units_per_EM == 0) return g;
  const FT_UInt index = FT_Get_Char_Index(d->face, cp);
  // Index 0 is the font's substitute for a missing character, so it counts as not found.
  if (index == 0) return g;
  // Without scaling, the points and the advance stay in font units, which walk.Scale then turns
  // into ems.
  if (FT_Load_Glyph(d->face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return g;
  const FT_GlyphSlot slot = d->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return g;
  OutlineWalk walk;
  walk.Scale = 1.0 / d->face->units_per_EM;
  // Keeps Pieces from dividing by zero when the caller asks for no tolerance.
  walk.Tolerance = std::max(tolerance, 1e-5);
  walk.Contours = &g.Contours;
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  // Returns a fresh glyph, so the contours gathered before the failure are dropped.
  if (FT_Outline_Decompose(&slot->outline, &funcs, &walk) != 0) return OutlineGlyph{};
  // A contour that returns to its start names that point twice.
  for (auto& c : g.Contours)
    if (c.size() > 1 && c.front().X == c.back().X && c.front().Y == c.back().Y) c.pop_back();
  g.Advance = static_cast<double>(slot->metrics.horiAdvance) * walk.Scale;
  g.Found = true;
  return g;
}

RasterGlyph FontRaster::Glyph(unsigned char cp1252) const {
  RasterGlyph g;
  const char32_t cp = LetterOf(cp1252);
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
  // The advance is in 1/64 pixel and is rounded to the nearest: 678 gives 710 >> 6 = 11.
  g.Advance = static_cast<int>((slot->advance.x + 32) >> 6);
  // Rows are packed without gaps here, while FreeType's rows lie b.pitch bytes apart.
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
  // White with zero alpha, so only alpha has to be written later.
  pixels->assign(static_cast<std::size_t>(cellW) * cellH * kBands, 0x00FFFFFFu);
  // The letters stand on one baseline: the font's ascent below the band's
  // top, centred in the band's height with its descent.
  const int ascent = raster.Ascent(), descent = raster.Descent();
  // With a cell height of 32, ascent 20 and descent 5, 3 rows stay free above and the baseline is
  // row 23. A cell lower than the font puts the ascent at the top.
  const int baseline = std::max(0, (static_cast<int>(cellH) - (ascent + descent)) / 2) + ascent;
  // Starts after the space, whose band 0 therefore stays fully transparent.
  for (int ch = 33; ch < 256; ++ch) {
    const RasterGlyph g = raster.Glyph(static_cast<unsigned char>(ch));
    if (!g.Found) continue;
    const std::uint32_t band = static_cast<std::uint32_t>(ch - 32);
    // Clips to the band, so a tall or wide letter cannot run into its neighbours. Taking the
    // larger alpha lets the faint spacing mark leave a letter's pixel as it is.
    auto put = [&](int x, int y, std::uint8_t alpha) {
      if (x < 0 || y < 0 || x >= static_cast<int>(cellW) || y >= static_cast<int>(cellH)) return;
      std::uint32_t& p = (*pixels)[(band * cellH + static_cast<std::uint32_t>(y)) * cellW + static_cast<std::uint32_t>(x)];
      const std::uint32_t a = std::max<std::uint32_t>(p >> 24, alpha);
      p = (a << 24) | 0x00FFFFFFu;
    };
    // A letter reaching left of the pen is moved to column 0, since the band has no room before
    // it.
    const int left = std::max(0, g.Left);
    for (int y = 0; y < g.Height; ++y)
      for (int x = 0; x < g.Width; ++x) put(left + x, baseline - g.Top + y, g.Coverage[static_cast<std::size_t>(y) * g.Width + x]);
    // The letter's spacing: a mark too faint to see in the advance's last column.
    const int advance = std::max(g.Advance, left + g.Width);
    // An advance of 12 marks column 11, and one wider than the cell marks the cell's last column.
    put(std::min(advance, static_cast<int>(cellW)) - 1, baseline, 1);
  }
  return true;
}
