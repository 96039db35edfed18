// Textures on the device: PTX loading with the resolution limit, solid
// textures, cube maps lit by the sun, cross images, 1:1 drawing of loaded
// levels and the water bump.
#include "TextureTestDevice.h"
#include "graphics/FontRaster.h"

#include "graphics/PtxFile.h"
#include "graphics/Textures.h"
#include "graphics/TgaFile.h"
#include "graphics/BitmapFonts.h"
#include "graphics/VectorFont.h"
#include "race/RaceSession.h"

#include <cmath>
#include <filesystem>
#include <cstring>
#include <random>


namespace {

// Puts small images with known contents through the game's texture code and compares locked texels
// or pixels read back from the device with values worked out beforehand. Image builds its noise
// from a fixed seed, so a run can be repeated exactly. A device test calls Start first, since that
// creates the device and makes dir_ the working folder in which the relative file names are found.
// Whatever a test creates or loads it must release, because TearDown expects the device's
// reference count to fall to zero. Globals such as TextureResolutionLimit and RaceFrameTime steer
// the tested code and outlive a test, so they are set back after use.
TgaImage Image(std::uint32_t w, std::uint32_t h, unsigned seed, bool opaque) {
  std::mt19937 rng(seed);
  TgaImage img;
  img.Width = w;
  img.Height = h;
  img.BitsPerPixel = opaque ? 24 : 32;
  for (std::uint32_t i = 0; i < w * h; ++i) img.Pixels.push_back(opaque ? (rng() | 0xFF000000u) : rng());
  return img;
}

// Copies by range, so zero bytes in the data do not end the string early.
std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Reads one 32-bit texel of level 0. Rows are stepped by Pitch, which may be larger than width x
// 4, and the face is unlocked again so that the next call or fill can lock it.
std::uint32_t Texel(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT x, UINT y) {
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(cube->LockRect(face, 0, &lr, nullptr, 0), D3D_OK);
  std::uint32_t v;
  std::memcpy(&v, static_cast<std::uint8_t*>(lr.pBits) + y * static_cast<UINT>(lr.Pitch) + x * 4, 4);
  cube->UnlockRect(face, 0);
  return v;
}

class TextureLoadTest : public TextureDeviceTest {};

}  // namespace

// Only the PTX is written, so a texture can come back only if the loader swaps the extension of
// the TGA name.
TEST_F(TextureLoadTest, LoadTextureOpensThePtxBesideTheTgaName) {
  Start(false);
  const TgaImage img = Image(8, 8, 3, false);
  std::uint32_t avg = 0;
  dir_.Write("stdstuff/wdrop.PTX", Bytes(EncodePtx(img, {}, &avg)));
  DWORD got = 0;
  IDirect3DTexture9* t = LoadTexture("wdrop.tga", "stdstuff", 0, &got);
  ASSERT_NE(t, nullptr);
  // The average colour computed by the encoder must come back out through the loader's last
  // argument.
  EXPECT_EQ(got, avg);
  D3DSURFACE_DESC desc{};
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  // The chain stops at a side of 4: 8, then 4.
  EXPECT_EQ(t->GetLevelCount(), 2u);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Compares all 256 bytes at once, which relies on a pitch of exactly 8 x 4 = 32 bytes.
  EXPECT_EQ(std::memcmp(lr.pBits, img.Pixels.data(), 8 * 8 * 4), 0);
  t->UnlockRect(0);
  t->Release();
  EXPECT_EQ(LoadTexture("missing.tga", "stdstuff", 0, nullptr), nullptr);
  // Level 0 alone needs 256 bytes, so a file cut to 40 must be refused and not loaded in part.
  dir_.Write("stdstuff/short.PTX", Bytes(EncodePtx(img, {})).substr(0, 40));
  EXPECT_EQ(LoadTexture("short.tga", "stdstuff", 0, nullptr), nullptr);
}

