// A window on an X display that no window manager looks after. SDL switches
// to full screen by asking the window manager to cover the screen with the
// window, and from then on reports the screen's size as the window's; with
// nobody to answer, the X window keeps its old size and place, and a picture
// fitted into the reported size lands shifted and cut off (and the mouse
// misses what it points at). Here the window is put where SDL says it is, as
// a window manager would have done. Apart from the rest of the window code:
// the X headers' macros (None, Bool, Status) stay out of it.
#include "platform/WindowPicture.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstring>

namespace {

// The few X calls, looked up at run time: SDL loads the X library itself when
// it opens an X display, and the game does not link it, so that it still
// starts where there is none.
struct XCalls {
  Status (*getWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
  int (*moveResizeWindow)(Display*, Window, int, int, unsigned, unsigned) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  bool Complete() const { return getWindowAttributes && moveResizeWindow && sync; }
};

const XCalls& Calls() {
  static const XCalls calls = [] {
    XCalls c;
    void* lib = SDL_LoadObject("libX11.so.6");
    if (!lib) return c;
    c.getWindowAttributes =
        reinterpret_cast<decltype(c.getWindowAttributes)>(SDL_LoadFunction(lib, "XGetWindowAttributes"));
    c.moveResizeWindow = reinterpret_cast<decltype(c.moveResizeWindow)>(SDL_LoadFunction(lib, "XMoveResizeWindow"));
    c.sync = reinterpret_cast<decltype(c.sync)>(SDL_LoadFunction(lib, "XSync"));
    return c;  // the library stays loaded for the run
  }();
  return calls;
}

}  // namespace

namespace plat {

bool PlaceUnmanagedWindow(SDL_Window* window) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!window || !driver || std::strcmp(driver, "x11") != 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  const XCalls& x = Calls();
  if (!x.Complete()) return false;
  Display* display = info.info.x11.display;
  const Window xwindow = info.info.x11.window;
  XWindowAttributes self{}, root{};
  if (!display || !x.getWindowAttributes(display, xwindow, &self)) return false;
  // A window manager is the one client that redirects the root window's
  // children's requests to itself: where there is one, it places the window.
  if (!x.getWindowAttributes(display, self.root, &root) || (root.all_event_masks & SubstructureRedirectMask))
    return false;
  int px = 0, py = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &px, &py);
  SDL_GetWindowSize(window, &w, &h);
  if (w <= 0 || h <= 0) return false;
  if (self.x == px && self.y == py && self.width == w && self.height == h) return false;
  x.moveResizeWindow(display, xwindow, px, py, static_cast<unsigned>(w), static_cast<unsigned>(h));
  x.sync(display, False);
  return true;
}

}  // namespace plat
