/*
 * Builds test sound files as byte strings from two little-endian helpers and manages the sound
 * system's life around each test. SetUp prepares the directory and the manual device but starts
 * nothing; Init writes the configuration and starts the system; TearDown undoes both. The link
 * functions at the end return plain globals, so a test changes what the sound system sees by
 * assigning them.
 */
#include "SoundTestSupport.h"

#include "platform/Time.h"
#include "sound/SoundRaceLinks.h"

#include <cstring>

namespace soundtest {

std::uint8_t ReplayMode = 0;
bool RecordingOpen = false;
float RecorderClock = 0.0f;
int EffectVolumeCell = 100;

std::string Le16(unsigned v) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(v & 0xff);
  s[1] = static_cast<char>((v >> 8) & 0xff);
  return s;
}
std::string Le32(std::uint32_t v) { return Le16(v & 0xffff) + Le16(v >> 16); }

std::string MakeWave(int channels, int rate, int bits, const std::string& data, const std::string& extraChunks,
                     int formatTag) {
  const int block = channels * bits / 8;
  std::string body = "WAVE";
  body += "fmt " + Le32(16) + Le16(static_cast<unsigned>(formatTag)) + Le16(static_cast<unsigned>(channels)) +
          Le32(static_cast<std::uint32_t>(rate)) + Le32(static_cast<std::uint32_t>(rate * block)) +
          Le16(static_cast<unsigned>(block)) + Le16(static_cast<unsigned>(bits));
  body += extraChunks;
  body += "data" + Le32(static_cast<std::uint32_t>(data.size())) + data;
  // The size counts from "WAVE" on, without the eight bytes before it: four mono 16-bit samples
  // make a body of 44 bytes in a file of 52.
  return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string Samples16(const std::vector<int>& values) {
  std::string s;
  for (int v : values) s += Le16(static_cast<unsigned>(v) & 0xffff);
  return s;
}

// The count is written as given, not taken from the values, so the caller must supply four values
// per record.
std::string MakeCsx(std::int32_t count, const std::vector<int>& values) {
  return Le32(static_cast<std::uint32_t>(count)) + std::string(12, '\0') + Samples16(values);
}

void SoundFixture::SetUp() {
  dir = std::make_unique<testsupport::TempDir>();
  cwd = std::make_unique<testsupport::ScopedCwd>(dir->Path());
  ReplayMode = 0;
  RecordingOpen = false;
  RecorderClock = 0.0f;
  EffectVolumeCell = 100;
  plat::UseManualSoundDevice(48000, kPeriod);
}

void SoundFixture::Init(bool quad, int rate) {
  ConfigSettings.SoundEnable = 1;
  ConfigSettings.SampleRate = rate;
  ConfigSettings.QuadroOut = quad ? 1 : 0;
  ASSERT_TRUE(SoundSysInit());
  // SoundSysInit also succeeds with sound disabled, so the flag is checked too. A failed ASSERT
  // here leaves only Init, and the test goes on.
  ASSERT_EQ(ConfigSettings.SoundEnable, 1);
}

void SoundFixture::TearDown() {
  ResetSoundSys();
  ReleaseDirectSound();
  ResetSoundEvents();
  plat::UseManualSoundDevice(0, 0);
  plat::SetTickSourceForTest(nullptr);
  ConfigSettings.SoundEnable = 1;
  ConfigSettings.SampleRate = 48000;
  ConfigSettings.QuadroOut = 0;
  SoundSys = SoundSysState{};
  // The working directory is restored first, so that the temporary folder is no longer current
  // when its owner is destroyed.
  cwd.reset();
  dir.reset();
}

std::string SoundFixture::File(const std::string& name, const std::string& bytes) {
  dir->Write(name, bytes);
  return name;
}

std::vector<std::int16_t> SoundFixture::ReadOutput(int firstFrame, int frames) {
  const int fb = Channels() * 2;
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames * Channels()));
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  EXPECT_EQ(SoundSys.outputBuffer->Lock(static_cast<DWORD>(firstFrame * fb), static_cast<DWORD>(frames * fb), &p1, &n1,
                                        &p2, &n2, 0),
            DS_OK);
  std::memcpy(out.data(), p1, n1);
  // A range that runs past the buffer's end comes back in two pieces; n1 counts bytes, hence the
  // char pointer for the second copy.
  if (p2) std::memcpy(reinterpret_cast<char*>(out.data()) + n1, p2, n2);
  SoundSys.outputBuffer->Unlock(p1, n1, p2, n2);
  return out;
}

void SoundFixture::FillOutput(std::int16_t value) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  ASSERT_EQ(SoundSys.outputBuffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  auto* s = static_cast<std::int16_t*>(p1);
  for (DWORD i = 0; i < n1 / 2; ++i) s[i] = value;
  SoundSys.outputBuffer->Unlock(p1, n1, p2, n2);
}

}  // namespace soundtest

// The race and data-set values as the tests set them.
std::uint8_t SoundLinkReplayMode() { return soundtest::ReplayMode; }
bool SoundLinkReplayRecording() { return soundtest::RecordingOpen; }
float SoundLinkReplayClock() { return soundtest::RecorderClock; }
int SoundLinkEffectVolumeCell() { return soundtest::EffectVolumeCell; }
