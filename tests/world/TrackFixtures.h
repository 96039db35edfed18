// Small tracks made in memory: a straight along +z and a circle, with the
// track state installed as the loader leaves it.
#pragma once
#include "world/TrackFiles.h"
#include "world/Tracks.h"

#include <cmath>
#include <vector>

namespace trackfixtures {

// Records along +z, `spacing` apart, lateral +x, up +y.
inline std::vector<TrackPoint> Straight(int records, float spacing = 40.0f) {
  std::vector<TrackPoint> pts(static_cast<std::size_t>(records));
  for (int i = 0; i < records; ++i) {
    TrackPoint& p = pts[static_cast<std::size_t>(i)];
    p.Position = Triple(0, 0, i * spacing);
    p.LineDistance = p.RoadDistance = i * spacing;
    p.LeftLimit = -500;
    p.RightLimit = 500;
  }
  return pts;
}

// Records on a circle of the radius (units) about the origin, driven
// anticlockwise seen from above (a left-hand bend: the lateral axis points
// out). A closed circle repeats point 0 as its last record.
inline std::vector<TrackPoint> Circle(int points, float radius, bool closingRecord) {
  std::vector<TrackPoint> pts;
  const float step = 2.0f * 3.14159265f / points;
  for (int i = 0; i <= points; ++i) {
    if (i == points && !closingRecord) break;
    const float a = i * step;
    TrackPoint p;
    p.Position = Triple(radius * std::cos(a), 0, radius * std::sin(a));
    p.Orientation.SetColumn(0, Triple(std::cos(a), 0, std::sin(a)));
    p.Orientation.SetColumn(1, Triple(0, 1, 0));
    p.Orientation.SetColumn(2, Triple(-std::sin(a), 0, std::cos(a)));
    p.LineDistance = p.RoadDistance = radius * step * i;
    p.LeftLimit = -500;
    p.RightLimit = 500;
    pts.push_back(p);
  }
  return pts;
}

// The track state as LoadTrackFiles leaves it for these records.
inline void Install(std::vector<TrackPoint> pts, bool closed) {
  Tracks = TrackState{};
  Tracks.Closed = closed;
  Tracks.PointCount = static_cast<int>(pts.size()) - (closed ? 1 : 2);
  Tracks.Points = std::move(pts);
  Tracks.LineLength = Tracks.Points[static_cast<std::size_t>(Tracks.PointCount)].LineDistance;
  Tracks.RoadLength = Tracks.Points[static_cast<std::size_t>(Tracks.PointCount)].RoadDistance;
}

}  // namespace trackfixtures
