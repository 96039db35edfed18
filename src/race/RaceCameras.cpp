// The race's cameras: viewport layout, the car visibility rule, the chase,
// hood, cockpit, bonnet and rear cameras with their zooms, and the free
// pause camera.
#include "race/RaceCameras.h"

#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "system/Config.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "input/Controllers.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>

Camera SplitCameras[kRaceCameraCount - 1];
RaceCameraExtra RaceCameraExtras[kRaceCameraCount];
float ShownCameraMode = -1.0f;
std::int32_t CurrentRaceCamera = 0;
TrackPosition WatchedTrackPosition;
PauseCameraRecord PauseCameraState;

namespace {

constexpr float kGroundClearance = 3.0f;

void SetViewport(Camera& cam, int x, int y, int w, int h) {
  cam.Viewport = D3DVIEWPORT9{static_cast<DWORD>(x), static_cast<DWORD>(y), static_cast<DWORD>(w),
                              static_cast<DWORD>(h), 0.0f, 1.0f};
  cam.ViewportX = static_cast<float>(x);
  cam.ViewportY = static_cast<float>(y);
  cam.ViewportWidth = static_cast<float>(w);
  cam.ViewportHeight = static_cast<float>(h);
}

void RebuildProjection(Camera& cam) {
  BuildProjectionMatrix(cam.Projection, cam, false);
  const RECT r{static_cast<LONG>(cam.ViewportX), static_cast<LONG>(cam.ViewportY),
               static_cast<LONG>(cam.ViewportX + cam.ViewportWidth),
               static_cast<LONG>(cam.ViewportY + cam.ViewportHeight)};
  SetCameraScreenRect(cam, r);
}

void SetLens(Camera& cam, float nearDistance, float viewWidth) {
  cam.NearDistance = nearDistance;
  cam.BaseViewWidth = viewWidth;
  cam.ViewWidth = viewWidth;
}

Matrix3 FromColumns(const Triple& right, const Triple& up, const Triple& forward) {
  Matrix3 m;
  m.SetColumn(0, right);
  m.SetColumn(1, up);
  m.SetColumn(2, forward);
  return m;
}

// An orientation looking along dir with up as near to `up` as it goes.
Matrix3 LookAlong(const Triple& dir, const Triple& up) {
  Triple f = dir.Normalized();
  Triple r = up.Cross(f);
  if (r.LengthSquared() < 1e-8f) r = Triple(1, 0, 0).Cross(f);
  r = r.Normalized();
  const Triple u = f.Cross(r).Normalized();
  return FromColumns(r, u, f);
}

// Turns the orientation down about its right axis by a radians.
Matrix3 TiltDown(const Matrix3& m, float a) {
  const float c = std::cos(a), s = std::sin(a);
  const Triple f = (m.Forward() * c - m.Up() * s).Normalized();
  return LookAlong(f, m.Up() * c + m.Forward() * s);
}

int SlotMode(int c) {
  const int s = CarPlayerSlot(c);
  return s >= 0 ? ViewMode[s] : -1;
}

// A wheel on a level texture with the grass flag (the cornfield) forces the
// far chase. The flag is the texture's: the triangle word under a wheel is
// the triangle's number, not flags.
bool AnyWheelOnForcingSurface(const CarRecord& car) {
  for (int w = 0; w < 4; ++w) {
    const WheelSurfaceRecord& s = car.Drive.Surface[w];
    if (s.TriangleFlags >= 0 && (s.TextureFlags & kTextureGrass)) return true;
  }
  return false;
}

// The car is being put back (its reset countdown is the fade) or the
// camera's own lift runs.
bool Fading(const CarRecord& car, const RaceCarRecord& rc) { return car.Resets.Countdown > 0.0f || rc.ResetFade > 0.0f; }

// The car race camera k follows as the layout gives it: camera 0 and the
// mirror the player's car; in a split screen, view k - 1 the racer of that
// index (the layout runs before the cars load: the racers of the set-up decide).
int LayoutCar(int k) {
  if (k <= 0 || ViewportCount <= 1) return PlayerCarIndex;
  return k - 1 < RaceSetup.RacerCount ? k - 1 : 0;
}

}  // namespace

void EndAttractMode() {
  AttractMode = 0;
  // Attract mode lent every camera to the car it showed: each gets its own
  // player's car back, and the chase starts afresh behind it.
  for (int k = 0; k < kRaceCameraCount; ++k) RaceCamera(k).CarIndex = LayoutCar(k);
  WatchedCar = MainCamera.CarIndex;
  CameraCut = 1;
}

