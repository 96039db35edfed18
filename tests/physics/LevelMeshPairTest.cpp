// Balls and hulls against cached level triangles, and the two triangle
// routines the wheel probes use. The cache is filled directly here, so the
// tests show the pair tests alone.
#include "LevelTestScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace level_mesh_pair_test {

namespace {

using namespace physics_test;

constexpr float kEps = 1e-4f;

struct BallCase {
  const char* name;
  Triple centre;
  float radius;
  int contacts;
  Triple point;
  Triple normal;
  float depth;
};

TEST(LevelMeshPairs, BallAgainstTriangle) {
  const BallCase cases[] = {
      {"resting on the face", Triple(1, 0.5f, 1), 0.5f, 1, Triple(1, 0, 1), Triple(0, -1, 0), -0.005f},
      {"sunk into the face", Triple(1, 0.3f, 1), 0.5f, 1, Triple(1, 0, 1), Triple(0, -1, 0), -0.205f},
      {"skin apart", Triple(1, 0.505f, 1), 0.5f, 1, Triple(1, 0, 1), Triple(0, -1, 0), 0.0f},
      {"above the skin", Triple(1, 0.506f, 1), 0.5f, 0, {}, {}, 0},
      {"centre on the plane", Triple(1, 0.0f, 1), 0.5f, 0, {}, {}, 0},
      {"centre behind the plane", Triple(1, -0.2f, 1), 0.5f, 0, {}, {}, 0},
      {"over the edge x = 0", Triple(-0.3f, 0.4f, 1), 0.5f, 1, Triple(0, 0, 1), Triple(0.6f, -0.8f, 0), 0.5f - 0.505f},
      {"past the edge's end", Triple(-0.25f, 0.25f, -0.25f), 0.5f, 1, Triple(0, 0, 0),
       Triple(0.25f, -0.25f, 0.25f) / std::sqrt(0.1875f), std::sqrt(0.1875f) - 0.505f},
      {"past the edge's end, out of reach", Triple(-0.3f, 0.3f, -0.3f), 0.5f, 0, {}, {}, 0},
      {"beside the edge, out of reach", Triple(-0.5f, 0.3f, 1), 0.5f, 0, {}, {}, 0},
      {"over the long edge", Triple(2.2f, 0.1f, 2.2f), 0.5f, 1, Triple(2, 0, 2), Triple(-2, -1, -2) / 3.0f,
       0.3f - 0.505f},
  };
  for (const BallCase& c : cases) {
    SceneWorld w;
    MeshCache cache;
    cache.Add(Triple(0, 0, 0), Triple(0, 0, 4), Triple(4, 0, 0));
    ShapeInstance mesh = cache.Instance();
    SphereBody ball(c.centre, c.radius);
    ShapeInstance bi = Place(ball.shape, &ball.body, c.centre);
    EXPECT_EQ(CollideBallMesh(mesh, w.world, bi), c.contacts > 0) << c.name;
    ASSERT_EQ(w.world.ContactCount, c.contacts) << c.name;
    if (c.contacts == 0) continue;
    const PhysicsContact& k = w.world.Contacts[0];
    EXPECT_NEAR((k.Point - c.point).Length(), 0.0f, kEps) << c.name;
    EXPECT_NEAR((k.Normal - c.normal).Length(), 0.0f, 1e-3f) << c.name;
    EXPECT_NEAR(k.Depth, c.depth, kEps) << c.name;
    EXPECT_EQ(k.BodyA, &ball.body);
    EXPECT_EQ(k.BodyB, nullptr);
    EXPECT_EQ(k.Kind, kKindBallMesh);
  }
}

TEST(LevelMeshPairs, SteepKerbFacePushesStraightUp) {
  for (int flag : {0, kTriangleSteepFace}) {
    SceneWorld w;
    MeshCache cache;
    // A face leaning back at 45 degrees, facing -z and up.
    cache.Add(Triple(-2, 0, 0), Triple(-2, 2, 2), Triple(2, 2, 2), flag);
    ShapeInstance mesh = cache.Instance();
    const Triple n = cache.normals[0];
    const Triple centre = Triple(-1, 1.5f, 1.5f) + n * 0.4f;
    SphereBody ball(centre, 0.5f);
    ASSERT_TRUE(CollideBallMesh(mesh, w.world, Place(ball.shape, &ball.body, centre)));
    ASSERT_EQ(w.world.ContactCount, 1);
    const Triple expected = flag ? Triple(0, -1, 0) : -n;
    EXPECT_NEAR((w.world.Contacts[0].Normal - expected).Length(), 0.0f, kEps) << flag;
    EXPECT_NEAR(w.world.Contacts[0].Depth, 0.4f - 0.505f, kEps);
  }
}

TEST(LevelMeshPairs, BallOverASharedEdgeGetsOneContact) {
  SceneWorld w;
  MeshCache cache;
  cache.AddSquare(-2, -2, 2, 2, 0.0f);  // the diagonal from (-2, -2) to (2, 2) is shared
  ShapeInstance mesh = cache.Instance();
  SphereBody ball(Triple(0.5f, 0.45f, 0.5f), 0.5f);
  EXPECT_TRUE(CollideBallMesh(mesh, w.world, Place(ball.shape, &ball.body, ball.body.Position)));
  ASSERT_EQ(w.world.ContactCount, 1);
  EXPECT_NEAR((w.world.Contacts[0].Point - Triple(0.5f, 0, 0.5f)).Length(), 0.0f, kEps);
}

TEST(LevelMeshPairs, BallKeepsAtMost24Contacts) {
  SceneWorld w;
  MeshCache cache;
  // 30 small floor pieces under one large ball, each with its own foot point.
  for (int i = 0; i < 30; ++i) {
    const float x = -1.5f + 0.1f * i;
    cache.Add(Triple(x, 0, -0.1f), Triple(x, 0, 0.1f), Triple(x + 0.05f, 0, 0.1f));
  }
  ShapeInstance mesh = cache.Instance();
  SphereBody ball(Triple(0, 0.1f, 0), 2.0f);
  EXPECT_TRUE(CollideBallMesh(mesh, w.world, Place(ball.shape, &ball.body, ball.body.Position)));
  EXPECT_EQ(w.world.ContactCount, 24);
}

// Contacts of a hull against the cache, sorted into a list of points.
std::vector<Triple> ContactPoints(const PhysicsWorld& world) {
  std::vector<Triple> points;
  for (int i = 0; i < world.ContactCount; ++i) points.push_back(world.Contacts[i].Point);
  return points;
}

bool HasPoint(const std::vector<Triple>& points, const Triple& p) {
  for (const Triple& q : points)
    if ((q - p).Length() < 1e-3f) return true;
  return false;
}

TEST(LevelMeshPairs, BoxRestingOnATwoTriangleRoad) {
  const struct {
    const char* name;
    Triple centre;  // of a 1 m box resting 2 mm deep
    std::vector<Triple> points;
  } cases[] = {
      // The road's diagonal runs through two of the box's bottom corners:
      // each triangle's piece has three corners, two of them shared.
      {"centred", Triple(0, 0.498f, 0),
       {Triple(-0.5f, 0, -0.5f), Triple(0.5f, 0, 0.5f), Triple(-0.5f, 0, 0.5f), Triple(0.5f, 0, -0.5f)}},
      // Moved along x: the diagonal cuts the bottom face at two more points.
      {"off the diagonal", Triple(0.25f, 0.498f, 0),
       {Triple(-0.25f, 0, -0.5f), Triple(0.75f, 0, 0.5f), Triple(-0.25f, 0, 0.5f), Triple(0.75f, 0, -0.5f),
        Triple(-0.25f, 0, -0.25f), Triple(0.5f, 0, 0.5f)}},
  };
  for (const auto& c : cases) {
    SceneWorld w;
    MeshCache cache;
    cache.AddSquare(-3, -3, 3, 3, 0.0f);
    ShapeInstance mesh = cache.Instance();
    BoxBody box(c.centre);
    EXPECT_TRUE(CollideConvexMesh(w.world, Place(box.shape, &box.body, c.centre), mesh)) << c.name;
    const std::vector<Triple> points = ContactPoints(w.world);
    ASSERT_EQ(points.size(), c.points.size()) << c.name;
    for (const Triple& p : c.points) EXPECT_TRUE(HasPoint(points, p)) << c.name << " " << p.x << " " << p.z;
    for (int i = 0; i < w.world.ContactCount; ++i) {
      const PhysicsContact& k = w.world.Contacts[i];
      EXPECT_NEAR((k.Normal - Triple(0, -1, 0)).Length(), 0.0f, kEps) << c.name;
      // The box's lowest extent (less half the skin) below the road.
      EXPECT_NEAR(k.Depth, -0.5025f + 0.498f, kEps) << c.name;
      EXPECT_EQ(k.BodyA, &box.body);
      EXPECT_EQ(k.BodyB, nullptr);
      EXPECT_EQ(k.Kind, kKindConvexMesh);
    }
  }
}

TEST(LevelMeshPairs, HullNormalIsTheAreaWeightedMean) {
  // Two faces under a turned box: a flat one and one rising 0.1 along x,
  // with the box resting across both; each adds its normal times the area
  // of its clipped piece.
  SceneWorld w;
  MeshCache cache;
  cache.Add(Triple(-3, 0, -3), Triple(-3, 0, 3), Triple(0, 0, 3));
  cache.Add(Triple(-3, 0, -3), Triple(0, 0, 3), Triple(0, 0, -3));
  cache.Add(Triple(0, 0, -3), Triple(0, 0, 3), Triple(3, 0.3f, 3));
  cache.Add(Triple(0, 0, -3), Triple(3, 0.3f, 3), Triple(3, 0.3f, -3));
  ShapeInstance mesh = cache.Instance();
  BoxBody box(Triple(-0.2f, 0.49f, 0), Triple(2, 1, 1));
  ASSERT_TRUE(CollideConvexMesh(w.world, Place(box.shape, &box.body, box.body.Position), mesh));
  // The flat piece is 1.2 m long, the sloped one 0.8 m (to x = 0.8) and
  // only as far as it lies below the box bottom at y = -0.01: all of it does.
  const Triple flat(0, 1, 0);
  const Triple sloped = cache.normals[2];
  Triple mean = flat * 1.2f + sloped * (0.8f / sloped.y);
  mean = mean / mean.Length();
  for (int i = 0; i < w.world.ContactCount; ++i)
    EXPECT_NEAR((w.world.Contacts[i].Normal + mean).Length(), 0.0f, 2e-3f) << i;
}

// A ball's and a hull's contacts against a face tell whether the face is
// steeper than 60 degrees (a wall, not ground): the face rises along x at
// the angle, through a point below and beside the body's centre, so that it
// cuts the box and comes within the ball's reach.
TEST(LevelMeshPairs, ContactsTellASteepFace) {
  const struct {
    const char* name;
    float degrees;
    bool steep;
  } cases[] = {
      {"flat ground", 0.0f, false},
      {"a 45-degree bank", 45.0f, false},
      {"a 59-degree bank", 59.0f, false},
      {"a 61-degree face", 61.0f, true},
      {"an upright wall", 90.0f, true},
  };
  for (const auto& c : cases) {
    const float a = c.degrees * 3.14159265f / 180.0f;
    const Triple along(std::cos(a), std::sin(a), 0.0f), across(0, 0, 1), at(0.3f, -0.3f, 0);
    MeshCache cache;
    const Triple p = at - along * 3.0f - across * 3.0f, q = at - along * 3.0f + across * 3.0f,
                 r = at + along * 3.0f + across * 3.0f, s = at + along * 3.0f - across * 3.0f;
    cache.Add(p, q, r);
    cache.Add(p, r, s);
    ShapeInstance mesh = cache.Instance();
    ASSERT_NEAR(cache.normals[0].y, std::cos(a), 1e-4f) << c.name << ": the face looks up and away from +x";
    const int feature = c.steep ? kMeshFeatureSteep : 0;
    {
      SceneWorld w;
      BoxBody box(Triple(0, 0, 0));
      ASSERT_TRUE(CollideConvexMesh(w.world, Place(box.shape, &box.body, Triple()), mesh)) << c.name;
      for (int i = 0; i < w.world.ContactCount; ++i)
        EXPECT_EQ(w.world.Contacts[i].Kind, kKindConvexMesh | feature) << c.name << " hull " << i;
    }
    {
      SceneWorld w;
      SphereBody ball(Triple(0, 0, 0));
      ASSERT_TRUE(CollideBallMesh(mesh, w.world, Place(ball.shape, &ball.body, Triple()))) << c.name;
      for (int i = 0; i < w.world.ContactCount; ++i)
        EXPECT_EQ(w.world.Contacts[i].Kind, kKindBallMesh | feature) << c.name << " ball " << i;
    }
  }
}

TEST(LevelMeshPairs, WallLeaningOverTheHullIsIgnored) {
  const struct {
    const char* name;
    Triple a, b, c;
    bool contacts;
  } cases[] = {
      // A wall at x = 0.4 facing -x: its plane has the point above the box in front.
      {"upright wall through the box", Triple(0.4f, -1, -2), Triple(0.4f, 2, 2), Triple(0.4f, 2, -2), true},
      // A roof at y = 0.3 facing down: the point 0.5 m above the centre lies behind it.
      {"roof through the box", Triple(-2, 0.3f, -2), Triple(2, 0.3f, -2), Triple(2, 0.3f, 2), false},
      // A wall leaning over the box, facing -x and down, through (-0.3, 0.5).
      {"overhanging wall", Triple(0.9f, -1.1f, -2), Triple(-0.9f, 1.3f, 2), Triple(-0.9f, 1.3f, -2), false},
  };
  for (const auto& c : cases) {
    SceneWorld w;
    MeshCache cache;
    cache.Add(c.a, c.b, c.c);
    ShapeInstance mesh = cache.Instance();
    BoxBody box(Triple(0, 0, 0));
    EXPECT_EQ(CollideConvexMesh(w.world, Place(box.shape, &box.body, Triple()), mesh), c.contacts) << c.name;
    EXPECT_EQ(w.world.ContactCount > 0, c.contacts) << c.name;
  }
}

TEST(LevelMeshPairs, HullKeepsTheFirst64ClipPoints) {
  SceneWorld w;
  MeshCache cache;
  // 30 separate slivers under a wide box: 90 distinct clip points.
  for (int i = 0; i < 30; ++i) {
    const float x = -1.5f + 0.1f * i;
    cache.Add(Triple(x, 0, -0.4f), Triple(x, 0, 0.4f), Triple(x + 0.05f, 0, 0.4f));
  }
  ShapeInstance mesh = cache.Instance();
  BoxBody box(Triple(0, 0.49f, 0), Triple(4, 1, 2));
  ASSERT_TRUE(CollideConvexMesh(w.world, Place(box.shape, &box.body, box.body.Position), mesh));
  ASSERT_EQ(w.world.ContactCount, 64);
  const std::vector<Triple> points = ContactPoints(w.world);
  // The first 21 slivers give 63 points, the 22nd one more; the last
  // slivers give none.
  EXPECT_TRUE(HasPoint(points, Triple(-1.5f, 0, -0.4f)));
  EXPECT_TRUE(HasPoint(points, Triple(-1.5f + 0.1f * 20, 0, 0.4f)));
  EXPECT_FALSE(HasPoint(points, Triple(-1.5f + 0.1f * 29, 0, -0.4f)));
}

TEST(LevelMeshPairs, HullMeetsTheCachedSceneryShapes) {
  SceneWorld w;
  MeshCache cache;
  ShapeInstance mesh = cache.Instance();
  Convex trunk;
  BuildConvexBox(Triple(0.6f, 3, 0.6f), trunk);
  cache.mesh->SceneryShapes[0] = Place(trunk, nullptr, Triple(0.7f, 0, 0));
  cache.mesh->SceneryShapeCount = 1;
  BoxBody box(Triple(0, 0, 0));
  EXPECT_TRUE(CollideConvexMesh(w.world, Place(box.shape, &box.body, Triple()), mesh));
  ASSERT_GT(w.world.ContactCount, 0);
  for (int i = 0; i < w.world.ContactCount; ++i) {
    EXPECT_EQ(w.world.Contacts[i].BodyB, nullptr);
    EXPECT_NEAR((w.world.Contacts[i].Normal - Triple(1, 0, 0)).Length(), 0.0f, kEps);
  }
}

TEST(LevelMeshPairs, PointInTriangleWeights) {
  const Triple a(0, 0, 0), b(0, 0, 2), c(2, 0, 0), up(0, 1, 0);
  const struct {
    Triple q;
    bool inside;
    float u, v;
  } cases[] = {
      {Triple(0.5f, 3, 0.5f), true, 0.25f, 0.25f},
      {Triple(0, -1, 2), true, 1, 0},
      {Triple(2, 0, 0), true, 0, 1},
      {Triple(1, 0, 1), true, 0.5f, 0.5f},
      {Triple(1.2f, 0, 1), false, 0.5f, 0.6f},
      {Triple(-0.1f, 0, 1), false, 0.5f, -0.05f},
  };
  for (const auto& k : cases) {
    float u = -9, v = -9;
    EXPECT_EQ(PointInTriangle(a, b, c, up, k.q, u, v), k.inside) << k.q.x << " " << k.q.z;
    EXPECT_NEAR(u, k.u, kEps);
    EXPECT_NEAR(v, k.v, kEps);
  }
}

TEST(LevelMeshPairs, SphereTouchesTriangle) {
  // The triangle relative to the sphere's centre, 1 m below it.
  const Triple n(0, 1, 0);
  const Triple a(0, -1, 0), b(0, -1, 2), c(2, -1, 0);
  const struct {
    const char* name;
    Triple shift;  // of the triangle
    float r;
    bool touches;
  } cases[] = {
      {"over the face", Triple(-0.5f, 0, -0.5f), 1.0f, true},
      {"plane out of reach", Triple(-0.5f, 0, -0.5f), 0.99f, false},
      {"beside an edge, in reach", Triple(0.5f, 0, -0.5f), 1.2f, true},
      {"beside an edge, out of reach", Triple(0.5f, 0, -0.5f), 1.1f, false},
      {"past a corner", Triple(0.3f, 0, 0.4f), 1.12f, true},
      {"past a corner, out of reach", Triple(0.3f, 0, 0.4f), 1.11f, false},
      {"plane above the centre", Triple(-0.5f, 1.5f, -0.5f), 0.6f, true},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(SphereTouchesTriangle(n, a + k.shift, b + k.shift, c + k.shift, k.r), k.touches) << k.name;
  }
}

}  // namespace

}  // namespace level_mesh_pair_test
