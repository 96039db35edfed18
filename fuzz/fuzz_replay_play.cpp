// The replay player over all four streams. The input is split as for
// fuzz_replay: a flag byte (bit 0 demo replay, bit 1 after a race), three
// little-endian u32 lengths of the ".rpy", ".rps" and ".rpc", the rest the
// ".rpp". Whatever OpenReplay accepts is played frame by frame to its end
// time, as the player brings the objects to each frame's time: the MAIN
// and PYLO decodes with their windows, the skid and particle rebuilds and
// the loose objects. Seeds: as fuzz_replay's.
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayPlayer.h"
#include "vehicles/Cars.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

void WriteFile(const char* name, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) __builtin_trap();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

std::uint32_t Length(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

void PlayToTheEnd() {
  // Every frame of the replay (the header's count may be up to 30 minutes):
  // half a frame per step, so each decode also meets a blend.
  const float end = ReplayPlayback.EndTime;
  for (int step = 0; ReplayFiles.Main.IsOpen(); ++step) {
    PlaybackTime = step * kReplayFrameTime * 0.5f;
    if (PlaybackTime > end) break;
    UpdateReplayState();
    for (int b = 0; b < 2; ++b) {
      const std::int32_t frame = ReplayPlayback.MainFrames[b];
      if (frame >= 0 && !std::isfinite(ReplayPlayer.Main[b]->CameraNear)) __builtin_trap();
    }
    if (Particles.Live < 0 || Particles.Live > kParticleCapacity) __builtin_trap();
  }
  // And back again at the player's fastest rewind.
  for (float t = end; t >= 0.0f && ReplayFiles.Main.IsOpen(); t -= 0.2f) {
    PlaybackTime = t;
    UpdateReplayState();
  }
  // Direct decodes of frames around the ends.
  const std::int32_t F = ReplayFiles.FrameCount;
  for (std::int32_t k : {-1, 0, F - 2, F - 1, F, F + 1, 65536, 44999, 45000}) {
    DecodeMainFrame(k, 0);
    DecodePyloFrame(1, k);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/fuzz_replay_play_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 13) return 0;
  const std::uint8_t flags = data[0];
  std::size_t lengths[3];
  std::size_t at = 13;
  for (int i = 0; i < 3; ++i) {
    lengths[i] = std::min<std::size_t>(Length(data + 1 + 4 * i), size - at);
    at += lengths[i];
  }
  at = 13;
  const char* names[4] = {"r.rpy", "r.rps", "r.rpc", "r.rpp"};
  for (int i = 0; i < 3; ++i) {
    WriteFile(names[i], data + at, lengths[i]);
    at += lengths[i];
  }
  WriteFile(names[3], data + at, size - at);
  RaceSession.DemoReplay = flags & 1;
  RaceSession.EndEventSent = 0;
  CarCount = 2;
  ClearDecodedReplayFrames();
  if (OpenReplay("r.rpy", (flags & 2) != 0)) PlayToTheEnd();
  CloseReplay();
  ReplayMode = 0;
  return 0;
}
