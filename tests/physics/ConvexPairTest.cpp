#include "PhysicsTestScene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace convex_pair_test {

namespace {

using namespace physics_test;

constexpr float kEps = 1e-4f;

bool IsEdgePairKind(int kind) { return (kind & 0xff000000) == kKindConvexConvex && (kind & 0xff00) != 0xff00; }

struct HullPairCase {
  const char* name;
  Triple positionB;
  Triple turnA, turnB;
  int contacts;        // -1: at least one
  Triple normal;       // expected, from A to B
  float depth;
  bool edgePairs;      // every contact comes from the edge-pair stage
};

// Unit boxes: A at the origin, B placed per case; both dynamic and slow.
TEST(ConvexPairs, BoxAgainstBoxTable) {
  const float h = std::sqrt(0.5f);  // half diagonal of a unit square
  const HullPairCase cases[] = {
      // Faces exactly together: B's bottom corners coincide with A's top
      // corners (dropped as duplicates) and the edge points with both.
      {"face on face, touching", Triple(0, 1.0f, 0), Triple(), Triple(), 4, Triple(0, 1, 0), -ContactSkin, false},
      // Overlapping by 2 cm: A's 4 top corners, B's 4 bottom corners and the
      // 8 crossings of perpendicular edges, all distinct.
      {"face on face, overlapping", Triple(0, 0.98f, 0), Triple(), Triple(), 16, Triple(0, 1, 0), -0.025f, false},
      {"face on face, offset", Triple(0.5f, 0.98f, 0.5f), Triple(), Triple(), -1, Triple(0, 1, 0), -0.025f, false},
      {"sideways", Triple(-0.99f, 0.2f, 0), Triple(), Triple(), -1, Triple(-1, 0, 0), -0.015f, false},
      // Half a millimetre short of the skin: the widened intervals still meet.
      {"within the skin", Triple(0, 1.0045f, 0), Triple(), Triple(), -1, Triple(0, 1, 0), -0.0005f, false},
      {"separated", Triple(0, 1.01f, 0), Triple(), Triple(), 0, Triple(), 0, false},
      {"separated diagonally", Triple(1.01f, 1.01f, 0), Triple(), Triple(), 0, Triple(), 0, false},
      // Edge on edge at right angles: A stands on an edge along z, B lies on
      // an edge along x, crossing A's top edge.
      {"edge across edge", Triple(0, 2 * h - 0.01f, 0), Triple(0, 0, 0.78539816f), Triple(0.78539816f, 0, 0), -1,
       Triple(0, 1, 0), -0.015f, true},
  };
  for (const HullPairCase& c : cases) {
    SceneWorld w;
    BoxBody a(Triple(), Triple(1, 1, 1), c.turnA);
    BoxBody b(c.positionB, Triple(1, 1, 1), c.turnB);
    BuildShapeInstances(a.body);
    BuildShapeInstances(b.body);
    bool any = CollideConvexConvex(w.world, a.body.ShapeInstances[0], b.body.ShapeInstances[0]);
    EXPECT_EQ(any, c.contacts != 0) << c.name;
    if (c.contacts >= 0) {
      EXPECT_EQ(w.world.ContactCount, c.contacts) << c.name;
    } else {
      EXPECT_GT(w.world.ContactCount, 0) << c.name;
    }
    for (int i = 0; i < w.world.ContactCount; ++i) {
      const PhysicsContact& k = w.world.Contacts[i];
      EXPECT_NEAR((k.Normal - c.normal).Length(), 0.0f, kEps) << c.name;
      EXPECT_NEAR(k.Depth, c.depth, kEps) << c.name;
      EXPECT_EQ(k.BodyA, &a.body);
      EXPECT_EQ(k.BodyB, &b.body);
      if (c.edgePairs) {
        EXPECT_TRUE(IsEdgePairKind(k.Kind)) << c.name << std::hex << " kind " << k.Kind;
      }
      // Every point lies in both hulls (within the tolerance).
      EXPECT_TRUE(PointInsideConvex(k.Point, a.body.ShapeInstances[0])) << c.name;
      EXPECT_TRUE(PointInsideConvex(k.Point, b.body.ShapeInstances[0])) << c.name;
    }
  }
}

TEST(ConvexPairs, EdgeCrossingPointAndCodeOfTheEdgePair) {
  SceneWorld w;
  const float h = std::sqrt(0.5f);
  BoxBody a(Triple(), Triple(1, 1, 1), Triple(0, 0, 0.78539816f));
  BoxBody b(Triple(0, 2 * h - 0.01f, 0), Triple(1, 1, 1), Triple(0.78539816f, 0, 0));
  BuildShapeInstances(a.body);
  BuildShapeInstances(b.body);
  ASSERT_TRUE(CollideConvexConvex(w.world, a.body.ShapeInstances[0], b.body.ShapeInstances[0]));
  ASSERT_EQ(w.world.ContactCount, 1);
  const PhysicsContact& k = w.world.Contacts[0];
  // Midway between the two crossing edges, above the centre of A.
  EXPECT_NEAR(k.Point.x, 0.0f, kEps);
  EXPECT_NEAR(k.Point.z, 0.0f, kEps);
  EXPECT_NEAR(k.Point.y, h - 0.005f, 1e-3f);
  // The code names the two edges: A's top edge runs along z between vertices
  // 3 and 7 (or 2 and 6, as the turn puts it), B's bottom edge along x.
  const int a0 = k.Kind & 7, a1 = (k.Kind >> 3) & 7, b0 = (k.Kind >> 6) & 7, b1 = (k.Kind >> 9) & 7;
  const Convex& box = a.shape;
  EXPECT_NEAR(std::fabs(box.Vertices[a1].z - box.Vertices[a0].z), 1.0f, kEps);
  EXPECT_NEAR(std::fabs(box.Vertices[b1].x - box.Vertices[b0].x), 1.0f, kEps);
}

TEST(ConvexPairs, FastMeetingGivesOneClippingContactAlongTheCentres) {
  SceneWorld w;
  BoxBody a(Triple(), Triple(1, 1, 1));
  BoxBody b(Triple(0.9f, 0.3f, 0), Triple(1, 1, 1));
  b.body.LinearVelocity = Triple(-16, 0, 0);
  BuildShapeInstances(a.body);
  BuildShapeInstances(b.body);
  ASSERT_TRUE(CollideConvexConvex(w.world, a.body.ShapeInstances[0], b.body.ShapeInstances[0]));
  ASSERT_EQ(w.world.ContactCount, 1);
  const PhysicsContact& k = w.world.Contacts[0];
  EXPECT_EQ(k.Kind, kKindConvexConvex);
  EXPECT_NEAR((k.Normal - Triple(0.9f, 0.3f, 0).Normalized()).Length(), 0.0f, kEps);
  EXPECT_EQ(k.BodyA, &a.body);
  EXPECT_EQ(k.BodyB, &b.body);
  EXPECT_LT(k.Depth, 0.0f);

  // Only within the skin, not crossing: no contact at all.
  SceneWorld w2;
  BoxBody c(Triple(1.004f, 0, 0), Triple(1, 1, 1));
  c.body.LinearVelocity = Triple(-16, 0, 0);
  BuildShapeInstances(c.body);
  EXPECT_FALSE(CollideConvexConvex(w2.world, a.body.ShapeInstances[0], c.body.ShapeInstances[0]));
  EXPECT_EQ(w2.world.ContactCount, 0);
}

TEST(ConvexPairs, SceneryShapeWithoutBodyIsClippedAlongTheInstanceLine) {
  SceneWorld w;
  BoxBody a(Triple(), Triple(1, 1, 1));
  a.body.LinearVelocity = Triple(30, 0, 0);  // no fast shortcut against a shape without body
  Convex scenery;
  BuildConvexBox(Triple(1, 1, 1), scenery);
  BuildShapeInstances(a.body);
  ShapeInstance s = Place(scenery, nullptr, Triple(0.9f, 0.2f, 0));
  ASSERT_TRUE(ClipConvexContact(s, w.world, a.body.ShapeInstances[0]));
  ASSERT_EQ(w.world.ContactCount, 1);
  EXPECT_NEAR((w.world.Contacts[0].Normal - Triple(0.9f, 0.2f, 0).Normalized()).Length(), 0.0f, kEps);
  EXPECT_EQ(w.world.Contacts[0].BodyA, &a.body);
  EXPECT_EQ(w.world.Contacts[0].BodyB, nullptr);
  SceneWorld w2;
  EXPECT_TRUE(CollideConvexConvex(w2.world, a.body.ShapeInstances[0], s));
  EXPECT_GT(w2.world.ContactCount, 1);  // the full test, not the single clipping contact
}

TEST(ConvexPairs, IntervalsAndPointsOfHulls) {
  Convex box;
  BuildConvexBox(Triple(2, 1, 4), box);
  ShapeInstance s = Place(box, nullptr, Triple(1, 2, 3), Triple(0, 0.5f, 0), 2.0f);
  float lo = 0, hi = 0;
  ProjectConvexOnAxis(Triple(0, 1, 0), s, lo, hi);
  EXPECT_NEAR(lo, 2 - 1 - ContactSkin / 2, kEps);
  EXPECT_NEAR(hi, 2 + 1 + ContactSkin / 2, kEps);
  // The unnormalised axis scales the interval.
  ProjectBoxOnAxis(Triple(0, 2, 0), s, lo, hi);
  EXPECT_NEAR(hi - lo, 2 * (0.5f * 2 * 2) + ContactSkin, kEps);
  ProjectConvexOnLocalAxis(Triple(0, 0, 1), s, lo, hi);
  EXPECT_NEAR(lo, -4 - ContactSkin / 2, kEps);
  EXPECT_EQ(MostOpposedFace(s.Rotation.Row(1), s), 2);  // the -y face faces against local +y
  EXPECT_TRUE(PointInsideConvex(Triple(1, 2 + 1.009f, 3), s));
  EXPECT_FALSE(PointInsideConvex(Triple(1, 2 + 1.011f, 3), s));
  Triple p;
  // Parallel edges have no crossing point.
  EXPECT_FALSE(EdgeEdgeContactPoint(0, 1, s, 2, 3, s, Triple(0, 1, 0), p));
}

TEST(ConvexPairs, BodiesOverlapUsesTheLargestHull) {
  BoxBody a(Triple(), Triple(1, 1, 1));
  BoxBody b(Triple(0.9f, 0, 0), Triple(1, 1, 1), Triple(0, 0.3f, 0));
  Convex small;
  BuildConvexBox(Triple(0.1f, 0.1f, 0.1f), small);
  small.LocalOffset = Triple(5, 0, 0);
  b.shape.Next = &small;
  EXPECT_TRUE(ConvexBodiesOverlap(a.body, b.body));
  EXPECT_EQ(b.body.LargestShape, &b.shape);
  b.body.Position = Triple(2, 0, 0);
  EXPECT_FALSE(ConvexBodiesOverlap(a.body, b.body));
  b.shape.Next = nullptr;
  // A ball is never a hull.
  SphereBody ball(Triple(0.5f, 0, 0));
  EXPECT_FALSE(ConvexBodiesOverlap(a.body, ball.body));
}

}  // namespace

