/*
 * Reads collision-shape files into chains of shapes linked through Next, and writes such files
 * from plain records. Loading takes the whole file into memory, walks it with a cursor, builds one
 * Ball or Convex per record and finally folds the totals of the chain into its first shape. A
 * damaged record discards the chain built so far, while a record of an unknown kind merely ends
 * it. The encoder and the parser must agree on the layout byte for byte. Records hold lengths in
 * file units, and only the parser converts them to metres.
 */
#include "physics/CpoFile.h"

#include "physics/Convex.h"
#include "physics/PhysicsLog.h"
#include "platform/Path.h"
#include "system/FileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Applied once to every length on loading: a stored radius of 5 becomes 0.5 m. Rotations carry no
// length and are left unscaled.
constexpr float kUnitsToMetres = 0.1f;

// Reads the whole content file through the file layer. Collision files are
// small, and checking every count against the bytes really there is simplest
// on the whole file.
bool ReadContentFile(const char* path, std::vector<std::uint8_t>& bytes) {
  FileReaderRecord* reader = FileReaderOpen(path);
  if (reader == nullptr) return false;
  bytes.assign(reader->Size, 0);
  // An empty file skips the read, as data() of an empty vector may be null, and counts as success;
  // the parser then refuses it for lacking a header.
  bool ok = bytes.empty() || FileReaderReadExact(reader, bytes.data(), reader->Size, path);
  FileReaderClose(reader);
  return ok;
}

