// The race's trigger box reactions on plain car records: the order of
// overlapping boxes, the repair station's scan and its repair at once, the
// launch box's re-arming, the key filter and the cars no box touches.
#include "race/rules/TriggerReactions.h"

#include "models/MoxModel.h"
#include "race/RaceSession.h"
#include "race/rules/CarWear.h"
#include "race/rules/Referee.h"
#include "race/rules/RulesFixture.h"
#include "world/TriggerBoxes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <initializer_list>

namespace {

class TriggerReactionsTest : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    InitTriggerBoxList();
    PlayerOut = 0;
    RaceSetup.TrackNumber = 3;
    for (int i = 0; i < kMaxCars; ++i) {
      CarRecord& car = Cars[i];
      car.Wear = CarWear{};
      car.Crash = CarCrashRecord{};
      car.Resets = CarResetRecord{};
      car.Ai = CarDriverRecord{};
      car.Body.LinearVelocity = Triple();
      car.Position = Triple(5.0f, 1.0f, 5.0f);  // inside every box below
      car.CarModel = -1;
      car.BoostReserve = 0;
      for (auto& g : car.GearBlocked) g = 0;
    }
  }
  void TearDown() override {
    FreeTriggerBoxes();
    RulesTest::TearDown();
  }
  // A 10 x 10 x 10 box at the origin, facing +z (the cars face +z too).
  static TriggerBox& Add(int type, int key = -1, float value = 0.0f) {
    TriggerBox box = MakeTriggerBox(type, Triple(), Triple(10.0f, 10.0f, 10.0f), 0.0f, key);
    box.Value = std::bit_cast<std::uint32_t>(value);
    AppendTriggerBox(box);
    return TriggerBoxList.Tail->Box;
  }
};

TEST_F(TriggerReactionsTest, TheLaterOfOverlappingBoxesWins) {
  CarRecord& car = Cars[1];
  Add(0);
  Add(1);
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Race.InResetZone, 0);
  EXPECT_EQ(car.Race.ResetZoneValue, 0.0f);
  FreeTriggerBoxes();
  Add(1);
  Add(0);
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Race.InResetZone, 1);
  EXPECT_EQ(car.Race.ResetZoneValue, 1.0f);
  // Out of the box the zone ends.
  car.Position = Triple(50.0f, 1.0f, 50.0f);
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Race.InResetZone, 0);
  EXPECT_EQ(car.Race.ResetZoneValue, 0.0f);
}

TEST_F(TriggerReactionsTest, RepairStationTakesTheWorstTwoOfItsScan) {
  CarRecord& car = Cars[1];
  Add(7);
  RaceFrameTime = 0.05f;  // 1.0 off per step
  car.Wear.Tyres[3] = 40.0f;
  car.Crash.BrakeDamage = 30.0f;
  car.Crash.EngineDamage = 50.0f;
  car.Wear.Burst[2] = 1;
  ApplyTriggerBoxes(car);
  // The scan meets tyre 3 first, then the engine beats it: those two.
  EXPECT_FLOAT_EQ(car.Crash.EngineDamage, 49.0f);
  EXPECT_FLOAT_EQ(car.Wear.Tyres[3], 39.0f);
  EXPECT_FLOAT_EQ(car.Crash.BrakeDamage, 30.0f);
  EXPECT_EQ(car.Wear.Burst[2], 1);  // no repair while something is worn
  // With the player's damage goal on, the station does nothing.
  RaceSetup.GoalEnabled[2] = 1;
  ApplyTriggerBoxes(car);
  EXPECT_FLOAT_EQ(car.Crash.EngineDamage, 49.0f);
}

