// A computer car at speed that finds a car standing in its line, in the
// race's own step on the sample circuit: the player's car, which nobody
// drives, is put back on the road (as a reset puts a car back) a short way
// ahead of the computer car on the computer car's own line, on a straight
// and in a fast bend, at 1/60 s frames and at the frame time's cap of 0.2 s.
// The computer car goes round it (or brakes) without touching it, and until
// anything touches it it stays on its wheels (its up axis above 0.2), never
// slides sideways like a spinning car and steers no more than its tyres can
// use at that speed. A driver that asked its tyres for several times their
// grip once steered full lock at 140 km/h in such a swing, slid sideways at
// 20 m/s and more and rolled over on plain asphalt with nothing touching it.
#include "race/SampleRaceFixture.h"

#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/rules/RaceRules.h"
#include "race/rules/RaceStart.h"
#include "race/state/RaceState.h"
#include "physics/CollisionWorld.h"
#include "physics/CrashContacts.h"
#include "vehicles/Trailers.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace ai_avoid_at_speed_test {

namespace {

DWORD gNow = 100000;
DWORD Clock() { return gNow; }

// The player's car (the obstacle) and the computer car behind it on the grid.
constexpr int kObstacle = 0, kDriver = 1;

enum class Where { kStraight, kBend };

struct Case {
  const char* name;
  int carNumber;   // the computer car's row of the car table
  float frame;     // s
  Where where;
  float minSpeed;  // m/s the computer car goes when the obstacle appears
  float ahead;     // m along the track between the cars when it appears
};

// Whether the computer car (or its trailer) touched the obstacle in the
// frame, from the world's own contacts as it hands them to the race.
bool gTouched = false;
bool IsDriver(const RigidBody* b) {
  if (b == &Cars[kDriver].Body) return true;
  const int t = Cars[kDriver].Params.TrailerInstance;
  return t >= 0 && t < TrailerInstanceCount && b == &TrailerInstances[t].Body;
}
void WatchContact(CrashContact& contact) {
  const RigidBody* obstacle = &Cars[kObstacle].Body;
  if ((IsDriver(contact.BodyA) && contact.BodyB == obstacle) || (IsDriver(contact.BodyB) && contact.BodyA == obstacle))
    gTouched = true;
  OnContact(contact);
}

struct Outcome {
  bool placed = false;
  float speedThen = 0;      // the computer car's speed when the obstacle appeared
  float lowestUp = 1;       // the computer car's lowest up axis afterwards
  float worstSideways = 0;  // m/s, its largest speed across its own heading afterwards
  float worstSteer = 0;     // its largest steering while above 25 m/s
  bool passed = false;      // it got past the obstacle
  bool touched = false;     // it touched the obstacle
  float touchSpeed = 0;     // its speed then, m/s
  float slowest = 1e9f;     // its lowest speed afterwards
};

class AiAvoidAtSpeedTest : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(320, 240, Clock, {"--no-demo-replays"}, false); }
  void TearDown() override { StopSampleRace(); }

  Outcome Run(const Case& c);
};

// Whether the car is where the case puts the obstacle in its way: fast
// enough, and on a straight or in a bend that turns one way for the next
// stretch of road.
bool AtPlace(const CarRecord& car, const Case& c) {
  if (car.Speed < c.minSpeed) return false;
  const int n = Tracks.PointCount;
  const int p = std::clamp(car.Track.PointIndex, 0, n - 1);
  // The road from the car to the obstacle and a little beyond.
  bool straight = true, bend = true;
  float sign = 0.0f;
  for (int k = 0; k < n; ++k) {
    const TrackPoint& q = Tracks.Points[static_cast<std::size_t>((p + k) % n)];
    float along = q.RoadDistance - car.Track.RoadDistance;
    if (along < -0.5f * Tracks.RoadLength) along += Tracks.RoadLength;
    if (along * 0.1f > c.ahead + 20.0f) break;
    const float r = q.StoredRadius;
    if (r != 0.0f) straight = false;
    if (r == 0.0f || std::fabs(r) > 400.0f) bend = false;
    if (r != 0.0f) {
      if (sign != 0.0f && r * sign < 0.0f) bend = false;
      sign = r > 0.0f ? 1.0f : -1.0f;
    }
  }
  return c.where == Where::kStraight ? straight : bend;
}

