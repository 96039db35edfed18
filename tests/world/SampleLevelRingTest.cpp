// The border ring of the sample level, read from the files makecontent
// writes. Where the view reaches past the level's grid the scenario draw
// shows the nearest border cell again, shifted by a cell at a time: a border
// cell lies beside its own copy along the axis it repeats along (a corner cell
// along both), and the copies of neighbouring border cells lie side by side.
// The copies only meet where a border cell's ground ends at the height it
// starts at; where they did not, the hills at the level's edge showed from
// any high camera as strips with the sky between them. Whatever else stood
// in a border cell (the road, trees) would repeat out to the horizon.
#include "SampleLevelGround.h"
#include "support/ContentCache.h"
#include "support/TempDir.h"
#include "world/LevelFiles.h"
#include "world/SampleScenario.h"
#include "world/SampleTracks.h"
#include "world/Scenario.h"
#include "world/TrackFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace sample_level_ring_test {

namespace {

namespace fs = std::filesystem;

struct Tri {
  Triple P[3];
};

// The sample level as the game's readers read it, with each cell's
// triangles (the water's left out: it lies in the middle of the valley).
class SampleLevel {
 public:
  bool Load(const fs::path& folder) {
    if (!sample_level_ground::LoadLevelFiles(folder, geometry_, Cells)) return false;
    triangles_.assign(Cells.Cells.size(), {});
    vertices_.assign(Cells.Cells.size(), {});
    sample_level_ground::ForEachGroundTriangle(geometry_, Cells, [&](std::size_t ci, const LevelVertex* const* v) {
      Tri tri;
      for (int k = 0; k < 3; ++k) {
        tri.P[k] = Triple(v[k]->X, v[k]->Y, v[k]->Z);
        vertices_[ci].push_back(*v[k]);
      }
      triangles_[ci].push_back(tri);
    });
    // Each corner once.
    for (std::vector<LevelVertex>& list : vertices_) {
      auto key = [](const LevelVertex& v) { return std::tuple(v.X, v.Z, v.Y, v.Normal); };
      std::sort(list.begin(), list.end(), [&](const LevelVertex& a, const LevelVertex& b) { return key(a) < key(b); });
      list.erase(std::unique(list.begin(), list.end(), [&](const LevelVertex& a, const LevelVertex& b) { return key(a) == key(b); }),
                 list.end());
    }
    return true;
  }
  int Width() const { return Cells.Width; }
  int Height() const { return Cells.Height; }
  bool InRing(int c, int r) const { return c == 0 || r == 0 || c == Width() - 1 || r == Height() - 1; }
  // The corner of cell (c, r) with the smallest x and z, units.
  float X0(int c) const { return static_cast<float>(c - Width() / 2) * kLevelCellSize; }
  float Z0(int r) const { return static_cast<float>(r - Height() / 2) * kLevelCellSize; }
  bool PointInRing(float x, float z, float margin) const {
    const float ix0 = X0(1) - margin, ix1 = X0(Width() - 1) + margin;
    const float iz0 = Z0(1) - margin, iz1 = Z0(Height() - 1) + margin;
    return x < ix0 || x > ix1 || z < iz0 || z > iz1;
  }
  const std::vector<Tri>& Triangles(int c, int r) const {
    return triangles_[static_cast<std::size_t>(r * Width() + c)];
  }
  // The corners of the cell's triangles, each as often as it is used.
  const std::vector<LevelVertex>& Vertices(int c, int r) const {
    return vertices_[static_cast<std::size_t>(r * Width() + c)];
  }
  // The height of the highest triangle of cell (c, r) over (x, z); NaN where
  // the cell has none (a hole).
  float SurfaceOf(int c, int r, float x, float z) const {
    float best = std::nanf("");
    for (const Tri& t : Triangles(c, r)) {
      float h = 0.0f;
      if (sample_level_ground::HeightOnTriangle(t.P, x, z, h) && !(h <= best)) best = h;
    }
    return best;
  }
  const char* TextureName(const QuadChunk& chunk) const {
    const TexChunk& t = Cells.TexChunks[static_cast<std::size_t>(chunk.TexChunk)];
    return Cells.Names[t.Textures[0]].data();
  }
  CellFile Cells;

