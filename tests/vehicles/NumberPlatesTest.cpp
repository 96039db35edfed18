// Glyph strips and plate and badge images from small strips made here:
// header checks, glyph scanning, layout, centring, squeezing, the special
// characters.
#include "graphics/TgaFile.h"
#include "vehicles/NumberPlates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Glyph g of the test strip starts at column 10 g + 1 and has 2 + g % 4
// ink columns of coverage 200.
int InkWidth(int g) { return 2 + g % 4; }

RawImage PlateStrip() {
  RawImage s;
  s.Width = kPlateStripWidth;
  s.Height = kPlateStripHeight;
  s.Pixels.assign(static_cast<std::size_t>(s.Width * s.Height), 0);
  for (int g = 0; g < kPlateGlyphCount; ++g)
    for (int c = 0; c < InkWidth(g); ++c)
      for (int row = 4; row < 28; ++row) s.Pixels[static_cast<std::size_t>(row * s.Width + 10 * g + 1 + c)] = 200;
  return s;
}

RawImage Background() {
  RawImage b;
  b.Width = kPlateWidth;
  b.Height = kPlateHeight;
  b.Pixels.assign(static_cast<std::size_t>(b.Width * b.Height), 0x80F0E0D0u);
  return b;
}

// The columns of the plate image that have ink, as (first, last).
std::pair<int, int> InkColumns(const std::vector<std::uint32_t>& image) {
  int first = -1, last = -1;
  for (int x = 0; x < kPlateWidth; ++x)
    for (int y = 0; y < kPlateHeight; ++y)
      if (image[static_cast<std::size_t>(y * kPlateWidth + x)] != 0x80F0E0D0u) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

std::vector<std::uint8_t> Header(int type, int width, int height, int bits, int idLength = 0) {
  std::vector<std::uint8_t> h(18, 0);
  h[0] = static_cast<std::uint8_t>(idLength);
  h[2] = static_cast<std::uint8_t>(type);
  h[12] = static_cast<std::uint8_t>(width & 0xFF);
  h[13] = static_cast<std::uint8_t>(width >> 8);
  h[14] = static_cast<std::uint8_t>(height & 0xFF);
  h[15] = static_cast<std::uint8_t>(height >> 8);
  h[16] = static_cast<std::uint8_t>(bits);
  return h;
}

TEST(PlateStrips, HeadersAreCheckedBeforeThePixelsAreRead) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> header;
    std::size_t pixelBytes;
    bool ok;
  } cases[] = {
      {"plate strip", Header(3, 1024, 32, 8), 32768, true},
      {"with an id field", Header(3, 1024, 32, 8, 5), 32768 + 5, true},
      {"true-colour type holding 8 bits", Header(2, 1024, 32, 8), 32768, true},
      {"one byte short", Header(3, 1024, 32, 8), 32767, false},
      {"id field eats the pixels", Header(3, 1024, 32, 8, 200), 32768, false},
      {"wrong width", Header(3, 512, 32, 8), 32768, false},
      {"wrong height", Header(3, 1024, 64, 8), 65536, false},
      {"wrong depth", Header(3, 1024, 32, 32), 131072, false},
      {"run-length packed", Header(11, 1024, 32, 8), 32768, false},
      {"colour-mapped", Header(1, 1024, 32, 8), 32768, false},
      {"header only", Header(3, 1024, 32, 8), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> file = c.header;
    file.resize(file.size() + c.pixelBytes, 7);
    RawImage image;
    EXPECT_EQ(ParseRawTga(file.data(), file.size(), 1024, 32, 8, image, c.name), c.ok);
    EXPECT_EQ(image.Pixels.size(), c.ok ? 32768u : 0u);
  }
  RawImage image;
  EXPECT_FALSE(ParseRawTga(nullptr, 0, 1024, 32, 8, image, "nothing"));
  const std::uint8_t shortFile[10] = {};
  EXPECT_FALSE(ParseRawTga(shortFile, sizeof shortFile, 1024, 32, 8, image, "short"));
}

TEST(PlateStrips, RowsAreTurnedUprightAndChannelsKept) {
  const std::uint32_t pixels[2 * 2] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
  const std::vector<std::uint8_t> file = EncodeTga32(2, 2, pixels);
  RawImage image;
  ASSERT_TRUE(ParseRawTga(file.data(), file.size(), 2, 2, 32, image, "2 x 2"));
  EXPECT_EQ(std::vector<std::uint32_t>(pixels, pixels + 4), image.Pixels);
}

