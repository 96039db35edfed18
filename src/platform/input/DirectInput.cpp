// DirectInput 8 on SDL2: the keyboard, the mouse and SDL joysticks.
#include "platform/input/DirectInput.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Answers DirectInput calls out of SDL state. DirectInput8Create starts SDL's subsystems and an
// event watch and returns an Input, whose EnumDevices reports instance GUIDs and whose
// CreateDevice turns such a GUID into a Device. A Device wants SetDataFormat, then Acquire, before
// GetDeviceState fills a snapshot that joins SDL's current state with the presses the watch noted
// since the last read. Effects hold a reference to their Device and build their haptic effect anew
// when the Device has opened a new handle. The watch and the devices meet in gTrack and in the
// gDevices list.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, 2, 256, 0, nullptr};
// SetDataFormat compares dwDataSize alone, so these formats get by with no object table.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 16, 2, sizeof(DIMOUSESTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 16, 1, sizeof(DIJOYSTATE), 0, nullptr};

// CreateDevice compares against these two before it searches the joysticks.
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// CreateEffect knows these two effect types and answers DIERR_UNSUPPORTED to others.
const GUID GUID_ConstantForce = {0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_Sine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

namespace {

// OpenJoystick copies this into the device, so a change reaches a device only when it is next
// opened.
bool gEmulatedFF = false;

// Key and wheel events that SDL did not record in its own keyboard state
// (events pushed by the program itself, as the tests do) still count as keys
// held; the wheel has no state in SDL, so its movement is summed here.
struct EventTrack {
  // Indexed by SDL scancode; 1 means held by a pushed event until a key-up for the same scancode
  // arrives.
  std::array<std::uint8_t, SDL_NUM_SCANCODES> pushedKeys{};
  // In DirectInput units of 120 per notch; ReadMouse takes the sum and sets it back to 0.
  LONG wheel = 0;
  // Number of live Input objects: the first starts SDL, the last one released stops it.
  int users = 0;
};
EventTrack gTrack;

// A key or pad button that goes down and up again between two reads of its
// device would never show in the state a read takes: each device remembers
// what went down since its last read (defined with the devices below).
void NoteKeyDown(int scancode);
void NoteButtonDown(SDL_JoystickID joystick, int button);

// Runs inside SDL on the thread that adds the event, at the moment it is added. SDL ignores what
// an event watch returns, so the 1 neither keeps nor drops anything.
int SDLCALL TrackEvents(void*, SDL_Event* e) {
  if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) {
    const int sc = e->key.keysym.scancode;
    // The arrays have SDL_NUM_SCANCODES entries, and this is the one range check before
    // NoteKeyDown indexes them. Scancode 0 is SDL's unknown key, which ReadKeyboard skips as well.
    if (sc <= 0 || sc >= SDL_NUM_SCANCODES) return 1;
    if (e->type == SDL_KEYUP) {
      // Cleared whether or not it was set, so a real key-up also ends a pushed press.
      gTrack.pushedKeys[static_cast<std::size_t>(sc)] = 0;
    } else {
      int count = 0;
      const Uint8* state = SDL_GetKeyboardState(&count);
      // An event added with SDL_PushEvent leaves SDL's key array alone, so this is false for it.
      // NoteKeyDown would show such a key in one read only; pushedKeys keeps it down until its
      // key-up.
      const bool sdlHasIt = state && sc < count && state[sc];
      // SDL updates its state before it hands a real key event on.
      if (!sdlHasIt) gTrack.pushedKeys[static_cast<std::size_t>(sc)] = 1;
      // Auto-repeats are no new press. If they counted, a repeat arriving after a read, with the
      // key released before the next one, would show the key as down once more.
      if (!e->key.repeat) NoteKeyDown(sc);
    }
  } else if (e->type == SDL_JOYBUTTONDOWN) {
    NoteButtonDown(e->jbutton.which, e->jbutton.button);
  } else if (e->type == SDL_MOUSEWHEEL) {
    // A flipped wheel reports its movement negated, and this undoes it: y = -2 with the flipped
    // direction gives 2 notches, which adds 240.
    const int notches = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
    gTrack.wheel += notches * 120;
  }
  return 1;
}

// Counts users; only the call that raises the count from 0 to 1 does the work below. Each
// successful call needs one StopSDLInput.
bool StartSDLInput() {
  if (gTrack.users++ > 0) return true;
  // A device in the foreground is read whether or not the SDL window has the
  // keyboard focus; without this SDL drops pad input of an unfocused window,
  // which includes every window of a headless run.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    // Back to 0, so that the next call tries to start SDL again instead of leaving through the
    // first line.
    gTrack.users = 0;
    return false;
  }
  SDL_InitSubSystem(SDL_INIT_HAPTIC);  // optional: without it there is no force feedback
  // Keys and wheel movement from an earlier start are wiped before the watch goes in, so they
  // cannot turn up in a first read.
  gTrack.pushedKeys.fill(0);
  gTrack.wheel = 0;
  SDL_AddEventWatch(TrackEvents, nullptr);
  return true;
}

// Acts when the last user leaves; a call with no user does nothing. The watch goes first, so it
// gets no events while the subsystems shut down.
void StopSDLInput() {
  if (gTrack.users <= 0 || --gTrack.users > 0) return;
  SDL_DelEventWatch(TrackEvents, nullptr);
  // The haptic subsystem may have failed to start, which StartSDLInput tolerates, so it is ended
  // only if it is running.
  if (SDL_WasInit(SDL_INIT_HAPTIC)) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
}

// Cuts a long name to fit and still ends it with a zero byte; a null name becomes an empty string.
void CopyName(char* dst, std::size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src ? src : "");
}

// --- Joystick identity ---------------------------------------------------

