// Where a position lies on the track: the nearest point by a short search
// and a walk along the line, the fraction towards the next point, the values
// interpolated there and the racing line's frame.
#include "world/Tracks.h"

#include <cmath>

namespace {

// Index j wrapped on a closed track, clamped to [0, count] on an open one.
int Around(int j, int count, bool closed) {
  if (closed) {
    j %= count;
    return j < 0 ? j + count : j;
  }
  return j < 0 ? 0 : (j > count ? count : j);
}

float Along(const TrackPoint& p, const Triple& at) { return (at - p.Position).Dot(p.Orientation.Column(2)); }

Triple RacingLinePoint(const TrackPoint& p) { return p.Position + p.Orientation.Column(0) * p.RacingLineOffset; }

}  // namespace

void TrackQuery(TrackPosition& position, float x, float y, float z) {
  const TrackState& track = Tracks;
  const int n = track.PointCount;
  if (n <= 0 || track.Points.size() < static_cast<std::size_t>(n) + 1) return;
  const std::vector<TrackPoint>& pts = track.Points;
  const bool closed = track.Closed;
  const Triple at(x, y, z);

  // The index handed in comes from the caller's last query; keep it inside
  // the usable points whatever it holds.
  int i = position.PointIndex;
  if (closed) i = Around(i, n, true);
  else i = i < 0 ? 0 : (i > n - 1 ? n - 1 : i);

  // 1. Far off the line (a reset, a jump): the nearest of 64 points around.
  if (std::fabs(position.LateralOffset) > 100.0f) {
    int best = i;
    float bestDistance = INFINITY;
    for (int k = i - 32; k <= i + 31; ++k) {
      int j = k;
      if (closed) j = Around(k, n, true);
      else if (j < 0 || j > n - 1) continue;
      const float d = (pts[static_cast<std::size_t>(j)].Position - at).LengthSquared();
      if (d < bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    i = best;
  }

  // 2. Walk to the point whose plane the position has passed and whose
  // successor's it has not. Bounded: on a closed track a position that sees
  // every plane from the same side would otherwise go round for ever.
  int steps = 0;
  while (Along(pts[static_cast<std::size_t>(i)], at) < 0.0f && steps < n) {
    if (!closed && i == 0) break;
    i = closed ? Around(i - 1, n, true) : i - 1;
    ++steps;
  }
  while (steps < 2 * n) {
    if (!closed && i >= n - 1) break;
    if (!(Along(pts[static_cast<std::size_t>(i) + 1], at) >= 0.0f)) break;
    i = closed ? Around(i + 1, n, true) : i + 1;
    ++steps;
  }

  // 3. Fraction between the feet of the position on both points' lateral lines.
  const TrackPoint& p0 = pts[static_cast<std::size_t>(i)];
  const TrackPoint& p1 = pts[static_cast<std::size_t>(i) + 1];
  const Triple lat0 = p0.Orientation.Column(0), lat1 = p1.Orientation.Column(0);
  const Triple f0 = p0.Position + lat0 * (at - p0.Position).Dot(lat0);
  const Triple f1 = p1.Position + lat1 * (at - p1.Position).Dot(lat1);
  const Triple d = f1 - f0;
  const float dd = d.LengthSquared();
  const float t = dd <= 0.01f * 0.01f ? 0.0f : (at - f0).Dot(d) / dd;
  const float u = 1.0f - t;

  // 4. Interpolate.
  TrackPosition& r = position;
  r.PointIndex = i;
  r.Fraction = t;
  r.LineDistance = p0.LineDistance * u + p1.LineDistance * t;
  r.RoadDistance = p0.RoadDistance * u + p1.RoadDistance * t;
  r.RacingLineOffset = p0.RacingLineOffset * u + p1.RacingLineOffset * t;
  r.LinePosition = p0.Position * u + p1.Position * t;
  r.LeftLimit = (p0.LeftLimit * u + p1.LeftLimit * t) * 0.1f;
  r.RightLimit = (p0.RightLimit * u + p1.RightLimit * t) * 0.1f;
  r.ExtraLateral = (p0.ExtraLateral * u + p1.ExtraLateral * t) * 0.1f;
  Matrix3Lerp(r.LineOrientation, p1.Orientation, p0.Orientation, t);

  // 5. Offsets.
  const Triple lateral = r.LineOrientation.Column(0);
  const Triple up = r.LineOrientation.Column(1);
  r.LateralOffset = (at - r.LinePosition).Dot(lateral);
  r.RacingLineDeviation = r.LateralOffset - r.RacingLineOffset;

  // 6. The racing line's frame from its tangents around the point.
  auto point = [&](int j) { return RacingLinePoint(pts[static_cast<std::size_t>(Around(j, n, closed))]); };
  const Triple ahead = (point(i + 2) - point(i)).Normalized();
  const Triple around = (point(i + 1) - point(i - 1)).Normalized();
  Triple forward = ahead * t + around * u;
  forward -= up * forward.Dot(up);
  forward.Normalize();
  const Triple side = up.Cross(forward);
  r.RacingLineFrame.SetColumn(0, side);
  r.RacingLineFrame.SetColumn(1, up);
  r.RacingLineFrame.SetColumn(2, forward);

  // 7. On the road: only where the point's limits are meant to be checked.
  const float height = y - r.LinePosition.y;
  r.OnRoad = p0.Bounded != 0 && r.LateralOffset >= r.LeftLimit - 25.0f && r.LateralOffset <= r.RightLimit + 25.0f &&
                     height >= -20.0f && height <= 40.0f
                 ? 1
                 : 0;
}