TEST_F(TriggerReactionsTest, RepairStationRepairsAtOnceWhenNothingIsWorn) {
  CarRecord& car = Cars[2];
  Add(7);
  for (float* v : {&car.Crash.EngineDamage, &car.Crash.AnimDamage, &car.Crash.ChassisDamage, &car.Damage,
                   &car.Crash.BrakeDamage, &car.Wear.Tyres[0], &car.Wear.Tyres[3]})
    *v = 0.1f;
  car.Wear.Burst[0] = car.Wear.Burst[3] = 1;
  car.GearBlocked[2] = 1;
  car.Ai.EngineHeat = 0.7f;
  car.Wear.BrakeTemperature = 95.0f;
  car.Wear.BrakeOverheat = 0.25f;
  car.Race.SlotFactor = 0.5f;
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Wear.Burst[0] + car.Wear.Burst[3], 0);
  EXPECT_EQ(car.GearBlocked[2], 0);
  EXPECT_EQ(car.Ai.EngineHeat, 0.0f);
  EXPECT_EQ(car.Wear.BrakeTemperature, 0.0f);
  EXPECT_EQ(car.Wear.BrakeOverheat, 0.0f);
  EXPECT_FLOAT_EQ(car.Race.SlotFactor, 1.0f - 2.0f * 0.0237f);
  EXPECT_FLOAT_EQ(car.Crash.EngineDamage, 0.1f);  // the channels are not touched
}

TEST_F(TriggerReactionsTest, LaunchBoxReArmsOnlyAfterItsTimer) {
  CarRecord& car = Cars[1];
  TriggerBox& box = Add(11);
  const float target[3] = {100.0f, 20.0f, -300.0f};
  for (int i = 0; i < 3; ++i) box.Words[i] = std::bit_cast<std::uint32_t>(target[i]);
  car.Body.LinearVelocity = Triple(10.0f, 0.0f, 30.0f);
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Resets.LaunchTimer, 2.0f);
  EXPECT_EQ(car.Resets.LaunchTarget.x, 100.0f);
  EXPECT_EQ(car.Resets.LaunchTarget.z, -300.0f);
  EXPECT_EQ(car.Body.LinearVelocity.z, 0.2f);
  // While the timer runs the box leaves the car alone.
  box.Words[0] = std::bit_cast<std::uint32_t>(7.0f);
  car.Body.LinearVelocity = Triple(0.0f, 0.0f, 30.0f);
  car.Resets.LaunchTimer = 0.01f;
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Resets.LaunchTarget.x, 100.0f);
  EXPECT_EQ(car.Body.LinearVelocity.z, 30.0f);
  car.Resets.LaunchTimer = 0.0f;
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Resets.LaunchTarget.x, 7.0f);
  EXPECT_EQ(car.Resets.LaunchTimer, 2.0f);
}

TEST_F(TriggerReactionsTest, OnlyBoxesOfTheRaceTrackReact) {
  const struct {
    int key;
    bool reacts;
  } cases[] = {{-1, true}, {2, true}, {3, false}, {1, false}, {0x10002, true}};
  for (const auto& c : cases) {
    FreeTriggerBoxes();
    Add(4, c.key, 0.25f);
    CarRecord& car = Cars[1];
    ApplyTriggerBoxes(car);
    EXPECT_EQ(car.Race.Factor, c.reacts ? 0.25f : 1.0f) << c.key;
  }
}

TEST_F(TriggerReactionsTest, HeldFinishedAndOutCarsAreLeftAlone) {
  Add(3);
  Add(17);
  for (int which = 0; which < 3; ++which) {
    CarRecord& car = Cars[1];
    car.Status = 0;
    PlayerOut = 0;
    if (which == 0) car.Status = kCarStatusHeld;
    if (which == 1) car.Status = kCarStatusFinished;
    if (which == 2) PlayerOut = 1;
    car.Race.Allowance = 0;
    car.Ai.Trigger17 = 1;
    ApplyTriggerBoxes(car);
    // The step's defaults still apply.
    EXPECT_EQ(car.Race.Allowance, 1) << which;
    EXPECT_EQ(car.Ai.Trigger17, 0) << which;
  }
  PlayerOut = 0;
  Cars[1].Status = 0;
  ApplyTriggerBoxes(Cars[1]);
  EXPECT_EQ(Cars[1].Race.Allowance, 0);
  EXPECT_EQ(Cars[1].Ai.Trigger17, 1);
}

