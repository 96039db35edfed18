// The packed texture file: writer and reader agree at every resolution
// limit, the limit drops only the largest levels, and damaged files are
// refused without touching memory they do not own.
#include "graphics/PtxFile.h"
#include "graphics/Textures.h"
#include "system/Lzss.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Fills an image from a seeded generator, so a failure can be repeated. Pixels always gets a
// 32-bit value; a 16-bit image also gets the original word in Pixels16, which the round-trip test
// compares against. 32-bit images keep their random alpha.
TgaImage RandomImage(std::uint32_t w, std::uint32_t h, std::uint32_t bits, unsigned seed) {
  std::mt19937 rng(seed);
  TgaImage img;
  img.Width = w;
  img.Height = h;
  img.BitsPerPixel = bits;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    std::uint32_t p = rng();
    if (bits == 16) {
      // Keeps the 15 colour bits and sets the top bit. The round trip expects this word back
      // unchanged, top bit included.
      const auto x = static_cast<std::uint16_t>((p & 0x7FFF) | 0x8000);
      img.Pixels16.push_back(x);
      // Widens 5 bits to 8 by repeating the high bits at the bottom, so the full range is reached:
      // 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
      auto wid = [](std::uint32_t v) { return (v << 3) | (v >> 2); };
      p = 0xFF000000u | wid((x >> 10) & 31) << 16 | wid((x >> 5) & 31) << 8 | wid(x & 31);
    } else if (bits == 24) {
      p |= 0xFF000000u;
    }
    img.Pixels.push_back(p);
  }
  return img;
}

// Appends the low byte first, so 0x01020304 is stored as 04 03 02 01 on any machine.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// A PTX of any shape whose level k is filled with the byte k + 1.
std::vector<std::uint8_t> SyntheticPtx(std::uint32_t bits, bool dxt, std::uint32_t w, std::uint32_t h, std::uint32_t levels) {
  std::vector<std::uint8_t> out;
  // The first word holds the depth from bit 8 up and the compression flag in bit 0. The fourth
  // packs the average colour above an 8-bit level count.
  Put32(out, bits << 8 | (dxt ? 1u : 0u));
  Put32(out, w);
  Put32(out, h);
  Put32(out, 0x123456u << 8 | levels);
  const D3DFORMAT f = ChooseTextureFormat(bits, dxt);
  for (std::uint32_t l = 0; l < levels; ++l) {
    // Sides halve per level but stop at 1, so a long image still has valid sizes once its short
    // side has run out.
    const std::size_t n = PtxLevelBytes(f, std::max(1u, w >> l), std::max(1u, h >> l));
    // A level record is its unpacked size, its packed size and then the data. A packed size of 0
    // marks data stored as it is.
    Put32(out, static_cast<std::uint32_t>(n));
    Put32(out, 0);
    out.insert(out.end(), n, static_cast<std::uint8_t>(l + 1));
  }
  return out;
}

bool Read(const std::vector<std::uint8_t>& bytes, std::int32_t limit, PtxMemorySink* sink, DWORD* avg = nullptr) {
  PtxMemorySource src(bytes.data(), bytes.size());
  return ReadPtx(src, limit, *sink, avg, "test");
}

}  // namespace

// With compression, 32 bits gives DXT5 and the lower depths give DXT1. The rows with 8, 15 and 0
// bits must give D3DFMT_UNKNOWN, and asking for compression does not rescue the 15-bit one.
TEST(PtxFormat, ChooseTextureFormatFollowsDepthAndCompression) {
  const struct {
    std::uint32_t bits;
    bool dxt;
    D3DFORMAT want;
  } rows[] = {{16, false, D3DFMT_X1R5G5B5}, {16, true, D3DFMT_DXT1},     {24, false, D3DFMT_X8R8G8B8},
              {24, true, D3DFMT_DXT1},      {32, false, D3DFMT_A8R8G8B8}, {32, true, D3DFMT_DXT5},
              {8, false, D3DFMT_UNKNOWN},   {15, true, D3DFMT_UNKNOWN},   {0, false, D3DFMT_UNKNOWN}};
  for (const auto& r : rows) EXPECT_EQ(ChooseTextureFormat(r.bits, r.dxt), r.want) << r.bits << " " << r.dxt;
}

