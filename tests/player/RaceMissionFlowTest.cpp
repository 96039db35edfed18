// The mission races of the sample front end, each chosen on the single race
// page and run to its end page with the player's car driven by a scripted
// driver through the keyboard's port: "TrackCheckPoint" (the gates of the
// circuit against the clock), "WayPoints" (the circuit's waypoints one after
// another), "KORace" (the last car leaves at the end of each lap but the
// last) and "Destroy" (the opponents are to be wrecked). Each ends on the
// results page, every racer placed once, and Back leads to the main menu.
// Pictures: build/test/pictures/race-mission-<mode>.tga (the mode word in
// lower case), halfway through each race.
#include "RaceFlowSupport.h"
#include "platform/D3D9Hooks.h"
#include "vehicles/RoutePath.h"

#include "race/state/CheckpointTable.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "system/GameRandom.h"
#include "vehicles/DriveForces.h"
#include "world/StreetNetwork.h"

#include <cctype>
#include <set>

namespace {

using namespace raceflow;

constexpr DWORD kRaceFrameMs = 50;
constexpr std::uint32_t kMissionGameRandomSeed = 0x3a7c5u;
constexpr std::uint32_t kMissionTrafficRandomSeed = 7u;
constexpr std::uint32_t kMissionVehicleRandomSeed = 7u;

struct MissionCase {
  const char* word;     // the mode's word for the race (3:2:4)
  int modeRow;          // its row of the page's modes
  const char* modeText; // as the page shows it
  int raceType;
  int computers;
  int laps;
};

class RaceMissionFlow : public RaceFlowFixture {
 protected:
  void TearDown() override {
    plat::gfx::SkipDraws(false);
    RaceFlowFixture::TearDown();
  }
  // One race frame of kRaceFrameMs; nobody looks at its picture, so its
  // draws are dropped (the game's own work all runs).
  void RaceFrame() {
    FakeNow() += kRaceFrameMs - kFrameMs;
    plat::gfx::SkipDraws(true);
    Frame();
    plat::gfx::SkipDraws(false);
  }
  // The race chosen and loaded from the main menu; the race page is up.
  void StartMission(const MissionCase& c) {
    // The game lets its random sequences run on from race to race; each
    // mission starts them from the same values, so it drives the same race
    // whatever ran before it in this process.
    SetGameRandomState(kMissionGameRandomSeed);
    TrafficRandomState = kMissionTrafficRandomSeed;
    VehicleRandomState = kMissionVehicleRandomSeed;
    StartControllers();
    StartPlayer();
    RaceChoice choice;
    choice.modeRow = c.modeRow;
    choice.modeText = c.modeText;
    choice.computers = c.computers;
    choice.laps = c.laps;
    choice.traffic = false;
    ChooseAndStartRace(choice);
    ASSERT_FALSE(HasFatalFailure());
    // The start camera flies along the track until a player presses a
    // button: the horn on the keyboard.
    PostKey(SDL_SCANCODE_H, true);
    Frames(2);
    PostKey(SDL_SCANCODE_H, false);
    Frames(1);
    EXPECT_EQ(RoutePath.State, 0) << "the horn ended the start camera's flight";
    EXPECT_EQ(RaceSetup.RaceType, c.raceType) << c.word;
    EXPECT_EQ(RaceSetup.SplitScreen, 0);
    ASSERT_EQ(CarCount, c.computers + 1);
    EXPECT_EQ(Cars[PlayerCarIndex].InputPort, 0) << "the player drives with the default port";
  }

  // Race frames until the results page is up (at most `seconds` of race
  // time); the picture is taken once the race clock passes `pictureAt`.
  // Returns the end page the race raised.
  std::string RunToEnd(const MissionCase& c, float seconds, float pictureAt) {
    ScriptedDriver driver(0);
    if (Tracks.PointCount < 2) {
      // A waypoint race loads no track: the driver knows the circuit's road.
      TrackFile circuit;
      EXPECT_TRUE(ContentTrack(1, circuit)) << "the circuit's track file";
      driver.SetLine(circuit.Points, circuit.Closed);
    }
    AddDriver(&driver);
    std::string word = c.word;
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool pictured = false;
    std::string endPage;
    const int maxFrames = static_cast<int>(seconds / (kRaceFrameMs * 0.001f));
    int frame = 0;
    for (; frame < maxFrames && Top() == "RennSeite" && !HasFatalFailure(); ++frame) {
      RaceFrame();
      const std::string page = CellText(3, 2, 1);
      if (page == "QuitRace" || page == "TimeOut") endPage = page;
      maxGate_ = std::max(maxGate_, Cars[PlayerCarIndex].Race.CurrentGate);
      maxGear_ = std::max(maxGear_, static_cast<int>(Cars[PlayerCarIndex].Gear));
      // Who left during the race (the results mark the last ones of a
      // knock-out race out as well once the race has ended).
      for (int i = 0; i < CarCount && endPage.empty(); ++i)
        if (Cars[i].Race.OutOfRace && outReason_[i] == 0) outReason_[i] = Cars[i].Race.OutReason;
      if (!pictured && RunClock > pictureAt) {
        Picture("race-mission-" + word);
        pictured = true;
      }
    }
    RemoveDrivers();
    std::printf("figure: mission %s: %d frames, race clock %.1f s, end page %s\n", c.word, frame,
                static_cast<double>(RunClock), endPage.c_str());
    EXPECT_TRUE(pictured);
    EXPECT_GE(maxGear_, 3) << "the automatic gearbox shifted up";
    return endPage;
  }

