// The picture the graphics device draws for a window and where it lands in
// the window the window system gives: the game lays out and draws for its
// mode, and the window shows that picture scaled with its aspect kept.
#pragma once
#include "platform/D3D9.h"
#include "platform/Window.h"

#include <cstdint>
#include <vector>

namespace plat {
// Where a picture of pw x ph lands in an area of aw x ah: scaled as large as
// fits with its aspect kept, centred (bars at the sides or top and bottom).
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PictureRect FitPicture(int pw, int ph, int aw, int ah);
// The size of the picture the graphics device draws for this window (its
// back buffer; 0 x 0: none). While set, the window's client rectangle is the
// picture's size and mouse positions arrive in picture pixels, mapped through
// the same fit the device uses when the window system gives the window
// another size (full screen on a desktop of another mode, a resized window).
void SetWindowPictureSize(SDL_Window* window, int width, int height);
// A window position (SDL window coordinates) in picture pixels, clamped to the picture.
void WindowToPicture(HWND hwnd, int* x, int* y);
// On an X display without a window manager, gives the window the place and
// size SDL reports for it (after a switch into or out of full screen SDL
// reports the screen's, which only a window manager would have given the
// window). True when the window was moved or sized; false with a window
// manager, on other window systems and when the window is already there.
bool PlaceUnmanagedWindow(SDL_Window* window);

namespace gfx {
// Keeps a copy of the whole window at each present (off by default: it costs
// a read-back), as the player sees it: the picture scaled and any bars.
void KeepWindowPictures(bool keep);
// That copy from the last present, rows top first, 0xAARRGGBB; false before any.
bool LastWindowPicture(IDirect3DDevice9* device, int* width, int* height, std::vector<std::uint32_t>* pixels);
}  // namespace gfx
}  // namespace plat