Camera& RaceCamera(int k) {
  if (k <= 0 || k >= kRaceCameraCount) return MainCamera;
  return SplitCameras[k - 1];
}

bool CameraHidesCar(int k) {
  if (k < 0 || k >= kRaceCameraCount) return false;
  return RaceCameraExtras[k].Hide[0] || RaceCameraExtras[k].Hide[1];
}

void AssignQuarters(const int racerIds[3], int quarterOfCamera[4]) {
  bool taken[4] = {};
  for (int k = 0; k < 4; ++k) quarterOfCamera[k] = -1;
  for (int k = 0; k < 3; ++k) {
    const int q = racerIds[k] - 1;
    if (q >= 0 && q < 4 && !taken[q]) {
      quarterOfCamera[k] = q;
      taken[q] = true;
    }
  }
  // IDs outside 1..4 or repeated, then the empty quarter: the first free ones.
  for (int k = 0; k < 4; ++k) {
    if (quarterOfCamera[k] >= 0) continue;
    for (int q = 0; q < 4; ++q)
      if (!taken[q]) {
        quarterOfCamera[k] = q;
        taken[q] = true;
        break;
      }
  }
}

void ViewportLayout() {
  MainCamera.NearDistance = 0.9f;
  ShownCameraMode = -1.0f;
  CurrentCamera = &MainCamera;
  const int w = static_cast<int>(MainCamera.ScreenWidth), h = static_cast<int>(MainCamera.ScreenHeight);
  for (RaceCameraExtra& e : RaceCameraExtras) e = RaceCameraExtra{};
  if (!RaceSetup.SplitScreen || RaceSetup.RacerCount <= 1) {
    ViewportCount = 1;
    MainCamera.CarIndex = PlayerCarIndex;
    Camera& mirror = SplitCameras[0];
    mirror = MainCamera;
    RaceCameraExtras[1].Hide[0] = 1;
    mirror.NearDistance = 2.5f;
    SetViewport(mirror, w / 2 - (w / 4) / 2, 0, w / 4, h / 8);
    RebuildProjection(mirror);
  } else {
    ViewportCount = std::min(RaceSetup.RacerCount, 4);
    int rects[4][4];
    float nearDistance = 1.25f, viewWidth = 2.0f;
    if (ViewportCount == 2) {
      const int r[2][4] = {{0, 0, w, h / 2}, {0, h / 2, w, h / 2}};
      for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) rects[k][i] = r[k][i];
      viewWidth = 1.5f;
    } else {
      const int q[4][4] = {{0, 0, w / 2, h / 2}, {w / 2, 0, w / 2, h / 2}, {0, h / 2, w / 2, h / 2},
                           {w / 2, h / 2, w / 2, h / 2}};
      int quarter[4] = {0, 1, 2, 3};
      if (ViewportCount == 3) {
        const int ids[3] = {RaceSetup.Racers[0].ID, RaceSetup.Racers[1].ID, RaceSetup.Racers[2].ID};
        AssignQuarters(ids, quarter);
      }
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i) rects[k][i] = q[quarter[k]][i];
    }
    const int used = ViewportCount == 2 ? 2 : 4;
    for (int k = 0; k < used; ++k) {
      Camera& cam = SplitCameras[k];
      cam.ScreenWidth = MainCamera.ScreenWidth;
      cam.ScreenHeight = MainCamera.ScreenHeight;
      cam.Position = Triple(0, 0, 0);
      cam.Orientation = Matrix3::Identity();
      cam.CarIndex = LayoutCar(k + 1);
      SetLens(cam, nearDistance, viewWidth);
      SetViewport(cam, rects[k][0], rects[k][1], rects[k][2], rects[k][3]);
      RebuildProjection(cam);
    }
  }
  for (RaceCameraExtra& e : RaceCameraExtras)
    for (float& t : e.Trailing) t = 0.0f;
}

