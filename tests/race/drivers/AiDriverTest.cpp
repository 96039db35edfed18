// The computer driver, its controls and the car resets on a straight
// synthetic track of 200 points with fake cars.
#include "physics/Explosions.h"
#include "physics/WaterBodies.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/drivers/AiControl.h"
#include "race/drivers/AiDriver.h"
#include "race/drivers/CarResets.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "sound/SoundSys.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/WheelMounts.h"
#include "world/Traffic.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kSpacing = 40.0f;  // units between points

// 200 points along +z, 10 m apart, road +-10 m, ideal line on the centre.
void InstallStraight(int points = 200, bool closed = false, float radius = 0.0f) {
  Tracks = TrackState{};
  std::vector<TrackPoint> pts(static_cast<std::size_t>(points) + 1);
  for (int i = 0; i <= points; ++i) {
    TrackPoint& p = pts[static_cast<std::size_t>(i)];
    p.Position = Triple(0, 0, i * kSpacing);
    p.LineDistance = p.RoadDistance = i * kSpacing;
    p.LeftLimit = -1000;
    p.RightLimit = 1000;
    p.CurveRadius = p.StoredRadius = radius;
    p.Bounded = 1;
  }
  Tracks.Closed = closed;
  Tracks.PointCount = points;
  Tracks.Points = std::move(pts);
  Tracks.LineLength = Tracks.RoadLength = points * kSpacing;
}

// A fake car on the track: 4.4 m long, 1.8 m wide, 1000 kg, grip 1.
void MakeCar(int index, float z, float lateral = 0.0f, float speed = 0.0f) {
  CarRecord& car = Cars[index];
  car = CarRecord{};
  car.Body.Owner = &car;
  car.CarIndex = index;
  car.Position = Triple(lateral, 0, z);
  car.Velocity = Triple(0, 0, speed);
  car.Speed = speed;
  car.Mass = 1000.0f;
  car.Grip = 1.0f;
  car.Drag = 0.3f;
  car.MaxRpm = 7000.0f;
  car.TopSpeed = 60.0f;
  car.GearCount = 5;
  car.FrontMount = Triple(8, 0, 13);
  car.RearMount = Triple(8, 0, -13);
  car.BoxPoints[8] = Triple(-9, 0, -22);
  car.BoxPoints[9] = Triple(9, 12, 22);
  const float xs[4] = {9, 9, -9, -9}, zs[4] = {22, -22, -22, 22};
  for (int i = 0; i < 4; ++i) {
    car.BoxPoints[i] = Triple(xs[i], 0, zs[i]);
    car.BoxPoints[4 + i] = Triple(xs[i], 12, zs[i]);
  }
  for (WheelState& w : car.Wheels) w.SuspensionForceSmoothed = 2452.5f;  // 9.81 m/s^2 over four wheels
  car.Status = 0xFu | kCarStatusSiren;
  car.Ai.Skill = car.Ai.BaseSkill = 1.0f;
  car.Track.PointIndex = 0;
  TrackQuery(car.Track, car.Position.x, car.Position.y, car.Position.z);
  UpdateCarFootprint(car);
}

class AiDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallStraight();
    RaceFrameTime = 0.05f;
    RaceSetup = RaceSetupRecord{};
    RaceType = 1;
    PlayerCarIndex = 0;
    CarCount = 0;
    FoxHuntDecided = 0;
    ResetDelay = 2.0f;
    TestTrackFlags[0] = TestTrackFlags[1] = 0;
    TrackWallsOption = 1;
    SpeechGap = 0;
  }
  void TearDown() override {
    Tracks = TrackState{};
    CarCount = 0;
  }
};

TEST_F(AiDriverTest, HeldCarRevsBetween1500AndTheLimitWithFullBrake) {
  SetGameRandomState(12345);
  MakeCar(0, 400);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.Status |= kCarStatusHeld;
  car.Rpm = 1000.0f;
  float lowest = 1e9f, highest = 0;
  int rises = 0, falls = 0;
  for (int frame = 0; frame < 2000; ++frame) {
    DriveAiCar(car);
    ASSERT_EQ(car.Brake, 1.0f);
    lowest = std::min(lowest, car.Ai.RevTarget);
    highest = std::max(highest, car.Ai.RevTarget);
    // The engine follows the throttle at 4000 rpm/s.
    const float before = car.Rpm;
    car.Rpm = std::clamp(car.Rpm + (car.Throttle > 0 ? 200.0f : -200.0f), 800.0f, car.MaxRpm);
    if (car.Rpm > before) ++rises;
    if (car.Rpm < before) ++falls;
  }
  EXPECT_GE(lowest, 1500.0f);
  EXPECT_LT(highest, 6000.0f);
  EXPECT_GT(highest, 4000.0f);  // it does rev up
  EXPECT_GT(rises, 100);
  EXPECT_GT(falls, 100);
}

// The stuck check: standing still on the road 2 s, moving without progress
// 5 s, pinned off the road against something 1 s.
TEST_F(AiDriverTest, StuckTimerTimeline) {
  struct Case {
    float speed, lateral, contact, seconds;
  } cases[] = {{0.0f, 0.0f, 0.0f, 2.0f}, {5.0f, 0.0f, 0.0f, 5.0f}, {5.0f, 160.0f, 2.0f, 1.0f}, {0.0f, -160.0f, 0.0f, 2.0f}};
  for (const Case& c : cases) {
    MakeCar(0, 400, c.lateral, c.speed);
    CarRecord& car = Cars[0];
    car.Crash.ContactTimer = c.contact;
    car.Ai.StuckReference = car.Track.RoadDistance;
    int frames = 0;
    while (!UpdateStuckTimer(car) && frames < 1000) ++frames;
    EXPECT_NEAR((frames + 1) * RaceFrameTime, c.seconds, 0.051f) << c.speed << " " << c.lateral;
    EXPECT_EQ(car.Ai.AirTime, 20.0f);
  }
  // Progress of more than 10 m restarts the timer.
  MakeCar(0, 400, 0, 5);
  Cars[0].Ai.StuckTimer = 3.0f;
  Cars[0].Ai.StuckReference = Cars[0].Track.RoadDistance - 101.0f;
  EXPECT_FALSE(UpdateStuckTimer(Cars[0]));
  EXPECT_EQ(Cars[0].Ai.StuckTimer, 0.0f);
}

TEST_F(AiDriverTest, NegativeContactTimesSortAfterLongOnes) {
  SortPair items[3];
  const float times[3] = {25.0f, -1.0f, 15.0f};
  for (int i = 0; i < 3; ++i) {
    items[i].IntKey = AiSortKey(times[i]);
    items[i].Value = i;
  }
  HeapSortIntPairs(items, 3);
  EXPECT_EQ(items[0].Value, 2);
  EXPECT_EQ(items[1].Value, 1);
  EXPECT_EQ(items[2].Value, 0);
  EXPECT_FLOAT_EQ(AiContactTime(10.0f, -5.0f, true), 2.0f);
  EXPECT_FLOAT_EQ(AiContactTime(10.0f, 0.0f, true), 100.0f);
  EXPECT_FLOAT_EQ(AiContactTime(10.0f, 5.0f, true), -2.0f);
}

