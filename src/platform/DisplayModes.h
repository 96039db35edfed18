// The display modes of the desktop's display, as the front end's viewer
// lists them for its mode table.
#pragma once
#include "platform/Win32Types.h"

#include <vector>

namespace plat {

struct DisplayModeSize {
  UINT Width = 0;
  UINT Height = 0;
  UINT RefreshRate = 0;
};

// Every mode the video driver lists for display 0 (duplicates included);
// empty when the driver lists none (headless drivers).
std::vector<DisplayModeSize> ListDisplayModes();

}  // namespace plat
