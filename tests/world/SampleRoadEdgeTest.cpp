// The sample level beside its driven roads, read from the files makecontent
// writes: from the asphalt's edge outward the surface the wheels find has no
// step. A wheel that meets one goes from its spring's full travel to its bump
// stop within one physics step, and that jolt threw cars over.
#include "SampleLevelGround.h"
#include "support/TempDir.h"
#include "world/LevelFiles.h"
#include "world/SampleScenario.h"
#include "world/SampleTracks.h"
#include "world/Scenario.h"
#include "world/TrackFiles.h"
#include "support/ContentCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace sample_road_edge_test {

namespace {

namespace fs = std::filesystem;

// The level's triangles (the water's left out: the wheels do not stand on
// it) in square buckets, for the height of its surface at a point.
class LevelSurface {
 public:
  bool Load(const fs::path& folder) {
    if (!sample_level_ground::LoadLevelFiles(folder, geometry_, Cells)) return false;
    buckets_.assign(static_cast<std::size_t>(kColumns * kRows), {});
    sample_level_ground::ForEachGroundTriangle(geometry_, Cells, [&](std::size_t, const LevelVertex* const* v) {
      Tri tri;
      float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
      for (int k = 0; k < 3; ++k) {
        tri.P[k] = Triple(v[k]->X, v[k]->Y, v[k]->Z);
        x0 = std::min(x0, v[k]->X);
        x1 = std::max(x1, v[k]->X);
        z0 = std::min(z0, v[k]->Z);
        z1 = std::max(z1, v[k]->Z);
      }
      triangles_.push_back(tri);
      for (int r = Row(z0); r <= Row(z1); ++r)
        for (int c = Column(x0); c <= Column(x1); ++c)
          buckets_[static_cast<std::size_t>(r * kColumns + c)].push_back(triangles_.size() - 1);
    });
    return true;
  }
  // The highest triangle over (x, z), units.
  float Height(float x, float z) const {
    float best = -1e30f;
    for (std::size_t i : buckets_[static_cast<std::size_t>(Row(z) * kColumns + Column(x))]) {
      float h = 0.0f;
      if (sample_level_ground::HeightOnTriangle(triangles_[i].P, x, z, h)) best = std::max(best, h);
    }
    return best;
  }
  // Where the level places the object of this name.
  std::vector<Triple> Placed(const char* name) const {
    std::vector<Triple> out;
    for (const ObjectPlacement& p : Cells.Placements) {
      const auto& n = Cells.Names[static_cast<std::size_t>(Cells.TextureNameCount + p.Object)];
      if (std::strncmp(n.data(), name, n.size()) == 0) out.push_back(p.Position);
    }
    return out;
  }
  CellFile Cells;

 private:
  struct Tri {
    Triple P[3];
  };
  static constexpr float kBucket = 64.0f;  // units
  static constexpr int kColumns = 12 * 1024 / 64, kRows = 10 * 1024 / 64;  // over the sample's 12 x 10 cells
  static int Column(float x) { return std::clamp(static_cast<int>(std::floor(x / kBucket)) + kColumns / 2, 0, kColumns - 1); }
  static int Row(float z) { return std::clamp(static_cast<int>(std::floor(z / kBucket)) + kRows / 2, 0, kRows - 1); }
  GeometryFile geometry_;
  std::vector<Tri> triangles_;
  std::vector<std::vector<std::size_t>> buckets_;
};

class SampleRoadEdges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleScenario, dir_->Path()));
    ASSERT_TRUE(WriteSampleTracks(dir_->Path()));
    surface_ = new LevelSurface();
    ASSERT_TRUE(surface_->Load(Folder()));
  }
  static void TearDownTestSuite() {
    delete surface_;
    delete dir_;
    surface_ = nullptr;
    dir_ = nullptr;
  }
  static fs::path Folder() { return fs::path(dir_->Path()) / "Scenarios" / kSampleScenarioName / "V1"; }
  static TrackFile Track(int number) {
    const fs::path path = Folder() / "Tracks" / (std::string(kSampleScenarioName) + "_0" + std::to_string(number) + ".trk");
    std::vector<std::uint8_t> bytes;
    TrackFile track;
    EXPECT_TRUE(ReadContentFile(path.string().c_str(), bytes)) << path;
    EXPECT_TRUE(ParseTrackFile(bytes.data(), bytes.size(), track, "trk")) << path;
    return track;
  }
  static testsupport::TempDir* dir_;
  static LevelSurface* surface_;
};
testsupport::TempDir* SampleRoadEdges::dir_ = nullptr;
LevelSurface* SampleRoadEdges::surface_ = nullptr;

