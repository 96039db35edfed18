// What a player sees and hears of the traffic: light states and flares,
// engine, horn and siren voices of the nearest vehicles, the models in the
// draw list, blob shadows, fire and smoke, explosions and damage parts.
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "models/CollisionMesh.h"
#include "models/MoxModel.h"
#include "physics/Explosions.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceSession.h"
#include "race/state/RaceState.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "system/Sort.h"
#include "vehicles/Trailers.h"
#include "world/ModelDrawList.h"
#include "world/ShadowMapShade.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The damage parts' update and the trailer's shape choice (damage parts).
void UpdateDamageParts(DamagePartSet& set, float dt, float wreckLevel, float waterLevel);
void SelectBodyShape(TrailerInstance& trailer, int k);

namespace {

// These values are compared with ModelLightPoint::Kind, so they must match the numbers stored in
// the models.
constexpr int kLightHead = 2, kLightTail = 3, kLightIndicatorHigh = 5, kLightIndicatorLow = 6, kLightBlink = 8,
              kLightRotating = 9, kLightFire = 16;
constexpr int kFlareList = 3;

// Gives null for a type index out of range, so callers test the result before using any type data.
TrafficVehicleType* TrafficLightsTypeOf(TrafficVehicle& v) {
  if (v.Type < 0 || v.Type >= TrafficTypeCount) return nullptr;
  return &TrafficVehicleTypes[static_cast<std::size_t>(v.Type)];
}

// An index below zero or past the pool means the vehicle pulls nothing.
TrailerInstance* TrafficLightsTrailerOf(TrafficVehicle& v) {
  if (v.Trailer < 0 || v.Trailer >= kMaxTrailers) return nullptr;
  return &TrailerInstances[v.Trailer];
}

bool TrafficLightsValidSegment(int s) { return s >= 0 && s < static_cast<int>(StreetNetwork.Segments.size()); }

const Triple* CameraPosition() { return CurrentCamera != nullptr ? &CurrentCamera->Position : nullptr; }

// With no current camera every vehicle counts as near, so drawing does not depend on a camera
// being set.
bool WithinDrawDistance(const TrafficVehicle& v) {
  const Triple* camera = CameraPosition();
  return camera == nullptr || (v.Position - *camera).Length() <= TrafficSettings.DrawDistance;
}

// A slot of -1 means no voice is held. Resetting it after the stop makes a second call harmless
// and keeps a stale handle from being stopped later.
void StopVoices(TrafficVehicle& v) {
  for (std::int32_t& voice : v.Voices) {
    if (voice >= 0) StopVoice(voice);
    voice = -1;
  }
}

// Phase is a fraction of the period here. With period 1, Phase 0.25 and Duty 0.5, clock 0.5 gives
// x = 0.25 and is lit, while clock 0.8 gives 0.55 and is dark. A period of zero or less means
// steadily lit.
bool Lit(float clock, float period, const ModelLightPoint& light) {
  if (!(period > 0.0f)) return true;
  const float x = (clock - period * light.Phase) / period;
  // Subtracting the floor keeps the fraction in 0 to 1 even before the phase is reached: x = -0.15
  // becomes 0.85.
  return x - std::floor(x) < light.Duty;
}

// Takes position and direction in model space. The matrix turns both, but the origin is added to
// the position only.
void TrafficFlare(const TrafficVehicle& v, const Matrix3& m, const Triple& origin, const Triple& at, const Triple& dir,
           float size, std::uint32_t colour) {
  const Triple p = origin + m * at;
  const Triple d = m * dir;
  RaceLinks.QueueFlare(static_cast<std::int16_t>(v.Index), kFlareList, p.x, p.y, p.z, d.x, d.y, d.z, size, colour);
}

// Tail, brake and indicator lights of a model's light points.
void RearLights(const TrafficVehicle& v, const MoxModel& model, const Matrix3& m, const Triple& origin,
                float blinkPeriod) {
  // LightBits is what UpdateTrafficLightState last worked out, so that call has to come first for
  // the lights to be current.
  const bool braking = (v.LightBits & 0x02) != 0;
  for (const ModelLightPoint& light : model.LightPoints) {
    if (light.Flags & kLightPointHidden) continue;
    // Tail and brake light share one point: braking lights it even by day and enlarges it by half.
    // The top colour byte is forced to full.
    if (light.Kind == kLightTail && (TrafficLightsOn || braking) && light.Size > 0.0f)
      TrafficFlare(v, m, origin, light.Position(), light.Direction(), braking ? light.Size * 1.5f : light.Size,
            light.Colour | 0xFF000000u);
    const bool high = light.Kind == kLightIndicatorHigh && (v.LightBits & 0x08);
    const bool low = light.Kind == kLightIndicatorLow && (v.LightBits & 0x10);
    // The bits already drop out in the dark half of the blink. Lit adds the point's own phase and
    // duty, and the clamp turns the idle clock of -1 into 0.
    if ((high || low) && Lit(std::max(0.0f, v.BlinkClock), blinkPeriod, light))
      TrafficFlare(v, m, origin, light.Position(), light.Direction(), light.Size, light.Colour);
  }
}

}  // namespace

