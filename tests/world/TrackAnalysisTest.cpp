// The curve analysis: CurveRadius on arcs of known circles, the curve kinds
// and apexes of a bend of known radius, and the section markers.
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace trackfixtures;

TEST(CurveRadius, ArcsOfKnownCircles) {
  struct Case {
    float Radius;  // units
    float Angle;   // radians between B and A or C
    float Side;    // +1: the centre lies along the frame's lateral axis
    float Lift;    // C raised along the frame's up axis
  };
  const Case cases[] = {
      {100, 0.3f, 1, 0},  {500, 0.05f, 1, 0}, {2000, 0.02f, 1, 0},
      {800, 0.1f, -1, 0}, {300, 0.2f, 1, 50}, {300, 0.2f, -1, -30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Radius * c.Side);
    const Triple centre(c.Side * c.Radius, 0, 0);
    const Triple b(0, 0, 0);
    const Triple a = centre + Triple(-c.Side * c.Radius * std::cos(c.Angle), 0, -c.Radius * std::sin(c.Angle));
    const Triple cc = centre + Triple(-c.Side * c.Radius * std::cos(c.Angle), c.Lift, c.Radius * std::sin(c.Angle));
    Matrix3 frame;
    LookAtMatrix3(frame, 0, 0, 1);
    EXPECT_NEAR(CurveRadius(a, b, cc, frame), c.Side * c.Radius * 0.1f, c.Radius * 0.1f * 1e-3f);
  }
  Matrix3 frame;
  EXPECT_EQ(CurveRadius(Triple(0, 0, -10), Triple(0, 0, 0), Triple(0, 0, 10), frame), 0.0f);
  EXPECT_EQ(CurveRadius(Triple(0, 0, 0), Triple(0, 0, 0), Triple(0, 0, 0), frame), 0.0f);
}

// An open track through a bend shaped like x = side * z^2 / (2 R): radius R
// at its vertex (point 70), growing away from it.
std::vector<TrackPoint> Bend(float radiusUnits, float side) {
  std::vector<TrackPoint> pts;
  for (int i = 0; i < 143; ++i) {
    const float z = (i - 70) * 10.0f;
    TrackPoint p;
    p.Position = Triple(side * z * z / (2 * radiusUnits), 0, z);
    Matrix3 m;
    LookAtMatrix3(m, side * z / radiusUnits, 0, 1);
    p.Orientation = m;
    if (i > 0) p.LineDistance = pts.back().LineDistance + (p.Position - pts.back().Position).Length();
    p.RoadDistance = p.LineDistance;
    pts.push_back(p);
  }
  return pts;
}

TEST(TrackCurves, KindsAndApexesOfABend) {
  struct Case {
    float Radius;  // metres at the vertex
    float Side;
    float Stored;  // stored radius of every point, metres
    int Kind;
    bool Sharp;
  };
  const Case cases[] = {
      {20, 1, 20, 3, true},    {60, 1, 60, 2, true},   {200, 1, 200, 1, false},
      {60, 1, 0, -2, true},    {20, -1, -20, -3, true}, {60, -1, -60, -2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Radius * c.Side);
    std::vector<TrackPoint> pts = Bend(c.Radius * 10.0f, c.Side);
    for (TrackPoint& p : pts) p.StoredRadius = c.Stored;
    Install(pts, false);
    AnalyseTrackCurves(false);
    const TrackPoint& vertex = Tracks.Points[70];
    EXPECT_NEAR(vertex.CurveRadius, c.Side * c.Radius, c.Radius * 0.02f);
    // Every point before the vertex looks ahead to it; none after it has an apex ahead.
    for (int i : {3, 40, 69, 70}) {
      EXPECT_EQ(Tracks.Points[static_cast<std::size_t>(i)].NextCurveApex, 70) << i;
      EXPECT_EQ(Tracks.Points[static_cast<std::size_t>(i)].CurveKind, c.Kind) << i;
      EXPECT_EQ(Tracks.Points[static_cast<std::size_t>(i)].NextSharpApex, c.Sharp ? 70 : 0) << i;
    }
    for (int i : {71, 100, 140}) {
      EXPECT_EQ(Tracks.Points[static_cast<std::size_t>(i)].NextCurveApex, 0) << i;
      EXPECT_EQ(Tracks.Points[static_cast<std::size_t>(i)].CurveKind, 0) << i;
    }
  }
  FreeTracks();
}

TEST(TrackCurves, StraightTrackHasNoCurves) {
  Install(Straight(50), false);
  AnalyseTrackCurves(false);
  for (const TrackPoint& p : Tracks.Points) {
    EXPECT_EQ(p.CurveRadius, 0.0f);
    EXPECT_EQ(p.NextCurveApex, 0);
    EXPECT_EQ(p.CurveKind, 0);
  }
  FreeTracks();
}

TEST(TrackCurves, SectionMarkersKeepTheirFirst17Points) {
  for (bool testCentre : {false, true}) {
    SCOPED_TRACE(testCentre);
    std::vector<TrackPoint> pts = Straight(60);
    for (int i = 5; i < 35; ++i) pts[static_cast<std::size_t>(i)].SectionMarker = 4;
    for (int i = 35; i < 40; ++i) pts[static_cast<std::size_t>(i)].SectionMarker = 6;
    Install(pts, true);
    AnalyseTrackCurves(testCentre);
    for (int i = 0; i < 60; ++i) {
      int expected = i >= 5 && i < 35 ? 4 : (i >= 35 && i < 40 ? 6 : 0);
      if (!testCentre && i >= 22 && i < 35) expected = 0;
      EXPECT_EQ(Tracks.Points[static_cast<std::size_t>(i)].SectionMarker, expected) << i;
    }
  }
  FreeTracks();
}

}  // namespace
