// The X calls of the full-screen test, apart from the test so that the X
// headers' macros (None, Bool, Status) stay out of GoogleTest's way.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace playertest {

namespace {
bool X11Of(SDL_Window* window, Display** display, Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return *display != nullptr;
}
}  // namespace

bool X11WindowPlace(SDL_Window* window, int* x, int* y, int* width, int* height) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Of(window, &display, &xwindow)) return false;
  XSync(display, False);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, xwindow, &a)) return false;
  Window child = 0;
  if (!XTranslateCoordinates(display, xwindow, a.root, 0, 0, x, y, &child)) return false;
  *width = a.width;
  *height = a.height;
  return true;
}

bool CaptureX11Screen(SDL_Window* window, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Of(window, &display, &xwindow)) return false;
  XSync(display, False);
  XWindowAttributes root{};
  if (!XGetWindowAttributes(display, DefaultRootWindow(display), &root)) return false;
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(root.width),
                            static_cast<unsigned>(root.height), AllPlanes, ZPixmap);
  if (!image) return false;
  const bool rgb = image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  if (rgb) {
    *width = image->width;
    *height = image->height;
    pixels->resize(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        (*pixels)[static_cast<std::size_t>(y) * image->width + x] =
            0xFF000000u | (static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
  }
  XDestroyImage(image);
  return rgb;
}

}  // namespace playertest

namespace playertest {

// A window manager's stand-in on a connection of its own: it holds the root
// window's redirection (what tells a client that a window manager runs), maps
// the windows that ask to be shown and grants nothing else.
struct StandInWindowManager {
  Display* display = nullptr;
  std::thread thread;
  std::atomic<bool> stop{false};
};

StandInWindowManager* StartStandInWindowManager() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display, False);
  auto* wm = new StandInWindowManager;
  wm->display = display;
  wm->thread = std::thread([wm] {
    pollfd fd{ConnectionNumber(wm->display), POLLIN, 0};
    while (!wm->stop.load()) {
      ::poll(&fd, 1, 20);
      while (XPending(wm->display)) {
        XEvent e;
        XNextEvent(wm->display, &e);
        if (e.type == MapRequest) XMapWindow(wm->display, e.xmaprequest.window);
      }
      XFlush(wm->display);
    }
  });
  return wm;
}

void StopStandInWindowManager(StandInWindowManager* wm) {
  if (!wm) return;
  wm->stop.store(true);
  wm->thread.join();
  XCloseDisplay(wm->display);
  delete wm;
}

}  // namespace playertest
