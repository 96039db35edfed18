// Traffic driving without models: turn speed limits, pedals, the gearbox and
// its rpm floor, steering smoothing and clamp, steering on the lane's radius,
// pulling over, the stuck check, following gaps (a towed trailer's length
// among them), stopping short of a race car that stands in the way (across
// the road, or while a lane change is asked for), junction yielding inside and
// outside the arrival window, users standing in the crossing, exit lanes,
// queue positions with the race event bit, standing vehicles that wait on
// each other at a junction, brake-light hysteresis, indicators, and the
// choice of the audible vehicles.
#include "StreetNetBuilder.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/TriggerBoxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Units between two vehicles' positions that leave a gap just outside the
// stop gap at 20 m/s.
constexpr float kStoppedAhead = 150.0f;

TEST(TrafficSpeedLimit, FromTheTurnRadius) {
  struct Case {
    float radius, expected;
  } cases[] = {
      {30.0f, std::sqrt(6.3765f * 29.0f) * 0.9f},  // about 12.24 m/s
      {-30.0f, std::sqrt(6.3765f * 29.0f) * 0.9f},
      {0.0f, 1000.0f},  // straight
      {0.5f, 1000.0f},  // not a real turn
  };
  for (const Case& c : cases) EXPECT_NEAR(TurnSpeedLimit(c.radius, 1.0f), c.expected, 1e-3f) << c.radius;
  EXPECT_NEAR(TurnSpeedLimit(30.0f, 1.0f), 12.24f, 0.01f);
  // Straight on: no radius; turning right (towards +x going +z): positive.
  EXPECT_EQ(TurnRadius(Triple(0, 0, 0), Triple(0, 0, 1), Triple(0, 0, 100), Triple(0, 0, 1)), 0.0f);
  const float right = TurnRadius(Triple(0, 0, 0), Triple(0, 0, 1), Triple(10, 0, 99), Triple(0.2f, 0, 0.98f));
  EXPECT_GT(right, 0.0f);
  EXPECT_LT(TurnRadius(Triple(0, 0, 0), Triple(0, 0, 1), Triple(-10, 0, 99), Triple(-0.2f, 0, 0.98f)), 0.0f);
}

TEST(TrafficPedals, ThrottleAndBrakeFromTheTargetSpeed) {
  struct Case {
    const char* what;
    float speed, target, request;
    std::uint8_t stuck;
    float brakingTime;
    float throttle, brake;
  } cases[] = {
      {"below the target", 10, 15, -1, 0, 0, 1.0f, 0.0f},
      {"2 m/s above, first 0.1 s of braking", 12, 10, -1, 0, 0, 0.0f, 0.4f},
      {"2 m/s above, braking a while", 12, 10, -1, 0, 0.5f, 0.0f, 1.0f},
      {"slightly above", 10.5f, 10, -1, 0, 0.5f, 0.0f, 0.6515185f * 0.25f},
      {"a brake request", 10, 15, 0.3f, 0, 0.5f, 0.0f, std::pow(0.5f, 0.25f)},
      {"stuck", 0, 15, -1, 1, 0.5f, 0.0f, 0.3f},
      {"target 0", 5, 0, -1, 0, 0.5f, 0.0f, 0.3f},
  };
  for (const Case& c : cases) {
    TrafficVehicle v;
    v.Speed = c.speed;
    v.TargetSpeed = c.target;
    v.BrakeRequest = c.request;
    v.Stuck = c.stuck;
    v.BrakingTime = c.brakingTime;
    ApplyTrafficPedals(v, 1.0f, 0.02f);
    EXPECT_NEAR(v.Throttle, c.throttle, 1e-5f) << c.what;
    EXPECT_NEAR(v.Brake, c.brake, 1e-5f) << c.what;
  }
}

struct DriveFixture : ::testing::Test {
  NetBuilder net;
  RaceSetupRecord savedSetup;
  void SetUp() override {
    FreeStreets();
    FreeTriggerBoxes();
    savedSetup = RaceSetup;
    RaceSetup.TrackNumber = 1;
    TrafficDensity = 100;
    TrafficActive = 1;
    RaceFrameTime = 0.02f;
    TrafficSettings = TrafficSettingsRecord{};
    TrafficSettings.DrawDistance = 2500;
    TrafficSettings.RemovalDistance = 5000;
    TrafficSettings.NearDistance = 600;
    CarCount = 0;
    CameraCarIndex = 0;
    RaceEventFlags = 0;
    net.c.Profiles[0].Offset[0] = 20.0f;
    net.c.Profiles[0].Offset[1] = -20.0f;
  }
  void TearDown() override {
    FreeStreets();
    RaceSetup = savedSetup;
    TrafficActive = 0;
    CarCount = 0;
  }
  void Vehicles(int count) {
    TrafficVehicleTypes.assign(static_cast<std::size_t>(count), TrafficVehicleType{});
    for (TrafficVehicleType& t : TrafficVehicleTypes) {
      t.Mass = 1000;
      t.TopSpeed = 20;
      t.Grip = 1.0f;
      t.FrontAxleZ = 12;
      t.RearAxleZ = -12;
      t.FrontHalfTrack = 8;
      t.WheelRadius = 3;
      t.GearCount = 4;
      const float ratios[] = {-3.5f, 0.0f, 3.5f, 2.2f, 1.5f, 1.1f};
      for (int k = 0; k < 6; ++k) t.GearRatios[k] = ratios[k];
      const float torque[] = {60, 100, 130, 150, 150, 130, 100, 60};
      t.PeakTorque = 150;
      t.EngineDrag = 150 * 0.0006f;
      t.EngineInertia = 150 * 0.0005f;
      for (int k = 0; k < 8; ++k) t.Torque[k] = torque[k] + (k > 0 ? k * 1000.0f * t.EngineDrag * 0.10471204f : 0.0f);
    }
    TrafficTypeCount = count;
    TrafficVehicles.clear();
    TrafficVehicles.resize(static_cast<std::size_t>(count));
    TrafficVehicleCount = TrafficVehicleLimit = count;
    for (int i = 0; i < count; ++i) {
      TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
      v.Type = i;
      v.Index = i;
      v.Size = 40;
      v.Body.WheelCount = 4;
      v.Body.Wheels = v.Wheels;
      v.Body.Mass = 1000;
      for (WheelState& w : v.Wheels) {
        w.Radius = 0.3f;
        w.Friction = 1.0f;
      }
    }
  }
  // Puts vehicle i on a segment at t, driving at speed, on its lane 0.
  void Put(int i, int segment, float t, float speed, std::initializer_list<int> next = {}) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    v.Active = 1;
    for (std::int32_t& r : v.Route) r = -1;
    v.RouteCurrent = 0;
    v.Route[0] = segment;
    int k = 1;
    for (int s : next) v.Route[k++] = s;
    v.T = t;
    v.Speed = speed;
    v.TargetSpeed = speed;
    float p[3], d[3];
    SegmentPoint(segment, t, p);
    SegmentDerivative(segment, t, d);
    LookAtMatrix3(v.Matrix, d[0], d[1], d[2]);
    v.Position = Triple(p[0], p[1], p[2]) + v.Matrix.Right() * 20.0f;
    v.Velocity = v.Matrix.Forward() * speed;
    v.Offset = v.MeasuredOffset = v.TargetOffset = 20.0f;
    v.Lane = v.TargetLane = 0;
  }
  // One frame of a vehicle driven by its own lane, queue and pedal steps on
  // a straight road `length` units long, at the target speed its speed plan
  // asks for: the pedals move it along at its lateral offset, full throttle
  // 3 m/s2, full brake 8 m/s2.
  static void RollOn(TrafficVehicle& v, int road, float length, float planned) {
    v.TargetSpeed = planned;
    ScanTrafficNeighbours(v);
    DecideTrafficLane(v);
    ExecuteTrafficLane(v);
    ApplyTrafficPedals(v, 1.0f, RaceFrameTime);
    const float accel = 3.0f * v.Throttle - 8.0f * v.Brake;
    v.Speed = std::max(0.0f, v.Speed + accel * RaceFrameTime);
    v.T += v.Speed * 10.0f * RaceFrameTime / length;
    float p[3];
    SegmentPoint(road, v.T, p);
    v.Position = Triple(p[0], p[1], p[2]) + v.Matrix.Right() * v.MeasuredOffset;
  }
};

