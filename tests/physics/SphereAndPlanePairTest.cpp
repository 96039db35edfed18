/*
 * Runs the narrow-phase tests of balls, planes and convex shapes one pair at a time, with no time
 * step. Most tests walk a table: each row places two shapes, calls one collide function with a
 * fresh contact world, and compares the contact count and then the first contact with values
 * worked out by hand. Two conventions run through all the expectations: the normal points from
 * BodyA to BodyB, and depth is negative when shapes overlap, already including the 0.005 contact
 * skin.
 */
#include "PhysicsTestScene.h"

#include <gtest/gtest.h>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace sphere_and_plane_pair_test {

namespace {

using namespace physics_test;

// Tolerance for normals, depths and points, well below the 0.005 skin, so a skin left out of a
// depth would still show.
constexpr float kEps = 1e-4f;

struct BallBallCase {
  const char* name;
  // The expected depth is distance - (r1 + r2) - 0.005, so 0.9 between two 0.5 balls gives -0.105.
  // A result of exactly zero still counts as a contact.
  float r1, r2, distance;
  int contacts;
  float depth;
  // Metres from the first centre towards the second. The contact point splits the centre line in
  // the ratio of the radii: 0.2 and 0.6 at distance 0.7 give 0.7 * 0.2 / 0.8 = 0.175.
  float pointFromFirst;
  bool alongX;  // exact float sums need an axis direction from the origin
};

TEST(SphereAndPlanePairs, BallAgainstBall) {
  const BallBallCase cases[] = {
      {"overlapping", 0.5f, 0.5f, 0.9f, 1, -0.105f, 0.45f, false},
      {"exactly skin apart", 0.5f, 0.5f, 1.005f, 1, 0.0f, 0.5025f, true},
      {"just beyond the skin", 0.5f, 0.5f, 1.0052f, 0, 0, 0, true},
      {"unequal radii", 0.2f, 0.6f, 0.7f, 1, -0.105f, 0.175f, false},
      {"deep, clamped to 1 m", 2.0f, 2.0f, 0.5f, 1, -1.0f, 0.25f, false},
  };
  for (const BallBallCase& c : cases) {
    // A new world per row keeps ContactCount and Contacts[0] free of contacts from earlier rows.
    SceneWorld w;
    Ball b1, b2;
    b1.Radius = c.r1;
    b2.Radius = c.r2;
    RigidBody body1, body2;
    // (1, 2, 2) has length 3, so the division makes a unit vector and the distance column stays in
    // metres.
    const Triple dir = c.alongX ? Triple(1, 0, 0) : Triple(1, 2, 2) / 3.0f;
    const Triple first = c.alongX ? Triple() : Triple(1, 1, 1);
    ShapeInstance i1 = Place(b1, &body1, first);
    ShapeInstance i2 = Place(b2, &body2, first + dir * c.distance);
    EXPECT_EQ(CollideBallBall(i1, i2, w.world), c.contacts > 0) << c.name;
    ASSERT_EQ(w.world.ContactCount, c.contacts) << c.name;
    if (c.contacts == 0) continue;
    const PhysicsContact& k = w.world.Contacts[0];
    EXPECT_NEAR((k.Normal - dir).Length(), 0.0f, kEps) << c.name;
    EXPECT_NEAR(k.Depth, c.depth, kEps) << c.name;
    EXPECT_NEAR((k.Point - (first + dir * c.pointFromFirst)).Length(), 0.0f, kEps) << c.name;
    EXPECT_EQ(k.BodyA, &body1);
    EXPECT_EQ(k.BodyB, &body2);
    EXPECT_EQ(k.Kind, kKindBallBall);
  }
}

struct BallPlaneCase {
  const char* name;
  // Measured along the plane's normal. Depth is height - 0.505, limited to -1: at -5 the raw value
  // would be -5.505, and a ball behind the plane still collides.
  float height;  // of the centre above the plane
  int contacts;
  float depth;
};

TEST(SphereAndPlanePairs, BallAgainstTiltedPlane) {
  const BallPlaneCase cases[] = {
      {"resting", 0.5f, 1, -0.005f},
      {"within the skin", 0.504f, 1, -0.001f},
      {"above", 0.506f, 0, 0},
      {"sunk", 0.2f, 1, -0.305f},
      {"far behind", -5.0f, 1, -1.0f},
  };
  const Triple turn(0.3f, 0.0f, 0.2f);
  for (const BallPlaneCase& c : cases) {
    SceneWorld w;
    Plane plane;
    Ball ball;
    ball.Radius = 0.5f;
    RigidBody body;
    ShapeInstance p = Place(plane, nullptr, Triple(2, -1, 3), turn);
    // The plane's normal is its local Y axis, so the ball has to be raised along this row of the
    // rotation, not along world Y.
    const Triple n = p.Rotation.Row(1);
    ShapeInstance b = Place(ball, &body, Triple(2, -1, 3) + n * c.height);
    EXPECT_EQ(CollideBallPlane(p, b, w.world), c.contacts > 0) << c.name;
    ASSERT_EQ(w.world.ContactCount, c.contacts) << c.name;
    if (c.contacts == 0) continue;
    const PhysicsContact& k = w.world.Contacts[0];
    EXPECT_NEAR((k.Normal + n).Length(), 0.0f, kEps) << c.name;  // from the ball into the plane
    EXPECT_NEAR(k.Depth, c.depth, kEps) << c.name;
    // The plane is passed first, yet the ball becomes BodyA; the null body given to the plane ends
    // up in BodyB.
    EXPECT_EQ(k.BodyB, nullptr);
    EXPECT_EQ(k.Kind, kKindBallPlane);
  }
  // Resting: the point lies on the plane.
  SceneWorld w;
  Plane plane;
  Ball ball;
  ball.Radius = 0.5f;
  CollideBallPlane(Place(plane, nullptr, Triple()), Place(ball, nullptr, Triple(0, 0.5f, 0)), w.world);
  ASSERT_EQ(w.world.ContactCount, 1);
  EXPECT_NEAR(w.world.Contacts[0].Point.y, 0.0f, kEps);
}

TEST(SphereAndPlanePairs, BoxOnPlaneGivesItsFourLowerCornersByIndex) {
  SceneWorld w;
  Plane plane;
  Convex box;
  BuildConvexBox(Triple(1, 1, 1), box);
  RigidBody body;
  EXPECT_TRUE(CollideConvexPlane(w.world, Place(box, &body, Triple(0, 0.5f, 0)), Place(plane, nullptr, Triple())));
  ASSERT_EQ(w.world.ContactCount, 4);
  // The lower vertices of the box builder are those with bit 1 clear.
  const int expected[4] = {0, 1, 4, 5};
  for (int i = 0; i < 4; ++i) {
    const PhysicsContact& k = w.world.Contacts[i];
    // The corner's vertex index is ORed into the pair kind, so each corner has its own value. The
    // loop also fixes the order of the contacts, by ascending index.
    EXPECT_EQ(k.Kind, kKindConvexPlane | expected[i]);
    EXPECT_NEAR(k.Depth, -ContactSkin, kEps);
    EXPECT_NEAR(k.Point.y, 0.0f, kEps);
    EXPECT_EQ(k.Normal, Triple(0, -1, 0));
    EXPECT_EQ(k.BodyA, &body);
  }
  // Lifted beyond the skin: nothing.
  SceneWorld w2;
  // The lower corners are now 0.01 above the plane, twice the skin.
  EXPECT_FALSE(CollideConvexPlane(w2.world, Place(box, &body, Triple(0, 0.51f, 0)), Place(plane, nullptr, Triple())));
  EXPECT_EQ(w2.world.ContactCount, 0);
}

struct BoxBallCase {
  const char* name;
  Triple centre;  // of the ball, box at the origin (unit cube)
  float radius;
  int contacts;
  Triple normal;
  float depth;
  Triple point;
};

TEST(SphereAndPlanePairs, BallAgainstBox) {
  // Distance from the ball centre at (0.7, 0.7) to the cube edge at (0.5, 0.5), 0.2 away on both
  // axes: about 0.283.
  const float d = std::sqrt(0.08f);
  // With the centre outside, the point lies midway between the box surface and the ball surface.
  // With the centre inside, the normal runs from the box centre to the ball centre, the point is
  // halfway between them, and the depth is minus the radius without the skin, limited to -1.
  // Coincident centres give no direction, hence the zero normal.
  const BoxBallCase cases[] = {
      {"on a face", Triple(0, 1.0f, 0), 0.5f, 1, Triple(0, 1, 0), -0.005f, Triple(0, 0.5f, 0)},
      {"beyond reach", Triple(0, 1.01f, 0), 0.5f, 0, Triple(), 0, Triple()},
      {"outside an edge", Triple(0.7f, 0.7f, 0), 0.3f, 1, Triple(0.70710678f, 0.70710678f, 0), d - 0.305f,
       Triple(0.7f, 0.7f, 0) - Triple(0.70710678f, 0.70710678f, 0) * ((d + 0.3f) * 0.5f)},
      {"centre inside", Triple(0, 0.2f, 0), 0.5f, 1, Triple(0, 1, 0), -0.5f, Triple(0, 0.1f, 0)},
      {"centre inside, large ball", Triple(0, 0.2f, 0), 1.5f, 1, Triple(0, 1, 0), -1.0f, Triple(0, 0.1f, 0)},
      {"at the very centre", Triple(0, 0, 0), 0.5f, 1, Triple(0, 0, 0), -0.5f, Triple(0, 0, 0)},
  };
  for (const BoxBallCase& c : cases) {
    SceneWorld w;
    Convex box;
    BuildConvexBox(Triple(1, 1, 1), box);
    Ball ball;
    ball.Radius = c.radius;
    RigidBody boxBody, ballBody;
    EXPECT_EQ(CollideConvexBall(Place(box, &boxBody, Triple()), w.world, Place(ball, &ballBody, c.centre)),
              c.contacts > 0)
        << c.name;
    ASSERT_EQ(w.world.ContactCount, c.contacts) << c.name;
    if (c.contacts == 0) continue;
    const PhysicsContact& k = w.world.Contacts[0];
    EXPECT_NEAR((k.Normal - c.normal).Length(), 0.0f, kEps) << c.name;
    EXPECT_NEAR(k.Depth, c.depth, kEps) << c.name;
    EXPECT_NEAR((k.Point - c.point).Length(), 0.0f, kEps) << c.name;
    EXPECT_EQ(k.Kind, kKindBoxBall) << c.name;
    EXPECT_EQ(k.BodyA, &boxBody);
    EXPECT_EQ(k.BodyB, &ballBody);
  }
}

// The unit cube as a general hull (no box flag), for the face, edge and
// vertex regions of the general sphere test.
void BuildMeshCube(Convex& hull) {
  Triple v[8];
  for (int i = 0; i < 8; ++i) v[i] = Triple(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
  // Each face is its corner count followed by that many vertex indices, six times five making the
  // 30 entries passed below. The corners run counter-clockwise seen from outside, so the
  // right-hand rule gives outward normals; keep that order when editing.
  const std::uint16_t faces[] = {4, 0, 4, 6, 2, 4, 1, 3, 7, 5, 4, 0, 1, 5, 4, 4, 2, 6, 7, 3, 4, 0, 2, 3, 1, 4, 4, 5, 7, 6};
  ASSERT_TRUE(BuildConvexFromMesh(v, faces, 30, 8, 6, true, false, 1.0f, hull));
  // A hull flagged as a box would not exercise the general test; the kKindConvexBall check in the
  // table test relies on this too.
  ASSERT_FALSE(hull.IsBox);
}

struct HullBallCase {
  const char* name;
  Triple centre;
  float radius;
  int contacts;
  Triple normal;
  Triple point;
  float depth;
};

TEST(SphereAndPlanePairs, BallAgainstGeneralHullFindsFaceEdgeOrCorner) {
  const float edge = std::sqrt(0.08f);
  const float corner = std::sqrt(0.12f);
  const float k3 = 1.0f / std::sqrt(3.0f);
  // Here the point is the nearest one on the hull itself, not a midpoint. The last row is 0.2 from
  // three face planes, within the reach of 0.305, but 0.346 from the corner, so checking face
  // planes alone would report a false contact.
  const HullBallCase cases[] = {
      {"face", Triple(0, 0.9f, 0.1f), 0.5f, 1, Triple(0, 1, 0), Triple(0, 0.5f, 0.1f), 0.4f - 0.505f},
      {"separated by a face", Triple(0, 1.1f, 0), 0.5f, 0, Triple(), Triple(), 0},
      {"edge", Triple(0.7f, 0.7f, 0.1f), 0.3f, 1, Triple(0.70710678f, 0.70710678f, 0), Triple(0.5f, 0.5f, 0.1f),
       edge - 0.305f},
      {"corner", Triple(0.7f, 0.7f, 0.7f), 0.4f, 1, Triple(k3, k3, k3), Triple(0.5f, 0.5f, 0.5f), corner - 0.405f},
      {"out of reach of the corner", Triple(0.7f, 0.7f, 0.7f), 0.3f, 0, Triple(), Triple(), 0},
  };
  Convex hull;
  BuildMeshCube(hull);
  for (const HullBallCase& c : cases) {
    SceneWorld w;
    Ball ball;
    ball.Radius = c.radius;
    RigidBody hullBody, ballBody;
    // Placing the hull away from the origin shows that contact points come back in world space,
    // not relative to the hull.
    const Triple at(3, 0, -2);
    CollideConvexBall(Place(hull, &hullBody, at), w.world, Place(ball, &ballBody, at + c.centre));
    ASSERT_EQ(w.world.ContactCount, c.contacts) << c.name;
    if (c.contacts == 0) continue;
    const PhysicsContact& k = w.world.Contacts[0];
    EXPECT_NEAR((k.Normal - c.normal).Length(), 0.0f, kEps) << c.name;
    EXPECT_NEAR((k.Point - (at + c.point)).Length(), 0.0f, kEps) << c.name;
    EXPECT_NEAR(k.Depth, c.depth, kEps) << c.name;
    EXPECT_EQ(k.Kind, kKindConvexBall) << c.name;
  }
}

}  // namespace

}  // namespace sphere_and_plane_pair_test