TEST_F(AiDriverTest, GapSweepFindsTheFreeStretches) {
  // Road -5..5, a blocker -1..1 and one 3..4.
  SortPair ends[6];
  const float at[6] = {-5, 5, -1, 1, 3, 4};
  const int dir[6] = {-1, 1, 1, -1, 1, -1};
  for (int i = 0; i < 6; ++i) {
    ends[i].FloatKey = at[i];
    ends[i].Value = dir[i];
  }
  AiGap gaps[12];
  const int n = SweepAiGaps(ends, 6, gaps, 12);
  ASSERT_EQ(n, 3);
  EXPECT_FLOAT_EQ(gaps[0].Start, -5);
  EXPECT_FLOAT_EQ(gaps[0].End, -1);
  EXPECT_FLOAT_EQ(gaps[1].Start, 1);
  EXPECT_FLOAT_EQ(gaps[1].End, 3);
  EXPECT_FLOAT_EQ(gaps[2].Start, 4);
  EXPECT_FLOAT_EQ(gaps[2].End, 5);
  // Overlapping blockers leave no gap between them; a cap of 1 is kept.
  const float at2[6] = {-5, 5, -2, 1, 0, 3};
  for (int i = 0; i < 6; ++i) {
    ends[i].FloatKey = at2[i];
    ends[i].Value = dir[i];
  }
  EXPECT_EQ(SweepAiGaps(ends, 6, gaps, 12), 2);
  EXPECT_FLOAT_EQ(gaps[1].Start, 3);
  for (int i = 0; i < 6; ++i) ends[i].FloatKey = at[i], ends[i].Value = dir[i];
  EXPECT_EQ(SweepAiGaps(ends, 6, gaps, 1), 1);
}

TEST_F(AiDriverTest, GapCostPrefersTheWiderAndTakesTheFirstOnATie) {
  AiGapChoice c;
  c.Own = 0.0f;
  c.EntryOffset = 0.0f;
  c.EntryTime = 5.0f;
  // Two equal gaps either side of a blocker on the line: the left one wins.
  const AiGap twins[2] = {{-5, -1, 4}, {1, 5, 4}};
  EXPECT_EQ(ChooseAiGap(twins, 2, c), 0);
  // A wider one on the right wins.
  const AiGap wider[2] = {{-5, -1, 4}, {1, 7, 6}};
  EXPECT_EQ(ChooseAiGap(wider, 2, c), 1);
  // The far side of the entry is not eligible below 1 s to contact.
  c.Own = -3.0f;
  c.EntryTime = 0.5f;
  EXPECT_EQ(ChooseAiGap(wider, 2, c), 0);
  // Traffic moving toward the gap's centre makes it expensive.
  c.Own = 0.0f;
  c.EntryTime = 5.0f;
  c.EntryIsTraffic = true;
  c.ExpectedSide = 1;
  EXPECT_EQ(ChooseAiGap(wider, 2, c), 0);
}

TEST_F(AiDriverTest, SqueezeCapIsThreeQuartersButAtLeastFour) {
  EXPECT_FLOAT_EQ(SqueezeSpeedCap(40.0f, 0.0f), 4.0f);
  EXPECT_FLOAT_EQ(SqueezeSpeedCap(40.0f, 10.0f), 10.0f);
  EXPECT_FLOAT_EQ(SqueezeSpeedCap(8.0f, 10.0f), 6.0f);
  EXPECT_FLOAT_EQ(SqueezeSpeedCap(1000.0f, 0.5f), 4.0f);
}

TEST_F(AiDriverTest, FinishedCarsStopInLine) {
  EXPECT_FLOAT_EQ(FinishedStopDistance(false, 1, 3, 8000.0f), 8000.0f - 210.0f);
  EXPECT_FLOAT_EQ(FinishedStopDistance(true, 1, 1, 8000.0f), 4950.0f);
  EXPECT_FLOAT_EQ(FinishedStopDistance(true, 8, 2, 8000.0f), 1030.0f);
  // A finished car in third place slows to a stop at -25 units.
  MakeCar(0, 7760, 0, 15);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.Status |= kCarStatusNoDrive;
  car.Ai.Place = 3;
  DriveAiCar(car);
  EXPECT_FLOAT_EQ(car.Ai.LateralTarget, -25.0f);
  EXPECT_FLOAT_EQ(car.Ai.StopDistance, 8000.0f - 210.0f);
  EXPECT_GT(car.Ai.BrakeDemand, 0.0f);
  car.Ai.Place = 2;
  DriveAiCar(car);
  EXPECT_FLOAT_EQ(car.Ai.LateralTarget, 25.0f);
}

TEST_F(AiDriverTest, CurveRadiusBlend) {
  struct Case {
    float r0, r1, f, expected;
  } cases[] = {{0, 0, 0.5f, 0}, {100, 0, 0.0f, 100}, {100, 0, 0.5f, 200}, {0, -50, 0.5f, -100},
               {100, -100, 0.5f, 0}, {100, 100, 0.3f, 100}, {1, 0, 0.99999f, 10000}};
  for (const Case& c : cases) EXPECT_NEAR(BlendCurveRadius(c.r0, c.r1, c.f), c.expected, 0.01f) << c.r0 << " " << c.r1;
}

TEST_F(AiDriverTest, PlannerOnAStraightNeverBrakes) {
  MakeCar(0, 400, 0, 40);
  const float ratio = PlanTrackAhead(Cars[0], false);
  EXPECT_LT(ratio, 0.1f);
  EXPECT_EQ(Cars[0].Ai.BrakeDemand, 0.0f);
  EXPECT_EQ(Cars[0].Ai.CornerLimit, 1000.0f);
  EXPECT_GT(Cars[0].Ai.LookAheadPoints, 5);
}

TEST_F(AiDriverTest, PlannerBrakesFullyBeforeAnOpenEnd) {
  MakeCar(0, 199 * kSpacing - 100, 0, 40);
  PlanTrackAhead(Cars[0], false);
  EXPECT_EQ(Cars[0].Ai.BrakeDemand, 1.0f);
  EXPECT_EQ(Cars[0].Ai.CornerLimit, 0.0f);
}

