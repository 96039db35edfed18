// TrackQuery on small tracks: a straight, a circle (the wrap over point 0),
// a U-turn where only the 64-point search finds the other leg, coincident
// points, the on-road flag and the racing line's frame.
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace trackfixtures;

class TrackQueryTest : public ::testing::Test {
 protected:
  // The queries read the global track state, so it is released after each test and no track
  // carries over to the next.
  void TearDown() override { FreeTracks(); }
};

TEST_F(TrackQueryTest, StraightTrackWalksAndInterpolates) {
  Install(Straight(10), false);  // count 8: points 0..7 usable
  struct Case {
    const char* Name;
    int StartIndex;
    Triple At;
    int Index;
    float Fraction, Lateral, Distance;
  };
  // The walk stops at the usable ends, but the fraction goes on beyond 0..1: z = 400 from point 7
  // at 280 gives 120 / 40 = 3, and z = -20 gives -0.5. Start indices outside the points must be
  // brought into range before they are used to read one.
  const Case cases[] = {
      {"between points", 0, {5, 0, 100}, 2, 0.5f, 5, 100},
      {"on a point", 0, {-3, 0, 0}, 0, 0, -3, 0},
      {"before the start stops at 0", 3, {0, 0, -20}, 0, -0.5f, 0, -20},
      {"past the end stops at count - 1", 0, {0, 0, 400}, 7, 3.0f, 0, 400},
      {"walks back", 7, {1, 0, 50}, 1, 0.25f, 1, 50},
      {"a stale index outside the points", 999, {0, 0, 130}, 3, 0.25f, 0, 130},
      {"a negative stale index", -40, {0, 0, 130}, 3, 0.25f, 0, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TrackPosition pos;
    pos.PointIndex = c.StartIndex;
    TrackQuery(pos, c.At.x, c.At.y, c.At.z);
    EXPECT_EQ(pos.PointIndex, c.Index);
    EXPECT_NEAR(pos.Fraction, c.Fraction, 1e-4f);
    EXPECT_NEAR(pos.LateralOffset, c.Lateral, 1e-3f);
    EXPECT_NEAR(pos.LineDistance, c.Distance, 1e-3f);
    // Limits are stored in tenths of a unit, so -500 in the record is -50 here.
    EXPECT_NEAR(pos.LeftLimit, -50.0f, 1e-4f);
    EXPECT_NEAR(pos.RightLimit, 50.0f, 1e-4f);
  }
}

TEST_F(TrackQueryTest, ClosedCircleWrapsOverPointZero) {
  const int n = 64;
  const float r = 1000.0f;
  Install(Circle(n, r, true), true);
  ASSERT_EQ(Tracks.PointCount, n);
  auto onCircle = [&](float angle, float radius) { return Triple(radius * std::cos(angle), 0, radius * std::sin(angle)); };
  const float step = 2 * 3.14159265f / n;
  TrackPosition pos;
  pos.PointIndex = n - 3;
  // Half-way between the last point and point 0, 20 units outside.
  Triple at = onCircle(-0.5f * step, r + 20);
  TrackQuery(pos, at.x, at.y, at.z);
  // The last segment runs from point 63 to the closing record, which repeats point 0, so the index
  // stays 63 until point 0 is passed.
  EXPECT_EQ(pos.PointIndex, n - 1);
  EXPECT_NEAR(pos.Fraction, 0.5f, 0.02f);
  // The chord between two points lies up to 1.2 units inside the circle, so the offset cannot be
  // expected to be exactly 20.
  EXPECT_NEAR(pos.LateralOffset, 20.0f, 2.0f);
  EXPECT_NEAR(pos.LineDistance, Tracks.LineLength - 0.5f * r * step, 1.0f);
  // On past point 0: the walk wraps to the start of the lap.
  at = onCircle(1.5f * step, r);
  // The same position is used again, so the walk really starts at point 63 and crosses the seam;
  // the distance drops from about 6234 to about 147.
  TrackQuery(pos, at.x, at.y, at.z);
  EXPECT_EQ(pos.PointIndex, 1);
  EXPECT_NEAR(pos.Fraction, 0.5f, 0.02f);
  EXPECT_NEAR(pos.LineDistance, 1.5f * r * step, 1.0f);
  // And backwards over point 0 again.
  at = onCircle(-2.5f * step, r);
  TrackQuery(pos, at.x, at.y, at.z);
  EXPECT_EQ(pos.PointIndex, n - 3);
}

// Up along x = 0, round a U-turn and back down along x = 200.
std::vector<TrackPoint> UTurn() {
  // Records 0 to 10 go up, 11 is the turn and 12 to 22 come back down. The distances around the
  // turn are plain round values, 400, 500 and 600, not the true 116.6 units between those points.
  std::vector<TrackPoint> pts = Straight(11);
  TrackPoint turn;
  turn.Position = Triple(100, 0, 460);
  Matrix3 m;
  LookAtMatrix3(m, 1, 0, 0);
  turn.Orientation = m;
  turn.LineDistance = turn.RoadDistance = 500;
  pts.push_back(turn);
  LookAtMatrix3(m, 0, 0, -1);
  for (int j = 0; j <= 10; ++j) {
    TrackPoint p;
    p.Position = Triple(200, 0, 400.0f - 40.0f * j);
    p.Orientation = m;
    p.LineDistance = p.RoadDistance = 600.0f + 40.0f * j;
    pts.push_back(p);
  }
  return pts;
}

TEST_F(TrackQueryTest, FarOffTheLineSearchesTheNearestOf64Points) {
  Install(UTurn(), false);
  const Triple car(200, 0, 200);  // on the way back, at record 17
  struct Case {
    const char* Name;
    float LastLateral;
    int Index;
    float Lateral;
  };
  // The offset left from the last query decides whether the search runs. Point 5 lies at z = 200,
  // level with the car, so the walk alone has no reason to move and reports 200 units to the side.
  // An old offset of 120 starts the search, which finds record 17 right at the car.
  const Case cases[] = {
      {"near the line: only the walk, which stays on the first leg", 0.0f, 5, 200.0f},
      {"12 m off after a reset: the search finds the other leg", 120.0f, 17, 0.0f},
      {"the same to the left", -120.0f, 17, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TrackPosition pos;
    pos.PointIndex = 5;
    pos.LateralOffset = c.LastLateral;
    TrackQuery(pos, car.x, car.y, car.z);
    EXPECT_EQ(pos.PointIndex, c.Index);
    EXPECT_NEAR(std::fabs(pos.LateralOffset), c.Lateral, 1e-3f);
  }
}

TEST_F(TrackQueryTest, SearchWindowWrapsOnClosedTracks) {
  Install(Circle(200, 2000, true), true);
  // A place 190.2 steps round the circle, 0.2 past point 190. The car is put at radius 2150, hence
  // the offset of 150, and the old offset of 300 makes the search run.
  const float a = 2 * 3.14159265f * 190.2f / 200;
  TrackPosition pos;
  pos.PointIndex = 5;  // the window 173..36 reaches over point 0
  pos.LateralOffset = 300;
  TrackQuery(pos, 2150 * std::cos(a), 0, 2150 * std::sin(a));
  EXPECT_EQ(pos.PointIndex, 190);
  EXPECT_NEAR(pos.LateralOffset, 150.0f, 1.0f);
}

TEST_F(TrackQueryTest, NoTrackLeavesThePositionAlone) {
  FreeTracks();
  TrackPosition pos;
  pos.PointIndex = 17;
  pos.LineDistance = 123;
  pos.LateralOffset = 4;
  TrackQuery(pos, 1, 2, 3);
  EXPECT_EQ(pos.PointIndex, 17);
  EXPECT_EQ(pos.LineDistance, 123);
  EXPECT_EQ(pos.LateralOffset, 4);
}

TEST_F(TrackQueryTest, CoincidentPointsGiveFiniteResults) {
  // With all points in one place each segment has length zero, so a division by it would give NaN
  // or infinity. The fraction must be 0 instead, and the index must stay among the usable points,
  // 5 closed or 4 open.
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    Install(Straight(6, 0.0f), closed);
    TrackPosition pos;
    pos.LateralOffset = 500;  // the search runs too
    TrackQuery(pos, 3, 0, 7);
    EXPECT_EQ(pos.Fraction, 0.0f);
    EXPECT_TRUE(std::isfinite(pos.LateralOffset));
    EXPECT_TRUE(std::isfinite(pos.LineDistance));
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(pos.RacingLineFrame.Column(c).Length()));
    EXPECT_GE(pos.PointIndex, 0);
    EXPECT_LT(pos.PointIndex, Tracks.PointCount);
  }
}

