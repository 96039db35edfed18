// Menu messages from the pads: codes, repeat timing, direction priority,
// merged and per-port reporting, and the switches that silence them.
#include "InputTestSupport.h"

#include "input/MenuInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using inputtest::ControllerTest;

class MenuInput : public ControllerTest {
 protected:
  // The port filter is global and SetUp does not reset it, so it goes back to 0 (merged) here,
  // before the base class shuts the controllers down.
  void TearDown() override {
    SetMenuPortFilter(0);
    ControllerTest::TearDown();
  }
  // Builds the code expected from a pad: 2 in the first byte, then the input's code, then the
  // state. State 2 stands for a press and also for a repeat, state 1 for a release.
  static VGK::EventCode Pad(int code, int state) {
    return VGK::EventCode{2, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(state)};
  }
};

TEST_F(MenuInput, ButtonsPressAndReleaseWithTheirCodes) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
  StartControllers();
  const int padNumber = PortOfPad(0) + 1;
  // Indexed by button number: button 2 must report code 5 and button 7 code 3.
  const int codes[8] = {1, 2, 5, 6, 8, 7, 4, 3};
  for (int b = 0; b < 8; ++b) {
    pad.Button(b, true);
    Frame();
    auto m = TakeMessages();
    ASSERT_EQ(m.size(), 1u) << b;
    EXPECT_EQ(m[0].idPrim, Pad(codes[b], 2)) << b;
    EXPECT_EQ(m[0].port, padNumber);
    EXPECT_EQ(m[0].meta, 0u);
    EXPECT_EQ(m[0].param, 0u);
    pad.Button(b, false);
    Frame();
    m = TakeMessages();
    ASSERT_EQ(m.size(), 1u) << b;
    EXPECT_EQ(m[0].idPrim, Pad(codes[b], 1)) << b;
  }
}

TEST_F(MenuInput, HeldDirectionRepeatsAfterMoreThan300msThenEvery150ms) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  pad.Axis(0, -32768);
  Frame(10);
  // Frame has already moved the clock, so this is the time at which the poll saw the press; the
  // steps below count from it.
  const DWORD pressedAt = inputtest::FakeNow;
  auto m = TakeMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].idPrim, Pad(11, 2));
  EXPECT_EQ(m[0].port, 1);  // merged: every direction on port 1

  // (time since the press, repeats expected in that frame)
  const struct {
    // Both limits are strict, and the 150 ms count from the frame of the last repeat. The repeat
    // at 301 makes 451 (exactly 150 later) too early and 452 due; from there 600 is only 148
    // later, and 603 is 151.
    DWORD at;
    size_t repeats;
  } steps[] = {{150, 0}, {300, 0}, {301, 1}, {451, 0}, {452, 1}, {600, 0}, {603, 1}};
  for (const auto& s : steps) {
    // Frame takes an advance, not a time, so the target is turned into a difference. The steps
    // must rise, since DWORD is unsigned and a step back would wrap.
    Frame(pressedAt + s.at - inputtest::FakeNow);
    m = TakeMessages();
    ASSERT_EQ(m.size(), s.repeats) << s.at;
    if (s.repeats) {
      EXPECT_EQ(m[0].idPrim, Pad(11, 2));
    }
  }
  pad.Axis(0, 0);
  Frame(10);
  m = TakeMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].idPrim, Pad(11, 1));
  // A full second after the release would be long enough for repeats, so silence shows that the
  // release ended them.
  Frame(1000);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MenuInput, LaterDirectionWins) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  // Each case is one frame's input from rest, with the single code it should press; 0 means that
  // no message may come.
  const struct {
    Sint16 x, y;
    Uint8 hat;
    int code;
  } cases[] = {
      {-32768, -32768, SDL_HAT_CENTERED, 9},  // left and up: up
      {32767, 32767, SDL_HAT_CENTERED, 10},   // right and down: down
      {-32768, 0, SDL_HAT_RIGHT, 12},         // left and right: right
      {0, 0, SDL_HAT_LEFT, 11},
      {0, 0, SDL_HAT_RIGHTUP, 0},             // exactly 4500: no direction
      {-16000, 16000, SDL_HAT_CENTERED, 0},   // inside the thresholds
  };
  for (const auto& c : cases) {
    pad.Axis(0, c.x);
    pad.Axis(1, c.y);
    pad.Hat(c.hat);
    Frame();
    const auto m = TakeMessages();
    if (c.code == 0) {
      EXPECT_TRUE(m.empty()) << c.x << "," << c.y << " hat " << int(c.hat);
    } else {
      ASSERT_EQ(m.size(), 1u) << c.code;
      EXPECT_EQ(m[0].idPrim, Pad(c.code, 2));
    }
    // Back to rest for a frame, so that the next case is a fresh press. The release messages are
    // thrown away.
    pad.Axis(0, 0);
    pad.Axis(1, 0);
    pad.Hat(SDL_HAT_CENTERED);
    Frame();
    TakeMessages();
  }
}

