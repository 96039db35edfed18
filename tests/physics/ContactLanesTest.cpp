// The contact passes in batches of independent rows must give exactly the
// numbers of the row-by-row passes: whole scenes are stepped on each path and
// compared bit for bit, and the batch packing is checked on small row sets.
#include "PhysicsTestScene.h"
#include "physics/ContactSolver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace physics_test;

constexpr float kStep = 1.0f / 60.0f;

// Restores the path the process had.
struct PathGuard {
  ContactPath saved = SelectedContactPath();
  ~PathGuard() { SelectContactPath(saved); }
};

template <typename T>
void Append(std::vector<unsigned char>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

void AppendBody(std::vector<unsigned char>& out, const RigidBody& b) {
  Append(out, b.Position);
  Append(out, b.Orientation);
  Append(out, b.LinearVelocity);
  Append(out, b.AngularVelocity);
  Append(out, b.SleepDisplacement);
  Append(out, b.SleepState);
}

struct SceneCase {
  const char* name;
  int boxes;
  float groundTilt;  // radians about z
  float friction;
  bool sleep;
  bool shove;  // one awake box pushed slowly into the pile once it sleeps
  bool hitch;  // a ball joint between the first two boxes
  int steps;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

// Steps a tumbling pile and records every body's state after every step and
// every contact's impulse, so that the first differing bit is caught.
std::vector<unsigned char> RunScene(const SceneCase& c, int& batchedSteps) {
  SceneWorld w;
  GroundPlane ground(Triple(), Triple(0.0f, 0.0f, c.groundTilt));
  AddBodyToWorld(w.world, ground.body);
  std::vector<std::unique_ptr<BoxBody>> boxes;
  for (int i = 0; i < c.boxes; ++i) {
    const int layer = i / 9;
    const int cell = i % 9;
    Triple p((cell % 3 - 1) * 1.3f + 0.1f * layer, 1.0f + layer * 1.6f, (cell / 3 - 1) * 1.3f - 0.07f * layer);
    Triple turn(0.3f * std::sin(i * 1.7f), 0.5f * std::sin(i * 0.9f), 0.3f * std::cos(i * 1.3f));
    boxes.push_back(std::make_unique<BoxBody>(p, Triple(1, 1, 1), turn));
    boxes.back()->body.Friction = c.friction;
    AddBodyToWorld(w.world, boxes.back()->body);
  }
  std::unique_ptr<BoxBody> pusher;
  if (c.shove) {
    pusher = std::make_unique<BoxBody>(Triple(-4.0f, 0.5f, 0.0f));
    AddBodyToWorld(w.world, pusher->body);
  }
  BallJoint joint;
  if (c.hitch) {
    joint.BodyA = &boxes[0]->body;
    joint.BodyB = &boxes[1]->body;
    joint.Enabled = 1;
    joint.AnchorA = Triple(0.65f, 0.0f, 0.0f);
    joint.AnchorB = Triple(-0.65f, 0.0f, 0.0f);
    AppendListNode(w.world.Joints, &joint);
  }
  std::vector<unsigned char> trace;
  batchedSteps = 0;
  for (int s = 0; s < c.steps; ++s) {
    if (pusher != nullptr) {
      pusher->body.SleepTimer = 0.0f;
      if (s > c.steps / 2) pusher->body.LinearVelocity.x = 0.8f;
    }
    StepPhysicsWorld(w.world, kStep);
    if (w.world.ContactPasses > 4) ++batchedSteps;
    for (auto& b : boxes) {
      if (!c.sleep) b->body.SleepTimer = 0.0f;
      AppendBody(trace, b->body);
    }
    if (pusher != nullptr) AppendBody(trace, pusher->body);
    for (int i = 0; i < w.world.ContactCount; ++i) Append(trace, w.world.Contacts[i].AccumulatedImpulse);
  }
  auto* cursor = w.world.Joints.First;
  while (RemoveListNode(w.world.Joints, cursor)) {
  }
  return trace;
}

const SceneCase kScenes[] = {
    {"pile_awake", 27, 0.0f, 1.0f, false, false, false, 150},
    {"pile_falls_asleep_and_is_shoved", 18, 0.0f, 1.0f, true, true, false, 480},
    {"sliding_on_a_slope", 18, 0.35f, 0.2f, false, false, false, 120},
    {"hitched_pair_in_a_pile", 18, 0.0f, 0.6f, false, false, true, 120},
};

class ContactLanesScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(ContactLanesScene, EveryPathGivesTheRowByRowNumbers) {
  PathGuard guard;
  const SceneCase& c = GetParam();
  ASSERT_TRUE(SelectContactPath(ContactPath::Rows));
  int batched = 0;
  const std::vector<unsigned char> reference = RunScene(c, batched);
  // The scene must reach the passes that run in batches.
  ASSERT_GT(batched, 0);
  for (ContactPath path : {ContactPath::Lanes4, ContactPath::Lanes8}) {
    if (!SelectContactPath(path)) continue;
    const std::vector<unsigned char> trace = RunScene(c, batched);
    ASSERT_EQ(trace.size(), reference.size()) << "lanes " << static_cast<int>(path);
    std::size_t first = 0;
    while (first < trace.size() && trace[first] == reference[first]) ++first;
    EXPECT_EQ(first, trace.size()) << "lanes " << static_cast<int>(path) << ": first difference at byte " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ContactLanesScene, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

// Row sets given as (body A, body B) pairs in pass order; -1 is the static world.
struct PackCase {
  const char* name;
  std::vector<std::pair<int, int>> rows;
  int bodies;
  int width;
  int batches;  // the fewest the rule allows
  int levelBatches;  // packed by level: each level in batches of its own
};

const PackCase kPacks[] = {
    {"independent_rows_share_a_batch", {{0, -1}, {1, -1}, {2, -1}, {3, -1}}, 4, 4, 1, 1},
    {"static_world_is_no_conflict", {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}}, 5, 8, 1, 1},
    {"a_chain_stays_in_order", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 5, 4, 4, 4},
    {"later_rows_fill_earlier_batches", {{0, 1}, {0, 2}, {3, 4}, {5, 6}, {7, -1}}, 8, 4, 2, 2},
    {"full_batches_push_rows_on", {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}}, 6, 4, 2, 2},
    {"row_b_side_conflicts_too", {{0, 1}, {2, 0}, {3, 2}}, 4, 8, 3, 3},
    // Five rows of level 0 fill one batch and spill into a second; the row
    // of level 1 joins the spill only when packing for the fewest.
    {"a_level_spills_into_its_own_batches", {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {0, 5}}, 6, 4, 2, 3},
    {"levels_follow_body_b_too", {{1, 0}, {2, 1}, {3, -1}, {4, 2}}, 5, 8, 3, 3},
};

void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class ContactBatchPacking : public ::testing::TestWithParam<PackCase> {};

TEST_P(ContactBatchPacking, NoBatchHoldsABodyTwiceAndEachBodyKeepsItsOrder) {
  const PackCase& c = GetParam();
  std::vector<RigidBody> bodies(static_cast<std::size_t>(c.bodies));
  PhysicsWorld world;
  std::vector<PhysicsContact> contacts(c.rows.size());
  world.Contacts = contacts.data();
  world.ContactCount = static_cast<int>(contacts.size());
  ContactRows rows;
  for (int i = 0; i < c.bodies; ++i) {
    SolverBody b;
    b.Body = &bodies[static_cast<std::size_t>(i)];
    rows.Bodies.push_back(b);
  }
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    SolverRow r;
    r.BodyA = c.rows[i].first;
    r.BodyB = c.rows[i].second;
    r.Contact = static_cast<int>(i);
    rows.Rows.push_back(r);
    SortPair p;
    p.FloatKey = 0.0f;
    p.Value = static_cast<int>(i);
    rows.Order.push_back(p);
  }
  for (ContactPacking packing : {ContactPacking::Fewest, ContactPacking::ByLevel}) {
    SCOPED_TRACE(packing == ContactPacking::Fewest ? "fewest" : "by level");
    BuildContactBatches(world, rows, c.width, packing);
    EXPECT_EQ(rows.BatchCount, packing == ContactPacking::Fewest ? c.batches : c.levelBatches);
    ASSERT_EQ(rows.LaneRow.size(), static_cast<std::size_t>(rows.BatchCount * c.width));
    std::map<int, int> batchOfRow;
    for (int b = 0; b < rows.BatchCount; ++b) {
      std::set<int> seen;
      for (int l = 0; l < c.width; ++l) {
        const int row = rows.LaneRow[static_cast<std::size_t>(b * c.width + l)];
        if (row < 0) continue;
        EXPECT_TRUE(batchOfRow.emplace(row, b).second) << "row " << row << " packed twice";
        for (int body : {c.rows[static_cast<std::size_t>(row)].first, c.rows[static_cast<std::size_t>(row)].second}) {
          if (body >= 0) { EXPECT_TRUE(seen.insert(body).second) << "body " << body << " twice in batch " << b; }
        }
      }
    }
    ASSERT_EQ(batchOfRow.size(), c.rows.size());
    // Two rows with a body in common run in their pass order.
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      for (std::size_t k = i + 1; k < c.rows.size(); ++k) {
        const auto& a = c.rows[i];
        const auto& b = c.rows[k];
        const bool shared = a.first == b.first || a.first == b.second || (a.second >= 0 && (a.second == b.first || a.second == b.second));
        if (shared) { EXPECT_LT(batchOfRow[static_cast<int>(i)], batchOfRow[static_cast<int>(k)]) << i << " before " << k; }
      }
    }
  }
  world.Contacts = nullptr;
  world.ContactCount = 0;
}

INSTANTIATE_TEST_SUITE_P(Rows, ContactBatchPacking, ::testing::ValuesIn(kPacks),
                         [](const ::testing::TestParamInfo<PackCase>& info) { return std::string(info.param.name); });

}  // namespace
