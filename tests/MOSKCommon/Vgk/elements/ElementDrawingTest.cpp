// Element and text drawing through a device that records the draws: box
// corners, the gradient table, shadows, lines, picture tiles stretched and
// repeated, placeholders, line breaking and alignment with a fixed-advance
// font, inline elements and the edit cursor's blink.
#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/elements/RecordingDevice.h"
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using elemtest::RecordedDraw;
using VGK::CQ_Element;

// A font whose glyphs all advance 10 in cells of 10 x 20; the blank advances 6.
void MakeFixedFont(VGK::CDX8Font& font) {
  font.CellWidth = 10;
  font.CellHeight = 20;
  // Codes 32 to 126 get a letter here. Info is created without a texture, so glyph draws bind null
  // until a test sets one.
  for (int c = 32; c < 127; ++c) {
    auto letter = std::make_unique<VGK::CDX8Letter>();
    letter->Width = c == ' ' ? 6 : 10;
    letter->Info = std::make_unique<VGK::TextureInfo>();
    font.Glyphs[static_cast<std::uint8_t>(c)] = std::move(letter);
  }
}

// The fixture owns project, device, viewer and font by value, so each test starts with fresh ones.
// A test calls Load once, then draws objects by name and reads dev.Draws.
class Drawing : public ::testing::Test {
 protected:
  // Wraps the body in a project that already holds the dialog D and the font F, then connects
  // project, viewer and device. The ASSERT leaves just this function on a parse failure; the
  // calling test runs on.
  void Load(const std::string& body) {
    ASSERT_TRUE(projtest::Load(project, "Project P { Dialog D { } Font F { } " + body + " }"));
    viewer.Device = &dev;
    viewer.ShowDebugLines = false;
    viewer.SetProject(&project);
    // Units are pixels, as the 2D states set them up.
    dev.Transforms[2] = VGK::OrthoOffCenterLH(0, 640, 480, 0, -100, 100);
    MakeFixedFont(font);
    if (auto* f = dynamic_cast<VGK::CQ_Font*>(project.FindObject("F"))) {
      // Scalings are percentages: 100 on the font times 100 on the element times 0.0001 gives 1,
      // so a glyph is drawn at its cell size of 10 x 20.
      f->Scaling[0] = f->Scaling[1] = f->Scaling[2] = 100.0f;
      // Font object and loaded flag are set by hand in place of a load from a file.
      f->SetFontObject(&font);
      f->SetLoaded(true);
    }
  }
  void TearDown() override {
    // Members are destroyed in reverse order of declaration, so font goes before project. Without
    // this the resource F would still point at the dead font while the project is torn down.
    if (auto* f = dynamic_cast<VGK::CQ_Font*>(project.FindObject("F"))) f->SetFontObject(nullptr);
    viewer.SetProject(nullptr);
  }
  template <typename T = CQ_Element>
  T* Get(const char* name) {
    // Null when the object is not a T. The callers dereference the result unchecked, so name and
    // type must match the loaded text.
    return dynamic_cast<T*>(project.FindObject(name));
  }
  // Draws are appended to what dev.Draws already holds; a test that draws again clears the list
  // first.
  void Draw(const char* name) { viewer.DrawObject(project.FindObject(name)); }
  // The layout as text lines and widths, after trimming.
  std::vector<std::pair<std::string, float>> Layout(const char* name) {
    auto* text = Get<VGK::CQ_Text>(name);
    // Metrics come first because both the breaking and the trimming work from them: the breaker
    // takes the whole set, the trimmer the width of a blank.
    const VGK::TextMetrics m = viewer.MeasureText(*text, *Get<VGK::CQ_Font>("F"), font);
    std::vector<VGK::TextLine> lines = viewer.BreakTextLines(*text, m);
    VGK::TrimTextLines(lines, text->GetString(), m.SpaceWidth);
    std::vector<std::pair<std::string, float>> out;
    // Start and End are offsets into the element's string with End exclusive, so an empty line has
    // Start equal to End.
    for (const VGK::TextLine& l : lines)
      out.emplace_back(text->GetString().substr(l.Start, l.End - l.Start), l.Width);
    return out;
  }
  // The glyph quads (textured triangle strips), in drawing order.
  std::vector<RecordedDraw> Glyphs() const {
    std::vector<RecordedDraw> out;
    // Filled boxes are triangle strips too, but carry no texture coordinates, so the TEX1 test is
    // what keeps them out.
    for (const RecordedDraw& d : dev.Draws)
      if (d.Type == D3DPT_TRIANGLESTRIP && (d.FVF & D3DFVF_TEX1)) out.push_back(d);
    return out;
  }

