#include "system/GameRandom.h"

#include "platform/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

DWORD gFakeTicks = 0;
DWORD FakeTicks() { return gFakeTicks; }

class GameRandomTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetGameRandomState(); }
  void TearDown() override {
    plat::SetTickSourceForTest(nullptr);
    SetGameRandomState(saved_);
  }
  std::uint32_t saved_ = 0;
};

// Reference values worked out by hand from the rule.
TEST_F(GameRandomTest, SequenceFromAKnownState) {
  SetGameRandomState(1);
  // 1 * 52137 = 52137 -> (52137 >> 8) & 0x7fff = 203
  EXPECT_EQ(GameRandom(), 203);
  EXPECT_EQ(GetGameRandomState(), 52137u);
  // 52137^2 = 2718266769 -> >> 8 = 10618229 -> & 0x7fff = 1397
  EXPECT_EQ(GameRandom(), 1397);
  EXPECT_EQ(GetGameRandomState(), 2718266769u);
  // The third step wraps around 2^32.
  std::uint32_t s = 2718266769u * 52137u;
  EXPECT_EQ(GameRandom(), static_cast<int>((s >> 8) & 0x7fff));
}

struct SeedCase {
  DWORD ticks;
  int steps;  // total multiplications before the first result
};

class GameRandomSeeding : public GameRandomTest, public ::testing::WithParamInterface<SeedCase> {};

TEST_P(GameRandomSeeding, ZeroStateSeedsWithSevenAndTheClock) {
  gFakeTicks = GetParam().ticks;
  plat::SetTickSourceForTest(FakeTicks);
  SetGameRandomState(0);
  std::uint32_t expect = 7;
  for (int i = 0; i < GetParam().steps; ++i) expect *= 52137u;
  EXPECT_EQ(GameRandom(), static_cast<int>((expect >> 8) & 0x7fff));
  EXPECT_EQ(GetGameRandomState(), expect);
  // Seeded once: the next call is one plain step even though the clock moved.
  gFakeTicks += 17;
  std::uint32_t next = expect * 52137u;
  EXPECT_EQ(GameRandom(), static_cast<int>((next >> 8) & 0x7fff));
}

INSTANTIATE_TEST_SUITE_P(Clock, GameRandomSeeding,
                         ::testing::Values(SeedCase{0, 1}, SeedCase{1, 1}, SeedCase{2, 2}, SeedCase{63, 63},
                                           SeedCase{64, 1}, SeedCase{1000 + 5, 45}));

TEST_F(GameRandomTest, ResultsStayInRangeAndOwnStatesFollowTheSameRule) {
  SetGameRandomState(99);
  std::uint32_t own = 99;
  for (int i = 0; i < 10000; ++i) {
    int a = GameRandom();
    ASSERT_GE(a, 0);
    ASSERT_LE(a, 32767);
    ASSERT_EQ(RandomStep(own), a);
  }
}

}  // namespace

namespace {

// The music thread and the main thread draw at the same time: every draw
// must take exactly one step, none lost to an overlapping update.
TEST_F(GameRandomTest, DrawsFromTwoThreadsTakeOneStepEach) {
  constexpr int kDraws = 200000;
  SetGameRandomState(1);
  std::atomic<bool> go{false};
  auto draw = [&] {
    while (!go.load()) {
    }
    for (int i = 0; i < kDraws; ++i) GameRandom();
  };
  std::thread a(draw);
  std::thread b(draw);
  go = true;
  a.join();
  b.join();
  std::uint32_t expect = 1;
  for (int i = 0; i < 2 * kDraws; ++i) expect *= 52137u;
  EXPECT_EQ(GetGameRandomState(), expect);
}

}  // namespace
