// The sample's vector font made from the Debian font's outlines: shapes
// filled by the non-zero rule with triangles that never overlap (the smooth
// text draws each glyph four times at a quarter alpha), every letter of the
// menu texts in both languages with ink of its own inside the font's line,
// umlauts and the sharp s not stand-ins for base letters. The letters are
// saved as build/test/pictures/frontend-vector-font.tga.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "frontend/FrontEndData.h"
#include "graphics/FontRaster.h"
#include "graphics/VectorFont.h"
#include "graphics/VectorFontContent.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct Point {
  float x, y;
};

// Counts the triangles (x, y pairs, index triples) that hold the point.
int Covering(const std::vector<float>& xy, const std::vector<std::uint32_t>& idx, Point p) {
  int n = 0;
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    const float ax = xy[2 * idx[t]], ay = xy[2 * idx[t] + 1], bx = xy[2 * idx[t + 1]], by = xy[2 * idx[t + 1] + 1];
    const float cx = xy[2 * idx[t + 2]], cy = xy[2 * idx[t + 2] + 1];
    const float d1 = (bx - ax) * (p.y - ay) - (by - ay) * (p.x - ax);
    const float d2 = (cx - bx) * (p.y - by) - (cy - by) * (p.x - bx);
    const float d3 = (ax - cx) * (p.y - cy) - (ay - cy) * (p.x - cx);
    n += (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
  }
  return n;
}

// The winding number of the closed contours about the point.
int Winding(const std::vector<std::vector<float>>& contours, Point p) {
  int w = 0;
  for (const auto& c : contours) {
    const std::size_t n = c.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = (i + 1) % n;
      const float x0 = c[2 * i], y0 = c[2 * i + 1], x1 = c[2 * j], y1 = c[2 * j + 1];
      const float side = (x1 - x0) * (p.y - y0) - (y1 - y0) * (p.x - x0);
      if (y0 <= p.y && y1 > p.y && side > 0) ++w;
      if (y1 <= p.y && y0 > p.y && side < 0) --w;
    }
  }
  return w;
}

TEST(VectorFontContent, ContoursAreFilledByTheNonZeroRuleWithoutOverlap) {
  const std::vector<float> square = {0, 0, 10, 0, 10, 10, 0, 10};
  const std::vector<float> holeReversed = {3, 3, 3, 7, 7, 7, 7, 3};
  const std::vector<float> holeSameWay = {3, 3, 7, 3, 7, 7, 3, 7};
  const struct {
    const char* what;
    std::vector<std::vector<float>> contours;
  } rows[] = {
      {"a square", {square}},
      {"a triangle", {{0, 0, 10, 2, 4, 9}}},
      {"a square with a hole wound the other way", {square, holeReversed}},
      {"a square with an inner square wound the same way (filled)", {square, holeSameWay}},
      {"two overlapping squares", {square, {5, 5, 15, 5, 15, 15, 5, 15}}},
      {"a ring of two contours and a slanted notch", {{0, 0, 12, 0, 12, 10, 6, 4, 0, 10}, {2, 1, 2, 3, 4, 3, 4, 1}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<float> xy;
    std::vector<std::uint32_t> idx;
    FillContours(r.contours, &xy, &idx);
    ASSERT_EQ(idx.size() % 3, 0u);
    for (std::uint32_t i : idx) ASSERT_LT(i, xy.size() / 2);
    int wrong = 0;
    // Sample points off every line through two corners of the shapes.
    for (float y = -1.0137f; y < 16.0f; y += 0.3719f)
      for (float x = -1.0071f; x < 16.0f; x += 0.4127f) {
        const int want = Winding(r.contours, {x, y}) != 0 ? 1 : 0;
        const int got = Covering(xy, idx, {x, y});
        if (got != want && ++wrong <= 3) ADD_FAILURE() << "at " << x << "," << y << ": " << got << " triangles, want " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

class SampleVectorFont : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OutlineVectorFont(kSampleFontPath, &bytes_));
    ASSERT_TRUE(ParseVectorFont(bytes_.data(), bytes_.size(), &font_, "sample vector font"));
  }
  const VectorGlyph& Glyph(unsigned char c) const { return font_.Glyphs[c - 32]; }
  // The glyph's own triangles, its vertices and indices counted from its first vertex.
  void Triangles(unsigned char c, std::vector<float>* xy, std::vector<std::uint32_t>* idx) const {
    const VectorGlyph& g = Glyph(c);
    xy->clear();
    idx->clear();
    auto f32 = [](const std::uint8_t* p) {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    };
    for (std::uint32_t v = g.FirstVertex; v < static_cast<std::uint32_t>(g.FirstVertex) + g.VertexCount; ++v) {
      xy->push_back(f32(font_.Vertices + 8u * v));
      xy->push_back(f32(font_.Vertices + 8u * v + 4));
    }
    for (std::uint32_t t = g.FirstTriangle; t < static_cast<std::uint32_t>(g.FirstTriangle) + g.TriangleCount; ++t)
      for (int k = 0; k < 3; ++k) {
        const std::uint8_t* p = font_.Triangles + 6u * t + 2u * static_cast<unsigned>(k);
        idx->push_back(static_cast<std::uint32_t>(p[0] | p[1] << 8) - g.FirstVertex);
      }
  }
  // The letter sampled at `size` pixels a unit: covered pixel centres, rows
  // from the top of the line (y -1) down to the pen (y 0).
  std::vector<std::uint8_t> Mask(unsigned char c, int size, int* width) const {
    std::vector<float> xy;
    std::vector<std::uint32_t> idx;
    Triangles(c, &xy, &idx);
    *width = std::max(1, static_cast<int>(Glyph(c).Width * static_cast<float>(size)) + 1);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(*width) * static_cast<std::size_t>(size), 0);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < *width; ++x) {
        const Point p{(static_cast<float>(x) + 0.5f) / static_cast<float>(size),
                      (static_cast<float>(y) + 0.5f) / static_cast<float>(size) - 1.0f};
        mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(*width) + static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(Covering(xy, idx, p));
      }
    return mask;
  }

  std::vector<std::uint8_t> bytes_;
  VectorFontData font_;
};