// LightState persists between calls and holds what the vehicle wants to signal. LightBits is
// rebuilt from it on each call and holds what shows right now, blinking included.
void UpdateTrafficLightState(TrafficVehicle& v, float dt) {
  if (!TrafficActive || !v.Active) return;
  v.LightBits = (v.LightState & 1) ? 0x01 : 0;
  // Brake lights with a little hysteresis.
  if (v.BrakeLightTimer > -0.25f) v.BrakeLightTimer -= dt;
  // A positive timer holds the last switch for 0.25. Below zero it measures how long a weaker
  // change has lasted, down to -0.25.
  if (v.BrakeLightTimer <= 0.0f) {
    const bool on = (v.LightState & 2) != 0;
    // Hard braking skips the wait below zero and lights up as soon as the hold has run out.
    if (v.Brake >= 0.6f) {
      v.LightState |= 2;
      v.BrakeLightTimer = 0.25f;
    } else if (v.Brake >= 0.5f) {
      // Between 0.5 and 0.6 lit lights stay lit, and the wait for switching off starts again from
      // zero. Dark lights come on only after the timer has run to -0.25.
      if (on) {
        v.BrakeLightTimer = 0;
      } else if (v.BrakeLightTimer <= -0.25f) {
        v.LightState |= 2;
        v.BrakeLightTimer = 0.25f;
      }
    } else {
      // Pinning the timer at zero while dark means that medium braking has to last the full 0.25
      // before the lights come on.
      if (!on) {
        v.BrakeLightTimer = 0;
      } else if (v.BrakeLightTimer <= -0.25f) {
        v.LightState &= static_cast<std::uint16_t>(~2u);
        v.BrakeLightTimer = 0.25f;
      }
    }
  }
  if (v.LightState & 2) v.LightBits |= 0x02;

  // A stuck or damaged vehicle sets both indicator bits and skips the lane and turn logic.
  // Clearing SirenTime also ends the siren flares and the siren voice.
  if (v.Stuck || v.DamageLevel > 0.0f) {
    v.LightState |= 0x0C;  // hazard lights
    v.SirenTime = 0;
  } else {
    v.LightState &= static_cast<std::uint16_t>(~0x0Cu);
    // Lane changes set the first guess; a turn flag found at a junction below overrides it.
    if (v.LaneRequest == kLaneReturn) v.LightState |= 0x04;
    if (v.LaneRequest == kLaneOvertake) v.LightState |= 0x08;
    // The turn at the next junction link within reach.
    const int current = v.Route[v.RouteCurrent];
    if (TrafficLightsValidSegment(current)) {
      // The look-ahead grows with speed but never falls below 200: speed 5 gives 200, speed 10
      // gives 300.
      const float reach = std::max(200.0f, 30.0f * v.Speed);
      // T is the fraction of the current segment already driven, so this is the length still
      // ahead: T 0.7 on a segment of 200 leaves 60.
      float distance = (1.0f - v.T) * StreetNetwork.Segments[static_cast<std::size_t>(current)].Length;
      int junction = (StreetNetwork.Segments[static_cast<std::size_t>(current)].Flags & kSegmentJunction) ? current : -1;
      // The distance tested is the one to the start of segment k. With reach 200, 60 left and
      // following segments of 100, the next two start at 60 and 160 and are examined; the third
      // starts at 260 and is not.
      for (int k = 1; k < kRouteLength && junction < 0 && distance < reach; ++k) {
        // Route is a ring buffer starting at RouteCurrent, hence the modulo. An invalid entry ends
        // the search.
        const int s = v.Route[(v.RouteCurrent + k) % kRouteLength];
        if (!TrafficLightsValidSegment(s)) break;
        if (StreetNetwork.Segments[static_cast<std::size_t>(s)].Flags & kSegmentJunction) junction = s;
        distance += StreetNetwork.Segments[static_cast<std::size_t>(s)].Length;
      }
      if (junction >= 0) {
        const std::uint16_t flags = StreetNetwork.Segments[static_cast<std::size_t>(junction)].Flags;
        // Each turn flag sets its own side and clears the other, so a lane request cannot turn a
        // turn signal into hazard lights.
        if (flags & kSegmentTurnA) v.LightState = static_cast<std::uint16_t>((v.LightState | 0x04) & ~0x08u);
        if (flags & kSegmentTurnB) v.LightState = static_cast<std::uint16_t>((v.LightState | 0x08) & ~0x04u);
      }
    }
  }
  // Blinking works on this copy. Clearing bits in LightState itself would lose the wanted signal
  // in the dark half.
  std::uint16_t indicators = v.LightState & 0x0C;
  if (indicators) {
    // The clock starts at 0 on the first call with a signal, so each signal begins with its lit
    // half: 0 to 0.5 lit, 0.5 to 1 dark.
    v.BlinkClock = v.BlinkClock < 0.0f ? 0.0f : v.BlinkClock + dt;
    if (static_cast<int>(2.0f * v.BlinkClock) & 1) indicators = 0;  // 1 Hz
  } else {
    v.BlinkClock = -1.0f;
  }
  // The two indicator bits change places between LightState and LightBits: 0x04 becomes 0x10,
  // while 0x08 stays 0x08.
  if (indicators & 0x04) v.LightBits |= 0x10;
  if (indicators & 0x08) v.LightBits |= 0x08;
  // The siren clock is stored above the six low bits in steps of 1/32: 0.5 gives 16, stored as
  // 0x400.
  if (v.SirenTime > 0.0f) v.LightBits |= static_cast<std::uint16_t>(static_cast<int>(std::floor(v.SirenTime * 32.0f + 0.5f)) << 6);
}

