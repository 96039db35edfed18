#include "runfolder/Content.h"

#include "platform/D3D9.h"
#include "platform/Profile.h"
#include "system/main/mainX.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace content {

namespace {

bool Put(const std::string& file, const char* section, const char* key, const std::string& value) {
  return WritePrivateProfileStringA(section, key, value.c_str(), file.c_str()) != 0;
}

}  // namespace

bool WriteBaseContent(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const char* sub : {"FrontEnd", "Logos", "stdstuff", "stdstuff/tachos", "ScreenShots", "ReplayRec", "Replays",
                          "MyMusic", "Scenarios", "Sounds"}) {
    fs::create_directories(fs::path(folder) / sub, ec);
    if (ec) return false;
  }

  DWORD vendor = 0, device = 0;
  if (!plat::QueryAdapterIds(&vendor, &device, nullptr, 0)) vendor = device = 0;
  // A Config.ini that is there already is the user's (edited by hand or by
  // the setup tool): it stays. Only a missing one is written.
  const std::string config = folder + "/Config.ini";
  const bool writeConfig = !fs::exists(config, ec);
  bool ok = true;
  if (writeConfig) {
    ok &= Put(config, "Resolution", "DeviceID", AdapterIdText(vendor, device));
    // Without a graphics card the processor draws every pixel, and a race
    // frame's cost follows the pixel count: 640 x 480, the smallest of the
    // sizes the setup tool always offers, draws a race frame in about three
    // quarters of the time of 800 x 600 (near 28 frames a second against 22
    // to 25 on a busy machine), and the heads-up display stays legible at it.
    const char* width = plat::SoftwareRenderer() ? "640" : "800";
    const char* height = plat::SoftwareRenderer() ? "480" : "600";
    ok &= Put(config, "Resolution", "Xres", width);
    ok &= Put(config, "Resolution", "Yres", height);
    ok &= Put(config, "Resolution", "FullScreen", "0");
    ok &= Put(config, "Resolution", "WinXres", width);
    ok &= Put(config, "Resolution", "WideWindow", "0");
    ok &= Put(config, "Resolution", "TexRes", "2");
    ok &= Put(config, "Resolution", "DoCenterWindow", "1");
    if (plat::SoftwareRenderer()) {
      // Without a graphics card every pixel is drawn by the processor: the
      // lowest settings the setup tool offers for what costs most, so that a
      // race runs at a playable frame rate. No car reflections (the scenery
      // drawn again into the environment map's faces), no projected car
      // shadows, no grass, the nearest view distance.
      ok &= Put(config, "Resolution", "EnvMode", "0");
      ok &= Put(config, "Resolution", "CarShadow3D", "0");
      ok &= Put(config, "Resolution", "GrassDetail", "0");
      ok &= Put(config, "Resolution", "ViewDist", "0");
    }
    ok &= Put(config, "Sound", "SoundEnable", "1");
    ok &= Put(config, "Sound", "MusicEnable", "1");
    ok &= Put(config, "Sound", "SampleRate", "48000");
    ok &= Put(config, "Videos", "PlayVideos", "1");
  }

  const std::string volumes = folder + "/SampleVolumes.ini";
  fs::remove(volumes, ec);
  const struct {
    const char* section;
    const char* key;
    int percent;
  } kVolumes[] = {{"Volumes", "KollAutoLandschaft", 100}, {"Volumes", "FahrGeraeusch", 40},
                  {"Volumes", "LastGeraeusch", 50},       {"Volumes", "ReifenQuietschen", 75},
                  {"Volumes", "SpielerMotor", 30},        {"Volumes", "GegnerMotor", 20},
                  {"Volumes", "PyloneKicksound", 100},    {"Volumes", "PyloneBouncing", 100},
                  {"Volumes", "KollAutoAuto", 100},       {"Volumes", "Explosion", 100},
                  {"Volumes", "Sirene", 50},              {"LastGer", "Threshold", 30},
                  {"LastGer", "Curve", 30},               {"LastGer", "ApVol", 150},
                  {"Saug", "Threshold", 50},              {"Saug", "Curve", 200},
                  {"Saug", "Vol", 100}};
  for (const auto& v : kVolumes) ok &= Put(volumes, v.section, v.key, std::to_string(v.percent));

  // The car viewer's list of vinyl logos: empty until there are logos.
  std::ofstream logos(fs::path(folder) / "Logos" / "VinylsLogoList.txt", std::ios::binary);
  logos << "; vinyl logos: name\r\n";
  ok &= static_cast<bool>(logos);
  return ok;
}

}  // namespace content