TEST(PtxFormat, RoundTripKeepsEveryLevelAtEveryLimit) {
  for (std::uint32_t bits : {16u, 24u, 32u})
    for (bool pack : {false, true}) {
      const TgaImage img = RandomImage(64, 32, bits, bits + (pack ? 100 : 0));
      PtxWriteOptions o;
      o.Pack = pack;
      std::uint32_t avg = 0;
      const auto bytes = EncodePtx(img, o, &avg);
      ASSERT_FALSE(bytes.empty());
      PtxMemorySink full;
      DWORD readAvg = 0;
      // A limit of 8192 is above both sides, so nothing is dropped and this result is the
      // reference for the smaller limits below.
      ASSERT_TRUE(Read(bytes, 8192, &full, &readAvg));
      EXPECT_EQ(readAvg, avg);
      ASSERT_EQ(full.LevelCount, 4u);  // 64 x 32 down to 8 x 4
      // Level 0 holds the pixels in the texture's own layout.
      for (std::uint32_t i = 0; i < 64 * 32; ++i) {
        // 16-bit texels take 2 bytes; 24-bit ones are widened to 4, just like 32-bit ones.
        if (bits == 16) {
          std::uint16_t w;
          std::memcpy(&w, &full.Levels[0][2 * i], 2);
          ASSERT_EQ(w, img.Pixels16[i]);
        } else {
          std::uint32_t p;
          std::memcpy(&p, &full.Levels[0][4 * i], 4);
          ASSERT_EQ(p, img.Pixels[i]);
        }
      }
      // A level is dropped while its larger side is over the limit. At 32, the 64 x 32 level goes
      // and 32 x 16 becomes level 0, so level k matches full level k + 1. At 4, even the 8 x 4
      // level is too large, but the last level stays.
      const struct {
        std::int32_t limit;
        std::uint32_t w, h, levels, skipped;
      } limits[] = {{8192, 64, 32, 4, 0}, {64, 64, 32, 4, 0}, {32, 32, 16, 3, 1},
                    {16, 16, 8, 2, 2},    {8, 8, 4, 1, 3},    {4, 8, 4, 1, 3}};
      for (const auto& l : limits) {
        PtxMemorySink s;
        ASSERT_TRUE(Read(bytes, l.limit, &s)) << l.limit;
        EXPECT_EQ(s.Width, l.w);
        EXPECT_EQ(s.Height, l.h);
        ASSERT_EQ(s.LevelCount, l.levels);
        for (std::uint32_t k = 0; k < l.levels; ++k) EXPECT_EQ(s.Levels[k], full.Levels[k + l.skipped]) << l.limit;
      }
    }
}

TEST(PtxFormat, MipLevelsAreRoundedBoxFilters) {
  TgaImage img;
  img.Width = img.Height = 8;
  img.BitsPerPixel = 32;
  img.Pixels.assign(64, 0);
  // Top-left 2 x 2 block: channel sums 1+2+3+4 = 10 -> (10 + 2) / 4 = 3.
  img.Pixels[0] = 0x01010101u;
  // The image is 8 wide, so indices 8 and 9 start the second row and complete the 2 x 2 block.
  img.Pixels[1] = 0x02020202u;
  img.Pixels[8] = 0x03030303u;
  img.Pixels[9] = 0x04040404u;
  PtxMemorySink s;
  ASSERT_TRUE(Read(EncodePtx(img, {}), 8192, &s));
  ASSERT_EQ(s.LevelCount, 2u);  // 8 and 4: halving stops at side 4
  std::uint32_t p;
  std::memcpy(&p, s.Levels[1].data(), 4);
  // Truncation would give 10 / 4 = 2, so a 3 in each channel shows the rounding.
  EXPECT_EQ(p, 0x03030303u);
}

TEST(PtxFormat, AverageColourIsTheFlooredMean) {
  TgaImage img;
  img.Width = img.Height = 4;
  img.BitsPerPixel = 24;
  img.Pixels.assign(16, 0xFF000000u);
  img.Pixels[0] = 0xFFFF10FFu;  // red 255/16 = 15, green 16/16 = 1, blue 15
  std::uint32_t avg = 0;
  const auto bytes = EncodePtx(img, {}, &avg);
  // Red is 255 / 16 = 15.94; rounding to nearest would give 16, so 15 shows the floor.
  EXPECT_EQ(avg, 0x0F010Fu);
  std::uint32_t word;
  std::memcpy(&word, bytes.data() + 12, 4);
  // The level count is 1 because a side of 4 is already where halving stops.
  EXPECT_EQ(word, 0x0F010Fu << 8 | 1u);
  std::memcpy(&word, bytes.data(), 4);
  EXPECT_EQ(word, 24u << 8);
}

TEST(PtxFormat, WriterRefusesSidesThatAreNoPowerOfTwo) {
  // The writer signals refusal with an empty result; here the width of 12 is the cause.
  EXPECT_TRUE(EncodePtx(RandomImage(12, 8, 32, 1), {}).empty());
  PtxWriteOptions single;
  single.SingleLevel = true;
  PtxMemorySink s;
  ASSERT_TRUE(Read(EncodePtx(RandomImage(16, 16, 32, 2), single), 8192, &s));
  // Without SingleLevel a 16 x 16 image would get three levels, 16, 8 and 4.
  EXPECT_EQ(s.LevelCount, 1u);
}

