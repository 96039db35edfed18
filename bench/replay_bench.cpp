// The replay recorder in a race of 8 cars and 250 traffic vehicles at 60
// frames a second: RecordReplayFrame (snapshot, blend, encode, the ".rpy"
// and ".rpp" writes, the rings) beside a plain copy of the same frame bytes
// into the same ring and file at the same 25 frames a second, in the same run.
#include "physics/LooseObjects.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/replay/ReplayRecorder.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "world/Traffic.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kTraffic = 250;

struct RaceScene {
  RaceScene() {
    static char dir[] = "/tmp/replay_bench_XXXXXX";
    if (mkdtemp(dir) && chdir(dir) == 0) {
    }
    CarCount = 8;
    TrafficVehicleTypes.resize(4);
    TrafficTypeCount = 4;
    TrafficVehicles.resize(kTraffic);
    TrafficVehicleCount = kTraffic;
    for (int i = 0; i < kTraffic; ++i) {
      TrafficVehicles[i].Type = i % 4;
      TrafficVehicles[i].Active = 1;
    }
    CurrentCamera = &MainCamera;
    for (int i = 0; i < 6; ++i) {
      LooseObjects[i].InUse = 1;
      LooseObjects[i].Source = kLooseFromVehicle;
    }
  }
  // The world moves on between race frames.
  void Move(float t) {
    for (int i = 0; i < CarCount; ++i) {
      Cars[i].Position = Triple(std::cos(t + i) * 1000.0f, 10.0f, std::sin(t + i) * 1000.0f);
      Cars[i].SpinAngles[0] = std::fmod(t * 30.0f, 6.2831853f);
      Cars[i].SpinRates[0] = 30.0f;
      Cars[i].Rpm = 3000.0f + 1000.0f * std::sin(t);
    }
    for (int i = 0; i < kTraffic; ++i) TrafficVehicles[i].Position = Triple(i * 30.0f + t * 20.0f, 0.0f, 0.0f);
    for (int i = 0; i < 6; ++i) LooseObjects[i].Position = Triple(i * 1.0f, t, 0.0f);
  }
};

RaceScene& Scene() {
  static RaceScene scene;
  return scene;
}

void BM_RecordReplayFrame(benchmark::State& state) {
  RaceScene& scene = Scene();
  StartReplayRecording();
  float t = 0;
  int frames = 0;
  for (auto _ : state) {
    if (ReplayRecorder.Frames >= kReplayMaxFrames - 10) {
      state.PauseTiming();
      FinishReplayRecording();
      StartReplayRecording();
      t = 0;
      state.ResumeTiming();
    }
    scene.Move(t);
    RaceFrameTime = kDt;
    RecordReplayFrame();
    t += kDt;
    frames += FrameWrittenThisTick;
  }
  state.counters["S"] = static_cast<double>(ReplayRecorder.S);
  state.counters["frames"] = frames;
  FinishReplayRecording();
}
BENCHMARK(BM_RecordReplayFrame);

// The same bytes per 1/25 s frame copied into a ring and appended to a file.
void BM_PlainFrameCopy(benchmark::State& state) {
  StartReplayRecording();
  const std::size_t S = static_cast<std::size_t>(ReplayRecorder.S);
  FinishReplayRecording();
  std::vector<std::uint8_t> frame(S, 1), ring(S * 500);
  std::FILE* f = std::fopen("plain.bin", "wb");
  float t = 0, last = -1;
  int slot = 0;
  for (auto _ : state) {
    if (t - last >= 0.04f) {
      frame[0] = static_cast<std::uint8_t>(slot);
      std::memcpy(ring.data() + S * slot, frame.data(), S);
      slot = (slot + 1) % 500;
      std::fwrite(frame.data(), 1, S, f);
      last = t;
    }
    t += kDt;
    if (t > 1000.0f) {
      std::rewind(f);
      t = 0;
      last = -1;
    }
  }
  std::fclose(f);
}
BENCHMARK(BM_PlainFrameCopy);

}  // namespace

BENCHMARK_MAIN();
