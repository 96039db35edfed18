// The race sound per frame: RaceSoundUpdate for 8 cars (the player with six
// engine layers, the others one engine sample each; tyres rolling, engines
// changing speed) and 250 traffic vehicles, beside SoundFrameUpdate alone,
// both on a hand-driven output device at 48 kHz. The ratio of the two times
// is what the race's own per-car work adds to the mix.
#include "platform/Time.h"
#include "platform/audio/DirectSound.h"
#include "race/CrashSampleContent.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/RaceSoundContent.h"
#include "race/state/RaceState.h"
#include "race/sound/RaceSound.h"
#include "sound/SampleContent.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "vehicles/Cars.h"
#include "world/Traffic.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 1024;
constexpr int kCars = 8;
constexpr int kTraffic = 250;

std::filesystem::path g_folder;
std::filesystem::path g_previous;

// One engine's layers, intake and load for sound id 0, and every race sample.
bool WriteSamples(const std::string& folder) {
  if (!WriteRaceEffectSamples(folder) || !WriteCrashSamples(folder)) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder + "/Motoren2", ec);
  std::filesystem::create_directories(folder + "/Autos/BenchCar", ec);
  const std::filesystem::path tone = std::filesystem::path(folder) / "Sounds/rb_asph.wav";
  const char* names[] = {"m_ms_0_2000", "m_ms_0_4000", "m_ms_0_6000", "m_ap_0_2000",
                         "m_ap_0_4000", "m_ap_0_6000", "m_saug_0",    "m_last_0"};
  for (const char* n : names)
    std::filesystem::copy_file(tone, std::filesystem::path(folder) / "Motoren2" / (std::string(n) + ".wav"),
                               std::filesystem::copy_options::overwrite_existing, ec);
  std::filesystem::copy_file(tone, std::filesystem::path(folder) / "Autos/BenchCar/Hupe.wav",
                             std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

bool SetUpRace() {
  g_folder = std::filesystem::temp_directory_path() / "m42_race_sound_bench";
  if (!WriteSamples(g_folder.string())) return false;
  g_previous = std::filesystem::current_path();
  std::filesystem::current_path(g_folder);
  plat::UseManualSoundDevice(kRate, kPeriod);
  ConfigSettings.SoundEnable = 1;
  ConfigSettings.SampleRate = kRate;
  if (!SoundSysInit() || !RestartSoundOutput()) return false;
  RaceSetup = RaceSetupRecord{};
  RaceSetup.RacerCount = kCars;
  CarCount = kCars;
  PlayerCarIndex = CameraCarIndex = 0;
  for (int i = 0; i < kCars; ++i) {
    CarRecord& car = Cars[i];
    std::snprintf(car.Params.FolderName, sizeof car.Params.FolderName, "BenchCar");
    car.Status = i == 0 ? 0 : kCarStatusSiren;
    car.Position = Triple(100.0f * i, 0.0f, 50.0f * (i % 3));
    car.Gear = 1;
  }
  LoadRaceSounds();
  // Engine values after the load (the arcade level takes them from the empty parameters).
  for (int i = 0; i < kCars; ++i) {
    CarRecord& car = Cars[i];
    car.MaxRpm = 8000.0f;
    car.EngineSoundReferenceRpm = 2000.0f;
    car.EngineVolume = 1.0f;
    car.MaxTorque = 100.0f;
    car.Mass = 1200.0f;
    for (int w = 0; w < 4; ++w) car.Wheels[w].Contact = 1;
  }
  // Traffic: one type with an engine, 250 vehicles spread over a kilometre.
  TrafficVehicleTypes.assign(1, TrafficVehicleType{});
  TrafficVehicleTypes[0].EngineSample = RaceSamples.Wind;
  TrafficTypeCount = 1;
  TrafficVehicles.assign(kTraffic, TrafficVehicle{});
  for (int k = 0; k < kTraffic; ++k) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(k)];
    v.Active = 1;
    v.Type = 0;
    v.Position = Triple(40.0f * (k % 50), 0.0f, 400.0f * (k / 50));
  }
  TrafficVehicleCount = kTraffic;
  TrafficActive = 1;
  RaceFrameTime = static_cast<float>(kPeriod) / kRate;
  return true;
}

void TearDownRace() {
  TrafficActive = 0;
  TrafficVehicles.clear();
  TrafficVehicleTypes.clear();
  TrafficVehicleCount = TrafficTypeCount = 0;
  ResetSoundSys();
  ForgetRaceSamples();
  ReleaseDirectSound();
  plat::UseManualSoundDevice(0, 0);
  std::filesystem::current_path(g_previous);
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

// The cars drive: engines sweep through the layers, wheels roll.
void MoveCars(int frame) {
  for (int i = 0; i < kCars; ++i) {
    CarRecord& car = Cars[i];
    const float t = static_cast<float>(frame) * RaceFrameTime + static_cast<float>(i);
    car.Rpm = 4000.0f + 3000.0f * std::sin(t * 0.7f);
    car.Drive.EffectiveThrottle = 0.5f + 0.5f * std::sin(t * 1.3f);
    car.Speed = 30.0f + 10.0f * std::sin(t * 0.3f);
    for (int w = 0; w < 4; ++w) car.Drive.LongitudinalSpeed[w] = car.Speed;
    car.Position = car.Position + Triple(0.0f, 0.0f, car.Speed * RaceFrameTime * 10.0f);
  }
  MainCamera.Position = Cars[0].Position - Triple(0.0f, -20.0f, 60.0f);
}

void BM_RaceSoundUpdate(benchmark::State& state) {
  if (!SetUpRace()) {
    state.SkipWithError("race sound set-up failed");
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    MoveCars(++frame);
    plat::PumpSoundDevice(kPeriod, nullptr);
    RaceSoundUpdate();
    benchmark::DoNotOptimize(SoundSys.voicesMixed);
  }
  state.counters["voices"] = SoundSys.voicesActive;
  TearDownRace();
}
BENCHMARK(BM_RaceSoundUpdate)->Unit(benchmark::kMicrosecond);

// The same scene's mix alone: the voices as the race sound left them.
void BM_SoundFrameUpdateAlone(benchmark::State& state) {
  if (!SetUpRace()) {
    state.SkipWithError("race sound set-up failed");
    return;
  }
  for (int f = 0; f < 10; ++f) {
    MoveCars(f);
    RaceSoundUpdate();
  }
  for (auto _ : state) {
    plat::PumpSoundDevice(kPeriod, nullptr);
    SoundFrameUpdate();
    benchmark::DoNotOptimize(SoundSys.voicesMixed);
  }
  state.counters["voices"] = SoundSys.voicesActive;
  TearDownRace();
}
BENCHMARK(BM_SoundFrameUpdateAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
