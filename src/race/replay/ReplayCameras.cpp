// The replay's cameras and its film overlay.
//
// The trackside cameras read four values of a track point beside its frame:
// the camera group is the point's section marker, the side is the racing
// line's offset (the camera stands on the other side of it), the second side
// the extra lateral value (a non-zero value moves the camera across when it
// stands on that side) and the fixed-height flag the first spare word (0: the
// camera rises with its distance to the car). The low trackside camera
// (mode 4) stands beyond the road's edges, the point's limits.
#include "race/replay/ReplayCameras.h"

#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "physics/CollShapes.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayPlayer.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "system/Sort.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/StreetNetwork.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <utility>

CrashCameraRecord CrashCamera;
ReplayCameraRecord ReplayCameras;
std::uint8_t ReplayCameraChanged = 1;
std::uint8_t ReplayCameraRestart = 1;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kReplayCamerasTwoPi = 6.28318530717959f;
// The longest step of the trackside camera's follow law (s).
constexpr float kFollowStep = 0.02f;

float Clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }

// A difference along the track; closed tracks wrap it into [-L/2, L/2].
float TrackDelta(float d) {
  const TrackState& t = Tracks;
  const float L = t.LineLength;
  if (!t.Closed || !(L > 0.0f)) return d;
  d = std::fmod(d, L);
  if (d > 0.5f * L) d -= L;
  if (d < -0.5f * L) d += L;
  return d;
}

std::uint16_t CameraGroup(const TrackPoint& p) { return p.SectionMarker; }

const TrackPoint& PointAt(int n) { return Tracks.Points[static_cast<std::size_t>(n)]; }

// The size of a body's first collision shape.
float BodySize(const CollBase* shapes, float scale) { return shapes ? shapes->GetScaledSize(scale) : 2.0f; }

float CarBodySize(const CarRecord& car) { return BodySize(car.Shapes, car.Body.ShapeScale); }

float TrailerBodySize(const TrailerInstance& t) { return BodySize(t.Body.Shapes, t.Body.ShapeScale); }

void SetCamera(const Triple& position, const Triple& lookAt, float nearDistance) {
  MainCamera.Position = position;
  const Triple d = lookAt - position;
  LookAtMatrix3(MainCamera.Orientation, d.x, d.y, d.z);
  MainCamera.NearDistance = nearDistance;
  MainCamera.BaseViewWidth = 2.0f;
}

// The share of the picture's half width or height from its middle that the
// trackside camera lets its target reach.
constexpr float kEdgeShare = 0.8f;

// One angle of the trackside camera follows its target. Its turn is limited
// (+-20 dt a step), which is what keeps the picture calm; but a target more
// than `edge` radians off the picture's middle drags the angle along, so that
// a car passing close by the camera stays in the picture.
void FollowAngle(float target, float& angle, float& speed, float& lastError, float dt, float lastDt, float edge) {
  const float error = target - angle;
  speed *= std::pow(0.1f, 2.0f * dt);
  float push = error * 5.0f - speed;
  if (lastDt > 0.0f) push += (error - lastError) / lastDt;
  speed += std::clamp(push, -20.0f * dt, 20.0f * dt);
  angle += speed * dt;
  lastError = error;
  const float left = target - angle;
  if (std::fabs(left) > edge) {
    const float drag = left - std::copysign(edge, left);
    angle += drag;
    // The next step's error change is that of the law's own turn.
    lastError -= drag;
  }
}

// The angles from the picture's middle to its side and to the film bars at
// the trackside camera's zoom.
void EdgeAngles(float zoom, float* yaw, float* pitch) {
  const Camera& c = MainCamera;
  const float n = zoom > 0.0f ? zoom : 1.0f;
  *yaw = kEdgeShare * std::atan(0.5f * c.ViewWidth / n);
  *pitch = kEdgeShare * std::atan((0.5f - kLetterboxFraction) * c.ViewHeight / n);
}

