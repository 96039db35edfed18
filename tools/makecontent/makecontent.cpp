// Writes a run folder with sample content in the game's own formats, so that
// tests and a first run have something real to load.
//
//   makecontent <folder>
#include "runfolder/Content.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makecontent <run folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "makecontent: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  // The project is written first: it goes through the one tokenizing pass of this process.
  bool ok = content::WriteBaseContent(folder);
  ok = content::WriteFrontEndContent(folder) && ok;
  ok = content::WriteShapeContent(folder) && ok;
  ok = content::WriteTextureContent(folder) && ok;
  ok = content::WriteModelContent(folder) && ok;
  ok = content::WriteMediaContent(folder) && ok;
  ok = content::WriteSetupContent(folder) && ok;
  ok = content::WriteScenarioContent(folder) && ok;
  ok = content::WriteCarContent(folder) && ok;
  ok = content::WriteCrashContent(folder) && ok;
  ok = content::WriteRaceSoundContent(folder) && ok;
  ok = content::WriteCreditsContent(folder) && ok;
  if (!ok) {
    std::fprintf(stderr, "makecontent: writing the sample content failed\n");
    return 1;
  }
  std::printf("makecontent: sample content written to %s\n", folder.c_str());
  return 0;
}