namespace {

// Two edges crossing at right angles (one along x, one along z, so their
// common perpendicular is y) meet along a separating axis only when it lies
// within about 8 degrees (cosine 0.99) of that perpendicular.
struct EdgeAxisCase {
  float cosine;  // between the axis and y
  bool meets;
};

void PrintTo(const EdgeAxisCase& c, std::ostream* os) { *os << "cosine " << c.cosine; }

class EdgePairAxis : public ::testing::TestWithParam<EdgeAxisCase> {};

TEST_P(EdgePairAxis, OnlyEdgesSpanningTheAxisGiveAPoint) {
  Convex box;
  BuildConvexBox(Triple(1, 1, 1), box);
  ShapeInstance a = Place(box, nullptr, Triple());
  ShapeInstance b = Place(box, nullptr, Triple(0.3f, 0.9f, 0.2f));
  const float c = GetParam().cosine;
  const Triple axis(std::sqrt(1.0f - c * c), c, 0.0f);
  Triple p;
  // Vertex 0 to 1 runs along x, vertex 0 to 4 along z.
  EXPECT_EQ(EdgeEdgeContactPoint(0, 1, a, 0, 4, b, axis, p), GetParam().meets) << "cosine " << c;
  // Nor does the axis's sign.
  EXPECT_EQ(EdgeEdgeContactPoint(0, 1, a, 0, 4, b, -axis, p), GetParam().meets) << "cosine " << c;
}

INSTANTIATE_TEST_SUITE_P(Cosines, EdgePairAxis,
                         ::testing::Values(EdgeAxisCase{1.0f, true}, EdgeAxisCase{0.995f, true},
                                           EdgeAxisCase{0.9905f, true}, EdgeAxisCase{0.9895f, false},
                                           EdgeAxisCase{0.985f, false}, EdgeAxisCase{0.97f, false},
                                           EdgeAxisCase{0.5f, false}));

}  // namespace