// Along both edges of the circuit (track 1) and the run from the village onto
// it (track 2), at every track point, the surface from the asphalt's edge
// 3 m outward rises or falls by at most 0.05 m within 0.1 m. Where a guard
// rail stands at the edge (the bridge) the edge may drop.
TEST_F(SampleRoadEdges, EveryDrivenEdgeFallsAwayWithoutAStep) {
  const std::vector<Triple> rails = surface_->Placed("Leitplanke");
  ASSERT_FALSE(rails.empty());
  struct Case {
    int Track;
    const char* Name;
  };
  for (const Case& c : {Case{1, "the circuit"}, Case{2, "the run from the village"}}) {
    SCOPED_TRACE(c.Name);
    const TrackFile track = Track(c.Track);
    ASSERT_GT(track.Points.size(), 100u);
    int checked = 0, guarded = 0, steps = 0;
    float worst = 0;
    std::string first;  // the first few steps
    for (std::size_t i = 0; i < track.Points.size(); ++i) {
      const TrackPoint& p = track.Points[i];
      const Triple lateral = p.Orientation.Column(0);
      const Triple across = Triple(lateral.x, 0, lateral.z).Normalized();
      for (const float limit : {p.LeftLimit * 0.1f, p.RightLimit * 0.1f}) {
        const float out = limit > 0 ? 1.0f : -1.0f;
        const Triple edge = p.Position + across * limit;
        const bool railed = std::any_of(rails.begin(), rails.end(), [&](const Triple& r) {
          return std::hypot(r.x - edge.x, r.z - edge.z) < 45.0f;
        });
        if (railed) {
          ++guarded;
          continue;
        }
        ++checked;
        float previous = surface_->Height(edge.x, edge.z);
        for (int k = 1; k <= 30; ++k) {  // 0.1 m steps
          const Triple q = edge + across * (out * static_cast<float>(k));
          const float h = surface_->Height(q.x, q.z);
          worst = std::max(worst, std::fabs(h - previous));
          if (std::fabs(h - previous) > 0.5f && ++steps <= 5) {
            char line[160];
            std::snprintf(line, sizeof line, "point %zu %s edge, %.1f-%.1f m out at (%.0f, %.0f): %.2f to %.2f units\n", i,
                          out > 0 ? "right" : "left", (k - 1) * 0.1f, k * 0.1f, q.x, q.z, previous, h);
            first += line;
          }
          previous = h;
        }
      }
    }
    EXPECT_EQ(steps, 0) << first;
    std::printf("%s: %d edges checked, %d guarded by a rail, largest change in 0.1 m: %.3f m\n", c.Name, checked,
                guarded, worst * 0.1f);
    // The rails guard the bridge, a small part of the road.
    EXPECT_LT(guarded, checked / 10);
  }
}

// The cones, the level's and the tracks' own, stand on the surface at least
// a metre beyond the asphalt of every driven road: a wheel that ran over a
// cone's box climbed a quarter of a metre within one step.
TEST_F(SampleRoadEdges, ConesStandOnTheGrassOffTheCarsLines) {
  std::vector<Triple> cones = surface_->Placed("zusPylone");
  ASSERT_FALSE(cones.empty());
  for (int number : {1, 2}) {
    const fs::path path = Folder() / "Tracks" / (std::string(kSampleScenarioName) + "_0" + std::to_string(number) + ".tob");
    std::vector<std::uint8_t> bytes;
    std::vector<TrackObject> objects;
    ASSERT_TRUE(ReadContentFile(path.string().c_str(), bytes)) << path;
    ASSERT_TRUE(ParseTrackObjectFile(bytes.data(), bytes.size(), objects, "tob")) << path;
    for (const TrackObject& o : objects)
      if (std::strcmp(o.Name, "zusPylone") == 0) cones.push_back(o.Position);
  }
  std::printf("%zu cones\n", cones.size());
  constexpr float kConeHalfWidth = 2.5f, kClearance = 10.0f;  // units
  for (int number : {1, 2}) {
    const TrackFile track = Track(number);
    for (const Triple& cone : cones) {
      // Nearest point of the track's line, and how far beyond that point's edge the cone stands.
      float beyond = 1e30f;
      for (std::size_t i = 0; i + 1 < track.Points.size(); ++i) {
        const TrackPoint& a = track.Points[i];
        const Triple ab(track.Points[i + 1].Position.x - a.Position.x, 0, track.Points[i + 1].Position.z - a.Position.z);
        const Triple ac(cone.x - a.Position.x, 0, cone.z - a.Position.z);
        const float t = std::clamp(ac.Dot(ab) / std::max(ab.Dot(ab), 1e-6f), 0.0f, 1.0f);
        const float off = (ac - ab * t).Length();
        const float half = std::max(-a.LeftLimit * 0.1f, a.RightLimit * 0.1f);
        beyond = std::min(beyond, off - half - kConeHalfWidth);
      }
      EXPECT_GE(beyond, kClearance) << "track " << number << ": the cone at (" << cone.x << ", " << cone.z << ")";
    }
  }
  for (const Triple& cone : cones)
    EXPECT_NEAR(cone.y, surface_->Height(cone.x, cone.z), 0.5f) << "the cone at (" << cone.x << ", " << cone.z << ")";
}

}  // namespace

}  // namespace sample_road_edge_test
