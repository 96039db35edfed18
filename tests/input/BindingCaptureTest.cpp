// Binding one action to the next input on the controller set-up page.
#include "InputTestSupport.h"

#include "system/Config.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using inputtest::ControllerTest;

// What the person at the controls does after each poll of the capture loops.
int gCalls = 0;
std::function<void(int)> gScript;
// Counted before the script runs, so the first poll is call 1.
void RunScript() {
  ++gCalls;
  if (gScript) gScript(gCalls);
}

class BindingCapture : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    gCalls = 0;
    gScript = nullptr;
    SetControllerWaitHookForTest(RunScript);
  }
  void TearDown() override {
    // Removed first, so that nothing in the base class's TearDown can run a script that refers to
    // a finished test's pad.
    SetControllerWaitHookForTest(nullptr);
    gScript = nullptr;
    // QuitEndsTheWait leaves this set, and it would end the next test's capture early.
    WindowInput.QuitRequested = 0;
    ControllerTest::TearDown();
  }
  // Presses with the first step and lets go from the fourth on.
  template <typename Press>
  void PressThenRelease(Press press) {
    // The script keeps its own copy of press, because it runs after this function has returned.
    // The input stays down over calls 2 and 3.
    gScript = [press](int call) {
      if (call == 1) press(true);
      if (call == 4) press(false);
    };
  }
};

TEST_F(BindingCapture, PadButtonBindsAndTheSameButtonAgainIsRefused) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  // Captures write to EditBindings, so these are filled from the live bindings first.
  CopyLiveToEdit(port);
  PressThenRelease([&pad](bool down) { pad.Button(5, down); });
  EXPECT_TRUE(WaitForControllerInput(port, 7));
  const ActionBinding& b = PortInfos[port].EditBindings[7];
  EXPECT_EQ(b.Type, kBindButton);
  // Device 1 is the pad here; a key is stored with device 0.
  EXPECT_EQ(b.Device, 1);
  EXPECT_EQ(b.Index, 5);
  EXPECT_STREQ(b.DisplayName, "Button 5");
  EXPECT_EQ(PortInfos[port].Bindings[7].Device, 0);  // the live bindings wait for "SavePortInfos"

  // The scripts act on fixed call numbers, so without a fresh count call 1 would not come again
  // and the button would not be pressed.
  gCalls = 0;
  PressThenRelease([&pad](bool down) { pad.Button(5, down); });
  const ActionBinding before = PortInfos[port].EditBindings[8];
  // Button 5 already belongs to action 7, so action 8 gets false and keeps its old binding.
  EXPECT_FALSE(WaitForControllerInput(port, 8));
  EXPECT_EQ(PortInfos[port].EditBindings[8].Type, before.Type);
  EXPECT_EQ(PortInfos[port].EditBindings[8].Index, before.Index);
}

TEST_F(BindingCapture, EscapeUnbindsAndAKeyBindsByScanCode) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  CopyLiveToEdit(port);
  PressThenRelease([](bool down) { inputtest::Key(SDL_SCANCODE_ESCAPE, down); });
  // Unbinding counts as a successful capture, so true does not mean that an input is now bound.
  EXPECT_TRUE(WaitForControllerInput(port, 6));
  EXPECT_EQ(PortInfos[port].EditBindings[6].Type, kBindUnbound);
  EXPECT_STREQ(PortInfos[port].EditBindings[6].DisplayName, "---");

  gCalls = 0;
  PressThenRelease([](bool down) { inputtest::Key(SDL_SCANCODE_J, down); });
  EXPECT_TRUE(WaitForControllerInput(port, 6));
  EXPECT_EQ(PortInfos[port].EditBindings[6].Type, kBindButton);
  EXPECT_EQ(PortInfos[port].EditBindings[6].Device, 0);
  // The key is pressed by its SDL scan code but stored as a DirectInput code; the two number keys
  // differently.
  EXPECT_EQ(PortInfos[port].EditBindings[6].Index, DIK_J);
  EXPECT_STREQ(PortInfos[port].EditBindings[6].DisplayName, "J");
}

TEST_F(BindingCapture, AnalogActionsTakeAMovedAxisAndPovsTakeStraightDirections) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 8, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  CopyLiveToEdit(port);
  // Cleared first, so that the axis found below can only come from the capture.
  PortInfos[port].EditBindings[2].Type = kBindUnbound;
  // A move to the negative side counts as well: -20000 is about 61 percent of the way to -32768.
  PressThenRelease([&pad](bool down) { pad.Axis(3, down ? -20000 : 0); });
  EXPECT_TRUE(WaitForControllerInput(port, 2));
  EXPECT_EQ(PortInfos[port].EditBindings[2].Type, kBindAxis);
  EXPECT_EQ(PortInfos[port].EditBindings[2].Index, 3);
  EXPECT_STREQ(PortInfos[port].EditBindings[2].DisplayName, "X Rotation");

  // A diagonal is passed over until the hat points straight.
  gCalls = 0;
  // The hat is diagonal for calls 1 and 2, points right for calls 3 to 5 and is centred from call
  // 6.
  gScript = [&pad](int call) {
    if (call == 1) pad.Hat(SDL_HAT_RIGHTUP);
    if (call == 3) pad.Hat(SDL_HAT_RIGHT);
    if (call == 6) pad.Hat(SDL_HAT_CENTERED);
  };
  EXPECT_TRUE(WaitForControllerInput(port, 12));
  EXPECT_EQ(PortInfos[port].EditBindings[12].Type, kBindPov);
  // Index 1 is the hat's right direction, shown as ">" in the name.
  EXPECT_EQ(PortInfos[port].EditBindings[12].Index, 1);
  EXPECT_STREQ(PortInfos[port].EditBindings[12].DisplayName, "> Hat Switch");
}

TEST_F(BindingCapture, QuitEndsTheWait) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  CopyLiveToEdit(port);
  pad.Button(6, true);  // held from the start: capture first waits for it to go
  // Lets the press arrive before the capture begins, so the button is already down when the wait
  // starts.
  Frame();
  gScript = [](int call) {
    if (call == 3) WindowInput.QuitRequested = 1;
  };
  // The button is not let go, so only the quit request at call 3 can end the wait. The result is
  // still true, which is why the binding itself is checked next.
  EXPECT_TRUE(WaitForControllerInput(port, 7));
  EXPECT_EQ(PortInfos[port].EditBindings[7].Index, DIK_SPACE);  // unchanged
  // A port of -1 and an action number of 32 are refused with false, even though the quit request,
  // which gave true above, is still set.
  EXPECT_FALSE(WaitForControllerInput(-1, 7));
  EXPECT_FALSE(WaitForControllerInput(port, 32));
}

}  // namespace
