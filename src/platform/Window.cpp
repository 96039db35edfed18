/*
 * Plays the part of the Windows window manager on top of SDL. PeekMessageA pumps SDL events
 * through Translate, which appends messages to one queue, then hands out the first that fits;
 * DispatchMessageA passes it to the window's procedure, and DefWindowProcA gives the standard
 * answers. Handles are checked against the list of local windows, and some calls on a proxy of
 * another process's window go to plat::remote. The queue, lists and timers have no lock and belong
 * to the thread that pumps messages; signals and the registry thread only leave a flag or an SDL
 * event.
 */
#include "platform/Window.h"

#include "platform/Cp1252.h"
#include "platform/Process.h"
#include "platform/Time.h"
#include "platform/WindowInternal.h"
#include "platform/WindowPicture.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct RegisteredClass {
  WNDPROC proc = nullptr;
  UINT style = 0;
};

// A static inside the function is built on first use, so a call made during another file's static
// setup still finds it ready. The same holds for the window list and the queue.
std::map<std::string, RegisteredClass>& Classes() {
  static std::map<std::string, RegisteredClass> classes;
  return classes;
}
// Kept in creation order. A handle counts as valid only while it is in this list, and the first
// window stands in when an event's window is not found.
std::vector<HWND>& LocalWindows() {
  static std::vector<HWND> windows;
  return windows;
}
std::deque<MSG>& Queue() {
  static std::deque<MSG> queue;
  return queue;
}

std::atomic<bool> gQuitSignal{false};
// The value -1 means no event type has been registered yet, or that SDL had none left; remote
// requests are dropped in that state.
Uint32 gRemoteEventType = static_cast<Uint32>(-1);
// Each hide takes one away and each show adds one; the pointer is visible while the count is 0 or
// more, so two hides need two shows.
int gCursorCount = 0;
bool gAltAlone = false;  // Alt pressed and no other key since: its release opens the system menu on Windows
bool gCharTakenThisPass = false;  // a WM_CHAR was taken since PeekMessageA last reported an empty queue
// lParam bit of a key message: the key was down before. On a key down (and
// the character it makes) it marks the window system's repeat of a held key.
constexpr LPARAM kRepeatBit = LPARAM(1) << 30;
// The last key event was the window system's repeat of a held key: the
// characters it types carry the repeat bit too, as a key down's characters
// carry its lParam on Windows.
bool gKeyRepeating = false;

// Compares pointers without following them, so it can be asked about null, a destroyed window or a
// proxy.
bool IsLocal(HWND h) {
  if (!h) return false;
  auto& w = LocalWindows();
  return std::find(w.begin(), w.end(), h) != w.end();
}

// Returns at once when video already runs, so callers may ask each time. The hint has to come
// before the start, because SDL decides then whether to install its own signal handlers.
bool EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) return true;
  // The platform turns the quit signals into WM_CLOSE itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

// Falls back to the first window when the id matches none, so an event without a known window
// still reaches the program; null only when there are no windows at all.
HWND WindowFromSDLId(Uint32 id) {
  for (HWND h : LocalWindows())
    if (h->sdl && SDL_GetWindowID(h->sdl) == id) return h;
  return LocalWindows().empty() ? nullptr : LocalWindows().front();
}

// Only appends: the window's procedure runs later, through DispatchMessageA. The time stamp is the
// moment of posting, not the time in the SDL event.
void Post(HWND h, UINT msg, WPARAM w, LPARAM l) {
  MSG m;
  m.hwnd = h;
  m.message = msg;
  m.wParam = w;
  m.lParam = l;
  m.time = GetTickCount();
  Queue().push_back(m);
}

// Timers are looked at only when no message waits, so WM_TIMER never
// overtakes input; a timer that fell behind fires once, not once per interval.
bool DueTimer(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
  // Both bounds 0 means no filter; otherwise WM_TIMER itself has to lie inside the range.
  if ((filterMin || filterMax) && (WM_TIMER < filterMin || WM_TIMER > filterMax)) return false;
  const DWORD now = timeGetTime();
  for (HWND h : LocalWindows()) {
    if (filter && h != filter) continue;
    for (auto& t : h->timers) {
      // The unsigned difference stays right when the clock wraps: with now 5 and a due time of
      // 0xFFFFFFFB it is 10, so the timer is due. A difference in the upper half means the due
      // time is still ahead.
      if (static_cast<DWORD>(now - t.dueMs) >= 0x80000000u) continue;
      *msg = MSG{};
      msg->hwnd = h;
      msg->message = WM_TIMER;
      msg->wParam = t.id;
      msg->time = GetTickCount();
      // Counted from now and not from the old due time, which drops the missed intervals. With a
      // 10 ms timer looked at 35 ms late, one message comes and the next is due 10 ms from now. A
      // peek that does not remove leaves the timer due.
      if (remove) t.dueMs = now + t.intervalMs;
      return true;
    }
  }
  return false;
}

