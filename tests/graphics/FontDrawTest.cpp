// The fonts on the device with the sample content: the measured engine-font
// glyph boxes, and strings of each bitmap font and of the vector font drawn
// at known places, compared with references composed on the CPU from the
// font images.
#include "TextureTestDevice.h"

#include "graphics/BitmapFonts.h"
#include "graphics/FontRaster.h"
#include "graphics/HudFonts.h"
#include "graphics/StdStuffContent.h"
#include "graphics/TgaFile.h"
#include "graphics/VectorFont.h"

#include <cstring>
#include <filesystem>

namespace {

class FontDrawTest : public TextureDeviceTest {
 protected:
  void SetUp() override { Start(true, 64, 48); }
  // Composites a texel rectangle at (x, y) with one / inverse source alpha.
  void Blit(std::vector<std::uint32_t>& frame, const TgaImage& tex, int tx, int ty, int w, int h, int x, int y,
            bool alphaTest = false) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const int fx = x + i, fy = y + j;
        if (fx < 0 || fy < 0 || fx >= 64 || fy >= 48) continue;
        const std::uint32_t s = tex.Pixels[static_cast<std::size_t>(ty + j) * tex.Width + static_cast<std::size_t>(tx + i)];
        std::uint32_t& d = frame[static_cast<std::size_t>(fy) * 64 + static_cast<std::size_t>(fx)];
        if (alphaTest) {
          if ((s >> 24) >= 127) d = s & 0x00FFFFFFu;
          continue;
        }
        std::uint32_t out = 0;
        for (int k = 0; k < 24; k += 8) {
          const std::uint32_t v = ((s >> k) & 0xFF) + ((d >> k) & 0xFF) * (255 - (s >> 24)) / 255;
          out |= std::min(v, 255u) << k;
        }
        d = out;
      }
  }
  void ExpectFrame(const std::vector<std::uint32_t>& want) {
    const auto got = Pixels();
    int wrong = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
      if ((got[i] & 0x00FFFFFFu) != (want[i] & 0x00FFFFFFu) && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << i % 64 << "," << i / 64 << " got " << std::hex << got[i] << " want " << want[i];
    EXPECT_EQ(wrong, 0);
  }
  TgaImage Load(const char* path) {
    TgaImage img;
    EXPECT_TRUE(LoadTgaFile(path, &img)) << path;
    return img;
  }
};

// The vector text drawing checked with a font of known geometry: the block
// letters of the sample, 3 x 5 square cells of 0.2 units each, ink one size
// high above the pen, advancing 0.8. It takes the loaded font's place while
// it lives.
class BlockVectorFont {
 public:
  explicit BlockVectorFont(const std::string& folder) {
    std::vector<VectorGlyph> glyphs;
    std::vector<float> xy;
    std::vector<std::uint16_t> idx;
    constexpr float kCell = 0.2f;
    for (int ch = 32; ch <= 255; ++ch) {
      VectorGlyph g{};
      g.FirstVertex = static_cast<std::uint16_t>(xy.size() / 2);
      g.FirstTriangle = static_cast<std::uint16_t>(idx.size() / 3);
      g.Width = 3 * kCell;
      g.RightBearing = kCell;
      for (int r = 0; r < 5 && ch != 32; ++r)
        for (int c = 0; c < 3; ++c) {
          if (!SampleGlyphInk(static_cast<unsigned char>(ch), c, r)) continue;
          const auto v0 = static_cast<std::uint16_t>(xy.size() / 2);
          const float x0 = static_cast<float>(c) * kCell, y0 = static_cast<float>(r) * kCell - 1.0f;
          xy.insert(xy.end(), {x0, y0, x0 + kCell, y0, x0 + kCell, y0 + kCell, x0, y0 + kCell});
          idx.insert(idx.end(), {v0, static_cast<std::uint16_t>(v0 + 1), static_cast<std::uint16_t>(v0 + 2), v0,
                                 static_cast<std::uint16_t>(v0 + 2), static_cast<std::uint16_t>(v0 + 3)});
        }
      g.VertexCount = static_cast<std::uint16_t>(xy.size() / 2 - g.FirstVertex);
      g.TriangleCount = static_cast<std::uint16_t>(idx.size() / 3 - g.FirstTriangle);
      glyphs.push_back(g);
    }
    const std::vector<std::uint8_t> bytes = EncodeVectorFont(glyphs, xy, idx);
    // Written into the test's folder, which is the working folder.
    WriteWholeFile(folder + "/block.vef", bytes);
    font_ = LoadVectorFont("block.vef");
    saved_ = VectorFont;
    VectorFont = font_;
  }
  ~BlockVectorFont() {
    VectorFont = saved_;
    FreeVectorFont(font_);
  }
  BlockVectorFont(const BlockVectorFont&) = delete;
  BlockVectorFont& operator=(const BlockVectorFont&) = delete;
  bool Loaded() const { return font_ != nullptr; }