// Little-endian cursor over the file's bytes; every read is checked.
class CpoCursor {
 public:
  CpoCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Cannot wrap as long as pos_ never passes size_, which holds when callers test Has before they
  // read or skip.
  std::size_t Remaining() const { return size_ - pos_; }
  bool Has(std::size_t n) const { return Remaining() >= n; }
  // Does no bounds test of its own: the caller must have confirmed four bytes with Has. Building
  // the value from single bytes keeps it independent of the host's byte order and of alignment.
  std::uint32_t U32() {
    std::uint32_t v = static_cast<std::uint32_t>(data_[pos_]) | static_cast<std::uint32_t>(data_[pos_ + 1]) << 8 |
                      static_cast<std::uint32_t>(data_[pos_ + 2]) << 16 |
                      static_cast<std::uint32_t>(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::uint16_t U16() {
    auto v = static_cast<std::uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  float F32() {
    std::uint32_t bits = U32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    // The flag is never set back, so one AllFinite call after a batch of reads covers every float
    // read so far.
    if (!std::isfinite(v)) finite_ = false;
    return v;
  }
  Triple Vec() {
    // Separate statements fix the order x, y, z; as arguments of one call the reads could be
    // evaluated in any order.
    float x = F32();
    float y = F32();
    float z = F32();
    return Triple(x, y, z);
  }
  Matrix3 Rotation() {
    Matrix3 m;
    for (auto& row : m.m)
      for (float& v : row) v = F32();
    return m;
  }
  void Skip(std::size_t n) { pos_ += n; }
  bool AllFinite() const { return finite_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool finite_ = true;
};

// Shapes outside these sizes (metres: the largest extent) and volumes (cubic
// metres) are taken for damaged files: the inertia of a hull of millimetres or
// of kilometres cannot be inverted in float, and a body built on it would turn
// into NaN together with everything it touches.
constexpr float kMinShapeExtent = 0.01f;
constexpr float kMaxShapeExtent = 1000.0f;
// The volume limits are the cubes of the extent limits: 0.01 m cubed is 1e-6 and 1000 m cubed is
// 1e9. They also catch flat shapes: a plate 1 m by 1 m and 0.0000005 m thick passes on extent but
// has a volume of only 5e-7.
constexpr float kMinShapeVolume = 1e-6f;
constexpr float kMaxShapeVolume = 1e9f;

// The largest side of the box around the hull's vertices.
float HullExtent(const Convex& hull) {
  // A hull without vertices reports 0, which SaneShape refuses as below the minimum extent.
  if (hull.VertexCount <= 0) return 0.0f;
  Triple lo = hull.Vertices[0];
  Triple hi = lo;
  for (int i = 1; i < hull.VertexCount; ++i) {
    const Triple& v = hull.Vertices[i];
    lo = Triple(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
    hi = Triple(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
  }
  return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

// Mirrored shapes (a negative size, faces wound inwards) keep the negative
// volume they always had; only the magnitude is judged.
bool SaneShape(float extent, float volume) {
  float v = std::fabs(volume);
  // Written as comparisons that must hold, so a NaN extent or volume fails them and is refused.
  return extent >= kMinShapeExtent && extent <= kMaxShapeExtent && v >= kMinShapeVolume && v <= kMaxShapeVolume;
}

// Always returns null, so the parser can discard the chain, log the reason and leave in one
// statement. The shape still being built is not in the chain; the caller's unique_ptr frees it.
CollBase* Damaged(CollBase* chain, const char* name, int shape, const char* why) {
  delete chain;
  PhysicsLog("LoadCpoShapes: %s: shape %d: %s", name, shape, why);
  return nullptr;
}

// Reach, volume-weighted centre, volume and inertia of the whole chain go
// into its first shape.
void SetChainTotals(CollBase& first) {
  float chainReach = 0.0f;
  Triple centreSum;
  float totalVolume = 0.0f;
  for (CollBase* s = &first; s != nullptr; s = s->Next) {
    // Distance from the body's origin to the far side of the shape: size 1 at offset (0, 3, 4)
    // gives 1 + 5 = 6. The chain's reach is the largest of these, not their sum.
    s->Reach = s->GetScaledSize(1.0f) + s->LocalOffset.Length();
    chainReach = std::max(chainReach, s->Reach);
    s->ChainCentre = s->CentreOfMass;
    centreSum += s->LocalOffset * s->UnitVolume;
    totalVolume += s->UnitVolume;
  }
  Triple centre;
  if (totalVolume > 0.0f) centre = centreSum / totalVolume;
  Matrix3 inertia = Matrix3::Zero();
  // A second pass is needed because the centre is known only after the first. Each shape adds its
  // own inertia plus volume times squared distance from each axis through the centre: two shapes
  // of volume 1 at x = -2 and x = 2 have their centre at 0 and together add 8 to the y and z
  // terms.
  for (CollBase* s = &first; s != nullptr; s = s->Next) {
    Matrix3AddInPlace(inertia, s->UnitInertia);
    Triple d = s->LocalOffset - centre;
    inertia.m[0][0] += s->UnitVolume * (d.y * d.y + d.z * d.z);
    inertia.m[1][1] += s->UnitVolume * (d.x * d.x + d.z * d.z);
    inertia.m[2][2] += s->UnitVolume * (d.x * d.x + d.y * d.y);
  }
  // Written only after both passes, which still need the first shape's own volume and inertia.
  // Since these are now replaced by the totals, running the function twice on one chain would
  // count the other shapes again.
  first.ChainCentre = centre;
  first.UnitVolume = totalVolume;
  first.Reach = chainReach;
  first.UnitInertia = inertia;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutF32(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  PutU32(out, bits);
}
void PutVec(std::vector<std::uint8_t>& out, const Triple& v) {
  PutF32(out, v.x);
  PutF32(out, v.y);
  PutF32(out, v.z);
}
void PutRotation(std::vector<std::uint8_t>& out, const Matrix3& m) {
  for (const auto& row : m.m)
    for (float v : row) PutF32(out, v);
}

}  // namespace

// Returns the head of a chain the caller owns, or null when the file is damaged or yields no
// shape. The name serves only the log messages.
CollBase* ParseCpoShapes(const std::uint8_t* data, std::size_t size, const char* name) {
  if (name == nullptr) name = "";
  // The header is 16 bytes: magic, shape count and 8 bytes that are skipped.
  if (data == nullptr || size < 16) {
    PhysicsLog("LoadCpoShapes: %s: no header", name);
    return nullptr;
  }
  CpoCursor in(data, size);
  if (in.U32() != kCpoMagic) {
    PhysicsLog("LoadCpoShapes: %s: not a collision-shape file", name);
    return nullptr;
  }
  std::int32_t count = in.I32();
  in.Skip(8);
  if (count < 0 || count > kMaxCpoShapes) {
    PhysicsLog("LoadCpoShapes: %s: shape count %d out of range", name, count);
    return nullptr;
  }

  CollBase* first = nullptr;
  CollBase* last = nullptr;
  for (int s = 0; s < count; ++s) {
    // The count in the header is only a claim, so each record proves its own length before it is
    // read.
    if (!in.Has(4)) return Damaged(first, name, s, "file ends before the shape");
    std::int32_t kind = in.I32();
    std::unique_ptr<CollBase> shape;
    if (kind == kCpoSphere) {
      if (!in.Has(16)) return Damaged(first, name, s, "sphere record cut short");
      float radius = in.F32() * kUnitsToMetres;
      auto ball = std::make_unique<Ball>();
      ball->Radius = radius;
      ball->UnitVolume = radius * radius * radius * kUnitSphereVolume;
      ball->LocalOffset = in.Vec() * kUnitsToMetres;
      // A non-finite value is let through here so that the check after the branches reports it as
      // such, not as a bad size.
      if (in.AllFinite() && !SaneShape(std::fabs(radius) * 2.0f, ball->UnitVolume)) {
        return Damaged(first, name, s, "size or volume out of range");
      }
      shape = std::move(ball);
    } else if (kind == kCpoBox) {
      // 60 bytes are 15 floats: three sizes, three offsets and nine rotation values.
      if (!in.Has(60)) return Damaged(first, name, s, "box record cut short");
      Triple sizes = in.Vec() * kUnitsToMetres;
      Triple offset = in.Vec() * kUnitsToMetres;
      Matrix3 rotation = in.Rotation();
      // Tested before the build so that BuildConvexBox never receives NaN or infinity.
      if (!in.AllFinite()) return Damaged(first, name, s, "value not a finite number");
      auto box = std::make_unique<Convex>();
      BuildConvexBox(sizes, *box);
      if (!SaneShape(HullExtent(*box), box->UnitVolume)) return Damaged(first, name, s, "size or volume out of range");
      box->LocalOffset = offset;
      box->LocalRotation = rotation;
      shape = std::move(box);
    } else if (kind == kCpoMesh) {
      if (!in.Has(16)) return Damaged(first, name, s, "mesh header cut short");
      std::int32_t vertexCount = in.I32();
      std::int32_t faceCount = in.I32();
      std::int32_t faceBytes = in.I32();
      in.Skip(4);
      // The counts must be known to be non-negative before the casts below, where -1 would turn
      // into a huge size.
      if (vertexCount < 0 || vertexCount > kConvexMaxVertices) return Damaged(first, name, s, "vertex count out of range");
      if (faceCount < 0 || faceCount > kConvexMaxFaces) return Damaged(first, name, s, "face count out of range");
      if (faceBytes < 0) return Damaged(first, name, s, "face data size out of range");
      if (faceCount == 0) return Damaged(first, name, s, "mesh without faces");
      // Twelve bytes per vertex, the face data, then 48 for offset and rotation. A cube with 8
      // vertices and six faces of five 16-bit values needs 96 + 60 + 48 = 204. Checking this
      // before the vectors are allocated keeps their size bounded by the bytes present.
      std::size_t need = static_cast<std::size_t>(vertexCount) * 12 + static_cast<std::size_t>(faceBytes) + 48;
      if (!in.Has(need)) return Damaged(first, name, s, "mesh record cut short");
      std::vector<Triple> vertices(static_cast<std::size_t>(vertexCount));
      for (Triple& v : vertices) v = in.Vec();
      std::vector<std::uint16_t> faceList(static_cast<std::size_t>(faceBytes) / 2);
      for (std::uint16_t& f : faceList) f = in.U16();
      // An odd byte count leaves one byte that fits no 16-bit value: 61 bytes give 30 values and
      // one skipped byte. Without the skip the offset would be read one byte too early.
      in.Skip(static_cast<std::size_t>(faceBytes) % 2);
      Triple offset = in.Vec() * kUnitsToMetres;
      Matrix3 rotation = in.Rotation();
      if (!in.AllFinite()) return Damaged(first, name, s, "value not a finite number");
      auto hull = std::make_unique<Convex>();
      // The vertices go in as stored, together with the scale, so they must not be multiplied
      // beforehand as the offset is.
      if (!BuildConvexFromMesh(vertices.data(), faceList.data(), static_cast<int>(faceList.size()), vertexCount,
                               faceCount, true, false, kUnitsToMetres, *hull)) {
        return Damaged(first, name, s, "mesh refused");
      }
      if (!SaneShape(HullExtent(*hull), hull->UnitVolume)) return Damaged(first, name, s, "size or volume out of range");
      hull->LocalOffset = offset;
      hull->LocalRotation = rotation;
      shape = std::move(hull);
    } else {
      // Any other kind ends the file; the shapes before it are kept.
      break;
    }
    if (!in.AllFinite()) return Damaged(first, name, s, "value not a finite number");
    // From here the chain owns the shape through raw pointers. Every later failure must therefore
    // go through Damaged with the head of the chain.
    CollBase* raw = shape.release();
    if (first == nullptr) {
      first = raw;
    } else {
      last->Next = raw;
    }
    last = raw;
  }
  // Reached with no shape when the count is 0 or the very first kind is unknown; neither case is
  // logged.
  if (first == nullptr) return nullptr;
  SetChainTotals(*first);
  return first;
}

CollBase* LoadCpoShapes(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (path == nullptr || !ReadContentFile(path, bytes)) return nullptr;
  return ParseCpoShapes(bytes.data(), bytes.size(), path);
}

// Applies none of the parser's limits, so a record can be encoded here and still be refused on
// loading. A kind other than the three below is written without a body, and the parser stops
// there.
std::vector<std::uint8_t> EncodeCpoFile(const std::vector<CpoShapeRecord>& shapes) {
  std::vector<std::uint8_t> out;
  PutU32(out, kCpoMagic);
  PutU32(out, static_cast<std::uint32_t>(shapes.size()));
  PutU32(out, 0);
  PutU32(out, 0);
  for (const CpoShapeRecord& s : shapes) {
    PutU32(out, static_cast<std::uint32_t>(s.Kind));
    if (s.Kind == kCpoSphere) {
      PutF32(out, s.Radius);
      PutVec(out, s.Offset);
    } else if (s.Kind == kCpoBox) {
      PutVec(out, s.Sizes);
      PutVec(out, s.Offset);
      PutRotation(out, s.Rotation);
    } else if (s.Kind == kCpoMesh) {
      PutU32(out, static_cast<std::uint32_t>(s.Vertices.size()));
      PutU32(out, static_cast<std::uint32_t>(s.FaceCount));
      // The size is stored in bytes, not values: 30 values give 60.
      PutU32(out, static_cast<std::uint32_t>(s.FaceData.size() * 2));
      PutU32(out, 0);
      for (const Triple& v : s.Vertices) PutVec(out, v);
      for (std::uint16_t f : s.FaceData) {
        out.push_back(static_cast<std::uint8_t>(f));
        out.push_back(static_cast<std::uint8_t>(f >> 8));
      }
      PutVec(out, s.Offset);
      PutRotation(out, s.Rotation);
    }
  }
  return out;
}

bool WriteCpoFile(const char* path, const std::vector<CpoShapeRecord>& shapes) {
  std::vector<std::uint8_t> bytes = EncodeCpoFile(shapes);
  std::FILE* file = plat::OpenFile(path, "wb");
  if (file == nullptr) {
    PhysicsLog("WriteCpoFile: cannot create %s", path);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that it runs even after a short write. Its result counts because
  // buffered bytes may reach the disk only then.
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

CpoShapeRecord MakeCpoSphere(float radius, const Triple& offset) {
  CpoShapeRecord s;
  s.Kind = kCpoSphere;
  s.Radius = radius;
  s.Offset = offset;
  return s;
}

CpoShapeRecord MakeCpoBox(const Triple& sizes, const Triple& offset) {
  CpoShapeRecord s;
  s.Kind = kCpoBox;
  s.Sizes = sizes;
  s.Offset = offset;
  return s;
}

// Builds the face list as a corner count followed by that many vertex indices, turning each face
// to point outwards, so callers may list corners in either direction. Every index must be below
// the vertex count; none is checked. The vertices' average serves as the inside point, which suits
// convex shapes.
CpoShapeRecord MakeCpoMesh(const std::vector<Triple>& vertices, const std::vector<std::vector<std::uint16_t>>& faces,
                           const Triple& offset) {
  CpoShapeRecord s;
  s.Kind = kCpoMesh;
  s.Vertices = vertices;
  s.Offset = offset;
  Triple centre;
  for (const Triple& v : vertices) centre += v;
  if (!vertices.empty()) centre /= static_cast<float>(vertices.size());
  for (const auto& face : faces) {
    // Fewer than three corners span no plane; such a face is dropped and not counted.
    if (face.size() < 3) continue;
    const Triple& c0 = vertices[face[0]];
    // Normal at the first corner, from the edge arriving there and the edge leaving it. If these
    // lie on one line the normal is zero, and the face is kept as listed.
    Triple n = (c0 - vertices[face.back()]).Cross(vertices[face[1]] - c0);
    Triple faceCentre;
    for (std::uint16_t i : face) faceCentre += vertices[i];
    faceCentre /= static_cast<float>(face.size());
    s.FaceData.push_back(static_cast<std::uint16_t>(face.size()));
    // In the wedge, the floor 0, 1, 2, 3 gives a normal pointing down, away from the centre, and
    // is kept. In the car hull, the roof 8, 9, 10, 11 also gives one pointing down, which is
    // inwards there, so it is stored as 11, 10, 9, 8.
    if (n.Dot(faceCentre - centre) >= 0.0f) {
      s.FaceData.insert(s.FaceData.end(), face.begin(), face.end());
    } else {
      s.FaceData.insert(s.FaceData.end(), face.rbegin(), face.rend());
    }
    ++s.FaceCount;
  }
  return s;
}

// A ramp rising towards positive z, with the origin at the middle of its bounding box. Arguments
// are file units: 20, 10, 40 load as 2 m by 1 m by 4 m.
CpoShapeRecord MakeCpoWedge(float width, float height, float length) {
  float x = width * 0.5f;
  float y = height * 0.5f;
  float z = length * 0.5f;
  // 0-3 the floor, 4-5 the top edge at the high end.
  std::vector<Triple> v = {Triple(-x, -y, -z), Triple(x, -y, -z), Triple(x, -y, z),
                           Triple(-x, -y, z),  Triple(-x, y, z),  Triple(x, y, z)};
  std::vector<std::vector<std::uint16_t>> faces = {
      {0, 1, 2, 3},  // floor
      {3, 2, 5, 4},  // high end
      {0, 4, 5, 1},  // slope
      {0, 3, 4},     // left side
      {1, 5, 2},     // right side
  };
  return MakeCpoMesh(v, faces, Triple());
}

// Twelve vertices in three rings, the roof ring narrower and shorter than the body. For 20, 10, 40
// the floor lies at y = -5, the belt at 0.5 and the roof at 5; the roof spans x from -8 to 8 and z
// from -12 to 7, so the cabin sits towards the rear.
CpoShapeRecord MakeCpoCarHull(float width, float height, float length) {
  float x = width * 0.5f;
  float z = length * 0.5f;
  float bottom = -height * 0.5f;
  float belt = bottom + height * 0.55f;
  float roof = height * 0.5f;
  float roofX = x * 0.8f;
  float roofFront = z * 0.35f;
  float roofBack = -z * 0.6f;
  std::vector<Triple> v = {
      // 0-3 floor, 4-7 belt line, 8-11 roof; each ring: rear left, rear right, front right, front left.
      Triple(-x, bottom, -z),          Triple(x, bottom, -z),          Triple(x, bottom, z),
      Triple(-x, bottom, z),           Triple(-x, belt, -z),           Triple(x, belt, -z),
      Triple(x, belt, z),              Triple(-x, belt, z),            Triple(-roofX, roof, roofBack),
      Triple(roofX, roof, roofBack),   Triple(roofX, roof, roofFront), Triple(-roofX, roof, roofFront),
  };
  std::vector<std::vector<std::uint16_t>> faces = {
      {0, 1, 2, 3},                                              // floor
      {0, 1, 5, 4},   {1, 2, 6, 5},   {2, 3, 7, 6}, {3, 0, 4, 7},  // body sides
      {4, 5, 9, 8},   {5, 6, 10, 9},  {6, 7, 11, 10}, {7, 4, 8, 11},  // cabin slopes
      {8, 9, 10, 11},                                            // roof
  };
  return MakeCpoMesh(v, faces, Triple());
}
