// Streaming into the looping output buffer, driven by a hand-run device clock:
// where each pass writes, late and stalled passes, and a seamless stream
// across the buffer's wrap.
#include "SoundTestSupport.h"

#include "platform/Time.h"

using namespace soundtest;

namespace {

// With no voice started a pass writes zeros, so a frame still holding this non-zero value was not
// touched.
constexpr std::int16_t kMarker = 0x1234;
// The tick count stands still, so only pumping the device moves a test forward.
DWORD FixedNow() { return 5000; }

class Streaming : public SoundFixture {
 protected:
  void Start(bool quad = false) {
    plat::SetTickSourceForTest(FixedNow);
    Init(quad);
    ASSERT_TRUE(RestartSoundOutput());
    // Must follow the restart, which silences the whole buffer and would wipe the marker.
    FillOutput(kMarker);
  }
  // First and one-past-last frame of the written run around [from, to).
  void ExpectWritten(int from, int to) {
    // Only the edges are checked: the first and last frame inside the run and one neighbour on
    // each side. from must be above 0, since only the index after the run is wrapped.
    auto before = ReadOutput(from - 1, 1);
    auto run = ReadOutput(from, to - from);
    auto after = ReadOutput(to % kOutputBufferFrames, 1);
    EXPECT_EQ(before[0], kMarker) << from;
    EXPECT_EQ(run.front(), 0) << from;
    EXPECT_EQ(run.back(), 0) << to;
    EXPECT_EQ(after[0], kMarker) << to;
  }
};

TEST_F(Streaming, FirstPassLearnsPlayPositionAndCursorGapOnly) {
  Start();
  EXPECT_EQ(MixStereo(), 0);
  EXPECT_EQ(SoundSys.lastPlayPosition, 0);
  EXPECT_EQ(SoundSys.cursorGap, kPeriod + 32);  // the device takes a period ahead of the play cursor
  auto all = ReadOutput(0, kOutputBufferFrames);
  for (std::int16_t v : all) ASSERT_EQ(v, kMarker);
}

TEST_F(Streaming, EachPassWritesWhatWasPlayedAheadOfThePreviousPlayPosition) {
  Start();
  MixStereo();
  ASSERT_TRUE(plat::PumpSoundDevice(1000, nullptr));
  EXPECT_EQ(MixStereo(), 1000);
  // Write-ahead plus cursor gap, 2048 + 256 + 32 = 2336, counted from the play position of the
  // previous pass: 0 for the first run, 1000 for the second. The second run therefore starts at
  // 3336, exactly where the first ended.
  const int ahead = 2048 + kPeriod + 32;
  ExpectWritten(ahead, ahead + 1000);
  ASSERT_TRUE(plat::PumpSoundDevice(500, nullptr));
  EXPECT_EQ(MixStereo(), 500);
  ExpectWritten(ahead, 1000 + ahead + 500);
  EXPECT_EQ(SoundSys.lateCounter, 0);
}

TEST_F(Streaming, LatePassDropsTheLateFramesAndRepeatedLatenessGrowsTheWriteAhead) {
  Start();
  SoundFrameUpdate();
  ASSERT_TRUE(plat::PumpSoundDevice(3000, nullptr));
  // Due at 2336 but the write cursor is at 3256 (+ 60 frames margin): 980 late.
  EXPECT_EQ(MixStereo(), 2020);
  EXPECT_EQ(SoundSys.lateCounter, 2000);
  ExpectWritten(3316, 5336);
  ASSERT_TRUE(plat::PumpSoundDevice(4000, nullptr));
  // Previous play position 3000 makes this pass due at 5336, but the write cursor plus margin is
  // at 7316, so it is late again and adds another 2000.
  SoundFrameUpdate();
  EXPECT_EQ(SoundSys.lateCounter, 4000);
  EXPECT_EQ(SoundSys.writeAhead, 2048);
  // Nothing was pumped in between: the write-ahead grows by 1024 one update after the counter
  // reached 4000.
  SoundFrameUpdate();
  EXPECT_EQ(SoundSys.writeAhead, 3072);
  EXPECT_EQ(SoundSys.lateCounter, 1000);
}

TEST_F(Streaming, StallLongerThanTheMixBufferMixesAtMost8192Frames) {
  Start();
  MixStereo();
  ASSERT_TRUE(plat::PumpSoundDevice(10000, nullptr));
  // 8192 mixed, of which all but 212 are behind the write cursor (10256 + 60).
  EXPECT_EQ(MixStereo(), 212);
  // The position moves on by all 10000 frames, not by the 8192 mixed, so the other 1808 are not
  // made up later.
  EXPECT_EQ(SoundSys.lastPlayPosition, 10000);
  ExpectWritten(10316, 10528);
}

TEST_F(Streaming, VoiceStreamsSeamlesslyAcrossTheBufferWrap) {
  for (bool quad : {false, true}) {
    Start(quad);
    // Leftover markers would be heard as the start of the voice.
    FillOutput(0);
    std::vector<int> saw(1000);
    // Each sample is one above the last, modulo 1000, so a lost, repeated or silent frame breaks
    // the count.
    for (int i = 0; i < 1000; ++i) saw[static_cast<std::size_t>(i)] = i;
    File("saw.wav", MakeWave(1, 48000, 16, Samples16(saw)));
    int v = StartVoice(LoadSample("saw.wav", 1), kVoiceLoop, 1);
    SetVoiceVolume(v, 1.0f);
    std::vector<std::int16_t> heard;
    std::vector<std::int16_t> block(2 * kPeriod);
    SoundFrameUpdate();
    for (int i = 0; i < 45000 / kPeriod; ++i) {
      ASSERT_TRUE(plat::PumpSoundDevice(kPeriod, block.data()));
      for (int f = 0; f < kPeriod; ++f) heard.push_back(block[static_cast<std::size_t>(2 * f)]);
      SoundFrameUpdate();
    }
    std::size_t first = 0;
    while (first < heard.size() && heard[first] == 0) ++first;
    ASSERT_LT(first, 4096u) << quad;  // latency: write-ahead plus cursor gap
    ASSERT_GT(heard.size() - first, 40000u);
    int errors = 0;
    for (std::size_t i = first + 1; i < heard.size(); ++i)
      if (heard[i] != (heard[i - 1] + 1) % 1000) ++errors;
    EXPECT_EQ(errors, 0) << quad;
    EXPECT_EQ(SoundSys.lateCounter, 0);
    // Gives the quad round a fresh fixture, and leaves a set-up one for the framework's own
    // TearDown after the last round.
    TearDown();
    SetUp();
  }
}

TEST_F(Streaming, RestartSilencesTheBufferAndSetsTheDelaySnap) {
  Start();
  SoundSys.echoSwitch = true;
  SoundSys.echoLevel = 100;
  SoundSys.echoRing[5] = 7;
  ASSERT_TRUE(RestartSoundOutput());
  auto all = ReadOutput(0, kOutputBufferFrames);
  for (std::int16_t v : all) ASSERT_EQ(v, 0);
  EXPECT_TRUE(SoundSys.delaySnap);
  EXPECT_FALSE(SoundSys.echoSwitch);
  EXPECT_EQ(SoundSys.echoLevel, 0);
  EXPECT_EQ(SoundSys.echoRing[5], 0);
  DWORD status = 0;
  SoundSys.outputBuffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // The buffer is stopped but not released, as it is still queried below.
  ResetSoundSys();
  SoundSys.outputBuffer->GetStatus(&status);
  EXPECT_EQ(status, 0u);
}

}  // namespace