TEST_F(AiDriverTest, PlannerBrakesForABendAndASpeedWordKeepsItsMinimum) {
  for (int i = 20; i < 40; ++i) Tracks.Points[static_cast<std::size_t>(i)].CurveRadius = 20.0f;
  MakeCar(0, 400, 0, 30);
  PlanTrackAhead(Cars[0], false);
  EXPECT_GT(Cars[0].Ai.BrakeDemand, 0.1f);
  EXPECT_LT(Cars[0].Ai.CornerLimit, 16.0f);
  for (int i = 20; i < 40; ++i) Tracks.Points[static_cast<std::size_t>(i)].SpeedWord = 20 << 8;
  Cars[0].Ai.Hesitation = 3.0f;
  PlanTrackAhead(Cars[0], false);
  EXPECT_GE(Cars[0].Ai.CornerLimit, 20.0f);
  EXPECT_EQ(Cars[0].Ai.Hesitation, 0.0f);
  // A low byte caps it.
  for (int i = 20; i < 40; ++i) Tracks.Points[static_cast<std::size_t>(i)].SpeedWord = 10;
  Tracks.Points[10].SpeedWord = 10;
  PlanTrackAhead(Cars[0], false);
  EXPECT_LE(Cars[0].Ai.CornerLimit, 10.0f);
}

TEST_F(AiDriverTest, PlannerEndsWithinOneLapWithoutDrag) {
  InstallStraight(200, true);
  MakeCar(0, 400, 0, 80);
  Cars[0].Drag = 0.0f;
  Cars[0].Grip = 0.0f;  // no braking grip either: the speed never falls
  PlanTrackAhead(Cars[0], false);
  EXPECT_LE(Cars[0].Ai.LookAheadPoints, 200);
  EXPECT_GE(Cars[0].Ai.LookAheadPoints, 199);
}

TEST_F(AiDriverTest, ThrottleRampAndBrakeHysteresis) {
  struct Ramp {
    float kmhOver, throttle;
  } ramps[] = {{-6, 1}, {-5, 1}, {-4.5f, 1.0f - 0.5f / 6.0f}, {-2, 0.5f}, {1, 0}, {2, 0}};
  for (const Ramp& r : ramps) EXPECT_NEAR(ThrottleRamp(20.0f + r.kmhOver / 3.6f, 20.0f, true), r.throttle, 1e-4f) << r.kmhOver;
  EXPECT_EQ(ThrottleRamp(10.0f, 20.0f, false), 0.0f);
  struct Hyst {
    float previous, demand, brake;
  } hyst[] = {{0, 0.5f, 0}, {0, 0.99f, 0.99f}, {0.3f, 0.5f, 0.5f}, {0.3f, 0.2f, 0}, {0.25f, 0.9f, 0}};
  for (const Hyst& h : hyst) EXPECT_FLOAT_EQ(BrakeHysteresis(h.previous, h.demand), h.brake);
}

TEST_F(AiDriverTest, HesitationIsLimitedBySkill) {
  MakeCar(0, 400, 0, 10);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.Ai.Skill = 0.6f;
  car.Ai.SpeedCap = 10.0f;  // at the target: part throttle, the hesitation grows
  for (int i = 0; i < 400; ++i) ControlAiPedals(car);
  EXPECT_NEAR(car.Ai.Hesitation, 10.0f, 1e-3f);
  car.Ai.Skill = 1.0f;
  car.Ai.Hesitation = 0;
  car.Ai.SpeedCap = 50.0f;
  ControlAiPedals(car);
  EXPECT_EQ(car.Throttle, 1.0f);
  EXPECT_EQ(car.Ai.Hesitation, 0.0f);
}

TEST_F(AiDriverTest, FacingBackwardsSteersFullLock) {
  MakeCar(0, 400, 0, 5);
  CarRecord& car = Cars[0];
  Matrix3 back;
  back.SetColumn(0, Triple(-1, 0, 0));
  back.SetColumn(2, Triple(0, 0, -1));
  car.Matrix = back;
  car.Velocity = Triple();
  car.Speed = 0;
  SteerAiCar(car, false);
  EXPECT_FLOAT_EQ(std::fabs(car.SteeringTarget), 0.6f);
  // Facing slightly left of backwards the lock is to the other side.
  Matrix3 turned;
  turned.SetColumn(0, Triple(-0.995f, 0, 0.0998f));
  turned.SetColumn(2, Triple(-0.0998f, 0, -0.995f));
  car.Matrix = turned;
  SteerAiCar(car, false);
  EXPECT_FLOAT_EQ(car.SteeringTarget, 0.6f);
}

TEST_F(AiDriverTest, BoostStartsStopsAndCoolsDown) {
  SetGameRandomState(777);
  RaceSetup.BoostEnabled = 1;
  MakeCar(0, 400, 0, 30);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.BoostReserve = 1.0f;
  car.Gear = 3;
  car.Throttle = 1.0f;
  car.Ai.BoostAllowed = 1;
  car.Ai.BoostStartDelay = 0.3f;
  car.Ai.Place = 1;
  int frames = 0;
  while (!car.Ai.BoostOn && frames < 100) {
    car.Ai.BoostAllowed = 1;
    UpdateAiBoost(car);
    ++frames;
  }
  EXPECT_NEAR(frames, 6, 1);  // 0.3 s start delay
  EXPECT_EQ(car.Ai.BoostUses, 1);
  EXPECT_EQ(car.BoostLatch, 1);
  EXPECT_GE(car.Ai.BoostTime, 2.0f - 0.05f);
  // Letting off the throttle: it holds 1 s (skill 1), then ends with a cooldown.
  car.Throttle = 0.5f;
  int held = 0;
  while (car.Ai.BoostOn && held < 200) {
    UpdateAiBoost(car);
    ++held;
  }
  EXPECT_NEAR(held * RaceFrameTime, 1.0f, 0.051f);
  EXPECT_GE(car.Ai.BoostCooldown, 0.95f);  // 1 car in the race, place 1: 0 + 1 s and up to 2 s more
  EXPECT_LE(car.Ai.BoostCooldown, 3.0f);
  // No reserve: nothing.
  car.BoostReserve = 0;
  UpdateAiBoost(car);
  EXPECT_EQ(car.Ai.BoostOn, 0);
  EXPECT_EQ(car.Ai.BoostCooldown, 0.0f);
}

TEST_F(AiDriverTest, NearestTrackPoint) {
  EXPECT_EQ(NearestTrackPoint(0, 0, 41), 1);
  EXPECT_EQ(NearestTrackPoint(0, 0, 60), 1);  // a tie between 1 and 2 gives the first
  EXPECT_EQ(NearestTrackPoint(5, 0, 7990), 199);
  Tracks = TrackState{};
  EXPECT_EQ(NearestTrackPoint(0, 0, 0), -1);
}