TEST_F(DriveFixture, GearboxShiftsAndTheEngineNeverFallsBelow400) {
  net.Straight(0, -1000, 0, 1000);
  net.LoadWithSlots();
  Vehicles(1);
  TrafficVehicle& v = TrafficVehicles[0];
  const TrafficVehicleType& t = TrafficVehicleTypes[0];
  struct Case {
    const char* what;
    float rpm;
    int gear;
    float wheelSpin;
    int expectedGear;
  } cases[] = {
      {"past the peak: up", 6500, 1, 6500 * 0.10471204f / 3.5f, 2},
      {"below 1000 rpm: down", 900, 3, 900 * 0.10471204f / 1.5f, 2},
      {"in the band: kept", 4500, 2, 4500 * 0.10471204f / 2.2f, 2},
      {"first gear gives more at the wheels: down", 3000, 2, 3000 * 0.10471204f / 2.2f, 1},
      {"top gear: no higher", 7000, 4, 7000 * 0.10471204f / 1.1f, 4},
  };
  for (const Case& c : cases) {
    v.Rpm = c.rpm;
    v.Gear = c.gear;
    v.Clutch = 1;
    v.Throttle = 0.5f;
    v.Brake = 0;
    for (WheelState& w : v.Wheels) w.SpinRate = c.wheelSpin;
    TrafficDrivetrain(v, 0.02f);
    EXPECT_EQ(v.Gear, c.expectedGear) << c.what;
  }
  // The engine stalls against locked wheels: 400 rpm and the clutch open.
  v.Rpm = 600;
  v.Gear = 1;
  v.Clutch = 1;
  v.Throttle = 0;
  for (WheelState& w : v.Wheels) w.SpinRate = 0;
  TrafficDrivetrain(v, 0.02f);
  EXPECT_FLOAT_EQ(v.Rpm, 400.0f);
  EXPECT_EQ(v.Clutch, 0.0f);
  // Brake torque per wheel from the body's mass.
  v.Brake = 0.5f;
  TrafficDrivetrain(v, 0.02f);
  EXPECT_NEAR(v.Wheels[1].BrakeTorque, 0.5f * 1000 * 1.0f * 0.3f * 19.62f / 4, 1e-2f);
  (void)t;
  // No step, no change.
  const float rpm = v.Rpm;
  TrafficDrivetrain(v, 0.0f);
  EXPECT_EQ(v.Rpm, rpm);
}

TEST_F(DriveFixture, SteeringFollowsItsTargetAtALimitedRateAndStaysWithinLock) {
  net.Straight(0, -1000, 0, 1000);
  net.LoadWithSlots();
  Vehicles(1);
  TrafficVehicle& v = TrafficVehicles[0];
  v.Steering = 0;
  v.SteeringTarget = 0.5f;
  SmoothTrafficSteering(v);
  EXPECT_NEAR(v.Steering, 4 * 0.02f, 1e-6f);
  // Back towards the middle at twice the rate.
  v.SteeringTarget = -0.5f;
  SmoothTrafficSteering(v);
  EXPECT_NEAR(v.Steering, 0.08f - 8 * 0.02f, 1e-6f);
  // Turning right: the right (inner) wheel turns more.
  v.Steering = 0.3f;
  v.SteeringTarget = 0.3f;
  SmoothTrafficSteering(v);
  EXPECT_GT(v.WheelAngleRight, v.WheelAngleLeft);
  EXPECT_GT(v.WheelAngleLeft, 0.0f);
  // Far off its lane, the driver still steers within the lock.
  Put(0, 0, 0.5f, 15.0f);
  v.Position.x += 200;
  for (int k = 0; k < 10; ++k) {
    DriveTrafficVehicle(v);
    EXPECT_LE(std::fabs(v.SteeringTarget), 0.6f);
  }
  EXPECT_LT(v.SteeringTarget, 0.0f);  // back to the left
}

// A quarter turn of 30 m from (0, 0) heading +z, to the right (+x) or left.
int QuarterTurn(NetBuilder& net, float side) {
  const float r = 300.0f, scale = 1.657f * r;
  const std::uint16_t a = net.Point(0, 0, 0, 1), b = net.Point(side * r, r, side, 0);
  StreetSegment s;
  s.StartPoint = a;
  s.EndPoint = b;
  s.FirstSection = static_cast<std::uint16_t>(net.c.Sections.size());
  s.SectionCount = 1;
  s.StartScale = s.EndScale = scale;
  s.Length = 3.14159265f * 0.5f * r;
  s.Weight = 1;
  net.c.Sections.push_back(StreetSection{0, 50, 0.0f});
  net.c.Segments.push_back(s);
  return static_cast<int>(net.c.Segments.size() - 1);
}

// The lane (right of the curve) lies inside a right turn and outside a left
// one: driving it, the vehicle steers harder to the right than to the left.
TEST_F(DriveFixture, SteeringFollowsTheLaneRadiusInBothTurns) {
  const int right = QuarterTurn(net, 1.0f), left = QuarterTurn(net, -1.0f);
  net.LoadWithSlots();
  Vehicles(1);
  TrafficVehicle& v = TrafficVehicles[0];
  float target[2] = {};
  const int turns[2] = {right, left};
  for (int i = 0; i < 2; ++i) {
    Put(0, turns[i], 0.5f, 8.0f);
    v.Wobble = v.Sway = 0;
    v.SteeringTarget = v.Steering = 0;
    BuildRoutePoints(v);
    DriveTrafficVehicle(v);
    target[i] = v.SteeringTarget;
  }
  EXPECT_GT(target[0], 0.0f);
  EXPECT_LT(target[1], 0.0f);
  EXPECT_GT(std::fabs(target[0]) - std::fabs(target[1]), 0.004f);
}

