// A computer car alone on the sample circuit, in the race's own step, at
// 1/60 s frames and at the frame time's cap of 0.2 s: where its speed plan
// brakes from speed, the car slows hard with its wheels turning (the driver
// eases off a locked axle, and only that), and it takes every bend of the
// lap on the road. A driver that took the few per cent of
// slip at which a tyre brakes best for a locked wheel held the brake at a
// fifth through a whole braking zone, reached the circuit's chicane at 130
// km/h instead of 70 and ran off the road; one that never eases off slides
// on four locked wheels, straight on past the bend.
// The driver sets its pedals in every sub-step of the physics, and the
// braking is measured there: at 0.2 s frames a frame whose last sub-step
// alone braked would count a fifth of a second of braking that slowed the
// car for a sixtieth. A towed trailer brakes in the same sub-steps as its
// car.
#include "race/SampleRaceFixture.h"

#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/rules/RaceRules.h"
#include "race/rules/RaceStart.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace ai_braking_test {

namespace {

DWORD gNow = 100000;
DWORD Clock() { return gNow; }

// The sub-steps' braking, read at the start of each sub-step's drive forces
// (after the driver set its pedals): the pedal, the speed and the wheels'
// contact then, and the sub-step's length; the speed lost over a sub-step is
// the difference to the next sub-step's.
struct SubStepBraking {
  bool open = false;   // the sub-step before was one to measure
  float speed = 0.0f;  // m/s at its start
  float time = 0.0f;   // s
  float brakingTime = 0.0f, speedLost = 0.0f, lockedTime = 0.0f;
  // A towed trailer's brakes in the physics of each sub-step: the
  // sub-steps in which car and trailer both brake, and those in which one
  // brakes and the other does not.
  int trailerBraking = 0, trailerOutOfStep = 0;
};
SubStepBraking gBraking;
const CarRecord* gMeasured = nullptr;

struct Case {
  const char* name;
  int carNumber;  // the row of the car table
  float frame;    // s
};

struct Outcome {
  bool finished = false;
  float grip = 0;            // the car's grip factor
  float brakingTime = 0;     // s of braking asked from above 25 m/s, on four wheels
  float speedLost = 0;       // m/s lost in that time
  float lockedTime = 0;      // s of it with the front wheels turning at under half the ground's speed
  float worstOffRoad = 0;    // m beyond the road's edges at most
  int resets = 0;
  bool towing = false;       // the car tows a trailer
  int trailerBraking = 0;    // sub-steps in which car and trailer brake together
  int trailerOutOfStep = 0;  // sub-steps in which only one of them brakes
};

// The front wheels' rolling speed against the ground's under them, weighed
// by the load each carries (1 rolling, 0 locked).
float FrontRolling(const CarRecord& car) {
  float weighed = 0.0f, load = 0.0f;
  for (int i = 0; i < 2; ++i) {
    const float ground = car.Drive.LongitudinalSpeed[i];
    if (std::fabs(ground) <= 1.0f) continue;
    const float w = std::max(car.Wheels[i].SuspensionForceSmoothed, 0.0f);
    weighed += w * car.TyreRadius[0] * 0.1f * car.Wheels[i].SpinRate / ground;
    load += w;
  }
  return load > 0.0f ? weighed / load : 1.0f;
}

void MeasureSubStep(int phase) {
  if (gMeasured == nullptr) return;
  const CarRecord& car = *gMeasured;
  SubStepBraking& b = gBraking;
  if (phase == kStepPhasePhysics) {
    const TrailerInstance* trailer = TowedTrailer(car);
    if (trailer == nullptr || !RaceReleased) return;
    const bool carBrakes = car.Brake > 0.05f, carFree = car.Brake <= 0.0f;
    const bool trailerBrakes = trailer->Wheels[0].BrakeTorque > 0.0f;
    if (carBrakes && trailerBrakes) ++b.trailerBraking;
    if ((carBrakes && !trailerBrakes) || (carFree && trailerBrakes)) ++b.trailerOutOfStep;
    return;
  }
  if (phase != kStepPhaseDriveForces) return;
  const float speed = car.Body.LinearVelocity.Length();
  if (b.open) {
    b.brakingTime += b.time;
    b.speedLost += b.speed - speed;
  }
  b.open = RaceReleased && car.Ai.PedalBrake >= 0.25f && speed > 25.0f && (car.Status & 0xFu) == 0xFu;
  b.speed = speed;
  b.time = RaceFrameTime;
  if (b.open && FrontRolling(car) < 0.5f) b.lockedTime += b.time;
}

class AiBrakingTest : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(320, 240, Clock, {"--no-demo-replays"}, false); }
  void TearDown() override {
    if (RaceStepPhaseHook == &MeasureSubStep) RaceStepPhaseHook = nullptr;
    gMeasured = nullptr;
    StopSampleRace();
  }

  Outcome Run(const Case& c) {
    Outcome out;
    RaceSetupRecord setup = CircuitRaceSetUp(1, kRaceTypeRace, 1);
    setup.Racers[0].CarNumber = c.carNumber;
    LoadStartedRace(setup, false, 4201);
    if (HasFatalFailure()) return out;
    CarRecord& car = Cars[0];
    gBraking = SubStepBraking{};
    gMeasured = &car;
    RaceStepPhaseHook = &MeasureSubStep;
    float countdown = 0.0f;
    for (int s = 0; s < static_cast<int>(150.0f / c.frame) && !(car.Status & kCarStatusFinished); ++s) {
      RaceFrameTime = c.frame;
      SimulateRaceStep();
      gNow += static_cast<DWORD>(c.frame * 1000.0f);
      if (!RaceReleased) continue;
      if (car.Resets.Countdown > 0.0f && countdown == 0.0f) ++out.resets;
      countdown = car.Resets.Countdown;
      const TrackPosition& tp = car.Track;
      const float off = std::max(tp.LeftLimit - tp.LateralOffset, tp.LateralOffset - tp.RightLimit) * 0.1f;
      out.worstOffRoad = std::max(out.worstOffRoad, off);
    }
    RaceStepPhaseHook = nullptr;
    gMeasured = nullptr;
    out.brakingTime = gBraking.brakingTime;
    out.speedLost = gBraking.speedLost;
    out.lockedTime = gBraking.lockedTime;
    out.towing = TowedTrailer(car) != nullptr;
    out.trailerBraking = gBraking.trailerBraking;
    out.trailerOutOfStep = gBraking.trailerOutOfStep;
    out.finished = (car.Status & kCarStatusFinished) != 0;
    out.grip = car.Grip;
    std::printf("figure: %s: braking from above 25 m/s for %.1f s, %.1f m/s^2 on average, front wheels locked "
                "%.0f %% of it; at most %.1f m off the road, %d resets, %s\n",
                c.name, out.brakingTime, out.brakingTime > 0.0f ? out.speedLost / out.brakingTime : 0.0f,
                out.brakingTime > 0.0f ? 100.0f * out.lockedTime / out.brakingTime : 0.0f, out.worstOffRoad,
                out.resets, out.finished ? "finished" : "did not finish");
    return out;
  }
};

