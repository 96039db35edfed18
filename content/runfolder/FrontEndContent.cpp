#include "runfolder/Content.h"
#include "frontend/FrontEndData.h"
#include "frontend/MenuTemplate.h"

#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_SampleProject.h"

#include "graphics/FontRaster.h"
#include "race/WorldPictures.h"
#include "graphics/StdStuffContent.h"
#include "graphics/TgaFile.h"
#include "platform/media/MediaWriter.h"
#include "sound/SampleContent.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace content {

namespace {

// The menu's font: bands of 20 x 20 pixels for the characters 32 to 255 (so
// German texts keep their umlauts and sharp s), the sample's font rendered
// at 16 pixels in white on transparent.
bool WriteMenuFont(const std::filesystem::path& path) {
  constexpr std::uint32_t kBandW = 20, kBandH = 20, kBands = 224;
  std::vector<std::uint32_t> font;
  if (!RasterBandFont(kSampleFontPath, 16, kBandW, kBandH, &font)) return false;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return WriteWholeFile(path.string(), EncodeTga32(kBandW, kBandH * kBands, font.data(), 8));
}

// The project text: the template expanded, checked by the project reader
// (which takes this program's one tokenizing pass), written as authored.
bool WriteMenuProject(const std::filesystem::path& path) {
  std::string text, error;
  if (!ExpandMenuTemplate(FrontEndMenuTemplate(), text, error)) {
    std::fprintf(stderr, "makecontent: front-end template: %s\n", error.c_str());
    return false;
  }
  VGK::RegisterFrontEndClasses();
  VGK::CQ_Project project;
  if (!project.ReadFromText(text) || project.Objects.empty()) {
    std::fprintf(stderr, "makecontent: the front-end project does not read back\n");
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool WriteFrontEndContent(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The project names its data set "runtime.nds" in its resource folder "Daten".
  const fs::path daten = fs::path(folder) / "FrontEnd" / "Daten";
  fs::create_directories(daten / "Videos", ec);
  if (ec) return false;
  bool ok = WriteMenuProject(fs::path(folder) / "FrontEnd" / "runtime.mnu");
  ok = WriteFrontEndDataSet((daten / "runtime.nds").string()) && ok;
  ok = VGK::WriteSampleProjectPictures(daten.string()) && ok;
  ok = WriteMenuFont(daten / "Fonts" / "menue.fnt") && ok;
  ok = WriteMenuSounds((daten / "Sounds").string()) && ok;
  // Stand-ins of the intro film and the menu background until the content
  // builder films the sample world over them.
  ok = plat::media::WriteTestVideo((daten / "Videos" / "film.avi").string(), 2.0, 160, 120, 25) && ok;
  ok = WriteMenuBackgroundStandIn(folder) && ok;
  return ok;
}

}  // namespace content
