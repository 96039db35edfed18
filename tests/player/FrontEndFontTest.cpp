// The menu font of the sample as makecontent renders it from the Debian font:
// every letter the German and English menu texts use loads through the
// game's font reader with ink of its own (no blank, no stand-in letter), the
// umlauts stand on the line of their base letters, and the whole font is
// saved as build/test/pictures/frontend-fonts.tga.
#include "PlayerTestSupport.h"
#include "graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "MOSKCommon/Vgk/VGK_DX8Font.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "frontend/FrontEndData.h"
#include "graphics/FontRaster.h"
#include "graphics/TgaFile.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <set>

using namespace VGK;

namespace {

constexpr std::uint32_t kCell = 20;

class FrontEndFontTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    Start(false);
    playertest::AttachViewer(viewer_);
    ASSERT_TRUE(RasterBandFont(kSampleFontPath, 16, kCell, kCell, &bands_));
    ASSERT_EQ(bands_.size(), static_cast<std::size_t>(kCell) * kCell * 224);
  }
  void TearDown() override {
    DeleteFonts(viewer_);
    viewer_.Device = nullptr;
    TextureDeviceTest::TearDown();
  }
  std::uint8_t Alpha(unsigned char c, std::uint32_t x, std::uint32_t y) const {
    return static_cast<std::uint8_t>(bands_[((static_cast<std::uint32_t>(c) - 32) * kCell + y) * kCell + x] >> 24);
  }
  // Pixels of the letter that show (more than half covered).
  int Ink(unsigned char c) const {
    int n = 0;
    for (std::uint32_t y = 0; y < kCell; ++y)
      for (std::uint32_t x = 0; x < kCell; ++x) n += Alpha(c, x, y) >= 128;
    return n;
  }
  int LowestInkRow(unsigned char c) const {
    for (int y = kCell - 1; y >= 0; --y)
      for (std::uint32_t x = 0; x < kCell; ++x)
        if (Alpha(c, x, static_cast<std::uint32_t>(y)) >= 128) return y;
    return -1;
  }
  bool SameBand(unsigned char a, unsigned char b) const {
    for (std::uint32_t y = 0; y < kCell; ++y)
      for (std::uint32_t x = 0; x < kCell; ++x)
        if (Alpha(a, x, y) != Alpha(b, x, y)) return false;
    return true;
  }

  CD3DViewer viewer_;
  std::vector<std::uint32_t> bands_;
};

}  // namespace

TEST_F(FrontEndFontTest, EveryLetterOfTheMenuTextsShows) {
  const std::vector<std::uint8_t> file = EncodeTga32(kCell, kCell * 224, bands_.data(), 8);
  dir_.Write("menue.fnt", std::string(file.begin(), file.end()));
  CDX8Font* font = LoadFont(viewer_, "menue.fnt", 1, 0, nullptr);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->CellHeight, kCell);

  // Every letter of the texts table, both languages.
  CQ_NDDataSet ds;
  content::BuildFrontEndDataSet(ds);
  std::set<unsigned char> letters;
  for (int row = 1; row < 200; ++row)
    for (int column : {1, 2})
      for (char ch : GetCellText(ds, 200, row, column))
        if (ch != ' ') letters.insert(static_cast<unsigned char>(ch));
  for (int c : {0xE4, 0xF6, 0xFC, int{'A'}, int{'z'}, int{'.'}})
    EXPECT_TRUE(letters.count(static_cast<unsigned char>(c))) << "the texts use letter " << c;
  // And the German letters a player types into a save name or a later text.
  for (int c : {0xC4, 0xD6, 0xDC, 0xDF, 0xE9}) letters.insert(static_cast<unsigned char>(c));
  for (unsigned char c : letters) {
    SCOPED_TRACE(testing::Message() << "letter " << int{c} << " '" << static_cast<char>(c) << "'");
    const CDX8Letter* glyph = font->FindGlyph(c);
    ASSERT_NE(glyph, nullptr);
    EXPECT_GE(glyph->Width, 3) << "as wide as a letter";
    EXPECT_GE(Ink(c), 4) << "blank";
  }
  // The letters of their own, not stand-ins for them; umlauts on the line.
  const std::pair<unsigned char, unsigned char> own[] = {
      {0xDF, 'B'}, {0xDC, 'U'}, {0xC4, 'A'}, {0xD6, 'O'}, {0xE4, 'a'}, {0xF6, 'o'}, {0xFC, 'u'}, {0xE9, 'e'}};
  for (const auto& [letter, base] : own) {
    EXPECT_FALSE(SameBand(letter, base)) << int{letter};
    if (letter != 0xDF) {
      EXPECT_EQ(LowestInkRow(letter), LowestInkRow(base)) << int{letter} << " drops below the line";
    }
  }
  // The letters with descenders reach below those without.
  EXPECT_GT(LowestInkRow('g'), LowestInkRow('a'));

  // The whole font, 16 letters a row, twice the size, white on dark blue.
  constexpr int kCols = 16, kRows = 14, kScale = 2;
  const int w = kCols * kCell * kScale, h = kRows * kCell * kScale;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int ch = 32 + (y / (kCell * kScale)) * kCols + x / (kCell * kScale);
      const std::uint32_t a =
          Alpha(static_cast<unsigned char>(ch), static_cast<std::uint32_t>(x / kScale) % kCell,
                static_cast<std::uint32_t>(y / kScale) % kCell);
      const std::uint32_t r = (0x18 * (255 - a) + 255 * a) / 255, g = (0x20 * (255 - a) + 255 * a) / 255,
                          b = (0x48 * (255 - a) + 255 * a) / 255;
      px[static_cast<std::size_t>(y) * w + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  testsupport::SavePicture("frontend-fonts", w, h, px);
}
