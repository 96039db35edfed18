/*
 * Turns each car's driving state into brake, headlight, reversing, indicator and beacon lights,
 * queues flares for the lit points of cars and their trailers, and steps the timers kept in the
 * track zones. UpdateBrakeLights moves BrakeLightFade, UpdateCarLightState packs it with the other
 * controls into LightState, and QueueCarLightFlares reads both, so in another order a stage works
 * on the previous frame's values. The updates advance by RaceFrameTime, so a second call in one
 * frame runs their clocks at double speed. The track zone update shares no state with the cars.
 */
#include "vehicles/CarLights.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"

#include "models/MoxModel.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "vehicles/Trailers.h"
#include "world/Tracks.h"

#include <cmath>

// A reference, not a copy: writing it changes the game option itself.
std::int32_t& GuidanceMode = GameOptions.RacingLineMode;

namespace {

bool Braking(const CarRecord& car) {
  return car.Brake >= 0.2f || car.HoldTime > 0.0f || (car.Status & kCarStatusBrakeLightsForced) != 0;
}

// What the flare walk needs of the vehicle whose model it walks.
struct LightSource {
  const MoxModel* Model;
  const NodeState* States;  // null: no damage parts
  // Nodes at or beyond this index have no state and are treated as visible.
  int StateCount;
  Triple Position;
  Matrix3 Orientation;  // columns: right, up, forward
  std::uint16_t LightState;
  float BrakeFade;
  bool BeaconsOn;
  float BlinkTime;
  std::int16_t Owner;
};

// Alpha must be 0 to 255, since higher bits are lost in the shift: 0x40ff0000 with alpha 255 gives
// 0xffff0000.
std::uint32_t WithAlpha(std::uint32_t colour, std::uint32_t alpha) { return (colour & 0x00ffffffu) | (alpha << 24); }

// Queues the lit light points of the model; returns whether it has beacons.
bool QueueModelLights(const LightSource& s) {
  // The model must not be null; QueueCarLightFlares tests it before each call.
  const MoxModel& model = *s.Model;
  const int nodeCount = static_cast<int>(model.Nodes.size());
  const int lightCount = static_cast<int>(model.LightPoints.size());
  bool beacons = false;
  for (int j = 0; j < nodeCount; ++j) {
    if (s.States && j < s.StateCount && (s.States[j].Flags & 1u)) continue;
    // The chain is bounded by the light-point count, so a damaged link cannot loop.
    int guard = 0;
    for (int l = model.Nodes[static_cast<std::size_t>(j)].FirstLightPoint; l >= 0 && l < lightCount &&
                                                                          guard < lightCount;
         l = model.LightPoints[static_cast<std::size_t>(l)].Next, ++guard) {
      const ModelLightPoint& lp = model.LightPoints[static_cast<std::size_t>(l)];
      if (lp.Flags & kLightPointHidden) continue;
      // Points are placed by the vehicle's pose alone; of a node's state only the hidden bit
      // counts here.
      const Triple pos = s.Position + s.Orientation * lp.Position();
      Triple dir = s.Orientation * lp.Direction();
      float size = lp.Size;
      std::uint32_t colour = lp.Colour;
      int list = 2;
      // Phase changes meaning with the kind: the lit size of a headlight, the full braking size of
      // a tail light, a time offset for a blinking beacon and a start angle in degrees for a
      // rotating one.
      switch (lp.Kind) {
        case kLightHeadlight:
          size = (s.LightState & kLightBitOn) ? lp.Phase : lp.Size;
          break;
        case kLightTail:
          // A tail light with a size of its own grows under braking: size 0.2, phase 0.6 and fade
          // 0.5 give 0.4. One without is a pure brake light, absent at fade 0, whose alpha follows
          // the fade instead.
          if (lp.Size > 0.0f) {
            size = (1.0f - s.BrakeFade) * lp.Size + s.BrakeFade * lp.Phase;
          } else {
            if (s.BrakeFade <= 0.0f) continue;
            size = lp.Phase;
            colour = WithAlpha(colour, static_cast<std::uint32_t>(static_cast<float>(colour >> 24) * s.BrakeFade));
          }
          break;
        case kLightReversing:
          if (!(s.LightState & kLightBitReverse)) continue;
          break;
        case kLightIndicatorLeft:
          if (!(s.LightState & kLightBitLeft)) continue;
          break;
        case kLightIndicatorRight:
          if (!(s.LightState & kLightBitRight)) continue;
          break;
        case kLightBlinkingBeacon:
          // Set before the lit test, so a beacon in its dark interval still counts for the
          // caller's power check.
          beacons = true;
          if (!s.BeaconsOn || !BeaconLit(s.BlinkTime, lp.Phase, lp.Duty)) continue;
          colour = WithAlpha(colour, 255);
          list = 3;
          break;
        case kLightRotatingBeacon: {
          beacons = true;
          if (!s.BeaconsOn) continue;
          // The direction swings from Direction towards Axis2 and back round, two turns per second
          // of blink time.
          const float angle = lp.Phase * 0.01745328f - s.BlinkTime * 12.56636f;
          dir = s.Orientation * (std::sin(angle) * lp.Axis2() + std::cos(angle) * lp.Direction());
          colour = WithAlpha(colour, 255);
          list = 3;
          break;
        }
        default:
          continue;
      }
      RaceLinks.QueueFlare(s.Owner, list, pos.x, pos.y, pos.z, dir.x, dir.y, dir.z, size, colour);
    }
  }
  return beacons;
}

}  // namespace

