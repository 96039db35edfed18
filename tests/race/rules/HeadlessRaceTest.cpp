// A race on the sample circuit without a screen: four sample cars on the
// physics world, lined up by the race start, held until the staggered
// release, driven by scripted inputs (a line follower per car on its own
// lane) through the cars' own per-frame steps, with the laps, standings and
// race phase counting. Two laps each, then the places and the results go
// into table 7. Pictures of the grid and of a rolling start, from above.
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/EngineCommands.h"
#include "race/rules/Laps.h"
#include "race/rules/RaceRules.h"
#include "race/rules/RaceStart.h"
#include "race/rules/Results.h"
#include "race/rules/Standings.h"
#include "support/Pictures.h"
#include "vehicles/RoutePath.h"
#include "vehicles/SampleDrivingScene.h"
#include "world/SampleTracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kRacers = 4;
constexpr int kCarRows[kRacers] = {1, 2, 3, 1};
constexpr std::uint32_t kCarColours[kRacers] = {0xffd02020u, 0xff2050e0u, 0xffe0c020u, 0xfff0f0f0u};

// A top view of the track around a point: grass, the road between its
// edges, the start line and the cars as boxes with a dark nose.
class TopView {
 public:
  TopView(const Triple& centre, float unitsPerPixel, int size = 512)
      : centre_(centre), scale_(unitsPerPixel), size_(size), pixels_(static_cast<std::size_t>(size * size), 0xff2e6b2eu) {}

  void Plot(const Triple& p, std::uint32_t colour) {
    const float fx = (p.x - centre_.x) / scale_ + size_ / 2, fy = size_ / 2 - (p.z - centre_.z) / scale_;
    if (!(fx >= 0 && fy >= 0 && fx < size_ && fy < size_)) return;
    const int x = static_cast<int>(fx), y = static_cast<int>(fy);
    if (x >= 0 && y >= 0 && x < size_ && y < size_) pixels_[static_cast<std::size_t>(y * size_ + x)] = colour;
  }
  void Road() {
    const float step = scale_ * 0.5f;
    for (int i = 0; i < Tracks.PointCount; ++i) {
      const TrackPoint& a = Tracks.Points[static_cast<std::size_t>(i)];
      const TrackPoint& b = Tracks.Points[static_cast<std::size_t>(i + 1 < Tracks.PointCount ? i + 1 : 0)];
      if ((a.Position - centre_).Length() > scale_ * size_) continue;
      const Triple along = b.Position - a.Position;
      const float length = along.Length();
      for (float s = 0; s <= length; s += step) {
        const Triple p = a.Position + along * (s / length);
        const Triple side = a.Orientation.Column(0);
        for (float w = a.LeftLimit * 0.1f; w <= a.RightLimit * 0.1f; w += step) Plot(p + side * w, 0xff606060u);
      }
    }
    const int start = std::max(StartFinishPoints.Start, 0);
    const TrackPoint& s = Tracks.Points[static_cast<std::size_t>(start)];
    for (float w = s.LeftLimit * 0.1f; w <= s.RightLimit * 0.1f; w += step)
      for (float d = -2.0f; d <= 2.0f; d += step) Plot(s.Position + s.Orientation.Column(0) * w + s.Orientation.Column(2) * d, 0xffffffffu);
  }
  void Car(const CarRecord& car, std::uint32_t colour) { Car(car, car.Position, car.Matrix, colour); }
  // The car's box drawn at another place (where it stood before).
  void Car(const CarRecord& car, const Triple& at, const Matrix3& axes, std::uint32_t colour) {
    const float step = scale_ * 0.5f;
    const Triple right = axes.Column(0), forward = axes.Column(2);
    for (float z = car.ModelMinZ; z <= car.ModelMaxZ; z += step)
      for (float x = -car.ModelMaxX; x <= car.ModelMaxX; x += step)
        Plot(at + right * x + forward * z, z > car.ModelMaxZ - 8.0f ? 0xff202020u : colour);
  }
  int Count(std::uint32_t colour) const { return static_cast<int>(std::count(pixels_.begin(), pixels_.end(), colour)); }
  void Save(const char* name) { testsupport::SavePicture(name, size_, size_, pixels_); }

