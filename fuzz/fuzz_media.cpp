// Fuzz target: any bytes as a song and as a video file, opened and read to
// the end (bounded) through the platform's audio and video decoders, which
// the music thread and the video player wrap. Nothing may crash, overrun or
// hang.
#include "FuzzScratch.h"
#include "platform/Path.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/VideoDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string& Dir() {
  static const std::string dir = FuzzScratchDir("media");
  return dir;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = plat::OpenFile(path, "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = Dir() + "/fuzz.bin";
  Write(path, data, size);
  {
    plat::media::AudioDecoder audio;
    if (audio.Open(path, plat::media::PcmFormat{44100, 2})) {
      std::vector<std::uint8_t> pcm(16384);
      for (int i = 0; i < 64 && audio.Read(pcm.data(), pcm.size()) > 0; ++i) {
      }
    }
  }
  {
    plat::media::VideoDecoder video;
    const plat::media::PcmFormat sound{44100, 2};
    if (video.Open(path, &sound)) {
      std::vector<std::uint8_t> bgra(32 * 24 * 4);
      for (int i = 0; i < 16 && video.ReadFrame(); ++i) video.CopyFrame(bgra.data(), 32 * 4, 32, 24, bgra.size());
    }
  }
  return 0;
}
