// A hidden OpenGL window for device tests (the offscreen video driver in CI).
#pragma once
#include "platform/D3D9.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class GfxTestWindow {
 public:
  GfxTestWindow(int width = 64, int height = 64) {
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
    window_ = SDL_CreateWindow("gfx test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    plat::gfx::SetFallbackWindow(window_);
  }
  ~GfxTestWindow() {
    plat::gfx::SetFallbackWindow(nullptr);
    if (window_) SDL_DestroyWindow(window_);
  }
  SDL_Window* get() const { return window_; }

 private:
  SDL_Window* window_ = nullptr;
};

// The present parameters of a test device: a windowed back buffer of the
// given size with a depth and stencil surface.
inline D3DPRESENT_PARAMETERS TestPresentParameters(UINT width, UINT height,
                                                   D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE,
                                                   HWND window = nullptr, D3DSWAPEFFECT swap = D3DSWAPEFFECT_DISCARD) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = samples;
  pp.SwapEffect = swap;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  pp.hDeviceWindow = window;
  return pp;
}

// A device on the test window (or on window) with a back buffer of the given size.
inline IDirect3DDevice9* MakeTestDevice(IDirect3D9* d3d, UINT width, UINT height,
                                        D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE, HWND window = nullptr,
                                        D3DSWAPEFFECT swap = D3DSWAPEFFECT_DISCARD) {
  D3DPRESENT_PARAMETERS pp = TestPresentParameters(width, height, samples, window, swap);
  IDirect3DDevice9* dev = nullptr;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
    return nullptr;
  return dev;
}

// Pixels of the current render target as 0xAARRGGBB words, rows top first.
inline std::vector<std::uint32_t> ReadBack(IDirect3DDevice9* dev, int x, int y, int w, int h) {
  std::vector<std::uint32_t> px(static_cast<size_t>(w) * h, 0xdeadbeefu);
  EXPECT_TRUE(plat::gfx::ReadRenderTarget(dev, x, y, w, h, px.data()));
  return px;
}

// A 16 x 16 device on a hidden test window for each test, released after it
// (every reference given back).
class SmallDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    dev = MakeTestDevice(d3d, 16, 16);
    ASSERT_NE(dev, nullptr) << plat::gfx::LastError();
  }
  void TearDown() override {
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u);
    }
    if (d3d) d3d->Release();
  }
  GfxTestWindow window;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};
