// The race's sound: loading every sample a race needs, the permanent voices
// of the cars, and once per frame the engines, gears, tyres, wind and horns,
// the listeners at the cameras and the mix.
#include "race/sound/RaceSound.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/Textures.h"
#include "graphics/WaterBump.h"
#include "models/ModelDrawing.h"
#include "models/RotorBlur.h"
#include "platform/Time.h"
#include "race/CrashSamples.h"
#include "race/RaceCameras.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/drivers/AiControl.h"
#include "race/drivers/CarResets.h"
#include "race/hud/Hud.h"
#include "race/replay/ReplayRecorder.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "system/Log.h"
#include "system/Utilities.h"
#include "vehicles/CarTuning.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "world/AmbientSounds.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Loads the samples of a race once, starts the looping voices of the cars, and then steers those
// voices every frame from the state of the cars. LoadRaceSounds clears the old slot numbers, loads
// the cars' own samples, the shared ones and the speech, and only then starts voices, because
// these need the slots. RaceSoundUpdate runs CarSounds for the active cars, where one engine mix
// feeds the intake, load and layer voices, then moves the listeners and ends with the sound
// system's frame update. Slots and voices are plain numbers with -1 for none, and the small
// helpers ignore a negative voice.
RaceSampleSlotTable RaceSamples;
IDirect3DTexture9* SplitScreenOverlayTexture = nullptr;

