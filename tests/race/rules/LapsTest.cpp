// Laps, checkpoints and waypoints on the 16-point ring: the checkpoint
// file's rows and scaling, lap counting with reversing over the line, the
// finish after the first car, the gate width test, the gate box and the
// lap time text.
#include "race/rules/Laps.h"
#include "race/rules/RulesFixture.h"
#include "race/rules/Standings.h"
#include "race/replay/InstantReplay.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using rulestest::RingSpan;
using rulestest::RingStep;

namespace {

class CheckpointFileTest : public rulestest::RulesTest {
 protected:
  int Read(const std::string& text) { return LoadCheckpointsFromText(text.data(), text.size()); }
};

TEST_F(CheckpointFileTest, RowsAsWritten) {
  RaceSetupCopy.MissionTimeLimit = 0;
  const struct {
    const char* text;
    int rows;
    int index;  // of row 0
    float a, b;
  } cases[] = {
      {"10\n-3, 1.5, 20\n", 1, -3, 1.5f, 20.0f},
      {"10\n\"4\", \"2.5\", \"7\"\n", 1, 4, 2.5f, 7.0f},
      {"10\n12\n30, 1, 2\n", 1, 12, 0.0f, 0.0f},  // "12" alone ends the reading
      {"10\n5, 3\n30, 1, 2\n", 1, 5, 3.0f, 0.0f},
      {"", 0, -1, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    // Without a time limit f = -reference: value B is scaled to 0; with a
    // limit of 10 x reference it stays.
    RaceSetupCopy.MissionTimeLimit = 100;
    EXPECT_EQ(Read(c.text), c.rows) << c.text;
    EXPECT_EQ(CheckpointTable[0].TrackPoint, c.index) << c.text;
    EXPECT_FLOAT_EQ(CheckpointTable[0].ValueA, c.a) << c.text;
    EXPECT_FLOAT_EQ(CheckpointTable[0].ValueB, c.b) << c.text;
  }
}

TEST_F(CheckpointFileTest, AtMost48RowsAreRead) {
  std::string text = "10\n";
  for (int i = 0; i < 49; ++i) text += std::to_string(i) + ", 0, 1\n";
  RaceSetupCopy.MissionTimeLimit = 100;
  EXPECT_EQ(Read(text), 48);
  EXPECT_EQ(CheckpointTable[47].TrackPoint, 47);
}

TEST_F(CheckpointFileTest, TimesScaleToTheMissionLimit) {
  const struct {
    const char* reference;
    int limit;  // tenths
    float b;
  } cases[] = {
      {"10", 100, 20.0f},  // 10 x reference: unchanged
      {"10", 200, 40.0f},  // twice the reference: doubled
      {"10", 50, 10.0f},
      {"0", 200, 20.0f},   // no reference: unscaled
      {"-5", 200, 20.0f},
  };
  for (const auto& c : cases) {
    RaceSetupCopy.MissionTimeLimit = c.limit;
    ASSERT_EQ(Read(std::string(c.reference) + "\n3, 0, 20\n"), 1);
    EXPECT_FLOAT_EQ(CheckpointTable[0].ValueB, c.b) << c.reference << " " << c.limit;
  }
}

TEST_F(CheckpointFileTest, WaypointCourseReadsNoRows) {
  RaceSetup.RaceType = kRaceTypeWaypointCourse;
  EXPECT_EQ(Read("10\n3, 0, 20\n"), 0);
  EXPECT_EQ(CheckpointTable[0].TrackPoint, -1);
}

TEST_F(CheckpointFileTest, WrittenTextReadsBack) {
  CheckpointRow rows[3];
  for (int i = 0; i < 3; ++i) {
    rows[i].TrackPoint = static_cast<std::int16_t>(i * 94);
    rows[i].ValueA = 1.25f;
    rows[i].ValueB = 10.5f + i;
  }
  const std::string text = CheckpointFileText(30.0f, rows, 3);
  RaceSetupCopy.MissionTimeLimit = 300;
  ASSERT_EQ(Read(text), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CheckpointTable[i].TrackPoint, i * 94);
    EXPECT_FLOAT_EQ(CheckpointTable[i].ValueB, 10.5f + i);
  }
}

TEST_F(CheckpointFileTest, MissingFileGivesNoRows) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  std::strcpy(RaceSetup.TrackName, "Nirgendwo");
  RaceSetup.TrackNumber = 1;
  CheckpointTable[0].TrackPoint = 7;
  EXPECT_EQ(LoadCheckpoints(), 0);
  EXPECT_EQ(CheckpointTable[0].TrackPoint, -1);
  std::filesystem::create_directories(std::filesystem::path(dir.Path()) / "RaceDat");
  std::ofstream(std::filesystem::path(dir.Path()) / "RaceDat" / "Nirgendwo_01.cpt") << "10\n8, 0, 5\n";
  RaceSetupCopy.MissionTimeLimit = 100;
  EXPECT_EQ(LoadCheckpoints(), 1);
  EXPECT_EQ(CheckpointTable[0].TrackPoint, 8);
}