void TracksideCamera(int mode, const CarRecord& car, float dt) {
  ReplayCameraRecord& r = ReplayCameras;
  const TrackState& t = Tracks;
  const int count = t.PointCount;
  const float carDistance = car.Track.LineDistance;
  float l = 0.0f;
  if (ReplayCameraRestart || r.Point < 0 || r.Point >= count) {
    r.Point = std::clamp(car.Track.PointIndex, 0, count - 1);
    l = 1200.0f;
  } else {
    l = TrackDelta(carDistance - PointAt(r.Point).LineDistance);
    // An instant replay on a circuit comes back to where it began.
    if (ReplayPlayer.Instant && t.Closed && r.ReturnPoint >= 0 && r.ReturnPoint < count &&
        r.Point != r.ReturnPoint) {
      const float fromStart = TrackDelta(carDistance - PointAt(r.ReturnPoint).LineDistance);
      if (fromStart < 1000.0f && fromStart > -1400.0f) {
        r.Point = r.ReturnPoint;
        ReplayCameraChanged = 1;
        l = fromStart;
      }
    }
  }
  if (l > 1000.0f || l < -1400.0f) {
    if (!UserChoseCamera) mode = ReplayCameraMode = NextCutCamera();
    ReplayCameraChanged = 1;
    r.Point = TracksideCutSearch(r.Point, carDistance);
  }

  const TrackPoint& p = PointAt(r.Point);
  const Triple X = p.Orientation.Column(0), Y = p.Orientation.Column(1);
  float o = 0.0f, height = 0.0f;
  if (mode == 4) {
    // The low camera, a metre up, stands a metre beyond an edge of the road:
    // lower than a car's roof, anywhere between the edges (over the ideal
    // line, or a metre inside an edge) the passing cars drove through it. Of
    // three points in a row, one takes the right edge, the next the left and
    // the third the racing line's side, where the cars pass nearest with the
    // fewest others between them and a camera this low.
    height = 10.0f;
    const int turn = r.Point % 3;
    bool right = turn == 1 || (turn == 0 && p.RacingLineOffset >= 0.0f);
    if ((p.ExtraLateral > 0 && right) || (p.ExtraLateral < 0 && !right)) right = !right;
    o = right ? 0.1f * static_cast<float>(p.RightLimit) + 10.0f : 0.1f * static_cast<float>(p.LeftLimit) - 10.0f;
  } else {
    o = p.RacingLineOffset < 0.0f ? 50.0f : -50.0f;
    height = 18.0f;
    if ((p.ExtraLateral > 0 && o > 0.0f) || (p.ExtraLateral < 0 && o < 0.0f)) o = -o;
  }
  Triple camera = p.Position + X * o + Y * height;
  if (mode != 4 && p.Spare[0] == 0) camera = camera + Y * (0.01f * Length(car.Position - camera));

  // Orientation toward the car, smoothed.
  const Triple d = car.Position - camera;
  const float distance = Length(d);
  const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
  float pitchTarget = r.Pitch, yawTarget = r.Yaw;
  // Straight above or below the car the direction has no yaw: keep the last one.
  if (distance > 0.0f && horizontal > 0.0f) {
    pitchTarget = std::asin(Clamp1(d.y / distance));
    yawTarget = std::acos(Clamp1(d.z / horizontal));
    if (d.x < 0.0f) yawTarget = kReplayCamerasTwoPi - yawTarget;
  }
  while (yawTarget - r.Yaw > kPi) yawTarget -= kReplayCamerasTwoPi;
  while (yawTarget - r.Yaw < -kPi) yawTarget += kReplayCamerasTwoPi;
  const bool changed = ReplayCameraChanged != 0;
  if (changed) {
    r.Yaw = yawTarget;
    r.Pitch = pitchTarget;
    r.Roll = 0.0f;
    r.YawSpeed = r.PitchSpeed = r.RollSpeed = 0.0f;
    r.YawError = r.PitchError = r.RollError = 0.0f;
    r.LastDt = dt;
  } else {
    // The follow law is one of frames: it pushes the speed by as much as the
    // frame allows at once, and the camera swings past its target and back by
    // about 11 dt^2 radians for ever: a degree at 25 frames a second, and at
    // the frame rates of a software renderer (up to 0.2 s a frame) it swings
    // into the sky and the ground. A longer frame is followed in steps of
    // kFollowStep, the targets moving evenly from last frame's to this one's.
    float lastYaw = r.YawTarget;
    while (lastYaw - yawTarget > kPi) lastYaw -= kReplayCamerasTwoPi;
    while (lastYaw - yawTarget < -kPi) lastYaw += kReplayCamerasTwoPi;
    const int steps = dt > kFollowStep ? static_cast<int>(std::ceil(dt / kFollowStep - 1.0e-3f)) : 1;
    const float step = dt / static_cast<float>(steps);
    float edgeYaw = 0.0f, edgePitch = 0.0f;
    EdgeAngles(r.Zoom, &edgeYaw, &edgePitch);
    for (int k = 1; k <= steps; ++k) {
      const float f = static_cast<float>(k) / static_cast<float>(steps);
      FollowAngle(lastYaw + (yawTarget - lastYaw) * f, r.Yaw, r.YawSpeed, r.YawError, step, r.LastDt, edgeYaw);
      FollowAngle(r.PitchTarget + (pitchTarget - r.PitchTarget) * f, r.Pitch, r.PitchSpeed, r.PitchError, step,
                  r.LastDt, edgePitch);
      FollowAngle(0.0f, r.Roll, r.RollSpeed, r.RollError, step, r.LastDt, kPi);
      r.LastDt = step;
    }
    r.Yaw = std::fmod(r.Yaw, kReplayCamerasTwoPi);
    if (r.Yaw < 0.0f) r.Yaw += kReplayCamerasTwoPi;
  }
  r.YawTarget = yawTarget;
  r.PitchTarget = pitchTarget;
  MainCamera.Position = camera;
  EulerToMatrix3(MainCamera.Orientation, -r.Pitch, r.Yaw, r.Roll);

  const bool turning = std::fabs(r.YawSpeed) >= 1.0f || std::fabs(r.PitchSpeed) >= 1.0f ||
                       std::fabs(r.RollSpeed) >= 1.0f;
  const float carLength = std::max(car.ModelMaxZ - car.ModelMinZ, 1.0f);
  UpdateTracksideZoom(distance, carLength, dt, changed, turning);
  MainCamera.NearDistance = r.Zoom;
  MainCamera.BaseViewWidth = 2.0f;
}

