// The race's pages, in-race keys and menu on a small data set.
#include "RaceTestData.h"

#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/drivers/AiControl.h"
#include "race/drivers/CarResets.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "world/Scenario.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RacePagesTest : public RaceDataFixture {
 protected:
  void SetUp() override {
    RaceDataFixture::SetUp();
    saved_ = RaceSetup;
    RaceSetup = RaceSetupRecord{};
    RaceSession.EndEventSent = 0;
    MenuOpen = AttractMode = PauseCamera = 0;
    MenuIdleTime = 0.0f;
    RaceFrameTime = 0.05f;
    CarCount = 0;
    WindowInput.CharCode = 0;
    PlayerCarIndex = 0;
    Cars[0].Race = CarRaceFields{};
  }
  void TearDown() override {
    RaceSetup = saved_;
    RaceSession.EndEventSent = 0;
    MenuOpen = AttractMode = 0;
    WindowInput.CharCode = 0;
    CarCount = 0;
    RaceDataFixture::TearDown();
  }
  // Every page cell to a marker value, so that a page that leaves a cell shows it.
  void Mark() {
    SetInt(3, 2, 1, 77);
    SetInt(3, 8, 1, 77);
    SetInt(3, 6, 1, 77);
    SetInt(3, 1, 4, 77);
  }
  RaceSetupRecord saved_;
};

