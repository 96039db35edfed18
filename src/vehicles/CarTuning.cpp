/*
 * Steps numbered tuning values during a race, names and reloads a car's engine sample files, and
 * works out volume and pitch for those samples. A step goes straight into car.Params,
 * TuningRaceValues, RaceSetup or the traffic count, and the result comes back as formatted text. A
 * changed sound id leads on to ReloadEngineSamples, which asks EngineSamplePath for the file of
 * each slot. MixEngineSounds stands apart from this: it reads only its input, keeps nothing
 * between calls and touches none of the shared values.
 */
#include "vehicles/CarTuning.h"

#include "race/state/RaceSetup.h"
#include "sound/SoundSys.h"
#include "vehicles/Cars.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TuningRaceValuesRecord TuningRaceValues;

namespace {

// Holds 95 characters and the terminator; snprintf cuts anything longer.
char TuningLine[96];

enum class Kind { Hundredth, Whole, Thousandth };

// Turns a whole step count into the parameter's own scale: step 3 becomes 0.03, 3 or 0.003.
float Stepped(Kind kind, int step) {
  switch (kind) {
    case Kind::Hundredth: return static_cast<float>(step) * 0.01f;
    case Kind::Thousandth: return static_cast<float>(step) * 0.001f;
    default: return static_cast<float>(step);
  }
}

// The format must hold exactly one floating-point conversion, since the value passes through
// varargs unchecked; whole numbers go through LineInt with %i or %d.
const char* Line(const char* format, double value) {
  std::snprintf(TuningLine, sizeof TuningLine, format, value);
  return TuningLine;
}
const char* LineInt(const char* format, int value) {
  std::snprintf(TuningLine, sizeof TuningLine, format, value);
  return TuningLine;
}

// Applies no limits, so the field may go below zero. Step 0 adds nothing and just formats the
// current value.
const char* TuneFloat(float& field, Kind kind, int step, const char* format) {
  field += Stepped(kind, step);
  return Line(format, field);
}

// The sum is formed as int and limited before it is narrowed, so 32767 plus 1 stays 32767 instead
// of wrapping to a negative number.
const char* TuneInt16(std::int16_t& field, int step, int lo, int hi, const char* format) {
  field = static_cast<std::int16_t>(std::clamp(field + step, lo, hi));
  return LineInt(format, field);
}

// The id must be one of this car's own, and it is stored before the reload because the file names
// are built from car.Params. Step 0 skips the reload, so listing the line does not load samples
// again.
const char* TuneSoundId(CarRecord& car, std::int32_t& id, int step, const char* format) {
  id = std::max(id + step, 0);
  if (step != 0) ReloadEngineSamples(car);
  return LineInt(format, id);
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// The case number, the number printed in the text and kTuningParameterCount (51, for 0 to 50) have
// to stay in step. Car values are changed in car.Params only; the driving values of the same name
// in CarRecord, such as SpringRate, are not written here.
const char* TuneCarParameter(CarRecord& car, int number, int step) {
  CarParameters& p = car.Params;
  constexpr int kShortMin = -32768, kShortMax = 32767;
  switch (number) {
    case 0: return TuneFloat(p.FrontTrack, Kind::Hundredth, step, "#00 ReifXposV: %.4f");
    case 1: return TuneFloat(p.RearTrack, Kind::Hundredth, step, "#01 ReifXposH: %.4f");
    case 2: return TuneFloat(p.FrontAxle, Kind::Hundredth, step, "#02 ReifZposV: %.4f");
    case 3: return TuneFloat(p.RearAxle, Kind::Hundredth, step, "#03 ReifZposH: %.4f");
    case 4: return TuneFloat(p.ReboundLimit, Kind::Hundredth, step, "#04  FederMin: %.4f");
    case 5: return TuneFloat(p.CompressionLimit, Kind::Hundredth, step, "#05  FederMax: %.4f");
    case 6: return TuneFloat(p.DamperRate, Kind::Whole, step, "#06  Daempfer: %.4f");
    case 7: return TuneFloat(p.SpringRate, Kind::Whole, step, "#07  FederCof: %.4f");
    case 8: return TuneFloat(p.AntiRollRate, Kind::Hundredth, step, "#08     Stabi: %.4f");
    case 9: return TuneFloat(p.EmptyWeight, Kind::Whole, step, "#09     Masse: %.4f");
    case 10: return TuneFloat(p.YawInertia, Kind::Whole, step, "#10   DrehImp: %.4f");
    case 11: return TuneFloat(p.Drag, Kind::Thousandth, step, "#11 LuftWider: %.4f");
    case 12: return TuneInt16(p.FrontWeightPercent, step, kShortMin, kShortMax, "#12  GewichtV: %i");
    case 13: return TuneFloat(p.Grip, Kind::Hundredth, step, "#13      Grip: %.4f");
    case 14: return TuneFloat(p.RearGripFactor, Kind::Thousandth, step, "#14    GripHX: %.4f");
    case 15: return TuneInt16(p.DriveType, step, 0, 2, "#15   Antrieb: %i");
    case 16: return TuneInt16(p.DiffLockPercent, step, 0, 100, "#16 SperrDiff: %i");
    case 17: return TuneFloat(p.OverallGearRatio, Kind::Hundredth, step, "#17  HintAchs: %.4f");
    case 18: return TuneFloat(p.FrontSlip, Kind::Thousandth, step, "#18  SchlupfV: %.4f");
    case 19: return TuneFloat(p.RearSlip, Kind::Thousandth, step, "#19  SchlupfH: %.4f");
    case 20: return TuneInt16(p.FrontSlipReduction, step, kShortMin, kShortMax, "#20   SchRedV: %i");
    case 21: return TuneInt16(p.RearSlipReduction, step, kShortMin, kShortMax, "#21   SchRedH: %i");
    case 22: return TuneFloat(p.CogHeight, Kind::Hundredth, step, "#22 SchwpHoch: %.4f");
    case 23: return TuneFloat(p.RestoringForce, Kind::Hundredth, step, "#23 RuekStell: %.4f");
    case 24: return TuneInt16(p.TorqueFactorPercent, step, kShortMin, kShortMax, "#24  NMFaktor: %i");
    // RpmStep is a float shown as a whole number, so the fraction is dropped from the text but
    // kept in the value: 250.7 reads 250.
    case 25:
      p.RpmStep += static_cast<float>(step);
      return LineInt("#25    NMStep: %i", static_cast<int>(p.RpmStep));
    case 26: return TuneFloat(p.EngineSampleRate, Kind::Whole, step, "#26    Sound0: %.4f");
    case 27: return TuneFloat(p.TyreRadius[0], Kind::Hundredth, step, "#27  ReifRadV: %.4f");
    case 28: return TuneFloat(p.TyreRadius[1], Kind::Hundredth, step, "#28  ReifRadH: %.4f");
    case 29: return TuneFloat(p.WheelHeight, Kind::Hundredth, step, "#29  ReifYpos: %.4f");
    case 30: return TuneFloat(p.TyreWidth[0], Kind::Hundredth, step, "#30  RfBreitV: %.4f");
    case 31: return TuneFloat(p.TyreWidth[1], Kind::Hundredth, step, "#31  RfBreitH: %.4f");
    case 32: return TuneFloat(p.RimHeight[0], Kind::Hundredth, step, "#32    FelgeV: %.4f");
    case 33: return TuneFloat(p.RimHeight[1], Kind::Hundredth, step, "#33    FelgeH: %.4f");
    // This level belongs to the race set-up, not to the car passed in.
    case 34:
      RaceSetup.RealismLevel = std::clamp(RaceSetup.RealismLevel + step, 0, 100);
      return LineInt("#34    Arcade: %02d", RaceSetup.RealismLevel);
    case 35:
      p.EngineVolumePercent = std::clamp(p.EngineVolumePercent + step, 0, 140);
      return LineInt("#35 SndVolume: %i", p.EngineVolumePercent);
    case 36: return TuneSoundId(car, p.IntakeSoundId, step, "#36 SaugSound: %i");
    case 37: return TuneSoundId(car, p.LoadSoundId, step, "#37 LastSound: %i");
    case 38: return TuneSoundId(car, p.ExhaustSoundId, step, "#38 AuspSound: %i");
    case 39: return TuneSoundId(car, p.EngineSoundId, step, "#39 MotoSound: %i");
    case 40: {
      float& v = TuningRaceValues.ChaseSpeed;
      // One step is 0.2777778 m/s, which is 1 km/h; the display multiplies by 3.6 to match. From
      // 0, step 5 stores about 1.389 and shows 5.
      v = std::max(v + static_cast<float>(step) * 0.01f * 27.77778f, 0.0f);
      return Line("#40  ChaseSpd: %.0f", v * 3.6f);
    }
    case 41: {
      float& v = TuningRaceValues.TrafficSpeedFactor;
      v = std::max(v + static_cast<float>(step) * 0.01f, 0.5f);
      return Line("#41 TrfcSpeed: %.0f%%", v * 100.0f);
    }
    case 42: {
      std::int32_t& v = TuningRaceValues.JumpZone;
      // std::clamp needs its upper limit to be no less than the lower one, hence the inner max for
      // a negative count. The count itself is an allowed value.
      v = std::clamp(v + step, 0, std::max(TuningRaceValues.JumpZoneCount, 0));
      return LineInt("#42 JumpZone: %i", v);
    }
    case 43: {
      float& v = TuningRaceValues.ExplosionStrength;
      v = std::max(v + static_cast<float>(step), 0.0f);
      return Line("#43 Explosion: %.1f", v);
    }
    case 44: {
      float& v = TuningRaceValues.ShockWaveLevel;
      v = std::max(v + static_cast<float>(step), 0.0f);
      return Line("#44 SWaveLvl : %.1f", v);
    }
    case 45: {
      float& v = TuningRaceValues.ShockWaveStrength;
      v = std::max(v + static_cast<float>(step), 0.0f);
      return Line("#45 SWaveStr : %.1f", v);
    }
    case 46: {
      float& v = TuningRaceValues.ShockWaveRange;
      v = std::max(v + static_cast<float>(step), 1.0f);
      return Line("#46 SWaveRnge: %.1f", v);
    }
    case 47: {
      // The upper limit is raised to at least 1 so that the clamp stays valid when
      // TrafficVehicleLimit is 0. The new count is stored before InitTraffic runs, and step 0
      // leaves the traffic alone.
      TrafficVehicleCount = std::clamp(TrafficVehicleCount + step, 1, std::max(TrafficVehicleLimit, 1));
      if (step != 0) InitTraffic(1);
      return LineInt("#47 AnzahlGGV: %i", TrafficVehicleCount);
    }
    case 48: {
      std::int32_t& v = TuningRaceValues.ReplayCrashPoints;
      v = std::max(v + 10 * step, 10);
      return LineInt("#48 ReplayCrashPoints: %i", v);
    }
    case 49: {
      std::int32_t& v = TuningRaceValues.ReplayCrashPointsComputer;
      v = std::max(v + 10 * step, 10);
      return LineInt("#49 ReplayCrashPointsKI: %i", v);
    }
    case 50: {
      float& v = TuningRaceValues.BaseProjection;
      // Steps are relative, one percent of the current value each, so up and down do not cancel
      // exactly: 1.0 goes to 1.01, then to 0.9999.
      v *= 1.0f + static_cast<float>(step) * 0.01f;
      return Line("#50 BaseProjVal: %.4f", v);
    }
    default: return LineInt("#%02d ????", number);
  }
}

// Sample 4 with ExhaustSoundId 7 gives "Motoren2\m_ap_7_4000.wav". An index outside the eight
// engine samples gives an empty string, and a capacity of zero or less writes nothing.
void EngineSamplePath(const CarRecord& car, int sample, char* out, int capacity) {
  const CarParameters& p = car.Params;
  static const char* const kLayers[3] = {"2000", "4000", "6000"};
  if (capacity <= 0) return;
  const auto n = static_cast<std::size_t>(capacity);
  // Relies on CarSample keeping each group of three consecutive and in rising rpm order, as the
  // difference indexes kLayers.
  if (sample >= kCarSampleEngine2000 && sample <= kCarSampleEngine6000)
    std::snprintf(out, n, "Motoren2\\m_ms_%i_%s.wav", p.EngineSoundId, kLayers[sample - kCarSampleEngine2000]);
  else if (sample >= kCarSampleExhaust2000 && sample <= kCarSampleExhaust6000)
    std::snprintf(out, n, "Motoren2\\m_ap_%i_%s.wav", p.ExhaustSoundId, kLayers[sample - kCarSampleExhaust2000]);
  else if (sample == kCarSampleIntake)
    std::snprintf(out, n, "Motoren2\\m_saug_%i.wav", p.IntakeSoundId);
  else if (sample == kCarSampleLoad)
    std::snprintf(out, n, "Motoren2\\m_last_%i.wav", p.LoadSoundId);
  else
    out[0] = 0;
}

void ReloadEngineSamples(CarRecord& car) {
  char path[64];
  // k serves as both CarSample value and index into SoundIndices, whose first eight entries are
  // these samples.
  for (int k = 0; k < kCarEngineSampleCount; ++k) {
    EngineSamplePath(car, k, path, sizeof path);
    ReloadSampleSlot(1, path, car.SoundIndices[k]);
  }
}

EngineSoundMix MixEngineSounds(const EngineSoundInput& in) {
  EngineSoundMix mix;
  // Zero when MaxRpm is not set, which avoids the division; above MaxRpm the ratio exceeds 1.
  const float r = in.MaxRpm > 0.0f ? in.Rpm / in.MaxRpm : 0.0f;

  // Intake: loud when the throttle closes at high rpm.
  if (in.IntakeThreshold < 1.0f) {
    // With threshold 0.5, a closed throttle at r 0.9 gives 0.4 / 0.5 = 0.8, and curve 2 makes that
    // 0.64. At half throttle 0.45 lies below the threshold and gives 0.
    float level = Clamp01(((1.0f - in.Throttle) * r - in.IntakeThreshold) / (1.0f - in.IntakeThreshold));
    // 0 stays 0 whatever the curve (pow would make 0^0 full and 0^-x infinite).
    level = level > 0.0f ? std::pow(level, in.IntakeCurve) * in.IntakeVolume : 0.0f;
    // Kept without the player and effects volumes, so the test for running the voice does not
    // depend on those settings.
    mix.IntakeLevel = level;
    mix.IntakeVolume = in.PlayerVolume * in.EffectsVolume * level;
  }
  mix.IntakePitch = (r + 1.0f) * 0.5f;

  // Load: grows with rpm and engine load.
  if (in.LoadThreshold < 1.0f && in.FullLoad > 0.0f) {
    // No upper limit applies here. At r 0.65, threshold 0.3 and half load the level is 0.5 x 0.5 =
    // 0.25.
    float level = std::max(0.0f, (r - in.LoadThreshold) / (1.0f - in.LoadThreshold)) * in.EngineLoad / in.FullLoad;
    // The first max covers only the rpm part; a negative EngineLoad could still turn the product
    // negative.
    level = std::max(level, 0.0f);
    mix.LoadVolume =
        level > 0.0f ? std::pow(level, in.LoadCurve) * in.LoadVolume * in.PlayerVolume * in.EffectsVolume : 0.0f;
  }
  mix.LoadPitch = (r + 1.0f) * 0.5f * 1.2f;

  // The six layers cross-fade between 2000, 4000 and 6000 rpm.
  const float v = (in.Throttle + 1.0f) * 0.5f * in.EngineVolume * in.EffectsVolume * in.CategoryVolume;
  // The 2000 layer plays at n, the 4000 layer at n / 2 and the 6000 layer at n / 3, so each
  // reaches its own pitch at one, two or three times ReferenceRpm.
  const float n = in.ReferenceRpm > 0.0f ? in.Rpm / in.ReferenceRpm : 0.0f;
  // One unit is 2000 rpm. The cap just below 3 keeps band within 0 to 2. 3000 rpm gives x 1.5,
  // band 1 and f 0.5: the first two layers at half volume each.
  const float x = std::clamp(in.Rpm * 0.0005f, 0.0f, 2.9999f);
  const int band = static_cast<int>(std::floor(x));
  const float f = x - static_cast<float>(band);
  // Each exhaust layer sits three places after its engine layer and follows it, scaled by
  // ExhaustVolume.
  auto set = [&](int layer, float volume) {
    mix.LayerVolume[layer] = volume;
    mix.LayerVolume[layer + 3] = volume * in.ExhaustVolume;
  };
  auto pitch = [&](int layer, float value) {
    mix.LayerPitch[layer] = mix.LayerPitch[layer + 3] = value;
    mix.LayerPitchSet[layer] = mix.LayerPitchSet[layer + 3] = true;
  };
  // Layers not named in a branch keep volume 0 and an unset pitch flag from the initialisers of
  // mix.
  if (band == 0) {
    set(0, v);
    pitch(0, n);
  } else if (band == 1) {
    set(0, (1.0f - f) * v);
    set(1, f * v);
    pitch(0, n);
    pitch(1, n / 2.0f);
  } else {
    set(1, (1.0f - f) * v);
    set(2, f * v);
    pitch(1, n / 2.0f);
    pitch(2, n / 3.0f);
  }
  return mix;
}
