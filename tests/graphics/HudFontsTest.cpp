// The race display's fonts as the sample content renders them from the
// Debian font: every letter the display's texts use (German and English) is
// found by the game's measurement of the engine font at its own place, shows
// with ink of its own when drawn on the device, and the small and big fonts
// carry every character they are sampled for. The drawn texts are saved as
// build/test/pictures/hud-fonts.tga.
#include "TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "frontend/FrontEndData.h"
#include "graphics/BitmapFonts.h"
#include "graphics/FontRaster.h"
#include "graphics/HudFonts.h"
#include "race/RaceTextContent.h"
#include "support/Pictures.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480;

std::uint32_t AlphaAt(const TgaImage& img, int x, int y) {
  return img.Pixels[static_cast<std::size_t>(y) * img.Width + static_cast<std::size_t>(x)] >> 24;
}

// Texels of a box that show (more than half covered).
int InkIn(const TgaImage& img, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) n += AlphaAt(img, x, y) >= 128;
  return n;
}

int LowestInkRow(const TgaImage& img, const BitmapGlyph& g) {
  for (int y = g.Y + g.Height - 1; y >= g.Y; --y)
    for (int x = g.X; x < g.X + g.Width; ++x)
      if (AlphaAt(img, x, y) >= 128) return y - g.Y;
  return -1;
}

bool SameBox(const TgaImage& img, const BitmapGlyph& a, const BitmapGlyph& b) {
  if (a.Width != b.Width) return false;
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x)
      if (AlphaAt(img, a.X + x, a.Y + y) != AlphaAt(img, b.X + x, b.Y + y)) return false;
  return true;
}

// The texts the race display draws in the engine font: its labels and
// notices (the race texts, both languages), the menu texts of both
// languages it shares words with, the speed units and the racers' names.
struct HudTexts {
  std::vector<std::string> German, English;
  std::set<unsigned char> Letters;
};

HudTexts CollectHudTexts() {
  HudTexts t;
  for (const content::RaceText& r : content::RaceTexts())
    for (auto [text, list] : {std::pair{r.German, &t.German}, std::pair{r.English, &t.English}}) {
      std::string s = text;
      for (std::size_t at = s.find_first_of("\r\n"); at != std::string::npos; at = s.find_first_of("\r\n"))
        s[at] = ' ';  // the display breaks lines itself
      if (!s.empty()) list->push_back(s);
    }
  VGK::CQ_NDDataSet sample;
  VGK::BuildSampleDataSet(sample);
  for (int row = 1; row < 6; ++row) {
    const std::string name = VGK::GetCellText(sample, 5, row, 2);
    if (!name.empty()) t.German.push_back(name);
  }
  VGK::CQ_NDDataSet frontEnd;
  content::BuildFrontEndDataSet(frontEnd);
  for (int row = 1; row < 200; ++row) {
    const std::string de = VGK::GetCellText(frontEnd, 200, row, 1), en = VGK::GetCellText(frontEnd, 200, row, 2);
    if (!de.empty() && de != ">>LEER<<") t.German.push_back(de);
    if (!en.empty() && en != ">>LEER<<") t.English.push_back(en);
  }
  t.English.push_back("km/h mph");
  for (const auto* texts : {&t.German, &t.English})
    for (const std::string& s : *texts)
      for (char c : s)
        if (static_cast<unsigned char>(c) > 32) t.Letters.insert(static_cast<unsigned char>(c));
  return t;
}

class HudFontsTest : public TextureDeviceTest {};

}  // namespace

