// The instant replay's request state, flight detector, start arithmetic and
// the return to the race, on bare records (no race loaded).
#include "race/replay/InstantReplay.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/Draw2D.h"
#include "input/Controllers.h"
#include "physics/LooseObjects.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayPlayer.h"
#include "race/replay/ReplayRecorder.h"
#include "support/TempDir.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two records bit for bit, field by field. The bytes between and after the
// fields (after TrackPosition::OnRoad, after WheelState::OnBumpStop) are
// padding that a copy need not carry, and compilers differ in whether it
// does. The fields listed must fill the record but for less than one unit
// of its alignment: a field added to the record and not here fails to build.
template <typename T, typename... F>
::testing::AssertionResult SameFieldBits(const T& a, const T& b, F T::*... fields) {
  // The fold adds up the field sizes at compile time. Padding between the fields counts towards
  // the remainder as well as padding at the end, so together they must stay below one alignment
  // unit.
  static_assert(sizeof(T) - (sizeof(F) + ...) < alignof(T), "every field of the record is compared");
  // The first mismatch wins: once differs is set, later fields are no longer compared. index still
  // counts on, and the comma fold runs left to right, so the number reported is the place of the
  // field in the caller's list.
  int index = 0, differs = -1;
  const auto check = [&](const auto& x, const auto& y) {
    if (differs < 0 && std::memcmp(&x, &y, sizeof x) != 0) differs = index;
    ++index;
  };
  (check(a.*fields, b.*fields), ...);
  if (differs < 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "field " << differs << " (counted from 0) differs";
}

::testing::AssertionResult SameTrackPosition(const TrackPosition& a, const TrackPosition& b) {
  return SameFieldBits(a, b, &TrackPosition::PointIndex, &TrackPosition::LineDistance, &TrackPosition::Fraction,
                       &TrackPosition::LateralOffset, &TrackPosition::RacingLineDeviation,
                       &TrackPosition::RoadDistance, &TrackPosition::RacingLineOffset, &TrackPosition::LeftLimit,
                       &TrackPosition::RightLimit, &TrackPosition::LinePosition, &TrackPosition::LineOrientation,
                       &TrackPosition::RacingLineFrame, &TrackPosition::ExtraLateral, &TrackPosition::OnRoad);
}

::testing::AssertionResult SameWheel(const WheelState& a, const WheelState& b) {
  // The order of the list matters only for the number in the failure message; the bits are
  // compared whatever the order.
  return SameFieldBits(
      a, b, &WheelState::MountPoint, &WheelState::Axle, &WheelState::SuspensionAxis, &WheelState::Radius,
      &WheelState::LowestPosition, &WheelState::HighestPosition, &WheelState::RestPosition, &WheelState::Spring,
      &WheelState::Damper, &WheelState::AntiRoll, &WheelState::DriveTorque, &WheelState::BrakeTorque, &WheelState::Grip,
      &WheelState::Friction, &WheelState::SpinInertia, &WheelState::GroundDrag, &WheelState::AligningTorque,
      &WheelState::Contact, &WheelState::OnBumpStop, &WheelState::BumpStopImpulse, &WheelState::ContactIndex,
      &WheelState::SpinRate, &WheelState::SpinAngle, &WheelState::Position, &WheelState::SuspensionForceSmoothed,
      &WheelState::SuspensionForce, &WheelState::AxisVelocity, &WheelState::NormalVelocity, &WheelState::FreePosition,
      &WheelState::TyreForce, &WheelState::LateralMass, &WheelState::NormalMass, &WheelState::RollingMass,
      &WheelState::GroundVelocity, &WheelState::SpinMass, &WheelState::RemainingBrake, &WheelState::LateralDirection,
      &WheelState::ContactNormal, &WheelState::RollingDirection, &WheelState::ContactPoint, &WheelState::TriangleU,
      &WheelState::TriangleV, &WheelState::TriangleFlags, &WheelState::LateralGrip, &WheelState::LateralSlip,
      &WheelState::LongitudinalSlip, &WheelState::Centre, &WheelState::WheelOrientation, &WheelState::WheelMatrix);
}

class InstantReplayTest : public ::testing::Test {
 protected:
  // Sets the globals to a state in which an undelayed request starts a replay at the next written
  // step. Tables of cases call it again for each row, so whatever a start or a refusal changes
  // must be put back here.
  void SetUp() override {
    ReplayMode = 0;
    InstantReplay = InstantReplayRecord{};
    FlightDetector = FlightDetectorRecord{};
    InstantReplayDelay = 0.0f;
    ReplayPlayback = ReplayPlaybackRecord{};
    ReplayPlayer.Instant = ReplayPlayer.Ending = ReplayPlayer.Hold = 0;
    RaceSetup.SplitScreen = 0;
    RaceSetup.PlayerRacer = 0;
    PlayerCarIndex = 0;
    GameOptions.AutoInstantReplay = true;
    CarCount = 0;
    TrafficVehicleCount = 0;
    TrailerInstanceCount = 0;
    for (LooseObject& o : LooseObjects) o.InUse = 0;
    // With 300 frames recorded and 250 in the ring, the earliest start is frame 51 (300 - 250 + 1)
    // and the end is frame 298 (300 - 2). The expected values further down rest on these two
    // numbers.
    ReplayRecorder.Frames = 300;
    ReplayRecorder.S = 28;
    // Must agree with the frame count: 300 frames of 0.04 s are 12 s. Start times are given on
    // this clock and turned into a number of frames to rewind.
    ReplayClock = 12.0f;
    InstantReplayRing = {};
    InstantReplayRing.S = 28;
    InstantReplayRing.Frames = 250;
    // The ring must hold bytes for a replay to start; the "no ring" case empties it and is
    // refused.
    InstantReplayRing.Bytes.assign(250 * 28, 0);
    PyloRing = {};
    FrameWrittenThisTick = 0;
  }
  // These globals outlive the test object, so a replay left running or a short ring would carry
  // over into the next test of the program.
  void TearDown() override {
    ReplayMode = 0;
    InstantReplay = InstantReplayRecord{};
    ReplayPlayer.Instant = ReplayPlayer.Ending = ReplayPlayer.Hold = 0;
    InstantReplayRing = {};
    PyloRing = {};
    ReplayRecorder.Frames = 0;
    ReplayRecorder.S = 0;
    RaceSetup.SplitScreen = 0;
    CarCount = 0;
    TrailerInstanceCount = 0;
    GameOptions.AutoInstantReplay = true;
  }
  // One simulation step as the triggers see it: they read the step length and the written flag
  // from globals, so both are set before the call. ReplayClock does not move here, which keeps
  // expected start times relative to a fixed 12 s.
  static void Step(float dt, bool frameWritten) {
    RaceFrameTime = dt;
    FrameWrittenThisTick = frameWritten ? 1 : 0;
    UpdateInstantReplayTriggers();
  }
  testsupport::TempDir dir;
  // Declared after dir because its initialiser reads dir, and members are built in order of
  // declaration. They are destroyed in reverse, so this one goes while dir still exists.
  testsupport::ScopedCwd cwd{dir.Path()};
};

// One call of a sequence: a mark, a cancel or a simulation step.
struct Call {
  char kind;  // 'm' mark, 'c' cancel, 's' step
  std::uint8_t force = 0;
  std::int32_t mode = 0;
  float delay = 0;  // mark: the delay; step: dt
  bool written = true;
};
// The start time is not part of a Call: the loop passes 0 for it, which makes the start use the
// configured rewind.
Call Mark(std::uint8_t force, std::int32_t mode, float delay) { return {'m', force, mode, delay, true}; }
Call StepCall(float dt, bool written = true) { return {'s', 0, 0, dt, written}; }
Call Cancel() { return {'c'}; }

// One row of the table: the cooldown to begin with, the calls in order, and the state they must
// leave behind.
struct RequestCase {
  const char* name;
  // Seconds counted since the last start or cancel. A delayed request that is not forced is
  // dropped while this is below 3; an undelayed or forced one is taken regardless.
  float cooldown;
  std::vector<Call> calls;
  bool started;
  std::int32_t mode;       // the camera mode it started with
  // -1 once a start was attempted, even if the ring then refused it; above 0 while a delay still
  // runs; 0 when nothing is pending or the delay has run out.
  float pendingAfter;      // InstantReplayDelay after the sequence
  // Stays 1 while a due request cannot be served yet: no frame written in this step, split screen,
  // or too few frames recorded. A missing or too short ring uses the request up instead.
  std::uint8_t requestedAfter;
  int setup = 0;           // 1 option off, 2 split screen, 3 nine frames, 4 no ring, 5 ring of 9 frames
};

TEST_F(InstantReplayTest, RequestStateMachine) {
  // For example, "forced within the cooldown" marks a delay of 3 s at cooldown 0 and steps 1 s,
  // which leaves 2 s pending. "second while pending" keeps mode 2, because the later mark with
  // mode 3 is ignored while the first one waits. Mode 40 is clamped to 13, and the button's mode 0
  // becomes 1.
  const RequestCase cases[] = {
      {"button", 0.0f, {Mark(0, 0, 0), StepCall(0.02f)}, true, 1, -1.0f, 0},
      {"waits for a written frame", 3.0f, {Mark(0, 5, 0), StepCall(0.02f, false)}, false, 0, 0.0f, 1},
      {"then starts at one", 3.0f, {Mark(0, 5, 0), StepCall(0.02f, false), StepCall(0.02f)}, true, 5, -1.0f, 0},
      {"delayed, before its time", 3.0f, {Mark(0, 8, 2.0f), StepCall(1.0f), StepCall(0.9f)}, false, 0, 0.1f, 0},
      {"delayed, at its time", 3.0f, {Mark(0, 8, 2.0f), StepCall(1.0f), StepCall(1.0f)}, true, 8, -1.0f, 0},
      {"delayed within the cooldown", 2.9f, {Mark(0, 8, 2.0f), StepCall(1.0f), StepCall(1.0f)}, false, 0, 0.0f, 0},
      {"forced within the cooldown", 0.0f, {Mark(1, 7, 3.0f), StepCall(1.0f)}, false, 0, 2.0f, 0},
      {"forced, at its time", 0.0f, {Mark(1, 7, 3.0f), StepCall(1.5f), StepCall(1.5f)}, true, 7, -1.0f, 0},
      {"second while pending", 3.0f, {Mark(0, 2, 1.0f), Mark(0, 3, 0), StepCall(0.5f), StepCall(0.5f)}, true, 2,
       -1.0f, 0},
      {"undelayed within the cooldown", 0.5f, {Mark(0, 9, 0), StepCall(0.02f)}, true, 9, -1.0f, 0},
      {"cancelled while pending", 3.0f, {Mark(0, 2, 1.0f), Cancel(), StepCall(0.6f), StepCall(0.6f)}, false, 0, 0.0f,
       0},
      {"mode above the range", 3.0f, {Mark(0, 40, 0), StepCall(0.02f)}, true, 13, -1.0f, 0},
      {"option off", 3.0f, {Mark(0, 4, 0), StepCall(0.02f)}, false, 0, 0.0f, 0, 1},
      // The automatic replays off: the player's button still plays.
      {"button, option off", 3.0f, {Mark(0, 0, 0), StepCall(0.02f)}, true, 1, -1.0f, 0, 1},
      {"delayed, option off", 3.0f, {Mark(0, 8, 2.0f), StepCall(1.0f), StepCall(1.0f)}, false, 0, 0.0f, 0, 1},
      // A crash's delay does not hold the button back.
      {"button while a crash waits", 3.0f, {Mark(0, 8, 2.0f), StepCall(0.5f), Mark(0, 0, 0), StepCall(0.02f)}, true, 1,
       -1.0f, 0},
      {"button while a crash waits, option off", 3.0f,
       {Mark(0, 8, 2.0f), StepCall(0.5f), Mark(0, 0, 0), StepCall(0.02f)}, true, 1, -1.0f, 0, 1},
      {"split screen", 3.0f, {Mark(0, 4, 0), StepCall(0.02f)}, false, 0, 0.0f, 1, 2},
      {"nine frames", 3.0f, {Mark(0, 4, 0), StepCall(0.02f)}, false, 0, 0.0f, 1, 3},
      {"no ring", 3.0f, {Mark(0, 4, 0), StepCall(0.02f)}, false, 0, -1.0f, 0, 4},
      {"ring of nine frames", 3.0f, {Mark(0, 4, 0), StepCall(0.02f)}, false, 0, -1.0f, 0, 5},
  };
  for (const RequestCase& c : cases) {
    // Must come before the cooldown and the setup switches, since it resets the records they
    // change.
    SetUp();
    InstantReplay.Cooldown = c.cooldown;
    if (c.setup == 1) GameOptions.AutoInstantReplay = false;
    if (c.setup == 2) RaceSetup.SplitScreen = 1;
    if (c.setup == 3) ReplayRecorder.Frames = 9;
    if (c.setup == 4) InstantReplayRing.Bytes.clear();
    if (c.setup == 5) {
      InstantReplayRing.Frames = 9;
      // The bytes shrink along with the frame count, so the ring stays consistent at 28 bytes a
      // frame and only its length is too small.
      InstantReplayRing.Bytes.assign(9 * 28, 0);
    }
    int startedMode = 0;
    for (const Call& call : c.calls) {
      if (call.kind == 'm') MarkInstantReplay(call.force, call.mode, 0.0f, call.delay);
      if (call.kind == 'c') CancelInstantReplay();
      // Steps after the start are skipped, so the values checked below are the ones the start
      // itself left behind.
      if (call.kind == 's' && !ReplayPlayer.Instant) {
        Step(call.delay, call.written);
        // Taken in the very step that started the replay. It stays 0 when nothing starts, which is
        // what the table gives as the mode of those rows.
        if (ReplayPlayer.Instant) startedMode = ReplayCameraMode;
      }
    }
    EXPECT_EQ(ReplayPlayer.Instant != 0, c.started) << c.name;
    EXPECT_EQ(ReplayMode.load() != 0, c.started) << c.name;
    EXPECT_EQ(startedMode, c.mode) << c.name;
    // Compared with a tolerance because 2.0 - 1.0 - 0.9 does not come out as exactly 0.1 in float.
    EXPECT_NEAR(InstantReplayDelay, c.pendingAfter, 1e-5f) << c.name;
    EXPECT_EQ(InstantReplay.Requested, c.requestedAfter) << c.name;
    // Called by hand for each row; the framework calls it once more after the last one, which does
    // no harm because it only assigns fixed values.
    TearDown();
  }
}

TEST_F(InstantReplayTest, StartAndCancelRestartTheCooldown) {
  InstantReplay.Cooldown = 3.0f;
  CancelInstantReplay();
  EXPECT_EQ(InstantReplay.Cooldown, 0.0f);
  // No frame is written and nothing is requested, so these steps move the cooldown alone: 0 + 1 +
  // 1 = 2.
  Step(1.0f, false);
  Step(1.0f, false);
  EXPECT_FLOAT_EQ(InstantReplay.Cooldown, 2.0f);
  Step(1.5f, false);
  EXPECT_FLOAT_EQ(InstantReplay.Cooldown, 3.5f);  // counted while below 3, then left alone
  Step(1.0f, false);
  EXPECT_FLOAT_EQ(InstantReplay.Cooldown, 3.5f);
  // Mode 0 without a delay is the replay button: it ignores the cooldown and is due at the next
  // step that writes a frame.
  MarkInstantReplay(0, 0, 0.0f, 0.0f);
  Step(0.02f, true);
  ASSERT_TRUE(ReplayPlayer.Instant);
  EXPECT_EQ(InstantReplay.Cooldown, 0.0f);
}

TEST_F(InstantReplayTest, ANewRaceForgetsTheLastOnesRequest) {
  MarkInstantReplay(0, 5, 3.0f, 0.0f);  // waiting for a written frame when the race ended
  // Cancelling restarts the cooldown but leaves an undelayed request standing, as the check of
  // Requested below shows. Only the reset for a new race clears it.
  CancelInstantReplay();                // the cooldown runs
  FlightDetector.AirTimer = 2.0f;
  ASSERT_EQ(InstantReplay.Requested, 1);
  ResetRaceFrameState();
  EXPECT_EQ(InstantReplay.Requested, 0);
  EXPECT_EQ(InstantReplay.Cooldown, 3.0f) << "a delayed request may come at once";
  EXPECT_EQ(InstantReplay.StartTime, 0.0f);
  // A negative air timer means that no flight is being measured.
  EXPECT_LT(FlightDetector.AirTimer, 0.0f);
  // A request that survived the reset would start here, because this step has a written frame.
  Step(0.02f, true);
  EXPECT_FALSE(ReplayPlayer.Instant);
}

// ------------------------------------------------------------ flight detector

class FlightTest : public InstantReplayTest {
 protected:
  void SetUp() override {
    InstantReplayTest::SetUp();
    CarCount = 1;
    car().Status = 0;
    // Negative means that no crash replay is pending for the car; while one is, the detector
    // starts no flight.
    car().Race.CrashReplayTimer = -1.0f;
    car().LargestImpact = 0.0f;
    car().Body.LinearVelocity = Triple(20.0f, 0.0f, 0.0f);
    car().Body.AngularVelocity = Triple();
    // A flagged flight is a delayed request that is not forced, so it would be dropped with a
    // cooldown below 3.
    InstantReplay.Cooldown = 3.0f;
    // The option off: a flagged flight stays visible as the pending delay.
    GameOptions.AutoInstantReplay = false;
  }
  static CarRecord& car() { return Cars[0]; }
  static void Wheels(bool contact) {
    for (WheelState& w : car().Wheels) w.Contact = contact ? 1 : 0;
  }
};

// Each of the three sums gives 0, 1 or 2 points, so a score runs from 0 to 6. The steps are at 1
// and 2 for rotation, 400 and 800 for impact, and 2 and 4 for spin. The limits belong to the
// higher step: 1.99, 799 and 3.99 give one point each, 3 together.
TEST_F(FlightTest, ScoreSteps) {
  struct Case {
    float rotation, impact, spin;
    int score;
  } cases[] = {
      {0.99f, 399.0f, 1.99f, 0},  {1.0f, 0.0f, 0.0f, 1},    {2.0f, 0.0f, 0.0f, 2},   {0.0f, 400.0f, 0.0f, 1},
      {0.0f, 800.0f, 0.0f, 2},    {0.0f, 0.0f, 2.0f, 1},    {0.0f, 0.0f, 4.0f, 2},   {1.0f, 400.0f, 2.0f, 3},
      {5.0f, 2000.0f, 9.0f, 6},   {1.99f, 799.0f, 3.99f, 3},
  };
  for (const Case& c : cases) {
    FlightDetectorRecord f;
    f.RotationSum = c.rotation;
    f.ImpactSum = c.impact;
    f.SpinSum = c.spin;
    EXPECT_EQ(FlightScore(f), c.score) << c.rotation << " " << c.impact << " " << c.spin;
  }
}

// The judgement comes once the car has been back on its wheels for a second;
// the air timer counts that second too, and must pass 3.15 s.
TEST_F(FlightTest, AirTimeThreshold) {
  struct Case {
    float air;
    int score;  // 3 or more marks a replay
    bool marked;
  } cases[] = {{3.10f, 6, false}, {3.14f, 6, true}, {3.5f, 2, false}, {3.5f, 3, true}};
  for (const Case& c : cases) {
    // The virtual call runs the flight set-up, which leaves the wheels' contact as it was. The
    // wheels and the detector's fields are therefore set after it.
    SetUp();
    Wheels(true);
    FlightDetector.AirTimer = c.air;
    // One step of 0.02 s takes this to 1.01 s, past the second on the wheels, so the judgement
    // falls in the single Step below. The same step lifts the air timer: 3.10 becomes 3.12 and
    // misses 3.15, while 3.14 becomes 3.16 and passes.
    FlightDetector.GroundTimer = 0.99f;
    // The sums are built from the wanted score: 2 is rotation alone (2 points), 3 adds one point
    // of spin, and 6 is two points from each sum.
    FlightDetector.RotationSum = c.score >= 2 ? 2.0f : 0.0f;
    FlightDetector.SpinSum = c.score >= 4 ? 4.0f : (c.score == 3 ? 2.0f : 0.0f);
    FlightDetector.ImpactSum = c.score >= 6 ? 800.0f : 0.0f;
    Step(0.02f, false);
    EXPECT_EQ(InstantReplayDelay > 0.0f, c.marked) << c.air << " score " << c.score;
    if (c.marked) {
      EXPECT_EQ(ReplayCameraMode, 3);
      // The replay begins one second before the car left the ground. For an air timer of 3.14 that
      // is 12 - 3.16 - 1 = 7.84 s.
      EXPECT_NEAR(InstantReplay.StartTime, ReplayClock - (c.air + 0.02f) - 1.0f, 1e-4f);
    }
    // The detector goes back to idle whether or not the flight was marked, so a rejected flight is
    // not judged again in the next step.
    EXPECT_EQ(FlightDetector.AirTimer, -1.0f) << "the detector is idle after a judgement";
  }
}

// A whole flight: 2.5 s with all wheels off the ground, spinning at 2 rad/s,
// a hard landing, then a second on the wheels.
TEST_F(FlightTest, AFlightIsSummedAndFlagged) {
  Wheels(false);
  car().Body.AngularVelocity = Triple(0.0f, 2.0f, 0.0f);
  for (int i = 0; i < 50; ++i) Step(0.05f, false);
  // The first 0.125 s only start the timer: 48 of the 50 steps count.
  EXPECT_NEAR(FlightDetector.RotationSum, 48 * 4 * 0.05f * 0.25f, 1e-3f);
  // Spin adds up the angular speed over time, 48 * 2 * 0.05 = 4.8, while rotation above adds a
  // quarter of its square, 48 * 4 * 0.05 * 0.25 = 2.4. Both are past their upper step and give two
  // points each.
  EXPECT_NEAR(FlightDetector.SpinSum, 48 * 2.0f * 0.05f, 1e-3f);
  Wheels(true);
  car().Body.AngularVelocity = Triple();
  // The landing counts for less than its raw value: 580 adds 500 to the sum. The detector then
  // clears the field, so the same hit is not added again in the next step.
  car().LargestImpact = 580.0f;
  Step(0.05f, false);
  EXPECT_NEAR(FlightDetector.ImpactSum, 500.0f, 1e-3f);
  EXPECT_EQ(car().LargestImpact, 0.0f);
  // Up to 2 s of steps, enough for the second on the wheels. The loop stops as soon as the
  // detector is idle, so the delay is still the full 1 s in the check below and has not begun to
  // run down.
  for (int i = 0; i < 40 && FlightDetector.AirTimer >= 0.0f; ++i) Step(0.05f, false);
  EXPECT_LT(FlightDetector.AirTimer, 0.0f);
  EXPECT_FLOAT_EQ(InstantReplayDelay, 1.0f);
  EXPECT_EQ(ReplayCameraMode, 3);
}

TEST_F(FlightTest, NoFlightWhileACrashReplayRunsOrTheCarIsHeld) {
  Wheels(false);
  car().Race.CrashReplayTimer = 0.5f;
  // All four wheels are off the ground, so only the running crash timer keeps the flight from
  // starting.
  Step(0.05f, false);
  EXPECT_LT(FlightDetector.AirTimer, 0.0f);
  car().Race.CrashReplayTimer = -1.0f;
  // Two wheels off are enough to start.
  car().Wheels[0].Contact = car().Wheels[1].Contact = 1;
  Step(0.05f, false);
  EXPECT_GE(FlightDetector.AirTimer, 0.0f);
  car().Body.AngularVelocity = Triple(0.0f, 3.0f, 0.0f);
  // 80 steps of 0.05 s are 4 s in the air at 3 rad/s, long enough and with enough rotation and
  // spin to be marked. Only the status flag set below can prevent it.
  for (int i = 0; i < 80; ++i) Step(0.05f, false);
  Wheels(true);
  car().Status |= kCarStatusNoDrive;
  // 1.5 s on the wheels, longer than the second after which a flight is judged.
  for (int i = 0; i < 30; ++i) Step(0.05f, false);
  EXPECT_EQ(InstantReplayDelay, 0.0f) << "a car that may not drive is not judged";
  // The flight is kept open, neither judged nor dropped, while the flag is set.
  EXPECT_GE(FlightDetector.AirTimer, 0.0f);
}

// ------------------------------------------------------------ start arithmetic

TEST_F(InstantReplayTest, StartFrameArithmetic) {
  // The start is frames - rewind, with the rewind limited to 0 up to ring - 1. It is then held
  // between first and frames - 2, and never below 0. For example, 300 - 400 becomes 300 - 249 =
  // 51, and 300 - 1 = 299 is pulled back to 298.
  struct Case {
    int frames, ring, rewind, first, start;
  } cases[] = {
      {300, 250, 100, 51, 200},   // within the ring
      {300, 250, 400, 51, 51},    // more than the ring holds: the ring's length - 1, not before the first frame
      {300, 250, 249, 0, 51},
      {300, 250, 1, 0, 298},      // never past the end time F - 2
      {300, 250, -50, 0, 298},    // a start time in the future rewinds nothing
      {20, 250, 250, 0, 0},
      {300, 250, 100, 250, 250},  // the oldest key block holds the start back
  };
  for (const Case& c : cases)
    EXPECT_EQ(InstantReplayStartFrame(c.frames, c.ring, c.rewind, c.first), c.start)
        << c.frames << " " << c.ring << " " << c.rewind << " " << c.first;
}

// Appends a PYLO block of frame f with n records to the ring.
void AppendBlock(int frame, int records) {
  // A block is a 4-byte header followed by 32 bytes for each record; the records stay zero because
  // only the header matters to these tests.
  std::vector<std::uint8_t> block(4 + 32 * static_cast<std::size_t>(records), 0);
  // The frame number is stored low byte first in two bytes, and the record count follows in a
  // single byte.
  block[0] = static_cast<std::uint8_t>(frame & 0xff);
  block[1] = static_cast<std::uint8_t>(frame >> 8);
  block[2] = static_cast<std::uint8_t>(records);
  AppendPyloRing(static_cast<std::int32_t>(block.size()), block.data());
}

TEST_F(InstantReplayTest, FirstFrameWaitsForTheOldestKeyBlock) {
  // SetUp leaves the ring without bytes, so it needs its full size before blocks can be appended.
  PyloRing.Bytes.assign(kPyloRingBytes, 0);
  EXPECT_EQ(InstantReplayFirstFrame(300, 250), 51) << "an empty ring holds nothing back";
  AppendBlock(100, 3);
  AppendBlock(101, 2);
  AppendBlock(102, 64);
  AppendBlock(103, 1);
  AppendBlock(110, 64);
  // Only a block with 64 records is a key block, so 100 and 101 are passed over and 102 is the
  // first frame from which the loose objects can be rebuilt. It is later than 51, the limit of the
  // frame ring, and so decides.
  EXPECT_EQ(InstantReplayFirstFrame(300, 250), 102);
  // With 400 frames the ring begins at 400 - 250 + 1 = 151, later than key block 102; the later of
  // the two limits holds.
  EXPECT_EQ(InstantReplayFirstFrame(400, 250), 151) << "the ring's own length still counts";
  // A damaged count stops the walk: the start is not held back by garbage.
  PyloRing.Bytes[static_cast<std::size_t>(PyloRing.Oldest) + 2] = 200;
  // A count of 200 is more than the 64 a block can have, so the walk ends at the oldest block and
  // never reaches key block 102. Only the frame ring's limit of 51 is left.
  EXPECT_EQ(InstantReplayFirstFrame(300, 250), 51);
}

TEST_F(InstantReplayTest, StartSetsThePlayerFromTheRings) {
  PyloRing.Bytes.assign(kPyloRingBytes, 0);
  AppendBlock(90, 64);
  // Goes into the temporary directory, which is the current one during the test. Six seconds are
  // 150 frames of 0.04 s, used by the case without a start time of its own.
  std::ofstream("Config.ini") << "[Replay]\r\nRewind=6\r\n";
  struct Case {
    float startTime;  // 0: the configured rewind
    float time, first;
  } cases[] = {{8.0f, (300 - 100) * 0.04f, 90 * 0.04f}, {0.0f, (300 - 150) * 0.04f, 90 * 0.04f}};
  for (const Case& c : cases) {
    // The first case leaves a replay running; this is cleared so that the checks of the second can
    // only be met by its own start.
    ReplayMode = 0;
    ReplayPlayer.Instant = 0;
    ReplayPlayer.InstantFrames = 0;
    InstantReplay.StartTime = c.startTime;
    // This and the lines below plant leftovers of an earlier playback, so the checks show that the
    // start resets them and does not merely find them clean.
    ReplayPlayback.MainFrames[0] = ReplayPlayback.PyloFrames[1] = 7;
    PlaybackSpeed = -5.0f;
    UserChoseCamera = 1;
    ReplayPaused = 1;
    PortControls[2].Changed = 0x10;
    StartInstantReplay(0);
    ASSERT_TRUE(ReplayPlayer.Instant);
    EXPECT_EQ(ReplayMode.load(), 1);
    EXPECT_FLOAT_EQ(PlaybackTime, c.time);
    EXPECT_FLOAT_EQ(ReplayPlayback.StartTime, c.first);
    EXPECT_FLOAT_EQ(ReplayPlayback.EndTime, 298 * 0.04f);
    EXPECT_EQ(ReplayCameraMode, 1) << "the replay button's mode 0 becomes 1";
    EXPECT_EQ(ReplayPlayback.MainFrames[0], -1);
    EXPECT_EQ(ReplayPlayback.PyloFrames[1], -1);
    EXPECT_EQ(ReplayPlayer.InstantFrames, 300) << "the player decodes from the rings as they stood";
    EXPECT_EQ(PlaybackSpeed, 1.0f);
    EXPECT_EQ(UserChoseCamera, 0);
    EXPECT_EQ(ReplayPaused, 0);
    EXPECT_EQ(PortControls[2].Changed, 0u);
    // The start time is used up, so a later start without one falls back to the configured rewind.
    EXPECT_EQ(InstantReplay.StartTime, 0.0f);
    // Key block 90 lies before both starts, frames 200 and 150, so the loose objects can be
    // replayed from the ring.
    EXPECT_EQ(InstantReplay.PyloUsable, 1);
    EXPECT_EQ(InstantReplayDelay, -1.0f);
  }
}

TEST_F(InstantReplayTest, WithoutAKeyBlockTheLooseObjectsStayLive) {
  PyloRing.Bytes.assign(kPyloRingBytes, 0);
  // Three records make no key block, so there is nothing to rebuild the loose objects from. The
  // start is then not held back and the frame ring alone sets the first frame.
  AppendBlock(250, 3);
  StartInstantReplay(2);
  ASSERT_TRUE(ReplayPlayer.Instant);
  EXPECT_EQ(InstantReplay.PyloUsable, 0);
  EXPECT_FLOAT_EQ(ReplayPlayback.StartTime, 51 * 0.04f);
}

TEST_F(InstantReplayTest, TheEndingThenTheReturn) {
  StartInstantReplay(4);
  FadeAlpha = 0x20000000u;  // the closing fade's last frame
  ASSERT_TRUE(ReplayPlayer.Instant);
  // No player runs in this test, so the time is moved to the end by hand, as playback would bring
  // it there, before each call.
  PlaybackTime = ReplayPlayback.EndTime;
  InstantReplayReachedEnd();
  EXPECT_TRUE(ReplayPlayer.Ending);
  EXPECT_EQ(ReplayCameraMode, 0) << "the ending shows the race camera";
  // The first arrival at the end does not stop the replay: it steps back 0.75 s, from 11.92 to
  // 11.17, and plays that stretch as the ending. Only the second arrival returns to the race.
  EXPECT_FLOAT_EQ(PlaybackTime, ReplayPlayback.EndTime - 0.75f);
  EXPECT_EQ(ReplayMode.load(), 1);
  PlaybackTime = ReplayPlayback.EndTime;
  InstantReplayReachedEnd();
  EXPECT_EQ(ReplayMode.load(), 0);
  EXPECT_FALSE(ReplayPlayer.Instant);
  EXPECT_FALSE(ReplayPlayer.Ending);
  EXPECT_EQ(FadeAlpha, 0xff000000u) << "the race's 2D layer is not left faded out";
}

TEST_F(InstantReplayTest, HoldWaitsAtTheEnd) {
  StartInstantReplay(4);
  ReplayPlayer.Hold = 1;
  PlaybackTime = ReplayPlayback.EndTime;
  // While Hold is set, reaching the end changes nothing: the ending does not begin and the replay
  // mode stays on.
  InstantReplayReachedEnd();
  EXPECT_FALSE(ReplayPlayer.Ending);
  EXPECT_EQ(ReplayMode.load(), 1);
}

TEST_F(InstantReplayTest, AShortReplayEndsNoEarlierThanItsStart) {
  // The end is frame 10, at 0.4 s, so stepping back the ending's 0.75 s would give a negative
  // time; it is held at the start time instead.
  ReplayRecorder.Frames = 12;
  StartInstantReplay(4);
  ASSERT_TRUE(ReplayPlayer.Instant);
  PlaybackTime = ReplayPlayback.EndTime;
  InstantReplayReachedEnd();
  EXPECT_FLOAT_EQ(PlaybackTime, ReplayPlayback.StartTime);
}

// Whatever the playback wrote, the race continues from the state it stopped in.
TEST_F(InstantReplayTest, CarsTrailersAndCameraComeBackBitEqual) {
  CarCount = 2;
  // Most values depend on c, so a state restored to the wrong car would show.
  for (int c = 0; c < 2; ++c) {
    CarRecord& car = Cars[c];
    car.Position = Triple(100.5f + c, 2.25f, -7.125f);
    RotationYMatrix3(car.Matrix, 0.3f + c);
    car.Track = TrackPosition{};
    car.Track.PointIndex = 17 + c;
    car.Track.LineDistance = 1234.5f;
    car.Track.LateralOffset = -3.75f;
    car.Status = 0x40010u + c;
    car.Body.Position = Triple(10.05f, 0.225f, -0.7125f);
    car.Body.LinearVelocity = Triple(3.0f, 0.5f, 1.0f);
    car.Body.AngularVelocity = Triple(0.1f, 0.2f, 0.3f);
    for (int w = 0; w < 4; ++w) {
      car.Wheels[w].Position = 0.01f * w;
      car.Wheels[w].SpinAngle = 1.5f + w;
      car.Wheels[w].Contact = 1;
    }
    car.Race.CrashKind = 2;
    car.Race.CrashStrength = 300.0f;
    car.Race.CrashReplayTimer = 2.0f;
  }
  TrailerInstanceCount = 1;
  TrailerInstances[0].Body.Position = Triple(9.0f, 0.5f, -1.0f);
  RotationYMatrix3(TrailerInstances[0].Body.Matrix, 1.1f);
  TrailerInstances[0].Wheels[3].Position = 0.07f;
  TrailerInstances[0].Wheels[3].SpinAngle = 2.5f;
  MainCamera.Position = Triple(1.0f, 2.0f, 3.0f);
  RotationYMatrix3(MainCamera.Orientation, 0.7f);

  // Copies of what the race goes on from.
  struct CarCopy {
    Triple Position;
    Matrix3 Matrix;
    TrackPosition Track;
    std::uint32_t Status;
    RigidBody Body;
    WheelState Wheels[4];
  };
  std::vector<CarCopy> carsBefore;
  for (int c = 0; c < 2; ++c) {
    const CarRecord& car = Cars[c];
    // An array member cannot be initialised from another array, so the wheels start empty and are
    // copied in on the next line.
    carsBefore.push_back({car.Position, car.Matrix, car.Track, car.Status, car.Body, {}});
    std::memcpy(carsBefore.back().Wheels, car.Wheels, sizeof car.Wheels);
  }
  const RigidBody trailerBefore = TrailerInstances[0].Body;
  WheelState trailerWheelsBefore[kMaxTrailerWheels];
  std::memcpy(trailerWheelsBefore, TrailerInstances[0].Wheels, sizeof trailerWheelsBefore);
  const Triple cameraPosition = MainCamera.Position;
  const Matrix3 cameraOrientation = MainCamera.Orientation;

  // The start is what saves the race's state, so the values above must be in place before it, and
  // the overwriting below must come after it.
  StartInstantReplay(3);
  ASSERT_TRUE(ReplayPlayer.Instant);
  // What the playback does to them.
  for (int c = 0; c < 2; ++c) {
    CarRecord& car = Cars[c];
    car.Position = Triple(-1.0f, -2.0f, -3.0f);
    car.Matrix = Matrix3::Identity();
    car.Track.PointIndex = 3;
    car.Track.LineDistance = 9.0f;
    car.Status = 0xF;
    car.Body.Position = Triple();
    car.Body.LinearVelocity = Triple();
    for (WheelState& w : car.Wheels) w.SpinAngle = w.Position = 0.0f;
  }
  TrailerInstances[0].Body.Position = Triple(5.0f, 5.0f, 5.0f);
  TrailerInstances[0].Body.Matrix = Matrix3::Identity();
  TrailerInstances[0].Wheels[3].SpinAngle = 0.0f;
  MainCamera.Position = Triple(50.0f, 60.0f, 70.0f);
  MainCamera.Orientation = Matrix3::Identity();

  // Called directly, this returns to the race at once, without the ending that reaching the end
  // time would play first.
  EndInstantReplay();
  ASSERT_FALSE(ReplayPlayer.Instant);
  for (int c = 0; c < 2; ++c) {
    const CarRecord& car = Cars[c];
    const CarCopy& was = carsBefore[static_cast<std::size_t>(c)];
    // Bits are compared rather than values, so even a rounding difference or a changed sign of
    // zero fails.
    EXPECT_EQ(std::memcmp(&car.Position, &was.Position, sizeof car.Position), 0) << c;
    EXPECT_EQ(std::memcmp(&car.Matrix, &was.Matrix, sizeof car.Matrix), 0) << c;
    EXPECT_TRUE(SameTrackPosition(car.Track, was.Track)) << c;
    EXPECT_EQ(car.Status, was.Status) << c;
    EXPECT_EQ(std::memcmp(&car.Body.Position, &was.Body.Position, sizeof car.Body.Position), 0) << c;
    EXPECT_EQ(std::memcmp(&car.Body.LinearVelocity, &was.Body.LinearVelocity, sizeof(Triple)), 0) << c;
    for (int w = 0; w < 4; ++w) {
      EXPECT_EQ(car.Wheels[w].SpinAngle, was.Wheels[w].SpinAngle) << c << " wheel " << w;
      EXPECT_EQ(car.Wheels[w].Position, was.Wheels[w].Position) << c << " wheel " << w;
    }
    EXPECT_EQ(car.Race.CrashReplayTimer, -1.0f) << "the crash that was replayed is not replayed again";
    // The crash fields are the exception to the restore: they held 300 and 2.0 before the start
    // and must come back cleared, not as they were.
    EXPECT_EQ(car.Race.CrashStrength, 0.0f);
  }
  EXPECT_EQ(std::memcmp(&TrailerInstances[0].Body.Position, &trailerBefore.Position, sizeof(Triple)), 0);
  EXPECT_EQ(std::memcmp(&TrailerInstances[0].Body.Matrix, &trailerBefore.Matrix, sizeof(Matrix3)), 0);
  // Covers the wheels that were never touched as well, so a restore that spills into a
  // neighbouring wheel is caught too.
  for (int w = 0; w < kMaxTrailerWheels; ++w)
    EXPECT_TRUE(SameWheel(TrailerInstances[0].Wheels[w], trailerWheelsBefore[w])) << "trailer wheel " << w;
  EXPECT_EQ(std::memcmp(&MainCamera.Position, &cameraPosition, sizeof(Triple)), 0);
  EXPECT_EQ(std::memcmp(&MainCamera.Orientation, &cameraOrientation, sizeof(Matrix3)), 0);
}

}  // namespace