void TrafficVehicleLights(TrafficVehicle& v) {
  TrafficVehicleType* type = TrafficLightsTypeOf(v);
  if (!TrafficActive || type == nullptr || !v.Active || v.Exploded || !WithinDrawDistance(v)) return;
  const MoxModel* model = ModelAt(type->BodyModel);
  if (model == nullptr) return;
  const Matrix3& m = v.Matrix;
  const bool headlights = TrafficLightsOn || (v.LightBits & 0x01);
  const bool braking = (v.LightBits & 0x02) != 0;
  // These record which kinds the model has, lit or not. A model with head points that are switched
  // off must not get the substitute pair.
  bool head = false, tail = false, indicator = false;
  for (const ModelLightPoint& light : model->LightPoints) {
    if (light.Flags & kLightPointHidden) continue;
    head = head || light.Kind == kLightHead;
    tail = tail || light.Kind == kLightTail;
    indicator = indicator || light.Kind == kLightIndicatorHigh || light.Kind == kLightIndicatorLow;
    if (light.Kind == kLightHead && headlights)
      TrafficFlare(v, m, v.Position, light.Position(), light.Direction(), (v.LightBits & 0x01) ? light.Size * 1.5f : light.Size,
            light.Colour);
    if (v.SirenTime > 0.0f && light.Kind == kLightBlink && Lit(v.SirenTime, type->BlinkValue, light))
      TrafficFlare(v, m, v.Position, light.Position(), light.Direction(), light.Size, light.Colour);
    if (v.SirenTime > 0.0f && light.Kind == kLightRotating) {
      // Phase is in degrees here, unlike in Lit. The beam makes two turns for each unit of
      // SirenTime.
      const float phi = light.Phase * 0.01745328f - v.SirenTime * 12.56636f;
      // The beam sweeps the plane of the two axes. With Phase 90 it points along Direction at time
      // 0 and along Axis2 at 0.125.
      const Triple d = light.Direction() * std::sin(phi) + light.Axis2() * std::cos(phi);
      TrafficFlare(v, m, v.Position, light.Position(), d, light.Size, light.Colour);
    }
  }
  RearLights(v, *model, m, v.Position, type->BlinkValue);
  // Anchor A serves the front and B the rear. Each is mirrored in x to give a left and a right
  // flare.
  const Triple a = type->LightAnchorA, b = type->LightAnchorB;
  if (!head && headlights)
    for (float side : {-1.0f, 1.0f}) TrafficFlare(v, m, v.Position, Triple(a.x * side, a.y, a.z), Triple(0, 0, 1), 5.0f, 0xFFFFFFFFu);
  if (!tail && (TrafficLightsOn || braking))
    for (float side : {-1.0f, 1.0f})
      TrafficFlare(v, m, v.Position, Triple(b.x * side, b.y, b.z), Triple(0, 0, -1), 5.0f, braking ? 0xFFFF4040u : 0x80FF4040u);
  // An idle clock of -1 passes this test, but then both indicator bits are clear and side stays 0.
  if (!indicator && (v.BlinkClock < 0.0f || !(static_cast<int>(2.0f * v.BlinkClock) & 1))) {
    // Lane 0 lies on the vehicle's right.
    const float side = (v.LightBits & 0x10) ? 1.0f : ((v.LightBits & 0x08) ? -1.0f : 0.0f);
    if (side != 0.0f) {
      TrafficFlare(v, m, v.Position, Triple(side * (std::fabs(a.x) + 1.5f), a.y, a.z), Triple(side, 0, 0), 4.0f, 0xFFFFC040u);
      TrafficFlare(v, m, v.Position, Triple(side * (std::fabs(b.x) + 1.5f), b.y, b.z), Triple(side, 0, 0), 4.0f, 0xFFFFC040u);
    }
  }
  // A hitched trailer with lights shows the vehicle's rear lights.
  if (TrailerInstance* t = TrafficLightsTrailerOf(v))
    if (t->Type != nullptr && t->Hitch != nullptr)
      if (const MoxModel* tm = ModelAt(t->Type->BodyModel)) {
        Matrix3 tmat;
        // The physics body keeps its matrix transposed and its position at a tenth of world scale,
        // so both are converted before use.
        Matrix3AssignTransposed(tmat, t->Body.Matrix);
        RearLights(v, *tm, tmat, t->Body.Position * 10.0f, type->BlinkValue);
      }
}

