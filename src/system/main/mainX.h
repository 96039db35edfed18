// The game program's entry point, configuration reader, window procedure and main loop.
#pragma once
#include "platform/Window.h"

#include <string>

struct TextTokenizer;
// The lines of "Logos\\VinylsLogoList.txt", held from start-up to shutdown
// (null when it could not be made); the car viewer reads it.
extern TextTokenizer* LogoList;

int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand);
BOOL FindGameWindow(HWND window, LPARAM foundFlag);

// Fills ConfigSettings and SampleVolumes; false when the configuration does
// not belong to this display adapter (or no adapter can be identified).
bool ConfigReader();
// The same with the adapter text given (tests use it with any adapter).
bool ConfigReaderForAdapter(const std::string& configPath, const char* adapterText, bool adapterValid);
void SampleVolumesReader();
// "0x%04x%04x" from the adapter's vendor and device id.
std::string AdapterIdText(DWORD vendorId, DWORD deviceId);
bool StartSetupTool();

LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Clears LastKey and LastChar, then handles at most one pending message; false when there was none.
bool PumpMessages();
void RunGame();
void FrontEndMain();
void FrontEndLoop();
// Called once per front-end frame after it is drawn, on the main thread; null
// in the game. Benchmarks drive the running program through it.
extern void (*FrontEndFrameHook)();

// Milliseconds to step the front end with, from two readings of the tick
// count: an interval over 500 ms (a stall) counts as 100 ms.
int FrameTimeFromTicks(DWORD previous, DWORD now);
