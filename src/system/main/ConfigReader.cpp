/*
 * Fills the global ConfigSettings and SampleVolumes records from Config.ini and SampleVolumes.ini
 * in the current directory. ConfigReader identifies the default display adapter and hands its id
 * text to ConfigReaderForAdapter, which takes the display settings from the file only when the
 * stored DeviceID matches that text; sound, video and debug settings are read there in either
 * case. Depending on the key, a value out of range is replaced by a default or moved to the
 * nearest bound. The sizes are settled in a fixed order, because later ones default to or derive
 * from earlier ones.
 */
#include "graphics/GraphicsDevice.h"
#include "platform/D3D9.h"
#include "platform/Path.h"
#include "platform/Profile.h"
#include "system/Config.h"
#include "system/Log.h"
#include "system/main/mainX.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The profile function returns an unsigned number; the cast brings negative values back, so a
// default of -1 comes out as -1 again when the key is missing.
int ReadInt(const char* section, const char* key, int def, const std::string& path) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, path.c_str()));
}

std::uint8_t ReadBool(const char* section, const char* key, int def, const std::string& path) {
  return ReadInt(section, key, def, path) != 0 ? 1 : 0;
}

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Values the setup tool never writes (a file edited by hand or damaged) read
// as the key's default, with a log line naming the key, as the setup tool
// reads them (it keeps its own copy of these ranges: the two programs share
// no code but the platform layer). Sizes outside these would make the window
// and the device fail in ways that are hard to read.
constexpr int kMinSize = 160;
constexpr int kMaxSize = 16384;
constexpr int kMinTexRes = 0;
constexpr int kMaxTexRes = 2;
// Below this the sound system would switch the sound off; above it no device
// plays.
constexpr int kMinSampleRate = 22050;
constexpr int kMaxSampleRate = 192000;

int InRangeOrDefault(const char* key, int v, int lo, int hi, int def) {
  if (v >= lo && v <= hi) return v;
  DebugWrite(kStyleGeneral, "ConfigReader: Config.ini: " + std::string(key) + " " + std::to_string(v) + " is not in " +
                                std::to_string(lo) + ".." + std::to_string(hi) + ", " + std::to_string(def) + " used\n");
  return def;
}

// The Windows profile functions look for a bare file name in the Windows directory, so the current
// directory is put in front.
std::string SampleVolumesPath() {
  char cwd[4096];
  if (!GetCurrentDirectoryA(sizeof cwd, cwd)) return "SampleVolumes.ini";
  return std::string(cwd) + "\\SampleVolumes.ini";
}

}  // namespace

std::string AdapterIdText(DWORD vendorId, DWORD deviceId) {
  char text[32];
  // The 4 is a minimum width: the ids 0x1234 and 0xab give 0x123400ab. Two ids of eight digits
  // still fit the buffer.
  std::snprintf(text, sizeof text, "0x%04x%04x", static_cast<unsigned>(vendorId), static_cast<unsigned>(deviceId));
  return text;
}

void SampleVolumesReader() {
  const std::string path = SampleVolumesPath();
  // Percent read as an unsigned number, not clamped.
  auto factor = [&](const char* section, const char* key, int def) {
    return static_cast<float>(GetPrivateProfileIntA(section, key, def, path.c_str())) * 0.01f;
  };
  SampleVolumesRecord& v = SampleVolumes;
  v.KollAutoLandschaft = factor("Volumes", "KollAutoLandschaft", 100);
  v.FahrGeraeusch = factor("Volumes", "FahrGeraeusch", 40);
  v.LastGeraeusch = factor("Volumes", "LastGeraeusch", 50);
  v.ReifenQuietschen = factor("Volumes", "ReifenQuietschen", 75);
  v.SpielerMotor = factor("Volumes", "SpielerMotor", 30);
  v.GegnerMotor = factor("Volumes", "GegnerMotor", 20);
  v.PyloneKicksound = factor("Volumes", "PyloneKicksound", 100);
  v.PyloneBouncing = factor("Volumes", "PyloneBouncing", 100);
  v.KollAutoAuto = factor("Volumes", "KollAutoAuto", 100);
  v.Explosion = factor("Volumes", "Explosion", 100);
  v.Sirene = factor("Volumes", "Sirene", 50);
  v.LastGerThreshold = factor("LastGer", "Threshold", 30);
  v.LastGerCurve = factor("LastGer", "Curve", 30);
  v.LastGerApVol = factor("LastGer", "ApVol", 150);
  v.SaugThreshold = factor("Saug", "Threshold", 50);
  v.SaugCurve = factor("Saug", "Curve", 200);
  v.SaugVol = factor("Saug", "Vol", 100);
}

