// The per-frame poll: analog values, smoothing, buttons, POV bindings, the
// start-up stock-taking and a pad that is unplugged and plugged in again.
#include "InputTestSupport.h"

#include "input/MenuInput.h"
#include "race/RaceSession.h"
#include "system/Config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using inputtest::ControllerTest;
using ControllerPoll = ControllerTest;

// What lies beyond the dead zone is stretched back to the full range, keeping the sign: 0.55 at 10
// percent gives (0.55 - 0.1) / 0.9 = 0.5. Zero and negative percentages change nothing, and at 150
// percent only full deflection still counts.
TEST(ControllerValues, DeadZoneCutsAndRescales) {
  const struct {
    float v;
    int percent;
    float expected;
  } cases[] = {{0.05f, 10, 0.0f}, {0.55f, 10, 0.5f}, {-1.0f, 10, -1.0f}, {-0.55f, 10, -0.5f},
               {0.3f, 0, 0.3f},   {0.3f, -4, 0.3f},  {1.0f, 150, 1.0f},   {0.5f, 150, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(ApplyDeadZone(c.v, c.percent), c.expected, 1e-5f) << c.v << " " << c.percent;
}

// The same rescaling with a fixed edge of 0.125: 0.5625 gives 0.4375 / 0.875 = 0.5. The edge
// itself still yields 0, so the output starts without a jump.
TEST(ControllerValues, FixedDeadZoneCutsAnEighthAndRescales) {
  const struct {
    float v, expected;
  } cases[] = {{0.0f, 0.0f}, {0.125f, 0.0f}, {-0.1f, 0.0f}, {0.5625f, 0.5f}, {1.0f, 1.0f}, {-1.0f, -1.0f},
               {-0.5625f, -0.5f}};
  for (const auto& c : cases) EXPECT_NEAR(ApplyFixedDeadZone(c.v), c.expected, 1e-6f) << c.v;
}

// The value is (raw - 32768) / 32768, so 16384 gives -0.5 and 65535 falls just short of 1, hence
// the tolerance there. Index 7 is the second slider; an index outside 0 to 7 reads as centred.
TEST(ControllerValues, AxisValueCentresAt32768) {
  DIJOYSTATE s{};
  s.lX = 0;
  s.lY = 32768;
  s.lZ = 65535;
  s.rglSlider[1] = 16384;
  EXPECT_FLOAT_EQ(AxisValue(s, 0), -1.0f);
  EXPECT_FLOAT_EQ(AxisValue(s, 1), 0.0f);
  EXPECT_NEAR(AxisValue(s, 2), 1.0f, 1e-4f);
  EXPECT_FLOAT_EQ(AxisValue(s, 7), -0.5f);
  EXPECT_FLOAT_EQ(AxisValue(s, 8), 0.0f);
  EXPECT_FLOAT_EQ(AxisValue(s, -1), 0.0f);
}

TEST(ControllerValues, PovTablesForBindingsAndMenus) {
  // bindings: up 1, right 2, down 4, left 8 (inclusive); menus: open ranges
  const struct {
    // Hundredths of a degree, clockwise from up.
    DWORD pov;
    std::uint32_t binding;
    std::uint32_t menu;
  } cases[] = {
      {0, 1, kMenuUp},
      {4499, 1, kMenuUp},
      {4500, 1 | 2, 0},
      {4501, 2, kMenuRight},
      {9000, 2, kMenuRight},
      {13500, 2 | 4, 0},
      {18000, 4, kMenuDown},
      {22500, 4 | 8, 0},
      {27000, 8, kMenuLeft},
      {31500, 8 | 1, 0},
      {31501, 1, kMenuUp},
      {0xFFFFFFFFu, 0, 0},
      {0x0000FFFFu, 0, 0},  // only the low word tells centred
  };
  // At exactly 4500 a binding sees up and right together, while a menu sees nothing and so never
  // gets two directions at once. The up range wraps through zero, which is why 31501 and 4499 both
  // count as up.
  for (const auto& c : cases) {
    EXPECT_EQ(PovDirectionBits(c.pov), c.binding) << c.pov;
    EXPECT_EQ(PovMenuBits(c.pov), c.menu) << c.pov;
  }
}

TEST_F(ControllerPoll, SecondPollPostsOneDeviceMessagePerPort) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  InitControllers();
  // The first poll after InitControllers only takes stock: no message goes out and PresentPorts is
  // still empty. The second one publishes the devices.
  PollControllers(false);
  EXPECT_TRUE(FrontEndMessageQueue.empty());
  EXPECT_EQ(PresentPorts[0].Info, nullptr);
  PollControllers(false);
  const auto messages = TakeMessages();
  ASSERT_EQ(messages.size(), 2u);  // the keyboard and the pad
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(messages[i].idPrim, (VGK::EventCode{2, 0, 0}));
    EXPECT_EQ(messages[i].idSec, (VGK::EventCode{0, 0, 0}));
    EXPECT_EQ(messages[i].param, 1u);
    // Messages number the ports from 1, PortInfos from 0.
    EXPECT_EQ(messages[i].port, i + 1);
  }
  EXPECT_EQ(PresentPorts[1].Info, &PortInfos[1]);
  // The devices are announced once; further polls with nothing changed must stay silent.
  for (int i = 0; i < 5; ++i) PollControllers(false);
  EXPECT_TRUE(FrontEndMessageQueue.empty());
}

