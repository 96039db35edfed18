// Dents of the test model: which vertices move and how far, lights knocked
// out, the strength thresholds, part damage, vertex keys and spark pacing.
#include "DamageTestModel.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"

#include <memory>

#include <cmath>

namespace {

// Gives each dent test a fresh model with the damage option on, both clocks at 0 and no replay.
// These are globals that DentModelAtImpact depends on, so a test may change them freely: the
// option and the race flags are put back afterwards and the replay mode is cleared.
class ModelDentsTest : public DamageModelTest {
 protected:
  void SetUp() override {
    DamageModelTest::SetUp();
    savedOption_ = DamageOption;
    savedFlags_ = RaceFlags;
    DamageOption = 1;
    // The two times serve different checks: the spark clock is held near RaceTime, while RaceClock
    // decides whether two dents share a vertex key.
    RaceTime = 0;
    RaceClock = 0;
    ReplayMode = 0;
  }
  void TearDown() override {
    DamageOption = savedOption_;
    RaceFlags = savedFlags_;
    ReplayMode = 0;
    DamageModelTest::TearDown();
  }
  // An impact at point (units, model = world here) pushing along dir with
  // strength S = 2 |velocity change| and a scraping speed.
  static CrashImpact Impact(const Triple& point, const Triple& dir, float strength, float scrape = 0.0f) {
    CrashImpact i;
    i.Offset = point;
    // Strength is twice the length of the velocity change, so strength 100 needs a change of 50.
    // This holds only if dir has unit length.
    i.VelocityChange = dir * (strength / 2.0f);
    i.Normal = dir;
    // The scrape runs along x whatever dir is; the callers push along y, which keeps it at right
    // angles to the normal.
    i.TangentialApproach = Triple(scrape, 0, 0);
    return i;
  }
  // The base of the displacement limit, about 1.2485. Vertices whose rest z lies in the band 0..10
  // may move 1.1 times this, about 1.373, and the others 1.5 times, about 1.873.
  static float F() { return 0.6f * std::sqrt(2.0f) + 0.4f; }

  std::uint8_t savedOption_ = 1;
  RaceFlagBytes savedFlags_;
};

TEST_F(ModelDentsTest, OnlyVerticesWithinTheRadiusMoveAndAMovedLightGoesOut) {
  const std::vector<Triple> before = ModelVertexPositions(Model());
  // Strength 100: radius 4 around (0, 1, 0); body vertices at x = -2, 0, 2 are inside.
  EXPECT_FLOAT_EQ(DentModelAtImpact(Impact(Triple(0, 1, 0), Triple(0, -1, 0), 100.0f), dents_), 100.0f);
  const std::vector<Triple> after = ModelVertexPositions(Model());
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t v = 0; v < after.size(); ++v) {
    // Vertex v lies at x = -10 + 2v, so 4 to 6 are x = -2, 0 and 2, at most 2.24 from the impact.
    // Their neighbours at x = -4 and 4 are 4.12 away, just outside the radius of 4.
    const bool inside = v >= 4 && v <= 6;
    SCOPED_TRACE(v);
    if (inside) {
      EXPECT_LT(after[v].y, before[v].y);
      EXPECT_LE((after[v] - before[v]).Length(), 1.1f * F() + 1e-4f);
    } else {
      // Compared exactly, since a vertex outside the radius must not be touched at all.
      EXPECT_EQ(after[v], before[v]);
    }
  }
  EXPECT_EQ(Model().Deformed, 1);
  const auto& lights = Model().LightPoints;
  ASSERT_EQ(lights.size(), 4u);
  EXPECT_NE(lights[0].Flags & kLightPointHidden, 0) << "the kind-3 light was pushed 0.32 from its place";
  EXPECT_EQ(lights[1].Flags & kLightPointHidden, 0) << "an exhaust flame point stays on";
  // The exhaust point is dragged along with the dent although it stays lit, so position and
  // visibility are checked separately.
  EXPECT_NE(lights[1].Position(), lights[1].RestPosition);
  EXPECT_EQ(lights[2].Flags & kLightPointHidden, 0);
  EXPECT_EQ(lights[2].Position(), lights[2].RestPosition);
}

