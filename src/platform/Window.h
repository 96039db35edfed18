// Windows-shaped windows and message pump on SDL2. The game registers a
// class with its window procedure, creates one window and pumps messages one
// at a time; SDL events arrive as the window messages the game handles
// (virtual-key codes, Windows-1252 characters, client mouse coordinates).
// Windows of other processes (another game instance, the "DebugHost" log
// console) appear as proxy handles for FindWindowA, EnumWindows and WM_COPYDATA.
#pragma once
#include "platform/Win32Types.h"

#include <cstdint>
#include <functional>

struct SDL_Window;

using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

struct WNDCLASSA {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  void* hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt{0, 0};
};

struct COPYDATASTRUCT {
  std::uintptr_t dwData = 0;
  DWORD cbData = 0;
  const void* lpData = nullptr;
};

struct PlatformDC;
using HDC = PlatformDC*;
struct PlatformBrush;
using HBRUSH = PlatformBrush*;
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint{0, 0, 0, 0};
};

constexpr int IDC_ARROW = 32512;

HINSTANCE GetModuleHandleA(const char* moduleName);
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL SetForegroundWindow(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
HWND SetActiveWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL SetCursorPos(int x, int y);
int ShowCursor(BOOL show);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
int GetSystemMetrics(int index);
HICON LoadIconA(HINSTANCE instance, int resourceId);
BOOL DestroyIcon(HICON icon);
HCURSOR LoadCursorA(HINSTANCE instance, int cursorId);

// Enumerates this process's top-level windows, then those of other processes.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
int GetClassNameA(HWND hwnd, char* buffer, int size);
int GetWindowTextA(HWND hwnd, char* buffer, int size);
HWND FindWindowA(const char* className, const char* title);

// Local windows: calls the window procedure. Proxies of other processes take
// WM_COPYDATA only (the text reaches the other process as one datagram).
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Appends to this process's message queue (tests use it for synthetic input).
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Subclassing: GWLP_WNDPROC swaps a local window's procedure and returns the
// previous one (0 for proxies, null handles and other indices).
constexpr int GWLP_WNDPROC = -4;
constexpr int GWL_WNDPROC = GWLP_WNDPROC;
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Timers of a local window: once the interval has passed on the millisecond
// clock (timeGetTime), PeekMessageA hands out one WM_TIMER (wParam = id) when
// no other message waits, as Windows does. Setting an id again restarts it.
// Without a callback; returns the id, 0 for a window that is not local.
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Painting: the window's client area belongs to the graphics device, so GDI
// painting only validates the window.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HBRUSH CreateSolidBrush(DWORD colorRef);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DeleteObject(void* object);

namespace plat {
// The SDL window behind a local window handle (null for proxies and null handles).
SDL_Window* GetSDLWindow(HWND hwnd);
// Turns SIGTERM and SIGINT into WM_CLOSE for every local window.
void InstallQuitSignals();
// True while a real display is present (not the offscreen or dummy SDL driver).
bool HasDisplay();

// A picture covering a window's whole client area above what the graphics
// device presents there, as a child window playing a video would (in a
// window the window system made another size, the area the device's picture
// is fitted into, not the bars beside it). The device
// asks the source for the current picture at each present (main thread);
// rows top first, B, G, R, A bytes. serial changes when the pixels do.
struct ChildPicture {
  const void* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  std::uint64_t serial = 0;
};
// False from the source: nothing to show this time (the device's picture shows).
using ChildPictureSource = std::function<bool(ChildPicture*)>;
// One picture per window; a second call replaces the first. False for a
// window that is not local. The window's destruction removes it.
bool SetChildPicture(HWND owner, ChildPictureSource source);
void ClearChildPicture(HWND owner);
// The source over this SDL window, or null (for the device's present).
const ChildPictureSource* ChildPictureFor(SDL_Window* window);
}  // namespace plat
