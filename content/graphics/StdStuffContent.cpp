/*
 * Draws the game's sample textures in memory and writes them into the run folder's "stdstuff" and
 * "Traffic" directories. WriteStdStuffContent drives everything: small generators return a 32-bit
 * image, mostly by handing a colour function to MakeImage, and Write stores it as a TGA and PTX
 * pair. The big font is built in stages on one image before it is saved, while the vector font and
 * the tachometer faces come from their own modules. Block letters of 3 x 5 cells serve the
 * lettered tiles and are also readable through SampleGlyphInk.
 */
#include "graphics/StdStuffContent.h"

#include "graphics/HudContent.h"
#include "graphics/FontRaster.h"
#include "graphics/HudFonts.h"
#include "graphics/VectorFontContent.h"

#include "graphics/PtxFile.h"
#include "graphics/TgaFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

struct BlockGlyph {
  char c;
  // '#' is ink and the index is row * 3 + column, so 'A' reads ".#.", "#.#", "###", "#.#", "#.#"
  // from the top down.
  const char* rows;  // 15 characters, row by row
};

// Our own block letters.
constexpr BlockGlyph kGlyphs[] = {
    {'0', "####.##.##.####"}, {'1', ".#.##..#..#.###"}, {'2', "###..#####..###"}, {'3', "###..#.##..####"},
    {'4', "#.##.####..#..#"}, {'5', "####..###..####"}, {'6', "####..####.####"}, {'7', "###..#.#..#..#."},
    {'8', "####.#####.####"}, {'9', "####.####..####"}, {'A', ".#.#.#####.##.#"},  {'B', "##.#.###.#.###."},
    {'C', ".###..#..#...##"}, {'D', "##.#.##.##.###."}, {'E', "####..##.#..###"}, {'F', "####..##.#..#.."},
    {'G', ".###..#.##.#.##"}, {'H', "#.##.#####.##.#"},  {'I', "###.#..#..#.###"}, {'J', "..#..#..##.#.#."},
    {'K', "#.##.###.#.##.#"}, {'L', "#..#..#..#..###"}, {'M', "#.########.##.#"}, {'N', "##.#.##.##.##.#"},
    {'O', ".#.#.##.##.#.#."}, {'P', "##.#.###.#..#.."}, {'Q', ".#.#.##.###..##"}, {'R', "##.#.###.#.##.#"},
    {'S', ".###...#...###."}, {'T', "###.#..#..#..#."}, {'U', "#.##.##.##.####"}, {'V', "#.##.##.##.#.#."},
    {'W', "#.##.########.#"},  {'X', "#.##.#.#.#.##.#"}, {'Y', "#.##.#.#..#..#."}, {'Z', "###..#.#.#..###"},
    {'!', ".#..#..#.....#."}, {'.', "............#.."}, {',', "..........#.#.."}, {':', "....#.....#...."},
    {'-', "......###......"}, {'+', "....#.###.#...."}, {'/', "..#..#.#.#..#.."}, {'?', "##...#.#.....#."},
    {'(', ".#.#..#..#...#."}, {')', ".#...#..#..#.#."}, {'\'', ".#..#.........."}, {'"', "####.#........."},
    {'%', "#.#..#.#.#..#.#"}, {'=', "...###...###..."}, {'<', "..#.#.#...#...#"}, {'>', "#...#...#.#.#.."},
    {';', "....#.....#.#.."}, {'*', "#.#.#.#.#......"}, {'#', "#.########.##.#"}, {'_', "............###"},
    {'[', "##.#..#..#..##."}, {']', ".##..#..#..#.##"}, {'&', ".#.#.#.#.#.#.##"}, {'@', "####.####..###."},
    {'$', ".###.#.###.#.#."}, {'^', ".#.#.#........."}, {'`', "#...#.........."}, {'{', ".##.#.##..#..##"},
    {'}', "##..#..##.#.##."}, {'|', ".#..#..#..#..#."}, {'\\', "#..#...#...#..#"}, {'~', "...##.#.#......"},
};
// The fallback for characters without their own letter: a small box.
constexpr const char* kBox = "####.##.##.####";

