// The front-end player as the main loop sees it: started once, stepped every
// frame, its viewer draws and presents the frame, shut down at the end.
#pragma once
#include "platform/Win32Types.h"

#include <cstdint>

namespace MOSK {

// The player's viewer: draws the front-end frame, with the race frame inside it, and presents it.
class CQR_3DViewer {
 public:
  virtual ~CQR_3DViewer() = default;
  virtual void DrawFrame();
};

class CMOSKPlayerimpl {
 public:
  bool Start(HINSTANCE instance, HWND window);
  void Shutdown();
  MOSK::CQR_3DViewer Viewer;
  std::uint8_t FocusTrace = 0;
};

class CMOSKPlayer {
 public:
  CMOSKPlayer();
  ~CMOSKPlayer();
  CMOSKPlayer(const CMOSKPlayer&) = delete;
  CMOSKPlayer& operator=(const CMOSKPlayer&) = delete;
  bool Start(HINSTANCE instance, HWND window);
  CMOSKPlayerimpl* Impl = nullptr;
};

}  // namespace MOSK

using MOSK::CMOSKPlayer;
using MOSK::CMOSKPlayerimpl;

// The one player, built by static initialisation before WinMain.
extern CMOSKPlayer FrontEndPlayer;
// The front end's debug-key switch.
extern std::uint8_t FrontEndDebugKeys;

bool UpdatePlayerFrame(CMOSKPlayerimpl* player, int frameMs);
void SetMouseObjectVisible(CMOSKPlayer* player, bool visible);
LRESULT PlayerKeyHandler(UINT msg, LPARAM lParam, CMOSKPlayerimpl* player, WPARAM wParam, LPARAM* lParamOut);
