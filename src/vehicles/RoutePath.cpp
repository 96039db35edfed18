/*
 * Turns 20 track points ahead of the car into a smoothed, raised camera line and flies the camera
 * along it from the far end back toward the car. Building fills the shared RoutePath record and
 * sets its state to 1 last; advancing leaves the camera alone until then. Each advance adds
 * distance, steps through the segments and blends heading, pitch and bank between two neighbouring
 * points. The record owns its point array, so building begins by clearing the old path.
 */
#include "vehicles/RoutePath.h"

#include "models/MoxModel.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>

RoutePathRecord RoutePath;
std::uint8_t RouteSkipSetting = 0;

namespace {

// Rounding can push a matrix element slightly past 1, where asin returns NaN; the clamp yields a
// quarter turn instead.
float RoutePathSafeAsin(float v) { return std::asin(std::clamp(v, -1.0f, 1.0f)); }

void ComputeVectors(RoutePathPoint* p, int count) {
  for (int k = 0; k + 1 < count; ++k) {
    p[k].ToNext = p[k + 1].Position - p[k].Position;
    p[k].Length = p[k].ToNext.Length();
  }
  // The last point has no successor and repeats the vector before it, so the flight runs one
  // segment beyond it and TotalLength counts that segment too.
  if (count >= 2) {
    p[count - 1].ToNext = p[count - 2].ToNext;
    p[count - 1].Length = p[count - 2].Length;
  }
}

}  // namespace

void ClearRoutePath() {
  RoutePathRecord& r = RoutePath;
  delete[] r.Points;
  r.Points = nullptr;
  r.PointCount = 0;
  if (r.ModelIndex != 0) FreeModel(r.ModelIndex);
  r.ModelIndex = 0;
  r.State = 0;
  r.Elapsed = 0;
  // The camera jumps back to the car: the voices take their new delays at once.
  SoundSys.delaySnap = true;
}

void BuildRoutePath() { BuildRoutePathFrom(PlayerCarTrackPoint()); }

void BuildRoutePathFrom(int trackPoint) {
  ClearRoutePath();
  RoutePathRecord& r = RoutePath;
  r.Speed = kRoutePathSpeed;
  r.Segment = 0;
  r.Distance = 0;
  r.Passed = 0;
  r.Elapsed = 0;
  r.TotalLength = 0;
  if (SplitFakePCMode || RaceSetup.RouteStop || RouteSkipSetting || RaceType == kRaceTypeWaypointCourse ||
      RaceType == kRaceTypeWaypoint || RaceType == kRaceTypeFreeRide)
    return;
  const int count = Tracks.PointCount;
  if (count <= 0 || Tracks.Points.size() < static_cast<std::size_t>(count)) return;

  int ahead = 0;
  if (RaceSetup.RouteStart) {
    const float g = 0.625f * RaceSetup.RouteStartValue;
    // A value of 16 gives 10 more points. The clamp comes before the cast because converting a
    // float outside int's range is undefined.
    ahead = std::isfinite(g) ? static_cast<int>(std::clamp(g, -1e6f, 1e6f)) : 0;
  } else if (Tracks.ScenarioTrackFlag) {
    ahead = 10;
  }
  const int start = std::max(0, trackPoint);

  r.Points = new RoutePathPoint[kRoutePathPoints];
  r.PointCount = kRoutePathPoints;
  RoutePathPoint* p = r.Points;
  for (int k = 0; k < kRoutePathPoints; ++k) {
    // Wrapped into the track whatever its length: a short track is gone
    // round as often as the look-ahead needs.
    const long long raw = static_cast<long long>(start) + 23 + ahead - k;
    // The % operator keeps the sign of raw, hence the added count: with 100 points, -3 becomes 97.
    const int index = static_cast<int>(((raw % count) + count) % count);
    const TrackPoint& tp = Tracks.Points[static_cast<std::size_t>(index)];
    p[k].Position = tp.Position;
    p[k].Bounded = tp.Bounded != 0 ? 1 : 0;
    p[k].Bank = RoutePathSafeAsin(tp.Orientation.Column(0).y);
  }
  // Smoothed in place, so from the third point on each position is averaged with two already
  // smoothed ones.
  for (int k = 1; k < kRoutePathPoints; ++k) {
    Triple sum = p[k].Position + p[k - 1].Position;
    float n = 2;
    if (k >= 2) {
      sum += p[k - 2].Position;
      n = 3;
    }
    p[k].Position = sum / n;
  }
  ComputeVectors(p, kRoutePathPoints);

  // Height: lower near points where the road is bounded (walls, houses), up
  // to 32 m above open road at the start of the flight.
  float rise[kRoutePathPoints];
  for (int k = 0; k < kRoutePathPoints; ++k) {
    // 320 at point 0, 0 at point 10 and negative after it; the square below makes the height grow
    // again there.
    float e = std::min(320.0f, (20.0f - k - 10.0f) * 32.0f);
    float forward = 0, backward = 0;
    for (int j = k, s = 0; j < kRoutePathPoints - 1 && s < 12; ++j, ++s) {
      if (p[j + 1].Bounded) break;
      forward += p[j].Length;
    }
    for (int j = k, s = 0; j > 0 && s < 12; --j, ++s) {
      if (p[j - 1].Bounded) break;
      backward += p[j - 1].Length;
    }
    bool near = false;
    for (const float sum : {forward, backward}) {
      if (sum > 0.0f && sum < e) {
        e = sum;
        near = true;
      }
    }
    const float v = p[k].Bounded ? 0.0f : e;
    // On open road point 0 gets 1.069, a rise of 106.9 units; a bounded point gets 0.25 + 0.1, or
    // 35 units.
    float h = (v * 0.01f) * (v * 0.01f) * 0.08f + 0.25f;
    if (p[k].Bounded || near) h += (1.0f - v * 0.003125f) * 0.1f;
    rise[k] = std::min(200.0f, h * 100.0f);
  }
  for (int k = 0; k < kRoutePathPoints; ++k) {
    p[k].Position.y += rise[k];
    p[k].Pitch = RoutePathSafeAsin(rise[k] * 0.002f);
  }
  // The rise changed the segments, so their lengths are taken again before they are summed.
  ComputeVectors(p, kRoutePathPoints);
  for (int k = 0; k < kRoutePathPoints; ++k) r.TotalLength += p[k].Length;
  r.State = 1;
}