class LapsTest : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    RaceRules.CountdownShown = 1;
    for (int i = 0; i < 4; ++i) {
      CarRecord& car = Cars[i];
      PutOnRing(car, RingSpan() - 100.0f - 50.0f * i);
      car.Race.PreviousTrack = car.Track;
    }
  }
  // Moves the car to the coordinate in steps of at most a quarter segment
  // and runs the lap step after each, the lap time growing by 1 s per step.
  static void DriveTo(CarRecord& car, float from, float to) {
    const float step = RingStep() * 0.25f * (to > from ? 1.0f : -1.0f);
    float at = from;
    while ((step > 0 && at < to) || (step < 0 && at > to)) {
      at = step > 0 ? std::min(at + step, to) : std::max(at + step, to);
      PutOnRing(car, at);
      car.Race.LapTime += 1.0f;
      RaceClock += 1.0f;
      UpdateLaps(car);
    }
  }
};

TEST_F(LapsTest, LapsCountAtTheLineAndTheBestLapIsKept) {
  CarRecord& car = Cars[0];
  const float start = RingSpan() - 100.0f;
  DriveTo(car, start, RingSpan() + 10.0f);  // over the line: lap 1 starts
  EXPECT_EQ(car.Race.LapsCounter, 1);
  EXPECT_FLOAT_EQ(car.Race.LapTime, 0.0f);
  DriveTo(car, 10.0f, RingSpan() + 10.0f);
  EXPECT_EQ(car.Race.LapsCounter, 2);
  EXPECT_GT(car.Race.LastLap, 60.0f);
  EXPECT_FLOAT_EQ(car.Race.BestLap, car.Race.LastLap);
  EXPECT_FLOAT_EQ(RaceSetup.RecordTime, car.Race.LastLap);  // no record before
  EXPECT_EQ(RaceSetup.RecordHolder, 0);
  EXPECT_FLOAT_EQ(car.Race.LastLapTimer, 4.99f);
  EXPECT_NEAR(car.Race.RaceProgress, 2 * Tracks.RoadLength + car.Track.RoadDistance, 1e-2f);
  EXPECT_FALSE(car.Status & kCarStatusFinished);
  DriveTo(car, 10.0f, RingSpan() + 10.0f);
  EXPECT_EQ(car.Race.LapsCounter, 3);  // above 2 laps: finished
  EXPECT_TRUE(car.Status & kCarStatusFinished);
  EXPECT_EQ(RaceRules.SomeoneFinished, 1);
}

// The race's progress: the laps counted times the track length and the way
// along the track on a closed track, the way along it on an open one.
TEST_F(LapsTest, ProgressCountsLapsOnlyOnAClosedTrack) {
  CarRecord& car = Cars[0];
  DriveTo(car, RingSpan() - 100.0f, RingSpan() + 30.0f);
  ASSERT_EQ(car.Race.LapCounting, 1);
  EXPECT_NEAR(car.Race.RaceProgress, Tracks.RoadLength + car.Track.RoadDistance, 1e-2f);
  EXPECT_NEAR(RaceProgressOf(car), car.Race.RaceProgress, 1e-2f);
  trackfixtures::Install(trackfixtures::Straight(30), false);
  car.Position = Triple(0, 0, 200.0f);
  TrackQuery(car.Track, 0, 0, 200.0f);
  car.Race.PreviousTrack = car.Track;
  car.Position = Triple(0, 0, 260.0f);
  TrackQuery(car.Track, 0, 0, 260.0f);
  UpdateLaps(car);
  EXPECT_NEAR(car.Race.RaceProgress, 260.0f, 1e-2f);
  EXPECT_NEAR(RaceProgressOf(car), 260.0f, 1e-2f);
}

