// Settings read once at start-up from Config.ini and SampleVolumes.ini, and
// the input state the window procedure records for everybody else.
#pragma once
#include <cstdint>

struct ConfigSettingsRecord {
  // "Resolution"
  int Xres = 800;
  int Yres = 600;
  int ColorMode = 22;  // back-buffer format code: 22 is 32-bit X8R8G8B8
  int TexRes = 2;
  int EnvMode = 1;        // 0..3
  int ViewDistLevel = 2;  // 3 - ViewDist, clamped to 0..2
  std::uint8_t ExtraFarView = 1;
  int GrassDetail = 2;  // 0..5
  int CarShadow3D = 1;  // 0..2
  int WinXres = 800;
  int WinYres = 600;
  std::uint8_t Windowed = 0;
  std::uint8_t Wide = 0;
  std::uint8_t SquarePixels = 0;
  int AntiAlias = 0;
  std::uint8_t BlitButFlip = 0;
  int AnisotropicFilter = -1;
  int UseSwapMode = 0;
  int UseBackBuffers = 1;
  int UseInterval = 1;
  float AmbientLight = 0.24f;
  std::uint8_t DoCenterWindow = 1;
  // "Sound"
  std::uint8_t QuadroOut = 0;
  int SampleRate = 48000;
  // Written on the main thread only (cleared by a failed sound set-up) before
  // the music thread that reads it exists.
  std::uint8_t SoundEnable = 1;
  std::uint8_t MusicEnable = 1;
  // "Videos"
  std::uint8_t PlayVideos = 1;
  std::uint8_t WMV8 = 0;
  // "Debug"
  std::uint8_t KeyEnabled = 0;
  std::uint8_t Logging = 0;
  std::uint8_t LoggingFull = 0;
  std::uint8_t NoSteerAid = 0;
  std::uint8_t NoVarProj = 0;
};
extern ConfigSettingsRecord ConfigSettings;

// Per-category sound volume factors (percent x 0.01, not clamped).
struct SampleVolumesRecord {
  float KollAutoLandschaft = 1.0f;
  float FahrGeraeusch = 0.4f;
  float LastGeraeusch = 0.5f;
  float ReifenQuietschen = 0.75f;
  float SpielerMotor = 0.3f;
  float GegnerMotor = 0.2f;
  float PyloneKicksound = 1.0f;
  float PyloneBouncing = 1.0f;
  float KollAutoAuto = 1.0f;
  float Explosion = 1.0f;
  float Sirene = 0.5f;
  float LastGerThreshold = 0.3f;
  float LastGerCurve = 0.3f;
  float LastGerApVol = 1.5f;
  float SaugThreshold = 0.5f;
  float SaugCurve = 2.0f;
  float SaugVol = 1.0f;
};
extern SampleVolumesRecord SampleVolumes;

// What the window procedure records; main thread only.
struct WindowInputRecord {
  std::uint8_t QuitRequested = 0;
  std::uint8_t FrontEndInputOff = 0;
  int LastKey = 0;
  int LastChar = 0;
  int KeyCode = 0;
  std::uint8_t CharCode = 0;
  std::uint8_t KeyEventSeen = 0;
  std::uint8_t KeyUpSeen = 0;
  std::uint8_t KeyPressSeen = 0;  // a key went down (not an auto-repeat)
  int MouseX = 0;
  int MouseY = 0;
};
extern WindowInputRecord WindowInput;

// The game window and the program instance (read by the graphics device, the
// sound system, the controllers and video).
#include "platform/Win32Types.h"
extern HWND GameWindow;
extern HINSTANCE GameInstance;

// The player's name (at most 11 characters) and the number-plate text made from it.
extern char PlayerName[12];
extern char PlateName[12];
