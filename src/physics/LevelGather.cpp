// Filling the level mesh cache around one body: the level triangles near it
// from the scenario's fine collision index, and the trunk boxes of the trees
// around it as scenery shapes. Water triangles are not collided with; they
// raise the body owner's water level instead.
//
// The scenario's loader checks its arrays, but the level may be changed at
// run time, so every offset, count and index is checked again here: a bad
// entry is passed over, never read past.
#include "models/TreeDrawing.h"
#include "physics/NarrowPhase.h"
#include "physics/WaterBodies.h"
#include "world/Scenario.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr float kLevelGatherUnitsToMetres = 0.1f;
constexpr float kEdgeTolerance = 1e-5f;
constexpr float kSteepNormalY = 0.88f;
constexpr int kSteepFaceBit = kTriangleSteepFace;
// Range bits of a triangle that lies in no material range of its cell.
constexpr int kNoRange = 0x3FFF;

std::uint16_t ReadU16(const std::vector<std::uint8_t>& block, std::size_t p) {
  return static_cast<std::uint16_t>(block[p] | block[p + 1] << 8);
}

// The inclusive range of grid lines covering [lo, hi] (metres) on a grid of
// the given cell size (units) and count, centred by offset; false when it
// lies wholly outside.
bool CoveredRange(float lo, float hi, float cellUnits, int offset, int count, int& first, int& last) {
  const double a = std::floor(static_cast<double>(lo) * 10.0 / cellUnits) + offset;
  const double b = std::floor(static_cast<double>(hi) * 10.0 / cellUnits) + offset;
  if (!(a < count) || !(b >= 0)) return false;
  first = static_cast<int>(std::max(a, 0.0));
  last = static_cast<int>(std::min(b, static_cast<double>(count - 1)));
  return first <= last;
}

bool OwnerKeepsWater(int kind) {
  return kind == kBodyCar || kind == kBodyTraffic || kind == kBodyLoose || kind == kBodyTrailer;
}

// Keeps a triangle (corners relative to the body, metres) whose plane the
// body is not more than r behind and whose nearest point is within r.
bool TriangleNearBody(const Triple c[3], const Triple& n, float r) {
  // A triangle lying wholly more than r to one side (in x or z) can only be
  // kept when it stands steep beside the body with the foot inside it, and
  // then no pair test or wheel ray reaches it; passing it over here keeps
  // the cache for triangles that can touch.
  if ((c[0].x > r && c[1].x > r && c[2].x > r) || (c[0].x < -r && c[1].x < -r && c[2].x < -r) ||
      (c[0].z > r && c[1].z > r && c[2].z > r) || (c[0].z < -r && c[1].z < -r && c[2].z < -r))
    return false;
  const float d = c[0].Dot(n);
  if (d > r) return false;
  const Triple foot = n * d;
  for (int i = 0; i < 3; ++i) {
    const Triple& from = c[i];
    const Triple& to = c[(i + 1) % 3];
    const Triple edge = to - from;
    const Triple rel = foot - from;
    if (rel.Dot(edge.Cross(n)) <= kEdgeTolerance) continue;
    // The foot lies outside this edge: its nearest point decides.
    const float s = rel.Dot(edge);
    const float length2 = edge.LengthSquared();
    Triple q;
    if (s < 0.0f) {
      q = from;
    } else if (s > length2) {
      q = to;
    } else {
      q = from + edge * (s / length2);
    }
    return q.LengthSquared() <= r * r;
  }
  return true;
}

