// Shared pieces of the sound tests: a sound system on a hand-driven device,
// WAV and engine-layer file builders, and the race and data-set values the
// sound system reads (the tests define those links themselves).
#pragma once
#include "platform/audio/DirectSound.h"
#include "sound/SoundSys.h"
#include "support/TempDir.h"
#include "system/Config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace soundtest {

// What the links report (SoundLinksForTest.cpp).
extern std::uint8_t ReplayMode;
extern bool RecordingOpen;
extern float RecorderClock;
extern int EffectVolumeCell;

std::string Le16(unsigned v);
std::string Le32(std::uint32_t v);
// A canonical WAV: RIFF header, 16-byte format chunk, optional chunks, data.
std::string MakeWave(int channels, int rate, int bits, const std::string& data, const std::string& extraChunks = "",
                     int formatTag = 1);
std::string Samples16(const std::vector<int>& values);
std::string MakeCsx(std::int32_t count, const std::vector<int>& values);

// A sound system set up on the manual device (48000 Hz, period 256 frames)
// in a temporary current directory.
class SoundFixture : public ::testing::Test {
 protected:
  static constexpr int kPeriod = 256;
  void SetUp() override;
  void TearDown() override;
  void Init(bool quad = false, int rate = 48000);
  // Writes a file below the temporary folder and returns its relative name.
  std::string File(const std::string& name, const std::string& bytes);
  // Frames of the output buffer as 16-bit values (channels per frame).
  std::vector<std::int16_t> ReadOutput(int firstFrame, int frames);
  void FillOutput(std::int16_t value);
  int Channels() const { return SoundSys.quadOutput ? 4 : 2; }

  std::unique_ptr<testsupport::TempDir> dir;
  std::unique_ptr<testsupport::ScopedCwd> cwd;
};

}  // namespace soundtest