  VGK::CQ_Project project;
  elemtest::RecordingDevice dev;
  VGK::CQ_3DProjectViewer viewer;
  VGK::CDX8Font font;
};

// -------------------------------------------------------------- boxes

TEST_F(Drawing, OutlineRunsThroughTheInnerCornersAndFilledBoxesSitHalfAPixelUp) {
  Load("Box O { Position( 100, 50, 0 ); Groesse( 10, 5, 0 ); } "
       "Box F2 { Position( 100, 50, 0 ); Groesse( 10, 5, 0 ); Filled( true ); }");
  Draw("O");
  ASSERT_EQ(dev.Draws.size(), 1u);
  const RecordedDraw& outline = dev.Draws[0];
  EXPECT_EQ(outline.Type, D3DPT_LINESTRIP);
  // The far corner is position + size - 1: 100 + 10 - 1 = 109 and 50 + 5 - 1 = 54. The fifth point
  // repeats the first to close the strip.
  const float expected[5][2] = {{100, 50}, {109, 50}, {109, 54}, {100, 54}, {100, 50}};
  ASSERT_EQ(outline.Vertices.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(outline.Vertices[i].X, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(outline.Vertices[i].Y, expected[i][1]) << i;
  }
  dev.Draws.clear();
  Draw("F2");
  ASSERT_EQ(dev.Draws.size(), 1u);
  const RecordedDraw& fill = dev.Draws[0];
  EXPECT_EQ(fill.Type, D3DPT_TRIANGLESTRIP);
  // Strip order is top left, top right, bottom left, bottom right. Vertex 0 is 100 - 0.5 and
  // vertex 3 is 100 + 10 - 0.5 = 109.5, so a filled box spans its full size, without the outline's
  // - 1.
  EXPECT_FLOAT_EQ(fill.Vertices[0].X, 99.5f);
  EXPECT_FLOAT_EQ(fill.Vertices[0].Y, 49.5f);
  EXPECT_FLOAT_EQ(fill.Vertices[3].X, 109.5f);
  EXPECT_FLOAT_EQ(fill.Vertices[3].Y, 54.5f);
  // The half step applies to z as well: 0 - 0.5.
  EXPECT_FLOAT_EQ(fill.Vertices[0].Z, -0.5f);
  EXPECT_EQ(fill.Vertices[0].Colour, 0xFFFFFFFFu);
}

// A corner's share of the second colour is (1 + cos d) / 2, with d the angle between the corner's
// diagonal and the gradient direction. Direction 0 points right and 90 up. At 45 the top right
// corner has d = 0 and gets 255, the bottom left has d = 180 and gets 0, and the other two get
// 127.5, cut to 127.
TEST(GradientTable, CornersMixTheTwoColoursByAngle) {
  struct Case {
    int Direction;
    std::uint8_t TopLeft, TopRight, BottomLeft, BottomRight;
  };
  // "Farbe" black, "ZweiteFarbe" white: 217 = 255 (1 + cos 45) / 2, 37 its mirror.
  const Case cases[] = {{0, 37, 217, 37, 217}, {90, 217, 217, 37, 37}, {180, 217, 37, 217, 37},
                        {270, 37, 37, 217, 217}, {45, 127, 255, 0, 127}};
  for (const Case& c : cases) {
    VGK::CQ_Box box;
    box.SetColor({0, 0, 0});
    box.SetSecondColor({255, 255, 255});
    box.SetGradient(true);
    box.SetGradientDirection(c.Direction);
    box.SetAlpha(200);
    D3DCOLOR out[4];
    VGK::CornerColours(box, out);
    const std::uint8_t want[4] = {c.TopLeft, c.TopRight, c.BottomLeft, c.BottomRight};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(out[k] & 0xFF, want[k]) << "direction " << c.Direction << " corner " << k;
      EXPECT_EQ((out[k] >> 16) & 0xFF, want[k]);
      // The gradient mixes the colour channels; the element's alpha goes into the top byte
      // unchanged.
      EXPECT_EQ(out[k] >> 24, 200u);
    }
  }
  VGK::CQ_Box plain;
  plain.SetColor({300, 10.9f, -1});  // only the low 8 bits of the truncated channel count
  D3DCOLOR out[4];
  VGK::CornerColours(plain, out);
  // 300 is 0x12C and keeps 0x2C, 10.9 is cut to 0x0A, and -1 wraps to 0xFF. The alpha of a new box
  // is 0xFF.
  EXPECT_EQ(out[0], 0xFF2C0AFFu);
}

