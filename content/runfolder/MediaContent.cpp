/*
 * Creates the album and video folders, then fills them with generated tones and a test video.
 * Without the folders it stops at once; after that a failure is printed and remembered, and the
 * remaining files are still written.
 */
#include "runfolder/Content.h"

#include "platform/media/MediaWriter.h"
#include "sound/SampleContent.h"

#include <cstdio>
#include <filesystem>

namespace content {

bool WriteMediaContent(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path album = fs::path(folder) / "MyMusic" / "Sample Album";
  fs::create_directories(album, ec);
  fs::create_directories(fs::path(folder) / "Videos", ec);
  if (ec) return false;
  bool ok = WriteSampleContent(folder);
  const struct {
    const char* name;
    double frequency;
  } songs[] = {{"01 Low Tone.ogg", 220.0}, {"02 Middle Tone.ogg", 440.0}, {"03 High Tone.wav", 880.0}};
  // Each song lasts three seconds at its own pitch. The error text is new for each turn, so a
  // message cannot carry over to the next song.
  for (const auto& s : songs) {
    std::string error;
    if (!plat::media::WriteToneSong((album / s.name).string(), 3.0, s.frequency, 44100, &error)) {
      std::fprintf(stderr, "makecontent: %s: %s\n", s.name, error.c_str());
      ok = false;
    }
  }
  std::string error;
  if (!plat::media::WriteTestVideo((fs::path(folder) / "Videos" / "Intro.wmv").string(), 3.0, 320, 240, 25, 440,
                                   &error)) {
    std::fprintf(stderr, "makecontent: Intro.wmv: %s\n", error.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace content
