// The controllers: up to four devices on the four controller ports, their
// action bindings (kept in CtrlMappings.ini), the per-frame poll into the
// control records the race reads, force feedback, and binding capture for
// the front end's controller set-up page. Main thread only.
#pragma once
#include "platform/input/DirectInput.h"

#include <cstdint>

constexpr int kControllerPorts = 4;
constexpr int kPortActions = 32;

// Binding types.
constexpr std::int16_t kBindUnbound = -1;
constexpr std::int16_t kBindButton = 0;  // a key or a button
constexpr std::int16_t kBindAxis = 1;
constexpr std::int16_t kBindPov = 2;

struct ActionBinding {
  std::int16_t Type = kBindUnbound;
  std::int16_t Device = 0;  // 0 the keyboard, 1 the port's own controller
  // Key scan code, button 0..15, axis 0..7 (X, Y, Z, Rx, Ry, Rz, slider 0,
  // slider 1) or POV direction 0..3 (up, right, down, left).
  std::int16_t Index = 0;
  char DisplayName[32] = "---";
};

struct PortInfo {
  IDirectInputDevice8A* Device = nullptr;
  DIDEVICEINSTANCEA Instance;
  DIDEVCAPS Caps;
  std::int32_t Kind = 0;     // 0 keyboard, 1 game controller
  std::int32_t UseMode = 0;  // 0 game pad or keyboard, 1 other controller, 2 driving device with a pedal Y axis
  // Bits 0..15 buttons 0..15; bits 16..27 the objects at data offsets 0, 4, .., 44.
  std::uint32_t PresentObjects = 0;
  std::int32_t ButtonCount = 0;
  std::uint8_t ReadOk = 0;
  ActionBinding Bindings[kPortActions];
  std::int32_t DeadZone = 0;  // percent
  std::int32_t UseFF = 0;
  std::int32_t AutoRueck = 0;
  std::uint8_t ForceFeedbackCapable = 0;
  std::uint8_t EffectsCreated = 0;
  IDirectInputEffect* ConstantForceEffect = nullptr;
  IDirectInputEffect* RumbleEffect = nullptr;
  std::uint8_t SkipConstantForce = 0;
  float Force = 0, PreviousForce = 0;  // steering force -1..1, written by the race
  float Rumble = 0, LastRumble = 0;    // 0..1, written by the race
  // The copy the controller set-up page edits.
  ActionBinding EditBindings[kPortActions];
  std::int32_t EditUseMode = 0;
  std::int32_t EditDeadZone = 0;
  std::int32_t EditUseFF = 0;
  std::int32_t EditAutoRueck = 0;
};
extern PortInfo PortInfos[kControllerPorts];

struct PortControlsRecord {
  float Steer = 0;       // -1 left .. 1 right
  float Accelerate = 0;  // 0..1
  float Brake = 0;       // 0..1
  float Fourth = 0;      // -1..1
  // Steer, accelerate and brake as this frame's keys, buttons and axes ask
  // for them, and which of the three move toward that target step by step
  // (kRampSteer, kRampAccelerate, kRampBrake: a key or button, or any axis
  // of a port with UseMode 0): the race moves those at each of its
  // simulation steps (RampPortControls), so that a long frame ramps as far
  // as its steps add up to and no further at once. The others take their
  // target as the poll reads it.
  float SteerTarget = 0, AccelerateTarget = 0, BrakeTarget = 0;
  std::uint8_t Ramped = 0;
  std::uint32_t Buttons = 0;
  std::uint32_t Changed = 0;  // Buttons XOR the previous frame's
  std::uint8_t Active = 0;
  std::uint8_t EffectsCreated = 0;
  std::int32_t PedalDevice = 0;
  float Look = 0;  // port 0 only: 0.7 while Q is held, -0.7 while W is held
};
constexpr std::uint8_t kRampSteer = 1, kRampAccelerate = 2, kRampBrake = 4;
// The keyboard's R key sets this bit on every port read, whatever the port's
// bindings: the player's car is put back on the road (the race's reset).
// No action's binding sets it.
constexpr std::uint32_t kResetKeyBit = 0x40000000u;
// One record per port, and the copy of the active port's that the race reads.
extern PortControlsRecord PortControls[kControllerPorts];
extern PortControlsRecord ActivePortControls;