// A car 200 units beyond the upper limit drifting away: 2 s off-road timer,
// then the 3 s countdown to 0.75 s, then it stands two points ahead.
TEST_F(AiDriverTest, OffRoadTimeline) {
  MakeCar(0, 10 * kSpacing + 5, 300, 0);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.Status &= ~kCarStatusSiren;
  car.Velocity = Triple(1, 0, 0);
  int frames = 0;
  while (car.Resets.Countdown <= 0.0f && frames < 200) {
    UpdateCarResets();
    ++frames;
  }
  EXPECT_NEAR(frames * RaceFrameTime, 2.05f, 0.051f);
  EXPECT_FLOAT_EQ(car.Resets.Countdown, 3.0f - RaceFrameTime);  // set and counted in the same step
  EXPECT_EQ(car.Resets.Pending, 1);
  int placed = 0;
  while (!car.Resets.Done && placed < 200) {
    UpdateCarResets();
    ++placed;
  }
  EXPECT_NEAR(placed * RaceFrameTime, 2.25f, 0.051f);
  EXPECT_EQ(car.Track.PointIndex, 12);
  EXPECT_FLOAT_EQ(car.Position.x, 0.0f);
  EXPECT_FLOAT_EQ(car.Position.z, 12 * kSpacing);
  EXPECT_EQ(car.Resets.Pending, 0);
  // An odd point two ahead rounds down.
  MakeCar(0, 11 * kSpacing + 5, 300, 0);
  car.Status &= ~kCarStatusSiren;
  car.Velocity = Triple(1, 0, 0);
  for (int i = 0; i < 200 && !car.Resets.Done; ++i) UpdateCarResets();
  EXPECT_EQ(car.Track.PointIndex, 12);
  // A car coming back is left alone.
  MakeCar(0, 10 * kSpacing + 5, 300, 0);
  car.Velocity = Triple(-1, 0, 0);
  for (int i = 0; i < 200; ++i) UpdateCarResets();
  EXPECT_EQ(car.Resets.Pending, 0);
}

// A launch box's 2 s timer: the car reaches the target once, 1 s later.
TEST_F(AiDriverTest, LaunchReachesItsTargetOnce) {
  MakeCar(0, 400);
  CarCount = 1;
  CarRecord& car = Cars[0];
  RaceFrameTime = 0.0625f;  // exact in binary
  car.Resets.LaunchTimer = 2.0f;
  car.Resets.LaunchTarget = Triple(0, 0, 3000);
  PositionJump = 0;
  int placed = 0, frame = 0, at = -1;
  for (; frame < 80; ++frame) {
    const float before = car.Position.z;
    UpdateTimedCarResets();
    if (car.Position.z != before) {
      ++placed;
      at = frame + 1;
      car.Position.z = 500;  // driven away again
    }
  }
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(at, 16);  // 1 s
  EXPECT_EQ(PositionJump, 1);
  EXPECT_EQ(car.Resets.LaunchDone, 0);  // the timer has run out: ready for the next launch
}

// A reset point left by a trigger box wins over the track; the car gets the
// reset point's track point, and its stuck check restarts there.
TEST_F(AiDriverTest, ResetPointPlacesTheCar) {
  // The track turns back at point 100 and runs beside its first half, 60 m
  // across: the car's own track point lies beside the reset point.
  for (int i = 100; i <= 200; ++i) {
    TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
    p.Position = Triple(600, 0, (200 - i) * kSpacing);
    p.Orientation.SetColumn(0, Triple(-1, 0, 0));
    p.Orientation.SetColumn(2, Triple(0, 0, -1));
  }
  MakeCar(0, 10 * kSpacing, 0, 0);
  Cars[0].Position = Triple(900, 0, 50 * kSpacing + 5);  // beside point 150, off the road
  Cars[0].Track.PointIndex = 150;
  TrackQuery(Cars[0].Track, Cars[0].Position.x, Cars[0].Position.y, Cars[0].Position.z);
  ASSERT_EQ(Cars[0].Track.PointIndex, 149);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.Velocity = Triple(1, 0, 0);
  car.Resets.ResetPoint.Set = 1;
  car.Resets.ResetPoint.Values[0] = 20.0f;
  car.Resets.ResetPoint.Values[2] = 2000.0f;  // point 50
  // Stuck for a while, measured from where the car went off.
  car.Ai.StuckTimer = 9.0f;
  car.Ai.StuckReference = car.Track.RoadDistance;
  for (int i = 0; i < 200 && !car.Resets.Done; ++i) UpdateCarResets();
  EXPECT_FLOAT_EQ(car.Position.z, 2000.0f);
  EXPECT_FLOAT_EQ(car.Position.x, 20.0f);
  EXPECT_EQ(car.Track.PointIndex, 50);
  EXPECT_EQ(car.Ai.StuckTimer, 0.0f);
  EXPECT_FLOAT_EQ(car.Ai.StuckReference, car.Track.RoadDistance);
  // Standing where it was put, it counts again from zero: 2 s to the next reset.
  int frames = 0;
  while (!UpdateStuckTimer(car) && frames < 1000) ++frames;
  EXPECT_NEAR((frames + 1) * RaceFrameTime, 2.0f, 0.051f);
}

// A reset never puts a car onto another: the spot moves across by 30 units,
// toward the centre line first, then ahead by 60.
TEST_F(AiDriverTest, ResetAvoidsTheCarsOnItsSpot) {
  struct Case {
    std::vector<Triple> others;  // lateral, 0, z
    float x, z;                  // where the car is put
  } cases[] = {
      {{}, 0, 12 * kSpacing},
      {{Triple(0, 0, 12 * kSpacing + 40)}, 30, 12 * kSpacing},
      {{Triple(0, 0, 12 * kSpacing), Triple(35, 0, 12 * kSpacing)}, -30, 12 * kSpacing},
      {{Triple(5, 0, 12 * kSpacing), Triple(30, 0, 12 * kSpacing - 30), Triple(-30, 0, 12 * kSpacing)}, 0,
       12 * kSpacing + 60},
      {{Triple(50, 0, 12 * kSpacing), Triple(0, 0, 12 * kSpacing + 60)}, 0, 12 * kSpacing},  // beside and ahead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.others.size());
    MakeCar(0, 10 * kSpacing + 5, 300, 0);
    Cars[0].Velocity = Triple(1, 0, 0);
    int count = 1;
    for (const Triple& o : c.others) MakeCar(count++, o.z, o.x, 0);
    CarCount = count;
    for (int i = 0; i < 200 && !Cars[0].Resets.Done; ++i) UpdateCarResets();
    ASSERT_TRUE(Cars[0].Resets.Done);
    EXPECT_FLOAT_EQ(Cars[0].Position.x, c.x);
    EXPECT_FLOAT_EQ(Cars[0].Position.z, c.z);
  }
  // An eliminated car on the spot does not count.
  MakeCar(0, 10 * kSpacing + 5, 300, 0);
  Cars[0].Velocity = Triple(1, 0, 0);
  MakeCar(1, 12 * kSpacing, 0, 0);
  Cars[1].Ai.Eliminated = 1;
  CarCount = 2;
  for (int i = 0; i < 200 && !Cars[0].Resets.Done; ++i) UpdateCarResets();
  EXPECT_FLOAT_EQ(Cars[0].Position.x, 0.0f);
}

