// The demo replays that makecontent records: each opens as the demo replay
// of the main menu opens it, holds about a minute of the race on its own
// track with every racer and the traffic, and the computer drivers drive in it.
#include "race/RaceSetup.h"
#include "race/replay/ReplayFiles.h"
#include "support/SampleContent.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(DemoReplay, BothDemoReplaysOpenAndShowTheCarsDriving) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::MakeSampleContent(dir.Path(), {"--no-film"}));
  testsupport::ScopedCwd cwd(dir.Path());
  const RaceSetupRecord saved = RaceSetup;
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const std::string name = "Replays\\Replay" + std::to_string(n) + ".rpy";
    ASSERT_TRUE(OpenReplay(name.c_str(), false));
    EXPECT_EQ(RaceSetup.TrackNumber, n) << "one demo on each sample track";
    EXPECT_NEAR(ReplayFiles.FrameCount, 1500, 5) << "about 60 s at 25 frames a second";
    ASSERT_EQ(ReplayFiles.Layout.Cars, 6);
    EXPECT_GT(ReplayFiles.Layout.Traffic, 0) << "the race had traffic";
    std::ifstream in("Replays/Replay" + std::to_string(n) + ".rpy", std::ios::binary);
    const std::vector<std::uint8_t> rpy((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(static_cast<std::int64_t>(rpy.size()), ReplayFiles.H + ReplayFiles.S * ReplayFiles.FrameCount);
    // The way each car drove, from one frame a second.
    auto frame = std::make_unique<ReplaySnapshot>();
    std::vector<Triple> before(6);
    std::vector<float> driven(6, 0.0f);
    for (int k = 0; k < ReplayFiles.FrameCount; k += 25) {
      int number = -1;
      ASSERT_TRUE(DecodeReplayFrame(rpy.data() + ReplayFiles.H + ReplayFiles.S * k,
                                    static_cast<std::size_t>(ReplayFiles.S), ReplayFiles.Layout, *frame, &number));
      ASSERT_EQ(number, k);
      for (int c = 0; c < 6; ++c) {
        const Triple d = frame->Cars[c].Position - before[c];
        if (k > 0) driven[c] += std::hypot(d.x, d.z);
        before[c] = frame->Cars[c].Position;
      }
    }
    for (int c = 0; c < 6; ++c) {
      // Every car, the player's included, was driven by the computer: at
      // least 250 m in the minute, start lights included (positions are in
      // tenths of a metre).
      EXPECT_GT(driven[c], 2500.0f) << "car " << c;
    }
    CloseReplay();
  }
  RaceSetup = saved;
}

}  // namespace
