// The front end's picture layer: the TGA reader, the pixel conversion into
// each destination format, the cutting into tiles and the texture cache.
#include "PlayerTestSupport.h"
#include "graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "MOSKCommon/Vgk/VGK_DX8Texture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace VGK;
using playertest::MakeTga;

namespace {

// Copies the bytes with memcpy, since a byte buffer may not be read through a word pointer. A
// pixel stored as 1, 0, 0, 255 becomes 0xFF000001. Only for four-byte formats; a remainder of
// fewer than four bytes is dropped.
std::vector<std::uint32_t> Words(const CDX8ImageLoader& image) {
  std::vector<std::uint32_t> out(image.Pixels.size() / 4);
  std::memcpy(out.data(), image.Pixels.data(), out.size() * 4);
  return out;
}

// The length goes along with the bytes, so zeros inside the picture do not end it and a string cut
// short reaches the reader as a short file.
bool Load(CDX8TGALoader& loader, const std::string& bytes) {
  return loader.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "test.tga");
}

}  // namespace

TEST(TgaLoader, EachDepthBecomesItsFormat) {
  struct Case {
    const char* name;
    std::uint8_t imageType, depth;
    std::vector<std::uint8_t> stored;  // two pixels, one row
    D3DFORMAT format;
    // 0 for the 24-bit picture although its format has an alpha channel: the filled-in 255 does
    // not count as alpha.
    std::uint8_t hasAlpha;
    std::vector<std::uint8_t> expected;
  };
  // An 8-bit value becomes the alpha (fourth byte) of a white pixel, for both image types. The
  // 16-bit words are stored low byte first: 00 7C is 0x7C00, full red, and 1F 00 is 0x001F, full
  // blue.
  const Case cases[] = {
      {"grey 8 in a colour file", 2, 8, {0x00, 0x80}, D3DFMT_A8R8G8B8, 1,
       {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x80}},
      {"grey 8 in a grey file", 3, 8, {0x00, 0x80}, D3DFMT_A8R8G8B8, 1,
       {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x80}},
      {"16 kept as words", 2, 16, {0x00, 0x7C, 0x1F, 0x00}, D3DFMT_X1R5G5B5, 0, {0x00, 0x7C, 0x1F, 0x00}},
      {"24 gets opaque alpha", 2, 24, {1, 2, 3, 4, 5, 6}, D3DFMT_A8R8G8B8, 0, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"32 copied", 2, 32, {1, 2, 3, 4, 5, 6, 7, 8}, D3DFMT_A8R8G8B8, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDX8TGALoader loader;
    ASSERT_TRUE(Load(loader, MakeTga(2, 1, c.depth, false, c.stored, c.imageType)));
    EXPECT_EQ(loader.Width, 2u);
    EXPECT_EQ(loader.Height, 1u);
    EXPECT_EQ(loader.Format, c.format);
    EXPECT_EQ(loader.HasAlpha, c.hasAlpha);
    EXPECT_EQ(loader.Pixels, c.expected);
  }
}

TEST(TgaLoader, BottomUpAndTopDownGiveTheSamePixels) {
  // Rows top first: (1, 2) then (3, 4), 32-bit.
  auto px = [](std::uint8_t v) { return std::vector<std::uint8_t>{v, 0, 0, 255}; };
  std::vector<std::uint8_t> topDown, bottomUp;
  for (std::uint8_t v : {1, 2, 3, 4})
    for (std::uint8_t b : px(v)) topDown.push_back(b);
  // A bottom-up file begins with the lowest row, so 3, 4 is stored before 1, 2.
  for (std::uint8_t v : {3, 4, 1, 2})
    for (std::uint8_t b : px(v)) bottomUp.push_back(b);
  CDX8TGALoader a, b;
  ASSERT_TRUE(Load(a, MakeTga(2, 2, 32, true, topDown)));
  ASSERT_TRUE(Load(b, MakeTga(2, 2, 32, false, bottomUp)));
  EXPECT_EQ(a.Pixels, b.Pixels);
  // Equal buffers alone would also pass if both pictures came out upside down; the literal list
  // pins the top row first.
  EXPECT_EQ(Words(a), (std::vector<std::uint32_t>{0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}));
}

TEST(TgaLoader, RefusesWhatItCannotRead) {
  const std::vector<std::uint8_t> four(16, 7);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string colourMap = MakeTga(2, 2, 32, true, four);
  // Byte 1 of a TGA header tells whether there is a colour map; it is patched in the finished
  // bytes.
  colourMap[1] = 1;
  // The header takes 18 bytes, so 17 leave it incomplete, and 18 + 15 leave the four pixels one
  // byte short of their 16. A picture of 65535 x 65535 would need about 17 GB, so its size has to
  // be held against the bytes at hand.
  const Case cases[] = {
      {"run-length compressed", MakeTga(2, 2, 32, true, four, 10)},
      {"id field", MakeTga(2, 2, 32, true, four, 2, 1)},
      {"colour map", colourMap},
      {"depth 15", MakeTga(2, 2, 15, true, four)},
      {"zero width", MakeTga(0, 2, 32, true, four)},
      {"zero height", MakeTga(2, 0, 32, true, four)},
      {"header cut short", MakeTga(2, 2, 32, true, four).substr(0, 17)},
      {"pixels one byte short", MakeTga(2, 2, 32, true, four).substr(0, 18 + 15)},
      {"sizes far beyond the file", MakeTga(65535, 65535, 32, true, four)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDX8TGALoader loader;
    EXPECT_FALSE(Load(loader, c.bytes));
    EXPECT_TRUE(loader.Pixels.empty());
  }
}

TEST(TgaLoader, MissingFileFails) {
  CDX8TGALoader loader;
  EXPECT_FALSE(loader.Load("no\\such\\picture.tga"));
  CDX8BitmapLoader bitmap;
  EXPECT_FALSE(bitmap.Load("anything.bmp"));
}

// ------------------------------------------------------------- conversion

namespace {

// A one-row image of two equal pixels: column 0 is an even cell, column 1 an odd one.
std::unique_ptr<CDX8TGALoader> TwoPixels32(std::uint32_t argb) {
  auto image = std::make_unique<CDX8TGALoader>();
  const std::string bytes = playertest::MakeTga32(2, 1, {argb, argb});
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(image->LoadFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "t"));
  return image;
}

std::unique_ptr<CDX8TGALoader> TwoPixels16(std::uint16_t word) {
  auto image = std::make_unique<CDX8TGALoader>();
  const std::vector<std::uint8_t> px{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8),
                                     static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
  const std::string bytes = MakeTga(2, 1, 16, true, px);
  EXPECT_TRUE(image->LoadFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "t"));
  return image;
}

// The two converted pixels (even cell, odd cell) as integers.
std::pair<std::uint32_t, std::uint32_t> Convert(const CDX8ImageLoader& image, D3DFORMAT format, DWORD flags,
                                                DWORD key, bool* ok = nullptr) {
  std::uint8_t bits[8] = {};
  // The last four arguments are the source rectangle: first column, last column, first row, last
  // row, both ends included. 0, 1, 0, 0 is the whole picture of two columns and one row.
  const bool done = ConvertImageToSurface(image, bits, 8, format, 2, 1, 1, key, flags, 0, 1, 0, 0);
  if (ok) *ok = done;
  const std::uint32_t bpp = SurfaceBytesPerPixel(format);
  // Zeroed because formats of one or two bytes fill only the low bytes; the rest must compare as
  // zero.
  std::uint32_t a = 0, b = 0;
  std::memcpy(&a, bits, bpp);
  std::memcpy(&b, bits + bpp, bpp);
  return {a, b};
}

}  // namespace