namespace {

// World positions are multiplied by this before they reach the sound system, so a car at x = 250
// is heard at x = 25.
constexpr float kUnitsToMetres = 0.1f;

// Narrows a slot or voice number to the 16-bit fields of the car record. -1 stays -1, so the tests
// for a missing voice still hold.
std::int16_t Slot16(int slot) { return static_cast<std::int16_t>(slot); }

// The format must take exactly one int. A path that would pass 95 characters is cut off instead of
// overrunning the buffer.
int LoadFormatted(int loop, const char* format, int value) {
  char path[96];
  std::snprintf(path, sizeof path, format, value);
  return LoadSample(path, loop);
}

bool SplitScreen() { return RaceSetup.SplitScreen != 0; }

// The player slot of car i (CarSlots): 1..4 in split screen, -1 a computer car.
int SlotOfCar(int i) { return RacerPlayerSlot(i); }

// A split-screen player hears the voice on his own speaker (four players: a
// corner each, two players: left and right).
void RouteToSpeaker(int voice, int carIndex) {
  if (voice < 0) return;
  const int s = SlotOfCar(carIndex);
  // The number of cars picks the layout. From three cars on, slot 1..4 becomes speaker 0..3; with
  // fewer, slot 1 gets pan 0 and slot 2 pan 1, and another slot leaves the pan as it is.
  if (CarCount >= 3)
    SetVoiceSpeaker(voice, s - 1);
  else if (s == 1)
    SetVoicePan(voice, 0);
  else if (s == 2)
    SetVoicePan(voice, 1);
}

// Positional one-shots of a split-screen car are heard at its own camera.
void RouteToListener(int voice, int carIndex) {
  // Listener 0 belongs to the main camera, so the view of car i is listener i + 1. PlaceListeners
  // uses the same numbering, and the two must change together.
  if (voice >= 0) SetVoiceListener(voice, carIndex + 1);
}

// Expects a position already scaled to metres.
void Place(int voice, const Triple& p) {
  if (voice >= 0) SetVoicePosition(voice, p.x, p.y, p.z);
}

// Takes the field by reference and sets it to -1, so a later frame starts a new voice instead of
// steering a number that is no longer its own.
void Stop(std::int16_t& voice) {
  if (voice >= 0) StopVoice(voice);
  voice = -1;
}

bool Watched(int i) { return i == WatchedCar; }

// What the wheels' roll noise asks for: the rolling speed of a wheel on the
// ground, full from 20 m/s.
float WheelRollInput(const CarRecord& car, int w) {
  if (!car.Wheels[w].Contact) return 0.0f;
  // Rolling backwards counts like rolling forwards; 10 m/s gives 0.5 either way.
  return std::min(std::fabs(car.Drive.LongitudinalSpeed[w]) * 0.05f, 1.0f);
}

// What the squeal asks for: the wheel's slide times the load it carries (N),
// so that the sum over the wheels divided by the weight is an average slide.
float WheelSkidInput(const CarRecord& car, int w) {
  if (!car.Wheels[w].Contact) return 0.0f;
  // A negative load counts as none, so one wheel cannot take away from the sum of the others.
  return std::fabs(car.Drive.SkidIntensity[w]) * std::max(car.Drive.Load[w], 0.0f);
}

// Plays a gear change as a row of exhaust shots that ends with the shift sample, paced by the
// falling shift timer. With ShiftTimer 1.2, half is 2 and GearShots becomes 3: one shot sounds at
// once, the next when the timer drops below 1.0, and the shift sample when it drops below 0.5. A
// timer under 0.5 at the change gives the shift sample alone.
void GearShots(CarRecord& car, int i, const Triple& P, float effects) {
  CarSoundState& s = car.Sound;
  if (car.SoundIndices[kCarSampleGearUp] < 0 || RaceSamples.ExhaustShot < 0) return;
  // Held well below any count the drive model makes, so floor(2 t) fits an int.
  const float t = std::clamp(car.Drive.ShiftTimer, 0.0f, 1000.0f);
  const int half = static_cast<int>(std::floor(2.0f * t));
  // A new gear is taken up only after the previous row has run out. A change during a row is not
  // lost, as ShotGear still holds the old gear and the comparison succeeds later, unless the car
  // has gone back to that gear.
  if (s.GearShots == 0 && car.Gear != s.ShotGear) {
    s.GearShots = static_cast<std::int16_t>(half + 1);
    s.ShiftType = static_cast<std::int16_t>(car.Gear < 0 ? 2 : (car.Gear <= s.ShotGear ? 1 : 0));
    s.ShotGear = car.Gear;
  }
  // True for as long as the timer has not reached the next half-second step. With GearShots at 0
  // it is true for every timer value, so nothing plays between gear changes.
  if (half >= s.GearShots) return;
  int voice;
  if (s.GearShots >= 2) {
    voice = StartVoice(RaceSamples.ExhaustShot, 0, 1);
    // Moves the shift timer itself by -0.2 to just under +0.2 seconds, which makes the gaps
    // between the shots uneven.
    car.Drive.ShiftTimer += static_cast<float>(GameRandom() % 1000) * 0.0004f - 0.2f;
  } else {
    // ShiftType is an offset from the gear-up index, so the three gear samples must lie next to
    // each other in the order up, down, reverse.
    voice = StartVoice(car.SoundIndices[kCarSampleGearUp + std::clamp<int>(s.ShiftType, 0, 2)], 0, 2);
  }
  if (voice >= 0) {
    SetVoiceRadius(voice, 30.0f);
    SetVoiceVolume(voice, SampleVolumes.SpielerMotor * effects);
    Place(voice, P);
    if (SplitScreen()) RouteToListener(voice, i);
  }
  // Counts down even when no voice could be started, so a full mixer does not hold up the rest of
  // the row.
  --s.GearShots;
}

// Collects what MixEngineSounds needs from the car's state and the volume settings; nothing in the
// car is changed.
EngineSoundInput EngineInput(const CarRecord& car, int i, float effects) {
  const SampleVolumesRecord& sv = SampleVolumes;
  EngineSoundInput in;
  in.Rpm = car.Rpm;
  in.MaxRpm = car.MaxRpm;
  in.ReferenceRpm = car.EngineSoundReferenceRpm;
  in.Throttle = car.Drive.EffectiveThrottle;
  in.EngineVolume = car.EngineVolume;
  // In split screen every car is mixed at the player's engine volume, otherwise only the watched
  // one.
  in.CategoryVolume = (Watched(i) || SplitScreen()) ? sv.SpielerMotor : sv.GegnerMotor;
  in.PlayerVolume = sv.SpielerMotor;
  in.EffectsVolume = effects;
  in.ExhaustVolume = sv.LastGerApVol;
  in.EngineLoad = car.Drive.EngineTorque;
  in.FullLoad = car.MaxTorque;
  in.LoadThreshold = sv.LastGerThreshold;
  in.LoadCurve = sv.LastGerCurve;
  in.LoadVolume = sv.LastGeraeusch;
  in.IntakeThreshold = sv.SaugThreshold;
  in.IntakeCurve = sv.SaugCurve;
  in.IntakeVolume = sv.SaugVol;
  return in;
}

void Intake(CarRecord& car, int i, const Triple& P, const EngineSoundMix& mix) {
  std::int16_t& voice = car.Sound.IntakeVoice;
  const int slot = car.SoundIndices[kCarSampleIntake];
  if (slot < 0) return;
  if (mix.IntakeLevel > 0.01f) {
    if (voice < 0) {
      voice = Slot16(StartVoice(slot, 1, 2));
      if (SplitScreen()) RouteToListener(voice, i);
    }
  } else {
    Stop(voice);
  }
  // Also covers a failed start, which is tried again in the next frame while the level stays up.
  if (voice < 0) return;
  SetVoiceRadius(voice, 30.0f);
  SetVoiceVolume(voice, mix.IntakeVolume);
  SetVoicePitch(voice, mix.IntakePitch);
  Place(voice, P);
}

// Keeps one loop per surface class. In a live race the levels are worked out from the wheels; in a
// running replay they are read from CarTyreNoise. While paused or in attract mode they stay 0,
// which stops the loops.
void TyreRoll(CarRecord& car, int i, const Triple& P, float effects, bool live) {
  // The asphalt sample stands for the whole set. It is not loaded in weather kind 3, so the grass
  // and gravel noise is off then as well.
  if (RaceSamples.Roll[0] < 0) return;
  float L[3] = {};
  float* recorded = i < 8 ? CarTyreNoise[i] : nullptr;
  if (live && !AttractMode && !PauseCamera) {
    for (int w = 0; w < 4; ++w) {
      const int c = WheelSoundClass(car, w);
      // Each wheel adds up to a quarter. Two wheels on asphalt and two on grass at 20 m/s give 0.5
      // for each of the two classes, and 0.375 after the scaling below.
      if (c >= 0) L[c] += WheelRollInput(car, w) * 0.25f;
    }
    // Limits how far a level may move in one frame, so that a change of surface does not jump. In
    // a 0.02 s frame the step is at most 0.015, which makes the way from silence to the full 0.75
    // about one second.
    const float limit = 0.75f * RaceFrameTime;
    for (int c = 0; c < 3; ++c) {
      L[c] = std::min(L[c], 1.0f) * 0.75f;
      const float before = recorded ? recorded[c] : 0.0f;
      L[c] = std::clamp(L[c], before - limit, before + limit);
    }
  } else if (!live && !RaceFlags.ReplayPaused && recorded) {
    for (int c = 0; c < 3; ++c) L[c] = recorded[c];
  }
  for (int c = 0; c < 3; ++c) {
    std::int16_t& voice = car.Sound.RollVoices[c];
    if (L[c] > 0.01f) {
      // Kind 1 is sent to a speaker and kind 2 is placed in the world. The wanted kind can change
      // while the loop runs, for example when another car is watched, so a running voice is
      // switched over rather than restarted.
      const int kind = (SplitScreen() || (Watched(i) && live && !PauseCamera)) ? 1 : 2;
      if (voice < 0) {
        voice = Slot16(StartVoice(RaceSamples.Roll[c], 1, kind));
        if (voice >= 0) SetVoiceRadius(voice, 15.0f);
      } else if (GetVoiceKind(voice) != kind) {
        SetVoiceKind(voice, kind);
      }
      if (voice >= 0) {
        SetVoiceVolume(voice, SampleVolumes.ReifenQuietschen * L[c] * effects);
        if (kind == 1)
          RouteToSpeaker(voice, i);
        else
          Place(voice, P);
      }
    } else {
      Stop(voice);
      L[c] = 0.0f;
    }
    // This row is both the previous level that the next live frame's limit starts from and the
    // source of the level in a replay.
    if (recorded) recorded[c] = L[c];
  }
}

// A squeal that nobody watches any more fades out over half a second
// instead of looping on at its last volume.
constexpr float kUnwatchedFadePerSecond = 2.0f;

// Works from the levels SkidAndWobble stored while the car was still watched. These are at most
// 0.66, so at 2 per second even the loudest squeal is stopped after about a third of a second.
void FadeUnwatchedSkid(CarRecord& car, float effects) {
  CarSoundState& s = car.Sound;
  for (int c = 0; c < 3; ++c) {
    if (s.SkidVoices[c] < 0) continue;
    s.SkidLevels[c] = std::max(0.0f, s.SkidLevels[c] - kUnwatchedFadePerSecond * RaceFrameTime);
    if (s.SkidLevels[c] <= 0.01f) {
      Stop(s.SkidVoices[c]);
      s.SkidLevels[c] = 0.0f;
    } else {
      SetVoiceVolume(s.SkidVoices[c], SampleVolumes.ReifenQuietschen * effects * s.SkidLevels[c]);
    }
  }
  // The wobble has no stored level to fade from and ends at once.
  Stop(s.WobbleVoice);
}

// Squeal and burst-tyre wobble belong to the watched car only. Each surface class gets a
// load-weighted slide, damped at low speed; the loudest of the three also sets the volume of the
// wobble.
void SkidAndWobble(CarRecord& car, int i, float effects, bool live) {
  if (RaceSamples.Skid[0] < 0) return;
  if (!Watched(i)) {
    FadeUnwatchedSkid(car, effects);
    return;
  }
  CarSoundState& s = car.Sound;
  const float speed = std::fabs(car.Speed);
  float K[3] = {};
  const bool heard = live && !AttractMode && !PauseCamera;
  const float weight = car.Mass * 9.81f;
  // The weight is a divisor below, so a car without mass gets no squeal.
  if (heard && weight > 0.0f) {
    for (int w = 0; w < 4; ++w) {
      const int c = WheelSoundClass(car, w);
      if (c < 0) continue;
      // Asphalt reaches full squeal at a speed of 32, the other classes already at 12. Example on
      // asphalt: four wheels that together carry the weight, each with a slide of 0.5, at speed 16
      // give 0.5 * 0.5 = 0.25, and 0.165 after the factor 0.66.
      const float f = std::min(1.0f, speed * (c == 0 ? 1.0f / 32.0f : 1.0f / 12.0f));
      K[c] += WheelSkidInput(car, w) * f / weight;
    }
  }
  // From 0.75 at a standstill to 1.25 at a speed of 30, rising more slowly the faster the car
  // goes.
  const float pitch = std::sqrt(speed / 30.0f) * 0.5f + 0.75f;
  float M = 0.0f;
  for (float& k : K) {
    k = std::min(k, 1.0f) * 0.66f;
    M = std::max(M, k);
  }
  for (int c = 0; c < 3; ++c) {
    std::int16_t& voice = s.SkidVoices[c];
    if (K[c] > 0.01f && live) {
      if (voice < 0) {
        voice = Slot16(StartVoice(RaceSamples.Skid[c], 1, 1));
        if (voice >= 0) SetVoiceRadius(voice, 30.0f);
      }
      if (voice >= 0) {
        SetVoiceVolume(voice, SampleVolumes.ReifenQuietschen * effects * K[c]);
        RouteToSpeaker(voice, i);
        SetVoicePitch(voice, pitch);
      }
      // Remembered for FadeUnwatchedSkid, which takes over from this level once another car is
      // watched.
      s.SkidLevels[c] = K[c];
    } else {
      Stop(voice);
      s.SkidLevels[c] = 0.0f;
    }
  }
  const bool burst = car.Wear.Burst[0] || car.Wear.Burst[1] || car.Wear.Burst[2] || car.Wear.Burst[3];
  if (burst && RaceSamples.Wobble >= 0 && live) {
    if (s.WobbleVoice < 0) {
      s.WobbleVoice = Slot16(StartVoice(RaceSamples.Wobble, 1, 1));
      if (s.WobbleVoice >= 0) SetVoiceRadius(s.WobbleVoice, 30.0f);
    }
    if (s.WobbleVoice >= 0) {
      // The wobble loop runs as long as a tyre is burst, but with no slide M is 0 and it plays at
      // zero volume.
      SetVoiceVolume(s.WobbleVoice, SampleVolumes.ReifenQuietschen * effects * M * 3.0f);
      RouteToSpeaker(s.WobbleVoice, i);
      SetVoicePitch(s.WobbleVoice, pitch);
    }
  } else {
    Stop(s.WobbleVoice);
  }
}

// The volume grows with the square of the speed: 40 gives 0.25, and the cap of 0.5 is reached at
// about 57. Outside a live race the voice keeps running at volume 0, because it is started only
// once per race.
void Wind(CarRecord& car, const Triple& P, float effects, bool live) {
  const int voice = car.Sound.WindVoice;
  if (voice < 0) return;
  float u = 0.0f;
  if (live) {
    Place(voice, P);
    const float a = car.Speed * 0.0125f;
    u = std::min(a * a, 0.5f);
  }
  SetVoiceVolume(voice, SampleVolumes.FahrGeraeusch * SampleVolumes.SpielerMotor * effects * u);
}

void EngineLoadVoice(CarRecord& car, const Triple& P, const EngineSoundMix& mix) {
  const int voice = car.Sound.LoadVoice;
  if (voice < 0) return;
  Place(voice, P);
  SetVoiceVolume(voice, mix.LoadVolume);
  SetVoicePitch(voice, mix.LoadPitch);
}

// Steers the six loops that together make up the engine. They are muted rather than stopped, since
// nothing starts them again during the race.
void EngineLayers(CarRecord& car, const Triple& P, const EngineSoundMix& mix) {
  // Without a reference speed the layers have no pitch to play at.
  const bool silent = !(car.EngineSoundReferenceRpm > 0.0f);
  for (int k = 0; k < 6; ++k) {
    const int voice = car.Sound.LayerVoices[k];
    if (voice < 0) continue;
    Place(voice, P);
    SetVoiceRadius(voice, 30.0f);
    SetVoiceVolume(voice, silent ? 0.0f : mix.LayerVolume[k]);
    // A layer for which the mix gives no pitch keeps its last one.
    if (mix.LayerPitchSet[k] && !silent) SetVoicePitch(voice, mix.LayerPitch[k]);
  }
}

// The curve position of an engine-curve sample for an engine speed.
float CurvePosition(float rpm) {
  float w;
  if (rpm < 1500.0f)
    w = (rpm - 800.0f) / 700.0f;
  else if (rpm < 4000.0f)
    w = (rpm - 1500.0f) * 0.0004f + 1.0f;
  else
    w = (rpm - 4000.0f) * 0.0005f + 2.0f;
  return std::min(std::clamp(w, 0.0f, 3.0f), 2.9999f);
}

// The counterpart of EngineLayers for a car whose engine is a single voice. Half the volume is
// there without throttle, and full throttle doubles it.
void SingleEngine(CarRecord& car, int i, const Triple& P, float effects, const EngineSoundMix& mix) {
  const int voice = car.Sound.EngineVoice;
  if (voice < 0) return;
  Triple source = P;
  if (Watched(i)) {
    const int slot = SlotOfCar(i);
    // A watched computer car has no player slot and therefore no entry in ViewMode; it counts as
    // mode 1.
    const int mode = slot < 0 ? 1 : ViewMode[std::clamp(slot, 0, kPlayerSlotCount - 1)];
    if (mode == kViewCockpit)
      source = (car.Position + car.Matrix.Column(0) * car.CockpitX + car.Matrix.Column(2) * car.ModelMaxZ) *
               kUnitsToMetres;
  }
  Place(voice, source);
  const float reference = car.EngineSoundReferenceRpm;
  // With 4500 rpm and a reference of 3000 this is 1.5, played as 1.5 by a curve engine and as 0.5
  // by a plain sample. A missing reference gives 0 instead of a division by zero, and the volume
  // is set to 0 with it.
  const float N = reference > 0.0f ? car.Rpm / reference : 0.0f;
  if (car.Sound.CurveEngine) {
    const float category = Watched(i) ? SampleVolumes.SpielerMotor : SampleVolumes.GegnerMotor;
    const float volume = (car.Drive.EffectiveThrottle + 1.0f) * 0.5f * car.EngineVolume * effects * category;
    SetVoiceVolume(voice, reference > 0.0f ? volume : 0.0f);
    SetVoicePitch(voice, N);
    SetVoiceLayer(voice, CurvePosition(car.Rpm));
  } else {
    const float volume = (car.Drive.EffectiveThrottle + 1.0f) * 0.5f * car.EngineVolume * effects *
                         ((Watched(i) || SplitScreen()) ? SampleVolumes.SpielerMotor : SampleVolumes.GegnerMotor);
    SetVoicePitch(voice, N / 3.0f);
    SetVoiceVolume(voice, reference > 0.0f ? volume : 0.0f);
  }
  SetVoiceRadius(voice, 30.0f);
  (void)mix;
}

// Lets a computer driver who has been held up for a while honk in bursts. Only the timers are set
// here; no voice is started.
void ComputerHorn(CarRecord& car) {
  if (!IsComputerDriven(car)) return;
  const float h = car.Ai.HoldUpTimer;
  if (!(h > 4.0f)) return;
  const float x = h * 0.1f;
  // The fraction is above one half in the second half of every ten seconds: a timer of 7 gives 0.7
  // and honks, 12 gives 1.2 and does not. TimedTime above 0 means the last horn is still running,
  // so it is not extended.
  if (x - std::floor(x) > 0.5f && car.Resets.TimedTime <= 0.0f) {
    // A horn lasts between 0.3 and 1.3 seconds, followed by a pause of up to 0.1.
    car.Resets.TimedTime = 0.3f + static_cast<float>(GameRandom() % 1000) * 0.001f;
    car.Resets.TimedPause = static_cast<float>(GameRandom() % 1000) * 0.0001f;
  }
}

void CarSounds(CarRecord& car, int i, float effects, bool live) {
  // Has to come before EngineInput, which passes the torque on as the engine load: outside a live
  // race the mix sees no load.
  if (!live) car.Drive.EngineTorque = 0.0f;
  const Triple P = car.Position * kUnitsToMetres;
  GearShots(car, i, P, effects);
  const EngineSoundMix mix = MixEngineSounds(EngineInput(car, i, effects));
  Intake(car, i, P, mix);
  TyreRoll(car, i, P, effects, live);
  SkidAndWobble(car, i, effects, live);
  Wind(car, P, effects, live);
  EngineLoadVoice(car, P, mix);
  // StartCarVoices starts either the single engine voice or the layers, so this one field tells
  // which kind the car has.
  if (car.Sound.EngineVoice < 0)
    EngineLayers(car, P, mix);
  else
    SingleEngine(car, i, P, effects, mix);
  ComputerHorn(car);
  UpdateTimedCarSound(car);
  UpdateSirenSound(car);
}

// The mission's spoken text, started as the start camera's flight begins.
// It is heard where the listener is and goes along with it (PlaceListeners):
// a voice left where it started, or at the world's origin, would fade out as
// the camera flies away, and the mixer drops an inaudible voice at once.
int RouteVoice = -1;

// The route voice while it still plays the mission's text, else -1.
int LiveRouteVoice() {
  // The upper bound protects the table lookup below.
  if (RouteVoice < 0 || RouteVoice >= kVoiceCount) return -1;
  const Voice& v = VoiceTable[RouteVoice];
  // Once the text has ended, its voice number can go to another sound. Comparing the sample slot
  // notices this and forgets the number; otherwise that other sound would be dragged along with
  // the camera.
  if (!v.active || RaceSamples.Mission < 0 || v.slot != RaceSamples.Mission) RouteVoice = -1;
  return RouteVoice;
}

void KeepRouteVoiceAtListener() {
  const int voice = LiveRouteVoice();
  if (voice < 0) return;
  const Triple& at = SoundListeners[0].position;
  SetVoicePosition(voice, at.x, at.y, at.z);
}

void PlaceListeners() {
  const Camera& main = MainCamera;
  SetListener(main.Position.x * kUnitsToMetres, main.Position.y * kUnitsToMetres, main.Position.z * kUnitsToMetres,
              main.Orientation);
  // Comes after the main listener is set, so that the text follows the camera's position of this
  // frame.
  KeepRouteVoiceAtListener();
  if (!SplitScreen()) return;
  // The views take the listeners from 1 on, and the second condition keeps the number inside the
  // listener table.
  for (int j = 0; j < CarCount && j + 1 < kListenerCount; ++j) {
    const Camera& c = SplitCameras[j];
    SetViewListener(j + 1, c.Position.x * kUnitsToMetres, c.Position.y * kUnitsToMetres,
                    c.Position.z * kUnitsToMetres, c.Orientation);
  }
}

// The permanent voices of one car, started once per race.
void StartCarVoices(CarRecord& car, int i) {
  // Needs the car's sample slots and the shared wind sample to be loaded. The numbers stored here
  // are reused every frame.
  CarSoundState& s = car.Sound;
  const int kind = SplitScreen() ? 1 : 2;
  const int single = car.SoundIndices[kCarSampleSingleEngine];
  if (single >= 0) {
    s.EngineVoice = Slot16(StartVoice(single, 1, kind));
    if (SplitScreen()) RouteToSpeaker(s.EngineVoice, i);
  } else {
    // The layers are started all or not at all: with one sample missing the car gets no layer
    // voice, as the mix is spread over all six.
    bool all = true;
    for (int k = 0; k < 6; ++k) all = all && car.SoundIndices[k] >= 0;
    if (all)
      for (int k = 0; k < 6; ++k) {
        s.LayerVoices[k] = Slot16(StartVoice(car.SoundIndices[k], 1, kind));
        if (SplitScreen()) RouteToSpeaker(s.LayerVoices[k], i);
      }
  }
  s.WindVoice = -1;
  // Wind is given to both cars of a two-player split screen, or to the player's own car in a
  // normal race.
  const bool direct = SplitScreen() ? CarCount < 3 : i == PlayerCar;
  if (RaceSamples.Wind >= 0 && direct) {
    s.WindVoice = Slot16(StartVoice(RaceSamples.Wind, 1, 2));
    if (s.WindVoice >= 0) SetVoiceRadius(s.WindVoice, 30.0f);
  }
  s.LoadVoice = -1;
  if (car.SoundIndices[kCarSampleLoad] >= 0) {
    s.LoadVoice = Slot16(StartVoice(car.SoundIndices[kCarSampleLoad], 1, 2));
    if (s.LoadVoice >= 0) SetVoiceRadius(s.LoadVoice, 30.0f);
  }
}

void LoadCarSamples(CarRecord& car, int i) {
  const CarParameters& p = car.Params;
  car.Sound = CarSoundState{};
  // Starts from the current gear, so that the gear the car stands in is not taken for a shift in
  // the first frame.
  car.Sound.ShotGear = car.Gear;
  // With three or more racers only the player's car gets the layered engine and the gear samples.
  // The others keep the -1 that ForgetRaceSamples wrote, which also makes GearShots return at once
  // for them.
  if (RaceSetup.RacerCount < 3 || i == PlayerCar) {
    char path[64];
    for (int k = 0; k < kCarEngineSampleCount; ++k) {
      EngineSamplePath(car, k, path, sizeof path);
      car.SoundIndices[k] = Slot16(LoadSample(path, 1));
    }
    car.SoundIndices[kCarSampleGearUp] = Slot16(LoadSample("Motoren2\\ge_scht.wav", 0));
    car.SoundIndices[kCarSampleGearDown] = Slot16(LoadSample("Motoren2\\ge_schd.wav", 0));
    car.SoundIndices[kCarSampleGearReverse] = Slot16(LoadSample("Motoren2\\ge_schr.wav", 0));
  }
  // Reached by the cars that skipped the block above and by those whose 2000 sample did not load;
  // both fall back to the single engine sample.
  if (car.SoundIndices[kCarSampleEngine2000] < 0) {
    car.SoundIndices[kCarSampleSingleEngine] =
        Slot16(LoadFormatted(1, "Motoren2\\m_ms_%i_6000.wav", p.EngineSoundId));
    car.Sound.CurveEngine = 0;
  }
  std::int16_t horn = -1;
  // The folder name becomes part of a file path, so a name that does not pass the check costs the
  // car its horn.
  if (IsSafeContentName(p.FolderName)) {
    char path[96];
    std::snprintf(path, sizeof path, "Autos\\%s\\Hupe.wav", p.FolderName);
    horn = Slot16(LoadSample(path, 1));
  } else {
    DebugWrite(kStyleGeneral, "race sound: car ", i, " has no usable folder name; no horn\n");
  }
  car.SoundIndices[kCarSampleHorn] = horn;
  // Makes the horn the car's timed sound, whose timers ComputerHorn sets.
  car.Resets.TimedSample = horn;
}

// The samples every race shares, in the order their slots are handed out.
void LoadSharedSamples() {
  RaceSampleSlotTable& r = RaceSamples;
  r.Roll[0] = CurrentWeatherKind == 3 ? -1 : LoadSample("Sounds\\rb_asph.wav", 1);
  r.Roll[1] = LoadSample("Sounds\\rb_gras.wav", 1);
  r.Roll[2] = LoadSample("Sounds\\rb_schot.wav", 1);
  r.Skid[0] = LoadSample("Sounds\\ru_asph.wav", 1);
  r.Skid[1] = LoadSample("Sounds\\ru_gras.wav", 1);
  r.Skid[2] = LoadSample("Sounds\\ru_scho.wav", 1);
  r.Wind = LoadSample("Sounds\\fa_wind.wav", 1);
  r.TyreBurst = LoadSample("Sounds\\rd_platz.wav", 1);
  r.Wobble = LoadSample("Sounds\\rd_eier.wav", 1);
  r.EngineDown = LoadSample("Sounds\\fg_motor.wav", 1);
  r.ExhaustShot = LoadSample("Motoren2\\ge_ausf.wav", 1);
  const int type = CurrentRaceType;
  // In the other race types the slot stays -1.
  r.Gate = (type == 3 || type == 4 || type == 5 || type == 9) ? LoadSample("Sounds\\waypoint.wav", 0) : -1;
  for (std::int32_t& step : CarSoundSlots.Countdown) step = LoadSample("Sounds\\waypoint.wav", 0);
  CrashSampleSlots& c = CrashSamples;
  c.StoneLow = LoadSample("Sounds\\ko_stein_l.wav", 0);
  c.StoneHigh = LoadSample("Sounds\\ko_stein_h.wav", 0);
  r.Metal[0] = LoadSample("Sounds\\ko_metal_l.wav", 0);
  r.Metal[1] = LoadSample("Sounds\\ko_metal_h.wav", 0);
  r.Dirt[0] = LoadSample("Sounds\\ko_dirt_l.wav", 0);
  r.Dirt[1] = LoadSample("Sounds\\ko_dirt_h.wav", 0);
  // The file numbers begin at 1, so k = 0 loads the file with number 1.
  for (int k = 0; k < 3; ++k) c.CarCarHigh[k] = LoadFormatted(0, "Sounds\\ko_carcar_%i_h.wav", k + 1);
  for (int k = 0; k < 3; ++k) c.CarCarLow[k] = LoadFormatted(0, "Sounds\\ko_carcar_%i_l.wav", k + 1);
  for (int k = 0; k < 3; ++k) c.Explosion[k] = LoadFormatted(0, "Sounds\\expl_%i.wav", k + 1);
  c.ExplosionBig = LoadSample("Sounds\\expl_w.wav", 0);
  c.CarTerrainLow = LoadSample("Sounds\\ko_carterr_1_l.wav", 0);
  c.CarTerrainHigh = LoadSample("Sounds\\ko_carterr_1_h.wav", 0);
  r.Wood = LoadSample("Sounds\\ko_holz.wav", 0);
  r.Pylon = LoadSample("Sounds\\ko_pylon.wav", 0);
  r.Barrier[0] = LoadSample("Sounds\\ko_barke1.wav", 0);
  r.Barrier[1] = LoadSample("Sounds\\ko_barke2.wav", 0);
  CarSoundSlots.Boost = LoadSample("Sounds\\nb_einse.wav", 0);
  CarSoundSlots.Siren = LoadSample("Traffic\\TRmotoren\\Sirene.wav", 0);
  c.Waypoint = LoadSample("Sounds\\waypoint.wav", 0);
  c.Waypoint = LoadSample("Sounds\\waypoint.wav", 0);
  r.Tick = LoadSample("Sounds\\ticktick.wav", 0);
  r.Beep = LoadSample("Sounds\\pieppiep.wav", 0);
}

void LoadSpeech() {
  const char letter = SpeechLanguageLetter();
  for (int k = 0; k < kSpokenPhraseCount; ++k) {
    SpeechPhraseRecord& p = SpeechPhrases[k];
    // Stays -1 when the race has its sound flag off; the timers below are set in either case.
    p.Slot = -1;
    if (RaceSetup.SoundFlag) {
      char path[64];
      std::snprintf(path, sizeof path, "Sounds\\radio_%i_%c.wav", SpeechFileNumber(k), letter);
      p.Slot = LoadSample(path, 0);
    }
    p.Left = 0.0f;
    p.Cooldown = 20.0f;
  }
  RaceSamples.Mission = -1;
  const char* text = RaceSetup.MissionText;
  if (text[0]) {
    // The terminator must be found inside the array first, because the name check and the path
    // formatting read the text as a C string.
    if (std::memchr(text, 0, sizeof RaceSetup.MissionText) && IsSafeContentName(text)) {
      char path[96];
      std::snprintf(path, sizeof path, "Sounds\\%s_%c.wav", text, letter);
      RaceSamples.Mission = LoadSample(path, 0);
    } else {
      DebugWrite(kStyleGeneral, "race sound: the mission text is no usable file name; no mission sample\n");
    }
  }
  // Has to follow the loop, which gives each phrase 20: phrases 2, 40 and 41 get 40 instead.
  SpeechPhrases[40].Cooldown = 40.0f;
  SpeechPhrases[41].Cooldown = 40.0f;
  SpeechPhrases[0].Cooldown = 20.0f;
  SpeechPhrases[2].Cooldown = 40.0f;
  SpeechGap = 0.0f;
  SpeechOn = RaceSetup.SoundFlag;
}

}  // namespace