// Clearing SirenTime keeps UpdateTrafficSounds from starting the siren again. The engine voice can
// return while the vehicle is active and audible.
void StopTrafficVehicleSounds(TrafficVehicle& v) {
  v.SirenTime = 0;
  StopVoices(v);
}

// Covers the whole array rather than the current count and ignores TrafficActive, so voices of
// vehicles no longer in use are stopped too.
void StopAllTrafficSounds() {
  for (TrafficVehicle& v : TrafficVehicles) StopVoices(v);
}

// Works in two passes: the first marks at most kTrafficAudibleMax vehicles as audible, the second
// starts, updates or stops their voices to match.
void UpdateTrafficSounds() {
  if (!TrafficActive) return;
  const Triple* camera = CameraPosition();
  const int count = std::min(TrafficVehicleCount, static_cast<int>(TrafficVehicles.size()));
  std::vector<SortPair> list;
  list.reserve(static_cast<std::size_t>(count));
  const float ambience = GameVolumes.Ambient;
  for (int i = 0; i < count; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    v.Audible = 0;
    TrafficVehicleType* type = TrafficLightsTypeOf(v);
    if (!v.Active || type == nullptr) continue;
    if (type->EngineSample < 0 && type->SecondSample < 0 && type->ThirdSample < 0) continue;
    const float d = camera ? (v.Position - *camera).Length() * 0.1f : 0.0f;
    // Estimated loudness falls with the square of distance: 1 at the camera, 0.25 at d = 37.5. It
    // only selects vehicles; the voices get fixed volumes and a 3D position.
    const float g = std::min(1.0f, (37.5f / (d + 37.5f)) * (37.5f / (d + 37.5f)));
    const float a = g * ambience * 0.7f, b = g * ambience * 0.75f;
    const bool voiced = v.Voices[0] >= 0 || v.Voices[1] >= 0 || v.Voices[2] >= 0;
    // Stopping has a lower threshold than starting, so a vehicle at the edge does not flicker.
    // With Ambient 1 it starts within about d = 95 and is dropped beyond about 108.
    const bool audible = voiced ? (a >= 0.05f || b >= 0.05f) : (a > 0.06f || b > 0.06f);
    if (!audible) continue;
    SortPair p;
    p.FloatKey = voiced ? 1.1f * d : d;
    p.Value = i;
    list.push_back(p);
  }
  if (!list.empty()) ShellSortFloatPairs(list.data(), static_cast<int>(list.size()));
  for (std::size_t k = 0; k < list.size() && k < static_cast<std::size_t>(kTrafficAudibleMax); ++k)
    TrafficVehicles[static_cast<std::size_t>(list[k].Value)].Audible = 1;

  for (int i = 0; i < count; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    TrafficVehicleType* type = TrafficLightsTypeOf(v);
    // Audible was cleared for everyone in the first pass, so inactive and typeless vehicles also
    // give up their voices here.
    if (!v.Audible || type == nullptr) {
      StopVoices(v);
      continue;
    }
    const Triple at = v.Position * 0.1f;
    // Brings one voice slot in line with what is wanted. A failed start leaves the slot negative
    // and is tried again on the next call.
    auto keep = [&](int& voice, int sample, bool wanted, float volume) {
      if (!wanted || sample < 0) {
        if (voice >= 0) StopVoice(voice);
        voice = -1;
        return;
      }
      if (voice < 0) {
        voice = StartVoice(sample, kVoiceLoop | kVoice3D, 2);
        if (voice >= 0) SetVoiceRadius(voice, 15.0f);
      }
      if (voice < 0) return;
      SetVoicePosition(voice, at.x, at.y, at.z);
      SetVoiceVolume(voice, volume);
    };
    keep(v.Voices[0], type->EngineSample, true, ambience * 0.4f);
    // Rpm below 1500 counts as 1500, so the pitch has a floor. With EngineSoundValue 3000, 900 rpm
    // plays at 0.5 and 3000 rpm at 1.
    if (v.Voices[0] >= 0 && type->EngineSoundValue > 0.0f)
      SetVoicePitch(v.Voices[0], std::max(1500.0f, v.Rpm) / type->EngineSoundValue);
    keep(v.Voices[1], type->SecondSample, v.HornTime > 0.0f && v.DamageLevel <= 0.0f, ambience * 0.6f);
    keep(v.Voices[2], type->ThirdSample, v.SirenTime > 0.0f, ambience * 0.6f);
  }
}

