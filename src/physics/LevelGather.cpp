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
#include <vector>

namespace {

constexpr float kUnitsToMetres = 0.1f;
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

struct Gatherer {
  const ScenarioRecord& level;
  TriMesh& mesh;
  const RigidBody& body;
  float radius;
  // The level's extents table, or null when it does not match the level.
  const TriangleExtent* extents;
  bool full = false;

  // One triangle t (a global number) listed for a cell.
  void Triangle(const LevelCell& cell, std::int64_t t) {
    if (t < 0 || static_cast<std::uint64_t>(t) >= level.TriangleNormals.size() ||
        static_cast<std::uint64_t>(t) * 3 + 2 >= level.Indices.size() || cell.GeometrySlot >= kGeometrySlotCount)
      return;
    if (extents != nullptr) {
      // TriangleNearBody's first test on the bounds alone: rounding keeps
      // order, so the corner nearest the body on an axis is also the one
      // whose offset from it is smallest, and the answer is the same.
      const TriangleExtent& e = extents[t];
      if (e.MinX - body.Position.x > radius || e.MaxX - body.Position.x < -radius ||
          e.MinZ - body.Position.z > radius || e.MaxZ - body.Position.z < -radius)
        return;
    }
    const std::vector<LevelVertex>& vertices = level.Slots[cell.GeometrySlot].Vertices;
    const std::uint16_t* indices = level.Indices.data() + t * 3;
    Triple corners[3];
    float firstHeight = 0.0f;  // units
    for (int k = 0; k < 3; ++k) {
      if (indices[k] >= vertices.size()) return;
      const LevelVertex& v = vertices[indices[k]];
      corners[k] = Triple(v.X, v.Y, v.Z) * kUnitsToMetres - body.Position;
      if (k == 0) firstHeight = v.Y;
    }
    const Triple& n = level.TriangleNormals[static_cast<std::size_t>(t)];
    // A degenerate triangle keeps a zero normal: nothing can rest on it.
    if (!(n.LengthSquared() > 0.25f)) return;
    if (!TriangleNearBody(corners, n, radius)) return;

    // The first material range of the cell that holds t.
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
    int flags = kNoRange << 16 | static_cast<int>((t - cell.FirstTriangle) & 0xFFFF);
    if (range >= 0) {
      const QuadChunk& q = level.QuadChunks[static_cast<std::size_t>(range)];
      const bool material = q.TexChunk >= 0 && static_cast<std::size_t>(q.TexChunk) < level.TexChunks.size();
      if (material) {
        const TexChunk& m = level.TexChunks[static_cast<std::size_t>(q.TexChunk)];
        if (IsWaterMaterial(m.Material)) {
          RaiseWaterLevel(firstHeight);
          return;
        }
        const std::uint16_t texture = m.Textures[0];
        if (texture < kMaxLevelTextures && (level.TextureFlags[texture] & kTextureKerb) != 0 && n.y < kSteepNormalY)
          flags |= kSteepFaceBit;
      }
      flags = (flags & kSteepFaceBit) | (range & kNoRange) << 16 | static_cast<int>((t - q.FirstTriangle) & 0xFFFF);
    }
    TriMeshTriangle& entry = mesh.Triangles[mesh.TriangleCount++];
    entry.Indices = indices;
    entry.Vertices = reinterpret_cast<const float*>(vertices.data());
    entry.Normal = n;
    entry.Flags = flags;
    BoundTriMeshTriangle(entry, corners, body.Position);
    full = mesh.TriangleCount >= kTriMeshTriangleCapacity;
  }

  void RaiseWaterLevel(float units) {
    if (body.WaterLevel == nullptr || !OwnerKeepsWater(body.Kind)) return;
    *body.WaterLevel = std::max(*body.WaterLevel, units);
  }

  // Every group of one fine cell's list.
  void FineCell(std::size_t fine) {
    const std::vector<std::uint8_t>& block = level.FineIndex;
    std::uint32_t offset = 0;
    std::memcpy(&offset, block.data() + fine * 4, 4);
    std::size_t p = offset;
    while (!full) {
      if (p > block.size() || block.size() - p < 2) return;
      const std::uint16_t count = ReadU16(block, p);
      if (count == 0) return;
      if (block.size() - p < 4 + static_cast<std::size_t>(count) * 2) return;
      const std::uint16_t cellIndex = ReadU16(block, p + 2);
      if (cellIndex >= level.Grid.Cells.size()) return;
      const LevelCell& cell = level.Grid.Cells[cellIndex];
      for (std::size_t i = 0; i < count && !full; ++i) {
        const std::uint16_t number = ReadU16(block, p + 4 + i * 2);
        if (number >= cell.TriangleCount) continue;
        Triangle(cell, static_cast<std::int64_t>(cell.FirstTriangle) + number);
      }
      p += 4 + static_cast<std::size_t>(count) * 2;
    }
  }
};

bool PositionUsable(const Triple& p, float r) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(r) && r >= 0.0f;
}

}  // namespace

void GatherMeshTriangles(TriMesh& mesh, const RigidBody& body, float radius) {
  mesh.TriangleCount = 0;
  mesh.SceneryShapeCount = 0;
  const ScenarioRecord& level = Scenario;
  const LevelGrid& grid = level.Grid;
  if (grid.Width <= 0 || grid.Height <= 0 || !PositionUsable(body.Position, radius)) return;
  const std::int64_t columns = static_cast<std::int64_t>(grid.Width) * 4;
  const std::int64_t rows = static_cast<std::int64_t>(grid.Height) * 4;
  if (level.FineIndex.size() / 4 < static_cast<std::uint64_t>(columns * rows)) return;
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  if (!CoveredRange(body.Position.x - radius, body.Position.x + radius, kFineCellSize, grid.Width * 2,
                    static_cast<int>(columns), c0, c1) ||
      !CoveredRange(body.Position.z - radius, body.Position.z + radius, kFineCellSize, grid.Height * 2,
                    static_cast<int>(rows), r0, r1))
    return;
  const TriangleExtent* extents =
      level.TriangleExtents.size() == level.TriangleNormals.size() ? level.TriangleExtents.data() : nullptr;
  Gatherer g{level, mesh, body, radius, extents};
  for (int row = r0; row <= r1 && !g.full; ++row)
    for (int column = c0; column <= c1 && !g.full; ++column)
      g.FineCell(static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column));
}

void BuildTriangleExtents() {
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
        const float x = vertices[index].X * kUnitsToMetres;
        const float z = vertices[index].Z * kUnitsToMetres;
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
        const Triple position = (placement.Position + offset) * kUnitsToMetres;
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
