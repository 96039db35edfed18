// Device set-up, the per-frame poll, force feedback and binding capture.
#include "input/Controllers.h"

#include "input/FrontEndMessages.h"
#include "input/MenuInput.h"
#include "platform/Time.h"
#include "race/state/RaceSession.h"
#include "system/Config.h"
#include "system/Log.h"
#include "system/main/mainX.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Reads keyboard, mouse and game controllers through DirectInput and turns them into per-port
// control records, menu bits and force feedback. InitControllers creates the devices and gives
// each a port. Each PollControllers call then pumps window messages and reads raw state into the
// shared arrays below; a full poll goes on to build PortControls, menu records and effects.
// RampPortControls moves the digital controls between polls. Binding capture runs its own loop of
// device-only polls, which refresh raw state but leave the control records alone.
PortInfo PortInfos[kControllerPorts];
PortControlsRecord PortControls[kControllerPorts];
PortControlsRecord ActivePortControls;
PresentPortEntry PresentPorts[kControllerPorts];
// -1 means no active port. RequestedPort keeps the last choice made through SetActivePort, and
// PollControllers falls back to it when the active port has no device.
int ActivePort = -1;
int RequestedPort = -1;
float MouseMovement[3] = {0, 0, 0};
std::uint32_t MouseButtons = 0;
// One array serves all ports: ReadPort fills it from the keyboard's port, and key bindings on any
// port are looked up in it.
std::uint8_t KeyboardState[256] = {};
DIJOYSTATE JoystickStates[kControllerPorts] = {};
std::uint32_t PortFrameCounters[kControllerPorts] = {};

namespace {

IDirectInput8A* gInput = nullptr;
IDirectInputDevice8A* gMouse = nullptr;
int gPollCalls = 0;
bool gFrameParity = false;
ControllerWaitHook gWaitHook = nullptr;

struct SplitMode {
  bool on = false;
  int ports[2] = {-1, -1};
};
SplitMode gSplit;

// Bits of the button mask set by the actions 6..31 (0: no bit).
constexpr std::uint32_t kActionBits[kPortActions] = {
    0,          0,          0,         0,          0,          0,          0x40000,   0x80,
    0x4,        0x1,        0x2,       0x10,       0x8,        0,          0,         0,
    0x40,       0x20,       0x800000,  0x4000000,  0x1000000,  0x2000000,  0x8000000, 0x20000000,
    0x10000000, 0,          0,         0,          0,          0x4,        0,         0};
// Same bit as action 6 has in the table, so the Escape key and a binding on that action look alike
// in Buttons.
constexpr std::uint32_t kEscapeBit = 0x40000;
constexpr std::uint32_t kViewBit = 0x800;
// Checked while compiling: a new entry in kActionBits that overlaps kResetKeyBit stops the build.
static_assert([] {
  for (std::uint32_t bit : kActionBits)
    if (bit & kResetKeyBit) return false;
  return ((kEscapeBit | kViewBit) & kResetKeyBit) == 0;
}(), "the reset key's bit is its own");

// Effects go before the device that made them. The final assignment nulls Device, which is what
// marks the port as free for NextFreePort.
void ResetPort(PortInfo& p) {
  if (p.ConstantForceEffect) p.ConstantForceEffect->Release();
  if (p.RumbleEffect) p.RumbleEffect->Release();
  if (p.Device) {
    p.Device->Unacquire();
    p.Device->Release();
  }
  p = PortInfo{};
}

struct EnumList {
  std::vector<DIDEVICEINSTANCEA> devices;
};

// Copies each instance, because DirectInput's pointer is only good during the callback. Devices
// are created after the enumeration, which lets InitControllers choose the order of ports. The
// list ends at 64 entries.
BOOL CollectDevice(const DIDEVICEINSTANCEA* instance, void* ref) {
  auto* list = static_cast<EnumList*>(ref);
  list->devices.push_back(*instance);
  return list->devices.size() < 64 ? DIENUM_CONTINUE : DIENUM_STOP;
}

int NextFreePort() {
  for (int p = 0; p < kControllerPorts; ++p)
    if (!PortInfos[p].Device) return p;
  return -1;
}

bool IsGameController(DWORD devType) {
  switch (GET_DIDEVICE_TYPE(devType)) {
    case DI8DEVTYPE_JOYSTICK:
    case DI8DEVTYPE_GAMEPAD:
    case DI8DEVTYPE_DRIVING:
    case DI8DEVTYPE_FLIGHT:
    case DI8DEVTYPE_1STPERSON: return true;
    default: return false;
  }
}

// DIPH_DEVICE with object 0 addresses the whole device. The result is dropped, so a device that
// refuses the property carries on with its old setting.
void SetDwordProperty(IDirectInputDevice8A* d, DWORD property, DWORD value) {
  DIPROPDWORD prop{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, value};
  d->SetProperty(property, &prop.diph);
}

// Gives the keyboard the lowest free port, with Kind 0. The port is filled in only after the
// cooperative level and data format are accepted; on failure the device is released and the port
// stays free.
void TakeKeyboard(const DIDEVICEINSTANCEA& inst) {
  const int port = NextFreePort();
  if (port < 0) return;
  IDirectInputDevice8A* d = nullptr;
  if (!DI_SUCCEEDED(gInput->CreateDevice(inst.guidInstance, &d, nullptr))) return;
  if (!DI_SUCCEEDED(d->SetCooperativeLevel(GameWindow, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY)) ||
      !DI_SUCCEEDED(d->SetDataFormat(&c_dfDIKeyboard))) {
    d->Release();
    return;
  }
  // The data format has to be set before this call. A failure here is not fatal, since ReadPort
  // acquires again when a read reports the device as not acquired.
  d->Acquire();
  PortInfo& p = PortInfos[port];
  p.Device = d;
  p.Instance = inst;
  p.Kind = 0;
  d->GetCapabilities(&p.Caps);
}

// Like TakeKeyboard, but with Kind 1 and exclusive access, which DirectInput demands for force
// feedback. With no free port left the controller is ignored.
void TakeController(const DIDEVICEINSTANCEA& inst) {
  const int port = NextFreePort();
  if (port < 0) return;
  IDirectInputDevice8A* d = nullptr;
  if (!DI_SUCCEEDED(gInput->CreateDevice(inst.guidInstance, &d, nullptr))) return;
  if (!DI_SUCCEEDED(d->SetCooperativeLevel(GameWindow, DISCL_EXCLUSIVE | DISCL_FOREGROUND)) ||
      !DI_SUCCEEDED(d->SetDataFormat(&c_dfDIJoystick))) {
    d->Release();
    return;
  }
  // Turns off DirectInput's own dead zone, so that the port's DeadZone, applied in
  // UpdatePortControls, is not added on top of another.
  SetDwordProperty(d, DIPROP_DEADZONE, 0);
  d->Acquire();
  PortInfo& p = PortInfos[port];
  p.Device = d;
  p.Instance = inst;
  p.Kind = 1;
  d->GetCapabilities(&p.Caps);
  p.ForceFeedbackCapable = (p.Caps.dwFlags & DIDC_FORCEFEEDBACK) ? 1 : 0;
}

// A lost or unacquired mouse is acquired and read once more. If that fails too, the function
// returns false before touching MouseMovement and MouseButtons, which keep their earlier values.
bool ReadMouse() {
  if (!gMouse) return false;
  DIMOUSESTATE m{};
  HRESULT hr = gMouse->GetDeviceState(sizeof m, &m);
  if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
    gMouse->Acquire();
    hr = gMouse->GetDeviceState(sizeof m, &m);
  }
  if (!DI_SUCCEEDED(hr)) return false;
  MouseMovement[0] = static_cast<float>(m.lX);
  MouseMovement[1] = static_cast<float>(m.lY);
  MouseMovement[2] = static_cast<float>(m.lZ);
  // Bit b stands for button b: buttons 0 and 2 held together give 1 | 4 = 5.
  MouseButtons = 0;
  for (int b = 0; b < 4; ++b)
    if (m.rgbButtons[b] & 0x80) MouseButtons |= 1u << b;
  return true;
}

