// Car resets, launch boxes, track walls, destruction and the small per-car
// routines of the race.
#include "race/drivers/CarResets.h"

#include "models/MoxModel.h"
#include "physics/Explosions.h"
#include "physics/WaterBodies.h"
#include "race/CheatCodes.h"
#include "race/RaceCars.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/drivers/AiControl.h"
#include "race/replay/InstantReplay.h"
#include "race/rules/Referee.h"
#include "race/rules/TriggerReactions.h"
#include "sound/SoundSys.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/DamageParts.h"
#include "vehicles/Trailers.h"
#include "vehicles/WheelMounts.h"
#include "world/Tracks.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::uint8_t& TrackWallsOption = GameOptions.TrackWalls;
std::uint8_t TestTrackFlags[2] = {0, 0};
std::uint8_t PositionJump = 0;
CarSoundSlotTable CarSoundSlots;
SpeechPhraseRecord SpeechPhrases[kSpeechPhraseCount];
float SpeechGap = 0;
std::uint8_t SpeechOn = 1;
float GlobalEffectVolume = 1.0f;

namespace {

constexpr float kCarResetsTwoPi = 6.2831853f;

bool Eliminated(const CarRecord& car) { return car.Ai.Eliminated || (car.Status & kCarStatusOutOfRace); }

int CarNumber(const CarRecord& car) { return static_cast<int>(&car - Cars); }

bool IsPlayer(const CarRecord& car) { return CarNumber(car) == PlayerCarIndex; }

// The even track point at or below i.
int EvenPoint(int i) { return i - (i & 1); }

void CopyField(char* field, std::size_t size, const char* text) {
  if (text == nullptr) text = "";
  std::size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(field, text, n);
  field[n] = 0;
}

// A voice at the car, routed to its player's listener in split screen.
void PlaceVoice(int voice, const CarRecord& car, float radius, float volume) {
  if (voice < 0) return;
  SetVoicePosition(voice, car.Position.x * 0.1f, car.Position.y * 0.1f, car.Position.z * 0.1f);
  SetVoiceRadius(voice, radius);
  SetVoiceVolume(voice, volume);
  const int index = CarNumber(car);
  if (ViewportCount > 1 && index >= 0 && index <= 3) SetVoiceListener(voice, index + 1);
}

Matrix3 RandomYaw() {
  Matrix3 m;
  RotationYMatrix3(m, static_cast<float>(GameRandom()) * kCarResetsTwoPi / 32767.0f);
  return m;
}

float BurnTime() { return 10.0f + static_cast<float>(GameRandom()) * 5.0f / 32767.0f; }

// Another car in the race stands on the spot `at` (a car's width across and
// a car's length along the axes of `orientation`).
bool SpotTaken(const CarRecord& car, const Triple& at, const Matrix3& orientation) {
  for (int c = 0; c < CarCount; ++c) {
    const CarRecord& other = Cars[c];
    if (&other == &car || !other.Active || Eliminated(other)) continue;
    const Triple d = other.Position - at;
    if (std::fabs(d.Dot(orientation.Column(0))) < 25.0f && std::fabs(d.Dot(orientation.Column(2))) < 55.0f &&
        std::fabs(d.Dot(orientation.Column(1))) < 40.0f)
      return true;
  }
  return false;
}

// The reset spot with no other car on it: two cars put back at one reset
// point moments apart would stand one on the other's roof and drive on like
// that. The spot moves a car's width across, toward the centre line first
// (`toward` +1 or -1 along the lateral axis), then a car's length ahead.
Triple FreeResetSpot(const CarRecord& car, const Triple& at, const Matrix3& orientation, float toward) {
  const Triple lat = orientation.Column(0), fwd = orientation.Column(2);
  for (int ahead = 0; ahead < 3; ++ahead) {
    for (float across : {0.0f, toward, -toward}) {
      const Triple spot = at + lat * (30.0f * across) + fwd * (60.0f * static_cast<float>(ahead));
      if (!SpotTaken(car, spot, orientation)) return spot;
    }
  }
  return at;
}

// Puts the car at its reset position.
void PlaceForReset(CarRecord& car) {
  const int n = Tracks.PointCount;
  CarResetRecord& r = car.Resets;
  const float lift = r.RideHeight - r.BodyHeight;
  Matrix3 orientation;
  Triple at;
  int point = car.Track.PointIndex;
  float toward = 1.0f;  // the side of the road's centre line from the spot
  const std::vector<Checkpoint>& waypoints = Tracks.Checkpoints;
  if (r.ResetPoint.Set) {
    at = Triple(r.ResetPoint.Values[0], r.ResetPoint.Values[1], r.ResetPoint.Values[2]);
    orientation = r.ResetPoint.Axes;
    // The track point is the one at the reset point: the car's own may lie a
    // sector further on, and the track query that follows searches only near
    // the point it is given, so it found a point far across the level and the
    // driver steered the placed car away from the road, reset after reset.
    if (RaceType == 6 || n > 0) point = NearestTrackPoint(at.x, at.y, at.z);
    else point = r.Waypoint;
    if (point < 0) point = car.Track.PointIndex;  // no track points: the query keeps its index
  } else if ((RaceType == 3 || RaceType == 4) && !waypoints.empty()) {
    const int last = static_cast<int>(waypoints.size()) - 1;
    const int w = std::clamp(r.Waypoint, 0, last);
    const Checkpoint& wp = waypoints[static_cast<std::size_t>(w)];
    bool reversed = false;
    if (w < last) reversed = (waypoints[static_cast<std::size_t>(w) + 1].Position - wp.Position).Dot(wp.Orientation.Forward()) < 0.0f;
    orientation = WaypointResetOrientation(wp.Orientation, reversed);
    at = wp.Position + wp.Orientation.Up() * lift;
    point = w;
  } else if (RaceType == 6) {
    at = r.SafePosition;
    orientation = r.SafeOrientation;
    point = 0;
  } else {
    if (n <= 0) return;  // no track point to put the car on: it stays where it is
    int i = EvenPoint(std::min(car.Track.PointIndex + 2, n - 1));
    if (r.Pending > 0 && r.SafeTrackPoint >= 0) i = EvenPoint(std::min(r.SafeTrackPoint, n - 1));
    i = std::max(i, 0);
    const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
    float offset = p.RacingLineOffset;
    if (TestTrackFlags[0]) offset = TestTrackFlags[1] ? 50.0f : -50.0f;
    at = p.Position + p.Orientation.Column(0) * offset + p.Orientation.Column(1) * lift;
    toward = offset > 0.0f ? -1.0f : 1.0f;
    orientation = p.Orientation;
    point = i;
  }
  at = FreeResetSpot(car, at, orientation, toward);
  PlaceCar(orientation, car, 0, at.x, at.y, at.z, point);
  // The stuck check measures progress from where the car now stands: put back
  // behind its old reference (a reset point or the last safe position lie
  // behind it) it would otherwise count as stuck until it passed that place
  // again, and be put back every time the reset's countdown ran out.
  car.Ai.StuckTimer = 0.0f;
  car.Ai.StuckReference = car.Track.RoadDistance;
  r.Pending = 0;
  r.WallReleased = 0;
  r.Done = 1;
  ApplyTriggerBoxes(car);
  if (IsPlayer(car)) PositionJump = 1;
  CutChaseCamera(car);
}

}  // namespace

