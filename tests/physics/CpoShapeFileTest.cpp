/*
 * Checks that encoded collision shapes are read back as a linked chain, and that damaged data
 * gives no chain at all. The tests build shape records, encode them to bytes, in some cases
 * overwrite or cut those bytes, and pass them to the parser. Record lengths are tenths of a metre,
 * while the parsed shapes are checked in metres. The first shape of a chain carries volume, centre
 * and inertia for the whole chain. An unknown kind after good shapes merely ends the reading,
 * whereas a damaged record discards the good shapes before it too.
 */
#include "physics/Convex.h"
#include "physics/CpoFile.h"
#include "platform/Path.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Deletes just the head it is given and does not walk Next itself. unique_ptr skips the deleter
// for null, so a refused file can be held in a Chain as well.
struct ChainDeleter {
  void operator()(CollBase* c) const { delete c; }
};
using Chain = std::unique_ptr<CollBase, ChainDeleter>;

// The result is owned from the moment it returns, so an ASSERT that leaves a test early still
// releases the shapes.
Chain Parse(const Bytes& b) { return Chain(ParseCpoShapes(b.data(), b.size(), "test.cpo")); }

// Counts the head as well; null gives 0. The walk relies on the last shape having a null Next.
int ChainLength(const CollBase* c) {
  int n = 0;
  for (; c != nullptr; c = c->Next) ++n;
  return n;
}

// Overwrites four bytes in place, lowest byte first: the value 3 at offset 4 becomes 3, 0, 0, 0.
// The vector is not grown, so at + 4 must not exceed its size. The value comes before the position
// here, the reverse of Spoilt.
void PutU32(Bytes& b, std::uint32_t v, std::size_t at) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Every vertex lies on or behind every face plane.
void ExpectConvex(const Convex& c) {
  // Any corner of a face serves as the point on its plane. A normal pointing inwards fails too,
  // because the vertices off that face then get a positive distance.
  for (int f = 0; f < c.FaceCount; ++f) {
    const ConvexFace& face = c.Faces[f];
    Triple p0 = c.Vertices[face.Corners[0].Vertex];
    for (int v = 0; v < c.VertexCount; ++v) EXPECT_LE(face.Normal.Dot(c.Vertices[v] - p0), 1e-4f);
  }
}

TEST(CpoShapeFile, OneBoxIsReadInMetres) {
  Matrix3 turn;
  RotationYMatrix3(turn, 0.5f);
  CpoShapeRecord box = MakeCpoBox(Triple(20, 10, 40), Triple(3, 4, 0));
  box.Rotation = turn;
  Chain c = Parse(EncodeCpoFile({box}));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Type, kShapeConvex);
  const auto& hull = static_cast<const Convex&>(*c);
  EXPECT_TRUE(hull.IsBox);
  EXPECT_NEAR(hull.HalfExtents.x, 1.0f, 1e-6f);
  EXPECT_NEAR(hull.HalfExtents.y, 0.5f, 1e-6f);
  EXPECT_NEAR(hull.HalfExtents.z, 2.0f, 1e-6f);
  // 2 m x 1 m x 4 m.
  EXPECT_NEAR(c->UnitVolume, 8.0f, 1e-5f);
  // Half the diagonal, sqrt(1 + 0.25 + 4), plus the distance of the box from the origin, sqrt(0.09
  // + 0.16) = 0.5.
  EXPECT_NEAR(c->Reach, std::sqrt(5.25f) + 0.5f, 1e-5f);
  EXPECT_NEAR(c->LocalOffset.x, 0.3f, 1e-6f);
  // Compared exactly: the rotation has no unit to convert.
  EXPECT_EQ(c->LocalRotation, turn);
  EXPECT_EQ(c->Next, nullptr);
}