 private:
  VectorFontRecord* font_ = nullptr;
  VectorFontRecord* saved_ = nullptr;
};

// The columns of the sample font's letter that carry ink inside the engine
// font's band (a letter without any is laid out as wide as the space).
int InkColumns(const FontRaster& raster, unsigned char c) {
  const RasterGlyph g = raster.Glyph(c);
  int first = g.Width, last = -1;
  for (int y = 0; y < g.Height; ++y) {
    const int row = kEngineFontBaseline - g.Top + y;
    if (row < 0 || row >= kEngineFontBandRows) continue;
    for (int x = 0; x < g.Width; ++x)
      if (g.Coverage[static_cast<std::size_t>(y) * g.Width + x] >= 16) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  }
  return last >= first ? last - first + 1 : 4;
}

}  // namespace

TEST_F(FontDrawTest, EngineFontBoxesAreMeasuredFromTheImage) {
  FontRaster raster;
  ASSERT_TRUE(raster.Open(kSampleFontPath, 12, nullptr));
  int band = 1, previousEnd = 0;
  for (int ch = 33; ch <= 255; ++ch) {
    const BitmapGlyph& g = BitmapFontGlyphs[ch - 33];
    EXPECT_EQ(g.Width, InkColumns(raster, static_cast<unsigned char>(ch)) + 2) << ch;  // a blank column each side
    EXPECT_EQ(g.Height, 15);
    if (g.Y != band) {
      EXPECT_EQ(g.Y, band + 16) << ch;
      band = g.Y;
      previousEnd = 0;
    }
    EXPECT_GE(g.X, previousEnd) << ch;
    previousEnd = g.X + g.Width - 1;
  }
  EXPECT_EQ(BitmapTextWidth("A B"), BitmapFontGlyphs['A' - 33].Width + 6 + BitmapFontGlyphs['B' - 33].Width);
  EXPECT_EQ(BitmapTextWidth("\x01"), 0);
}

TEST_F(FontDrawTest, EngineFontMeasurementFallbacks) {
  BitmapGlyph g[kBitmapGlyphCount];
  MeasureBitmapGlyphs(nullptr, g);  // an image without pixel data
  EXPECT_EQ(g[5].X, 5);
  EXPECT_EQ(g[5].Y, 1);
  EXPECT_EQ(g[5].Width, 1);
  EXPECT_EQ(g[5].Height, 15);
  // Two glyphs only: the rest stay empty and the search ends inside the image.
  std::vector<std::uint32_t> px(256 * 256, 0);
  px[5 * 256 + 10] = 0xFF000000u;
  px[(16 * 15 + 5) * 256 + 200] = 0x20000000u;  // in the last band
  px[5 * 256 + 20] = 0x0F000000u;              // too faint to count
  MeasureBitmapGlyphs(px.data(), g);
  EXPECT_EQ(g[0].X, 9);
  EXPECT_EQ(g[0].Width, 3);
  EXPECT_EQ(g[1].X, 199);
  EXPECT_EQ(g[1].Y, 241);
  EXPECT_EQ(g[2].Width, 0);
  // A missing image leaves all boxes empty.
  dir_.Write("stdstuff/EngineFont1_.tga", "");
  std::filesystem::remove(std::filesystem::path(dir_.Path()) / "stdstuff/EngineFont1_.tga");
  MeasureBitmapFont();
  EXPECT_EQ(BitmapFontGlyphs[0].Width, 0);
  EXPECT_EQ(BitmapTextWidth("AB C"), 6);
  dir_.Write("stdstuff/EngineFont1_.tga", std::string(18, '\0'));  // a header and no pixels
  MeasureBitmapFont();
  EXPECT_EQ(BitmapFontGlyphs[7].X, 7);
}