void FrontCamera(const CarRecord& car) {
  const Matrix3& f = car.Track.LineOrientation;
  const Triple camera = car.Track.LinePosition + f.Column(0) * (0.5f * car.Track.LateralOffset) +
                        f.Column(1) * 15.0f + f.Column(2) * 50.0f;
  SetCamera(camera, car.Position, 1.1f);
}

void RearCamera(const CarRecord& car) {
  const Matrix3& f = car.Track.LineOrientation;
  const float size = CarBodySize(car);
  float k = size > 3.0f ? -20.0f * size : -60.0f;
  if (const TrailerInstance* trailer = TowedTrailer(car)) k -= 20.0f * TrailerBodySize(*trailer);
  const Triple camera = car.Track.LinePosition + f.Column(0) * car.Track.LateralOffset + f.Column(1) * 30.0f +
                        f.Column(2) * k;
  SetCamera(camera, car.Position, 1.1f);
}

void OrbitCamera(const CarRecord& car, float dt) {
  ReplayCameraRecord& r = ReplayCameras;
  r.Orbit = std::fmod(r.Orbit + PlaybackSpeed * dt * 0.5f, kReplayCamerasTwoPi);
  if (r.Orbit < 0.0f) r.Orbit += kReplayCamerasTwoPi;
  const float a = r.Orbit;
  const float radius = 1.15f * CarBodySize(car);
  float v = radius > 4.0f ? 10.0f * radius : 40.0f;
  if (const TrailerInstance* trailer = TowedTrailer(car)) {
    // The body's rows are its axes: row 2 the forward axis.
    const Triple forward = trailer->Body.Matrix.Row(2);
    const float w = std::cos(a) * forward.x + std::sin(a) * forward.z;
    if (w < 0.0f) {
      const float size = TrailerBodySize(*trailer);
      v += w * w * w * w * (size > 6.0f ? 10.0f * size : 60.0f);
    }
  }
  MainCamera.Position = car.Position + Triple(std::sin(a) * v, radius * 0.5f, std::cos(a) * v);
  LookAtMatrix3(MainCamera.Orientation, -std::sin(a), -(radius * 0.5f) / v, -std::cos(a));
  MainCamera.BaseViewWidth = 2.0f;
}

