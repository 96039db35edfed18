// The block-wise and AVX2 loops for positional voices against the reference
// loop: the same scene gives the same accumulators and output, sample for
// sample, with and without four channels.
#include "SoundTestSupport.h"

#include "platform/Time.h"

#include <cmath>
#include <cstdint>

using namespace soundtest;

namespace {

DWORD g_ticks = 1000;
DWORD FakeTicks() { return g_ticks; }

std::vector<int> Noise(int n, std::uint32_t seed, int amplitude) {
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
  }
  return v;
}

class MixerPaths : public SoundFixture {
 protected:
  // Every pass's accumulators followed by the frames it wrote.
  std::vector<std::int32_t> RunScene(MixerPath path, bool quad) {
    EXPECT_TRUE(SelectMixerPath(path));
    g_ticks = 1000;
    plat::SetTickSourceForTest(FakeTicks);
    plat::UseManualSoundDevice(48000, kPeriod);
    Init(quad);
    EXPECT_TRUE(RestartSoundOutput());
    SetListener(0, 0, 0, Matrix3::Identity());

    const int noise = LoadSample("noise.wav", 1);
    const int shortLoop = LoadSample("short.wav", 1);  // shorter than a block's reach
    const int loud = LoadSample("loud.wav", 1);        // sums clip
    const int bytes = LoadSample("bytes.wav", 1);      // 8-bit
    const int once = LoadSample("once.wav", 0);        // one-shot
    const int slots[] = {noise, noise, shortLoop, loud, bytes, once, noise, loud};
    for (int i = 0; i < 40; ++i) {
      const int slot = slots[i % 8];
      const int v = StartVoice(slot, (slot == once ? 0 : kVoiceLoop) | kVoice3D, 2);
      EXPECT_GE(v, 0);
      SetVoiceVolume(v, 0.3f + 0.02f * static_cast<float>(i));
      SetVoiceRadius(v, 2.0f + static_cast<float>(i % 7));
      SetVoicePitch(v, 0.3f + 0.07f * static_cast<float>(i));
    }
    std::vector<std::int32_t> seen;
    // Pass lengths that are not multiples of four and span several blocks.
    const int lengths[] = {256, 77, 300, 1000, 3, 256, 513, 1, 256, 640};
    float t = 0.0f;
    for (int pass = 0; pass < 40; ++pass) {
      const int frames = lengths[pass % 10];
      t += 0.02f;
      for (int i = 0; i < 40; ++i) {
        const float r = 1.0f + static_cast<float>(i % 11) * 3.0f;
        const float a = t * (1.0f + 0.1f * static_cast<float>(i)) + static_cast<float>(i);
        SetVoicePosition(i, r * std::cos(a), 0.5f * static_cast<float>(i % 3), r * std::sin(a));
        if (pass % 7 == 3) SetVoicePitch(i, 0.5f + 0.05f * static_cast<float>((i + pass) % 30));
      }
      const int start = (SoundSys.lastPlayPosition + SoundSys.writeAhead + SoundSys.cursorGap) % kOutputBufferFrames;
      EXPECT_TRUE(plat::PumpSoundDevice(frames, nullptr));
      g_ticks += 10;
      SoundFrameUpdate();
      if (pass > 0 && SoundSys.mixBuffer != nullptr) {
        seen.insert(seen.end(), SoundSys.mixBuffer, SoundSys.mixBuffer + frames * Channels());
      }
      for (std::int16_t s : ReadOutput(start, frames)) seen.push_back(s);
    }
    seen.push_back(SoundSys.voicesMixed);
    ResetSoundSys();
    ReleaseDirectSound();
    ResetSoundEvents();
    SoundSys = SoundSysState{};
    return seen;
  }
};

TEST_F(MixerPaths, BlockAndAvx2LoopsMixLikeTheReference) {
  File("noise.wav", MakeWave(1, 48000, 16, Samples16(Noise(5000, 7, 20000))));
  File("short.wav", MakeWave(1, 48000, 16, Samples16(Noise(120, 9, 30000))));
  File("loud.wav", MakeWave(1, 48000, 16, Samples16(std::vector<int>(700, 32767))));
  std::string eight;
  for (int x : Noise(300, 11, 127)) eight.push_back(static_cast<char>(x + 128));
  File("bytes.wav", MakeWave(1, 48000, 8, eight));
  File("once.wav", MakeWave(1, 48000, 16, Samples16(Noise(3000, 13, 15000))));

  const MixerPath before = SelectedMixerPath();
  for (bool quad : {false, true}) {
    const std::vector<std::int32_t> reference = RunScene(MixerPath::Reference, quad);
    ASSERT_GT(reference.size(), 10000u);
    for (MixerPath path : {MixerPath::Portable, MixerPath::Avx2}) {
      if (!MixerPathAvailable(path)) continue;
      const std::vector<std::int32_t> got = RunScene(path, quad);
      ASSERT_EQ(got.size(), reference.size());
      std::size_t firstDifference = got.size();
      for (std::size_t i = 0; i < got.size() && firstDifference == got.size(); ++i)
        if (got[i] != reference[i]) firstDifference = i;
      EXPECT_EQ(firstDifference, got.size()) << "path " << static_cast<int>(path) << (quad ? " quad" : " stereo");
    }
  }
  SelectMixerPath(before);
}

