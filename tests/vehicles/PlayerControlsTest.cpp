// The player controls on a bare car record: one port's actions and axes in,
// the car's inputs out.
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "input/Controllers.h"
#include "race/drivers/CarResets.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "vehicles/Cars.h"
#include "vehicles/PlayerControls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// One step of 1/60 s. Hold turns seconds into frames with it, so 0.1 s is 6 frames and 0.6 s is
// 36.
constexpr float kDt = 1.0f / 60.0f;
// Mask for one action number. The shift is on a 32-bit unsigned value, so the action must lie in
// 0..31.
constexpr std::uint32_t Bit(int a) { return 1u << a; }

// Drives ApplyPlayerControls frame by frame through port 0. The members are public because the
// case lambdas reach Frame, Hold and car_ through a PlayerControlsTest&, which C++ refuses for
// protected members when the calling code sits in a derived test class.
class PlayerControlsTest : public ::testing::Test {
 public:
  // Builds a new car and clears the global inputs. Tests also call it by hand between cases, so no
  // gear, latch, held button or race flag carries over from the case before. Anything a case
  // changes must therefore be set after this call.
  void SetUp() override {
    savedOptions_ = GameOptions;
    savedFlags_ = RaceFlags;
    // Clearing the records also clears the held buttons, so the first Frame sees each bit it is
    // given as newly pressed.
    for (auto& p : PortControls) p = PortControlsRecord{};
    for (auto& v : ViewMode) v = 0;
    RaceFlags = RaceFlagBytes{};
    GameOptions = GameOptionsRecord{};
    ConfigSettings.NoSteerAid = 0;
    car_ = std::make_unique<CarRecord>();
    CarRecord& c = *car_;
    c.InputPort = 1;  // port 0
    // The body points back at its car by raw pointer. The record lives on the heap and stays put
    // until the next SetUp replaces it, so do not keep references to it across a SetUp call.
    c.Body.Owner = &c;
    c.Body.Mass = 1000.0f;
    c.Grip = 1.0f;
    // These slips set the steering limit at rest, about 0.095 rad. They differ so that a mix-up of
    // front and rear shows in the expected values.
    c.FrontSlip = 0.2f;
    c.RearSlip = 0.1f;
    // The mounts lie 24 units apart along z, which the speed test below counts as a wheelbase of
    // 2.4 m, so one unit is 0.1 m.
    c.FrontMount = Triple(7, 0, 12);
    c.RearMount = Triple(7, 0, -12);
    c.GearCount = 5;
    c.Gear = 1;
    c.BoostReserve = 1.0f;
    // A number of 0 or more gives the car a cockpit view; the view test uses -1 for a car without
    // one.
    c.CockpitModel = 3;
    // Four wheels at 2452.5 N carry 9810 N, and over the 1000 kg mass that gives the 9.81 m/s² the
    // steering test at speed expects. Change the mass and this load together.
    for (WheelState& w : c.Wheels) w.SuspensionForceSmoothed = 2452.5f;
  }
  void TearDown() override {
    // Puts the globals back but leaves car_ alive, since a test may go on and a later SetUp
    // replaces the car.
    GameOptions = savedOptions_;
    RaceFlags = savedFlags_;
    for (auto& p : PortControls) p = PortControlsRecord{};
    for (auto& v : ViewMode) v = 0;
  }
  // One frame with these held bits; changed bits from the previous frame.
  void Frame(std::uint32_t held, float steer = 0, float throttle = 0, float brake = 0, bool viewOnly = false) {
    PortControlsRecord& p = PortControls[0];
    // Must come before Buttons is overwritten, as the old value is the previous frame. Holding a
    // bit gives Changed = bit on the first frame and 0 after; the frame that lets go gives Changed
    // = bit with Buttons = 0, which is how a release is told from a press.
    p.Changed = held ^ p.Buttons;
    p.Buttons = held;
    p.Steer = steer;
    p.Accelerate = throttle;
    p.Brake = brake;
    ApplyPlayerControls(*car_, viewOnly, kDt);
  }
  // Holds the bits for a time, then releases them.
  void Hold(std::uint32_t bits, float seconds) {
    // Rounded, not truncated: 0.1 / kDt may land just below 6 in floating point, and a cast alone
    // would then lose a frame.
    const int frames = static_cast<int>(std::lround(seconds / kDt));
    for (int i = 0; i < frames; ++i) Frame(bits);
    // The closing empty frame makes the release edge. Actions that work on release, such as
    // indicators and gear shifts, would do nothing without it.
    Frame(0);
  }
  std::unique_ptr<CarRecord> car_;
  GameOptionsRecord savedOptions_;
  RaceFlagBytes savedFlags_;
};