TEST_F(TriggerReactionsTest, MissionFlagsAndPayloads) {
  CarRecord& car = Cars[1];
  Add(22);
  Add(23);
  Add(4, -1, std::nanf(""));  // a payload that is not a number is ignored
  car.Race.OverheatExempt = 1;
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Ai.Trigger22, 1);
  EXPECT_EQ(car.Ai.Trigger23, 1);
  EXPECT_EQ(car.Race.OverheatExempt, 0);
  EXPECT_EQ(car.Race.Factor, 1.0f);
  // Out of the boxes the contact flags stay: the referee reads them later.
  car.Position = Triple(50.0f, 1.0f, 50.0f);
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Ai.Trigger22, 1);
  EXPECT_EQ(car.Ai.Trigger23, 1);
}

TEST_F(TriggerReactionsTest, BoostBoxes) {
  CarRecord& car = Cars[1];
  RaceSetup.BoostAmount = 1.0f;
  RaceFrameTime = 0.5f;
  Add(15);
  ApplyTriggerBoxes(car);
  EXPECT_FLOAT_EQ(car.BoostReserve, 0.1f);
  FreeTriggerBoxes();
  Add(8, -1, 60.0f);
  ApplyTriggerBoxes(car);
  EXPECT_FLOAT_EQ(car.Race.BoostPending, 0.5f);  // up to 0.6
  EXPECT_EQ(car.Race.BoostRefillTimer, 2.0f);
}

TEST_F(TriggerReactionsTest, DestroyBoxWrecksTheBody) {
  Add(12);
  ApplyTriggerBoxes(Cars[3]);
  EXPECT_EQ(Cars[3].Damage, 100.0f);
}

// Type 10 waits for the grace of the last placement to run out.
TEST_F(TriggerReactionsTest, TriggerReadyOnlyAfterThePlacementGrace) {
  CarRecord& car = Cars[1];
  Add(10);
  PlaceCar(car.Matrix, car, 0, 5.0f, 1.0f, 5.0f, 0);
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Race.TriggerReady, 0);
  // Two seconds of referee steps run the grace out.
  RaceFrameTime = 0.05f;
  for (int i = 0; i < 40; ++i) Referee(car);
  ApplyTriggerBoxes(car);
  EXPECT_EQ(car.Race.TriggerReady, 1);
}

}  // namespace

