/*
 * Pins exact results for small numeric, colour and text helpers, mostly at their edges: halves,
 * negatives, NaN, overflow, full buffers and empty input. The tests are independent of each other
 * and mostly compare a direct call with a fixed value. Where a text helper has both a string form
 * and a buffer form, both are checked.
 */
#include "system/Utilities.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstring>

namespace {

TEST(NumericUtilitiesTest, RoundingHelpers) {
  EXPECT_EQ(FloorToInt(-1.5f), -2);
  // Halves go up, not away from zero: floor(x + 0.5) turns -1.5 into -1 and 2.5 into 3.
  EXPECT_EQ(RoundToInt(-1.5f), -1);
  EXPECT_EQ(RoundToInt(2.5f), 3);
  EXPECT_EQ(CeilToInt(1.01f), 2);
  EXPECT_DOUBLE_EQ(FloorFloat(-0.25f), -1.0);
  // The second argument is a number of decimal places and the result stays scaled: 1.234 becomes
  // 123.4, then 124. Likewise -1.21 with one place becomes -12.1 and floors to -13.
  EXPECT_EQ(CeilScaled(1.234f, 2), 124);
  EXPECT_EQ(RoundScaled(1.235f, 1), 12);
  EXPECT_EQ(RoundScaled(1.25f, 0), 1);   // n <= 0: no scaling
  EXPECT_EQ(RoundScaled(1.5f, -3), 2);
  EXPECT_EQ(FloorScaled(-1.21f, 1), -13);
}

// NaN and values beyond the int range must not reach a plain cast.
TEST(Numbers, ConversionsSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  struct Case {
    const char* Name;
    // A plain function pointer fits both the one-argument functions and the lambdas, which capture
    // nothing and fix the number of places.
    int (*Convert)(float);
    // For the scaled functions the huge inputs fit an int by themselves. 1e8 with two places only
    // overflows as 1e10, so the limit has to be applied after scaling.
    float In;
    int Out;
  } cases[] = {
      {"FloorToInt NaN", FloorToInt, nan, 0},           {"FloorToInt +huge", FloorToInt, 3e9f, kMax},
      {"FloorToInt -huge", FloorToInt, -3e9f, kMin},    {"FloorToInt inf", FloorToInt, inf, kMax},
      {"RoundToInt NaN", RoundToInt, nan, 0},           {"RoundToInt +huge", RoundToInt, 1e20f, kMax},
      {"RoundToInt -inf", RoundToInt, -inf, kMin},      {"CeilToInt NaN", CeilToInt, nan, 0},
      {"CeilToInt +huge", CeilToInt, 5e9f, kMax},
      {"CeilScaled NaN", [](float x) { return CeilScaled(x, 2); }, nan, 0},
      {"CeilScaled +huge", [](float x) { return CeilScaled(x, 2); }, 1e8f, kMax},
      {"RoundScaled NaN", [](float x) { return RoundScaled(x, 3); }, nan, 0},
      {"RoundScaled -huge", [](float x) { return RoundScaled(x, 3); }, -1e8f, kMin},
      {"FloorScaled NaN", [](float x) { return FloorScaled(x, 1); }, nan, 0},
      {"FloorScaled +huge", [](float x) { return FloorScaled(x, 1); }, 1e9f, kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Convert(c.In), c.Out) << c.Name;
}

TEST(NumericUtilitiesTest, PowersOfTwo) {
  // The result is never below 2, and inputs above 0x80000000 stay at that value because the next
  // power, 2^32, doesn't fit in 32 bits.
  const struct { std::uint32_t n, next; } cases[] = {
      {0, 2}, {1, 2}, {2, 2}, {3, 4}, {256, 256}, {257, 512}, {0x80000000u, 0x80000000u}, {0xffffffffu, 0x80000000u}};
  for (const auto& c : cases) EXPECT_EQ(NextPowerOfTwo(c.n), c.next) << c.n;
  EXPECT_TRUE(IsPowerOfTwo(64));
  EXPECT_FALSE(IsPowerOfTwo(0));
  EXPECT_FALSE(IsPowerOfTwo(96));
  EXPECT_EQ(RoundToPowerOfTwo(5), 4u);
  // 6 lies midway between 4 and 8, and the tie goes up.
  EXPECT_EQ(RoundToPowerOfTwo(6), 8u);
  EXPECT_EQ(RoundToPowerOfTwo(0xffffffffu), 0x80000000u);
  EXPECT_EQ(MipLevelsToSide4(256, 256), 7);
  // The smaller side decides: 64, 32, 16, 8, 4 makes five levels. A side already below 4 still
  // counts as one level.
  EXPECT_EQ(MipLevelsToSide4(256, 64), 5);
  EXPECT_EQ(MipLevelsToSide4(2, 2), 1);
  EXPECT_FLOAT_EQ(EaseInOut(0.0f), 0.0f);
  // The two halves mirror each other: 2 * 0.25² = 0.125 on the way in, and 1 - 2 * 0.25² = 0.875
  // at 0.75.
  EXPECT_FLOAT_EQ(EaseInOut(0.25f), 0.125f);
  EXPECT_FLOAT_EQ(EaseInOut(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(EaseInOut(0.75f), 0.875f);
  EXPECT_FLOAT_EQ(EaseInOut(1.0f), 1.0f);
}

TEST(ColourUtilitiesTest, ChannelsAndGamma) {
  float c[4];
  // The packed value is alpha, red, green, blue from the top byte down, while the array is red,
  // green, blue, alpha.
  ColorToFloat4(0x80ff0033u, c);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.0f);
  EXPECT_FLOAT_EQ(c[2], 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(c[3], 0x80 / 255.0f);
  ColorToLinear(0xff808080u, c);
  EXPECT_NEAR(c[0], std::pow(128 / 255.0f, 2.2f), 1e-6f);
  // The 2.2 power applies to the colour channels only; alpha is just scaled to 0..1.
  EXPECT_FLOAT_EQ(c[3], 1.0f);
  ColorToLinearHalfAlpha(0xff808080u, c);
  EXPECT_FLOAT_EQ(c[3], 0.5f);
  // Each channel is a product scaled by 255: ff with 80 gives 80, and 00 gives 00. The Rgb form
  // keeps the first colour's alpha, here 0x12.
  EXPECT_EQ(ColorModulate(0xff80ff00u, 0x80ff8080u), 0x80808000u);
  EXPECT_EQ(ColorModulateRgb(0x1280ff00u, 0x80ff8080u), 0x12808000u);
}

struct ExtCase {
  const char* path;
  const char* ext;
  const char* expect;
};

class ChangeExtensionTable : public ::testing::TestWithParam<ExtCase> {};

// Runs both forms on the same case: one returns a new string, the other edits the buffer in place
// and reports whether the result fitted.
TEST_P(ChangeExtensionTable, ReplacesOrAppends) {
  const ExtCase& k = GetParam();
  EXPECT_EQ(ChangeExtension(k.ext, k.path), k.expect);
  char buf[64];
  std::strcpy(buf, k.path);
  ASSERT_TRUE(ChangeExtension(k.ext, buf, sizeof buf));
  EXPECT_STREQ(buf, k.expect);
}

// Only a dot in the last path part starts an extension, so "a.b\\c" gets one appended, with either
// kind of slash. With several dots the last one counts.
INSTANTIATE_TEST_SUITE_P(Paths, ChangeExtensionTable,
                         ::testing::Values(ExtCase{"tex.tga", "PTX", "tex.PTX"},
                                           ExtCase{"a.b\\c", "PTX", "a.b\\c.PTX"},
                                           ExtCase{"dir\\tex", "PTX", "dir\\tex.PTX"},
                                           ExtCase{"x.tar.gz", "zip", "x.tar.zip"},
                                           ExtCase{"name.", "tga", "name.tga"},
                                           ExtCase{"", "tga", ".tga"},
                                           ExtCase{"a.b/c", "PTX", "a.b/c.PTX"}));

TEST(TextUtilitiesTest, BufferFormsNeverOverrun) {
  char small[8] = "abc.tga";
  EXPECT_FALSE(ChangeExtension("PTXX", small, sizeof small));  // "abc.PTXX" needs 9
  // A refused change must leave the buffer as it was, not half written.
  EXPECT_STREQ(small, "abc.tga");
  char dst[6];
  SpacesToUnderscores(dst, sizeof dst, "a b c d e");
  // Six bytes hold five characters and the terminator, so the text is cut after "a_b_c".
  EXPECT_STREQ(dst, "a_b_c");
  EXPECT_EQ(SpacesToUnderscores("Mein Auto"), "Mein_Auto");
  EXPECT_EQ(UnderscoresToSpaces("Mein_Auto"), "Mein Auto");
}

TEST(TextUtilitiesTest, HexAndCharacterSets) {
  EXPECT_EQ(ParseHex64("0x1F"), 0x1fu);  // the x is skipped
  // Characters that aren't hex digits are passed over and the digits join up: ff, FF and 10 make
  // 0xffff10.
  EXPECT_EQ(ParseHex64("ff-FF zz 10"), 0xffff10u);
  EXPECT_EQ(ParseHex64("ffffffffffffffff"), 0xffffffffffffffffull);
  EXPECT_EQ(ParseHex64(nullptr), 0u);
  // Zero has no significant digit and gives an empty text, not "0".
  EXPECT_EQ(Hex64ToText(0), "");
  EXPECT_EQ(Hex64ToText(0xABC0012ull), "abc0012");
  // The euro sign has no place in the 8-bit result and becomes 0x7f, and so does the line feed.
  EXPECT_EQ(Utf16To8Bit(u"a\u00e4\u20ac\n"), std::string("a\xe4\x7f\x7f"));
  EXPECT_EQ(EightBitToUtf16("\xfc"), std::u16string(u"\u00fc"));
  EXPECT_EQ(FileNamePart("C:\\games\\x.ini"), "x.ini");
  EXPECT_EQ(FileNamePart("C:x.ini"), "x.ini");
  EXPECT_EQ(FileNamePart("x.ini"), "x.ini");
}

TEST(MemoryStatusTest, FormatsALine) {
  RecordMemoryBaseline();
  // Just the label and the closing newline are checked, as memory figures differ between machines
  // and runs.
  std::string line = LogMemoryStatus("Test");
  EXPECT_NE(line.find("Test"), std::string::npos);
  EXPECT_EQ(line.back(), '\n');
}

}  // namespace
