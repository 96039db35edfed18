// The DirectInput-8-shaped input devices on SDL2. Our own declarations,
// written from what the game expects: one input object that enumerates the
// attached devices, and devices that are acquired, polled and read as the
// fixed records of the keyboard (256 bytes indexed by DIK_ key codes), the
// mouse and the joystick (axes 0..65535, POV hats in hundredths of a degree,
// buttons with bit 7 set while pressed). Joysticks, game pads and wheels keep a
// stable instance GUID across runs; an unplugged device fails its reads and is
// found again by that GUID when it is plugged back in. Force feedback (a
// constant force and a sine) goes through SDL's haptic interface where the
// device has one.
#pragma once
#include "platform/D3D9Types.h"
#include "platform/Win32Types.h"
// GUID lives with the sound output's declarations; the input devices share it.

#include <cstdint>

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;  // S_FALSE: already in the requested state
constexpr HRESULT DI_PROPNOEFFECT = 1;
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT DIERR_GENERIC = static_cast<HRESULT>(0x80004005u);

inline bool DI_SUCCEEDED(HRESULT hr) { return hr >= 0; }

// Device types (low byte of dwDevType) and subtypes (second byte).
constexpr DWORD DI8DEVTYPE_DEVICE = 0x11;
constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;
constexpr DWORD DI8DEVTYPE_DRIVING = 0x16;
constexpr DWORD DI8DEVTYPE_FLIGHT = 0x17;
constexpr DWORD DI8DEVTYPE_1STPERSON = 0x18;
constexpr DWORD DI8DEVTYPEJOYSTICK_STANDARD = 2;
constexpr DWORD DI8DEVTYPEGAMEPAD_STANDARD = 2;
constexpr DWORD DI8DEVTYPEDRIVING_LIMITED = 1;
constexpr DWORD DI8DEVTYPEDRIVING_COMBINEDPEDALS = 2;
constexpr DWORD DI8DEVTYPEDRIVING_DUALPEDALS = 3;
constexpr DWORD DI8DEVTYPEDRIVING_THREEPEDALS = 4;
constexpr DWORD DI8DEVTYPEDRIVING_HANDHELD = 5;
inline DWORD GET_DIDEVICE_TYPE(DWORD devType) { return devType & 0xFF; }
inline DWORD GET_DIDEVICE_SUBTYPE(DWORD devType) { return (devType >> 8) & 0xFF; }

constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x00000001;
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

constexpr DWORD DISCL_EXCLUSIVE = 0x00000001;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x00000002;
constexpr DWORD DISCL_FOREGROUND = 0x00000004;
constexpr DWORD DISCL_BACKGROUND = 0x00000008;
constexpr DWORD DISCL_NOWINKEY = 0x00000010;

constexpr DWORD DIDC_ATTACHED = 0x00000001;
constexpr DWORD DIDC_POLLEDDEVICE = 0x00000002;
constexpr DWORD DIDC_FORCEFEEDBACK = 0x00000100;

constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;

// Property numbers (DirectInput passes them as MAKEDIPROP(n)).
constexpr DWORD DIPROP_RANGE = 4;
constexpr DWORD DIPROP_DEADZONE = 5;
constexpr DWORD DIPROP_AUTOCENTER = 9;
constexpr DWORD DIPROPAUTOCENTER_OFF = 0;
constexpr DWORD DIPROPAUTOCENTER_ON = 1;

// Effects
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD DI_FFNOMINALMAX = 10000;
constexpr DWORD DI_SECONDS = 1000000;
constexpr DWORD DIEFF_OBJECTOFFSETS = 0x00000002;
constexpr DWORD DIEFF_CARTESIAN = 0x00000010;
constexpr DWORD DIEP_DURATION = 0x00000001;
constexpr DWORD DIEP_GAIN = 0x00000004;
constexpr DWORD DIEP_AXES = 0x00000020;
constexpr DWORD DIEP_DIRECTION = 0x00000040;
constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x00000100;
constexpr DWORD DIEP_START = 0x20000000;
constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFFu;
constexpr DWORD DIEGES_PLAYING = 0x00000001;