TEST(ShadowColourTable, AlphaIsShadowAlphaTimesAlphaOver256) {
  const int cases[][3] = {{128, 255, 127}, {128, 128, 64}, {255, 255, 254}, {0, 255, 0}, {200, 100, 78}};
  for (const auto& c : cases) {
    VGK::CQ_Box box;
    box.SetShadowAlpha(c[0]);
    box.SetAlpha(c[1]);
    box.SetShadowColor({10, 20, 30});
    // 128 x 255 / 256 = 127.5 is cut to 127, and 200 x 100 / 256 = 78.1 to 78. Because the divisor
    // is 256, two full alphas give 254, not 255. The shadow colour 10, 20, 30 is 0x0A141E.
    EXPECT_EQ(VGK::ShadowColour(box), (static_cast<D3DCOLOR>(c[2]) << 24) | 0x0A141Eu) << c[0] << " " << c[1];
  }
}

TEST_F(Drawing, ShadowIsDrawnFirstAtTheOffset) {
  Load("Box S { Position( 10, 10, 0 ); Groesse( 20, 20, 0 ); Filled( true ); Schatten( true ); "
       "SchattenOffset( 4, 6, 0 ); } "
       "Line L { Position( 0, 0, 0 ); EndPosition( 10, 0, 0 ); Farbe( 0, 0, 0 ); ZweiteFarbe( 255, 255, 255 ); "
       "Verlauf( true ); VerlaufsRichtung( 90 ); Schatten( true ); }");
  Draw("S");
  ASSERT_EQ(dev.Draws.size(), 2u);
  // 10 + 4 - 0.5 = 13.5 across and 10 + 6 - 0.5 = 15.5 down: the offset is added to the box's
  // usual half-pixel shift. The shadow has to come first so that the element covers it.
  EXPECT_FLOAT_EQ(dev.Draws[0].Vertices[0].X, 13.5f);
  EXPECT_FLOAT_EQ(dev.Draws[0].Vertices[0].Y, 15.5f);
  // A box without shadow settings of its own gets black at 0x7F = 127, which is 128 x 255 / 256.
  EXPECT_EQ(dev.Draws[0].Vertices[0].Colour, 0x7F000000u);
  EXPECT_FLOAT_EQ(dev.Draws[1].Vertices[0].X, 9.5f);
  EXPECT_EQ(dev.Draws[1].Vertices[0].Colour, 0xFFFFFFFFu);
  dev.Draws.clear();
  Draw("L");
  ASSERT_EQ(dev.Draws.size(), 2u);
  EXPECT_EQ(dev.Draws[0].Type, D3DPT_LINELIST);
  EXPECT_FLOAT_EQ(dev.Draws[0].Vertices[1].X, 15.0f);  // moved by the default offset (5, 5)
  // The start takes the top-left angle, the end the bottom-left one.
  EXPECT_EQ(dev.Draws[1].Vertices[0].Colour, 0xFFD9D9D9u);
  // 0xD9 is 217 and 0x25 is 37, the left column of the gradient table's row for direction 90. The
  // line is horizontal, so its ends take corner colours whatever way it runs.
  EXPECT_EQ(dev.Draws[1].Vertices[1].Colour, 0xFF252525u);
}

// -------------------------------------------------------------- pictures