TEST(PtxFormat, LimitDropsLevelsButKeepsAtLeastOne) {
  const struct {
    std::uint32_t w, h, levels;
    std::int32_t limit;
    std::uint32_t wantW, wantH, wantLevels;
    std::uint8_t firstFill;  // the level the texture's level 0 came from, plus 1
  } rows[] = {
      {1024, 1024, 11, 512, 512, 512, 10, 2},
      {2048, 1024, 2, 512, 1024, 512, 1, 2},
      {2048, 2048, 1, 512, 2048, 2048, 1, 1},
      {256, 256, 9, 8192, 256, 256, 9, 1},
  };
  // The 2048 x 1024 file has two levels and a limit of 512: the first is dropped, and 1024 x 512
  // stays although it is too wide, because it is the last one.
  for (const auto& r : rows) {
    PtxMemorySink s;
    ASSERT_TRUE(Read(SyntheticPtx(16, true, r.w, r.h, r.levels), r.limit, &s)) << r.w;
    EXPECT_EQ(s.Width, r.wantW);
    EXPECT_EQ(s.Height, r.wantH);
    EXPECT_EQ(s.LevelCount, r.wantLevels);
    // The fill byte tells which level of the file ended up on top, which the sizes alone would not
    // prove.
    EXPECT_EQ(s.Levels[0][0], r.firstFill);
  }
}

TEST(PtxFormat, DamagedFilesAreRefused) {
  // The file is a 16-byte header, then records of 8 + 256 and 8 + 64 bytes, 352 in all.
  const auto good = SyntheticPtx(32, false, 8, 8, 2);
  PtxMemorySink ok;
  ASSERT_TRUE(Read(good, 8192, &ok));
  // Every truncation fails, also those inside the records of dropped levels.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<std::uint8_t> b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    PtxMemorySink s;
    EXPECT_FALSE(Read(b, 8192, &s)) << cut;
    // Limit 4 drops the 8 x 8 level, so cuts within bytes 16 to 279 fall in a record that is
    // skipped rather than stored.
    PtxMemorySink s2;
    EXPECT_FALSE(Read(b, 4, &s2)) << cut;
  }
  // Overwrites one 32-bit word in a fresh copy. Offsets 0, 4 and 12 are depth, width and level
  // count; 16 and 20 are the first level's unpacked and packed sizes.
  auto patched = [&](std::size_t at, std::uint32_t value) {
    auto b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  // An 8 x 8 image halves to 4, 2 and 1, four levels at most, so 5 is refused. The first level
  // needs 8 * 8 * 4 = 256 bytes, which 260 and 8 both miss. A packed size of 7 has the reader
  // unpack seven fill bytes into that level.
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } rows[] = {
      {"8 bits per pixel", patched(0, 8u << 8)},
      {"no levels", patched(12, 0)},
      {"more levels than halvings", patched(12, 5)},
      {"zero width", patched(4, 0)},
      {"too wide", patched(4, 16384)},
      {"data size larger than the level", patched(16, 8 * 8 * 4 + 4)},
      {"data size smaller than the level", patched(16, 8)},
      {"packed size past the end", patched(20, 100000)},
      {"packed data that does not decode", patched(20, 7)},
  };
  for (const auto& r : rows) {
    PtxMemorySink s;
    EXPECT_FALSE(Read(r.bytes, 8192, &s)) << r.what;
  }
}

TEST(PtxFormat, DxtBlocksOfFewColoursDecodeExactly) {
  // Colours on the 5-6-5 grid and two alpha values survive exactly.
  std::vector<std::uint32_t> px(8 * 4);
  // Both colours use only channel values 0 and 255, which 5-6-5 can hold exactly, and the step of
  // three mixes them within each block.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 3 == 0) ? 0xFFFF00FFu : 0x00000000u;
  for (bool dxt5 : {false, true}) {
    const auto blocks = CompressDxt(px.data(), 8, 4, dxt5);
    // 8 x 4 pixels make two 4 x 4 blocks, at 16 bytes each for DXT5 and 8 for DXT1.
    ASSERT_EQ(blocks.size(), dxt5 ? 32u : 16u);
    const auto back = DecompressDxt(blocks.data(), blocks.size(), 8, 4, dxt5);
    for (std::size_t i = 0; i < px.size(); ++i) {
      // The DXT1 path is expected to come back opaque, so the transparent black pixels return as
      // opaque black; DXT5 keeps their zero alpha.
      const std::uint32_t want = dxt5 ? px[i] : (px[i] | 0xFF000000u);
      EXPECT_EQ(back[i], want) << i << " dxt5 " << dxt5;
    }
  }
  // A compressed PTX reads back as blocks of the right size per level.
  PtxWriteOptions o;
  o.Compressed = true;
  for (std::uint32_t bits : {16u, 24u, 32u}) {
    PtxMemorySink s;
    ASSERT_TRUE(Read(EncodePtx(RandomImage(16, 16, bits, 7), o), 8192, &s));
    EXPECT_EQ(s.Format, bits == 32 ? D3DFMT_DXT5 : D3DFMT_DXT1);
    ASSERT_EQ(s.LevelCount, 3u);
    EXPECT_EQ(s.Levels[2].size(), bits == 32 ? 16u : 8u);  // one 4 x 4 block
  }
}