// Keyboard scan codes (DIK_): the index into the 256-byte keyboard state.
enum : std::uint8_t {
  DIK_ESCAPE = 0x01, DIK_1 = 0x02, DIK_2 = 0x03, DIK_3 = 0x04, DIK_4 = 0x05, DIK_5 = 0x06, DIK_6 = 0x07,
  DIK_7 = 0x08, DIK_8 = 0x09, DIK_9 = 0x0A, DIK_0 = 0x0B, DIK_MINUS = 0x0C, DIK_EQUALS = 0x0D, DIK_BACK = 0x0E,
  DIK_TAB = 0x0F, DIK_Q = 0x10, DIK_W = 0x11, DIK_E = 0x12, DIK_R = 0x13, DIK_T = 0x14, DIK_Y = 0x15,
  DIK_U = 0x16, DIK_I = 0x17, DIK_O = 0x18, DIK_P = 0x19, DIK_LBRACKET = 0x1A, DIK_RBRACKET = 0x1B,
  DIK_RETURN = 0x1C, DIK_LCONTROL = 0x1D, DIK_A = 0x1E, DIK_S = 0x1F, DIK_D = 0x20, DIK_F = 0x21, DIK_G = 0x22,
  DIK_H = 0x23, DIK_J = 0x24, DIK_K = 0x25, DIK_L = 0x26, DIK_SEMICOLON = 0x27, DIK_APOSTROPHE = 0x28,
  DIK_GRAVE = 0x29, DIK_LSHIFT = 0x2A, DIK_BACKSLASH = 0x2B, DIK_Z = 0x2C, DIK_X = 0x2D, DIK_C = 0x2E,
  DIK_V = 0x2F, DIK_B = 0x30, DIK_N = 0x31, DIK_M = 0x32, DIK_COMMA = 0x33, DIK_PERIOD = 0x34, DIK_SLASH = 0x35,
  DIK_RSHIFT = 0x36, DIK_MULTIPLY = 0x37, DIK_LMENU = 0x38, DIK_SPACE = 0x39, DIK_CAPITAL = 0x3A, DIK_F1 = 0x3B,
  DIK_F2 = 0x3C, DIK_F3 = 0x3D, DIK_F4 = 0x3E, DIK_F5 = 0x3F, DIK_F6 = 0x40, DIK_F7 = 0x41, DIK_F8 = 0x42,
  DIK_F9 = 0x43, DIK_F10 = 0x44, DIK_NUMLOCK = 0x45, DIK_SCROLL = 0x46, DIK_NUMPAD7 = 0x47, DIK_NUMPAD8 = 0x48,
  DIK_NUMPAD9 = 0x49, DIK_SUBTRACT = 0x4A, DIK_NUMPAD4 = 0x4B, DIK_NUMPAD5 = 0x4C, DIK_NUMPAD6 = 0x4D,
  DIK_ADD = 0x4E, DIK_NUMPAD1 = 0x4F, DIK_NUMPAD2 = 0x50, DIK_NUMPAD3 = 0x51, DIK_NUMPAD0 = 0x52,
  DIK_DECIMAL = 0x53, DIK_OEM_102 = 0x56, DIK_F11 = 0x57, DIK_F12 = 0x58, DIK_F13 = 0x64, DIK_F14 = 0x65,
  DIK_F15 = 0x66, DIK_NUMPADEQUALS = 0x8D, DIK_NUMPADENTER = 0x9C, DIK_RCONTROL = 0x9D, DIK_NUMPADCOMMA = 0xB3,
  DIK_DIVIDE = 0xB5, DIK_SYSRQ = 0xB7, DIK_RMENU = 0xB8, DIK_PAUSE = 0xC5, DIK_HOME = 0xC7, DIK_UP = 0xC8,
  DIK_PRIOR = 0xC9, DIK_LEFT = 0xCB, DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0, DIK_NEXT = 0xD1,
  DIK_INSERT = 0xD2, DIK_DELETE = 0xD3, DIK_LWIN = 0xDB, DIK_RWIN = 0xDC, DIK_APPS = 0xDD,
};

struct DIDEVICEINSTANCEA {
  DWORD dwSize = sizeof(DIDEVICEINSTANCEA);
  GUID guidInstance{};
  GUID guidProduct{};
  DWORD dwDevType = 0;
  char tszInstanceName[260] = {};
  char tszProductName[260] = {};
  GUID guidFFDriver{};
  WORD wUsagePage = 0;
  WORD wUsage = 0;
};

struct DIDEVCAPS {
  DWORD dwSize = sizeof(DIDEVCAPS);
  DWORD dwFlags = 0;
  DWORD dwDevType = 0;
  DWORD dwAxes = 0;
  DWORD dwButtons = 0;
  DWORD dwPOVs = 0;
  DWORD dwFFSamplePeriod = 0;
  DWORD dwFFMinTimeResolution = 0;
  DWORD dwFirmwareRevision = 0;
  DWORD dwHardwareRevision = 0;
  DWORD dwFFDriverVersion = 0;
};

