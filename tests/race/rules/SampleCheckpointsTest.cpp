// The sample tracks' checkpoint files as makecontent writes them: they read
// back with a row per gate, each naming a point of its track.
#include "race/rules/RulesFixture.h"
#include "support/TempDir.h"
#include "world/SampleScenario.h"
#include "world/SampleTracks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class SampleCheckpointsTest : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    ASSERT_TRUE(WriteSampleCheckpoints(dir_.Path()));
    std::strcpy(RaceSetup.TrackName, kSampleScenarioName);
  }
  testsupport::TempDir dir_;
};

TEST_F(SampleCheckpointsTest, EachFileNamesPointsOfItsTrack) {
  testsupport::ScopedCwd cwd(dir_.Path());
  const struct {
    int track;
    int type;
    int pointCount;
    int rows;
  } cases[] = {
      {1, kRaceTypeCheckpoint, static_cast<int>(SampleCircuitTrack().Points.size()) - 1, 0},
      {1, kRaceTypeWaypoint, static_cast<int>(SampleCircuitTrack().Points.size()) - 1,
       static_cast<int>(SampleCircuitWaypoints().size())},
      {2, kRaceTypeRally, static_cast<int>(SampleTownTrack().Points.size()) - 2, 0},
  };
  for (const auto& c : cases) {
    RaceSetup.TrackNumber = c.track;
    RaceSetup.RaceType = c.type;
    RaceSetupCopy.MissionTimeLimit = 1000;
    const int rows = LoadCheckpoints();
    ASSERT_GE(rows, 3) << c.track << " " << c.type;
    if (c.rows > 0) { EXPECT_EQ(rows, c.rows); }
    EXPECT_EQ(CheckpointTable[0].TrackPoint, 0);
    float sum = 0;
    for (int k = 0; k < rows; ++k) {
      EXPECT_GE(CheckpointTable[k].TrackPoint, 0);
      EXPECT_LT(CheckpointTable[k].TrackPoint, c.pointCount) << k;
      if (k > 0) { EXPECT_GT(CheckpointTable[k].TrackPoint, CheckpointTable[k - 1].TrackPoint); }
      sum += CheckpointTable[k].ValueB;
    }
    // The reference is the sum of the gate times: scaled to a limit of
    // 100 s they add up to 100 s.
    EXPECT_NEAR(sum, 100.0f, 0.01f) << c.track << " " << c.type;
  }
}

}  // namespace