// Also advances Shade by the frame time, so a second call in one frame would make the fade run
// twice as fast.
void DrawTrafficVehicles() {
  if (!TrafficActive) return;
  const float dt = RaceFrameTime;
  const int count = std::min(TrafficVehicleCount, static_cast<int>(TrafficVehicles.size()));
  for (int i = 0; i < count; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    TrafficVehicleType* type = TrafficLightsTypeOf(v);
    if (!v.Active || type == nullptr || !WithinDrawDistance(v)) continue;
    // The trailer is only marked visible; its models are not queued here.
    if (TrailerInstance* t = TrafficLightsTrailerOf(v)) t->Visible = 1;
    // Shade: in and out of the sun's shadow gradually.
    const float mid = type->Mesh != nullptr ? (type->Mesh->HeaderFloats[2] + type->Mesh->MaxY()) * 0.5f : 10.0f;
    // The shadow is sampled at half the body's height instead of at the vehicle's origin.
    const Triple centre = v.Position + v.Matrix.Up() * mid;
    const bool shadowed = ShadowMapShade(centre.x, centre.y, centre.z);
    // A full fade takes 0.6 at standstill and shortens with speed down to 0.2, reached at speed
    // 4.4. The cap of 0.4 keeps the divisor positive.
    const float rate = dt / (0.6f - std::min(0.4f, v.Speed * 0.09090909f));
    v.Shade = std::clamp(v.Shade + (shadowed ? rate : -rate), 0.0f, 1.0f);
    // The nearest lamp of the level lights the body from its side.
    float light[3];
    const bool lit = NearestPointLight(v.Position.x, v.Position.y, v.Position.z, light);
    const NodeState* parts = v.DamageParts.PartCount != 0 ? v.DamageParts.NodeStates : nullptr;
    QueueModelInstance(lit ? light : nullptr, type->BodyModel, v.Position.x, v.Position.y, v.Position.z, 1.0f, v.Matrix, v.Shade, 0.0f,
                       parts, 0, 1, v.GlassBroken);
    const int wheels = std::clamp(v.Body.WheelCount, 0, kTrafficMaxWheels);
    // Outside a replay the wheels come straight from the physics, scaled by ten. In a replay they
    // are rebuilt from the stored angles and heights.
    if (!ReplayMode) {
      for (int w = 0; w < wheels; ++w) {
        Matrix3 wm;
        Matrix3AssignTransposed(wm, v.Wheels[w].WheelMatrix);
        const Triple c = v.Wheels[w].Centre * 10.0f;
        QueueModelInstance(nullptr, type->WheelModel, c.x, c.y, c.z, 1.0f, wm, v.Shade, 0.0f, nullptr, 0, 1, 0);
      }
    } else {
      for (int w = 0; w < std::min(wheels, 4); ++w) {
        // Wheels 0 and 1 are the front pair and even numbers are on the left. Only the front pair
        // gets a steering angle.
        const bool front = w < 2, left = (w & 1) == 0;
        Matrix3 local;
        EulerToMatrix3(local, front ? (left ? v.WheelAngleLeft : v.WheelAngleRight) : 0.0f, v.WheelAngle[w], 0.0f);
        const float half = front ? type->FrontHalfTrack : type->RearHalfTrack;
        const Triple at(left ? -half : half, v.WheelPosition[w], front ? type->FrontAxleZ : type->RearAxleZ);
        const Triple c = v.Position + v.Matrix * at;
        QueueModelInstance(nullptr, type->WheelModel, c.x, c.y, c.z, 1.0f, v.Matrix * local, v.Shade, 0.0f, nullptr, 0, 1, 0);
      }
    }
  }
}