Outcome AiAvoidAtSpeedTest::Run(const Case& c) {
  Outcome out;
  RaceSetupRecord setup = CircuitRaceSetUp(2, kRaceTypeRace, 2);
  setup.CarSlots[kObstacle] = 0;  // the player's car, which nobody drives
  setup.Racers[kObstacle].CarNumber = 2;
  setup.Racers[kDriver].CarNumber = c.carNumber;
  LoadStartedRace(setup, false, 4201);
  if (HasFatalFailure()) return out;
  CarRecord& car = Cars[kDriver];
  CarRecord& obstacle = Cars[kObstacle];
  const int steps = static_cast<int>(120.0f / c.frame);
  float after = -1.0f;  // s since the obstacle appeared
  float obstacleAt = 0.0f;
  for (int s = 0; s < steps && after < 5.0f; ++s) {
    RaceFrameTime = c.frame;
    SimulateRaceStep();
    gNow += static_cast<DWORD>(c.frame * 1000.0f);
    if (!RaceReleased) continue;
    if (!out.placed) {
      if (!AtPlace(car, c)) continue;
      // The obstacle at the point `ahead` metres on, on the car's line.
      const int n = Tracks.PointCount;
      int p = std::clamp(car.Track.PointIndex, 0, n - 1);
      for (int k = 0; k < n; ++k) {
        const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(p)];
        float along = q.RoadDistance - car.Track.RoadDistance;
        if (along < -0.5f * Tracks.RoadLength) along += Tracks.RoadLength;
        if (along * 0.1f >= c.ahead) break;
        p = (p + 1) % n;
      }
      const TrackPoint& q = Tracks.Points[static_cast<std::size_t>(p)];
      const Triple at = q.Position + q.Orientation.Right() * car.Track.LateralOffset + q.Orientation.Up() * 8.0f;
      PlaceCar(q.Orientation, obstacle, 0, at.x, at.y, at.z, p);
      gTouched = false;
      if (CollisionWorld != nullptr) CollisionWorld->OnContactCallback = &WatchContact;
      obstacleAt = q.RoadDistance;
      out.placed = true;
      out.speedThen = car.Speed;
      after = 0.0f;
      continue;
    }
    after += c.frame;
    if (gTouched && !out.touched) {
      out.touched = true;
      out.touchSpeed = car.Speed;
    }
    if (out.touched) continue;  // what a contact does is not the driver's
    out.lowestUp = std::min(out.lowestUp, car.Matrix.Up().y);
    out.worstSideways = std::max(out.worstSideways, std::fabs(car.Velocity.Dot(car.Matrix.Right())));
    if (car.Speed > 25.0f) out.worstSteer = std::max(out.worstSteer, std::fabs(car.SteeringTarget));
    out.slowest = std::min(out.slowest, car.Speed);
    float beyond = car.Track.RoadDistance - obstacleAt;
    if (beyond < -0.5f * Tracks.RoadLength) beyond += Tracks.RoadLength;
    if (beyond > 100.0f) out.passed = true;
  }
  if (CollisionWorld != nullptr && CollisionWorld->OnContactCallback == &WatchContact)
    CollisionWorld->OnContactCallback = &OnContact;
  std::printf("figure: %s: obstacle %.0f m ahead at %.1f m/s; until a touch lowest up.y %.2f, sideways at most %.1f m/s, "
              "steering at most %.2f above 25 m/s, slowest %.1f m/s; %s %.1f m/s; %s\n",
              c.name, c.ahead, out.speedThen, out.lowestUp, out.worstSideways, out.worstSteer, out.slowest,
              out.touched ? "touched it at" : "no touch", out.touchSpeed, out.passed ? "passed it" : "stayed behind");
  return out;
}

// Far enough ahead that a driver can go round it: 35 m on a straight, 50 m
// in a bend (nearer than that, at 130 km/h, neither braking nor a swerve the
// tyres allow keeps the pickup's trailer off it).
TEST_F(AiAvoidAtSpeedTest, ACarInItsLineAtSpeedIsAvoidedOnFourWheels) {
  const Case cases[] = {
      {"pickup, straight, 1/60 s", 3, 1.0f / 60.0f, Where::kStraight, 33.0f, 35.0f},
      {"pickup, straight farther, 1/60 s", 3, 1.0f / 60.0f, Where::kStraight, 33.0f, 50.0f},
      {"pickup, fast bend, 1/60 s", 3, 1.0f / 60.0f, Where::kBend, 28.0f, 50.0f},
      {"pickup, straight, 0.2 s", 3, 0.2f, Where::kStraight, 33.0f, 35.0f},
      {"pickup, fast bend, 0.2 s", 3, 0.2f, Where::kBend, 28.0f, 50.0f},
      {"hatchback, straight, 1/60 s", 1, 1.0f / 60.0f, Where::kStraight, 33.0f, 35.0f},
      {"hatchback, fast bend, 0.2 s", 1, 0.2f, Where::kBend, 28.0f, 50.0f},
      {"saloon, straight, 1/60 s", 2, 1.0f / 60.0f, Where::kStraight, 33.0f, 25.0f},
      {"saloon, fast bend, 0.2 s", 2, 0.2f, Where::kBend, 28.0f, 35.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c);
    UnloadSampleRace();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(o.placed) << "the computer car reaches the place at speed";
    EXPECT_FALSE(o.touched) << "it goes round the car or brakes (it touched it at " << o.touchSpeed << " m/s)";
    EXPECT_GT(o.lowestUp, 0.2f) << "it stays on its wheels";
    // 4 m/s across its heading at 30 m/s and more is a slide of 7 degrees.
    EXPECT_LT(o.worstSideways, 4.0f) << "it does not slide sideways";
    // 0.3 rad at 25 m/s asks a 3 m car for four times the grip of any tyre.
    EXPECT_LT(o.worstSteer, 0.3f) << "it steers no more than its tyres can use at speed";
  }
}

}  // namespace

}  // namespace ai_avoid_at_speed_test
