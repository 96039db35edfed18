// The video's sound track through the sound system's output: it plays in
// step with the pictures, keeps coming after the first buffer's worth, stops
// with a pause and at the end.
#include "VideoTestSupport.h"

#include "graphics/video/VideoTexture.h"
#include "platform/audio/DirectSound.h"
#include "platform/media/AudioDecoder.h"
#include "sound/SoundSys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using videotest::VideoTest;

namespace {

class VideoSoundTest : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    plat::UseManualSoundDevice(44100, 441);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &SoundSys.directSound, nullptr), DS_OK);
  }
  void TearDown() override {
    if (SoundSys.directSound) SoundSys.directSound->Release();
    SoundSys.directSound = nullptr;
    plat::UseManualSoundDevice(0, 0);
    VideoTest::TearDown();
  }
  // Lets the device play ms milliseconds; returns the left channel.
  std::vector<std::int16_t> Play(int ms) {
    const int frames = 44100 * ms / 1000;
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    EXPECT_TRUE(plat::PumpSoundDevice(frames, out.data()));
    std::vector<std::int16_t> left(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) left[static_cast<std::size_t>(i)] = out[static_cast<std::size_t>(2 * i)];
    return left;
  }
};

double Rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to && i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

int Crossings(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from + 1; i < to && i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
  return n;
}

}  // namespace

TEST_F(VideoSoundTest, TrackPlaysWithThePicturesAndStopsAtTheEnd) {
  VideoTexture vt;
  ASSERT_TRUE(vt.Open(SamplePath().c_str()));
  vt.SetLoop(false);
  vt.Restart();
  std::vector<std::int16_t> heard;
  const DWORD start = videotest::Now;
  for (int i = 0; i < 70; ++i) {  // 1.4 s in steps of 20 ms
    videotest::Now = start + static_cast<DWORD>(i) * 20;
    vt.GetFrame();
    std::vector<std::int16_t> part = Play(20);
    heard.insert(heard.end(), part.begin(), part.end());
  }
  EXPECT_FALSE(vt.IsRunning());
  // 0.1 s to 0.9 s: the 440 Hz tone, also beyond the first buffer's worth (0.74 s).
  EXPECT_GT(Rms(heard, 4410, 39690), 3000.0);
  EXPECT_NEAR(Crossings(heard, 4410, 39690) / 0.8, 880.0, 30.0);
  // Sample for sample the file's own track: nothing repeated or left out.
  plat::media::AudioDecoder reference;
  ASSERT_TRUE(reference.Open(SamplePath(), plat::media::PcmFormat{44100, 2}));
  std::vector<std::int16_t> track(2 * 44100);
  track.resize(reference.Read(track.data(), track.size() * 2) / 2);
  int worst = 0;
  for (std::size_t i = 0; i < 41000 && 2 * i < track.size(); ++i)
    worst = std::max(worst, std::abs(heard[i] - track[2 * i]));
  EXPECT_LE(worst, 2);
  // Well after the end: silence.
  EXPECT_LT(Rms(heard, 48510, 61740), 1.0);
}

TEST_F(VideoSoundTest, PauseSilencesTheTrackAndResumeContinuesIt) {
  VideoTexture vt;
  ASSERT_TRUE(vt.Open(SamplePath().c_str()));
  vt.Restart();
  vt.GetFrame();
  EXPECT_GT(Rms(Play(200), 441, 8820), 3000.0);
  ASSERT_TRUE(vt.TogglePause());
  vt.GetFrame();
  EXPECT_LT(Rms(Play(200), 0, 8820), 1.0);
  ASSERT_FALSE(vt.TogglePause());
  videotest::Now += 20;
  vt.GetFrame();
  EXPECT_GT(Rms(Play(100), 0, 4410), 3000.0);
}