TEST_F(FontDrawTest, EngineTextMatchesItsGlyphsOnePixelPerTexel) {
  const TgaImage tex = Load("stdstuff\\EngineFont1_.tga");
  BeginBlack();
  DrawEngineText(0xFFFFFFFFu, "Hi 42!", 5, 12);
  std::vector<std::uint32_t> want(64 * 48, 0);
  int pen = 5;
  for (const char* s = "Hi 42!"; *s; ++s) {
    if (*s == ' ') {
      pen += 6;
      continue;
    }
    const BitmapGlyph& g = BitmapFontGlyphs[static_cast<unsigned char>(*s) - 33];
    Blit(want, tex, g.X, g.Y, g.Width - 1, g.Height, pen, 10);
    pen += g.Width;
  }
  ExpectFrame(want);
  EndFrame();
}

TEST_F(FontDrawTest, ShadowedEngineTextAtHalfFade) {
  FadeAlpha = 0x80000000u;
  BeginBlack();
  DrawEngineTextFaded("I", 10, 10);
  const auto px = Pixels();
  EndFrame();
  const BitmapGlyph& g = BitmapFontGlyphs['I' - 33];
  // The white text at alpha 0x80 (premultiplied: 0x80 in each channel).
  std::uint32_t brightest = 0;
  for (int x = 10; x < 10 + g.Width; ++x) brightest = std::max(brightest, px[12 * 64 + static_cast<std::size_t>(x)] & 0xFFu);
  EXPECT_EQ(brightest, 0x80u);
}

// The faded twins: white text over its black shadow, both at the fade alpha.
TEST_F(FontDrawTest, FadedBigAndTickerTextAtHalfFade) {
  FadeAlpha = 0x80000000u;
  BeginBlack();
  DrawBigTextFaded("1", 10, 10);
  float scroll = 0.0f;
  int skipped = 0;
  DrawTickerTextFaded("II", 40, 10, 0.0f, &scroll, &skipped);  // the first, cut off, is not drawn
  const auto px = Pixels();
  EndFrame();
  std::uint32_t big = 0, ticker = 0;
  for (int y = 8; y < 30; ++y)
    for (int x = 0; x < 64; ++x) {
      const std::uint32_t v = px[static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)] & 0xFFu;
      (x < 36 ? big : ticker) = std::max(x < 36 ? big : ticker, v);
    }
  EXPECT_EQ(big, 0x80u);
  EXPECT_EQ(ticker, 0x80u);
  EXPECT_EQ(skipped, 0);
  FadeAlpha = 0xFF000000u;
}

TEST_F(FontDrawTest, SmallTextSkipsCharactersWithoutCells) {
  const TgaImage tex = Load("stdstuff\\Font1.tga");
  BeginBlack();
  DrawSmallText(0xFFFFFFFFu, "AB~C", 3, 20);
  std::vector<std::uint32_t> want(64 * 48, 0);
  int pen = 3;
  for (const char* s = "AB~C"; *s; ++s) {
    if (*s > 95) continue;  // no cell and no advance
    Blit(want, tex, (*s - 32) * 8, 0, 8, 14, pen, 20, true);
    pen += 8;
  }
  ExpectFrame(want);
  EndFrame();
  DWORD alphaTest = 1;
  Dev()->GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
  EXPECT_EQ(alphaTest, 0u);
}

