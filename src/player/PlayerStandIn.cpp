// The front-end player before the front end exists: it starts, has nothing to
// step or show, and its viewer clears and presents each frame.
#include "player/Player.h"

#include "graphics/GraphicsDevice.h"
#include "system/Log.h"

CMOSKPlayer FrontEndPlayer;
std::uint8_t FrontEndDebugKeys = 0;

namespace MOSK {

CMOSKPlayer::CMOSKPlayer() : Impl(new CMOSKPlayerimpl()) {}
CMOSKPlayer::~CMOSKPlayer() { delete Impl; }

bool CMOSKPlayer::Start(HINSTANCE instance, HWND window) { return Impl && Impl->Start(instance, window); }

bool CMOSKPlayerimpl::Start(HINSTANCE, HWND) {
  DebugWrite(kStyleGeneral, "Front end: no project loaded\n");
  return true;
}

void CMOSKPlayerimpl::Shutdown() {}

}  // namespace MOSK

bool UpdatePlayerFrame(CMOSKPlayerimpl*, int) { return true; }

void SetMouseObjectVisible(CMOSKPlayer*, bool) {}

LRESULT PlayerKeyHandler(UINT, LPARAM, CMOSKPlayerimpl*, WPARAM, LPARAM*) { return 0; }

namespace MOSK {

// No dialogs and no race: clear the screen and present it.
void CQR_3DViewer::DrawFrame() {
  if (!GraphicsDevice.Device) return;
  BeginFrame();
  GraphicsDevice.Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  EndFrame();
}

}  // namespace MOSK