float LargerBodySize(const CarRecord& car) {
  float size = CarBodySize(car);
  if (const TrailerInstance* t = TowedTrailer(car)) size = std::max(size, TrailerBodySize(*t));
  return size;
}

// A body the crash cameras frame: where it is now (units; in a replay what
// the playback put there), its rigid body's position (units) and its body
// size (the larger of vehicle and trailer).
struct CrashBody {
  Triple Position, BodyPosition;
  float Size = 2.0f;
};

CrashBody CarCrashBody(const CarRecord& car) { return {car.Position, car.Body.Position * 10.0f, LargerBodySize(car)}; }

// The crash car: the record's, or the watched car when the record names
// none or does not belong to what plays.
const CarRecord* CrashCar(int targetCar) {
  const int recorded = CrashInPlayback() ? CrashCamera.Car : -1;
  const int k = recorded >= 0 && recorded < CarCount ? recorded : targetCar;
  return k >= 0 && k < CarCount ? &Cars[k] : nullptr;
}

// The partner the crash car hit, of whatever kind; false without one.
bool CrashPartner(CrashBody* out) {
  const CrashCameraRecord& c = CrashCamera;
  const int p = c.Partner;
  if (p < 0 || !CrashInPlayback()) return false;
  switch (c.PartnerKind) {
    case kBodyCar:
      if (p >= CarCount) return false;
      *out = CarCrashBody(Cars[p]);
      return true;
    case kBodyTraffic: {
      if (p >= static_cast<int>(TrafficVehicles.size())) return false;
      const TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(p)];
      float size = BodySize(v.Body.Shapes, v.Body.ShapeScale);
      if (v.Trailer >= 0 && v.Trailer < TrailerInstanceCount)
        size = std::max(size, TrailerBodySize(TrailerInstances[v.Trailer]));
      *out = {v.Position, v.Body.Position * 10.0f, size};
      return true;
    }
    case kBodyTrailer: {
      if (p >= TrailerInstanceCount) return false;
      const TrailerInstance& t = TrailerInstances[p];
      *out = {t.Body.Position * 10.0f, t.Body.Position * 10.0f, TrailerBodySize(t)};
      return true;
    }
    default:
      return false;
  }
}

// Keys 0 and 3 move along the line of keys 1 and 2 by time; equal key
// times keep the nearer key.
Triple AlongKeyLine(const CrashCameraKey& k1, const CrashCameraKey& k2, float t) {
  const float span = k2.Time - k1.Time;
  if (!(std::fabs(span) > 0.0f)) return std::fabs(t - k1.Time) <= std::fabs(t - k2.Time) ? k1.Point : k2.Point;
  return k1.Point + (k2.Point - k1.Point) * ((t - k1.Time) / span);
}

void RaiseToStreet(CrashCameraKey& key, float above) {
  const int slot = NearestSpawnSlot(key.Point.x, key.Point.y, key.Point.z);
  if (slot < 0) return;
  const float floor = StreetNetwork.Slots[static_cast<std::size_t>(slot)].Position[1] + above;
  key.Point.y = std::max(key.Point.y, floor);
}

Triple Slope(const Triple& a, const Triple& b, float ta, float tb) {
  const float dt = tb - ta;
  if (!(std::fabs(dt) > 0.0f)) return {};
  return (b - a) * (1.0f / dt);
}

