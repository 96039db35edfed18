// What the race sound loads for which race, and what it sets on the voices
// frame by frame: the engine layers, gear shots, intake and load curves,
// tyre roll and squeal, listeners and speaker routing in split screen.
#include "RaceSoundFixture.h"

#include "race/rules/CarWear.h"
#include "race/state/CrashSamples.h"
#include "vehicles/RoutePath.h"

#include <cstring>

using namespace racesoundtest;

namespace {

// ----------------------------------------------------------------- loading

TEST_F(RaceSoundTest, LoadListFollowsTheRace) {
  // The three flags are what Load must produce from weather, race type and racer count: weather 3
  // drops the asphalt roll, race types 3, 4, 5 and 9 bring the gate sample, and a field of two
  // gives the second car engine layers too.
  struct Case {
    const char* name;
    int weather, raceType, racers;
    bool rollAsphalt, gate, otherCarsLayered;
  } cases[] = {
      {"plain race", 0, 1, 4, true, false, false},
      {"snow: no asphalt roll", 3, 1, 4, false, false, false},
      {"waypoint race 3", 0, 3, 4, true, true, false},
      {"waypoint race 4", 0, 4, 4, true, true, false},
      {"checkpoint race 5", 0, 5, 4, true, true, false},
      {"rally 9", 0, 9, 4, true, true, false},
      {"two racers: all layered", 0, 1, 2, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Together with ForgetRaceSamples at the end of the row this gives each row a fresh start, so
    // an index left over from one race cannot pass for a sample loaded in the next.
    ResetSoundSys();
    SetCars(c.racers);
    // Weather, race type and car count must be in place before Load, because the list of samples
    // is chosen there.
    CurrentWeatherKind = c.weather;
    CurrentRaceType = c.raceType;
    Load();
    EXPECT_EQ(RaceSamples.Roll[0] >= 0, c.rollAsphalt);
    EXPECT_GE(RaceSamples.Roll[1], 0);
    EXPECT_EQ(RaceSamples.Gate >= 0, c.gate);
    // The player always has the six layers, the gear samples and no single engine.
    for (int k = 0; k < kCarSampleHorn; ++k)
      if (k != kCarSampleSingleEngine) { EXPECT_GE(Cars[0].SoundIndices[k], 0) << k; }
    EXPECT_EQ(Cars[0].SoundIndices[kCarSampleSingleEngine], -1);
    for (int i = 1; i < c.racers; ++i) {
      // Comparing "index >= 0" with the flag checks both directions: a sample that should be there
      // is loaded, and one that should not be is left at -1.
      EXPECT_EQ(Cars[i].SoundIndices[kCarSampleEngine2000] >= 0, c.otherCarsLayered) << i;
      EXPECT_EQ(Cars[i].SoundIndices[kCarSampleSingleEngine] >= 0, !c.otherCarsLayered) << i;
      EXPECT_EQ(Cars[i].SoundIndices[kCarSampleGearUp] >= 0, c.otherCarsLayered) << i;
      // A car has either layers or one permanent engine voice, so this flag is the reverse of the
      // layered one.
      EXPECT_EQ(Cars[i].Sound.EngineVoice >= 0, !c.otherCarsLayered) << i;
      EXPECT_GE(Cars[i].Resets.TimedSample, 0) << i;
    }
    // Permanent voices: six layers and the load voice for the player, wind only for him.
    for (int k = 0; k < 6; ++k) EXPECT_GE(Cars[0].Sound.LayerVoices[k], 0);
    EXPECT_GE(Cars[0].Sound.LoadVoice, 0);
    EXPECT_GE(Cars[0].Sound.WindVoice, 0);
    EXPECT_EQ(Cars[1].Sound.WindVoice, -1);
    // Kind 2 is a positioned voice, kind 1 one heard directly. Engines loop, since their voices
    // stay on and only volume and pitch change.
    EXPECT_EQ(V(Cars[0].Sound.LayerVoices[0]).kind, 2);
    EXPECT_EQ(V(Cars[0].Sound.LayerVoices[0]).loop, 1);
    ForgetRaceSamples();
  }
}

TEST_F(RaceSoundTest, SpeechPhrasesUseTheirFileNumbersAndCooldowns) {
  // The flag has to be set before Load; the second half of the test shows that without it the
  // phrase slots stay -1.
  RaceSetup.SoundFlag = 1;
  Load();
  for (int k = 0; k < kSpokenPhraseCount; ++k) {
    ASSERT_GE(SpeechPhrases[k].Slot, 0) << k;
    // The file numbers jump by 30 from phrase 47 on: phrase 46 is radio_46, phrase 47 is radio_77
    // and phrase 55 is radio_85.
    const std::string expected = "Sounds\\radio_" + std::to_string(k < 47 ? k : k + 30) + "_e.wav";
    EXPECT_EQ(std::string(SampleSlotTable[SpeechPhrases[k].Slot].name), expected);
    const bool long_ = k == 2 || k == 40 || k == 41;
    EXPECT_EQ(SpeechPhrases[k].Cooldown, long_ ? 40.0f : 20.0f) << k;
  }
  // Without the race's sound flag no phrase is loaded.
  ResetSoundSys();
  RaceSetup.SoundFlag = 0;
  Load();
  for (int k = 0; k < kSpokenPhraseCount; ++k) EXPECT_EQ(SpeechPhrases[k].Slot, -1) << k;
}

// The car folder and the mission name come from data and become part of a path. Names with "..", a
// backslash or a drive colon must load nothing, and an empty mission name loads nothing either.
// The two are judged separately: in the second row the horn is refused and the mission text still
// loads.
TEST_F(RaceSoundTest, NamesFromTheDataSetMustBeOneFileName) {
  struct Case {
    const char* folder;
    const char* mission;
    bool horn, missionSample;
  } cases[] = {
      {"TestCar", "Mission1", true, true},
      {"..", "Mission1", false, true},
      {"Test\\..\\Car", "..\\Mission1", false, false},
      {"TestCar", "C:Mission1", true, false},
      {"TestCar", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " / " + c.mission);
    ResetSoundSys();
    std::snprintf(Cars[0].Params.FolderName, sizeof Cars[0].Params.FolderName, "%s", c.folder);
    std::snprintf(RaceSetup.MissionText, sizeof RaceSetup.MissionText, "%s", c.mission);
    Load();
    EXPECT_EQ(Cars[0].SoundIndices[kCarSampleHorn] >= 0, c.horn);
    // The timed sample is the horn under another index, so a refused folder must leave both at -1.
    EXPECT_EQ(Cars[0].Resets.TimedSample, Cars[0].SoundIndices[kCarSampleHorn]);
    EXPECT_EQ(RaceSamples.Mission >= 0, c.missionSample);
  }
}

// A target mission's camera flight starts with the mission's spoken text,
// once: in the path's first frame (its clock still 0), at radius 8 and the
// effects volume.
TEST_F(RaceSoundTest, ATargetMissionsFlightStartsWithItsSpokenText) {
  std::snprintf(RaceSetup.MissionText, sizeof RaceSetup.MissionText, "Mission1");
  // A volume other than the fixture's 1.0 shows that the voice really takes the effects volume.
  GameVolumes.Effects = 0.6f;
  Load();
  ASSERT_GE(RaceSamples.Mission, 0);
  // The first row meets all three conditions: a flight under way, its clock at 0 and a target
  // mission. Each further row breaks exactly one of them and must stay silent.
  struct Case {
    const char* name;
    std::uint8_t flight;
    float elapsed;
    std::uint8_t target;
    int voices;
  } cases[] = {
      {"the flight's first frame", 1, 0.0f, 1, 1},
      {"later in the flight", 1, 0.02f, 1, 0},
      {"no target mission", 1, 0.0f, 0, 0},
      {"no flight", 0, 0.0f, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the voices by hand, so that the text started in the first row is not counted again in
    // the later ones.
    for (Voice& v : VoiceTable) v.active = 0;
    RoutePath.State = c.flight;
    RoutePath.Elapsed = c.elapsed;
    RaceSetup.TargetMission = c.target;
    StartRouteSample();
    ASSERT_EQ(ActiveOn(RaceSamples.Mission), c.voices);
    for (const Voice& v : VoiceTable) {
      if (!v.active || v.slot != RaceSamples.Mission) continue;
      // The voice stores the radius multiplied by 2.5, so 8 is kept as 20.
      EXPECT_FLOAT_EQ(v.radius, 8.0f * 2.5f) << "radius 8 as the voice keeps it";
      EXPECT_FLOAT_EQ(v.volume, 0.6f);
    }
  }
  // TearDown does not restore RoutePath, so a flight left running here would reach the tests that
  // follow.
  RoutePath.State = 0;
  RoutePath.Elapsed = 0.0f;
}

TEST_F(RaceSoundTest, SoundOffLoadsNothingAndOnlyClearsTheCameraCut) {
  ConfigSettings.SoundEnable = 0;
  Load();
  EXPECT_EQ(RaceSamples.Wind, -1);
  EXPECT_EQ(CrashSamples.StoneLow, -1);
  EXPECT_EQ(Cars[0].SoundIndices[kCarSampleEngine2000], -1);
  EXPECT_EQ(Cars[0].Sound.LayerVoices[0], -1);
  // A gear change with 1.2 s on the shift timer and a hold-up of 6 would both make a sound with
  // the sound on. Here the timer must keep its value and no honk may start.
  Cars[0].Drive.ShiftTimer = 1.2f;
  Cars[0].Gear = 2;
  Cars[1].Ai.HoldUpTimer = 6.0f;
  CameraCut = 1;
  RaceSoundUpdate();
  // The cut flag must be cleared even with the sound off, or it would still be set in later
  // frames.
  EXPECT_EQ(CameraCut, 0);
  EXPECT_EQ(Cars[0].Drive.ShiftTimer, 1.2f);
  EXPECT_EQ(Cars[1].Resets.TimedTime, 0.0f);
  ConfigSettings.SoundEnable = 1;
}

TEST_F(RaceSoundTest, ForgettingClearsEveryIndex) {
  // The sound flag and race type 3 bring in the phrases and the gate sample; without them those
  // indices would be -1 before anything was forgotten.
  RaceSetup.SoundFlag = 1;
  CurrentRaceType = 3;
  Load();
  ASSERT_GE(RaceSamples.Gate, 0);
  ResetSoundSys();
  ForgetRaceSamples();
  const RaceSampleSlotTable none;
  // Compares the whole table with a freshly constructed one, so a slot added later is covered too.
  // It works byte by byte and therefore needs a table without padding.
  EXPECT_EQ(std::memcmp(&RaceSamples, &none, sizeof none), 0);
  EXPECT_EQ(CrashSamples.Waypoint, -1);
  EXPECT_EQ(CarSoundSlots.Boost, -1);
  EXPECT_EQ(CarSoundSlots.Countdown[3], -1);
  EXPECT_EQ(SpeechPhrases[55].Slot, -1);
  for (int i = 0; i < 2; ++i) {
    for (std::int16_t s : Cars[i].SoundIndices) EXPECT_EQ(s, -1);
    EXPECT_EQ(Cars[i].Sound.LayerVoices[0], -1);
    EXPECT_EQ(Cars[i].Sound.LoadVoice, -1);
    EXPECT_EQ(Cars[i].Resets.TimedSample, -1);
  }
}

// ----------------------------------------------------------------- engine

TEST_F(RaceSoundTest, EngineLayersCrossFadeByRpm) {
  Load();
  CarRecord& car = Cars[0];
  // Car 0 is the watched car, so its engine plays at the player's volume. With the other factors
  // at 1 this is simply SpielerMotor.
  const float V0 = 1.0f * 1.0f * SampleVolumes.SpielerMotor;  // full throttle, volume 1, effects 1
  const float ap = SampleVolumes.LastGerApVol;
  // Pitch is the engine speed divided by the speed of the layer: 3000 rpm gives 3000 / 2000 = 1.5
  // and 3000 / 4000 = 0.75. The volumes cross over between neighbours, so 3000, halfway from 2000
  // to 4000, gives 0.5 each. At 9000, beyond the last layer, nearly everything is on the 6000 one,
  // with pitch 9000 / 6000 = 1.5.
  struct Case {
    float rpm;
    float volume[3];  // engine 2000, 4000, 6000 (exhaust = x ApVol)
    float pitch[3];   // -1: not checked
  } cases[] = {
      {1000.0f, {1.0f, 0.0f, 0.0f}, {0.5f, -1, -1}},
      {3000.0f, {0.5f, 0.5f, 0.0f}, {1.5f, 0.75f, -1}},
      {9000.0f, {0.0f, 0.0001f, 0.9999f}, {-1, 2.25f, 1.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpm);
    car.Rpm = c.rpm;
    RaceSoundUpdate();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(V(car.Sound.LayerVoices[k]).volume, c.volume[k] * V0, 1e-4f) << k;
      // Voices 3 to 5 are the exhaust layers. They follow engine voices 0 to 2 in the same order,
      // with the same pitch and the volume scaled by LastGerApVol.
      EXPECT_NEAR(V(car.Sound.LayerVoices[k + 3]).volume, c.volume[k] * V0 * ap, 1e-4f) << k;
      // The pitch is left unchecked just where the expected volume is 0.
      if (c.pitch[k] >= 0.0f) {
        EXPECT_NEAR(Pitch(car.Sound.LayerVoices[k]), c.pitch[k], 1e-4f) << k;
        EXPECT_NEAR(Pitch(car.Sound.LayerVoices[k + 3]), c.pitch[k], 1e-4f) << k;
      }
    }
  }
  // Opponents' engines play at the opponent volume: the same car unwatched.
  CameraCarIndex = 1;
  // At 1000 rpm the first layer carries the full weight, so its volume is the opponent volume
  // itself.
  car.Rpm = 1000.0f;
  RaceSoundUpdate();
  EXPECT_NEAR(V(car.Sound.LayerVoices[0]).volume, SampleVolumes.GegnerMotor, 1e-5f);
}

TEST_F(RaceSoundTest, SingleEngineSitsAtTheCockpitInCockpitView) {
  // Four racers are needed: with two, car 1 would have layers and no single engine voice.
  SetCars(4);
  Load();
  CarRecord& car = Cars[1];
  ASSERT_GE(car.Sound.EngineVoice, 0);
  car.Rpm = 3000.0f;
  car.CockpitX = 7.0f;
  car.ModelMaxZ = 20.0f;
  RaceSoundUpdate();
  // The single sample runs at a third of the layer pitch: 3000 / 2000 = 1.5, and 1.5 / 3 = 0.5.
  EXPECT_NEAR(Pitch(car.Sound.EngineVoice), 1.5f / 3.0f, 1e-5f);
  EXPECT_NEAR(V(car.Sound.EngineVoice).volume, SampleVolumes.GegnerMotor, 1e-5f);
  EXPECT_NEAR(V(car.Sound.EngineVoice).x, 10.0f, 1e-4f);  // car 1 stands at x = 100 units
  // Watched in cockpit view: a computer car counts as chase view, so only a
  // player's slot in mode 3 moves the source.
  CameraCarIndex = 1;
  // The view mode is looked up by the car's slot and not by its index, so car 1 gets slot 2 and
  // the cockpit view is set for that slot.
  RaceSetup.CarSlots[1] = 2;
  ViewMode[2] = kViewCockpit;
  RaceSoundUpdate();
  // Sound positions are a tenth of the world's units. The source moves by CockpitX to the side and
  // ModelMaxZ along z: (100 + 7) / 10 = 10.7 and 20 / 10 = 2.
  EXPECT_NEAR(V(car.Sound.EngineVoice).x, 10.7f, 1e-4f);
  EXPECT_NEAR(V(car.Sound.EngineVoice).z, 2.0f, 1e-4f);
  EXPECT_NEAR(V(car.Sound.EngineVoice).volume, SampleVolumes.SpielerMotor, 1e-5f);
}

TEST_F(RaceSoundTest, GearChangeShotsFollowTheShiftTimer) {
  // The time on the shift timer decides how many exhaust shots come with the gear sound: none at
  // 0.3 s, one at 0.6 s, two at 1.2 s. The gear sound depends on the direction, and gear -1 has
  // its own sample although it is also a lower number.
  struct Case {
    const char* name;
    int from, to;
    float shiftTimer;
    int exhaustShots;
    int gearSample;  // CarSample of the gear sound
  } cases[] = {
      {"1.2 s: two exhaust shots and the gear", 1, 2, 1.2f, 2, kCarSampleGearUp},
      {"0.3 s: the gear alone", 1, 2, 0.3f, 0, kCarSampleGearUp},
      {"down at 0.6 s", 3, 2, 0.6f, 1, kCarSampleGearDown},
      {"an up-shift's negative timer", 2, 3, -0.4f, 0, kCarSampleGearUp},
      {"into reverse", 1, -1, 0.2f, 0, kCarSampleGearReverse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSoundSys();
    SetCars(2);
    // The old gear must be set after SetCars, which puts every car in first, and before Load. The
    // new gear follows after Load, so the first update sees a change.
    Cars[0].Gear = static_cast<std::int16_t>(c.from);
    Load();
    CarRecord& car = Cars[0];
    car.Gear = static_cast<std::int16_t>(c.to);
    car.Drive.ShiftTimer = c.shiftTimer;
    // 120 frames of 0.02 s make 2.4 s, twice the longest timer, so every due shot has been started
    // by the end. The loop counts the timer down itself. The checks below count voices still
    // active, so they rely on early shots staying active until then.
    for (int f = 0; f < 120; ++f) {
      RaceSoundUpdate();
      car.Drive.ShiftTimer -= RaceFrameTime;
    }
    EXPECT_EQ(ActiveOn(RaceSamples.ExhaustShot), c.exhaustShots);
    for (int k = kCarSampleGearUp; k <= kCarSampleGearReverse; ++k)
      EXPECT_EQ(ActiveOn(car.SoundIndices[k]), k == c.gearSample ? 1 : 0) << k;
    EXPECT_EQ(car.Sound.GearShots, 0);
    ForgetRaceSamples();
  }
}

TEST_F(RaceSoundTest, IntakeAndLoadFollowTheirCurves) {
  Load();
  CarRecord& car = Cars[0];
  const SampleVolumesRecord& s = SampleVolumes;
  struct Case {
    float throttle, rpm, load;
  } cases[] = {{0.0f, 8000.0f, 100.0f}, {0.0f, 6000.0f, 50.0f}, {0.5f, 8000.0f, 0.0f}, {1.0f, 7000.0f, 100.0f},
               {0.0f, 3000.0f, 100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.throttle) + " " + std::to_string(c.rpm));
    car.Drive.EffectiveThrottle = c.throttle;
    car.Rpm = c.rpm;
    car.Drive.EngineTorque = c.load;
    RaceSoundUpdate();
    const float r = c.rpm / car.MaxRpm;
    // The intake is loudest with the throttle closed at high revs. Throttle 0 at 8000 of 8000 rpm
    // gives (1 - threshold) / (1 - threshold) = 1, hence the full SaugVol. Full throttle makes the
    // first term 0, and with a positive threshold the result is clamped to 0.
    float in = std::clamp(((1.0f - c.throttle) * r - s.SaugThreshold) / (1.0f - s.SaugThreshold), 0.0f, 1.0f);
    in = std::pow(in, s.SaugCurve) * s.SaugVol;
    // At 0.01 or below the intake has no voice at all, and its index is -1. The load voice is
    // permanent and is merely turned down to 0.
    if (in > 0.01f) {
      ASSERT_GE(car.Sound.IntakeVoice, 0);
      EXPECT_NEAR(V(car.Sound.IntakeVoice).volume, s.SpielerMotor * in, 1e-5f);
      // The pitch runs from 0.5 at standstill to 1 at maximum speed; 6000 of 8000 rpm gives (0.75
      // + 1) / 2 = 0.875.
      EXPECT_NEAR(Pitch(car.Sound.IntakeVoice), (r + 1.0f) * 0.5f, 1e-5f);
    } else {
      EXPECT_EQ(car.Sound.IntakeVoice, -1);
    }
    // The 100 is the MaxTorque that EngineValues sets, so a torque of 50 halves the level.
    const float level = std::max(0.0f, (r - s.LastGerThreshold) / (1.0f - s.LastGerThreshold)) * c.load / 100.0f;
    // The power is taken of a positive level only. With a curve of 0, pow(0, 0) would be 1 and
    // silence would turn into full volume.
    const float load = level > 0.0f ? std::pow(level, s.LastGerCurve) * s.LastGeraeusch * s.SpielerMotor : 0.0f;
    EXPECT_NEAR(V(car.Sound.LoadVoice).volume, load, 1e-5f);
    // The load sample plays 1.2 times as high as the intake at the same revs.
    EXPECT_NEAR(Pitch(car.Sound.LoadVoice), (r + 1.0f) * 0.5f * 1.2f, 1e-5f);
  }
  // In a replay the load is silent whatever the engine did.
  ReplayMode = 1;
  car.Drive.EngineTorque = 100.0f;
  RaceSoundUpdate();
  EXPECT_EQ(V(car.Sound.LoadVoice).volume, 0.0f);
  ReplayMode = 0;
}

TEST_F(RaceSoundTest, ZeroDivisorsGiveSilence) {
  Load();
  CarRecord& car = Cars[0];
  car.Drive.EffectiveThrottle = 0.0f;
  car.Rpm = 7000.0f;
  car.Drive.EngineTorque = 80.0f;
  // A threshold of 1 makes 1 - threshold, the divisor of both curves, zero.
  SampleVolumes.SaugThreshold = 1.0f;
  SampleVolumes.LastGerThreshold = 1.0f;
  RaceSoundUpdate();
  EXPECT_EQ(car.Sound.IntakeVoice, -1);
  EXPECT_EQ(V(car.Sound.LoadVoice).volume, 0.0f);
  // Back to the default thresholds, so that the next zero is tested by itself.
  SampleVolumes = SampleVolumesRecord{};
  car.MaxTorque = 0.0f;  // no full load
  // With an exponent of 0 even a level of 0 would come out as 1, so the missing full load has to
  // be caught before the curve.
  SampleVolumes.LastGerCurve = 0.0f;
  RaceSoundUpdate();
  EXPECT_EQ(V(car.Sound.LoadVoice).volume, 0.0f);
  car.MaxTorque = 100.0f;
  car.MaxRpm = 0.0f;  // no maximum speed
  // A negative exponent turns an input of 0 into infinity, which must not reach the voice as a
  // volume.
  SampleVolumes.SaugCurve = -1.0f;
  RaceSoundUpdate();
  EXPECT_EQ(car.Sound.IntakeVoice, -1);
  EXPECT_EQ(V(car.Sound.LoadVoice).volume, 0.0f);
  car.MaxRpm = 8000.0f;
  car.EngineSoundReferenceRpm = 0.0f;  // no reference speed
  RaceSoundUpdate();
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(V(car.Sound.LayerVoices[k]).volume, 0.0f) << k;
    // The pitch is a quotient of the reference speed, so besides the silence it must stay a finite
    // number.
    EXPECT_TRUE(std::isfinite(Pitch(car.Sound.LayerVoices[k]))) << k;
  }
}

// ----------------------------------------------------------------- tyres

void RollOnAsphalt(CarRecord& car, float wheelSpeed) {
  // Contact 1 is asphalt, and 0, as SetCars leaves it, is no contact. The wheel speed is what
  // drives the rolling noise.
  for (int w = 0; w < 4; ++w) {
    car.Wheels[w].Contact = 1;
    car.Drive.LongitudinalSpeed[w] = wheelSpeed;
  }
}

TEST_F(RaceSoundTest, TyreRollSlewsAndStopsAtTheThreshold) {
  Load();
  CarRecord& car = Cars[0];
  RollOnAsphalt(car, 20.0f);  // full input: the level heads for 0.75
  RaceSoundUpdate();
  // The level moves by at most 0.75 per second, which is 0.015 in a frame of 0.02 s.
  EXPECT_NEAR(CarTyreNoise[0][0], 0.015f, 1e-6f);
  ASSERT_GE(car.Sound.RollVoices[0], 0);
  EXPECT_EQ(V(car.Sound.RollVoices[0]).kind, 1);  // the watched car's roll is heard directly
  EXPECT_NEAR(V(car.Sound.RollVoices[0]).volume, SampleVolumes.ReifenQuietschen * 0.015f, 1e-6f);
  Frames(9);
  // Ten frames so far: 10 x 0.015 = 0.15. The target of 0.75 takes 50 frames, so after 100 more
  // the level must have stopped there.
  EXPECT_NEAR(CarTyreNoise[0][0], 0.15f, 1e-5f);
  Frames(100);
  EXPECT_NEAR(CarTyreNoise[0][0], 0.75f, 1e-5f);
  // The second index is not the wheel: all four wheels roll, yet only entry 0, the asphalt one,
  // rises.
  EXPECT_EQ(CarTyreNoise[0][1], 0.0f);
  // The other car rolls positioned.
  RollOnAsphalt(Cars[1], 20.0f);
  RaceSoundUpdate();
  ASSERT_GE(Cars[1].Sound.RollVoices[0], 0);
  EXPECT_EQ(V(Cars[1].Sound.RollVoices[0]).kind, 2);
  EXPECT_NEAR(V(Cars[1].Sound.RollVoices[0]).x, 10.0f, 1e-5f);
  // Stopping: the level falls by 0.015 per frame; at 0.01 or below the voice goes.
  RollOnAsphalt(car, 0.0f);
  // Sets the level directly to reach the edge in two frames: 0.04, 0.025, 0.01.
  CarTyreNoise[0][0] = 0.04f;
  RaceSoundUpdate();
  EXPECT_NEAR(CarTyreNoise[0][0], 0.025f, 1e-6f);
  EXPECT_GE(car.Sound.RollVoices[0], 0);
  RaceSoundUpdate();  // 0.01: not above the threshold
  EXPECT_EQ(car.Sound.RollVoices[0], -1);
  // Once the voice is released the level drops straight to 0 instead of resting at 0.01.
  EXPECT_EQ(CarTyreNoise[0][0], 0.0f);
}

TEST_F(RaceSoundTest, TyreRollInReplaysFollowsTheRecording) {
  Load();
  CarRecord& car = Cars[0];
  ReplayMode = 1;
  // In a replay the stored level is played as it is. The wheels have no contact here, so the sound
  // can come from this value alone.
  CarTyreNoise[0][2] = 0.5f;
  RaceSoundUpdate();
  ASSERT_GE(car.Sound.RollVoices[2], 0);
  EXPECT_NEAR(V(car.Sound.RollVoices[2]).volume, SampleVolumes.ReifenQuietschen * 0.5f, 1e-6f);
  // Even the watched car rolls as a positioned voice in a replay, unlike in the live race.
  EXPECT_EQ(V(car.Sound.RollVoices[2]).kind, 2);
  RaceFlags.ReplayPaused = 1;
  RaceSoundUpdate();
  // Pausing releases the voice, although the recorded level is still 0.5.
  EXPECT_EQ(car.Sound.RollVoices[2], -1);
  RaceFlags.ReplayPaused = 0;
  ReplayMode = 0;
}

void SkidOnAsphalt(CarRecord& car) {
  // Wheels at speed 0 under a car moving at 40 are locked, and the intensity of 1 is a full skid
  // on each.
  RollOnAsphalt(car, 0.0f);
  car.Speed = 40.0f;
  for (int w = 0; w < 4; ++w) {
    car.Drive.SkidIntensity[w] = 1.0f;
    // Each wheel carries a quarter of the car's weight: 1000 x 9.81 x 0.25 = 2452.5.
    car.Drive.Load[w] = car.Mass * 9.81f * 0.25f;
  }
}

TEST_F(RaceSoundTest, SkidCountsSpeedBySurface) {
  Load();
  CarRecord& car = Cars[0];
  SkidOnAsphalt(car);
  car.Speed = 16.0f;  // half of the skid input on asphalt
  RaceSoundUpdate();
  ASSERT_GE(car.Sound.SkidVoices[0], 0);
  // The 0.5 is the speed's share at 16. At 40, in the next test, the share is 1 and the volume
  // factor the whole 0.66.
  EXPECT_NEAR(V(car.Sound.SkidVoices[0]).volume, SampleVolumes.ReifenQuietschen * 0.5f * 0.66f, 1e-5f);
  // The pitch grows with the root of the speed: sqrt(16 / 30) is about 0.73, which gives about
  // 1.115.
  EXPECT_NEAR(Pitch(car.Sound.SkidVoices[0]), std::sqrt(16.0f / 30.0f) * 0.5f + 0.75f, 1e-5f);
  // A burst tyre (the wear model's burst) wobbles at three times the loudest squeal.
  BurstTyre(2, car);
  ASSERT_EQ(car.Wear.Burst[2], 1);
  RaceSoundUpdate();
  ASSERT_GE(car.Sound.WobbleVoice, 0);
  // The squeal stands at 0.5 x 0.66 = 0.33, so the wobble reaches 0.99 times ReifenQuietschen.
  EXPECT_NEAR(V(car.Sound.WobbleVoice).volume, SampleVolumes.ReifenQuietschen * 0.5f * 0.66f * 3.0f, 1e-5f);
}

TEST_F(RaceSoundTest, SkidOfACarNoLongerWatchedFadesOut) {
  Load();
  CarRecord& car = Cars[0];
  SkidOnAsphalt(car);
  RaceSoundUpdate();
  // The voice number is kept here because the car's own index is -1 once the fade is over.
  const int voice = car.Sound.SkidVoices[0];
  ASSERT_GE(voice, 0);
  const float loud = V(voice).volume;
  EXPECT_NEAR(loud, SampleVolumes.ReifenQuietschen * 0.66f, 1e-5f);
  CameraCarIndex = 1;
  RaceSoundUpdate();
  // One frame after the camera leaves, the squeal must be quieter but still audible: a fade and
  // not a cut.
  EXPECT_LT(V(voice).volume, loud);
  EXPECT_GT(V(voice).volume, 0.0f);
  Frames(40);  // 0.8 s
  EXPECT_EQ(car.Sound.SkidVoices[0], -1);
  // A freed voice may be taken by another sound, so an active voice counts as a failure only if it
  // still plays the skid sample.
  EXPECT_FALSE(IsVoiceActive(voice) && V(voice).slot == RaceSamples.Skid[0]);
}

// ----------------------------------------------------------------- wind, horn

TEST_F(RaceSoundTest, WindGrowsWithSpeedAndIsSilentInReplays) {
  Load();
  CarRecord& car = Cars[0];
  const float base = SampleVolumes.FahrGeraeusch * SampleVolumes.SpielerMotor;
  car.Speed = 40.0f;
  RaceSoundUpdate();
  EXPECT_NEAR(V(car.Sound.WindVoice).volume, base * 0.25f, 1e-6f);
  car.Speed = 100.0f;
  RaceSoundUpdate();
  // The volume is not proportional to speed: from 0.25 at 40 that would give 0.625 at 100, and 0.5
  // is expected.
  EXPECT_NEAR(V(car.Sound.WindVoice).volume, base * 0.5f, 1e-6f);
  ReplayMode = 1;
  RaceSoundUpdate();
  // The wind voice is kept during the replay; only its volume goes to 0.
  EXPECT_EQ(V(car.Sound.WindVoice).volume, 0.0f);
  ReplayMode = 0;
}

TEST_F(RaceSoundTest, ComputerDriversHonkWhenHeldUp) {
  Load();
  CarRecord& car = Cars[1];
  // The horn sounds in separate stretches of the hold-up time, not from a limit onwards: 6 honks,
  // 12 is a pause and 16 honks again.
  struct Case {
    float holdUp;
    bool honks;
  } cases[] = {{3.0f, false}, {6.0f, true}, {12.0f, false}, {16.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holdUp);
    // Ends the previous row's honk, so that the time read below belongs to this one.
    car.Resets.TimedTime = 0.0f;
    car.Ai.HoldUpTimer = c.holdUp;
    RaceSoundUpdate();
    if (c.honks) {
      // Started this frame and already counted down by one frame.
      EXPECT_GE(car.Resets.TimedTime, 0.3f - RaceFrameTime);
      // A honk lasts from 0.3 s to under 1.3 s. One frame of 0.02 s is already gone, so the lowest
      // value to be seen is 0.28.
      EXPECT_LT(car.Resets.TimedTime, 1.3f);
      EXPECT_GE(car.Resets.TimedVoice, 0);
    } else {
      EXPECT_LE(car.Resets.TimedTime, 0.0f);
    }
  }
  // A human driver held up never honks by himself.
  Cars[0].Ai.HoldUpTimer = 6.0f;
  // The same hold-up of 6 makes car 1 honk above.
  RaceSoundUpdate();
  EXPECT_EQ(Cars[0].Resets.TimedTime, 0.0f);
}

// ----------------------------------------------------------------- split screen

TEST_F(RaceSoundTest, SplitScreenListenersAndSpeakers) {
  for (int n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    ResetSoundSys();
    SetCars(n);
    // Split screen and the players' slots must be set before Load, which hands out layers and wind
    // voices by them.
    RaceSetup.SplitScreen = 1;
    for (int i = 0; i < n; ++i) {
      // Slots count from 1 here, so car i belongs to split camera i and to listener i + 1;
      // listener 0 stays with the main camera.
      RaceSetup.CarSlots[i] = i + 1;
      Cars[i].InputPort = i + 1;
      Cars[i].Status = 0;
    }
    // A position that no camera has, so a listener left untouched can be told from one that was
    // set.
    for (int k = 0; k < kListenerCount; ++k) SoundListeners[k].position = Triple(-1, -1, -1);
    for (int j = 0; j < 4; ++j) SplitCameras[j].Position = Triple(100.0f * (j + 1), 50.0f, 0.0f);
    MainCamera.Position = Triple(0, 30, 0);
    Load();
    RaceSoundUpdate();
    EXPECT_NEAR(SoundListeners[0].position.y, 3.0f, 1e-5f);
    for (int j = 0; j < 4; ++j) {
      // Cameras sit at x = 100, 200, 300 and 400, a tenth of which is 10 to 40 for the listeners.
      // All four cameras have a position, but those beyond the number of players must not be used.
      const float expected = j < n ? 10.0f * (j + 1) : -1.0f;
      EXPECT_NEAR(SoundListeners[j + 1].position.x, expected, 1e-5f) << j;
    }
    for (int i = 0; i < n; ++i) {
      // From three racers on only the first player's car has the layers.
      const int voice = i == 0 || n < 3 ? Cars[i].Sound.LayerVoices[0] : Cars[i].Sound.EngineVoice;
      ASSERT_GE(voice, 0) << i;
      EXPECT_EQ(V(voice).kind, 1) << i;  // heard directly, on the player's speaker
      if (n >= 3) {
        // Bit 0 of the player's index picks the side and bit 1 the row: index 2 gets panX -0.66
        // and panY -0.66, index 3 gets 0.66 and -0.66.
        EXPECT_EQ(V(voice).panX, (i & 1) ? 0.66f : -0.66f) << i;
        EXPECT_EQ(V(voice).panY, (i & 2) ? -0.66f : 0.66f) << i;
      } else {
        // Two players share left and right alone, so panY stays 0.
        EXPECT_EQ(V(voice).panX, i == 0 ? -0.66f : 0.66f) << i;
        EXPECT_EQ(V(voice).panY, 0.0f) << i;
      }
      // Wind for every player while fewer than three share the screen.
      EXPECT_EQ(Cars[i].Sound.WindVoice >= 0, n < 3) << i;
    }
    // A gear shot of player 2 (who has gear samples with two racers) is
    // heard at player 2's camera.
    EXPECT_EQ(Cars[1].SoundIndices[kCarSampleGearUp] >= 0, n < 3);
    Cars[1].Gear = 2;
    // With the timer at 0 the gear sound is due in the very next update.
    Cars[1].Drive.ShiftTimer = 0.0f;
    RaceSoundUpdate();
    // From three racers on the index is -1, and ActiveOn counts nothing for a negative slot.
    EXPECT_EQ(ActiveOn(Cars[1].SoundIndices[kCarSampleGearUp]), n < 3 ? 1 : 0);
    for (const Voice& v : VoiceTable)
      if (v.active && v.slot == Cars[1].SoundIndices[kCarSampleGearUp]) {
        // Listener 2 is player 2's, the slot number of car 1 and not its index.
        EXPECT_EQ(v.listener, 2);
      }
    RaceSetup.SplitScreen = 0;
    ForgetRaceSamples();
  }
}

TEST_F(RaceSoundTest, MuffledCarSwitchesTheFilterOnlyOnATrack) {
  Load();
  Cars[0].Covered = 1;
  RaceSoundUpdate();
  EXPECT_FALSE(SoundSys.echoSwitch);  // no track points
  // Any point count above 0 will do here; the points themselves are not set.
  Tracks.PointCount = 4;
  RaceSoundUpdate();
  EXPECT_TRUE(SoundSys.echoSwitch);
  CameraCarIndex = 1;
  RaceSoundUpdate();
  // Car 1 is not covered, so the filter follows the watched car and goes off with the change of
  // camera.
  EXPECT_FALSE(SoundSys.echoSwitch);
  // TearDown leaves Tracks alone, so the count is put back here for the tests that follow.
  Tracks.PointCount = 0;
  CameraCut = 1;
  RaceSoundUpdate();
  EXPECT_EQ(CameraCut, 0);
}

}  // namespace