// Refreshes the raw state of one port and records the outcome in ReadOk, which UpdatePortControls
// and the menu records depend on. Losing the window focus also loses the device, so one reacquire
// and a second read are tried at once.
void ReadPort(int port) {
  PortInfo& p = PortInfos[port];
  p.ReadOk = 0;
  if (!p.Device) return;
  HRESULT hr;
  if (p.Kind == 0) {
    // Cleared first, so that keys held before a failed read do not seem to stay down. The joystick
    // state below gets no such clearing; ReadOk has to be checked for it.
    std::memset(KeyboardState, 0, sizeof KeyboardState);
    hr = p.Device->GetDeviceState(sizeof KeyboardState, KeyboardState);
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
      p.Device->Acquire();
      hr = p.Device->GetDeviceState(sizeof KeyboardState, KeyboardState);
    }
  } else {
    DIJOYSTATE& s = JoystickStates[port];
    // Some controllers deliver fresh data only after Poll, so it comes before each GetDeviceState,
    // including the one after a reacquire.
    hr = p.Device->Poll();
    if (DI_SUCCEEDED(hr)) hr = p.Device->GetDeviceState(sizeof s, &s);
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
      p.Device->Acquire();
      p.Device->Poll();
      hr = p.Device->GetDeviceState(sizeof s, &s);
    }
  }
  p.ReadOk = DI_SUCCEEDED(hr) ? 1 : 0;
}

// Directions 0 to 3 are up, right, down and left. A diagonal satisfies both of its neighbours, so
// one hat position can press two bindings.
bool PovInDirection(DWORD pov, int direction) {
  return direction >= 0 && direction <= 3 && (PovDirectionBits(pov) & (1u << direction));
}