// Flag 2 turns the colour key on. The key is compared with the pixel's 24 colour bits, without its
// alpha, and before the channels are shortened: 0x1D and 0x1C both become 3 in five bits, yet only
// 0x1C matches.
TEST(PixelConversion, EachDestinationFormatFromThirtyTwoBits) {
  struct Case {
    const char* name;
    std::uint32_t pixel;
    D3DFORMAT format;
    DWORD flags, key;
    std::uint32_t even, odd;
  };
  // Channel 0x1C is 28: five bits give 28 / 8 = 3 on the even cell, and dithering raises the odd
  // cell to 4, hence 0x8C63 and 0x9084. In four bits 0x78 gives 7 and 8 likewise. Near white the
  // raise would pass the top value (31 or 15), so the result must stay there and not wrap to 0.
  const Case cases[] = {
      {"A8R8G8B8 copied", 0x80102030u, D3DFMT_A8R8G8B8, 0, 0, 0x80102030u, 0x80102030u},
      {"A8R8G8B8 key clears alpha, keeps colour", 0x80102030u, D3DFMT_A8R8G8B8, 2, 0x102030, 0x00102030u,
       0x00102030u},
      {"A8R8G8B8 key ignored without the flag", 0x80102030u, D3DFMT_A8R8G8B8, 0, 0x102030, 0x80102030u,
       0x80102030u},
      {"R5G6B5 without dither", 0xFF1C1C1Cu, D3DFMT_R5G6B5, 0, 0, 0x18E3u, 0x18E3u},
      {"A1R5G5B5 dithered on odd cells", 0xFF1C1C1Cu, D3DFMT_A1R5G5B5, 2, 0xFFFFFF, 0x8C63u, 0x9084u},
      {"A1R5G5B5 near white saturates", 0xFFFCFCFCu, D3DFMT_A1R5G5B5, 2, 0, 0xFFFFu, 0xFFFFu},
      {"A1R5G5B5 key colour transparent", 0xFF1C1C1Cu, D3DFMT_A1R5G5B5, 2, 0x1C1C1C, 0x0C63u, 0x1084u},
      {"A1R5G5B5 one channel off stays opaque", 0xFF1C1C1Du, D3DFMT_A1R5G5B5, 2, 0x1C1C1C, 0x8C63u, 0x9084u},
      {"A4R4G4B4 dithered on odd cells", 0x78787878u, D3DFMT_A4R4G4B4, 0, 0, 0x7777u, 0x8888u},
      {"A4R4G4B4 near white saturates", 0xF8F8F8F8u, D3DFMT_A4R4G4B4, 0, 0, 0xFFFFu, 0xFFFFu},
      {"A8 takes alpha", 0x80112233u, D3DFMT_A8, 0, 0, 0x80u, 0x80u},
      {"A8 key gives zero", 0x80112233u, D3DFMT_A8, 2, 0x112233, 0x00u, 0x00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = TwoPixels32(c.pixel);
    bool ok = false;
    const auto [even, odd] = Convert(*image, c.format, c.flags, c.key, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(even, c.even);
    EXPECT_EQ(odd, c.odd);
  }
}

TEST(PixelConversion, SixteenBitSourceAndPairsWithoutARule) {
  // Red 3, green 5, blue 7: all different, so that swapped channels show.
  const auto image16 = TwoPixels16(static_cast<std::uint16_t>((3 << 10) | (5 << 5) | 7));
  const CDX8TGALoader& image = *image16;
  bool ok = false;
  auto r = Convert(image, D3DFMT_R5G6B5, 0, 0, &ok);
  EXPECT_TRUE(ok);
  // Green gains a bit on the way to six, 5 becoming 2 * 5 + 1 = 11; red and blue keep their five.
  EXPECT_EQ(r.first, static_cast<std::uint32_t>((3 << 11) | (11 << 5) | 7));
  r = Convert(image, D3DFMT_A4R4G4B4, 0, 0, &ok);
  EXPECT_TRUE(ok);
  // Each channel loses its lowest bit (3, 5, 7 become 1, 2, 3) and the alpha is filled with 0xF.
  EXPECT_EQ(r.first, 0xF123u);
  // Pairs the table has no rule for fail instead of reporting success.
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A8, D3DFMT_X8R8G8B8}) {
    Convert(image, f, 0, 0, &ok);
    EXPECT_FALSE(ok) << f;
  }
  Convert(*TwoPixels32(0xFFFFFFFFu), D3DFMT_X8R8G8B8, 0, 0, &ok);
  EXPECT_FALSE(ok);
}

