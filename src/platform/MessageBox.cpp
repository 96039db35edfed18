#include "platform/MessageBox.h"

#include "platform/Cp1252.h"
#include "platform/Window.h"

#include <SDL.h>

#include <cstdio>
#include <string>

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
    SDL_ShowSimpleMessageBox(flags, plat::Cp1252ToUtf8(caption).c_str(), plat::Cp1252ToUtf8(text).c_str(),
                             plat::GetSDLWindow(owner));
  }
  return IDOK;
}
