// The curve analysis of a loaded track: the signed radius at every point,
// its smoothing, the curve apexes ahead of every point, the curve kinds the
// computer drivers and the co-driver read, and the section markers.
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

float Curvature(float r) { return r == 0.0f ? 0.0f : 1.0f / r; }

// Indices wrap on a closed track and are clamped to [0, last] on an open one.
struct Indexer {
  int Count;   // usable points
  int Last;    // highest index an open track may use
  bool Closed;
  int operator()(int j) const {
    if (Closed) {
      j %= Count;
      return j < 0 ? j + Count : j;
    }
    return std::clamp(j, 0, Last);
  }
};

// Mean of the curvatures around every point with the given weights; radii
// beyond 10000 m become straight.
void SmoothRadii(std::vector<TrackPoint>& pts, float TrackPoint::*field, const Indexer& at, int first, int end,
                 float wSide, float wMiddle, bool harmonic) {
  std::vector<float> out(pts.size());
  for (std::size_t k = 0; k < pts.size(); ++k) out[k] = pts[k].*field;
  for (int i = first; i < end; ++i) {
    const float k0 = Curvature(pts[static_cast<std::size_t>(at(i - 1))].*field);
    const float k1 = Curvature(pts[static_cast<std::size_t>(i)].*field);
    const float k2 = Curvature(pts[static_cast<std::size_t>(at(i + 1))].*field);
    const float mean = harmonic ? (k0 + k1 + k2) / 3.0f : k0 * wSide + k1 * wMiddle + k2 * wSide;
    float r = mean == 0.0f ? 0.0f : 1.0f / mean;
    if (!(std::fabs(r) <= 10000.0f)) r = 0.0f;
    out[static_cast<std::size_t>(i)] = r;
  }
  for (std::size_t k = 0; k < pts.size(); ++k) pts[k].*field = out[k];
}

// An apex of the given radius bound: the point's curvature is the extreme of
// its two neighbours either side, and the curve around it turns the road by
// more than the forward axes' dot product of 0.98.
bool IsApex(const std::vector<TrackPoint>& pts, const Indexer& at, int i, float bound) {
  const float r = pts[static_cast<std::size_t>(i)].CurveRadius;
  if (r == 0.0f || !(std::fabs(r) <= bound)) return false;
  const float k = Curvature(r);
  for (int d : {-2, -1, 1, 2}) {
    const float kn = Curvature(pts[static_cast<std::size_t>(at(i + d))].CurveRadius);
    if (r > 0 ? k < kn : k > kn) return false;
  }
  const int reach = 5 + static_cast<int>(0.3125f * std::fabs(r));
  int ends[2] = {i, i};
  for (int dir = 0; dir < 2; ++dir) {
    const int step = dir == 0 ? 1 : -1;
    float previous = r;
    int j = i;
    for (int s = 0; s < reach; ++s) {
      const int next = j + step;
      if (!at.Closed && (next < 0 || next > at.Last)) break;
      const float rn = pts[static_cast<std::size_t>(at(next))].CurveRadius;
      if (rn == 0.0f || std::fabs(rn) > 500.0f || (rn > 0) != (r > 0) || std::fabs(rn) < std::fabs(previous)) break;
      previous = rn;
      j = at(next);
    }
    ends[dir] = j;
  }
  const Triple fa = pts[static_cast<std::size_t>(ends[0])].Orientation.Column(2);
  const Triple fb = pts[static_cast<std::size_t>(ends[1])].Orientation.Column(2);
  return fa.Dot(fb) <= 0.98f;
}

// Every apex gets its own index first; then the points before each apex take
// its index until they reach a point that already has one (another apex or
// the stretch of one), so each point names the first apex ahead of it.
void FillNextApex(std::vector<TrackPoint>& pts, const Indexer& at, const std::vector<int>& apexes,
                  std::int16_t TrackPoint::*field) {
  for (int a : apexes) pts[static_cast<std::size_t>(a)].*field = static_cast<std::int16_t>(a);
  for (int a : apexes) {
    int j = a;
    for (int s = 0; s < at.Count; ++s) {
      if (!at.Closed && j == 0) break;
      j = at(j - 1);
      if (pts[static_cast<std::size_t>(j)].*field != 0) break;
      pts[static_cast<std::size_t>(j)].*field = static_cast<std::int16_t>(a);
    }
  }
}

}  // namespace

float CurveRadius(const Triple& a, const Triple& b, const Triple& c, const Matrix3& frame) {
  const Triple up = frame.Column(1);
  Triple armA = (a - up * (a - b).Dot(up)) - b;
  Triple armC = (c - up * (c - b).Dot(up)) - b;
  const float la = armA.Length(), lc = armC.Length();
  const float mean = (la + lc) * 0.5f;
  if (la > 0) armA *= mean / la;
  if (lc > 0) armC *= mean / lc;
  const Triple pa = b + armA, pc = b + armC;
  const float chord = (pc - pa).Length();
  const Triple middle = (pa + pc) * 0.5f;
  const float halfSagitta = (middle - b).Length() * 0.5f;
  if (!(halfSagitta > 0.001f)) return 0.0f;
  float r = halfSagitta + (chord * 0.25f) * (chord * 0.25f) / halfSagitta;
  if (r < 0.00001f) r = 0.0f;
  if ((middle - b).Dot(frame.Column(0)) < 0.0f) r = -r;
  return r * 0.1f;
}