// Pulling over for a race car close behind that sounds its horn or runs its
// beacons in mode 1, unless its siren is on.
TEST_F(DriveFixture, PullsOverForHornOrBeaconsOfACarNearby) {
  net.Straight(0, -1000, 0, 1000);
  net.LoadWithSlots();
  Vehicles(1);
  TrafficVehicle& v = TrafficVehicles[0];
  CarCount = 1;
  struct Case {
    const char* what;
    std::uint8_t beaconMode;
    float horn;
    bool siren;
    float distance;
    bool pullsOver;
  } cases[] = {
      {"beacons in mode 1", 1, 0, false, 300, true},
      {"the horn", 0, 1, false, 300, true},
      {"beacons in mode 2", 2, 0, false, 300, false},
      {"nothing", 0, 0, false, 300, false},
      {"beacons with the siren on", 1, 0, true, 300, false},
      {"beacons beyond the vehicle's bias", 1, 0, false, 700, false},
  };
  for (const Case& c : cases) {
    Put(0, 0, 0.5f, 10.0f);
    BuildRoutePoints(v);
    v.Wobble = v.Sway = 0;
    v.PullOverTimer = 0;
    v.FollowBias = 500;
    v.NearestCar = 0;
    v.NearestCarDistance = c.distance;
    Cars[0].Drive.BeaconMode = c.beaconMode;
    Cars[0].HornLevel = c.horn;
    Cars[0].Status = c.siren ? kCarStatusSiren : 0;
    DriveTrafficVehicle(v);
    EXPECT_EQ(v.PullOver != 0, c.pullsOver) << c.what;
    // Towards the road's edge: lane 0 offset 20, moved out by 15.
    if (c.pullsOver) {
      EXPECT_NEAR(v.TargetOffset, 35.0f, 1e-3f) << c.what;
    }
  }
  Cars[0].Drive.BeaconMode = 0;
  Cars[0].HornLevel = 0;
  Cars[0].Status = 0;
}

TEST_F(DriveFixture, StandingVehicleBecomesStuckThenSolid) {
  net.Straight(0, -1000, 0, 1000);
  net.LoadWithSlots();
  Vehicles(1);
  TrafficVehicle& v = TrafficVehicles[0];
  Put(0, 0, 0.5f, 0.0f);
  v.TargetSpeed = 10;
  v.NearestCarDistance = 100;  // a race car close by
  v.StuckPoint = v.Position;
  RaceFrameTime = 0.1f;
  for (int k = 0; k < 51; ++k) UpdateRouteProgress(v);
  EXPECT_TRUE(v.Stuck);
  for (int k = 0; k < 51; ++k) UpdateRouteProgress(v);
  EXPECT_TRUE(v.Near);
  // Far from every car it just starts counting again.
  Put(0, 0, 0.5f, 0.0f);
  v.TargetSpeed = 10;
  v.Stuck = v.Near = 0;
  v.NearestCarDistance = 3000;
  for (int k = 0; k < 120; ++k) UpdateRouteProgress(v);
  EXPECT_FALSE(v.Stuck);
  // Waiting in a queue is not being stuck.
  v.NearestCarDistance = 100;
  v.DriveFlags = kDriveQueued;
  for (int k = 0; k < 120; ++k) UpdateRouteProgress(v);
  EXPECT_FALSE(v.Stuck);
}

TEST(TrafficGaps, StopAndWantedGapsBySpeed) {
  struct Case {
    float speed, stop, wanted;
  } cases[] = {{10, 54, 104}, {30, 162, 583.2f}, {5, 54, 104}};
  for (const Case& c : cases) {
    EXPECT_NEAR(TrafficStopGap(c.speed), c.stop, 1e-3f) << c.speed;
    EXPECT_NEAR(TrafficWantedGap(c.speed), c.wanted, 1e-2f) << c.speed;
  }
}

// Closing fast on a stopped vehicle just outside the stop gap, the following
// rule plans below the stopped one's speed, so the throttle law brakes in full
// rather than holding the gentle 0.3 of a vehicle meant to stand.
TEST_F(DriveFixture, ClosingOnAStoppedVehicleBrakesInFull) {
  const int road = net.Straight(0, -2000, 0, 2000);
  net.LoadWithSlots();
  Vehicles(2);
  TrafficVehicle& v = TrafficVehicles[0];
  Put(0, road, 0.5f, 20.0f);
  Put(1, road, 0.5f + kStoppedAhead / 4000.0f, 0.0f);
  v.BrakingTime = 0.5f;  // past the first soft tenth of a second
  UpdateSpawnCandidates();
  DriveTrafficVehicle(v);
  ASSERT_EQ(v.Followed, 1);
  const float S = TrafficStopGap(20.0f);
  EXPECT_GT(v.FollowedGap, S);
  EXPECT_LT(v.FollowedGap, S + 10.0f);
  EXPECT_LT(v.TargetSpeed, 0.0f);
  EXPECT_EQ(v.Throttle, 0.0f);
  EXPECT_EQ(v.Brake, 1.0f);
}

// A road user towing a trailer: its body 7 m long (a traffic vehicle's size
// 70 units), the hitch 4 m behind its position and the trailer's rear end
// 7 m behind the hitch, hitched as the placement and the car loader do it.
// The trailer reaches 110 units behind the towing position, 75 more than
// the body's half length.
struct TowFixture : DriveFixture {
  static constexpr float kTowSize = 70.0f, kFollowerSize = 36.0f, kTrailerReach = 110.0f;
  void TearDown() override {
    Cars[0].Params.TrailerInstance = -1;
    FreeTrailers();
    DriveFixture::TearDown();
  }
  int Hitch(RigidBody& towing) {
    TrailerType& type = TrailerTypes[TrailerTypeCount++];
    type.Hitch = Triple(0.0f, 0.0f, 7.0f);  // metres ahead of the trailer's rear end
    CreateTrailer(TrailerInstances[TrailerInstanceCount], type, towing, Triple(0.0f, 0.0f, -4.0f));
    return TrailerInstanceCount++;
  }
  void Tow(TrafficVehicle& v) {
    WriteTrafficStateToBody(v);
    v.Trailer = Hitch(v.Body);
  }
};

