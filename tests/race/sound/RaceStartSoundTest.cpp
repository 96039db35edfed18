// The first 15 seconds of a race start on the sample circuit with four cars,
// heard through the game's own mixer on a hand-driven output device: the
// player's car waits a second, then drives off. The mix is written as
// build/test/sounds/race-start.wav for a person to listen to; checked here:
// the player's loudest engine layer moves up as the engine speeds up, the
// mix is audible and nothing clips.
#include "vehicles/SampleDrivingScene.h"

#include "platform/Time.h"
#include "platform/audio/DirectSound.h"
#include "race/CrashSampleContent.h"
#include "race/RaceCameras.h"
#include "race/RaceFrame.h"
#include "race/RaceSoundContent.h"
#include "race/sound/RaceSound.h"
#include "sound/SampleContent.h"
#include "sound/SoundSys.h"
#include "support/Spawn.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "world/SampleTracks.h"

#include <filesystem>
#include <fstream>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace race_start_sound_test {

namespace {

constexpr int kOutputRate = 48000;
constexpr int kFramesPerStep = kOutputRate / 60;
constexpr int kCars = 4;

DWORD g_now = 50000;
DWORD Now() { return g_now; }

void SaveWave(const std::string& name, const std::vector<std::int16_t>& stereo) {
  const std::filesystem::path folder = std::filesystem::path(testsupport::BinDir()).parent_path() / "sounds";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::vector<std::uint8_t> data(stereo.size() * 2);
  for (std::size_t i = 0; i < stereo.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(stereo[i]);
    data[2 * i] = static_cast<std::uint8_t>(u & 0xff);
    data[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  const std::vector<std::uint8_t> wave = EncodeWave(2, kOutputRate, 16, data);
  std::ofstream(folder / (name + ".wav"), std::ios::binary)
      .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
}

class RaceStartSound : public SampleDrivingTest {
 protected:
  void SetUp() override {
    SampleDrivingTest::SetUp();
    ASSERT_TRUE(WriteRaceEffectSamples(dir_.Path()));
    ASSERT_TRUE(WriteCrashSamples(dir_.Path()));
    plat::SetTickSourceForTest(Now);
    plat::UseManualSoundDevice(kOutputRate, 256);
    ConfigSettings.SoundEnable = 1;
    ConfigSettings.SampleRate = kOutputRate;
    ConfigSettings.QuadroOut = 0;
    ASSERT_TRUE(SoundSysInit());
    ASSERT_TRUE(RestartSoundOutput());
    GameVolumes.Effects = 1.0f;
    SetGameRandomState(21);
  }
  void TearDown() override {
    ResetSoundSys();
    ForgetRaceSamples();
    ReleaseDirectSound();
    SoundSys = SoundSysState{};
    plat::UseManualSoundDevice(0, 0);
    plat::SetTickSourceForTest(nullptr);
    ConfigSettings.SoundEnable = 1;
    SampleDrivingTest::TearDown();
  }
};

TEST_F(RaceStartSound, EngineLayersFollowTheRpmAndNothingClips) {
  // Two abreast behind the start, the player in front on the left.
  const Triple start = StartPoint(), ahead = StartDirection();
  const Triple side(ahead.z, 0.0f, -ahead.x);
  for (int i = 0; i < kCars; ++i) {
    const Triple at = start - ahead * (60.0f * static_cast<float>(i / 2)) + side * ((i & 1) ? 25.0f : -25.0f);
    ASSERT_TRUE(AddCar(i, 1 + i % 3, i + 1, at, ahead)) << i;
  }
  RaceSetup.RacerCount = kCars;
  for (int i = 0; i < kCars; ++i) RaceSetup.CarSlots[i] = i == 0 ? 0 : -1;
  CurrentRaceType = 1;
  PlayerCarIndex = CameraCarIndex = 0;
  LoadRaceSounds();
  CarRecord& player = Cars[0];
  for (int k = 0; k < 6; ++k) ASSERT_GE(player.Sound.LayerVoices[k], 0) << k;
  for (int i = 1; i < kCars; ++i) ASSERT_GE(Cars[i].Sound.EngineVoice, 0) << i;

  CircuitDriver driver;
  std::vector<std::int16_t> mix;
  std::vector<std::int16_t> block(static_cast<std::size_t>(kFramesPerStep) * 2);
  std::vector<int> dominant;  // the player's loudest engine layer per step (0 2000, 1 4000, 2 6000)
  float topRpm = 0.0f;
  for (int step = 0; step < 15 * 60; ++step) {
    for (int i = 0; i < kCars; ++i) SetInputs(i + 1, 0.0f, 0.0f, step < 60 || i > 0 ? 1.0f : 0.0f);
    if (step >= 60) driver.Drive(player, 1);
    ASSERT_TRUE(StepCars(kDriveStep));
    // The chase camera: behind and above the player's car.
    MainCamera.Orientation = player.Matrix;
    MainCamera.Position = player.Position - player.Matrix.Forward() * 60.0f + Triple(0.0f, 20.0f, 0.0f);
    g_now += 16 + (step % 3 == 0 ? 1 : 0);
    RaceSoundUpdate();
    ASSERT_TRUE(plat::PumpSoundDevice(kFramesPerStep, block.data()));
    mix.insert(mix.end(), block.begin(), block.end());
    int loudest = 0;
    for (int k = 1; k < 3; ++k)
      if (VoiceTable[player.Sound.LayerVoices[k]].volume > VoiceTable[player.Sound.LayerVoices[loudest]].volume)
        loudest = k;
    dominant.push_back(loudest);
    topRpm = std::max(topRpm, player.Rpm);
  }
  SaveWave("race-start", mix);

  // Idling on the grid the 2000 layer leads; driving off, a higher one takes over.
  EXPECT_EQ(dominant[30], 0);
  EXPECT_GT(topRpm, 4000.0f);
  EXPECT_GT(*std::max_element(dominant.begin() + 60, dominant.end()), 0);
  int peak = 0, clipped = 0;
  for (std::int16_t s : mix) {
    peak = std::max(peak, std::abs(static_cast<int>(s)));
    if (s == 32767 || s == -32768) ++clipped;
  }
  EXPECT_GT(peak, 1000) << "audible";
  EXPECT_EQ(clipped, 0);
}

}  // namespace

}  // namespace race_start_sound_test