 private:
  GeometryFile geometry_;
  std::vector<std::vector<Tri>> triangles_;
  std::vector<std::vector<LevelVertex>> vertices_;
};

// What the scenario draw shows across the edge of cell (c, r) in direction
// (dc, dr): the cell there, or outside the grid the nearest border cell,
// shifted by a cell per cell of distance.
struct Across {
  int C, R;
  float ShiftX, ShiftZ;
};
Across DrawnAcross(const SampleLevel& level, int c, int r, int dc, int dr) {
  const int ac = c + dc, ar = r + dr;
  const int drawnC = std::clamp(ac, 0, level.Width() - 1), drawnR = std::clamp(ar, 0, level.Height() - 1);
  return {drawnC, drawnR, static_cast<float>(ac - drawnC) * kLevelCellSize, static_cast<float>(ar - drawnR) * kLevelCellSize};
}

constexpr std::pair<int, int> kEdges[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

class SampleLevelRing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleScenario, dir_->Path()));
    ASSERT_TRUE(WriteSampleTracks(dir_->Path()));
    level_ = new SampleLevel();
    ASSERT_TRUE(level_->Load(Folder()));
  }
  static void TearDownTestSuite() {
    delete level_;
    delete dir_;
    level_ = nullptr;
    dir_ = nullptr;
  }
  static fs::path Folder() { return fs::path(dir_->Path()) / "Scenarios" / kSampleScenarioName / "V1"; }
  static testsupport::TempDir* dir_;
  static SampleLevel* level_;
};
testsupport::TempDir* SampleLevelRing::dir_ = nullptr;
SampleLevel* SampleLevelRing::level_ = nullptr;

// Every edge of every border cell against what the scenario draw shows across
// it: the candidate cell there, or outside the grid the nearest border cell
// shifted by a cell per cell of distance (its own copy when the edge faces
// out of the grid). Along each edge, every 16 units, the two grounds meet
// within a millimetre: the cell's own copy (its far edge at the height of its
// near edge), the valley's cell inside it, and its neighbours along the ring.
TEST_F(SampleLevelRing, EveryJointOfTheRingMeets) {
  const SampleLevel& level = *level_;
  const int w = level.Width(), h = level.Height();
  ASSERT_GE(w, 3);
  ASSERT_GE(h, 3);
  struct Joint {
    const char* Name;
    int Checked = 0, Apart = 0;
    float Worst = 0;
    std::string First;
  };
  Joint joints[3] = {{"its own copy", 0, 0, 0, {}}, {"the valley inside", 0, 0, 0, {}},
                     {"its neighbour along the ring", 0, 0, 0, {}}};
  int holes = 0;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      if (!level.InRing(c, r)) continue;
      const float x0 = level.X0(c), z0 = level.Z0(r);
      for (const auto& [dc, dr] : kEdges) {
        const Across across = DrawnAcross(level, c, r, dc, dr);
        const int drawnC = across.C, drawnR = across.R;
        const float shiftX = across.ShiftX, shiftZ = across.ShiftZ;
        Joint& joint = drawnC == c && drawnR == r ? joints[0] : level.InRing(drawnC, drawnR) ? joints[2] : joints[1];
        for (int k = 0; k <= 64; ++k) {
          const float along = static_cast<float>(k) * 16.0f;
          // The point of the edge, on this cell's side.
          const float x = dc > 0 ? x0 + kLevelCellSize : dc < 0 ? x0 : x0 + along;
          const float z = dr > 0 ? z0 + kLevelCellSize : dr < 0 ? z0 : z0 + along;
          const float here = level.SurfaceOf(c, r, x, z);
          const float there = level.SurfaceOf(drawnC, drawnR, x - shiftX, z - shiftZ);
          if (std::isnan(here) || std::isnan(there)) {
            ++holes;
            continue;
          }
          ++joint.Checked;
          const float step = std::fabs(here - there);
          joint.Worst = std::max(joint.Worst, step);
          if (step > 0.01f && ++joint.Apart <= 4) {
            char line[200];
            std::snprintf(line, sizeof line, "cell (%d, %d) at (%.0f, %.0f): %.2f units, across it cell (%d, %d): %.2f\n", c,
                          r, x, z, here, drawnC, drawnR, there);
            joint.First += line;
          }
        }
      }
    }
  }
  EXPECT_EQ(holes, 0);
  for (const Joint& joint : joints) {
    std::printf("against %s: %d points, %d apart, largest step %.2f m\n", joint.Name, joint.Checked, joint.Apart,
                joint.Worst * 0.1f);
    EXPECT_GT(joint.Checked, 0) << joint.Name;
    EXPECT_EQ(joint.Apart, 0) << "against " << joint.Name << ", largest step " << joint.Worst * 0.1f << " m\n"
                              << joint.First;
  }
}

