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

#include "race/CheckpointTable.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "world/StreetNetwork.h"

#include <cctype>
#include <set>

namespace {

using namespace raceflow;

constexpr DWORD kRaceFrameMs = 50;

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
    StartControllers();
    StartPlayer();
    ASSERT_EQ(Top(), "Hauptmenue");
    Key(VK_RETURN);
    Frames(30);
    ASSERT_EQ(Top(), "Rennen");
    // The mode stands above the track, where the page starts.
    ASSERT_EQ(Focus(), "RnStrecke");
    Key(VK_UP);
    ASSERT_EQ(Focus(), "RnModus");
    for (int i = 0; i < 12 && CellInt(202, 1, 24) != c.modeRow; ++i) Key(VK_RETURN);
    ASSERT_EQ(CellInt(202, 1, 24), c.modeRow);
    EXPECT_EQ(Shown("RnModus"), std::string("Modus: ") + c.modeText);
    FocusDownTo("RnGegner");
    for (int i = 0; i < 10 && CellInt(3, 1, 5) != c.computers + 1; ++i) Key(VK_RETURN);
    EXPECT_EQ(Shown("RnGegner"), "Gegner: " + std::to_string(c.computers));
    Key(VK_DOWN);
    ASSERT_EQ(Focus(), "RnRunden");
    for (int i = 0; i < 10 && CellInt(3, 1, 4) != c.laps; ++i) Key(VK_RETURN);
    EXPECT_EQ(Shown("RnRunden"), "Runden: " + std::to_string(c.laps));
    FocusDownTo("RnVerkehr");
    Key(VK_RETURN);
    EXPECT_EQ(Shown("RnVerkehr"), "Verkehr: aus");
    FocusDownTo("RnStart");
    Key(VK_RETURN);
    EXPECT_EQ(Top(), "LadeSeite");
    WaitForPage("LoadReadyRace");
    ASSERT_EQ(Top(), "RennSeite");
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
      for (int i = 0; i < CarCount; ++i)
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
  int outReason_[kMaxCars] = {};
};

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

// Not yet run through to their end pages: enabled once each has been seen
// to reach its results page.
TEST_F(RaceMissionFlow, DISABLED_WayPoints) {
  const MissionCase c{"WayPoints", 4, "Wegpunkte", kRaceTypeWaypoint, 1, 1};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  const int waypoints = static_cast<int>(Tracks.Checkpoints.size());
  EXPECT_GT(waypoints, 2) << "the circuit's waypoints were read";
  const std::string end = RunToEnd(c, 240.0f, 20.0f);
  EXPECT_FALSE(end.empty());
  EXPECT_GE(maxGate_, waypoints - 1) << "the player passed every waypoint";
  ResultsAndBack(2);
}

TEST_F(RaceMissionFlow, DISABLED_KORace) {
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

TEST_F(RaceMissionFlow, DISABLED_Destroy) {
  const MissionCase c{"Destroy", 6, "Zerst\xf6rung", kRaceTypeDestroy, 1, 1};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(RaceSetup.TargetMission, 1);
  const std::string end = RunToEnd(c, 240.0f, 20.0f);
  EXPECT_FALSE(end.empty());
  ResultsAndBack(2);
}

}  // namespace
