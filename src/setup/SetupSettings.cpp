/*
 * Loads, checks and saves the settings in Config.ini and gathers the adapter data they are
 * measured against. EnumerateAdapterModes must run first, since ReadSetupConfig relies on the
 * adapter's ids, the desktop width and the mode list. Reading begins with defaults, lays the
 * file's keys over them, corrects values out of range and moves the resolution to a listed mode.
 * Two tables tie each key to a member of SetupSettings, so reading and writing are plain loops
 * over them. Writing also stamps the file with the adapter's id, which decides at the next start
 * whether the display keys still apply.
 */
#include "setup/SetupSettings.h"

#include "platform/Path.h"
#include "platform/Profile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

AdapterInfoRecord AdapterInfo;
DisplayModeListRecord DisplayModeList;
SetupSettingsRecord SetupSettings;

namespace {

// Null selects Direct3DCreate9 itself.
Direct3DCreator gCreator = nullptr;

// Gated keys depend on the graphics adapter and are read only if the file's DeviceID matches it;
// Always keys are read from any file.
enum class Read { Gated, Always, Never };

// One key of Config.ini: its field is either an int or a bool.
struct KeyEntry {
  const char* section;
  const char* key;
  // At most one of the two pointers is set. Both null marks FullScreen, which ReadKey and
  // WriteSetupConfig turn into the inverse of Windowed.
  int SetupSettingsRecord::*intField;
  bool SetupSettingsRecord::*boolField;
  Read read;
};

using S = SetupSettingsRecord;

// In the order they are read. FullScreen is the inverse of Windowed and handled apart.
const KeyEntry kReadKeys[] = {
    {"Resolution", "Xres", &S::Xres, nullptr, Read::Gated},
    {"Resolution", "Yres", &S::Yres, nullptr, Read::Gated},
    {"Resolution", "ColorMode", &S::ColorMode, nullptr, Read::Gated},
    {"Resolution", "TexRes", &S::TexRes, nullptr, Read::Gated},
    {"Resolution", "EnvMode", &S::EnvMode, nullptr, Read::Gated},
    {"Resolution", "ViewDist", &S::ViewDist, nullptr, Read::Gated},
    {"Resolution", "GrassDetail", &S::GrassDetail, nullptr, Read::Gated},
    {"Resolution", "CarShadow3D", &S::CarShadow3D, nullptr, Read::Gated},
    {"Resolution", "WinXres", &S::WinXres, nullptr, Read::Gated},
    {"Resolution", "WideScreen", nullptr, &S::WideScreen, Read::Gated},
    {"Resolution", "SquarePixels", nullptr, &S::SquarePixels, Read::Gated},
    {"Resolution", "WideWindow", nullptr, &S::WideWindow, Read::Gated},
    {"Resolution", "FullScreen", nullptr, nullptr, Read::Gated},
    {"Resolution", "AntiAlias", &S::AntiAlias, nullptr, Read::Gated},
    {"Resolution", "AnisotropicFilter", &S::AnisotropicFilter, nullptr, Read::Gated},
    {"Resolution", "UseSwapMode", &S::UseSwapMode, nullptr, Read::Gated},
    {"Resolution", "UseBackBuffers", &S::UseBackBuffers, nullptr, Read::Gated},
    {"Resolution", "UseInterval", &S::UseInterval, nullptr, Read::Gated},
    {"Resolution", "AmbientLight", &S::AmbientLight, nullptr, Read::Always},
    {"Resolution", "DoCenterWindow", nullptr, &S::DoCenterWindow, Read::Always},
    {"Videos", "PlayVideos", nullptr, &S::PlayVideos, Read::Always},
    {"Videos", "WMV8", nullptr, &S::WMV8, Read::Always},
    {"Debug", "Logging", nullptr, &S::Logging, Read::Always},
    {"Debug", "KeyEnabled", nullptr, &S::KeyEnabled, Read::Always},
    {"Debug", "NoSteerAid", nullptr, &S::NoSteerAid, Read::Always},
    {"Debug", "NoVarProj", nullptr, &S::NoVarProj, Read::Always},
    {"Debug", "NewDriveModel", nullptr, &S::NewDriveModel, Read::Always},
    {"Sound", "SoundEnable", nullptr, &S::SoundEnable, Read::Always},
    {"Sound", "MusicEnable", nullptr, &S::MusicEnable, Read::Always},
    {"Sound", "QuadroOut", nullptr, &S::QuadroOut, Read::Always},
    {"Sound", "SampleRate", &S::SampleRate, nullptr, Read::Always},
};

// In the order they are written (the game reads them by name; a new file gets this order).
const KeyEntry kWriteKeys[] = {
    {"Resolution", "Xres", &S::Xres, nullptr, Read::Gated},
    {"Resolution", "Yres", &S::Yres, nullptr, Read::Gated},
    {"Resolution", "ColorMode", &S::ColorMode, nullptr, Read::Gated},
    {"Resolution", "TexRes", &S::TexRes, nullptr, Read::Gated},
    {"Resolution", "EnvMode", &S::EnvMode, nullptr, Read::Gated},
    {"Resolution", "ViewDist", &S::ViewDist, nullptr, Read::Gated},
    {"Resolution", "GrassDetail", &S::GrassDetail, nullptr, Read::Gated},
    {"Resolution", "CarShadow3D", &S::CarShadow3D, nullptr, Read::Gated},
    {"Resolution", "WinXres", &S::WinXres, nullptr, Read::Gated},
    {"Resolution", "FullScreen", nullptr, nullptr, Read::Gated},
    {"Resolution", "SquarePixels", nullptr, &S::SquarePixels, Read::Gated},
    {"Resolution", "WideScreen", nullptr, &S::WideScreen, Read::Gated},
    {"Resolution", "WideWindow", nullptr, &S::WideWindow, Read::Gated},
    {"Resolution", "DoCenterWindow", nullptr, &S::DoCenterWindow, Read::Always},
    {"Resolution", "AntiAlias", &S::AntiAlias, nullptr, Read::Gated},
    {"Resolution", "AnisotropicFilter", &S::AnisotropicFilter, nullptr, Read::Gated},
    {"Resolution", "UseSwapMode", &S::UseSwapMode, nullptr, Read::Gated},
    {"Resolution", "UseBackBuffers", &S::UseBackBuffers, nullptr, Read::Gated},
    {"Resolution", "UseInterval", &S::UseInterval, nullptr, Read::Gated},
    {"Resolution", "AmbientLight", &S::AmbientLight, nullptr, Read::Always},
    {"Videos", "PlayVideos", nullptr, &S::PlayVideos, Read::Always},
    {"Videos", "WMV8", nullptr, &S::WMV8, Read::Always},
    {"Debug", "Logging", nullptr, &S::Logging, Read::Always},
    {"Debug", "KeyEnabled", nullptr, &S::KeyEnabled, Read::Always},
    {"Debug", "NoSteerAid", nullptr, &S::NoSteerAid, Read::Always},
    {"Debug", "NoVarProj", nullptr, &S::NoVarProj, Read::Always},
    {"Sound", "SoundEnable", nullptr, &S::SoundEnable, Read::Always},
    {"Sound", "MusicEnable", nullptr, &S::MusicEnable, Read::Always},
    {"Sound", "QuadroOut", nullptr, &S::QuadroOut, Read::Always},
    {"Sound", "SampleRate", &S::SampleRate, nullptr, Read::Always},
};

// The values the dialogs offer for each list and option. Anything else in
// the file (edited by hand, or cut short) reads as the default, so that no
// dialog shows it or writes it back.
struct IntRange {
  int SetupSettingsRecord::*field;
  // Both bounds are allowed values.
  int lo, hi;
};
// The ranges must match the lists the dialogs fill: three grass entries give 0 to 2, while the
// back buffers count from 1 to 3.
const IntRange kIntRanges[] = {
    {&S::TexRes, 0, 2},           {&S::EnvMode, 0, 3},     {&S::ViewDist, 0, 3},
    {&S::GrassDetail, 0, 2},      {&S::CarShadow3D, 0, 2}, {&S::AntiAlias, 0, 2},
    {&S::AnisotropicFilter, 0, 2}, {&S::UseSwapMode, 0, 3}, {&S::UseBackBuffers, 1, 3},
    {&S::UseInterval, 0, 2},
    // The rates a sound device plays; the game reads the key with the same
    // range (the two programs share no code but the platform layer).
    {&S::SampleRate, 22050, 192000},
};

// A list value out of range goes back to its default, since the nearest entry would be an
// arbitrary choice; AmbientLight is a scale and is clamped, so 150 becomes 100.
void CheckRanges(const SetupSettingsRecord& defaults) {
  S& s = SetupSettings;
  for (const IntRange& r : kIntRanges)
    if (s.*r.field < r.lo || s.*r.field > r.hi) s.*r.field = defaults.*r.field;
  if (s.AmbientLight < 0) s.AmbientLight = 0;
  if (s.AmbientLight > 100) s.AmbientLight = 100;
  // The window width as its edit box takes it: none gives the default, and
  // no wider than the desktop.
  if (s.WinXres <= 0) s.WinXres = defaults.WinXres;
  // The minimum is taken while the width is unsigned, so a huge value cannot turn negative in the
  // cast. A desktop width of 0 sets no limit.
  const int desktop = static_cast<int>(std::min<UINT>(AdapterInfo.desktopWidth, INT_MAX));
  if (desktop > 0 && s.WinXres > desktop) s.WinXres = desktop;
}

// The field's present value is the fallback, so a key absent from the file leaves the field
// unchanged.
int ReadInt(const KeyEntry& k, int current, const std::string& path) {
  return static_cast<int>(GetPrivateProfileIntA(k.section, k.key, current, path.c_str()));
}

void ReadKey(const KeyEntry& k, const std::string& path) {
  S& s = SetupSettings;
  if (k.intField) {
    s.*k.intField = ReadInt(k, s.*k.intField, path);
  } else if (k.boolField) {
    // Any number but 0 counts as true.
    s.*k.boolField = ReadInt(k, s.*k.boolField ? 1 : 0, path) != 0;
  } else {
    // Inverted both ways: the fallback for a windowed setting is 0, and FullScreen=1 in the file
    // makes Windowed false.
    s.Windowed = ReadInt(k, s.Windowed ? 0 : 1, path) == 0;
  }
}

// Squared distance of one axis in unsigned 64 bits. A difference is at most 2^31 plus a mode's
// width; capping it at three billion keeps the sum of two squares and the format term below 2^64
// while every real mode keeps its true distance.
std::uint64_t AxisDistance(int want, UINT have) {
  // Both sides are widened before the subtraction, so it neither overflows nor wraps when the mode
  // is larger than the wanted size.
  std::int64_t d = static_cast<std::int64_t>(want) - static_cast<std::int64_t>(have);
  if (d < 0) d = -d;
  const std::uint64_t u = d > 3000000000 ? 3000000000u : static_cast<std::uint64_t>(d);
  return u * u;
}

// Picks the listed mode with the smallest sum of squared differences. For a wanted 1000x700,
// 1024x768 scores 576 + 4624 = 5200 and 800x600 scores 40000 + 10000 = 50000, so the first is
// taken. A differing format adds only 1, as much as one pixel on one axis, so it decides little
// more than ties in size.
void SnapToListedMode() {
  S& s = SetupSettings;
  DisplayModeListRecord& list = DisplayModeList;
  int best = -1;
  std::uint64_t bestDistance = 0;
  for (int i = 0; i < list.count; ++i) {
    const DisplayModeEntry& e = list.entries[i];
    const std::uint64_t d = (s.ColorMode != static_cast<int>(e.format) ? 1u : 0u) + AxisDistance(s.Yres, e.height) +
                            AxisDistance(s.Xres, e.width);
    // "<=": of equal distances the later entry wins.
    if (best < 0 || d <= bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  // With an empty list the settings and the selection stay as they are.
  if (best < 0) return;
  const DisplayModeEntry& e = list.entries[best];
  // Size and format are taken over together with the index, so the settings and the selected list
  // entry name the same mode.
  s.Xres = static_cast<int>(e.width);
  s.Yres = static_cast<int>(e.height);
  s.ColorMode = static_cast<int>(e.format);
  list.selected = best;
}

}  // namespace

// Takes effect at the next EnumerateAdapterModes; null brings Direct3DCreate9 back.
void SetDirect3DCreator(Direct3DCreator creator) { gCreator = creator; }

// Each id is padded to at least four hex digits: vendor 0x12AB with device 0x34 gives
// "0x12ab0034". ReadSetupConfig compares the text without regard to case.
std::string SetupAdapterIdText(DWORD vendorId, DWORD deviceId) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%04x%04x", static_cast<unsigned>(vendorId), static_cast<unsigned>(deviceId));
  return text;
}

// The file belongs to the current folder. The full path is needed because the Windows profile
// functions look for a bare file name in the Windows directory.
std::string SetupFilePath(const char* name) {
  char cwd[4096];
  if (!GetCurrentDirectoryA(sizeof cwd, cwd)) return name;
  return std::string(cwd) + "\\" + name;
}

// Fills AdapterInfo and DisplayModeList for adapter 0. It fails if Direct3D is missing, if one of
// the three queries fails or if no mode is left after filtering.
bool EnumerateAdapterModes() {
  IDirect3D9* d3d = (gCreator ? gCreator : Direct3DCreate9)(D3D_SDK_VERSION);
  if (!d3d) return false;
  D3DADAPTER_IDENTIFIER9 id{};
  D3DCAPS9 caps{};
  D3DDISPLAYMODE desktop{};
  // The interface is released on this failure path as well as after the enumeration.
  if (d3d->GetAdapterIdentifier(0, 0, &id) != D3D_OK || d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) != D3D_OK ||
      d3d->GetAdapterDisplayMode(0, &desktop) != D3D_OK) {
    d3d->Release();
    return false;
  }
  AdapterInfoRecord& a = AdapterInfo;
  // One byte is kept back for the terminator, so a description that fills the whole field still
  // ends.
  std::memcpy(a.description, id.Description, sizeof a.description - 1);
  a.description[sizeof a.description - 1] = '\0';
  a.vendorId = id.VendorId;
  a.deviceId = id.DeviceId;
  a.desktopWidth = desktop.Width;

