// The race sound's test bench: a sound system without an output device (the
// voice table records what the race sound set: volume, pitch, position,
// kind, pan, listener), a temporary folder with a short WAV for every sample
// the race loads, plain car records and a seeded random.
#pragma once
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceCameras.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/drivers/CarResets.h"
#include "race/rules/RaceRules.h"
#include "race/sound/RaceSound.h"
#include "sound/SoundSys.h"
#include "support/TempDir.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "world/Scenario.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace racesoundtest {

inline std::string Le16(unsigned v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
inline std::string Le32(std::uint32_t v) { return Le16(v & 0xffff) + Le16(v >> 16); }

// A 16-bit mono WAV of a 440 Hz tone at 48000 Hz, frames long.
inline std::string ToneWave(int frames) {
  std::string data;
  for (int i = 0; i < frames; ++i)
    data += Le16(static_cast<unsigned>(static_cast<int>(8000.0 * std::sin(i * 0.0576))) & 0xffff);
  std::string body = "WAVEfmt " + Le32(16) + Le16(1) + Le16(1) + Le32(48000) + Le32(96000) + Le16(2) + Le16(16);
  body += "data" + Le32(static_cast<std::uint32_t>(data.size())) + data;
  return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Every file the race sound loads for cars with sound ids 0 and the folder
// "TestCar", in English.
inline std::vector<std::string> RaceSampleFiles() {
  std::vector<std::string> f = {
      "Sounds/rb_asph.wav", "Sounds/rb_gras.wav", "Sounds/rb_schot.wav", "Sounds/ru_asph.wav",
      "Sounds/ru_gras.wav", "Sounds/ru_scho.wav", "Sounds/fa_wind.wav", "Sounds/rd_platz.wav",
      "Sounds/rd_eier.wav", "Sounds/fg_motor.wav", "Motoren2/ge_ausf.wav", "Sounds/waypoint.wav",
      "Sounds/ko_stein_l.wav", "Sounds/ko_stein_h.wav", "Sounds/ko_metal_l.wav", "Sounds/ko_metal_h.wav",
      "Sounds/ko_dirt_l.wav", "Sounds/ko_dirt_h.wav", "Sounds/ko_carcar_1_h.wav", "Sounds/ko_carcar_2_h.wav",
      "Sounds/ko_carcar_3_h.wav", "Sounds/ko_carcar_1_l.wav", "Sounds/ko_carcar_2_l.wav",
      "Sounds/ko_carcar_3_l.wav", "Sounds/expl_1.wav", "Sounds/expl_2.wav", "Sounds/expl_3.wav",
      "Sounds/expl_w.wav", "Sounds/ko_carterr_1_l.wav", "Sounds/ko_carterr_1_h.wav", "Sounds/ko_holz.wav",
      "Sounds/ko_pylon.wav", "Sounds/ko_barke1.wav", "Sounds/ko_barke2.wav", "Sounds/nb_einse.wav",
      "Traffic/TRmotoren/Sirene.wav", "Sounds/ticktick.wav", "Sounds/pieppiep.wav",
      "Motoren2/m_ms_0_2000.wav", "Motoren2/m_ms_0_4000.wav", "Motoren2/m_ms_0_6000.wav",
      "Motoren2/m_ap_0_2000.wav", "Motoren2/m_ap_0_4000.wav", "Motoren2/m_ap_0_6000.wav",
      "Motoren2/m_saug_0.wav", "Motoren2/m_last_0.wav", "Motoren2/ge_scht.wav", "Motoren2/ge_schd.wav",
      "Motoren2/ge_schr.wav", "Autos/TestCar/Hupe.wav", "Sounds/Mission1_e.wav"};
  for (int k = 0; k < kSpokenPhraseCount; ++k)
    f.push_back("Sounds/radio_" + std::to_string(SpeechFileNumber(k)) + "_e.wav");
  return f;
}

class RaceSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::TempDir>();
    const std::string tone = ToneWave(4800);
    for (const std::string& f : RaceSampleFiles()) dir_->Write(f, tone);
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_->Path());
    savedSetup_ = RaceSetup;
    savedVolumes_ = SampleVolumes;
    ConfigSettings.SoundEnable = 1;
    ConfigSettings.SampleRate = 48000;
    ResetSoundSys();
    RaceSetup = RaceSetupRecord{};
    RaceSetup.RacerCount = 2;
    RaceSetup.RaceType = 1;
    SampleVolumes = SampleVolumesRecord{};
    GameVolumes.Effects = 1.0f;
    CurrentRaceType = 1;
    CurrentWeatherKind = 0;
    ReplayMode = 0;
    AttractMode = PauseCamera = MenuOpen = 0;
    RaceFlags.ReplayPaused = 0;
    RaceFrameTime = 0.02f;
    PlayerCarIndex = CameraCarIndex = 0;
    for (int j = 0; j < kPlayerSlotCount; ++j) ViewMode[j] = 1;
    SetGameRandomState(12345);
    SetCars(2);
  }
  void TearDown() override {
    ResetSoundSys();
    ForgetRaceSamples();
    for (CarRecord& car : Cars) car.Sound = CarSoundState{};
    CarCount = 0;
    RaceSetup = savedSetup_;
    SampleVolumes = savedVolumes_;
    RaceAnnouncements = 0;
    cwd_.reset();
    dir_.reset();
  }

  // Plain cars 100 units apart on the x axis, all in first gear, the first
  // human-driven, the engine data of a small car.
  static void SetCars(int n) {
    CarCount = n;
    RaceSetup.RacerCount = n;
    for (int i = 0; i < kMaxCars; ++i) {
      CarRecord& car = Cars[i];
      car.Status = i == 0 ? 0 : kCarStatusSiren;
      car.Active = 1;
      car.InputPort = i == 0 ? 0 : -1;
      car.Position = Triple(static_cast<float>(i) * 100.0f, 0.0f, 0.0f);
      car.Matrix = Matrix3{};
      car.Gear = 1;
      car.Drive = CarDriveState{};
      car.Drive.EffectiveThrottle = 1.0f;
      car.Speed = 0.0f;
      EngineValues(car);
      car.Covered = 0;
      for (auto& w : car.Wheels) w.Contact = 0;
      for (auto& b : car.Wear.Burst) b = 0;
      car.Ai.HoldUpTimer = 0.0f;
      car.Resets.TimedTime = car.Resets.TimedPause = 0.0f;
      std::snprintf(car.Params.FolderName, sizeof car.Params.FolderName, "TestCar");
      car.Params.EngineSoundId = car.Params.ExhaustSoundId = car.Params.IntakeSoundId = car.Params.LoadSoundId = 0;
      car.Params.EngineSampleName[0] = 0;
      RaceSetup.CarSlots[i] = 0;
    }
  }

  // The values the car loading would give; the arcade level the race sound
  // applies at its end takes them from the (empty) parameters, so Load puts
  // them back.
  static void EngineValues(CarRecord& car) {
    car.Rpm = 1000.0f;
    car.MaxRpm = 8000.0f;
    car.EngineSoundReferenceRpm = 2000.0f;
    car.EngineVolume = 1.0f;
    car.MaxTorque = 100.0f;
    car.Mass = 1000.0f;
  }
  static void Load() {
    LoadRaceSounds();
    for (CarRecord& car : Cars) EngineValues(car);
  }

  static const Voice& V(int voice) { return VoiceTable[voice]; }
  // The factor SetVoicePitch was given (every test sample plays at the output rate).
  static float Pitch(int voice) { return V(voice).pitchRatio; }
  // Voices started on a slot and still playing.
  static int ActiveOn(int slot) {
    int n = 0;
    for (const Voice& v : VoiceTable)
      if (v.active && v.slot == slot && slot >= 0) ++n;
    return n;
  }
  static void Frames(int n) {
    for (int k = 0; k < n; ++k) RaceSoundUpdate();
  }

  std::unique_ptr<testsupport::TempDir> dir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  RaceSetupRecord savedSetup_;
  SampleVolumesRecord savedVolumes_;
};

}  // namespace racesoundtest
