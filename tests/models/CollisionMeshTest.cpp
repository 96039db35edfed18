// Collision meshes (".cob"): the whole file with its three slots resolved,
// and damaged files refused.
#include "models/CollisionMesh.h"
#include "models/MoxWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each axis reaches a different distance (10, 5 and -20), so a mixed-up extent or coordinate shows
// in the checks.
std::vector<Triple> Tetra() { return {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {0, 0, -20}}; }
// Four triangles of three vertex indexes each, twelve in all; the last entry is the one read back
// as Faces[11].
std::vector<std::uint16_t> TetraFaces() { return {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2}; }

TEST(CollisionMeshTest, SlotsPointAtVerticesFacesAndFurtherData) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  float extent[6];
  CobExtent(Tetra(), extent);
  const std::vector<std::uint8_t> extra = {1, 2, 3, 4, 5};
  const std::vector<std::uint8_t> bytes = EncodeCob(Tetra(), TetraFaces(), extent, extra);
  // A 44-byte header, 48 bytes of vertices, 24 bytes of 16-bit face indexes and the 5 extra bytes:
  // 121 in all.
  ASSERT_EQ(bytes.size(), 44u + 4 * 12 + 4 * 6 + 5);
  dir.Write("Cars/Racer/body.cob", std::string(bytes.begin(), bytes.end()));
  // The caller passes the model's name with backslashes; the loader has to find the .cob beside
  // it.
  CollisionMesh* mesh = LoadCollisionMesh("Cars\\Racer\\body.mox");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->VertexCount, 4);
  EXPECT_EQ(mesh->FaceCount, 4);
  EXPECT_EQ(mesh->Vertices[3].z, -20.0f);
  EXPECT_EQ(mesh->Faces[11], 2);
  ASSERT_EQ(mesh->ExtraSize, 5u);
  EXPECT_EQ(mesh->Extra[4], 5);
  // The extent the markers read: largest x, largest y, smallest and largest z.
  EXPECT_EQ(mesh->MaxX(), 10.0f);
  EXPECT_EQ(mesh->MaxY(), 5.0f);
  EXPECT_EQ(mesh->MinZ(), -20.0f);
  EXPECT_EQ(mesh->MaxZ(), 0.0f);
  // Vertices points into the mesh's own Data, right behind the header, so it is only valid as long
  // as the mesh is.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(mesh->Vertices), mesh->Data.data() + 44);
  FreeCollisionMesh(mesh);
}

TEST(CollisionMeshTest, DamagedFilesAreRefused) {
  float extent[6] = {};
  const std::vector<std::uint8_t> good = EncodeCob(Tetra(), TetraFaces(), extent, {});
  CollisionMesh* mesh = ParseCollisionMesh(good, "good");
  ASSERT_NE(mesh, nullptr);
  FreeCollisionMesh(mesh);
  // Tries every shorter length, from an empty file to 115 of the 116 bytes.
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(ParseCollisionMesh(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), "cut"),
              nullptr)
        << cut;
  // Each patch spoils one field of a good file. Offset 0 holds the vertex count and 4 the face
  // count, where 5 faces would need 30 bytes but 24 are there. Offset 94 is the second index of
  // the first face, and 4 is one past the last vertex.
  const struct {
    const char* what;
    int offset;
    std::int32_t value;
  } patches[] = {
      {"negative vertex count", 0, -1},
      {"huge vertex count", 0, 0x7FFFFFFF},
      {"negative face count", 4, -3},
      {"face count beyond the file", 4, 5},
      {"face index beyond the vertices", 44 + 48 + 2, 4},
  };
  for (const auto& p : patches) {
    std::vector<std::uint8_t> bytes = good;
    // Past the header the patched field is a 16-bit index, so only two bytes are written and its
    // neighbour stays intact.
    if (p.offset >= 44)
      std::memcpy(bytes.data() + p.offset, &p.value, 2);
    else
      std::memcpy(bytes.data() + p.offset, &p.value, 4);
    EXPECT_EQ(ParseCollisionMesh(bytes, p.what), nullptr) << p.what;
  }
}

TEST(CollisionMeshTest, MissingFileAndOverlongPath) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  EXPECT_EQ(LoadCollisionMesh("none.mox"), nullptr);
  EXPECT_EQ(LoadCollisionMesh(nullptr), nullptr);
  const std::string longPath = std::string(124, 'a') + ".mox";  // 128 characters
  float extent[6] = {};
  const std::vector<std::uint8_t> bytes = EncodeCob(Tetra(), TetraFaces(), extent, {});
  // The file exists under the matching name, so the refusal below is due to the path's length
  // alone.
  dir.Write(std::string(124, 'a') + ".cob", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(LoadCollisionMesh(longPath.c_str()), nullptr);
  CollisionMesh* ok = LoadCollisionMesh(longPath.substr(1).c_str());  // 127 characters
  EXPECT_EQ(ok, nullptr);  // names another file: missing
  dir.Write(std::string(123, 'a') + ".cob", std::string(bytes.begin(), bytes.end()));
  ok = LoadCollisionMesh(longPath.substr(1).c_str());
  EXPECT_NE(ok, nullptr);
  FreeCollisionMesh(ok);
}

}  // namespace
