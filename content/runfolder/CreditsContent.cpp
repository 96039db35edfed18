/*
 * Writes the credits page in two languages into the folder "Texte", the German one from
 * SampleCreditsPage and the English one from the text below.
 */
#include "runfolder/Content.h"

#include "race/TextPage.h"

#include <filesystem>
#include <fstream>

namespace content {

namespace {

// The same page for an English-speaking player: the same markup, line for line.
std::string EnglishCreditsPage() {
  return "[size=40][color=FFC020]M42\r\n"
         "[size=20][color=]\r\n"
         "[u]Programming[/u]\r\n"
         "[size=24]Engine, physics, graphics\r\n"
         "[size=20]\r\n"
         "[u][color=40C0FF]Tracks and cars[/u]\r\n"
         "[color=]All content made by program code\r\n"
         "\r\n"
         "[size=16][color=A0A0A0]Many thanks to all testers\r\n"
         "[size=32][color=FF0000]The End";
}

bool WritePage(const std::filesystem::path& file, const std::string& page) {
  // Binary mode keeps each "\r\n" as it stands; text mode on Windows would make "\r\r\n" of it.
  std::ofstream out(file, std::ios::binary);
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool WriteCreditsContent(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(folder) / "Texte", ec);
  const bool german = WritePage(fs::path(folder) / "Texte" / "Credits.txt", SampleCreditsPage());
  // The page is written before german is tested, so a failed German page does not stop the English
  // one.
  return WritePage(fs::path(folder) / "Texte" / kEnglishCreditsFile, EnglishCreditsPage()) && german;
}

}  // namespace content