// Never returns null: a character is first folded to a capital base letter (0xE4 and 'a' both end
// as 'A'), then searched in the table, and whatever is not found gets the box.
const char* RowsOf(unsigned char c) {
  switch (c) {  // German letters of Windows-1252 drawn as their base letters
    case 0xC4: case 0xE4: c = 'A'; break;
    case 0xD6: case 0xF6: c = 'O'; break;
    case 0xDC: case 0xFC: c = 'U'; break;
    case 0xDF: c = 'B'; break;
    default: break;
  }
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  // The length test lets callers index up to 14 without a check of their own; an entry of another
  // length is passed over and its character falls through to the box.
  for (const BlockGlyph& g : kGlyphs)
    if (static_cast<unsigned char>(g.c) == c && std::strlen(g.rows) == 15) return g.rows;
  return kBox;
}

using Image = std::vector<std::uint32_t>;

// Calls f(x, y) once per texel, row by row from y = 0, so the colour functions need no knowledge
// of how the pixels are stored.
TgaImage MakeImage(std::uint32_t w, std::uint32_t h, const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& f) {
  TgaImage img;
  img.Width = w;
  img.Height = h;
  img.BitsPerPixel = 32;
  img.Pixels.resize(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) img.Pixels[static_cast<std::size_t>(y) * w + x] = f(x, y);
  return img;
}

// Premultiplied white of the given coverage: the fonts blend with one / inverse source alpha.
std::uint32_t StdStuffContentInk(std::uint32_t a) { return a << 24 | a << 16 | a << 8 | a; }

// Clamps each channel to 0..1 and rounds to the nearest byte, so 0.5 becomes 128. It does not
// multiply colour by alpha: a caller that wants premultiplied texels scales r, g and b itself.
std::uint32_t Argb(float a, float r, float g, float b) {
  auto c = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Draws a glyph scaled by s at (x, y) with only its ink columns (trimmed).
int PutGlyph(TgaImage& img, unsigned char ch, int x, int y, int s, bool trim) {
  const char* rows = RowsOf(ch);
  int first = 0, last = 2;
  // Both loops stop while one column is still left, so the width can't drop to zero. '!' has ink
  // in the middle column only and shrinks to first = last = 1.
  if (trim) {
    auto colInk = [&](int c) {
      for (int r = 0; r < 5; ++r)
        if (rows[r * 3 + c] == '#') return true;
      return false;
    };
    while (first < 2 && !colInk(first)) ++first;
    while (last > first && !colInk(last)) --last;
  }
  for (int r = 0; r < 5; ++r)
    for (int c = first; c <= last; ++c)
      if (rows[r * 3 + c] == '#')
        for (int dy = 0; dy < s; ++dy)
          for (int dx = 0; dx < s; ++dx) {
            const int px = x + (c - first) * s + dx, py = y + r * s + dy;
            // Blocks outside the image are dropped one texel at a time, yet the returned width
            // still counts them, so a caller's pen position doesn't depend on clipping.
            if (px >= 0 && py >= 0 && px < static_cast<int>(img.Width) && py < static_cast<int>(img.Height))
              img.Pixels[static_cast<std::size_t>(py) * img.Width + static_cast<std::size_t>(px)] = StdStuffContentInk(255);
          }
  // The width covers the drawn columns without a gap; the caller adds the spacing between letters.
  return (last - first + 1) * s;
}

// Only the arc is drawn here and the rest stays clear; the digits and the map markers are added to
// the same image later.
TgaImage BigFontImage() {
  TgaImage img = MakeImage(256, 256, [](std::uint32_t x, std::uint32_t y) {
    // The wide arc gauge's band: radii 36 to 60 about (56.5, 234.5), green to red.
    const float px = static_cast<float>(x) - 56.0f, py = 234.0f - static_cast<float>(y);
    const float r = std::sqrt(px * px + py * py);
    // py is flipped to grow upwards, so a negative value lies below the arc's centre and is left
    // clear.
    if (py < 0.0f || r < 36.0f || r > 60.0f) return 0u;
    // Negating px makes the angle 0 at the left, a quarter turn at the top and a half turn at the
    // right, so the colour runs clockwise.
    const float a = std::atan2(py, -px);
    // The blend starts at about 17 degrees and is full at 135; the clamp holds plain green before
    // and plain red after. Straight up, (1.5708 - 0.2950) / 2.0612 gives t = 0.62, a mix leaning
    // to red.
    const float t = std::clamp((a - 0.294961f) / 2.0612338f, 0.0f, 1.0f);
    return Argb(1.0f, t, 1.0f - t, 0.1f);
  });
  return img;
}

TgaImage Radial(std::uint32_t side, float r, float g, float b, float power) {
  return MakeImage(side, side, [=](std::uint32_t x, std::uint32_t y) {
    const float h = static_cast<float>(side) / 2.0f;
    const float dx = (static_cast<float>(x) + 0.5f - h) / h, dy = (static_cast<float>(y) + 0.5f - h) / h;
    // In the corners the distance exceeds 1; without the max, pow would get a negative base, which
    // yields NaN for a fractional power such as 1.5.
    const float k = std::pow(std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy)), power);
    return Argb(k, r * k, g * k, b * k);
  });
}