TEST_F(ModelDentsTest, StrengthThresholdsAndTheDamageOption) {
  AttachDirtLayers(model_, nullptr);
  ASSERT_NE(Model().DirtWeights, nullptr);
  // The returned strength and the dent are separate outcomes. A strong enough scrape, or a hit
  // with the option off, returns the strength yet leaves both vertices and part damage alone.
  // Strength 40 itself does not dent.
  struct Row {
    const char* name;
    float strength;
    float scrape;  // tangential speed
    std::uint8_t option;
    float result;
    bool moves;
  };
  // A scrape of 0.7317 m/s at strength 40 gives a scrape value of 6.
  const Row rows[] = {
      {"strength 39, no scrape", 39.0f, 0.0f, 1, 0.0f, false},
      {"strength 39, scrape value 8", 39.0f, 1.0f, 1, 39.0f, false},
      {"strength 40, no scrape", 40.0f, 0.0f, 1, 0.0f, false},
      {"strength 40, scrape value 6", 40.0f, 0.7317f, 1, 40.0f, false},
      {"damage option off", 100.0f, 0.0f, 0, 100.0f, false},
      {"strength 100", 100.0f, 0.0f, 1, 100.0f, true},
  };
  const std::vector<Triple> rest = ModelVertexPositions(Model());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RestoreModelVertices(dents_.Keys, true);
    // Binding again clears the part damage, so the last check of the loop sees this row's impact
    // only.
    BindDamageParts(model_, &body_, parts_);
    DamageOption = row.option;
    // The impact at z = 20 is over the bonnet, which is why damage is looked for in part 1.
    EXPECT_NEAR(DentModelAtImpact(Impact(Triple(0, 1, 20), Triple(0, -1, 0), row.strength, row.scrape), dents_),
                row.result, 1e-3f);
    EXPECT_EQ(ModelVertexPositions(Model()) != rest, row.moves);
    EXPECT_EQ(parts_.Parts[1].Damage > 0.0f, row.moves);
  }
}

TEST_F(ModelDentsTest, ARadiusOfStrength100Is4AndOf800Is10) {
  // A vertex 5 units from the impact moves only with the larger radius.
  struct Row {
    float strength;
    bool farVertexMoves;
  };
  for (const Row row : {Row{100.0f, false}, Row{800.0f, true}}) {
    SCOPED_TRACE(row.strength);
    RestoreModelVertices(dents_.Keys, true);
    // Taken after the restore, so each row measures one impact on the undented shape and not the
    // sum of both.
    const std::vector<Triple> before = ModelVertexPositions(Model());
    DentModelAtImpact(Impact(Triple(0, 3, 0), Triple(0, -1, 0), row.strength), dents_);
    // Vertex 7 at x = 4 lies 5 units from (0, 3, 0).
    EXPECT_EQ(ModelVertexPositions(Model())[7] != before[7], row.farVertexMoves);
  }
}

TEST_F(ModelDentsTest, NoVertexEverLeavesItsLimitWhateverTheImpacts) {
  const std::vector<Triple> rest = ModelVertexPositions(Model());
  for (int i = 0; i < 30; ++i) {
    // Moves the clock on so that each round is a moment of its own.
    RaceClock = static_cast<float>(i);
    DentModelAtImpact(Impact(Triple(0, 1, 0), Triple(0, -1, 0), 800.0f), dents_);   // inside the band
    DentModelAtImpact(Impact(Triple(0, 1, 20), Triple(0, -1, 0), 800.0f), dents_);  // outside it
  }
  const std::vector<Triple> after = ModelVertexPositions(Model());
  for (std::size_t v = 0; v < after.size(); ++v) {
    // The band is judged by the rest position: the body and door at z = 0 get the 1.1 limit, the
    // bonnet at 20 and the badge at 24 get 1.5.
    const float limit = (rest[v].z >= 0.0f && rest[v].z <= 10.0f ? 1.1f : 1.5f) * F();
    EXPECT_LE((after[v] - rest[v]).Length(), limit + 1e-4f) << v;
  }
  // Vertex 5 sits right below the first impact. Without this lower bound the test would also pass
  // if nothing moved.
  EXPECT_GT((after[5] - rest[5]).Length(), 1.1f * F() - 1e-3f) << "repeated impacts reach the limit";
}