// The corners of each vehicle's blob shadow, in the plane of its wheel contacts.
int TrafficShadowQuads(Triple* corners, int capacity) {
  int n = 0;
  const int count = std::min(TrafficVehicleCount, static_cast<int>(TrafficVehicles.size()));
  // Starts a vehicle only if a whole quad still fits, so the result is always a multiple of four.
  for (int i = 0; i < count && n + 4 <= capacity; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    TrafficVehicleType* type = TrafficLightsTypeOf(v);
    if (!v.Active || type == nullptr || !WithinDrawDistance(v) || v.Body.WheelCount < 4) continue;
    // All four wheels must have contact, so a vehicle that is airborne or on two wheels casts no
    // blob.
    if (!(v.WheelContact[0] && v.WheelContact[1] && v.WheelContact[2] && v.WheelContact[3])) continue;
    const MoxModel* model = ModelAt(type->BodyModel);
    if (model == nullptr) continue;
    Triple contact[4];
    for (int w = 0; w < 4; ++w) {
      const Triple mount = type->WheelMounts[w] * 10.0f;
      // The contact point lies one wheel radius below the wheel's current height, in vehicle
      // space, so the plane follows the suspension.
      contact[w] = Triple(mount.x, v.WheelPosition[w] - type->WheelRadius, mount.z);
    }
    // The cross product of the two wheel diagonals gives the plane's normal. It is flipped if
    // needed so that the lift goes upwards.
    Triple normal = Cross(contact[3] - contact[0], contact[1] - contact[2]);
    if (normal.y < 0) normal = -normal;
    const float nl = normal.Length();
    if (!(nl > 0.0f)) continue;
    normal = normal * (1.0f / nl);
    const Triple mid = (contact[0] + contact[1] + contact[2] + contact[3]) * 0.25f;
    const float xs[2] = {model->BoxMin[0], model->BoxMax[0]}, zs[2] = {model->BoxMin[2], model->BoxMax[2]};
    // Walks around the rectangle. Any order that jumps across it would give a crossed quad.
    const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& o : order) {
      Triple p(xs[o[0]], 0, zs[o[1]]);
      // Onto the plane through the contacts (along the vehicle's up axis), lifted 0.2.
      p.y = normal.y != 0.0f ? mid.y - (normal.x * (p.x - mid.x) + normal.z * (p.z - mid.z)) / normal.y : mid.y;
      p += normal * 0.2f;
      corners[n++] = v.Position + v.Matrix * p;
    }
  }
  return n;
}