// The gap from a follower to a towing vehicle ahead runs to the trailer's
// rear end, and so does the towing vehicle's gap to the follower behind it;
// a race car's trailer counts the same way.
TEST_F(TowFixture, ATrailerCountsInTheGapsToItsFollower) {
  const int road = net.Straight(0, -2000, 0, 2000);
  net.LoadWithSlots();
  struct Case {
    const char* what;
    bool raceCar, trailer;
    float ahead;  // the follower's gap to the one ahead, units
  } cases[] = {
      {"a vehicle without a trailer", false, false, 150.0f - 18.0f - 35.0f},
      {"a vehicle towing a trailer", false, true, 150.0f - 18.0f - kTrailerReach},
      {"a race car without a trailer", true, false, 150.0f - 18.0f - 22.5f},
      {"a race car towing a trailer", true, true, 150.0f - 18.0f - kTrailerReach},
  };
  for (const Case& c : cases) {
    FreeTrailers();
    Cars[0].Params.TrailerInstance = -1;
    CarCount = 0;
    Vehicles(2);
    TrafficVehicle& follower = TrafficVehicles[1];
    follower.Size = kFollowerSize;
    Put(1, road, 0.5f - 150.0f / 4000.0f, 0.0f);
    TrafficVehicle& leader = TrafficVehicles[0];
    if (c.raceCar) {
      CarCount = 1;
      TrafficCars[0] = TrafficCarState{};
      Cars[0].Status = 0;
      Cars[0].Position = Triple(20, 0, 0);  // on lane 0 at the road's middle
      Cars[0].Matrix = Matrix3::Identity();
      Cars[0].Velocity = Triple();
      InitRigidBody(Cars[0].Body);
      Cars[0].Body.Position = Cars[0].Position * 0.1f;
      UpdateBodyDerived(Cars[0].Body);
      if (c.trailer) Cars[0].Params.TrailerInstance = Hitch(Cars[0].Body);
    } else {
      leader.Size = kTowSize;
      Put(0, road, 0.5f, 0.0f);
      if (c.trailer) Tow(leader);
    }
    UpdateSpawnCandidates();
    LocateCarsOnStreets();
    ScanTrafficNeighbours(follower);
    EXPECT_EQ(follower.Lanes[0].Ahead, c.raceCar ? 255 : 0) << c.what;
    EXPECT_NEAR(follower.Lanes[0].AheadGap, c.ahead, 0.5f) << c.what;
    if (c.raceCar) continue;
    ScanTrafficNeighbours(leader);
    EXPECT_EQ(leader.Lanes[0].Behind, 1) << c.what;
    EXPECT_NEAR(leader.Lanes[0].BehindGap, -c.ahead, 0.5f) << c.what;
  }
}

// A vehicle standing in the lane with its trailer behind it: a follower
// rolling up from behind at town speed, driven by its own lane, queue and
// pedal steps, comes to a stand behind the trailer's rear end, not inside
// the trailer behind the towing body.
TEST_F(TowFixture, AFollowerQueuesBehindTheTrailerOfAStandingVehicle) {
  const int road = net.Straight(0, -2000, 0, 2000);
  net.LoadWithSlots();
  Vehicles(2);
  TrafficVehicle& leader = TrafficVehicles[0];
  TrafficVehicle& follower = TrafficVehicles[1];
  leader.Size = kTowSize;
  follower.Size = kFollowerSize;
  Put(0, road, 0.5f, 0.0f);
  Tow(leader);
  Put(1, road, 0.5f - 600.0f / 4000.0f, 10.0f);
  follower.TopSpeed = 20;
  UpdateSpawnCandidates();
  constexpr float kLength = 4000.0f;
  bool stood = false;
  for (int frame = 0; frame < 1000 && !stood; ++frame) {
    RollOn(follower, road, kLength, 10.0f);
    stood = frame > 10 && follower.Speed == 0.0f;
  }
  ASSERT_TRUE(stood);
  EXPECT_EQ(follower.TargetLane, 0);  // it queued, it did not go round
  // From the follower's front to the trailer's rear end.
  const float clear = (leader.T - follower.T) * kLength - 0.5f * kFollowerSize - kTrailerReach;
  EXPECT_GT(clear, 0.0f);
  EXPECT_LT(clear, TrafficStopGap(10.0f));
  for (int frame = 0; frame < 50; ++frame) {
    ScanTrafficNeighbours(follower);
    DecideTrafficLane(follower);
    ExecuteTrafficLane(follower);
    ApplyTrafficPedals(follower, 1.0f, RaceFrameTime);
  }
  EXPECT_EQ(follower.Throttle, 0.0f) << "it stays where it stood";
}

// A race car standing in a vehicle's way, rolled up to from far behind at
// 14 m/s by the vehicle's own lane, queue and pedal steps: the vehicle comes
// to a stand short of the car's body, never reaching it. Across the road
// after a spin the car's centre can lie farther than 30 units from the lane
// its body reaches into, on the lane beside or, on a two-way road, on the
// other direction's side; straight in the lane, the vehicle has asked to
// return to lane 0 and the change is under way, or refused while a vehicle
// keeps alongside it in lane 0.
TEST_F(DriveFixture, AVehicleStopsShortOfACarStandingInItsWay) {
  constexpr float kLength = 4000.0f, kFollowerSize = 40.0f;
  constexpr float kCarLength = 45.0f, kCarWidth = 20.0f;  // the race car's body as the gaps take it
  constexpr float kCarT = 0.5f, kStartBehind = 1500.0f;
  struct Case {
    const char* what;
    bool twoWay;         // one lane each way (companions), else two lanes one way
    float carOffset;     // its centre across the road (lane 0 at 20, lane 1 at -20)
    bool across;         // its nose pointing across the road, else along it
    float followerOffset;
    int followerLane;
    bool alongside;      // a vehicle keeps alongside the follower in lane 0
    char change;         // the lane change it asks for on the way: 0 none, 'u' under way, 'r' refused
  } cases[] = {
      {"across the road, its centre on the lane beside", false, -10.5f, true, 15.0f, 0, false, 0},
      {"across the middle of a two-way road, on the other direction's side", true, -3.0f, true, 20.0f, 0, false, 0},
      {"in the lane, a return to lane 0 under way", false, -20.0f, false, -20.0f, 1, false, 'u'},
      {"in the lane, a return to lane 0 refused beside a vehicle", false, -20.0f, false, -20.0f, 1, true, 'r'},
  };
  for (const Case& c : cases) {
    FreeStreets();
    net = NetBuilder{};
    net.c.Profiles[0].Offset[0] = 20.0f;
    net.c.Profiles[0].Offset[1] = -20.0f;
    const int road = net.Straight(0, -2000, 0, 2000);
    if (c.twoWay) {
      StreetProfile one;
      one.Offset[0] = 20.0f;
      one.LaneCount = 1;
      net.c.Profiles.push_back(one);
      const int back = net.Straight(0, 2000, 0, -2000);
      net.Seg(road).Companion = static_cast<std::uint16_t>(back);
      net.Seg(back).Companion = static_cast<std::uint16_t>(road);
      for (int s : {road, back}) net.c.Sections[net.Seg(s).FirstSection].Profile = 1;
    }
    net.LoadWithSlots();
    Vehicles(2);
    TrafficVehicle& follower = TrafficVehicles[0];
    TrafficVehicle& beside = TrafficVehicles[1];
    follower.Size = kFollowerSize;
    follower.TopSpeed = 20;  // below 30 m/s: it returns to the lane planned at its route point
    Put(0, road, kCarT - kStartBehind / kLength, 14.0f);
    follower.Offset = follower.MeasuredOffset = follower.TargetOffset = c.followerOffset;
    follower.Lane = follower.TargetLane = c.followerLane;
    if (c.alongside) {
      Put(1, road, follower.T, follower.Speed);
    } else {
      beside.Active = 0;
    }
    // The car on the road at its offset (the road runs along +z, offsets along +x).
    CarCount = 1;
    TrafficCars[0] = TrafficCarState{};
    Cars[0].Status = 0;
    Cars[0].Params.TrailerInstance = -1;
    Cars[0].Position = Triple(c.carOffset, 0, -2000.0f + kCarT * kLength);
    LookAtMatrix3(Cars[0].Matrix, c.across ? 1.0f : 0.0f, 0, c.across ? 0.0f : 1.0f);
    Cars[0].Velocity = Triple();
    UpdateSpawnCandidates();
    LocateCarsOnStreets();
    ASSERT_EQ(CarStreets[0].Segment, c.twoWay ? road + 1 : road) << c.what;
    // The car's near side along the road, and how far past it the follower's front ever came.
    const float nearSide = kCarT * kLength - 0.5f * (c.across ? kCarWidth : kCarLength);
    float deepest = -1e9f;
    bool underWay = false, refused = false;
    for (int frame = 0; frame < 750; ++frame) {
      RollOn(follower, road, kLength, 14.0f);
      underWay = underWay || (follower.LaneChanging != 0 && follower.TargetLane != follower.Lane);
      refused = refused || (follower.DriveFlags & kDriveRefused) != 0;
      if (c.alongside) {
        beside.T = follower.T;
        beside.Speed = follower.Speed;
        float p[3];
        SegmentPoint(road, beside.T, p);
        beside.Position = Triple(p[0], p[1], p[2]) + beside.Matrix.Right() * 20.0f;
      }
      deepest = std::max(deepest, follower.T * kLength + 0.5f * kFollowerSize - nearSide);
    }
    std::printf("%s: the follower's front came to %.1f units of the car's near side, speed at the end %.2f m/s\n", c.what,
                -deepest, follower.Speed);
    EXPECT_LT(deepest, 0.0f) << c.what << ": it drove into the car";
    EXPECT_EQ(follower.Speed, 0.0f) << c.what << ": it stands";
    EXPECT_LT(-deepest, TrafficStopGap(14.0f) + kCarLength) << c.what << ": it stood far short";
    EXPECT_EQ(underWay, c.change == 'u') << c.what;
    EXPECT_EQ(refused, c.change == 'r') << c.what;
  }
  CarCount = 0;
}