// The ports that had a device when the poll took stock after start-up.
struct PresentPortEntry {
  PortInfo* Info = nullptr;
  std::int32_t UseMode = 0;
};
extern PresentPortEntry PresentPorts[kControllerPorts];

extern int ActivePort;     // -1 none
extern int RequestedPort;  // -1 none
extern float MouseMovement[3];
extern std::uint32_t MouseButtons;  // bit 0 left, 1 right, 2 middle, 3 fourth
extern std::uint8_t KeyboardState[256];
extern DIJOYSTATE JoystickStates[kControllerPorts];
extern std::uint32_t PortFrameCounters[kControllerPorts];

// The split-screen keyboard mode ("EnableSplitFakePC"): the two players'
// ports, whose pads also take Page Up/Down and Numpad 9/3 as menu directions.
void EnableSplitFakePC(int firstPlayerPort, int secondPlayerPort);
void DisableSplitFakePC();
// Whether the mode is on, and the two ports it was given.
bool IsSplitFakePCOn(int* firstPlayerPort, int* secondPlayerPort);

void InitControllers();
void ShutdownControllers();
// Reads every device once and handles the pending window messages; with
// devicesOnly set it stops after reading the devices.
void PollControllers(bool devicesOnly);
// The key that ends a page which runs its own frames over the whole screen
// while the front end waits (the text page, the full-screen video): a key
// pressed while the page runs, once it is released. The release of a key
// already held when the page began (the one that opened it) does not end
// the page: ended by that, the page would be gone before the player's own
// key to leave it, and that key would reach the menu under it instead.
class PageEndKey {
 public:
  // After each devices-only PollControllers of the page's loop: true once a
  // key that went down since the page began has come up.
  bool Released();

 private:
  bool pressed_ = false;
};
// Binds one action of the port's edit bindings to the next input; true unless
// the input was already bound to another action.
bool WaitForControllerInput(int port, int action);
bool LoadControllerMapping(int port);
void SaveControllerMapping(int port);
void CreateDefaultMapping(int port, bool editCopy);
bool IsBindingInUse(int port, int type, int action, int device, int index);
void SetActivePort(int port);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; the buffer holds at least 39 bytes.
void DeviceGuidText(const GUID& guid, char* buffer);
void FillBindingNames(bool editCopy, int port);
std::int32_t GetPortDeviceType(int port);
bool IsPortConnected(int port);
float ApplyDeadZone(float value, int percent);
// One simulation step of dt seconds for the port's ramped steer, accelerate
// and brake: each moves toward its target by at most dt x 8 (accelerate and
// brake from 0 when the target's sign is the other one). The active port's
// copy follows.
void RampPortControls(int port, float dt);
// A fixed dead zone of 0.125: values within it give 0, the rest is rescaled
// by 1/0.875 so that the full deflection still gives 1.
float ApplyFixedDeadZone(float value);
// One poll of the devices and the window messages (PollControllers with
// devicesOnly off).
void PollControllersAndMessages();
// The directions (bit n for direction n: up, right, down, left) in which a POV
// value counts for a binding: inclusive ranges, so a diagonal counts for both.
std::uint32_t PovDirectionBits(DWORD pov);
float AxisValue(const DIJOYSTATE& state, int axis);

// For the engine commands of the controller set-up page: the live settings
// into the edit copy, and the edit copy back into the live settings.
void CopyLiveToEdit(int port);
void CopyEditToLive(int port);

// Tests step binding capture without a person at the keyboard: called after
// every poll of its waiting loops.
using ControllerWaitHook = void (*)();
void SetControllerWaitHookForTest(ControllerWaitHook hook);

// Menu input from the pads is handled only while this is set (initially 1).
extern std::uint8_t bFrontEndInputEnable;
void PollMenuInput();