// The material of triangle t of a cell: true for water, which is not
// collided with; otherwise the cache flags of the triangle. The first
// material range of the cell that holds t decides.
bool TriangleIsWater(const ScenarioRecord& level, const LevelCell& cell, std::int64_t t, const Triple& n, int& flags) {
  int range = -1;
  const std::int64_t firstRange = cell.FirstQuadChunk;
  for (std::int64_t k = 0; k < cell.QuadChunkCount; ++k) {
    const std::int64_t index = firstRange + k;
    if (index < 0 || static_cast<std::uint64_t>(index) >= level.QuadChunks.size()) break;
    const QuadChunk& q = level.QuadChunks[static_cast<std::size_t>(index)];
    if (t >= q.FirstTriangle && t < static_cast<std::int64_t>(q.FirstTriangle) + q.TriangleCount) {
      range = static_cast<int>(index);
      break;
    }
  }
  // Without a range the triangle takes the default surface; its flags
  // then carry the number within the cell and no range.
  flags = kNoRange << 16 | static_cast<int>((t - cell.FirstTriangle) & 0xFFFF);
  if (range < 0) return false;
  const QuadChunk& q = level.QuadChunks[static_cast<std::size_t>(range)];
  const bool material = q.TexChunk >= 0 && static_cast<std::size_t>(q.TexChunk) < level.TexChunks.size();
  if (material) {
    const TexChunk& m = level.TexChunks[static_cast<std::size_t>(q.TexChunk)];
    if (IsWaterMaterial(m.Material)) return true;
    const std::uint16_t texture = m.Textures[0];
    if (texture < kMaxLevelTextures && (level.TextureFlags[texture] & kTextureKerb) != 0 && n.y < kSteepNormalY)
      flags |= kSteepFaceBit;
  }
  flags = (flags & kSteepFaceBit) | (range & kNoRange) << 16 | static_cast<int>((t - q.FirstTriangle) & 0xFFFF);
  return false;
}

void RaiseWaterLevel(const RigidBody& body, float units) {
  if (body.WaterLevel == nullptr || !OwnerKeepsWater(body.Kind)) return;
  *body.WaterLevel = std::max(*body.WaterLevel, units);
}

// Appends a triangle (corners relative to origin, metres) to the cache.
void AppendTriangle(TriMesh& mesh, const std::uint16_t* indices, const LevelVertex* vertices, const Triple& n,
                    int flags, const Triple corners[3], const Triple& origin) {
  TriMeshTriangle& entry = mesh.Triangles[mesh.TriangleCount++];
  entry.Indices = indices;
  entry.Vertices = reinterpret_cast<const float*>(vertices);
  entry.Normal = n;
  entry.Flags = flags;
  BoundTriMeshTriangle(entry, corners, origin);
}

// Calls visit(cell, t) for every triangle number t listed in one fine
// cell, in list order, while visit answers true. A group whose count, cell
// or numbers cannot be read ends the cell's list.
template <class Visit>
bool ForEachListing(const ScenarioRecord& level, std::size_t fine, Visit&& visit) {
  const std::vector<std::uint8_t>& block = level.FineIndex;
  std::uint32_t offset = 0;
  std::memcpy(&offset, block.data() + fine * 4, 4);
  std::size_t p = offset;
  for (;;) {
    if (p > block.size() || block.size() - p < 2) return true;
    const std::uint16_t count = ReadU16(block, p);
    if (count == 0) return true;
    if (block.size() - p < 4 + static_cast<std::size_t>(count) * 2) return true;
    const std::uint16_t cellIndex = ReadU16(block, p + 2);
    if (cellIndex >= level.Grid.Cells.size()) return true;
    const LevelCell& cell = level.Grid.Cells[cellIndex];
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint16_t number = ReadU16(block, p + 4 + i * 2);
      if (number >= cell.TriangleCount) continue;
      if (!visit(cell, static_cast<std::int64_t>(cell.FirstTriangle) + number)) return false;
    }
    p += 4 + static_cast<std::size_t>(count) * 2;
  }
}

// A listed triangle whose number, indices and normal can be read.
struct ListedTriangle {
  const std::uint16_t* Indices = nullptr;
  const std::vector<LevelVertex>* Vertices = nullptr;
  const Triple* Normal = nullptr;
};

// The level arrays behind triangle t of a cell, or false when its number,
// slot or indices lie outside them.
bool ListedArrays(const ScenarioRecord& level, const LevelCell& cell, std::int64_t t, ListedTriangle& out) {
  if (t < 0 || static_cast<std::uint64_t>(t) >= level.TriangleNormals.size() ||
      static_cast<std::uint64_t>(t) * 3 + 2 >= level.Indices.size() || cell.GeometrySlot >= kGeometrySlotCount)
    return false;
  out.Vertices = &level.Slots[cell.GeometrySlot].Vertices;
  out.Indices = level.Indices.data() + t * 3;
  out.Normal = &level.TriangleNormals[static_cast<std::size_t>(t)];
  return true;
}

