// Explosions: the scripts from a fixed seed, the queue with its pushes in
// the world (delay, the 33rd, removal, restart, zero strength) and the crash
// models' fade, pruning and replay selection.
#include "PhysicsTestScene.h"

#include "physics/CollisionWorld.h"
#include "physics/CrashModels.h"
#include "physics/Explosions.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"
#include "vehicles/CarTuning.h"

#include <gtest/gtest.h>

namespace {

// Counts the pushes linked into the world, so tests can compare them with the queue, which is a
// separate list.
int WorldExplosionNodes() {
  int n = 0;
  for (auto* node = CollisionWorld->Explosions.First; node != nullptr; node = node->Next) ++n;
  return n;
}

class ExplosionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTuning_ = TuningRaceValues;
    // Must come before InitExplosionEffects, which draws random numbers to build the scripts.
    savedRandom_ = GetGameRandomState();
    CreateCollisionWorld();
    ResetCollisionWorld();
    InitExplosionEffects();
  }
  void TearDown() override {
    // Run while the world still exists, because a restart unlinks the queued pushes from it.
    InitExplosionEffects();
    DestroyCollisionWorld();
    TuningRaceValues = savedTuning_;
    SetGameRandomState(savedRandom_);
  }
  // One frame: the physics step, then the explosions.
  static void Frame(float dt) {
    // The world step comes first, so a push still acts in the frame in which its queue entry runs
    // out.
    StepPhysicsWorld(*CollisionWorld, dt);
    UpdateExplosions(dt);
  }
  TuningRaceValuesRecord savedTuning_;
  std::uint32_t savedRandom_ = 0;
};

TEST_F(ExplosionsTest, ScriptsHaveTheirStepsInOrderAndRepeatWithTheSeed) {
  SetGameRandomState(1234);
  InitExplosionEffects();
  // Copies, not references: the second InitExplosionEffects below rebuilds the global scripts, and
  // these are what the rebuilt ones are compared with.
  const ExplosionScript small = SmallExplosionScript, big = BigExplosionScript, fire = FireExplosionScript;
  struct Row {
    const ExplosionScript* script;
    std::size_t size;
    std::int32_t first;
    std::int32_t bulk;  // type of step 1
  };
  for (const Row& row : {Row{&small, 52, kExplosionStepDebris, kExplosionStepSpark},
                         Row{&big, 112, kExplosionStepDebris, kExplosionStepSpark},
                         Row{&fire, 500, kExplosionStepBigSound, kExplosionStepFire}}) {
    const ExplosionScript& s = *row.script;
    ASSERT_EQ(s.size(), row.size);
    EXPECT_EQ(s.front().Type, row.first);
    EXPECT_EQ(s[1].Type, row.bulk);
    EXPECT_EQ(s.back().Type, kExplosionStepEnd);
    // The closing end step is left out of the time order check; the finite sum catches a NaN or
    // infinity in any of the three components.
    for (std::size_t i = 1; i < s.size() - 1; ++i) {
      EXPECT_LE(s[i - 1].FireTime, s[i].FireTime) << i;
      EXPECT_TRUE(std::isfinite(s[i].Direction.x + s[i].Direction.y + s[i].Direction.z)) << i;
    }
  }
  // The small script is one debris step, sparks at 1 to 30, smoke at 31 to 50 and the end at 51.
  // Smoke starts at 0.5 s and follows every 0.05 s, so the last puff is due at 0.5 + 0.95 = 1.45
  // s.
  EXPECT_EQ(small[31].Type, kExplosionStepSmoke);
  EXPECT_FLOAT_EQ(small[31].FireTime, 0.5f);
  EXPECT_FLOAT_EQ(small[50].FireTime, 0.5f + 0.05f * 19);
  EXPECT_EQ(fire[399].Type, kExplosionStepFlame);
  // Small script's sparks fly within their spread: |direction| = 2 / (0.6 r + 1).
  for (int i = 1; i <= 30; ++i) {
    const float length = small[static_cast<std::size_t>(i)].Direction.Length();
    // With r between 0 and 1 the length runs from 2 / 1.6 = 1.25 to 2; the small margin covers
    // rounding.
    EXPECT_GE(length, 2.0f / 1.6f - 1e-4f);
    EXPECT_LE(length, 2.0f + 1e-4f);
  }
  SetGameRandomState(1234);
  InitExplosionEffects();
  EXPECT_EQ(SmallExplosionScript[7].Direction, small[7].Direction);
  EXPECT_EQ(FireExplosionScript[300].Offset, fire[300].Offset);
}