// Device 0 in a binding means the keyboard and works on any port; Device 1 means the port's own
// controller and is never pressed on a keyboard port. An index outside the state array counts as
// not pressed.
bool BindingPressed(int port, const ActionBinding& b) {
  const DIJOYSTATE& s = JoystickStates[port];
  const bool ownController = b.Device == 1 && PortInfos[port].Kind == 1;
  switch (b.Type) {
    case kBindButton:
      if (ownController) return b.Index >= 0 && b.Index < 32 && s.rgbButtons[b.Index] != 0;
      return b.Device == 0 && b.Index >= 0 && b.Index < 256 && KeyboardState[b.Index] != 0;
    case kBindPov: return ownController && PovInDirection(s.rgdwPOV[0], b.Index);
    default: return false;
  }
}

// Moves toward the target by at most one step; within a step it arrives.
float StepToward(float previous, float target, float step) {
  // With step 0.3, going from 0 to 1 gives 0.3, 0.6, 0.9 and then exactly 1, without overshoot.
  const float d = target - previous;
  if (d > step) return previous + step;
  if (d < -step) return previous - step;
  return target;
}

// Turns the raw state into the port's record in three passes: actions 0 to 5 are summed into four
// analogue values, the later actions become button bits, and the values are then stored as targets
// or written directly. ReadPort must have run for this port in the same poll.
void UpdatePortControls(int port) {
  PortInfo& p = PortInfos[port];
  PortControlsRecord& out = PortControls[port];
  const std::uint32_t previousButtons = out.Buttons;
  out.Buttons = 0;
  if (!p.Device) {
    out.Active = 0;
    // Buttons is now 0, so the bits that changed are exactly those that were set before; held
    // buttons are reported as let go.
    out.Changed = previousButtons;
    return;
  }
  if (!p.ReadOk) {
    // The other values stay as they were; a device that cannot be read shows as inactive.
    out.Active = 0;
    out.Changed = previousButtons;
    return;
  }
  ++PortFrameCounters[port];
  out.Active = 1;
  out.PedalDevice = p.UseMode == 2 ? 1 : 0;
  float value[4] = {0, 0, 0, 0};  // steer, accelerate, brake, fourth
  bool digital[4] = {false, false, false, false};
  const DIJOYSTATE& s = JoystickStates[port];
  for (int a = 0; a < 6; ++a) {
    const ActionBinding& b = p.Bindings[a];
    // Actions 0 and 1 feed steer, 2 accelerate, 3 brake, 4 and 5 the fourth value.
    const int target = a < 2 ? 0 : a == 2 ? 1 : a == 3 ? 2 : 3;
    if (b.Type == kBindAxis) {
      if (b.Index < 0 || b.Index > 7) continue;
      const float v = AxisValue(s, b.Index);
      // Actions pair up as 0/1, 2/3 and 4/5: for a = 3, a & ~1 is 2 and a | 1 is 3. The pair is
      // shared when both name the same axis index.
      const bool shared = p.Bindings[a & ~1].Index == p.Bindings[a | 1].Index;
      if (target == 0 || target == 3) {
        // On a shared axis both actions of the pair pass here, each adding half, so the sum is v
        // again and not 2v.
        value[target] += shared ? v * 0.5f : v;
      } else if (!shared) {
        // A pedal with its own axis is pressed toward -1: v = 1 gives 0, v = 0 gives 0.5 and v =
        // -1 gives 1.
        value[target] += 1.0f - (v * 0.5f + 0.5f);
      } else if (a == 2) {
        // On a shared pedal axis the negative half accelerates and the positive half brakes. At v
        // = -0.6 accelerate gets 0.6 and brake gets nothing.
        if (v <= 0) value[target] += -v;
      } else {
        if (v > 0) value[target] += v;
      }
    } else if (b.Type == kBindButton || b.Type == kBindPov) {
      const float x = BindingPressed(port, b) ? 1.0f : 0.0f;
      digital[target] = true;
      // The first action of the steer and fourth pairs pulls negative, so holding both opposite
      // keys adds up to 0.
      value[target] += (a == 0 || a == 4) ? -x : x;
    }
  }
  std::uint32_t buttons = 0;
  for (int a = 6; a < kPortActions; ++a)
    if (kActionBits[a] && BindingPressed(port, p.Bindings[a])) buttons |= kActionBits[a];
  if (KeyboardState[DIK_ESCAPE]) buttons |= kEscapeBit;
  if (KeyboardState[DIK_V]) buttons |= kViewBit;
  if (KeyboardState[DIK_R]) buttons |= kResetKeyBit;
  out.Look = 0;
  // Only port 0 looks sideways with these keys; when both are held, W wins because it is tested
  // last.
  if (port == 0) {
    if (KeyboardState[DIK_Q]) out.Look = 0.7f;
    if (KeyboardState[DIK_W]) out.Look = -0.7f;
  }
  // Steer, accelerate and brake ramp at the race's simulation steps
  // (RampPortControls): here they only get their targets. The fourth ramps
  // here, once a frame.
  float* previous[4] = {&out.Steer, &out.Accelerate, &out.Brake, &out.Fourth};
  float* targets[3] = {&out.SteerTarget, &out.AccelerateTarget, &out.BrakeTarget};
  const std::uint8_t rampBits[3] = {kRampSteer, kRampAccelerate, kRampBrake};
  const float step = RaceFrameTime * 8.0f;
  out.Ramped = 0;
  for (int k = 0; k < 4; ++k) {
    float v = value[k];
    // Digital input jumps between 0 and 1, so it is ramped. UseMode 0 ramps axis values as well.
    const bool ramps = digital[k] || p.UseMode == 0;
    // Digital values skip the dead zone; they are sums of whole units and have no drift to remove.
    if (!digital[k]) v = ApplyDeadZone(v, p.DeadZone);
    if (k < 3) {
      *targets[k] = v;
      // A ramped control keeps its current value here and only gets a flag, for RampPortControls
      // to move it toward the target. An unramped one takes the new value at once.
      if (ramps)
        out.Ramped |= rampBits[k];
      else
        *previous[k] = v;
      continue;
    }
    if (!ramps) {
      *previous[k] = v;
      continue;
    }
    float prev = *previous[k];
    // On a change of side the value restarts from 0 instead of first winding back. A target of 0
    // gives a product of 0, so letting go still ramps down.
    if (prev * v < 0) prev = 0;
    *previous[k] = StepToward(prev, v, step);
  }
  out.Buttons = buttons;
  // Set bits are buttons pressed or released since the last full poll; combine with Buttons to
  // tell which.
  out.Changed = buttons ^ previousButtons;
}