TEST_F(ModelDentsTest, PartDamageGoesToTheNodeHitAndNotWhileAReplayPlays) {
  DentModelAtImpact(Impact(Triple(0, 1, 20), Triple(0, -1, 0), 200.0f), dents_);
  EXPECT_GT(parts_.Parts[1].Damage, 0.0f);
  // The door lies about 28 units from the impact, far outside its reach.
  EXPECT_EQ(parts_.Parts[3].Damage, 0.0f);
  const float damage = parts_.Parts[1].Damage;
  // Taken after the first dent, so the replayed impact has to add to it. That works only while the
  // first dent leaves some vertex short of its limit.
  const std::vector<Triple> before = ModelVertexPositions(Model());
  ReplayMode = 1;
  DentModelAtImpact(Impact(Triple(0, 1, 20), Triple(0, -1, 0), 200.0f), dents_);
  EXPECT_EQ(parts_.Parts[1].Damage, damage);
  EXPECT_NE(ModelVertexPositions(Model()), before) << "a replay still dents";
}

TEST_F(ModelDentsTest, TwoDentsAtOneMomentLeaveOneKey) {
  // Keys are kept only while recording; the end of the test checks the opposite case.
  RaceFlags.Recording = 1;
  RaceClock = 3.0f;
  DentModelAtImpact(Impact(Triple(0, 1, 0), Triple(0, -1, 0), 100.0f), dents_);
  DentModelAtImpact(Impact(Triple(0, 1, 20), Triple(0, -1, 0), 100.0f), dents_);
  ASSERT_NE(dents_.Keys.First, nullptr);
  // First and last being the same key means the list holds exactly one.
  EXPECT_EQ(dents_.Keys.First, dents_.Keys.Last);
  const std::vector<Triple> now = ModelVertexPositions(Model());
  const VertexKey& key = *dents_.Keys.Last;
  ASSERT_EQ(key.Vertices.size(), now.size() * kVertexKeyValues);
  // The key stores kVertexKeyValues numbers per vertex, and offset 1 is y. Vertex 11 is the
  // bonnet's first, at z = 20, which only the second impact reaches.
  EXPECT_FLOAT_EQ(key.Vertices[11 * kVertexKeyValues + 1], now[11].y) << "the key holds the second dent too";
  ASSERT_EQ(key.Lights.size(), 4u);
  EXPECT_EQ(key.Lights[0].Visible, 0);
  // The second dent knocked out the lamp at z = 20: the key says so too.
  ASSERT_NE(Model().LightPoints[2].Flags & kLightPointHidden, 0);
  EXPECT_EQ(key.Lights[2].Visible, 0) << "the key keeps the first dent's lights";
  EXPECT_EQ(key.Lights[2].Position[1], Model().LightPoints[2].Position().y);
  // A later moment must append a second key instead of updating the first.
  RaceClock = 4.0f;
  DentModelAtImpact(Impact(Triple(0, 1, 0), Triple(0, -1, 0), 100.0f), dents_);
  EXPECT_NE(dents_.Keys.First, dents_.Keys.Last);
  // Without recording nothing is kept.
  ClearVertexKeys(dents_.Keys);
  RaceFlags.Recording = 0;
  DentModelAtImpact(Impact(Triple(0, 1, 0), Triple(0, -1, 0), 100.0f), dents_);
  EXPECT_EQ(dents_.Keys.First, nullptr);
}