TEST(HudFonts, EveryLetterOfTheDisplayTextsIsMeasuredWithItsOwnInk) {
  TgaImage engine;
  ASSERT_TRUE(RasterEngineFont(&engine));
  ASSERT_EQ(engine.Width, 256u);
  ASSERT_EQ(engine.Height, 256u);
  BitmapGlyph boxes[kBitmapGlyphCount];
  MeasureBitmapGlyphs(engine.Pixels.data(), boxes);
  // All 223 letters are found, in order: each box holds the ink of its own
  // letter as the font renders it (a lost or split letter shifts the rest).
  FontRaster raster;
  ASSERT_TRUE(raster.Open(kSampleFontPath, 12, nullptr));
  for (int ch = 33; ch <= 255; ++ch) {
    SCOPED_TRACE(testing::Message() << "letter " << ch);
    const BitmapGlyph& g = boxes[ch - 33];
    ASSERT_GT(g.Width, 2);
    ASSERT_EQ(g.Height, 15);
    ASSERT_GE(g.X, 0);
    ASSERT_LE(g.X + g.Width, 256);
    const RasterGlyph r = raster.Glyph(static_cast<unsigned char>(ch));
    int want = 0;
    for (int y = 0; y < r.Height; ++y)
      for (int x = 0; x < r.Width; ++x) {
        const int row = kEngineFontBaseline - r.Top + y;  // the band's row
        want += row >= 0 && row < 15 && r.Coverage[static_cast<std::size_t>(y) * r.Width + x] >= 128;
      }
    EXPECT_EQ(InkIn(engine, g.X, g.Y, g.Width, g.Height), want);
  }

  const HudTexts texts = CollectHudTexts();
  ASSERT_GT(texts.German.size(), 20u);
  ASSERT_GT(texts.English.size(), 20u);
  for (int c : {0xE4, 0xF6, 0xFC, int{'R'}, int{'z'}, int{'!'}})
    EXPECT_TRUE(texts.Letters.count(static_cast<unsigned char>(c))) << "the texts use letter " << c;
  // And the German letters of names a player types.
  std::set<unsigned char> letters = texts.Letters;
  for (int c : {0xC4, 0xD6, 0xDC, 0xDF, 0xE9}) letters.insert(static_cast<unsigned char>(c));
  for (unsigned char c : letters) {
    SCOPED_TRACE(testing::Message() << "letter " << int{c} << " '" << static_cast<char>(c) << "'");
    EXPECT_GE(InkIn(engine, boxes[c - 33].X, boxes[c - 33].Y, boxes[c - 33].Width, boxes[c - 33].Height), 3) << "blank";
  }
  // Letters of their own, not stand-ins; umlauts stand on their base letter's line.
  const std::pair<unsigned char, unsigned char> own[] = {
      {0xDF, 'B'}, {0xDC, 'U'}, {0xC4, 'A'}, {0xD6, 'O'}, {0xE4, 'a'}, {0xF6, 'o'}, {0xFC, 'u'}, {0xE9, 'e'}};
  for (const auto& [letter, base] : own) {
    EXPECT_FALSE(SameBox(engine, boxes[letter - 33], boxes[base - 33])) << int{letter};
    if (letter != 0xDF) {
      EXPECT_EQ(LowestInkRow(engine, boxes[letter - 33]), LowestInkRow(engine, boxes[base - 33])) << int{letter};
    }
  }
  EXPECT_GT(LowestInkRow(engine, boxes['g' - 33]), LowestInkRow(engine, boxes['a' - 33])) << "descenders";
}