// Collects menu directions and buttons for one port. A stick counts as pushed in the outer
// quarters of its 0 to 0xFFFF range, so 0x8000 at rest gives nothing. The hat and the first eight
// buttons are added to that.
std::uint32_t MenuBitsOfPort(int port) {
  const PortInfo& p = PortInfos[port];
  const DIJOYSTATE& s = JoystickStates[port];
  std::uint32_t bits = 0;
  if (p.Kind == 1) {
    // An axis the device lacks reads 0, which would hold the direction down.
    if (p.PresentObjects & (1u << 16)) {
      if (s.lX < 0x4000) bits |= kMenuLeft;
      if (s.lX > 0xC000) bits |= kMenuRight;
    }
    // In UseMode 2 the Y axis is not read as up and down; UpdatePortControls reports that mode as
    // a pedal device.
    if (p.UseMode != 2 && (p.PresentObjects & (1u << 17))) {
      if (s.lY < 0x4000) bits |= kMenuUp;
      if (s.lY > 0xC000) bits |= kMenuDown;
    }
    bits |= PovMenuBits(s.rgdwPOV[0]);
    for (int b = 0; b < 8; ++b)
      if (s.rgbButtons[b]) bits |= kMenuButtonBits[b];
  }
  // In split mode the two ports also get up and down from separate keyboard keys, whatever kind of
  // device each port holds.
  if (gSplit.on) {
    if (port == gSplit.ports[0]) {
      if (KeyboardState[DIK_PRIOR]) bits |= kMenuUp;
      if (KeyboardState[DIK_NEXT]) bits |= kMenuDown;
    }
    if (port == gSplit.ports[1]) {
      if (KeyboardState[DIK_NUMPAD9]) bits |= kMenuUp;
      if (KeyboardState[DIK_NUMPAD3]) bits |= kMenuDown;
    }
  }
  return bits;
}

void ReleaseEffects(PortInfo& p) {
  if (p.ConstantForceEffect) p.ConstantForceEffect->Release();
  if (p.RumbleEffect) p.RumbleEffect->Release();
  p.ConstantForceEffect = p.RumbleEffect = nullptr;
  p.EffectsCreated = 0;
}

// The auto-centre property can only be changed while the device is not acquired, hence the release
// and reacquire around it.
void SetAutoCenter(PortInfo& p, bool on) {
  p.Device->Unacquire();
  SetDwordProperty(p.Device, DIPROP_AUTOCENTER, on ? DIPROPAUTOCENTER_ON : DIPROPAUTOCENTER_OFF);
  p.Device->Acquire();
}

bool SetConstantForce(IDirectInputEffect* e, LONG magnitude) {
  DICONSTANTFORCE cf{magnitude};
  LONG direction[1] = {1};
  DWORD axes[1] = {0};
  DIEFFECT eff;
  eff.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  eff.cAxes = 1;
  eff.rgdwAxes = axes;
  eff.rglDirection = direction;
  eff.cbTypeSpecificParams = sizeof cf;
  eff.lpvTypeSpecificParams = &cf;
  return DI_SUCCEEDED(e->SetParameters(&eff, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS));
}

bool SetRumble(IDirectInputEffect* e, DWORD magnitude) {
  DIPERIODIC periodic{magnitude, 0, 0, 100000};
  DIEFFECT eff;
  eff.cbTypeSpecificParams = sizeof periodic;
  eff.lpvTypeSpecificParams = &periodic;
  return DI_SUCCEEDED(e->SetParameters(&eff, DIEP_TYPESPECIFICPARAMS));
}

