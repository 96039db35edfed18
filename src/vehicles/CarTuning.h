// Car tuning while a race runs (the race's debug overlay lists every line
// for the camera's car) and the engine samples of a car: the "Motoren2"
// layers, intake and load samples and how they follow the engine.
#pragma once
#include <cstdint>

struct CarRecord;

constexpr int kTuningParameterCount = 51;

// Race-wide values the tuning list steps. The race keeps them here until its
// own records hold them.
struct TuningRaceValuesRecord {
  float ChaseSpeed = 0;            // m/s, the mission's chase speed
  float TrafficSpeedFactor = 1.0f;
  std::int32_t JumpZone = 0;
  std::int32_t JumpZoneCount = 0;
  float ExplosionStrength = 25.0f;  // impact speed that counts as one full traffic hit
  float ShockWaveLevel = 45.0f;
  float ShockWaveStrength = 40.0f;  // push of an explosion
  float ShockWaveRange = 12.0f;     // metres
  std::int32_t ReplayCrashPoints = 10;          // player cars
  std::int32_t ReplayCrashPointsComputer = 10;  // computer cars
  float BaseProjection = 1.0f;
};
extern TuningRaceValuesRecord TuningRaceValues;

// Changes parameter `number` of the car by `step` (its row's step kind and
// limits) and returns its display line in a shared buffer that the next call
// overwrites. Step 0 changes nothing and has no side effect.
const char* TuneCarParameter(CarRecord& car, int number, int step);

// Reloads the car's eight engine sample slots from "Motoren2" after a sound
// id changed.
void ReloadEngineSamples(CarRecord& car);
// The file of one engine sample (CarSample order) for the car's sound ids.
void EngineSamplePath(const CarRecord& car, int sample, char* out, int capacity);

// What the engine samples of one car play this frame.
struct EngineSoundInput {
  float Rpm = 0;
  float MaxRpm = 0;
  float ReferenceRpm = 0;  // the car's engine sound reference speed
  float Throttle = 0;      // 0..1
  float EngineVolume = 0;  // the car's engine volume factor
  float CategoryVolume = 0;  // SpielerMotor for the watched car, else GegnerMotor
  float PlayerVolume = 0;    // SpielerMotor: intake and load always use it
  float EffectsVolume = 0;
  float ExhaustVolume = 1.5f;  // "LastGer" "ApVol"
  float EngineLoad = 0, FullLoad = 1;
  float LoadThreshold = 0.3f, LoadCurve = 0.3f, LoadVolume = 0.5f;  // LastGer Threshold, Curve; LastGeraeusch
  float IntakeThreshold = 0.5f, IntakeCurve = 2.0f, IntakeVolume = 1.0f;  // Saug Threshold, Curve, Vol
};

struct EngineSoundMix {
  // The six layers in CarSample order (engine 2000, 4000, 6000, exhaust
  // 2000, 4000, 6000); a layer whose pitch is not set keeps its old pitch.
  float LayerVolume[6] = {};
  float LayerPitch[6] = {};
  bool LayerPitchSet[6] = {};
  float IntakeLevel = 0;  // the intake voice runs above 0.01
  float IntakeVolume = 0;
  float IntakePitch = 0;
  float LoadVolume = 0;
  float LoadPitch = 0;
};
EngineSoundMix MixEngineSounds(const EngineSoundInput& in);
