// Collision meshes from arbitrary bytes: either refused, or every vertex and
// face the mesh names lies inside its data and every face index names a vertex.
#include "models/CollisionMesh.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CollisionMesh* mesh = ParseCollisionMesh(std::vector<std::uint8_t>(data, data + size), "fuzz.cob");
  if (!mesh) return 0;
  float sum = 0;
  for (int i = 0; i < mesh->VertexCount; ++i) sum += mesh->Vertices[i].x;
  for (int i = 0; i < mesh->FaceCount * 3; ++i)
    if (mesh->Faces[i] >= mesh->VertexCount) std::abort();
  if (mesh->Extra + mesh->ExtraSize != mesh->Data.data() + mesh->Data.size()) std::abort();
  volatile float keep = sum + mesh->MaxX();
  (void)keep;
  FreeCollisionMesh(mesh);
  return 0;
}