TEST_F(TextureLoadTest, ResolutionLimitShrinksLoadedTextures) {
  Start(false);
  dir_.Write("big.PTX", Bytes(EncodePtx(Image(32, 32, 4, true), {})));
  // The limit caps the largest side and the levels above it are dropped: 32 with limit 16 leaves
  // 16, 8, 4. A limit of 1 still gives side 4, the smallest level stored.
  const struct {
    std::int32_t limit;
    UINT side, levels;
  } rows[] = {{8192, 32, 4}, {16, 16, 3}, {8, 8, 2}, {1, 4, 1}};
  for (const auto& r : rows) {
    TextureResolutionLimit = r.limit;
    IDirect3DTexture9* t = LoadPtxTexture("big.PTX", nullptr);
    // Set back before the assertion, which leaves the test on failure and would otherwise hand the
    // small limit to later tests.
    TextureResolutionLimit = 8192;
    ASSERT_NE(t, nullptr);
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, r.side) << r.limit;
    EXPECT_EQ(t->GetLevelCount(), r.levels) << r.limit;
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    t->Release();
  }
}

TEST_F(TextureLoadTest, SolidTextureIsFourByFourOfOneColour) {
  Start(false);
  IDirect3DTexture9* t = CreateSolidTexture(0x808080FFu);
  ASSERT_NE(t, nullptr);
  D3DSURFACE_DESC desc{};
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 4u);
  EXPECT_EQ(t->GetLevelCount(), 1u);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Walks the 16 texels as one run, so it counts on a pitch of 16 bytes. The colour must arrive
  // with its alpha 0x80 and no channels swapped.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<std::uint32_t*>(lr.pBits)[i], 0x808080FFu);
  t->UnlockRect(0);
  t->Release();
}

TEST_F(TextureLoadTest, LoadedLevelsDrawOneToOne) {
  Start(false, 64, 48);
  // Uncompressed: the read-back equals the texture exactly. DXT1 and DXT5:
  // it equals the blocks decoded on the CPU (blended over black by their
  // alpha), to a rounding step of the GPU's decoder.
  const struct {
    const char* name;
    bool opaque, compressed;
    int tolerance;
  } rows[] = {{"plain.PTX", true, false, 0}, {"dxt1.PTX", true, true, 3}, {"dxt5.PTX", false, true, 3}};
  for (const auto& r : rows) {
    const TgaImage img = Image(32, 32, 5, r.opaque);
    PtxWriteOptions o;
    o.Compressed = r.compressed;
    const auto bytes = EncodePtx(img, o);
    dir_.Write(r.name, Bytes(bytes));
    std::vector<std::uint32_t> want = img.Pixels;
    if (r.compressed) {
      // Builds the reference without the GPU: the same bytes are parsed from memory with a limit
      // of 8192, so Levels[0] is the full 32 x 32 image, and its blocks are then decoded on the
      // CPU.
      PtxMemorySource src(bytes.data(), bytes.size());
      PtxMemorySink sink;
      ASSERT_TRUE(ReadPtx(src, 8192, sink, nullptr, "test"));
      want = DecompressDxt(sink.Levels[0].data(), sink.Levels[0].size(), 32, 32, !r.opaque);
    }
    IDirect3DTexture9* t = LoadPtxTexture(r.name, nullptr);
    ASSERT_NE(t, nullptr) << r.name;
    BeginBlack();
    // Position and texture rectangle are both 32 x 32, so each texel covers exactly one pixel and
    // filtering has nothing to mix.
    DrawQuad2D(0xFFFFFFFFu, 0, 0, 32, 32, 0, 0, 32, 32, false, t, 0.0f);
    // Read before EndFrame, since the back buffer's pixels are not defined after a discarding
    // present.
    const auto px = ReadBack(Dev(), 0, 0, 32, 32);
    EndFrame();
    int worst = 0;
    for (int i = 0; i < 32 * 32; ++i) {
      const std::uint32_t w = want[static_cast<std::size_t>(i)], a = w >> 24;
      for (int s = 0; s < 24; s += 8) {
        // Blending over black leaves colour x alpha / 255: a channel of 200 with alpha 128 gives
        // 100, and with alpha 255 it stays 200.
        const int expect = static_cast<int>(((w >> s) & 0xFF) * a / 255);
        worst = std::max(worst, std::abs(static_cast<int>((px[static_cast<std::size_t>(i)] >> s) & 0xFF) - expect));
      }
    }
    // Checks the largest channel error of the whole image, so a bad decode reports one number per
    // file and not thousands of lines.
    EXPECT_LE(worst, r.tolerance) << r.name;
    t->Release();
  }
}