void BuildCrashKeys(int mode, int targetCar) {
  CrashCameraRecord& c = CrashCamera;
  const CarRecord* car = CrashCar(targetCar);
  CrashBody partner;
  const bool hasPartner = CrashPartner(&partner);
  CrashCameraKey* k = c.Keys;
  k[0].Time = PlaybackTime;
  k[3].Time = ReplayPlayback.EndTime;
  if (car && hasPartner) {
    const CrashBody self = CarCrashBody(*car);
    k[0].LookAt = (mode == 10 || mode == 11) ? partner.Position : self.Position;
    k[3].LookAt = (mode == 9 || mode == 11) ? partner.BodyPosition : self.BodyPosition;
  } else {
    k[0].LookAt = k[1].LookAt;
    k[3].LookAt = k[2].LookAt;
  }
  k[0].Point = AlongKeyLine(k[1], k[2], k[0].Time);
  k[3].Point = AlongKeyLine(k[1], k[2], k[3].Time);
  RaiseToStreet(k[0], 20.0f);
  RaiseToStreet(k[1], 10.0f);
  RaiseToStreet(k[2], 10.0f);
  RaiseToStreet(k[3], 20.0f);
  for (int i = 1; i <= 2; ++i) {
    const Triple line = k[i + 1].Point - k[i - 1].Point;
    const float h = std::sqrt(line.x * line.x + line.z * line.z);
    if (!(h > 0.0f)) continue;
    const Triple n(line.z / h, 0.0f, -line.x / h);
    const float s = Dot(k[i].Point - k[i].LookAt, n);
    if (s >= 0.0f && s < 75.0f) k[i].Point = k[i].Point + n * (75.0f - s);
    else if (s < 0.0f && s > -75.0f) k[i].Point = k[i].Point - n * (s + 75.0f);
  }
  for (int i = 0; i < 4; ++i) {
    const int a = std::max(i - 1, 0), b = std::min(i + 1, 3);
    if (i == 0 || i == 3) {
      k[i].PointTangent = Slope(k[a].Point, k[b].Point, k[a].Time, k[b].Time);
      k[i].LookAtTangent = Slope(k[a].LookAt, k[b].LookAt, k[a].Time, k[b].Time);
    } else {
      k[i].PointTangent = (Slope(k[a].Point, k[i].Point, k[a].Time, k[i].Time) +
                           Slope(k[i].Point, k[b].Point, k[i].Time, k[b].Time)) * 0.5f;
      k[i].LookAtTangent = (Slope(k[a].LookAt, k[i].LookAt, k[a].Time, k[i].Time) +
                            Slope(k[i].LookAt, k[b].LookAt, k[i].Time, k[b].Time)) * 0.5f;
    }
  }
}

Triple Hermite(const Triple& p0, const Triple& m0, const Triple& p1, const Triple& m1, float u, float span) {
  const float u2 = u * u, u3 = u2 * u;
  return p0 * (2 * u3 - 3 * u2 + 1) + m0 * ((u3 - 2 * u2 + u) * span) + p1 * (-2 * u3 + 3 * u2) +
         m1 * ((u3 - u2) * span);
}

void CrashSplineCamera(int mode, int targetCar) {
  if (ReplayCameraChanged) BuildCrashKeys(mode, targetCar);
  const CrashCameraKey* k = CrashCamera.Keys;
  const float t = PlaybackTime;
  int i = 0;
  while (i < 2 && t >= k[i + 1].Time) ++i;
  const float span = k[i + 1].Time - k[i].Time;
  float u = span > 0.0f ? (t - k[i].Time) / span : 0.0f;
  u = std::clamp(u, 0.0f, 1.0f);
  const Triple point = Hermite(k[i].Point, k[i].PointTangent, k[i + 1].Point, k[i + 1].PointTangent, u, span);
  const Triple look = Hermite(k[i].LookAt, k[i].LookAtTangent, k[i + 1].LookAt, k[i + 1].LookAtTangent, u, span);
  Triple d = look - point;
  const float len = Length(d);
  d = len > 0.0f ? d * (1.0f / len) : Triple(0.0f, -0.2f, 1.0f);
  d.y = std::min(d.y, -0.2f);
  const float apart = std::sqrt((k[2].Point.x - k[1].Point.x) * (k[2].Point.x - k[1].Point.x) +
                                (k[2].Point.z - k[1].Point.z) * (k[2].Point.z - k[1].Point.z));
  MainCamera.Position = point - d * (100.0f + 0.04f * apart);
  LookAtMatrix3(MainCamera.Orientation, d.x, d.y, d.z);
  MainCamera.NearDistance = 2.0f;
  MainCamera.BaseViewWidth = 2.0f;
}