TEST(PlateStrips, GlyphsRunUpToTheirFirstBlankColumn) {
  GlyphFont font;
  const RawImage strip = PlateStrip();
  ScanGlyphs(strip, kPlateGlyphCount, false, font);
  ASSERT_EQ(font.Count, kPlateGlyphCount);
  for (int g = 0; g < kPlateGlyphCount; ++g) {
    EXPECT_EQ(font.Start[g], 10 * g + 1) << g;
    EXPECT_EQ(font.Width[g], InkWidth(g) + 1) << g;
  }
  // A strip with ink up to its last column and fewer glyphs than asked for.
  RawImage small = strip;
  std::fill(small.Pixels.begin(), small.Pixels.end(), 0u);
  for (int row = 0; row < 32; ++row) small.Pixels[static_cast<std::size_t>(row * 1024 + 1023)] = 1;
  ScanGlyphs(small, 3, false, font);
  EXPECT_EQ(font.Start[0], 1023);
  EXPECT_EQ(font.Width[0], 1);
  EXPECT_EQ(font.Width[1], 0);
  EXPECT_EQ(font.Width[2], 0);
  // Alpha ink: colour without alpha is no ink.
  small.Pixels.assign(small.Pixels.size(), 0x00FFFFFFu);
  small.Pixels[5] = 0x01000000u;
  ScanGlyphs(small, 1, true, font);
  EXPECT_EQ(font.Start[0], 5);
}

TEST(PlateImages, LayoutCentringAndSpecialCharacters) {
  const RawImage strip = PlateStrip(), background = Background();
  GlyphFont font;
  ScanGlyphs(strip, kPlateGlyphCount, false, font);
  auto width = [&](const char* text) {
    int w = 0;
    for (const char* p = text; *p; ++p) {
      const int g = PlateGlyphIndex(static_cast<unsigned char>(*p));
      w += g < 0 ? 8 : font.Width[g];
    }
    return w;
  };
  std::vector<std::uint32_t> image;
  int total = 0;

  // Five glyphs and one blank: one 8-pixel gap, centred in style 0's area.
  ASSERT_TRUE(ComposePlateImage("AB CDE", strip, font, 0, background, image, &total));
  EXPECT_EQ(total, width("AB CDE"));
  const int left = PlateStyles[0].Left + (PlateStyles[0].AreaWidth - total) / 2;
  const auto ink = InkColumns(image);
  EXPECT_EQ(ink.first, left + 0);
  // The gap: after A and B's columns, 8 blank columns plus B's blank one.
  const int gapStart = left + font.Width['A' - 33] + InkWidth('B' - 33);
  for (int x = gapStart; x < gapStart + 1 + 8; ++x)
    EXPECT_EQ(image[static_cast<std::size_t>(20 * kPlateWidth + x)], 0x80F0E0D0u) << x;
  // Ink darkens blue, green and red by the coverage and keeps alpha.
  const std::uint32_t p = image[static_cast<std::size_t>((PlateStyles[0].Top + 10) * kPlateWidth + left)];
  EXPECT_EQ(p, 0x80000000u | ((0xF0u * 56) >> 8) << 16 | ((0xE0u * 56) >> 8) << 8 | ((0xD0u * 56) >> 8));
  // Rows start at the style's top row.
  EXPECT_EQ(image[static_cast<std::size_t>((PlateStyles[0].Top + 3) * kPlateWidth + left)], 0x80F0E0D0u);

  // Character 133 is drawn with the '[' glyph, a lower-case letter as '?'.
  std::vector<std::uint32_t> a, b;
  ASSERT_TRUE(ComposePlateImage("\x85", strip, font, 0, background, a));
  ASSERT_TRUE(ComposePlateImage("[", strip, font, 0, background, b));
  EXPECT_EQ(a, b);
  ASSERT_TRUE(ComposePlateImage("x", strip, font, 0, background, a));
  ASSERT_TRUE(ComposePlateImage("?", strip, font, 0, background, b));
  EXPECT_EQ(a, b);
  ASSERT_TRUE(ComposePlateImage("\xff", strip, font, 0, background, a));
  EXPECT_EQ(a, b);

  // Texts the plate refuses.
  EXPECT_FALSE(ComposePlateImage("", strip, font, 0, background, image));
  EXPECT_FALSE(ComposePlateImage(std::string(32, 'A').c_str(), strip, font, 0, background, image));
  EXPECT_FALSE(ComposePlateImage("AB", strip, font, 12, background, image));
  EXPECT_FALSE(ComposePlateImage("AB", strip, font, -1, background, image));
  EXPECT_FALSE(ComposePlateImage("   ", strip, font, 0, background, image));
  EXPECT_FALSE(ComposePlateImage(std::string(31, ' ').append("").c_str(), strip, font, 0, background, image));
}