TEST_F(TextureLoadTest, FillCubeMapLightsTexelsByTheirDirection) {
  Start(false);
  // With a white sun and black ambient light, each texel shows the bare light factor.
  SceneSunColor = 0xFFFFFFFFu;
  SceneAmbientColor = 0xFF000000u;
  WeatherDimFlag = 0;
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(Dev()->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  // Edge 1: each face's one texel looks straight along the face's axis.
  const struct {
    int type;
    D3DCUBEMAP_FACES face;
    std::uint32_t want;
  } rows[] = {
      {0, D3DCUBEMAP_FACE_NEGATIVE_X, 0x00000000u},  // facing away: black, alpha 0
      {0, D3DCUBEMAP_FACE_POSITIVE_X, 0xE5E5E5E5u},  // full light x 0.9, alpha = mean
      {2, D3DCUBEMAP_FACE_POSITIVE_Y, 0x00727272u},  // perpendicular: half the sun x 0.9
      {1, D3DCUBEMAP_FACE_POSITIVE_Y, 0x00000000u},
      {3, D3DCUBEMAP_FACE_POSITIVE_X, 0x97E5E5E5u},  // alpha (0.77 x 1)^2 x 255 when g clamps to 1
      {4, D3DCUBEMAP_FACE_POSITIVE_X, 0x97E5E5E5u},
  };
  for (const auto& r : rows) {
    // The direction has length 2, yet a face turned to the sun gets no more than full light: 255 x
    // 0.9 = 229.5, cut to 0xE5. Half of that is 114.75, cut to 0x72.
    FillCubeMap(r.type, cube, 2.0f, 0.0f, 0.0f, false);
    EXPECT_EQ(Texel(cube, r.face, 0, 0), r.want) << r.type << " face " << r.face;
  }
  WeatherDimFlag = 1;
  FillCubeMap(0, cube, 1.0f, 0.0f, 0.0f, false);
  // 229.5 x 0.33 = 75.7, cut to 0x4B.
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_X, 0, 0), 0x4B4B4B4Bu);  // x 0.33 more when dim
  WeatherDimFlag = 0;
  cube->Release();
  // Another format: every level of every face is cleared instead.
  ASSERT_EQ(Dev()->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &lr, nullptr, 0), D3D_OK);
  // Fills the 4 x 4 level with ones first, so that a zero afterwards proves it was written.
  std::memset(lr.pBits, 0xFF, 64);
  cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0);
  // The sun points straight at the +Z face, which type 0 would light in the A8R8G8B8 format. Zero
  // there therefore means cleared, not merely dark.
  FillCubeMap(0, cube, 0.0f, 0.0f, 1.0f, false);
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_Z, 2, 2), 0u);
  cube->Release();
  FillCubeMap(0, nullptr, 1.0f, 0.0f, 0.0f, false);  // nothing happens
  // A render-target cube is filled through a staging cube.
  ASSERT_NE(GraphicsDevice.EnvironmentCube, nullptr);
  // Nothing is read back here; the call only has to run through.
  FillCubeMap(3, GraphicsDevice.EnvironmentCube, 0.0f, 1.0f, 0.0f, false);
}