std::uint64_t Fnv1a64(std::uint64_t h, const void* data, std::size_t n) {
  // The running hash comes in as h, so calls can be chained: hashing 16 bytes and then 4 more
  // gives the same result as hashing the 20 joined bytes in one call.
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

bool SameSDLGuid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b) { return std::memcmp(a.data, b.data, 16) == 0; }

// The instance GUID of the joystick at an SDL device index: a hash of SDL's
// product GUID and the device's rank among attached devices with that same
// product GUID, so that the same pads in the same order keep their sections
// in CtrlMappings.ini from one run to the next.
GUID InstanceGuidAt(int index) {
  const SDL_JoystickGUID sdl = SDL_JoystickGetDeviceGUID(index);
  // With pads of models A, B, A at indices 0, 1, 2 the ranks are 0, 0, 1, so the two A pads get
  // different GUIDs although their product GUIDs are equal.
  std::uint32_t rank = 0;
  for (int j = 0; j < index; ++j)
    if (SameSDLGuid(SDL_JoystickGetDeviceGUID(j), sdl)) ++rank;
  // Two hashes with different seeds and the inputs in opposite order supply the 128 bits. A change
  // to a seed, to the order or to the width of rank gives the same pad another GUID, and settings
  // stored under the old one would no longer be found.
  std::uint64_t h1 = Fnv1a64(0xCBF29CE484222325ull, sdl.data, 16);
  h1 = Fnv1a64(h1, &rank, sizeof rank);
  std::uint64_t h2 = Fnv1a64(0x84222325CBF29CE4ull, &rank, sizeof rank);
  h2 = Fnv1a64(h2, sdl.data, 16);
  GUID g{};
  // For h1 = 0x1122334455667788, Data1 is 0x11223344, Data2 is 0x5566 and Data3 is 0x7788. Data4
  // takes h2 with its lowest byte first.
  g.Data1 = static_cast<std::uint32_t>(h1 >> 32);
  g.Data2 = static_cast<std::uint16_t>(h1 >> 16);
  g.Data3 = static_cast<std::uint16_t>(h1);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(h2 >> (8 * i));
  return g;
}