// The file numbers have a gap: phrase 46 is file 46, phrase 47 is file 77 and the last phrase, 55,
// is file 85.
int SpeechFileNumber(int phrase) { return phrase < 47 ? phrase : phrase + 30; }

float EffectsVolume() { return GameVolumes.Effects; }

int WheelSoundClass(const CarRecord& car, int wheel) {
  if (wheel < 0 || wheel > 3 || !car.Wheels[wheel].Contact) return -1;
  const WheelSurfaceRecord& s = car.Drive.Surface[wheel];
  // Without a triangle under the wheel the level's default ground counts.
  int cls = 0;
  // A surface type outside the scenario's table is treated like a missing triangle and leaves
  // class 0.
  if (s.Valid && s.SurfaceType >= 0 && static_cast<std::size_t>(s.SurfaceType) < Scenario.Surfaces.size())
    cls = Scenario.Surfaces[static_cast<std::size_t>(s.SurfaceType)].ParticleStyle;
  // Callers index arrays of three with any result that is not negative, so a new class needs
  // larger arrays there as well.
  return cls >= 0 && cls <= 2 ? cls : -1;
}

void LoadRaceSounds() {
  // Must come first: LoadCarSamples leaves some slots untouched and relies on their being -1.
  ForgetRaceSamples();
  if (SplitScreen()) {
    // The single-level setting is switched on for this one texture and put back, so later loads
    // are not affected.
    const std::uint8_t single = PtxSingleLevel;
    PtxSingleLevel = 1;
    SplitScreenOverlayTexture = LoadTexture("MultiDummy.tga", "stdstuff", 0, nullptr);
    PtxSingleLevel = single;
    CarReflectionsOn = 0;
  } else {
    CarReflectionsOn = ConfigSettings.EnvMode > 0 ? 1 : 0;
  }
  EnvironmentMapInfo.NextFace = -1;
  CreateWaterBump();
  CreateRotorBlur();
  LoadTachoTextures();
  StartReplayRecording();
  LogMemoryStatus("race sound");

  for (int i = 0; i < CarCount; ++i) LoadCarSamples(Cars[i], i);
  LoadSharedSamples();
  LoadSpeech();
  LoadMovingObjectSounds();
  LoadAmbientSounds();
  LoadTexChunkSounds();
  LogMemoryStatus("race sounds loaded");
  // A separate loop after all the loading, since the wind voice needs a shared sample that is
  // loaded after the cars' own.
  for (int i = 0; i < CarCount; ++i) StartCarVoices(Cars[i], i);

  MenuOpen = 0;
  PauseCamera = 0;
  AnimClock = 0.0f;
  // The time is taken after all the samples have been loaded.
  ResetRaceFrameTimer(timeGetTime());
  // The options are those "LoadEngine" loaded on the main thread before this
  // thread started; their cells are not read here, as the front end writes
  // them during the load (opening the loading page rewrites every slider's
  // cell, the volumes among them).
  // The per-car routines (boost, siren, countdown, speech) play at the option's effects volume.
  GlobalEffectVolume = EffectsVolume();
  for (int i = 0; i < CarCount; ++i) ApplyArcadeLevel(Cars[i], false);
}

