// The frame driver's rules that need no scene: the frame time, the
// controller check and the step's small formulas.
#include "RaceTestData.h"

#include "race/EngineWords.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"

#include <cmath>
#include <limits>

namespace {

// Checks frame timing, lost controllers, tyre stress, body sway and the race time limit by writing
// the race's globals directly and calling one function at a time. The inputs and many of the
// results live in that shared state, so each test sets what it depends on. The two fixtures save
// RaceSetup and put it back, and the formula tests do the same by hand with Cars[0]. Pages raised
// by the code under test are read back from data set cells and the event count.
TEST(RaceFrameTime, IsTheCappedMeanOfTheLastTwoIntervals) {
  struct Case {
    // The mean in seconds is (step + previous) x 0.0005, at most 0.2: 50 and 16 ms give 0.033.
    // While framesSinceLoad is 0 or 1 the limit is 0.03, and a longer interval is also stored as
    // 30 ms, so a 700 ms load does not leak into the next mean. The wrap row runs from 0xFFFFFFF0
    // to 0x10, which unsigned subtraction still reads as 32 ms.
    const char* name;
    std::uint32_t start, previous;
    int framesSinceLoad;
    std::uint32_t step;
    float dt;
    std::uint32_t storedInterval;
  } cases[] = {
      {"16 then 50 ms", 1000, 16, 2, 50, 0.033f, 50},
      {"a 1 s stall", 1000, 16, 2, 1000, 0.2f, 1000},
      {"first frame after a 700 ms load", 1000, 20, 0, 700, 0.03f, 30},
      {"second frame, short", 1000, 30, 1, 10, 0.02f, 10},
      {"third frame is not capped at 0.03", 1000, 30, 2, 100, 0.065f, 100},
      {"the clock wraps", 0xFFFFFFF0u, 16, 2, 32, 0.024f, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaceFrameTimer.LastTime = c.start;
    RaceFrameTimer.PreviousInterval = c.previous;
    RaceSession.FramesSinceLoad = c.framesSinceLoad;
    // A value no row produces, so the check on PrevRaceFrameTime shows that the old frame time was
    // handed on.
    RaceFrameTime = 0.5f;
    const float dt = AdvanceRaceFrameTime(static_cast<DWORD>(c.start + c.step));
    EXPECT_NEAR(dt, c.dt, 1e-6f);
    EXPECT_EQ(RaceFrameTime, dt);
    EXPECT_EQ(PrevRaceFrameTime, 0.5f);
    EXPECT_EQ(RaceFrameTimer.PreviousInterval, c.storedInterval);
    EXPECT_EQ(RaceFrameTimer.LastTime, c.start + c.step);
  }
  // A load sets the timer to now and 20 ms; only the first two frames are cut.
  ResetRaceFrameTimer(5000);
  EXPECT_EQ(RaceSession.FramesSinceLoad, 0);
  const float first = AdvanceRaceFrameTime(5500);
  const float second = AdvanceRaceFrameTime(5600);
  const float third = AdvanceRaceFrameTime(5700);
  EXPECT_FLOAT_EQ(first, 0.03f);
  EXPECT_FLOAT_EQ(second, 0.03f);  // (100 + 30) x 0.0005 = 0.065, cut
  EXPECT_FLOAT_EQ(third, 0.065f);  // the stored 30 ms, no longer cut
  // Three frames have run, yet the count stays at 2, the first value without the load limit.
  EXPECT_EQ(RaceSession.FramesSinceLoad, 2);
}

// Starts with one player, car 1 in slot 0; the slot value -1 marks a car without a player.
class ControllerCheckTest : public RaceDataFixture {
 protected:
  void SetUp() override {
    RaceDataFixture::SetUp();
    saved_ = RaceSetup;
    PortCheckArmed = 0;
    MenuOpen = 0;
    CarCount = 3;
    RaceSetup.CarSlots[0] = -1;
    RaceSetup.CarSlots[1] = 0;
    RaceSetup.CarSlots[2] = -1;
    RaceSetup.SplitScreen = 0;
  }
  void TearDown() override {
    RaceSetup = saved_;
    PortCheckArmed = 0;
    MenuOpen = 0;
    CarCount = 0;
    RaceDataFixture::TearDown();
  }
  RaceSetupRecord saved_;
};

TEST_F(ControllerCheckTest, WithoutScanTracksTheDefaultPortIsReported) {
  Plug(0, "pad");
  SetActivePort(0);
  // Every player's device works: still "LostDefaultPort", with slot 0.
  EXPECT_EQ(LostControllerSlot(), 0);
  EXPECT_TRUE(RunControllerCheck());
  EXPECT_EQ(Text(3, 1, 2), "LostDefaultPort");
  // The cell holds the port counted from 1, so port 0 reads as 1.
  EXPECT_EQ(Int(3, 6, 1), 1);
  EXPECT_EQ(MenuOpen, 1);
}

TEST_F(ControllerCheckTest, ScanTracksReportsOnlyPlayersWhoseDeviceIsGone) {
  PortCheckArmed = 1;
  Plug(0, "pad");
  SetActivePort(0);
  // -1 means that no player has lost a device.
  EXPECT_EQ(LostControllerSlot(), -1);
  EXPECT_FALSE(RunControllerCheck());
  EXPECT_EQ(Events(), 0);
  EXPECT_EQ(MenuOpen, 0);
  PortControls[0].Active = 0;  // the device went missing
  EXPECT_EQ(LostControllerSlot(), 0);
  EXPECT_TRUE(RunControllerCheck());
  EXPECT_EQ(Text(3, 1, 2), "LostDefaultPort");
}

TEST_F(ControllerCheckTest, ALostSplitScreenSlotRaisesLostPortWithTheSlot) {
  PortCheckArmed = 1;
  RaceSetup.SplitScreen = 1;
  // In split screen slot n reads port n - 1, so slots 1 and 3 have their pads on ports 0 and 2.
  RaceSetup.CarSlots[0] = 1;
  RaceSetup.CarSlots[1] = 2;
  RaceSetup.CarSlots[2] = 3;
  Plug(0, "a");
  Plug(2, "c");  // port 1 (slot 2) has no device
  EXPECT_EQ(LostControllerSlot(), 2);
  EXPECT_TRUE(RunControllerCheck());
  EXPECT_EQ(Text(3, 1, 2), "LostPort");
  EXPECT_EQ(Int(3, 8, 1), 2);
}

TEST(RaceStepFormulas, TyreStressIsTheForceOverTheWeightClamped) {
  const CarRecord saved = Cars[0];
  Cars[0].Mass = 1000.0f;
  for (int w = 0; w < 4; ++w) {
    // 3000 and 4000 combine to a force of 5000 per wheel, a 3-4-5 triangle.
    Cars[0].Drive.LongitudinalForce[w] = 3000.0f;
    Cars[0].Drive.LateralForce[w] = 4000.0f;
  }
  // 4 x 5000 x 0.1 / 9810 x 0.0416667
  EXPECT_NEAR(TyreStressOf(0), 2000.0f / 9810.0f * 0.0416667f, 1e-6f);
  // Unclamped this would be about 6.8.
  for (int w = 0; w < 4; ++w) Cars[0].Drive.LateralForce[w] = 4.0e6f;
  EXPECT_FLOAT_EQ(TyreStressOf(0), 1.0f);
  Cars[0].Mass = 0.0f;
  EXPECT_FLOAT_EQ(TyreStressOf(0), 0.0f) << "a car without mass has no stress (no division by 0)";
  // Only EXPECT checks come before this line; a failing ASSERT would return early and leave the
  // changed car to later tests.
  Cars[0] = saved;
}

TEST(RaceStepFormulas, SwayValuesAreClampedPerAxis) {
  const CarRecord saved = Cars[0];
  // The first row stays inside the limits at 0.64, 0.5 and 0.8; the other two drive each axis to 1
  // and -1.
  struct Case {
    Triple acc, rate;
    float x, y, z;
  } cases[] = {
      {{0.5f, 0, 0.5f}, {0.1f, 1.0f, 0.1f}, (0.3f + 0.02f) * 2.0f, 0.3f * 1.6666666f, (0.3f + 0.02f) * 2.5f},
      {{10, 0, 10}, {10, 10, 10}, 1.0f, 1.0f, 1.0f},
      {{-10, 0, -10}, {-10, -10, -10}, -1.0f, -1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    Cars[0].Drive.AccelerationLocal = c.acc;
    Cars[0].AngularVelocity = c.rate;
    float s[3];
    ComputeCarSway(0, s);
    EXPECT_NEAR(s[0], c.x, 1e-5f);
    EXPECT_NEAR(s[1], c.y, 1e-5f);
    EXPECT_NEAR(s[2], c.z, 1e-5f);
  }
  Cars[0] = saved;
}

}  // namespace

namespace {

// Runs the whole race step with no cars, which leaves the clock rule to act alone. EndEventSent
// has to start at 0, because a set flag holds back the end page.
class TimeLimitTest : public RaceDataFixture {
 protected:
  void SetUp() override {
    RaceDataFixture::SetUp();
    saved_ = RaceSetup;
    RaceSetup = RaceSetupRecord{};
    RaceSetup.RaceType = kRaceTypeRace;
    CarCount = 0;
    MenuOpen = 0;
    RaceSession.EndEventSent = 0;
    RaceFrameTime = 0.02f;
  }
  void TearDown() override {
    RaceSetup = saved_;
    RaceSession.EndEventSent = 0;
    MenuOpen = 0;
    RunClock = 0.0f;
    RaceDataFixture::TearDown();
  }
  RaceSetupRecord saved_;
};

TEST_F(TimeLimitTest, NoLimitNeverTimesOutAndSixtySecondsTimeOutOnce) {
  // A limit of 0 means none, however far the clock has run.
  RaceSetup.TimeLimit = 0.0f;
  RunClock = 1.0e6f;
  SimulateRaceStep();
  EXPECT_EQ(Events(), 0);
  EXPECT_EQ(MenuOpen, 0);
  RaceSetup.TimeLimit = 60.0f;
  // The comparison is strict: a clock equal to the limit is still in time.
  RunClock = 60.0f;
  SimulateRaceStep();
  EXPECT_EQ(Events(), 0) << "not before the clock passes the limit";
  RunClock = 60.01f;
  SimulateRaceStep();
  EXPECT_EQ(Events(), 1);
  EXPECT_EQ(Text(3, 1, 2), "TimeOut");
  EXPECT_EQ(MenuOpen, 1);
  SimulateRaceStep();
  SimulateRaceStep();
  EXPECT_EQ(Events(), 1) << "sent once";
}

}  // namespace