// The corners of a listed triangle in metres (absolute), and the height of
// the first in units; false when an index lies past the vertex array or the
// normal is degenerate (a zero normal: nothing can rest on it).
bool ListedCorners(const ListedTriangle& l, Triple corners[3], float& firstHeight) {
  for (int k = 0; k < 3; ++k) {
    if (l.Indices[k] >= l.Vertices->size()) return false;
    const LevelVertex& v = (*l.Vertices)[l.Indices[k]];
    corners[k] = Triple(v.X, v.Y, v.Z) * kLevelGatherUnitsToMetres;
    if (k == 0) firstHeight = v.Y;
  }
  return l.Normal->LengthSquared() > 0.25f;
}

struct Gatherer {
  const ScenarioRecord& level;
  TriMesh& mesh;
  const RigidBody& body;
  float radius;
  // The level's extents table, or null when it does not match the level.
  const TriangleExtent* extents;

  // One triangle t (a global number) listed for a cell; false once the
  // cache is full.
  bool Triangle(const LevelCell& cell, std::int64_t t) {
    ListedTriangle l;
    if (!ListedArrays(level, cell, t, l)) return true;
    if (extents != nullptr) {
      // TriangleNearBody's first test on the bounds alone: rounding keeps
      // order, so the corner nearest the body on an axis is also the one
      // whose offset from it is smallest, and the answer is the same.
      const TriangleExtent& e = extents[t];
      if (e.MinX - body.Position.x > radius || e.MaxX - body.Position.x < -radius ||
          e.MinZ - body.Position.z > radius || e.MaxZ - body.Position.z < -radius)
        return true;
    }
    Triple corners[3];
    float firstHeight = 0.0f;  // units
    if (!ListedCorners(l, corners, firstHeight)) return true;
    for (Triple& c : corners) c -= body.Position;
    const Triple& n = *l.Normal;
    if (!TriangleNearBody(corners, n, radius)) return true;
    int flags = 0;
    if (TriangleIsWater(level, cell, t, n, flags)) {
      RaiseWaterLevel(body, firstHeight);
      return true;
    }
    AppendTriangle(mesh, l.Indices, l.Vertices->data(), n, flags, corners, body.Position);
    return mesh.TriangleCount < kTriMeshTriangleCapacity;
  }
};

bool PositionUsable(const Triple& p, float r) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(r) && r >= 0.0f;
}

// The fine grid's size when the level has one the gather can walk.
bool FineGrid(const ScenarioRecord& level, int& columns, int& rows) {
  const LevelGrid& grid = level.Grid;
  if (grid.Width <= 0 || grid.Height <= 0) return false;
  const std::int64_t c = static_cast<std::int64_t>(grid.Width) * 4;
  const std::int64_t r = static_cast<std::int64_t>(grid.Height) * 4;
  if (level.FineIndex.size() / 4 < static_cast<std::uint64_t>(c * r)) return false;
  columns = static_cast<int>(c);
  rows = static_cast<int>(r);
  return true;
}

// The fine cells covering [x0, x1] x [z0, z1] (metres); false when the box
// lies wholly outside the grid.
bool FineRange(const ScenarioRecord& level, int columns, int rows, float x0, float x1, float z0, float z1, int& c0,
               int& c1, int& r0, int& r1) {
  return CoveredRange(x0, x1, kFineCellSize, level.Grid.Width * 2, columns, c0, c1) &&
         CoveredRange(z0, z1, kFineCellSize, level.Grid.Height * 2, rows, r0, r1);
}

}  // namespace