bool CarVisibleInView(int k, int c) {
  if (c < 0 || c >= CarCount) return false;
  const Camera& cam = RaceCamera(k);
  const CarRecord& car = Cars[c];
  const RaceCarRecord& rc = RaceCars[c];
  int m;
  if (CameraHidesCar(k)) {
    if (cam.CarIndex == c) return false;
    m = 1;
  } else if (cam.CarIndex != c || car.Finished || AttractMode) {
    m = 1;
  } else {
    const int slotMode = SlotMode(c);
    m = slotMode >= 0 ? slotMode : (PauseCamera ? 1 : 0);
    if (car.Drive.LookBack && m == kViewBonnet) m = 0;
  }
  if (SlotMode(c) == kViewRear) m = 0;
  if (m == 1) return true;
  if (rc.ForcedChaseTimer > 0.0f || Fading(car, rc)) m = 2;
  return rc.ChaseState != 0 || m == 2 || m == 4 || RoutePath.State != 0;
}

float SpeedZoomTarget(float speed, float boostZoom, bool noVarProj) {
  const float s = noVarProj ? 0.0f : std::min(1.0f, speed / 139.0f);
  const float f = std::max(boostZoom * boostZoom, s * s);
  const float g = std::clamp((speed - 2.0f) * 0.1f, 0.0f, 1.0f);
  return g * g * f * 0.25f + 1.0f;
}

float HitZoomDivisor(float h) {
  if (!(h > 0.0f)) return 1.0f;
  const float e = h <= 1.0f ? h : 2.0f - h;
  const float d = e * e + 1.0f;
  return d * d;
}

std::int32_t EffectiveCameraMode(int c, std::int32_t m) {
  const CarRecord& car = Cars[c];
  RaceCarRecord& rc = RaceCars[c];
  if (m == kViewCockpit && car.Drive.LookBack) m = kViewHood;
  if (m != kViewChaseNear && m != kViewChaseFar) {
    if (rc.ForcedChaseTimer > 0.0f || rc.ChaseState != 0 || Fading(car, rc)) {
      if (rc.ChaseState == 1) rc.ChasePoint = car.Position + car.Matrix.Up() * car.InsideHeight;
      m = kViewChaseFar;
    } else if (m != kViewRear && car.Finished) {
      m = kViewChaseNear;
    }
  }
  if (RoutePath.State) m = kViewRoute;
  return m;
}