TEST(CpoShapeFile, TwoSpheresGiveChainTotalsInTheFirstShape) {
  Chain c = Parse(EncodeCpoFile({MakeCpoSphere(10, Triple(10, 0, 0)), MakeCpoSphere(10, Triple(-10, 0, 0))}));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(ChainLength(c.get()), 2);
  ASSERT_EQ(c->Type, kShapeBall);
  EXPECT_NEAR(static_cast<const Ball&>(*c).Radius, 1.0f, 1e-6f);
  EXPECT_NEAR(c->UnitVolume, 2.0f * 4.1887903f, 1e-5f);
  EXPECT_NEAR(c->ChainCentre.Length(), 0.0f, 1e-6f);
  EXPECT_NEAR(c->Reach, 2.0f, 1e-6f);
  // Reach is 1 m of offset plus 1 m of radius for both. The volume below shows that the second
  // shape keeps its own figure while the first holds the sum.
  EXPECT_NEAR(c->Next->Reach, 2.0f, 1e-6f);
  EXPECT_NEAR(c->Next->UnitVolume, 4.1887903f, 1e-5f);
  // Parallel-axis terms: each unit sphere sits 1 m off the centre in x.
  EXPECT_NEAR(c->UnitInertia.m[0][0], 2.0f, 1e-5f);
  // An offset along x adds nothing about the x axis, but about y each sphere adds its volume times
  // 1 squared, hence the extra 2 * 4.1887903.
  EXPECT_NEAR(c->UnitInertia.m[1][1], 2.0f + 2.0f * 4.1887903f, 1e-4f);
}

TEST(CpoShapeFile, ChainCentreIsVolumeWeighted) {
  // A 2 m box at x = 0 (volume 8) and a 1 m box at x = 9 m (volume 1).
  Chain c = Parse(EncodeCpoFile({MakeCpoBox(Triple(20, 20, 20), Triple()), MakeCpoBox(Triple(10, 10, 10), Triple(90, 0, 0))}));
  ASSERT_NE(c, nullptr);
  // (8 * 0 + 1 * 9) / 9 = 1.
  EXPECT_NEAR(c->ChainCentre.x, 1.0f, 1e-5f);
  EXPECT_NEAR(c->UnitVolume, 9.0f, 1e-5f);
  // Set by the far box: its 9 m offset plus its half diagonal. It is measured from the origin;
  // from the chain centre the offset would be only 8 m.
  EXPECT_NEAR(c->Reach, 9.0f + std::sqrt(0.75f), 1e-5f);
}

TEST(CpoShapeFile, WedgeAndCarHullRoundTripAsClosedHulls) {
  struct Case {
    CpoShapeRecord record;
    float volume;  // m^3
    int faces;
  } cases[] = {
      {MakeCpoWedge(20, 10, 40), 2.0f * 1.0f * 4.0f / 2.0f, 5},
      {MakeCpoCarHull(18, 14, 45), 0.0f, 10},
  };
  for (const Case& k : cases) {
    Chain c = Parse(EncodeCpoFile({k.record}));
    ASSERT_NE(c, nullptr);
    const auto& hull = static_cast<const Convex&>(*c);
    EXPECT_FALSE(hull.IsBox);
    EXPECT_EQ(hull.FaceCount, k.faces);
    // The wedge has 6 vertices and 5 faces, so 9 edges. An edge stored once for each of its two
    // faces would break this sum.
    EXPECT_EQ(hull.EdgeCount, hull.VertexCount + hull.FaceCount - 2);  // Euler
    ExpectConvex(hull);
    // A volume of 0 in the table means that no exact figure is given, which leaves only the check
    // for a positive volume.
    if (k.volume > 0.0f) {
      EXPECT_NEAR(hull.UnitVolume, k.volume, 1e-4f);
    }
    EXPECT_GT(hull.UnitVolume, 0.0f);
  }
}

TEST(CpoShapeFile, UnknownKindEndsTheFileKeepingEarlierShapes) {
  Bytes b = EncodeCpoFile({MakeCpoSphere(5, Triple()), MakeCpoBox(Triple(1, 1, 1), Triple())});
  PutU32(b, 3, 4);        // three shapes announced
  b.insert(b.end(), {7, 0, 0, 0});  // a kind nobody knows
  Chain c = Parse(b);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ChainLength(c.get()), 2);
}

TEST(CpoShapeFile, UnknownFirstKindGivesNothing) {
  Bytes b = EncodeCpoFile({MakeCpoSphere(5, Triple())});
  // Offset 16 is the kind of the first shape, directly after the header.
  PutU32(b, 9, 16);
  EXPECT_EQ(Parse(b), nullptr);
}

