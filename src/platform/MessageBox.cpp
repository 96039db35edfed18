#include "platform/MessageBox.h"

#include "platform/Window.h"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace {

// SDL takes UTF-8; the game's texts are Windows-1252.
std::string Cp1252ToUtf8(const char* s) {
  static const unsigned short kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (; *s; ++s) {
    unsigned c = static_cast<unsigned char>(*s);
    if (c >= 0x80 && c < 0xA0) c = kHigh[c - 0x80];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  if (!text) text = "";
  if (!caption) caption = "Error";  // the Windows default caption
  // The line on standard error is what a player without a display (or a test) sees.
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  if (plat::HasDisplay()) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    UINT icon = type & 0xF0;
    if (icon == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    SDL_ShowSimpleMessageBox(flags, Cp1252ToUtf8(caption).c_str(), Cp1252ToUtf8(text).c_str(),
                             plat::GetSDLWindow(owner));
  }
  return IDOK;
}
