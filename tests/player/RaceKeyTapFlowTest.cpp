// Keys at four frames a second through the game's own input path (the
// keyboard device, the window's messages, the race's key handling): a tap of
// Escape that begins and ends between two frames opens the in-race menu, and
// the characters of a cheat code typed within one frame all reach the race.
#include "RaceFlowSupport.h"

#include "race/CheatCodes.h"
#include "race/RaceCameras.h"
#include "race/RaceSetup.h"
#include "vehicles/RoutePath.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using raceflow::PostKey;
using RaceKeyTaps = raceflow::RaceFlowFixture;

constexpr DWORD kQuarterSecond = 250;

// Characters as the window system delivers text typed in one go.
void PostText(HWND window, const std::string& text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(plat::GetSDLWindow(window));
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
  SDL_PushEvent(&e);
}

TEST_F(RaceKeyTaps, ATapOpensTheMenuAndCharactersOfOneFrameAllArrive) {
  StartControllers();
  StartPlayer();
  raceflow::RaceChoice choice;
  choice.computers = 1;
  choice.laps = 1;
  choice.traffic = false;
  ChooseAndStartRace(choice);
  ASSERT_FALSE(HasFatalFailure());
  // The horn ends the start camera's flight, which would take the next button.
  PressKey(SDL_SCANCODE_H, 1);
  ASSERT_EQ(RoutePath.State, 0);
  QuickFrames(true);
  FrameLength(kQuarterSecond);
  Frames(2);
  ASSERT_EQ(MenuOpen, 0);

  // Escape goes down and up between two frames.
  PostKey(SDL_SCANCODE_ESCAPE, true);
  PostKey(SDL_SCANCODE_ESCAPE, false);
  Frames(3);
  EXPECT_EQ(MenuOpen, 1) << "the tap reached the race";
  EXPECT_EQ(Top(), "RennMenue");
  // Resumed with Escape held over a frame, as before.
  PressKey(SDL_SCANCODE_ESCAPE, 1);
  Frames(2);
  ASSERT_EQ(MenuOpen, 0);
  ASSERT_EQ(Top(), "RennSeite");

  // A cheat code typed within one frame: every character reaches the race's
  // key handling, one a frame, and the code takes.
  const CheatSequence& boost = CheatSequenceOf(kBoostCheat);
  std::string code;
  for (int i = 0; i < boost.Length; ++i) code += boost.Keys[i].Key;
  ASSERT_GE(code.size(), 2u);
  ASSERT_EQ(code.find_first_of("tz\t"), std::string::npos) << "no character of the code has a key function";
  ASSERT_FALSE(CheatOn(kBoostCheat));
  PostText(window_, code);
  Frames(static_cast<int>(code.size()) + 1);
  EXPECT_TRUE(CheatOn(kBoostCheat)) << "the boost code typed within one frame";
  EXPECT_EQ(MenuOpen, 0);
}

// A key the window system repeats while it is held down.
void PostKeyRepeat(SDL_Scancode scancode) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = 1;
  e.key.keysym.scancode = scancode;
  SDL_PushEvent(&e);
}

class RaceKeyHolds : public raceflow::RaceFlowFixture {
 protected:
  // A race of the sample front end with the start camera's flight ended;
  // `view` the options' view cell of the single player (0: as it stands).
  void StartRace(int view = 0) {
    StartControllers();
    StartPlayer();
    if (view != 0) {
      ASSERT_TRUE(VGK::SetCellInt(Data(), 64, 10, 1, view));
    }
    raceflow::RaceChoice choice;
    choice.computers = 1;
    choice.laps = 1;
    choice.traffic = false;
    ChooseAndStartRace(choice);
    ASSERT_FALSE(HasFatalFailure());
    PressKey(SDL_SCANCODE_H, 1);
    ASSERT_EQ(RoutePath.State, 0);
    QuickFrames(true);
    FrameLength(kQuarterSecond);
    Frames(2);
    ASSERT_EQ(MenuOpen, 0);
  }
};

// Escape held down for two seconds: the window system repeats its key down
// while it is held, and the menu it opened stays open.
TEST_F(RaceKeyHolds, AHeldEscapeOpensTheMenuAndLeavesItOpen) {
  StartRace();
  ASSERT_FALSE(HasFatalFailure());
  PostKey(SDL_SCANCODE_ESCAPE, true);
  Frames(2);
  ASSERT_EQ(MenuOpen, 1);
  ASSERT_EQ(Top(), "RennMenue");
  for (int i = 0; i < 8; ++i) {
    PostKeyRepeat(SDL_SCANCODE_ESCAPE);
    PostKeyRepeat(SDL_SCANCODE_ESCAPE);
    Frames(1);
    EXPECT_EQ(MenuOpen, 1) << "held " << (i + 1) * kQuarterSecond << " ms";
    EXPECT_EQ(Top(), "RennMenue");
  }
  PostKey(SDL_SCANCODE_ESCAPE, false);
  Frames(2);
  EXPECT_EQ(MenuOpen, 1);
  EXPECT_EQ(Top(), "RennMenue");
  EXPECT_EQ(Focus(), "RmWeiter");
}

// A cheat typed in the rear view, where the heads-up display draws nothing,
// takes effect as its last key arrives. The options give the rear view (the
// view cell's 6) as a saved game's options would.
TEST_F(RaceKeyHolds, ACheatTypedInTheRearViewTakesEffect) {
  StartRace(kViewRear + 1);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(ViewMode[0], kViewRear);
  ASSERT_EQ(RaceSetup.BoostEnabled, 0);
  const CheatSequence& boost = CheatSequenceOf(kBoostCheat);
  std::string code;
  for (int i = 0; i < boost.Length; ++i) code += boost.Keys[i].Key;
  PostText(window_, code);
  Frames(static_cast<int>(code.size()) + 1);
  EXPECT_EQ(ViewMode[0], kViewRear);
  EXPECT_EQ(CheatFlags[kBoostCheat], 2) << "applied";
  EXPECT_EQ(RaceSetup.BoostEnabled, 1);
  EXPECT_FLOAT_EQ(RaceSetup.BoostAmount, 1.0f);
}

}  // namespace