// Voice fields set directly (kind 2 without the 3D flag keeps them): read
// positions that land exactly on the sample's end, delays that ramp across
// the loop point, negative steps, gains that clip, samples shorter than a
// block's reach.
struct FieldCase {
  const char* name;
  int count;  // samples
  std::int64_t position;
  std::int32_t step0, step1, gain0, gain1, delay0, delay1;
};

TEST_F(MixerPaths, EdgeFieldsMixLikeTheReference) {
  const FieldCase cases[] = {
      {"exactly onto the end", 256, 0, 4096, 4096, 4096, 4096, 0, 0},
      {"end from a delay", 300, 4096 * 300, 4096, 4096, 4096, 4096, 4096 * 300, 4096 * 300},
      {"delay ramps across the end", 1000, 4096 * 900, 4096, 4096, 3000, 5000, 0, 4096 * 400},
      {"backwards", 1000, 4096 * 10, -3000, -5000, 4096, 4096, 100, 9000},
      {"clipping", 2000, 12345, 5000, 7000, 2000000000, 2100000000, 77, 5555},
      {"negative gain", 2000, 999, 4096, 4096, -2000000000, 2000000000, 0, 0},
      {"short loop", 50, 0, 8192, 9000, 4096, 4096, 0, 300000},
      {"one sample", 1, 0, 4096, 4096, 4096, 4096, 0, 0},
      {"far along", 700, std::int64_t{1} << 40, 4096, 4500, 4096, 4096, 1 << 20, 1 << 21},
  };
  std::vector<int> values = Noise(2000, 5, 32767);
  const MixerPath before = SelectedMixerPath();
  for (const FieldCase& c : cases) {
    File("f.wav", MakeWave(1, 48000, 16, Samples16(std::vector<int>(values.begin(), values.begin() + c.count))));
    std::vector<std::int32_t> reference;
    for (MixerPath path : {MixerPath::Reference, MixerPath::Portable, MixerPath::Avx2}) {
      if (!SelectMixerPath(path)) continue;
      g_ticks = 1000;
      plat::SetTickSourceForTest(FakeTicks);
      plat::UseManualSoundDevice(48000, kPeriod);
      Init(false);
      ASSERT_TRUE(RestartSoundOutput());
      const int v = StartVoice(LoadSample("f.wav", 1), kVoiceLoop, 2);
      ASSERT_GE(v, 0);
      g_ticks += 10;
      SoundFrameUpdate();  // learns the play position, commits the targets
      std::vector<std::int32_t> got;
      for (int pass = 0; pass < 3; ++pass) {
        Voice& voice = VoiceTable[v];
        voice.position = c.position;
        voice.stepCurrent = c.step0;
        voice.stepTarget = c.step1;
        for (int k = 0; k < 2; ++k) {
          voice.gainCurrent[k] = c.gain0 + k;
          voice.gainTarget[k] = c.gain1 - k;
          voice.delayCurrent[k] = c.delay0 + 7 * k;
          voice.delayTarget[k] = c.delay1 + 5 * k;
        }
        voice.changed = 0;
        voice.inaudible = 0;
        const int frames = pass == 1 ? 1001 : 255;
        ASSERT_TRUE(plat::PumpSoundDevice(frames, nullptr));
        g_ticks += 10;
        SoundFrameUpdate();
        got.insert(got.end(), SoundSys.mixBuffer, SoundSys.mixBuffer + frames * 2);
        got.push_back(static_cast<std::int32_t>(voice.position));
      }
      ResetSoundSys();
      ReleaseDirectSound();
      SoundSys = SoundSysState{};
      if (path == MixerPath::Reference) {
        reference = got;
      } else {
        EXPECT_EQ(got, reference) << c.name << ", path " << static_cast<int>(path);
      }
    }
  }
  SelectMixerPath(before);
}

}  // namespace