// A race car touching any traffic vehicle starts the siren of a vehicle
// whose type has one; the flag is the one the crash handlers set.
TEST_F(DriveFixture, ATouchedVehicleStartsTheSirens) {
  net.Straight(0, -1000, 0, 1000);
  net.LoadWithSlots();
  Vehicles(1);
  TrafficVehicleTypes[0].ThirdSoundParameter = 6;
  TrafficVehicle& v = TrafficVehicles[0];
  Put(0, 0, 0.5f, 10.0f);
  v.SirenTime = 0;
  TrafficTouched = 0;
  DriveTrafficVehicle(v);
  EXPECT_LE(v.SirenTime, 0.0f);
  TrafficTouched = 1;
  DriveTrafficVehicle(v);
  EXPECT_FLOAT_EQ(v.SirenTime, 6.0f);
  TrafficTouched = 0;
  DriveTrafficVehicle(v);
  EXPECT_NEAR(v.SirenTime, 6.0f - RaceFrameTime, 1e-5f);
}

// The lane paths of junction links are kept from scan to scan: a network
// loaded again, with the link of the same number longer or shorter, must
// give the gap along the link as it is now.
TEST_F(DriveFixture, GapsOverAJunctionLinkFollowTheNetworkLoaded) {
  for (const float linkLength : {200.0f, 600.0f, 200.0f}) {
    NetBuilder fresh;
    fresh.c.Profiles[0] = net.c.Profiles[0];
    const int a = fresh.Straight(0, -1000, 0, -100);
    const int link = fresh.Straight(0, -100, 0, -100 + linkLength, kSegmentJunction);
    const int b = fresh.Straight(0, -100 + linkLength, 0, 900 + linkLength);
    fresh.Successors(a, link, 1);
    fresh.Successors(link, b, 1);
    fresh.Seg(link).Predecessor = static_cast<std::uint16_t>(a);
    fresh.Seg(b).Predecessor = static_cast<std::uint16_t>(link);
    fresh.LoadWithSlots();
    Vehicles(2);
    Put(0, link, 0.5f, 30.0f, {b});
    Put(1, b, 0.1f, 0.0f, {});
    UpdateSpawnCandidates();
    ScanTrafficNeighbours(TrafficVehicles[0]);
    // Half the link, 100 units on B, less the two half lengths.
    EXPECT_EQ(TrafficVehicles[0].Lanes[0].Ahead, 1) << linkLength;
    EXPECT_NEAR(TrafficVehicles[0].Lanes[0].AheadGap, 0.5f * linkLength + 100.0f - 40.0f, 2.0f) << linkLength;
  }
}

// A crossing: A north into link L1 on to B; C east into link L2 on to D; L1 watches L2.
struct CrossingFixture : DriveFixture {
  int a = -1, l1 = -1, b = -1, c = -1, l2 = -1, d = -1;
  void Build() {
    a = net.Straight(0, -1000, 0, -100);
    l1 = net.Straight(0, -100, 0, 100, kSegmentJunction);
    b = net.Straight(0, 100, 0, 1000);
    c = net.Straight(-1000, 0, -100, 0);
    l2 = net.Straight(-100, 0, 100, 0, kSegmentJunction);
    d = net.Straight(100, 0, 1000, 0);
    net.Successors(a, l1, 1);
    net.Successors(l1, b, 1);
    net.Successors(c, l2, 1);
    net.Successors(l2, d, 1);
    net.Seg(l1).Predecessor = static_cast<std::uint16_t>(a);
    net.Seg(l2).Predecessor = static_cast<std::uint16_t>(c);
    net.Seg(l1).FirstWatch = 0;
    net.Seg(l1).WatchCount = 1;
    net.c.Watches.push_back(SegmentWatchEntry{static_cast<std::uint16_t>(l2), 0x1u});
    net.LoadWithSlots();
  }
};

TEST_F(CrossingFixture, YieldsToCrossingTrafficInsideTheFourSecondWindow) {
  Build();
  Vehicles(2);
  struct Case {
    const char* what;
    float otherT;  // on C, 900 units long
    int track;
    bool yields;
  } cases[] = {
      {"arrives a second after the vehicle", 1.0f - 300.0f / 900.0f, 1, true},
      {"arrives six seconds after the vehicle", 1.0f - 800.0f / 900.0f, 1, false},
      {"the watch entry is for another track", 1.0f - 300.0f / 900.0f, 2, false},
  };
  for (const Case& k : cases) {
    RaceSetup.TrackNumber = k.track;
    Put(0, a, 1.0f - 200.0f / 900.0f, 10.0f, {l1, b});  // 2 s from the crossing
    Put(1, c, k.otherT, 10.0f, {l2, d});
    UpdateSpawnCandidates();
    ScanTrafficNeighbours(TrafficVehicles[0]);
    EXPECT_EQ(TrafficVehicles[0].YieldSegment >= 0, k.yields) << k.what;
    if (k.yields) {
      EXPECT_EQ(TrafficVehicles[0].YieldSegment, c);
      EXPECT_NEAR(TrafficVehicles[0].YieldDistance, 200.0f - 10.0f, 1.0f);
    }
  }
  // The vehicle with right of way never yields to the other.
  RaceSetup.TrackNumber = 1;
  Put(0, a, 1.0f - 200.0f / 900.0f, 10.0f, {l1, b});
  Put(1, c, 1.0f - 200.0f / 900.0f, 10.0f, {l2, d});
  UpdateSpawnCandidates();
  ScanTrafficNeighbours(TrafficVehicles[1]);
  EXPECT_EQ(TrafficVehicles[1].YieldSegment, -1);
}