TEST_F(TextureLoadTest, EnvironmentCrossFillsTheSixFaces) {
  Start(false);
  // Each face region of the cross gets its own colour; -Z is stored turned.
  std::vector<std::uint32_t> px(192 * 256, 0);
  // The cross is 3 cells wide and 4 high, each 64 x 64. Every region has its own alpha, none of
  // them 0xAA, so a later check can tell whether alpha came from the image or from the face.
  const struct {
    UINT x, y;
    std::uint32_t colour;
  } regions[] = {{64, 0, 0x10FF0000u}, {0, 64, 0x2000FF00u}, {64, 64, 0x300000FFu},
                 {128, 64, 0x40FFFF00u}, {64, 128, 0x5000FFFFu}, {64, 192, 0x60FF00FFu}};
  for (const auto& r : regions)
    for (UINT y = 0; y < 64; ++y)
      for (UINT x = 0; x < 64; ++x) px[(r.y + y) * 192 + r.x + x] = r.colour;
  // Row 255, column 127 of the image. Turning the region by 180 degrees brings this corner to
  // texel (0, 0), which a flip along one axis alone would not do.
  px[(192 + 63) * 192 + 64 + 63] = 0x7F123456u;  // the last texel of -Z's region is its first texel
  dir_.Write("cross.tga", Bytes(EncodeTga32(192, 256, px.data())));
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(Dev()->CreateCubeTexture(64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr{};
    cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0);
    // Alpha 0xAA over black marks the faces: after the first load the colour must have changed and
    // the alpha must not.
    for (int i = 0; i < 64 * 64; ++i) static_cast<std::uint32_t*>(lr.pBits)[i] = 0xAA000000u;
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
  }
  LoadEnvCubeTga("cross.tga", cube, false);  // the faces keep their alpha
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_Y, 5, 5), 0xAAFF0000u);
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_NEGATIVE_X, 5, 5), 0xAA00FF00u);
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_Z, 5, 5), 0xAA0000FFu);
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_X, 5, 5), 0xAAFFFF00u);
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_NEGATIVE_Y, 5, 5), 0xAA00FFFFu);
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_NEGATIVE_Z, 0, 0), 0xAA123456u);
  LoadEnvCubeTga("cross.tga", cube, true);  // alpha from the 32-bit image
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_Y, 5, 5), 0x10FF0000u);
  // A cross of the wrong size changes nothing.
  dir_.Write("small.tga", Bytes(EncodeTga32(96, 128, px.data())));
  LoadEnvCubeTga("small.tga", cube, true);
  // The face still holds the result of the last good load.
  EXPECT_EQ(Texel(cube, D3DCUBEMAP_FACE_POSITIVE_Y, 5, 5), 0x10FF0000u);
  LoadEnvCubeTga("missing.tga", cube, true);
  cube->Release();
}

