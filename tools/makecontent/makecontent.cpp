// Writes a run folder with sample content in the game's own formats, so that
// tests and a first run have something real to load.
//
//   makecontent <folder> [--no-demo-replays] [--no-film]
//
// The demo replays are races run and recorded with the game's own code; the
// intro film and the main menu's background are the sample world drawn by
// the race's own drawing code. Tests that do not show them leave them out to
// stay fast (the film and the background then keep plain stand-ins).
#include "platform/Window.h"
#include "race/DemoReplays.h"
#include "race/WorldPictures.h"
#include "runfolder/Content.h"

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  bool demos = true, film = true, usage = argc < 2;
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--no-demo-replays")
      demos = false;
    else if (flag == "--no-film")
      film = false;
    else
      usage = true;
  }
  if (usage) {
    std::fprintf(stderr, "usage: makecontent <run folder> [--no-demo-replays] [--no-film]\n");
    return 2;
  }
  // Nothing makecontent draws is shown. Without a display it draws on SDL's
  // offscreen driver from the start: left to find a driver itself, SDL tries
  // the display drivers first, and the Wayland client library reports on
  // stderr, as an error, that there is no display to connect to.
  if (!plat::HasDisplay()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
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
  // Last: the demo races and the filmed race load the content written above.
  // The film comes after the demos: a race leaves state behind that steers
  // the next one loaded in the same process, and the demo replays stay the
  // same with and without the film.
  if (demos) ok = ok && content::WriteDemoReplays(folder);
  if (film) ok = ok && content::WriteWorldPictures(folder);
  if (!ok) {
    std::fprintf(stderr, "makecontent: writing the sample content failed\n");
    return 1;
  }
  std::printf("makecontent: sample content written to %s\n", folder.c_str());
  return 0;
}