// The duty serves as both the period in seconds and the lit share of it. With duty 0.5 and phase
// 0, time 0.6 gives 1.2, fraction 0.2, lit; time 0.9 gives 1.8, fraction 0.8, dark. A duty of 1 or
// more stays lit.
bool BeaconLit(float t, float phase, float duty) {
  // A duty of 0 would divide by zero: such a beacon stays dark.
  if (!(duty > 0.0f)) return false;
  const float f = (t - phase * duty) / duty;
  return f - std::floor(f) < duty;
}

void UpdateBrakeLights() {
  const float dt = RaceFrameTime;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    if (!car.Active) continue;
    // The fade rises from 0 to 1 in 0.1 s and falls back in 0.2 s, clamped at both ends.
    if (Braking(car))
      car.BrakeLightFade = std::fmin(1.0f, car.BrakeLightFade + 10.0f * dt);
    else
      car.BrakeLightFade = std::fmax(0.0f, car.BrakeLightFade - 5.0f * dt);
  }
}

void UpdateCarLightState() {
  const float dt = RaceFrameTime;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    if (car.Status & kCarStatusSiren) {
      car.Drive.IndicatorRequest = car.SirenTime > 1.0f ? 1 : 0;
      // Between 3 and 6 s of siren time the headlights flash irregularly: at -0.2 the timer jumps
      // to roughly 0.1 to 0.6, and the lights stay on until it has run down to 0.
      if (car.SirenTime > 3.0f && car.SirenTime < 6.0f) {
        if (car.HeadlightFlashTimer > -0.2f)
          car.HeadlightFlashTimer -= dt;
        else
          car.HeadlightFlashTimer += 0.3f + static_cast<float>(GameRandom() & 255) / 510.0f;
        car.LightsOn = car.HeadlightFlashTimer > 0.0f;
      } else {
        car.HeadlightFlashTimer = 0.0f;
        car.LightsOn = 0;
      }
    }
    if (car.Drive.IndicatorRequest != 0)
      car.IndicatorClock += dt;
    else
      car.IndicatorClock = 0.0f;
    // Only the control bits are rebuilt; other bits in LightState survive.
    std::uint16_t bits = car.LightState & static_cast<std::uint16_t>(~kLightBitsControls);
    if (car.LightsOn) bits |= kLightBitOn;
    if (car.BrakeLightFade >= 0.5f) bits |= kLightBitBrake;
    if (car.Gear < 0) bits |= kLightBitReverse;
    // Indicators light in the second half of each second, so a new request starts with half a
    // second of dark. Request 3 sets both sides.
    if (car.IndicatorClock - std::floor(car.IndicatorClock) > 0.5f) {
      if (car.Drive.IndicatorRequest & 1) bits |= kLightBitLeft;
      if (car.Drive.IndicatorRequest & 2) bits |= kLightBitRight;
    }
    car.LightState = bits;
  }
}