  // The results page: every racer placed once; Back to the main menu.
  void ResultsAndBack(int racers) {
    ASSERT_EQ(Top(), "Ergebnis");
    EXPECT_EQ(RaceSession.EngineFree, 0) << "the results are read before the unload";
    std::set<int> places, expected;
    for (int row = 1; row <= racers; ++row) {
      places.insert(CellInt(7, 3, row));
      expected.insert(row);
    }
    EXPECT_EQ(places, expected);
    // The score counters and the mission values are the ones the race
    // counted on the cars.
    for (int row = 1; row <= racers; ++row) {
      const CarRaceFields& r = Cars[row - 1].Race;
      EXPECT_EQ(CellInt(7, 27, row), static_cast<int>(std::lround(r.TopSpeedReached * 3.6f))) << row;
      EXPECT_EQ(CellInt(7, 28, row), static_cast<int>(std::lround(r.AverageSpeed * 3.6f))) << row;
    }
    const CarRaceFields& player = Cars[PlayerCarIndex].Race;
    EXPECT_GT(player.TopSpeedReached, 5.0f) << "the player's car drove";
    EXPECT_GT(CellInt(7, 27, PlayerCarIndex + 1), 0);
    EXPECT_EQ(CellInt(3, 4, 2), static_cast<int>(std::ceil(player.CheckpointTime * 10.0f))) << "the mission time left";
    EXPECT_EQ(CellInt(3, 4, 7), player.SpeedGoalCount);
    for (int place = 1; place <= racers; ++place) {
      const std::string k = std::to_string(place);
      const int row = CellInt(204, 1, place);
      EXPECT_EQ(Shown("ErName" + k), CellText(5, 2, CellInt(7, 1, row))) << place;
    }
    Key(VK_RETURN);
    Frames(3);
    EXPECT_EQ(RaceSession.EngineFree, 1) << "Back unloaded the race";
    Frames(30);
    EXPECT_EQ(Top(), "Hauptmenue");
  }

  int maxGate_ = -1;
  int maxGear_ = 0;
  int outReason_[kMaxCars] = {};
};

// One suite per mode: each race takes its minutes, and the test runner runs
// a suite in one process under one time limit.
using RaceMissionWayPoints = RaceMissionFlow;
using RaceMissionKORace = RaceMissionFlow;
using RaceMissionDestroy = RaceMissionFlow;

TEST_F(RaceMissionFlow, TrackCheckPoint) {
  const MissionCase c{"TrackCheckPoint", 3, "Checkpoint-Rennen", kRaceTypeCheckpoint, 1, 1};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GT(CheckpointTable[1].TrackPoint, 0) << "the circuit's gates were read";
  const std::string end = RunToEnd(c, 240.0f, 20.0f);
  EXPECT_FALSE(end.empty());
  EXPECT_GT(maxGate_, 1) << "the player passed gates";
  ResultsAndBack(2);
}

// Run alone: the race places every car on the first waypoint and brakes the
// cars without a player, so a computer driver would only sit in the way.
TEST_F(RaceMissionWayPoints, WayPoints) {
  const MissionCase c{"WayPoints", 4, "Wegpunkte", kRaceTypeWaypoint, 0, 1};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  const int waypoints = static_cast<int>(Tracks.Checkpoints.size());
  EXPECT_GT(waypoints, 2) << "the circuit's waypoints were read";
  const std::string end = RunToEnd(c, 240.0f, 20.0f);
  EXPECT_FALSE(end.empty());
  EXPECT_GE(maxGate_, waypoints - 1) << "the player passed every waypoint";
  ResultsAndBack(1);
}

TEST_F(RaceMissionKORace, KORace) {
  const MissionCase c{"KORace", 5, "K.-o.-Rennen", kRaceTypeKnockOut, 2, 2};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  const std::string end = RunToEnd(c, 300.0f, 20.0f);
  EXPECT_EQ(end, "QuitRace");
  int knockedOut = 0;
  for (int i = 0; i < 3; ++i) knockedOut += outReason_[i] == kOutKnockedOut;
  EXPECT_EQ(knockedOut, 1) << "the last car left after the first of two laps";
  ResultsAndBack(3);
}

TEST_F(RaceMissionDestroy, Destroy) {
  const MissionCase c{"Destroy", 6, "Zerst\xf6rung", kRaceTypeDestroy, 1, 1};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(RaceSetup.TargetMission, 1);
  const std::string end = RunToEnd(c, 240.0f, 20.0f);
  EXPECT_FALSE(end.empty());
  ResultsAndBack(2);
}

}  // namespace