 private:
  Triple centre_;
  float scale_;
  int size_;
  std::vector<std::uint32_t> pixels_;
};

class HeadlessRaceTest : public SampleDrivingTest {
 protected:
  void SetUp() override {
    SampleDrivingTest::SetUp();
    if (HasFatalFailure()) return;
    // The scene loads the scenario without its tracks: the circuit's now.
    ASSERT_TRUE(WriteSampleTracks(dir_.Path()));
    FreeTracks();
    ASSERT_TRUE(LoadTrackFiles(kSampleScenarioName, 1, 0));
    ASSERT_GT(Tracks.PointCount, 100);
    RaceSetupRecord& s = RaceSetupCopy;
    s = RaceSetup;
    std::strcpy(s.TrackName, kSampleScenarioName);
    s.TrackNumber = 1;
    s.RaceType = kRaceTypeRace;
    s.RacerCount = kRacers;
    s.Laps = 2;
    s.OpponentPerformance = 100;
    s.RulesActive = 1;
    s.TargetMission = 0;
    s.MarkerSize = 1.2f;
    s.TrafficDamping = 1;
    s.RouteStop = 1;  // no camera flight before the start
    // The player starts last in the slowest car: the race ends when it
    // finishes, and the others have finished by then.
    s.PlayerRacer = kRacers - 1;
    for (int i = 0; i < kRacers; ++i) {
      s.Racers[i] = RacerSetup{};
      s.Racers[i].ID = i + 1;
      s.Racers[i].CarNumber = kCarRows[i];
      s.Racers[i].StartPosition = i + 1;
      s.CarSlots[i] = i + 1;  // the race start gives each car the port its scripted driver uses
    }
    for (int i = 0; i < kRacers; ++i)
      ASSERT_TRUE(AddCar(i, kCarRows[i], i + 1, StartPoint(), StartDirection())) << i;
  }
  void TearDown() override {
    ClearRoutePath();
    RaceRules = RaceRulesState{};
    RacePhase = 0;
    SampleDrivingTest::TearDown();
  }
  // The line each car follows: the track's points moved onto its lane.
  static std::vector<Triple> Lane(float offset) {
    std::vector<Triple> line;
    for (int i = 0; i < Tracks.PointCount; ++i) {
      const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
      line.push_back(p.Position + p.Orientation.Column(0) * offset);
    }
    return line;
  }
  static void SaveGrid(const char* name) {
    // Framed on the cars and the start line ahead of them.
    Triple centre = Tracks.Points[static_cast<std::size_t>(std::max(StartFinishPoints.Start, 0))].Position * 0.5f;
    for (int i = 0; i < kRacers; ++i) centre += Cars[i].Position * (0.5f / kRacers);
    TopView view(centre, 0.8f);
    view.Road();
    for (int i = 0; i < kRacers; ++i) view.Car(Cars[i], kCarColours[i]);
    view.Save(name);
  }
  // The race step as far as this test needs it: the scripted drivers, the
  // cars, the track query, the clocks the referee keeps, laps, standings
  // and the phase. True once the race asks to quit.
  bool Step(std::vector<CircuitDriver>& drivers) {
    for (int i = 0; i < kRacers; ++i) {
      if (Cars[i].Status & (kCarStatusHeld | kCarStatusFinished))
        SetInputs(i + 1, 0.0f, 0.0f, 1.0f);
      else
        drivers[static_cast<std::size_t>(i)].Drive(Cars[i], i + 1);
    }
    EXPECT_TRUE(StepCars(kDriveStep));
    for (int i = 0; i < kRacers; ++i) {
      CarRecord& car = Cars[i];
      TrackQuery(car.Track, car.Position.x, car.Position.y, car.Position.z);
      // The race time runs from the start for every car, the lap and drive
      // times once the car is free.
      if (!(car.Status & kCarStatusFinished)) car.Race.TotalTime += kDriveStep;
      if (!(car.Status & (kCarStatusHeld | kCarStatusFinished))) {
        car.Race.LapTime += kDriveStep;
        car.Race.DriveTime += kDriveStep;
      }
      UpdateLaps(car);
    }
    UpdateStandings();
    return UpdateRacePhase();
  }
};