void AnalyseTrackCurves(bool testCentre) {
  TrackState& track = Tracks;
  std::vector<TrackPoint>& pts = track.Points;
  const int n = track.PointCount;
  if (n <= 0 || pts.size() < static_cast<std::size_t>(n) + 1) return;
  const bool closed = track.Closed;
  const Indexer at{n, n, closed};

  // 1. Computed radius through the points two before and two after, seen in
  // the plane of the point.
  for (TrackPoint& p : pts) p.CurveRadius = 0.0f;
  const int first = closed ? 0 : 2;
  for (int i = first; i < n; ++i) {
    const TrackPoint& b = pts[static_cast<std::size_t>(i)];
    const Triple up = b.Orientation.Column(1);
    Triple a = pts[static_cast<std::size_t>(at(i - 2))].Position;
    Triple c = pts[static_cast<std::size_t>(at(i + 2))].Position;
    a -= up * (a - b.Position).Dot(up);
    c -= up * (c - b.Position).Dot(up);
    Matrix3 frame;
    const Triple dir = c - a;
    LookAtMatrix3(frame, dir.x, dir.y, dir.z);
    pts[static_cast<std::size_t>(i)].CurveRadius = CurveRadius(a, b.Position, c, frame);
  }
  pts[static_cast<std::size_t>(n)].CurveRadius = closed ? pts[0].CurveRadius : pts[static_cast<std::size_t>(n - 1)].CurveRadius;

  // 2. Smoothing: twice the harmonic mean of the computed radius, once the
  // weighted mean of the stored one.
  const int end = closed ? n : n + 1;
  SmoothRadii(pts, &TrackPoint::CurveRadius, at, 0, end, 0, 0, true);
  SmoothRadii(pts, &TrackPoint::CurveRadius, at, 0, end, 0, 0, true);
  SmoothRadii(pts, &TrackPoint::StoredRadius, at, 0, end, 0.25f, 0.5f, false);

  // 3. Apexes of curves (up to 350 m) and of sharp curves (up to 100 m).
  for (TrackPoint& p : pts) {
    p.NextCurveApex = 0;
    p.NextSharpApex = 0;
    p.CurveKind = 0;
  }
  std::vector<int> curveApexes, sharpApexes;
  const int apexFirst = closed ? 0 : 3;
  const int apexEnd = closed ? n : n - 4;  // open: up to count - 5
  for (int i = apexFirst; i < apexEnd; ++i) {
    if (IsApex(pts, at, i, 350.0f)) curveApexes.push_back(i);
    if (IsApex(pts, at, i, 100.0f)) sharpApexes.push_back(i);
  }
  FillNextApex(pts, at, curveApexes, &TrackPoint::NextCurveApex);
  FillNextApex(pts, at, sharpApexes, &TrackPoint::NextSharpApex);

  // 4. Curve kinds from the next curve apex (a field of 0 names point 0
  // only when that is an apex itself).
  const bool apexAtZero = !curveApexes.empty() && curveApexes.front() == 0;
  for (int i = 0; i < static_cast<int>(pts.size()); ++i) {
    TrackPoint& p = pts[static_cast<std::size_t>(i)];
    const int a = p.NextCurveApex;
    if (a < 0 || a >= static_cast<int>(pts.size()) || (a == 0 && !apexAtZero)) continue;
    const TrackPoint& apex = pts[static_cast<std::size_t>(a)];
    const float r = apex.CurveRadius;
    if (r == 0.0f) continue;
    const int b = pts[static_cast<std::size_t>(at(a + 1))].NextCurveApex;
    const float rb = b == 0 && !apexAtZero ? 0.0f : pts[static_cast<std::size_t>(b)].CurveRadius;
    const float gap = (pts[static_cast<std::size_t>(b)].LineDistance - apex.LineDistance) * 0.1f;
    if ((r > 0) != (rb > 0) && rb != 0.0f && std::fabs(r) < 100.0f && std::fabs(rb) < 100.0f && gap > 0.0f &&
        gap < std::min(1.5f * std::fabs(r), 40.0f)) {
      p.CurveKind = static_cast<std::int16_t>(r > 0 ? 5 : -5);
      continue;
    }
    float radius = r;
    const float s = apex.StoredRadius;
    if (s != 0.0f) {
      const float sum = 1.0f / r + 1.0f / s;
      if (sum != 0.0f) radius = 2.0f / sum;
    }
    const float severity = std::floor(0.160256f * std::sqrt(std::fabs(radius)) + 0.25f);
    const int steps = severity >= 2.0f ? 2 : static_cast<int>(severity);
    const int kind = 3 - steps;
    p.CurveKind = static_cast<std::int16_t>(s <= 0.0f ? -kind : kind);
  }

  // 5. Section markers: a run of equal markers keeps its value on its first
  // 17 points only.
  if (!testCentre) {
    int run = 0;
    std::uint16_t previous = 0;
    for (std::size_t k = 0; k < pts.size(); ++k) {
      const std::uint16_t marker = pts[k].SectionMarker;
      run = k > 0 && marker == previous ? run + 1 : 1;
      previous = marker;
      if (run > 17) pts[k].SectionMarker = 0;
    }
  }
}