GUID ProductGuidAt(int index) {
  // DirectInput's product GUIDs carry vendor and product id and the tag "PIDVID".
  GUID g{};
  // The product id goes into the high half and the vendor id into the low half: vendor 0x1234 with
  // product 0x5678 gives 0x56781234.
  g.Data1 = (static_cast<std::uint32_t>(SDL_JoystickGetDeviceProduct(index)) << 16) |
            SDL_JoystickGetDeviceVendor(index);
  const std::uint8_t tag[8] = {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
  std::memcpy(g.Data4, tag, 8);
  return g;
}

// The low byte of the result is the device type and the next byte its subtype, hence the shifts by
// 8. The axis count matters for wheels alone.
DWORD DevTypeAt(int index, int axes) {
  switch (SDL_JoystickGetDeviceType(index)) {
    case SDL_JOYSTICK_TYPE_WHEEL:
      // SDL does not say how the pedals are wired; a wheel with a third axis
      // is taken to have separate accelerator and brake axes.
      return DI8DEVTYPE_DRIVING |
             ((axes >= 3 ? DI8DEVTYPEDRIVING_DUALPEDALS : DI8DEVTYPEDRIVING_COMBINEDPEDALS) << 8);
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE: return DI8DEVTYPE_FLIGHT | (1u << 8);
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return DI8DEVTYPE_JOYSTICK | (DI8DEVTYPEJOYSTICK_STANDARD << 8);
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return DI8DEVTYPE_GAMEPAD | (DI8DEVTYPEGAMEPAD_STANDARD << 8);
    default: break;
  }
  // Reached when SDL names none of the types above. A device for which SDL has a controller
  // mapping then counts as a gamepad, the rest as plain joysticks.
  if (SDL_IsGameController(index)) return DI8DEVTYPE_GAMEPAD | (DI8DEVTYPEGAMEPAD_STANDARD << 8);
  return DI8DEVTYPE_JOYSTICK | (DI8DEVTYPEJOYSTICK_STANDARD << 8);
}

// SDL gives the axis count only for an open joystick. Opens are counted, so the close here does
// not shut a joystick that a Device already holds. A joystick that cannot be opened counts as
// having 0 axes.
int AxisCountAt(int index) {
  SDL_Joystick* j = SDL_JoystickOpen(index);
  if (!j) return 0;
  const int n = SDL_JoystickNumAxes(j);
  SDL_JoystickClose(j);
  return n;
}

// The index is SDL's current device index and holds only until the list of joysticks changes; the
// instance GUID is what a caller can keep.
DIDEVICEINSTANCEA JoystickInstanceAt(int index) {
  DIDEVICEINSTANCEA d;
  d.guidInstance = InstanceGuidAt(index);
  d.guidProduct = ProductGuidAt(index);
  d.dwDevType = DevTypeAt(index, AxisCountAt(index));
  CopyName(d.tszInstanceName, sizeof d.tszInstanceName, SDL_JoystickNameForIndex(index));
  CopyName(d.tszProductName, sizeof d.tszProductName, SDL_JoystickNameForIndex(index));
  return d;
}

// --- Devices ----------------------------------------------------------------

class Device;
std::vector<Device*> gDevices;  // live devices, for the joysticks' claim on SDL instances
// Guards gDevices against the event watch, which runs on whatever thread
// hands SDL an event.
std::mutex gDevicesMutex;

enum class Kind { Keyboard, Mouse, Joystick };

class Effect;

// One class serves the three kinds, and kind_ selects the branch in each call; the joystick fields
// keep their defaults for the other two. A new device has one reference, which belongs to its
// creator, and the private destructor leaves Release as the way to end it.
class Device final : public IDirectInputDevice8A {
 public:
  Device(Kind kind, const DIDEVICEINSTANCEA& info) : kind_(kind), info_(info) {
    // The device is listed before a joystick is opened on it; until then joy_ is null and
    // NoteButtonDown passes it over.
    std::lock_guard<std::mutex> lock(gDevicesMutex);
    gDevices.push_back(this);
  }

  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    // Kept in a local because the object may be gone by the time the count is returned.
    const unsigned long left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetCapabilities(DIDEVCAPS* caps) override {
    if (!caps) return DIERR_INVALIDPARAM;
    caps->dwDevType = info_.dwDevType;
    caps->dwFlags = 0;
    caps->dwAxes = caps->dwButtons = caps->dwPOVs = 0;
    if (kind_ == Kind::Keyboard) {
      caps->dwFlags = DIDC_ATTACHED;
      caps->dwButtons = 128;
    } else if (kind_ == Kind::Mouse) {
      caps->dwFlags = DIDC_ATTACHED;
      caps->dwAxes = 3;
      caps->dwButtons = 4;
    } else {
      // Attachment is asked of SDL at each call, while the force feedback flag stems from the last
      // time the joystick was opened or closed.
      caps->dwFlags = DIDC_POLLEDDEVICE | (Attached() ? DIDC_ATTACHED : 0) | (HasForceFeedback() ? DIDC_FORCEFEEDBACK : 0);
      // The counts stop at what DIJOYSTATE can hold, so a device with 40 buttons reports 32.
      caps->dwAxes = static_cast<DWORD>(std::min(axes_, 8));
      caps->dwButtons = static_cast<DWORD>(std::min(buttons_, 32));
      caps->dwPOVs = static_cast<DWORD>(std::min(hats_, 4));
    }
    return DI_OK;
  }

  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) override {
    if (!info) return DIERR_INVALIDPARAM;
    *info = info_;
    return DI_OK;
  }

  // The object is named by its byte offset in the state structure that GetDeviceState fills, so
  // the tables below must agree with those layouts.
  HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* obj, DWORD object, DWORD how) override {
    if (!obj || how != DIPH_BYOFFSET) return DIERR_INVALIDPARAM;
    std::string name;
    if (kind_ == Kind::Keyboard) {
      if (object > 255) return DIERR_OBJECTNOTFOUND;
      // In the 256-byte keyboard state the offset of a key is its DIK code.
      const int sc = plat::input::ScancodeFromDik(static_cast<std::uint8_t>(object));
      if (sc == 0) return DIERR_OBJECTNOTFOUND;
      name = SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
      if (name.empty()) return DIERR_OBJECTNOTFOUND;
    } else if (kind_ == Kind::Mouse) {
      // The null fills slot 3, so that the button names start at slot 4.
      static const char* const kNames[] = {"X-axis", "Y-axis", "Wheel", nullptr, "Button 0", "Button 1",
                                           "Button 2", "Button 3"};
      if (object > 15) return DIERR_OBJECTNOTFOUND;
      // Three 4-byte axes come first, then four 1-byte buttons. Offset 8 gives slot 2, the wheel;
      // offset 13 gives 4 + 1 = 5, Button 1; offset 6 lies inside an axis and is refused below.
      const DWORD slot = object < 12 ? object / 4 : 4 + (object - 12);
      if ((object < 12 && object % 4 != 0) || !kNames[slot]) return DIERR_OBJECTNOTFOUND;
      name = kNames[slot];
    } else {
      static const char* const kAxisNames[] = {"X Axis", "Y Axis", "Z Axis", "X Rotation",
                                               "Y Rotation", "Z Rotation", "Slider", "Slider"};
      // DIJOYSTATE has eight 4-byte axes at 0 to 31, four 4-byte hats at 32 to 47 and 32 one-byte
      // buttons at 48 to 79. Offset 36 is therefore hat (36 - 32) / 4 = 1 and offset 50 is button
      // 2. Objects the device does not have are refused, even where the layout has room for them.
      if (object < 32) {
        if (object % 4 != 0 || static_cast<int>(object / 4) >= axes_) return DIERR_OBJECTNOTFOUND;
        name = kAxisNames[object / 4];
      } else if (object < 48) {
        if (object % 4 != 0 || static_cast<int>((object - 32) / 4) >= hats_) return DIERR_OBJECTNOTFOUND;
        name = hats_ > 1 ? "Hat Switch " + std::to_string((object - 32) / 4) : "Hat Switch";
      } else if (object < 80) {
        if (static_cast<int>(object - 48) >= std::min(buttons_, 32)) return DIERR_OBJECTNOTFOUND;
        name = "Button " + std::to_string(object - 48);
      } else {
        return DIERR_OBJECTNOTFOUND;
      }
    }
    obj->dwOfs = object;
    CopyName(obj->tszName, sizeof obj->tszName, name.c_str());
    return DI_OK;
  }

  HRESULT SetProperty(DWORD property, const DIPROPHEADER* header) override {
    // dwData lies behind the header, so the size the caller states must cover it before it is
    // read.
    if (!header || header->dwSize < sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
    const DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
    switch (property) {
      case DIPROP_DEADZONE:
        if (kind_ != Kind::Joystick) return DIERR_UNSUPPORTED;
        if (value > 10000) return DIERR_INVALIDPARAM;
        // In ten-thousandths, from 0 to 10000. AxisValue applies it at read time, so a change also
        // works on an acquired device and shows in the next read.
        deadZone_ = static_cast<LONG>(value);
        return DI_OK;
      case DIPROP_AUTOCENTER:
        if (kind_ != Kind::Joystick) return DIERR_UNSUPPORTED;
        // DirectInput refuses this property while the device is acquired.
        if (acquired_) return DIERR_INVALIDPARAM;
        // Stored even when the hardware cannot do it, and OpenJoystick sends it again after the
        // device is plugged back in.
        autoCenter_ = value != DIPROPAUTOCENTER_OFF;
        ApplyAutoCenter();
        return DI_OK;
      default: return DIERR_UNSUPPORTED;
    }
  }

  HRESULT GetProperty(DWORD property, DIPROPHEADER* header) override {
    if (!header) return DIERR_INVALIDPARAM;
    switch (property) {
      case DIPROP_DEADZONE: reinterpret_cast<DIPROPDWORD*>(header)->dwData = static_cast<DWORD>(deadZone_); return DI_OK;
      case DIPROP_AUTOCENTER: reinterpret_cast<DIPROPDWORD*>(header)->dwData = autoCenter_ ? 1 : 0; return DI_OK;
      // Fixed, because AxisValue maps to 0..65535 with or without a dead zone.
      case DIPROP_RANGE: {
        auto* r = reinterpret_cast<DIPROPRANGE*>(header);
        r->lMin = 0;
        r->lMax = 65535;
        return DI_OK;
      }
      default: return DIERR_UNSUPPORTED;
    }
  }

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (!format) return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_INVALIDPARAM;
    const DIDATAFORMAT* expected = kind_ == Kind::Keyboard ? &c_dfDIKeyboard
                                   : kind_ == Kind::Mouse  ? &c_dfDIMouse
                                                           : &c_dfDIJoystick;
    // The layouts written by the Read methods are fixed, so the size decides alone; offsets within
    // the caller's format are not looked at.
    if (format->dwDataSize != expected->dwDataSize) return DIERR_INVALIDPARAM;
    formatSet_ = true;
    return DI_OK;
  }

  // Exactly one flag of each pair must be given. The choice is checked but not stored, and reads
  // work the same way for all four combinations.
  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    const DWORD excl = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD fore = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if (excl == 0 || excl == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE)) return DIERR_INVALIDPARAM;
    if (fore == 0 || fore == (DISCL_FOREGROUND | DISCL_BACKGROUND)) return DIERR_INVALIDPARAM;
    return DI_OK;
  }

  HRESULT Acquire() override {
    if (!formatSet_) return DIERR_INVALIDPARAM;
    // This is the way back after DIERR_INPUTLOST. It stands before the acquired_ test, so a device
    // that is still marked as acquired is reconnected too.
    if (kind_ == Kind::Joystick && !Attached()) {
      // OpenJoystick overwrites the handles without closing them, so the old ones have to go
      // first.
      CloseJoystick();
      if (!Reopen()) return DIERR_UNPLUGGED;
    }
    if (acquired_) return DI_NOEFFECT;
    acquired_ = true;
    // What went down while the device was not acquired is not the game's.
    for (auto& k : keysSince_) k.store(0, std::memory_order_relaxed);
    for (auto& b : buttonsSince_) b.store(0, std::memory_order_relaxed);
    if (kind_ == Kind::Mouse) SDL_GetRelativeMouseState(nullptr, nullptr);  // start movement afresh
    return DI_OK;
  }

  HRESULT Unacquire() override {
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    return DI_OK;
  }

  HRESULT Poll() override {
    if (!acquired_) return DIERR_NOTACQUIRED;
    if (kind_ != Kind::Joystick) return DI_NOEFFECT;
    // ReadJoystick does no update of its own, so this call brings the axes, buttons and hats up to
    // date for the next GetDeviceState. It also lets SDL notice an unplugged device, which the
    // test below then reports.
    SDL_JoystickUpdate();
    if (!Attached()) return LoseInput();
    return DI_OK;
  }

  HRESULT GetDeviceState(DWORD size, void* data) override {
    if (!data) return DIERR_INVALIDPARAM;
    if (!acquired_) return DIERR_NOTACQUIRED;
    switch (kind_) {
      case Kind::Keyboard: return ReadKeyboard(size, data);
      case Kind::Mouse: return ReadMouse(size, data);
      case Kind::Joystick: return ReadJoystick(size, data);
    }
    return DIERR_GENERIC;
  }

  HRESULT CreateEffect(const GUID& type, const DIEFFECT* params, IDirectInputEffect** out, void*) override;

  // Joystick side ----------------------------------------------------------
  bool OpenJoystick(int index) {
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    if (!joy) return false;
    {
      // The event watch matches button events against these two.
      std::lock_guard<std::mutex> lock(gDevicesMutex);
      joy_ = joy;
      instanceId_ = SDL_JoystickInstanceID(joy);
    }
    axes_ = SDL_JoystickNumAxes(joy_);
    buttons_ = SDL_JoystickNumButtons(joy_);
    hats_ = SDL_JoystickNumHats(joy_);
    // A copy, so that a device keeps its mode while it stays open. An emulated device opens no
    // haptic handle at all.
    emulatedFF_ = gEmulatedFF;
    if (!emulatedFF_ && SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(joy_) == SDL_TRUE) {
      haptic_ = SDL_HapticOpenFromJoystick(joy_);
      const unsigned q = haptic_ ? SDL_HapticQuery(haptic_) : 0u;
      // A device that can play neither constant force nor sine is of no use to CreateEffect. Its
      // handle is closed, and HasForceFeedback then answers false.
      if (haptic_ && !(q & (SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE))) {
        SDL_HapticClose(haptic_);
        haptic_ = nullptr;
      }
    }
    // Effect ids belong to one haptic handle. An Effect compares this number with the one it saved
    // and so learns that its id came from an earlier handle.
    ++hapticGeneration_;
    ApplyAutoCenter();
    return true;
  }

  bool HasForceFeedback() const { return emulatedFF_ || haptic_ != nullptr; }
  SDL_Haptic* Haptic() const { return haptic_; }
  bool EmulatedFF() const { return emulatedFF_; }
  int HapticGeneration() const { return hapticGeneration_; }
  bool AutoCenter() const { return autoCenter_; }
  // Gives -1 while no joystick is open, which matches no attached one.
  SDL_JoystickID InstanceId() const { return joy_ ? instanceId_ : -1; }
  // The pointers do not own anything: an Effect adds itself when constructed and removes itself
  // when destroyed.
  std::vector<Effect*>& Effects() { return effects_; }

 private:
  ~Device() override {
    // CloseJoystick locks gDevicesMutex itself, and std::mutex is not recursive, so the lock below
    // may be taken only after this call.
    CloseJoystick();
    std::lock_guard<std::mutex> lock(gDevicesMutex);
    gDevices.erase(std::remove(gDevices.begin(), gDevices.end(), this), gDevices.end());
  }

  bool Attached() const { return joy_ && SDL_JoystickGetAttached(joy_) == SDL_TRUE; }

  // Losing the device also ends the acquisition: the first failing call returns DIERR_INPUTLOST,
  // later ones DIERR_NOTACQUIRED, until Acquire succeeds.
  HRESULT LoseInput() {
    acquired_ = false;
    return DIERR_INPUTLOST;
  }

  void CloseJoystick() {
    // The haptic handle was opened from the joystick, so it is closed before it.
    if (haptic_) SDL_HapticClose(haptic_);
    haptic_ = nullptr;
    SDL_Joystick* joy = nullptr;
    {
      // The handle is taken out under the lock, so NoteButtonDown stops matching it, and the
      // closing itself happens after the lock is released.
      std::lock_guard<std::mutex> lock(gDevicesMutex);
      joy = joy_;
      joy_ = nullptr;
      instanceId_ = -1;
    }
    if (joy) SDL_JoystickClose(joy);
  }

  // Finds the device again after it was unplugged: the attached joystick with
  // the same instance GUID that no other device of ours holds.
  bool Reopen() {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
      if (!(InstanceGuidAt(i) == info_.guidInstance)) continue;
      // SDL gives each connection its own instance id, which tells whether another Device already
      // has this very joystick open.
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      bool held = false;
      for (Device* d : gDevices)
        if (d != this && d->InstanceId() == id) held = true;
      if (!held && OpenJoystick(i)) return true;
    }
    return false;
  }

  void ApplyAutoCenter() {
    // 100 is SDL's full centring strength and 0 turns it off. A device without this ability is
    // left alone, with autoCenter_ still recording the wish.
    if (haptic_ && (SDL_HapticQuery(haptic_) & SDL_HAPTIC_AUTOCENTER)) SDL_HapticSetAutocenter(haptic_, autoCenter_ ? 100 : 0);
  }

  HRESULT ReadKeyboard(DWORD size, void* data) {
    if (size != 256) return DIERR_INVALIDPARAM;
    auto* keys = static_cast<std::uint8_t*>(data);
    std::memset(keys, 0, 256);
    // Brings SDL's key array up to date and runs TrackEvents for the events it takes in, so their
    // presses count in this read.
    SDL_PumpEvents();
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
      // A key tapped since the last read shows as down in this one read.
      const bool tapped = keysSince_[static_cast<std::size_t>(sc)].exchange(0, std::memory_order_relaxed) != 0;
      // tapped is fetched in a statement of its own, so the mark is cleared even for a key that is
      // still held. Its exchange reads and clears in one step, so a press noted by another thread
      // meanwhile is kept for this read or the next.
      const bool down = tapped || (state && sc < count && state[sc]) || gTrack.pushedKeys[static_cast<std::size_t>(sc)];
      if (!down) continue;
      const std::uint8_t dik = plat::input::DikFromScancode(sc);
      // DirectInput marks a pressed key by the high bit. Scancodes that give DIK code 0 are left
      // out.
      if (dik) keys[dik] = 0x80;
    }
    return DI_OK;
  }

  HRESULT ReadMouse(DWORD size, void* data) {
    if (size != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
    DIMOUSESTATE m{};
    int dx = 0, dy = 0;
    // SDL returns the movement since the previous call and starts again from zero, so each read
    // reports its own share.
    SDL_GetRelativeMouseState(&dx, &dy);
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    m.lX = dx;
    m.lY = dy;
    m.lZ = gTrack.wheel;
    gTrack.wheel = 0;
    // SDL numbers the middle button before the right one, while DirectInput wants left, right,
    // middle, so the masks are assigned one by one.
    m.rgbButtons[0] = (buttons & SDL_BUTTON_LMASK) ? 0x80 : 0;
    m.rgbButtons[1] = (buttons & SDL_BUTTON_RMASK) ? 0x80 : 0;
    m.rgbButtons[2] = (buttons & SDL_BUTTON_MMASK) ? 0x80 : 0;
    m.rgbButtons[3] = (buttons & SDL_BUTTON_X1MASK) ? 0x80 : 0;
    std::memcpy(data, &m, sizeof m);
    return DI_OK;
  }

  LONG AxisValue(int axis) const {
    // SDL's -32768..32767 becomes 0..65535; the dead zone (ten-thousandths of
    // the half range) snaps the middle to the centre and rescales the rest.
    LONG d = SDL_JoystickGetAxis(joy_, axis);
    if (deadZone_ > 0) {
      // A setting of 1000 gives 1000 * 32768 / 10000 = 3276 after rounding down.
      const LONG dz = deadZone_ * 32768 / 10000;
      const LONG mag = d < 0 ? -d : d;
      // A setting of 10000 gives 32768, where the divisor below would be 0 or negative; the axis
      // then rests at the centre throughout.
      if (mag <= dz || dz >= 32768) {
        d = 0;
      } else {
        // SDL's negative side is one step longer. With separate limits both ends are still
        // reached: -32768 leads to 0 and 32767 to 65535.
        const LONG full = d < 0 ? 32768 : 32767;
        // With dz = 3276 and d = 20000 this is 16724 * 32767 / 29491 = 18581, returned as 51349.
        // Just outside the dead zone the value starts near 0, so the axis does not jump there.
        const LONG scaled = static_cast<LONG>(static_cast<std::int64_t>(mag - dz) * full / (full - dz));
        d = d < 0 ? -scaled : scaled;
      }
    }
    return d + 32768;
  }

  // Directions are hundredths of a degree clockwise from up, so right is 9000.
  static DWORD PovFromHat(Uint8 hat) {
    switch (hat) {
      case SDL_HAT_UP: return 0;
      case SDL_HAT_RIGHTUP: return 4500;
      case SDL_HAT_RIGHT: return 9000;
      case SDL_HAT_RIGHTDOWN: return 13500;
      case SDL_HAT_DOWN: return 18000;
      case SDL_HAT_LEFTDOWN: return 22500;
      case SDL_HAT_LEFT: return 27000;
      case SDL_HAT_LEFTUP: return 31500;
      // The centred hat, and combinations that are no direction, such as up with down.
      default: return 0xFFFFFFFFu;
    }
  }

  HRESULT ReadJoystick(DWORD size, void* data) {
    if (size != sizeof(DIJOYSTATE)) return DIERR_INVALIDPARAM;
    if (!Attached()) return LoseInput();
    DIJOYSTATE s{};
    // SDL's axis order is mapped straight to the fields: axis 0 is lX, axis 3 is lRx, and axes 6
    // and 7 are the sliders.
    LONG* axes[8] = {&s.lX, &s.lY, &s.lZ, &s.lRx, &s.lRy, &s.lRz, &s.rglSlider[0], &s.rglSlider[1]};
    for (int a = 0; a < std::min(axes_, 8); ++a) *axes[a] = AxisValue(a);
    // A hat the device does not have must read as centred, since a zero left in the structure
    // would mean up.
    for (int h = 0; h < 4; ++h) s.rgdwPOV[h] = h < hats_ ? PovFromHat(SDL_JoystickGetHat(joy_, h)) : 0xFFFFFFFFu;
    for (int b = 0; b < std::min(buttons_, 32); ++b) {
      const bool tapped = buttonsSince_[static_cast<std::size_t>(b)].exchange(0, std::memory_order_relaxed) != 0;
      // A button pressed and released between two reads still shows as down in this one.
      s.rgbButtons[b] = (tapped || SDL_JoystickGetButton(joy_, b)) ? 0x80 : 0;
    }
    std::memcpy(data, &s, sizeof s);
    return DI_OK;
  }

  std::atomic<unsigned long> refs_{1};
  Kind kind_;
  DIDEVICEINSTANCEA info_;
  bool formatSet_ = false;
  bool acquired_ = false;
  LONG deadZone_ = 0;
  bool autoCenter_ = true;
  SDL_Joystick* joy_ = nullptr;
  SDL_JoystickID instanceId_ = -1;
  SDL_Haptic* haptic_ = nullptr;
  bool emulatedFF_ = false;
  int hapticGeneration_ = 0;
  int axes_ = 0, buttons_ = 0, hats_ = 0;
  std::vector<Effect*> effects_;
  // Keys (by SDL scancode) and buttons that went down since the last read.
  std::array<std::atomic<std::uint8_t>, SDL_NUM_SCANCODES> keysSince_{};
  // The 32 entries match the button limits in NoteButtonDown and ReadJoystick; the three have to
  // change together.
  std::array<std::atomic<std::uint8_t>, 32> buttonsSince_{};

  friend void NoteKeyDown(int scancode);
  friend void NoteButtonDown(SDL_JoystickID joystick, int button);
};

