// The game program's entry point, window procedure and main loop.
#pragma once
#include "platform/Window.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand);
LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool PumpMessages();
void RunGame();
void FrontEndMain();
void FrontEndLoop();
