// The mixer's targets and output for known inputs against values worked out
// by hand from its integer formulas.
#include "SoundTestSupport.h"

#include "platform/Time.h"

#include <cmath>

using namespace soundtest;

namespace {

DWORD g_now = 1000;
DWORD FakeNow() { return g_now; }

class Mixer : public SoundFixture {
 protected:
  void Start(bool quad = false, int rate = 48000) {
    g_now = 1000;
    plat::SetTickSourceForTest(FakeNow);
    plat::UseManualSoundDevice(rate, kPeriod);
    Init(quad, rate);
    ASSERT_TRUE(RestartSoundOutput());
  }
  // A looping or one-shot 16-bit mono sample at the given rate.
  int Sample(const std::vector<int>& values, int rate = 48000, int loop = 1) {
    std::string name = "s" + std::to_string(counter++) + ".wav";
    File(name, MakeWave(1, rate, 16, Samples16(values)));
    return LoadSample(name.c_str(), loop);
  }
  // The first pass only learns the play position (and commits the targets).
  void FirstPass() {
    g_now += 10;
    SoundFrameUpdate();
  }
  // Another race: samples and voices go, the output starts again.
  void NextRace() {
    ResetSoundSys();
    ASSERT_TRUE(RestartSoundOutput());
    SoundSys.lastPlayPosition = -1;
  }
  // Lets the device play n frames, runs one frame update and returns the
  // frames that pass wrote.
  std::vector<std::int16_t> MixFrames(int n) {
    const int start = (SoundSys.lastPlayPosition + SoundSys.writeAhead + SoundSys.cursorGap) % kOutputBufferFrames;
    EXPECT_TRUE(plat::PumpSoundDevice(n, nullptr));
    g_now += 10;
    SoundFrameUpdate();
    return ReadOutput(start, n);
  }
  int counter = 0;
};

TEST_F(Mixer, PannedVoiceGainsFromVolumeAndPan) {
  Start();
  struct Case {
    float volume;
    int side;  // -1: centre
    int left, right;
  } cases[] = {
      {1.0f, -1, 1000, 1000},
      {0.25f, -1, 250, 250},
      {0.5f, 0, 500, 169},   // right gain trunc(0.34 x 2048) = 696
      {2.0f, 1, 339, 1000},  // volume above 1 mixes as 1; left gain trunc(0.34 x 4096) = 1392
  };
  for (const Case& c : cases) {
    NextRace();
    const int s = Sample(std::vector<int>(100, 1000));
    int v = StartVoice(s, kVoiceLoop, 1);
    SetVoiceVolume(v, c.volume);
    if (c.side >= 0) SetVoicePan(v, c.side);
    FirstPass();
    auto out = MixFrames(256);
    EXPECT_EQ(out[0], c.left) << c.volume;
    EXPECT_EQ(out[1], c.right) << c.volume;
    EXPECT_EQ(out[510], c.left) << c.volume;
    EXPECT_EQ(out[511], c.right) << c.volume;
  }
}

TEST_F(Mixer, HalfPitchInterpolatesBetweenSamples) {
  Start();
  std::vector<int> ramp(2000);
  for (int i = 0; i < 2000; ++i) ramp[static_cast<std::size_t>(i)] = 10 * i;
  int v = StartVoice(Sample(ramp, 48000, 0), 0, 1);
  SetVoiceVolume(v, 1.0f);
  SetVoicePitch(v, 0.5f);
  FirstPass();
  EXPECT_EQ(VoiceTable[v].stepCurrent, 2048);
  auto out = MixFrames(300);
  // Frame j reads position j x 2048: sample j / 2, halfway for odd j, i.e. 5 j.
  for (int j = 1; j <= 300; ++j) ASSERT_EQ(out[static_cast<std::size_t>(2 * (j - 1))], 5 * j) << j;
}

TEST_F(Mixer, OneShotVoiceEndsOnItsLastSample) {
  Start();
  int v = StartVoice(Sample({100, 200, 300, 400}, 48000, 0), 0, 1);
  SetVoiceVolume(v, 1.0f);
  FirstPass();
  auto out = MixFrames(8);
  // Position 1, 2, 3, then past the end: clamped to the last sample and stopped.
  const int expect[8] = {200, 300, 400, 400, 400, 400, 400, 400};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(out[static_cast<std::size_t>(2 * j)], expect[j]) << j;
  EXPECT_FALSE(IsVoiceActive(v));
}

TEST_F(Mixer, EightBitSamplesAreScaledBy256) {
  Start();
  File("b.wav", MakeWave(1, 48000, 8, std::string(64, '\xc0')));  // unsigned 192 = signed 64
  for (float pitch : {1.0f, 0.5f}) {
    NextRace();
    int v = StartVoice(LoadSample("b.wav", 1), kVoiceLoop, 1);
    SetVoiceVolume(v, 1.0f);
    SetVoicePitch(v, pitch);
    FirstPass();
    auto out = MixFrames(16);
    EXPECT_EQ(out[6], 64 * 256) << pitch;
  }
}

TEST_F(Mixer, PlainVoiceIgnoresVolumeAndPan) {
  Start();
  int v = StartVoice(Sample(std::vector<int>(50, 1000)), kVoiceLoop, 0);
  SetVoiceVolume(v, 0.5f);
  SetVoicePan(v, 0);
  FirstPass();
  auto out = MixFrames(64);
  EXPECT_EQ(out[20], 1000);
  EXPECT_EQ(out[21], 1000);
}

TEST_F(Mixer, PositionalGainsForDirectionsAndDistance) {
  Start();
  SetListener(0, 0, 0, Matrix3::Identity());
  const int slot = Sample(std::vector<int>(100, 1000));
  // Radius 4 x 2.5 = 10 at distance 10: attenuation 1/4, K = 1024.
  struct Case {
    const char* where;
    float x, y, z;
    int left, right;
  } cases[] = {
      {"ahead", 0, 0, 10, 929, 929},    // K x 0.907873
      {"behind", 0, 0, -10, 929, 929},  // mirror image of ahead
      {"right", 10, 0, 0, 0, 1545},     // K x 1.509258
      {"left", -10, 0, 0, 1545, 0},
      {"above", 0, 10, 0, 588, 588},  // K x 0.574456
  };
  for (const Case& c : cases) {
    int v = StartVoice(slot, kVoiceLoop | kVoice3D, 2);
    SetVoiceVolume(v, 1.0f);
    SetVoiceRadius(v, 4.0f);
    SetVoicePosition(v, c.x, c.y, c.z);
    UpdateVoice3D(v);
    EXPECT_EQ(VoiceTable[v].gainTarget[0], c.left) << c.where;
    EXPECT_EQ(VoiceTable[v].gainTarget[1], c.right) << c.where;
    StopVoice(v);
  }
}

TEST_F(Mixer, PositionalVoiceToTheRightIsMixedWithItsEarDelays) {
  Start();
  SetListener(0, 0, 0, Matrix3::Identity());
  int v = StartVoice(Sample(std::vector<int>(100, 1000)), kVoiceLoop | kVoice3D, 2);
  SetVoiceVolume(v, 1.0f);
  SetVoiceRadius(v, 4.0f);
  SetVoicePosition(v, 10, 0, 0);
  FirstPass();
  // Ears 0.5 to either side: 10.5 and 9.5 units at 48000 x 4096 / 344 per unit.
  EXPECT_NEAR(VoiceTable[v].delayTarget[0], 10.5 * 48000 * 4096 / 344.0, 64);
  EXPECT_NEAR(VoiceTable[v].delayTarget[1], 9.5 * 48000 * 4096 / 344.0, 64);
  auto out = MixFrames(256);
  EXPECT_EQ(out[100], 0);
  EXPECT_EQ(out[101], 377);  // 1000 x 1545 >> 12
}

TEST_F(Mixer, PitchChangeMovesBothEarsAndThePlayPositionTogether) {
  Start();
  SetListener(0, 0, 0, Matrix3::Identity());
  int v = StartVoice(Sample(std::vector<int>(100, 1000)), kVoiceLoop | kVoice3D, 2);
  SetVoiceVolume(v, 1.0f);
  SetVoicePosition(v, 3, 0, 4);
  FirstPass();
  MixFrames(256);
  const Voice& voice = VoiceTable[v];
  const std::int64_t pos = voice.position;
  const std::int32_t left = voice.delayCurrent[0], right = voice.delayCurrent[1];
  SetVoicePitch(v, 2.0f);
  UpdateVoice3D(v);
  // The old distances at the doubled rate give twice the delays: both ears and
  // the position move by the mean of the differences, so the read points stay.
  const std::int64_t d = voice.position - pos;
  EXPECT_NEAR(static_cast<double>(d), (left + right) / 2.0, 2.0);
  EXPECT_EQ(voice.delayCurrent[0] - left, d);
  EXPECT_EQ(voice.delayCurrent[1] - right, d);
  EXPECT_NEAR(voice.delayTarget[0], 2.0 * left, 4.0);
}

TEST_F(Mixer, FourChannelGainsForSpeakersAndPositions) {
  Start(true);
  SetListener(0, 0, 0, Matrix3::Identity());
  const int slot = Sample(std::vector<int>(100, 1000));
  int v = StartVoice(slot, kVoiceLoop, 1);
  SetVoiceVolume(v, 1.0f);
  SetVoiceSpeaker(v, 0);  // front left
  FirstPass();
  auto out = MixFrames(64);
  EXPECT_EQ(out[40], 1000);  // front left
  EXPECT_EQ(out[41], 339);   // front right: 0.34
  EXPECT_EQ(out[42], 339);   // rear left: 0.34
  EXPECT_EQ(out[43], 115);   // rear right: 0.34 x 0.34
  StopVoice(v);

  int p = StartVoice(slot, kVoiceLoop | kVoice3D, 2);
  SetVoiceVolume(p, 1.0f);
  SetVoiceRadius(p, 4.0f);
  SetVoicePosition(p, 0, 0, 10);
  UpdateVoice3D(p);
  // Ahead: lobes 0.75 in front, 0.25 behind; K x sqrt(0.75 I + J) and K x sqrt(0.25 I + J).
  EXPECT_EQ(VoiceTable[p].gainTarget[0], 1275);
  EXPECT_EQ(VoiceTable[p].gainTarget[1], 1275);
  EXPECT_EQ(VoiceTable[p].gainTarget[2], 319);
  EXPECT_EQ(VoiceTable[p].gainTarget[3], 319);
}

TEST_F(Mixer, FarOneShotDiesUnheardFarLoopWaitsAndResumesAtItsTargets) {
  Start();
  SetListener(0, 0, 0, Matrix3::Identity());
  const int slot = Sample(std::vector<int>(100, 1000), 48000, 0);
  int once = StartVoice(slot, kVoice3D, 2);
  int loop = StartVoice(slot, kVoice3D | kVoiceLoop, 2);
  for (int v : {once, loop}) {
    SetVoiceVolume(v, 1.0f);
    SetVoicePosition(v, 0, 0, 100000);
  }
  FirstPass();
  EXPECT_FALSE(IsVoiceActive(once));
  EXPECT_TRUE(IsVoiceActive(loop));
  EXPECT_EQ(VoiceTable[loop].inaudible, 1);
  SetVoicePosition(loop, 0, 0, 1);
  UpdateVoice3D(loop);
  EXPECT_EQ(VoiceTable[loop].inaudible, 0);
  EXPECT_EQ(VoiceTable[loop].gainCurrent[0], VoiceTable[loop].gainTarget[0]);
  EXPECT_GT(VoiceTable[loop].gainCurrent[0], 12);
  EXPECT_EQ(VoiceTable[loop].delayCurrent[1], VoiceTable[loop].delayTarget[1]);
  EXPECT_EQ(VoiceTable[loop].changed, 0);
}

TEST_F(Mixer, EngineLayersAreMixedBilinearly) {
  Start(false, 44100);  // engine files run at 22050: half the output rate is a step of 2048
  std::vector<int> values;
  for (int r = 0; r < 4; ++r)
    for (int l = 0; l < 4; ++l) values.push_back(1000 * l + 100 * r + (r == 3 ? 40 : 0));
  File("Motoren/Test.csx", MakeCsx(4, values));
  int v = StartVoice(LoadSample("Test", 2), 0, 4);
  SetVoiceVolume(v, 1.0f);
  SetVoiceLayer(v, 1.5f);
  FirstPass();
  EXPECT_EQ(VoiceTable[v].stepCurrent, 2048);
  auto out = MixFrames(20);
  for (int j = 1; j <= 20; ++j) {
    // By hand: layer 1 interpolated along the records, then halfway to layer 2 (+500).
    const int pos = (2048 * j) % (4 * 4096);
    const int r = pos / 4096, next = (r + 1) % 4;
    const double frac = (pos % 4096) / 4096.0;
    const double l1 = values[static_cast<std::size_t>(4 * r + 1)] * (1 - frac) +
                      values[static_cast<std::size_t>(4 * next + 1)] * frac;
    EXPECT_EQ(out[static_cast<std::size_t>(2 * (j - 1))], static_cast<int>(l1 + 500)) << j;
  }
}

TEST_F(Mixer, GainChangesRampAcrossOnePass) {
  Start();
  int v = StartVoice(Sample(std::vector<int>(100, 1000)), kVoiceLoop, 1);
  SetVoiceVolume(v, 0.5f);
  FirstPass();
  SetVoiceVolume(v, 1.0f);
  auto out = MixFrames(256);
  // From 2048 to 4096 in 256 frames: 8 more per frame.
  for (int j : {1, 2, 128, 256}) EXPECT_EQ(out[static_cast<std::size_t>(2 * (j - 1))], 1000 * (2048 + 8 * j) >> 12) << j;
  EXPECT_EQ(VoiceTable[v].gainCurrent[0], 4096);
}

TEST_F(Mixer, UnmovedPlayCursorMixesNothingAndKeepsCurrentValues) {
  Start();
  int v = StartVoice(Sample(std::vector<int>(100, 1000)), kVoiceLoop, 1);
  SetVoiceVolume(v, 0.5f);
  FirstPass();
  SetVoiceVolume(v, 1.0f);
  const std::int64_t position = VoiceTable[v].position;
  g_now += 10;
  SoundFrameUpdate();
  EXPECT_EQ(VoiceTable[v].gainTarget[0], 4096);
  EXPECT_EQ(VoiceTable[v].gainCurrent[0], 2048);
  EXPECT_EQ(VoiceTable[v].position, position);
  EXPECT_EQ(MixStereo(), 0);
}

TEST_F(Mixer, EchoSubtractsTheSignalOf5000And7000FramesBefore) {
  Start();
  int v = StartVoice(Sample(std::vector<int>(100, 1000)), kVoiceLoop, 1);
  SetVoiceVolume(v, 1.0f);
  SetSoundEcho(true);
  FirstPass();
  std::vector<std::int16_t> out;
  for (int i = 0; i < 7; ++i) {
    auto part = MixFrames(1000);
    out.insert(out.end(), part.begin(), part.end());
  }
  EXPECT_GT(SoundSys.echoLevel, 0);
  // Until frame 5000 the ring is empty; then A = 4096000 >> 4 = 256000 comes
  // back: left 4096000 - 6 A, right 4096000 - 4 A.
  EXPECT_EQ(out[2 * 4999], 1000);
  EXPECT_EQ(out[2 * 5000], 625);
  EXPECT_EQ(out[2 * 5000 + 1], 750);
  EXPECT_EQ(out[2 * 6999 + 1], 750);
}

TEST_F(Mixer, EchoLevelRisesAndFallsByEightPerMillisecond) {
  Start();
  SetSoundEcho(true);
  SoundFrameUpdate();
  g_now += 100;
  SoundFrameUpdate();
  EXPECT_EQ(SoundSys.echoLevel, 800);
  g_now += 1000;
  SoundFrameUpdate();
  EXPECT_EQ(SoundSys.echoLevel, 4096);
  SetSoundEcho(false);
  g_now += 511;
  SoundFrameUpdate();
  EXPECT_EQ(SoundSys.echoLevel, 8);  // the echo still runs, feeding silence into the ring
  g_now += 1;
  SoundFrameUpdate();
  EXPECT_EQ(SoundSys.echoLevel, 0);
}

TEST_F(Mixer, LoudSumsClipInsteadOfWrappingAround) {
  Start();
  const int slot = Sample(std::vector<int>(100, 32767));
  for (int i = 0; i < kVoiceCount; ++i) {
    int v = StartVoice(slot, kVoiceLoop, 2);
    SetVoiceVolume(v, 1.0f);
    SetVoiceRadius(v, 1000.0f);
    SetVoicePosition(v, 0.3f, 0, 0);  // right next to the right ear: gain above unity
  }
  SetListener(0, 0, 0, Matrix3::Identity());
  FirstPass();
  auto out = MixFrames(256);
  EXPECT_EQ(out[201], 32767);
}

TEST(PanLobe, WrapsOnceAndClamps) {
  struct Case {
    float x, lobe;
  } cases[] = {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.5f, 0.5f}, {-1.5f, 0.5f}, {1.0f, 0.0f}, {3.5f, 0.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(PanLobe(c.x), c.lobe) << c.x;
}

}  // namespace