TEST_F(HeadlessRaceTest, TwoLapsOnTheCircuitIntoTheResults) {
  // Released one after another, 3 s apart, each on its grid lane.
  RaceSetupCopy.StaggeredStart = 1;
  RaceSetupCopy.StaggerTime = 3.0f;
  PrepareRaceStart();
  ASSERT_EQ(RoutePath.State, 0);
  EXPECT_TRUE(Tracks.Closed);
  for (int i = 0; i < kRacers; ++i) {
    EXPECT_TRUE(Cars[i].Status & kCarStatusHeld);
    EXPECT_EQ(Cars[i].Race.Place, i + 1);
  }
  // The grid: all behind the line (point 0), one spacing apart, alternating sides.
  for (int i = 0; i < kRacers; ++i) {
    const float behind = Tracks.LineLength - Cars[i].Track.LineDistance;
    EXPECT_NEAR(behind, 120.0f + GridSpacing * i, 5.0f) << i;
    EXPECT_EQ(Cars[i].Track.LateralOffset > 0.0f, i % 2 == 0) << i;
  }
  SaveGrid("race-grid");
  // Let the cars settle on their wheels before the clock runs.
  std::vector<CircuitDriver> drivers(kRacers);
  for (int i = 0; i < kRacers; ++i) {
    CircuitDriver& d = drivers[static_cast<std::size_t>(i)];
    d.line = Lane(i % 2 == 0 ? 20.0f : -20.0f);
    d.index = Cars[i].Track.PointIndex;
    d.lateralAcc = 5.0f - 0.3f * static_cast<float>(i);
  }
  float released[kRacers] = {-1, -1, -1, -1};
  float t = 0;
  bool quit = false;
  for (int step = 0; step < 400 * 60 && !quit; ++step) {
    quit = Step(drivers);
    t += kDriveStep;
    for (int i = 0; i < kRacers; ++i)
      if (released[i] < 0 && !(Cars[i].Status & kCarStatusHeld)) released[i] = t;
    if (HasFailure()) return;
  }
  ASSERT_TRUE(quit) << "the race did not end in 400 s";
  for (int i = 0; i < kRacers; ++i) EXPECT_NEAR(released[i], 4.0f + 3.0f * i, 0.05f) << i;
  for (int i = 0; i < kRacers; ++i) {
    const CarRaceFields& r = Cars[i].Race;
    EXPECT_TRUE(Cars[i].Status & kCarStatusFinished) << i;
    EXPECT_EQ(r.LapsCounter, 3) << i;  // the line crossed three times: two laps counted
    EXPECT_GT(r.BestLap, 30.0f) << i;
    EXPECT_GE(r.SlowestLap, r.BestLap) << i;
  }
  // The front end's command after the race, on this data set.
  SetOptionDataSet(&dataSet_);
  ExecEngine("RaceResults");
  SetOptionDataSet(nullptr);
  std::printf("figure: table 7 after the race (place, time, gap, best lap, best tenths)\n");
  bool taken[kRacers + 1] = {};
  for (int i = 0; i < kRacers; ++i) {
    const int row = i + 1;
    const int place = VGK::GetCellInt(dataSet_, 7, row, 3);
    std::printf("figure: | %d | %d | %s | %s | %s | %d |\n", RaceSetup.Racers[i].ID, place,
                VGK::GetCellText(dataSet_, 7, row, 13).c_str(), VGK::GetCellText(dataSet_, 7, row, 14).c_str(),
                VGK::GetCellText(dataSet_, 7, row, 15).c_str(), VGK::GetCellInt(dataSet_, 7, row, 24));
    ASSERT_GE(place, 1);
    ASSERT_LE(place, kRacers);
    EXPECT_FALSE(taken[place]) << "place " << place << " twice";
    taken[place] = true;
    EXPECT_EQ(place, Cars[i].Race.Place);
    EXPECT_EQ(VGK::GetCellText(dataSet_, 7, row, 13), FormatResultTime(Cars[i].Race.TotalTime));
    EXPECT_EQ(VGK::GetCellText(dataSet_, 7, row, 15), FormatResultTime(Cars[i].Race.BestLap));
  }
  // The winner's gap column holds its own time, the others a gap.
  for (int i = 0; i < kRacers; ++i) {
    const std::string gap = VGK::GetCellText(dataSet_, 7, i + 1, 14);
    if (Cars[i].Race.Place == 1)
      EXPECT_EQ(gap, FormatResultTime(Cars[i].Race.TotalTime));
    else
      EXPECT_TRUE(gap.size() == 8 && gap[0] == '0' && gap.back() == '+') << gap;  // "0:ss.hh+"
  }
}