void GatherMeshTriangles(TriMesh& mesh, const RigidBody& body, float radius) {
  mesh.TriangleCount = 0;
  mesh.SceneryShapeCount = 0;
  const ScenarioRecord& level = Scenario;
  int columns = 0, rows = 0;
  if (!PositionUsable(body.Position, radius) || !FineGrid(level, columns, rows)) return;
  const Triple& p = body.Position;
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!FineRange(level, columns, rows, p.x - radius, p.x + radius, p.z - radius, p.z + radius, c0, c1, r0, r1)) return;
  const TriangleExtent* extents =
      level.TriangleExtents.size() == level.TriangleNormals.size() ? level.TriangleExtents.data() : nullptr;
  Gatherer g{level, mesh, body, radius, extents};
  auto visit = [&g](const LevelCell& cell, std::int64_t t) { return g.Triangle(cell, t); };
  for (int row = r0; row <= r1; ++row)
    for (int column = c0; column <= c1; ++column)
      if (!ForEachListing(level, static_cast<std::size_t>(row) * columns + column, visit)) return;
}

// Kept gathers. The level does not move, so the listings near a body change
// only as the body moves: the fine index is walked for a box wider than the
// body's reach by kKeepMargin, the listings in that box are kept for the
// body, and while the body's own box stays inside the kept one each step
// takes the cache from the kept listings with the same tests, in the same
// order, as the walk of the fine index would: the same triangles, flags,
// bounds and water levels. Once the body's box leaves the kept one, or its
// radius or the level changed, the walk is done again around it.
namespace {

constexpr float kKeepMargin = 2.0f;  // metres on every side
// The kept box passes over listings that lie wholly beyond it by more than
// this: far above the rounding of metre coordinates in a level.
constexpr float kKeepSlack = 0.05f;
// Listings one body can keep; a box that holds more is walked every step.
constexpr int kKeptListings = 512;
// Bodies are found by their address in sets of kKeepWays; a new body takes
// the place of the one used longest ago.
constexpr int kKeepSets = 128;
constexpr int kKeepWays = 4;

// Plain floats, so that the kept lists are not written before they are used.
struct Float3 {
  float x, y, z;
};
Float3 ToFloat3(const Triple& t) { return Float3{t.x, t.y, t.z}; }
Triple ToTriple(const Float3& f) { return Triple(f.x, f.y, f.z); }

struct KeptListing {
  float MinX, MaxX, MinZ, MaxZ;  // of the corners, metres
  Float3 Corners[3];             // metres
  Float3 Normal;
  const std::uint16_t* Indices;
  const LevelVertex* Vertices;
  int Flags;                     // the cache flags, or kKeptWater
  float FirstHeight;             // units: the water level a water triangle sets
  std::int32_t Column, Row;      // of the fine cell that lists it
};
constexpr int kKeptWater = -1;  // flags are never negative: bit 31 is never set

struct KeptGather {
  const RigidBody* Owner = nullptr;
  std::uint64_t Generation = 0;
  std::uint64_t LastUse = 0;
  float Radius = -1.0f;
  float X0 = 0.0f, X1 = 0.0f, Z0 = 0.0f, Z1 = 0.0f;  // the kept box, metres
  int Count = 0;
  bool Overflow = false;  // more listings than a body keeps: walked every step
};

// Where the level's arrays are: the kept listings point into them.
struct LevelArrays {
  const void* Data[6 + kGeometrySlotCount] = {};
  std::size_t Size[6 + kGeometrySlotCount] = {};
  int Width = 0, Height = 0;
  bool operator==(const LevelArrays&) const = default;
};

LevelArrays ArraysOf(const ScenarioRecord& level) {
  LevelArrays a;
  auto note = [&a](int i, const auto& v) {
    a.Data[i] = v.data();
    a.Size[i] = v.size();
  };
  note(0, level.FineIndex);
  note(1, level.Indices);
  note(2, level.TriangleNormals);
  note(3, level.QuadChunks);
  note(4, level.TexChunks);
  note(5, level.Grid.Cells);
  for (int k = 0; k < kGeometrySlotCount; ++k) note(6 + k, level.Slots[static_cast<std::size_t>(k)].Vertices);
  a.Width = level.Grid.Width;
  a.Height = level.Grid.Height;
  return a;
}

struct KeptGathers {
  std::uint64_t Generation = 1;
  LevelArrays Arrays;
  std::uint64_t Clock = 0;
  std::vector<KeptGather> Gathers;                 // kKeepSets x kKeepWays
  std::unique_ptr<KeptListing[]> Listings;         // kKeptListings per gather
  KeptGatherCounts Counts;
};
KeptGathers Kept;

// The gather kept for a body: its own, or the set's least recently used one
// given to it (with no listings).
KeptGather& GatherFor(const RigidBody& body, KeptListing*& listings) {
  if (Kept.Gathers.empty()) {
    Kept.Gathers.resize(static_cast<std::size_t>(kKeepSets) * kKeepWays);
    Kept.Listings.reset(new KeptListing[static_cast<std::size_t>(kKeepSets) * kKeepWays * kKeptListings]);
  }
  const auto address = reinterpret_cast<std::uintptr_t>(&body);
  const std::size_t set = static_cast<std::size_t>((address >> 4) * 0x9E3779B97F4A7C15ull >> 57) % kKeepSets;
  std::size_t pick = set * kKeepWays;
  for (std::size_t w = set * kKeepWays; w < (set + 1) * kKeepWays; ++w) {
    if (Kept.Gathers[w].Owner == &body) {
      pick = w;
      break;
    }
    if (Kept.Gathers[w].LastUse < Kept.Gathers[pick].LastUse) pick = w;
  }
  KeptGather& k = Kept.Gathers[pick];
  if (k.Owner != &body) {
    k = KeptGather{};
    k.Owner = &body;
  }
  k.LastUse = ++Kept.Clock;
  listings = Kept.Listings.get() + pick * kKeptListings;
  return k;
}

// Walks the fine index for the box around p (radius plus the margin) and
// keeps its listings, or marks the gather overflowing when they do not fit.
void KeepListings(const ScenarioRecord& level, int columns, int rows, const Triple& p, float radius, KeptGather& k,
                  KeptListing* listings) {
  ++Kept.Counts.Walks;
  const float reach = radius + kKeepMargin;
  k.Radius = radius;
  k.Generation = Kept.Generation;
  k.X0 = p.x - reach;
  k.X1 = p.x + reach;
  k.Z0 = p.z - reach;
  k.Z1 = p.z + reach;
  k.Count = 0;
  k.Overflow = false;
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!FineRange(level, columns, rows, k.X0, k.X1, k.Z0, k.Z1, c0, c1, r0, r1)) return;
  const float x0 = k.X0 - kKeepSlack, x1 = k.X1 + kKeepSlack, z0 = k.Z0 - kKeepSlack, z1 = k.Z1 + kKeepSlack;
  for (int row = r0; row <= r1; ++row) {
    for (int column = c0; column <= c1; ++column) {
      auto keep = [&](const LevelCell& cell, std::int64_t t) {
        ListedTriangle l;
        Triple corners[3];
        float firstHeight = 0.0f;
        if (!ListedArrays(level, cell, t, l) || !ListedCorners(l, corners, firstHeight)) return true;
        const float minX = std::min({corners[0].x, corners[1].x, corners[2].x});
        const float maxX = std::max({corners[0].x, corners[1].x, corners[2].x});
        const float minZ = std::min({corners[0].z, corners[1].z, corners[2].z});
        const float maxZ = std::max({corners[0].z, corners[1].z, corners[2].z});
        if (minX > x1 || maxX < x0 || minZ > z1 || maxZ < z0) return true;
        if (k.Count >= kKeptListings) {
          k.Overflow = true;
          ++Kept.Counts.Overflows;
          return false;
        }
        KeptListing& e = listings[k.Count++];
        e.MinX = minX;
        e.MaxX = maxX;
        e.MinZ = minZ;
        e.MaxZ = maxZ;
        for (int i = 0; i < 3; ++i) e.Corners[i] = ToFloat3(corners[i]);
        e.Normal = ToFloat3(*l.Normal);
        e.Indices = l.Indices;
        e.Vertices = l.Vertices->data();
        e.FirstHeight = firstHeight;
        e.Column = column;
        e.Row = row;
        int flags = 0;
        e.Flags = TriangleIsWater(level, cell, t, *l.Normal, flags) ? kKeptWater : flags;
        return true;
      };
      if (!ForEachListing(level, static_cast<std::size_t>(row) * columns + column, keep)) return;
    }
  }
}

}  // namespace

