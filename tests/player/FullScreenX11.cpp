// The one X call of the full-screen test, apart from the test so that the X
// headers' macros (None, Bool, Status) stay out of GoogleTest's way.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace playertest {

bool PlaceX11Window(SDL_Window* window, int x, int y, int width, int height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  XMoveResizeWindow(info.info.x11.display, info.info.x11.window, x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  XSync(info.info.x11.display, False);
  return true;
}

}  // namespace playertest
