// Keys of the sample front end as a player presses them on the keyboard (or
// moves a pad), through the window and the input devices: the single race
// page's values step both ways with Right and Left, and the Escape that ends
// the demo goes no further than the demo.
#include "RaceFlowSupport.h"

#include "vehicles/SampleCarData.h"

namespace menu_keys_flow_test {

namespace {

class MenuKeysFlow : public raceflow::RaceFlowFixture {
 protected:
  // From the main menu onto the single race page.
  void OpenRacePage() {
    ASSERT_EQ(Top(), "Hauptmenue");
    FocusDownTo("HmRennen");
    Key(VK_RETURN);
    Frames(20);
    ASSERT_EQ(Top(), "Rennen");
  }
  // A key pressed and let go, and the frame that handles its release.
  void Tap(int vk) {
    Key(vk);
    Frames(1);
  }
  // The last row of a column (its cells from row 0 on).
  int LastRow(int t, int c) {
    return static_cast<int>(VGK::GetColumnByAddress(Data(), VGK::CellAddress{t, c, -1}).Cells.size()) - 1;
  }
};

struct Step {
  int key;       // VK_RIGHT or VK_LEFT
  int expected;  // the cell after it
};
struct ValueCase {
  const char* button;
  int t, c, r;  // the cell the button steps
  std::vector<Step> steps;
};

// Right steps a value of the page on as Return does, Left back, each
// wrapping at the end of its list; the focus stays where it is.
TEST_F(MenuKeysFlow, RightAndLeftStepTheRacePagesValuesBothWays) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenRacePage();
  const int rims = LastRow(136, 1);
  ASSERT_GE(rims, 2) << "the sample has rim sets to choose from";
  const ValueCase cases[] = {
      // Modes 7 to 9 are the split screens for 2 to 4 players, 10 the
      // mission: back from it, the split modes that the one connected
      // controller cannot seat are passed over, as they are on the way on.
      {"RnModus", 202, 1, 24, {{VK_RIGHT, 2}, {VK_LEFT, 1}, {VK_LEFT, 10}, {VK_LEFT, 6}, {VK_RIGHT, 10}}},
      {"RnStrecke", 20, 1, 18, {{VK_RIGHT, 2}, {VK_LEFT, 1}, {VK_LEFT, 2}}},
      {"RnAuto", 1, 1, 30, {{VK_RIGHT, 2}, {VK_LEFT, 1}, {VK_LEFT, kSampleModelRows}}},
      {"RnLack", 1, 1, 32, {{VK_RIGHT, 2}, {VK_LEFT, 1}, {VK_LEFT, 4}}},
      {"RnFelgen", 202, 1, 12, {{VK_RIGHT, 2}, {VK_LEFT, 1}, {VK_LEFT, rims}}},
      // Racers, the player included: 4 in the sample.
      {"RnGegner", 3, 1, 5, {{VK_RIGHT, 5}, {VK_LEFT, 4}, {VK_LEFT, 3}}},
      // The mission brought one lap.
      {"RnRunden", 3, 1, 4, {{VK_RIGHT, 2}, {VK_LEFT, 1}, {VK_LEFT, 9}}},
      {"RnWetter", 20, 3, 25, {{VK_RIGHT, 2}, {VK_LEFT, 1}, {VK_LEFT, 4}}},
      {"RnVerkehr", 202, 1, 28, {{VK_RIGHT, 2}, {VK_LEFT, 1}, {VK_LEFT, 2}}},
  };
  // The page opens on the track; the mode stands above it.
  Key(VK_UP);
  for (const ValueCase& v : cases) {
    SCOPED_TRACE(v.button);
    FocusDownTo(v.button);
    if (HasFatalFailure()) return;
    for (const Step& s : v.steps) {
      SCOPED_TRACE(s.key == VK_RIGHT ? "Right" : "Left");
      Tap(s.key);
      EXPECT_EQ(CellInt(v.t, v.c, v.r), s.expected);
      EXPECT_EQ(Focus(), v.button) << "a direction moved the focus off the value";
    }
  }
  // The rims the car is shown with are the set stepped back to.
  EXPECT_EQ(CellText(1, 1, 38), CellText(136, 1, rims));
}

// A pad's stick steps the mode as the keys do; with a second controller
// connected, the way back from the mission stops at the split screen for two.
// The mission stepped back to brings its laps, as it does forwards.
TEST_F(MenuKeysFlow, APadsStickStepsTheModeToTheSplitScreenItCanSeat) {
  raceflow::VirtualPad& pad = AddPad();
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenRacePage();
  ASSERT_EQ(CellInt(3, 1, 4), 3) << "the sample's laps";
  Key(VK_UP);
  ASSERT_EQ(Focus(), "RnModus");
  const auto stick = [&](Sint16 x) {
    pad.Axis(0, x);
    Frames(2);
    pad.Axis(0, 0);
    Frames(2);
  };
  const struct {
    Sint16 x;
    int mode;
  } steps[] = {{-32767, 10}, {-32767, 7}, {-32767, 6}, {32767, 7}, {32767, 10}};
  for (const auto& s : steps) {
    stick(s.x);
    EXPECT_EQ(CellInt(202, 1, 24), s.mode) << (s.x < 0 ? "left" : "right");
    EXPECT_EQ(Focus(), "RnModus");
    if (&s == &steps[0]) {
      EXPECT_EQ(CellInt(20, 1, 16), 1) << "the mission of the mode";
      EXPECT_EQ(CellInt(3, 1, 4), 1) << "the mission's laps";
    }
  }
}

// A step of the mode on the race page, and what the page shows after it.
struct ModeStep {
  int key;         // VK_RIGHT, VK_LEFT, or 0: no key, only the frames
  int frames;      // frames run after the key
  int mode;        // 202:1:24 after them
  int laps;        // 3:1:4
  int track;       // 20:1:18
  bool notice;     // the split-screen notice is up
};

// The laps and the track the player chose come back when the mode steps
// away from the mission that brought its own. With one controller the
// split-screen notice stays off the page, but for a few seconds after a
// step passed over the split modes: it says why the mode jumped.
TEST_F(MenuKeysFlow, TheModeGivesBackTheChosenLapsAndTellsOnlyWhyASplitModeWasPassed) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenRacePage();
  ASSERT_EQ(CellInt(202, 1, 24), 1) << "the single race";
  ASSERT_EQ(Focus(), "RnStrecke");
  Tap(VK_RIGHT);
  ASSERT_EQ(CellInt(20, 1, 18), 2) << "the open track";
  FocusDownTo("RnRunden");
  Tap(VK_RIGHT);
  Tap(VK_RIGHT);
  ASSERT_EQ(CellInt(3, 1, 4), 5);
  Frames(60);
  EXPECT_FALSE(Visible("RnHinweis")) << "no notice over the single race";
  Picture("menu-race-page-single-race");
  for (int i = 0; i < 8 && Focus() != "RnModus"; ++i) Key(VK_UP);
  ASSERT_EQ(Focus(), "RnModus");
  // 188 frames of 16 ms are the notice's 3 seconds.
  const ModeStep steps[] = {
      // Back from the single race to the mission: no split mode passed.
      {VK_LEFT, 1, 10, 1, 1, false},
      // Back past the split modes: the player's laps and track again.
      {VK_LEFT, 1, 6, 5, 2, true},
      {0, 120, 6, 5, 2, true},
      {0, 80, 6, 5, 2, false},
      // On past them: the mission's again, and the notice for a while.
      {VK_RIGHT, 1, 10, 1, 1, true},
      {0, 200, 10, 1, 1, false},
      // Round the end of the list and back.
      {VK_RIGHT, 1, 1, 5, 2, false},
      {VK_LEFT, 1, 10, 1, 1, false},
      // A second pass while the first one's notice stands keeps it for its
      // own few seconds.
      {VK_LEFT, 100, 6, 5, 2, true},
      {VK_RIGHT, 100, 10, 1, 1, true},
      {0, 100, 10, 1, 1, false},
  };
  int frame = 0;
  for (const ModeStep& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.key == VK_RIGHT ? "Right" : s.key == VK_LEFT ? "Left" : "frames")
                                    << " at " << frame << " frames");
    if (s.key) Tap(s.key);
    Frames(s.frames);
    frame += s.frames;
    EXPECT_EQ(CellInt(202, 1, 24), s.mode);
    EXPECT_EQ(CellInt(3, 1, 4), s.laps);
    EXPECT_EQ(CellInt(20, 1, 18), s.track);
    EXPECT_EQ(Visible("RnHinweis"), s.notice);
    if (s.notice) {
      EXPECT_EQ(Shown("RnHinweis"),
                "Geteilter Bildschirm: ein Controller je Spieler. Angeschlossen ist nur einer.");
    }
  }
}