void CrashPairCamera(int mode, int targetCar) {
  const CarRecord* car = CrashCar(targetCar);
  if (!car) return;
  CrashBody a = CarCrashBody(*car), b = a;
  CrashPartner(&b);
  if (mode == 13) std::swap(a, b);
  const float hA = a.Position.y + 7.5f * a.Size;
  const float hB = b.Position.y + 5.0f * b.Size;
  const Triple between = b.Position - a.Position;
  const float D = std::sqrt(between.x * between.x + 0.25f * between.y * between.y + between.z * between.z);
  const float a2 = CrashPairDistance(D);
  const float h = std::sqrt(between.x * between.x + between.z * between.z);
  // Alone (no partner), the car is seen from behind along its own heading.
  Triple dir = car->Matrix.Forward();
  dir.y = 0.0f;
  if (h > 0.0f) dir = Triple(between.x / h, 0.0f, between.z / h);
  else dir = dir.Length() > 0.0f ? dir.Normalized() : Triple(0.0f, 0.0f, 1.0f);
  Triple camera = a.Position - dir * a2;
  camera.y = hA + 0.15f * a2;
  SetCamera(camera, Triple(b.Position.x, hB, b.Position.z), 2.0f);
}

}  // namespace

void SetCrashPartner(const RigidBody* body) {
  CrashCameraRecord& c = CrashCamera;
  c.PartnerKind = kBodyCar;
  c.Partner = -1;
  if (body == nullptr) return;
  for (int i = 0; i < CarCount; ++i)
    if (&Cars[i].Body == body) {
      c.Partner = i;
      return;
    }
  for (std::size_t i = 0; i < TrafficVehicles.size(); ++i)
    if (&TrafficVehicles[i].Body == body) {
      c.PartnerKind = kBodyTraffic;
      c.Partner = static_cast<std::int32_t>(i);
      return;
    }
  for (int i = 0; i < TrailerInstanceCount; ++i)
    if (&TrailerInstances[i].Body == body) {
      c.PartnerKind = kBodyTrailer;
      c.Partner = i;
      return;
    }
}

bool CrashInPlayback() {
  const float c = CrashCamera.CrashTime;
  return ReplayPlayer.Instant && c > 0.0f && c >= ReplayPlayback.StartTime && c <= ReplayPlayback.EndTime;
}

float CrashSlowMotion(float c, float t) {
  if (t < c - 0.5f) return 1.0f;
  if (t < c) return 1.0f - (1.0f - 2.0f * (c - t)) * 0.875f;
  if (t < c + 0.5f) return 0.125f;
  if (t < c + 1.0f) return 1.0f - (1.0f - 2.0f * (t - c - 0.5f)) * 0.875f;
  return 1.0f;
}

float CrashPairDistance(float distance) {
  const float u = std::clamp((distance / 4.0f - 75.0f) / 175.0f, 0.0f, 1.0f);
  return 75.0f + 175.0f * u * u * (3.0f - 2.0f * u);
}