TEST(PixelConversion, SmallerRectangleClearsTheBorderAndWrapsRowsByTileHeight) {
  const std::string bytes = playertest::MakeTga32(2, 3, {1, 2, 3, 4, 0xFF000005u, 0xFF000006u});
  CDX8TGALoader image;
  ASSERT_TRUE(image.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "t"));
  std::uint32_t surface[4 * 2];
  // A pattern that is neither zero nor a pixel of the picture, so a cell left untouched cannot
  // pass for a cleared one.
  std::fill(std::begin(surface), std::end(surface), 0xABABABABu);
  // Row 2 of a picture cut in tiles of 2 rows lands on surface row 0, column 1 on column 0.
  ASSERT_TRUE(ConvertImageToSurface(image, reinterpret_cast<std::uint8_t*>(surface), 16, D3DFMT_A8R8G8B8, 4, 2, 2, 0,
                                    0, 1, 1, 2, 2));
  EXPECT_EQ(surface[0], 0xFF000006u);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(surface[i], 0u) << i;
  // A rectangle outside the image is refused.
  EXPECT_FALSE(ConvertImageToSurface(image, reinterpret_cast<std::uint8_t*>(surface), 16, D3DFMT_A8R8G8B8, 4, 2, 2, 0,
                                     0, 0, 2, 0, 0));
}

