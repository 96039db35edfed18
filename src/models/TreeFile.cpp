/*
 * Converts between the bytes of a tree file and a TreeFileData in memory. ParseTreeFile reads the
 * counts, proves that the blocks they announce fit the given size, copies the blocks out and then
 * lets CheckTreeData test every level against them. EncodeTreeFile writes the same layout back, so
 * the field order there and the offsets in the parser must change together. Vertices, leaf records
 * and indices are copied as raw memory, which ties the file format to the 32, 16 and 2 byte
 * element sizes.
 */
#include "models/TreeFile.h"

#include "system/Log.h"

#include <cstring>

namespace {

// Built byte by byte, so p needs no alignment. Each byte is widened to unsigned first, because a
// top byte of 0x80 or more shifted as a signed int would reach the sign bit.
std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A name takes a fixed 64 bytes: at most 31 characters, then zeros. Longer names are cut without a
// message.
void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
  std::uint8_t field[64] = {};
  std::memcpy(field, name.data(), name.size() < 31 ? name.size() : 31);
  out.insert(out.end(), field, field + 64);
}
std::string Name(const std::uint8_t* p) {
  char text[32] = {};
  // Only 31 bytes are copied, so the last element of text stays zero and ends the string even when
  // the field holds no terminator.
  std::memcpy(text, p, 31);
  return std::string(text);
}

// The result is false in every case, so a check can log and leave in one return statement.
bool Fail(const char* what, const char* why) {
  DebugWrite(kStyleDrawing, what ? what : "tree", ": ", why, "\n");
  return false;
}

// first .. first + count lies inside 0 .. limit (64-bit, so no sum wraps).
bool Inside(std::int64_t first, std::int64_t count, std::int64_t lo, std::int64_t limit) {
  // limit is one past the end: with lo 4 and limit 10, first 7 and count 3 pass, count 4 does not.
  // An empty range may start at limit itself.
  return first >= lo && count >= 0 && first + count <= limit;
}

// Reads the indices without a bounds test, so the index range must have passed Inside before this
// is called.
bool IndicesInside(const std::vector<std::uint16_t>& indices, std::int64_t first, std::int64_t count,
                   std::int64_t vLo, std::int64_t vCount) {
  for (std::int64_t i = first; i < first + count; ++i) {
    const std::int64_t v = indices[static_cast<std::size_t>(i)];
    // Index values count from the start of the file's vertex block, not from the level's first
    // vertex.
    if (v < vLo || v >= vLo + vCount) return false;
  }
  return true;
}

}  // namespace

bool CheckTreeData(const TreeFileData& t, const char* what) {
  const std::int64_t V = static_cast<std::int64_t>(t.Vertices.size());
  const std::int64_t Q = static_cast<std::int64_t>(t.LeafRecords.size());
  const std::int64_t I = static_cast<std::int64_t>(t.Indices.size());
  if (Q > V) return Fail(what, "more leaf records than vertices");
  for (const TreeTrunkLevel& l : t.Trunk) {
    // The 64-bit factor keeps a huge triangle count from overflowing before it is tested.
    const std::int64_t indexCount = 3ll * l.TriangleCount;
    if (!Inside(l.FirstVertex, l.VertexCount, Q, V)) return Fail(what, "trunk level outside the trunk vertices");
    if (l.TriangleCount < 0 || !Inside(l.FirstIndex, indexCount, 0, I))
      return Fail(what, "trunk level outside the indices");
    if (!IndicesInside(t.Indices, l.FirstIndex, indexCount, l.FirstVertex, l.VertexCount))
      return Fail(what, "trunk index outside its level");
  }
  for (const TreeLeafLevel& l : t.Leaves) {
    // Twelve indices per counted triangle: three corners in each of four view orders. A level with
    // 10 triangles per order needs 120 indices.
    const std::int64_t indexCount = 12ll * l.TrianglesPerOrder;
    if (!Inside(l.FirstVertex, l.VertexCount, 0, Q)) return Fail(what, "leaf level outside the leaf corners");
    if (l.TrianglesPerOrder < 0 || !Inside(l.FirstIndex, indexCount, 0, I))
      return Fail(what, "leaf level outside the indices");
    if (!IndicesInside(t.Indices, l.FirstIndex, indexCount, l.FirstVertex, l.VertexCount))
      return Fail(what, "leaf index outside its level");
  }
  return true;
}