// Switches the device's centring spring off, then creates a constant force, which is required, and
// a sine rumble, which is optional. Both start at magnitude 0, and the stored forces are zeroed to
// match.
void CreateEffects(PortInfo& p) {
  SetAutoCenter(p, false);
  DWORD axes[1] = {0};
  LONG direction[1] = {1};
  DICONSTANTFORCE cf{0};
  DIEFFECT eff;
  eff.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  eff.dwDuration = INFINITE;
  eff.dwGain = 10000;
  eff.cAxes = 1;
  eff.rgdwAxes = axes;
  eff.rglDirection = direction;
  eff.cbTypeSpecificParams = sizeof cf;
  eff.lpvTypeSpecificParams = &cf;
  if (!DI_SUCCEEDED(p.Device->CreateEffect(GUID_ConstantForce, &eff, &p.ConstantForceEffect, nullptr)) ||
      !p.ConstantForceEffect) {
    p.ConstantForceEffect = nullptr;
    // Clearing UseFF stops UpdateForceFeedback from trying to create the effects again on every
    // poll; the centring spring comes back too.
    p.UseFF = 0;
    SetAutoCenter(p, true);
    return;
  }
  p.ConstantForceEffect->Start(INFINITE, 0);
  DIPERIODIC periodic{0, 0, 0, 100000};
  eff.cbTypeSpecificParams = sizeof periodic;
  eff.lpvTypeSpecificParams = &periodic;
  // The port still counts as having effects without a rumble, so users of RumbleEffect must check
  // it for null.
  if (!DI_SUCCEEDED(p.Device->CreateEffect(GUID_Sine, &eff, &p.RumbleEffect, nullptr))) p.RumbleEffect = nullptr;
  p.EffectsCreated = 1;
  p.Force = p.PreviousForce = p.Rumble = p.LastRumble = 0;
}

// A null effect or a failed status query counts as not playing, which leads the callers to start
// it.
bool EffectPlaying(IDirectInputEffect* e) {
  DWORD status = 0;
  return e && DI_SUCCEEDED(e->GetEffectStatus(&status)) && (status & DIEGES_PLAYING);
}

// Brings the device in line with UseFF, Force and Rumble. Effects are created on the first poll
// that finds UseFF set and released on the first that finds it cleared. EffectsCreated implies
// that ConstantForceEffect is not null.
void UpdateForceFeedback(PortInfo& p) {
  if (!p.Device) return;
  if (p.UseFF && !p.EffectsCreated) CreateEffects(p);
  if (p.EffectsCreated && p.UseFF) {
    if (!EffectPlaying(p.ConstantForceEffect)) p.ConstantForceEffect->Start(INFINITE, 0);
    p.Force = std::clamp(p.Force, -1.0f, 1.0f);
    bool constantSet = false;
    if (!p.SkipConstantForce) {
      // Averages this force with the previous one and scales to DirectInput's range of 10000: a
      // Force of 1 after 0.5 gives 1.5 * 5000 = 7500.
      SetConstantForce(p.ConstantForceEffect, static_cast<LONG>((p.Force + p.PreviousForce) * 5000.0f));
      constantSet = true;
    }
    p.PreviousForce = p.Force;
    p.SkipConstantForce = 0;
    p.Rumble = std::clamp(p.Rumble, 0.0f, 1.0f);
    // LastRumble changes only when the rumble is really sent, so a postponed change still differs
    // next frame and goes out then. The frame after that sends constant force again.
    if (p.Rumble != p.LastRumble) {
      if (constantSet) {
        // The two effects are not updated in one frame: the rumble goes out
        // next frame, which in turn sends no constant force.
        p.SkipConstantForce = 1;
      } else {
        if (p.RumbleEffect) {
          if (p.Rumble > 0) {
            if (!EffectPlaying(p.RumbleEffect)) p.RumbleEffect->Start(1, 0);
            SetRumble(p.RumbleEffect, static_cast<DWORD>(p.Rumble * 10000.0f));
          } else {
            p.RumbleEffect->Stop();
          }
        }
        p.LastRumble = p.Rumble;
      }
    }
  }
  if (!p.UseFF && p.EffectsCreated) {
    SetAutoCenter(p, true);
    ReleaseEffects(p);
  }
}

// The WindowInput fields are cleared first, so after the call they describe only the messages
// handled by this poll. FrontEndInputOff is set just while the queue is being emptied.
void PumpWindowMessages(bool devicesOnly) {
  WindowInput.KeyEventSeen = 0;
  WindowInput.KeyUpSeen = 0;
  WindowInput.KeyPressSeen = 0;
  WindowInput.CharCode = 0;
  WindowInput.KeyCode = 0;
  WindowInput.FrontEndInputOff = devicesOnly ? 1 : 0;
  while (PumpMessages()) {
  }
  WindowInput.FrontEndInputOff = 0;
}

}  // namespace

void EnableSplitFakePC(int firstPlayerPort, int secondPlayerPort) {
  gSplit.on = true;
  gSplit.ports[0] = firstPlayerPort;
  gSplit.ports[1] = secondPlayerPort;
}

void DisableSplitFakePC() { gSplit = SplitMode{}; }

