// The tuning list's steps, limits and lines, and how the engine samples
// follow the engine across the rpm range.
#include "race/RaceSetup.h"
#include "vehicles/CarTuning.h"
#include "vehicles/Cars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Checks the line TuneCarParameter returns after a step, and the volumes and pitches
// MixEngineSounds computes from one input record. A tuning step changes the car or the globals
// RaceSetup and TuningRaceValues, so the test that steps the globals copies them first and writes
// them back. The sound tests run tables of rpm, throttle and load through the mixer, and the last
// one checks the file path of each sample slot.
TEST(CarTuning, StepsAreLimitedAndFormatted) {
  CarRecord car;
  struct Case {
    int number;
    // Sets the value the step starts from; the same car serves all rows, so each row sets what it
    // tests. Limits show in the result: 95 + 10 stops at 100, 135 + 10 at 140 and 5 - 10 at 0.
    // Step sizes differ by entry: 5 steps add 0.05 to Grip, while 20 steps take only 0.02 off
    // RearGripFactor.
    std::function<void(CarRecord&)> set;
    int step;
    const char* line;
  } cases[] = {
      {15, [](CarRecord& c) { c.Params.DriveType = 2; }, 1, "#15   Antrieb: 2"},
      {16, [](CarRecord& c) { c.Params.DiffLockPercent = 95; }, 10, "#16 SperrDiff: 100"},
      {35, [](CarRecord& c) { c.Params.EngineVolumePercent = 135; }, 10, "#35 SndVolume: 140"},
      {35, [](CarRecord& c) { c.Params.EngineVolumePercent = 5; }, -10, "#35 SndVolume: 0"},
      {13, [](CarRecord& c) { c.Params.Grip = 1.0f; }, 5, "#13      Grip: 1.0500"},
      {14, [](CarRecord& c) { c.Params.RearGripFactor = 1.0f; }, -20, "#14    GripHX: 0.9800"},
      {9, [](CarRecord& c) { c.Params.EmptyWeight = 1000.0f; }, 25, "#09     Masse: 1025.0000"},
      {36, [](CarRecord& c) { c.Params.IntakeSoundId = 1; }, -5, "#36 SaugSound: 0"},
      {39, [](CarRecord& c) { c.Params.EngineSoundId = 2; }, 0, "#39 MotoSound: 2"},
      {51, [](CarRecord&) {}, 3, "#51 ????"},
      {-1, [](CarRecord&) {}, 0, "#-1 ????"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    c.set(car);
    EXPECT_STREQ(TuneCarParameter(car, c.number, c.step), c.line);
  }
}

TEST(CarTuning, ArcadeLevelAndRaceValues) {
  const RaceSetupRecord saved = RaceSetup;
  RaceSetup.RealismLevel = 95;
  CarRecord car;
  EXPECT_STREQ(TuneCarParameter(car, 34, 10), "#34    Arcade: 100");
  // Starts from the 100 the call above left behind, so 100 - 200 stops at the lower limit.
  EXPECT_STREQ(TuneCarParameter(car, 34, -200), "#34    Arcade: 00");
  RaceSetup = saved;
  const TuningRaceValuesRecord values = TuningRaceValues;
  EXPECT_STREQ(TuneCarParameter(car, 41, -80), "#41 TrfcSpeed: 50%");
  // The shock-wave range starts at 12 m and never drops below 1.
  EXPECT_STREQ(TuneCarParameter(car, 46, -5), "#46 SWaveRnge: 7.0");
  // The calls build on each other: 12 - 5 = 7 above, then 7 - 10 = -3 is raised to 1.
  EXPECT_STREQ(TuneCarParameter(car, 46, -10), "#46 SWaveRnge: 1.0");
  EXPECT_STREQ(TuneCarParameter(car, 43, 0), "#43 Explosion: 25.0");
  EXPECT_STREQ(TuneCarParameter(car, 45, 0), "#45 SWaveStr : 40.0");
  EXPECT_STREQ(TuneCarParameter(car, 48, -3), "#48 ReplayCrashPoints: 10");
  // A step of 0 reads the value unchanged, which gives the next call a known start: 10 steps add
  // 0.1.
  EXPECT_STREQ(TuneCarParameter(car, 50, 0), "#50 BaseProjVal: 1.0000");
  EXPECT_STREQ(TuneCarParameter(car, 50, 10), "#50 BaseProjVal: 1.1000");
  TuningRaceValues = values;
}

// A reference of 2000 puts the three layers at 2000, 4000 and 6000 rpm. Between two of them the
// volume moves over linearly, so 3000 gives 0.5 each, and a pitch is the rpm divided by the
// layer's own rpm: 3000 / 4000 = 0.75.
TEST(EngineSamples, LayersCrossFadeAcrossTheRpmRange) {
  EngineSoundInput in;
  in.MaxRpm = 7000;
  in.ReferenceRpm = 2000;
  in.Throttle = 1.0f;
  in.EngineVolume = 1.0f;
  in.CategoryVolume = 1.0f;
  in.PlayerVolume = 1.0f;
  in.EffectsVolume = 1.0f;
  // Differs from EngineVolume so that swapped engine and exhaust layers would show.
  in.ExhaustVolume = 1.5f;
  struct Case {
    float rpm;
    float volume[3];  // engine 2000, 4000, 6000; exhaust is 1.5 times each
    // The marker cannot be mistaken for a pitch in this table: even -100 rpm gives only -0.05.
    float pitch[3];   // -1: left unchanged
  } cases[] = {
      {800, {1, 0, 0}, {0.4f, -1, -1}},
      {2000, {1, 0, 0}, {1.0f, 0.5f, -1}},
      {3000, {0.5f, 0.5f, 0}, {1.5f, 0.75f, -1}},
      {4000, {0, 1, 0}, {-1, 1.0f, 2.0f / 3.0f}},
      {5000, {0, 0.5f, 0.5f}, {-1, 1.25f, 5.0f / 6.0f}},
      {6000, {0, 0, 1}, {-1, 1.5f, 1.0f}},
      {9000, {0, 0.0001f, 0.9999f}, {-1, 2.25f, 1.5f}},
      {-100, {1, 0, 0}, {-0.05f, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rpm);
    in.Rpm = c.rpm;
    const EngineSoundMix mix = MixEngineSounds(in);
    for (int k = 0; k < 3; ++k) {
      // From 6000 rpm on the blend stops at 2.9999: a sliver of the 4000 layer stays.
      EXPECT_NEAR(mix.LayerVolume[k], c.volume[k], 2e-4f) << k;
      // Slots 3 to 5 are the exhaust partners of 0 to 2. The tolerance must also cover the sliver
      // here, 1.5 x 0.0001 = 0.00015, because the 6000 row expects plain 0 and 1.
      EXPECT_NEAR(mix.LayerVolume[k + 3], 1.5f * c.volume[k], 2e-4f) << k;
      EXPECT_EQ(mix.LayerPitchSet[k], c.pitch[k] != -1) << k;
      if (c.pitch[k] != -1) {
        EXPECT_NEAR(mix.LayerPitch[k], c.pitch[k], 1e-5f) << k;
        EXPECT_NEAR(mix.LayerPitch[k + 3], c.pitch[k], 1e-5f) << k;
      }
    }
    // Each layer plays at its own pitch at its own rpm.
    if (c.rpm == 2000) { EXPECT_FLOAT_EQ(mix.LayerPitch[0], 1.0f); }
    if (c.rpm == 4000) { EXPECT_FLOAT_EQ(mix.LayerPitch[1], 1.0f); }
    if (c.rpm == 6000) { EXPECT_FLOAT_EQ(mix.LayerPitch[2], 1.0f); }
  }
}

// At 1000 rpm, below the first layer's 2000, layer 0 plays alone, so its volume is the bare
// product of the factors. A closed throttle halves it: 0.144 against 0.288 at full throttle.
TEST(EngineSamples, VolumeFollowsThrottleAndTheVolumeFactors) {
  EngineSoundInput in;
  in.Rpm = 1000;
  in.MaxRpm = 6000;
  in.ReferenceRpm = 2000;
  in.EngineVolume = 1.2f;
  in.CategoryVolume = 0.3f;
  in.EffectsVolume = 0.8f;
  in.Throttle = 0.0f;
  EXPECT_NEAR(MixEngineSounds(in).LayerVolume[0], 0.5f * 1.2f * 0.8f * 0.3f, 1e-6f);
  in.Throttle = 1.0f;
  EXPECT_NEAR(MixEngineSounds(in).LayerVolume[0], 1.2f * 0.8f * 0.3f, 1e-6f);
}

TEST(EngineSamples, IntakeAndLoadSamples) {
  EngineSoundInput in;
  in.MaxRpm = 6000;
  in.ReferenceRpm = 2000;
  in.PlayerVolume = 1.0f;
  in.EffectsVolume = 1.0f;
  in.IntakeThreshold = 0.5f;
  in.IntakeCurve = 2.0f;
  in.IntakeVolume = 1.0f;
  in.LoadThreshold = 0.3f;
  in.LoadCurve = 1.0f;
  in.LoadVolume = 0.5f;
  in.FullLoad = 100.0f;
  struct Case {
    float rpm, throttle, load;
    float intake, intakePitch, loadVolume, loadPitch;
  } cases[] = {
      {6000, 0.0f, 0, 1.0f, 1.0f, 0.0f, 1.2f},          // throttle closed at the top: full hiss
      {4500, 0.0f, 0, 0.25f, 0.875f, 0.0f, 1.05f},      // half way over the threshold: squared
      {3000, 0.0f, 0, 0.0f, 0.75f, 0.0f, 0.9f},         // at the threshold
      {6000, 1.0f, 100, 0.0f, 1.0f, 0.5f, 1.2f},        // full throttle: no intake, full load
      {4200, 1.0f, 50, 0.0f, 0.85f, 0.125f, 1.02f},     // (0.7 - 0.3) / 0.7 ... x half load
      {6000, 1.0f, -20, 0.0f, 1.0f, 0.0f, 1.2f},        // negative load is silent
  };
  for (const auto& c : cases) {
    // Three rows share 6000 rpm, so the load is added to tell them apart in a failure message.
    SCOPED_TRACE(c.rpm * 1000 + c.load);
    in.Rpm = c.rpm;
    in.Throttle = c.throttle;
    in.EngineLoad = c.load;
    const EngineSoundMix mix = MixEngineSounds(in);
    EXPECT_NEAR(mix.IntakeLevel, c.intake, 1e-5f);
    EXPECT_NEAR(mix.IntakeVolume, c.intake, 1e-5f);
    EXPECT_NEAR(mix.IntakePitch, c.intakePitch, 1e-5f);
    // This row is compared with the exact product, about 0.1429, instead of its table entry.
    if (c.rpm == 4200)
      EXPECT_NEAR(mix.LoadVolume, (0.4f / 0.7f) * 0.5f * 0.5f, 1e-5f);
    else
      EXPECT_NEAR(mix.LoadVolume, c.loadVolume, 1e-5f);
    EXPECT_NEAR(mix.LoadPitch, c.loadPitch, 1e-5f);
  }
  // No maximum rpm or reference: silent and still finite.
  EngineSoundInput none;
  none.Rpm = 3000;
  // A division by a zero maximum or reference would give infinity or NaN, which the checks below
  // catch.
  const EngineSoundMix mix = MixEngineSounds(none);
  for (float v : mix.LayerPitch) EXPECT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::isfinite(mix.IntakePitch));
  EXPECT_TRUE(std::isfinite(mix.LoadVolume));
}

// Four different ids show at once if a slot takes the wrong one. The order is the mixer's: engine
// 0 to 2, exhaust 3 to 5, then intake and load. The list has eight entries, so
// kCarEngineSampleCount must not exceed that.
TEST(EngineSamples, PathsOfTheEightSlots) {
  CarRecord car;
  car.Params.EngineSoundId = 7;
  car.Params.ExhaustSoundId = 8;
  car.Params.IntakeSoundId = 9;
  car.Params.LoadSoundId = 10;
  const char* expected[] = {"Motoren2\\m_ms_7_2000.wav", "Motoren2\\m_ms_7_4000.wav", "Motoren2\\m_ms_7_6000.wav",
                            "Motoren2\\m_ap_8_2000.wav", "Motoren2\\m_ap_8_4000.wav", "Motoren2\\m_ap_8_6000.wav",
                            "Motoren2\\m_saug_9.wav",    "Motoren2\\m_last_10.wav"};
  for (int k = 0; k < kCarEngineSampleCount; ++k) {
    char path[64];
    EngineSamplePath(car, k, path, sizeof path);
    EXPECT_STREQ(path, expected[k]);
  }
}

}  // namespace