bool ParseTreeFile(const std::uint8_t* data, std::size_t size, TreeFileData* out, const char* what) {
  // Sixteen bytes are enough for the magic and the counts, so a short file of another kind is
  // reported as not a tree file rather than as a short header.
  if (!data || size < 16) return Fail(what, "short header");
  if (static_cast<std::uint32_t>(Le32(data)) != kTreeFileMagic) return Fail(what, "not a tree file");
  if (size < kTreeFileHeaderSize) return Fail(what, "short header");
  const std::int64_t V = Le32(data + 4), Q = Le32(data + 8), I = Le32(data + 12);
  // Negative counts must go before the sum below, where conversion to unsigned would turn them
  // into enormous values.
  if (V < 0 || Q < 0 || I < 0) return Fail(what, "negative count");
  // For 100 vertices, 40 leaf records and 300 indices this is 252 + 3200 + 640 + 600 = 4692 bytes.
  // A larger file is accepted and its surplus ignored.
  const std::uint64_t need = kTreeFileHeaderSize + 32ull * V + 16ull * Q + 2ull * I;
  if (need > size) return Fail(what, "counts larger than the file");
  TreeFileData t;
  t.TrunkTexture = Name(data + 16);
  t.LeafTexture = Name(data + 80);
  for (int i = 0; i < 3; ++i) {
    // Trunk levels start after the two 64-byte names, at 16 + 128 = 144. Three of 16 bytes lead to
    // the leaf levels at 192, and three of 20 end at the header size, 252.
    const std::uint8_t* p = data + 144 + 16 * i;
    t.Trunk[i] = {Le32(p), Le32(p + 4), Le32(p + 8), Le32(p + 12)};
    const std::uint8_t* q = data + 192 + 20 * i;
    t.Leaves[i] = {Le32(q), Le32(q + 4), Le32(q + 8), Le32(q + 12), Le32(q + 16)};
  }
  const std::uint8_t* p = data + kTreeFileHeaderSize;
  t.Vertices.resize(static_cast<std::size_t>(V));
  if (V) std::memcpy(t.Vertices.data(), p, 32ull * V);
  p += 32ull * V;
  t.LeafRecords.resize(static_cast<std::size_t>(Q));
  if (Q) std::memcpy(t.LeafRecords.data(), p, 16ull * Q);
  p += 16ull * Q;
  t.Indices.resize(static_cast<std::size_t>(I));
  if (I) std::memcpy(t.Indices.data(), p, 2ull * I);
  // out is written only after this passes, so a failed parse leaves the caller's data as it was.
  if (!CheckTreeData(t, what)) return false;
  *out = std::move(t);
  return true;
}

// Nothing is validated here; data that breaks the rules of CheckTreeData is written as it is and
// refused when parsed again.
std::vector<std::uint8_t> EncodeTreeFile(const TreeFileData& t) {
  std::vector<std::uint8_t> out;
  Put32(out, kTreeFileMagic);
  Put32(out, static_cast<std::uint32_t>(t.Vertices.size()));
  Put32(out, static_cast<std::uint32_t>(t.LeafRecords.size()));
  Put32(out, static_cast<std::uint32_t>(t.Indices.size()));
  PutName(out, t.TrunkTexture);
  PutName(out, t.LeafTexture);
  for (const TreeTrunkLevel& l : t.Trunk) {
    for (std::int32_t v : {l.FirstVertex, l.VertexCount, l.FirstIndex, l.TriangleCount})
      Put32(out, static_cast<std::uint32_t>(v));
  }
  for (const TreeLeafLevel& l : t.Leaves) {
    for (std::int32_t v : {l.FirstVertex, l.VertexCount, l.FirstIndex, l.TrianglesPerOrder, l.Kept})
      Put32(out, static_cast<std::uint32_t>(v));
  }
  const auto* v = reinterpret_cast<const std::uint8_t*>(t.Vertices.data());
  out.insert(out.end(), v, v + 32 * t.Vertices.size());
  const auto* r = reinterpret_cast<const std::uint8_t*>(t.LeafRecords.data());
  out.insert(out.end(), r, r + 16 * t.LeafRecords.size());
  const auto* x = reinterpret_cast<const std::uint8_t*>(t.Indices.data());
  out.insert(out.end(), x, x + 2 * t.Indices.size());
  return out;
}
