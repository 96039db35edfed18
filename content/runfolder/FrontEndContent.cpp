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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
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

// The main menu's logo: the game's name in the menu's typeface, large, white
// with a dark shadow, over the sample project's gradient tile (read back from
// the file that wrote it).
bool WriteMenuLogo(const std::filesystem::path& path) {
  const std::string file = path.string();
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TgaImage logo;
  if (!ParseTga(bytes.data(), bytes.size(), &logo, file.c_str())) return false;
  FontRaster raster;
  std::string error;
  if (!raster.Open(kSampleFontPath, 46, &error)) {
    std::fprintf(stderr, "makecontent: logo: %s\n", error.c_str());
    return false;
  }
  const char* name = "M42";
  std::vector<RasterGlyph> glyphs;
  int width = 0, left = 0;
  for (const char* c = name; *c; ++c) {
    glyphs.push_back(raster.Glyph(static_cast<unsigned char>(*c)));
    if (c == name) left = glyphs.back().Left;
    width += c[1] ? glyphs.back().Advance : glyphs.back().Left + glyphs.back().Width;
  }
  width -= left;
  // Capitals and digits have no descent: the ink stands centred on the tile.
  const int capTop = glyphs.empty() ? 0 : glyphs.front().Top;
  const int baseline = (static_cast<int>(logo.Height) + capTop) / 2;
  auto blend = [&logo](int x, int y, std::uint32_t colour, std::uint8_t cover) {
    if (x < 0 || y < 0 || x >= static_cast<int>(logo.Width) || y >= static_cast<int>(logo.Height)) return;
    std::uint32_t& p = logo.Pixels[static_cast<std::size_t>(y) * logo.Width + static_cast<std::size_t>(x)];
    std::uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) {
      const std::uint32_t a = (p >> s) & 0xFF, b = (colour >> s) & 0xFF;
      out |= ((a * (255u - cover) + b * cover + 127u) / 255u) << s;
    }
    p = out;
  };
  for (const auto& [offset, colour] : {std::pair{3, 0x402010u}, std::pair{0, 0xFFFFFFu}}) {
    int pen = (static_cast<int>(logo.Width) - width) / 2 - left;
    for (const RasterGlyph& g : glyphs) {
      for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x)
          blend(pen + g.Left + x + offset, baseline - g.Top + y + offset, colour,
                g.Coverage[static_cast<std::size_t>(y) * g.Width + x]);
      pen += g.Advance;
    }
  }
  return WriteWholeFile(file, EncodeTga32(logo.Width, logo.Height, logo.Pixels.data(), 8));
}

// The mouse pointer: a white arrow with a black rim on transparent, its tip
// at the top left corner, smoothed by 4 x 4 samples a pixel.
bool WriteMousePointer(const std::filesystem::path& path) {
  constexpr int kW = 16, kH = 24, kSamples = 4;
  static constexpr float kArrow[][2] = {{0.5f, 0.5f}, {0.5f, 19.0f}, {4.8f, 15.0f}, {7.8f, 22.6f},
                                        {11.6f, 21.0f}, {8.7f, 14.0f}, {14.2f, 14.0f}};
  constexpr int kCorners = static_cast<int>(sizeof kArrow / sizeof kArrow[0]);
  auto inside = [&](float x, float y) {
    bool in = false;
    for (int i = 0, j = kCorners - 1; i < kCorners; j = i++) {
      const float yi = kArrow[i][1], yj = kArrow[j][1];
      if ((yi > y) != (yj > y) && x < kArrow[j][0] + (kArrow[i][0] - kArrow[j][0]) * (y - yj) / (yi - yj)) in = !in;
    }
    return in;
  };
  auto rimDistance = [&](float x, float y) {
    float best = 1e9f;
    for (int i = 0, j = kCorners - 1; i < kCorners; j = i++) {
      const float ax = kArrow[j][0], ay = kArrow[j][1], dx = kArrow[i][0] - ax, dy = kArrow[i][1] - ay;
      const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
      const float ex = ax + t * dx - x, ey = ay + t * dy - y;
      best = std::min(best, ex * ex + ey * ey);
    }
    return std::sqrt(best);
  };
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kW) * kH, 0u);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int cover = 0, white = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const float fx = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples;
          const float fy = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples;
          if (!inside(fx, fy)) continue;
          ++cover;
          if (rimDistance(fx, fy) > 1.0f) ++white;
        }
      if (cover == 0) continue;
      const std::uint32_t a = static_cast<std::uint32_t>(cover * 255 / (kSamples * kSamples));
      const std::uint32_t v = static_cast<std::uint32_t>(white * 255 / cover);
      px[static_cast<std::size_t>(y) * kW + x] = a << 24 | v << 16 | v << 8 | v;
    }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return WriteWholeFile(path.string(), EncodeTga32(kW, kH, px.data(), 8));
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
  ok = WriteMenuLogo(daten / "Bilder" / "logo.tga") && ok;
  ok = WriteMousePointer(daten / "Bilder" / "zeiger.tga") && ok;
  ok = WriteMenuFont(daten / "Fonts" / "menue.fnt") && ok;
  ok = WriteMenuSounds((daten / "Sounds").string()) && ok;
  // Stand-ins of the intro film and the menu background until the content
  // builder films the sample world over them.
  ok = plat::media::WriteTestVideo((daten / "Videos" / "film.avi").string(), 2.0, 160, 120, 25) && ok;
  ok = WriteMenuBackgroundStandIn(folder) && ok;
  return ok;
}

}  // namespace content