void GatherMeshTrianglesKept(TriMesh& mesh, const RigidBody& body, float radius) {
  const ScenarioRecord& level = Scenario;
  const LevelArrays arrays = ArraysOf(level);
  if (!(arrays == Kept.Arrays)) {
    Kept.Arrays = arrays;
    ++Kept.Generation;
  }
  int columns = 0, rows = 0;
  const Triple& p = body.Position;
  if (!PositionUsable(p, radius) || !FineGrid(level, columns, rows)) {
    GatherMeshTriangles(mesh, body, radius);
    return;
  }
  KeptListing* listings = nullptr;
  KeptGather& k = GatherFor(body, listings);
  const float x0 = p.x - radius, x1 = p.x + radius, z0 = p.z - radius, z1 = p.z + radius;
  if (k.Generation != Kept.Generation || k.Radius != radius || !(x0 >= k.X0 && x1 <= k.X1 && z0 >= k.Z0 && z1 <= k.Z1))
    KeepListings(level, columns, rows, p, radius, k, listings);
  else if (!k.Overflow)
    ++Kept.Counts.Reuses;
  if (k.Overflow) {
    GatherMeshTriangles(mesh, body, radius);
    return;
  }
  Kept.Counts.MostListings = std::max(Kept.Counts.MostListings, k.Count);
  mesh.TriangleCount = 0;
  mesh.SceneryShapeCount = 0;
  // The fine cells the walk around the body would visit: inside the kept
  // ones, whose listings keep the walk's order.
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!FineRange(level, columns, rows, x0, x1, z0, z1, c0, c1, r0, r1)) return;
  for (int i = 0; i < k.Count; ++i) {
    const KeptListing& e = listings[i];
    if (e.Column < c0 || e.Column > c1 || e.Row < r0 || e.Row > r1) continue;
    // As the extents test of the walk, then the same tests on the corners.
    if (e.MinX - p.x > radius || e.MaxX - p.x < -radius || e.MinZ - p.z > radius || e.MaxZ - p.z < -radius) continue;
    const Triple corners[3] = {ToTriple(e.Corners[0]) - p, ToTriple(e.Corners[1]) - p, ToTriple(e.Corners[2]) - p};
    const Triple n = ToTriple(e.Normal);
    if (!TriangleNearBody(corners, n, radius)) continue;
    if (e.Flags == kKeptWater) {
      RaiseWaterLevel(body, e.FirstHeight);
      continue;
    }
    AppendTriangle(mesh, e.Indices, e.Vertices, n, e.Flags, corners, p);
    if (mesh.TriangleCount >= kTriMeshTriangleCapacity) return;
  }
}