// The particle sheet: soft puffs in the cells the particle kinds cut out
// (smoke and dust at u 0..1/8, v 0..1/4; the burst at u 1/2..1; fire at
// u 0..1/4, v 1/2..1), premultiplied, transparent elsewhere.
TgaImage ParticleSheet() {
  // Bounds are in texels, with x1 and y1 exclusive; power is the falloff exponent, as in Radial.
  struct Cell {
    float x0, y0, x1, y1, r, g, b, power;
  };
  static constexpr Cell kCells[] = {{0, 0, 32, 64, 0.9f, 0.9f, 0.9f, 1.0f},
                                    {128, 0, 256, 256, 1.0f, 1.0f, 0.95f, 2.0f},
                                    {0, 128, 64, 256, 1.0f, 0.6f, 0.15f, 1.5f}};
  return MakeImage(256, 256, [](std::uint32_t x, std::uint32_t y) {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    for (const Cell& c : kCells) {
      if (px < c.x0 || px >= c.x1 || py < c.y0 || py >= c.y1) continue;
      // Each axis is divided by its own half size, so a cell that isn't square, such as the 32 x
      // 64 one, gets an ellipse that just touches its four sides.
      const float dx = (px - (c.x0 + c.x1) / 2) / ((c.x1 - c.x0) / 2), dy = (py - (c.y0 + c.y1) / 2) / ((c.y1 - c.y0) / 2);
      const float k = std::pow(std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy)), c.power);
      return Argb(k, c.r * k, c.g * k, c.b * k);
    }
    return 0u;
  });
}

// Skid marks take u across the mark and v = 0: dark rubber, densest in the
// middle of the tyre's width.
TgaImage SkidProfile() {
  return MakeImage(64, 4, [](std::uint32_t x, std::uint32_t) {
    // Maps the texel centres across the width to -1..1, with 0 in the middle.
    const float u = (static_cast<float>(x) + 0.5f) / 64.0f * 2.0f - 1.0f;
    // The fourth power keeps the middle nearly flat and drops steeply at the rims: alpha is 0.75
    // at u = 0, still 0.70 at u = 0.5, and about 0.05 in the outermost columns.
    return Argb(0.75f * (1.0f - u * u * u * u), 0.12f, 0.12f, 0.12f);
  });
}