// The corners of the triangles along every edge of every border cell against
// those of the cell drawn across it (as above): each has a partner at the
// same point (a corner of one side in the middle of a triangle edge of the
// other opens a crack), and the two are lit alike: the level's light follows
// the vertices' normals, and a copy lit otherwise than the cell beside it
// shows the joint as a line across the meadows.
TEST_F(SampleLevelRing, EdgeCornersHaveTheirPartnersLitAlike) {
  const SampleLevel& level = *level_;
  auto normal = [](std::uint32_t packed, int shift) { return static_cast<int>((packed >> shift) & 0xff); };
  int corners = 0, unpaired = 0, otherwiseLit = 0;
  std::string first;
  for (int r = 0; r < level.Height(); ++r) {
    for (int c = 0; c < level.Width(); ++c) {
      if (!level.InRing(c, r)) continue;
      for (const auto& [dc, dr] : kEdges) {
        const Across across = DrawnAcross(level, c, r, dc, dr);
        const float edgeX = level.X0(c) + (dc > 0 ? kLevelCellSize : 0.0f);
        const float edgeZ = level.Z0(r) + (dr > 0 ? kLevelCellSize : 0.0f);
        for (const LevelVertex& v : level.Vertices(c, r)) {
          if (dc != 0 ? v.X != edgeX : v.Z != edgeZ) continue;
          ++corners;
          const std::vector<LevelVertex>& there = level.Vertices(across.C, across.R);
          const auto partner = std::find_if(there.begin(), there.end(), [&](const LevelVertex& u) {
            return std::fabs(u.X + across.ShiftX - v.X) < 0.01f && std::fabs(u.Z + across.ShiftZ - v.Z) < 0.01f;
          });
          char line[200];
          if (partner == there.end()) {
            std::snprintf(line, sizeof line, "cell (%d, %d): no partner in cell (%d, %d) for the corner at (%.0f, %.0f)\n", c,
                          r, across.C, across.R, v.X, v.Z);
            if (++unpaired <= 4) first += line;
            continue;
          }
          bool alike = true;
          for (int shift : {0, 8, 16}) alike = alike && std::abs(normal(v.Normal, shift) - normal(partner->Normal, shift)) <= 1;
          if (!alike) {
            std::snprintf(line, sizeof line, "cell (%d, %d) at (%.0f, %.0f): normal %06x, across it in cell (%d, %d): %06x\n",
                          c, r, v.X, v.Z, v.Normal & 0xffffffu, across.C, across.R, partner->Normal & 0xffffffu);
            if (++otherwiseLit <= 4) first += line;
          }
        }
      }
    }
  }
  std::printf("%d corners along the ring's joints, %d without a partner, %d lit otherwise\n", corners, unpaired,
              otherwiseLit);
  EXPECT_GT(corners, 1000);
  EXPECT_EQ(unpaired, 0) << first;
  EXPECT_EQ(otherwiseLit, 0) << first;
}