Matrix3 WaypointResetOrientation(const Matrix3& waypoint, bool reversed) {
  if (!reversed) return waypoint;
  // Half a turn about the up axis: forward and right reverse, up stays. (A
  // negated matrix would reverse the up axis too: a mirrored car on its roof.)
  Matrix3 m = waypoint;
  m.SetColumn(0, waypoint.Column(0) * -1.0f);
  m.SetColumn(2, waypoint.Column(2) * -1.0f);
  Matrix3OrthonormalizeColumns(m);
  return m;
}

int NearestTrackPoint(float x, float y, float z) {
  const int n = std::min<int>(Tracks.PointCount, static_cast<int>(Tracks.Points.size()));
  int best = -1;
  float bestDistance = INFINITY;
  const Triple at(x, y, z);
  for (int i = 0; i < n; ++i) {
    const float d = (Tracks.Points[static_cast<std::size_t>(i)].Position - at).LengthSquared();
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

bool InWaterBelowRoad(const CarRecord& car) {
  if (!(car.WaterLevel > NoWaterLevel) || Tracks.PointCount <= 0 || Tracks.Points.empty()) return false;
  // The level gathering reports the water under the car, also far below a
  // bridge: the car is in it only when the surface is above its box bottom.
  if (!(car.WaterLevel > car.Position.y + car.BoxPoints[8].y)) return false;
  const int last = std::min<int>(Tracks.PointCount, static_cast<int>(Tracks.Points.size())) - 1;
  const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(std::clamp(car.Track.PointIndex, 0, last))];
  // The same measure as the computer driver's stuck check: a car on a ford
  // through shallow water stays on its road and drives on.
  return (p.Position - car.Position).Dot(p.Orientation.Column(1)) > 15.0f;
}

void UpdateCarResets() {
  const float dt = RaceFrameTime;
  // 1. A countdown of the player's car drops the instant replay it would show.
  if (PlayerCarIndex >= 0 && PlayerCarIndex < CarCount && Cars[PlayerCarIndex].Resets.Countdown > 0.0f)
    CancelInstantReplay();

  for (int c = 0; c < CarCount; ++c) {
    CarRecord& car = Cars[c];
    CarResetRecord& r = car.Resets;
    // 2.
    if (Eliminated(car) || (car.Status & kCarStatusNoDrive)) {
      r.Countdown = -1.0f;
      continue;
    }
    const TrackPosition& tp = car.Track;
    // 3.
    const bool hasPoints = Tracks.PointCount > 0;
    const bool farBelow = tp.LateralOffset < -25.0f && tp.LateralOffset < tp.LeftLimit - 112.5f;
    const bool farAbove = tp.LateralOffset > 25.0f && tp.LateralOffset > tp.RightLimit + 112.5f;
    r.NearRoad = hasPoints && !farBelow && !farAbove;

    // 4-5. Far off the road and not coming back.
    if (RaceType == 6 || r.Done || car.Ai.Trigger17 || r.NearRoad || r.Countdown > 0.0f || r.Pending ||
        CheatOn(kResetCheat) || (RaceType == 16 && ContactHandOverDone)) {
      r.OffRoadTimer = 0.0f;
    } else {
      const float w = car.Velocity.Dot(tp.LineOrientation.Column(0));
      const bool away = (tp.LateralOffset < 0.0f && w < 0.1f) || (tp.LateralOffset > 0.0f && w > -0.1f);
      if (r.OffRoadTimer == 0.0f) {
        if (away) r.OffRoadTimer = 2.0f;
      } else {
        r.OffRoadTimer -= dt;
        const bool veryFar = tp.LateralOffset < tp.LeftLimit - 312.5f || tp.LateralOffset > tp.RightLimit + 312.5f;
        if (r.OffRoadTimer <= 0.0f) {
          r.OffRoadTimer = 0.0f;
          if (away || veryFar) {
            r.Pending = 1;
            r.Countdown = ResetDelay + (RaceType == 17 ? 10.0f : 1.0f);
          }
        }
      }
    }

    // 6.
    if (r.Countdown <= 0.0f) {
      r.Done = 0;
      continue;
    }
    r.Countdown = std::max(0.0f, r.Countdown - dt);
    if (RaceType == 17 && c == PlayerCarIndex && r.Countdown < ResetDelay + 2.0f) {
      StartDestruction(car, 0.0f);
      car.Status |= kCarStatusOutOfRace;
      return;
    }
    // 7.
    if (r.Countdown <= 0.75f && !r.Done) PlaceForReset(car);
  }
}

void UpdateTimedCarResets() {
  const float dt = RaceFrameTime;
  for (int c = 0; c < CarCount; ++c) {
    CarRecord& car = Cars[c];
    CarResetRecord& r = car.Resets;
    if (r.LaunchTimer > 0.0f) {
      r.LaunchTimer -= dt;
      if (r.LaunchTimer <= 1.0f && !r.LaunchDone) {
        PlaceCar(car.Matrix, car, 0, r.LaunchTarget.x, r.LaunchTarget.y, r.LaunchTarget.z, car.Track.PointIndex);
        r.LaunchDone = 1;
        ApplyTriggerBoxes(car);
        PositionJump = 1;
        CutChaseCamera(car);
      }
    }
    if (r.LaunchTimer <= 0.0f) r.LaunchDone = 0;
  }
}

void ApplyTrackWalls(CarRecord& car) {
  if (!TrackWallsOption || IsComputerDriven(car) || Tracks.PointCount <= 0) return;
  CarResetRecord& r = car.Resets;
  const TrackPosition& tp = car.Track;
  const Triple lat = tp.LineOrientation.Column(0), up = tp.LineOrientation.Column(1), fwd = tp.LineOrientation.Column(2);
  const float dt = RaceFrameTime;

  // 1-2.
  const float lowerWall = std::min(tp.LeftLimit - 12.5f, -25.0f);
  const float upperWall = std::max(tp.RightLimit + 12.5f, 25.0f);
  float lowerDepth = 0.0f, upperDepth = 0.0f, lowest = INFINITY;
  const Triple centre = car.Body.Position * 10.0f;
  for (int i = 0; i < 8; ++i) {
    const Triple corner = centre + car.Body.Matrix.TransposeTimes(car.BoxPoints[i]) - tp.LinePosition;
    const float l = corner.Dot(lat), h = corner.Dot(up);
    lowerDepth = std::max(lowerDepth, lowerWall - l);
    upperDepth = std::max(upperDepth, l - upperWall);
    lowest = std::min(lowest, h);
  }
  // 3.
  if (lowerDepth <= 0.0f && upperDepth <= 0.0f) {
    r.WallReleased = 0;
    return;
  }
  if (r.WallReleased) return;
  // 4.
  lowest = std::min(20.0f, lowest);
  const float h = std::min(1.0f, 1.0f - 0.05f * lowest);
  // 5.
  // The car heads away from the wall it touches and the player steers away
  // from it too (driving backwards the steering works the other way round):
  // no push then. A positive steering input turns toward the track's lateral
  // axis, the side of the upper wall.
  const Triple bodyX = car.Body.Matrix.Row(0), bodyZ = car.Body.Matrix.Row(2);
  const float f = fwd.Dot(bodyX), g = fwd.Dot(bodyZ);
  const float heading = bodyZ.Dot(lat);
  const float steer = g >= 0.0f ? car.SteeringTarget : -car.SteeringTarget;
  bool away = false;
  if (upperDepth > 0.0f && heading < 0.0f && steer < 0.0f) away = true;
  if (lowerDepth > 0.0f && heading > 0.0f && steer >= 0.0f) away = true;
  if (lowest >= 20.0f || car.Speed < 7.5f || car.Ai.Trigger20 || away) {
    r.WallReleased = 1;
    return;
  }
  // 6.
  r.WallReleased = 0;
  const float s = std::min(1.0f, (car.Speed - 7.5f) * 0.4f) * h;
  const bool intoLower = lowerDepth > 0.0f && f > 0.0f, intoUpper = upperDepth > 0.0f && f < 0.0f;
  if (intoLower || intoUpper) {
    // Turn the car toward the wall-parallel heading.
    Matrix3 parallel;
    const Triple heading = g >= 0.0f ? fwd : fwd * -1.0f;
    const Triple side = up.Cross(heading);
    parallel.SetRow(0, side);
    parallel.SetRow(1, up);
    parallel.SetRow(2, heading);
    const float weight = dt * std::min(1.0f, std::max(lowerDepth, upperDepth) * s * 0.1f);
    Matrix3 blended;
    Matrix3Blend(car.Body.Matrix, blended, parallel, weight);
    car.Body.Matrix = blended;
    car.Body.MatrixTransposed = blended.Transposed();
  }
  const float depth = std::max(lowerDepth, upperDepth);
  if (depth > 5.0f) {
    const float inward = lowerDepth >= upperDepth ? 1.0f : -1.0f;  // away from the wall
    const float move = (depth - 5.0f) * dt * s;
    car.Body.Position += (lat * (inward * move) + up * (move * 0.1f)) * 0.1f;
    const float into = car.Body.LinearVelocity.Dot(lat) * -inward;
    if (into > 0.0f) car.Body.LinearVelocity += lat * (into * inward);
  }
}

void StartDestruction(CarRecord& car, float delay) {
  CarResetRecord& r = car.Resets;
  if (r.DestructionStage != 0) return;
  r.DestructionStage = 1;
  r.StageTimer = -delay;
  if (r.Pending == 0) r.Pending = 1;
}

void UpdateDestruction(CarRecord& car) {
  CarResetRecord& r = car.Resets;
  if (r.DestructionStage < 1 || r.DestructionStage > 4) return;
  r.StageTimer += RaceFrameTime;
  if (!(r.StageTimer > static_cast<float>(r.DestructionStage - 1) * 0.2f)) return;
  const int t = car.Params.TrailerInstance;
  TrailerInstance* trailer =
      t >= 0 && t < TrailerInstanceCount && TrailerInstances[t].Type != nullptr ? &TrailerInstances[t] : nullptr;
  const float boxHeight = car.BoxPoints[9].y - car.BoxPoints[8].y;
  if (r.DestructionStage <= 3) {
    Triple at = car.Position;
    if (trailer != nullptr) at = trailer->Body.Position * 10.0f;
    at.y += boxHeight / 3.0f;
    AddExplosion(SmallExplosionScript, at.x, at.y, at.z, RandomYaw(), static_cast<float>(r.DestructionStage + 5), 0.0f);
    ++r.DestructionStage;
    return;
  }
  Triple at = car.Position;
  at.y += boxHeight / 3.0f;
  AddBigExplosion(SmallExplosionScript, at.x, at.y, at.z, RandomYaw(), 8.0f, 0.0f);
  r.BurnTime = BurnTime();
  const bool burning = car.Race.BlownUp();
  DestroyCar(car, false);
  // Destroyed, not an engine failure: what the results and the out notice
  // say. A speed race failed stays that; a car that had blown up before
  // keeps the reason it went out with.
  if (!burning && !car.Race.OutOfRace && car.Race.OutReason != kOutSpeedRaceFailed)
    car.Race.OutReason = kOutDestroyed;
  if (trailer != nullptr) {
    UpdateDamageParts(trailer->DamageParts, 0.0f, 105.0f, trailer->WaterLevel);
    trailer->BurnTime = BurnTime();
  }
  r.DestructionStage = 5;
}

void StopCarVoices(CarRecord& car) {
  CarResetRecord& r = car.Resets;
  for (std::int16_t* v : {&r.BoostVoice, &r.SirenVoice, &r.TimedVoice}) {
    if (*v >= 0) StopVoice(*v);
    *v = -1;
  }
  r.SirenState = 0;
}

void SetCarMessage(CarRecord& car, const char* text) {
  CopyField(car.Resets.Message, sizeof car.Resets.Message, text);
  car.Resets.MessageTime = 1.0f;
  car.Resets.MessageShort = 1;
}

void SetCarMessageLong(CarRecord& car, const char* text) {
  CopyField(car.Resets.Message, sizeof car.Resets.Message, text);
  car.Resets.MessageTime = 3.0f;
  car.Resets.MessageShort = 0;
  car.Resets.MessageColour = -1;
}

void SetRadioCaption(CarRecord& car, const char* stationName) {
  CopyField(car.Resets.RadioCaption, sizeof car.Resets.RadioCaption, stationName);
  car.Resets.RadioCaptionTime = 4.5f;
}

void PlayBoostSound(CarRecord& car) {
  const int voice = StartVoice(CarSoundSlots.Boost, kVoice3D, 2);
  if (voice < 0) return;
  const bool near = CarNumber(car) == CameraCarIndex || ViewportCount > 1;
  PlaceVoice(voice, car, 8.0f, GlobalEffectVolume * (near ? 0.3f : 0.25f));
  car.Resets.BoostVoice = static_cast<std::int16_t>(voice);
}

void PlayCountdownBeep(CarRecord& car, int step) {
  if (step < 0 || step >= kCountdownSteps) return;
  const int voice = StartVoice(CarSoundSlots.Countdown[step], kVoice3D, 2);
  PlaceVoice(voice, car, 30.0f, GlobalEffectVolume);
}

void UpdateSirenSound(CarRecord& car) {
  CarResetRecord& r = car.Resets;
  if (r.SirenPitch <= 0.0f) r.SirenState = 0;
  if (r.SirenState == 1 && r.SirenPitch > 0.0f) {
    if (r.SirenVoice < 0 || !IsVoiceActive(r.SirenVoice)) {
      const int voice = StartVoice(CarSoundSlots.Siren, kVoice3D | kVoiceLoop, 2);
      r.SirenVoice = static_cast<std::int16_t>(voice);
    }
    if (r.SirenVoice >= 0) {
      const float volume = 0.5f * GlobalEffectVolume * 1.1f * (IsComputerDriven(car) ? 0.8f : 1.0f);
      PlaceVoice(r.SirenVoice, car, 15.0f, volume);
      SetVoicePitch(r.SirenVoice, r.SirenPitch);
    }
  } else if (r.SirenVoice >= 0) {
    StopVoice(r.SirenVoice);
    r.SirenVoice = -1;
  }
}

void UpdateTimedCarSound(CarRecord& car) {
  CarResetRecord& r = car.Resets;
  const float dt = RaceFrameTime;
  if (r.TimedTime > 0.0f) {
    r.TimedTime -= dt;
    if (r.TimedVoice < 0 || !IsVoiceActive(r.TimedVoice))
      r.TimedVoice = static_cast<std::int16_t>(StartVoice(r.TimedSample, kVoice3D | kVoiceLoop, 2));
    PlaceVoice(r.TimedVoice, car, 15.0f, GlobalEffectVolume);
    return;
  }
  if (r.TimedVoice >= 0) {
    StopVoice(r.TimedVoice);
    r.TimedVoice = -1;
  }
  if (r.TimedPause > 0.0f) r.TimedPause = std::max(0.0f, r.TimedPause - dt);
}

int PlaySpeech(int phrase, CarRecord& car) {
  if (!SpeechOn || phrase < 0 || phrase >= kSpeechPhraseCount) return 0;
  SpeechPhraseRecord& p = SpeechPhrases[phrase];
  if (p.Left > 0.0f || car.Resets.SpeechBlock > 0.0f || SpeechGap > 0.0f) return 0;
  const int voice = StartVoice(p.Slot, kVoice3D, 2);
  if (voice < 0) return 0;
  PlaceVoice(voice, car, 8.0f, GlobalEffectVolume);
  p.Left = p.Cooldown;
  SpeechGap = 15.0f;
  return 1;
}