// Above 20 m/s the driver eases off the brake while an axle locks (its wheels
// on the ground, weighed by their loads, turning at under 80 % of the
// ground's speed) and comes back on at 2 per second, never below 0.4; it
// lifts by half while a driven wheel spins. The few per cent of slip at which
// a tyre brakes best (where the skid state already reads "slower than the
// ground") and a light inner wheel locked in a bend are no lock: easing off
// on them held the brake at a fifth through whole braking zones.
TEST_F(AiDriverTest, LockedWheelsEaseTheBrakeAndSpinningOnesTheThrottle) {
  MakeCar(0, 400, 0, 30);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.TyreRadius[0] = car.TyreRadius[1] = 3.0f;  // 0.3 m
  // Each wheel's rim at `rolling` times the ground's 30 m/s under it.
  auto wheels = [&](float front, float rear) {
    for (int i = 0; i < 4; ++i) {
      car.Drive.LongitudinalSpeed[i] = 30.0f;
      car.Wheels[i].SpinRate = (i < 2 ? front : rear) * 30.0f / 0.3f;
    }
  };
  auto brakeHard = [&] {
    car.Ai.BrakeDemand = 1.0f;
    car.Ai.CornerLimit = 0.0f;
    ControlAiPedals(car);
  };
  wheels(1.0f, 1.0f);
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f);
  // Braking at its best: 4 % of slip, the skid state reading slower than the ground.
  wheels(0.96f, 0.96f);
  for (std::uint8_t& k : car.Drive.SkidState) k = 2;
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f);
  wheels(0.0f, 1.0f);
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f * 0.7f);
  for (int i = 0; i < 20; ++i) brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f * 0.4f);
  // Locked wheels in the air do not count.
  car.Status &= ~0xFu;
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f * 0.5f);
  car.Status |= 0xFu;
  wheels(1.0f, 1.0f);
  for (int i = 0; i < 7; ++i) brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f);
  // A locked rear axle counts as well.
  wheels(1.0f, 0.5f);
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f * 0.7f);
  wheels(1.0f, 1.0f);
  for (int i = 0; i < 7; ++i) brakeHard();
  // The inner front wheel of a bend, carrying a ninth of the axle's load,
  // locked while the loaded outer one rolls: no lock of the axle.
  wheels(1.0f, 1.0f);
  car.Wheels[0].SpinRate = 0.0f;
  car.Wheels[0].SuspensionForceSmoothed = 500.0f;
  car.Wheels[1].SuspensionForceSmoothed = 4000.0f;
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f);
  car.Wheels[0].SuspensionForceSmoothed = car.Wheels[1].SuspensionForceSmoothed = 2452.5f;
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f * 0.7f) << "two loaded wheels, one locked";
  for (int i = 0; i < 20; ++i) brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f * 0.4f);
  wheels(1.0f, 1.0f);
  for (int i = 0; i < 7; ++i) brakeHard();
  // At 20 m/s or less, and once finished, locked wheels keep the brake.
  wheels(0.0f, 0.0f);
  car.Speed = 20.0f;
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f);
  car.Speed = 30.0f;
  car.Status |= kCarStatusNoDrive;
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f);
  car.Status &= ~kCarStatusNoDrive;
  brakeHard();
  EXPECT_FLOAT_EQ(car.Brake, 0.95f * 0.7f);

  struct Spin {
    int wheel;
    float drive;
    float throttle;
  } spins[] = {{-1, 0.0f, 1.0f}, {2, 300.0f, 0.5f}, {0, -300.0f, 0.5f}, {1, 0.0f, 1.0f}};
  for (const Spin& sp : spins) {
    MakeCar(0, 400, 0, 10);
    car.Ai.SpeedCap = 50.0f;
    if (sp.wheel >= 0) {
      car.Drive.SkidState[sp.wheel] = 1;
      car.Wheels[sp.wheel].DriveTorque = sp.drive;
    }
    ControlAiPedals(car);
    EXPECT_FLOAT_EQ(car.Throttle, sp.throttle) << sp.wheel;
    EXPECT_EQ(car.Brake, 0.0f);
  }
}

// A counter-steer cuts the computer driver's throttle, except on a course
// track (the set-up's course flag, which the race start copies), where wall
// contacts cost nothing.
TEST_F(AiDriverTest, CounterSteerCutOnlyOffCourseTracks) {
  for (std::uint8_t course : {0, 1}) {
    RaceRules.NoWallPenalty = course;
    MakeCar(0, 400, 0, 10);
    CarCount = 1;
    CarRecord& car = Cars[0];
    ASSERT_TRUE(IsComputerDriven(car));
    car.Ai.SpeedCap = 50.0f;
    car.Ai.ThrottleCut = 0.5f;
    ControlAiPedals(car);
    EXPECT_FLOAT_EQ(car.Throttle, course ? 1.0f : 0.75f) << "course " << int(course);
    EXPECT_FLOAT_EQ(car.Ai.ThrottleCut, course ? 0.0f : 0.5f - RaceFrameTime) << "course " << int(course);
  }
  RaceRules.NoWallPenalty = 0;
}

TEST_F(AiDriverTest, RaceType17DestroysThePlayerCarInstead) {
  InitExplosionEffects();
  RaceType = 17;
  MakeCar(0, 10 * kSpacing, 300, 0);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.Velocity = Triple(1, 0, 0);
  int frames = 0;
  while (car.Resets.DestructionStage == 0 && frames < 400) {
    UpdateCarResets();
    ++frames;
  }
  // 2 s off-road timer, then 8 s into the 12 s countdown.
  EXPECT_NEAR(frames * RaceFrameTime, 2.05f + 8.0f, 0.051f);
  EXPECT_NE(car.Status & kCarStatusOutOfRace, 0u);
  EXPECT_FALSE(car.Resets.Done);
  RaceType = 1;
}

// Walls: which cars get no push.
TEST_F(AiDriverTest, TrackWallSkipsAndPush) {
  struct Case {
    float speed, lateral, height, steer;
    bool turnedAway;
    bool pushed;
  } cases[] = {
      // The road ends at 100 units, the wall at 112.5; the car is 9 units wide each side.
      {7.0f, 113.0f, 0.0f, 0.0f, false, false},   // too slow
      {10.0f, 113.0f, 0.0f, 0.0f, false, true},   // into the upper wall
      {10.0f, 113.0f, 25.0f, 0.0f, false, false}, // in the air
      {10.0f, 107.0f, 0.0f, 0.0f, false, false},  // not 5 units in
      {10.0f, 113.0f, 0.0f, -0.5f, true, false},  // heading and steering away
      {10.0f, 113.0f, 0.0f, 0.5f, true, true},    // heading away, steering back in
  };
  for (const Case& c : cases) {
    MakeCar(0, 400, c.lateral, c.speed);
    CarRecord& car = Cars[0];
    car.Status &= ~kCarStatusSiren;
    car.Position.y = c.height;
    if (c.turnedAway) {
      // Turned back toward the road (forward has -x), steering right.
      Matrix3 m;
      m.SetColumn(0, Triple(0.8f, 0, 0.6f));
      m.SetColumn(2, Triple(-0.6f, 0, 0.8f));
      car.Matrix = m;
    }
    car.SteeringTarget = c.steer;
    SyncCarBody(car.Body);
    TrackQuery(car.Track, car.Position.x, car.Position.y, car.Position.z);
    const float before = car.Body.Position.x;
    ApplyTrackWalls(car);
    if (c.pushed) {
      EXPECT_LT(car.Body.Position.x, before) << c.speed << " " << c.lateral;
      EXPECT_EQ(car.Resets.WallReleased, 0);
    } else {
      EXPECT_FLOAT_EQ(car.Body.Position.x, before) << c.speed << " " << c.lateral << " " << c.height;
    }
  }
  // Computer cars have no walls.
  MakeCar(0, 400, 113, 10);
  SyncCarBody(Cars[0].Body);
  const float before = Cars[0].Body.Position.x;
  ApplyTrackWalls(Cars[0]);
  EXPECT_FLOAT_EQ(Cars[0].Body.Position.x, before);
}