TEST_F(ModelDentsTest, SparkClockIsPulledToTheRaceTimeAndABurstHasAtMost100) {
  RaceTime = 10.0f;
  struct Row {
    const char* name;
    float clock;
    float scrape;
    float push;  // |normal . velocity change|
    float expected;
  };
  // With RaceTime at 10 the clock is held within 9.5 to 10.5, so 0 becomes 9.5 and 20 becomes
  // 10.5. A burst then adds 0.001 per spark, which for 100 sparks gives 9.6. The last row starts
  // inside the window, is not clamped and moves on by 0.1.
  const Row rows[] = {
      {"weak scrape: no sparks, clock only clamped", 0.0f, 0.05f, 0.1f, 9.5f},
      {"long lag: one burst of 100", 0.0f, 1.0f, 1000.0f, 9.5f + 100 * 0.001f},
      {"clock ahead is pulled back", 20.0f, 0.05f, 0.1f, 10.5f},
      {"slow scrape advances the clock without sparks", 9.925f, 0.2f, 100.0f, 10.025f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The spark clock lives in the dent target and carries over between impacts, so every row has
    // to set its own.
    dents_.SparkClock = row.clock;
    // Built by hand because Impact() ties the scrape and the push to one strength, while the rows
    // here vary the push along the normal directly.
    CrashImpact i;
    i.Normal = Triple(0, 1, 0);
    i.VelocityChange = Triple(0, row.push, 0);
    i.TangentialApproach = Triple(row.scrape, 0, 0);
    i.Offset = Triple(0, 50, 0);  // far from every vertex
    DentModelAtImpact(i, dents_);
    EXPECT_NEAR(dents_.SparkClock, row.expected, 1e-4f);
  }
}

TEST_F(ModelDentsTest, AMeshPartReachingPastTheBufferIsCutAtItsEnd) {
  // A damaged part record: its vertex range runs far past the model's vertices,
  // its node names mesh parts past the part table.
  Model().Parts[3].LastVertex = 100000;
  // The model has four mesh parts and the door starts at part 3, so a count of 40 names parts up
  // to 42.
  Model().Nodes[3].PartCount = 40;
  const std::vector<Triple> before = ModelVertexPositions(Model());
  DentModelAtImpact(Impact(Triple(20, 1, 0), Triple(0, -1, 0), 200.0f), dents_);
  const std::vector<Triple> after = ModelVertexPositions(Model());
  // Vertex 17, the door's first, is 1 unit from the impact: cutting the range must not drop the
  // valid vertices in it.
  EXPECT_NE(after[17], before[17]);
  EXPECT_EQ(after.size(), before.size());
}

TEST_F(ModelDentsTest, AnImpactWithoutDirectionOrModelChangesNothing) {
  const std::vector<Triple> before = ModelVertexPositions(Model());
  // Only the offset is set; with no velocity change there is neither a strength nor a direction to
  // push in.
  CrashImpact still;
  still.Offset = Triple(0, 1, 0);
  EXPECT_EQ(DentModelAtImpact(still, dents_), 0.0f);
  EXPECT_EQ(ModelVertexPositions(Model()), before);
  DentTarget none;
  EXPECT_EQ(DentModelAtImpact(Impact(Triple(0, 1, 0), Triple(0, -1, 0), 100.0f), none), 0.0f);
}

}  // namespace

namespace {

// Uses the plain model fixture, which does not save the damage option, so the test puts it back
// itself.
class ContactDamageTest : public DamageModelTest {};

TEST_F(ContactDamageTest, ContactDamageHitByteAndZonesWithAndWithoutTheOption) {
  const std::uint8_t saved = DamageOption;
  for (std::uint8_t option : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(option));
    DamageOption = option;
    auto car = std::make_unique<CarRecord>();
    car->Body.Matrix = Matrix3::Identity();
    // The car gets a copy of the fixture's dent target, which still points at the fixture's parts
    // and body.
    car->Dents = dents_;
    car->Crash.HitWatch = 1;
    CrashImpact i;
    i.Offset = Triple(0, 1, 0);
    i.Normal = Triple(0, -1, 0);
    i.VelocityChange = Triple(0, -50, 0);  // strength 100
    AddContactDamage(i, *car);
    // The contact damage, the largest impact and the hit byte must come out the same with the
    // option on or off; only the damage values further down depend on it.
    EXPECT_FLOAT_EQ(car->Crash.ContactDamage, 0.5f);
    EXPECT_FLOAT_EQ(car->LargestImpact, 100.0f);
    EXPECT_EQ(car->Crash.Hit, 1);
    // k = (100 - 40) x 0.0125; an impact straight down is all chassis.
    EXPECT_NEAR(car->Damage, option ? 0.3f * 0.75f : 0.0f, 1e-5f);
    // With the option on, k = 60 x 0.0125 = 0.75 goes wholly to the chassis, and the car's overall
    // damage is 0.3 of that, 0.225. The engine gets nothing.
    EXPECT_NEAR(car->Crash.ChassisDamage, option ? 0.75f : 0.0f, 1e-5f);
    EXPECT_EQ(car->Crash.EngineDamage, 0.0f);
    // Empties the car's own key track before the record goes away; the fixture's track is cleared
    // in TearDown.
    car->Dents.Keys = VertexKeyTrack{};
  }
  DamageOption = saved;
}

}  // namespace