TEST_F(TrackQueryTest, OnRoadOnlyWithinBoundedLimits) {
  struct Case {
    const char* Name;
    std::uint16_t Bounded;
    Triple At;
    bool OnRoad;
  };
  // Limits +-50 units; 25 units of grace each side; 20 below to 40 above the line.
  const Case cases[] = {
      {"middle", 1, {0, 0, 100}, true},
      {"in the grace right", 1, {74, 0, 100}, true},
      {"beyond the grace right", 1, {76, 0, 100}, false},
      {"beyond the grace left", 1, {-76, 0, 100}, false},
      {"too high", 1, {0, 41, 100}, false},
      {"a little below", 1, {0, -19, 100}, true},
      {"too far below", 1, {0, -21, 100}, false},
      {"unbounded point", 0, {0, 0, 100}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TrackPoint> pts = Straight(10);
    // All points get the same flag, so the result does not depend on which one the query picks.
    // The last case shows that without it even the middle of the road is not on-road.
    for (TrackPoint& p : pts) p.Bounded = c.Bounded;
    Install(pts, false);
    TrackPosition pos;
    TrackQuery(pos, c.At.x, c.At.y, c.At.z);
    EXPECT_EQ(pos.OnRoad != 0, c.OnRoad);
  }
}

TEST_F(TrackQueryTest, RacingLineFrameFollowsTheOffsets) {
  std::vector<TrackPoint> pts = Straight(12);
  // The line moves 10 units sideways for each 40 forward, so its direction is (10, 0, 40) and
  // differs from the track's own axis.
  for (std::size_t i = 0; i < pts.size(); ++i) pts[i].RacingLineOffset = 10.0f * static_cast<float>(i);
  Install(pts, false);
  TrackPosition pos;
  TrackQuery(pos, 0, 0, 170);  // point 4, fraction 0.25
  // 40 at point 4 plus a quarter of the 10 to the next. The car is on the centre line, so its
  // deviation is 0 - 42.5.
  EXPECT_NEAR(pos.RacingLineOffset, 42.5f, 1e-3f);
  EXPECT_NEAR(pos.RacingLineDeviation, -42.5f, 1e-3f);
  const Triple expected = Triple(10, 0, 40).Normalized();
  const Matrix3& f = pos.RacingLineFrame;
  EXPECT_NEAR((f.Column(2) - expected).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR((f.Column(1) - Triple(0, 1, 0)).Length(), 0.0f, 1e-4f);
  // The side axis has to turn along with the forward axis: keeping the track's +x would leave the
  // two no longer at right angles.
  EXPECT_NEAR(f.Column(0).Dot(f.Column(2)), 0.0f, 1e-5f);
  EXPECT_NEAR(f.Column(0).Length(), 1.0f, 1e-4f);
}

}  // namespace