// Expects a scancode already checked by TrackEvents. Keyboards that are not acquired get the mark
// too, and Acquire wipes it.
void NoteKeyDown(int scancode) {
  std::lock_guard<std::mutex> lock(gDevicesMutex);
  for (Device* d : gDevices)
    if (d->kind_ == Kind::Keyboard) d->keysSince_[static_cast<std::size_t>(scancode)].store(1, std::memory_order_relaxed);
}

void NoteButtonDown(SDL_JoystickID joystick, int button) {
  // Buttons past the 32 that DIJOYSTATE holds have no entry in buttonsSince_.
  if (button < 0 || button >= 32) return;
  std::lock_guard<std::mutex> lock(gDevicesMutex);
  for (Device* d : gDevices)
    if (d->kind_ == Kind::Joystick && d->joy_ && d->instanceId_ == joystick)
      d->buttonsSince_[static_cast<std::size_t>(button)].store(1, std::memory_order_relaxed);
}

// --- Effects ----------------------------------------------------------------

class Effect final : public IDirectInputEffect {
 public:
  // The reference keeps the device alive as long as the effect, so device_ can be used without a
  // null test. The destructor undoes both steps.
  Effect(Device* device, bool sine) : device_(device), sine_(sine) {
    device_->AddRef();
    device_->Effects().push_back(this);
  }

  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    const unsigned long left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // The flags select which parts of e are taken; the others keep their earlier values, and Upload
  // then sends the whole effect.
  HRESULT SetParameters(const DIEFFECT* e, DWORD flags) override {
    if (!e) return DIERR_INVALIDPARAM;
    if (flags & DIEP_DURATION) duration_ = e->dwDuration;
    if (flags & DIEP_GAIN) gain_ = std::min<DWORD>(e->dwGain, DI_FFNOMINALMAX);
    // Only the sign of the first axis counts, and 0 is taken as positive.
    if ((flags & DIEP_DIRECTION) && e->cAxes > 0 && e->rglDirection) direction_ = e->rglDirection[0] < 0 ? -1 : 1;
    if (flags & DIEP_TYPESPECIFICPARAMS) {
      if (!e->lpvTypeSpecificParams) return DIERR_INVALIDPARAM;
      LONG m = 0;
      if (sine_) {
        if (e->cbTypeSpecificParams < sizeof(DIPERIODIC)) return DIERR_INVALIDPARAM;
        const auto* p = static_cast<const DIPERIODIC*>(e->lpvTypeSpecificParams);
        // The sine's magnitude is unsigned, so only the top is limited; a constant force has a
        // sign and is limited on both sides.
        m = static_cast<LONG>(std::min<DWORD>(p->dwMagnitude, DI_FFNOMINALMAX));
        periodUs_ = p->dwPeriod;
      } else {
        if (e->cbTypeSpecificParams < sizeof(DICONSTANTFORCE)) return DIERR_INVALIDPARAM;
        m = std::clamp<LONG>(static_cast<const DICONSTANTFORCE*>(e->lpvTypeSpecificParams)->lMagnitude, -10000, 10000);
      }
      // Counts changes of the magnitude, not calls: setting 5000 twice on a new effect counts
      // once.
      if (m != magnitude_) ++updates_;
      magnitude_ = m;
    }
    if (!Upload()) return DIERR_GENERIC;
    if (flags & DIEP_START) return Start(1, 0);
    return DI_OK;
  }