TgaImage Gradient(std::uint32_t w, std::uint32_t h, std::uint32_t from, std::uint32_t to) {
  return MakeImage(w, h, [=](std::uint32_t, std::uint32_t y) {
    // The last row reaches "to" exactly; an image of one row would divide by zero and takes "from"
    // instead.
    const float t = h > 1 ? static_cast<float>(y) / static_cast<float>(h - 1) : 0.0f;
    std::uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
      const float a = static_cast<float>((from >> s) & 0xFF), b = static_cast<float>((to >> s) & 0xFF);
      // Each byte is blended separately and stays within 0..255, so it can't spill into its
      // neighbour. From 0x00 to 0x30 over 64 rows, row 21 has t = 1/3 and gives 16.
      out |= static_cast<std::uint32_t>(a + (b - a) * t + 0.5f) << s;
    }
    return out;
  });
}

// The top-left field takes b, not a, since its field sum is even. cell must not be zero.
TgaImage Checker(std::uint32_t side, std::uint32_t a, std::uint32_t b, std::uint32_t cell) {
  return MakeImage(side, side, [=](std::uint32_t x, std::uint32_t y) { return ((x / cell + y / cell) & 1) ? a : b; });
}

TgaImage Needle() {
  // Needles at the texel columns the gauge needle samples: 20..36 and 56..72, rows 50..127.
  // Above them, in rows 0..47, three lying cockpit needles (white, orange, red),
  // one per 16-row band, the tip at the left and the pivot at three quarters
  // of the width.
  return MakeImage(256, 128, [](std::uint32_t x, std::uint32_t y) {
    if (y < 48) {
      const int style = static_cast<int>(y / 16);
      // Four texels make one unit: x = 0 is -48, the pivot at x = 192 is 0, and x = 255 is 15.75.
      const float along = static_cast<float>(x) * 0.25f - 48.0f;  // needle units, pivot at 0
      const float across = std::abs(static_cast<float>(y % 16) + 0.5f - 8.0f);
      // Half the thickness in rows, growing from 0.6 at the tip (x = 8) to 2.2 at the blunt end (x
      // = 240). Beyond either end, -1 forces the coverage below to zero.
      const float half = along < -46.0f || along > 12.0f ? -1.0f : 0.6f + 1.6f * (along + 46.0f) / 58.0f;
      // Gives the edge a ramp one texel wide. At the pivot half is about 1.87, so rows 0.5 off the
      // middle are opaque, those 1.5 off get 0.87 and those 2.5 off get nothing.
      const float k = std::clamp(half + 0.5f - across, 0.0f, 1.0f);
      if (k <= 0.0f) return 0u;
      const float g = style == 0 ? 0.95f : style == 1 ? 0.55f : 0.1f;
      return Argb(k, k, k * g, k * (style == 0 ? 0.95f : 0.1f));
    }
    const bool first = x >= 20 && x < 36, second = x >= 56 && x < 72;
    // Rows 48 and 49 stay clear as well, which keeps the lying needles apart from the upright
    // ones.
    if ((!first && !second) || y < 50) return 0u;
    // The middle lies between two texel columns, so the 16 columns are symmetric: k is 0.94 at the
    // two inner ones and 0.06 at the two outer ones.
    const float mid = first ? 27.5f : 63.5f;
    const float k = 1.0f - std::abs(static_cast<float>(x) - mid) / 8.0f;
    return Argb(k, k, 0.1f * k, 0.05f * k);
  });
}

// The text at the tile's left edge, or centred.
TgaImage LetterTile(const char* text, std::uint32_t w, std::uint32_t h, std::uint32_t background, int scale = 3,
                    bool centred = false) {
  TgaImage img = MakeImage(w, h, [=](std::uint32_t, std::uint32_t) { return background; });
  // Each letter takes three columns plus a gap of one, less the gap after the last. "M42" at scale
  // 6 is 3 * 24 - 6 = 66 wide and starts at x = 95 in a 256 tile.
  const int width = static_cast<int>(std::strlen(text)) * 4 * scale - scale;
  int x = centred ? (static_cast<int>(w) - width) / 2 : 4;
  const int y = static_cast<int>(h / 2) - 5 * scale / 2;
  // Trimming is off so that every letter advances by the same four columns the width above
  // assumes.
  for (const char* p = text; *p; ++p) x += PutGlyph(img, static_cast<unsigned char>(*p), x, y, scale, false) + scale;
  return img;
}