TEST(CpoShapeFile, LoadsFromAFileAndRefusesAMissingOne) {
  testsupport::TempDir dir;
  // Declared after dir and therefore destroyed before it.
  testsupport::ScopedCwd cwd(dir.Path());
  ASSERT_TRUE(plat::CreateDir("Colli"));
  ASSERT_TRUE(WriteCpoFile("Colli\\car_colli.cpo", {MakeCpoCarHull(18, 14, 45), MakeCpoSphere(3, Triple(0, 5, 0))}));
  // The letter case differs from the written name on purpose: loading must find the file
  // regardless of case.
  Chain c(LoadCpoShapes("colli\\Car_Colli.cpo"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ChainLength(c.get()), 2);
  EXPECT_EQ(LoadCpoShapes("missing.cpo"), nullptr);
}

// Builds a file with one mesh whose header fields can be spoilt.
Bytes MeshFile(int vertexCount, int faceCount, int faceBytes, const std::vector<std::uint16_t>& faces,
               std::size_t vertexBytes, std::size_t tailBytes) {
  Bytes b = EncodeCpoFile({});
  PutU32(b, 1, 4);
  auto put = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // The counts written here are independent of the data that follows, so a caller can announce 300
  // vertices and supply 36 bytes, enough for three.
  put(kCpoMesh);
  put(static_cast<std::uint32_t>(vertexCount));
  put(static_cast<std::uint32_t>(faceCount));
  put(static_cast<std::uint32_t>(faceBytes));
  put(0);
  for (std::size_t i = 0; i < vertexBytes / 4; ++i) {
    // Finite values that vary, so the first three vertices, (0, 1, 2), (10, 4, 0) and (0, 2, 3),
    // do not lie on one line.
    float f = static_cast<float>(i % 3 == 0 ? 10 * (i % 2) : (i % 5));
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put(bits);
  }
  for (std::uint16_t f : faces) {
    b.push_back(static_cast<std::uint8_t>(f));
    b.push_back(static_cast<std::uint8_t>(f >> 8));
  }
  b.insert(b.end(), tailBytes, 0);
  return b;
}

struct DamagedFile {
  const char* what;
  Bytes bytes;
};

Bytes Spoilt(Bytes b, std::size_t at, std::uint32_t value) {
  PutU32(b, value, at);
  return b;
}

Bytes Cut(Bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}

// A NaN compares false with everything, so a test that only rejects values below a minimum would
// let it through.
Bytes WithNaN(Bytes b, std::size_t at) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  std::uint32_t bits;
  std::memcpy(&bits, &nan, 4);
  return Spoilt(std::move(b), at, bits);
}