TEST(TextureSides, PowerOfTwoAtOrAbove) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 1}, {2, 2}, {3, 4}, {44, 64}, {200, 256},
                                                           {256, 256}, {257, 512}};
  for (auto [n, side] : cases) EXPECT_EQ(TextureSideFor(n), side) << n;
  // The key strings together the name, the flags and the colour key in hex, so the same picture
  // with another colour key gets a cache entry of its own.
  EXPECT_EQ(TextureCacheKey("a.tga", 3, 0xFF00FF00u), "a.tga3ff00ff00");
}

// ------------------------------------------------------------- on the device

class TextureLayerDeviceTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    Start(false);
    playertest::AttachViewer(viewer_);
    viewer_.LowVideoMemoryOverride = 0;
  }
  // The order counts: the textures go while the viewer still has its device, then the viewer
  // forgets the device, then the base fixture ends. The viewer is a member and outlives this call,
  // so a pointer left in it would remain after the base's tear-down.
  void TearDown() override {
    DeleteTextures(viewer_);
    viewer_.Device = nullptr;
    TextureDeviceTest::TearDown();
  }
  // Every byte is 0x40, as these tests look at sizes, formats and the cache, not at colours; a
  // 32-bit picture thus has alpha 0x40. The depth must be a multiple of 8 for the byte count to
  // fit.
  std::string WritePicture(const std::string& name, std::uint16_t w, std::uint16_t h, std::uint8_t depth = 24) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * (depth / 8), 0x40);
    return dir_.Write(name, MakeTga(w, h, depth, false, px));
  }
  CD3DViewer viewer_;
};

// 300 columns make a tile of 256 and a rest of 44. The rest gets a texture of the next power of
// two, 64, and the 200 rows one of 256. Only part of it is filled, so the largest coordinates are
// 44 / 64 = 0.6875 and 200 / 256 = 0.78125.
TEST_F(TextureLayerDeviceTest, WideImageIsCutIntoAFullTileAndARest) {
  WritePicture("wide.tga", 300, 200);
  CDX8MultiTexture* t = GetTexture(viewer_, "wide.tga", 1, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->TilesAcross, 2u);
  EXPECT_EQ(t->TilesDown, 1u);
  ASSERT_EQ(t->Tiles.size(), 2u);
  const TextureInfo& a = *t->Tiles[0];
  const TextureInfo& b = *t->Tiles[1];
  EXPECT_EQ(a.UsedWidth, 256u);
  EXPECT_EQ(a.UsedHeight, 200u);
  EXPECT_EQ(a.TextureWidth, 256u);
  EXPECT_EQ(a.TextureHeight, 256u);
  EXPECT_EQ(b.UsedWidth, 44u);
  EXPECT_EQ(b.TextureWidth, 64u);
  EXPECT_EQ(b.TextureHeight, 256u);
  EXPECT_FLOAT_EQ(b.UMax, 44.0f / 64.0f);
  EXPECT_FLOAT_EQ(b.VMax, 200.0f / 256.0f);
  EXPECT_NE(b.Texture, nullptr);
}

// The edge case of the cutting: 256 fills one tile exactly and must not bring an empty second one.
TEST_F(TextureLayerDeviceTest, ExactTileHasFullCoordinates) {
  WritePicture("square.tga", 256, 256);
  CDX8MultiTexture* t = GetTexture(viewer_, "square.tga", 1, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Tiles.size(), 1u);
  EXPECT_FLOAT_EQ(t->Tiles[0]->UMax, 1.0f);
  EXPECT_FLOAT_EQ(t->Tiles[0]->VMax, 1.0f);
}