TEST_F(TextureLoadTest, WaterBumpScrollsItsOffsetsAndDrawsItsLevels) {
  Start(true);
  EXPECT_FALSE(WaterBumpExists());
  CreateWaterBump();
  ASSERT_TRUE(WaterBumpExists());
  ASSERT_NE(WaterBumpTexture(), nullptr);
  // The updates draw into the bump texture, so they run inside an open frame.
  BeginBlack();
  RaceFrameTime = 0.05f;
  for (int i = 0; i < 200; ++i) UpdateWaterBump();  // 10 seconds
  float o[4];
  GetWaterBumpOffsets(o);
  // 200 steps of 0.05 s at 0.1 per second.
  EXPECT_NEAR(o[0], 1.0f, 1e-4f);  // no wrap upward: the samplers wrap
  EXPECT_NEAR(o[1], 1.17f, 1e-4f);
  // Negative frame times drive the offset downwards, the direction in which it does wrap.
  RaceFrameTime = -1.0f;
  UpdateWaterBump();
  GetWaterBumpOffsets(o);
  EXPECT_NEAR(o[0], 0.9f, 1e-4f);  // 1.0 - 0.1 stays above 0
  RaceFrameTime = -10.0f;
  UpdateWaterBump();
  GetWaterBumpOffsets(o);
  EXPECT_NEAR(o[0], 0.9f, 1e-4f);  // 0.9 - 1.0 < 0: 1 is added
  // Back to zero so that no later test inherits a negative frame time.
  RaceFrameTime = 0.0f;
  // The level surfaces were drawn: level 0 is no longer empty.
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(WaterBumpTexture()->GetSurfaceLevel(0, &level), D3D_OK);
  IDirect3DSurface9* copy = nullptr;
  // A render target texture cannot be locked, so its level is copied to system memory.
  // GetRenderTargetData needs the same size and format on both sides.
  ASSERT_EQ(Dev()->CreateOffscreenPlainSurface(128, 128, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  ASSERT_EQ(Dev()->GetRenderTargetData(level, copy), D3D_OK);
  D3DLOCKED_RECT lr{};
  copy->LockRect(&lr, nullptr, 0);
  // Looks at the middle texel without its alpha, because alpha alone would not show that a colour
  // was drawn.
  EXPECT_NE(static_cast<std::uint32_t*>(lr.pBits)[64 * 128 + 64] & 0x00FFFFFFu, 0u);
  copy->UnlockRect();
  copy->Release();
  // GetSurfaceLevel added a reference, which would keep the texture and the device alive past the
  // teardown.
  level->Release();
  // The render target and viewport are the camera's again.
  D3DVIEWPORT9 vp{};
  Dev()->GetViewport(&vp);
  // 64 is the back buffer width given by Start, while level 0 of the bump texture is 128 wide.
  EXPECT_EQ(vp.Width, 64u);
  EndFrame();
  ReleaseWaterBump();
  EXPECT_FALSE(WaterBumpExists());
  UpdateWaterBump();  // absent: nothing happens
}

TEST_F(TextureLoadTest, SampleContentGivesTheDeviceEveryStandardTexture) {
  Start(true);
  const auto& g = GraphicsDevice;
  for (IDirect3DTexture9* t : {g.FontSmall, g.FontBig, g.EngineFont, g.Arrows, g.TargetMarker, g.Needles, g.White,
                               g.SkidMarks, g.Particles[0], g.Particles[1], g.LensFlare, g.ExplosionDebris,
                               g.ExplosionFire, g.Sparks, g.WaterDrops, g.Stones, g.FilmStrip, g.Logo, g.CarShadow,
                               g.PaintReflections[0], g.PaintReflections[1], g.PaintReflections[2], g.DSymbol,
                               g.HudElements, g.Dirt, g.Scratch, g.SolidWhite, g.FlatNormal})
    EXPECT_NE(t, nullptr);
  // The fonts and their companions keep one level (the device loads them first).
  EXPECT_EQ(g.EngineFont->GetLevelCount(), 1u);
  EXPECT_GT(g.Particles[0]->GetLevelCount(), 1u);
  EXPECT_NE(VectorFont, nullptr);
  // The sample font's "A": its ink columns and a blank column each side.
  FontRaster raster;
  ASSERT_TRUE(raster.Open(kSampleFontPath, 12, nullptr));
  const RasterGlyph a = raster.Glyph('A');
  // Starting values for an empty range: if no column reaches the threshold, last stays below first
  // and the assertion below fails.
  int first = a.Width, last = -1;
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x)
      if (a.Coverage[static_cast<std::size_t>(y) * a.Width + x] >= 16) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  ASSERT_GT(last, first);
  // Ink in columns 1 to 8, for example, gives 8 + 2 = 10.
  EXPECT_EQ(BitmapTextWidth("A"), last - first + 1 + 2);
}

TEST_F(TextureLoadTest, PackPtxTextureConvertsOnceAndThenLoadsThePtx) {
  Start(false);
  TgaImage img = Image(16, 16, 9, false);
  dir_.Write("art/tile.tga", Bytes(EncodeTga32(16, 16, img.Pixels.data())));
  DWORD avg = 0;
  IDirect3DTexture9* t = PackPtxTexture("art", "tile.tga", false, &avg);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetLevelCount(), 3u);  // 16, 8, 4
  t->Release();
  const std::string ptx = dir_.Read("art/tile.PTX");
  ASSERT_FALSE(ptx.empty());
  // Up to date: the second call reads the PTX, which a changed PTX shows.
  std::string changed = ptx;
  // Byte 24 is the first byte of level 0, the blue of the first texel. The value marks this file
  // as the edited one.
  changed[16 + 8] = static_cast<char>(0x5A);
  // The time is kept and put back after the edit, so the PTX looks no newer or older than the one
  // the first call made.
  const auto when = std::filesystem::last_write_time(std::filesystem::path(dir_.Path()) / "art/tile.PTX");
  dir_.Write("art/tile.PTX", changed);
  std::filesystem::last_write_time(std::filesystem::path(dir_.Path()) / "art/tile.PTX", when);
  t = PackPtxTexture("art", "tile.tga", false, nullptr);
  ASSERT_NE(t, nullptr);
  D3DLOCKED_RECT lr{};
  t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
  // The marker exists only in the edited PTX; converting the TGA again would have replaced it.
  EXPECT_EQ(static_cast<std::uint8_t*>(lr.pBits)[0], 0x5A);
  t->UnlockRect(0);
  t->Release();
  // A side of 12 is not a power of two, and such an image gives no texture.
  dir_.Write("art/odd.tga", Bytes(EncodeTga32(12, 12, img.Pixels.data())));
  EXPECT_EQ(PackPtxTexture("art", "odd.tga", false, nullptr), nullptr);
}