// When the adapter does not match, the display fields keep what they held before the call, yet the
// other sections are still read and WinYres is still derived from the WinXres held.
bool ConfigReaderForAdapter(const std::string& path, const char* adapterText, bool adapterValid) {
  ConfigSettingsRecord& c = ConfigSettings;
  char deviceId[48];
  // The default cannot equal a text made by AdapterIdText, so a missing DeviceID counts as no
  // match.
  GetPrivateProfileStringA("Resolution", "DeviceID", "???", deviceId, sizeof deviceId, path.c_str());
  const bool result = adapterValid && adapterText && plat::EqualsNoCase(adapterText, deviceId);

  if (result) {
    const char* r = "Resolution";
    c.Xres = ReadInt(r, "Xres", 800, path);
    c.Yres = ReadInt(r, "Yres", 600, path);
    // The two sizes are one display mode: when either is out of range both
    // take the default, so that the picture keeps its shape.
    const bool xFits = InRangeOrDefault("Xres", c.Xres, kMinSize, kMaxSize, 800) == c.Xres;
    const bool yFits = InRangeOrDefault("Yres", c.Yres, kMinSize, kMaxSize, 600) == c.Yres;
    // Both checks have run by now, so each bad size has its own log line. They detect a
    // replacement by comparing with the value read, which works because the defaults lie inside
    // the range. A file with 1920 by 50 ends up as 800 by 600.
    if (!xFits || !yFits) {
      c.Xres = 800;
      c.Yres = 600;
    }
    c.ColorMode = ReadInt(r, "ColorMode", 22, path);
    c.TexRes = InRangeOrDefault("TexRes", ReadInt(r, "TexRes", 2, path), kMinTexRes, kMaxTexRes, 2);
    c.EnvMode = Clamp(ReadInt(r, "EnvMode", 1, path), 0, 3);
    // 64-bit so that a huge value cannot overflow the subtraction.
    const std::int64_t far = 3 - static_cast<std::int64_t>(ReadInt(r, "ViewDist", 0, path));
    // The scale is turned round: ViewDist 0 gives 3, stored as level 2 with ExtraFarView set; 1
    // gives level 2 without it, 2 gives level 1, and 3 or more gives level 0.
    c.ViewDistLevel = static_cast<int>(std::clamp<std::int64_t>(far, 0, 2));
    c.ExtraFarView = far > 2 ? 1 : 0;
    c.GrassDetail = Clamp(ReadInt(r, "GrassDetail", 2, path), 0, 5);
    c.CarShadow3D = Clamp(ReadInt(r, "CarShadow3D", 1, path), 0, 2);
    // Xres is settled by now, so it can serve as the default here.
    c.WinXres = InRangeOrDefault("WinXres", ReadInt(r, "WinXres", c.Xres, path), kMinSize, kMaxSize, c.Xres);
    c.Windowed = ReadInt(r, "FullScreen", 1, path) == 0 ? 1 : 0;
    // Windowed has to be set first because it picks the key.
    c.Wide = ReadBool(r, c.Windowed ? "WideWindow" : "WideScreen", 0, path);
    c.SquarePixels = ReadBool(r, "SquarePixels", 0, path);
    c.AntiAlias = ReadInt(r, "AntiAlias", 0, path);
    c.BlitButFlip = ReadBool(r, "BlitButFlip", 0, path);
    c.AnisotropicFilter = ReadInt(r, "AnisotropicFilter", -1, path);
    c.UseSwapMode = ReadInt(r, "UseSwapMode", 0, path);
    c.UseBackBuffers = ReadInt(r, "UseBackBuffers", 1, path);
    c.UseInterval = ReadInt(r, "UseInterval", 1, path);
    const float ambient = static_cast<float>(ReadInt(r, "AmbientLight", 24, path)) * 0.01f;
    c.AmbientLight = std::min(std::max(ambient, 0.0f), 1.0f);
  }

  c.DoCenterWindow = ReadBool("Resolution", "DoCenterWindow", 1, path);
  c.QuadroOut = ReadBool("Sound", "QuadroOut", 0, path);
  c.SampleRate =
      InRangeOrDefault("SampleRate", ReadInt("Sound", "SampleRate", 48000, path), kMinSampleRate, kMaxSampleRate, 48000);
  c.SoundEnable = ReadBool("Sound", "SoundEnable", 1, path);
  c.MusicEnable = ReadBool("Sound", "MusicEnable", 1, path);
  c.PlayVideos = ReadBool("Videos", "PlayVideos", 1, path);
  c.WMV8 = ReadBool("Videos", "WMV8", 0, path);
  c.KeyEnabled = ReadBool("Debug", "KeyEnabled", 0, path);
  const int logging = ReadInt("Debug", "Logging", 0, path);
  // 2 sets both Logging and LoggingFull; other non-zero values set Logging alone.
  c.Logging = logging != 0 ? 1 : 0;
  c.LoggingFull = logging == 2 ? 1 : 0;
  c.NoSteerAid = ReadBool("Debug", "NoSteerAid", 0, path);
  c.NoVarProj = ReadBool("Debug", "NoVarProj", 0, path);
  SampleVolumesReader();

  // Integer division rounds down: a width of 1280 gives 720 at 16:9 and 960 at 4:3. The product is
  // formed in 64 bits so that a large width cannot overflow.
  c.WinYres = static_cast<int>(c.Wide ? static_cast<std::int64_t>(c.WinXres) * 9 / 16
                                      : static_cast<std::int64_t>(c.WinXres) * 3 / 4);
  if (c.Windowed) {
    // In a window the picture takes the window's size, so the mode read above gives way to it.
    c.Xres = c.WinXres;
    c.Yres = c.WinYres;
  }
  return result;
}

bool ConfigReader() {
  char cwd[4096];
  std::string path = GetCurrentDirectoryA(sizeof cwd, cwd) ? std::string(cwd) + "\\Config.ini" : "Config.ini";
  QueryVideoMemory();

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  // Without Direct3D the files are not read and both records stay as they were.
  if (!d3d) {
    DebugWrite(kStyleGeneral, "ConfigReader: no Direct3D object\n");
    return false;
  }
  // Zeroed so that a failed query still gives a defined text; valid is then false and rules out a
  // match whatever the file holds.
  D3DADAPTER_IDENTIFIER9 id{};
  const bool valid = SUCCEEDED(d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id));
  d3d->Release();
  const std::string adapter = AdapterIdText(id.VendorId, id.DeviceId);
  return ConfigReaderForAdapter(path, adapter.c_str(), valid);
}
