// Collision-shape files and hull building from arbitrary bytes. The first
// byte chooses the target: even bytes feed the ".cpo" reader, odd bytes build
// a hull straight from a vertex and face list (both polygon and triangle
// mode, which the file reader never uses).
#include "physics/Convex.h"
#include "physics/CpoFile.h"
#include "physics/RigidBody.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void FuzzFile(const std::uint8_t* data, std::size_t size) {
  CollBase* chain = ParseCpoShapes(data, size, "fuzz.cpo");
  if (chain == nullptr) return;
  // A body made from the chain must take its mass and move without faults.
  RigidBody body;
  InitRigidBody(body);
  body.Shapes = chain;
  SetBodyMass(body, 100.0f, 1.4f);
  body.LinearVelocity = Triple(1, 2, 3);
  body.AngularVelocity = Triple(0.5f, -0.25f, 2);
  UpdateBodyDerived(body);
  IntegrateBody(body, 0.02f);
  delete chain;
}

void FuzzMesh(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  bool triangles = (data[0] & 2) != 0;
  bool computeMass = (data[0] & 4) != 0;
  int vertexCount = data[1] | (data[2] & 1) << 8;
  int faceCount = data[2] >> 1;
  data += 3;
  size -= 3;
  std::size_t vertexBytes = static_cast<std::size_t>(vertexCount) * 12;
  if (vertexBytes > size) {
    vertexCount = static_cast<int>(size / 12);
    vertexBytes = static_cast<std::size_t>(vertexCount) * 12;
  }
  std::vector<Triple> vertices(static_cast<std::size_t>(vertexCount));
  if (vertexBytes > 0) std::memcpy(vertices.data(), data, vertexBytes);
  std::vector<std::uint16_t> faces((size - vertexBytes) / 2);
  if (!faces.empty()) std::memcpy(faces.data(), data + vertexBytes, faces.size() * 2);
  auto* hull = new Convex;
  BuildConvexFromMesh(vertices.data(), faces.data(), static_cast<int>(faces.size()), vertexCount, faceCount,
                      computeMass, triangles, 0.1f, *hull);
  delete hull;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    FuzzFile(data + 1, size - 1);
  } else {
    FuzzMesh(data, size);
  }
  return 0;
}
