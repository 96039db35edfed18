// The block-wise, AVX2 and AVX-512 loops for positional voices against the
// reference loop: the same scene gives the same accumulators and output,
// sample for sample, with and without four channels. A path the processor
// lacks is left out.
#include "SoundTestSupport.h"

#include "platform/Time.h"

#include <cmath>
#include <cstdint>
#include <memory>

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
        if (pass % 7 == 3) {
          SetVoicePitch(i, 0.5f + 0.05f * static_cast<float>((i + pass) % 30));
        } else if (pass >= 14) {
          // Slow glides up and down, as engines change pitch from frame to
          // frame.
          SetVoicePitch(i, 0.5f + 0.05f * static_cast<float>((i + 3) % 30) +
                               0.0004f * static_cast<float>((pass % 5) * (i % 2 ? 1 : -1)));
        }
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
    for (MixerPath path : {MixerPath::Portable, MixerPath::Avx2, MixerPath::Avx512}) {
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
  int voices = 1;  // copies of the voice, each starting a little later
  int slack = 0;   // when set, the voice reads a loop copy ending this many samples after the loop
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
      // Steady pitch: the read positions follow one ramp per ear, and four
      // frames of an ear mostly read within one eight-sample window.
      {"steady far along", 700, (std::int64_t{1} << 40) + 12345, 4096, 4096, 4096, 4096, 1 << 20, 1 << 21},
      {"wrap inside four frames", 400, 4096 * 398 + 100, 5325, 5325, 4096, 4096, 0, 0},
      {"wrap inside four frames, delayed", 400, 4096 * 10, 5325, 5325, 4096, 4096, 4096 * 11 + 7, 4096 * 9},
      {"window at the data's end", 20000, 4096 * 19990, 4096, 4096, 4096, 4096, 0, 0},
      {"window at the end, fast", 20000, 4096 * 19900, 9000, 9000, 4096, 4096, 0, 4096 * 3},
      {"two octaves up", 2000, 777, 8192, 8192, 4096, 4096, 0, 4096 * 5},
      {"just over two octaves", 2000, 777, 8700, 8700, 4096, 4096, 4096 * 5, 0},
      {"very high pitch", 2000, 0, 4096 * 6, 4096 * 6, 4096, 4096, 0, 0},
      {"very low pitch", 2000, 4096 * 1500, 3, 3, 4096, 4096, 0, 0},
      {"standing still", 2000, 4096 * 1500 + 99, 0, 0, 4096, 4096, 0, 4096 * 2},
      {"steady backwards", 2000, 4096 * 5, -4096, -4096, 4096, 4096, 0, 0},
      {"backwards across the loop start", 2000, 4096 * 600, -4096, -4096, 4096, 4096, 0, 4096 * 3},
      {"pitch rising", 1500, 4096 * 1400, 3000, 7000, 4096, 4096, 0, 0},
      {"pitch falling across the end", 1500, 4096 * 1490, 9000, 2000, 4096, 4096, 300, 4096 * 50},
      {"delay outrunning the play position", 2000, 4096 * 900, 4096, 4096, 4096, 4096, 0, 4096 * 600},
      {"gains at the 32-bit product edge", 2000, 4096 * 3, 4096, 4096, 65535, 65535, 0, 0},
      {"gains just past it", 2000, 4096 * 3, 4096, 4096, 65536, 65536, 0, 0},
      // Gains small enough for 32-bit products whose sums still overflow.
      {"loud voices at small gains", 2000, 0, 4096, 4096, 60000, 65000, 0, 4096 * 3, 3},
      {"loud voices at small negative gains", 2000, 0, 4096, 4096, -60000, -65000, 0, 4096 * 3, 3},
      // Gains just inside 16 bits, whose 32-bit products of loud samples sum
      // past the accumulator's range: the sums clip.
      {"loud voices at gains just under 2^15", 2000, 0, 4096, 4096, 32000, 32760, 0, 4096 * 3, 4},
      {"loud voices at negative gains just inside 2^15", 2000, 0, 4096, 4096, -32000, -32760, 0, 4096 * 3, 4},
      // Data that ends just after the loop: no read may pass its end.
      {"data ending 6 samples after the loop", 298, 4096 * 297 + 5, 0, 0, 4096, 4096, 0, 0, 1, 6},
      {"tight data, the loop end crossed block after block", 300, 0, 4096, 4096, 4096, 4096, 0, 4096 * 2, 1, 8},
      {"data ending 7 samples after the loop", 297, 4096 * 296 + 5, 0, 0, 4096, 4096, 0, 0, 1, 7},
      // A moving pitch over a loop shorter than a block's reach: each read
      // position wraps on its own, and none passes the data's end.
      {"rising pitch over a short loop, tight data", 50, 0, 8192, 9000, 4096, 4096, 0, 4096 * 7, 1, 8},
      {"sample too long for 32-bit positions", 530000, std::int64_t{4096} * 529950, 4096, 4096, 4096, 4096, 0,
       4096 * 100},
  };
  std::vector<int> values = Noise(530000, 5, 32767);
  const MixerPath before = SelectedMixerPath();
  for (const FieldCase& c : cases) {
    File("f.wav", MakeWave(1, 48000, 16, Samples16(std::vector<int>(values.begin(), values.begin() + c.count))));
    for (bool quad : {false, true}) {
      std::vector<std::int32_t> reference;
      for (MixerPath path : {MixerPath::Reference, MixerPath::Portable, MixerPath::Avx2, MixerPath::Avx512}) {
        if (!SelectMixerPath(path)) continue;
        g_ticks = 1000;
        plat::SetTickSourceForTest(FakeTicks);
        plat::UseManualSoundDevice(48000, kPeriod);
        Init(quad);
        ASSERT_TRUE(RestartSoundOutput());
        const int slot = LoadSample("f.wav", 1);
        // Exactly count + slack samples, so the address sanitizer sees any read past them.
        std::unique_ptr<std::int16_t[]> tight;
        if (c.slack > 0) {
          tight.reset(new std::int16_t[static_cast<std::size_t>(c.count + c.slack)]);
          for (int i = 0; i < c.count + c.slack; ++i)
            tight[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(values[static_cast<std::size_t>(i % c.count)]);
        }
        std::vector<int> started;
        for (int i = 0; i < c.voices; ++i) {
          started.push_back(StartVoice(slot, kVoiceLoop, 2));
          ASSERT_GE(started.back(), 0);
        }
        g_ticks += 10;
        SoundFrameUpdate();  // learns the play position, commits the targets
        std::vector<std::int32_t> got;
        for (int pass = 0; pass < 3; ++pass) {
          for (std::size_t i = 0; i < started.size(); ++i) {
            Voice& voice = VoiceTable[started[i]];
            voice.position = c.position + 1000 * static_cast<std::int64_t>(i);
            voice.stepCurrent = c.step0;
            voice.stepTarget = c.step1;
            for (int k = 0; k < 4; ++k) {
              voice.gainCurrent[k] = c.gain0 + k;
              voice.gainTarget[k] = c.gain1 - k;
              voice.delayCurrent[k] = c.delay0 + 7 * k;
              voice.delayTarget[k] = c.delay1 + 5 * k;
            }
            voice.changed = 0;
            voice.inaudible = 0;
            if (tight) {
              voice.data = tight.get();
              voice.dataBytes = 2 * (c.count + c.slack);
            }
          }
          const int frames = pass == 1 ? 1001 : 255;
          ASSERT_TRUE(plat::PumpSoundDevice(frames, nullptr));
          g_ticks += 10;
          SoundFrameUpdate();
          got.insert(got.end(), SoundSys.mixBuffer, SoundSys.mixBuffer + frames * Channels());
          for (int v : started) got.push_back(static_cast<std::int32_t>(VoiceTable[v].position));
        }
        ResetSoundSys();
        ReleaseDirectSound();
        SoundSys = SoundSysState{};
        if (path == MixerPath::Reference) {
          reference = got;
        } else {
          EXPECT_EQ(got, reference) << c.name << ", path " << static_cast<int>(path) << (quad ? " quad" : " stereo");
        }
      }
    }
  }
  SelectMixerPath(before);
}

}  // namespace