// The longitude-latitude image: red counts the column, green the row.
TEST(LongLatImage, SamplesByDirectionWithTheCubeMapAxes) {
  // Blue stays 0 throughout, so a swapped channel shows up in the last check.
  std::vector<std::uint8_t> image(256 * 256 * 3);
  for (int row = 0; row < 256; ++row)
    for (int col = 0; col < 256; ++col) {
      image[(static_cast<std::size_t>(row) * 256 + col) * 3 + 0] = static_cast<std::uint8_t>(col);
      image[(static_cast<std::size_t>(row) * 256 + col) * 3 + 1] = static_cast<std::uint8_t>(row);
    }
  // Columns follow the angle from +z towards +x, 64 to a quarter turn, which puts +x at 191 and -x
  // at 63 around the middle. The seam case falls at about column 255.46, so red is 255 x 0.54, or
  // 137. Vectors of length 5 and 2 show that length does not matter, and directions without an
  // angle fall back to straight ahead.
  const struct {
    const char* Name;
    float X, Y, Z;
    int Red, Green;
  } cases[] = {
      {"ahead (+z)", 0, 0, 1, 127, 127},  {"up", 0, 5, 0, 127, 0},     {"down", 0, -1, 0, 127, 255},
      {"right (+x)", 1, 0, 0, 191, 127},  {"left (-x)", -2, 0, 0, 63, 127},
      {"behind, seam", 0.001f, 0, -1, 137, 127},  // column 255 blended with column 0 (red 0), not 255 alone
      {"zero", 0, 0, 0, 127, 127},        {"NaN", NAN, 0, 0, 127, 127},
  };
  for (const auto& c : cases) {
    const D3DCOLOR got = SampleLongLatImage(image.data(), c.X, c.Y, c.Z);
    EXPECT_EQ(got >> 24, 0xFFu) << c.Name;
    // The tolerance covers centres that fall between two columns, such as 127.5.
    EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), c.Red, 2) << c.Name;
    EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), c.Green, 1) << c.Name;
    EXPECT_EQ(got & 0xFF, 0u) << c.Name;
  }
}
