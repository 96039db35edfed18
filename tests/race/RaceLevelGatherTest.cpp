// The narrow phase takes each body's level triangles from the fine-index
// listings kept for it (GatherMeshTrianglesKept) instead of walking the fine
// index around the body before every test against the level. The kept way
// must give the pair tests and wheel probes exactly what the walk gives:
// the same triangles in the same order with the same flags and bounds, and
// the same water levels, so that the contacts (with the pair tests' limits
// on contacts per call) and the race are the same.
//
// The kept gather is wrapped at link time (tests/CMakeLists.txt reads the
// wrap line below): while a test watches, each call of the race's narrow
// phase is checked against a walk around the body at that moment, or is
// replaced by the walk.
#include "RaceStepSceneFixture.h"

#include "physics/NarrowPhase.h"
#include "physics/PhysicsWorld.h"
#include "vehicles/DriveForces.h"
#include "world/StreetNetwork.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class GatherWatch { kOff, kCompare, kWalk };
GatherWatch gGatherWatch = GatherWatch::kOff;
long long gGatherCalls = 0;
long long gGatherTriangles = 0;
long long gGatherMismatches = 0;
std::string gFirstGatherMismatch;
std::unique_ptr<TriMesh> gWalked;

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// What differs between the kept cache and the walked one, or empty.
std::string CacheDifference(const TriMesh& kept, const TriMesh& walked) {
  std::ostringstream out;
  if (kept.TriangleCount != walked.TriangleCount) {
    out << kept.TriangleCount << " triangles kept, " << walked.TriangleCount << " walked";
    return out.str();
  }
  if (kept.SceneryShapeCount != walked.SceneryShapeCount) return "scenery shape counts differ";
  for (int i = 0; i < kept.TriangleCount; ++i) {
    const TriMeshTriangle& a = kept.Triangles[i];
    const TriMeshTriangle& b = walked.Triangles[i];
    const char* field = nullptr;
    if (a.Indices != b.Indices) field = "triangle";
    else if (a.Vertices != b.Vertices) field = "vertex array";
    else if (!SameBits(a.Normal, b.Normal)) field = "normal";
    else if (a.Flags != b.Flags) field = "flags";
    else if (!SameBits(a.Low, b.Low) || !SameBits(a.High, b.High)) field = "bounds";
    if (field != nullptr) {
      out << "the " << field << " of cache entry " << i << " of " << kept.TriangleCount;
      return out.str();
    }
  }
  return {};
}

}  // namespace

// clang-format off
#define M42_WRAP_GATHER(mangled, params, args) \
  extern "C" void __real_##mangled params;     \
  extern "C" void __wrap_##mangled params
M42_WRAP_GATHER(_Z23GatherMeshTrianglesKeptR7TriMeshRK9RigidBodyf, (TriMesh& mesh, const RigidBody& body, float radius), (mesh, body, radius)) {
  // clang-format on
  if (gGatherWatch == GatherWatch::kWalk) {
    GatherMeshTriangles(mesh, body, radius);
    return;
  }
  if (gGatherWatch == GatherWatch::kOff) {
    __real__Z23GatherMeshTrianglesKeptR7TriMeshRK9RigidBodyf(mesh, body, radius);
    return;
  }
  // Both ways from the same water level; the race goes on with the kept one's.
  float* water = body.WaterLevel;
  const float before = water != nullptr ? *water : 0.0f;
  __real__Z23GatherMeshTrianglesKeptR7TriMeshRK9RigidBodyf(mesh, body, radius);
  const float keptWater = water != nullptr ? *water : 0.0f;
  if (water != nullptr) *water = before;
  if (!gWalked) gWalked = std::make_unique<TriMesh>();
  GatherMeshTriangles(*gWalked, body, radius);
  const float walkedWater = water != nullptr ? *water : 0.0f;
  if (water != nullptr) *water = keptWater;
  ++gGatherCalls;
  gGatherTriangles += mesh.TriangleCount;
  std::string difference = CacheDifference(mesh, *gWalked);
  if (difference.empty() && !SameBits(keptWater, walkedWater)) difference = "the water level";
  if (!difference.empty()) {
    if (gGatherMismatches++ == 0) {
      std::ostringstream out;
      out << "body of kind " << body.Kind << " at " << body.Position.x << ", " << body.Position.y << ", "
          << body.Position.z << " (radius " << radius << "): " << difference;
      gFirstGatherMismatch = out.str();
    }
  }
}
#undef M42_WRAP_GATHER