KeptGatherCounts GetKeptGatherCounts() { return Kept.Counts; }

void BuildTriangleExtents() {
  // The level's triangles were written: no kept listing stays.
  ++Kept.Generation;
  ScenarioRecord& level = Scenario;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const TriangleExtent open{-kInf, kInf, -kInf, kInf};
  std::vector<TriangleExtent>& extents = level.TriangleExtents;
  extents.assign(level.TriangleNormals.size(), open);
  // Which slot each triangle's bounds came from: a triangle that two cells
  // of different slots claim keeps open bounds, as do all that no cell
  // claims or whose corners cannot be read.
  constexpr std::uint16_t kNone = 0xFFFF;
  std::vector<std::uint16_t> slotOf(extents.size(), kNone);
  for (const LevelCell& cell : level.Grid.Cells) {
    if (cell.GeometrySlot >= kGeometrySlotCount || cell.TriangleCount <= 0 || cell.FirstTriangle < 0) continue;
    const std::vector<LevelVertex>& vertices = level.Slots[cell.GeometrySlot].Vertices;
    const std::int64_t first = cell.FirstTriangle;
    const std::int64_t last = std::min<std::int64_t>(first + cell.TriangleCount, static_cast<std::int64_t>(extents.size()));
    for (std::int64_t t = first; t < last; ++t) {
      const std::size_t i = static_cast<std::size_t>(t);
      if (slotOf[i] != kNone) {
        if (slotOf[i] != cell.GeometrySlot) extents[i] = open;
        continue;
      }
      slotOf[i] = cell.GeometrySlot;
      if (i * 3 + 2 >= level.Indices.size()) continue;
      TriangleExtent e{kInf, -kInf, kInf, -kInf};
      bool readable = true;
      for (int k = 0; k < 3 && readable; ++k) {
        const std::uint16_t index = level.Indices[i * 3 + static_cast<std::size_t>(k)];
        if (index >= vertices.size()) {
          readable = false;
          break;
        }
        const float x = vertices[index].X * kLevelGatherUnitsToMetres;
        const float z = vertices[index].Z * kLevelGatherUnitsToMetres;
        readable = std::isfinite(x) && std::isfinite(z);
        e.MinX = std::min(e.MinX, x);
        e.MaxX = std::max(e.MaxX, x);
        e.MinZ = std::min(e.MinZ, z);
        e.MaxZ = std::max(e.MaxZ, z);
      }
      if (readable) extents[i] = e;
    }
  }
}

