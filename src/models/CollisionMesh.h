// Collision meshes (".cob"): a prepared triangle mesh that a car or a traffic
// vehicle type keeps beside its model. The file is read whole; where the file
// keeps three 4-byte slots for the addresses of its vertices, faces and
// further data, the loaded mesh has explicit fields.
#pragma once
#include "system/Math3D.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kCobHeaderSize = 44;

struct CollisionMesh {
  std::int32_t VertexCount = 0;
  std::int32_t FaceCount = 0;
  const Triple* Vertices = nullptr;       // VertexCount entries, inside Data
  const std::uint16_t* Faces = nullptr;   // 3 x FaceCount vertex indices, inside Data
  const std::uint8_t* Extra = nullptr;    // the data after the faces, inside Data
  std::size_t ExtraSize = 0;
  // The six header floats at file offsets 20..43. Offsets 24 (largest x),
  // 32 (largest y), 36 (smallest z) and 40 (largest z) give the extent.
  float HeaderFloats[6] = {};
  std::vector<std::uint8_t> Data;  // the whole file

  float MaxX() const { return HeaderFloats[1]; }
  float MaxY() const { return HeaderFloats[3]; }
  float MinZ() const { return HeaderFloats[4]; }
  float MaxZ() const { return HeaderFloats[5]; }
};

// Replaces the model path's extension by "cob" and reads that file; null
// with a log line when the path is longer than 127 characters, the file is
// missing or short, or a count or face index does not fit.
CollisionMesh* LoadCollisionMesh(const char* modelPath);
// The same check on bytes in memory (the file's whole content).
CollisionMesh* ParseCollisionMesh(std::vector<std::uint8_t> bytes, const char* what);
void FreeCollisionMesh(CollisionMesh* mesh);
