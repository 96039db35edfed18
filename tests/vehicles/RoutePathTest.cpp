// The route path: which track points it takes (wrapped for any track
// length), how high it flies, the camera at the end with its fade, the
// cases that build no path, and tracks of coincident points.
#include "../world/TrackFixtures.h"

#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "vehicles/RoutePath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace trackfixtures;

class RoutePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RaceSetup = RaceSetupRecord{};
    RaceType = kRaceTypeRace;
    SplitFakePCMode = 0;
    RouteSkipSetting = 0;
  }
  void TearDown() override {
    ClearRoutePath();
    FreeTracks();
    RaceSetup = RaceSetupRecord{};
    RaceType = 0;
    SplitFakePCMode = 0;
  }
};

TEST_F(RoutePathTest, TakesPointsAheadOfThePlayerWrapped) {
  Install(Straight(31), true);  // 30 usable points, 40 units apart
  BuildRoutePathFrom(20);
  ASSERT_EQ(RoutePath.State, 1);
  ASSERT_EQ(RoutePath.PointCount, 20);
  // Point 0: track point 13 (20 + 23 wrapped), raised by (3.2^2 x 0.08 + 0.25) x 100.
  EXPECT_NEAR(RoutePath.Points[0].Position.x, 0.0f, 1e-4f);
  EXPECT_NEAR(RoutePath.Points[0].Position.z, 13 * 40.0f, 1e-3f);
  EXPECT_NEAR(RoutePath.Points[0].Position.y, 106.92f, 1e-3f);
  EXPECT_NEAR(RoutePath.Points[0].Pitch, std::asin(106.92f * 0.002f), 1e-5f);
  // Point 1: the mean of track points 12 and 13 (the path runs backwards
  // from the look-ahead towards the player).
  EXPECT_NEAR(RoutePath.Points[1].Position.z, 12.5f * 40.0f, 1e-3f);
  // Point k takes track point 43 - k wrapped (point 19: -6, that is 24),
  // each the mean of itself and the two smoothed points before it.
  float z[20];
  for (int k = 0; k < 20; ++k) {
    z[k] = ((43 - k) % 30 + 30) % 30 * 40.0f;
    if (k == 1) z[k] = (z[k] + z[0]) / 2;
    if (k >= 2) z[k] = (z[k] + z[k - 1] + z[k - 2]) / 3;
    EXPECT_NEAR(RoutePath.Points[k].Position.z, z[k], 1e-2f) << k;
  }
  float total = 0;
  for (int k = 0; k < 20; ++k) total += RoutePath.Points[k].Length;
  EXPECT_NEAR(RoutePath.TotalLength, total, 1e-2f);
}

TEST_F(RoutePathTest, BoundedRoadKeepsTheCameraLow) {
  std::vector<TrackPoint> pts = Straight(31);
  for (TrackPoint& p : pts) p.Bounded = 1;
  Install(pts, true);
  BuildRoutePathFrom(0);
  ASSERT_EQ(RoutePath.State, 1);
  for (int k = 0; k < 20; ++k) EXPECT_NEAR(RoutePath.Points[k].Position.y, 35.0f, 1e-3f) << k;
}

TEST_F(RoutePathTest, ShortTracksWrapAsOftenAsNeeded) {
  struct Case {
    int Records;
    bool Closed;
    bool StartFlag;
  };
  const Case cases[] = {{2, true, false}, {3, false, true}, {4, true, true}, {6, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Records);
    Install(Straight(c.Records), c.Closed);
    RaceSetup.RouteStart = c.StartFlag ? 1 : 0;  // 17 more points ahead
    BuildRoutePathFrom(1000);
    ASSERT_EQ(RoutePath.State, 1);
    for (int k = 0; k < 20; ++k) {
      const float z = RoutePath.Points[k].Position.z;
      EXPECT_GE(z, 0.0f);
      EXPECT_LE(z, 40.0f * Tracks.PointCount);
    }
  }
}

TEST_F(RoutePathTest, CoincidentPointsFlyWithoutDividingByZero) {
  Install(Straight(12, 0.0f), false);
  BuildRoutePathFrom(3);
  ASSERT_EQ(RoutePath.State, 1);
  Camera camera;
  float fade = 0;
  for (int k = 0; k < 5; ++k) AdvanceRoutePath(fade, camera, 0.1f);
  EXPECT_TRUE(std::isfinite(camera.Position.x) && std::isfinite(camera.Position.y) && std::isfinite(camera.Position.z));
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(camera.Orientation.Column(c).Length()));
  EXPECT_TRUE(std::isfinite(fade));
}

TEST_F(RoutePathTest, CameraStopsAtTheEndAndFadesOneSecondBefore) {
  Install(Straight(61), true);
  BuildRoutePathFrom(10);
  ASSERT_EQ(RoutePath.State, 1);
  const float total = RoutePath.TotalLength;
  Camera camera;
  float fade = 0;
  // Up to 1.5 s before the end: no fade yet.
  const float seconds = total / kRoutePathSpeed;
  float t = 0;
  while (t + 0.05f < seconds - 1.5f) {
    AdvanceRoutePath(fade, camera, 0.05f);
    t += 0.05f;
  }
  EXPECT_EQ(fade, 0.0f);
  EXPECT_NEAR(camera.NearDistance, 0.9f, 1e-6f);
  EXPECT_NEAR(camera.ViewWidth, 2.0f, 1e-6f);
  // Less than a second left: the fade takes twice the seconds left.
  while (t < seconds - 0.8f) {
    AdvanceRoutePath(fade, camera, 0.05f);
    t += 0.05f;
  }
  EXPECT_GT(fade, 1.5f);
  EXPECT_LT(fade, 2.0f);
  // Past the end the camera stands still at the last segment.
  for (int k = 0; k < 40; ++k) AdvanceRoutePath(fade, camera, 0.05f);
  const Triple end = camera.Position;
  AdvanceRoutePath(fade, camera, 1.0f);
  EXPECT_EQ(camera.Position, end);
  EXPECT_EQ(RoutePath.Segment, 19);
  const RoutePathPoint& last = RoutePath.Points[19];
  EXPECT_LT((end - (last.Position + last.ToNext)).Length(), 1e-2f);
}

TEST_F(RoutePathTest, NoPathWhenNoneIsToBeFlown) {
  Install(Straight(31), true);
  struct Case {
    const char* Name;
    void (*Set)();
  };
  const Case cases[] = {
      {"waypoint race 3", [] { RaceType = kRaceTypeWaypointCourse; }},
      {"waypoint race 4", [] { RaceType = kRaceTypeWaypoint; }},
      {"free ride", [] { RaceType = kRaceTypeFreeRide; }},
      {"split-screen fake PC", [] { SplitFakePCMode = 1; }},
      {"stop flag", [] { RaceSetup.RouteStop = 1; }},
      {"option", [] { RouteSkipSetting = 1; }},
      {"no track", [] { FreeTracks(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Install(Straight(31), true);
    c.Set();
    BuildRoutePathFrom(0);
    EXPECT_EQ(RoutePath.State, 0);
    EXPECT_EQ(RoutePath.Points, nullptr);
  }
  // The stop flag also ends a path in flight.
  SetUp();
  Install(Straight(31), true);
  BuildRoutePathFrom(0);
  ASSERT_EQ(RoutePath.State, 1);
  RaceSetup.RouteStop = 1;
  Camera camera;
  float fade = 0;
  AdvanceRoutePath(fade, camera, 0.1f);
  EXPECT_EQ(RoutePath.State, 0);
  EXPECT_EQ(RoutePath.Points, nullptr);
}

}  // namespace