TEST_F(ControllerPoll, PollHandlesWindowMessagesAndClearsTheFramesKeys) {
  StartControllers();
  WindowInput.KeyEventSeen = 1;
  WindowInput.KeyCode = 65;
  // Starting up may already have pumped messages, so the count is compared with its value just
  // before the poll.
  const int before = inputtest::PumpCalls;
  PollControllers(true);
  EXPECT_GT(inputtest::PumpCalls, before);
  EXPECT_EQ(WindowInput.KeyEventSeen, 0);
  EXPECT_EQ(WindowInput.KeyCode, 0);
  EXPECT_EQ(WindowInput.FrontEndInputOff, 0);
}

TEST_F(ControllerPoll, PadXAxisOnBothSteerActionsGivesFullSteer) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  pad.Axis(0, 32767);
  // Game pads (UseMode 0) move by 8 units a second of the race's steps.
  const float expected[] = {0.4f, 0.8f, 1.0f, 1.0f};
  for (float e : expected) {
    Frame();
    EXPECT_NEAR(PortControls[port].SteerTarget, 1.0f, 1e-3f);
    EXPECT_EQ(PortControls[port].Ramped & kRampSteer, kRampSteer);
    RampPortControls(port, 0.05f);
    EXPECT_NEAR(PortControls[port].Steer, e, 1e-3f);
  }
  EXPECT_EQ(PortControls[port].Active, 1);
}