  DisplayModeListRecord& list = DisplayModeList;
  list.count = 0;
  list.selected = 0;
  const UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  // The limit applies to the modes kept, so skipped and repeated ones use up no room.
  for (UINT i = 0; i < count && list.count < kMaxDisplayModes; ++i) {
    D3DDISPLAYMODE m{};
    // A mode that cannot be read is skipped and does not end the enumeration.
    if (d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m) != D3D_OK) continue;
    if (m.Width < static_cast<UINT>(kMinModeWidth)) continue;
    bool seen = false;
    for (int j = 0; j < list.count && !seen; ++j) {
      const DisplayModeEntry& e = list.entries[j];
      seen = e.width == m.Width && e.height == m.Height && e.format == m.Format;
    }
    if (seen) continue;  // the same size at another refresh rate
    list.entries[list.count++] = DisplayModeEntry{m.Width, m.Height, m.Format};
  }
  d3d->Release();
  if (list.count == 0) return false;

  // Insertion sort by area: entries of equal area keep the adapter's order. The key is 64-bit so
  // that no mode size can overflow it.
  auto key = [](const DisplayModeEntry& e) { return static_cast<std::uint64_t>(e.width) * e.height; };
  // Example: 1280x720 has 921600 pixels and 1024x768 has 786432, so the second is moved in front
  // although it is taller.
  for (int i = 1; i < list.count; ++i) {
    DisplayModeEntry e = list.entries[i];
    int j = i - 1;
    // Strictly greater: with ">=" entries of equal area would change places.
    while (j >= 0 && key(list.entries[j]) > key(e)) {
      list.entries[j + 1] = list.entries[j];
      --j;
    }
    list.entries[j + 1] = e;
  }
  return true;
}

