// The default single race (three computer drivers, traffic, nobody at the
// player's controls) at fixed frame times from 1/60 s to the frame time's
// cap of 0.2 s, on the fake clock with quick frames. However long the
// frames, the leading computer driver's car gets about as far in the same
// race time as at 1/60 s, and no car is thrown more than 3 m above the road or rolls over
// by itself (without touching another car, a vehicle or the scenery just
// before): the simulation runs in sub-steps, whatever the frame time.
#include "ShortRaceSupport.h"

#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace raceflow;

// Seconds of racing after the lights go out.
constexpr float kRaceSeconds = 15.0f;
// Higher above the road than this (m) counts as thrown.
constexpr float kThrownHeight = 3.0f;
// A car whose up axis points lower than this lies on its side or roof.
constexpr float kRolledUp = 0.2f;
// A touch this long before (s) excuses a throw or a roll.
constexpr float kTouchExcuse = 2.0f;

// What one race at one frame time did.
struct FrameRateRun {
  float distance = 0.0f;   // metres the computer drivers' cars covered after the start, summed
  float highest = 0.0f;    // the most any car was above the road (m)
  int unprovoked = 0;      // throws and rolls without a touch before
  std::string what;        // the first of them
  float carDistance[kMaxCars] = {};  // each car's share of the distance (m)
  int resets = 0;          // cars put back on the road
};

class FrameRateRace : public ShortRace {
 protected:
  // Per car: the touch state last seen and the race time since the last touch.
  struct Watch {
    float sceneryTime = 0.0f, damage = 0.0f;
    int traffic = 0;
    float sinceTouch = 1e9f;
    bool thrown = false, rolled = false;
    Triple last;
    bool lastValid = false;
  };

  // Notes the frame for every car; while `measure` the computer drivers'
  // cars' way along the ground adds to the distance.
  void Observe(std::vector<Watch>& w, FrameRateRun& run, bool measure) {
    const float dt = static_cast<float>(FrameLength()) * 0.001f;
    for (int i = 0; i < CarCount; ++i) {
      const CarRecord& car = Cars[i];
      Watch& s = w[static_cast<std::size_t>(i)];
      const bool touched = (car.Status & kCarStatusTouchedCar) != 0 || car.Crash.TrafficContacts != s.traffic ||
                           car.Crash.SceneryContactTime > s.sceneryTime || car.Crash.ContactDamage > s.damage;
      s.traffic = car.Crash.TrafficContacts;
      s.sceneryTime = car.Crash.SceneryContactTime;
      s.damage = car.Crash.ContactDamage;
      s.sinceTouch = touched ? 0.0f : s.sinceTouch + dt;
      if (!car.Active || Tracks.PointCount <= 0) continue;
      const int p = std::clamp(car.Track.PointIndex, 0, Tracks.PointCount - 1);
      const float height = (car.Position.y - Tracks.Points[static_cast<std::size_t>(p)].Position.y) * 0.1f;
      run.highest = std::max(run.highest, height);
      const bool excused = s.sinceTouch <= kTouchExcuse;
      const bool thrown = height > kThrownHeight, rolled = car.Matrix.Up().y < kRolledUp;
      if (((thrown && !s.thrown) || (rolled && !s.rolled)) && !excused) {
        ++run.unprovoked;
        if (run.what.empty()) {
          char text[160];
          std::snprintf(text, sizeof text, "car %d %s at %.1f m above the road, up %.2f, clock %.2f s", i,
                        thrown ? "thrown" : "rolled", height, car.Matrix.Up().y, RunClock);
          run.what = text;
        }
      }
      s.thrown = thrown;
      s.rolled = rolled;
      // The way along the ground, left out across a reset (the car is put back).
      const bool placed = car.Resets.Countdown == 0.0f;
      if (measure && i != PlayerCar() && placed && s.lastValid) {
        const float dx = car.Position.x - s.last.x, dz = car.Position.z - s.last.z;
        const float d = std::sqrt(dx * dx + dz * dz) * 0.1f;
        run.distance += d;
        run.carDistance[i] += d;
      }
      if (!placed && s.lastValid) ++run.resets;
      s.last = car.Position;
      s.lastValid = placed;
    }
  }

  FrameRateRun RunAt(DWORD frameMs) {
    FrameRateRun run;
    RaceChoice c;
    c.computers = 3;
    c.laps = 2;
    std::vector<Watch> watch(kMaxCars);
    StartShortRace(c, frameMs, [&] { Observe(watch, run, false); });
    if (HasFatalFailure()) return run;
    const int frames = RaceFrames(kRaceSeconds);
    for (int f = 0; f < frames && !HasFatalFailure(); ++f) {
      Frame();
      Observe(watch, run, true);
    }
    std::printf("frames of %u ms: %d frames, %.0f m covered, highest %.2f m above the road, %d thrown or rolled%s%s\n",
                static_cast<unsigned>(frameMs), frames, run.distance, run.highest, run.unprovoked,
                run.what.empty() ? "" : ": ", run.what.c_str());
    for (int i = 0; i < CarCount; ++i)
      std::printf("  car %d: %.0f m, speed %.1f m/s, track point %d\n", i, run.carDistance[i], Cars[i].Speed,
                  Cars[i].Track.PointIndex);
    std::printf("  %d resets\n", run.resets);
    return run;
  }

  static float Farthest(const FrameRateRun& run) {
    float most = 0.0f;
    for (float d : run.carDistance) most = std::max(most, d);
    return most;
  }

  // The reference at 1/60 s, run once per process.
  static FrameRateRun& Reference() {
    static FrameRateRun r;
    return r;
  }
  static bool& ReferenceRun() {
    static bool done = false;
    return done;
  }
  void Check(DWORD frameMs) {
    if (!ReferenceRun()) {
      Reference() = RunAt(kFrameMs);
      ReferenceRun() = true;
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_EQ(Reference().unprovoked, 0) << "at 1/60 s: " << Reference().what;
      EXPECT_GT(Reference().distance, 3 * 100.0f) << "the computer drivers drive off";
      if (frameMs == kFrameMs) return;
      // The next race on a fresh start of the fixture.
      TearDown();
      SetUp();
      ASSERT_FALSE(HasFatalFailure());
    }
    const FrameRateRun run = RunAt(frameMs);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run.unprovoked, 0) << run.what;
    // The pack's order and its touches differ from one frame time to the
    // next (the races part from their first frames, and the player's car
    // stands on the grid in the way): the leading computer car's way is the
    // measure, within a third: one touch in the pack moves the leader's way
    // by a quarter and more. Cars that lose real time fall far below it
    // (at 0.2 s without sub-steps the leader covers a twentieth).
    EXPECT_NEAR(Farthest(run) / Farthest(Reference()), 1.0f, 0.35f)
        << Farthest(run) << " m against " << Farthest(Reference()) << " m at 1/60 s";
  }
};

// 16 ms is the flows' 1/60 s (one sub-step); 33, 67 and 83 ms are 1/30,
// 1/15 and 1/12 s; 200 ms is the frame time's cap.
TEST_F(FrameRateRace, At60FramesASecond) { Check(kFrameMs); }
TEST_F(FrameRateRace, At30FramesASecond) { Check(33); }
TEST_F(FrameRateRace, At15FramesASecond) { Check(67); }
TEST_F(FrameRateRace, At12FramesASecond) { Check(83); }
TEST_F(FrameRateRace, At5FramesASecond) { Check(200); }

}  // namespace
