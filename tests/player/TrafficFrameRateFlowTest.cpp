// The traffic drives alike at any frame rate: at 5 frames a second a
// vehicle keeps to its lane and steers as steadily as at 60. Its drivers
// steer in every sub-step of a long frame; once a frame, each steered for
// 0.2 s by where it had been and weaved in its lane (3.7 times as far from
// it on average, its steering swinging from side to side 3.8 times as
// often), in the way of the race cars behind it.
#include "ShortRaceSupport.h"

#include "race/RaceFrame.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace traffic_frame_rate_test {

namespace {

using namespace raceflow;

// What the moving vehicles did, sampled every 0.2 s of race time.
struct Sway {
  double off = 0.0;  // m from the lane's line the vehicle follows
  int samples = 0;
  int flips = 0;  // the steering from one side to the other between samples
  double Off() const { return samples > 0 ? off / samples : 0.0; }
  double Flips() const { return samples > 0 ? static_cast<double>(flips) / samples : 0.0; }
};

class TrafficFrameRate : public ShortRace {
 protected:
  // The first seconds of the default race from one random state.
  Sway Drive(DWORD frameMs) {
    RaceSeed(3);
    // The samples are taken over the race's frames: no automatic replay stops it.
    RaceChoice choice = ThreeComputerDrivers();
    choice.autoReplays = false;
    StartShortRace(choice, frameMs);
    Sway s;
    if (HasFatalFailure()) return s;
    std::vector<float> lastSteer(TrafficVehicles.size(), 0.0f);
    const int every = std::max(1, static_cast<int>(200 / frameMs));
    for (int f = 1; f <= RaceFrames(20.0f) && !HasFatalFailure(); ++f) {
      Frame();
      if (f % every != 0) continue;
      for (std::size_t v = 0; v < TrafficVehicles.size(); ++v) {
        const TrafficVehicle& tv = TrafficVehicles[v];
        if (!tv.Active || tv.Speed < 5.0f) {
          lastSteer[v] = 0.0f;
          continue;
        }
        s.off += std::fabs(tv.MeasuredOffset - tv.Offset) * 0.1;
        if (lastSteer[v] * tv.Steering < 0.0f && std::fabs(tv.Steering - lastSteer[v]) > 0.02f) ++s.flips;
        lastSteer[v] = tv.Steering;
        ++s.samples;
      }
    }
    return s;
  }
};

TEST_F(TrafficFrameRate, AVehicleKeepsToItsLaneAtFiveFramesASecond) {
  const Sway fast = Drive(kFrameMs);
  ASSERT_FALSE(HasFatalFailure());
  TearDown();
  SetUp();
  const Sway slow = Drive(200);
  ASSERT_FALSE(HasFatalFailure());
  std::printf("at 1/60 s: %d samples, %.3f m off the lane, %.4f flips a sample; at 0.2 s: %d, %.3f m, %.4f\n",
              fast.samples, fast.Off(), fast.Flips(), slow.samples, slow.Off(), slow.Flips());
  ASSERT_GT(fast.samples, 500) << "the traffic drives";
  ASSERT_GT(slow.samples, fast.samples / 2);
  ASSERT_GT(fast.flips, 10);
  EXPECT_LT(slow.Off(), 1.5 * fast.Off()) << "the vehicles keep to their lanes";
  EXPECT_LT(slow.Flips(), 1.5 * fast.Flips()) << "the vehicles steer as steadily";
}

}  // namespace

}  // namespace traffic_frame_rate_test