// Either pointer may be null. While split mode is off both ports read -1.
bool IsSplitFakePCOn(int* firstPlayerPort, int* secondPlayerPort) {
  if (firstPlayerPort) *firstPlayerPort = gSplit.ports[0];
  if (secondPlayerPort) *secondPlayerPort = gSplit.ports[1];
  return gSplit.on;
}

// Can be called again at run time: it shuts down first, so old devices are released before their
// records are overwritten. If DirectInput cannot be created, all ports stay empty and polling goes
// on without devices.
void InitControllers() {
  ShutdownControllers();
  for (PortInfo& p : PortInfos) p = PortInfo{};
  for (PortControlsRecord& c : PortControls) c = PortControlsRecord{};
  ActivePortControls = PortControlsRecord{};
  for (PresentPortEntry& e : PresentPorts) e = PresentPortEntry{};
  ActivePort = RequestedPort = -1;
  std::memset(PortFrameCounters, 0, sizeof PortFrameCounters);
  std::memset(JoystickStates, 0, sizeof JoystickStates);
  gPollCalls = 0;
  ResetMenuInput();
  if (!DI_SUCCEEDED(DirectInput8Create(GameInstance, DIRECTINPUT_VERSION, &gInput, nullptr))) {
    DebugWrite(kStyleGeneral, "InitControllers: no input devices\n");
    gInput = nullptr;
    return;
  }
  EnumList list;
  gInput->EnumDevices(DI8DEVCLASS_ALL, CollectDevice, &list, DIEDFL_ATTACHEDONLY);
  bool haveKeyboard = false;
  // The keyboard is taken in this pass and controllers in the next, so it gets port 0 even when a
  // controller was enumerated earlier. Binding capture looks at port 0 besides the chosen port for
  // this reason.
  for (const DIDEVICEINSTANCEA& inst : list.devices) {
    const DWORD type = GET_DIDEVICE_TYPE(inst.dwDevType);
    if (type == DI8DEVTYPE_MOUSE && !gMouse) {
      IDirectInputDevice8A* d = nullptr;
      if (DI_SUCCEEDED(gInput->CreateDevice(inst.guidInstance, &d, nullptr))) {
        d->SetCooperativeLevel(GameWindow, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
        d->SetDataFormat(&c_dfDIMouse);
        d->Acquire();
        gMouse = d;
      }
    } else if (type == DI8DEVTYPE_KEYBOARD && !haveKeyboard) {
      haveKeyboard = true;
      TakeKeyboard(inst);
    }
  }
  for (const DIDEVICEINSTANCEA& inst : list.devices)
    if (IsGameController(inst.dwDevType)) TakeController(inst);
  for (int port = 0; port < kControllerPorts; ++port) {
    if (!PortInfos[port].Device) continue;
    CreateDefaultMapping(port, false);
    LoadControllerMapping(port);
  }
}

// Devices are released before the DirectInput object that made them. PresentPorts is cleared
// because its entries point into PortInfos, which has just been reset.
void ShutdownControllers() {
  if (gMouse) {
    gMouse->Unacquire();
    gMouse->Release();
    gMouse = nullptr;
  }
  for (PortInfo& p : PortInfos) ResetPort(p);
  for (PresentPortEntry& e : PresentPorts) e = PresentPortEntry{};
  if (gInput) gInput->Release();
  gInput = nullptr;
}

// Runs one poll in a fixed order: messages, active port, raw reads, control records, menu records,
// effects. With devicesOnly it stops after the raw reads.
void PollControllers(bool devicesOnly) {
  // True once, on the second poll after InitControllers; the counter then stops at 5. That poll
  // fills PresentPorts and posts a message for each device found, with ports numbered from 1.
  if (gPollCalls < 5 && ++gPollCalls == 2) {
    for (int port = 0; port < kControllerPorts; ++port) {
      PortInfo* p = PortInfos[port].Device ? &PortInfos[port] : nullptr;
      PresentPorts[port].Info = p;
      PresentPorts[port].UseMode = p ? p->UseMode : 0;
      if (!p) continue;
      FrontEndMessage m;
      m.idPrim = VGK::EventCode{VGK::kEventGamePad, 0, 0};
      m.param = 1;
      m.port = static_cast<std::uint8_t>(port + 1);
      PostFrontEndMessage(m);
    }
  }
  PumpWindowMessages(devicesOnly);
  gFrameParity = !gFrameParity;
  if (ActivePort < 0 || ActivePort >= kControllerPorts || !PortInfos[ActivePort].Device) {
    ActivePort = (RequestedPort >= 0 && RequestedPort < kControllerPorts && PortInfos[RequestedPort].Device)
                     ? RequestedPort
                     : -1;
  }
  ReadMouse();
  for (int port = 0; port < kControllerPorts; ++port) ReadPort(port);
  if (devicesOnly) return;
  for (int port = 0; port < kControllerPorts; ++port) UpdatePortControls(port);
  PadRecord records[kControllerPorts];
  // A port without a device or a good read keeps a default record, so its stale joystick state
  // never reaches the menus.
  for (int port = 0; port < kControllerPorts; ++port) {
    if (PortInfos[port].Device && PortInfos[port].ReadOk)
      records[port] = PadRecord{PortFrameCounters[port], MenuBitsOfPort(port)};
  }
  CopyControllerState(PresentPorts, records);
  for (int port = 0; port < kControllerPorts; ++port) PortControls[port].EffectsCreated = PortInfos[port].EffectsCreated;
  // This is a copy taken after EffectsCreated was set above. Later changes to PortControls do not
  // show in it unless they are copied too, as RampPortControls does.
  ActivePortControls = ActivePort >= 0 ? PortControls[ActivePort] : PortControlsRecord{};
  for (PortInfo& p : PortInfos) UpdateForceFeedback(p);
}

// Moves the flagged controls toward the targets left by the last full poll. The rate is 8 units a
// second: with dt = 0.01 the step is 0.08, and a pedal goes from 0 to 1 in 13 calls. A negative dt
// moves nothing.
void RampPortControls(int port, float dt) {
  if (port < 0 || port >= kControllerPorts) return;
  PortControlsRecord& r = PortControls[port];
  float* values[3] = {&r.Steer, &r.Accelerate, &r.Brake};
  const float targets[3] = {r.SteerTarget, r.AccelerateTarget, r.BrakeTarget};
  const std::uint8_t rampBits[3] = {kRampSteer, kRampAccelerate, kRampBrake};
  const float step = std::max(dt, 0.0f) * 8.0f;
  for (int k = 0; k < 3; ++k) {
    if ((r.Ramped & rampBits[k]) == 0) continue;
    float prev = *values[k];
    // Steering, k = 0, is left out: it travels back through the centre at the normal rate, so -1
    // to 1 takes a quarter of a second.
    if (k != 0 && prev * targets[k] < 0) prev = 0;
    *values[k] = StepToward(prev, targets[k], step);
  }
  if (port == ActivePort) {
    ActivePortControls.Steer = r.Steer;
    ActivePortControls.Accelerate = r.Accelerate;
    ActivePortControls.Brake = r.Brake;
  }
}

// Ignores a port without a device. Only Active is set at once; the rest of ActivePortControls
// follows with the next full poll.
void SetActivePort(int port) {
  if (port < 0 || port >= kControllerPorts || !PortInfos[port].Device) return;
  ActivePort = RequestedPort = port;
  ActivePortControls.Active = 1;
}

// Angles are hundredths of a degree, clockwise from up. Limits belong to both sides, so 4500 gives
// 1 | 2 = 3, up and right, while 9000 gives just 2. A low word of 0xFFFF means the hat is centred.
std::uint32_t PovDirectionBits(DWORD pov) {
  if ((pov & 0xFFFF) == 0xFFFF) return 0;
  std::uint32_t bits = 0;
  if (pov >= 31500 || pov <= 4500) bits |= 1;
  if (pov >= 4500 && pov <= 13500) bits |= 2;
  if (pov >= 13500 && pov <= 22500) bits |= 4;
  if (pov >= 22500 && pov <= 31500) bits |= 8;
  return bits;
}

// Values inside the zone become 0 and the rest is stretched to reach full scale: at 20 percent,
// 0.6 gives 0.4 / 0.8 = 0.5 and 1 stays 1. The cap of 99 keeps the divisor above zero.
float ApplyDeadZone(float value, int percent) {
  if (percent <= 0) return value;
  const float c = static_cast<float>(std::min(percent, 99)) * 0.01f;
  if (value >= 0) {
    const float r = (value - c) / (1.0f - c);
    return r < 0 ? 0.0f : r;
  }
  const float r = (value + c) / (1.0f - c);
  return r > 0 ? 0.0f : r;
}

float ApplyFixedDeadZone(float value) {
  constexpr float kZone = 0.125f;
  if (value > kZone) return (value - kZone) / (1.0f - kZone);
  if (value < -kZone) return (value + kZone) / (1.0f - kZone);
  return 0.0f;  // NaN too
}

void PollControllersAndMessages() { PollControllers(false); }

// Needs a call in every poll, since the key flags last for one poll only. A release counts only
// once a press has been seen, in this call or an earlier one.
bool PageEndKey::Released() {
  // An auto-repeat of a held key is no press of its own.
  if (WindowInput.KeyPressSeen) pressed_ = true;
  return pressed_ && WindowInput.KeyUpSeen;
}

float AxisValue(const DIJOYSTATE& state, int axis) {
  const LONG* axes[8] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                         &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
  if (axis < 0 || axis > 7) return 0.0f;
  // Maps 0 to -1 and 32768 to 0; the top value 65535 falls just short of 1.
  return (static_cast<float>(*axes[axis]) - 32768.0f) / 32768.0f;
}

std::int32_t GetPortDeviceType(int port) {
  // A negative port turns into a huge unsigned number, so one comparison rejects both ends.
  const auto u = static_cast<unsigned>(port);
  return u < kControllerPorts ? PresentPorts[u].UseMode : 0;
}

// Relies on PresentPorts, so it answers false until the second poll after InitControllers.
bool IsPortConnected(int port) {
  const auto u = static_cast<unsigned>(port);
  return u < kControllerPorts && PresentPorts[u].Info && PresentPorts[u].Info->Device;
}

void SetControllerWaitHookForTest(ControllerWaitHook hook) { gWaitHook = hook; }

// --- Binding capture ----------------------------------------------------------

namespace {

// Capture takes a POV only when it points straight in one direction.
int PovCaptureDirection(DWORD pov) {
  if ((pov & 0xFFFF) == 0xFFFF) return -1;
  if (pov > 31500 || pov < 4500) return 0;
  if (pov >= 4501 && pov <= 13499) return 1;
  if (pov >= 13501 && pov <= 22499) return 2;
  if (pov >= 22501 && pov <= 31499) return 3;
  return -1;
}

// Looks at the state of the last poll and reads nothing itself. Axes are left out, as a pedal or
// wheel may rest far from the centre and would keep WaitForRelease waiting.
bool AnythingPressed(int port) {
  for (int p : {0, port}) {
    const PortInfo& info = PortInfos[p];
    if (!info.Device) continue;
    if (info.Kind == 0) {
      for (std::uint8_t k : KeyboardState)
        if (k) return true;
    } else {
      const DIJOYSTATE& s = JoystickStates[p];
      for (int b = 0; b < 16; ++b)
        if (s.rgbButtons[b]) return true;
      if ((s.rgdwPOV[0] & 0xFFFF) != 0xFFFF) return true;
    }
  }
  return false;
}

// The device-only poll updates what AnythingPressed and the capture loop look at, without driving
// or menu controls reacting to the keys.
void WaitStep() {
  Sleep(50);
  PollControllers(true);
  if (gWaitHook) gWaitHook();
}

// Waits until nothing is held; true when the program was asked to quit.
bool WaitForRelease(int port) {
  while (AnythingPressed(port)) {
    if (WindowInput.QuitRequested) return true;
    WaitStep();
  }
  return WindowInput.QuitRequested != 0;
}

}  // namespace

// Waits for the next input and stores it in EditBindings; driving reads Bindings, so it is not
// affected by this alone. Returns false for a bad port or action, or when the input is already in
// use, in which case the old binding stays. A quit request returns true, so true does not prove
// that something was stored.
bool WaitForControllerInput(int port, int action) {
  if (port < 0 || port >= kControllerPorts || action < 0 || action >= kPortActions) return false;
  if (WaitForRelease(port)) return true;
  DIJOYSTATE snapshot[kControllerPorts];
  // The resting position of all axes, taken once nothing is held. Axes are judged by their
  // movement from here, not by their absolute value.
  std::memcpy(snapshot, JoystickStates, sizeof snapshot);
  bool inUse = false;
  bool found = false;
  ActionBinding& target = PortInfos[port].EditBindings[action];
  auto store = [&](std::int16_t type, std::int16_t device, std::int16_t index) {
    found = true;
    // Unbinding skips the check, since any number of actions may be unbound.
    if (type != kBindUnbound && IsBindingInUse(port, type, action, device, index)) {
      inUse = true;
      return;
    }
    target.Type = type;
    target.Device = device;
    target.Index = index;
  };
  while (!found) {
    if (WindowInput.QuitRequested) return true;
    for (int p : {0, port}) {
      if (found) break;
      const PortInfo& info = PortInfos[p];
      if (!info.Device) continue;
      if (info.Kind == 0) {
        // Tested before the general key scan, which would otherwise bind Escape like any other
        // key; here it clears the binding.
        if (KeyboardState[DIK_ESCAPE]) {
          store(kBindUnbound, 0, 0);
          break;
        }
        for (int k = 0; k < 256; ++k) {
          if (!KeyboardState[k]) continue;
          store(kBindButton, 0, static_cast<std::int16_t>(k));
          break;
        }
        continue;
      }
      const DIJOYSTATE& s = JoystickStates[p];
      for (int b = 0; b < 16 && !found; ++b)
        if (s.rgbButtons[b]) store(kBindButton, 1, static_cast<std::int16_t>(b));
      if (found) break;
      if (const int dir = PovCaptureDirection(s.rgdwPOV[0]); dir >= 0) {
        store(kBindPov, 1, static_cast<std::int16_t>(dir));
        break;
      }
      // Axes are offered only for the six analogue actions, the ones for which UpdatePortControls
      // reads an axis.
      if (action < 6) {
        for (int a = 0; a < 8 && !found; ++a) {
          const float d = AxisValue(s, a) - AxisValue(snapshot[p], a);
          // More than 0.25 of movement is needed, an eighth of the full travel: from 32768 the raw
          // value must pass 40960 or drop below 24576.
          if (d > 0.25f || d < -0.25f) store(kBindAxis, 1, static_cast<std::int16_t>(a));
        }
      }
    }
    if (!found) WaitStep();
  }
  if (WindowInput.QuitRequested) return true;
  FillBindingNames(true, port);
  // Waits for the captured input to be let go, then polls once more, so the caller does not find
  // it still held.
  if (WaitForRelease(port)) return true;
  WaitStep();
  return !inUse;
}