void AdvanceRoutePath(float& fade, Camera& camera, float dt) {
  RoutePathRecord& r = RoutePath;
  if (RaceSetup.RouteStop) {
    ClearRoutePath();
    return;
  }
  if (!r.State || !r.Points || r.PointCount <= 0) return;
  const int last = r.PointCount - 1;
  r.Segment = std::clamp(r.Segment, 0, last);
  r.Elapsed += dt;
  r.Distance += dt * r.Speed;
  // At most one pass over the segments: zero-length segments are stepped over.
  for (int guard = 0; guard <= r.PointCount && r.Distance > r.Points[r.Segment].Length; ++guard) {
    const float length = r.Points[r.Segment].Length;
    if (r.Segment >= last) {
      // Pinned to the segment's end, so s stays at most 1 and the camera rests there.
      r.Distance = length;
      break;
    }
    r.Passed += length;
    r.Distance -= length;
    ++r.Segment;
  }
  const RoutePathPoint& a = r.Points[r.Segment];
  const RoutePathPoint& b = r.Points[std::min(r.Segment + 1, last)];
  const float s = a.Length > 0.0f ? r.Distance / a.Length : 0.0f;
  const Triple flat = a.ToNext * (1.0f - s) + b.ToNext * s;
  Matrix3 look, tilt;
  // The heading is taken level; pitch and bank come from the tilt alone.
  LookAtMatrix3(look, flat.x, 0.0f, flat.z);
  EulerToMatrix3(tilt, (1.0f - s) * a.Pitch + s * b.Pitch, 0.0f, (1.0f - s) * a.Bank + s * b.Bank);
  Matrix3Multiply(camera.Orientation, look, tilt);
  camera.Position = a.Position + a.ToNext * s;
  camera.NearDistance = 0.9f;
  camera.ViewWidth = 2.0f;

  const float remaining = r.TotalLength - r.Passed - r.Distance;
  // With 100 units left at speed 200 the fade becomes 1.0. A fade already above 0 is not
  // restarted.
  if (remaining < r.Speed && !(fade > 0.0f)) fade = 2.0f * remaining / r.Speed;
}