void DrawTrafficShadows() {
  // The scenario drawing owns the shadow texture and blending; it draws the
  // quads TrafficShadowQuads gives it with alpha 0.5.
}

// A burning vehicle gives flames and dark smoke; one that is only damaged gives single grey puffs.
// FireTime is read here but not counted down.
void UpdateTrafficFire(TrafficVehicle& v) {
  TrafficVehicleType* type = TrafficLightsTypeOf(v);
  if (type == nullptr) return;
  const float dt = RaceFrameTime;
  if (v.FireTime <= 0.0f) {
    if (v.DamageLevel <= 0.0f) return;
    v.FireTimers[2] -= dt;
    if (v.FireTimers[2] > 0.0f) return;
    const float r = static_cast<float>(GameRandom() % 1000) * 0.0002f - 0.1f;
    // More damage and more speed shorten the pause: damage 5 at speed 20 gives 3 - 2 * 0.333,
    // about 2.33, plus or minus up to 0.1.
    v.FireTimers[2] = 3.0f - (v.DamageLevel * 0.2f + std::sqrt(v.Speed * 0.05f)) * 0.333f + r;
    // Damage 5 gives sizes from 2.65 to about 7.15.
    const float size = ((v.DamageLevel * 0.2f + 0.2f) * (static_cast<float>(GameRandom() % 1500) * 0.002f + 1.5f) * 2.5f + 0.8f) * 0.5f;
    RaceLinks.SpawnParticle(v.Position.x, v.Position.y, v.Position.z, 0, 1.0f, 0, size, size, v.DamageLevel * 1.5f,
                            0xD8D8D8u, 1);
    return;
  }
  // The vehicle's own position is the fallback. If the model has several fire points, the last one
  // is used.
  Triple fire = v.Position;
  if (const MoxModel* model = ModelAt(type->BodyModel)) {
    for (const ModelLightPoint& light : model->LightPoints)
      if (light.Kind == kLightFire) fire = v.Position + v.Matrix * light.Position();
  }
  auto unit = [] { return static_cast<float>(GameRandom()) / 32767.0f; };
  // Over the last 4 of FireTime the fire thins out: at 2, slow is 0.5 and flames come every 0.125
  // instead of every 0.05.
  const float slow = v.FireTime < 4.0f ? (1.0f - v.FireTime * 0.25f) : 0.0f;
  v.FireTimers[0] -= dt;
  // Adding the interval instead of resetting the timer keeps the rate independent of the frame
  // rate: a timer of 0.02 less a frame of 0.1 spawns two flames. The guard limits a long frame to
  // 16.
  for (int guard = 0; v.FireTimers[0] <= 0.0f && guard < 16; ++guard) {
    v.FireTimers[0] += 0.05f + slow * 0.15f;
    const Triple p = fire + v.Matrix.Right() * ((unit() * 2 - 1) * 5.0f) + v.Matrix.Forward() * ((unit() * 2 - 1) * 5.0f) -
                     Triple(0, 0.666f * v.Speed, 0);
    const float size = 1.0f + unit();
    RaceLinks.SpawnParticle(p.x, p.y, p.z, 0, 10.0f + 5.0f * unit(), 0, size, size, 0.5f, 0xFFA020u, 4);
  }
  v.FireTimers[1] -= dt;
  for (int guard = 0; v.FireTimers[1] <= 0.0f && guard < 16; ++guard) {
    v.FireTimers[1] += 0.15f + slow * 0.35f;
    // Smoke starts 5 above the flames and spreads up to 10 to either side.
    const Triple p = fire + Triple(0, 5.0f, 0) + v.Matrix.Right() * ((unit() * 4 - 2) * 5.0f);
    const float size = 5.0f + static_cast<float>(GameRandom()) / 3277.0f;
    RaceLinks.SpawnParticle(p.x, p.y, p.z, 0, 2.0f + static_cast<float>(GameRandom()) / 8192.0f, 0, size, size,
                            0.5f + static_cast<float>(GameRandom()) / 7282.0f, 0x101010u, 1);
  }
}

