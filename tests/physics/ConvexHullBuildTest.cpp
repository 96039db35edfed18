/*
 * Checks how convex hulls are built from boxes and from indexed meshes, and the mass, axes and
 * ownership of collision shapes. A mesh goes to BuildConvexFromMesh either as plain triangles or
 * as polygons that each start with their corner count; the results are compared with closed-form
 * values or with counts worked out by hand. The cube helpers share the box builder's corner
 * numbering, so both ways of building can be held to the same expectations. Further tests cover
 * meshes that must be refused, the limits on merging faces, and the freeing of linked shapes.
 */
#include "physics/Convex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kEps = 1e-5f;

// The 8 corners of an axis-aligned box, numbered like the box builder's.
std::vector<Triple> BoxCorners(Triple lo, Triple hi) {
  std::vector<Triple> v;
  // Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z, a set bit meaning the high side:
  // corner 5 is (hi.x, lo.y, hi.z).
  for (int i = 0; i < 8; ++i) v.emplace_back((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
  return v;
}

// The box's six quads split into twelve outward triangles.
std::vector<std::uint16_t> CubeTriangles() {
  // The quads come in the order -x, +x, -y, +y, -z, +z. Their winding makes (c0 - c2) x (c1 - c0)
  // point outward; reversing a quad would turn its normal inward.
  const std::uint16_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  std::vector<std::uint16_t> list;
  for (const auto& q : quads) {
    // Both triangles contain the diagonal q[0]-q[2], walked in opposite directions, which is what
    // lets them merge again. The first quad becomes 0 4 6 and 0 6 2.
    list.insert(list.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  }
  return list;
}

// Searches the half-open range [begin, end) of Axes, where the face axes come first and the edge
// axes follow. The sign of an axis does not matter, but its length does: the dot product must be 1
// or -1, so both vectors have to be unit length.
bool HasAxis(const Convex& c, int begin, int end, Triple axis) {
  for (int i = begin; i < end; ++i) {
    if (std::fabs(std::fabs(c.Axes[i].Dot(axis)) - 1.0f) < 1e-4f) return true;
  }
  return false;
}

// Every vertex lies on or behind every face plane, and every edge is shared by
// exactly two face walks in opposite directions.
void ExpectClosedConvex(const Convex& c) {
  for (int f = 0; f < c.FaceCount; ++f) {
    const ConvexFace& face = c.Faces[f];
    // One corner is enough to fix the plane, because the normal gives the rest.
    Triple p0 = c.Vertices[face.Corners[0].Vertex];
    for (int v = 0; v < c.VertexCount; ++v) {
      EXPECT_LE(face.Normal.Dot(c.Vertices[v] - p0), 1e-4f) << "face " << f << " vertex " << v;
    }
  }
  std::vector<int> uses(static_cast<std::size_t>(c.EdgeCount), 0);
  for (int f = 0; f < c.FaceCount; ++f) {
    // A corner carries the index of one edge, so walking the corners of a face counts each of its
    // edges once. A total of 1 would mean a hole beside that edge; a cube has 24 corners for 12
    // edges.
    for (int j = 0; j < c.Faces[f].CornerCount; ++j) ++uses[c.Faces[f].Corners[j].Edge];
  }
  for (int e = 0; e < c.EdgeCount; ++e) EXPECT_EQ(uses[static_cast<std::size_t>(e)], 2) << "edge " << e;
}

TEST(ConvexHullBuild, UnitBoxHasCountsAxesAndInertiaOfACube) {
  Convex c;
  // The builder returns the half extents and fills c.
  Triple h = BuildConvexBox(Triple(1, 1, 1), c);
  EXPECT_EQ(h, Triple(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(c.VertexCount, 8);
  EXPECT_EQ(c.FaceCount, 6);
  EXPECT_EQ(c.EdgeCount, 12);
  EXPECT_EQ(c.FaceAxisCount, 3);
  EXPECT_EQ(c.EdgeAxisCount, 3);
  EXPECT_EQ(c.TriangleCount, 12);
  EXPECT_TRUE(c.IsBox);
  // Size reaches from the centre to a corner: sqrt(3 x 0.5^2).
  EXPECT_NEAR(c.Size, std::sqrt(0.75f), kEps);
  EXPECT_NEAR(c.UnitVolume, 1.0f, kEps);
  for (int i = 0; i < 3; ++i) {
    // For unit density a box has mass (b^2 + c^2) / 12 about an axis, here (1 + 1) / 12 = 1/6.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(c.UnitInertia.m[i][j], i == j ? 1.0f / 6.0f : 0.0f, kEps);
  }
  const Triple normals[6] = {Triple(-1, 0, 0), Triple(1, 0, 0), Triple(0, -1, 0),
                             Triple(0, 1, 0),  Triple(0, 0, -1), Triple(0, 0, 1)};
  for (int f = 0; f < 6; ++f) EXPECT_EQ(c.Faces[f].Normal, normals[f]) << f;
  ExpectClosedConvex(c);
  EXPECT_EQ(c.DrawVertices.size(), 8u);
  EXPECT_EQ(c.DrawTriangles.size(), 36u);
}

TEST(ConvexHullBuild, DefaultConvexIsTheStandardBox) {
  Convex c;
  EXPECT_TRUE(c.IsBox);
  // The constructor alone already yields a usable box, 0.75 by 0.5 by 2.5 in full size.
  EXPECT_EQ(c.HalfExtents, Triple(0.375f, 0.25f, 1.25f));
  EXPECT_EQ(c.Type, kShapeConvex);
}

TEST(ConvexHullBuild, TriangulatedCubeMergesIntoSixQuads) {
  std::vector<Triple> v = BoxCorners(Triple(-1, -1, -1), Triple(1, 1, 1));
  std::vector<std::uint16_t> tris = CubeTriangles();
  Convex c;
  ASSERT_TRUE(BuildConvexFromMesh(v.data(), tris.data(), static_cast<int>(tris.size()), 8, 12, true, true, 1.0f, c));
  EXPECT_EQ(c.FaceCount, 6);
  for (int f = 0; f < c.FaceCount; ++f) EXPECT_EQ(c.Faces[f].CornerCount, 4);
  // Twelve triangles have 18 edges between them; merging removes the six diagonals.
  EXPECT_EQ(c.EdgeCount, 12);
  EXPECT_EQ(c.FaceAxisCount, 3);
  EXPECT_EQ(c.EdgeAxisCount, 3);
  for (Triple a : {Triple(1, 0, 0), Triple(0, 1, 0), Triple(0, 0, 1)}) {
    EXPECT_TRUE(HasAxis(c, 0, c.FaceAxisCount, a));
    EXPECT_TRUE(HasAxis(c, c.FaceAxisCount, c.FaceAxisCount + c.EdgeAxisCount, a));
  }
  ExpectClosedConvex(c);
  EXPECT_NEAR(c.UnitVolume, 8.0f, 1e-4f);
}

TEST(ConvexHullBuild, WeldJoinsNearlyEqualVerticesBeforeMerging) {
  // A second copy of every corner 1 mm away is used by half the triangles.
  std::vector<Triple> v = BoxCorners(Triple(-1, -1, -1), Triple(1, 1, 1));
  for (int i = 0; i < 8; ++i) v.push_back(v[static_cast<std::size_t>(i)] + Triple(0.001f, 0, 0));
  std::vector<std::uint16_t> tris = CubeTriangles();
  // Starting at 3 with a stride of 6 picks the second triangle of each quad, whose indices then
  // move to the copies 8 to 15.
  for (std::size_t i = 3; i < tris.size(); i += 6) {
    for (std::size_t k = 0; k < 3; ++k) tris[i + k] = static_cast<std::uint16_t>(tris[i + k] + 8);
  }
  Convex c;
  // Without the weld the first quad's diagonal would be 0-6 in one triangle and 8-14 in the other,
  // and the halves would share no edge to merge across.
  ASSERT_TRUE(BuildConvexFromMesh(v.data(), tris.data(), static_cast<int>(tris.size()), 16, 12, false, true, 1.0f, c));
  EXPECT_EQ(c.FaceCount, 6);
  EXPECT_EQ(c.EdgeCount, 12);
}

// Two triangles sharing the edge (0,0,0)-(0,0,1): one flat, one bent down by
// about 6 degrees over a given run, so that its far corner lies `drop` below.
struct BendCase {
  float run;
  bool merges;
};

class BentTriangles : public ::testing::TestWithParam<BendCase> {};

TEST_P(BentTriangles, MergeOnlyWhenNeitherBendsTooFarBelowTheOther) {
  float run = GetParam().run;
  // tan 6 degrees is about 0.105, so a run of 0.9 drops by 0.095.
  float drop = run * std::tan(6.0f * 3.14159265f / 180.0f);
  std::vector<Triple> v = {Triple(0, 0, 0), Triple(0, 0, 1), Triple(-0.5f, 0, 0.5f), Triple(run, -drop, 0.5f)};
  // Upward normals, (c0 - c2) x (c1 - c0); the first walks the shared edge 1 to 0, the second 0 to 1.
  std::vector<std::uint16_t> tris = {0, 2, 1, 1, 3, 0};
  Convex c;
  ASSERT_TRUE(BuildConvexFromMesh(v.data(), tris.data(), 6, 4, 2, false, true, 1.0f, c));
  // The cosine of 6 degrees is 0.9945, so the first face passes whether it is flat, bent or
  // merged; a downward normal fails.
  float d = Triple(0, 1, 0).Dot(c.Faces[0].Normal);
  EXPECT_GT(d, 0.99f);
  EXPECT_EQ(c.FaceCount, GetParam().merges ? 1 : 2);
}

// The angle is the same in all cases and only the run differs, so the outcome hangs on the
// distance below the plane: a drop of 0.095 still merges and one of 0.116 does not.
INSTANTIATE_TEST_SUITE_P(SixDegrees, BentTriangles,
                         ::testing::Values(BendCase{0.5f, true},    // 0.05 m below
                                           BendCase{0.9f, true},    // 0.095 m below
                                           BendCase{1.1f, false},   // 0.116 m below
                                           BendCase{3.0f, false}));

TEST(ConvexHullBuild, ParallelAndAntiParallelNormalsGiveOneAxis) {
  // A flat slab: its top and bottom are anti-parallel, its sides pairwise too.
  Convex c;
  // The slab covers the anti-parallel case: six faces, three axes.
  BuildConvexBox(Triple(4, 0.1f, 2), c);
  EXPECT_EQ(c.FaceAxisCount, 3);
  // Two separate coplanar triangles of a triangle mesh that do not share an edge.
  std::vector<Triple> v = {Triple(0, 0, 0), Triple(0, 0, 1), Triple(-1, 0, 0),
                           Triple(5, 0, 0), Triple(5, 0, 1), Triple(4, 0, 0)};
  std::vector<std::uint16_t> tris = {0, 1, 2, 3, 4, 5};
  Convex t;
  ASSERT_TRUE(BuildConvexFromMesh(v.data(), tris.data(), 6, 6, 2, false, true, 1.0f, t));
  // Both triangles lie in y = 0 with the same winding. With no common edge they remain two faces,
  // yet their equal normals leave one axis.
  EXPECT_EQ(t.FaceCount, 2);
  EXPECT_EQ(t.FaceAxisCount, 1);
}

TEST(ConvexHullBuild, HullMassMatchesVolumeAndCentreOfAnOffsetBox) {
  // Box from the origin to (2, 1, 3), polygon mode, scaled by 0.5.
  std::vector<Triple> v = BoxCorners(Triple(0, 0, 0), Triple(4, 2, 6));
  // Each polygon is its corner count followed by that many indices, so the six quads take 6 x (1 +
  // 4) = 30 entries.
  const std::uint16_t faces[30] = {4, 0, 4, 6, 2, 4, 1, 3, 7, 5, 4, 0, 1, 5, 4,
                                   4, 2, 6, 7, 3, 4, 0, 2, 3, 1, 4, 4, 5, 7, 6};
  Convex c;
  ASSERT_TRUE(BuildConvexFromMesh(v.data(), faces, 30, 8, 6, true, false, 0.5f, c));
  EXPECT_NEAR(c.UnitVolume, 6.0f, 1e-4f);
  EXPECT_NEAR(c.CentreOfMass.x, 1.0f, 1e-5f);
  EXPECT_NEAR(c.CentreOfMass.y, 0.5f, 1e-5f);
  EXPECT_NEAR(c.CentreOfMass.z, 1.5f, 1e-5f);
  EXPECT_EQ(c.ChainCentre, c.CentreOfMass);
  // Size is measured from the shape's origin and not from the centre of mass: the farthest scaled
  // corner is (2, 1, 3), at sqrt(14).
  EXPECT_NEAR(c.Size, std::sqrt(4.0f + 1.0f + 9.0f), 1e-5f);
  // The box flag is not set for a mesh, even when the mesh has the form of a box.
  EXPECT_FALSE(c.IsBox);
  // Drawing vertices are scaled, their colours come from the unscaled corner.
  EXPECT_EQ(c.DrawVertices[7].X, 2.0f);
  EXPECT_EQ(c.DrawVertices[0].Colour, 0x7f7f7fu);
}

TEST(ConvexHullBuild, OctahedronFromTrianglesHasItsClosedFormVolume) {
  std::vector<Triple> v = {Triple(1, 0, 0),  Triple(-1, 0, 0), Triple(0, 1, 0),
                           Triple(0, -1, 0), Triple(0, 0, 1),  Triple(0, 0, -1)};
  std::vector<std::uint16_t> tris;
  // Vertices 0 and 1 lie on the x axis, 2 and 3 on y, 4 and 5 on z, so one choice from each pair
  // gives the eight faces.
  for (std::uint16_t x : {0, 1}) {
    for (std::uint16_t y : {2, 3}) {
      for (std::uint16_t z : {4, 5}) {
        // Wind each face so that (c0 - c2) x (c1 - c0) points away from the centre.
        Triple n = (v[x] - v[z]).Cross(v[y] - v[x]);
        // The octahedron is centred on the origin, so the sum of three corners points outward
        // through their face. For 0, 2, 4 the normal is (1, 1, 1) and the dot product 3, so the
        // order stays; otherwise swapping the last two corners turns the face round.
        if (n.Dot(v[x] + v[y] + v[z]) > 0) {
          tris.insert(tris.end(), {x, y, z});
        } else {
          tris.insert(tris.end(), {x, z, y});
        }
      }
    }
  }
  Convex c;
  ASSERT_TRUE(BuildConvexFromMesh(v.data(), tris.data(), 24, 6, 8, true, true, 2.0f, c));
  EXPECT_EQ(c.FaceCount, 8);
  EXPECT_EQ(c.EdgeCount, 12);
  EXPECT_EQ(c.FaceAxisCount, 4);  // opposite faces share an axis
  // The twelve edges form six parallel pairs.
  EXPECT_EQ(c.EdgeAxisCount, 6);
  // The volume is 4/3 at unit size and grows with the cube of the scale, 2^3 = 8.
  EXPECT_NEAR(c.UnitVolume, 8.0f * 4.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(c.CentreOfMass.Length(), 0.0f, 1e-6f);
  EXPECT_NEAR(c.UnitInertia.m[0][0], c.UnitInertia.m[2][2], 1e-5f);
  EXPECT_NEAR(c.Size, 2.0f, 1e-6f);
  ExpectClosedConvex(c);
}

TEST(ConvexHullBuild, ConvexMassScalesWithCubeAndFifthPower) {
  Convex c;
  BuildConvexBox(Triple(1, 2, 3), c);
  Matrix3 inertia;
  float mass = 0;
  c.GetMassProperties(inertia, mass, 2.0f, 100.0f, 1.4f);
  // Mass follows volume: 2^3 x 100 x 6 = 4800. The factor 1.4 has no part in it.
  EXPECT_NEAR(mass, 8.0f * 100.0f * 6.0f, 1e-2f);
  // Inertia gains two more powers of the scale, mass times length squared, and takes the factor
  // 1.4: 32 x 100 x 1.4 x 6 x 13 / 12 = 29120.
  EXPECT_NEAR(inertia.m[0][0], 32.0f * 100.0f * 1.4f * 6.0f * (4 + 9) / 12.0f, 1.0f);
  EXPECT_NEAR(inertia.m[2][2], 32.0f * 100.0f * 1.4f * 6.0f * (1 + 4) / 12.0f, 1.0f);
  EXPECT_EQ(inertia.m[0][1], 0.0f);
  EXPECT_NEAR(c.GetScaledSize(2.0f), 2.0f * std::sqrt(0.25f + 1.0f + 2.25f), 1e-5f);
}

TEST(ConvexHullBuild, ResizeTurnsABoxIntoTheBoxBetweenTwoCorners) {
  Convex c;
  // The corners may come with the larger one first. Half their difference gives the extents (1, 1,
  // 1) and their midpoint the offset (0, 1, 2).
  ResizeConvexBox(c, Triple(1, 2, 3), Triple(-1, 0, 1));
  EXPECT_EQ(c.HalfExtents, Triple(1, 1, 1));
  EXPECT_EQ(c.LocalOffset, Triple(0, 1, 2));
  EXPECT_NEAR(c.UnitVolume, 8.0f, kEps);
  EXPECT_NEAR(c.Size, std::sqrt(3.0f), kEps);
  // The vertices stay centred on zero and the position is held in LocalOffset alone; corner 7 is
  // therefore not (1, 2, 3).
  EXPECT_EQ(c.Vertices[7], Triple(1, 1, 1));
  EXPECT_NEAR(c.UnitInertia.m[1][1], 8.0f * 8.0f / 12.0f, 1e-4f);

  // A mesh hull is no box and stays as it is.
  std::vector<Triple> v = BoxCorners(Triple(-1, -1, -1), Triple(1, 1, 1));
  std::vector<std::uint16_t> tris = CubeTriangles();
  Convex hull;
  ASSERT_TRUE(BuildConvexFromMesh(v.data(), tris.data(), 36, 8, 12, true, true, 1.0f, hull));
  ResizeConvexBox(hull, Triple(5, 5, 5), Triple(0, 0, 0));
  EXPECT_EQ(hull.Vertices[7], Triple(1, 1, 1));
  EXPECT_EQ(hull.LocalOffset, Triple());
}

TEST(ConvexHullBuild, BallMassIsTheSphereFormula) {
  Ball b;
  b.Radius = 0.5f;
  Matrix3 inertia;
  float mass = 0;
  b.GetMassProperties(inertia, mass, 2.0f, 100.0f, 1.4f);
  // Radius 0.5 at scale 2 is a sphere of radius 1: 4/3 pi x 100.
  EXPECT_NEAR(mass, 418.87903f, 1e-3f);
  // The solid sphere's 2/5 m r^2 with r = 1, times the inertia factor.
  EXPECT_NEAR(inertia.m[1][1], 0.4f * mass * 1.4f, 1e-3f);
  EXPECT_EQ(inertia.m[0][2], 0.0f);
  EXPECT_EQ(b.GetScaledSize(2.0f), 1.0f);
  EXPECT_NEAR(b.UnitVolume, 4.1887903f, 1e-6f);
}

TEST(ConvexHullBuild, BaseShapesHaveNoMass) {
  Plane p;
  // Starting from a zero matrix and a mass of 5 shows that the call overwrites both outputs.
  Matrix3 inertia = Matrix3::Zero();
  float mass = 5;
  p.GetMassProperties(inertia, mass, 3.0f, 100.0f, 1.0f);
  EXPECT_EQ(mass, 0.0f);
  EXPECT_EQ(inertia, Matrix3::Identity());
  EXPECT_EQ(p.GetScaledSize(3.0f), 3.0f);
}

// A mesh in polygon mode. The counts are what the caller claims and may disagree with the list,
// which is the point of several cases.
struct RefusedMesh {
  const char* what;
  int vertexCount;
  int faceCount;
  std::vector<std::uint16_t> faces;
};

class RefusedMeshes : public ::testing::TestWithParam<RefusedMesh> {};

TEST_P(RefusedMeshes, AreRefusedAndLeaveAnEmptyHull) {
  const RefusedMesh& m = GetParam();
  // There is a real vertex for every one claimed, so the refusal has to come from the counts and
  // the list.
  std::vector<Triple> v(static_cast<std::size_t>(std::max(m.vertexCount, 1)), Triple(1, 2, 3));
  Convex c;
  EXPECT_FALSE(BuildConvexFromMesh(v.data(), m.faces.data(), static_cast<int>(m.faces.size()), m.vertexCount,
                                   m.faceCount, true, false, 1.0f, c));
  // c began as the default box, so the zeros show that a refusal clears the hull instead of
  // leaving the old one.
  EXPECT_EQ(c.FaceCount, 0);
  EXPECT_EQ(c.VertexCount, 0);
  EXPECT_EQ(c.EdgeCount, 0);
  EXPECT_TRUE(c.DrawVertices.empty());
}

// In the first case index 3 is one past the three vertices 0 to 2. Thirteen corners are one more
// than a face can hold. The shorter lists end before the second face, or after two of three
// promised corners.
INSTANTIATE_TEST_SUITE_P(
    BeyondCapacities, RefusedMeshes,
    ::testing::Values(RefusedMesh{"index past vertices", 3, 1, {3, 0, 1, 3}},
                      RefusedMesh{"two corners", 3, 1, {2, 0, 1}},
                      RefusedMesh{"thirteen corners", 13, 1, {13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                      RefusedMesh{"list shorter than faces", 3, 2, {3, 0, 1, 2}},
                      RefusedMesh{"corners past list end", 3, 1, {3, 0, 1}},
                      RefusedMesh{"too many vertices", 513, 0, {}},
                      RefusedMesh{"negative faces", 3, -1, {}},
                      RefusedMesh{"too many faces", 3, 513, {}}),
    [](const auto& info) {
      // GoogleTest allows letters, digits and underscores in parameter names, so the spaces have
      // to go.
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(ConvexHullBuild, TooManyEdgesAreRefused) {
  // A strip of 300 triangles (i, i+1, i+2) on a helix: no edge is walked
  // back by another triangle, so they need 900 edges.
  std::vector<Triple> v;
  std::vector<std::uint16_t> tris;
  // Triangle 299 uses vertices 299 to 301, hence 302 points. Neighbours do share an edge, but both
  // walk it from i+1 to i+2, and an edge is shared only when walked in opposite directions.
  for (int i = 0; i < 302; ++i) {
    float a = static_cast<float>(i) * 0.7f;
    v.emplace_back(std::cos(a), static_cast<float>(i) * 0.1f, std::sin(a));
  }
  for (int i = 0; i < 300; ++i) {
    tris.insert(tris.end(), {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                             static_cast<std::uint16_t>(i + 2)});
  }
  Convex c;
  EXPECT_FALSE(BuildConvexFromMesh(v.data(), tris.data(), static_cast<int>(tris.size()), 302, 300, false, true,
                                   1.0f, c));
  EXPECT_EQ(c.EdgeCount, 0);
}

TEST(ConvexHullBuild, MergedFacesNeverOutgrowTheCornerArray) {
  // A flat 20-gon made of a fan of 18 triangles, closed below by one 20-corner
  // fan as well: the fans cannot merge into one face of more than 12 corners.
  std::vector<Triple> v;
  for (int i = 0; i < 20; ++i) {
    float a = static_cast<float>(i) * 2.0f * 3.14159265f / 20.0f;
    v.emplace_back(std::cos(a), 0.0f, std::sin(a));
  }
  std::vector<std::uint16_t> tris;
  // k runs from 1 to 18, and every triangle starts at vertex 0, so neighbours in the fan share a
  // spoke and can merge.
  for (int k = 1; k + 1 < 20; ++k) {
    tris.insert(tris.end(), {0, static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k)});
  }
  Convex c;
  ASSERT_TRUE(BuildConvexFromMesh(v.data(), tris.data(), static_cast<int>(tris.size()), 20, 18, false, true, 1.0f,
                                  c));
  int corners = 0;
  for (int f = 0; f < c.FaceCount; ++f) {
    EXPECT_LE(c.Faces[f].CornerCount, kConvexMaxCorners);
    // A face of n corners stands for n - 2 triangles, and merging keeps that sum. A full face of
    // 12 covers ten, so the 18 need at least two faces, for instance one of 12 corners and one of
    // 10.
    corners += c.Faces[f].CornerCount - 2;
  }
  EXPECT_EQ(corners, 18);  // the triangles' area is all still there
  // Fewer faces than triangles proves that some merging took place.
  EXPECT_LT(c.FaceCount, 18);
  EXPECT_EQ(c.FaceAxisCount, 1);
}

// Counts destructions to show that a chain is freed whole.
struct CountedShape : CollBase {
  // The counter belongs to the test and must outlive the shape, whose destructor writes to it.
  explicit CountedShape(int* counter) : CollBase(kShapeBall), Counter(counter) {}
  ~CountedShape() override { ++*Counter; }
  int* Counter;
};

TEST(ConvexHullBuild, DestroyingTheFirstShapeFreesTheWholeChain) {
  int destroyed = 0;
  auto* first = new CountedShape(&destroyed);
  first->Next = new Convex;
  // Counted shapes stand at both ends with a hull between them, so a count of 2 means the freeing
  // went past the hull to the end of the chain.
  first->Next->Next = new CountedShape(&destroyed);
  auto* hull = static_cast<Convex*>(first->Next);
  // Gives the middle shape drawing arrays of its own, which have to go with it.
  BuildConvexBox(Triple(1, 1, 1), *hull);
  delete first;  // the sanitizer build reports any shape or drawing array left behind
  EXPECT_EQ(destroyed, 2);
}

TEST(ConvexHullBuild, LongChainsAreFreedWithoutDeepRecursion) {
  auto* first = new Ball;
  CollBase* last = first;
  // If each destructor deleted its successor by recursion, 200000 links could exhaust the stack.
  for (int i = 0; i < 200000; ++i) {
    last->Next = new Ball;
    last = last->Next;
  }
  delete first;
  // Getting here without a crash is the whole check.
  SUCCEED();
}

TEST(ConvexHullBuild, SphereMeshCoversTheSphere) {
  SphereMesh m;
  BuildSphereMesh(m, 2.0f, 11);
  EXPECT_EQ(m.Rings, 11);
  // The counts fit a grid of 11 by 22 quads: 12 by 23 points, and six indices for the two
  // triangles of a quad.
  EXPECT_EQ(m.VertexCount, 12 * 23);
  EXPECT_EQ(m.IndexCount, 11 * 22 * 6);
  for (int i = 0; i < m.VertexCount; ++i) EXPECT_NEAR(m.Vertices[i].Length(), 2.0f, 1e-4f);
  for (int i = 0; i < m.IndexCount; ++i) EXPECT_LT(m.Indices[i], m.VertexCount);
}

}  // namespace