namespace {

// Box pairs whose facing edges cross close to an end: every edge pair that
// the box pair test passes over must give no meeting point inside both boxes.
struct CrossingCase {
  const char* name;
  Triple origin;
  bool resting;  // B lies flat on A's top face, turned and shifted; else both tumble
};

void PrintTo(const CrossingCase& c, std::ostream* os) { *os << c.name; }

class EdgeCrossingSkip : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(EdgeCrossingSkip, NoPassedOverPairMeetsInsideBothBoxes) {
  const CrossingCase& c = GetParam();
  std::uint32_t state = 12345u;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;  // [0, 1)
  };
  int passedOver = 0;
  int meetingInside = 0;
  for (int pose = 0; pose < 300; ++pose) {
    Convex boxA;
    Convex boxB;
    const Triple sizeA(0.4f + 1.6f * next(), 0.4f + 1.6f * next(), 0.4f + 1.6f * next());
    const Triple sizeB(0.4f + 1.6f * next(), 0.4f + 1.6f * next(), 0.4f + 1.6f * next());
    BuildConvexBox(sizeA, boxA);
    BuildConvexBox(sizeB, boxB);
    Triple turnA(0.0f, 6.0f * next(), 0.0f);
    Triple turnB(0.0f, 6.0f * next(), 0.0f);
    Triple offset((next() - 0.5f) * sizeA.x, (sizeA.y + sizeB.y) * 0.5f - 0.02f * next(), (next() - 0.5f) * sizeA.z);
    if (!c.resting) {
      turnA = Triple(3.0f * next(), 3.0f * next(), 3.0f * next());
      turnB = Triple(3.0f * next(), 3.0f * next(), 3.0f * next());
      offset = Triple(next() - 0.5f, next() - 0.5f, next() - 0.5f) * 1.5f;
    }
    const ShapeInstance a = Place(boxA, nullptr, c.origin, turnA);
    const ShapeInstance b = Place(boxB, nullptr, c.origin + offset, turnB);
    const float outside = EdgeCrossingMargin(a, b);
    for (int fa = 0; fa < boxA.FaceCount; ++fa) {
      const ConvexFace& faceA = boxA.Faces[fa];
      for (int fb = 0; fb < boxB.FaceCount; ++fb) {
        const ConvexFace& faceB = boxB.Faces[fb];
        // The edges as the pair test forms them from the faces' corners.
        for (int ka = 0; ka < faceA.CornerCount; ++ka) {
          const int a0 = faceA.Corners[(ka + faceA.CornerCount - 1) % faceA.CornerCount].Vertex;
          const int a1 = faceA.Corners[ka].Vertex;
          const Triple startA = ConvexVertexOffset(a0, a) + a.WorldPosition;
          const Triple dirA = ConvexVertexOffset(a1, a) + a.WorldPosition - startA;
          for (int kb = 0; kb < faceB.CornerCount; ++kb) {
            const int b0 = faceB.Corners[(kb + faceB.CornerCount - 1) % faceB.CornerCount].Vertex;
            const int b1 = faceB.Corners[kb].Vertex;
            const Triple startB = ConvexVertexOffset(b0, b) + b.WorldPosition;
            const Triple dirB = ConvexVertexOffset(b1, b) + b.WorldPosition - startB;
            Triple axis = dirA.Cross(dirB);
            if (axis.LengthSquared() < 1e-8f) continue;
            axis.Normalize();
            Triple p;
            const bool inside = EdgeEdgeContactPoint(a0, a1, a, b0, b1, b, axis, p) && PointInsideConvex(p, a) &&
                                PointInsideConvex(p, b);
            meetingInside += inside;
            if (!EdgeLinesCrossOutside(startA, dirA, std::sqrt(dirA.LengthSquared()), startB, dirB,
                                       std::sqrt(dirB.LengthSquared()), outside)) {
              continue;
            }
            ++passedOver;
            EXPECT_FALSE(inside) << "pose " << pose << " faces " << fa << "/" << fb << " edges " << ka << "/" << kb
                                 << " meet at (" << p.x << " " << p.y << " " << p.z << ")";
          }
        }
      }
    }
  }
  // The poses must exercise both outcomes.
  EXPECT_GT(passedOver, 1000);
  EXPECT_GT(meetingInside, 100);
}