TEST_F(MenuInput, PortFilterReportsEachPadUnderItsOwnNumber) {
  auto& a = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  auto& b = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int first = PortOfPad(0) + 1, second = PortOfPad(1) + 1;

  a.Axis(0, -32768);
  b.Axis(0, -32768);
  Frame();
  auto m = TakeMessages();  // merged: one press for both
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].idPrim, Pad(11, 2));
  EXPECT_EQ(m[0].port, 1);
  a.Axis(0, 0);
  b.Axis(0, 0);
  Frame();
  TakeMessages();

  SetMenuPortFilter(1);
  a.Axis(0, -32768);
  b.Axis(0, -32768);
  Frame();
  m = TakeMessages();
  // With the filter on, messages come in port order, and PortOfPad counts the same way, so first
  // comes before second.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].idPrim, Pad(11, 2));
  EXPECT_EQ(m[0].port, first);
  EXPECT_EQ(m[1].idPrim, Pad(11, 2));
  EXPECT_EQ(m[1].port, second);
  b.Axis(0, 0);
  Frame();
  m = TakeMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].idPrim, Pad(11, 1));
  EXPECT_EQ(m[0].port, second);
  // The first pad still holds left and repeats under its own number.
  Frame(400);
  // 416 ms have passed since the press, beyond the 300 ms wait, while the second pad's release has
  // ended its own repeats.
  m = TakeMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].port, first);
}

TEST_F(MenuInput, ChangingThePortFilterStopsHeldRepeats) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  pad.Axis(0, -32768);
  Frame();
  ASSERT_EQ(TakeMessages().size(), 1u);
  SetMenuPortFilter(1);
  // One second in steps of 200 ms, each longer than the repeat interval. The axis is still held,
  // yet neither a repeat nor a new press may appear.
  for (int i = 0; i < 5; ++i) Frame(200);
  EXPECT_TRUE(TakeMessages().empty());
  SetMenuPortFilter(1);  // the same value again changes nothing
  EXPECT_EQ(MenuPortFilter(), 1);
}

TEST_F(MenuInput, DisabledMenuInputMakesNoMessagesButEventsStillPost) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  pad.Axis(0, -32768);
  Frame();
  ASSERT_EQ(TakeMessages().size(), 1u);
  bFrontEndInputEnable = 0;
  pad.Button(0, true);
  // 800 ms cover both the new button press and the repeats of the held direction, so the one
  // message found below can only come from PostFrontEndEvent.
  for (int i = 0; i < 4; ++i) Frame(200);
  PostFrontEndEvent();
  const auto m = TakeMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].idPrim, (VGK::EventCode{1, 32, 0}));
  EXPECT_EQ(m[0].idSec, (VGK::EventCode{0, 0, 0}));
  EXPECT_EQ(m[0].port, 0);
  EXPECT_EQ(m[0].param, 0u);
}

TEST_F(MenuInput, WheelsSteerMenusSidewaysOnly) {
  auto& wheel = AddPad(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0);
  StartControllers();
  wheel.Axis(1, -32768);  // accelerator pedal, not "up"
  Frame();
  EXPECT_TRUE(TakeMessages().empty());
  wheel.Axis(0, 32767);
  Frame();
  const auto m = TakeMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].idPrim, Pad(12, 2));
}

TEST_F(MenuInput, SplitKeyboardModeGivesThePlayersPortsUpAndDownKeys) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  // Ports count from 0 here, as EnableSplitFakePC is given them, while the messages carry the port
  // number plus 1.
  const int first = PortOfPad(0), second = PortOfPad(1);
  SetMenuPortFilter(1);
  HoldKey(SDL_SCANCODE_PAGEUP, true);
  Frame();
  EXPECT_TRUE(TakeMessages().empty());  // off until the engine command switches it on
  // Page Up is let go before the mode is switched on, so that holding it again is a new press.
  HoldKey(SDL_SCANCODE_PAGEUP, false);
  Frame();

  EnableSplitFakePC(first, second);
  HoldKey(SDL_SCANCODE_PAGEUP, true);
  HoldKey(SDL_SCANCODE_KP_3, true);
  Frame();
  const auto m = TakeMessages();
  // Page Up acts as up (code 9) for the first port and keypad 3 as down (code 10) for the second,
  // both in the same frame.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].idPrim, Pad(9, 2));
  EXPECT_EQ(m[0].port, first + 1);
  EXPECT_EQ(m[1].idPrim, Pad(10, 2));
  EXPECT_EQ(m[1].port, second + 1);
}

}  // namespace