TEST_F(ExplosionsTest, ADelayedExplosionPushesAtOnceAndFiresItsStepsLater) {
  physics_test::BoxBody box(Triple(0, 3, 0));
  AddBodyToWorld(*CollisionWorld, box.body);
  AddExplosion(SmallExplosionScript, 0, 0, 0, Matrix3::Identity(), 5.0f, 2.0f);
  ASSERT_EQ(ExplosionQueue.Count, 1);
  // The push is in the world from the start, so one step moves the box although the effects wait 2
  // s.
  StepPhysicsWorld(*CollisionWorld, 0.05f);
  EXPECT_GT(box.body.ExplosionImpulseSum, 0.0f);
  EXPECT_GT(box.body.LinearVelocity.y, 0.0f);
  // 39 * 0.05 = 1.95 s, still inside the delay. The 0.06 s after it brings the total to 2.01 s and
  // fires the debris step with its 30 sparks.
  for (int i = 0; i < 39; ++i) UpdateExplosions(0.05f);
  EXPECT_EQ(ExplosionQueue.Entries[0].Step, SmallExplosionScript.data()) << "nothing fired during the delay";
  EXPECT_EQ(CrashModels.ActiveCount, 0);
  UpdateExplosions(0.06f);
  EXPECT_EQ(CrashModels.ActiveCount, 1);
  EXPECT_EQ(ExplosionQueue.Entries[0].Step, SmallExplosionScript.data() + 31) << "the step and its sparks";
  // The box lives on the stack, so the world must let go of its body before the test returns.
  RemoveBodyFromWorld(*CollisionWorld, box.body);
}

TEST_F(ExplosionsTest, ALongFrameFiresEveryDueStepAndZeroTimeNothing) {
  AddExplosion(SmallExplosionScript, 0, 0, 0, Matrix3::Identity(), 5.0f, 0.0f);
  UpdateExplosions(0.0f);
  EXPECT_EQ(ExplosionQueue.Entries[0].Time, 0.0f);
  EXPECT_EQ(ExplosionQueue.Entries[0].Step, SmallExplosionScript.data());
  UpdateExplosions(0.62f);  // the sparks and three smoke steps (0.5, 0.55, 0.6)
  // The debris and sparks take steps 0 to 30, and smoke at 0.5, 0.55 and 0.6 s takes 31 to 33. The
  // next is due at 0.65 s, so the script waits at step 34.
  EXPECT_EQ(ExplosionQueue.Entries[0].Step, SmallExplosionScript.data() + 34);
}

TEST_F(ExplosionsTest, The33rdExplosionHasNeitherEffectNorPush) {
  // One more than the queue holds; the extra one must be refused by both the queue and the world.
  for (int i = 0; i < 33; ++i) AddExplosion(SmallExplosionScript, 0, 0, 0, Matrix3::Identity(), 5.0f, 0.0f);
  EXPECT_EQ(ExplosionQueue.Count, kMaxQueuedExplosions);
  EXPECT_EQ(WorldExplosionNodes(), kMaxQueuedExplosions);
  InitExplosionEffects();
  EXPECT_EQ(ExplosionQueue.Count, 0);
  EXPECT_EQ(WorldExplosionNodes(), 0) << "a restart takes every push out of the world";
}

TEST_F(ExplosionsTest, RemovingAnEntryKeepsThePushOfTheOneMovedIntoItsSlot) {
  // The push a lone explosion B gives a box over 10 frames, against the same
  // when a finished explosion A leaves the queue while B's push still runs.
  auto run = [&](bool withA) {
    ResetCollisionWorld();
    InitExplosionEffects();
    physics_test::BoxBody box(Triple(0, 0, 2));
    AddBodyToWorld(*CollisionWorld, box.body);
    if (withA) {
      // A sits 100000 units away, which is 10 km, so its own push cannot reach the box and spoil
      // the comparison.
      AddExplosion(SmallExplosionScript, 100000, 0, 0, Matrix3::Identity(), 5.0f, 0.0f);
      // 28 * 0.05 = 1.4 s, just short of A's end. A therefore leaves within the first frames after
      // B is added, and B moves into its slot while still pushing.
      for (int i = 0; i < 28; ++i) Frame(0.05f);  // A's script ends at 1.45 s
      EXPECT_EQ(ExplosionQueue.Count, 1);
    }
    AddExplosion(SmallExplosionScript, 0, 0, 0, Matrix3::Identity(), 5.0f, 0.0f);
    float sum = 0.0f;
    int pushes = 0;
    for (int i = 0; i < 10; ++i) {
      Frame(0.05f);
      sum += box.body.ExplosionImpulseSum;
      pushes += box.body.ExplosionImpulseSum > 0.0f ? 1 : 0;
    }
    if (withA) { EXPECT_EQ(ExplosionQueue.Count, 1) << "A has left the queue"; }
    RemoveBodyFromWorld(*CollisionWorld, box.body);
    return std::pair{sum, pushes};
  };
  const auto alone = run(false);
  const auto moved = run(true);
  EXPECT_GT(alone.first, 0.0f);
  EXPECT_EQ(moved.second, alone.second);
  // The number of pushes must match exactly; the sum may differ by a thousandth for rounding.
  EXPECT_NEAR(moved.first, alone.first, alone.first * 1e-3f);
}