// Only forgets numbers; it frees no slot and stops no voice.
void ForgetRaceSamples() {
  RaceSamples = RaceSampleSlotTable{};
  ForgetCrashSamples();
  CarSoundSlots = CarSoundSlotTable{};
  for (SpeechPhraseRecord& p : SpeechPhrases) p.Slot = -1;
  // Goes over the whole car array and not just CarCount, so a car unused in this race keeps no
  // number from an earlier one.
  for (CarRecord& car : Cars) {
    for (std::int16_t& s : car.SoundIndices) s = -1;
    car.Sound = CarSoundState{};
    car.Resets.TimedSample = car.Resets.TimedVoice = -1;
    car.Resets.SirenVoice = car.Resets.BoostVoice = -1;
  }
  // TyreRoll limits its first live levels against these values, so the last race's noise must not
  // remain in them.
  for (auto& levels : CarTyreNoise)
    for (float& l : levels) l = 0.0f;
}

void RaceSoundUpdate() {
  if (!ConfigSettings.SoundEnable) {
    // The cut is used up even with the sound off; otherwise it would still be pending when the
    // sound is switched on.
    CameraCut = 0;
    return;
  }
  const bool live = ReplayMode == 0;
  const float effects = EffectsVolume();
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    if (!car.Active) continue;
    CarSounds(car, i, effects, live);
  }
  if (live) UpdateRaceAnnouncer();
  UpdateTrafficSounds();
  AmbientSounds();
  // The index checks come before the access to Cars, as WatchedCar may lie outside the race's
  // cars.
  const bool muffled = Tracks.PointCount > 0 && WatchedCar >= 0 && WatchedCar < CarCount && Cars[WatchedCar].Covered;
  SetSoundEcho(muffled);
  PlaceListeners();
  // The listener jumped: the voices start at their new delays instead of sliding there.
  if (CameraCut) {
    SoundSys.delaySnap = true;
    CameraCut = 0;
  }
  // Runs last, when the voices and listeners have this frame's values.
  SoundFrameUpdate();
}

