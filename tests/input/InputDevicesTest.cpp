// The DirectInput-shaped devices on SDL: record layout, ranges, identity,
// loss and re-acquisition.
#include "InputTestSupport.h"

#include "platform/input/DirectInput.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using inputtest::VirtualPad;

namespace {

// The record belongs to the enumeration and is valid only during the call, so it is copied.
// Returning DIENUM_CONTINUE keeps the enumeration going to the last device.
BOOL Collect(const DIDEVICEINSTANCEA* d, void* ref) {
  static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref)->push_back(*d);
  return DIENUM_CONTINUE;
}

// Works on the device interface directly, without the game's ports and mappings. SetUp starts SDL
// before DirectInput, and every device a test opens goes into devices_, which holds the reference
// to be released at the end.
class InputDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &input_, nullptr), DI_OK);
  }
  // Runs in the reverse order of SetUp: devices first, then the interface that made them, and SDL
  // last because they are built on it.
  void TearDown() override {
    for (IDirectInputDevice8A* d : devices_) d->Release();
    input_->Release();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
  }
  std::vector<DIDEVICEINSTANCEA> Controllers() {
    std::vector<DIDEVICEINSTANCEA> list;
    input_->EnumDevices(DI8DEVCLASS_GAMECTRL, Collect, &list, DIEDFL_ATTACHEDONLY);
    return list;
  }
  // Follows DirectInput's order, with the data format set before Acquire. The fixture owns the
  // result, so tests must not release it. After a failed creation it returns null, and callers
  // need their own check before using it.
  IDirectInputDevice8A* Open(const GUID& guid) {
    IDirectInputDevice8A* d = nullptr;
    EXPECT_EQ(input_->CreateDevice(guid, &d, nullptr), DI_OK);
    if (!d) return nullptr;
    devices_.push_back(d);
    EXPECT_EQ(d->SetDataFormat(&c_dfDIJoystick), DI_OK);
    EXPECT_EQ(d->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    EXPECT_EQ(d->Acquire(), DI_OK);
    return d;
  }
  // Reports the first failure of the two calls. If Poll fails, the returned record is all zeros,
  // which is an axis at its minimum and not a centred pad, so tests that may lose the device have
  // to look at the result.
  static DIJOYSTATE Read(IDirectInputDevice8A* d, HRESULT* result = nullptr) {
    DIJOYSTATE s{};
    HRESULT hr = d->Poll();
    if (DI_SUCCEEDED(hr)) hr = d->GetDeviceState(sizeof s, &s);
    if (result) *result = hr;
    return s;
  }
  IDirectInput8A* input_ = nullptr;
  std::vector<IDirectInputDevice8A*> devices_;
};

TEST_F(InputDevices, KeyCodesMapBothWaysForTheGamesKeys) {
  // Page Up and keypad 9 share a base scan code and differ only in the high bit (0xC9 and 0x49),
  // likewise Page Down and keypad 3, so a mapping that dropped the bit would mix them up.
  const struct {
    std::uint8_t dik;
    SDL_Scancode scancode;
  } cases[] = {{DIK_ESCAPE, SDL_SCANCODE_ESCAPE}, {DIK_Z, SDL_SCANCODE_Z},         {DIK_LEFT, SDL_SCANCODE_LEFT},
               {DIK_PRIOR, SDL_SCANCODE_PAGEUP},  {DIK_NEXT, SDL_SCANCODE_PAGEDOWN}, {DIK_NUMPAD9, SDL_SCANCODE_KP_9},
               {DIK_NUMPAD3, SDL_SCANCODE_KP_3},  {DIK_F1, SDL_SCANCODE_F1},       {DIK_LSHIFT, SDL_SCANCODE_LSHIFT},
               {DIK_RCONTROL, SDL_SCANCODE_RCTRL}};
  for (const auto& c : cases) {
    EXPECT_EQ(plat::input::DikFromScancode(c.scancode), c.dik) << int(c.dik);
    EXPECT_EQ(plat::input::ScancodeFromDik(c.dik), c.scancode) << int(c.dik);
  }
  // Values just outside the scancode table on either side must give 0, the code that names no key.
  EXPECT_EQ(plat::input::DikFromScancode(-1), 0);
  EXPECT_EQ(plat::input::DikFromScancode(SDL_NUM_SCANCODES), 0);
}