  HRESULT Start(DWORD iterations, DWORD) override {
    // Ensures that id_ belongs to the current haptic handle before it is run, as the device may
    // have been reopened since the last upload.
    if (!Upload()) return DIERR_GENERIC;
    if (SDL_Haptic* h = device_->Haptic(); h && !device_->EmulatedFF()) {
      if (SDL_HapticRunEffect(h, id_, iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations) != 0)
        return DIERR_GENERIC;
    }
    // Also reached in emulation, where this flag is the only trace of a started effect.
    playing_ = true;
    return DI_OK;
  }

  HRESULT Stop() override {
    if (SDL_Haptic* h = device_->Haptic(); h && !device_->EmulatedFF() && id_ >= 0) SDL_HapticStopEffect(h, id_);
    playing_ = false;
    return DI_OK;
  }

  HRESULT GetEffectStatus(DWORD* status) override {
    if (!status) return DIERR_INVALIDPARAM;
    SDL_Haptic* h = device_->Haptic();
    // The hardware is asked only if the id comes from the current handle and the device can report
    // status. Otherwise the flag left by Start and Stop is the answer.
    if (h && !device_->EmulatedFF() && id_ >= 0 && generation_ == device_->HapticGeneration() &&
        (SDL_HapticQuery(h) & SDL_HAPTIC_STATUS)) {
      playing_ = SDL_HapticGetEffectStatus(h, id_) == 1;
    } else if (h == nullptr && !device_->EmulatedFF()) {
      playing_ = false;  // unplugged: nothing plays
    }
    *status = playing_ ? DIEGES_PLAYING : 0;
    return DI_OK;
  }