TgaImage WaterBumpImage() {
  return MakeImage(64, 64, [](std::uint32_t x, std::uint32_t y) {
    // Both phases make one full turn over 64 texels and enter the waves only in whole multiples,
    // so the tile repeats without a seam. The two components stay within 0.25..0.75.
    const float fx = static_cast<float>(x) / 64.0f * 6.2831853f, fy = static_cast<float>(y) / 64.0f * 6.2831853f;
    const float nx = 0.5f + 0.25f * std::cos(fx + std::sin(fy)), ny = 0.5f + 0.25f * std::sin(fy * 2.0f + fx);
    return Argb(1.0f, nx, ny, 1.0f);
  });
}

TgaImage EnvCross() {
  return MakeImage(192, 256, [](std::uint32_t, std::uint32_t y) {
    const float t = static_cast<float>(y) / 255.0f;
    return Argb(1.0f, 0.35f + 0.4f * t, 0.55f + 0.3f * t, 0.9f - 0.3f * t);
  });
}

// Stores one image under the same base name as .tga and .PTX. singleLevel affects the PTX options
// only.
bool Write(const std::string& folder, const char* name, const TgaImage& image, bool singleLevel) {
  namespace fs = std::filesystem;
  PtxWriteOptions o;
  o.SingleLevel = singleLevel;
  const std::vector<std::uint8_t> ptx = EncodePtx(image, o);
  // Encoding comes before any writing, so an image that can't be encoded leaves neither file
  // behind.
  if (ptx.empty()) return false;
  const std::string base = (fs::path(folder) / name).string();
  return WriteWholeFile(base + ".tga", EncodeTga32(image.Width, image.Height, image.Pixels.data())) &&
         WriteWholeFile(base + ".PTX", ptx);
}

}  // namespace

// Positions outside the 3 x 5 cells count as empty, so a caller may probe beyond a letter's edge.
bool SampleGlyphInk(unsigned char c, int column, int row) {
  if (column < 0 || column > 2 || row < 0 || row > 4) return false;
  return RowsOf(c)[row * 3 + column] == '#';
}