// A crash replay still waiting for its delay is dropped at the player's
// finish, so it cannot start over the finish.
TEST_F(LapsTest, ThePlayersFinishDropsAWaitingInstantReplay) {
  CarRecord& car = Cars[PlayerCarIndex];
  ResetInstantReplayState();
  const float start = RingSpan() - 100.0f;
  DriveTo(car, start, RingSpan() + 10.0f);
  DriveTo(car, 10.0f, RingSpan() + 10.0f);
  DriveTo(car, 10.0f, RingSpan() - 20.0f);
  InstantReplay.Cooldown = kInstantReplayCooldown;
  MarkInstantReplay(0, 8, 1.0f, 2.0f);
  ASSERT_GT(InstantReplayDelay, 0.0f);
  DriveTo(car, RingSpan() - 20.0f, RingSpan() + 10.0f);
  ASSERT_TRUE(car.Status & kCarStatusFinished);
  EXPECT_EQ(InstantReplayDelay, 0.0f);
  EXPECT_EQ(InstantReplay.Requested, 0);
}

TEST_F(LapsTest, ReversingOverTheLineCountsNoLap) {
  CarRecord& car = Cars[0];
  DriveTo(car, RingSpan() - 100.0f, RingSpan() + 50.0f);
  ASSERT_EQ(car.Race.LapsCounter, 1);
  // Back over the line and on: the lap being counted drops to 0 and no lower.
  DriveTo(car, 50.0f, -300.0f);
  EXPECT_EQ(car.Race.LapCounting, 0);
  // Forward over the line again: still lap 1, no lap time taken.
  DriveTo(car, -300.0f, 60.0f);
  EXPECT_EQ(car.Race.LapsCounter, 1);
  EXPECT_EQ(car.Race.LapCounting, 1);
  EXPECT_FLOAT_EQ(car.Race.LastLap, 0.0f);
  // Twice backwards: it cannot go below laps counter - 1.
  DriveTo(car, 60.0f, -RingSpan() - 100.0f);
  EXPECT_EQ(car.Race.LapCounting, 0);
}

TEST_F(LapsTest, AfterTheFirstFinishTheOthersFinishAtTheirNextLine) {
  RaceSetup.Laps = 1;
  CarRecord& first = Cars[0];
  CarRecord& second = Cars[1];
  DriveTo(first, RingSpan() - 100.0f, RingSpan() + 10.0f);
  DriveTo(second, RingSpan() - 150.0f, RingSpan() + 5.0f);
  DriveTo(first, 10.0f, RingSpan() + 10.0f);
  ASSERT_TRUE(first.Status & kCarStatusFinished);
  EXPECT_FALSE(second.Status & kCarStatusFinished);
  // The second car is on its first lap still: it finishes at its next line.
  DriveTo(second, 5.0f, RingSpan() - 10.0f);
  EXPECT_FALSE(second.Status & kCarStatusFinished);
  DriveTo(second, RingSpan() - 10.0f, RingSpan() + 5.0f);
  EXPECT_TRUE(second.Status & kCarStatusFinished);
  EXPECT_EQ(second.Race.FinishSeen, 1);
}

TEST_F(LapsTest, NoFinishWhileTheCountdownWasNotShown) {
  RaceSetup.Laps = 1;
  RaceRules.CountdownShown = 0;
  CarRecord& car = Cars[0];
  DriveTo(car, RingSpan() - 100.0f, RingSpan() + 10.0f);
  DriveTo(car, 10.0f, 2 * RingSpan() + 10.0f);
  EXPECT_EQ(car.Race.LapsCounter, 3);
  EXPECT_FALSE(car.Status & kCarStatusFinished);
}

