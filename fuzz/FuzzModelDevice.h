// Shared set-up of the model fuzz targets: a private temporary folder as the
// current folder with a subfolder "f" holding one 4 x 4 texture "t.PTX" that
// MTL texts may name, and a device in a hidden 16 x 16 window. The device and
// the Direct3D object live for the whole run and go at exit, so the leak
// check at the end sees only what a load left behind.
#pragma once
#include "graphics/GraphicsDevice.h"
#include "graphics/PtxFile.h"
#include "platform/D3D9.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fuzzmodels {

inline void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline IDirect3D9*& Direct3D() {
  static IDirect3D9* d3d = nullptr;
  return d3d;
}

inline void ReleaseDevice() {
  if (GraphicsDevice.Device) GraphicsDevice.Device->Release();
  GraphicsDevice.Device = nullptr;
  if (Direct3D()) Direct3D()->Release();
  Direct3D() = nullptr;
}

// tag names the temporary folder ("m42_fuzz_<tag>_<random>").
inline void SetUpModelFuzzing(const char* tag) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("m42_fuzz_" + std::string(tag) + "_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir / "f");
  fs::current_path(dir);
  SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  SDL_Window* window = SDL_CreateWindow("fuzz", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  plat::gfx::SetFallbackWindow(window);
  Direct3D() = Direct3DCreate9(D3D_SDK_VERSION);
  Check(Direct3D() != nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 16;
  pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  Check(SUCCEEDED(Direct3D()->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                           &GraphicsDevice.Device)));
  std::atexit(ReleaseDevice);
  TgaImage img;
  img.Width = img.Height = 4;
  img.BitsPerPixel = 32;
  img.Pixels.assign(16, 0xFF808080u);
  const std::vector<std::uint8_t> ptx = EncodePtx(img, {});
  WriteBytes("f/t.PTX", ptx.data(), ptx.size());
}

}  // namespace fuzzmodels