TEST_F(AiBrakingTest, AComputerCarBrakesHardOnRollingWheelsAndKeepsToTheRoad) {
  const Case cases[] = {
      {"hatchback, 1/60 s", 1, 1.0f / 60.0f}, {"saloon, 1/60 s", 2, 1.0f / 60.0f}, {"pickup, 1/60 s", 3, 1.0f / 60.0f},
      {"hatchback, 0.2 s", 1, 0.2f},          {"saloon, 0.2 s", 2, 0.2f},          {"pickup, 0.2 s", 3, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c);
    UnloadSampleRace();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(o.finished) << "it finishes its lap";
    ASSERT_GT(o.brakingTime, 0.5f) << "the lap has braking zones at speed";
    // The driver's plan brakes at nearly its tyres' grip; easing off on a
    // tyre's best slip braked at under half of it (0.45 to 0.51 of the grip
    // factor's g), one that never eases off braked with the front wheels
    // locked for an eighth to two thirds of the time.
    EXPECT_GT(o.speedLost / o.brakingTime, 0.53f * o.grip * 9.81f) << "it slows as hard as its plan asks";
    EXPECT_LT(o.lockedTime / o.brakingTime, 0.12f) << "its front wheels turn while it brakes";
    EXPECT_LT(o.worstOffRoad, 1.0f) << "it keeps to the road";
    EXPECT_EQ(o.resets, 0) << "nothing puts it back";
    // A towed trailer brakes in the sub-steps its car brakes in, and only
    // in those: set once a frame after the sub-steps, its brakes came on a
    // frame late, pushing the car as it began to brake, and held on for a
    // frame after the car let go.
    if (o.towing) {
      EXPECT_GT(o.trailerBraking, 0) << "its trailer brakes with it";
      EXPECT_EQ(o.trailerOutOfStep, 0) << "its trailer brakes when it brakes, and only then (of "
                                       << o.trailerBraking << " sub-steps braking together)";
    }
  }
}

}  // namespace

}  // namespace ai_braking_test