void RemoteRequestHandler(HWND local, plat::remote::Request request) {
  // Runs on the registry thread: only hand the request over to the main thread.
  if (gRemoteEventType == static_cast<Uint32>(-1)) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = gRemoteEventType;
  // Code 1 asks for restore and raise, 2 for raise alone; Translate reads the same numbers.
  e.user.code = request == plat::remote::Request::Restore ? 1 : 2;
  e.user.data1 = local;
  // SDL's event queue may be filled from any thread, which the message queue here may not.
  SDL_PushEvent(&e);
}

// Decodes UTF-8 text from SDL into code points; malformed bytes are skipped.
std::vector<char32_t> DecodeUtf8(const char* s) {
  std::vector<char32_t> out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned char c = *p;
    // The top bits of the lead byte tell how many bytes follow; -1 marks a stray continuation byte
    // or one that cannot start a character.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) { ++p; continue; }
    // The mask keeps the lead byte's payload: five bits with one byte following, four with two,
    // three with three. For C3 A9 that is 3, and (3 << 6) | 0x29 gives 0xE9.
    char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i) {
      // The offending byte is not consumed, so the outer loop tries it as a new lead byte. The
      // terminating zero fails this test too, which keeps a cut-off sequence from reading past the
      // end.
      if ((*p & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    if (ok) out.push_back(cp);
  }
  return out;
}

// Letters and digits go by what the layout puts on the key, other keys by their position. On a
// French keyboard the key at the US Q position gives 'A', while the unshifted digit row, which
// types signs, falls through to the position and still gives '1' to '0'. Returns 0 for a key with
// no code here, and Translate then posts nothing.
int VirtualKeyFromSDL(const SDL_Keysym& k) {
  SDL_Keycode kc = k.sym;
  if (kc >= 'a' && kc <= 'z') return static_cast<int>(kc - 'a' + 'A');
  if (kc >= '0' && kc <= '9') return static_cast<int>(kc);
  switch (k.scancode) {
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_1: return VK_NUMPAD0 + 1;
    case SDL_SCANCODE_KP_2: return VK_NUMPAD0 + 2;
    case SDL_SCANCODE_KP_3: return VK_NUMPAD0 + 3;
    case SDL_SCANCODE_KP_4: return VK_NUMPAD0 + 4;
    case SDL_SCANCODE_KP_5: return VK_NUMPAD0 + 5;
    case SDL_SCANCODE_KP_6: return VK_NUMPAD0 + 6;
    case SDL_SCANCODE_KP_7: return VK_NUMPAD0 + 7;
    case SDL_SCANCODE_KP_8: return VK_NUMPAD0 + 8;
    case SDL_SCANCODE_KP_9: return VK_NUMPAD0 + 9;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    default: break;
  }
  if (k.scancode >= SDL_SCANCODE_F1 && k.scancode <= SDL_SCANCODE_F12) return VK_F1 + (k.scancode - SDL_SCANCODE_F1);
  // Reached when the layout gives no Latin letter, as with a Cyrillic one: the key then counts as
  // the letter at its US position.
  if (k.scancode >= SDL_SCANCODE_A && k.scancode <= SDL_SCANCODE_Z) return 'A' + (k.scancode - SDL_SCANCODE_A);
  if (k.scancode >= SDL_SCANCODE_1 && k.scancode <= SDL_SCANCODE_9) return '1' + (k.scancode - SDL_SCANCODE_1);
  // Tested apart because SDL numbers the digit row 1 to 9 and then 0.
  if (k.scancode == SDL_SCANCODE_0) return '0';
  return 0;
}

// Keys whose WM_KEYDOWN is followed by a control character on Windows; SDL's
// text input does not report them.
int ControlCharFor(int vk) {
  switch (vk) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    default: return 0;
  }
}