// Someone standing in the crossing on another link blocks the way like a
// vehicle ahead, whoever has right of way; two links' users that stand in
// each other's way are let through one at a time.
TEST_F(CrossingFixture, UsersAcrossTheLinkAheadAreWaitedFor) {
  Build();
  Vehicles(2);
  TrafficVehicle &v = TrafficVehicles[0], &o = TrafficVehicles[1];
  struct Case {
    const char* what;
    int segment;
    float t;    // the vehicle's place: on A or on its link L1
    float otherT;  // the other's place on L2 (its lane crosses L1's at T 0.6)
    int expected0, expected1;  // who each has ahead in its lane
  } cases[] = {
      {"stopped in the crossing, the vehicle 45 units before it", a, 1.0f - 45.0f / 900.0f, 0.6f, 1, -1},
      {"still at the crossing's edge", a, 1.0f - 45.0f / 900.0f, 0.1f, -1, -1},
      {"both in the crossing, in each other's way: the first goes", l1, 0.3f, 0.45f, -1, 0},
  };
  for (const Case& c : cases) {
    Put(0, c.segment, c.t, 10.0f, c.segment == a ? std::initializer_list<int>{l1, b} : std::initializer_list<int>{b});
    Put(1, l2, c.otherT, 0.0f, {d});
    UpdateSpawnCandidates();
    ScanTrafficNeighbours(v);
    ScanTrafficNeighbours(o);
    EXPECT_EQ(v.Lanes[0].Ahead, c.expected0) << c.what;
    EXPECT_EQ(o.Lanes[0].Ahead, c.expected1) << c.what;
  }
  // The gap runs to the near side of the one in the crossing: 45 units to the
  // link, 80 along it to the crossing lane, less the vehicle's half length.
  Put(0, a, 1.0f - 45.0f / 900.0f, 10.0f, {l1, b});
  Put(1, l2, 0.6f, 0.0f, {d});
  UpdateSpawnCandidates();
  ScanTrafficNeighbours(v);
  EXPECT_NEAR(v.Lanes[0].AheadGap, 45.0f + 80.0f - 20.0f, 12.0f);
}

// A vehicle swung off its lane (a long one out of a tight corner) goes where
// its nose and wheels point: someone standing across that course, here in the
// other direction's lane, is waited for; on its lane, or with its course
// clear of the other, nothing changes. Of two off their lanes in each other's
// way the first goes.
TEST_F(DriveFixture, OffItsLaneItWaitsForUsersAcrossItsCourse) {
  const int up = net.Straight(0, -1000, 0, 1000), down = net.Straight(0, 1000, 0, -1000);
  net.Seg(up).Companion = static_cast<std::uint16_t>(down);
  net.Seg(down).Companion = static_cast<std::uint16_t>(up);
  net.LoadWithSlots();
  Vehicles(2);
  TrafficVehicle &v = TrafficVehicles[0], &o = TrafficVehicles[1];
  constexpr float kLeft = -0.26f, kRight = 0.26f;  // sideways part of the heading
  struct Case {
    const char* what;
    float x;          // across the road; its lane is at 20, the other stands at -20
    float sideways;   // heading: 0 along the road, kLeft towards the other
    float steering;   // front wheels, positive to the right
    bool otherOffLane;
    bool otherWaitsForIt;
    int expected0, expected1;  // who each has ahead in the lane it is in
  } cases[] = {
      {"on its lane", 20, 0, 0, false, false, -1, -1},
      {"off its lane, nose towards the other", 5, kLeft, 0, false, false, 1, -1},
      {"off its lane, nose towards the other, wheels turned hard away", 5, kLeft, 0.6f, false, false, -1, -1},
      {"off its lane, heading back to it", 5, kRight, 0, false, false, -1, -1},
      {"both off their lanes, in each other's way: the first goes", 5, kLeft, 0, true, false, -1, 0},
      {"the other waits for it: it goes", 5, kLeft, 0, false, true, -1, -1},
  };
  for (const Case& c : cases) {
    Put(0, up, 0.5f, 5.0f);
    Put(1, down, 0.45f, 0.0f);  // stands at (-20, 100), its length 80..120
    LookAtMatrix3(v.Matrix, c.sideways, 0, std::sqrt(1.0f - c.sideways * c.sideways));
    v.Position = Triple(c.x, 0, 0);
    v.MeasuredOffset = c.x;
    v.Steering = c.steering;
    o.MeasuredOffset = c.otherOffLane ? 5.0f : 20.0f;
    o.Followed = c.otherWaitsForIt ? 0 : -1;
    UpdateSpawnCandidates();
    ScanTrafficNeighbours(v);
    if (!c.otherWaitsForIt) ScanTrafficNeighbours(o);
    EXPECT_EQ(v.Lanes[v.Lane].Ahead, c.expected0) << c.what;
    if (!c.otherWaitsForIt) { EXPECT_EQ(o.Lanes[o.Lane].Ahead, c.expected1) << c.what; }
  }
}

// A road with an exit lane (lane 0) that forks at its end into the exit E
// and the main road F; a long lead-in before a second such road.
struct ExitFixture : DriveFixture {
  int road = -1, exitRoad = -1, mainRoad = -1, leadIn = -1;
  void Build() {
    net.c.Profiles[0].Flags = 0x0500;
    road = net.Straight(0, -3000, 0, 0);
    exitRoad = net.Straight(0, 0, 300, 1000);
    mainRoad = net.Straight(0, 0, 0, 1000);
    leadIn = net.Straight(0, -9000, 0, -3000);
    net.Successors(road, exitRoad, 2);
    net.Successors(leadIn, road, 1);
    net.Seg(exitRoad).Predecessor = net.Seg(mainRoad).Predecessor = static_cast<std::uint16_t>(road);
    net.Seg(road).Predecessor = static_cast<std::uint16_t>(leadIn);
    net.LoadWithSlots();
    RaceFrameTime = 0.02f;
  }
};