  bool Sine() const { return sine_; }
  plat::input::EffectRecordForTest Record() const {
    plat::input::EffectRecordForTest r;
    r.created = true;
    r.playing = playing_;
    r.magnitude = magnitude_;
    r.parameterUpdates = updates_;
    return r;
  }

 private:
  ~Effect() override {
    // An id from an earlier handle is not destroyed here: SDL freed its effects when that handle
    // was closed, and the number may now mean another effect.
    if (SDL_Haptic* h = device_->Haptic(); h && id_ >= 0 && generation_ == device_->HapticGeneration())
      SDL_HapticDestroyEffect(h, id_);
    auto& list = device_->Effects();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Last, because it may delete the device together with the list used just above.
    device_->Release();
  }

  // Sends the effect to the device; after the device was plugged in again its
  // haptic handle is new, so the effect is created there afresh.
  bool Upload() {
    if (device_->EmulatedFF()) return true;
    SDL_Haptic* h = device_->Haptic();
    if (!h) return false;
    SDL_HapticEffect e{};
    // DirectInput counts microseconds and SDL milliseconds, so 500000 becomes 500; the two
    // infinite values differ and are translated.
    const Uint32 length = duration_ == INFINITE ? SDL_HAPTIC_INFINITY : duration_ / 1000;
    // Gain and magnitude are in ten-thousandths, SDL's level goes up to 32767. Magnitude 5000 with
    // gain 8000 gives 4000, then 4000 * 32767 / 10000 = 13106.
    const auto level = static_cast<Sint32>(static_cast<std::int64_t>(magnitude_) * gain_ / 10000 * 32767 / 10000);
    if (sine_) {
      e.type = SDL_HAPTIC_SINE;
      e.periodic.direction.type = SDL_HAPTIC_CARTESIAN;
      e.periodic.direction.dir[0] = direction_;
      e.periodic.length = length;
      // The default of 100000 microseconds becomes 100. The lower limit keeps a period under one
      // millisecond from turning into 0, the upper one fits the 16-bit field.
      e.periodic.period = static_cast<Uint16>(std::clamp<DWORD>(periodUs_ / 1000, 1, 65535));
      e.periodic.magnitude = static_cast<Sint16>(std::clamp<Sint32>(level, 0, 32767));
    } else {
      e.type = SDL_HAPTIC_CONSTANT;
      e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
      e.constant.direction.dir[0] = direction_;
      e.constant.length = length;
      e.constant.level = static_cast<Sint16>(std::clamp<Sint32>(level, -32767, 32767));
    }
    if (id_ >= 0 && generation_ == device_->HapticGeneration()) return SDL_HapticUpdateEffect(h, id_, &e) == 0;
    // If creation fails, id_ is negative, so the next Upload tries to create the effect again
    // instead of updating it.
    generation_ = device_->HapticGeneration();
    id_ = SDL_HapticNewEffect(h, &e);
    return id_ >= 0;
  }