// With two controllers the notice stands over the split screen for two,
// which they can seat, and says how many there are; it goes with the split
// mode.
TEST_F(MenuKeysFlow, TheSplitScreenNoticeStandsOverTheSplitModes) {
  AddPad();
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenRacePage();
  Key(VK_UP);
  ASSERT_EQ(Focus(), "RnModus");
  EXPECT_FALSE(Visible("RnHinweis"));
  const ModeStep steps[] = {
      {VK_LEFT, 1, 10, 1, 1, false},
      // Back past the split screens for four and three to the one for two.
      {VK_LEFT, 200, 7, 3, 1, true},
      {VK_LEFT, 1, 6, 3, 1, false},
      {VK_RIGHT, 1, 7, 3, 1, true},
      // On past the split screens for three and four: the notice for a while.
      {VK_RIGHT, 1, 10, 1, 1, true},
      {0, 200, 10, 1, 1, false},
  };
  for (const ModeStep& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.key == VK_RIGHT ? "Right" : s.key == VK_LEFT ? "Left" : "frames")
                                    << " to " << s.mode);
    if (s.key) Tap(s.key);
    Frames(s.frames);
    EXPECT_EQ(CellInt(202, 1, 24), s.mode);
    EXPECT_EQ(CellInt(3, 1, 4), s.laps);
    EXPECT_EQ(Visible("RnHinweis"), s.notice);
    if (s.notice) {
      EXPECT_EQ(Shown("RnHinweis"), "Geteilter Bildschirm: ein Controller je Spieler. Angeschlossen sind 2.");
    }
    if (s.mode == 7 && s.key == VK_LEFT) Picture("menu-race-page-split-screen");
  }
}