namespace {

void ChaseCamera(Camera& cam, int c, int m, float dt) {
  CarRecord& car = Cars[c];
  RaceCarRecord& rc = RaceCars[c];
  const Triple P = car.Position;
  const Matrix3& M = car.Matrix;
  float D = car.ChaseDistance, H = car.ChaseHeight;
  if (!(D > 0.0f)) D = 60.0f;
  if (!(H > 0.0f)) H = 15.0f;
  if (car.HeavyVehicle) {
    D *= 2.0f;
    H *= 2.0f;
  }
  if (m == kViewChaseFar) {
    H *= 1.35f;
    D *= 1.25f;
  }
  SetLens(cam, 0.9f, 2.0f);
  float L = (cam.NearDistance + 0.9f) * D * 1.1111112f * 0.5f;
  const Triple& w = car.AngularVelocity;
  const float rate = std::max({w.y * 0.25f, w.x, w.z});
  const float u = std::clamp(1.0f - rate * 0.159f, 0.0f, 1.0f) * std::max(0.0f, M.Up().y);
  // The ground under the four wheels.
  const Triple* p = car.Drive.ContactPoint;
  Triple n = (p[3] - p[0]).Cross(p[2] - p[1]);
  n = n.LengthSquared() > 1e-8f ? n.Normalized() : Triple(0, 1, 0);
  n.y = std::fabs(n.y) + 0.5f;
  n = n.Normalized();
  if (!MenuOpen) {
    const float k = std::min(1.0f, 2.0f * dt * u);
    rc.EasedUp = (rc.EasedUp + (n - rc.EasedUp) * k);
  }
  rc.EasedUp = rc.EasedUp.LengthSquared() > 1e-8f ? rc.EasedUp.Normalized() : Triple(0, 1, 0);
  const Triple rear = P + M.Forward() * std::min(car.ModelMinZ, 0.0f);
  if (rc.ChaseState == 2 && !(rc.ResetFade > 0.0f)) {
    // The lift's time is up: the camera cuts back to its place behind the
    // car (else it would hang at the lift's point for the rest of the race).
    rc.ChaseState = 0;
    rc.ChasePoint = rear - M.Forward() * 25.0f;
  }
  Triple dir = rc.ChasePoint - rear;
  const Triple back = -M.Forward();
  // A cut (of all views, or of this car's: it was put back), or a stored
  // point ahead of the car (none stored yet): straight behind.
  const bool cut = CameraCut || rc.ChaseCut;
  rc.ChaseCut = 0;
  if (cut || dir.Dot(back) <= 0.0f) dir = back;
  if (!MenuOpen && !PauseCamera && rc.ChaseState <= 1) {
    // Ease the chase direction in the plane of the eased up vector toward
    // the car's back, faster when the car is stable.
    dir = dir - rc.EasedUp * dir.Dot(rc.EasedUp);
    Triple b = back - rc.EasedUp * back.Dot(rc.EasedUp);
    if (dir.LengthSquared() > 1e-8f && b.LengthSquared() > 1e-8f) {
      dir = dir.Normalized();
      b = b.Normalized();
      const float keep = std::pow(0.02f, dt) * u + 1.0f - u;
      dir = (dir * keep + b * (1.0f - keep));
    }
  }
  dir = dir.LengthSquared() > 1e-8f ? dir.Normalized() : back;
  const float fwd = car.Velocity.Dot(M.Forward());
  L += 0.075f * (fwd < 0.0f ? fwd * 0.5f : fwd);
  if (rc.ChaseState == 0) {
    // Kept 25 units from the rear point the direction is measured from: kept
    // from the car's centre it lies only a few units behind the rear of a
    // car 4 to 5 m long, and a standing car's least sideways shift (one just
    // put back settling on its wheels) swings the camera around the car.
    rc.ChasePoint = rear + dir * 25.0f;
  } else if (rc.ChaseState == 1) {
    rc.ChaseState = 2;
    rc.ChasePoint = P + dir * L;
  } else {
    const float above = rc.ChasePoint.y - P.y;
    const float k = above <= 150.0f ? 1.0f : (above <= 200.0f ? 1.0f / (above - 149.0f) : 0.0f);
    rc.ChasePoint.y += dt * k * 10.0f;
  }
  const float ground = P.y - car.ModelRadius * 0.0f;
  Triple pos = P + dir * L + rc.EasedUp * H;
  if (rc.ChaseState == 0 && pos.y < ground + kGroundClearance && !Fading(car, rc) && !cut) {
    // The camera would sink into the ground: lift it. Its own fade keeps the
    // chase view while it lifts; the car is not put back for it (the ground
    // here is the car's own height, not the level's).
    rc.ChaseState = 1;
    rc.ResetFade = kResetFadeLength + 3.0f;
  }
  if (rc.ChaseState == 2) pos = rc.ChasePoint;
  pos.y = std::max(pos.y, ground + kGroundClearance);
  if (car.Drive.LookBack) {
    // Looking back, the camera stands at its place mirrored through the car
    // across the eased up axis: as far ahead as it stood behind and as high
    // above the car (never below the road), looking back over it. Only the
    // camera moves: the chase direction, the stored point and the lift go on
    // from the place behind (so the place ahead starts no lift), and letting
    // go shows the chase as it would have been, with no swing and no cut.
    // The lifted camera turns round too: it still watches the car from its
    // point behind, and the player holding the key wants what lies behind.
    const Triple off = pos - P;
    const float along = off.Dot(rc.EasedUp);
    pos = P - (off - rc.EasedUp * along) + rc.EasedUp * along;
    pos.y = std::max(pos.y, ground + kGroundClearance);
  }
  cam.Position = pos;
  cam.Orientation = TiltDown(LookAlong(P - pos, rc.EasedUp), m == kViewChaseFar ? 0.22f : 0.15f);
}

}  // namespace