void QueueCarLightFlares() {
  const float dt = RaceFrameTime;
  const bool replay = ReplayMode != 0;
  const float routeTime = RoutePath.State ? RoutePath.Elapsed : 0.0f;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    const MoxModel* model = ModelAt(car.CarModel);
    if (car.CarModel < 0 || !car.Active || !model) continue;
    LightSource s{model,
                  car.DamageParts.PartCount > 0 ? car.DamageParts.NodeStates : nullptr,
                  car.DamageParts.PartCount,
                  car.Position,
                  car.Matrix,
                  car.LightState,
                  car.BrakeLightFade,
                  car.Drive.BeaconsOn != 0,
                  replay ? ReplayTime : RaceTime + routeTime,
                  static_cast<std::int16_t>(i)};
    const bool beacons = QueueModelLights(s);
    // Power drains at 0.3 per second when the model shows no beacon or damage exceeds 70; at 0 the
    // beacons are switched off.
    if (!(beacons && car.Damage <= 70.0f)) {
      if (car.BeaconPower > 0.0f) car.BeaconPower -= 0.3f * dt;
      if (car.BeaconPower <= 0.0f) {
        car.Drive.BeaconsOn = 0;
        car.Drive.BeaconMode = 0;
        car.BeaconPower = 0.0f;
      }
    }
    const int t = car.Params.TrailerInstance;
    if (t < 0 || t >= kMaxTrailers) continue;
    TrailerInstance& trailer = TrailerInstances[t];
    if (!trailer.Type || !trailer.Hitch) continue;
    const MoxModel* trailerModel = ModelAt(trailer.Type->BodyModel);
    if (!trailerModel) continue;
    Matrix3 frame;
    Matrix3AssignTransposed(frame, trailer.Body.Matrix);
    // The trailer borrows the car's light state, fade and owner index. BeaconsOn is read after the
    // drain above, so a switch-off reaches the trailer in the same frame.
    LightSource ts{trailerModel,
                   trailer.DamageParts.PartCount > 0 ? trailer.DamageParts.NodeStates : nullptr,
                   trailer.DamageParts.PartCount,
                   trailer.Body.Position * 10.0f,
                   frame,
                   car.LightState,
                   car.BrakeLightFade,
                   car.Drive.BeaconsOn != 0,
                   replay ? ReplayTime : RaceTime,
                   static_cast<std::int16_t>(i)};
    QueueModelLights(ts);
  }
}

void UpdateTrackZoneStates() {
  const float dt = RaceFrameTime;
  if (GuidanceMode == 2 && ArrowBoardsEnabled) {
    for (TrackZone& zone : Tracks.Zones) {
      // Each zone packs eight four-bit states into State; the mask skips zones with no trigger or
      // running bit.
      if (!(zone.State & 0xccccccccu)) continue;
      for (int n = 0; n < 8; ++n) {
        const int shift = 4 * n;
        std::uint32_t nib = (zone.State >> shift) & 15u;
        constexpr std::uint32_t kNear = 1, kRestart = 2, kTrigger = 4, kRunning = 8;
        if (nib & kTrigger) {
          nib |= kRunning;
          zone.Phases[n] = -1.0f;
        }
        if (nib & kRunning) {
          zone.RunTimes[n] += dt;
          bool advance = false;
          // A trigger takes two steps: this one only turns it into a restart, and the next sets
          // the phase.
          if (nib & kTrigger) {
            nib &= ~kTrigger;
            nib |= kRestart;
          } else if (nib & kRestart) {
            nib &= ~kRestart;
            // This is the fraction of the run time (plus 0.01) minus 1, so a retrigger keeps to
            // the one-second beat already running: 2.40 gives -0.59. The run ends when the phase
            // reaches 1.
            zone.Phases[n] = zone.RunTimes[n] - 0.99f - std::floor(zone.RunTimes[n] + 0.01f);
            advance = true;
          } else {
            zone.Phases[n] += dt;
            advance = true;
          }
          if (advance && zone.Phases[n] >= 1.0f) {
            nib &= ~(kNear | kRunning);
            zone.RunTimes[n] = 0.0f;
            zone.Phases[n] = -1.0f;
            zone.Fades[n] = 0.0f;
          }
        }
        if (nib & kRunning) {
          // The near bit is used up here, so the fade rises only on steps where it was set again;
          // otherwise it sinks at a quarter of that speed.
          if (nib & kNear) {
            nib &= ~kNear;
            if (zone.Fades[n] < 1.0f) zone.Fades[n] = std::fmin(1.0f, zone.Fades[n] + 2.0f * dt);
          } else if (zone.Fades[n] > 0.0f) {
            zone.Fades[n] = std::fmax(0.0f, zone.Fades[n] - 0.5f * dt);
          }
        }
        zone.State = (zone.State & ~(15u << shift)) | (nib << shift);
      }
    }
    return;
  }
  for (TrackZone& zone : Tracks.Zones) {
    // Clearing State makes later calls skip the zone until a running bit returns.
    if (!(zone.State & 0x88888888u)) continue;
    zone.State = 0;
    for (int n = 0; n < 8; ++n) {
      zone.RunTimes[n] = 0.0f;
      zone.Phases[n] = -1.0f;
      zone.Fades[n] = 0.0f;
    }
  }
}