TEST_F(AiDriverTest, DestructionStages) {
  InitExplosionEffects();
  ExplosionQueue.Count = 0;
  RaceFrameTime = 0.0625f;  // exact in binary: the stage times fall on known frames
  MakeCar(0, 400);
  CarCount = 1;
  CarRecord& car = Cars[0];
  StartDestruction(car, 0.0f);
  StartDestruction(car, 5.0f);  // once only
  EXPECT_EQ(car.Resets.StageTimer, 0.0f);
  EXPECT_EQ(car.Resets.Pending, 1);
  std::vector<float> times, scales;
  for (int frame = 1; frame <= 40; ++frame) {
    const int before = ExplosionQueue.Count;
    UpdateDestruction(car);
    if (ExplosionQueue.Count > before) {
      times.push_back(frame * RaceFrameTime);
      scales.push_back(ExplosionQueue.Entries[ExplosionQueue.Count - 1].Scale);
    }
  }
  ASSERT_EQ(times.size(), 4u);
  // The first frame past 0, 0.2, 0.4 and 0.6 s.
  EXPECT_FLOAT_EQ(times[0], 0.0625f);
  EXPECT_FLOAT_EQ(times[1], 0.25f);
  EXPECT_FLOAT_EQ(times[2], 0.4375f);
  EXPECT_FLOAT_EQ(times[3], 0.625f);
  EXPECT_FLOAT_EQ(scales[0], 6.0f);
  EXPECT_FLOAT_EQ(scales[2], 8.0f);
  EXPECT_FLOAT_EQ(scales[3], 8.0f);
  EXPECT_EQ(car.Resets.DestructionStage, 5);
  // Out as destroyed, not as an engine failure.
  EXPECT_EQ(car.Race.OutReason, kOutDestroyed);
  EXPECT_GE(car.Resets.BurnTime, 10.0f);
  EXPECT_LE(car.Resets.BurnTime, 15.0f);
  ExplosionQueue.Count = 0;
}

TEST_F(AiDriverTest, ReversedWaypointTurnsAboutUp) {
  Matrix3 w;
  w.SetColumn(0, Triple(0.6f, 0, -0.8f));
  w.SetColumn(2, Triple(0.8f, 0, 0.6f));
  const Matrix3 r = WaypointResetOrientation(w, true);
  const Triple x = r.Column(0), y = r.Column(1), z = r.Column(2);
  EXPECT_NEAR(x.Cross(y).Dot(z), Triple(1, 0, 0).Cross(Triple(0, 1, 0)).Dot(Triple(0, 0, 1)), 1e-5f);
  EXPECT_NEAR(y.y, 1.0f, 1e-5f);
  EXPECT_NEAR(z.x, -0.8f, 1e-5f);
  EXPECT_NEAR(z.z, -0.6f, 1e-5f);
  const Matrix3 same = WaypointResetOrientation(w, false);
  EXPECT_EQ(same.Column(2).x, w.Column(2).x);
}

TEST_F(AiDriverTest, MessagesAreCutToTheirFields) {
  MakeCar(0, 400);
  const std::string longText(200, 'x');
  SetCarMessageLong(Cars[0], longText.c_str());
  EXPECT_EQ(std::strlen(Cars[0].Resets.Message), 67u);
  EXPECT_FLOAT_EQ(Cars[0].Resets.MessageTime, 3.0f);
  SetRadioCaption(Cars[0], longText.c_str());
  EXPECT_EQ(std::strlen(Cars[0].Resets.RadioCaption), 98u);
  SetCarMessage(Cars[0], "Los!");
  EXPECT_STREQ(Cars[0].Resets.Message, "Los!");
  EXPECT_EQ(Cars[0].Resets.MessageShort, 1);
}

TEST_F(AiDriverTest, SpeechRefusedInsideTheGap) {
  // A sample of four values in a free slot, with the sound switched on.
  static std::int16_t samples[4] = {100, 200, 300, 400};
  const int slot = kSampleSlotCount - 1;
  const SampleSlot saved = SampleSlotTable[slot];
  const auto savedEnable = ConfigSettings.SoundEnable;
  ConfigSettings.SoundEnable = 1;
  SampleSlotTable[slot] = SampleSlot{};
  SampleSlotTable[slot].data = samples;
  SampleSlotTable[slot].count = 4;
  SampleSlotTable[slot].rate = 22050;
  SampleSlotTable[slot].bytes = sizeof samples;
  MakeCar(0, 400);
  SpeechPhrases[3] = SpeechPhraseRecord{};
  SpeechPhrases[3].Slot = slot;
  SpeechPhrases[3].Cooldown = 30.0f;
  SpeechGap = 5.0f;
  EXPECT_EQ(PlaySpeech(3, Cars[0]), 0);
  EXPECT_EQ(SpeechPhrases[3].Left, 0.0f);
  SpeechGap = 0;
  EXPECT_EQ(PlaySpeech(3, Cars[0]), 1);
  EXPECT_EQ(SpeechGap, 15.0f);
  EXPECT_EQ(SpeechPhrases[3].Left, 30.0f);
  // Its own cooldown refuses it once the gap is over.
  SpeechGap = 0;
  EXPECT_EQ(PlaySpeech(3, Cars[0]), 0);
  EXPECT_EQ(PlaySpeech(99, Cars[0]), 0);
  for (Voice& v : VoiceTable) v.active = 0;
  SampleSlotTable[slot] = saved;
  ConfigSettings.SoundEnable = savedEnable;
  SpeechGap = 0;
}

// Two cars: the faster one behind pulls out to pass the slower one ahead.
TEST_F(AiDriverTest, FasterCarPullsOutToOvertake) {
  MakeCar(0, 400, 0, 30);
  MakeCar(1, 400 + 150, 0, 15);
  CarCount = 2;
  Cars[1].Status &= ~kCarStatusSiren;
  DriveAiCar(Cars[0]);
  EXPECT_EQ(Cars[0].Ai.OvertakeTarget, 1);
  EXPECT_EQ(Cars[0].Ai.Avoid, 1);
  EXPECT_GT(std::fabs(Cars[0].Ai.LateralTarget), 15.0f);
  // Alone the car keeps to the ideal line.
  CarCount = 1;
  Cars[0].Ai.OvertakeTarget = -1;
  DriveAiCar(Cars[0]);
  EXPECT_EQ(Cars[0].Ai.OvertakeTarget, -1);
  EXPECT_EQ(Cars[0].Ai.Avoid, 0);
}