void UpdateRaceCamera() {
  const int k = CurrentRaceCamera;
  Camera& cam = RaceCamera(k);
  const int c = cam.CarIndex;
  if (c < 0 || c >= CarCount) return;
  CarRecord& car = Cars[c];
  RaceCarRecord& rc = RaceCars[c];
  const float dt = RaceFrameTime;
  const Triple P = car.Position;
  const Matrix3& M = car.Matrix;
  // 1. The mirror looks back through the car.
  if (CameraHidesCar(k)) {
    if (car.Drive.LookBack) {
      cam.Orientation = FromColumns(-M.Right(), M.Up(), M.Forward());
      cam.Position = P + M.Up() * car.InsideHeight + M.Forward() * car.InsideDistance;
    } else {
      cam.Orientation = FromColumns(M.Right(), M.Up(), -M.Forward());
      // The eye at the car's rear end, looking back.
      cam.Position = P + M.Up() * car.InsideHeight + M.Forward() * car.ModelMinZ;
    }
    cam.Mirror = 1;
    RebuildProjection(cam);
    return;
  }
  cam.Mirror = 0;
  int m = SlotMode(c);
  if (m < 0) m = kViewChaseNear;
  // 3. Attract fly-by.
  if (AttractMode && m != kViewRear) {
    // The fly-by's distance grows with the speed (m/s to units); the 40
    // units more keep it outside a car that stands, which the speed alone
    // would put the camera into.
    const float s = car.Speed * 1.15f * 10.0f + 40.0f;
    Triple off = rc.FlyByOffset + cam.Orientation.Right() * (dt * s * 0.4f);
    off = off.LengthSquared() > 1e-6f ? off.Normalized() * s : Triple(0, 0, -s);
    rc.FlyByOffset = off;
    cam.Position = P + off + Triple(0, 1, 0) * (0.33f * s);
    cam.Orientation = LookAlong(P + Triple(0, 2, 0) - cam.Position, Triple(0, 1, 0));
    SetLens(cam, 1.1f, 2.0f);
    ShownCameraMode = -1.0f;
    RebuildProjection(cam);
    return;
  }
  // 5. The forced chase.
  rc.ForcedChaseTimer = std::max(0.0f, rc.ForcedChaseTimer - dt);
  if (AnyWheelOnForcingSurface(car)) rc.ForcedChaseTimer = 1.0f;
  m = EffectiveCameraMode(c, m);
  switch (m) {
    case kViewHood: {
      cam.Orientation = car.Drive.LookBack ? FromColumns(-M.Right(), M.Up(), -M.Forward()) : M;
      // Looking back with a trailer hitched, the eye moves back by the
      // trailer's reach (to its rear end) and looks on from behind it.
      float forward = car.InsideDistance;
      if (car.Drive.LookBack)
        if (const TrailerInstance* t = TowedTrailer(car)) forward += t->RearOffset * 10.0f;
      cam.Position = P + M.Up() * car.InsideHeight + M.Forward() * forward;
      SetLens(cam, 0.9f, 2.0f);
      break;
    }
    case kViewChaseNear:
    case kViewChaseFar:
      ChaseCamera(cam, c, m, dt);
      break;
    case kViewCockpit: {
      cam.Position = P + M.Right() * car.CockpitX + M.Up() * car.CockpitHeight + M.Forward() * car.CockpitDistance;
      // The head turns with the look input of the car's own player (its
      // slot's port, not the active one) and rests tilted down by k. A
      // look-up input would add look-up x 0.5 x |look| to k; no port has one.
      const int port = SlotPort(CarPlayerSlot(c));
      const float look = port >= 0 ? PortControls[port].Look : 0.0f;
      const float k = 0.15f;
      const float a = std::clamp(car.Drive.AccelerationLocal.x * 0.08f, -0.03f, 0.03f) + k;
      const float b = std::clamp(car.AngularVelocity.y * 0.03f, -0.1f, 0.1f) + 1.1f * look * (ViewportCount == 2 ? 0.66f : 1.0f);
      const float cc = std::clamp(car.Drive.AccelerationLocal.z * 0.06f, -0.03f, 0.03f);
      Matrix3 r;
      EulerToMatrix3(r, a, b, cc);
      cam.Orientation = M * r;
      SetLens(cam, 0.7f, 1.25f);
      break;
    }
    case kViewBonnet: {
      cam.Orientation = car.Drive.LookBack ? FromColumns(-M.Right(), M.Up(), -M.Forward()) : M;
      cam.Position = P + M.Up() * car.BonnetHeight + M.Forward() * car.BonnetDistance;
      if (!car.Drive.LookBack) {
        Matrix3 r;
        EulerToMatrix3(r, std::clamp(car.Drive.AccelerationLocal.x * 0.08f, -0.03f, 0.03f),
                       std::clamp(car.AngularVelocity.y * 0.015f, -0.05f, 0.05f),
                       std::clamp(car.Drive.AccelerationLocal.z * 0.06f, -0.03f, 0.03f));
        cam.Orientation = cam.Orientation * r;
      }
      SetLens(cam, 0.9f, 2.0f);
      break;
    }
    case kViewRear:
      cam.Orientation = FromColumns(-M.Right(), M.Up(), -M.Forward());
      cam.Position = P + M.Up() * car.BonnetHeight - M.Forward() * car.BonnetDistance;
      SetLens(cam, 0.9f, 2.0f);
      break;
    case kViewRoute:
    default:
      // The path's last second starts the car's black dip, whose middle
      // clears the path and hands the camera back to the car.
      AdvanceRoutePath(rc.SwitchFade, cam, dt);
      break;
  }
  // 8. Speed zoom.
  if (m != kViewCockpit) {
    const bool boosting = car.BoostLatch && rc.ChaseState == 0;
    rc.BoostZoom = std::clamp(rc.BoostZoom + (boosting ? 0.66f * dt : -dt), 0.0f, 1.0f);
    const float target = SpeedZoomTarget(car.Speed, rc.BoostZoom, ConfigSettings.NoVarProj != 0);
    if (rc.SpeedZoom <= 0.0f || CameraCut)
      rc.SpeedZoom = target;
    else if (rc.SpeedZoom < target)
      rc.SpeedZoom = std::min(target, rc.SpeedZoom + 0.1f * dt);
    else
      rc.SpeedZoom = std::max(target, rc.SpeedZoom - 0.1f * dt);
    cam.NearDistance /= rc.SpeedZoom;
  } else {
    rc.SpeedZoom = 0.0f;
  }
  // 9. Hit zoom.
  cam.NearDistance /= HitZoomDivisor(rc.HitValue);
  ShownCameraMode = static_cast<float>(m);
  RebuildProjection(cam);
}