INSTANTIATE_TEST_SUITE_P(Poses, EdgeCrossingSkip,
                         ::testing::Values(CrossingCase{"resting_near_the_origin", Triple(), true},
                                           CrossingCase{"tumbling_near_the_origin", Triple(), false},
                                           CrossingCase{"resting_far_out", Triple(1500, 20, -900), true},
                                           CrossingCase{"tumbling_very_far_out", Triple(20000, 0, 20000), false}),
                         [](const ::testing::TestParamInfo<CrossingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// The box pair test projects its fifteen axes four at a time; the general
// hull test, given the same box as a plain hull, must choose the same axis
// and depth (to rounding) and find as many contacts.
TEST(ConvexPairs, BoxPairTestAgreesWithTheHullTest) {
  struct PoseCase {
    const char* name;
    Triple positionB, turnA, turnB;
  };
  const PoseCase poses[] = {
      {"face on face, turned", Triple(0.2f, 0.98f, -0.1f), Triple(), Triple(0, 0.4f, 0)},
      {"sideways, tilted", Triple(-0.97f, 0.15f, 0.1f), Triple(0.1f, 0, 0), Triple(0, 0, 0.2f)},
      {"edge across edge", Triple(0, 1.40f, 0), Triple(0, 0, 0.78539816f), Triple(0.78539816f, 0, 0)},
      {"corner into face", Triple(0.1f, 1.33f, 0.05f), Triple(), Triple(0.6f, 0.5f, 0.3f)},
      {"tumbled, deep", Triple(0.5f, 0.6f, 0.4f), Triple(0.3f, 1.1f, 0.2f), Triple(1.2f, 0.4f, 0.9f)},
      {"apart on an edge axis", Triple(1.2f, 1.2f, 0), Triple(0, 0, 0.78539816f), Triple(0.78539816f, 0, 0)},
      {"apart on a face axis", Triple(0, 1.2f, 0), Triple(), Triple(0, 0.3f, 0)},
  };
  for (const PoseCase& c : poses) {
    SCOPED_TRACE(c.name);
    Convex box;
    BuildConvexBox(Triple(1, 1, 1), box);
    Convex hull;
    BuildConvexBox(Triple(1, 1, 1), hull);
    hull.IsBox = 0;
    SceneWorld boxWorld;
    SceneWorld hullWorld;
    const ShapeInstance a = Place(box, nullptr, Triple(), c.turnA);
    const ShapeInstance b = Place(box, nullptr, c.positionB, c.turnB);
    const ShapeInstance ha = Place(hull, nullptr, Triple(), c.turnA);
    const ShapeInstance hb = Place(hull, nullptr, c.positionB, c.turnB);
    const bool boxHit = CollideConvexConvex(boxWorld.world, a, b);
    const bool hullHit = CollideConvexConvex(hullWorld.world, ha, hb);
    ASSERT_EQ(boxHit, hullHit);
    ASSERT_EQ(boxWorld.world.ContactCount, hullWorld.world.ContactCount);
    for (int i = 0; i < boxWorld.world.ContactCount; ++i) {
      const PhysicsContact& k = boxWorld.world.Contacts[i];
      const PhysicsContact& h = hullWorld.world.Contacts[i];
      EXPECT_NEAR(k.Normal.x, h.Normal.x, kEps);
      EXPECT_NEAR(k.Normal.y, h.Normal.y, kEps);
      EXPECT_NEAR(k.Normal.z, h.Normal.z, kEps);
      EXPECT_NEAR(k.Depth, h.Depth, kEps);
    }
  }
}

}  // namespace

}  // namespace convex_pair_test