TEST_F(ControllerPoll, WheelPedalsOnOneAxisSplitIntoAccelerateAndBrake) {
  auto& wheel = AddPad(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  ASSERT_EQ(PortInfos[port].UseMode, 2);
  // Pushing the axis to its minimum accelerates and pulling it to its maximum brakes, with the
  // centre as rest, so such a wheel can never do both at once.
  const struct {
    Sint16 y;
    float accelerate, brake;
  } cases[] = {{-32768, 1.0f, 0.0f}, {0, 0.0f, 0.0f}, {32767, 0.0f, 1.0f}, {-16384, 0.5f, 0.0f}};
  for (const auto& c : cases) {
    wheel.Axis(1, c.y);
    Frame();  // driving devices take the value unsmoothed (after the dead zone)
    // The expected values pass through the same dead zone of 10 percent: half travel of 0.5
    // becomes 0.4 / 0.9, about 0.444.
    EXPECT_NEAR(PortControls[port].Accelerate, ApplyDeadZone(c.accelerate, 10), 1e-3f) << c.y;
    EXPECT_NEAR(PortControls[port].Brake, ApplyDeadZone(c.brake, 10), 1e-3f) << c.y;
  }
  EXPECT_EQ(PortControls[port].PedalDevice, 1);
}

TEST_F(ControllerPoll, SeparatePedalAxesCountFromTheirMinimum) {
  auto& wheel = AddPad(SDL_JOYSTICK_TYPE_WHEEL, 3, 4, 0);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  // Without a dead zone the check on the released brake sees the raw pedal value; a dead zone
  // would cut a small remainder to 0 and hide it.
  PortInfos[port].DeadZone = 0;
  wheel.Axis(1, -32768);  // accelerator fully down
  // At its maximum a separate pedal is released. On a combined axis the same reading would be full
  // brake, so the two layouts need different conversions.
  wheel.Axis(2, 32767);   // brake up
  Frame();
  EXPECT_NEAR(PortControls[port].Accelerate, 1.0f, 1e-3f);
  EXPECT_NEAR(PortControls[port].Brake, 0.0f, 1e-3f);
}

TEST_F(ControllerPoll, HeldKeyMovesSteerAtEightUnitsASecondBothWays) {
  StartControllers();
  HoldKey(SDL_SCANCODE_LEFT, true);
  // The poll reads the key's target; the race's steps move the steer.
  Frame();
  EXPECT_EQ(PortControls[0].Steer, 0.0f);
  EXPECT_EQ(PortControls[0].SteerTarget, -1.0f);
  // The extra Frame after each step shows that polling a held key again neither moves nor resets
  // the steer already reached.
  const float down[] = {-0.4f, -0.8f, -1.0f};
  for (float e : down) {
    RampPortControls(0, 0.05f);
    EXPECT_NEAR(PortControls[0].Steer, e, 1e-4f);
    Frame();
  }
  HoldKey(SDL_SCANCODE_LEFT, false);
  Frame();
  // Back towards the centre the rate is the same, from -1 to -0.6 to -0.2. The last step would
  // overshoot to 0.2 and has to stop at the target of 0.
  const float up[] = {-0.6f, -0.2f, 0.0f};
  for (float e : up) {
    RampPortControls(0, 0.05f);
    EXPECT_NEAR(PortControls[0].Steer, e, 1e-4f);
  }
  HoldKey(SDL_SCANCODE_UP, true);
  Frame();
  RampPortControls(0, 0.025f);
  EXPECT_NEAR(PortControls[0].Accelerate, 0.2f, 1e-4f);
}

// A long frame's keys are read once; the steer, throttle and brake move
// step by step with the race's sub-steps, as far as the steps add up to.
TEST_F(ControllerPoll, KeysRampStepByStepThroughALongFrame) {
  StartControllers();
  HoldKey(SDL_SCANCODE_RIGHT, true);
  HoldKey(SDL_SCANCODE_DOWN, true);
  // The frame is 0.2 seconds long in both calls, once in seconds and once in milliseconds.
  RaceFrameTime = 0.2f;
  Frame(200);
  for (int k = 1; k <= 12; ++k) {
    RampPortControls(0, 0.2f / 12.0f);
    // One sub-step adds 8 x 0.2 / 12, about 0.133. After seven the value is 0.933, and the eighth
    // reaches the limit of 1.
    const float e = std::min(1.0f, 8.0f * 0.2f / 12.0f * static_cast<float>(k));
    EXPECT_NEAR(PortControls[0].Steer, e, 1e-4f) << "step " << k;
    EXPECT_NEAR(PortControls[0].Brake, e, 1e-4f) << "step " << k;
    EXPECT_EQ(PortControls[0].Accelerate, 0.0f);
  }
}

TEST_F(ControllerPoll, ButtonsEscapeViewAndLook) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  pad.Button(2, true);  // action 9 on a pad: bit 0x1
  HoldKey(SDL_SCANCODE_Q, true);
  HoldKey(SDL_SCANCODE_ESCAPE, true);
  Frame();
  // The keyboard keys in the pad's table set bits on the pad's port just as its own button does:
  // 0x1 for action 9, 0x40000 for Escape and 0x1000000 for Q.
  EXPECT_EQ(PortControls[port].Buttons, 0x1u | 0x40000u | 0x1000000u);  // Q is action 20 on both ports
  EXPECT_EQ(PortControls[port].Changed, PortControls[port].Buttons);
  // The look value differs from the button bits: Q turns the view on the keyboard's port only,
  // although both ports get its bit.
  EXPECT_FLOAT_EQ(PortControls[0].Look, 0.7f);
  EXPECT_FLOAT_EQ(PortControls[port].Look, 0.0f);
  EXPECT_EQ(PortControls[0].Buttons & 0x40000u, 0x40000u);
  HoldKey(SDL_SCANCODE_ESCAPE, false);
  HoldKey(SDL_SCANCODE_V, true);
  Frame();
  EXPECT_EQ(PortControls[port].Buttons, 0x1u | 0x800u | 0x1000000u);
  // Changed holds both edges, here Escape going up and V going down. The pad button and Q are
  // still held and therefore drop out of it.
  EXPECT_EQ(PortControls[port].Changed, 0x40000u | 0x800u);
}