TEST_F(InputDevices, SyntheticKeyShowsInTheKeyboardStateUntilReleased) {
  IDirectInputDevice8A* kb = nullptr;
  ASSERT_EQ(input_->CreateDevice(GUID_SysKeyboard, &kb, nullptr), DI_OK);
  devices_.push_back(kb);
  std::uint8_t keys[256];
  // Reading before Acquire is refused; once acquired, the buffer must be exactly 256 bytes, one
  // per scan code, with 0x80 for a key that is down.
  EXPECT_EQ(kb->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
  ASSERT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(kb->Acquire(), DI_OK);
  EXPECT_EQ(kb->GetDeviceState(255, keys), DIERR_INVALIDPARAM);
  inputtest::Key(SDL_SCANCODE_PAGEUP, true);
  ASSERT_EQ(kb->GetDeviceState(256, keys), DI_OK);
  EXPECT_EQ(keys[DIK_PRIOR], 0x80);
  EXPECT_EQ(keys[DIK_NEXT], 0);
  inputtest::Key(SDL_SCANCODE_PAGEUP, false);
  ASSERT_EQ(kb->GetDeviceState(256, keys), DI_OK);
  EXPECT_EQ(keys[DIK_PRIOR], 0);
  DIDEVICEOBJECTINSTANCEA obj;
  ASSERT_EQ(kb->GetObjectInfo(&obj, DIK_LEFT, DIPH_BYOFFSET), DI_OK);
  EXPECT_STREQ(obj.tszName, "Left");
  EXPECT_EQ(kb->GetObjectInfo(&obj, 0, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
}

TEST_F(InputDevices, MouseWheelSumsNotchesUntilRead) {
  IDirectInputDevice8A* mouse = nullptr;
  ASSERT_EQ(input_->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  devices_.push_back(mouse);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  DIMOUSESTATE m{};
  // This first read uses up any wheel movement from before the test, as reading resets the sum.
  ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
  for (int notches : {2, -1}) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
  }
  ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
  // Two notches up and one down leave one, and a notch counts 120.
  EXPECT_EQ(m.lZ, 120);
  ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
  EXPECT_EQ(m.lZ, 0);
}

TEST_F(InputDevices, AxesHatsAndButtonsUseTheJoystickRecordsRanges) {
  VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 4, 1);
  auto list = Controllers();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(GET_DIDEVICE_TYPE(list[0].dwDevType), DI8DEVTYPE_GAMEPAD);
  IDirectInputDevice8A* d = Open(list[0].guidInstance);
  ASSERT_NE(d, nullptr);

  const struct {
    Sint16 sdl;
    LONG di;
  } axes[] = {{-32768, 0}, {0, 32768}, {32767, 65535}, {-16384, 16384}};
  // The record's range is SDL's shifted by 32768, so the centre lies at 32768 and an untouched
  // axis does not read 0.
  for (const auto& a : axes) {
    pad.Axis(0, a.sdl);
    EXPECT_EQ(Read(d).lX, a.di) << a.sdl;
  }
  const struct {
    Uint8 hat;
    DWORD pov;
  } hats[] = {{SDL_HAT_CENTERED, 0xFFFFFFFFu}, {SDL_HAT_UP, 0},        {SDL_HAT_RIGHTUP, 4500},
              {SDL_HAT_RIGHT, 9000},            {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},
              {SDL_HAT_LEFTDOWN, 22500},        {SDL_HAT_LEFT, 27000},  {SDL_HAT_LEFTUP, 31500}};
  // The angle grows clockwise by 4500 for each eighth of a turn. Centred needs a value of its own,
  // as 0 already means up.
  for (const auto& h : hats) {
    pad.Hat(h.hat);
    EXPECT_EQ(Read(d).rgdwPOV[0], h.pov) << int(h.hat);
  }
  pad.Button(2, true);
  const DIJOYSTATE s = Read(d);
  EXPECT_EQ(s.rgbButtons[2], 0x80);
  EXPECT_EQ(s.rgbButtons[1], 0);
  // Objects the pad lacks: axes read 0, further hats are centred.
  EXPECT_EQ(s.lRx, 0);
  EXPECT_EQ(s.rgdwPOV[1], 0xFFFFFFFFu);

  // Offsets are byte positions in DIJOYSTATE: axes every 4 bytes from 0, hats every 4 from 32,
  // buttons every byte from 48. With three axes, one hat and four buttons, offsets 12, 36 and 52
  // are each the first one missing.
  DIDEVICEOBJECTINSTANCEA obj;
  EXPECT_EQ(d->GetObjectInfo(&obj, 8, DIPH_BYOFFSET), DI_OK);     // Z
  EXPECT_EQ(d->GetObjectInfo(&obj, 12, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);  // Rx
  EXPECT_EQ(d->GetObjectInfo(&obj, 48 + 3, DIPH_BYOFFSET), DI_OK);
  EXPECT_STREQ(obj.tszName, "Button 3");
  EXPECT_EQ(d->GetObjectInfo(&obj, 48 + 4, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
  EXPECT_EQ(d->GetObjectInfo(&obj, 32, DIPH_BYOFFSET), DI_OK);
  EXPECT_EQ(d->GetObjectInfo(&obj, 36, DIPH_BYOFFSET), DIERR_OBJECTNOTFOUND);
}

TEST_F(InputDevices, DeadZoneSnapsTheMiddleToTheCentreAndRescalesTheRest) {
  VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
  IDirectInputDevice8A* d = Open(Controllers().at(0).guidInstance);
  ASSERT_NE(d, nullptr);
  // DirectInput does not let this property change while the device is acquired, so it is given up
  // for the moment and acquired again afterwards.
  d->Unacquire();
  // The dead zone is in ten-thousandths of the half range: 2500 is a quarter, or 8192 of 32768
  // steps. 10000 is the largest value allowed, so 10001 is refused below.
  DIPROPDWORD dz{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 2500};
  ASSERT_EQ(d->SetProperty(DIPROP_DEADZONE, &dz.diph), DI_OK);
  ASSERT_EQ(d->Acquire(), DI_OK);
  pad.Axis(0, 8000);  // inside a quarter of the half range
  EXPECT_EQ(Read(d).lX, 32768);
  pad.Axis(0, 32767);
  EXPECT_EQ(Read(d).lX, 65535);
  pad.Axis(0, -32768);
  EXPECT_EQ(Read(d).lX, 0);
  pad.Axis(0, 8192 + 12288);  // half way between the dead zone's edge and the end
  // 20480 lies 12288 steps beyond the edge, out of 24576 left to the end. That is half, so the
  // result is half the range above the centre.
  EXPECT_NEAR(Read(d).lX, 32768 + 16384, 2);
  dz.dwData = 10001;
  EXPECT_EQ(d->SetProperty(DIPROP_DEADZONE, &dz.diph), DIERR_INVALIDPARAM);
}

TEST_F(InputDevices, InstanceGuidsAreStableAndTellIdenticalPadsApart) {
  VirtualPad a(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  VirtualPad b(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  const auto first = Controllers();
  const auto second = Controllers();
  ASSERT_EQ(first.size(), 2u);
  // Two pads of one model share the product GUID, and only the instance GUID tells them apart.
  // Mappings are stored under the instance GUID, so equal ones would make both pads share a
  // section.
  EXPECT_FALSE(first[0].guidInstance == first[1].guidInstance);
  EXPECT_TRUE(first[0].guidProduct == first[1].guidProduct);
  EXPECT_TRUE(first[0].guidInstance == second[0].guidInstance);
  EXPECT_TRUE(first[1].guidInstance == second[1].guidInstance);
}

TEST_F(InputDevices, UnpluggedPadFailsItsReadsAndIsFoundAgainWhenPluggedBackIn) {
  VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  IDirectInputDevice8A* d = Open(Controllers().at(0).guidInstance);
  ASSERT_NE(d, nullptr);
  HRESULT hr = 0;
  Read(d, &hr);
  EXPECT_EQ(hr, DI_OK);
  pad.Unplug();
  // The error changes with the state: the first read after the loss says INPUTLOST, Acquire says
  // UNPLUGGED while the pad is away, and later reads say NOTACQUIRED. The same device object works
  // again once Acquire succeeds.
  Read(d, &hr);
  EXPECT_EQ(hr, DIERR_INPUTLOST);
  EXPECT_EQ(d->Acquire(), DIERR_UNPLUGGED);
  Read(d, &hr);
  EXPECT_EQ(hr, DIERR_NOTACQUIRED);
  pad.Plug();
  ASSERT_EQ(d->Acquire(), DI_OK);
  pad.Button(1, true);
  const DIJOYSTATE s = Read(d, &hr);
  EXPECT_EQ(hr, DI_OK);
  EXPECT_EQ(s.rgbButtons[1], 0x80);
}

// Button events reach the event watch on whatever thread hands them to SDL
// (a driver's thread, a program pushing events) while the main thread closes
// and opens the pad's joystick as it goes and comes back: a tap pushed from
// another thread after the pad came back shows in the next read, and only there.
TEST_F(InputDevices, ButtonTapsFromAnotherThreadReachAPadThatCameBack) {
  VirtualPad pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  IDirectInputDevice8A* d = Open(Controllers().at(0).guidInstance);
  ASSERT_NE(d, nullptr);
  // Pushes only the press event. The pad's real button never moves, so a press seen in a read can
  // only come from the event watch.
  const auto pushTap = [](SDL_JoystickID id, Uint8 button) {
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = id;
    e.jbutton.button = button;
    e.jbutton.state = SDL_PRESSED;
    SDL_PushEvent(&e);
  };
  std::atomic<bool> stop{false};
  // The ids run from 0 to 7, so that some of the events may name the pad's current joystick while
  // the main thread is closing or opening it. They use button 0, apart from the button 3 checked
  // at the end.
  std::thread pusher([&] {
    for (int i = 0; i < 4000 && !stop.load(); ++i) pushTap(static_cast<SDL_JoystickID>(i % 8), 0);
  });
  for (int i = 0; i < 12; ++i) {
    pad.Unplug();
    Read(d);
    EXPECT_EQ(d->Acquire(), DIERR_UNPLUGGED);
    pad.Plug();
    EXPECT_EQ(d->Acquire(), DI_OK);
    Read(d);
    // Pushed events pile up in SDL's queue, which nothing here reads. Emptying it loses no taps,
    // since an event watch runs during the push itself.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  stop = true;
  // The thread has to end before the checks, or a late tap could still arrive. The read that
  // follows uses up what was recorded so far.
  pusher.join();
  HRESULT hr = 0;
  Read(d, &hr);
  ASSERT_EQ(hr, DI_OK);
  // SDL gives a joystick a new instance id each time it is attached, so the id is asked for only
  // now, after the last plugging in.
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(0);
  std::thread([&] { pushTap(id, 3); }).join();
  DIJOYSTATE s = Read(d, &hr);
  EXPECT_EQ(hr, DI_OK);
  EXPECT_EQ(s.rgbButtons[3], 0x80) << "the tap of the pad that came back";
  s = Read(d, &hr);
  EXPECT_EQ(s.rgbButtons[3], 0) << "a tap shows in one read";
}

TEST_F(InputDevices, WheelsReportTheirPedalLayoutAsDrivingSubtype) {
  VirtualPad combined(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0);
  VirtualPad separate(SDL_JOYSTICK_TYPE_WHEEL, 3, 4, 0);
  VirtualPad stick(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 4, 1);
  const auto list = Controllers();
  ASSERT_EQ(list.size(), 3u);
  // The subtype sits in the second byte of the type. Two axes leave one for both pedals, and a
  // third makes them separate; the game's default tables depend on this difference.
  EXPECT_EQ(list[0].dwDevType, DI8DEVTYPE_DRIVING | (DI8DEVTYPEDRIVING_COMBINEDPEDALS << 8));
  EXPECT_EQ(list[1].dwDevType, DI8DEVTYPE_DRIVING | (DI8DEVTYPEDRIVING_DUALPEDALS << 8));
  EXPECT_EQ(GET_DIDEVICE_TYPE(list[2].dwDevType), DI8DEVTYPE_FLIGHT);
}

}  // namespace
