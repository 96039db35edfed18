// Set-up shared by the benchmarks that need a device: a fresh temporary run
// folder made current, a hidden 16 x 16 GL window and the graphics device.
#pragma once
#include "graphics/GraphicsDevice.h"
#include "platform/D3D9.h"

#include <SDL.h>

#include <filesystem>
#include <random>
#include <string>

// False when the device cannot be made; dir receives the run folder.
inline bool OpenBenchDevice(const char* tag, std::filesystem::path& dir) {
  dir = std::filesystem::temp_directory_path() / (std::string(tag) + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  plat::gfx::SetFallbackWindow(window);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  return d3d && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &GraphicsDevice.Device));
}