// The demo ends on Escape, held as a person holds a key: a while, so that the
// window system repeats its key down. The key goes no further than the demo:
// the main menu it comes back to keeps its focus on the first button, and
// Return there opens the race page instead of quitting the game from
// "Beenden", where the menu's Escape takes the focus.
TEST_F(MenuKeysFlow, TheEscapeThatEndsTheDemoStaysOutOfTheMainMenu) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  FocusDownTo("HmDemo");
  Key(VK_RETURN);
  WaitForPage("LoadReadyReplay");
  ASSERT_EQ(RaceSession.DemoReplay, 1);
  Frames(10);
  raceflow::PostKey(SDL_SCANCODE_ESCAPE, true);
  for (int f = 0; f < 60; ++f) {
    // The repeats start half a second into the hold, one every other frame.
    if (f >= 30 && f % 2 == 0) raceflow::PostKeyRepeat(SDL_SCANCODE_ESCAPE);
    Frames(1);
  }
  raceflow::PostKey(SDL_SCANCODE_ESCAPE, false);
  Frames(30);
  ASSERT_EQ(RaceSession.EngineFree, 1) << "Escape ended the demo";
  ASSERT_EQ(Top(), "Hauptmenue");
  EXPECT_EQ(Focus(), "HmRennen");
  Key(VK_RETURN);
  Frames(20);
  EXPECT_EQ(Top(), "Rennen");
}

// The automatic replays switched off stay off when the focus comes back to
// their switch: the focus only lights the button.
TEST_F(MenuKeysFlow, TheReplaySwitchKeepsItsValueUnderTheFocus) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  SwitchAutoReplays(false);
  ASSERT_EQ(CellInt(64, 1, 25), 1);
  FocusDownTo("HmOptionen");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");
  FocusDownTo("OpZurueck");
  Tap(VK_RIGHT);
  ASSERT_EQ(Focus(), "OpWiederholung");
  Tap(VK_UP);
  Tap(VK_DOWN);
  ASSERT_EQ(Focus(), "OpWiederholung");
  EXPECT_EQ(CellInt(64, 1, 25), 1);
  EXPECT_EQ(Shown("OpWiederholung"), "Auto-Wiederholung: aus");
}

}  // namespace

}  // namespace menu_keys_flow_test