void ReadSetupConfig(bool defaultsOnly) {
  S& s = SetupSettings;
  // KeyEnabled survives the reset, so the Defaults button keeps the loaded value, and it is also
  // the fallback when the file lacks the key.
  const bool keyEnabled = s.KeyEnabled;
  s = SetupSettingsRecord{};
  s.KeyEnabled = keyEnabled;
  // Two adapter vendors start with 1, the "DYNAMIC" entry, all others with 0. This is set before
  // the file is read, so that a stored value can replace it.
  s.AnisotropicFilter = (AdapterInfo.vendorId == 0x1002 || AdapterInfo.vendorId == 0x10DE) ? 1 : 0;

  if (!defaultsOnly) {
    const std::string path = SetupFilePath("Config.ini");
    char stored[48];
    GetPrivateProfileStringA("Resolution", "DeviceID", "???", stored, sizeof stored, path.c_str());
    const bool sameAdapter =
        plat::EqualsNoCase(stored, SetupAdapterIdText(AdapterInfo.vendorId, AdapterInfo.deviceId));
    // Copied before any key is read, because CheckRanges needs the untouched defaults, the
    // adapter's own filter value among them.
    const SetupSettingsRecord defaults = s;
    // On a different adapter resolution and quality keep their defaults, while the sound, video
    // and debug keys are still taken from the file.
    for (const KeyEntry& k : kReadKeys)
      if (k.read == Read::Always || sameAdapter) ReadKey(k, path);
    CheckRanges(defaults);
  }
  // Runs for the defaults as well, since the default resolution need not be one the adapter lists.
  SnapToListedMode();
}

bool WriteSetupConfig() {
  const std::string path = SetupFilePath("Config.ini");
  const S& s = SetupSettings;
  bool ok = WritePrivateProfileStringA("Resolution", "DeviceID",
                                       SetupAdapterIdText(AdapterInfo.vendorId, AdapterInfo.deviceId).c_str(),
                                       path.c_str()) != 0;
  // Each call replaces a single key, so keys that are not in the table, such as NewDriveModel,
  // keep what the file holds.
  for (const KeyEntry& k : kWriteKeys) {
    int v;
    if (k.intField) v = s.*k.intField;
    else if (k.boolField) v = s.*k.boolField ? 1 : 0;
    else v = s.Windowed ? 0 : 1;
    const std::string text = std::to_string(v);
    // ok stands on the right so that the write is tried for every key even after one has failed; a
    // single failure still makes the result false.
    ok = WritePrivateProfileStringA(k.section, k.key, text.c_str(), path.c_str()) != 0 && ok;
  }
  return ok;
}