TEST_F(AiDriverTest, CarInTheAirCountsAirTime) {
  MakeCar(0, 400, 0, 20);
  CarCount = 1;
  Cars[0].Status &= ~0xFu;
  DriveAiCar(Cars[0]);
  DriveAiCar(Cars[0]);
  EXPECT_FLOAT_EQ(Cars[0].Ai.AirTime, 0.2f);
  EXPECT_EQ(Cars[0].Throttle, 0.0f);
}

// A car resting with no wheel on the ground (high-centred beside the road)
// asks to be put back by the stuck rule's limit for a standing car (4 at twice
// the clock: 2 s), also when a wheel touches now and then, which starts the
// air time again; a flight that makes headway does not, nor a finished car
// (never put back), whose stuck timer stays still.
TEST_F(AiDriverTest, ACarWedgedWithItsWheelsFreeIsPutBackAsAStuckOne) {
  struct Case {
    const char* what;
    float speed;
    bool finished;
    bool asked;
  } cases[] = {{"wedged", 0.0f, false, true}, {"flying", 20.0f, false, false}, {"wedged past the finish", 0.0f, true, false}};
  for (const Case& c : cases) {
    MakeCar(0, 400, 0, c.speed);
    CarCount = 1;
    CarRecord& car = Cars[0];
    if (c.finished) car.Status |= kCarStatusNoDrive;
    car.Ai.StuckReference = car.Track.RoadDistance;
    float t = 0.0f;
    for (int frame = 0; frame < 50; ++frame) {  // 2.5 s
      car.Status = (car.Status & ~0xFu) | (frame % 20 == 19 ? 0x1u : 0x0u);  // a wheel touches once a second
      DriveAiCar(car);
      if (c.speed > 0.0f) {  // the flight moves on along the road
        car.Position.z += c.speed * 10.0f * RaceFrameTime;
        TrackQuery(car.Track, car.Position.x, car.Position.y, car.Position.z);
      }
      t += RaceFrameTime;
      if (car.Ai.AirTime > 10.0f) break;
    }
    EXPECT_EQ(car.Ai.AirTime > 10.0f, c.asked) << c.what << " after " << t << " s";
    if (c.finished) {
      EXPECT_EQ(car.Ai.StuckTimer, 0.0f) << c.what;
    }
    if (c.asked) {
      EXPECT_LE(t, 2.5f) << c.what;
    }
  }
}

// A car in water (the surface above the bottom of its box) that lies more
// than 15 units below its track point is stranded (a pond below a bridge); a
// car on a ford through shallow water, one below the road on dry ground or
// above water that does not reach it, is not.
TEST_F(AiDriverTest, ACarInWaterBelowItsRoadIsStranded) {
  struct Case {
    const char* name;
    float height, water;
    bool want;
  } cases[] = {
      {"in the pond 40 units below the bridge", -40.0f, -30.0f, true},
      {"in water just over 15 units below", -15.5f, -10.0f, true},
      {"in water 15 units below exactly", -15.0f, -10.0f, false},
      {"on a ford, on its road", 0.0f, 5.0f, false},
      {"above its road in water (a flooded dip ahead)", 10.0f, 15.0f, false},
      {"dry, 40 units below its road", -40.0f, NoWaterLevel, false},
      {"water under it that does not reach its box", -40.0f, -41.0f, false},
      {"water just over the bottom of its box", -40.0f, -39.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeCar(0, 10 * kSpacing + 5, 30, 0);
    CarCount = 1;
    Cars[0].Position.y = c.height;
    Cars[0].WaterLevel = c.water;
    EXPECT_EQ(InWaterBelowRoad(Cars[0]), c.want);
  }
  // Without track points there is no road to be below.
  MakeCar(0, 10 * kSpacing + 5, 30, 0);
  Cars[0].Position.y = -40.0f;
  Cars[0].WaterLevel = -30.0f;
  Tracks = TrackState{};
  EXPECT_FALSE(InWaterBelowRoad(Cars[0]));
}

}  // namespace