void PauseCameraFrame() {
  for (int p = 0; p < kControllerPorts; ++p) {
    PortInfos[p].Rumble = 0.0f;
    PortInfos[p].Force = 0.0f;
  }
  PauseCameraRecord& s = PauseCameraState;
  Camera& cam = *CurrentCamera;
  const int w = WatchedCar;
  if (Tracks.PointCount > 2) {
    for (int c = 0; c < CarCount; ++c) {
      CarRecord& car = Cars[c];
      const Triple ahead = car.Position + car.Matrix.Forward() * car.ModelMaxZ;
      TrackQuery(car.Track, ahead.x, ahead.y, ahead.z);
    }
    if (w >= 0 && w < CarCount) {
      WatchedTrackPosition = Cars[w].Track;
      if (s.Mode == 2) {
        const Triple moved = Cars[w].Position - s.LastCarPosition;
        cam.Position = cam.Position + moved;
        s.Pivot = s.Pivot + moved;
      }
    }
  }
  if (w >= 0 && w < CarCount) s.LastCarPosition = Cars[w].Position;
  const float dx = MouseMovement[0], dy = MouseMovement[1];
  const bool left = MouseButtons & 1, right = MouseButtons & 2, middle = MouseButtons & 4;
  const Matrix3& o = cam.Orientation;
  if (s.Mode == 0 || s.Mode == 2) {
    const float d = (s.Pivot - cam.Position).Length();
    if (!left && !right && !middle) {
      cam.Position = cam.Position + o.Right() * (dx * d * 0.0025f) + o.Up() * (-dy * d * 0.0025f);
    } else if (left && right) {
      Matrix3 r;
      EulerToMatrix3(r, dy * 0.002f, dx * 0.002f, 0.0f);
      cam.Orientation = o * r;
      s.Pivot = cam.Position + cam.Orientation.Forward() * d;
    } else if (right) {
      const Triple pan = o.Right() * (dx * 0.125f) + o.Up() * (-dy * 0.125f);
      cam.Position = cam.Position + pan;
      s.Pivot = s.Pivot + pan;
    } else if (middle) {
      const Triple dolly = o.Forward() * (-dy * 0.125f);
      cam.Position = cam.Position + dolly;
      s.Pivot = s.Pivot + dolly;
    }
    const Triple to = s.Pivot - cam.Position;
    if (to.LengthSquared() > 1e-6f) cam.Orientation = LookAlong(to, Triple(0, 1, 0));
  } else if (w >= 0 && w < CarCount) {
    const CarRecord& car = Cars[w];
    if (left) s.Distance = std::clamp(s.Distance * (dy * 0.0025f + 1.0f), 5.0f, 20000.0f);
    if (right) s.Offset = s.Offset + Triple(dx * 0.05f, -dy * 0.05f, 0.0f);
    if (middle) s.Offset.z += -dy * 0.05f;
    const Triple local = s.Offset.LengthSquared() > 1e-6f ? s.Offset.Normalized() * s.Distance : Triple(0, 0, -s.Distance);
    cam.Position = car.Position + car.Matrix * local;
    cam.Orientation = LookAlong(car.Position - cam.Position, Triple(0, 1, 0));
  }
  RebuildProjection(cam);
}
