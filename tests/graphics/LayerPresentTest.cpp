/*
 * Draws an asymmetric picture three times for each listed pairing of swap effect and sample count,
 * and checks that the front buffer and the recorded window picture both match what was drawn. The
 * back buffer is read before the present, because a discarding present gives no promise about its
 * contents afterwards. Alpha is masked out on both sides of a comparison, so colours alone decide.
 * The device is reset before the third frame, so the same checks also run after a reset.
 */
#include "GfxTestWindow.h"
#include "platform/WindowPicture.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace layerpresent {

constexpr int kW = 16, kH = 8;

struct PresentCase {
  const char* name;
  D3DSWAPEFFECT swap;
  D3DMULTISAMPLE_TYPE samples;
};

const PresentCase kCases[] = {
    {"Discard", D3DSWAPEFFECT_DISCARD, D3DMULTISAMPLE_NONE},
    {"Flip", D3DSWAPEFFECT_FLIP, D3DMULTISAMPLE_NONE},
    {"Copy", D3DSWAPEFFECT_COPY, D3DMULTISAMPLE_NONE},
    {"DiscardMultisampled", D3DSWAPEFFECT_DISCARD, D3DMULTISAMPLE_2_SAMPLES},
    {"CopyMultisampled", D3DSWAPEFFECT_COPY, D3DMULTISAMPLE_2_SAMPLES},
};

// A picture with no symmetry: a flipped, mirrored or stale copy differs from it.
void DrawPicture(IDirect3DDevice9* dev, std::uint32_t ground, std::uint32_t mark) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, ground, 1.0f, 0), D3D_OK);
  // Right and bottom edges are exclusive: lowRight covers x 11 to 15 and y 5 to 7, so it includes
  // the last pixel of the 16 x 8 picture, and topLeft includes the first.
  const D3DRECT topLeft{0, 0, 3, 1}, lowRight{11, 5, 16, 8}, column{6, 0, 7, 6};
  ASSERT_EQ(dev->Clear(1, &topLeft, D3DCLEAR_TARGET, mark, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->Clear(1, &lowRight, D3DCLEAR_TARGET, 0xffff0000u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->Clear(1, &column, D3DCLEAR_TARGET, 0xff00ffffu, 1.0f, 0), D3D_OK);
}

std::vector<std::uint32_t> Rgb(std::vector<std::uint32_t> px) {
  for (auto& p : px) p &= 0x00ffffffu;
  return px;
}

std::vector<std::uint32_t> FrontPicture(IDirect3DDevice9* dev) {
  // The filler makes a failed copy show up. Returned early it keeps a non-zero top byte, which no
  // masked picture has.
  std::vector<std::uint32_t> px(static_cast<size_t>(kW) * kH, 0xdeadbeefu);
  IDirect3DSurface9* shot = nullptr;
  EXPECT_EQ(dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &shot, nullptr), D3D_OK);
  if (!shot) return px;
  EXPECT_EQ(dev->GetFrontBufferData(0, shot), D3D_OK);
  D3DLOCKED_RECT lr{};
  if (shot->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    // Rows are stepped by the pitch in 4-byte units, since a locked surface may pad its rows
    // beyond 16 * 4 = 64 bytes.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        px[static_cast<size_t>(y) * kW + x] =
            static_cast<const std::uint32_t*>(lr.pBits)[static_cast<size_t>(y) * (lr.Pitch / 4) + x];
    shot->UnlockRect();
  }
  shot->Release();
  return Rgb(px);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PresentCase.
void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }

class LayerPresent : public ::testing::TestWithParam<PresentCase> {
 protected:
  // Runs even when an ASSERT ends the test body early, so recording does not stay on for later
  // tests.
  void TearDown() override { plat::gfx::KeepWindowPictures(false); }
};

// Whatever way the present hands the picture on (copy or exchange of
// textures), the window and the front picture show exactly the back buffer
// that was presented, upright, frame after frame and after a reset; a copying
// present leaves the back buffer as it was.
TEST_P(LayerPresent, WindowAndFrontPictureAreTheBackBuffer) {
  const PresentCase& c = GetParam();
  GfxTestWindow win(kW, kH);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice9* dev = MakeTestDevice(d3d, kW, kH, c.samples, nullptr, c.swap);
  ASSERT_NE(dev, nullptr) << plat::gfx::LastError();
  plat::gfx::KeepWindowPictures(true);
  const std::uint32_t marks[][2] = {{0xff000000u, 0xff00ff00u}, {0xff0000ffu, 0xffffff00u}, {0xff404040u, 0xffff00ffu}};
  for (const auto& m : marks) {
    // m is a reference into marks, so its address identifies the third frame.
    if (&m == &marks[2]) {
      D3DPRESENT_PARAMETERS pp{};
      pp.BackBufferWidth = kW;
      pp.BackBufferHeight = kH;
      pp.BackBufferFormat = D3DFMT_X8R8G8B8;
      pp.BackBufferCount = 1;
      pp.MultiSampleType = c.samples;
      pp.SwapEffect = c.swap;
      pp.Windowed = TRUE;
      pp.EnableAutoDepthStencil = TRUE;
      pp.AutoDepthStencilFormat = D3DFMT_D24S8;
      pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
      ASSERT_EQ(dev->Reset(&pp), D3D_OK) << plat::gfx::LastError();
    }
    SCOPED_TRACE(testing::Message() << "frame with ground " << std::hex << m[0]);
    DrawPicture(dev, m[0], m[1]);
    const std::vector<std::uint32_t> drawn = Rgb(ReadBack(dev, 0, 0, kW, kH));
    // An ASSERT inside DrawPicture ends just that function, so the two corners are checked here
    // before the picture serves as the reference.
    ASSERT_EQ(drawn[0], m[1] & 0x00ffffffu);
    ASSERT_EQ(drawn[kW * kH - 1], 0x00ff0000u);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(FrontPicture(dev), drawn);
    int w = 0, h = 0;
    std::vector<std::uint32_t> window;
    ASSERT_TRUE(plat::gfx::LastWindowPicture(dev, &w, &h, &window));
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    EXPECT_EQ(Rgb(window), drawn);
    if (c.swap == D3DSWAPEFFECT_COPY) {
      EXPECT_EQ(Rgb(ReadBack(dev, 0, 0, kW, kH)), drawn) << "a copying present kept no back buffer";
    }
  }
  EXPECT_EQ(dev->Release(), 0u);
  d3d->Release();
}

INSTANTIATE_TEST_SUITE_P(SwapEffects, LayerPresent, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PresentCase>& i) { return std::string(i.param.name); });

}  // namespace layerpresent