TEST_F(SampleVectorFont, EveryLetterOfTheMenuTextsHasItsOwnInkInsideTheLine) {
  EXPECT_EQ(font_.GlyphCount, 224u);
  // Every letter of the texts table, both languages, and the German letters
  // a player's name may hold.
  VGK::CQ_NDDataSet ds;
  content::BuildFrontEndDataSet(ds);
  std::set<unsigned char> letters;
  for (int row = 1; row < 200; ++row)
    for (int column : {1, 2})
      for (char ch : VGK::GetCellText(ds, 200, row, column))
        if (static_cast<unsigned char>(ch) > ' ') letters.insert(static_cast<unsigned char>(ch));
  for (int c : {0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xF6, 0xFC, 0xE9}) letters.insert(static_cast<unsigned char>(c));
  ASSERT_GT(letters.size(), 40u);
  constexpr int kSize = 40;
  for (unsigned char c : letters) {
    SCOPED_TRACE(testing::Message() << "letter " << int{c} << " '" << static_cast<char>(c) << "'");
    const VectorGlyph& g = Glyph(c);
    EXPECT_GT(g.TriangleCount, 0);
    EXPECT_GT(g.Width, 0.0f);
    EXPECT_GE(g.Width + g.LeftBearing + g.RightBearing, g.Width * 0.9f) << "the pen moves past the letter";
    std::vector<float> xy;
    std::vector<std::uint32_t> idx;
    Triangles(c, &xy, &idx);
    for (std::size_t i = 0; i < xy.size(); i += 2) {
      EXPECT_GE(xy[i], -1e-4f);
      EXPECT_LE(xy[i], g.Width + 1e-4f);
      EXPECT_GE(xy[i + 1], -1.0f - 1e-4f) << "above the line";
      EXPECT_LE(xy[i + 1], 1e-4f) << "below the pen";
    }
    int width = 0, ink = 0, overlaps = 0;
    for (std::uint8_t m : Mask(c, kSize, &width)) {
      ink += m > 0;
      overlaps += m > 1;
    }
    EXPECT_GE(ink, 6) << "blank";
    EXPECT_EQ(overlaps, 0) << "triangles over each other";
  }
  // The letters of their own, not stand-ins for base letters; the umlauts
  // and accents reach higher than their base letters and stand on their line.
  const std::pair<unsigned char, unsigned char> own[] = {
      {0xDF, 'B'}, {0xDC, 'U'}, {0xC4, 'A'}, {0xD6, 'O'}, {0xE4, 'a'}, {0xF6, 'o'}, {0xFC, 'u'}, {0xE9, 'e'}};
  auto rows = [&](unsigned char c, int* top, int* bottom) {
    int w = 0;
    const std::vector<std::uint8_t> m = Mask(c, kSize, &w);
    *top = kSize;
    *bottom = -1;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < w; ++x)
        if (m[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]) {
          *top = std::min(*top, y);
          *bottom = std::max(*bottom, y);
        }
    return m;
  };
  for (const auto& [letter, base] : own) {
    SCOPED_TRACE(testing::Message() << "letter " << int{letter});
    int top = 0, bottom = 0, baseTop = 0, baseBottom = 0;
    const auto mine = rows(letter, &top, &bottom);
    const auto theirs = rows(base, &baseTop, &baseBottom);
    EXPECT_NE(mine, theirs);
    if (letter == 0xDF) continue;
    EXPECT_LT(top, baseTop) << "marks above the letter";
    EXPECT_EQ(bottom, baseBottom) << "on the line of its base letter";
  }
  // The letters with descenders reach below those without.
  int top = 0, gBottom = 0, aBottom = 0;
  rows('g', &top, &gBottom);
  rows('a', &top, &aBottom);
  EXPECT_GT(gBottom, aBottom);

  // All letters, 16 a row, white on dark blue.
  constexpr int kCell = 48, kCols = 16, kRows = 14;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kCols * kCell) * kRows * kCell, 0xFF182048u);
  for (int ch = 32; ch < 256; ++ch) {
    int w = 0;
    const std::vector<std::uint8_t> m = Mask(static_cast<unsigned char>(ch), kSize, &w);
    const int ox = ((ch - 32) % kCols) * kCell + 4, oy = ((ch - 32) / kCols) * kCell + 4;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < w && x < kCell - 4; ++x)
        if (m[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)])
          px[static_cast<std::size_t>(oy + y) * kCols * kCell + static_cast<std::size_t>(ox + x)] = 0xFFFFFFFFu;
  }
  testsupport::SavePicture("frontend-vector-font", kCols * kCell, kRows * kCell, px);
}

}  // namespace
