// The sample scenario's tracks as written by makecontent: they load through
// the track steps, keep every track object, lie on the sample's road, and a
// car driving along them is followed point by point.
#include "graphics/TgaFile.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "support/Pictures.h"
#include "support/TempDir.h"
#include "world/SampleScenario.h"
#include "world/SampleTracks.h"
#include "world/Scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

class SampleTracksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteSampleTracks(run_.Path()));
    Scenario = ScenarioRecord{};
    std::strcpy(Scenario.Name, kSampleScenarioName);
    Scenario.Version = 1;
    Scenario.Grid.Width = 12;  // the sample's 12 x 10 cells
    Scenario.Grid.Height = 10;
    Scenario.Grid.Cells.resize(120);
    Scenario.Objects.resize(10);
    RaceType = kRaceTypeRace;
    cwd_ = std::make_unique<testsupport::ScopedCwd>(run_.Path());
  }
  void TearDown() override {
    cwd_.reset();
    FreeTracks();
    Scenario = ScenarioRecord{};
    RaceType = 0;
  }
  // Drives along the line from its first usable point to its last: every
  // query lands on the point driven past, with the distance growing.
  void DriveAlong() {
    TrackPosition pos;
    float last = -1;
    for (int i = 0; i < Tracks.PointCount; ++i) {
      const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
      const Triple at = p.Position + p.Orientation.Column(2) * 1.0f + p.Orientation.Column(0) * 20.0f;
      TrackQuery(pos, at.x, at.y + 5, at.z);
      ASSERT_EQ(pos.PointIndex, i);
      EXPECT_NEAR(pos.LateralOffset, 20.0f, 1.0f);
      EXPECT_GT(pos.LineDistance, last);
      last = pos.LineDistance;
    }
  }
  testsupport::TempDir run_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

TEST_F(SampleTracksTest, CircuitIsAClosedTrackWithItsHairpinZone) {
  LoadTrackObjects(kSampleScenarioName, 1);
  const std::size_t objects = SampleCircuitObjects().size();
  EXPECT_EQ(Tracks.Objects.size(), objects);
  ASSERT_TRUE(LoadTrackFiles(kSampleScenarioName, 1, 0));
  EXPECT_TRUE(Tracks.Closed);
  EXPECT_EQ(static_cast<std::size_t>(Tracks.PointCount), SampleCircuitLine().size());
  EXPECT_GT(Tracks.LineLength, 20000.0f);  // about 2.7 km
  ASSERT_EQ(Tracks.Zones.size(), 1u);
  EXPECT_EQ(Tracks.Zones[0].ArrowCount, 3);
  // The hairpin is the sharpest curve: its points name a sharp apex ahead.
  int sharp = 0, severest = 0;
  float tightest = 1e9f;
  for (const TrackPoint& p : Tracks.Points) {
    sharp += p.NextSharpApex != 0;
    severest = std::max(severest, std::abs(static_cast<int>(p.CurveKind)));
    if (p.CurveRadius != 0.0f) tightest = std::min(tightest, std::fabs(p.CurveRadius));
  }
  std::printf("tightest curve %.1f m, severest kind %d, %d points before a sharp apex\n", tightest, severest, sharp);
  EXPECT_GT(sharp, 0);
  EXPECT_GE(severest, 2);
  EXPECT_LT(tightest, 40.0f);
  for (const TrackObject& o : Tracks.Objects) EXPECT_EQ(o.ObjectIndex, SampleObjectIndex(o.Name));
  DriveAlong();
}

TEST_F(SampleTracksTest, TownRunIsAnOpenTrackFromTheStreetsToTheCircuit) {
  LoadTrackObjects(kSampleScenarioName, 2);
  EXPECT_EQ(Tracks.Objects.size(), SampleTownObjects().size());
  ASSERT_TRUE(LoadTrackFiles(kSampleScenarioName, 2, 0));
  EXPECT_FALSE(Tracks.Closed);
  EXPECT_GT(Tracks.LineLength, 8000.0f);
  EXPECT_GT(Tracks.ValidFirst, 0);
  EXPECT_LT(Tracks.ValidLast, Tracks.PointCount);
  EXPECT_LT(Tracks.ValidFirst, Tracks.ValidLast);
  // Starts in the village street, ends on the circuit's asphalt.
  EXPECT_EQ(Tracks.Points.front().RightLimit, 550);
  EXPECT_EQ(Tracks.Points.back().RightLimit, 550);
  EXPECT_EQ(Tracks.Points.front().Bounded, 1);
  // Point spacing stays near 4 m, also round the street corners.
  for (std::size_t i = 1; i < Tracks.Points.size(); ++i) {
    const float d = (Tracks.Points[i].Position - Tracks.Points[i - 1].Position).Length();
    EXPECT_GT(d, 20.0f) << i;
    EXPECT_LT(d, 60.0f) << i;
  }
  DriveAlong();
}

TEST_F(SampleTracksTest, CircuitWaypointsLoadForWaypointRaces) {
  RaceType = kRaceTypeWaypoint;
  ASSERT_TRUE(LoadTrackFiles(kSampleScenarioName, 1, 0));
  EXPECT_EQ(Tracks.Checkpoints.size(), SampleCircuitWaypoints().size());
  EXPECT_GT(Tracks.Checkpoints.size(), 5u);
  // Track 2 has none: a waypoint race there fails to load.
  EXPECT_FALSE(LoadTrackFiles(kSampleScenarioName, 2, 0));
}

// A map of both tracks over the level, seen from above (north up), for a
// person to check that they follow the sample's road: the circuit's edges in
// grey, its racing line in green, the hairpin's arrows in blue, the town run
// in red, the track objects in magenta.
TEST_F(SampleTracksTest, MapOfBothTracks) {
  constexpr int kW = 640, kH = 512;  // the 10 x 8 cells of the level
  std::vector<std::uint32_t> pixels(kW * kH, 0xff2f4f2fu);
  auto plot = [&](const Triple& p, std::uint32_t colour) {
    const int x = static_cast<int>((p.x + 5120.0f) * kW / 10240.0f);
    const int y = static_cast<int>((4096.0f - p.z) * kH / 8192.0f);
    if (x < 0 || y < 0 || x >= kW || y >= kH) return false;
    pixels[static_cast<std::size_t>(y * kW + x)] = colour;
    return true;
  };
  for (int track : {1, 2}) {
    LoadTrackObjects(kSampleScenarioName, track);
    ASSERT_TRUE(LoadTrackFiles(kSampleScenarioName, track, 0));
    for (const TrackPoint& p : Tracks.Points) {
      const Triple l = p.Orientation.Column(0);
      if (track == 1) {
        plot(p.Position + l * (p.LeftLimit * 0.1f), 0xffa0a0a0u);
        plot(p.Position + l * (p.RightLimit * 0.1f), 0xffa0a0a0u);
        plot(p.Position + l * p.RacingLineOffset, 0xff40ff40u);
      } else {
        EXPECT_TRUE(plot(p.Position, 0xffff3030u));
      }
    }
    for (const TrackArrow& a : Tracks.Arrows) plot(a.Position, 0xff4060ffu);
    for (const TrackObject& o : Tracks.Objects) plot(o.Position, 0xffff40ffu);
  }
  testsupport::SavePicture("SampleTracks_Map", kW, kH, pixels);
}

}  // namespace