// The voice number is not kept, so the bang stays where the tyre burst while the car moves on.
void PlayTyreBurstSound(const Triple& position) {
  // Heard from every car's burst, where the car is.
  const int voice = StartVoice(RaceSamples.TyreBurst, 0, 2);
  if (voice < 0) return;
  SetVoicePosition(voice, position.x * kUnitsToMetres, position.y * kUnitsToMetres, position.z * kUnitsToMetres);
  SetVoiceVolume(voice, EffectsVolume());
}

void StartRouteSample() {
  // The exact comparison with 0 works because the path's clock has not yet been moved in the first
  // frame. A call after the camera has advanced it would start nothing.
  if (RoutePath.State == 0 || RoutePath.Elapsed != 0.0f || !RaceSetup.TargetMission) return;
  const int voice = StartVoice(RaceSamples.Mission, 0, 2);
  if (voice < 0) return;
  SetVoiceRadius(voice, 8.0f);
  SetVoiceVolume(voice, EffectsVolume());
  // Must be set before the next call, which finds the voice through RouteVoice.
  RouteVoice = voice;
  KeepRouteVoiceAtListener();
}

// A one-shot like the tyre burst, but with its own radius of 30.
void PlayGateSound(const Triple& position) {
  const int voice = StartVoice(RaceSamples.Gate, 0, 2);
  if (voice < 0) return;
  SetVoicePosition(voice, position.x * kUnitsToMetres, position.y * kUnitsToMetres, position.z * kUnitsToMetres);
  SetVoiceRadius(voice, 30.0f);
  SetVoiceVolume(voice, EffectsVolume());
}