bool WriteStdStuffContent(const std::string& runFolder) {
  namespace fs = std::filesystem;
  // The local named std doesn't disturb the std:: names below, because lookup before "::" ignores
  // variables.
  const std::string std = (fs::path(runFolder) / "stdstuff").string();
  const std::string traffic = (fs::path(runFolder) / "Traffic").string();
  // The error code keeps create_directories from throwing; its value isn't read, since the
  // is_directory test decides for both new and existing folders.
  std::error_code ec;
  fs::create_directories(std, ec);
  fs::create_directories(traffic, ec);
  if (!fs::is_directory(std) || !fs::is_directory(traffic)) return false;
  // The race display's fonts, from the sample font (see HudFonts.h).
  TgaImage engine, small;
  // Both fonts are rendered before the first file is written, so a font that can't be read ends
  // the run with no texture stored.
  if (!RasterEngineFont(&engine) || !RasterSmallFont(&small)) return false;
  bool ok = Write(std, "Font1", small, true);
  TgaImage bigFont = BigFontImage();
  // Needs an image of at least 256 x 256, which BigFontImage supplies. The digits take rows 36 to
  // 87, clear of the arc, which starts at row 174.
  if (!RasterBigFontDigits(bigFont)) return false;
  PaintMiniMapMarkers(bigFont);
  // The call stands before "&& ok" on purpose: with the order reversed, one failed file would skip
  // all the later ones. This way each is attempted and a single failure still makes the result
  // false.
  ok = Write(std, "Font1_big", bigFont, true) && ok;
  ok = Write(std, "EngineFont1", engine, true) && ok;
  // The same engine font under a second name, as TGA only.
  ok = WriteWholeFile((fs::path(std) / "EngineFont1_.tga").string(), EncodeTga32(256, 256, engine.Pixels.data())) && ok;
  ok = Write(std, "Pfeile", HudArrowsImage(), true) && ok;
  ok = Write(std, "Ziel", Checker(64, 0xFFFFFFFFu, 0xFF101010u, 8), true) && ok;
  ok = Write(std, "Needles1", Needle(), true) && ok;
  ok = Write(std, "White", MakeImage(8, 8, [](std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; }), true) && ok;
  ok = Write(std, "skid1", SkidProfile(), false) && ok;
  ok = Write(std, "particle1", Radial(64, 1.0f, 1.0f, 1.0f, 2.0f), false) && ok;
  ok = Write(std, "particle2", ParticleSheet(), false) && ok;
  ok = Write(std, "lensflare", Radial(128, 1.0f, 0.95f, 0.8f, 3.0f), false) && ok;
  ok = Write(std, "expldeb", Checker(64, 0xFF403020u, 0xFF705030u, 4), false) && ok;
  ok = Write(std, "explfire", Radial(128, 1.0f, 0.6f, 0.1f, 1.5f), false) && ok;
  ok = Write(std, "spark", Radial(32, 1.0f, 0.9f, 0.5f, 4.0f), false) && ok;
  ok = Write(std, "wdrop", Radial(32, 0.7f, 0.8f, 1.0f, 2.0f), false) && ok;
  ok = Write(std, "stone", Checker(32, 0xFF606060u, 0xFF808080u, 2), false) && ok;
  ok = Write(std, "Filmstreifen", Gradient(256, 64, 0xFF000000u, 0xFF303030u), false) && ok;
  ok = Write(std, "KVB_logo", LetterTile("TV", 128, 64, 0xC0102040u, 9), false) && ok;
  // The empty quarter of a three-player split screen.
  ok = Write(std, "MultiDummy", LetterTile("M42", 256, 256, 0xFF102040u, 6, true), false) && ok;
  // With black as its colour only the alpha varies, and the power of 0.5 keeps the spot dark
  // almost to its rim.
  ok = Write(std, "carshdw", Radial(128, 0.0f, 0.0f, 0.0f, 0.5f), false) && ok;
  ok = Write(std, "LiquidSilver", Gradient(128, 128, 0xFF606870u, 0xFFE0E8F0u), false) && ok;
  ok = Write(std, "DaytonaP", Gradient(128, 128, 0xFF802010u, 0xFFFFD080u), false) && ok;
  ok = Write(std, "AvusGalaxy", Gradient(128, 128, 0xFF101040u, 0xFF80A0FFu), false) && ok;
  ok = Write(std, "d_symbol", HudSymbolsImage(), false) && ok;
  ok = Write(std, "Elemente", HudElementsImage(), false) && ok;
  ok = Write(std, "wasserbump", WaterBumpImage(), false) && ok;
  // The size given here must match the image EnvCross makes, because the encoder gets only a bare
  // pixel pointer.
  ok = WriteWholeFile((fs::path(std) / "Env_Cube.tga").string(), EncodeTga32(192, 256, EnvCross().Pixels.data())) && ok;
  // Translucent fields alternate with fully clear ones, the top-left field being clear.
  ok = Write(traffic, "Dirt", Checker(128, 0x40302010u, 0x00000000u, 16), false) && ok;
  ok = Write(traffic, "Scratch", Checker(128, 0x30FFFFFFu, 0x00000000u, 32), false) && ok;
  std::vector<std::uint8_t> vectorFont;
  // The outline step must come first, as it fills the buffer that is then written; if it fails, no
  // .vef file is written.
  ok = OutlineVectorFont(kSampleFontPath, &vectorFont) &&
       WriteWholeFile((fs::path(std) / "BigFont.vef").string(), vectorFont) && ok;
  // Takes the run folder itself, not the "stdstuff" path, because it appends its own subfolder.
  ok = WriteTachoContent(runFolder) && ok;
  return ok;
}