// A border cell holds one sheet of meadow and nothing else: its triangles
// stay inside the cell (a copy would overlap its neighbour), cover it once
// (no road, verge or street lies over the ground), and no placed object,
// light, sound, track point or track object stands within 5 m of the ring
// (a tree's crown, an object's box).
TEST_F(SampleLevelRing, HoldsNothingButItsGround) {
  const SampleLevel& level = *level_;
  const CellFile& cells = level.Cells;
  struct Fault {
    int Count = 0;
    std::string First;
    void Note(const std::string& line) {
      if (++Count <= 4) First += line + "\n";
    }
  };
  Fault foreign, outside, covered;
  int ring = 0;
  for (int r = 0; r < level.Height(); ++r) {
    for (int c = 0; c < level.Width(); ++c) {
      if (!level.InRing(c, r)) continue;
      ++ring;
      const std::string name = "cell (" + std::to_string(c) + ", " + std::to_string(r) + ")";
      const LevelCell& cell = cells.Cells[static_cast<std::size_t>(r * level.Width() + c)];
      for (std::int32_t q = cell.FirstQuadChunk; q < cell.FirstQuadChunk + cell.QuadChunkCount; ++q) {
        const char* texture = level.TextureName(cells.QuadChunks[static_cast<std::size_t>(q)]);
        if (std::strcmp(texture, "Gras01") != 0) foreign.Note(name + ": a chunk of " + texture);
      }
      const float x0 = level.X0(c), z0 = level.Z0(r), x1 = x0 + kLevelCellSize, z1 = z0 + kLevelCellSize;
      double area = 0;
      for (const Tri& t : level.Triangles(c, r)) {
        bool inside = true;
        for (const Triple& p : t.P) inside = inside && p.x >= x0 && p.x <= x1 && p.z >= z0 && p.z <= z1;
        if (!inside) outside.Note(name + ": a triangle reaching out of it");
        area += std::fabs((t.P[1].z - t.P[0].z) * (t.P[2].x - t.P[0].x) - (t.P[1].x - t.P[0].x) * (t.P[2].z - t.P[0].z)) * 0.5;
      }
      const double full = static_cast<double>(kLevelCellSize) * kLevelCellSize;
      if (std::fabs(area - full) > full * 1e-4) covered.Note(name + ": triangles covering " + std::to_string(area / full) + " of it");
      if (cell.PlacementCount != 0 || cell.LightCount != 0)
        foreign.Note(name + ": " + std::to_string(cell.PlacementCount) + " placements, " + std::to_string(cell.LightCount) + " lights");
    }
  }
  EXPECT_EQ(ring, 2 * (level.Width() + level.Height()) - 4);
  EXPECT_EQ(foreign.Count, 0) << foreign.First;
  EXPECT_EQ(outside.Count, 0) << outside.First;
  EXPECT_EQ(covered.Count, 0) << covered.First;

  // Everything that stands anywhere, against the ring widened by 5 m.
  constexpr float kReach = 50.0f;
  int near = 0, things = 0;
  std::string close;
  auto check = [&](const char* what, const Triple& p) {
    ++things;
    if (level.PointInRing(p.x, p.z, kReach) && ++near <= 6) {
      char line[160];
      std::snprintf(line, sizeof line, "%s at (%.0f, %.0f)\n", what, p.x, p.z);
      close += line;
    }
  };
  for (const ObjectPlacement& p : cells.Placements)
    check(cells.Names[static_cast<std::size_t>(cells.TextureNameCount + p.Object)].data(), p.Position);
  for (const LevelLight& l : cells.Lights) check("a light", l.Position);
  for (const LevelSoundSource& s : cells.SoundSources) check(s.Name, s.Position);
  for (const char* file : {"_01", "_02"}) {
    const fs::path base = Folder() / "Tracks" / (std::string(kSampleScenarioName) + file);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadContentFile((base.string() + ".trk").c_str(), bytes)) << base;
    TrackFile track;
    ASSERT_TRUE(ParseTrackFile(bytes.data(), bytes.size(), track, "trk")) << base;
    ASSERT_FALSE(track.Points.empty());
    for (const TrackPoint& p : track.Points) check("a track point", p.Position);
    ASSERT_TRUE(ReadContentFile((base.string() + ".tob").c_str(), bytes)) << base;
    std::vector<TrackObject> objects;
    ASSERT_TRUE(ParseTrackObjectFile(bytes.data(), bytes.size(), objects, "tob")) << base;
    for (const TrackObject& o : objects) check(o.Name, o.Position);
  }
  EXPECT_GT(things, 100);
  EXPECT_EQ(near, 0) << close;
}

}  // namespace

}  // namespace sample_level_ring_test