// Offsets used in the table: the shape count is at 4, the first kind at 16 and its first float at
// 20. A box takes 64 bytes with its kind, its rotation starting at 44.
std::vector<DamagedFile> MakeDamagedFiles() {
  Bytes box = EncodeCpoFile({MakeCpoBox(Triple(10, 10, 10), Triple())});
  Bytes twoBoxes = EncodeCpoFile({MakeCpoBox(Triple(10, 10, 10), Triple()), MakeCpoBox(Triple(10, 10, 10), Triple())});
  Bytes sphere = EncodeCpoFile({MakeCpoSphere(10, Triple())});
  // A corner count followed by that many vertex indices, 16 bits each: 8 bytes in all, matching
  // the faceBytes of most mesh entries.
  std::vector<std::uint16_t> tri = {3, 0, 1, 2};
  return {
      {"empty", {}},
      {"header cut", Cut(box, 12)},
      {"wrong magic", Spoilt(box, 0, 0x21435043)},
      {"no shapes", Spoilt(box, 4, 0)},
      {"negative count", Spoilt(box, 4, 0xffffffffu)},
      {"huge count", Spoilt(box, 4, 0x7fffffffu)},
      {"too many shapes", Spoilt(box, 4, kMaxCpoShapes + 1)},
      {"count beyond data", Spoilt(box, 4, 2)},
      {"box cut short", Cut(box, box.size() - 1)},
      {"second box cut short", Cut(twoBoxes, twoBoxes.size() - 20)},
      {"sphere cut short", Cut(sphere, sphere.size() - 4)},
      {"kind cut short", Cut(Spoilt(twoBoxes, 4, 2), 16 + 64 + 2)},
      {"NaN radius", WithNaN(sphere, 20)},
      {"NaN box size", WithNaN(box, 24)},
      {"infinite rotation", Spoilt(box, 44, 0x7f800000u)},
      {"too many vertices", MeshFile(513, 1, 8, tri, 513 * 12, 48)},
      {"negative vertices", MeshFile(-1, 1, 8, tri, 36, 48)},
      {"too many faces", MeshFile(3, 513, 8, tri, 36, 48)},
      {"negative face bytes", MeshFile(3, 1, -8, tri, 36, 48)},
      {"face bytes past the end", MeshFile(3, 1, 4000, tri, 36, 48)},
      {"vertices past the end", MeshFile(300, 1, 8, tri, 36, 48)},
      {"tail cut short", MeshFile(3, 1, 8, tri, 36, 47)},
      {"index past vertices", MeshFile(3, 1, 8, {3, 0, 1, 3}, 36, 48)},
      {"two corners", MeshFile(3, 1, 6, {2, 0, 1}, 36, 48)},
      {"faces past face data", MeshFile(3, 2, 8, tri, 36, 48)},
      {"thirteen corners", MeshFile(13, 1, 28, {13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 13 * 12, 48)},
      // Hulls whose inertia float cannot invert: edges of 1 mm and of 5 km
      // (world units are tenths of a metre), and a hull without volume.
      {"one millimetre box", EncodeCpoFile({MakeCpoBox(Triple(0.01f, 0.01f, 0.01f), Triple())})},
      {"five kilometre box", EncodeCpoFile({MakeCpoBox(Triple(50000, 50000, 50000), Triple())})},
      {"one millimetre hull", EncodeCpoFile({MakeCpoWedge(0.01f, 0.01f, 0.01f)})},
      {"five kilometre hull", EncodeCpoFile({MakeCpoCarHull(50000, 50000, 50000)})},
      {"one millimetre ball", EncodeCpoFile({MakeCpoSphere(0.005f, Triple())})},
      {"five kilometre ball", EncodeCpoFile({MakeCpoSphere(25000, Triple())})},
      {"flat hull", EncodeCpoFile({MakeCpoMesh({Triple(0, 0, 0), Triple(10, 0, 0), Triple(0, 0, 10)}, {{0, 1, 2}},
                                               Triple())})},
      {"vertices without faces", MeshFile(3, 0, 0, {}, 36, 48)},
      {"degenerate hull after a good box",
       EncodeCpoFile({MakeCpoBox(Triple(10, 10, 10), Triple()), MakeCpoBox(Triple(0.01f, 0.01f, 0.01f), Triple())})},
  };
}

class DamagedFiles : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedFiles, GiveNoShapes) { EXPECT_EQ(Parse(GetParam().bytes), nullptr); }

// Test names may hold only letters, digits and underscores and must be unique, so a new entry's
// text should use just letters, digits and spaces and differ from the others.
INSTANTIATE_TEST_SUITE_P(Table, DamagedFiles, ::testing::ValuesIn(MakeDamagedFiles()), [](const auto& info) {
  std::string name = info.param.what;
  for (char& ch : name)
    if (ch == ' ') ch = '_';
  return name;
});

TEST(CpoShapeFile, SpoiltMeshAfterAGoodShapeFreesTheGoodOne) {
  // The sanitizer build reports the first shape if it were left behind.
  Bytes good = EncodeCpoFile({MakeCpoBox(Triple(10, 10, 10), Triple()), MakeCpoWedge(10, 10, 10)});
  // Proves the unspoilt file loads, so the refusal below can only come from the one changed byte.
  ASSERT_NE(Parse(good), nullptr);
  // The wedge's first face index (after the 16-byte header, the box, the mesh
  // kind and header and 6 vertices, past the first corner count).
  std::size_t at = 16 + 64 + 4 + 16 + 6 * 12 + 2;
  Bytes bad = good;
  // The low byte of a 16-bit index. The wedge has 6 vertices, so 200 is out of range, and the
  // fault shows only after the box has been read.
  bad[at] = 200;
  EXPECT_EQ(Parse(bad), nullptr);
}

}  // namespace