// At four frames a second a key or pad button goes down and up again between
// two polls: the next poll still reports the press (Escape, action 18 on the
// keyboard's port, opens the in-race menu), the one after it the release.
TEST_F(ControllerPoll, TapsBetweenTwoPollsShowAsAPressForOnePoll) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int padPort = PortOfPad(0);
  // The pad must not sit on port 0, because the Escape case uses that port for the keyboard.
  ASSERT_GT(padPort, 0);
  struct Case {
    const char* what;
    std::function<void()> tap;
    int port;
    std::uint32_t bit;
  } cases[] = {
      {"Escape",
       [] {
         inputtest::Key(SDL_SCANCODE_ESCAPE, true);
         inputtest::Key(SDL_SCANCODE_ESCAPE, false);
       },
       0, 0x40000u},
      // The window's message pump updates the pads between two polls.
      {"pad button",
       [&] {
         // Each change gets its own pump, so that SDL passes through the pressed state before the
         // poll looks, by which time the button is up again.
         pad.Button(2, true);
         SDL_PumpEvents();
         pad.Button(2, false);
         SDL_PumpEvents();
       },
       padPort, 0x1u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A poll with nothing held gives the starting state, so that the press after the tap shows up
    // as a change.
    Frame(250);
    ASSERT_EQ(PortControls[c.port].Buttons & c.bit, 0u);
    c.tap();
    Frame(250);
    // Buttons and Changed together mean pressed since the last poll; after a release only Changed
    // has the bit, as the next frame shows.
    EXPECT_EQ(PortControls[c.port].Buttons & PortControls[c.port].Changed & c.bit, c.bit) << "pressed";
    Frame(250);
    EXPECT_EQ(PortControls[c.port].Buttons & c.bit, 0u) << "released";
    EXPECT_EQ(PortControls[c.port].Changed & c.bit, c.bit);
  }
}

// R is the reset key on every port, beside whatever action a port binds to
// it (the default tables give it the overlay, 0x10); it comes and goes with
// the key.
TEST_F(ControllerPoll, TheResetKeySetsItsBitOnEveryPort) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  Frame();
  EXPECT_EQ(PortControls[0].Buttons & 0x40000000u, 0u);
  HoldKey(SDL_SCANCODE_R, true);
  Frame();
  // The pad's port gets the bit as well, though the key is on the keyboard.
  for (int p : {0, port}) {
    EXPECT_EQ(PortControls[p].Buttons & 0x40000000u, 0x40000000u) << "port " << p;
    EXPECT_EQ(PortControls[p].Changed & 0x40000000u, 0x40000000u) << "port " << p << ": pressed this frame";
  }
  EXPECT_EQ(kResetKeyBit, 0x40000000u);
  HoldKey(SDL_SCANCODE_R, false);
  Frame();
  EXPECT_EQ(PortControls[0].Buttons & 0x40000000u, 0u);
  EXPECT_EQ(PortControls[0].Changed & 0x40000000u, 0x40000000u) << "released this frame";
}

TEST_F(ControllerPoll, PovBindingCountsDiagonalsForBothDirections) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  PortInfo& p = PortInfos[port];
  p.Bindings[8] = ActionBinding{kBindPov, 1, 0, ""};  // up: bit 0x4
  p.Bindings[11] = ActionBinding{kBindPov, 1, 1, ""};  // right: bit 0x10
  const struct {
    Uint8 hat;
    std::uint32_t bits;
  } cases[] = {{SDL_HAT_UP, 0x4}, {SDL_HAT_RIGHTUP, 0x14}, {SDL_HAT_RIGHT, 0x10}, {SDL_HAT_CENTERED, 0}, {SDL_HAT_DOWN, 0}};
  for (const auto& c : cases) {
    pad.Hat(c.hat);
    Frame();
    // The mask keeps only the two bound directions. Up-right sets both, and down sets neither
    // because no action is bound to it.
    EXPECT_EQ(PortControls[port].Buttons & 0x14u, c.bits) << int(c.hat);
  }
}

TEST_F(ControllerPoll, ActivePortCopyFollowsTheActivePort) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  Frame();
  EXPECT_EQ(ActivePort, -1);
  EXPECT_EQ(ActivePortControls.Active, 0);
  // A port without a device is refused and the old choice stays, here -1 for none.
  SetActivePort(3);  // no device there
  EXPECT_EQ(ActivePort, -1);
  SetActivePort(port);
  pad.Button(0, true);
  Frame();
  EXPECT_EQ(ActivePort, port);
  EXPECT_EQ(ActivePortControls.Active, 1);
  EXPECT_EQ(ActivePortControls.AccelerateTarget, 1.0f);
  RampPortControls(port, 0.05f);
  // Stepping the port also refreshes the active copy, without another poll in between: 8 x 0.05 =
  // 0.4.
  EXPECT_NEAR(ActivePortControls.Accelerate, 0.4f, 1e-4f);
}

