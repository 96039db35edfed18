// Fuzz target: any bytes as an INI file, read and written through the
// profile functions, and as the game's own INI files: Config.ini,
// SampleVolumes.ini, the album-id file, an album's song-id file and CtrlMappings.ini. Nothing
// may crash, overrun or hang; a written key must read back. It works in a
// folder of its own: give the corpus as an absolute path.
#include "FuzzScratch.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "input/Controllers.h"
#include "platform/Path.h"
#include "platform/Profile.h"
#include "sound/SoundtrackScan.h"
#include "system/Config.h"
#include "system/main/mainX.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const std::string& Dir() {
  static const std::string dir = FuzzScratchDir("ini");
  return dir;
}

bool Setup() {
  std::filesystem::create_directories(Dir() + "/MyMusic/Album");
  std::filesystem::current_path(Dir());
  // A sound file in the album, so that the scan goes on to read the song-id
  // file (an empty album returns before it).
  if (std::FILE* f = plat::OpenFile("MyMusic/Album/Song.mp3", "wb")) std::fclose(f);
  InitControllers();
  return true;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = plat::OpenFile(path, "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  (void)ready;
  const std::string file = Dir() + "/fuzz.ini";
  Write(file, data, size);
  char buffer[256];
  GetPrivateProfileStringA("Settings", "Xres", "d", buffer, sizeof buffer, file.c_str());
  GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, file.c_str());  // the section names
  GetPrivateProfileStringA("Settings", nullptr, "", buffer, sizeof buffer, file.c_str());  // its keys
  GetPrivateProfileIntA("Settings", "Yres", 5, file.c_str());
  // A section and key of the input's first bytes, written and read back.
  std::string section = size > 2 ? std::string(reinterpret_cast<const char*>(data), 2) : "S";
  for (char& c : section)
    if (c == '\0' || c == '\n' || c == '\r' || c == ']' || c == '=') c = 'x';
  if (WritePrivateProfileStringA(section.c_str(), "k", "wert", file.c_str())) {
    GetPrivateProfileStringA(section.c_str(), "k", "", buffer, sizeof buffer, file.c_str());
    if (section.find_first_of(" \t;[") == std::string::npos && std::strcmp(buffer, "wert") != 0) __builtin_trap();
  }
  WritePrivateProfileStringA("Settings", "Xres", nullptr, file.c_str());  // delete a key
  WritePrivateProfileStringA("Settings", nullptr, nullptr, file.c_str());  // and a section

  Write(Dir() + "/Config.ini", data, size);
  ConfigReaderForAdapter(Dir() + "/Config.ini", "Fuzz Adapter", true);
  Write("SampleVolumes.ini", data, size);
  SampleVolumesReader();
  Write("MyMusic/Album_SongUid_DB.ini", data, size);
  Write("MyMusic/AlbUid_DB.ini", data, size);
  VGK::CQ_NDDataSet ds;
  VGK::CQ_NDTabelle& table = VGK::TableMapAt(ds, kSoundtrackTable);
  table.TableId = kSoundtrackTable;
  ScanAlbumFolder(table, "Album");
  Write("CtrlMappings.ini", data, size);
  for (int port = 0; port < 4; ++port) LoadControllerMapping(port);
  return 0;
}
