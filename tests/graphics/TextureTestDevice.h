// The game's device on a hidden window for the texture, 2D and font tests,
// optionally inside a run folder with the sample "stdstuff" content.
#pragma once
#include "GfxTestWindow.h"

#include "graphics/DeviceHooks.h"
#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/StdStuffContent.h"
#include "graphics/WaterBump.h"
#include "support/TempDir.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "support/ContentCache.h"

#include <cstring>
#include <memory>

class TextureDeviceTest : public ::testing::Test {
 protected:
  // Creates the device in a fresh run folder; with content the sample
  // stdstuff files are written first, so that creation loads them.
  void Start(bool content, int width = 64, int height = 48) {
    saved_ = ConfigSettings;
    ConfigSettings.Xres = width;
    ConfigSettings.Yres = height;
    ConfigSettings.Windowed = 1;
    ConfigSettings.AntiAlias = 0;
    ConfigSettings.UseBackBuffers = 1;
    ConfigSettings.UseSwapMode = 0;
    ConfigSettings.TexRes = 2;
    ConfigSettings.Wide = 0;
    ConfigSettings.SquarePixels = 0;
    GameWindow = nullptr;
    GraphicsDevice = GraphicsDeviceRecord{};
    window_ = std::make_unique<GfxTestWindow>(width, height);
    if (content) {
      ASSERT_TRUE(testsupport::WriteCached(WriteStdStuffContent, dir_.Path()));
    }
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.Path());
    ASSERT_TRUE(CreateGraphicsDevice()) << plat::gfx::LastError();
    FadeLevel = 1.0f;
    FadeAlpha = 0xFF000000u;
    SetHudAnchor(0);
  }
  void TearDown() override {
    if (GraphicsDevice.Device) {
      IDirect3DDevice9* dev = GraphicsDevice.Device;
      dev->AddRef();
      ReleaseWaterBump();
      ReleaseGraphics();
      EXPECT_EQ(dev->Release(), 0u);  // nothing of ours keeps the device alive
      GraphicsDevice = GraphicsDeviceRecord{};
    }
    cwd_.reset();
    window_.reset();
    ConfigSettings = saved_;
    FadeLevel = 1.0f;
    FadeAlpha = 0xFF000000u;
    SetHudAnchor(0);
  }
  IDirect3DDevice9* Dev() const { return GraphicsDevice.Device; }
  // Begins the frame on a black back buffer.
  void BeginBlack() {
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  }
  std::vector<std::uint32_t> Pixels() {
    return ReadBack(Dev(), 0, 0, ConfigSettings.Xres, ConfigSettings.Yres);
  }
  // The picture presented last (after a discarding present the back
  // buffer's pixels are not defined); empty when it cannot be read.
  std::vector<std::uint32_t> PresentedPixels() {
    const int w = ConfigSettings.Xres, h = ConfigSettings.Yres;
    std::vector<std::uint32_t> px;
    IDirect3DSurface9* shot = nullptr;
    if (Dev()->CreateOffscreenPlainSurface(static_cast<UINT>(w), static_cast<UINT>(h), D3DFMT_A8R8G8B8,
                                          D3DPOOL_SYSTEMMEM, &shot, nullptr) != D3D_OK)
      return px;
    D3DLOCKED_RECT lr{};
    if (Dev()->GetFrontBufferData(0, shot) == D3D_OK && shot->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      px.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
      for (int y = 0; y < h; ++y)
        std::memcpy(px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w),
                    static_cast<const std::uint8_t*>(lr.pBits) + static_cast<std::size_t>(y) * lr.Pitch,
                    static_cast<std::size_t>(w) * 4);
      shot->UnlockRect();
    }
    shot->Release();
    return px;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<GfxTestWindow> window_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  ConfigSettingsRecord saved_;
};
