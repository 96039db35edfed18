// Bitmap fonts: glyph bands, advances, the space rule, failures and reloads.
#include "PlayerTestSupport.h"
#include "graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "MOSKCommon/Vgk/VGK_DX8Font.h"

#include <gtest/gtest.h>

using namespace VGK;

namespace {

// A font image of 8-bit alpha, cellWidth wide; visible[i] is the last
// visible column of glyph i (-1: empty band).
std::string FontImage(std::uint16_t cellWidth, std::uint16_t height, std::uint32_t cellHeight,
                      const std::vector<int>& visible) {
  // All pixels start at alpha 0, so a glyph marked -1 keeps an empty band.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(cellWidth) * height, 0);
  for (std::size_t g = 0; g < visible.size(); ++g) {
    if (visible[g] < 0) continue;
    // One pixel in the middle row of the band marks the glyph: with 16-row cells, glyph 33 gets
    // row 33 * 16 + 8 = 536.
    const std::size_t row = g * cellHeight + cellHeight / 2;
    if (row >= height) break;
    px[row * cellWidth + static_cast<std::size_t>(visible[g])] = 200;
  }
  return playertest::MakeTga(cellWidth, height, 8, true, px);
}

}  // namespace

TEST(FontBands, GlyphCountAndCellHeight) {
  struct Case {
    std::uint32_t height, count, cell;
  };
  // The division drops leftover rows: 1600 / 96 gives 16 and leaves 64 rows unused. At 95 rows the
  // cell height becomes 0, too low for any glyph.
  const Case cases[] = {{1536, 96, 16}, {3584, 224, 16}, {1600, 96, 16}, {224, 224, 1}, {96, 96, 1}, {95, 96, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(FontGlyphCount(c.height), c.count) << c.height;
    EXPECT_EQ(c.height / FontGlyphCount(c.height), c.cell) << c.height;
  }
}

TEST(FontBands, GlyphWidthIsOnePastTheLastVisibleColumn) {
  struct Case {
    int lastVisible;
    int width;
  };
  // An empty band measures 1, the same as a glyph visible only in column 0, so no width is ever 0
  // here.
  const Case cases[] = {{-1, 1}, {0, 1}, {9, 10}, {15, 16}};
  for (const Case& c : cases) {
    const std::string bytes = FontImage(16, 16, 16, {c.lastVisible});
    CDX8TGALoader image;
    ASSERT_TRUE(image.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "f"));
    EXPECT_EQ(MeasureGlyphWidth(image, 0, 16), c.width) << c.lastVisible;
  }
}

class FontDeviceTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    Start(false);
    playertest::AttachViewer(viewer_);
    viewer_.LowVideoMemoryOverride = 0;
  }
  // The fonts go first, while the viewer still has its device; the viewer then lets go of the
  // device before the base class tears down.
  void TearDown() override {
    DeleteFonts(viewer_);
    viewer_.Device = nullptr;
    TextureDeviceTest::TearDown();
  }
  CD3DViewer viewer_;
};

TEST_F(FontDeviceTest, NinetySixGlyphsWithMeasuredWidthsAndTheSpaceRule) {
  std::vector<int> visible(96, -1);
  // Bands start at character 32, the space, so 'A' (65) is glyph 33.
  visible['A' - 32] = 9;
  visible['i' - 32] = 3;  // width 4: the space becomes 6
  dir_.Write("f.tga", FontImage(16, 1600, 16, visible));
  CDX8Font* font = LoadFont(viewer_, "f.tga", 1, 0, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Glyphs.size(), 96u);
  EXPECT_EQ(font->CellWidth, 16u);
  EXPECT_EQ(font->CellHeight, 16u);
  EXPECT_EQ(font->FindGlyph('A')->Width, 10);
  EXPECT_EQ(font->FindGlyph('B')->Width, 1);
  // The space's own band is empty and would measure 1; its width follows 'i' instead. Both font
  // tests fit one and a half times that width, rounded down: 4 gives 6, 5 gives 7.
  EXPECT_EQ(font->FindGlyph(' ')->Width, 6);
  // With 96 glyphs the last character is 32 + 95 = 127, so 128 finds none.
  EXPECT_EQ(font->FindGlyph(127)->Width, 1);
  EXPECT_EQ(font->FindGlyph(128), nullptr);
  EXPECT_EQ(font->FindGlyph('A')->Info->Format, D3DFMT_A8);
  ASSERT_EQ(viewer_.FontList.size(), 1u);
  // The viewer's list holds the font through a smart pointer; the pointer LoadFont returns is the
  // same object and must not be deleted by the caller.
  EXPECT_EQ(viewer_.FontList[0].get(), font);
}

TEST_F(FontDeviceTest, TwoHundredTwentyFourGlyphsAndAnOddSpace) {
  std::vector<int> visible(224, -1);
  visible['i' - 32] = 4;  // width 5: the space becomes 7
  dir_.Write("g.tga", FontImage(8, 224 * 4, 4, visible));
  CDX8Font* font = LoadFont(viewer_, "g.tga", 1, 0, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Glyphs.size(), 224u);
  // 224 glyphs reach up to character 32 + 223 = 255.
  EXPECT_NE(font->FindGlyph(255), nullptr);
  EXPECT_EQ(font->FindGlyph(' ')->Width, 7);
}

TEST_F(FontDeviceTest, FailuresLeaveNothingBehind) {
  // 50 rows cannot give 96 glyphs even one row each.
  dir_.Write("low.tga", FontImage(16, 50, 1, {}));
  // Image without alpha: its glyphs would take the display format, which has no conversion.
  dir_.Write("opaque.tga", playertest::MakeTga(4, 96, 24, true, std::vector<std::uint8_t>(4 * 96 * 3, 9)));
  EXPECT_EQ(LoadFont(viewer_, "missing.tga", 1, 0, nullptr), nullptr);
  EXPECT_EQ(LoadFont(viewer_, "low.tga", 1, 0, nullptr), nullptr);
  EXPECT_EQ(LoadFont(viewer_, "opaque.tga", 1, 0, nullptr), nullptr);
  EXPECT_TRUE(viewer_.FontList.empty());
}

TEST_F(FontDeviceTest, ReleaseReloadAndUnload) {
  dir_.Write("f.tga", FontImage(16, 1536, 16, std::vector<int>(96, 2)));
  CDX8Font* font = LoadFont(viewer_, "f.tga", 1, 0, nullptr);
  ASSERT_NE(font, nullptr);
  // Releasing empties the glyphs but keeps the font object, so the same pointer is valid after the
  // reload fills it again.
  ReleaseFontGlyphs(viewer_);
  EXPECT_TRUE(font->Glyphs.empty());
  EXPECT_TRUE(ReloadFonts(viewer_));
  EXPECT_EQ(font->Glyphs.size(), 96u);
  // A file that went away makes the reload report it.
  std::remove((dir_.Path() + "/f.tga").c_str());
  EXPECT_FALSE(ReloadFonts(viewer_));
  // A failed reload leaves the font in the list without glyphs, so it still has to be unloaded.
  EXPECT_TRUE(font->Glyphs.empty());
  UnloadFont(font, viewer_);
  EXPECT_TRUE(viewer_.FontList.empty());
}