struct DIDEVICEOBJECTINSTANCEA {
  DWORD dwSize = sizeof(DIDEVICEOBJECTINSTANCEA);
  GUID guidType{};
  DWORD dwOfs = 0;
  DWORD dwType = 0;
  DWORD dwFlags = 0;
  char tszName[260] = {};
};

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};
struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

// The fixed record formats a device can be read in; only their sizes matter here.
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
  const void* rgodf;
};
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 bytes
extern const DIDATAFORMAT c_dfDIMouse;     // DIMOUSESTATE
extern const DIDATAFORMAT c_dfDIJoystick;  // DIJOYSTATE

struct DIMOUSESTATE {
  LONG lX;
  LONG lY;
  LONG lZ;  // wheel, 120 per notch
  BYTE rgbButtons[4];
};
static_assert(sizeof(DIMOUSESTATE) == 16);

// Axes 0..65535 with the centre at 32768 (absent axes read 0); POV hats in
// hundredths of a degree clockwise from up, 0xFFFFFFFF when centred or absent;
// buttons 0x80 while pressed. Data offsets: axes 0..28, POVs 32..44, buttons 48 + n.
struct DIJOYSTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  LONG lRx;
  LONG lRy;
  LONG lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

struct DICONSTANTFORCE {
  LONG lMagnitude;
};
struct DIPERIODIC {
  DWORD dwMagnitude;
  LONG lOffset;
  DWORD dwPhase;
  DWORD dwPeriod;  // microseconds
};
struct DIEFFECT {
  DWORD dwSize = sizeof(DIEFFECT);
  DWORD dwFlags = 0;
  DWORD dwDuration = 0;  // microseconds, INFINITE for ever
  DWORD dwSamplePeriod = 0;
  DWORD dwGain = DI_FFNOMINALMAX;
  DWORD dwTriggerButton = DIEB_NOTRIGGER;
  DWORD dwTriggerRepeatInterval = 0;
  DWORD cAxes = 0;
  DWORD* rgdwAxes = nullptr;
  LONG* rglDirection = nullptr;
  void* lpEnvelope = nullptr;
  DWORD cbTypeSpecificParams = 0;
  void* lpvTypeSpecificParams = nullptr;
  DWORD dwStartDelay = 0;
};

extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID GUID_ConstantForce;
extern const GUID GUID_Sine;

class IDirectInputEffect {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
  virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetEffectStatus(DWORD* status) = 0;

 protected:
  virtual ~IDirectInputEffect() = default;
};

class IDirectInputDevice8A {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) = 0;
  virtual HRESULT GetObjectInfo(DIDEVICEOBJECTINSTANCEA* info, DWORD object, DWORD how) = 0;
  virtual HRESULT SetProperty(DWORD property, const DIPROPHEADER* header) = 0;
  virtual HRESULT GetProperty(DWORD property, DIPROPHEADER* header) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT Poll() = 0;
  virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
  virtual HRESULT CreateEffect(const GUID& effectType, const DIEFFECT* params, IDirectInputEffect** effect,
                               void* outer) = 0;

 protected:
  virtual ~IDirectInputDevice8A() = default;
};

using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* instance, void* ref);

class IDirectInput8A {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD flags) = 0;
  virtual HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8A** device, void* outer) = 0;

 protected:
  virtual ~IDirectInput8A() = default;
};

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, IDirectInput8A** out, void* outer);

namespace plat::input {
// The DIK_ code of an SDL scancode, 0 when the key has none; and back.
std::uint8_t DikFromScancode(int scancode);
int ScancodeFromDik(std::uint8_t dik);
// While set, game controllers opened afterwards report force feedback and their
// effects only record what they were given (for tests without a haptic device).
void SetEmulatedForceFeedbackForTest(bool on);
struct EffectRecordForTest {
  bool created = false;
  bool playing = false;
  LONG magnitude = 0;       // constant force: lMagnitude; sine: dwMagnitude
  int parameterUpdates = 0; // SetParameters calls that changed the magnitude
};
// What the emulated effects of a device were last given; kind 0 constant force, 1 sine.
EffectRecordForTest EmulatedEffectForTest(IDirectInputDevice8A* device, int kind);
// The auto-centre switch last set on a device (true when never set).
bool AutoCenterForTest(IDirectInputDevice8A* device);
}  // namespace plat::input
