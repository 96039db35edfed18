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

// A device on the test window (or on window) with a back buffer of the given size.
inline IDirect3DDevice9* MakeTestDevice(IDirect3D9* d3d, UINT width, UINT height,
                                        D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_NONE, HWND window = nullptr,
                                        D3DSWAPEFFECT swap = D3DSWAPEFFECT_DISCARD) {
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
