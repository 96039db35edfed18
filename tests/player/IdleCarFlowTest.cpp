// A car nobody drives stays where the grid put it: the player's car on the
// circuit, no key pressed after the start camera's flight, 30 s of race time
// after the start lights went out. In every frame all four wheels stand on
// the asphalt and the car is within 1 m of its grid place, and no reset counts
// down or fades: the game's own resets would put a wandering car back and hide
// its wandering. Alone on the circuit nothing pushes it; with three computer
// drivers and no traffic they go round it, from pole (they start behind it
// and must pass it) and from the back of the grid (they start beside and
// ahead of it): no computer car touches it, as the crash handler of two cars
// sees them, and each of them races on meanwhile. With traffic, from the back
// of the grid, from three random states: the traffic vehicles that come up
// behind it on the circuit's road stop short of it or go round it; the
// game's own count of the car's contacts with traffic vehicles and their
// trailers stays where it was when the lights went out, and vehicles did
// come by.
//
// The race runs at 5 frames a second (the frame time's cap): the car bodies
// take the same sub-steps whatever the frame length, and the frames cost less.
#include "ShortRaceSupport.h"

#include "physics/CrashContacts.h"
#include "race/sound/RaceSound.h"
#include "vehicles/Cars.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace idle_car_flow_test {
namespace {

using namespace raceflow;

constexpr DWORD kIdleFrameMs = 200;
constexpr float kIdleSeconds = 30.0f;
// The farthest the car may stand from its grid place (m).
constexpr float kMostWander = 1.0f;
// The least each computer car drives in the time (m): a lap's first part.
constexpr float kLeastRaced = 300.0f;
// With traffic: how near a vehicle must have come to the car (units, centre
// to centre) for the race to show that vehicles came by.
constexpr float kCameBy = 150.0f;

// The wheels of the car that do not stand on asphalt (off the ground counts).
int WheelsOffAsphalt(const CarRecord& car) {
  int off = 0;
  for (int w = 0; w < 4; ++w)
    if (WheelSoundClass(car, w) != 0) ++off;
  return off;
}

// The contacts of another car with the player's car, as the crash handler
// of two cars gets them: how many, the first one's time, car and speed.
struct Touches {
  int count = 0;
  float firstAt = -1.0f;
  int firstCar = -1;
  float firstSpeed = 0.0f;
  float now = 0.0f;  // race seconds after the lights
};
Touches gTouches;

void WatchCarCar(CrashContact& contact, RigidBody& a, RigidBody& b) {
  const int player = PlayerCarIndex;
  if (player >= 0 && player < CarCount) {
    RigidBody* mine = &Cars[player].Body;
    if (&a == mine || &b == mine) {
      RigidBody* other = &a == mine ? &b : &a;
      if (gTouches.count++ == 0) {
        gTouches.firstAt = gTouches.now;
        gTouches.firstSpeed = ImpactSpeed(contact);
        for (int i = 0; i < CarCount; ++i)
          if (&Cars[i].Body == other) gTouches.firstCar = i;
      }
    }
  }
  DefaultCrashHandlers.CarCar(contact, a, b);
}

struct IdleCase {
  const char* name;
  int computers;
  bool last;  // the player at the back of the grid, else on pole
  bool traffic = false;
  std::uint32_t seed = 0;  // the race's random start (ShortRace::RaceSeed)
};

class IdleCarFlow : public ShortRace, public ::testing::WithParamInterface<IdleCase> {
 protected:
  void TearDown() override {
    CrashHandlers = DefaultCrashHandlers;
    ShortRace::TearDown();
  }
};

TEST_P(IdleCarFlow, StaysOnItsGridPlaceWithoutInput) {
  const IdleCase& k = GetParam();
  RaceChoice c;
  c.computers = k.computers;
  c.traffic = k.traffic;
  c.track = 1;
  c.laps = 1;
  c.autoReplays = false;
  if (k.last) c.playerStart = k.computers + 1;
  RaceSeed(k.seed);
  gTouches = Touches{};
  CrashHandlers.CarCar = &WatchCarCar;
  bool placed = false;
  Triple grid;
  StartShortRace(c, kIdleFrameMs, [&] {
    // The grid has placed the car when the race's first frame ran.
    if (!placed && PlayerCar() >= 0) {
      grid = Cars[PlayerCar()].Body.Position;
      placed = true;
    }
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(placed);
  ASSERT_EQ(RaceSetup.Racers[PlayerCar()].StartPosition, k.last ? k.computers + 1 : 1);
  EXPECT_EQ(gTouches.count, 0) << "cars touched on the grid before the lights went out";
  gTouches = Touches{};
  const CarRecord& car = Cars[PlayerCar()];
  const Triple atLights = car.Body.Position;
  const int trafficAtLights = car.Crash.TrafficContacts;
  float drivenAtLights[kMaxCars] = {};
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) drivenAtLights[i] = Cars[i].DistanceDriven;
  std::printf("grid place %d (%.2f %.2f %.2f), %.2f m from it when the lights went out\n",
              RaceSetup.Racers[PlayerCar()].StartPosition, grid.x, grid.y, grid.z, (atLights - grid).Length());

  float farthest = 0.0f, farthestAt = 0.0f, topSpeed = 0.0f;
  int offFrames = 0, resetFrames = 0;
  float firstOffAt = -1.0f, firstResetAt = -1.0f;
  // The traffic: its first contact with the car (when, the nearest vehicle
  // then and its speed), and how near the vehicles came.
  float firstTrafficAt = -1.0f, firstTrafficSpeed = 0.0f, nearestVehicle = 1e9f;
  int firstTrafficVehicle = -1, cameBy = 0;
  std::vector<std::uint8_t> near(TrafficVehicles.size(), 0);
  const int frames = RaceFrames(kIdleSeconds);
  for (int i = 0; i < frames && !HasFatalFailure(); ++i) {
    gTouches.now = static_cast<float>(i) * static_cast<float>(kIdleFrameMs) * 0.001f;
    Frame();
    const float t = static_cast<float>(i + 1) * static_cast<float>(kIdleFrameMs) * 0.001f;
    const float away = (car.Body.Position - grid).Length();
    if (away > farthest) {
      farthest = away;
      farthestAt = t;
    }
    topSpeed = std::max(topSpeed, car.Speed);
    if (WheelsOffAsphalt(car) > 0) {
      ++offFrames;
      if (firstOffAt < 0.0f) firstOffAt = t;
    }
    if (car.Resets.Countdown > 0.0f || car.Resets.Pending) {
      ++resetFrames;
      if (firstResetAt < 0.0f) firstResetAt = t;
    }
    float nearest = 1e9f;
    int nearestIndex = -1;
    for (std::size_t v = 0; v < TrafficVehicles.size() && v < near.size(); ++v) {
      if (!TrafficVehicles[v].Active) continue;
      const float d = (TrafficVehicles[v].Position - car.Position).Length();
      if (d < nearest) {
        nearest = d;
        nearestIndex = static_cast<int>(v);
      }
      if (d < kCameBy && !near[v]) {
        near[v] = 1;
        ++cameBy;
      }
    }
    nearestVehicle = std::min(nearestVehicle, nearest);
    if (firstTrafficAt < 0.0f && car.Crash.TrafficContacts != trafficAtLights) {
      firstTrafficAt = t;
      firstTrafficVehicle = nearestIndex;
      if (nearestIndex >= 0) firstTrafficSpeed = TrafficVehicles[static_cast<std::size_t>(nearestIndex)].Speed;
    }
  }
  std::printf("farthest %.2f m from the grid place at %.1f s, top speed %.1f km/h, gear %d, clutch %.2f, rpm %.0f\n",
              farthest, farthestAt, topSpeed * 3.6f, car.Gear, car.Clutch, car.Rpm);
  std::printf("%d contacts with other cars, the first at %.1f s (car %d, %.2f m/s)\n", gTouches.count,
              gTouches.firstAt, gTouches.firstCar, gTouches.firstSpeed);
  if (k.traffic) {
    std::printf("%d contacts with traffic, the first at %.1f s (vehicle %d, %.2f m/s); %d vehicles came within %.0f m, the "
                "nearest to %.1f m\n",
                car.Crash.TrafficContacts - trafficAtLights, firstTrafficAt, firstTrafficVehicle, firstTrafficSpeed, cameBy,
                kCameBy * 0.1f, nearestVehicle * 0.1f);
    EXPECT_EQ(car.Crash.TrafficContacts, trafficAtLights)
        << "a traffic vehicle touched the player's car; the first time at " << firstTrafficAt << " s, vehicle "
        << firstTrafficVehicle << " at " << firstTrafficSpeed << " m/s";
    EXPECT_GT(cameBy, 0) << "no traffic vehicle came by";
  }
  // The computer drivers raced meanwhile: a car that stood would touch nothing.
  for (int i = 0; i < CarCount; ++i)
    if (i != PlayerCar()) {
      EXPECT_GT(Cars[i].DistanceDriven - drivenAtLights[i], kLeastRaced) << "car " << i;
    }
  EXPECT_EQ(gTouches.count, 0) << "a car touched the player's car; the first at " << gTouches.firstAt << " s, car "
                               << gTouches.firstCar;
  EXPECT_LE(farthest, kMostWander) << "the car left its grid place; farthest at " << farthestAt << " s";
  EXPECT_EQ(offFrames, 0) << "frames with a wheel off the asphalt, the first at " << firstOffAt << " s";
  EXPECT_EQ(resetFrames, 0) << "frames of a reset, the first at " << firstResetAt << " s";
}

INSTANTIATE_TEST_SUITE_P(Grid, IdleCarFlow,
                         ::testing::Values(IdleCase{"Alone", 0, false}, IdleCase{"PoleOfFour", 3, false},
                                           IdleCase{"LastOfFour", 3, true}, IdleCase{"LastOfFourInTraffic0", 3, true, true, 0},
                                           IdleCase{"LastOfFourInTraffic1", 3, true, true, 1},
                                           IdleCase{"LastOfFourInTraffic2", 3, true, true, 2}),
                         [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace idle_car_flow_test