TEST_F(TextureLayerDeviceTest, FormatFollowsAlphaKeyAndVideoMemory) {
  WritePicture("plain.tga", 4, 4, 24);
  WritePicture("alpha.tga", 4, 4, 32);
  EXPECT_EQ(GetTexture(viewer_, "plain.tga", 1, 0)->Tiles[0]->Format, D3DFMT_A8R8G8B8);
  // Flags 3 include the colour key (2), which needs an alpha bit to mark transparent pixels.
  EXPECT_EQ(GetTexture(viewer_, "plain.tga", 3, 0)->Tiles[0]->Format, D3DFMT_A1R5G5B5);
  EXPECT_EQ(GetTexture(viewer_, "alpha.tga", 1, 0)->Tiles[0]->Format, D3DFMT_A8R8G8B8);
  viewer_.LowVideoMemoryOverride = 1;
  EXPECT_EQ(GetTexture(viewer_, "plain.tga", 9, 0)->Tiles[0]->Format, D3DFMT_A4R4G4B4);
  // Without flag 2 the colour key 1 does not touch the pixels; it only makes a new cache key. With
  // key 0 the cache would return the A8R8G8B8 texture built above, before the override was
  // changed.
  EXPECT_EQ(GetTexture(viewer_, "plain.tga", 1, 1)->Tiles[0]->Format, D3DFMT_R5G6B5);
}

// Each call with the same name, flags and key adds a reference to one shared object; each release
// takes one away, and the last removes the entry. After that the pointer may be handed over but no
// longer read, so the checks turn to the cache size.
TEST_F(TextureLayerDeviceTest, CacheCountsReferences) {
  WritePicture("p.tga", 8, 8);
  CDX8MultiTexture* a = GetTexture(viewer_, "p.tga", 3, 0xFF00FF);
  CDX8MultiTexture* b = GetTexture(viewer_, "p.tga", 3, 0xFF00FF);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->RefCount, 2);
  CDX8MultiTexture* other = GetTexture(viewer_, "p.tga", 3, 0x00FF00);
  EXPECT_NE(other, a);
  EXPECT_EQ(viewer_.TextureCache.size(), 2u);
  ReleaseTexture(viewer_, a);
  EXPECT_EQ(a->RefCount, 1);
  ReleaseTexture(viewer_, a);
  EXPECT_EQ(viewer_.TextureCache.size(), 1u);
  ReleaseTexture(viewer_, a);  // no longer cached: ignored
  ReleaseTexture(viewer_, nullptr);
  EXPECT_EQ(viewer_.TextureCache.size(), 1u);
}

TEST_F(TextureLayerDeviceTest, FailedLoadsCacheNothing) {
  // 4 x 4 pixels of 32 bits need 64 bytes, and three are there.
  dir_.Write("broken.tga", MakeTga(4, 4, 32, true, {1, 2, 3}));
  EXPECT_EQ(GetTexture(viewer_, "missing.tga", 1, 0), nullptr);
  EXPECT_EQ(GetTexture(viewer_, "broken.tga", 1, 0), nullptr);
  WritePicture("good.tga", 4, 4);
  // The picture itself is readable; the highest flag bit, added to the usual 1, makes the call
  // fail.
  EXPECT_EQ(GetTexture(viewer_, "good.tga", 0x80000001u, 0), nullptr);
  EXPECT_TRUE(viewer_.TextureCache.empty());
}

// ReleaseTextures drops the tiles but keeps the cache entry, so t stays valid until the restore.
// The tile list keeps its length with null in a tile's place, which code running in between must
// expect. DeleteTextures empties the cache instead, and t must not be used after it.
TEST_F(TextureLayerDeviceTest, ReleaseAndRestoreRebuildTheTiles) {
  WritePicture("r.tga", 300, 20);
  CDX8MultiTexture* t = GetTexture(viewer_, "r.tga", 1, 0);
  ASSERT_NE(t, nullptr);
  ReleaseTextures(viewer_);
  ASSERT_EQ(t->Tiles.size(), 2u);
  EXPECT_EQ(t->Tiles[0], nullptr);
  EXPECT_TRUE(RestoreTextures(viewer_));
  ASSERT_EQ(t->Tiles.size(), 2u);
  EXPECT_NE(t->Tiles[1]->Texture, nullptr);
  DeleteTextures(viewer_);
  EXPECT_TRUE(viewer_.TextureCache.empty());
}