  std::atomic<unsigned long> refs_{1};
  Device* device_;
  bool sine_;
  int id_ = -1;
  int generation_ = 0;
  bool playing_ = false;
  DWORD duration_ = INFINITE;
  DWORD gain_ = DI_FFNOMINALMAX;
  DWORD periodUs_ = 100000;
  int direction_ = 1;
  LONG magnitude_ = 0;
  int updates_ = 0;
};

HRESULT Device::CreateEffect(const GUID& type, const DIEFFECT* params, IDirectInputEffect** out, void*) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  const bool sine = type == GUID_Sine;
  if (!sine && !(type == GUID_ConstantForce)) return DIERR_UNSUPPORTED;
  if (kind_ != Kind::Joystick || !HasForceFeedback()) return DIERR_UNSUPPORTED;
  // A real device may support just one of the two types; an emulated one has no handle and takes
  // both.
  if (haptic_ && !(SDL_HapticQuery(haptic_) & (sine ? SDL_HAPTIC_SINE : SDL_HAPTIC_CONSTANT))) return DIERR_UNSUPPORTED;
  auto* effect = new Effect(this, sine);
  // Without parameters the effect exists with magnitude 0, and nothing is sent to the device
  // before SetParameters or Start.
  if (params) {
    const HRESULT hr = effect->SetParameters(params, DIEP_DURATION | DIEP_GAIN | DIEP_DIRECTION |
                                                         DIEP_TYPESPECIFICPARAMS);
    if (!DI_SUCCEEDED(hr)) {
      // Drops the only reference, which destroys the effect and gives back its hold on the device;
      // the caller's pointer stays null.
      effect->Release();
      return hr;
    }
  }
  *out = effect;
  return DI_OK;
}