// One tile per 256 pixels, as the picture loader cuts them.
std::unique_ptr<VGK::CDX8MultiTexture> Picture(std::uint32_t w, std::uint32_t h) {
  auto t = std::make_unique<VGK::CDX8MultiTexture>();
  t->ImageWidth = w;
  t->ImageHeight = h;
  // Rounds up: 300 pixels give (300 + 255) / 256 = 2 tiles. The minimum of 1 means that even a 0 x
  // 0 picture has one tile, with a used size of 0.
  t->TilesAcross = std::max<std::uint32_t>(1, (w + 255) / 256);
  t->TilesDown = std::max<std::uint32_t>(1, (h + 255) / 256);
  // Tiles are stored row by row, so tile (r, c) sits at r x TilesAcross + c.
  for (std::uint32_t r = 0; r < t->TilesDown; ++r)
    for (std::uint32_t c = 0; c < t->TilesAcross; ++c) {
      auto tile = std::make_unique<VGK::TextureInfo>();
      // The last tile of a row takes the rest: for 300 pixels the second one uses 300 - 256 = 44.
      tile->UsedWidth = std::min<std::uint32_t>(256, w - c * 256);
      tile->UsedHeight = std::min<std::uint32_t>(256, h - r * 256);
      // The used share of the texture's side: 44 pixels in a side of 64 give 0.6875.
      tile->UMax = tile->UsedWidth / static_cast<float>(VGK::TextureSideFor(tile->UsedWidth));
      tile->VMax = tile->UsedHeight / static_cast<float>(VGK::TextureSideFor(tile->UsedHeight));
      t->Tiles.push_back(std::move(tile));
    }
  return t;
}

// Smallest and largest x over the vertices of the given draws. An empty list returns the start
// values 1e9 and -1e9, so callers check for draws first.
std::pair<float, float> XRange(const std::vector<RecordedDraw>& draws) {
  float lo = 1e9f, hi = -1e9f;
  for (const RecordedDraw& d : draws)
    for (const auto& v : d.Vertices) {
      lo = std::min(lo, v.X);
      hi = std::max(hi, v.X);
    }
  return {lo, hi};
}