void GatherSceneryShapes(const RigidBody& body, TriMesh& mesh, float radius) {
  if (body.Kind != kBodyCar && body.Kind != kBodyTraffic && body.Kind != kBodyTrailer) return;
  const ScenarioRecord& level = Scenario;
  const LevelGrid& grid = level.Grid;
  if (grid.Width <= 0 || grid.Height <= 0 || !PositionUsable(body.Position, radius)) return;
  if (grid.Cells.size() < static_cast<std::uint64_t>(grid.Width) * static_cast<std::uint64_t>(grid.Height)) return;
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!CoveredRange(body.Position.x - radius, body.Position.x + radius, kLevelCellSize, grid.Width / 2, grid.Width,
                    c0, c1) ||
      !CoveredRange(body.Position.z - radius, body.Position.z + radius, kLevelCellSize, grid.Height / 2, grid.Height,
                    r0, r1))
    return;
  for (int row = r0; row <= r1; ++row) {
    for (int column = c0; column <= c1; ++column) {
      const LevelCell& cell = grid.Cells[static_cast<std::size_t>(row) * grid.Width + column];
      for (int k = 0; k < cell.PlacementCount; ++k) {
        if (mesh.SceneryShapeCount >= kTriMeshSceneryCapacity) return;
        const std::size_t index = static_cast<std::size_t>(cell.FirstPlacement) + k;
        if (index >= level.Placements.size()) break;
        const ObjectPlacement& placement = level.Placements[index];
        if (placement.Object < 0 || static_cast<std::size_t>(placement.Object) >= level.Objects.size()) continue;
        const LevelObject& object = level.Objects[static_cast<std::size_t>(placement.Object)];
        if (object.Type != kObjectTypeTree || object.Kind != kObjectKindNone) continue;
        if (object.ModelIndex < 0 || object.ModelIndex >= kMaxTreeModels) continue;
        const TreeType& tree = TreeTypes[object.ModelIndex];
        // A tree slot that was never packed has no measured size.
        if (!(tree.Radius > 0.0f) || tree.TrunkShape.FaceCount <= 0) continue;
        const float scale = placement.Scale;
        const float c = std::cos(placement.Angle);
        const float s = std::sin(placement.Angle);
        Matrix3 rotation;
        SetMatrix3(rotation, c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c);
        const Triple offset = rotation.TransposeTimes(tree.BoxCentre) * scale;
        const Triple position = (placement.Position + offset) * kLevelGatherUnitsToMetres;
        const Triple d = position - body.Position;
        const float reach = tree.TrunkShape.Size * scale + radius;
        const float across = tree.Extent * scale + radius;
        if (!(d.LengthSquared() < reach * reach) || !(d.x * d.x + d.z * d.z < across * across)) continue;
        ShapeInstance& shape = mesh.SceneryShapes[mesh.SceneryShapeCount++];
        shape.Rotation = rotation;
        Matrix3AssignTransposed(shape.RotationTransposed, rotation);
        shape.WorldPosition = position;
        shape.Shape = &tree.TrunkShape;
        shape.Size = scale;
        shape.Body = nullptr;
      }
    }
  }
}
