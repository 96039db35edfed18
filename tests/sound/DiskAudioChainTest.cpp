// The whole chain on a real SDL device: set-up, a voice, the mixer, the
// output buffer and SDL's "disk" driver, whose file must hold the tone.
#include "SoundTestSupport.h"

#include "platform/Time.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace soundtest;

namespace {

// Plays a looped tone through the full sound system into SDL's disk driver and measures the
// recorded file. SetUp turns the manual device off and points SDL's environment variables at a
// file in the fixture's directory, which has to happen before the sound system opens its device.
// The test then runs frame updates in real time, shuts the output down, and reads the file back to
// check level, pitch and equal channels. TearDown puts the environment back for later tests in the
// same process.
class DiskAudioChain : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    plat::UseManualSoundDevice(0, 0);
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const char* file = std::getenv("SDL_DISKAUDIOFILE");
    // Kept apart from the value, because an unset variable and an empty one are both saved as an
    // empty string but must be restored differently.
    hadDriver = driver != nullptr;
    hadFile = file != nullptr;
    oldDriver = driver ? driver : "";
    oldFile = file ? file : "";
    output = dir->Path() + "/sdlaudio.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  }
  void TearDown() override {
    SoundFixture::TearDown();
    Restore("SDL_AUDIODRIVER", hadDriver, oldDriver);
    Restore("SDL_DISKAUDIOFILE", hadFile, oldFile);
  }
  static void Restore(const char* name, bool had, const std::string& value) {
    if (had)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  }
  bool hadDriver = false, hadFile = false;
  std::string oldDriver, oldFile, output;
};

TEST_F(DiskAudioChain, ToneReachesTheDeviceAtTheExpectedLevelAndPitch) {
  ConfigSettings.SoundEnable = 1;
  ConfigSettings.SampleRate = 48000;
  ConfigSettings.QuadroOut = 0;
  if (!SoundSysInit()) GTEST_SKIP() << "SDL has no disk audio driver here";
  ASSERT_EQ(SoundSys.outputRate, 48000);
  ASSERT_TRUE(RestartSoundOutput());

  // 1 kHz at 48 kHz: 48 samples a period, amplitude 8000, mixed at volume 0.5.
  std::vector<int> tone(48 * 20);
  // Twenty whole periods, so the loop joins without a jump that would add crossings or change the
  // peak.
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int>(std::lround(8000 * std::sin(2 * 3.14159265358979 * static_cast<double>(i) / 48.0)));
  File("tone.wav", MakeWave(1, 48000, 16, Samples16(tone)));
  int v = StartVoice(LoadSample("tone.wav", 1), kVoiceLoop, 1);
  ASSERT_GE(v, 0);
  SetVoiceVolume(v, 0.5f);
  const DWORD start = timeGetTime();
  // Wall-clock time, since a real device takes the data at its own pace; the frequent updates keep
  // the output buffer filled ahead of it.
  while (timeGetTime() - start < 700) {
    SoundFrameUpdate();
    Sleep(5);
  }
  // The output is closed before the file is read, so the recording is no longer growing.
  ResetSoundSys();
  ReleaseDirectSound();

  std::ifstream f(output, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::size_t frames = raw.size() / 4;
  // At least 12000 frames also guarantees that a 4800-frame window fits below.
  ASSERT_GT(frames, 48000u / 4) << "the device played less than a quarter second";
  std::vector<std::int16_t> left(frames), right(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    std::memcpy(&left[i], raw.data() + 4 * i, 2);
    std::memcpy(&right[i], raw.data() + 4 * i + 2, 2);
  }
  // Take the loudest stretch of 4800 frames (0.1 s) after the start latency.
  std::size_t best = 0;
  long bestEnergy = -1;
  // Windows advance by 480 frames, ten periods. On a tie the earliest one stays.
  for (std::size_t at = 0; at + 4800 <= frames; at += 480) {
    long e = 0;
    // The left channel is enough here, as the loop below requires the right one to equal it.
    for (std::size_t i = at; i < at + 4800; ++i) e += std::abs(left[i]);
    if (e > bestEnergy) {
      bestEnergy = e;
      best = at;
    }
  }
  int peak = 0, crossings = 0;
  for (std::size_t i = best; i < best + 4800; ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(left[i])));
    EXPECT_EQ(left[i], right[i]);
    // Zero counts as positive, so a sample of exactly 0 does not add a second crossing. The first
    // sample is skipped because its predecessor lies outside the window.
    if (i > best && (left[i - 1] < 0) != (left[i] < 0)) ++crossings;
  }
  EXPECT_NEAR(peak, 4000, 10);           // 8000 x gain 2048 / 4096
  EXPECT_NEAR(crossings, 200, 3);        // 100 periods in 0.1 s, two crossings each
  EXPECT_EQ(ConfigSettings.SoundEnable, 1);
}

}  // namespace