TEST_F(HeadlessRaceTest, RollingStartLeavesTheGridAtSpeed) {
  RaceSetupCopy.RollingStart = 1;
  PrepareRaceStart();
  for (int i = 0; i < kRacers; ++i) {
    EXPECT_EQ(Cars[i].Gear, 3);
    EXPECT_NEAR(Cars[i].Velocity.Length(), 27.8f, 0.01f);
  }
  // The grid stands the lead distance before the end of the track: about
  // 1946 units plus the grid before the line.
  const float before = Tracks.LineLength - Cars[0].Track.LineDistance;
  EXPECT_NEAR(before, RaceRules.LeadDistance + 120.0f, 60.0f);
  std::vector<std::pair<Triple, Matrix3>> grid;
  for (int i = 0; i < kRacers; ++i) grid.emplace_back(Cars[i].Position, Cars[i].Matrix);
  std::vector<CircuitDriver> drivers(kRacers);
  for (int i = 0; i < kRacers; ++i) {
    drivers[static_cast<std::size_t>(i)].line = Lane(i % 2 == 0 ? 20.0f : -20.0f);
    drivers[static_cast<std::size_t>(i)].index = Cars[i].Track.PointIndex;
  }
  // A second of rolling: the drive lets held cars roll on (no brake) while
  // the rolling start runs.
  RaceFlags.Status18ReleasesBrake = 1;
  for (int step = 0; step < 60; ++step) {
    for (int i = 0; i < kRacers; ++i) drivers[static_cast<std::size_t>(i)].Drive(Cars[i], i + 1);
    ASSERT_TRUE(StepCars(kDriveStep));
    for (int i = 0; i < kRacers; ++i) TrackQuery(Cars[i].Track, Cars[i].Position.x, Cars[i].Position.y, Cars[i].Position.z);
  }
  RaceFlags.Status18ReleasesBrake = 0;
  // From above, framed on the cars: where each stood on the grid (dimmed)
  // and where it rolls a second later, the road under both.
  Triple centre;
  for (int i = 0; i < kRacers; ++i) centre += (grid[static_cast<std::size_t>(i)].first + Cars[i].Position) * (0.5f / kRacers);
  TopView view(centre, 1.2f);
  view.Road();
  for (int i = 0; i < kRacers; ++i) {
    const std::uint32_t dim = 0xff000000u | ((kCarColours[i] >> 1) & 0x7f7f7fu);
    view.Car(Cars[i], grid[static_cast<std::size_t>(i)].first, grid[static_cast<std::size_t>(i)].second, dim);
  }
  for (int i = 0; i < kRacers; ++i) view.Car(Cars[i], kCarColours[i]);
  EXPECT_GT(view.Count(0xff606060u), 10000) << "the road is in the picture";
  bool allShown = true;
  for (int i = 0; i < kRacers; ++i) {
    const std::uint32_t dim = 0xff000000u | ((kCarColours[i] >> 1) & 0x7f7f7fu);
    EXPECT_GT(view.Count(kCarColours[i]), 100) << "car " << i << " now";
    EXPECT_GT(view.Count(dim), 100) << "car " << i << " on the grid";
    allShown = allShown && view.Count(kCarColours[i]) > 100 && view.Count(dim) > 100;
  }
  if (allShown) view.Save("race-rolling-start");
  EXPECT_GT(Tracks.LineLength - Cars[0].Track.LineDistance, 0.0f);
  EXPECT_LT(Tracks.LineLength - Cars[0].Track.LineDistance, before);
}

}  // namespace