TEST_F(FontDrawTest, BigTextAdvancesNarrowlyAfterColons) {
  const TgaImage tex = Load("stdstuff\\Font1_big.tga");
  BeginBlack();
  DrawBigText(0xFFFFFFFFu, "12:30x", 2, 30);
  std::vector<std::uint32_t> want(64 * 48, 0);
  int pen = 2;
  for (const char* s = "12:30x"; *s; ++s) {
    if (*s < '0' || *s > '>') continue;
    Blit(want, tex, (*s - '0') * 13, 69, 13, 18, pen, 29);
    pen += (*s == ':' || *s == '>') ? 7 : 13;
  }
  EXPECT_EQ(pen, 2 + 13 + 13 + 7 + 13 + 13);
  ExpectFrame(want);
  EndFrame();
}

TEST_F(FontDrawTest, VectorTextCoversItsGlyphCells) {
  BlockVectorFont block(dir_.Path());
  ASSERT_TRUE(block.Loaded());
  BeginBlack();
  DrawVectorText(0xFFFFFFFFu, "4A", 10, 30, 10.0f);  // cells of 0.2 units: 2 x 2 pixels, above the baseline y 30
  std::vector<std::uint32_t> want(64 * 48, 0);
  int pen = 10;
  for (const char* s = "4A"; *s; ++s, pen += 8)
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c)
        if (SampleGlyphInk(static_cast<unsigned char>(*s), c, r))
          for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) want[static_cast<std::size_t>(20 + 2 * r + j) * 64 + static_cast<std::size_t>(pen + 2 * c + i)] = 0xFFFFFFu;
  ExpectFrame(want);
  EndFrame();
  EXPECT_NEAR(VectorTextWidth("4A", 10.0f), 16.0f, 1e-4f);
  EXPECT_NEAR(VectorTextWidth("\x01" "A", 2.0f), 3.2f, 1e-4f);  // below 32: glyph 0
  DWORD cull = 0;
  Dev()->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
}

// An opaque colour at full fade draws the four smoothing passes without
// blending, whatever the quarter alpha they carry: the glyph cells are the
// full colour, not a quarter blended four times.
TEST_F(FontDrawTest, SmoothVectorTextInAnOpaqueColourIsOpaque) {
  BlockVectorFont block(dir_.Path());
  ASSERT_TRUE(block.Loaded());
  BeginBlack();
  DrawVectorTextSmooth(0xFFFFFFFFu, "4", 10, 30, 10.0f);
  int inkC = -1, inkR = -1;
  for (int r = 0; r < 5 && inkC < 0; ++r)
    for (int c = 0; c < 3 && inkC < 0; ++c)
      if (SampleGlyphInk('4', c, r)) {
        inkC = c;
        inkR = r;
      }
  ASSERT_GE(inkC, 0);
  const auto px = Pixels();
  EndFrame();
  EXPECT_EQ(px[static_cast<std::size_t>(20 + 2 * inkR) * 64 + static_cast<std::size_t>(10 + 2 * inkC)] & 0xFFFFFFu,
            0xFFFFFFu);
}