void UpdateTracksideZoom(float distance, float carLength, float dt, bool changed, bool turning) {
  ReplayCameraRecord& r = ReplayCameras;
  const float M = 0.5f * distance / (carLength > 0.0f ? carLength : 1.0f);
  if (changed) {
    r.Zoom = r.ZoomTarget = std::clamp(M, 1.0f, 5.0f);
  } else if (!turning) {
    if (r.Zoom < 0.4f * M || r.Zoom > 1.4f * M || r.ZoomTarget < 0.4f * M || r.ZoomTarget > 1.4f * M)
      r.ZoomTarget = std::clamp(r.Zoom < M ? 1.2f * M : 0.6f * M, 1.0f, 5.0f);
  }
  const float step = std::pow(2.0f, 2.0f * dt);
  if (r.Zoom < r.ZoomTarget) r.Zoom = std::min(r.Zoom * step, r.ZoomTarget);
  else if (r.Zoom > r.ZoomTarget) r.Zoom = std::max(r.Zoom / step, r.ZoomTarget);
}

std::int32_t TracksideCutSearch(std::int32_t n, float carDistance) {
  const TrackState& t = Tracks;
  const int count = t.PointCount;
  if (count <= 0) return 0;
  n = std::clamp(n, 0, count - 1);
  float l = TrackDelta(carDistance - PointAt(n).LineDistance);
  bool limitSet = false;
  // One lap of points at most: on a short circuit the car is never far
  // enough from any point for the limit to stop the walk.
  if (l > 0.0f) {
    float limit = -1300.0f;
    for (int steps = 0; l > limit && steps < count; ++steps) {
      if (!t.Closed && n >= count - 1) break;
      const std::uint16_t group = CameraGroup(PointAt(n));
      n = (n + 1) % count;
      l = TrackDelta(carDistance - PointAt(n).LineDistance);
      if (!limitSet && l < 0.0f && CameraGroup(PointAt(n)) != group) {
        limit = l - 100.0f;
        limitSet = true;
      }
    }
  } else {
    float limit = 900.0f;
    for (int steps = 0; l < limit && steps < count; ++steps) {
      if (!t.Closed && n <= 0) break;
      const std::uint16_t group = CameraGroup(PointAt(n));
      n = (n - 1 + count) % count;
      l = TrackDelta(carDistance - PointAt(n).LineDistance);
      if (!limitSet && l > 0.0f && CameraGroup(PointAt(n)) != group) {
        limit = l + 100.0f;
        limitSet = true;
      }
    }
  }
  return n;
}

std::int32_t NextCutCamera() {
  CutWaitEntry* table = ReplayCameras.CutWait;
  SortPair pairs[4];
  for (int i = 0; i < 4; ++i) {
    pairs[i].IntKey = table[i].Wait;
    pairs[i].Value = table[i].Mode;
  }
  InsertionSortIntPairs(4, pairs);
  for (int i = 0; i < 4; ++i) table[i] = {pairs[i].IntKey, pairs[i].Value};
  for (int i = 1; i < 4; ++i) table[i].Wait -= table[0].Wait;
  std::uint32_t& state = ReplayCameras.Random;
  if (state == 0) state = GetGameRandomState() | 1u;
  table[0].Wait += 2 + RandomStep(state) % 5;
  return table[0].Mode;
}

void RestartReplayCamera() {
  ReplayCameraChanged = 1;
  ReplayCameraRestart = 1;
}

void PlaceReplayCamera() { PlaceReplayCameraFor(ReplayPlayer.Blended, ReplayTargetCar, RaceFrameTime); }