TEST_F(ExplosionsTest, AnEntryWithoutAWorldNodeStillExpires) {
  AddExplosion(SmallExplosionScript, 0, 0, 0, Matrix3::Identity(), 5.0f, 0.0f);
  ResetCollisionWorld();  // the world forgets its pushes
  // The cap of 40 frames, 2 s in total, lies past the script's end at 1.45 s and keeps a stuck
  // entry from looping forever.
  for (int i = 0; i < 40 && ExplosionQueue.Count > 0; ++i) UpdateExplosions(0.05f);
  EXPECT_EQ(ExplosionQueue.Count, 0);
}

TEST_F(ExplosionsTest, AZeroStrengthPushesNothing) {
  // Set before either run, so the run without an explosion differs in nothing else and shows what
  // the step alone does to the box.
  TuningRaceValues.ShockWaveStrength = 0.0f;
  auto velocityAfterStep = [](bool explode) {
    ResetCollisionWorld();
    InitExplosionEffects();
    physics_test::BoxBody box(Triple(5, 3, 5));
    AddBodyToWorld(*CollisionWorld, box.body);
    // In units, (50, 30, 50) is the very place of the box at (5, 3, 5) metres. With no distance
    // between them a direction cannot be formed, so the test also checks that the velocity is
    // finite.
    if (explode) AddBigExplosion(BigExplosionScript, 50, 30, 50, Matrix3::Identity(), 8.0f, 0.0f);
    StepPhysicsWorld(*CollisionWorld, 0.05f);
    EXPECT_EQ(box.body.ExplosionImpulseSum, 0.0f);
    RemoveBodyFromWorld(*CollisionWorld, box.body);
    return box.body.LinearVelocity;
  };
  const Triple still = velocityAfterStep(false);
  const Triple exploded = velocityAfterStep(true);
  EXPECT_EQ(exploded, still);
  EXPECT_TRUE(std::isfinite(exploded.y));
}

TEST(CrashModelLists, FadeAfterTwoSecondsAndLeaveAtThree) {
  // The lists are global and these tests have no fixture, so each one clears them at its start and
  // end.
  CrashModels = CrashModelLists{};
  RaceClock = 10.0f;
  AddCrashModel(0, Triple(0, 0, 0), Triple(10, 0, 0), Matrix3::Identity(), 1.0f);
  struct Row {
    float age;
    int count;
    float alpha;
  };
  float age = 0.0f;
  for (const Row& row : {Row{2.0f, 1, 1.0f}, Row{2.5f, 1, 0.5f}, Row{3.0f, 0, 0.0f}}) {
    // The function takes elapsed time, not an age, so the rows feed it 2, 0.5 and 0.5 s.
    AgeCrashModels(row.age - age);
    age = row.age;
    ASSERT_EQ(CrashModels.ActiveCount, row.count) << row.age;
    if (row.count > 0) { EXPECT_NEAR(CrashModelAlpha(CrashModels.Active[0].Time), row.alpha, 1e-5f); }
  }
  // The recorded copy serves replays until its 3 s are over.
  EXPECT_EQ(CrashModels.RecordedCount, 1);
  SelectCrashModels(9.0f);  // before it started
  EXPECT_EQ(CrashModels.ActiveCount, 0);
  // The model was added at race time 10, so a replay at 11.5 must show it at an age of 1.5 s.
  SelectCrashModels(11.5f);
  ASSERT_EQ(CrashModels.ActiveCount, 1);
  EXPECT_FLOAT_EQ(CrashModels.Active[0].Time, 1.5f);
  PruneCrashModels(13.0f);
  EXPECT_EQ(CrashModels.RecordedCount, 1) << "start + 3 is not before 13";
  PruneCrashModels(13.01f);
  EXPECT_EQ(CrashModels.RecordedCount, 0);
  CrashModels = CrashModelLists{};
}

TEST(CrashModelLists, AFullActiveListRecordsNothingEither) {
  CrashModels = CrashModelLists{};
  // One call more than the active list holds; the recorded list must refuse it as well, so the two
  // stay in step.
  for (int i = 0; i < kMaxActiveCrashModels + 1; ++i) AddCrashModel(0, Triple(), Triple(), Matrix3::Identity(), 1.0f);
  EXPECT_EQ(CrashModels.ActiveCount, kMaxActiveCrashModels);
  EXPECT_EQ(CrashModels.RecordedCount, kMaxActiveCrashModels);
  CrashModels = CrashModelLists{};
}

}  // namespace