// --- The input object -----------------------------------------------------

DIDEVICEINSTANCEA SystemInstance(Kind kind) {
  DIDEVICEINSTANCEA d;
  if (kind == Kind::Keyboard) {
    d.guidInstance = d.guidProduct = GUID_SysKeyboard;
    d.dwDevType = DI8DEVTYPE_KEYBOARD | (4u << 8);
    CopyName(d.tszInstanceName, sizeof d.tszInstanceName, "Keyboard");
  } else {
    d.guidInstance = d.guidProduct = GUID_SysMouse;
    d.dwDevType = DI8DEVTYPE_MOUSE | (1u << 8);
    CopyName(d.tszInstanceName, sizeof d.tszInstanceName, "Mouse");
  }
  CopyName(d.tszProductName, sizeof d.tszProductName, d.tszInstanceName);
  return d;
}

class Input final : public IDirectInput8A {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    const unsigned long left = --refs_;
    if (left == 0) {
      // Balances the StartSDLInput that DirectInput8Create made for this object.
      StopSDLInput();
      delete this;
    }
    return left;
  }

  HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD) override {
    if (!callback) return DIERR_INVALIDPARAM;
    // The list is complete before the first callback, so a callback that creates a device does not
    // disturb the enumeration. The pointer it receives is into this list and ends with the call,
    // so it has to copy what it wants to keep.
    std::vector<DIDEVICEINSTANCEA> list;
    if (deviceClass == DI8DEVCLASS_ALL) {
      list.push_back(SystemInstance(Kind::Mouse));
      list.push_back(SystemInstance(Kind::Keyboard));
    }
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_GAMECTRL) {
      SDL_JoystickUpdate();  // takes in devices plugged in since the last pump
      const int n = SDL_NumJoysticks();
      for (int i = 0; i < n; ++i) list.push_back(JoystickInstanceAt(i));
    }
    for (const DIDEVICEINSTANCEA& d : list)
      if (callback(&d, ref) == DIENUM_STOP) break;
    return DI_OK;
  }

  HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8A** out, void*) override {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (instance == GUID_SysKeyboard) {
      *out = new Device(Kind::Keyboard, SystemInstance(Kind::Keyboard));
      return DI_OK;
    }
    if (instance == GUID_SysMouse) {
      *out = new Device(Kind::Mouse, SystemInstance(Kind::Mouse));
      return DI_OK;
    }
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
      // The GUID is worked out afresh for each index, so one obtained earlier still finds its pad
      // after the indices have shifted, provided its rank among equal models is the same.
      if (!(InstanceGuidAt(i) == instance)) continue;
      auto* d = new Device(Kind::Joystick, JoystickInstanceAt(i));
      if (!d->OpenJoystick(i)) {
        // Deletes the device, which also takes it off gDevices.
        d->Release();
        return DIERR_DEVICENOTREG;
      }
      *out = d;
      return DI_OK;
    }
    return DIERR_DEVICENOTREG;
  }

 private:
  std::atomic<unsigned long> refs_{1};
};

// The cast holds for devices made by Input::CreateDevice, which creates nothing but Device
// objects.
Device* AsDevice(IDirectInputDevice8A* d) { return static_cast<Device*>(d); }

}  // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, IDirectInput8A** out, void*) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  // A caller built for an older DirectInput version is refused, a newer one accepted.
  if (version < DIRECTINPUT_VERSION) return DIERR_INVALIDPARAM;
  if (!StartSDLInput()) return DIERR_NOTINITIALIZED;
  *out = new Input();
  return DI_OK;
}

namespace plat::input {

void SetEmulatedForceFeedbackForTest(bool on) { gEmulatedFF = on; }

EffectRecordForTest EmulatedEffectForTest(IDirectInputDevice8A* device, int kind) {
  EffectRecordForTest r;
  if (!device) return r;
  // Kind 1 asks for the sine, other values for the constant force. The loop runs to the end, so of
  // several matching effects the last one created is reported; with none, the default record is
  // returned.
  for (Effect* e : AsDevice(device)->Effects())
    if (e->Sine() == (kind == 1)) r = e->Record();
  return r;
}

// A null device gives true, the value a new device starts with.
bool AutoCenterForTest(IDirectInputDevice8A* device) { return device ? AsDevice(device)->AutoCenter() : true; }

}  // namespace plat::input