TEST_F(ExitFixture, ExitLaneDecidesLaneAndRoute) {
  Build();
  Vehicles(1);
  TrafficVehicle& v = TrafficVehicles[0];
  const int E = exitRoad, F = mainRoad;
  struct Case {
    const char* what;
    bool onLeadIn;
    float before;  // units before the fork
    int next, lane;
    std::uint16_t request;
    float lock;
    int route;  // the segment after the vehicle's
  } cases[] = {
      {"bound for the exit in lane 0 keeps it", false, 1000, E, 0, kLaneKeep, 2.98f, E},
      {"bound for the exit in lane 1 with room moves down", false, 1000, E, 1, kLaneReturn, 0.0f, E},
      {"bound for the exit in lane 1 too late carries on", false, 300, E, 1, kLaneKeep, 5.0f, F},
      {"on the main road in lane 0 takes the exit", false, 1000, F, 0, kLaneKeep, 5.0f, E},
      {"on the main road in lane 1 stays on it", false, 1000, F, 1, kLaneKeep, 5.0f, F},
      {"a fork beyond 5000 units changes nothing", true, 5500, F, 0, kLaneKeep, 2.98f, F},
  };
  for (const Case& c : cases) {
    if (c.onLeadIn)
      Put(0, leadIn, 1.0f - (c.before - 3000.0f) / 6000.0f, 15.0f, {road, c.next});
    else
      Put(0, road, 1.0f - c.before / 3000.0f, 15.0f, {c.next});
    v.Lane = v.TargetLane = c.lane;
    v.LaneLock = 3.0f;
    v.TargetSpeed = 15.0f;
    DecideTrafficLane(v);
    EXPECT_EQ(v.LaneRequest, c.request) << c.what;
    EXPECT_NEAR(v.LaneLock, c.lock, 1e-4f) << c.what;
    const int after = c.onLeadIn ? 2 : 1;
    EXPECT_EQ(v.Route[(v.RouteCurrent + after) % kRouteLength], c.route) << c.what;
    EXPECT_NE(v.Route[v.RouteCurrent], -1) << c.what;
  }
  // Moving down into lane 0 in a lane-closure zone takes the exit; the lock stays.
  Put(0, road, 0.5f, 15.0f, {F});
  v.Lane = v.TargetLane = 1;
  v.LaneLock = 3.0f;
  v.LaneClosureZone = 1;
  v.LaneClosureMask = 0x2;  // lane 1 closed
  DecideTrafficLane(v);
  EXPECT_EQ(v.LaneRequest, kLaneReturn);
  EXPECT_EQ(v.Route[(v.RouteCurrent + 1) % kRouteLength], E);
  EXPECT_NEAR(v.LaneLock, 2.98f, 1e-4f);
}

