#include "GfxTestWindow.h"
#include "platform/D3D9Hooks.h"

namespace layerclear {

// An 8 x 4 device and a capture surface for reading what was last presented.
class LayerClearFrontBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    dev_ = MakeTestDevice(d3d_, 8, 4);
    ASSERT_NE(dev_, nullptr) << plat::gfx::LastError();
    ASSERT_EQ(dev_->CreateOffscreenPlainSurface(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &shot_, nullptr), D3D_OK);
  }
  void TearDown() override {
    plat::gfx::SkipDraws(false);
    if (shot_) shot_->Release();
    if (dev_) { EXPECT_EQ(dev_->Release(), 0u); }
    if (d3d_) d3d_->Release();
  }
  // The top-left pixel of the picture last presented, read through the capture.
  std::uint32_t FrontFirstPixel() {
    EXPECT_EQ(dev_->GetFrontBufferData(0, shot_), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(shot_->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const std::uint32_t px = static_cast<const std::uint32_t*>(lr.pBits)[0];
    shot_->UnlockRect();
    return px;
  }
  GfxTestWindow win_;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  IDirect3DSurface9* shot_ = nullptr;
};

}  // namespace layerclear

using layerclear::LayerClearFrontBuffer;

TEST(LayerClear, ClearsOnlyTheViewport) {
  GfxTestWindow win;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice9* dev = MakeTestDevice(d3d, 16, 8);
  ASSERT_NE(dev, nullptr) << plat::gfx::LastError();
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff102030u, 1.0f, 0), D3D_OK);
  D3DVIEWPORT9 vp{4, 2, 4, 3, 0.0f, 1.0f};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffff0000u, 1.0f, 0), D3D_OK);
  auto px = ReadBack(dev, 0, 0, 16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      bool inside = x >= 4 && x < 8 && y >= 2 && y < 5;
      EXPECT_EQ(px[y * 16 + x], inside ? 0xffff0000u : 0xff102030u) << x << "," << y;
    }
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(dev->Release(), 0u);
  d3d->Release();
}

// Screenshots read the presented picture with its top row first.
TEST(LayerClear, FrontBufferDataIsUpright) {
  GfxTestWindow win;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice9* dev = MakeTestDevice(d3d, 8, 4);
  ASSERT_NE(dev, nullptr) << plat::gfx::LastError();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
  D3DRECT topLeft{0, 0, 2, 1};
  dev->Clear(1, &topLeft, D3DCLEAR_TARGET, 0xff00ff00u, 1.0f, 0);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  IDirect3DSurface9* shot = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &shot, nullptr), D3D_OK);
  ASSERT_EQ(dev->GetFrontBufferData(0, shot), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(shot->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto* px = static_cast<const std::uint32_t*>(lr.pBits);
  EXPECT_EQ(px[0], 0xff00ff00u);
  EXPECT_EQ(px[1], 0xff00ff00u);
  EXPECT_EQ(px[2], 0xff000000u);
  EXPECT_EQ(px[3 * lr.Pitch / 4], 0xff000000u);
  shot->UnlockRect();
  shot->Release();
  EXPECT_EQ(dev->Release(), 0u);
  d3d->Release();
}

// A capture between two presents shows the last presented picture, not the
// half-drawn frame in the back buffer.
TEST_F(LayerClearFrontBuffer, FrontBufferDataIsTheLastPresentedPicture) {
  IDirect3DDevice9* dev = dev_;
  auto firstPixel = [&] { return FrontFirstPixel(); };
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffff0000u, 1.0f, 0);
  EXPECT_EQ(firstPixel() & 0x00ffffffu, 0u);  // nothing presented yet: black
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff0000ffu, 1.0f, 0);
  EXPECT_EQ(firstPixel(), 0xffff0000u);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(firstPixel(), 0xff0000ffu);
}

// Presenting binds the window and the copy of the picture; the next frame's
// clears and draws must still reach the back buffer.
TEST(LayerClear, FrameAfterPresentReachesTheBackBuffer) {
  GfxTestWindow win;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice9* dev = MakeTestDevice(d3d, 8, 4);
  ASSERT_NE(dev, nullptr) << plat::gfx::LastError();
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffff0000u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff0000ffu, 1.0f, 0), D3D_OK);
  auto px = ReadBack(dev, 0, 0, 8, 4);
  EXPECT_EQ(px[0], 0xff0000ffu);
  EXPECT_EQ(px[8 * 4 - 1], 0xff0000ffu);
  EXPECT_EQ(dev->Release(), 0u);
  d3d->Release();
}

// While draws are skipped a present shows nothing new: the front picture
// stays the one presented before, whatever the back buffer holds.
TEST_F(LayerClearFrontBuffer, PresentWhileDrawsAreSkippedKeepsTheLastPicture) {
  IDirect3DDevice9* dev = dev_;
  auto firstPixel = [&] { return FrontFirstPixel(); };
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffff0000u, 1.0f, 0);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff0000ffu, 1.0f, 0);  // drawn, not yet presented
  plat::gfx::SkipDraws(true);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff00ff00u, 1.0f, 0);  // dropped
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(firstPixel(), 0xffff0000u) << "the skipped frame's present showed the back buffer";
  plat::gfx::SkipDraws(false);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(firstPixel(), 0xff0000ffu) << "presents show the back buffer again";
}
