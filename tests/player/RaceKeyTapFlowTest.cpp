// Keys at four frames a second through the game's own input path (the
// keyboard device, the window's messages, the race's key handling): a tap of
// Escape that begins and ends between two frames opens the in-race menu, and
// the characters of a cheat code typed within one frame all reach the race;
// the replay button replays the last seconds and the race goes on where it
// stopped; space pauses the replay after the race and plays it on, and the
// cars' race counters follow the replayed race's start.
#include "RaceFlowSupport.h"

#include "race/CheatCodes.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayPlayer.h"
#include "race/RaceCameras.h"
#include "race/RaceSetup.h"
#include "vehicles/RoutePath.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

// What the race goes on from, per car, bit for bit.
std::vector<unsigned char> CarBits() {
  std::vector<unsigned char> bits;
  const auto add = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bits.insert(bits.end(), b, b + n);
  };
  for (int i = 0; i < CarCount; ++i) {
    const CarRecord& c = Cars[i];
    add(&c.Position, sizeof c.Position);
    add(&c.Matrix, sizeof c.Matrix);
    add(&c.Body.Position, sizeof c.Body.Position);
    add(&c.Body.LinearVelocity, sizeof c.Body.LinearVelocity);
    add(&c.Track.PointIndex, sizeof c.Track.PointIndex);
    add(&c.Track.LineDistance, sizeof c.Track.LineDistance);
  }
  return bits;
}