TEST_F(ControllerPoll, UnpluggedPadGoesInactiveAndWorksAgainWhenPluggedIn) {
  auto& pad = AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  pad.Button(0, true);
  Frame();
  auto messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  // The middle number is the button counted from 1, and the last is 2 for a press and 1 for a
  // release.
  EXPECT_EQ(messages[0].idPrim, (VGK::EventCode{2, 1, 2}));
  EXPECT_EQ(PortControls[port].Buttons, 0u);  // button 0 is the accelerator on a pad

  pad.Unplug();
  // The poll that finds the pad gone clears its state and reports held buttons as released, so no
  // button stays stuck. The next poll must not repeat that release.
  Frame();
  EXPECT_EQ(PortInfos[port].ReadOk, 0);
  EXPECT_EQ(PortControls[port].Active, 0);
  EXPECT_NE(PortInfos[port].Device, nullptr);  // the port keeps its device
  messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].idPrim, (VGK::EventCode{2, 1, 1}));  // the held button lets go
  Frame();
  EXPECT_TRUE(TakeMessages().empty());

  // Nothing is initialised again: because the port kept its device, the ordinary poll picks the
  // pad up by itself.
  pad.Plug();
  pad.Button(1, true);
  Frame();
  EXPECT_EQ(PortInfos[port].ReadOk, 1);
  EXPECT_EQ(PortControls[port].Active, 1);
  messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].idPrim, (VGK::EventCode{2, 2, 2}));
  EXPECT_EQ(messages[0].port, port + 1);  // buttons always report their pad
}

TEST_F(ControllerPoll, ForceFeedbackSendsForceAndRumbleInTurn) {
  // Emulation only has to be on while the devices are started, since the wheel's effects are
  // created then. Switching it off right away keeps it from reaching later tests.
  plat::input::SetEmulatedForceFeedbackForTest(true);
  AddPad(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0);
  StartControllers();
  plat::input::SetEmulatedForceFeedbackForTest(false);
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  PortInfo& p = PortInfos[port];
  ASSERT_EQ(p.ForceFeedbackCapable, 1);
  ASSERT_EQ(p.UseFF, 1);
  ASSERT_EQ(p.EffectsCreated, 1);
  EXPECT_FALSE(plat::input::AutoCenterForTest(p.Device));
  using plat::input::EmulatedEffectForTest;
  EXPECT_TRUE(EmulatedEffectForTest(p.Device, 0).playing);

  // Effect 0 carries the force, averaged over two frames: (0 + 0.5) x 5000 = 2500, then (0.5 +
  // 0.5) x 5000 = 5000. The 3.0 set later counts as 1, giving (0.5 + 1) x 5000 = 7500.
  p.Force = 0.5f;
  Frame();
  EXPECT_EQ(EmulatedEffectForTest(p.Device, 0).magnitude, 2500);  // (force + previous force) x 5000
  Frame();
  EXPECT_EQ(EmulatedEffectForTest(p.Device, 0).magnitude, 5000);
  p.Force = 3.0f;  // clamped
  p.Rumble = 0.25f;
  Frame();
  EXPECT_EQ(EmulatedEffectForTest(p.Device, 0).magnitude, 7500);
  EXPECT_EQ(EmulatedEffectForTest(p.Device, 1).magnitude, 0);  // not in the same frame
  // The update count shows that a frame sends one effect only. In the frame that sends the rumble
  // (0.25 x 10000 = 2500) the force is not touched; it follows one frame later.
  const int updates = EmulatedEffectForTest(p.Device, 0).parameterUpdates;
  Frame();
  EXPECT_EQ(EmulatedEffectForTest(p.Device, 1).magnitude, 2500);
  EXPECT_TRUE(EmulatedEffectForTest(p.Device, 1).playing);
  EXPECT_EQ(EmulatedEffectForTest(p.Device, 0).parameterUpdates, updates);  // skipped this frame
  Frame();
  EXPECT_EQ(EmulatedEffectForTest(p.Device, 0).magnitude, 10000);
  p.Rumble = 0;
  // Two frames, because either one may be the force's turn. A rumble of 0 stops the effect instead
  // of playing it at no strength.
  Frame();
  Frame();
  EXPECT_FALSE(EmulatedEffectForTest(p.Device, 1).playing);

  // Turning force feedback off while running removes the effects and gives the wheel its own
  // centring back, which was off while the effects existed.
  p.UseFF = 0;
  Frame();
  EXPECT_EQ(p.EffectsCreated, 0);
  EXPECT_TRUE(plat::input::AutoCenterForTest(p.Device));
  EXPECT_FALSE(EmulatedEffectForTest(p.Device, 0).created);
}

}  // namespace
