// Basic Windows-shaped types and constants used by the game code above the
// platform layer. Only what the game needs is declared; values match the
// Windows ones so that key codes and message numbers read like the originals.
#pragma once
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;

#ifndef TRUE
// Guarded, so a header that defined TRUE earlier keeps its own definition.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct PlatformWindow;               // a window of this process, or a proxy of another process's window
using HWND = PlatformWindow*;
// Left incomplete: code can pass the pointer on but not look inside, and the compiler refuses one
// kind of handle where another is wanted.
struct PlatformInstance;
using HINSTANCE = PlatformInstance*;
struct PlatformIcon;
using HICON = PlatformIcon*;
struct PlatformCursor;
using HCURSOR = PlatformCursor*;

// Right and bottom lie just outside the area: GetClientRect fills {0, 0, w, h}, so the width is
// right - left.
struct RECT { LONG left, top, right, bottom; };

// The fields fill 16 bytes with no padding: 4 + 2 + 2 + 8.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2, Data3;
  std::uint8_t Data4[8];
};
// Compares field by field, the eight trailing bytes last, so equality does not depend on byte
// order.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
struct POINT { LONG x, y; };

// Filled by LocalTimeOfSeconds with months from 1 to 12, the full year, and days of the week
// counted from 0 for Sunday.
struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

inline WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xffff); }
// The result is unsigned: one wheel step down is stored as 0xFF88, and reads as -120 only after a
// cast to a signed 16-bit type.
inline WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xffff); }
// Each half is masked first, or a negative lo would fill the high half too: MAKELPARAM(-1, 2)
// gives 0x0002FFFF. Going through 32 unsigned bits keeps the upper half of a 64-bit LPARAM zero.
inline LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<std::uint32_t>((static_cast<std::uint32_t>(lo) & 0xffffu) |
                                                        ((static_cast<std::uint32_t>(hi) & 0xffffu) << 16)));
}
// The signed 16-bit halves of lParam (mouse positions).
inline int GET_X_LPARAM(LPARAM l) { return static_cast<std::int16_t>(l & 0xffff); }
// The 16-bit cast brings the sign back: a high half of 0xFFFE gives -2, as happens for a position
// above the window.
inline int GET_Y_LPARAM(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xffff); }

// Window messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
// Posted with wParam 1 when the window gains the focus and 0 when it loses it, before the matching
// focus message.
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_COPYDATA = 0x004A;
// The key and character messages from here to WM_SYSCHAR lie close together, so one PeekMessageA
// range can select them all.
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSCOMMAND = 0x0112;
// Made by PeekMessageA when a timer is due and no queued message fits, with the timer's id in
// wParam.
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
// Message numbers from here up are free for a program's own use.
constexpr UINT WM_USER = 0x0400;

// WM_SYSCOMMAND codes (the low four bits are used by the system and masked off)
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
// Compare only after masking with 0xFFF0: 0xF063 still means SC_CLOSE.
constexpr WPARAM SC_CLOSE = 0xF060;
// Posted when Alt is pressed and released with no other key in between.
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

// WM_SIZE kinds
constexpr WPARAM SIZE_RESTORED = 0;
// Comes with a size of 0 in lParam; the other two kinds carry the window's size.
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// ShowWindow commands
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Class and window styles
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_POPUP = 0x80000000;
// The one style bit CreateWindowExA acts on: it decides whether the window starts shown or hidden.
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;

// Message boxes
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
// The same value as MB_ICONWARNING, so a switch cannot have a case for both.
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;

// System metrics
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// PeekMessage
constexpr UINT PM_NOREMOVE = 0x0000;
// Tested as a bit; without it a message stays queued and a due timer is not moved on.
constexpr UINT PM_REMOVE = 0x0001;

// Virtual-key codes (letters and digits are their ASCII upper-case codes)
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_CLEAR = 0x0C;
constexpr int VK_RETURN = 0x0D;
// Both Shift keys give this code in key messages, as both Ctrl and both Alt keys give the next
// two; the left and right codes further down do not come from VirtualKeyFromSDL.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_RWIN = 0x5C;
constexpr int VK_APPS = 0x5D;
// The other keypad digits follow in order, so keypad 7 is 0x60 + 7 = 0x67.
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SEPARATOR = 0x6C;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
// F2 to F12 follow in order; F10 is 0x70 + 9 = 0x79.
constexpr int VK_F1 = 0x70;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;
constexpr int VK_OEM_1 = 0xBA;      // ;:
constexpr int VK_OEM_PLUS = 0xBB;
constexpr int VK_OEM_COMMA = 0xBC;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr int VK_OEM_PERIOD = 0xBE;
constexpr int VK_OEM_2 = 0xBF;      // /?
constexpr int VK_OEM_3 = 0xC0;      // `~
constexpr int VK_OEM_4 = 0xDB;      // [{
constexpr int VK_OEM_5 = 0xDC;      // \|
constexpr int VK_OEM_6 = 0xDD;      // ]}
constexpr int VK_OEM_7 = 0xDE;      // '"
constexpr int VK_OEM_102 = 0xE2;    // <> on non-US keyboards