TEST_F(Drawing, RepeatedPictureIsDrawnInWholeCopiesOnPixels) {
  Load("Image I { Position( 10, 20, 0 ); Groesse( 250, 50, 0 ); BitmapSkalieren( false ); }");
  auto* image = Get<VGK::CQ_Image>("I");
  auto picture = Picture(100, 50);
  struct Case {
    float Width, Height;
    std::size_t Draws;
    float Lo, Hi;
  };
  // The number of copies is the size divided by the picture's size, rounded up: 250 / 100 gives 3,
  // ending at 10 + 300 - 0.5 = 309.5. A negative width counts the same way but runs left, to 10 -
  // 300 - 0.5 = -290.5. 101 x 120 needs 2 columns and 3 rows of the 100 x 50 picture.
  const Case cases[] = {
      {250, 50, 3, 9.5f, 309.5f},      // the third copy reaches x + 300
      {-250, 50, 3, -290.5f, 9.5f},    // leftwards from the position
      {100, 50, 1, 9.5f, 109.5f},
      {101, 120, 6, 9.5f, 209.5f},     // two columns, three rows
      {0, 50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    dev.Draws.clear();
    image->SetSize({c.Width, c.Height, 0});
    viewer.DrawBitmapTiles(*image, *picture, false);
    ASSERT_EQ(dev.Draws.size(), c.Draws) << c.Width << " x " << c.Height;
    if (c.Draws == 0) continue;
    // Exact comparison works because the expected values are multiples of one half, which a float
    // holds exactly.
    EXPECT_EQ(XRange(dev.Draws), std::make_pair(c.Lo, c.Hi)) << c.Width;
    // XYZRHW vertices are already in screen pixels; the device applies no transform to them.
    EXPECT_EQ(dev.Draws[0].FVF & D3DFVF_XYZRHW, D3DFVF_XYZRHW);
  }
  // An empty picture draws nothing, and a huge element repeats a bounded number of times.
  dev.Draws.clear();
  // This picture still has one tile, so the empty result comes from its zero size and not from an
  // empty tile list.
  auto empty = Picture(0, 0);
  image->SetSize({250, 50, 0});
  viewer.DrawBitmapTiles(*image, *empty, false);
  EXPECT_TRUE(dev.Draws.empty());
  auto dot = Picture(1, 1);
  image->SetSize({1.0e9f, 1, 0});
  viewer.DrawBitmapTiles(*image, *dot, false);
  // One pixel of picture across 1e9 would need a billion copies. The height of 1 gives a single
  // row, so the number of draws is the limit for the columns itself.
  EXPECT_EQ(dev.Draws.size(), static_cast<std::size_t>(VGK::CQ_3DObjectViewer::kMaxRepeats));
  // Without a viewport nothing is drawn.
  dev.Draws.clear();
  // Makes GetViewport return E_FAIL. The same element and picture gave three copies above, so the
  // failed call alone accounts for the empty list.
  dev.ViewportFails = true;
  image->SetSize({250, 50, 0});
  viewer.DrawBitmapTiles(*image, *picture, false);
  EXPECT_TRUE(dev.Draws.empty());
}

TEST_F(Drawing, StretchedPictureScalesEveryTile) {
  // BitmapSkalieren is not given, so this also checks that stretching is the default.
  Load("Image I { Position( 10, 20, 0 ); Groesse( 150, 100, 0 ); }");
  auto picture = Picture(300, 200);  // tiles 256 and 44 wide
  viewer.DrawBitmapTiles(*Get("I"), *picture, false);
  ASSERT_EQ(dev.Draws.size(), 2u);
  // Half a pixel up and left, then half size.
  EXPECT_FLOAT_EQ(dev.Draws[0].Vertices[0].X, 9.5f);
  EXPECT_FLOAT_EQ(dev.Draws[0].Vertices[3].X, 9.5f + 128.0f);
  EXPECT_FLOAT_EQ(dev.Draws[0].Vertices[3].Y, 19.5f + 100.0f);
  // The second tile starts at the x where the first one ended, so no gap shows between them. It is
  // 44 x 0.5 = 22 wide and ends at 128 + 22 = 150.
  EXPECT_FLOAT_EQ(dev.Draws[1].Vertices[0].X, 9.5f + 128.0f);
  EXPECT_FLOAT_EQ(dev.Draws[1].Vertices[3].X, 9.5f + 150.0f);
  // The texture coordinate stops at the used part of the 64 wide texture, so the unused rest is
  // not stretched into view.
  EXPECT_FLOAT_EQ(dev.Draws[1].Vertices[3].U, 44.0f / 64.0f);
}

TEST_F(Drawing, MissingPictureShowsAPlaceholderOnlyWhileLogging) {
  Load("Image I { Position( 0, 0, 0 ); Groesse( 40, 30, 0 ); Bitmap( Fehlt ); } "
       "VideoBox V { Position( 0, 0, 0 ); Groesse( 40, 30, 0 ); Video( AuchFehlt ); }");
  Draw("I");
  EXPECT_TRUE(dev.Draws.empty());
  viewer.ShowMissing = true;
  Draw("I");
  ASSERT_EQ(dev.Draws.size(), 3u);  // the rectangle and two red diagonals
  EXPECT_EQ(dev.Draws[1].Type, D3DPT_LINELIST);
  EXPECT_EQ(dev.Draws[1].Vertices[0].Colour, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(dev.Draws[2].Vertices[0].Y, 30.0f);
  // Switched off again before V is drawn, so its three draws cannot come from the flag.
  viewer.ShowMissing = false;
  dev.Draws.clear();
  Draw("V");  // a video box without video always shows it
  EXPECT_EQ(dev.Draws.size(), 3u);
}

// -------------------------------------------------------------- text

TEST_F(Drawing, LinesBreakAtLineFeedsAndWrapAtTheWidth) {
  Load("Text A { Groesse( 100, 100, 0 ); String( \"aaaa bbbb cccc dddd eeee\" ); Font( F ); } "
       "Text B { Groesse( 100, 100, 0 ); String( \"a\\n\\nb\" ); Font( F ); WordWrap( true ); } "
       "Text C { Groesse( 100, 100, 0 ); String( \"aaaaaa bbbbb\" ); Font( F ); WordWrap( true ); } "
       "Text D { Groesse( 100, 100, 0 ); String( \"aaaaaaaaaaaa\" ); Font( F ); WordWrap( true ); } "
       "Text E { Groesse( 100, 100, 0 ); String( \"aaa bbb ccc dd\" ); Font( F ); WordWrap( true ); }");
  using Lines = std::vector<std::pair<std::string, float>>;
  // Without WordWrap the text stays on one line although it is wider than 100: 20 letters x 10 + 4
  // blanks x 6 = 224.
  EXPECT_EQ(Layout("A"), (Lines{{"aaaa bbbb cccc dddd eeee", 224}}));
  // The empty line between two line feeds is kept with width 0.
  EXPECT_EQ(Layout("B"), (Lines{{"a", 10}, {"", 0}, {"b", 10}}));
  // In one line it would be 60 + 6 + 50 = 116. The blank at the break belongs to neither line and
  // is in neither width.
  EXPECT_EQ(Layout("C"), (Lines{{"aaaaaa", 60}, {"bbbbb", 50}}));
  // A single word wider than the element has no blank to break at and stays whole.
  EXPECT_EQ(Layout("D"), (Lines{{"aaaaaaaaaaaa", 120}}));
  // "aaa bbb" is 66 wide; with " ccc" it would be 66 + 6 + 30 = 102, just over 100.
  EXPECT_EQ(Layout("E"), (Lines{{"aaa bbb", 66}, {"ccc dd", 56}}));
}

TEST_F(Drawing, LinesAlignInTheRectangle) {
  Load("Text V { Position( 0, 0, 0 ); Groesse( 100, 100, 0 ); String( \"a\\nb\\nc\" ); Font( F ); VAlign( 1 ); } "
       "Text B { Position( 0, 0, 0 ); Groesse( 100, 100, 0 ); String( \"a\" ); Font( F ); VAlign( 2 ); } "
       "Text H { Position( 0, 0, 0 ); Groesse( 100, 100, 0 ); String( \"ab\\nabcd\" ); Font( F ); HAlign( 2 ); } "
       "Text M { Position( 0, 0, 0 ); Groesse( 100, 100, 0 ); String( \"ab\" ); Font( F ); HAlign( 1 ); }");
  Draw("V");
  std::vector<RecordedDraw> g = Glyphs();
  ASSERT_EQ(g.size(), 3u);
  // 100 x 0.5 - 30: the first line's top at y + 20, before the half-pixel steps.
  EXPECT_FLOAT_EQ(g[0].Vertices[0].Y, 18.5f);
  EXPECT_FLOAT_EQ(g[1].Vertices[0].Y, 38.5f);
  EXPECT_FLOAT_EQ(g[0].Vertices[2].Y - g[0].Vertices[0].Y, 20.0f);
  dev.Draws.clear();
  Draw("B");
  // The bottom line's top is 100 - 20 = 80; then floor(80 - 0.5) - 0.5 = 78.5. The middle case
  // above goes the same way from 20 to 18.5.
  EXPECT_FLOAT_EQ(Glyphs()[0].Vertices[0].Y, 78.5f);
  dev.Draws.clear();
  Draw("H");
  g = Glyphs();
  ASSERT_EQ(g.size(), 6u);
  // "ab" is 20 wide and starts at 100 - 20 = 80; "abcd" is 40 wide and starts at 60. Glyph 2 is
  // the first of the second line. Half a pixel is taken off in both.
  EXPECT_FLOAT_EQ(g[0].Vertices[0].X, 79.5f);  // each line by its own width
  EXPECT_FLOAT_EQ(g[2].Vertices[0].X, 59.5f);
  EXPECT_FLOAT_EQ(g[5].Vertices[1].X, 99.5f);
  dev.Draws.clear();
  Draw("M");
  // Centred: (100 - 20) / 2 = 40, less half a pixel.
  EXPECT_FLOAT_EQ(Glyphs()[0].Vertices[0].X, 39.5f);
}

TEST_F(Drawing, ScalingOfElementAndFontMultiply) {
  Load("Text S { String( \"ab\" ); Font( F ); BuchstabenSkalierung( 200, 200, 100 ); } "
       "Text N { String( \"ab\" ); Font( F ); BuchstabenSkalierung( 200, 200, 100 ); Skalieren( false ); }");
  auto* f = Get<VGK::CQ_Font>("F");
  f->Scaling[0] = f->Scaling[1] = 50.0f;
  Draw("S");
  std::vector<RecordedDraw> g = Glyphs();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_FLOAT_EQ(g[0].Vertices[1].X - g[0].Vertices[0].X, 10.0f);  // 200 x 50 x 0.0001 = 1
  // The advance scales together with the glyph, so neighbouring letters keep touching at both
  // scalings.
  EXPECT_FLOAT_EQ(g[1].Vertices[0].X - g[0].Vertices[0].X, 10.0f);
  f->Scaling[0] = f->Scaling[1] = 100.0f;
  dev.Draws.clear();
  Draw("S");
  g = Glyphs();
  EXPECT_FLOAT_EQ(g[0].Vertices[1].X - g[0].Vertices[0].X, 20.0f);
  EXPECT_FLOAT_EQ(g[1].Vertices[0].X - g[0].Vertices[0].X, 20.0f);
  dev.Draws.clear();
  Draw("N");  // without "Skalieren" glyphs keep their cell size
  g = Glyphs();
  // The product of both scalings would be 2 here and the glyph 20 wide; 10 shows that neither is
  // applied.
  EXPECT_FLOAT_EQ(g[0].Vertices[1].X - g[0].Vertices[0].X, 10.0f);
}

TEST_F(Drawing, InlineElementsAreMeasuredPlacedAndPutBack) {
  Load("Text T { Position( 0, 0, 0 ); Groesse( 300, 100, 0 ); String( \"ab{{K}}c d\" ); Font( F ); } "
       "Box K { Position( 500, 500, 0 ); Groesse( 30, 10, 0 ); Filled( true ); }");
  using Lines = std::vector<std::pair<std::string, float>>;
  // 20 + the box's 30 + the advance of "{" 10, then "c" is measured too; the blank and "d".
  EXPECT_EQ(Layout("T"), (Lines{{"ab{{K}}c d", 86}}));
  Draw("T");
  ASSERT_EQ(dev.Draws.size(), 6u);  // a, b, the box, c, the blank, d
  EXPECT_EQ(dev.Draws[2].FVF & D3DFVF_TEX1, 0u);
  EXPECT_FLOAT_EQ(dev.Draws[2].Vertices[0].X, 19.0f);  // floor(20) - 0.5, then the box's own half pixel
  EXPECT_FLOAT_EQ(dev.Draws[2].Vertices[0].Y, 3.0f);   // floor(5 - 0.5) - 0.5: centred on the line of 20
  // The text goes on right behind the box: 20 + 30 - 0.5.
  EXPECT_FLOAT_EQ(dev.Draws[3].Vertices[0].X, 49.5f);
  // Drawing moves the embedded element to its place in the line, so its own position has to be
  // restored afterwards.
  EXPECT_EQ(Get("K")->GetPosition(), (VGK::ElementTriple{500, 500, 0}));
}

TEST_F(Drawing, InlineElementsThatEmbedEachOtherStop) {
  Load("Text A { String( \"a{{B}}\" ); Font( F ); Groesse( 100, 20, 0 ); } "
       "Text B { String( \"b{{A}}\" ); Font( F ); Groesse( 100, 20, 0 ); }");
  Draw("A");
  // The limits are loose on purpose: more than 2 shows that embedded texts are really drawn, fewer
  // than 20 that the nesting ends. The exact depth is left open.
  EXPECT_GT(dev.Draws.size(), 2u);
  EXPECT_LT(dev.Draws.size(), 20u);
  EXPECT_EQ(Get("A")->GetPosition(), (VGK::ElementTriple{0, 0, 0}));
}

// The viewer gets its clock as a plain function, so the time it returns is kept in a global that
// the test sets before drawing.
DWORD gBlinkNow = 0;
DWORD BlinkNow() { return gBlinkNow; }

TEST_F(Drawing, CursorBlinksWhileItsTextIsEdited) {
  Load("Text T { String( \"x\" ); Font( F ); UID( 5:1:1 ); } Text U { String( \"a|b|\" ); Font( F ); }");
  // The UID 5:1:1 ties T to this table cell, so its content is drawn in place of the string "x".
  // That is why three glyphs are expected below, not one.
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(project.GetDataSet(), 5);
  t.TableId = 5;
  VGK::CNDColumn c;
  c.Cells.resize(2);
  // The cell holds a bar of its own, so the test can tell a typed bar from the cursor's.
  VGK::SetVariantString(c.Cells[1], "a|b");
  t.SetColumn(1, c);
  viewer.BlinkClock = &BlinkNow;
  // Draws the element at the given time and returns the alpha of each glyph, read from the top
  // byte of its first vertex.
  auto cursorAlpha = [&](const char* name, DWORD now) {
    gBlinkNow = now;
    dev.Draws.clear();
    Draw(name);
    std::vector<std::uint32_t> alphas;
    for (const RecordedDraw& d : Glyphs()) alphas.push_back(d.Vertices[0].Colour >> 24);
    return alphas;
  };
  using A = std::vector<std::uint32_t>;
  EXPECT_EQ(cursorAlpha("T", 100), (A{0xFF, 0xFF, 0xFF})) << "not being edited: solid";
  VGK::CEditControl edit;
  ASSERT_TRUE(edit.Init(Get("T"), 8, ""));  // "a|b" shown as "a|b|" with the cursor at 3
  // Glyph 3 is the cursor and fades to 0x20; the typed bar at index 1 stays solid. 700 and 1300
  // then catch the next two phases, solid and faded again.
  EXPECT_EQ(cursorAlpha("T", 100), (A{0xFF, 0xFF, 0xFF, 0x20}));
  EXPECT_EQ(cursorAlpha("T", 700), (A{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(cursorAlpha("T", 1300), (A{0xFF, 0xFF, 0xFF, 0x20}));
  // U draws the same characters at a time when T's cursor is faded, so the blinking must depend on
  // the edited element and not on the character.
  EXPECT_EQ(cursorAlpha("U", 100), (A{0xFF, 0xFF, 0xFF, 0xFF})) << "another element's bars do not blink";
  edit.Cancel();
  EXPECT_EQ(cursorAlpha("T", 100), (A{0xFF, 0xFF, 0xFF}));
}

// A texture that only stands for itself: the drawing binds it, nothing more.
class StandInTexture : public IDirect3DTexture9 {
 public:
  // The object lives on the test's stack, so the counts are dummies and Release does not delete.
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 1; }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return E_FAIL; }
  HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return E_FAIL; }
  HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return E_FAIL; }
  HRESULT UnlockRect(UINT) override { return E_FAIL; }
  HRESULT AddDirtyRect(const RECT*) override { return E_FAIL; }
};

// The wireframe debug view draws pictures bare, but text keeps its glyphs'
// texture: the letters stay readable over the wire outlines.
TEST_F(Drawing, WireframeTextKeepsItsGlyphTexture) {
  Load("Text T { String( \"ab\" ); Font( F ); Groesse( 100, 20, 0 ); }");
  StandInTexture glyphs;
  for (int c = 'a'; c <= 'b'; ++c) font.Glyphs[static_cast<std::uint8_t>(c)]->Info->Texture = &glyphs;
  for (const bool wireframe : {false, true}) {
    SCOPED_TRACE(wireframe ? "wireframe" : "solid");
    dev.Draws.clear();
    viewer.Wireframe = wireframe;
    Draw("T");
    const std::vector<RecordedDraw> g = Glyphs();
    ASSERT_EQ(g.size(), 2u);
    // The device stores the texture bound at the moment of the draw, so this checks the binding
    // itself, in both modes.
    for (const RecordedDraw& d : g) EXPECT_EQ(d.Texture, &glyphs);
  }
  viewer.Wireframe = false;
  // The font outlives the local texture, so the pointers are cleared before it goes out of scope.
  for (int c = 'a'; c <= 'b'; ++c) font.Glyphs[static_cast<std::uint8_t>(c)]->Info->Texture = nullptr;
}

TEST_F(Drawing, MissingFontDrawsNothingUnlessLogging) {
  Load("Text T { String( \"abc\" ); Font( Keiner ); Groesse( 50, 20, 0 ); }");
  Draw("T");
  EXPECT_TRUE(dev.Draws.empty());
  viewer.ShowMissing = true;
  Draw("T");
  ASSERT_EQ(dev.Draws.size(), 3u);
  EXPECT_EQ(dev.Draws[1].Vertices[0].Colour, 0xFFFFFFFFu);  // white diagonals for fonts
}

}  // namespace
