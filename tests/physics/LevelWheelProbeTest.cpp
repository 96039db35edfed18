// The wheels' suspension rays against the cached level triangles, and
// against a kerb hull lying on them.
#include "LevelTestScene.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace level_wheel_probe_test {

namespace {

using namespace physics_test;

constexpr float kEps = 1e-4f;

// A 400 kg cart on four wheels: mounts 0.25 m below the centre, the wheel
// hangs 0.3 m below its mount at most and rises 0.1 m above it, radius 0.3 m.
struct Cart {
  Convex shape;
  RigidBody body;
  WheelState wheels[4];
  explicit Cart(Triple position) {
    BuildConvexBox(Triple(2.0f, 0.5f, 4.0f), shape);
    InitRigidBody(body);
    body.Kind = kBodyCar;
    body.Shapes = &shape;
    SetBodyMass(body, 100.0f, 1.4f);
    body.Position = position;
    UpdateBodyDerived(body);
    const float xs[4] = {-0.8f, 0.8f, -0.8f, 0.8f};
    const float zs[4] = {1.5f, 1.5f, -1.5f, -1.5f};
    for (int i = 0; i < 4; ++i) {
      WheelState& wh = wheels[i];
      wh.MountPoint = Triple(xs[i], -0.25f, zs[i]);
      wh.Axle = Triple(1, 0, 0);
      wh.SuspensionAxis = Triple(0, 1, 0);
      wh.Radius = 0.3f;
      wh.LowestPosition = -0.3f;
      wh.HighestPosition = 0.1f;
      wh.RestPosition = -0.25f;
      wh.Spring = 10000.0f;
      wh.Damper = 2000.0f;
      wh.Grip = 1.0f;
      wh.Friction = 1.0f;
      wh.SpinInertia = 1.0f;
    }
    body.Wheels = wheels;
    body.WheelCount = 4;
  }
};

TEST(LevelWheelProbes, WheelsStandOnAFlatMesh) {
  SceneWorld w;
  MeshCache cache;
  cache.AddSquare(-5, -5, 5, 5, 0.0f);
  const ShapeInstance mesh = cache.Instance();
  Cart cart(Triple(0, 0.7f, 0));
  EXPECT_TRUE(ProbeWheelsMesh(cart.body, w.world, mesh));
  ASSERT_EQ(w.world.ContactCount, 4);
  for (int i = 0; i < 4; ++i) {
    const WheelState& wh = cart.wheels[i];
    ASSERT_GE(wh.ContactIndex, 0);
    const PhysicsContact& k = w.world.Contacts[wh.ContactIndex];
    // The ray starts 0.55 m above the ground: the wheel sits 0.15 m below its mount.
    EXPECT_NEAR(wh.Position, -0.15f, kEps) << i;
    EXPECT_GT(wh.Position, wh.LowestPosition);
    EXPECT_LT(wh.Position, wh.HighestPosition);
    EXPECT_NEAR((k.Normal - Triple(0, -1, 0)).Length(), 0.0f, kEps);
    EXPECT_NEAR((k.Point - Triple(wh.MountPoint.x, 0, wh.MountPoint.z)).Length(), 0.0f, kEps);
    EXPECT_EQ(k.Kind, kKindWheelMesh | i);
    EXPECT_EQ(k.BodyA, &cart.body);
    EXPECT_EQ(k.BodyB, nullptr);
    // The weights of the hit in its triangle, for the surface lookup.
    EXPECT_TRUE(wh.TriangleU >= 0.0f && wh.TriangleV >= 0.0f && wh.TriangleU + wh.TriangleV <= 1.0f);
  }
  // Wheel 1 (x 0.8, z 1.5) lies in the first triangle (-5,-5) (-5,5) (5,5):
  // u = weight of (-5, 5), v = weight of (5, 5).
  EXPECT_NEAR(cart.wheels[1].TriangleU, 0.07f, kEps);
  EXPECT_NEAR(cart.wheels[1].TriangleV, 0.58f, kEps);
}

TEST(LevelWheelProbes, HitsAndMissesOfOneWheel) {
  const struct {
    const char* name;
    float height;  // of the cart's centre above the ground
    int flags;
    bool facingDown;
    bool hit;
    float position;
  } cases[] = {
      {"on the ground", 0.7f, 0, false, true, -0.15f},
      {"hanging almost at full droop", 0.849f, 0, false, true, -0.299f},
      {"in the air", 0.86f, 0, false, false, 0},
      {"far above", 5.0f, 0, false, false, 0},
      // The ray starts 0.15 m below the centre.
      {"ground just above the ray start, within a radius", -0.14f, 0, false, true, 0.69f},
      {"ground more than a radius above the ray start", -0.16f, 0, false, false, 0},
      {"triangle facing down", 0.7f, 0, true, false, 0},
  };
  for (const auto& c : cases) {
    SceneWorld w;
    MeshCache cache;
    if (c.facingDown) {
      cache.Add(Triple(-5, 0, -5), Triple(5, 0, 5), Triple(-5, 0, 5));
    } else {
      cache.Add(Triple(-5, 0, -5), Triple(-5, 0, 5), Triple(5, 0, 5), c.flags);
    }
    const ShapeInstance mesh = cache.Instance();
    Cart cart(Triple(0, c.height, 0));
    cart.body.WheelCount = 1;  // wheel 0 at (-0.8, 1.5), inside the triangle
    EXPECT_EQ(ProbeWheelsMesh(cart.body, w.world, mesh), c.hit) << c.name;
    EXPECT_EQ(cart.wheels[0].ContactIndex >= 0, c.hit) << c.name;
    if (c.hit) { EXPECT_NEAR(cart.wheels[0].Position, c.position, kEps) << c.name; }
  }
}

TEST(LevelWheelProbes, SteepKerbFaceHitPushesStraightUp) {
  SceneWorld w;
  MeshCache cache;
  // A face rising 0.6 along +z over 1 m.
  cache.Add(Triple(-5, 0, 1), Triple(-5, 0.6f, 2), Triple(5, 0.6f, 2), kTriangleSteepFace | 0x20005);
  const ShapeInstance mesh = cache.Instance();
  Cart cart(Triple(0, 0.9f, 0));
  cart.body.WheelCount = 1;
  ASSERT_TRUE(ProbeWheelsMesh(cart.body, w.world, mesh));
  const WheelState& wh = cart.wheels[0];
  EXPECT_NEAR((w.world.Contacts[wh.ContactIndex].Normal - Triple(0, -1, 0)).Length(), 0.0f, kEps);
  EXPECT_EQ(wh.TriangleFlags, 0x20005) << "the wheel keeps the flags without the steep bit";
  // The hit lies on the face: 0.3 m up at z = 1.5.
  EXPECT_NEAR(w.world.Contacts[wh.ContactIndex].Point.y, 0.3f, kEps);
}

// Wheel 0 over a kerb stone (a box 0.2 m high) lying on the ground mesh.
TEST(LevelWheelProbes, KerbHullOverTheMeshLiftsTheWheelHigher) {
  for (bool meshFirst : {true, false}) {
    SceneWorld w;
    MeshCache cache;
    cache.AddSquare(-5, -5, 5, 5, 0.0f);
    const ShapeInstance mesh = cache.Instance();
    BoxBody kerb(Triple(-0.8f, 0.1f, 1.5f), Triple(0.5f, 0.2f, 0.5f));
    const ShapeInstance kerbShape = Place(kerb.shape, &kerb.body, kerb.body.Position);
    Cart cart(Triple(0, 0.7f, 0));
    if (meshFirst) {
      ProbeWheelsMesh(cart.body, w.world, mesh);
      ProbeWheelsConvex(cart.body, w.world, kerbShape);
    } else {
      ProbeWheelsConvex(cart.body, w.world, kerbShape);
      ProbeWheelsMesh(cart.body, w.world, mesh);
    }
    const WheelState& wh = cart.wheels[0];
    const PhysicsContact& k = w.world.Contacts[wh.ContactIndex];
    EXPECT_NEAR(wh.Position, 0.05f, kEps) << meshFirst;
    EXPECT_EQ(k.Kind, kKindWheelConvex | 0) << meshFirst;
    EXPECT_EQ(k.BodyB, &kerb.body);
    EXPECT_LT(wh.TriangleFlags, 0) << "not on the level mesh";
    // The other wheels stay on the mesh.
    EXPECT_NEAR(cart.wheels[3].Position, -0.15f, kEps);
    EXPECT_EQ(w.world.Contacts[cart.wheels[3].ContactIndex].Kind, kKindWheelMesh | 3);
  }
}

TEST(LevelWheelProbes, RayStartingInsideAHull) {
  const struct {
    const char* name;
    float height;  // of the cart's centre; the kerb's top is at 0.2 m
    bool hit;
    float position;
  } cases[] = {
      // The ray starts 0.15 m below the centre.
      {"start 0.1 m inside", 0.25f, true, 0.5f},
      {"start 0.29 m inside", 0.06f, true, 0.69f},
      {"start 0.31 m inside", 0.04f, false, 0},
  };
  for (const auto& c : cases) {
    SceneWorld w;
    BoxBody kerb(Triple(-0.8f, 0.0f, 1.5f), Triple(1.0f, 0.4f, 1.0f));  // top at 0.2 m
    Cart cart(Triple(0, c.height, 0));
    cart.body.WheelCount = 1;
    EXPECT_EQ(ProbeWheelsConvex(cart.body, w.world, Place(kerb.shape, &kerb.body, kerb.body.Position)), c.hit)
        << c.name;
    if (c.hit) { EXPECT_NEAR(cart.wheels[0].Position, c.position, kEps) << c.name; }
  }
}

// A cart rolled 20 degrees with wheel 0's ray slanting down and out over
// the side of a box (side face at x = -0.9 m): where the box's top lies
// above the ray's crossing of the side, the ray enters through the side,
// which is no ground to stand on; where the top is lower, the ray enters
// through the top and the wheel stands on it.
TEST(LevelWheelProbes, TiltedRayFindsTheTopOfAHullNotItsSide) {
  const struct {
    const char* name;
    float top;  // of the box, metres above the ray's crossing of the side
    bool hit;
  } cases[] = {
      {"the side of a box higher than the ray's crossing", 0.1f, false},
      {"the top of a lower box", -0.1f, true},
  };
  for (const auto& c : cases) {
    SceneWorld w;
    Cart cart(Triple(0, 0.7f, 0));
    cart.body.WheelCount = 1;
    // Roll the cart so that the ray runs down and out toward -x.
    for (float roll : {0.35f, -0.35f}) {
      QuaternionFromRotationVector(cart.body.Orientation, Triple(0, 0, roll));
      UpdateBodyDerived(cart.body);
      if (cart.body.Matrix.Row(1).x > 0.0f) break;
    }
    ASSERT_GT(cart.body.Matrix.Row(1).x, 0.3f) << c.name;
    // The ray as the probe casts it, and its crossing of x = -0.9.
    const WheelState& wh = cart.wheels[0];
    const Triple start =
        cart.body.Position + cart.body.Matrix.TransposeTimes(wh.MountPoint + wh.SuspensionAxis * wh.HighestPosition);
    const Triple down = -cart.body.Matrix.Row(1);
    const float t = (-0.9f - start.x) / down.x;
    ASSERT_GT(t, 0.0f);
    ASSERT_LT(t, 0.5f);
    const float top = start.y + down.y * t + c.top;
    BoxBody box(Triple(-1.9f, top - 0.5f, 1.5f), Triple(2.0f, 1.0f, 2.0f));
    EXPECT_EQ(ProbeWheelsConvex(cart.body, w.world, Place(box.shape, &box.body, box.body.Position)), c.hit) << c.name;
    if (c.hit) {
      const PhysicsContact& k = w.world.Contacts[wh.ContactIndex];
      EXPECT_NEAR((k.Normal - Triple(0, -1, 0)).Length(), 0.0f, kEps) << c.name << ": the top's normal";
    }
  }
}

// The probe passes over triangles whose bounds its ray cannot reach; that
// must never lose a hit nor change one. Random triangles around a tilted
// cart - thin ones, and ones whose normal is a little off their corners'
// plane - probed with their bounds and with the bounds open give the same
// contacts bit for bit.
TEST(LevelWheelProbes, PassingOverTriangleBoundsChangesNoHit) {
  const struct {
    const char* name;
    float spread;      // of the corners around the cart, metres
    float thin;        // the third corner's distance from the first two's line, share of their distance
    float normalTilt;  // of the stored normal off the corners' own
    float drop;        // of the triangles under a wheel below its mount, at most, metres
    int minHits;       // of the 160 wheels, to be sure the scenes have hits to keep
  } cases[] = {
      {"large triangles", 3.0f, 1.0f, 0.0f, 0.8f, 80},
      {"small triangles", 0.6f, 1.0f, 0.0f, 0.8f, 50},
      {"thin triangles", 3.0f, 0.001f, 0.0f, 0.8f, 4},
      {"normals a little off", 1.5f, 1.0f, 0.05f, 0.8f, 80},
      {"thin with normals off", 3.0f, 0.01f, 0.02f, 0.8f, 25},
      // The ray ends 0.6 m below the mount: triangles just below its end
      // whose normal tilts their plane up into its reach.
      {"just out of reach, normals off", 1.0f, 1.0f, 0.3f, 0.75f, 10},
  };
  std::mt19937 random(7);
  auto any = [&random](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  auto bits = [](const Triple& v) {
    return std::array<std::uint32_t, 3>{std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y),
                                        std::bit_cast<std::uint32_t>(v.z)};
  };
  for (const auto& c : cases) {
    int hits = 0, passedOver = 0;
    for (int scene = 0; scene < 40; ++scene) {
      const Triple centre(any(-50, 50), any(-2, 2), any(-50, 50));
      Cart bounded(centre + Triple(any(-1, 1), any(0.2f, 0.8f), any(-1, 1)));
      QuaternionFromRotationVector(bounded.body.Orientation, Triple(any(-0.3f, 0.3f), any(-3, 3), any(-0.3f, 0.3f)));
      UpdateBodyDerived(bounded.body);
      Cart open(bounded.body.Position);
      open.body.Orientation = bounded.body.Orientation;
      UpdateBodyDerived(open.body);
      MeshCache cache;
      for (int i = 0; i < 60; ++i) {
        // Half around the cart, half across the line under one of its
        // wheels, to the side of it by up to the triangle's width.
        Triple a, b;
        if (i % 2 == 0) {
          a = centre + Triple(any(-c.spread, c.spread), any(-1.0f, 0.2f), any(-c.spread, c.spread));
          b = a + Triple(any(-c.spread, c.spread), any(-0.3f, 0.3f), any(-c.spread, c.spread));
        } else {
          const WheelState& wh = bounded.wheels[i / 2 % 4];
          const Triple under = bounded.body.Position + bounded.body.Matrix.TransposeTimes(wh.MountPoint);
          const float angle = any(0.0f, 6.3f);
          const Triple along(std::cos(angle), 0.0f, std::sin(angle));
          const Triple aside(-along.z, 0.0f, along.x);
          const Triple foot = under + aside * (c.spread * c.thin * any(-1.0f, 1.0f)) - Triple(0, any(c.drop - 0.6f, c.drop), 0);
          a = foot - along * (c.spread * any(0.2f, 1.0f)) + Triple(0, any(-0.1f, 0.1f), 0);
          b = foot + along * (c.spread * any(0.2f, 1.0f)) + Triple(0, any(-0.1f, 0.1f), 0);
        }
        const Triple side = Triple(b.z - a.z, 0.0f, a.x - b.x) * (c.thin * any(0.2f, 1.0f));
        const Triple m = a + (b - a) * any(0.0f, 1.0f) + side + Triple(0, any(-0.1f, 0.1f), 0);
        // Upward faces only: the wheel rays point down.
        if ((b - a).Cross(m - a).y < 0.0f) {
          cache.Add(a, m, b);
        } else {
          cache.Add(a, b, m);
        }
        if (c.normalTilt > 0.0f) {
          Triple n = cache.normals.back() +
                     Triple(any(-c.normalTilt, c.normalTilt), 0, any(-c.normalTilt, c.normalTilt));
          cache.normals.back() = n / n.Length();
        }
      }
      const ShapeInstance mesh = cache.Instance();

      SceneWorld withBounds;
      ProbeWheelsMesh(bounded.body, withBounds.world, mesh);
      for (int k = 0; k < cache.mesh->TriangleCount; ++k) {
        const TriMeshTriangle& t = cache.mesh->Triangles[k];
        for (const WheelState& wh : bounded.wheels) {
          const Triple start = bounded.body.Position + bounded.body.Matrix.TransposeTimes(wh.MountPoint);
          if (t.High.x < start.x - 1.0f || t.Low.x > start.x + 1.0f || t.High.z < start.z - 1.0f ||
              t.Low.z > start.z + 1.0f)
            ++passedOver;
        }
        cache.mesh->Triangles[k].Low = Triple(-kTriangleBoundsOpen, -kTriangleBoundsOpen, -kTriangleBoundsOpen);
        cache.mesh->Triangles[k].High = Triple(kTriangleBoundsOpen, kTriangleBoundsOpen, kTriangleBoundsOpen);
      }
      SceneWorld withoutBounds;
      ProbeWheelsMesh(open.body, withoutBounds.world, mesh);

      ASSERT_EQ(withBounds.world.ContactCount, withoutBounds.world.ContactCount) << c.name << ", scene " << scene;
      hits += withBounds.world.ContactCount;
      for (int i = 0; i < withBounds.world.ContactCount; ++i) {
        const PhysicsContact& x = withBounds.world.Contacts[i];
        const PhysicsContact& y = withoutBounds.world.Contacts[i];
        EXPECT_EQ(bits(x.Point), bits(y.Point)) << c.name << ", scene " << scene;
        EXPECT_EQ(bits(x.Normal), bits(y.Normal)) << c.name << ", scene " << scene;
        EXPECT_EQ(x.Kind, y.Kind) << c.name << ", scene " << scene;
      }
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(bounded.wheels[i].Position),
                  std::bit_cast<std::uint32_t>(open.wheels[i].Position))
            << c.name << ", scene " << scene << ", wheel " << i;
        EXPECT_EQ(bounded.wheels[i].TriangleU, open.wheels[i].TriangleU) << c.name;
        EXPECT_EQ(bounded.wheels[i].TriangleV, open.wheels[i].TriangleV) << c.name;
      }
    }
    // The scenes hold hits to keep, and triangles the bounds pass over.
    EXPECT_GE(hits, c.minHits) << c.name << ": " << hits << " hits, " << passedOver << " passed over";
    EXPECT_GT(passedOver, 1000) << c.name << ": " << hits << " hits, " << passedOver << " passed over";
  }
}

}  // namespace

}  // namespace level_wheel_probe_test
