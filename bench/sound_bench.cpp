// The race mixer under full load: 48 looping positional voices around the
// listener, mixed into ten seconds of 48 kHz output on a hand-driven device,
// at a steady pitch and as the race drives them (pitch, listener and device
// output every frame). "x_realtime" is seconds of sound mixed per second of
// work.
#include "platform/audio/DirectSound.h"
#include "sound/SampleContent.h"
#include "sound/SoundSys.h"
#include "system/Config.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <filesystem>
#include <string>

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 1024;  // frames per race frame: about 47 frames a second
constexpr int kSeconds = 10;

bool SetUpSound(const std::string& folder, bool quad, int period = kPeriod) {
  plat::UseManualSoundDevice(kRate, period);
  ConfigSettings.SoundEnable = 1;
  ConfigSettings.SampleRate = kRate;
  ConfigSettings.QuadroOut = quad ? 1 : 0;
  if (!SoundSysInit() || !RestartSoundOutput()) return false;
  if (!WriteSampleContent(folder)) return false;
  const int noise = LoadSample((folder + "/Sounds/Noise.wav").c_str(), 1);
  const int tone = LoadSample((folder + "/Sounds/Tone440.wav").c_str(), 1);
  if (noise < 0 || tone < 0) return false;
  SetListener(0, 0, 0, Matrix3::Identity());
  for (int i = 0; i < kVoiceCount; ++i) {
    const int v = StartVoice(i % 2 ? noise : tone, kVoiceLoop | kVoice3D, 2);
    if (v < 0) return false;
    SetVoiceVolume(v, 0.8f);
    SetVoiceRadius(v, 10.0f);
    SetVoicePitch(v, 0.8f + 0.01f * static_cast<float>(i));
  }
  return true;
}

void TearDownSound(const std::string& folder) {
  ResetSoundSys();
  ReleaseDirectSound();
  plat::UseManualSoundDevice(0, 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

void BM_Mix48PositionalVoices(benchmark::State& state) {
  const bool quad = state.range(0) != 0;
  const std::string folder = (std::filesystem::temp_directory_path() / "m42_sound_bench").string();
  if (!SetUpSound(folder, quad)) {
    state.SkipWithError("sound set-up failed");
    return;
  }
  float t = 0.0f;
  for (auto _ : state) {
    for (int frame = 0; frame < kSeconds * kRate / kPeriod; ++frame) {
      t += static_cast<float>(kPeriod) / kRate;
      // Cars circling the listener at 10 to 60 units, so every voice's gains
      // and ear delays change every frame.
      for (int i = 0; i < kVoiceCount; ++i) {
        const float r = 10.0f + static_cast<float>(i);
        const float a = t * (0.5f + 0.02f * static_cast<float>(i)) + static_cast<float>(i);
        SetVoicePosition(i, r * std::cos(a), 0.0f, r * std::sin(a));
      }
      plat::PumpSoundDevice(kPeriod, nullptr);
      SoundFrameUpdate();
    }
    benchmark::DoNotOptimize(SoundSys.voicesMixed);
  }
  if (SoundSys.voicesMixed != kVoiceCount) state.SkipWithError("not every voice was mixed");
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
  TearDownSound(folder);
}
BENCHMARK(BM_Mix48PositionalVoices)->Arg(0)->Arg(1)->ArgName("quad")->Unit(benchmark::kMillisecond);

// The race as the game drives the mixer: 60 frames a second (800 output
// frames each), every frame the 48 looping positional voices circle on and
// their pitch follows an engine speed that changes every frame, the
// listener (the camera) moves, SoundFrameUpdate mixes and the hand-clocked
// device takes the frame's output as 16-bit stereo, as the sound card does.
void BM_MixRaceFrames(benchmark::State& state) {
  constexpr int kFrameOutput = kRate / 60;
  const std::string folder = (std::filesystem::temp_directory_path() / "m42_sound_bench").string();
  if (!SetUpSound(folder, false, kFrameOutput)) {
    state.SkipWithError("sound set-up failed");
    return;
  }
  std::vector<std::int16_t> device(static_cast<std::size_t>(kFrameOutput) * 2);
  float t = 0.0f;
  for (auto _ : state) {
    for (int frame = 0; frame < kSeconds * 60; ++frame) {
      t += 1.0f / 60.0f;
      SetListener(5.0f * std::sin(0.3f * t), 0.0f, 5.0f * std::cos(0.3f * t), Matrix3::Identity());
      for (int i = 0; i < kVoiceCount; ++i) {
        const float r = 10.0f + static_cast<float>(i);
        const float a = t * (0.5f + 0.02f * static_cast<float>(i)) + static_cast<float>(i);
        SetVoicePosition(i, r * std::cos(a), 0.0f, r * std::sin(a));
        SetVoicePitch(i, 0.8f + 0.01f * static_cast<float>(i) + 0.2f * std::sin(2.0f * t + static_cast<float>(i)));
      }
      plat::PumpSoundDevice(kFrameOutput, device.data());
      SoundFrameUpdate();
    }
    benchmark::DoNotOptimize(device.data());
  }
  if (SoundSys.voicesMixed != kVoiceCount) state.SkipWithError("not every voice was mixed");
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
  TearDownSound(folder);
}
BENCHMARK(BM_MixRaceFrames)->Unit(benchmark::kMillisecond);

// The same 48 voices circling a still listener at a steady pitch, moved
// every frame at 60 frames a second, the device taking each frame's output
// as 16-bit stereo: the shape of the measure kept since before the race
// drove pitch and listener every frame, so that figures of older trees
// compare with this one.
void BM_Mix48CirclingVoices60(benchmark::State& state) {
  constexpr int kFrameOutput = kRate / 60;
  const std::string folder = (std::filesystem::temp_directory_path() / "m42_sound_bench").string();
  if (!SetUpSound(folder, false, kFrameOutput)) {
    state.SkipWithError("sound set-up failed");
    return;
  }
  std::vector<std::int16_t> device(static_cast<std::size_t>(kFrameOutput) * 2);
  float t = 0.0f;
  for (auto _ : state) {
    for (int frame = 0; frame < kSeconds * 60; ++frame) {
      t += 1.0f / 60.0f;
      for (int i = 0; i < kVoiceCount; ++i) {
        const float r = 10.0f + static_cast<float>(i);
        const float a = t * (0.5f + 0.02f * static_cast<float>(i)) + static_cast<float>(i);
        SetVoicePosition(i, r * std::cos(a), 0.0f, r * std::sin(a));
      }
      plat::PumpSoundDevice(kFrameOutput, device.data());
      SoundFrameUpdate();
    }
    benchmark::DoNotOptimize(device.data());
  }
  if (SoundSys.voicesMixed != kVoiceCount) state.SkipWithError("not every voice was mixed");
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
  TearDownSound(folder);
}
BENCHMARK(BM_Mix48CirclingVoices60)->Unit(benchmark::kMillisecond);

// The reference: a memory copy of as many bytes as the mixer writes (ten
// seconds of 16-bit output), reported the same way.
void BM_MemcpyOutputBytes(benchmark::State& state) {
  const bool quad = state.range(0) != 0;
  const std::size_t bytes = static_cast<std::size_t>(kSeconds) * kRate * (quad ? 4 : 2) * 2;
  std::vector<char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_MemcpyOutputBytes)->Arg(0)->Arg(1)->ArgName("quad")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
