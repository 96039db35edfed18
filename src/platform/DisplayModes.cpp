/*
 * Collects the modes SDL reports for display 0, skipping failed queries and empty sizes; nothing
 * here starts SDL's video subsystem, so without it the list is empty.
 */
#include "platform/DisplayModes.h"

#include <SDL.h>

namespace plat {

std::vector<DisplayModeSize> ListDisplayModes() {
  std::vector<DisplayModeSize> out;
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) return out;
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
    out.push_back({static_cast<UINT>(mode.w), static_cast<UINT>(mode.h), static_cast<UINT>(mode.refresh_rate)});
  }
  return out;
}

}  // namespace plat