// Builds the button and modifier bits that mouse messages carry in wParam. The state is SDL's at
// the time of translation, not a record kept in the event.
WPARAM MouseKeyState() {
  Uint32 b = SDL_GetMouseState(nullptr, nullptr);
  WPARAM w = 0;
  if (b & SDL_BUTTON_LMASK) w |= 0x0001;
  if (b & SDL_BUTTON_RMASK) w |= 0x0002;
  if (b & SDL_BUTTON_MMASK) w |= 0x0010;
  const Uint8* ks = SDL_GetKeyboardState(nullptr);
  if (ks[SDL_SCANCODE_LSHIFT] || ks[SDL_SCANCODE_RSHIFT]) w |= 0x0004;
  if (ks[SDL_SCANCODE_LCTRL] || ks[SDL_SCANCODE_RCTRL]) w |= 0x0008;
  return w;
}

void Translate(const SDL_Event& e) {
  if (e.type == gRemoteEventType) {
    HWND h = static_cast<HWND>(e.user.data1);
    // The window may have been destroyed between the request and this point, so the pointer is
    // checked before use.
    if (IsLocal(h) && h->sdl) {
      if (e.user.code == 1) {
        SDL_RestoreWindow(h->sdl);
        h->minimized = false;
      }
      SDL_RaiseWindow(h->sdl);
    }
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      for (HWND h : LocalWindows()) Post(h, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT: {
      HWND h = WindowFromSDLId(e.window.windowID);
      if (!h) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: Post(h, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // A full-screen window shown or restored again takes the screen's
          // size in SDL's eyes only: without a window manager it is put there here.
          plat::PlaceUnmanagedWindow(h->sdl);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          // Stays set until BeginPaint or the default WM_PAINT answer clears it.
          h->needsPaint = true;
          Post(h, WM_PAINT, 0, 0);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          h->minimized = true;
          Post(h, WM_SIZE, SIZE_MINIMIZED, 0);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: {
          h->minimized = false;
          int w = 0, hh = 0;
          SDL_GetWindowSize(h->sdl, &w, &hh);
          // Carries the size SDL reports for the window, not the picture size that GetClientRect
          // may give.
          Post(h, WM_SIZE, e.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(w, hh));
          break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          Post(h, WM_ACTIVATEAPP, 1, 0);
          Post(h, WM_SETFOCUS, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          Post(h, WM_ACTIVATEAPP, 0, 0);
          Post(h, WM_KILLFOCUS, 0, 0);
          break;
        default: break;
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Set before the early exits below, so the text that follows a key without a code still gets
      // the right repeat state; a key release clears it.
      gKeyRepeating = e.type == SDL_KEYDOWN && e.key.repeat;
      HWND h = WindowFromSDLId(e.key.windowID);
      if (!h) break;
      int vk = VirtualKeyFromSDL(e.key.keysym);
      if (!vk) break;
      bool down = e.type == SDL_KEYDOWN;
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      // Bit 0 is a repeat count of 1 and bits 16 to 23 hold SDL's scancode; bit 29 marks Alt, bit
      // 30 a key that was down before and bit 31 a release. Letting go of a key with scancode 4
      // gives 0xC0040001.
      LPARAM l = 1 | (static_cast<LPARAM>(e.key.keysym.scancode & 0xFF) << 16);
      if (alt) l |= LPARAM(1) << 29;
      if (down && e.key.repeat) l |= kRepeatBit;
      if (!down) l |= kRepeatBit | (LPARAM(1) << 31);
      // Alt itself is tested by its code too, since its modifier bit may already be gone when the
      // release arrives.
      bool sys = alt || vk == VK_MENU || vk == VK_F1 + 9;  // Alt combinations and F10 are system keys
      if (vk == VK_MENU) {
        // Repeats of a held Alt do not set it again, so Alt, then another key, then more Alt
        // repeats still counts as a combination.
        if (down && !e.key.repeat) gAltAlone = true;
      } else if (down) {
        gAltAlone = false;
      }
      Post(h, down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), static_cast<WPARAM>(vk), l);
      // The character is queued right behind its key down and shares its lParam, repeat bit
      // included. System keys give none, so Alt+Enter types no carriage return.
      if (down && !sys) {
        if (int c = ControlCharFor(vk)) Post(h, WM_CHAR, static_cast<WPARAM>(c), l);
      }
      if (!down && vk == VK_MENU && gAltAlone) {
        gAltAlone = false;
        // Queued after the Alt release, so the program sees the key go up before the menu command.
        Post(h, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      break;
    }
    case SDL_TEXTINPUT: {
      HWND h = WindowFromSDLId(e.text.windowID);
      if (!h) break;
      // One SDL text event can hold several characters; each becomes its own WM_CHAR, and those
      // for which Cp1252OfUnicode gives 0 are dropped.
      for (char32_t cp : DecodeUtf8(e.text.text)) {
        unsigned char c = plat::Cp1252OfUnicode(cp);
        if (c) Post(h, WM_CHAR, c, gKeyRepeating ? 1 | kRepeatBit : 1);
      }
      break;
    }
    case SDL_MOUSEMOTION: {
      HWND h = WindowFromSDLId(e.motion.windowID);
      if (!h) break;
      int mx = e.motion.x, my = e.motion.y;
      // Mouse positions are turned into picture coordinates before they are queued, so the program
      // can compare them with its own layout.
      plat::WindowToPicture(h, &mx, &my);
      Post(h, WM_MOUSEMOVE, MouseKeyState(), MAKELPARAM(mx, my));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      HWND h = WindowFromSDLId(e.button.windowID);
      if (!h) break;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      UINT msg = 0;
      if (e.button.button == SDL_BUTTON_LEFT) msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      else if (e.button.button == SDL_BUTTON_RIGHT) msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      else if (e.button.button == SDL_BUTTON_MIDDLE) msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
      int mx = e.button.x, my = e.button.y;
      plat::WindowToPicture(h, &mx, &my);
      // Buttons other than left, right and middle leave msg at 0 and are not reported.
      if (msg) Post(h, msg, MouseKeyState(), MAKELPARAM(mx, my));
      break;
    }
    case SDL_MOUSEWHEEL: {
      HWND h = WindowFromSDLId(e.wheel.windowID);
      if (!h) break;
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      plat::WindowToPicture(h, &mx, &my);
      // One wheel notch is 120 in the high word, above the key bits. Turning down one notch gives
      // -120, stored as 0xFF88; the WORD cast stops the sign from spreading further.
      WPARAM w = MouseKeyState() | (static_cast<WPARAM>(static_cast<WORD>(e.wheel.y * 120)) << 16);
      Post(h, WM_MOUSEWHEEL, w, MAKELPARAM(mx, my));
      break;
    }
    default: break;
  }
}

// Does no more than set a flag, because a signal can interrupt the queue in the middle of a
// change. PeekMessageA picks the flag up.
void QuitSignalHandler(int) { gQuitSignal.store(true); }

}  // namespace

namespace plat {

SDL_Window* GetSDLWindow(HWND hwnd) { return IsLocal(hwnd) ? hwnd->sdl : nullptr; }

void InstallQuitSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = QuitSignalHandler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// The source is kept in the window until it is replaced, cleared or the window is destroyed; false
// means the owner is not a local window.
bool SetChildPicture(HWND owner, ChildPictureSource source) {
  if (!IsLocal(owner)) return false;
  owner->childPicture = std::move(source);
  return true;
}

void ClearChildPicture(HWND owner) {
  if (IsLocal(owner)) owner->childPicture = nullptr;
}

// The pointer leads into the window's own data, so it does not outlast a ClearChildPicture or
// DestroyWindow call.
const ChildPictureSource* ChildPictureFor(SDL_Window* window) {
  if (!window) return nullptr;
  for (HWND h : LocalWindows())
    if (h->sdl == window && h->childPicture) return &h->childPicture;
  return nullptr;
}

// Finds the largest rectangle with the picture's aspect inside the area, centred. A 640x480
// picture in 1920x1080 takes the else branch: height 1080, width 1080 * 640 / 480 = 1440, and x =
// (1920 - 1440) / 2 = 240, leaving bars at both sides. A size of zero or less gives the default
// rectangle.
PictureRect FitPicture(int pw, int ph, int aw, int ah) {
  PictureRect r;
  if (pw <= 0 || ph <= 0 || aw <= 0 || ah <= 0) return r;
  // Integer cross products keep the fit exact when the aspects match.
  if (static_cast<std::int64_t>(aw) * ph <= static_cast<std::int64_t>(ah) * pw) {
    r.width = aw;
    r.height = static_cast<int>(static_cast<std::int64_t>(aw) * ph / pw);
  } else {
    r.height = ah;
    r.width = static_cast<int>(static_cast<std::int64_t>(ah) * pw / ph);
  }
  // Rounding down can give 0 for an extreme aspect, such as 1000x1 in an area 100 wide; one pixel
  // is kept so callers can divide by it.
  r.width = std::max(r.width, 1);
  r.height = std::max(r.height, 1);
  r.x = (aw - r.width) / 2;
  r.y = (ah - r.height) / 2;
  return r;
}

void SetWindowPictureSize(SDL_Window* window, int width, int height) {
  if (!window) return;
  for (HWND h : LocalWindows())
    if (h->sdl == window) {
      // Negative sizes become 0, and a picture size of 0 turns the scaling off in WindowToPicture
      // and GetClientRect.
      h->pictureWidth = std::max(width, 0);
      h->pictureHeight = std::max(height, 0);
    }
}

// Undoes the fit that FitPicture makes. With a 640x480 picture in a 1920x1080 window, x = 960
// becomes (960 - 240) * 640 / 1440 = 320. Without a picture size the position stays as it is.
void WindowToPicture(HWND hwnd, int* x, int* y) {
  if (!IsLocal(hwnd) || !hwnd->sdl || hwnd->pictureWidth <= 0 || hwnd->pictureHeight <= 0) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(hwnd->sdl, &w, &h);
  const PictureRect r = FitPicture(hwnd->pictureWidth, hwnd->pictureHeight, w, h);
  if (r.width <= 0 || r.height <= 0) return;
  const std::int64_t px = static_cast<std::int64_t>(*x - r.x) * hwnd->pictureWidth / r.width;
  const std::int64_t py = static_cast<std::int64_t>(*y - r.y) * hwnd->pictureHeight / r.height;
  *x = static_cast<int>(std::clamp<std::int64_t>(px, 0, hwnd->pictureWidth - 1));
  *y = static_cast<int>(std::clamp<std::int64_t>(py, 0, hwnd->pictureHeight - 1));
}

// Asks SDL for its driver when video runs, otherwise the environment. The offscreen and dummy
// drivers count as no display even if DISPLAY is set, and an empty variable counts as unset.
bool HasDisplay() {
  const char* drv = nullptr;
  if (SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) drv = SDL_GetCurrentVideoDriver();
  if (!drv) drv = std::getenv("SDL_VIDEODRIVER");
  if (drv && (!std::strcmp(drv, "offscreen") || !std::strcmp(drv, "dummy"))) return false;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wl && *wl);
}

}  // namespace plat

// The address of a static gives a non-null handle that stays the same for the whole run; it only
// serves as a token.
HINSTANCE GetModuleHandleA(const char*) {
  static int instanceTag;
  return reinterpret_cast<HINSTANCE>(&instanceTag);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  // Zero means failure, so a class without a name or a procedure is refused here and need not be
  // checked for later.
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  auto& classes = Classes();
  if (classes.count(wc->lpszClassName)) return 0;  // already registered, as on Windows
  classes[wc->lpszClassName] = RegisteredClass{wc->lpfnWndProc, wc->style};
  return static_cast<ATOM>(0xC000 + classes.size());
}

// Windows already made from the class are not touched: CreateWindowExA copied the name and the
// procedure into them.
BOOL UnregisterClassA(const char* className, HINSTANCE) {
  if (!className) return FALSE;
  return Classes().erase(className) ? TRUE : FALSE;
}

// The class has to be registered first. Of the style only WS_VISIBLE counts, and the extended
// style, parent, menu, instance and creation parameter are ignored. No creation message is sent to
// the procedure; on failure the result is null and nothing is added to the list.
HWND CreateWindowExA(DWORD, const char* className, const char* title, DWORD style, int x, int y, int width, int height,
                     HWND, void*, HINSTANCE, void*) {
  if (!className) return nullptr;
  auto it = Classes().find(className);
  if (it == Classes().end()) return nullptr;
  if (!EnsureVideo()) {
    std::fprintf(stderr, "platform: no video for the window \"%s\": %s\n", title ? title : "", SDL_GetError());
    return nullptr;
  }
  // Registered once and shared by all windows, before the handler that pushes such events is set.
  if (gRemoteEventType == static_cast<Uint32>(-1)) gRemoteEventType = SDL_RegisterEvents(1);
  Uint32 flags = SDL_WINDOW_OPENGL | ((style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
  // Sizes below 1 are raised to 1, so a zero or negative request still asks SDL for a valid size.
  SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x, y, std::max(1, width), std::max(1, height), flags);
  if (!sdl) {
    std::fprintf(stderr, "platform: the window \"%s\" was not made: %s\n", title ? title : "", SDL_GetError());
    return nullptr;
  }
  auto* w = new PlatformWindow();
  w->sdl = sdl;
  w->className = className;
  w->title = title ? title : "";
  w->proc = it->second.proc;
  // Listed before it is published, so a request from another process finds a window that IsLocal
  // accepts.
  LocalWindows().push_back(w);
  plat::remote::SetRequestHandler(RemoteRequestHandler);
  plat::remote::Publish(w);
  return w;
}

BOOL DestroyWindow(HWND hwnd) {
  if (!IsLocal(hwnd)) return FALSE;
  // Called while the handle is still in the list, so the procedure can go on using it for its own
  // clean-up.
  if (hwnd->proc) hwnd->proc(hwnd, WM_DESTROY, 0, 0);
  plat::remote::Unpublish(hwnd);
  auto& w = LocalWindows();
  w.erase(std::remove(w.begin(), w.end(), hwnd), w.end());
  auto& q = Queue();
  // Waiting messages go with the window. A later window could be given the same address, and would
  // otherwise receive them.
  q.erase(std::remove_if(q.begin(), q.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }), q.end());
  if (hwnd->sdl) SDL_DestroyWindow(hwnd->sdl);
  delete hwnd;
  return TRUE;
}

// For a local window the result tells whether it was visible before, not whether the call worked.
// For a proxy only the three restoring commands are passed on, and the result tells whether the
// request was sent.
BOOL ShowWindow(HWND hwnd, int cmd) {
  if (hwnd && hwnd->remote) {
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOW)
      return plat::remote::SendRemoteRequest(hwnd, plat::remote::Request::Restore) ? TRUE : FALSE;
    return FALSE;
  }
  if (!IsLocal(hwnd) || !hwnd->sdl) return FALSE;
  BOOL wasVisible = (SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
  switch (cmd) {
    case SW_HIDE: SDL_HideWindow(hwnd->sdl); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      // Shown first, so that a hidden window also ends up minimised and not just hidden.
      SDL_ShowWindow(hwnd->sdl);
      SDL_MinimizeWindow(hwnd->sdl);
      break;
    case SW_SHOWMAXIMIZED:
      SDL_ShowWindow(hwnd->sdl);
      SDL_MaximizeWindow(hwnd->sdl);
      break;
    case SW_RESTORE:
      SDL_ShowWindow(hwnd->sdl);
      SDL_RestoreWindow(hwnd->sdl);
      // Cleared at once, since SDL's restore event only arrives with a later pump and IsIconic may
      // be asked before that.
      hwnd->minimized = false;
      break;
    default: SDL_ShowWindow(hwnd->sdl); break;
  }
  return wasVisible;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (hwnd && hwnd->remote) return plat::remote::SendRemoteRequest(hwnd, plat::remote::Request::Raise) ? TRUE : FALSE;
  if (!IsLocal(hwnd) || !hwnd->sdl) return FALSE;
  SDL_RaiseWindow(hwnd->sdl);
  return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) { return SetForegroundWindow(hwnd); }

// The result is null whatever was active before, so a caller cannot use it to give the activation
// back.
HWND SetActiveWindow(HWND hwnd) {
  if (IsLocal(hwnd) && hwnd->sdl) SDL_RaiseWindow(hwnd->sdl);
  return nullptr;
}

HWND SetFocus(HWND hwnd) {
  if (IsLocal(hwnd) && hwnd->sdl) SDL_SetWindowInputFocus(hwnd->sdl);
  return nullptr;
}

BOOL IsIconic(HWND hwnd) {
  if (!IsLocal(hwnd) || !hwnd->sdl) return FALSE;
  // Either sign is enough: the flag follows the translated events, while SDL's own state may be
  // ahead of them.
  return (hwnd->minimized || (SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_MINIMIZED)) ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect || !IsLocal(hwnd) || !hwnd->sdl) return FALSE;
  int w = 0, h = 0;
  SDL_GetWindowSize(hwnd->sdl, &w, &h);
  // The game lays its picture out for the mode it runs in, whatever size the
  // window system gave the window; a minimised window keeps its empty area.
  if (hwnd->pictureWidth > 0 && hwnd->pictureHeight > 0 && w > 0 && h > 0) {
    w = hwnd->pictureWidth;
    h = hwnd->pictureHeight;
  }
  *rect = RECT{0, 0, w, h};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  if (!point || !IsLocal(hwnd) || !hwnd->sdl) return FALSE;
  int x = 0, y = 0;
  SDL_GetWindowPosition(hwnd->sdl, &x, &y);
  // Adds the window's screen position in place, so (0, 0) becomes the position of its top left
  // corner.
  point->x += x;
  point->y += y;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // Does not start video by itself: before the first window or screen query it fails.
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) return FALSE;
  return SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

int ShowCursor(BOOL show) {
  gCursorCount += show ? 1 : -1;
  // The count is kept even before video runs, but SDL hears of it only at a call made afterwards.
  if (SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) SDL_ShowCursor(gCursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return gCursorCount;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) {
  // The window manager draws the frame outside the SDL window, whose size is
  // the client size: nothing to add.
  return rect ? TRUE : FALSE;
}

// May be asked before there is a window, as it starts video when needed. The size is that of the
// first display's desktop mode; failure and other indexes both give 0.
int GetSystemMetrics(int index) {
  if (!EnsureVideo()) return 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  if (index == SM_CXSCREEN) return mode.w;
  if (index == SM_CYSCREEN) return mode.h;
  return 0;
}

HICON LoadIconA(HINSTANCE, int) {
  static int iconTag;
  return reinterpret_cast<HICON>(&iconTag);
}
BOOL DestroyIcon(HICON icon) { return icon ? TRUE : FALSE; }
HCURSOR LoadCursorA(HINSTANCE, int) {
  static int cursorTag;
  return reinterpret_cast<HCURSOR>(&cursorTag);
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
  if (!callback) return FALSE;
  // Works on a copy, because the callback may create or destroy windows and so change the list. It
  // returns zero to stop, which also skips the windows of other processes.
  std::vector<HWND> local = LocalWindows();
  for (HWND h : local)
    if (!callback(h, lParam)) return FALSE;
  return plat::remote::EnumRemote(callback, lParam) ? TRUE : FALSE;
}

namespace {
int CopyText(const std::string& s, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // One byte is kept for the terminator, and longer text is cut: "Window" into 4 bytes gives "Win"
  // and the result 3.
  int n = std::min<int>(static_cast<int>(s.size()), size - 1);
  std::memcpy(buffer, s.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}
}  // namespace

int GetClassNameA(HWND hwnd, char* buffer, int size) {
  if (hwnd && hwnd->remote) return plat::remote::GetRemoteClassName(hwnd, buffer, size);
  if (!IsLocal(hwnd)) return 0;
  return CopyText(hwnd->className, buffer, size);
}

int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  if (hwnd && hwnd->remote) return plat::remote::GetRemoteWindowText(hwnd, buffer, size);
  if (!IsLocal(hwnd)) return 0;
  return CopyText(hwnd->title, buffer, size);
}

// A null name or title matches anything among the local windows, and the first one created wins.
// Other processes are searched only when both are given.
HWND FindWindowA(const char* className, const char* title) {
  for (HWND h : LocalWindows()) {
    if (className && h->className != className) continue;
    if (title && h->title != title) continue;
    return h;
  }
  if (!className || !title) return nullptr;
  return plat::remote::FindRemote(className, title);
}

// Runs the procedure at once, ahead of everything in the queue. To another process only
// WM_COPYDATA goes through, with lParam read as a pointer to the data description; other messages
// give 0.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && hwnd->remote) {
    if (msg != WM_COPYDATA) return 0;
    return plat::remote::SendRemoteCopyData(hwnd, wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  }
  if (!IsLocal(hwnd) || !hwnd->proc) return 0;
  return hwnd->proc(hwnd, msg, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null window is accepted and queued, and DispatchMessageA later ignores it; a handle that is
  // not local is refused.
  if (hwnd && !IsLocal(hwnd)) return FALSE;
  Post(hwnd, msg, wParam, lParam);
  return TRUE;
}

// Each call first brings in what SDL has, then searches the queue from the front, and looks at
// timers only when nothing fits. FALSE ends the caller's pass, and may also mean that a second
// typed character is being held back.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return FALSE;
  // Reads and clears the flag in one step, so several signals between two calls ask each window to
  // close just once.
  if (gQuitSignal.exchange(false))
    for (HWND h : LocalWindows()) Post(h, WM_CLOSE, 0, 0);
  if (SDL_WasInit(SDL_INIT_EVENTS) & SDL_INIT_EVENTS) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
  }
  auto& q = Queue();
  for (auto it = q.begin(); it != q.end();) {
    if (hwnd && it->hwnd != hwnd) {
      ++it;
      continue;
    }
    // Both bounds 0 lets every message through; a message outside the range keeps its place for a
    // later call.
    if ((filterMin || filterMax) && (it->message < filterMin || it->message > filterMax)) {
      ++it;
      continue;
    }
    if (it->message == WM_CHAR && gCharTakenThisPass) {
      if (it->lParam & kRepeatBit) {
        // A held key repeats its character faster than a slow frame takes
        // one: held over, the repeats would pile up in front of every key
        // pressed after the hold and keep it from the game for as many
        // frames as there were repeats. The window system merges the
        // repeats an application does not keep up with; so does this pass.
        if (removeFlags & PM_REMOVE) {
          it = q.erase(it);
        } else {
          ++it;
        }
        continue;
      }
      // The game keeps one typed character per pass over the queue (a frame):
      // a second one ends the pass and comes first in the next, so that keys
      // typed within one frame all arrive.
      gCharTakenThisPass = false;
      return FALSE;
    }
    *msg = *it;
    if (removeFlags & PM_REMOVE) {
      // Only a removed character counts, so looking without removing does not end the pass.
      if (it->message == WM_CHAR) gCharTakenThisPass = true;
      q.erase(it);
    }
    return TRUE;
  }
  // The search found nothing to hand out, so the pass is over and the next may take a character
  // again.
  gCharTakenThisPass = false;
  if (DueTimer(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0)) return TRUE;
  // Nothing to handle: a parent waiting for this program to be ready may go on.
  plat::SignalInputIdle();
  return FALSE;
}

// Swaps the window's procedure and returns the old one, which the new procedure can call through
// CallWindowProcA. Other indexes change nothing and give 0.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  if (!IsLocal(hwnd) || index != GWLP_WNDPROC) return 0;
  const LONG_PTR previous = reinterpret_cast<LONG_PTR>(hwnd->proc);
  hwnd->proc = reinterpret_cast<WNDPROC>(value);
  return previous;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  if (!IsLocal(hwnd) || index != GWLP_WNDPROC) return 0;
  return reinterpret_cast<LONG_PTR>(hwnd->proc);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Setting an id that exists restarts that timer with the new interval instead of adding a second.
// The callback argument is ignored: expiry is reported only by WM_TIMER. An interval of 0 becomes
// 10 ms.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC) {
  if (!IsLocal(hwnd)) return 0;
  // Windows raises intervals below 10 ms to 10 ms.
  const UINT interval = elapseMs < 10 ? 10 : elapseMs;
  const DWORD due = timeGetTime() + interval;
  for (auto& t : hwnd->timers)
    if (t.id == id) {
      t.intervalMs = interval;
      t.dueMs = due;
      return id;
    }
  hwnd->timers.push_back({id, interval, due});
  return id;
}

