// Collision-shape files (".cpo", bytes "!OPC"): a chain of spheres, boxes and
// mesh hulls in world units (tenths of a metre), read into metres.
#pragma once
#include "physics/CollShapes.h"
#include "system/Math3D.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint32_t kCpoMagic = 0x43504f21;  // the bytes "!OPC"
constexpr int kCpoSphere = 1;
constexpr int kCpoBox = 2;
constexpr int kCpoMesh = 3;
// More shapes than this in one file is taken for a damaged file: every box
// or hull costs a full Convex, and no object needs more.
constexpr int kMaxCpoShapes = 256;

// The first shape of a new chain (owned by the caller), or null when the file
// is missing, has the wrong magic, holds no readable shape or is damaged.
CollBase* LoadCpoShapes(const char* path);
// The same from the bytes of a file; name only labels the log lines.
CollBase* ParseCpoShapes(const std::uint8_t* data, std::size_t size, const char* name);

// Writing, for the content builder. Lengths in world units.
struct CpoShapeRecord {
  int Kind = kCpoBox;
  float Radius = 0.0f;    // sphere
  Triple Sizes;           // box: full sizes
  Triple Offset;
  Matrix3 Rotation;       // box and mesh
  std::vector<Triple> Vertices;         // mesh
  std::vector<std::uint16_t> FaceData;  // mesh: per face a corner count, then the vertex indices
  int FaceCount = 0;                    // mesh
};

std::vector<std::uint8_t> EncodeCpoFile(const std::vector<CpoShapeRecord>& shapes);
bool WriteCpoFile(const char* path, const std::vector<CpoShapeRecord>& shapes);

CpoShapeRecord MakeCpoSphere(float radius, const Triple& offset);
CpoShapeRecord MakeCpoBox(const Triple& sizes, const Triple& offset);
// A convex mesh from polygons; each polygon's corners are put in the order
// that makes its normal point away from the centre of the vertices.
CpoShapeRecord MakeCpoMesh(const std::vector<Triple>& vertices, const std::vector<std::vector<std::uint16_t>>& faces,
                           const Triple& offset);
// A ramp rising along +z from 0 to height, centred on the origin.
CpoShapeRecord MakeCpoWedge(float width, float height, float length);
// A car-like hull: a box body up to the belt line and a narrower cabin
// above it, centred on the origin, front towards +z.
CpoShapeRecord MakeCpoCarHull(float width, float height, float length);