// A car out of the race stays on the road as a wreck: a driver closing on one
// stopped on its line sees it, caps its speed, brakes and swerves, as it
// would for a car still racing.
TEST_F(AiDriverTest, ADriverSeesAWreckAheadOnItsLine) {
  struct Case {
    const char* name;
    bool eliminated;
    std::uint32_t status;
  } const cases[] = {
      {"racing", false, 0},
      {"eliminated", true, 0},
      {"status out of the race", false, kCarStatusOutOfRace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeCar(0, 400, 0, 20);
    MakeCar(1, 400 + 200, 0, 0);
    Cars[1].Ai.Eliminated = c.eliminated ? 1 : 0;
    Cars[1].Status |= c.status;
    CarCount = 2;
    DriveAiCar(Cars[0]);
    bool seen = false;
    for (int k = 0; k < AiOpponentCount; ++k) seen = seen || AiOpponents[k].Index == 1;
    EXPECT_TRUE(seen);
    EXPECT_LT(Cars[0].Ai.SpeedCap, 10.0f);
    EXPECT_GT(Cars[0].Ai.BrakeDemand, 0.5f);
    EXPECT_EQ(Cars[0].Ai.Avoid, 1);
    EXPECT_GT(std::fabs(Cars[0].Ai.LateralTarget), 15.0f);
  }
}

namespace {

// Every traffic vehicle near the track is looked at, however many there are:
// the one stopped on the line ahead is seen though 64 others beside the road
// come before it in the list.
TEST_F(AiDriverTest, ADriverSeesTrafficBeyondTheSixtyFourth) {
  TrafficVehicles.assign(65, TrafficVehicle{});
  TrafficVehicleCount = 65;
  for (int v = 0; v < 64; ++v) {
    TrafficVehicle& tv = TrafficVehicles[static_cast<std::size_t>(v)];
    tv.Active = 1;
    tv.Position = Triple(1000.0f, 0.0f, 400.0f + 20.0f * static_cast<float>(v));  // 90 m off the road
  }
  TrafficVehicle& ahead = TrafficVehicles[64];
  ahead.Active = 1;
  ahead.Position = Triple(0.0f, 0.0f, 600.0f);  // 20 m ahead on the line
  MakeCar(0, 400, 0, 20);
  CarCount = 1;
  DriveAiCar(Cars[0]);
  int seen = 0, besideTheRoad = 0;
  for (int k = 0; k < AiOpponentCount; ++k) {
    if (!AiOpponents[k].Traffic) continue;
    if (AiOpponents[k].Index == 64) ++seen;
    else ++besideTheRoad;
  }
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(besideTheRoad, 0) << "vehicles off the road stay out of the table";
  EXPECT_LT(Cars[0].Ai.SpeedCap, 10.0f);
  EXPECT_EQ(Cars[0].Ai.Avoid, 1);
  TrafficVehicles.clear();
  TrafficVehicleCount = 0;
}

// The road's edges at +-`half` m on every point.
void NarrowRoad(float half) {
  for (TrackPoint& p : Tracks.Points) {
    p.LeftLimit = static_cast<std::int16_t>(-half * 100.0f);
    p.RightLimit = static_cast<std::int16_t>(half * 100.0f);
  }
}

// A driver setting off behind the player's car, which stands in the road
// (as on the grid, a car nobody drives, 12.6 m ahead): it aims to pass where
// the whole car stays on the road and clear of the standing one. On a road
// of +-5.5 m a car standing 2.7 m off the centre leaves 0.4 m between its
// clearance and the edge; a driver that took that side put its centre on
// the edge and scraped past the standing car.
TEST_F(AiDriverTest, ADriverSettingOffBehindAStandingCarPassesItWithTheWholeCarOnTheRoad) {
  struct Case {
    const char* name;
    float standing, driver;  // units across the road
  } const cases[] = {
      {"standing right, driver just right of it", 27.0f, 28.0f},
      {"standing left, driver just left of it", -27.0f, -28.0f},
      {"standing on the centre, room on the right", 0.0f, 50.0f},
  };
  constexpr float kHalfRoad = 5.5f;  // m
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NarrowRoad(kHalfRoad);
    MakeCar(0, 526, c.standing, 0);
    Cars[0].Status &= ~kCarStatusSiren;  // the player's
    MakeCar(1, 400, c.driver, 1.3f);
    CarCount = 2;
    DriveAiCar(Cars[1]);
    const float halfWidth = 0.9f, clearance = 2 * halfWidth + 0.6f;  // m
    const float target = Cars[1].Ai.LateralTarget * 0.1f, standing = c.standing * 0.1f;
    EXPECT_EQ(Cars[1].Ai.OvertakeTarget, 0);
    EXPECT_EQ(Cars[1].Ai.Avoid, 1);
    EXPECT_LE(std::fabs(target) + halfWidth, kHalfRoad + 0.01f) << "aims at " << target << " m";
    EXPECT_GE(std::fabs(target - standing), clearance - 0.01f) << "aims at " << target << " m";
  }
}

// Cars stand across the road with no way past: the player's and a wreck side
// by side on a road of +-5 m, or one in the middle of a road of +-3 m. A
// driver setting off behind them (15 m back, from a stand) drives up and
// stops short of them: the least speed a follower is let go at gave way to
// the room left. A hunter whose target is the one in its way squeezes past
// it all the same, as it may (a computer car it hunts it would pass by
// anyway: a driver does not follow the computer car it passes). The car's answer to the pedals is a plain one
// (4 m/s^2 at full throttle, 8 at full brake); the decisions are the
// driver's own.
TEST_F(AiDriverTest, ADriverWithNoWayPastStandingCarsStopsShortOfThem) {
  struct Case {
    const char* name;
    float halfRoad;       // m
    float player, wreck;  // units across the road; NAN: not on the road
    std::int32_t mode;
    bool stops;
  } const cases[] = {
      {"side by side, racing", 5.0f, 20.0f, -20.0f, kAiRace, true},
      {"the player's car in the middle, racing", 3.0f, 0.0f, NAN, kAiRace, true},
      {"the player's car in the middle, hunting it", 3.0f, 0.0f, NAN, kAiHunt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NarrowRoad(c.halfRoad);
    MakeCar(0, std::isnan(c.player) ? 100 : 600, std::isnan(c.player) ? 0.0f : c.player, 0);
    Cars[0].Status &= ~kCarStatusSiren;  // the player's
    MakeCar(2, std::isnan(c.wreck) ? 100 : 600, std::isnan(c.wreck) ? 0.0f : c.wreck, 0);
    Cars[2].Ai.Eliminated = 1;
    MakeCar(1, 450, 0.0f, 0);
    CarCount = 3;
    CarRecord& car = Cars[1];
    car.Ai.Mode = c.mode;
    car.Ai.TargetCar = 0;
    const float dt = RaceFrameTime;
    float closest = 1e9f;
    int held = 0;
    for (int step = 0; step < 400; ++step) {
      DriveAiCar(car);
      const float a = car.Throttle * 4.0f - car.Brake * 8.0f;
      const float v = std::max(car.Speed + a * dt, 0.0f);
      car.Position.z += v * dt * 10.0f;
      car.Velocity = Triple(0, 0, v);
      car.Speed = v;
      TrackQuery(car.Track, car.Position.x, car.Position.y, car.Position.z);
      UpdateCarFootprint(car);
      closest = std::min(closest, (600.0f - 22.0f - (car.Position.z + 22.0f)) * 0.1f);  // m between the bumpers
      if (v == 0.0f && step > 100) ++held;
    }
    std::printf("%s: closest %.2f m, standing %d of the last 300 steps\n", c.name, closest, held);
    if (c.stops) {
      EXPECT_GT(closest, 0.2f) << "it ran into the standing cars";
      EXPECT_LT(closest, 3.0f) << "it stopped far short";
      EXPECT_GT(held, 200) << "it came to a stand behind them";
    } else {
      EXPECT_LT(closest, 0.0f) << "it pushed on";
      EXPECT_EQ(held, 0) << "it stopped";
    }
  }
}

}  // namespace

namespace {

// The road's vertical load counts in full from the first point whose
// predecessor lay more than 5 m ahead: with points 4 m apart, a bend that
// drops away at the third point ahead (the second lies 8 m ahead) is judged
// with the grip the drop leaves; at the second point (the first lies 4 m
// ahead) only a load above 1 would count, and the drop is ignored. (Planned
// as assisted, the braking simulation starts 12 m ahead: the speed up to the
// third point is the car's 20 m/s.)
TEST_F(AiDriverTest, PlannerCountsTheDropFromThePointAfterFiveMetres) {
  const Triple down = Triple(0.0f, -0.05f, 1.0f).Normalized();
  const auto ratioWithDropAt = [&](int point) {
    InstallStraight();
    TrackPoint& p = Tracks.Points[static_cast<std::size_t>(point)];
    p.CurveRadius = 100.0f;
    p.Orientation.SetColumn(2, down);
    p.Orientation.SetColumn(1, Triple(0.0f, 1.0f, 0.05f).Normalized());
    MakeCar(0, 400, 0, 20);  // at point 10
    return PlanTrackAhead(Cars[0], true);
  };
  const float slope = down.y, level = std::sqrt(1.0f - slope * slope);
  const float g = 9.81f * 0.98f * level;
  const float t = level * 4.0f / 20.0f;                     // over the 4 m to the point
  const float load = (20.0f * slope + 9.81f * t) / t / 9.81f;  // about a half
  EXPECT_NEAR(ratioWithDropAt(12), 20.0f / std::sqrt(g * 100.0f), 0.005f);
  EXPECT_NEAR(ratioWithDropAt(13), 20.0f / std::sqrt(g * load * 100.0f), 0.005f);
}

}  // namespace