TEST_F(LapsTest, PassingTimesFallBetweenTheTwoSteps) {
  CarRecord& car = Cars[2];  // slot 2 records
  PutOnRing(car, 0.5f * RingStep());
  car.Race.PreviousTrack = car.Track;
  RaceRules.PassingTimes.assign(Tracks.Points.size(), {-1, -1, -1, -1, -1, -1});
  car.Race.PreviousClock = 10.0f;
  RaceClock = 12.0f;
  PutOnRing(car, 2.5f * RingStep());
  UpdateLaps(car);
  // Points 1 and 2 are passed a quarter and three quarters of the way.
  EXPECT_NEAR(RaceRules.PassingTimes[1][2], 10.5f, 0.05f);
  EXPECT_NEAR(RaceRules.PassingTimes[2][2], 11.5f, 0.05f);
  EXPECT_FLOAT_EQ(RaceRules.PassingTimes[3][2], -1.0f);
  // Slot 6 has no passing times.
  Cars[6] = Cars[2];
  Cars[6].Race.PreviousTrack = Cars[6].Track;
  PutOnRing(Cars[6], 3.5f * RingStep());
  UpdateLaps(Cars[6]);
  EXPECT_FLOAT_EQ(RaceRules.PassingTimes[3][2], -1.0f);
}

// Off the road the track query finds the nearest point of whatever part of
// the circuit lies closest. A ring of about the sample circuit's lap, its points
// close enough that a car on the circle keeps within the road's edges; its
// infield is on the left (the lateral axis points out). Each step runs the
// car's track query, the lap step and then the standings' rule that sets
// and clears the car's off-road flag, in the race step's order.
class OffRoadLapsTest : public LapsTest {
 protected:
  static constexpr float kRadius = 4300.0f;
  static constexpr int kPoints = 64;
  void SetUp() override {
    LapsTest::SetUp();
    trackfixtures::Install(trackfixtures::Circle(kPoints, kRadius, true), true);
    RaceSetup.Laps = 1;
    RacePhase = 1;
  }
  static float Span() { return Tracks.Points[static_cast<std::size_t>(Tracks.PointCount)].LineDistance; }
  static Triple At(float coordinate, float lateral) {
    const float a = coordinate / kRadius;
    return Triple((kRadius + lateral) * std::cos(a), 0, (kRadius + lateral) * std::sin(a));
  }
  // One race step with the car at the position. The off-road flag the lap
  // step reads is the one the standings wrote in the step before.
  void Step(CarRecord& car, const Triple& at) {
    car.Position = at;
    TrackQuery(car.Track, at.x, at.y, at.z);
    const bool flagged = car.Race.OffRoadFlag != 0;
    const float progress = car.Race.RaceProgress;
    const int counting = car.Race.LapCounting;
    car.Race.LapTime += RaceFrameTime;
    UpdateLaps(car);
    UpdateRacePhase();
    if (flagged) {
      ++offRoadSteps_;
      if (car.Race.RaceProgress != progress || car.Race.LapCounting != counting) ++movedOffRoad_;
    }
  }
  // Along the road to the coordinate, or straight across to the coordinate
  // and lateral offset, in steps of at most 40 units.
  struct Leg {
    bool road;
    float coordinate, lateral;
  };
  void Drive(CarRecord& car, const Leg& leg) {
    if (leg.road) {
      const float step = leg.coordinate > at_ ? 40.0f : -40.0f;
      while (at_ != leg.coordinate) {
        at_ = step > 0 ? std::min(at_ + step, leg.coordinate) : std::max(at_ + step, leg.coordinate);
        Step(car, At(at_, 0.0f));
      }
      lateral_ = 0.0f;
      return;
    }
    const Triple from = At(at_, lateral_), to = At(leg.coordinate, leg.lateral);
    const int n = static_cast<int>(std::ceil((to - from).Length() / 40.0f));
    for (int k = 1; k <= n; ++k) Step(car, from + (to - from) * (static_cast<float>(k) / static_cast<float>(n)));
    at_ = leg.coordinate;
    lateral_ = leg.lateral;
  }
  float at_ = 0.0f, lateral_ = 0.0f;
  int offRoadSteps_ = 0, movedOffRoad_ = 0;
};

