#include "runfolder/Content.h"

#include "race/TextPage.h"

#include <filesystem>
#include <fstream>

namespace content {

bool WriteCreditsContent(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(folder) / "Texte", ec);
  std::ofstream out(fs::path(folder) / "Texte" / "Credits.txt", std::ios::binary);
  const std::string page = SampleCreditsPage();
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  return static_cast<bool>(out);
}

}  // namespace content
