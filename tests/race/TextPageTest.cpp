// Layout of the text page with a fixed-advance font (half the size per letter).
#include "race/TextPage.h"

#include <gtest/gtest.h>

namespace {

float HalfAdvance(const std::string& text, float size) { return static_cast<float>(text.size()) * size * 0.5f; }

struct RunExpect {
  const char* text;
  float x, y, size;
  std::uint32_t colour;
  bool underline;
};

struct LayoutCase {
  const char* name;
  const char* text;
  std::vector<RunExpect> runs;
  float height;
};

}  // namespace

TEST(TextPage, LayoutTable) {
  const std::vector<LayoutCase> cases = {
      {"one word", "Ende\n", {{"Ende", 380, 20, 20, 0xFFFFFFFFu, false}}, 20},
      {"runs on one baseline", "[size=40]AB[size=20]CD\n",
       {{"AB", 370, 40, 40, 0xFFFFFFFFu, false}, {"CD", 410, 40, 20, 0xFFFFFFFFu, false}}, 40},
      {"empty line", "\nX\n", {{"X", 395, 40, 20, 0xFFFFFFFFu, false}}, 40},
      {"underline gap", "[u]Un[/u]\nZ\n",
       {{"Un", 390, 20, 20, 0xFFFFFFFFu, true}, {"Z", 395, 45, 20, 0xFFFFFFFFu, false}}, 45},
      {"colours", "[color=FF0000]R[color=]W[COLOR=12zz]G\n",
       {{"R", 385, 20, 20, 0xFFFF0000u, false}, {"W", 395, 20, 20, 0xFFFFFFFFu, false},
        {"G", 405, 20, 20, 0xFF000012u, false}}, 20},
      {"unterminated tag", "A[size=40\nB\n", {{"A", 395, 20, 20, 0xFFFFFFFFu, false}}, 20},
      {"last line without a line feed", "AB\r\nCD", {{"AB", 390, 20, 20, 0xFFFFFFFFu, false}, {"CD", 390, 40, 20, 0xFFFFFFFFu, false}}, 40},
      {"size clamped", "[size=99999]A[size=0]B[size=x]C\n",
       {{"A", 344.75f, 200, 200, 0xFFFFFFFFu, false}, {"B", 444.75f, 200, 1, 0xFFFFFFFFu, false}, {"C", 445.25f, 200, 20, 0xFFFFFFFFu, false}}, 200},
      {"stray bracket and unknown tag", "a]b[bold]c\n",
       {{"a]b", 380, 20, 20, 0xFFFFFFFFu, false}, {"c", 410, 20, 20, 0xFFFFFFFFu, false}}, 20},
  };
  for (const LayoutCase& c : cases) {
    const TextPageLayout page = LayoutTextPage(c.text, 800, HalfAdvance);
    ASSERT_EQ(page.Runs.size(), c.runs.size()) << c.name;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      const TextPageRun& r = page.Runs[i];
      const RunExpect& e = c.runs[i];
      EXPECT_EQ(r.Text, e.text) << c.name;
      EXPECT_FLOAT_EQ(r.X, e.x) << c.name << " run " << i;
      EXPECT_FLOAT_EQ(r.Y, e.y) << c.name << " run " << i;
      EXPECT_FLOAT_EQ(r.Size, e.size) << c.name << " run " << i;
      EXPECT_EQ(r.Colour, e.colour) << c.name << " run " << i;
      EXPECT_EQ(r.Underline, e.underline) << c.name << " run " << i;
    }
    EXPECT_FLOAT_EQ(page.Height, c.height) << c.name;
  }
}

TEST(TextPage, DurationCoversScreenAndPage) {
  EXPECT_FLOAT_EQ(TextPageDuration(600, 20), 620.0f / 55.0f);
  EXPECT_FLOAT_EQ(TextPageDuration(600, 0), 600.0f / 55.0f);
}

TEST(TextPage, VisibleWindowFollowsTheOffset) {
  // Five lines of size 20: baselines 20, 40, .., 100; a run spans y - size to y + size.
  const TextPageLayout page = LayoutTextPage("a\nb\nc\nd\ne\n", 800, HalfAdvance);
  ASSERT_EQ(page.Runs.size(), 5u);
  struct Case {
    float offset;
    std::size_t begin, end;
  };
  // Screen 30 units high.
  const Case cases[] = {
      {-100, 0, 0},  // the page is still below the screen
      {-30, 0, 1},   // the first line's top (0) touches the bottom edge
      {0, 0, 2},     // tops 0 and 20 lie within the 30 units
      {21, 0, 3},    // line 1 reaches down to y + size = 40, so it stays
      {41, 1, 4},    // now it has left the top
      {95, 3, 5},
      {200, 5, 5},   // everything has left
  };
  std::size_t first = 0;
  for (const Case& c : cases) {
    const TextPageWindow w = VisibleTextPageRuns(page, c.offset, 30, first);
    EXPECT_EQ(w.Begin, c.begin) << c.offset;
    EXPECT_EQ(w.End, c.end) << c.offset;
  }
  std::size_t stale = 99;  // a remembered index past the end is no overrun
  EXPECT_EQ(VisibleTextPageRuns(page, 0, 30, stale).Begin, 5u);
}

TEST(TextPage, SampleCreditsPageUsesEveryMarkupAndLaysOutEveryLine) {
  const std::string text = SampleCreditsPage();
  for (const char* tag : {"[size=", "[color=", "[color=]", "[u]", "[/u]"}) EXPECT_NE(text.find(tag), std::string::npos) << tag;
  const TextPageLayout page = LayoutTextPage(text, 800, HalfAdvance);
  ASSERT_FALSE(page.Runs.empty());
  EXPECT_EQ(page.Runs.back().Text, "Ende");
  EXPECT_EQ(page.Runs.back().Colour, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(page.Runs.back().Y, page.Height);  // the last line is laid out too
  for (const TextPageRun& r : page.Runs) EXPECT_FLOAT_EQ(r.X * 2 + HalfAdvance(r.Text, r.Size), 800) << r.Text;
}