TEST_F(FontDrawTest, VectorFontFilesAreChecked) {
  auto font = [](std::uint32_t glyphs, std::uint16_t badIndex) {
    std::vector<VectorGlyph> g(glyphs, VectorGlyph{0, 0, 0, 0, 0.0f, 0.6f, 0.2f});
    g[1] = VectorGlyph{0, 0, 3, 1, 0.0f, 0.6f, 0.2f};
    return EncodeVectorFont(g, {0, 0, 1, 0, 0, 1}, {0, 1, badIndex});
  };
  const auto good = font(96, 2);
  VectorFontData data;
  EXPECT_TRUE(ParseVectorFont(good.data(), good.size(), &data, "test"));
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } rows[] = {{"95 glyphs", font(95, 2)}, {"225 glyphs", font(225, 2)}, {"index outside its glyph", font(96, 3)}};
  for (const auto& r : rows) EXPECT_FALSE(ParseVectorFont(r.bytes.data(), r.bytes.size(), &data, "test")) << r.what;
  for (std::size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(ParseVectorFont(good.data(), cut, &data, "test")) << cut;
  auto badMagic = good;
  badMagic[0] = 'X';
  EXPECT_FALSE(ParseVectorFont(badMagic.data(), badMagic.size(), &data, "test"));
  auto badRange = good;
  badRange[16 + 20 + 4] = 9;  // glyph 1 claims 9 vertices of 3
  EXPECT_FALSE(ParseVectorFont(badRange.data(), badRange.size(), &data, "test"));
  // Through the loader: refused files give no font.
  const auto refused = font(95, 2);
  dir_.Write("f95.vef", std::string(refused.begin(), refused.end()));
  EXPECT_EQ(LoadVectorFont("f95.vef"), nullptr);
  dir_.Write("good.vef", std::string(good.begin(), good.end()));
  VectorFontRecord* f = LoadVectorFont("good.vef");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GlyphCount, 96u);
  FreeVectorFont(f);
}

TEST_F(FontDrawTest, VectorTextScalesWithTheAnchor) {
  BlockVectorFont block(dir_.Path());
  ASSERT_TRUE(block.Loaded());
  // A camera whose screen is twice 800 x 600: anchored sizes double.
  const float savedW = MainCamera.ScreenWidth, savedH = MainCamera.ScreenHeight;
  MainCamera.ScreenWidth = 1600.0f;
  MainCamera.ScreenHeight = 1200.0f;
  const RECT savedRect = MainCamera.ScreenRect;
  MainCamera.ScreenRect = RECT{4, 4, 60, 44};
  SetHudAnchor(1);
  BeginBlack();
  DrawVectorText(0xFFFFFFFFu, "7", 4 + 3, 4 + 4, 5.0f);  // baseline at (10, 12), cells of 0.2 x 5 x 2 = 2 pixels
  std::vector<std::uint32_t> want(64 * 48, 0);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c)
      if (SampleGlyphInk('7', c, r))
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 2; ++i) want[static_cast<std::size_t>(2 + 2 * r + j) * 64 + static_cast<std::size_t>(10 + 2 * c + i)] = 0xFFFFFFu;
  ExpectFrame(want);
  EndFrame();
  SetHudAnchor(0);
  MainCamera.ScreenWidth = savedW;
  MainCamera.ScreenHeight = savedH;
  MainCamera.ScreenRect = savedRect;
}

TEST_F(FontDrawTest, TickerConsumesWholeCharactersOfTheScroll) {
  extern float RaceFrameTime;
  RaceFrameTime = 0.0625f;
  const int wA = BitmapFontGlyphs['A' - 33].Width;
  const int units = wA + 2;  // all of A and 2 units into B
  ASSERT_GT(BitmapFontGlyphs['B' - 33].Width, 2);
  float scroll = 0.0f;
  int skipped = -1;
  BeginBlack();
  DrawTickerText(0xFFFFFFFFu, "ABC", 10, 20, static_cast<float>(units) * 16.0f, &scroll, &skipped);
  const auto px = Pixels();
  EndFrame();
  RaceFrameTime = 0.0f;
  EXPECT_EQ(skipped, 1);
  EXPECT_FLOAT_EQ(scroll, static_cast<float>(units - wA));
  // B is not drawn; C starts at x + (width of B - remaining scroll).
  const int cx = 10 + (BitmapFontGlyphs['B' - 33].Width - (units - wA));
  int firstInk = 64;
  for (int y = 18; y < 33; ++y)
    for (int x = 0; x < 64; ++x)
      if (px[static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)] & 0xFFFFFFu) firstInk = std::min(firstInk, x);
  EXPECT_EQ(firstInk, cx + 1);  // the glyph box starts with its blank column
}