void ExplodeTrafficVehicle(TrafficVehicle& v) {
  // From here on TrafficVehicleLights draws nothing for this vehicle. The function does not test
  // the flag itself, so a repeated call sets off a new explosion.
  v.Exploded = 1;
  const Triple at = v.Position - v.Matrix.Up() * 2.0f;
  AddExplosion(SmallExplosionScript, at.x, at.y, at.z, v.Matrix, 5.0f, 0.0f);
  v.GlassBroken = 1;
  // Burns for 10 to 15, which sends UpdateTrafficFire into its flame branch.
  v.FireTime = 10.0f + static_cast<float>(GameRandom()) * 0.00015259255f;
  UpdateDamageParts(v.DamageParts, RaceFrameTime, 105.0f, v.WaterLevel);
  if (TrailerInstance* t = TrafficLightsTrailerOf(v)) {
    const Triple p = t->Body.Position * 10.0f;
    Matrix3 m;
    Matrix3AssignTransposed(m, t->Body.Matrix);
    // The trailer type is recognised by its name, so renaming it in the data would cost it the big
    // explosion.
    if (t->Type != nullptr && std::strcmp(t->Type->Name, "tankaufl") == 0)
      AddBigExplosion(BigExplosionScript, p.x, p.y, p.z, m, 8.0f, 0.0f);
    else
      AddExplosion(SmallExplosionScript, p.x, p.y, p.z, m, 5.0f, 0.0f);
    UpdateDamageParts(t->DamageParts, RaceFrameTime, 105.0f, t->WaterLevel);
    SelectBodyShape(*t, 1);
    // The hitch is switched off but not removed: the vehicle keeps its trailer index and the
    // trailer its hitch pointer.
    if (t->Hitch != nullptr) t->Hitch->Enabled = 0;
  }
}

// The regular update passes a wreck level of 0; ExplodeTrafficVehicle passes 105 for the same
// parts.
void UpdateTrafficDamageParts(TrafficVehicle& v) {
  UpdateDamageParts(v.DamageParts, RaceFrameTime, 0.0f, v.WaterLevel);
}
