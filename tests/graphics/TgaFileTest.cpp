// TGA reading and writing: row order, depths, and refusal of damaged files.
#include "graphics/TgaFile.h"

#include <gtest/gtest.h>

#include <cstring>

// Runs EncodeTga32 and ParseTga on bytes in memory, with no device or disk involved. Images are
// written and parsed back, headers of 18 bytes are built by hand for other depths and row orders,
// and good files are cut or patched until the parser must return false.
TEST(TgaFile, WriterAndReaderAgreeOnRowsAndChannels) {
  const std::uint32_t px[6] = {0x80112233u, 0xFF445566u, 0x00778899u, 0x12345678u, 0xFFFFFFFFu, 0x01000000u};
  const auto bytes = EncodeTga32(3, 2, px, 8);
  ASSERT_EQ(bytes.size(), 18u + 24u);
  EXPECT_EQ(bytes[2], 2);
  EXPECT_EQ(bytes[16], 32);
  EXPECT_EQ(bytes[17], 8);
  // Bottom row first: the first stored pixel is the second row's first one.
  EXPECT_EQ(bytes[18], 0x78);
  // Channels are stored blue, green, red, alpha, so 0x12345678 becomes 78 56 34 12.
  EXPECT_EQ(bytes[21], 0x12);
  TgaImage img;
  ASSERT_TRUE(ParseTga(bytes.data(), bytes.size(), &img));
  EXPECT_EQ(img.Width, 3u);
  EXPECT_EQ(img.Height, 2u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(img.Pixels[static_cast<std::size_t>(i)], px[i]);
}

TEST(TgaFile, ReadsTwentyFourAndSixteenBitsAndTopDownImages) {
  std::vector<std::uint8_t> b(18, 0);
  b[2] = 2;
  b[12] = 2;
  b[14] = 1;
  b[16] = 24;
  b.insert(b.end(), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  TgaImage img;
  ASSERT_TRUE(ParseTga(b.data(), b.size(), &img));
  // Without stored alpha the pixel becomes opaque.
  EXPECT_EQ(img.Pixels[0], 0xFF030201u);
  EXPECT_EQ(img.Pixels[1], 0xFF060504u);

  std::vector<std::uint8_t> s(18, 0);
  s[2] = 2;
  s[12] = 1;
  s[14] = 2;
  s[16] = 16;
  s[17] = 0x20;  // top row first
  // Five bits per channel with red on top; a full 31 must widen to 0xFF, not 0xF8.
  const std::uint16_t top = 31 << 10, bottom = 31;
  s.insert(s.end(), {static_cast<std::uint8_t>(top & 0xFF), static_cast<std::uint8_t>(top >> 8),
                     static_cast<std::uint8_t>(bottom & 0xFF), static_cast<std::uint8_t>(bottom >> 8)});
  // The image still holds the previous result, which parsing must replace.
  ASSERT_TRUE(ParseTga(s.data(), s.size(), &img));
  EXPECT_EQ(img.Pixels[0], 0xFFFF0000u);
  EXPECT_EQ(img.Pixels[1], 0xFF0000FFu);
  // The 16-bit copy gets its top bit set: 0x7C00 becomes 0xFC00.
  EXPECT_EQ(img.Pixels16[0], top | 0x8000);
}

TEST(TgaFile, DamagedOrUnsupportedFilesAreRefused) {
  const std::uint32_t px[4] = {1, 2, 3, 4};
  const auto good = EncodeTga32(2, 2, px);
  TgaImage img;
  // Tries every length from 0 to 33 of the 34 bytes, so cuts fall in both header and pixels.
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(ParseTga(good.data(), cut, &img)) << cut;
  // Changes one byte in a fresh copy, so each row has a single reason to be refused.
  auto patched = [&](std::size_t at, std::uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } rows[] = {{"run-length image", patched(2, 10)}, {"colour map", patched(1, 1)},   {"8 bits", patched(16, 8)},
              {"zero width", patched(12, 0)},        {"id field past the end", patched(0, 200)}};
  for (const auto& r : rows) EXPECT_FALSE(ParseTga(r.bytes.data(), r.bytes.size(), &img)) << r.what;
  EXPECT_FALSE(ParseTga(nullptr, 0, &img));
}
