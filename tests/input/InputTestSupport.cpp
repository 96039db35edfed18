/*
 * Fakes the surroundings of the controller code so that tests can drive it one frame at a time:
 * virtual SDL joysticks, pushed key events, a settable millisecond clock and a stand-alone message
 * pump. SetUp installs the clock and resets the shared globals, pads are attached next, and
 * StartControllers runs the first polls. From then on Frame moves the clock, polls the controllers
 * and then the menu input, and the resulting messages wait in FrontEndMessageQueue until
 * TakeMessages empties it.
 */
#include "InputTestSupport.h"

#include "input/MenuInput.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "system/Config.h"

#include <algorithm>

// The game's window procedure lives with the main program; the controllers
// only need the pending messages taken off the queue.
bool PumpMessages() {
  ++inputtest::PumpCalls;
  WindowInput.LastKey = 0;
  WindowInput.LastChar = 0;
  MSG msg;
  // Takes at most one posted message per call and drops it undispatched; the result says whether
  // there was one.
  return PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
}

// The race's frame time before any race frame ran.
float RaceFrameTime = 0.05f;

namespace inputtest {

int PumpCalls = 0;
DWORD FakeNow = 1000;

namespace {
DWORD FakeClock() { return FakeNow; }
}  // namespace

VirtualPad::VirtualPad(SDL_JoystickType type, int axes, int buttons, int hats)
    : type_(type), axes_(axes), buttons_(buttons), hats_(hats) {
  Plug();
}

VirtualPad::~VirtualPad() { Unplug(); }

void VirtualPad::Plug() {
  if (joystick_) return;
  const int index = SDL_JoystickAttachVirtual(type_, axes_, buttons_, hats_);
  // A failed ASSERT leaves Plug only, so the constructor still finishes, with joystick_ null and
  // Plugged() false.
  ASSERT_GE(index, 0) << SDL_GetError();
  joystick_ = SDL_JoystickOpen(index);
  ASSERT_NE(joystick_, nullptr) << SDL_GetError();
  for (int a = 0; a < axes_; ++a) SDL_JoystickSetVirtualAxis(joystick_, a, 0);
  for (int h = 0; h < hats_; ++h) SDL_JoystickSetVirtualHat(joystick_, h, SDL_HAT_CENTERED);
  SDL_JoystickUpdate();
}

void VirtualPad::Unplug() {
  if (!joystick_) return;
  // The instance id has to be read before the handle is closed. Device indexes shift as joysticks
  // come and go, so the id is what finds the right one to detach.
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  SDL_JoystickUpdate();
}

void VirtualPad::Axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
void VirtualPad::Button(int button, bool down) {
  SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
}
void VirtualPad::Hat(Uint8 value) { SDL_JoystickSetVirtualHat(joystick_, 0, value); }

void Key(SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  SDL_PushEvent(&e);
}

void ControllerTest::SetUp() {
  cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.Path());
  // The test's own hold on the joystick subsystem keeps its virtual pads alive
  // while the controllers start and stop.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
  FakeNow = 1000;
  plat::SetTickSourceForTest(FakeClock);
  RaceFrameTime = 0.05f;
  bFrontEndInputEnable = 1;
  PumpCalls = 0;
  DisableSplitFakePC();
  FrontEndMessageQueue.clear();
}

void ControllerTest::TearDown() {
  for (SDL_Scancode k : keysDown_) Key(k, false);
  ShutdownControllers();
  // The pads' destructors call SDL, so they must go before the joystick subsystem is released
  // below.
  pads_.clear();
  FrontEndMessageQueue.clear();
  plat::SetTickSourceForTest(nullptr);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
  cwd_.reset();
}

VirtualPad& ControllerTest::AddPad(SDL_JoystickType type, int axes, int buttons, int hats) {
  // The pads are held by pointer, so references returned earlier stay valid when the vector grows.
  pads_.push_back(std::make_unique<VirtualPad>(type, axes, buttons, hats));
  return *pads_.back();
}

void ControllerTest::StartControllers() {
  InitControllers();
  // The second poll after start-up takes stock of the ports.
  Frame();
  Frame();
  FrontEndMessageQueue.clear();
}

void ControllerTest::Frame(DWORD advanceMs) {
  FakeNow += advanceMs;
  PollControllers(false);
  PollMenuInput();
}

std::vector<FrontEndMessage> ControllerTest::TakeMessages() {
  std::vector<FrontEndMessage> out;
  out.swap(FrontEndMessageQueue);
  return out;
}

void ControllerTest::HoldKey(SDL_Scancode scancode, bool down) {
  Key(scancode, down);
  if (down) keysDown_.push_back(scancode);
}

int ControllerTest::PortOfPad(int padIndex) const {
  int seen = 0;
  for (int port = 0; port < kControllerPorts; ++port) {
    if (PortInfos[port].Kind != 1 || !PortInfos[port].Device) continue;
    // Counts pads in port order, not in the order they were added: with pads on ports 0 and 2,
    // padIndex 1 gives port 2.
    if (seen++ == padIndex) return port;
  }
  return -1;
}

}  // namespace inputtest
