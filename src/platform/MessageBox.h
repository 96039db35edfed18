// Message boxes: an SDL message box where a display exists, and always one line on standard error.
#pragma once
#include "platform/Win32Types.h"

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