namespace {

// The reset-point boxes (5 set, 6 clear), the wrong-way box (9), the ready
// box (10) and the jump box (13), for a car facing along the box and against it.
TEST_F(TriggerReactionsTest, ResetWrongWayReadyAndJumpBoxes) {
  CarRecord& car = Cars[2];
  Matrix3 against;
  against.SetColumn(0, Triple(-1.0f, 0.0f, 0.0f));
  against.SetColumn(1, Triple(0.0f, 1.0f, 0.0f));
  against.SetColumn(2, Triple(0.0f, 0.0f, -1.0f));
  const Matrix3 along = car.Matrix;
  {
    SCOPED_TRACE("5 along sets the reset point, against leaves it");
    TriggerBox& box = Add(5);
    const float v[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    for (int i = 0; i < 4; ++i) box.Words[i] = std::bit_cast<std::uint32_t>(v[i]);
    car.Matrix = against;
    ApplyTriggerBoxes(car);
    EXPECT_EQ(car.Resets.ResetPoint.Set, 0);
    car.Matrix = along;
    ApplyTriggerBoxes(car);
    EXPECT_EQ(car.Resets.ResetPoint.Set, 1);
    EXPECT_FLOAT_EQ(car.Resets.ResetPoint.Values[3], 4.0f);
    FreeTriggerBoxes();
    InitTriggerBoxList();
  }
  {
    SCOPED_TRACE("6 clears it");
    Add(6);
    ApplyTriggerBoxes(car);
    EXPECT_EQ(car.Resets.ResetPoint.Set, 0);
    FreeTriggerBoxes();
    InitTriggerBoxList();
  }
  {
    SCOPED_TRACE("9: only a car driving against the box is in a reset zone");
    Add(9);
    car.Matrix = along;
    ApplyTriggerBoxes(car);
    EXPECT_EQ(car.Race.InResetZone, 0);
    car.Matrix = against;
    ApplyTriggerBoxes(car);
    EXPECT_EQ(car.Race.InResetZone, 1);
    EXPECT_FLOAT_EQ(car.Race.ResetZoneValue, 1.0f);
    car.Matrix = along;
    FreeTriggerBoxes();
    InitTriggerBoxList();
  }
  {
    SCOPED_TRACE("10 readies the trigger unless the car's placement grace still runs");
    Add(10);
    car.Race.TriggerReady = 0;
    car.Race.ResetGraceTimer = 1.0f;  // half-way through the grace a placement starts
    ApplyTriggerBoxes(car);
    EXPECT_EQ(car.Race.TriggerReady, 0);
    car.Race.ResetGraceTimer = 0.0f;
    ApplyTriggerBoxes(car);
    EXPECT_EQ(car.Race.TriggerReady, 1);
    FreeTriggerBoxes();
    InitTriggerBoxList();
  }
  {
    SCOPED_TRACE("13 throws the car up and forward with its throttle off");
    Add(13);
    car.Throttle = 1.0f;
    car.Clutch = 1.0f;
    car.Body.LinearVelocity = Triple(0.0f, 0.0f, 10.0f);
    car.Body.AngularVelocity = Triple();
    ApplyTriggerBoxes(car);
    EXPECT_EQ(car.Throttle, 0.0f);
    EXPECT_EQ(car.Clutch, 0.0f);
    EXPECT_FLOAT_EQ(car.Body.LinearVelocity.y, 50.0f);
    EXPECT_FLOAT_EQ(car.Body.LinearVelocity.z, 60.0f);
    EXPECT_FLOAT_EQ(car.Velocity.z, 60.0f);
    EXPECT_FLOAT_EQ(car.Body.AngularVelocity.x, 2.0f);
  }
}

}  // namespace

namespace {

// The station repairs a burning wreck only once its values are down; the
// full repair then puts the fire out and lets the car blow up again.
TEST_F(TriggerReactionsTest, RepairStationPutsOutAWreckAndReArmsItsBlowUp) {
  CarRecord& car = Cars[1];
  RaceFrameTime = 0.05f;
  DamageValue(car, kChannelEngine) = 100.0f;  // the engine gave up
  DestroyCar(car, false);
  ASSERT_EQ(car.Race.BurningTimer, 8.0f);
  Add(7);
  int steps = 0;
  while (car.Race.BlownUp() && steps < 400) {
    ApplyTriggerBoxes(car);
    ++steps;
  }
  EXPECT_EQ(car.Race.BurningTimer, -1.0f);
  // 100 down to 0.1 at 20 per second, then the repair.
  EXPECT_EQ(steps, 101);
  // A second failure blows it up again.
  DestroyCar(car, false);
  EXPECT_EQ(car.Race.BurningTimer, 8.0f);
}

// Type 14: a car driving across the box (or against it) gets dirtier, one
// driving along it is washed; both within 0..1; no model, no dirt.
TEST_F(TriggerReactionsTest, DirtBoxSoilsAcrossAndWashesAlong) {
  static constexpr int kSlot = 63;
  MoxModel model;
  MoxModel* saved = Models[kSlot];
  Models[kSlot] = &model;
  CarRecord& car = Cars[1];
  car.CarModel = kSlot;
  RaceFrameTime = 0.5f;
  Add(14);
  Matrix3 across;
  across.SetColumn(0, Triple(0.0f, 0.0f, 1.0f));
  across.SetColumn(1, Triple(0.0f, 1.0f, 0.0f));
  across.SetColumn(2, Triple(-1.0f, 0.0f, 0.0f));
  const Matrix3 along = car.Matrix;
  const struct {
    const Matrix3* heading;
    float before, after;
  } cases[] = {
      {&across, 0.0f, 0.2f},   // + 0.4 x 0.5 s
      {&across, 0.9f, 1.0f},   // at most 1
      {&along, 0.5f, 0.4f},    // - 0.2 x 0.5 s
      {&along, 0.05f, 0.0f},   // at least 0
  };
  for (const auto& c : cases) {
    car.Matrix = *c.heading;
    model.DirtAmount = c.before;
    ApplyTriggerBoxes(car);
    EXPECT_FLOAT_EQ(model.DirtAmount, c.after) << c.before;
  }
  car.Matrix = along;
  car.CarModel = -1;
  ApplyTriggerBoxes(car);  // nothing to soil: no fault
  Models[kSlot] = saved;
}

}  // namespace