TEST(HudFonts, SmallAndBigFontsCarryEveryCharacterTheyAreSampledFor) {
  TgaImage small;
  ASSERT_TRUE(RasterSmallFont(&small));
  ASSERT_EQ(small.Width, 512u);
  for (int ch = 33; ch <= 95; ++ch) {
    // DrawSmallText samples 8 x 14 texels at (ch - 32) * 8 with the alpha test.
    EXPECT_GE(InkIn(small, (ch - 32) * 8, 0, 8, 14), 3) << ch;
    for (int other = 33; other < ch; ++other) {
      bool same = true;
      for (int y = 0; y < 14 && same; ++y)
        for (int x = 0; x < 8 && same; ++x)
          same = (AlphaAt(small, (ch - 32) * 8 + x, y) >= 128) == (AlphaAt(small, (other - 32) * 8 + x, y) >= 128);
      EXPECT_FALSE(same) << ch << " looks like " << other;
    }
  }
  TgaImage big;
  big.Width = big.Height = 256;
  big.BitsPerPixel = 32;
  big.Pixels.assign(256 * 256, 0u);
  ASSERT_TRUE(RasterBigFontDigits(big));
  // The display's cells (13 x 18 from row 70): the digits, ':' and the
  // hundredths' point '>' inside the 7 columns they advance.
  for (int n = 0; n < 15; ++n) {
    const char c = static_cast<char>('0' + n);
    if (c == ';' || c == '<' || c == '=') continue;  // the display never writes them
    const bool narrow = c == ':' || c == '>';
    EXPECT_GE(InkIn(big, n * 13, 70, narrow ? 7 : 13, 18), narrow ? 4 : 30) << c;
    if (narrow) { EXPECT_EQ(InkIn(big, n * 13 + 7, 70, 6, 18), 0) << c; }
  }
  // The cockpit's digits: 23 x 32 from row 36.
  for (int n = 0; n < 10; ++n) EXPECT_GE(InkIn(big, n * 23, 36, 23, 32), 80) << n;
  EXPECT_NE(InkIn(big, 8 * 13, 70, 13, 18), InkIn(big, 0, 70, 13, 18)) << "8 and 0 differ";
}

TEST_F(HudFontsTest, EveryLetterOfTheDisplayTextsShowsWhenDrawn) {
  Start(true, kW, kH);
  const HudTexts texts = CollectHudTexts();
  // One line per text of the display's own, then every letter of each
  // language's texts, in both columns.
  std::vector<std::string> left, right;
  for (const std::string& s : texts.German)
    if (left.size() < 26 && s.size() < 36 && s.find('[') == std::string::npos) left.push_back(s);
  for (const auto* language : {&texts.German, &texts.English}) {
    std::set<unsigned char> used;
    for (const std::string& s : *language)
      for (char c : s)
        if (static_cast<unsigned char>(c) > 32) used.insert(static_cast<unsigned char>(c));
    std::string line;
    for (unsigned char c : used) {
      line += static_cast<char>(c);
      if (line.size() == 20) {
        right.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) right.push_back(line);
    right.push_back("");
  }
  right.push_back("0123456789 km/h mph");

  BeginBlack();
  struct Placed {
    std::string text;
    int x, y;
  };
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < left.size(); ++i) placed.push_back({left[i], 8, 8 + 17 * static_cast<int>(i)});
  for (std::size_t i = 0; i < right.size(); ++i) placed.push_back({right[i], 330, 8 + 17 * static_cast<int>(i)});
  for (const Placed& p : placed) DrawEngineText(0xFFFFFFFFu, p.text.c_str(), p.x, p.y);
  const std::vector<std::uint32_t> px = Pixels();
  EndFrame();
  testsupport::SavePicture("hud-fonts", kW, kH, px);

  // Every letter lights pixels inside its own box on the screen.
  int letters = 0;
  for (const Placed& p : placed) {
    int pen = p.x;
    for (char ch : p.text) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == ' ') {
        pen += 6;
        continue;
      }
      const BitmapGlyph& g = BitmapFontGlyphs[c - 33];
      int lit = 0;
      for (int y = p.y - 2; y < p.y - 2 + g.Height && y < kH; ++y)
        for (int x = pen; x < pen + g.Width - 1 && x < kW; ++x)
          lit += (px[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)] & 0xFFu) >= 128;
      EXPECT_GE(lit, 2) << "'" << ch << "' (" << int{c} << ") in \"" << p.text << "\" is blank";
      ++letters;
      pen += g.Width;
    }
  }
  EXPECT_GT(letters, 300);
}
