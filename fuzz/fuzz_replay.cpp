// The replay reader over all four streams. The input is split into the four
// files of one replay: a flag byte (bit 0 demo replay, bit 1 after a race),
// then three little-endian u32 lengths of the ".rpy", ".rps" and ".rpc"; the
// rest is the ".rpp". Everything OpenReplay accepts is then decoded record by
// record as the player would. A seed: race_tests with
// M42_WRITE_FUZZ_SEED=<file> --gtest_filter='RecorderTest.Finish*' writes a
// short recorded replay in this layout.
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/ReplayFiles.h"
#include "vehicles/Cars.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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

void DecodeEverything() {
  const ReplayFilesRecord& r = ReplayFiles;
  if (r.S <= 0 || r.H < 0) __builtin_trap();
  static auto frame = std::make_unique<ReplaySnapshot>();
  const ReplayStream& main = r.Main;
  for (std::int64_t at = r.H; at + r.S <= main.Valid; at += r.S) {
    int number = 0;
    if (!DecodeReplayFrame(main.Buffer.data() + at, static_cast<std::size_t>(main.Valid - at), r.Layout, *frame,
                           &number))
      __builtin_trap();
  }
  for (std::int64_t at = kReplayStreamHeaderBytes; at + kReplaySkidRecordBytes <= r.Skid.Valid;
       at += kReplaySkidRecordBytes) {
    SkidSegment segment;
    DecodeReplaySkidRecord(ReadReplaySkidRecord(r.Skid.Buffer.data() + at), segment);
  }
  for (std::int64_t at = kReplayStreamHeaderBytes; at + kReplayParticleRecordBytes <= r.Clouds.Valid;
       at += kReplayParticleRecordBytes)
    (void)ReadReplayParticleRecord(r.Clouds.Buffer.data() + at);
  if (r.Pylo.IsOpen()) {
    for (std::int32_t offset : r.FrameIndex) {
      if (offset < 0) continue;
      const std::int64_t at = offset - r.Pylo.BufferOffset;
      if (at < 0 || at + 4 > r.Pylo.Valid) continue;
      const std::uint8_t* b = r.Pylo.Buffer.data() + at;
      const int count = b[2] | b[3] << 8;
      for (int k = 0; k < count && at + 4 + (k + 1) * 32 <= r.Pylo.Valid; ++k) {
        ReplayLooseEntry e;
        (void)ReadReplayLooseObjectRecord(b + 4 + 32 * k, e);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/fuzz_replay_XXXXXX";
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
  CarCount = 2;
  if (OpenReplay("r.rpy", (flags & 2) != 0)) DecodeEverything();
  CloseReplay();
  return 0;
}
