/*
 * Turns the bytes of a collision file into a mesh whose vertex, face and extra pointers lie inside
 * the byte vector that the mesh owns. LoadCollisionMesh reads the file and hands the bytes to
 * ParseCollisionMesh, which checks the sizes and the face indices before it returns the mesh. A
 * failure is logged and gives null. The caller owns the result and returns it through
 * FreeCollisionMesh.
 */
#include "models/CollisionMesh.h"

#include "models/ModelsLocal.h"
#include "system/FileReader.h"
#include "system/Utilities.h"

#include <cstring>
#include <new>
#include <string>

using models_local::LogLine;

CollisionMesh* ParseCollisionMesh(std::vector<std::uint8_t> bytes, const char* what) {
  if (bytes.size() < kCobHeaderSize) {
    LogLine("LoadCollisionMesh: %s: %zu bytes are shorter than the header", what, bytes.size());
    return nullptr;
  }
  std::int32_t v, f;
  std::memcpy(&v, bytes.data(), 4);
  std::memcpy(&f, bytes.data() + 4, 4);
  // Summed in 64 bits so that huge counts cannot wrap to a small size. Two vertices and one face
  // need 44 + 24 + 6 = 74 bytes.
  const std::uint64_t need = kCobHeaderSize + static_cast<std::uint64_t>(v < 0 ? 0 : v) * 12u +
                             static_cast<std::uint64_t>(f < 0 ? 0 : f) * 6u;
  if (v < 0 || f < 0 || need > bytes.size()) {
    LogLine("LoadCollisionMesh: %s: %d vertices and %d faces do not fit into %zu bytes", what, v, f, bytes.size());
    return nullptr;
  }
  auto* mesh = new (std::nothrow) CollisionMesh;
  if (!mesh) {
    LogLine("LoadCollisionMesh: %s: out of memory", what);
    return nullptr;
  }
  mesh->Data = std::move(bytes);
  // Taken after the move, from the vector that lives as long as the mesh. Copying the mesh would
  // leave the copy's pointers in the original's data.
  const std::uint8_t* base = mesh->Data.data();
  mesh->VertexCount = v;
  mesh->FaceCount = f;
  std::memcpy(mesh->HeaderFloats, base + 20, sizeof mesh->HeaderFloats);
  // The vertices start at offset 44 and the buffer comes from the allocator,
  // so they are aligned for floats; the faces follow at an even offset.
  mesh->Vertices = reinterpret_cast<const Triple*>(base + kCobHeaderSize);
  const std::size_t faceOffset = kCobHeaderSize + static_cast<std::size_t>(v) * 12u;
  mesh->Faces = reinterpret_cast<const std::uint16_t*>(base + faceOffset);
  const std::size_t extraOffset = faceOffset + static_cast<std::size_t>(f) * 6u;
  mesh->Extra = base + extraOffset;
  mesh->ExtraSize = mesh->Data.size() - extraOffset;
  // Users of the mesh can index Vertices with a face entry without a check of their own.
  for (std::size_t i = 0; i < static_cast<std::size_t>(f) * 3u; ++i) {
    if (mesh->Faces[i] >= static_cast<std::uint32_t>(v)) {
      LogLine("LoadCollisionMesh: %s: face %zu names vertex %u of %d", what, i / 3, mesh->Faces[i], v);
      delete mesh;
      return nullptr;
    }
  }
  return mesh;
}

CollisionMesh* LoadCollisionMesh(const char* modelPath) {
  if (!modelPath || std::strlen(modelPath) > 127) {
    LogLine("LoadCollisionMesh: model path missing or longer than 127 characters");
    return nullptr;
  }
  const std::string path = ChangeExtension("cob", modelPath);
  FileReaderRecord* r = FileReaderOpen(path.c_str());
  if (!r) {
    LogLine("LoadCollisionMesh: %s: cannot open", path.c_str());
    return nullptr;
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(r->Size);
  } catch (const std::bad_alloc&) {
    FileReaderClose(r);
    LogLine("LoadCollisionMesh: %s: out of memory", path.c_str());
    return nullptr;
  }
  // An empty file counts as read here; the header check in ParseCollisionMesh then rejects it.
  const bool ok = bytes.empty() || FileReaderRead(r->Size, bytes.data(), r) == bytes.size();
  FileReaderClose(r);
  if (!ok) {
    LogLine("LoadCollisionMesh: %s: short read", path.c_str());
    return nullptr;
  }
  return ParseCollisionMesh(std::move(bytes), path.c_str());
}

void FreeCollisionMesh(CollisionMesh* mesh) { delete mesh; }