TEST_F(DriveFixture, QueuePositionsBehindAHitVehicleStopAtFive) {
  const int road = net.Straight(0, -4000, 0, 4000);
  net.LoadWithSlots();
  Vehicles(8);
  // Front to back, 60 units apart, all standing.
  for (int i = 0; i < 8; ++i) Put(i, road, 0.9f - 0.0075f * static_cast<float>(i), 0.0f);
  TrafficVehicles[0].Hit = 1;
  CarCount = 1;
  Cars[0].Position = Triple(20, 0, -3000);
  Cars[0].Matrix = Matrix3::Identity();
  for (TrafficVehicle& v : TrafficVehicles) v.NearestCarDistance = 2000;
  UpdateSpawnCandidates();
  for (TrafficVehicle& v : TrafficVehicles) ScanTrafficNeighbours(v);
  const int expected[8] = {-1, 0, 1, 2, 3, 4, 5, -1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(TrafficVehicles[static_cast<std::size_t>(i)].QueuePosition, expected[i]) << i;
  EXPECT_TRUE(RaceEventFlags & kRaceEventQueueOfFive);
  // Behind the camera's car the bit stays clear.
  RaceEventFlags = 0;
  Cars[0].Matrix = Matrix3::Identity() * -1.0f;
  for (TrafficVehicle& v : TrafficVehicles) ScanTrafficNeighbours(v);
  EXPECT_FALSE(RaceEventFlags & kRaceEventQueueOfFive);
}

// A four-way junction where every approach gives way to the one on its
// right: four vehicles that arrive together and stand at the line each wait
// for the next, and would stand there for good. After they have stood a
// while the lowest-numbered of them drives on, and only it; while one of
// them still rolls in, or the waits do not close into a ring, the rules stay
// as they are.
struct GiveWayRingFixture : DriveFixture {
  int approach[4] = {}, link[4] = {};
  void Build() {
    // Approaches from the south, east, north and west, each into a link over
    // the junction and on to a road beyond it; the link of each watches the
    // link of the next approach, the last the first's.
    const float from[4][2] = {{0, -1000}, {1000, 0}, {0, 1000}, {-1000, 0}};
    for (int i = 0; i < 4; ++i) {
      const float dx = -from[i][0] / 1000.0f, dz = -from[i][1] / 1000.0f;
      approach[i] = net.Straight(from[i][0], from[i][1], -100 * dx, -100 * dz);
      link[i] = net.Straight(-100 * dx, -100 * dz, 100 * dx, 100 * dz, kSegmentJunction);
      const int beyond = net.Straight(100 * dx, 100 * dz, 1000 * dx, 1000 * dz);
      net.Successors(approach[i], link[i], 1);
      net.Successors(link[i], beyond, 1);
      net.Seg(link[i]).Predecessor = static_cast<std::uint16_t>(approach[i]);
    }
    for (int i = 0; i < 4; ++i) {
      net.Seg(link[i]).FirstWatch = static_cast<std::uint16_t>(i);
      net.Seg(link[i]).WatchCount = 1;
      net.c.Watches.push_back(SegmentWatchEntry{static_cast<std::uint16_t>(link[(i + 1) % 4]), 0x1u});
    }
    net.LoadWithSlots();
  }
};

TEST_F(GiveWayRingFixture, StandingVehiclesThatWaitOnEachOtherLetTheFirstDriveOn) {
  Build();
  struct Case {
    const char* what;
    float speed[4];  // m/s, held; -1: no vehicle on that approach
    bool drives[4];  // whose pedals drive it on at the end
  } cases[] = {
      {"four stand at the line", {0.05f, 0.05f, 0.05f, 0.05f}, {true, false, false, false}},
      {"one still rolls in", {0.05f, 0.05f, 6.0f, 0.05f}, {false, false, false, false}},
      {"nobody on the last approach", {0.05f, 0.05f, 0.05f, -1.0f}, {false, false, true, false}},
  };
  for (const Case& c : cases) {
    Vehicles(4);
    for (int i = 0; i < 4; ++i)
      if (c.speed[i] >= 0.0f) Put(i, approach[i], 1.0f - 8.0f / 900.0f, c.speed[i], {link[i]});
    UpdateSpawnCandidates();
    bool droveEarly[4] = {};
    // Six seconds with the vehicles held where they are; the first two
    // seconds nobody of a ring may drive on.
    for (int frame = 0; frame < 300; ++frame) {
      for (int i = 0; i < 4; ++i) {
        TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
        if (!v.Active) continue;
        v.TargetSpeed = 10.0f;  // what the speed plan asks for
        ScanTrafficNeighbours(v);
        DecideTrafficLane(v);
        ExecuteTrafficLane(v);
        ApplyTrafficPedals(v, 1.0f, RaceFrameTime);
        // (The first frame's pedals give the braking distance a yield needs.)
        if (frame >= 1 && frame < 100 && v.Throttle > 0.0f && v.Brake == 0.0f) droveEarly[i] = true;
      }
    }
    for (int i = 0; i < 4; ++i) {
      const TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
      if (!v.Active) continue;
      const bool drives = v.Throttle > 0.0f && v.Brake == 0.0f;
      EXPECT_EQ(drives, c.drives[i]) << c.what << ", vehicle " << i;
      // One that waits for nobody drives on from the first frame.
      if (c.drives[i] && c.speed[3] < 0.0f) { EXPECT_TRUE(droveEarly[i]) << c.what << ", vehicle " << i; }
    }
    if (c.drives[0]) {
      // A ring is broken only after its vehicles have stood a while.
      EXPECT_FALSE(droveEarly[0]) << c.what;
      EXPECT_EQ(TrafficVehicles[0].DriveFlags & kDriveYielding, 0) << c.what;
      EXPECT_NE(TrafficVehicles[1].DriveFlags & kDriveYielding, 0) << c.what;
    }
  }
}

// A vehicle held in a queue may not overtake in that frame, whichever other
// vehicle's neighbours are scanned between its scan and its lane decision.
TEST_F(DriveFixture, AQueuedVehicleMayNotOvertakeWhateverIsScannedBetween) {
  const int road = net.Straight(0, -4000, 0, 4000);
  net.LoadWithSlots();
  Vehicles(3);
  auto decide = [&](float wait) {
    Put(0, road, 0.9f, 0.0f);
    Put(1, road, 0.9f - 0.0075f, 12.0f);  // 60 units behind the hit vehicle
    Put(2, road, 0.1f, 12.0f);
    TrafficVehicles[0].Hit = 1;
    for (TrafficVehicle& v : TrafficVehicles) {
      v.NearestCarDistance = 2000;
      v.TopSpeed = 40;
    }
    TrafficVehicle& v = TrafficVehicles[1];
    v.QueueWait = wait;
    v.LaneLock = 0;
    UpdateSpawnCandidates();
    ScanTrafficNeighbours(v);
    ScanTrafficNeighbours(TrafficVehicles[2]);
    DecideTrafficLane(v);
    return v.LaneRequest;
  };
  EXPECT_EQ(decide(-1.0f), kLaneOvertake) << "just arrived behind it: goes round";
  EXPECT_EQ(decide(1.5f), kLaneKeep) << "waited more than a second: stays queued";
  EXPECT_TRUE(TrafficVehicles[1].DriveFlags & kDriveQueued);
}

TEST_F(DriveFixture, BrakeLightsWithHysteresis) {
  net.Straight(0, -1000, 0, 1000);
  net.LoadWithSlots();
  Vehicles(1);
  TrafficVehicle& v = TrafficVehicles[0];
  Put(0, 0, 0.5f, 10.0f);
  const float dt = 0.05f;
  auto run = [&](float brake, int frames) {
    v.Brake = brake;
    for (int k = 0; k < frames; ++k) UpdateTrafficLightState(v, dt);
    return (v.LightBits & 0x02) != 0;
  };
  v.BrakeLightTimer = 0;
  EXPECT_FALSE(run(0.55f, 1));  // 0.5..0.6 from off: only after a quarter second
  EXPECT_FALSE(run(0.55f, 3));
  EXPECT_TRUE(run(0.55f, 3));
  EXPECT_TRUE(run(0.52f, 20));  // stays on above 0.5
  EXPECT_TRUE(run(0.3f, 4));    // goes off only a quarter second later
  EXPECT_FALSE(run(0.3f, 4));
  EXPECT_FALSE(run(0.8f, 1));   // a hard brake once the quarter second has passed
  EXPECT_TRUE(run(0.8f, 5));
}

TEST_F(DriveFixture, IndicatorForTheTurnAheadBlinksAtOneHertz) {
  const int road = net.Straight(0, -1000, 0, 0);
  const int link = net.Straight(0, 0, 0, 100, kSegmentJunction);
  net.Successors(road, link, 1);
  net.LoadWithSlots();
  StreetNetwork.Segments[static_cast<std::size_t>(link)].Flags |= kSegmentTurnA;  // the turn to lane 0's side
  Vehicles(1);
  TrafficVehicle& v = TrafficVehicles[0];
  Put(0, road, 0.85f, 5.0f, {link});  // 150 units before the link
  v.LaneRequest = kLaneOvertake;      // the turn wins over the lane change
  int on = 0, frames = 0;
  for (int k = 0; k < 100; ++k) {
    UpdateTrafficLightState(v, 0.02f);  // two seconds
    on += (v.LightBits & 0x10) != 0;
    EXPECT_FALSE(v.LightBits & 0x08);
    ++frames;
  }
  EXPECT_NEAR(on, frames / 2, 2);  // lit half the time
  // Far from the junction: the lane change's own indicator.
  Put(0, road, 0.1f, 5.0f, {link});
  v.LaneRequest = kLaneOvertake;
  v.BlinkClock = -1;
  UpdateTrafficLightState(v, 0.02f);
  EXPECT_TRUE(v.LightBits & 0x08);
}

TEST_F(DriveFixture, OnlyTheEightNearestAudibleVehiclesSound) {
  net.Straight(0, -1000, 0, 1000);
  net.LoadWithSlots();
  Vehicles(12);
  Camera camera;
  camera.Position = Triple(0, 0, 0);
  Camera* saved = CurrentCamera;
  CurrentCamera = &camera;
  const float savedVolume = GameVolumes.Ambient;
  GameVolumes.Ambient = 0.8f;
  for (int i = 0; i < 12; ++i) {
    TrafficVehicleTypes[static_cast<std::size_t>(i)].EngineSample = 0;
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    v.Active = 1;
    v.Position = Triple(0, 0, 10.0f * (10.0f + 5.0f * static_cast<float>(11 - i)));  // 10 m .. 65 m
  }
  UpdateTrafficSounds();
  int audible = 0;
  for (int i = 0; i < 12; ++i) {
    const TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    audible += v.Audible;
    EXPECT_EQ(v.Audible != 0, i >= 4) << i;  // the eight nearest
  }
  // Far away a vehicle is not heard at all.
  TrafficVehicles[11].Position = Triple(0, 0, 1500);
  TrafficVehicles[0].Position = Triple(0, 0, 1200);  // 120 m: gain too low
  UpdateTrafficSounds();
  EXPECT_FALSE(TrafficVehicles[0].Audible);
  EXPECT_EQ(audible, 8);
  // Alone and silent, a vehicle is heard while its louder voice's gain
  // (distance falloff x ambience 0.8 x 0.75) exceeds 0.06: out to 81 m.
  for (TrafficVehicle& v : TrafficVehicles) v.Active = 0;
  TrafficVehicle& lone = TrafficVehicles[0];
  lone.Active = 1;
  lone.Position = Triple(0, 0, 830);
  UpdateTrafficSounds();
  EXPECT_FALSE(lone.Audible) << "83 m";
  lone.Position = Triple(0, 0, 800);
  UpdateTrafficSounds();
  EXPECT_TRUE(lone.Audible) << "80 m";
  GameVolumes.Ambient = savedVolume;
  CurrentCamera = saved;
}

}  // namespace