TEST(PlateImages, WideTextsAreCutAndSqueezedIntoTheArea) {
  const RawImage strip = PlateStrip(), background = Background();
  GlyphFont font;
  ScanGlyphs(strip, kPlateGlyphCount, false, font);
  // 31 of the widest glyphs (6 columns each with '$' = glyph 3): 186 pixels fit,
  // wider texts are cut where the next glyph would pass 256.
  std::vector<std::uint32_t> image;
  int total = 0;
  const std::string wide(31, static_cast<char>(33 + 3 + 4 * 10));  // glyph 43: 2 + 3 ink columns, width 6
  ASSERT_EQ(font.Width[43], 6);
  ASSERT_TRUE(ComposePlateImage(wide.c_str(), strip, font, 1, background, image, &total));
  EXPECT_EQ(total, 31 * 6);
  // Wider than style 1's 118-pixel area: squeezed into exactly that area.
  const auto ink = InkColumns(image);
  EXPECT_EQ(ink.first, PlateStyles[1].Left);
  EXPECT_LE(ink.second, PlateStyles[1].Left + PlateStyles[1].AreaWidth - 1);
  EXPECT_GE(ink.second, PlateStyles[1].Left + PlateStyles[1].AreaWidth - 3);

  // Blanks in front push the glyphs past 256: the glyph that would pass ends the text.
  std::string cut = std::string(28, ' ') + "$$$";  // 224 + 3 x 6
  ASSERT_TRUE(ComposePlateImage(cut.c_str(), strip, font, 0, background, image, &total));
  EXPECT_EQ(total, 224 + 3 * font.Width[3]);
  cut = std::string(30, ' ') + "$";  // 240 + 6: fits
  ASSERT_TRUE(ComposePlateImage(cut.c_str(), strip, font, 0, background, image, &total));
  cut = std::string(31, ' ');
  EXPECT_FALSE(ComposePlateImage(cut.c_str(), strip, font, 0, background, image, &total));
}

TEST(BadgeImages, LayoutAndCentring) {
  RawImage strip;
  strip.Width = kBadgeStripWidth;
  strip.Height = kBadgeStripHeight;
  strip.Pixels.assign(static_cast<std::size_t>(512 * 16), 0x00102030u);
  for (int g = 0; g < kBadgeGlyphCount; ++g)
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 16; ++row)
        strip.Pixels[static_cast<std::size_t>(row * 512 + 8 * g + 2 + c)] = 0xFF000000u | static_cast<std::uint32_t>(g);
  GlyphFont font;
  ScanGlyphs(strip, kBadgeGlyphCount, true, font);
  std::vector<std::uint32_t> image;
  ASSERT_TRUE(ComposeBadgeImage("[", 64, 16, strip, font, image));
  // One glyph of 4 columns centred in 64: columns 30..33, the '[' glyph (36).
  EXPECT_EQ(image[30], 0xFF000000u | 36u);
  EXPECT_EQ(image[33], 0x00102030u);  // its blank column
  EXPECT_EQ(image[29], 0x00102030u);
  ASSERT_TRUE(ComposeBadgeImage("A1 b", 128, 16, strip, font, image));  // 'b' is skipped
  const int left = (128 - (4 + 4 + 5)) / 2;
  EXPECT_EQ(image[static_cast<std::size_t>(15 * 128 + left)], 0xFF000000u | 10u);
  EXPECT_EQ(image[static_cast<std::size_t>(left + 4)], 0xFF000000u | 1u);
  EXPECT_FALSE(ComposeBadgeImage("", 64, 16, strip, font, image));
  EXPECT_FALSE(ComposeBadgeImage("AB", 64, 32, strip, font, image));
  EXPECT_FALSE(ComposeBadgeImage("ABCDEFGHIJKLM", 128, 16, strip, font, image));
  EXPECT_FALSE(ComposeBadgeImage("abc", 64, 16, strip, font, image));
}

}  // namespace