namespace {

constexpr int kWatchedSteps = 300;
constexpr std::uint32_t kSceneTrafficRandomSeed = 0x5e3u;
constexpr std::uint32_t kSceneVehicleRandomSeed = 0x2f1u;

class RaceLevelGatherTest : public RaceStepSceneTest {
 protected:
  void TearDown() override {
    gGatherWatch = GatherWatch::kOff;
    RaceStepSceneTest::TearDown();
  }
};

// Five seconds of the race, every body's gather of every step checked: the
// cars race from the grid through the traffic, so bodies leave their kept
// boxes at every speed, and most gathers take the kept listings.
TEST_F(RaceLevelGatherTest, KeptListingsGiveEveryBodyTheWalksTrianglesEveryStep) {
  PlaceRaceStepGrid();
  gGatherCalls = gGatherTriangles = gGatherMismatches = 0;
  gFirstGatherMismatch.clear();
  const KeptGatherCounts before = GetKeptGatherCounts();
  gGatherWatch = GatherWatch::kCompare;
  for (int s = 0; s < kWatchedSteps; ++s) Step();
  gGatherWatch = GatherWatch::kOff;
  const KeptGatherCounts after = GetKeptGatherCounts();

  EXPECT_EQ(gGatherMismatches, 0) << "of " << gGatherCalls << " gathers; the first: " << gFirstGatherMismatch;
  // The check saw the race: every body on the level every step, with its
  // road under it.
  EXPECT_GE(gGatherCalls, static_cast<long long>(kWatchedSteps) * (kRaceStepSceneCars + 100));
  EXPECT_GE(gGatherTriangles, gGatherCalls) << "triangles in " << gGatherCalls << " gathers";
  // Both ways of the kept gather ran: walks for the boxes left, and the kept
  // listings taken far more often.
  const long long walks = after.Walks - before.Walks;
  const long long reuses = after.Reuses - before.Reuses;
  EXPECT_GT(walks, kRaceStepSceneCars) << reuses << " taken again";
  EXPECT_GT(reuses, 2 * walks) << walks << " walks";
}

struct BodyState {
  Triple Position, LinearVelocity, AngularVelocity;
  Quaternion Orientation;
};

std::vector<BodyState> WorldBodies() {
  std::vector<BodyState> out;
  for (auto* node = CollisionWorld->Bodies.First; node != nullptr; node = node->Next) {
    const RigidBody* b = node->Item;
    if (b == nullptr) continue;
    out.push_back(BodyState{b->Position, b->LinearVelocity, b->AngularVelocity, b->Orientation});
  }
  return out;
}

// The same race twice from the scene's load: once with a walk of the fine
// index before every test against the level, once with the kept listings.
// Every body ends in the same state, to the bit.
TEST_F(RaceLevelGatherTest, TheRaceWithKeptListingsIsTheRaceWithAWalkEveryStep) {
  std::vector<BodyState> runs[2];
  std::vector<int> contacts[2];
  Triple start;
  for (int run = 0; run < 2; ++run) {
    // Each run from a fresh load with the same random states.
    TearDownScene();
    TrafficRandomState = kSceneTrafficRandomSeed;
    VehicleRandomState = kSceneVehicleRandomSeed;
    SetUpScene();
    if (HasFatalFailure()) return;
    PlaceRaceStepGrid();
    if (run == 0) start = Cars[0].Body.Position;
    gGatherWatch = run == 0 ? GatherWatch::kWalk : GatherWatch::kOff;
    for (int s = 0; s < kWatchedSteps; ++s) {
      Step();
      contacts[run].push_back(CollisionWorld->ContactCount);
    }
    gGatherWatch = GatherWatch::kOff;
    runs[run] = WorldBodies();
  }
  EXPECT_EQ(contacts[0], contacts[1]) << "contacts per step";
  ASSERT_EQ(runs[0].size(), runs[1].size());
  int differing = 0;
  for (std::size_t i = 0; i < runs[0].size(); ++i)
    if (!SameBits(runs[0][i], runs[1][i])) ++differing;
  EXPECT_EQ(differing, 0) << "bodies of " << runs[0].size() << " in another state";
  // The cars raced (from the grid the first covers some 50 m in five seconds).
  const Triple driven = Cars[0].Body.Position - start;
  EXPECT_GT(std::hypot(driven.x, driven.z), 20.0f) << "metres";
}

}  // namespace