// Table of one action and its effect per row. Rows for inputs that follow the button use Frame and
// look while it is still down; rows for actions taken on release use Hold.
TEST_F(PlayerControlsTest, EachActionSetsItsInput) {
  struct Case {
    const char* what;
    std::function<void(PlayerControlsTest&)> act;
    std::function<bool(const CarRecord&)> effect;
  };
  // Pedal values are squared and clamped: 0.5 gives 0.25, and 1.5 gives 1. Beacon modes run 0, 1,
  // 2 and back to 0, hence three holds. The reset rows expect the countdown unchanged to the last
  // bit, 0.5 staying 0.5, because these controls only start it and do not count it down.
  const Case cases[] = {
      {"look back while held", [](auto& t) { t.Frame(Bit(kActionLookBack)); },
       [](const CarRecord& c) { return c.Drive.LookBack == 1; }},
      {"horn while held", [](auto& t) { t.Frame(Bit(kActionHorn)); },
       [](const CarRecord& c) { return c.HornLevel == 1.0f; }},
      {"horn stops on release", [](auto& t) { t.Frame(Bit(kActionHorn)); t.Frame(0); },
       [](const CarRecord& c) { return c.HornLevel == 0.0f; }},
      {"lights while held", [](auto& t) { t.Frame(Bit(kActionLights)); },
       [](const CarRecord& c) { return c.LightsOn == 1; }},
      {"left indicator on release", [](auto& t) { t.Hold(Bit(kActionIndicatorLeft), 0.1f); },
       [](const CarRecord& c) { return c.Drive.IndicatorRequest == 1; }},
      {"left indicator twice: off", [](auto& t) { t.Hold(Bit(kActionIndicatorLeft), 0.1f); t.Hold(Bit(kActionIndicatorLeft), 0.1f); },
       [](const CarRecord& c) { return c.Drive.IndicatorRequest == 0; }},
      {"right after left", [](auto& t) { t.Hold(Bit(kActionIndicatorLeft), 0.1f); t.Hold(Bit(kActionIndicatorRight), 0.1f); },
       [](const CarRecord& c) { return c.Drive.IndicatorRequest == 2; }},
      {"hazard lights", [](auto& t) { t.Hold(Bit(kActionHazard), 0.1f); },
       [](const CarRecord& c) { return c.Drive.IndicatorRequest == 3; }},
      {"beacons cycle 1", [](auto& t) { t.Hold(Bit(kActionBeacons), 0.1f); },
       [](const CarRecord& c) { return c.Drive.BeaconMode == 1 && c.Drive.BeaconsOn == 1; }},
      {"beacons cycle back to 0",
       [](auto& t) { for (int i = 0; i < 3; ++i) t.Hold(Bit(kActionBeacons), 0.1f); },
       [](const CarRecord& c) { return c.Drive.BeaconMode == 0 && c.Drive.BeaconsOn == 0; }},
      {"input lock keeps the horn silent", [](auto& t) { RaceFlags.InputLock = 1; t.Frame(Bit(kActionHorn)); },
       [](const CarRecord& c) { return c.HornLevel == 0.0f; }},
      {"hand brake while held", [](auto& t) { t.Frame(Bit(kActionHandBrake)); },
       [](const CarRecord& c) { return c.HandBrake == 1.0f; }},
      {"replay request on release", [](auto& t) { t.Hold(Bit(kActionReplay), 0.1f); },
       [](const CarRecord&) { return RaceFlags.ReplayRequest == 1; }},
      {"action 28 while held", [](auto& t) { t.Frame(Bit(kActionTwentyEight)); },
       [](const CarRecord& c) { return c.Drive.Action28 == 1; }},
      {"action 28 springs the speed trap", [](auto& t) { t.Frame(Bit(kActionTwentyEight)); },
       [](const CarRecord& c) { return c.Race.SpeedTrapFlag == 1; }},
      {"the speed trap follows the button", [](auto& t) { t.Frame(Bit(kActionTwentyEight)); t.Frame(0); },
       [](const CarRecord& c) { return c.Race.SpeedTrapFlag == 0; }},
      {"overlay timer on press", [](auto& t) { t.Frame(Bit(kActionOverlay)); },
       [](const CarRecord& c) { return c.ViewOverlayTimer == ViewOverlayDuration; }},
      {"throttle squared", [](auto& t) { t.Frame(0, 0, 0.5f, 0.0f); },
       [](const CarRecord& c) { return c.Throttle == 0.25f && c.Brake == 0.0f; }},
      {"brake squared, clamped", [](auto& t) { t.Frame(0, 0, 0.0f, 1.5f); },
       [](const CarRecord& c) { return c.Brake == 1.0f; }},
      {"held car: full brake", [](auto& t) { t.car_->Status |= kCarStatusHeld; t.Frame(0, 0, 1.0f, 0.0f); },
       [](const CarRecord& c) { return c.Brake == 1.0f; }},
      {"held car with the release flag: no forced brake",
       [](auto& t) { t.car_->Status |= kCarStatusHeld; RaceFlags.Status18ReleasesBrake = 1; t.Frame(0, 0, 1.0f, 0.0f); },
       [](const CarRecord& c) { return c.Brake == 0.0f; }},
      {"no-drive car: no throttle, full brake", [](auto& t) { t.car_->Status |= kCarStatusNoDrive; t.Frame(0, 0, 1.0f, 0.0f); },
       [](const CarRecord& c) { return c.Throttle == 0.0f && c.Brake == 1.0f; }},
      {"gear down from 1 gives neutral", [](auto& t) { t.Hold(Bit(kActionGearDown), 0.1f); },
       [](const CarRecord& c) { return c.Gear == 0; }},
      {"gear down twice gives reverse",
       [](auto& t) { t.Hold(Bit(kActionGearDown), 0.1f); t.Hold(Bit(kActionGearDown), 0.1f); },
       [](const CarRecord& c) { return c.Gear == -1; }},
      {"gear down from reverse does nothing",
       [](auto& t) { t.car_->Gear = -1; t.Hold(Bit(kActionGearDown), 0.1f); },
       [](const CarRecord& c) { return c.Gear == -1; }},
      {"gear up from reverse gives neutral",
       [](auto& t) { t.car_->Gear = -1; t.Hold(Bit(kActionBoostOrGearUp), 0.1f); },
       [](const CarRecord& c) { return c.Gear == 0; }},
      {"reset key: the reset countdown starts at the race's delay", [](auto& t) { t.Frame(kResetKeyBit); },
       [](const CarRecord& c) { return ResetDelay == 2.0f && c.Resets.Countdown == ResetDelay; }},
      {"reset key: a running countdown runs on",
       [](auto& t) { t.car_->Resets.Countdown = 0.5f; t.Frame(kResetKeyBit); },
       [](const CarRecord& c) { return c.Resets.Countdown == 0.5f; }},
      {"reset key held on after the reset: no second reset",
       [](auto& t) { t.Frame(kResetKeyBit); t.car_->Resets.Countdown = 0.0f; t.Frame(kResetKeyBit); },
       [](const CarRecord& c) { return c.Resets.Countdown == 0.0f; }},
      {"reset key pressed again after the reset: a second one",
       [](auto& t) { t.Hold(kResetKeyBit, 0.1f); t.car_->Resets.Countdown = 0.0f; t.Frame(kResetKeyBit); },
       [](const CarRecord& c) { return c.Resets.Countdown == ResetDelay; }},
      {"input lock: the reset key does nothing",
       [](auto& t) { RaceFlags.InputLock = 1; t.Frame(kResetKeyBit); },
       [](const CarRecord& c) { return c.Resets.Countdown == 0.0f; }},
      {"computer-driven car: the reset key does nothing",
       [](auto& t) { t.Frame(kResetKeyBit, 0, 0, 0, true); },
       [](const CarRecord& c) { return c.Resets.Countdown == 0.0f; }},
      {"gear up from neutral gives first without delay",
       [](auto& t) { t.car_->Gear = 0; t.Hold(Bit(kActionBoostOrGearUp), 0.1f); },
       [](const CarRecord& c) { return c.Gear == 1 && c.Drive.ShiftDelay == 0.0f; }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.act(*this);
    // Checked before TearDown, because some effects read RaceFlags, which TearDown restores.
    EXPECT_TRUE(c.effect(*car_)) << c.what;
    TearDown();
  }
}

// With no port the car keeps the steering target and throttle its driver set, and only the siren
// bit leaves Status: siren | 1 becomes 1.
TEST_F(PlayerControlsTest, AComputerCarOnlyLosesItsSirenAndGripFactor) {
  car_->InputPort = -1;
  car_->Status = kCarStatusSiren | 1u;
  car_->ComputerGripFactor = 0.5f;
  car_->SteeringTarget = 0.3f;
  car_->Throttle = 0.7f;
  // The horn is held on port 0 to show that a car with InputPort -1 does not read it.
  PortControls[0].Buttons = Bit(kActionHorn);
  ApplyPlayerControls(*car_, false, kDt);
  EXPECT_EQ(car_->Status, 1u);
  EXPECT_EQ(car_->ComputerGripFactor, 1.0f);
  EXPECT_EQ(car_->SteeringTarget, 0.3f);
  EXPECT_EQ(car_->SteeringAngle, 0.0f) << "no steering geometry";
  EXPECT_EQ(car_->Throttle, 0.7f);
  EXPECT_EQ(car_->HornLevel, 0.0f);
}

// The view runs 0 to 4 and wraps to 0. View 3 needs a cockpit model, so without one a press goes
// from 2 straight to 4.
TEST_F(PlayerControlsTest, ViewCyclesAndSkipsTheCockpitWithoutOne) {
  struct Case {
    bool cockpit;
    int start;
    int expected;
  } cases[] = {
      {true, 0, 1}, {true, 2, 3}, {false, 2, 4}, {true, 4, 0}, {false, 4, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    car_->CockpitModel = c.cockpit ? 5 : -1;
    // Indexed by the car's InputPort, 1, while the same player's buttons are in PortControls[0].
    ViewMode[1] = c.start;
    Frame(Bit(kActionView));
    EXPECT_EQ(ViewMode[1], c.expected) << c.start << (c.cockpit ? " with" : " without") << " cockpit";
    TearDown();
  }
  // Locked views and cars that may not change the view keep it.
  SetUp();
  RaceFlags.ViewLock = 1;
  Frame(Bit(kActionView));
  EXPECT_EQ(ViewMode[1], 0);
  RaceFlags.ViewLock = 0;
  car_->Status |= kCarStatusNoViewChange;
  // Lets the button go so that the next frame is a fresh press. Were it still held, Changed would
  // be 0 and the view would stay for that reason, not because of the status bit.
  Frame(0);
  Frame(Bit(kActionView));
  EXPECT_EQ(ViewMode[1], 0);
}

// With viewOnly set the horn still answers, while hand brake, pedals and steering leave the car's
// values alone.
TEST_F(PlayerControlsTest, ViewOnlyRunsNoDrivingSteps) {
  car_->SteeringTarget = 0.0f;
  Frame(Bit(kActionHorn) | Bit(kActionHandBrake), 1.0f, 1.0f, 0.0f, true);
  EXPECT_EQ(car_->HornLevel, 1.0f);
  EXPECT_EQ(car_->HandBrake, 0.0f);
  EXPECT_EQ(car_->Throttle, 0.0f);
  EXPECT_EQ(car_->SteeringTarget, 0.0f);
  EXPECT_EQ(car_->SteeringAngle, 0.0f);
}

// One button does two jobs, told apart by how long it is held: 0.3 s ends in a shift on release,
// 0.6 s has already fired the boost.
TEST_F(PlayerControlsTest, ATapShiftsUpAndAHoldFiresTheBoost) {
  Hold(Bit(kActionBoostOrGearUp), 0.3f);
  EXPECT_EQ(car_->Gear, 2);
  EXPECT_EQ(car_->BoostLatch, 0);
  EXPECT_EQ(car_->Drive.BoostUses, 0);
  EXPECT_EQ(car_->Drive.ShiftDelay, 0.5f);

  SetUp();
  // The boost fires part-way through these frames and the button stays down afterwards, yet
  // BoostUses is 1: one hold counts as one use.
  for (int i = 0; i < 36; ++i) Frame(Bit(kActionBoostOrGearUp));  // 0.6 s
  EXPECT_EQ(car_->BoostLatch, 1);
  EXPECT_EQ(car_->Drive.BoostUses, 1);
  Frame(0);
  EXPECT_EQ(car_->Gear, 1) << "the release after a boost does not shift";
  EXPECT_EQ(car_->BoostLatch, 0);
  EXPECT_EQ(car_->BoostHold, 0.0f);

  // Action 6 fires at once; an empty reserve clears the latch.
  SetUp();
  Frame(Bit(kActionBoost));
  EXPECT_EQ(car_->BoostLatch, 1);
  // The button stays down here, so the latch clears because the reserve is empty and not because
  // of a release.
  car_->BoostReserve = 0.0f;
  Frame(Bit(kActionBoost));
  EXPECT_EQ(car_->BoostLatch, 0);
}

// Shifts look for the next free gear in their direction: from 1 past blocked 2 and 3 to 4, then
// back down to 1. With 2 to 5 all blocked there is none, and the gear stays.
TEST_F(PlayerControlsTest, ShiftingSkipsBlockedGears) {
  car_->GearBlocked[2] = car_->GearBlocked[3] = 1;
  Hold(Bit(kActionBoostOrGearUp), 0.1f);
  EXPECT_EQ(car_->Gear, 4);
  Hold(Bit(kActionGearDown), 0.1f);
  EXPECT_EQ(car_->Gear, 1);
  car_->GearBlocked[4] = car_->GearBlocked[5] = 1;
  Hold(Bit(kActionBoostOrGearUp), 0.1f);
  EXPECT_EQ(car_->Gear, 1) << "every higher gear blocked";
}

// ReverseState is -1 when armed, 1 while reversing and 0 otherwise. Arming needs a frame at rest
// without brake, so the order of the frames matters: the same brake input engages reverse only
// after the empty frame.
TEST_F(PlayerControlsTest, AutomaticReverseArmsEngagesAndReturns) {
  GameOptions.PadAutoReverse[1] = true;
  Frame(0);  // at rest, no brake: armed
  EXPECT_EQ(car_->ReverseState, -1);
  EXPECT_EQ(car_->Gear, 1);
  Frame(0, 0, 0, 1.0f);  // brake: reverse gear, brake becomes throttle
  EXPECT_EQ(car_->ReverseState, 1);
  EXPECT_EQ(car_->Gear, -1);
  EXPECT_EQ(car_->Throttle, 1.0f);
  EXPECT_EQ(car_->Brake, 0.0f);
  // Rolling backwards at 1 m/s, brake released: first free forward gear.
  car_->GearBlocked[1] = 1;
  car_->Velocity = Triple(0, 0, -1.0f);
  Frame(0, 0, 0, 0.0f);
  EXPECT_EQ(car_->ReverseState, 0);
  EXPECT_EQ(car_->Gear, 2);
  // Braking while moving forward fast keeps the forward gear.
  car_->Velocity = Triple(0, 0, 10.0f);
  Frame(0, 0, 0, 1.0f);
  EXPECT_EQ(car_->ReverseState, 0);
  EXPECT_EQ(car_->Gear, 2);
  // Without the option the state is always 0.
  GameOptions.PadAutoReverse[1] = false;
  // A leftover reversing state is planted to show that switching the option off clears it on the
  // next frame.
  car_->ReverseState = 1;
  Frame(0);
  EXPECT_EQ(car_->ReverseState, 0);
}

TEST_F(PlayerControlsTest, SteeringLimitAtRestWhileReversingAndWithoutGrip) {
  const float fs = 0.2f, rs = 0.1f;
  // With slips 0.2 and 0.1: asin(0.05) / 2 + asin(0.1) / 2 + 0.02 = 0.0250 + 0.0501 + 0.02, about
  // 0.0951 rad. The last term is a base that remains even with no slip at all.
  const float atRest = std::asin((fs - rs) * 0.5f) * 0.5f + std::asin(fs * 0.5f) * 0.5f + 0.02f;
  struct Case {
    const char* what;
    float speedForward;
    float grip;
    bool analogue;
    float steer;
    float expected;
  } cases[] = {
      {"digital, full right at rest", 0.0f, 1.0f, false, 1.0f, atRest},
      {"digital, half left at rest: squared", 0.0f, 1.0f, false, -0.5f, -0.25f * atRest},
      {"analogue doubles the limit", 0.0f, 1.0f, true, 1.0f, 2.0f * atRest},
      {"reversing: 0.6", -3.0f, 1.0f, false, 1.0f, 0.6f},
      {"no grip at speed: finite, the rest limit", 20.0f, 0.0f, false, 1.0f, atRest},
  };
  for (const Case& c : cases) {
    SetUp();
    car_->Grip = c.grip;
    car_->Velocity = Triple(0, 0, c.speedForward);
    // Speed is a field of its own and is not negative; the direction of travel comes from Velocity
    // alone. Both must be set to agree.
    car_->Speed = std::fabs(c.speedForward);
    PortControls[0].PedalDevice = c.analogue ? 1 : 0;
    Frame(0, c.steer);
    EXPECT_NEAR(car_->SteeringTarget, c.expected, 1e-5f) << c.what;
    EXPECT_TRUE(std::isfinite(car_->SteeringAngle)) << c.what;
    TearDown();
  }
  // Slips whose halves lie beyond 1 would take asin outside its range.
  SetUp();
  // Half of 3.0 is 1.5, where asin gives NaN. The expected 0.6 is the full lock that caps the
  // limit.
  car_->FrontSlip = 3.0f;
  car_->RearSlip = 0.0f;
  Frame(0, 1.0f);
  EXPECT_TRUE(std::isfinite(car_->SteeringTarget));
  EXPECT_NEAR(car_->SteeringTarget, 0.6f, 1e-6f);
  TearDown();
  // At speed the limit falls with the turning radius the grip allows.
  SetUp();
  car_->Velocity = Triple(0, 0, 30.0f);
  car_->Speed = 30.0f;
  Frame(0, 1.0f);
  // g = 9.81 from the loads, R = 900 / 9.81 m, wheelbase 2.4 m.
  EXPECT_NEAR(car_->SteeringTarget, atRest + 2.0f * std::asin(2.4f / (900.0f / 9.81f) * 0.5f), 1e-5f);
}

TEST_F(PlayerControlsTest, TheAidCountersAFrontAxleSlidingSideways) {
  // Sliding to the right at 10 m/s forward, 3 m/s right: no steering input.
  car_->Velocity = Triple(3.0f, 0, 10.0f);
  car_->Speed = car_->Velocity.Length();
  // Both entries get the car's own velocity, so the car slides without turning.
  car_->Drive.GroundVelocity[0] = car_->Drive.GroundVelocity[1] = car_->Velocity;
  Frame(0);
  const float slide = std::atan2(3.0f, 10.0f);
  EXPECT_NEAR(car_->Drive.SteeringAid, slide, 1e-4f);
  // The slide angle is about 0.291 rad; 0.66 of it is 0.192, just under the 0.2 cap, so the
  // product is what gets tested here.
  EXPECT_NEAR(car_->SteeringTarget, std::min(slide * 0.66f, 0.2f), 1e-4f);
  // NoSteerAid leaves only a small correction.
  SetUp();
  ConfigSettings.NoSteerAid = 1;
  car_->Velocity = Triple(3.0f, 0, 10.0f);
  car_->Speed = car_->Velocity.Length();
  car_->Drive.GroundVelocity[0] = car_->Drive.GroundVelocity[1] = car_->Velocity;
  Frame(0);
  EXPECT_NEAR(car_->SteeringTarget, 0.02f, 1e-5f);
  // TearDown does not touch ConfigSettings, so the test clears the flag itself for whatever runs
  // next.
  ConfigSettings.NoSteerAid = 0;
}

// The computer driver's steering value relative to the limit is worked out
// from the kept value each step: a human car that nothing rewrites it for
// keeps a bounded value, not one divided again every step.
TEST_F(PlayerControlsTest, TheComputerSteeringRelativeToTheLimitStaysBounded) {
  // ComputerSteeringInput holds the kept value and ComputerSteering the result of dividing it by
  // the limit. Dividing the result again each step, even by the largest limit of 0.6, would pass
  // the range of a float within these 200 frames.
  car_->Speed = 20.0f;
  car_->Velocity = Triple(0, 0, 20.0f);
  car_->Drive.ComputerSteeringInput = 0.3f;
  car_->Drive.ComputerSteering = 0.3f;
  for (int i = 0; i < 200; ++i) Frame(0, 0.5f);
  const float relative = car_->Drive.ComputerSteering;
  EXPECT_TRUE(std::isfinite(relative));
  // The limit lies between 0.02 and 0.6, so 0.3 may come out anywhere from 0.5 to 15; the small
  // margins allow for rounding.
  EXPECT_GT(relative, 0.3f / 0.6f - 1e-4f) << "at most the 0.6 lock divides it";
  EXPECT_LT(relative, 0.3f / 0.02f + 1e-4f) << "at least the 0.02 base limit divides it";
  // One more frame with the same inputs catches a slow drift that could still lie inside the
  // bounds above.
  Frame(0, 0.5f);
  EXPECT_FLOAT_EQ(car_->Drive.ComputerSteering, relative) << "the same inputs give the same value";
}

}  // namespace
