// Writes a run folder with sample content in the game's own formats, so that
// tests and a first run have something real to load.
//
//   makecontent <folder> [--no-demo-replays]
//
// The demo replays are races run and recorded with the game's own code; tests
// that do not play them leave them out to stay fast.
#include "race/DemoReplays.h"
#include "runfolder/Content.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  const bool demos = !(argc == 3 && std::string(argv[2]) == "--no-demo-replays");
  if (argc != 2 && demos) {
    std::fprintf(stderr, "usage: makecontent <run folder> [--no-demo-replays]\n");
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
  ok = content::WriteDamageContent(folder) && ok;
  ok = content::WriteRaceSoundContent(folder) && ok;
  ok = content::WriteCreditsContent(folder) && ok;
  // Last: the demo races load the content written above.
  if (demos) ok = ok && content::WriteDemoReplays(folder);
  if (!ok) {
    std::fprintf(stderr, "makecontent: writing the sample content failed\n");
    return 1;
  }
  std::printf("makecontent: sample content written to %s\n", folder.c_str());
  return 0;
}