void PlaceReplayCameraFor(const ReplaySnapshot* blended, std::int32_t targetCar, float dt) {
  ReplayCameraRecord& r = ReplayCameras;
  int mode = ReplayCameraMode;
  if (Tracks.PointCount <= 0 && mode >= 1 && mode <= 6) mode = ReplayCameraMode = 0;
  if (mode != r.PreviousMode) ReplayCameraChanged = 1;
  const CarRecord* car = targetCar >= 0 && targetCar < CarCount ? &Cars[targetCar] : nullptr;
  switch (mode) {
    case 0:
      if (!blended) break;
      MainCamera.Position = blended->CameraPosition;
      MainCamera.Orientation = blended->CameraOrientation;
      MainCamera.NearDistance = blended->CameraNear > 0.0f ? blended->CameraNear : 1.0f;
      MainCamera.BaseViewWidth = 2.0f;
      break;
    case 1: case 2: case 3: case 4:
      if (car) TracksideCamera(mode, *car, dt);
      break;
    case 5:
      if (car) FrontCamera(*car);
      break;
    case 6:
      if (car) RearCamera(*car);
      break;
    case 7:
      if (car) OrbitCamera(*car, dt);
      break;
    case 8: case 9: case 10: case 11:
      // Without a crash of its own the flight would run between keys of
      // another moment, or the world's origin: the watched car is circled.
      if (CrashInPlayback()) CrashSplineCamera(mode, targetCar);
      else if (car) OrbitCamera(*car, dt);
      break;
    case 12: case 13:
      CrashPairCamera(mode, targetCar);
      break;
    default:
      break;
  }
  if (mode >= 8 && mode <= 13 && CrashInPlayback())
    PlaybackSpeed = CrashSlowMotion(CrashCamera.CrashTime, PlaybackTime);
  r.PreviousMode = ReplayCameraMode;
  ReplayCameraChanged = 0;
  ReplayCameraRestart = 0;
}

void ReplayOverlayLevels(float* barFraction, float* alpha) {
  float a = 1.0f, b = kLetterboxFraction;
  if (ReplayPlayer.Instant && ReplayPlayer.Ending) {
    a = InstantReplayFade(ReplayPlayback.EndTime, PlaybackTime);
    if (a < 1.0f) b = kLetterboxFraction * std::max(a, 0.0f);
    else a = 1.0f;
  }
  *barFraction = b;
  *alpha = a;
}

void DrawReplayOverlay() {
  float b = 0.0f, a = 0.0f;
  ReplayOverlayLevels(&b, &a);
  if (a <= 0.0f) return;
  Camera* camera = SetHudAnchor(2);
  if (!camera) return;
  const float u0 = PlaybackTime * 10.0f - std::floor(PlaybackTime * 10.0f);
  const float x = camera->ViewportX, y = camera->ViewportY, w = camera->ViewportWidth, h = camera->ViewportHeight;
  IDirect3DTexture9* strip = ReplayPlayer.Instant ? GraphicsDevice.FilmStrip : nullptr;
  // Textured, the bars show the strip as it is; plain, they are black.
  const D3DCOLOR black = strip ? 0xffffffffu : 0xff000000u;
  const auto bar = [&](float top, float bottom) {
    Vertex2D v[6];
    const float xs[2] = {x - 1.0f, x + w + 1.0f};
    const auto corner = [&](int i, float px, float py, float u, float tv) {
      v[i] = Vertex2D{px, py, 0.0f, 1.0f, black, 0, u, tv};
    };
    corner(0, xs[0], top, u0, 1.0f - a);
    corner(1, xs[1], top, u0 + 10.0f, 1.0f - a);
    corner(2, xs[0], bottom, u0, 1.0f);
    corner(3, xs[1], top, u0 + 10.0f, 1.0f - a);
    corner(4, xs[1], bottom, u0 + 10.0f, 1.0f);
    corner(5, xs[0], bottom, u0, 1.0f);
    Draw2DOptions options;
    options.Texture = strip;
    Draw2DVertices(v, 6, D3DPT_TRIANGLELIST, 2, options);
  };
  bar(y - 1.0f, y + b * h);
  bar(y + (1.0f - b) * h, y + h + 1.0f);
  const D3DCOLOR logo = (static_cast<D3DCOLOR>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f)) << 24) | 0xffffffu;
  // The 2D quad takes texel coordinates: the whole logo is its texture's full size.
  float logoW = 1.0f, logoH = 1.0f;
  D3DSURFACE_DESC desc{};
  if (GraphicsDevice.Logo && SUCCEEDED(GraphicsDevice.Logo->GetLevelDesc(0, &desc)) && desc.Width && desc.Height) {
    logoW = static_cast<float>(desc.Width);
    logoH = static_cast<float>(desc.Height);
  }
  DrawQuad2D(logo, 16.0f, 46.0f, 80.0f, 20.0f, 0.0f, 0.0f, logoW, logoH, false, GraphicsDevice.Logo, 0.0f);
}