TEST_F(RaceKeyTaps, TheReplayButtonReplaysAndSpacePausesTheReplayAfterTheRace) {
  StartControllers();
  StartPlayer();
  raceflow::RaceChoice choice;
  choice.computers = 1;
  choice.laps = 1;
  choice.traffic = false;
  ChooseAndStartRace(choice);
  ASSERT_FALSE(HasFatalFailure());
  PressKey(SDL_SCANCODE_H, 1);
  ASSERT_EQ(RoutePath.State, 0);
  QuickFrames(true);
  // Some seconds of the race recorded.
  FrameLength(100);
  Frames(100);

  // The replay button (K) with the sample's options: the race stops, the
  // last seconds play back under the replay's bars, and the race goes on
  // from where it stopped.
  EXPECT_TRUE(GameOptions.AutoInstantReplay) << "the sample's options have the automatic replays on";
  ASSERT_EQ(ReplayMode.load(), 0);
  ASSERT_GT(ReplayClock, 8.0f);
  PressKey(SDL_SCANCODE_K, 1);
  ASSERT_TRUE(FramesUntil([] { return ReplayMode.load() != 0; }, 5)) << "the button starts the instant replay";
  ASSERT_EQ(ReplayPlayer.Instant, 1);
  const float stopped = ReplayClock;
  const std::vector<unsigned char> before = CarBits();
  EXPECT_LT(PlaybackTime, stopped - 5.0f) << "it rewinds the recorded seconds";
  Frames(20);
  ASSERT_EQ(ReplayPlayer.Instant, 1);
  const float played = PlaybackTime;
  const std::vector<std::uint32_t> px = Picture("race-instant-replay");
  ASSERT_FALSE(px.empty());
  EXPECT_GT(PlaybackTime, played) << "it plays";
  // The replay's bars over the picture: its top rows are dark.
  int dark = 0;
  for (int x = 0; x < raceflow::kW; ++x) dark += (px[static_cast<std::size_t>(5) * raceflow::kW + x] & 0xFFFFFFu) < 0x404040u;
  EXPECT_GT(dark, raceflow::kW * 9 / 10);
  EXPECT_EQ(ReplayClock, stopped) << "the race stands while the replay plays";
  ASSERT_TRUE(FramesUntil([] { return ReplayMode.load() == 0; }, 200)) << "the replay returns to the race";
  EXPECT_EQ(ReplayPlayer.Instant, 0);
  EXPECT_EQ(ReplayClock, stopped);
  EXPECT_TRUE(CarBits() == before) << "the cars stand where the race stopped";
  Frames(5);
  EXPECT_GT(ReplayClock, stopped) << "the race goes on";

  // Quit: the results page.
  RaiseQuitRace();
  Frames(3);
  ASSERT_EQ(Top(), "Ergebnis");
  FrameLength(raceflow::kFrameMs);
  Key(VK_LEFT);
  if (Focus() != "ErReplay") Key(VK_UP);
  ASSERT_EQ(Focus(), "ErReplay");
  Key(VK_RETURN);
  Frames(5);
  ASSERT_EQ(Top(), "RennSeite");
  ASSERT_EQ(RaceSession.ReplayMode, 1);
  ASSERT_EQ(RaceSession.DemoReplay, 0);
  ASSERT_EQ(ReplayPaused, 0);
  // The race counters follow the replayed race: before the lights on its
  // recording every car's stands at 0 again.
  float released = 0.0f;
  for (int i = 0; i < CarCount; ++i) {
    released = std::max(released, Cars[i].ReleaseClock);
    EXPECT_LT(PlaybackTime, Cars[i].ReleaseClock) << "the replay starts before the lights, car " << i;
    EXPECT_EQ(Cars[i].RaceCounter, 0) << "car " << i << " at the replay's start";
  }
  float shown = PlaybackTime;
  Frames(5);
  EXPECT_GT(PlaybackTime, shown) << "the replay plays";

  // Tapped: down and up within one frame, or held over a few frames.
  for (const int held : {0, 1, 3}) {
    SCOPED_TRACE(held);
    if (held == 0) {
      PostKey(SDL_SCANCODE_SPACE, true);
      PostKey(SDL_SCANCODE_SPACE, false);
      Frames(1);
    } else {
      PressKey(SDL_SCANCODE_SPACE, held);
    }
    EXPECT_EQ(ReplayPaused, 1) << "space paused the replay";
    shown = PlaybackTime;
    Frames(30);
    EXPECT_EQ(PlaybackTime, shown) << "the paused replay stands";
    PressKey(SDL_SCANCODE_SPACE, 1);
    EXPECT_EQ(ReplayPaused, 0) << "space again plays it on";
    shown = PlaybackTime;
    Frames(5);
    EXPECT_GT(PlaybackTime, shown);
  }

  // Held for 400 ms with the window system's repeats: one pause, which the
  // repeats leave alone.
  PostKey(SDL_SCANCODE_SPACE, true);
  for (int f = 0; f < 25; ++f) {
    if (f >= 15) raceflow::PostKeyRepeat(SDL_SCANCODE_SPACE);
    Frames(1);
  }
  PostKey(SDL_SCANCODE_SPACE, false);
  Frames(1);
  EXPECT_EQ(ReplayPaused, 1) << "the hold paused the replay once";
  shown = PlaybackTime;
  Frames(10);
  EXPECT_EQ(PlaybackTime, shown);

  // At the few frames a second of a software renderer the paused picture
  // stands too: the camera settles on the car and stays (a camera that
  // swings on over a still race reads as a replay that did not pause).
  FrameLength(150);
  Frames(10);
  const Triple axis = MainCamera.Orientation.Column(2), place = MainCamera.Position;
  float swing = 0.0f;
  for (int f = 0; f < 10; ++f) {
    Frames(1);
    const float c = std::clamp(MainCamera.Orientation.Column(2).Dot(axis), -1.0f, 1.0f);
    swing = std::max(swing, std::acos(c));
    EXPECT_EQ(MainCamera.Position, place);
  }
  EXPECT_LT(swing, 0.02f) << "radians the camera turned over the paused replay";
  EXPECT_EQ(PlaybackTime, shown);
  PressKey(SDL_SCANCODE_SPACE, 1);
  EXPECT_EQ(ReplayPaused, 0);
  Frames(3);
  EXPECT_GT(PlaybackTime, shown);

  // Played on at five times the speed past the lights of the recording,
  // every car's counter is 1; from the start again (backspace), 0.
  FrameLength(100);
  PressKey(SDL_SCANCODE_6, 1);
  // (The cars show the frame the last update decoded, before the time moved on.)
  ASSERT_TRUE(FramesUntil([&] { return ReplayPlayer.CurrentFrame * kReplayFrameTime > released; }, 40))
      << "past the lights";
  for (int i = 0; i < CarCount; ++i) EXPECT_EQ(Cars[i].RaceCounter, 1) << "car " << i << " after the lights";
  PressKey(SDL_SCANCODE_BACKSPACE, 1);
  ASSERT_LT(PlaybackTime, released) << "back at the start";
  for (int i = 0; i < CarCount; ++i) EXPECT_EQ(Cars[i].RaceCounter, 0) << "car " << i << " at the start again";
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
// while it is held (eight repeats a frame at four frames a second), and the
// menu it opened stays open. Let go, the menu takes the next key at once:
// Return on "Weiter" and a new Escape each resume the race.
class RaceKeyHoldsThenKey : public RaceKeyHolds, public ::testing::WithParamInterface<SDL_Scancode> {};

TEST_P(RaceKeyHoldsThenKey, AHeldEscapeOpensTheMenuAndLeavesItOpenUntilTheNextKey) {
  StartRace();
  ASSERT_FALSE(HasFatalFailure());
  PostKey(SDL_SCANCODE_ESCAPE, true);
  Frames(2);
  ASSERT_EQ(MenuOpen, 1);
  ASSERT_EQ(Top(), "RennMenue");
  for (int i = 0; i < 8; ++i) {
    for (int r = 0; r < 8; ++r) raceflow::PostKeyRepeat(SDL_SCANCODE_ESCAPE);
    Frames(1);
    EXPECT_EQ(MenuOpen, 1) << "held " << (i + 1) * kQuarterSecond << " ms";
    EXPECT_EQ(Top(), "RennMenue");
  }
  PostKey(SDL_SCANCODE_ESCAPE, false);
  Frames(2);
  EXPECT_EQ(MenuOpen, 1);
  EXPECT_EQ(Top(), "RennMenue");
  ASSERT_EQ(Focus(), "RmWeiter");

  PressKey(GetParam(), 1);
  Frames(2);
  EXPECT_EQ(MenuOpen, 0) << "the key after the hold resumed the race";
  EXPECT_EQ(Top(), "RennSeite");
}

INSTANTIATE_TEST_SUITE_P(ReturnOrEscape, RaceKeyHoldsThenKey,
                         ::testing::Values(SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE),
                         [](const ::testing::TestParamInfo<SDL_Scancode>& info) {
                           return std::string(info.param == SDL_SCANCODE_RETURN ? "Return" : "Escape");
                         });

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
