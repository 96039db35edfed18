// The setup tool's settings record, the full-screen display modes of the
// first adapter, and the reading and writing of Config.ini. Config.ini is the
// only thing the setup tool and the game share, so the tool keeps its own
// reader and writer of it (it links no game code).
#pragma once
#include "platform/D3D9.h"
#include "platform/Win32Types.h"

#include <string>

constexpr int kMaxDisplayModes = 96;
constexpr int kMinModeWidth = 512;

struct AdapterInfoRecord {
  char description[512] = {};
  DWORD vendorId = 0;
  DWORD deviceId = 0;
  DWORD desktopWidth = 0;
};

struct DisplayModeEntry {
  UINT width = 0;
  UINT height = 0;
  D3DFORMAT format = D3DFMT_X8R8G8B8;
};

struct DisplayModeListRecord {
  DisplayModeEntry entries[kMaxDisplayModes];
  int count = 0;
  int selected = 0;
};

struct SetupSettingsRecord {
  int Xres = 800;
  int Yres = 600;
  int ColorMode = 22;
  int TexRes = 0;
  int EnvMode = 1;
  int ViewDist = 1;
  int GrassDetail = 2;
  int CarShadow3D = 1;
  int WinXres = 640;
  bool WideScreen = false;
  bool SquarePixels = false;
  bool WideWindow = false;
  bool Windowed = false;  // the inverse of the key FullScreen
  int AntiAlias = 0;
  int AnisotropicFilter = 0;
  int UseSwapMode = 0;
  int UseBackBuffers = 1;
  int UseInterval = 1;
  int AmbientLight = 24;
  bool DoCenterWindow = true;
  bool PlayVideos = true;
  bool WMV8 = false;
  bool Logging = false;
  bool KeyEnabled = false;
  bool NoSteerAid = false;
  bool NoVarProj = false;
  bool NewDriveModel = false;
  bool SoundEnable = true;
  bool MusicEnable = true;
  bool QuadroOut = false;
  int SampleRate = 48000;
  int WinYres = 480;  // shown beside the window width, never stored
};

extern AdapterInfoRecord AdapterInfo;
extern DisplayModeListRecord DisplayModeList;
extern SetupSettingsRecord SetupSettings;

// Fills AdapterInfo and DisplayModeList from adapter 0; false when Direct3D or
// the adapter cannot be queried or no mode qualifies.
bool EnumerateAdapterModes();
// Defaults, then (unless defaultsOnly) Config.ini, then the snap of the
// full-screen mode to the nearest listed one.
void ReadSetupConfig(bool defaultsOnly);
// Writes every key; false when any write failed (the file is then not what
// the game must find, see the "Play !" button).
bool WriteSetupConfig();

// "0x%04x%04x" of the adapter's vendor and device id: the DeviceID gate.
std::string SetupAdapterIdText(DWORD vendorId, DWORD deviceId);
// Current directory followed by "\<name>".
std::string SetupFilePath(const char* name);

// Where the Direct3D object comes from (tests put a fake adapter here); null restores the platform's.
using Direct3DCreator = IDirect3D9* (*)(UINT sdkVersion);
void SetDirect3DCreator(Direct3DCreator creator);