// Timer messages are made on demand and not queued by the timer, so none is left waiting after
// this.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  if (!IsLocal(hwnd)) return FALSE;
  auto& t = hwnd->timers;
  const auto it = std::find_if(t.begin(), t.end(), [id](const PlatformWindow::Timer& x) { return x.id == id; });
  if (it == t.end()) return FALSE;
  t.erase(it);
  return TRUE;
}

// Makes no characters: Translate has already queued them from SDL's text input and ControlCharFor.
BOOL TranslateMessage(const MSG* msg) { return msg ? TRUE : FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  // Checked again here because the window may have been destroyed after the message was taken from
  // the queue.
  if (!msg || !IsLocal(msg->hwnd) || !msg->hwnd->proc) return 0;
  return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  if (!IsLocal(hwnd)) return 0;
  switch (msg) {
    // The handle is gone after this, so a procedure that passes WM_CLOSE on must not use it
    // afterwards.
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: hwnd->needsPaint = false; return 0;
    case WM_SYSCOMMAND:
      // The low four bits are cleared before comparing, so 0xF063 still closes the window.
      switch (wParam & 0xFFF0) {
        // Posted and not done here, so the window's own procedure sees WM_CLOSE and can refuse it.
        case SC_CLOSE: Post(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); return 0;
        default: return 0;
      }
    default: return 0;
  }
}

// Clears the paint mark and reports the whole client area as the part to draw. The device context
// is only a token: FillRect checks it for null but draws nothing.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  static int dcTag;
  if (!IsLocal(hwnd)) return nullptr;
  hwnd->needsPaint = false;
  if (ps) {
    ps->hdc = reinterpret_cast<HDC>(&dcTag);
    ps->fErase = FALSE;
    GetClientRect(hwnd, &ps->rcPaint);
  }
  return reinterpret_cast<HDC>(&dcTag);
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT*) { return IsLocal(hwnd) ? TRUE : FALSE; }

HBRUSH CreateSolidBrush(DWORD) {
  static int brushTag;
  return reinterpret_cast<HBRUSH>(&brushTag);
}

// Reports success for three non-null arguments and leaves the screen as it is.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) { return (dc && rect && brush) ? 1 : 0; }

BOOL DeleteObject(void* object) { return object ? TRUE : FALSE; }
