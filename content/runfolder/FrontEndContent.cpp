#include "runfolder/Content.h"
#include "frontend/FrontEndData.h"
#include "frontend/MenuTemplate.h"

#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_SampleProject.h"

#include "graphics/StdStuffContent.h"
#include "graphics/TgaFile.h"
#include "platform/media/MediaWriter.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace content {

namespace {

// The base letter of the umlauts and sharp s, drawn with two dots above.
unsigned char UmlautBase(unsigned char c) {
  switch (c) {
    case 0xE4: return 'a';
    case 0xF6: return 'o';
    case 0xFC: return 'u';
    case 0xC4: return 'A';
    case 0xD6: return 'O';
    case 0xDC: return 'U';
    default: return 0;
  }
}

// The menu's font: bands of 16 x 20 pixels for the characters 32 to 255 (so
// German texts keep their umlauts), the sample block font drawn three times
// as large in white on transparent.
bool WriteMenuFont(const std::filesystem::path& path) {
  constexpr std::uint32_t kBandW = 16, kBandH = 20, kBands = 224;
  std::vector<std::uint32_t> font(kBandW * kBandH * kBands, 0x00FFFFFFu);
  auto ink = [&](std::uint32_t band, int x, int y) {
    if (x >= 0 && y >= 0 && x < static_cast<int>(kBandW) && y < static_cast<int>(kBandH))
      font[(band * kBandH + static_cast<std::uint32_t>(y)) * kBandW + static_cast<std::uint32_t>(x)] = 0xFFFFFFFFu;
  };
  for (int ch = 33; ch < 256; ++ch) {
    const std::uint32_t band = static_cast<std::uint32_t>(ch - 32);
    const unsigned char base = UmlautBase(static_cast<unsigned char>(ch));
    const unsigned char drawn = base ? base : static_cast<unsigned char>(ch == 0xDF ? 'B' : ch);
    const int top = base ? 5 : 2;
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col) {
        if (!SampleGlyphInk(drawn, col, row)) continue;
        for (int dy = 0; dy < 3; ++dy)
          for (int dx = 0; dx < 3; ++dx) ink(band, 1 + col * 3 + dx, top + row * 3 + dy);
      }
    if (base)
      for (int dy = 1; dy < 3; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          ink(band, 1 + dx, dy);
          ink(band, 8 + dx, dy);
        }
  }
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
  ok = plat::media::WriteTestVideo((daten / "Videos" / "film.avi").string(), 2.0, 160, 120, 25) && ok;
  return ok;
}

}  // namespace content