// A 1-lap race, the car on the road over the start line (lap 1), then on
// the road to the row's coordinate and along the row's legs: off the road
// the lap being counted and the progress stay as they were when the car
// left the road, and a car that comes back on it half a lap from there has
// crossed the infield and gets no lap for it. On the road the laps count as
// ever, reversing over the line included.
TEST_F(OffRoadLapsTest, OffTheRoadNoLapAndNoProgressCount) {
  const float span = Span();  // 27018
  const struct {
    const char* name;
    float from;
    std::vector<Leg> legs;
    bool offRoad;
    int lapsCounter, lapCounting;
    bool finished;
    float coordinate;  // where the progress stands in the lap being counted
  } cases[] = {
      {"off the road across the infield 24690 -> 9668", 24690.0f, {{false, 9668.0f, 0.0f}}, true, 1, 1, false,
       9668.0f},
      {"on the road over the line 26690 -> 10", 26690.0f, {{true, span + 10.0f, 0.0f}}, false, 2, 2, true, 10.0f},
      {"on the road backwards over the line 10 -> 26690", 10.0f, {{true, 26690.0f - span, 0.0f}}, false, 1, 0,
       false, 26690.0f},
      {"on the road backwards over the line twice", 10.0f, {{true, 26690.0f - 2 * span, 0.0f}}, false, 1, 0,
       false, 26690.0f},
      {"off the road backwards over the line, then forward over it on the road", 100.0f,
       {{false, 100.0f, -700.0f}, {false, -900.0f, -700.0f}, {false, -900.0f, 0.0f}, {true, 300.0f, 0.0f}}, true, 1,
       1, false, 300.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCars(4);
    RaceRules = RaceRulesState{};
    RaceRules.CountdownShown = 1;
    RacePhase = 1;
    CarRecord& car = Cars[0];
    at_ = Span() - 200.0f;
    lateral_ = 0.0f;
    car.Position = At(at_, 0.0f);
    TrackQuery(car.Track, car.Position.x, car.Position.y, car.Position.z);
    car.Race.PreviousTrack = car.Track;
    Drive(car, {true, Span() + 10.0f, 0.0f});
    at_ = 10.0f;
    ASSERT_EQ(car.Race.LapsCounter, 1);
    Drive(car, {true, c.from, 0.0f});
    ASSERT_EQ(car.Race.OffRoadFlag, 0);
    offRoadSteps_ = movedOffRoad_ = 0;
    for (const Leg& leg : c.legs) Drive(car, leg);
    EXPECT_EQ(offRoadSteps_ > 0, c.offRoad) << offRoadSteps_ << " steps off the road";
    EXPECT_EQ(movedOffRoad_, 0) << "steps off the road in which the lap or the progress moved";
    EXPECT_EQ(car.Race.OffRoadFlag, 0) << "back on the road";
    EXPECT_EQ(car.Race.LapsCounter, c.lapsCounter);
    EXPECT_EQ(car.Race.LapCounting, c.lapCounting);
    EXPECT_EQ((car.Status & kCarStatusFinished) != 0, c.finished);
    EXPECT_EQ(car.Race.LastLap > 0.0f, c.lapsCounter > 1) << "a lap completed after the start line";
    EXPECT_NEAR(car.Race.RaceProgress, static_cast<float>(c.lapCounting) * Tracks.RoadLength + c.coordinate, 2.0f);
  }
}

// On an open track the way along it is the progress: off the road it stays
// where the car left the road, and a finish line passed off the road counts
// once the car is back on the road beyond it.
TEST_F(LapsTest, OnAnOpenTrackTheProgressWaitsForTheRoad) {
  trackfixtures::Install(trackfixtures::Straight(60), false);
  RaceSetup.Laps = 1;
  RacePhase = 1;
  StartFinishPoints.Start = 2;    // 80 units along
  StartFinishPoints.Finish = 40;  // 1600 units along
  CarRecord& car = Cars[0];
  // One race step with the car at (x, z): the track query, the lap step,
  // then the standings' rule that sets and clears the off-road flag.
  auto step = [&car](float x, float z) {
    car.Position = Triple(x, 0, z);
    TrackQuery(car.Track, x, 0, z);
    UpdateLaps(car);
    UpdateRacePhase();
  };
  car.Position = Triple(0, 0, 40.0f);
  TrackQuery(car.Track, 0, 0, 40.0f);
  car.Race.PreviousTrack = car.Track;
  for (float z = 60.0f; z <= 1000.0f; z += 20.0f) step(0, z);
  ASSERT_EQ(car.Race.LapsCounter, 1);
  for (float x = 20.0f; x <= 600.0f; x += 20.0f) step(x, 1000.0f);
  ASSERT_EQ(car.Race.OffRoadFlag, 1);
  const float left = car.Race.RaceProgress;
  EXPECT_NEAR(left, 1000.0f, 1.0f);
  // Along the track beside it, past the finish line.
  for (float z = 1020.0f; z <= 1800.0f; z += 20.0f) {
    step(600.0f, z);
    ASSERT_FLOAT_EQ(car.Race.RaceProgress, left) << z;
  }
  EXPECT_FALSE(car.Status & kCarStatusFinished) << "the finish line passed off the road";
  // Back on the road beyond the finish line.
  for (float x = 580.0f; x >= 0.0f; x -= 20.0f) step(x, 1800.0f);
  step(0, 1820.0f);
  EXPECT_EQ(car.Race.OffRoadFlag, 0);
  EXPECT_TRUE(car.Status & kCarStatusFinished);
  EXPECT_EQ(car.Race.LapsCounter, 2);
  EXPECT_NEAR(car.Race.RaceProgress, 1820.0f, 1.0f);
}

class GatesTest : public LapsTest {
 protected:
  void SetUp() override {
    LapsTest::SetUp();
    RaceSetup.RaceType = kRaceTypeCheckpoint;
    RaceSetup.Laps = 2;
    // Gates at points 0, 4, 8 and 12 of the ring, facing along the track.
    Tracks.Checkpoints.clear();
    for (int k = 0; k < 4; ++k) {
      Checkpoint gate;
      gate.Position = Tracks.Points[static_cast<std::size_t>(k * 4)].Position;
      gate.Orientation = Tracks.Points[static_cast<std::size_t>(k * 4)].Orientation;
      Tracks.Checkpoints.push_back(gate);
      CheckpointTable[k].TrackPoint = static_cast<std::int16_t>(k * 4);
      CheckpointTable[k].ValueB = 5.0f;
    }
    UseDataSet();
  }
  // Crosses gate 1 (point 4) at the lateral offset.
  void CrossGate1(CarRecord& car, float lateral) {
    car.Race.CurrentGate = 0;
    car.Race.GateSide = 1.0f;
    car.Race.LapsCounter = 1;
    PutOnRing(car, 4 * RingStep() - 5.0f, lateral);
    UpdateCheckpointGates(car);
    PutOnRing(car, 4 * RingStep() + 5.0f, lateral);
    UpdateCheckpointGates(car);
  }
};

// A gate's passing time is on the replay's clock: after a start flight the
// race clock is behind it by the flight's length, and the replay would light
// the gate that much early.
TEST_F(GatesTest, APassedGateKeepsTheReplayClock) {
  const float savedRace = RaceClock, savedReplay = ReplayClock;
  RaceClock = 10.0f;
  ReplayClock = 14.0f;  // a 4 s start flight ran before the race clock started
  CrossGate1(Cars[0], 0.0f);
  ASSERT_EQ(Cars[0].Race.CurrentGate, 1);
  EXPECT_FLOAT_EQ(Tracks.Checkpoints[1].Value, 14.0f);
  RaceClock = savedRace;
  ReplayClock = savedReplay;
}

TEST_F(GatesTest, AGateFarOffItsCentreIsMissed) {
  // The point's half-width 500 (tenths of a unit): a crossing counts within
  // 500 x 0.1 + 10 = 60 units of the gate.
  const struct {
    float lateral;
    bool passed;
  } cases[] = {{0.0f, true}, {55.0f, true}, {-55.0f, true}, {65.0f, false}, {-80.0f, false}};
  for (const auto& c : cases) {
    CarRecord& car = Cars[0];
    car.Race.CheckpointTime = 0;
    CrossGate1(car, c.lateral);
    EXPECT_EQ(car.Race.CurrentGate, c.passed ? 1 : 0) << c.lateral;
    EXPECT_FLOAT_EQ(car.Race.CheckpointTime, c.passed ? 5.0f : 0.0f) << c.lateral;
  }
  // The player's bonus is shown with the standard texts.
  EXPECT_EQ(std::string(Cars[0].Resets.Message), "T529 +5.00 T1074");
}

TEST_F(GatesTest, TheWidthLookupKeepsTheRowInsideTheTrack) {
  // Narrow points (100: 20 units) except the two ends (2000: 210 units).
  for (TrackPoint& p : Tracks.Points) p.LeftLimit = -100, p.RightLimit = 100;
  Tracks.Points[0].RightLimit = Tracks.Points[15].RightLimit = 2000;
  const struct {
    int row;
    bool passed;
  } cases[] = {{4, false}, {-5, true}, {999, true}, {0, true}, {15, true}};
  for (const auto& c : cases) {
    CheckpointTable[1].TrackPoint = static_cast<std::int16_t>(c.row);
    CrossGate1(Cars[0], 100.0f);
    EXPECT_EQ(Cars[0].Race.CurrentGate, c.passed ? 1 : 0) << c.row;
  }
}

TEST_F(GatesTest, RallySplitsAgainstTheReference) {
  RaceSetup.RaceType = kRaceTypeRally;
  CarRecord& car = Cars[0];
  car.Race.LapTime = 4.0f;
  CrossGate1(car, 0.0f);
  EXPECT_EQ(std::string(car.Resets.Message), "T125 -1.00 T1074");
  EXPECT_EQ(static_cast<std::uint32_t>(car.Resets.MessageColour), 0xff00cc00u);
  EXPECT_FLOAT_EQ(car.Race.GateSplitReference, 4.0f);
  ShowSplitTime(car, 0.25f);
  EXPECT_EQ(static_cast<std::uint32_t>(car.Resets.MessageColour), 0xffcc0000u);
}

TEST_F(GatesTest, GateZeroAddsItsBonusSilentlyOnTheFirstLap) {
  CarRecord& car = Cars[0];
  car.Race.LapsCounter = 1;
  AddCheckpointTime(0, car);
  EXPECT_FLOAT_EQ(car.Race.CheckpointTime, 5.0f);
  EXPECT_EQ(car.Resets.Message[0], 0);
  car.Race.LapsCounter = 2;
  AddCheckpointTime(0, car);
  EXPECT_FLOAT_EQ(car.Race.CheckpointTime, 5.0f + 1.5f);  // less the 3.5 s credit
}

TEST_F(GatesTest, WaypointsPassWithinSeventyUnits) {
  RaceSetup.RaceType = kRaceTypeWaypoint;
  RaceSetup.ScenarioVariant = 0;
  CarRecord& car = Cars[1];
  car.Race.CurrentGate = 0;
  PutOnRing(car, 4 * RingStep() - 5.0f, 60.0f);
  UpdateWaypointGates(car);
  PutOnRing(car, 4 * RingStep() + 5.0f, 60.0f);
  UpdateWaypointGates(car);
  EXPECT_EQ(car.Race.CurrentGate, 1);
  EXPECT_EQ(Tracks.Checkpoints[2].Shown, 1);
  // The last gate finishes the car.
  car.Race.CurrentGate = 2;
  PutOnRing(car, 12 * RingStep() - 5.0f);
  UpdateWaypointGates(car);
  PutOnRing(car, 12 * RingStep() + 5.0f);
  UpdateWaypointGates(car);
  EXPECT_TRUE(car.Status & kCarStatusFinished);
}

// What the arrow, the marker and the resets read of a passed gate.
TEST_F(GatesTest, APassedGateMovesTheArrowTheMarkerAndTheResetPoint) {
  RaceSetup.RaceType = kRaceTypeWaypoint;
  RaceSetup.ScenarioVariant = 0;
  CarRecord& car = Cars[1];
  car.Race.CurrentGate = 0;
  car.CheckpointCounter = 1;
  PutOnRing(car, 4 * RingStep() - 5.0f, 60.0f);
  UpdateWaypointGates(car);
  EXPECT_EQ(car.CheckpointCounter, 1) << "not yet through";
  PutOnRing(car, 4 * RingStep() + 5.0f, 60.0f);
  UpdateWaypointGates(car);
  ASSERT_EQ(car.Race.CurrentGate, 1);
  EXPECT_EQ(car.CheckpointCounter, 2) << "the waypoint arrow points at the next waypoint";
  EXPECT_EQ(car.Resets.Waypoint, 1) << "a reset puts the car on the waypoint it passed";
  // A checkpoint race: the marker shows the one after the counter.
  RaceSetup.RaceType = kRaceTypeCheckpoint;
  CrossGate1(Cars[0], 0.0f);
  ASSERT_EQ(Cars[0].Race.CurrentGate, 1);
  EXPECT_EQ(Cars[0].CheckpointCounter, 1);
}

TEST_F(GatesTest, WaypointModeOneWantsTheCarToStay) {
  RaceSetup.RaceType = kRaceTypeWaypointCourse;
  RaceSetup.ScenarioVariant = 4;
  RaceSetup.MissionParameter = 0.5f;
  CarRecord& car = Cars[1];
  car.Race.CurrentGate = 0;
  PutOnRing(car, 4 * RingStep() + 10.0f);
  for (int i = 0; i < 9; ++i) UpdateWaypointGates(car);  // 0.45 s
  EXPECT_EQ(car.Race.CurrentGate, 0);
  UpdateWaypointGates(car);
  EXPECT_EQ(car.Race.CurrentGate, 1);
  EXPECT_TRUE(RaceAnnouncements & 0x20);
}

TEST(CarInGateBoxTest, AllFourCornersMustBeInside) {
  CarRecord& car = Cars[0];
  car.ModelMaxX = 10.0f;
  car.ModelMinZ = -20.0f;
  car.ModelMaxZ = 20.0f;
  car.Matrix = Matrix3();
  GoalMarkerBounds = GateBoxBounds{-15.0f, 15.0f, -25.0f, 25.0f};
  const struct {
    Triple position;
    float scale;
    bool inside;
  } cases[] = {
      {Triple(0, 0, 0), 1.0f, true},   {Triple(4.9f, 0, 0), 1.0f, true}, {Triple(5.1f, 0, 0), 1.0f, false},
      {Triple(-5.1f, 0, 0), 1.0f, false}, {Triple(0, 0, 4.9f), 1.0f, true}, {Triple(0, 0, 5.1f), 1.0f, false},
      {Triple(0, 0, -5.1f), 1.0f, false}, {Triple(10, 0, 0), 2.0f, true},  {Triple(0, 0, 0), 0.5f, false},
  };
  for (const auto& c : cases) {
    car.Position = c.position;
    EXPECT_EQ(CarInGateBox(car, Matrix3(), Triple(), c.scale, c.scale), c.inside)
        << c.position.x << " " << c.position.z << " x" << c.scale;
  }
  GoalMarkerBounds = GateBoxBounds{};
  car = CarRecord{};
}

TEST(FormatLapTimeTest, MinutesSecondsHundredths) {
  EXPECT_EQ(FormatLapTime(0.0f), "0:00.00");
  EXPECT_EQ(FormatLapTime(61.25f), "1:01.25");
  EXPECT_EQ(FormatLapTime(59.999f), "0:59.99");
  EXPECT_EQ(FormatLapTime(754.5f, true), "12:34>50");
}

}  // namespace
