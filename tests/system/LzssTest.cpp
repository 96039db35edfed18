#include "support/LzssReference.h"
#include "system/Lzss.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(LzssDecodeTest, MatchIntoTheInitialRingGivesBlanks) {
  // Flag 0: a match; offset 0, length 0 + 3 -> three blanks from the ring's start.
  const std::uint8_t src[] = {0x00, 0x00, 0x00};
  std::uint8_t out[3] = {1, 2, 3};
  EXPECT_TRUE(LzssDecode(out, src, sizeof src, sizeof out));
  EXPECT_EQ(std::string(out, out + 3), "   ");
}

TEST(LzssDecodeTest, MatchFromTheZeroTailAndRepeatOfFreshLiterals) {
  // Offset 4078 is where writing starts: zeros until overwritten, and a match
  // that starts there after two literals repeats them.
  // flags: bit0 literal 'a', bit1 literal 'b', bit2 match (4078, len 4)
  const std::uint8_t src[] = {0x03, 'a', 'b', 0xEE, 0xF1};
  std::uint8_t out[6] = {};
  EXPECT_TRUE(LzssDecode(out, src, sizeof src, sizeof out));
  EXPECT_EQ(std::string(out, out + 6), "ababab");
}

TEST(LzssDecodeTest, LiteralsOnly) {
  const std::uint8_t src[] = {0xFF, 'h', 'e', 'l', 'l', 'o'};
  std::uint8_t out[5];
  EXPECT_TRUE(LzssDecode(out, src, sizeof src, sizeof out));
  EXPECT_EQ(std::string(out, out + 5), "hello");
}

struct RoundTripCase {
  const char* name;
  std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed, unsigned alphabet) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t s = seed;
  for (auto& b : v) {
    s = s * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>((s >> 24) % alphabet);
  }
  return v;
}

std::vector<std::uint8_t> Texture(std::size_t n) {
  // Smooth gradients with repeats, like mip levels.
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i / 4) % 64 + (i % 4) * 16);
  return v;
}

class LzssRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LzssRoundTrip, EncodeThenDecodeGivesTheInput) {
  const auto& data = GetParam().data;
  auto packed = LzssEncode(data.data(), data.size());
  std::vector<std::uint8_t> out(data.size() + 1, 0xCD);
  EXPECT_TRUE(LzssDecode(out.data(), packed.data(), packed.size(), data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_EQ(out.back(), 0xCD);  // nothing written past the length
}

INSTANTIATE_TEST_SUITE_P(
    Data, LzssRoundTrip,
    ::testing::Values(RoundTripCase{"oneByte", Bytes("x")},
                      RoundTripCase{"short", Bytes("abcabcabcabcabc")},
                      RoundTripCase{"blanks", std::vector<std::uint8_t>(10000, ' ')},
                      RoundTripCase{"zeros", std::vector<std::uint8_t>(10000, 0)},
                      RoundTripCase{"random", Pattern(70000, 1, 256)},
                      RoundTripCase{"fewSymbols", Pattern(70000, 2, 3)},
                      RoundTripCase{"texture", Texture(200000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LzssEncodeTest, CompressesRepetitiveData) {
  auto data = Texture(100000);
  auto packed = LzssEncode(data.data(), data.size());
  EXPECT_LT(packed.size(), data.size() / 4);
}

TEST(LzssDecodeTest, MatchPastTheEndIsCutThere) {
  // A match of 18 into a 5-byte destination.
  const std::uint8_t src[] = {0x00, 0x00, 0x0F, 0x00, 0x00};
  std::vector<std::uint8_t> out(6, 0xAA);
  EXPECT_TRUE(LzssDecode(out.data(), src, sizeof src, 5));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "     ");
  EXPECT_EQ(out[5], 0xAA);
}

struct DamagedCase {
  const char* name;
  std::vector<std::uint8_t> src;
  std::size_t destLength;
  std::size_t produced;
};

class LzssDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(LzssDamaged, ShortStreamsFailWithoutOverrun) {
  const DamagedCase& k = GetParam();
  // Exact-size heap buffers so that the address sanitizer catches any overrun.
  std::vector<std::uint8_t> src = k.src;
  std::vector<std::uint8_t> out(k.destLength, 0xAA);
  EXPECT_EQ(LzssDecodeCount(out.data(), src.empty() ? nullptr : src.data(), src.size(), out.size()), k.produced);
  std::vector<std::uint8_t> out2(k.destLength, 0xAA);
  EXPECT_FALSE(LzssDecode(out2.data(), src.empty() ? nullptr : src.data(), src.size(), out2.size()));
  for (std::size_t i = k.produced; i < out2.size(); ++i) EXPECT_EQ(out2[i], 0) << "byte " << i << " not cleared";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LzssDamaged,
    ::testing::Values(DamagedCase{"empty", {}, 4, 0},
                      DamagedCase{"onlyFlags", {0xFF}, 4, 0},
                      DamagedCase{"literalMissing", {0xFF, 'a'}, 4, 1},
                      DamagedCase{"halfMatch", {0x00, 0x12}, 4, 0},
                      DamagedCase{"flagsRunOut", {0x01, 'a', 0x00, 0x00}, 10, 4},
                      DamagedCase{"truncatedRealStream", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00}, 20, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LzssDecodeTest, TruncatedEncodedStreamsNeverOverrun) {
  auto data = Pattern(5000, 7, 5);
  auto packed = LzssEncode(data.data(), data.size());
  for (std::size_t cut = 0; cut < packed.size(); cut += 37) {
    std::vector<std::uint8_t> src(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<std::uint8_t> out(data.size());
    const std::size_t got = LzssDecodeCount(out.data(), src.data(), src.size(), out.size());
    EXPECT_LT(got, data.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got), data.begin()));
  }
}

TEST(LzssDecodeTest, TrailingSourceBytesAreIgnored) {
  const std::uint8_t src[] = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f'};
  std::uint8_t out[2];
  EXPECT_TRUE(LzssDecode(out, src, sizeof src, sizeof out));
  EXPECT_EQ(out[1], 'b');
}

}  // namespace

namespace {

// Random streams reference every part of the ring, early and late, with
// every kind of overlap.
TEST(LzssDecodeTest, MatchesThePlainRingDecoderOnRandomStreams) {
  std::uint32_t s = 99;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(50 + round * 40));
    for (auto& b : src) {
      s = s * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(s >> 24);
      // Mostly matches, so the output outgrows the ring.
      if ((s & 0x300u) == 0) b &= 0x0F;
    }
    const std::size_t outLength = src.size() * 6;
    const auto expect = testsupport::LzssReferenceDecode(src, outLength);
    std::vector<std::uint8_t> out(outLength, 0xEE);
    const std::size_t got = LzssDecodeCount(out.data(), src.data(), src.size(), out.size());
    ASSERT_EQ(got, expect.size()) << "round " << round;
    ASSERT_TRUE(std::equal(expect.begin(), expect.end(), out.begin())) << "round " << round;
  }
}

}  // namespace

namespace {

// Streams whose matches all reach back a chosen distance, so the whole-group
// path meets each way a match can overlap what it writes: a repeated byte,
// a short repeated pattern, 8-byte steps, and blocks just clear of their own
// output. Each is checked against the plain ring decoder, ending exactly at
// the output's end and cut short of it.
struct ShortDistanceCase {
  const char* name;
  unsigned distance;
};

class LzssShortDistance : public ::testing::TestWithParam<ShortDistanceCase> {};

TEST_P(LzssShortDistance, MatchesThePlainRingDecoder) {
  const unsigned distance = GetParam().distance;
  std::vector<std::uint8_t> src;
  std::uint32_t s = 7 + distance;
  std::size_t out = 0;
  std::size_t flagPos = 0;
  int bit = 8;
  while (out < 12000) {
    if (bit == 8) {
      flagPos = src.size();
      src.push_back(0);
      bit = 0;
    }
    s = s * 1664525u + 1013904223u;
    // One item in three a literal, so groups mix both kinds.
    if ((s >> 28) % 3 == 0 || out < distance) {
      src[flagPos] |= static_cast<std::uint8_t>(1u << bit);
      src.push_back(static_cast<std::uint8_t>(s >> 16));
      ++out;
    } else {
      const unsigned length = 3 + (s >> 12) % 16;
      const unsigned offset = static_cast<unsigned>(4078 + out - distance) & 4095u;
      src.push_back(static_cast<std::uint8_t>(offset & 0xffu));
      src.push_back(static_cast<std::uint8_t>(((offset >> 4) & 0xf0u) | (length - 3)));
      out += length;
    }
    ++bit;
  }
  for (const std::size_t outLength : {out, out - 5, std::size_t{6000}}) {
    const auto expect = testsupport::LzssReferenceDecode(src, outLength);
    std::vector<std::uint8_t> got(outLength, 0xEE);
    ASSERT_EQ(LzssDecodeCount(got.data(), src.data(), src.size(), got.size()), expect.size()) << outLength;
    ASSERT_TRUE(std::equal(expect.begin(), expect.end(), got.begin())) << outLength;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Distances, LzssShortDistance,
    ::testing::Values(ShortDistanceCase{"one", 1}, ShortDistanceCase{"three", 3}, ShortDistanceCase{"seven", 7},
                      ShortDistanceCase{"eight", 8}, ShortDistanceCase{"nine", 9}, ShortDistanceCase{"sixteen", 16},
                      ShortDistanceCase{"seventeen", 17}, ShortDistanceCase{"eighteen", 18},
                      ShortDistanceCase{"nineteen", 19}, ShortDistanceCase{"wholeRing", 4096}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