TEST_F(RacePagesTest, EachPageWritesItsCells) {
  struct Case {
    const char* page;
    void (*raise)();
    bool pauses;
    int answer, row8, row6, laps;  // 77: left alone
  };
  RequestedPort = 2;
  Cars[0].Race.LapsCounter = 4;  // the lap rule's counter: three laps completed
  const Case cases[] = {
      {"BadDisc", [] { RaiseBadDisc(); }, false, 77, 77, 77, 77},
      {"LostPort", [] { RaiseLostPort(3); }, true, 0, 3, 77, 77},
      {"LostDefaultPort", [] { RaiseLostDefaultPort(); }, true, 0, 77, 3, 77},
      {"EngineMenu", [] { RaiseEngineMenu(2); }, true, 0, 2, 77, 3},
      {"TimeOut", [] { RaiseTimeOut(); }, true, 0, 77, 77, 3},
      {"QuitRace", [] { RaiseQuitRace(); }, true, 0, 77, 77, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    RaceSetup.RaceType = kRaceTypeTraining;
    Mark();
    MenuOpen = 0;
    RaceSession.EndEventSent = 0;
    FrontEndMessageQueue.clear();
    c.raise();
    EXPECT_EQ(Text(3, 1, 2), c.page);
    EXPECT_EQ(MenuOpen != 0, c.pauses);
    EXPECT_EQ(Int(3, 2, 1), c.answer);
    EXPECT_EQ(Int(3, 8, 1), c.row8);
    EXPECT_EQ(Int(3, 6, 1), c.row6);
    EXPECT_EQ(Int(3, 1, 4), c.laps);
    EXPECT_EQ(Events(), 1);
  }
  // Outside training no laps are written.
  RaceSetup.RaceType = kRaceTypeRace;
  Mark();
  RaceSession.EndEventSent = 0;
  RaiseTimeOut();
  EXPECT_EQ(Int(3, 1, 4), 77);
}

TEST_F(RacePagesTest, TheEndPageIsSentOnceWhicheverComesFirst) {
  RaiseTimeOut();
  EXPECT_EQ(Text(3, 1, 2), "TimeOut");
  EXPECT_EQ(Events(), 1);
  // The menu answered "resume" and closed; a later end pauses again but sends nothing.
  MenuOpen = 0;
  RaiseQuitRace();
  RaiseTimeOut();
  EXPECT_EQ(Text(3, 1, 2), "TimeOut");
  EXPECT_EQ(Events(), 1);
  EXPECT_EQ(MenuOpen, 1);
}

TEST_F(RacePagesTest, AnswerOneResumesAndTakesThePortOfTheOptions) {
  Plug(0, "Pad A");
  Plug(2, "Pad C");
  SetActivePort(0);
  RaiseEngineMenu(0);
  ASSERT_EQ(MenuOpen, 1);
  InRaceMenu();
  EXPECT_EQ(MenuOpen, 1) << "no answer yet";
  SetInt(64, 1, 1, 3);
  SetInt(3, 2, 1, 1);
  InRaceMenu();
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_EQ(ActivePort, 2);
  EXPECT_EQ(RequestedPort, 2);
}

TEST_F(RacePagesTest, AnswerTwoRestartsTheRaceFromTheSetUpCopy) {
  const RaceSetupRecord savedCopy = RaceSetupCopy;
  RaceSetupCopy = RaceSetupRecord{};
  RaceSetupCopy.Laps = 7;
  RaceSetupCopy.RaceType = kRaceTypeRace;
  RaceSetup.Laps = 2;
  RaceSetup.RaceType = kRaceTypeRace;
  RunClock = 42.0f;
  RaceCars[0].OffTrackTime = 9.0f;
  const std::vector<ObjectPlacement> savedPlacements = Scenario.Placements;
  Scenario.Placements.assign(3, ObjectPlacement{});
  Scenario.Placements[0].Removed = 1;  // knocked loose during the race
  Scenario.Placements[2].Removed = 1;
  RaiseQuitRace();
  ASSERT_EQ(RaceSession.EndEventSent, 1);
  SetInt(3, 2, 1, 2);
  InRaceMenu();
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_EQ(RaceSession.EndEventSent, 0) << "the restarted race may end again";
  EXPECT_EQ(RaceSetup.Laps, 7);
  EXPECT_EQ(RunClock, 0.0f);
  EXPECT_EQ(RaceCars[0].OffTrackTime, 0.0f);
  EXPECT_EQ(CameraCut, 1);
  for (const ObjectPlacement& pl : Scenario.Placements)
    EXPECT_EQ(pl.Removed, 0) << "knocked objects stand again after a restart";
  Scenario.Placements = savedPlacements;
  RaceSetupCopy = savedCopy;
}

TEST_F(RacePagesTest, AnAnswerCellReadsAsTheMenuExpects) {
  struct Case {
    const char* text;  // null: an int
    int value;
    bool closes;
  } cases[] = {{nullptr, 1, true}, {"1", 0, true}, {nullptr, 0, false}, {"", 0, false}, {nullptr, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : std::to_string(c.value));
    MenuOpen = 1;
    if (c.text)
      VGK::SetVariantString(VGK::GetCell(data_, 3, 2, 1), c.text);
    else
      SetInt(3, 2, 1, c.value);
    InRaceMenu();
    EXPECT_EQ(MenuOpen == 0, c.closes);
  }
}

TEST_F(RacePagesTest, FiveIdleSecondsStartAttractModeAndAnyInputEndsIt) {
  RaiseEngineMenu(0);
  RaceFrameTime = 0.5f;
  for (int i = 0; i < 10; ++i) InRaceMenu();
  EXPECT_EQ(AttractMode, 0) << "exactly 5 s is not more than 5 s";
  InRaceMenu();
  EXPECT_EQ(AttractMode, 1);
  EXPECT_EQ(AttractCountdown, 0.0f) << "the camera jumps at once";
  // The idle timer is held while attract mode runs.
  InRaceMenu();
  EXPECT_EQ(MenuIdleTime, 0.0f);
  // A key ends it; the menu stays open and the idle time starts again.
  WindowInput.CharCode = 'x';
  InRaceMenu();
  WindowInput.CharCode = 0;
  EXPECT_EQ(AttractMode, 0);
  EXPECT_EQ(MenuOpen, 1);
  for (int i = 0; i < 5; ++i) InRaceMenu();
  PortControls[1].Buttons = 1u << 4;
  InRaceMenu();
  PortControls[1].Buttons = 0;
  for (int i = 0; i < 10; ++i) InRaceMenu();
  EXPECT_EQ(AttractMode, 0) << "a held button counted as input";
  InRaceMenu();
  EXPECT_EQ(AttractMode, 1);
  // Resuming ends it too.
  SetInt(3, 2, 1, 1);
  InRaceMenu();
  EXPECT_EQ(AttractMode, 0);
  EXPECT_EQ(MenuOpen, 0);
}

// Attract mode lent the cameras to another car: its end gives each camera its
// player's car back, with a cut, whether a key or Resume ends it.
TEST_F(RacePagesTest, TheEndOfAttractModeGivesEachCameraItsPlayersCar) {
  struct Case {
    const char* what;
    bool split;
    bool resume;  // Resume ends attract mode, else a key
  } cases[] = {{"one view, a key", false, false},
               {"one view, Resume", false, true},
               {"two views, a key", true, false},
               {"two views, Resume", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarCount = 3;
    RaceSetup.RacerCount = 3;
    RaceSetup.SplitScreen = c.split ? 1 : 0;
    RaceSetup.CarSlots[0] = c.split ? 1 : 0;
    RaceSetup.CarSlots[1] = c.split ? 2 : -1;
    RaceSetup.CarSlots[2] = -1;
    RaceSetup.Racers[0].ID = 1;
    RaceSetup.Racers[1].ID = 2;
    if (c.split) RaceSetup.RacerCount = 2, CarCount = 2;
    PlayerCarIndex = 0;
    ViewportLayout();
    ASSERT_EQ(ViewportCount, c.split ? 2 : 1);
    MenuOpen = 0;
    RaiseEngineMenu(0);
    RaceFrameTime = 1.0f;
    for (int i = 0; i < 6 && !AttractMode; ++i) InRaceMenu();
    ASSERT_EQ(AttractMode, 1);
    // The attract camera's choice, as the frame makes it.
    MainCamera.CarIndex = WatchedCar = CarCount - 1;
    for (Camera& cam : SplitCameras) cam.CarIndex = CarCount - 1;
    CameraCut = 0;
    if (c.resume) {
      SetInt(3, 2, 1, 1);
    } else {
      WindowInput.CharCode = 'x';
    }
    InRaceMenu();
    WindowInput.CharCode = 0;
    EXPECT_EQ(AttractMode, 0);
    EXPECT_EQ(MainCamera.CarIndex, 0);
    EXPECT_EQ(WatchedCar, 0);
    EXPECT_EQ(CameraCut, 1);
    if (c.split) {
      EXPECT_EQ(SplitCameras[0].CarIndex, 0);
      EXPECT_EQ(SplitCameras[1].CarIndex, 1);
    } else {
      EXPECT_EQ(SplitCameras[0].CarIndex, 0) << "the mirror";
    }
    SetInt(3, 2, 1, 0);
    MenuOpen = 0;
  }
  RaceSetup.CarSlots[0] = RaceSetup.CarSlots[1] = RaceSetup.CarSlots[2] = 0;
}

// A page that opens while the start camera still flies (a controller lost at
// the start) takes the button that would end the flight: closing it ends it.
TEST_F(RacePagesTest, AStartFlightEndsWhenThePageCloses) {
  CarCount = 2;
  RaiseLostPort(1);
  RoutePath.State = 1;
  InRaceMenu();
  EXPECT_EQ(RoutePath.State, 1) << "no answer yet";
  for (RaceCarRecord& rc : RaceCars) rc.SwitchFade = 0.0f;
  SetInt(3, 2, 1, 1);
  InRaceMenu();
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_EQ(RoutePath.State, 0);
  for (int i = 0; i < kMaxCars; ++i) EXPECT_EQ(RaceCars[i].SwitchFade, 1.0f) << "car " << i << "'s switch dip";
}

// A button ends the start flight, and every car's switch dip starts from black.
TEST_F(RacePagesTest, AButtonEndsTheStartFlightWithEveryCarsSwitchDip) {
  CarCount = 2;
  RaceSetup.CarSlots[0] = 0;
  RaceSetup.CarSlots[1] = -1;
  Plug(0, "Pad A");
  SetActivePort(0);
  RoutePath.State = 1;
  for (RaceCarRecord& rc : RaceCars) rc.SwitchFade = 0.0f;
  PortControls[0].Buttons = PortControls[0].Changed = 1u << 4;
  RaceButtons();
  PortControls[0].Buttons = PortControls[0].Changed = 0;
  EXPECT_EQ(RoutePath.State, 0);
  for (int i = 0; i < kMaxCars; ++i) EXPECT_EQ(RaceCars[i].SwitchFade, 1.0f) << "car " << i;
}

TEST_F(RacePagesTest, TSwitchesToTheNextPortWithADeviceAndSkipsEmptyOnes) {
  struct Case {
    int active;
    std::vector<int> plugged;
    int expected;
  } cases[] = {
      {0, {0, 1}, 1},     // the next one
      {1, {0, 1, 3}, 0},  // port 2 has no device: back to port 0
      {3, {0, 3}, 0},     // wraps after 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active);
    UnplugAll();
    for (int p : c.plugged) Plug(p, p == 1 ? "Lenkrad" : "Pad");
    SetActivePort(c.active);
    WindowInput.CharCode = 't';
    EXPECT_TRUE(RaceKeys());
    EXPECT_EQ(ActivePort, c.expected);
    EXPECT_EQ(Int(64, 1, 1), c.expected + 1);
  }
  // Not in split screen.
  UnplugAll();
  Plug(0, "a");
  Plug(1, "b");
  SetActivePort(0);
  RaceSetup.SplitScreen = 1;
  RaceKeys();
  EXPECT_EQ(ActivePort, 0);
}

TEST_F(RacePagesTest, TheMenuButtonOfTwoPlayersRaisesTheMenuForEach) {
  RaceSetup.SplitScreen = 1;
  CarCount = 3;
  RaceSetup.CarSlots[0] = 2;
  RaceSetup.CarSlots[1] = -1;
  RaceSetup.CarSlots[2] = 1;
  for (int p : {0, 1}) {
    Plug(p, "pad");
    PortControls[p].Buttons = PortControls[p].Changed = 1u << 18;
  }
  RaceButtons();
  EXPECT_EQ(Events(), 2);
  EXPECT_EQ(Int(3, 8, 1), 1) << "the later car's slot";
  EXPECT_EQ(MenuOpen, 1);
  // Held, not newly pressed: nothing.
  FrontEndMessageQueue.clear();
  for (int p : {0, 1}) PortControls[p].Changed = 0;
  RaceButtons();
  EXPECT_EQ(Events(), 0);
}

// What the menus write into the options table reaches the race when the
// in-race menu closes: the in-race menu's driving assist (its list row), the
// options page's mirror and the track walls. The race's own mirror toggle goes
// back to the table when the menu opens again.
TEST_F(RacePagesTest, TheMenusOptionsReachTheRaceOnResume) {
  const GameOptionsRecord saved = GameOptions;
  GameOptions = GameOptionsRecord{};
  CarCount = 1;
  RaceSetup.CarSlots[0] = 0;
  Plug(0, "Pad A");
  SetActivePort(0);
  SetInt(64, 1, 1, 1);
  RaiseEngineMenu(0);
  ASSERT_EQ(MenuOpen, 1);
  EXPECT_EQ(Int(64, 5, 1), 1) << "the mirror was off";
  SetInt(64, 8, 1, 3);  // "Fahrhilfe": the list's third row
  SetInt(64, 5, 1, 2);  // the mirror on
  SetInt(64, 3, 1, 1);  // the track walls off
  SetInt(3, 2, 1, 1);
  InRaceMenu();
  ASSERT_EQ(MenuOpen, 0);
  EXPECT_EQ(DrivingAssist, 2);
  EXPECT_TRUE(MirrorOn);
  EXPECT_EQ(TrackWallsOption, 0);
  // The mirror button in the race, then the menu: the table has it.
  PortControls[0].Buttons = PortControls[0].Changed = 1u << 10;
  RaceButtons();
  PortControls[0].Buttons = PortControls[0].Changed = 0;
  EXPECT_FALSE(MirrorOn);
  RaiseEngineMenu(0);
  EXPECT_EQ(Int(64, 5, 1), 1);
  SetInt(3, 2, 1, 1);
  SetInt(64, 8, 1, 1);
  SetInt(64, 3, 1, 2);
  InRaceMenu();
  EXPECT_FALSE(MirrorOn) << "the race's choice came back from the table";
  EXPECT_EQ(DrivingAssist, 0);
  EXPECT_EQ(TrackWallsOption, 1);
  GameOptions = saved;
}

TEST_F(RacePagesTest, TheLanguageLetterFollowsTheLanguageCell) {
  const std::pair<int, char> cases[] = {{3, 'd'}, {4, 'f'}, {5, 's'}, {6, 'i'}, {0, 'e'}, {1, 'e'}, {7, 'e'}};
  for (const auto& [value, letter] : cases) {
    SetInt(121, 1, 1, value);
    EXPECT_EQ(SpeechLanguageLetter(), letter) << value;
  }
  VGK::ClearVariant(VGK::GetCell(data_, 121, 1, 1));
  EXPECT_EQ(SpeechLanguageLetter(), 'e') << "an empty cell";
  SetOptionDataSet(nullptr);
  EXPECT_EQ(SpeechLanguageLetter(), 'e') << "no data set";
}

}  // namespace
