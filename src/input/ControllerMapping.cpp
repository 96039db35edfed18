// Default bindings, binding names and CtrlMappings.ini.
#include "input/Controllers.h"

#include "platform/Profile.h"
#include "system/Log.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

const char kMappingFile[] = "CtrlMappings.ini";

// A binding without its display name. Device 0 is the keyboard and 1 the port's controller; index
// is a key's scan code, or a button or axis number, depending on type.
struct BindingEntry {
  std::int16_t type, device, index;
};

constexpr BindingEntry K(int scan) { return {kBindButton, 0, static_cast<std::int16_t>(scan)}; }
constexpr BindingEntry kNone = {kBindUnbound, 0, 0};
constexpr BindingEntry kAxisX = {kBindAxis, 1, 0};
constexpr BindingEntry kAxisY = {kBindAxis, 1, 1};
constexpr BindingEntry kAxisZ = {kBindAxis, 1, 2};
constexpr BindingEntry Btn(int n) { return {kBindButton, 1, static_cast<std::int16_t>(n)}; }

// Actions 30 and 31 are keys with scan code 0 in every table.
constexpr BindingEntry kKeyboardTable[kPortActions] = {
    K(DIK_LEFT), K(DIK_RIGHT), K(DIK_UP), K(DIK_DOWN), kNone,    kNone,    K(DIK_P), K(DIK_SPACE),
    K(DIK_C),    K(DIK_A),     K(DIK_Z),  K(DIK_R),    K(DIK_B), kNone,    kNone,    kNone,
    K(DIK_LSHIFT), K(DIK_H),   K(DIK_L),  K(DIK_W),    K(DIK_Q), K(DIK_E), K(DIK_M), K(DIK_K),
    K(DIK_F),    kNone,        kNone,     kNone,       kNone,    K(DIK_F1), K(0),    K(0)};

// Wrapping the array in a struct lets the functions below return and copy whole tables by value.
struct Table {
  BindingEntry e[kPortActions];
};

Table KeyboardTable() {
  Table t{};
  for (int a = 0; a < kPortActions; ++a) t.e[a] = kKeyboardTable[a];
  return t;
}

// Starts from the keyboard table, so actions without a controller entry stay on their keys.
// Actions 0 and 1 share one axis, each taking one half of it.
Table ControllerTable() {
  Table t = KeyboardTable();
  t.e[0] = t.e[1] = kAxisX;
  t.e[2] = Btn(0);
  t.e[3] = Btn(1);
  t.e[9] = Btn(2);
  t.e[10] = Btn(3);
  return t;
}

// Actions 2 and 3 move from buttons to axes, which frees buttons 0 and 1 for actions 9 and 10.
// With separate pedals action 3 gets an axis of its own, otherwise both share axis 1.
Table DrivingTable(bool separatePedals) {
  Table t = ControllerTable();
  t.e[0] = t.e[1] = kAxisX;
  t.e[9] = Btn(0);
  t.e[10] = Btn(1);
  t.e[2] = kAxisY;
  t.e[3] = separatePedals ? kAxisZ : kAxisY;
  return t;
}

// Which buttons 0..15 and which objects at offsets 0..44 the device has.
void ScanPresentObjects(PortInfo& p) {
  // Bits 0 to 15 stand for buttons and bits 16 to 27 for the objects at offsets 0, 4, 8 and so on.
  // Both fields are rebuilt from zero, so a repeated scan does not add up.
  p.PresentObjects = 0;
  p.ButtonCount = 0;
  DIDEVICEOBJECTINSTANCEA obj;
  for (int b = 0; b < 16; ++b) {
    // In DirectInput's joystick layout the buttons follow one byte each from offset 48, so button
    // 3 is at 51.
    if (DI_SUCCEEDED(p.Device->GetObjectInfo(&obj, static_cast<DWORD>(48 + b), DIPH_BYOFFSET))) {
      p.PresentObjects |= 1u << b;
      ++p.ButtonCount;
    }
  }
  for (int i = 0; i < 12; ++i)
    if (DI_SUCCEEDED(p.Device->GetObjectInfo(&obj, static_cast<DWORD>(i * 4), DIPH_BYOFFSET)))
      p.PresentObjects |= 1u << (16 + i);
}

// Axis n of a table means the n-th axis the device really has.
void RemapDrivingAxes(const PortInfo& p, Table& t) {
  // In the driving tables only the first four actions use axes, so the rest needs no look.
  for (int a = 0; a < 4; ++a) {
    if (t.e[a].type != kBindAxis) continue;
    int wanted = t.e[a].index;
    int found = -1;
    for (int axis = 0; axis < 8; ++axis) {
      if (!(p.PresentObjects & (1u << (16 + axis)))) continue;
      // Counts down over the axes that exist. If the device has axes 0, 2 and 5, table axis 1
      // becomes 2 and table axis 2 becomes 5.
      if (wanted-- == 0) {
        found = axis;
        break;
      }
    }
    // A device with too few axes leaves the action unbound instead of pointing at a missing one.
    if (found < 0)
      t.e[a] = kNone;
    else
      t.e[a].index = static_cast<std::int16_t>(found);
  }
}

// Guards the values read from the file: keys 0 to 255, buttons 0 to 15, axes 0 to 7 and hat
// directions 0 to 3. Axes and hats exist on device 1 only. An unbound entry passes whatever its
// device and index are.
bool ValidBinding(int type, int device, int index) {
  switch (type) {
    case kBindUnbound: return true;
    case kBindButton: return device == 0 ? (index >= 0 && index <= 255) : (device == 1 && index >= 0 && index <= 15);
    case kBindAxis: return device == 1 && index >= 0 && index <= 7;
    case kBindPov: return device == 1 && index >= 0 && index <= 3;
    default: return false;
  }
}

// Names are cut to 31 characters.
void CutName(char (&dst)[32], const std::string& name) {
  const std::size_t n = std::min<std::size_t>(name.size(), 31);
  std::memcpy(dst, name.data(), n);
  // memcpy brings no terminator along; index 31 is the last place of the 32.
  dst[n] = '\0';
}

// The cast turns the unsigned result back into a signed number, so a stored -1 comes out as -1.
int ReadInt(const char* section, const char* key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, kMappingFile));
}

void WriteInt(const char* section, const char* key, int value) {
  // The longest 32-bit value, -2147483648, takes 11 characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%i", value);
  WritePrivateProfileStringA(section, key, text, kMappingFile);
}

}  // namespace

// The text is 38 characters long: 32 hex digits, four dashes and two braces. The buffer must
// therefore hold at least 39 bytes. Loading and saving both use it as the section name, so a
// changed format would lose the stored mappings.
void DeviceGuidText(const GUID& g, char* buffer) {
  std::snprintf(buffer, 39, "{%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// Writes default settings and bindings into either the live set or the edit copy of a port,
// choosing the table by the kind of device. Nothing is written to the mapping file. An invalid
// port is ignored.
void CreateDefaultMapping(int port, bool editCopy) {
  if (port < 0 || port >= kControllerPorts) return;
  PortInfo& p = PortInfos[port];
  std::int32_t& deadZone = editCopy ? p.EditDeadZone : p.DeadZone;
  std::int32_t& autoRueck = editCopy ? p.EditAutoRueck : p.AutoRueck;
  std::int32_t& useFF = editCopy ? p.EditUseFF : p.UseFF;
  std::int32_t& useMode = editCopy ? p.EditUseMode : p.UseMode;
  ActionBinding* bindings = editCopy ? p.EditBindings : p.Bindings;
  deadZone = 10;
  autoRueck = 1;
  useFF = p.ForceFeedbackCapable ? 1 : 0;
  Table t;
  // A port whose controller is gone falls back to the keyboard table as well.
  if (p.Kind == 0 || !p.Device) {
    t = KeyboardTable();
    useMode = 0;
  } else {
    // Must run before RemapDrivingAxes, which reads the bits collected here.
    ScanPresentObjects(p);
    const DWORD type = GET_DIDEVICE_TYPE(p.Instance.dwDevType);
    const DWORD subtype = GET_DIDEVICE_SUBTYPE(p.Instance.dwDevType);
    if (type == DI8DEVTYPE_GAMEPAD) {
      t = ControllerTable();
      useMode = 0;
    } else if (type == DI8DEVTYPE_DRIVING && (subtype == 1 || subtype == 2)) {
      t = DrivingTable(false);
      RemapDrivingAxes(p, t);
      useMode = 2;
    } else if (type == DI8DEVTYPE_DRIVING && (subtype == 3 || subtype == 4)) {
      t = DrivingTable(true);
      RemapDrivingAxes(p, t);
      useMode = 2;
    } else {
      // Hand-held wheels, other controllers, and driving devices of a subtype
      // nobody describes: the controller table as an ordinary controller.
      t = ControllerTable();
      useMode = 1;
    }
  }
  for (int a = 0; a < kPortActions; ++a) {
    bindings[a].Type = t.e[a].type;
    bindings[a].Device = t.e[a].device;
    bindings[a].Index = t.e[a].index;
    bindings[a].DisplayName[0] = '\0';
  }
  // The names depend on the bindings just stored, so they are looked up last.
  FillBindingNames(editCopy, port);
}

// Asks the devices for the name of each bound key, button or axis. It has to be called again after
// a change of bindings, since the names are stored next to them and do not follow by themselves.
void FillBindingNames(bool editCopy, int port) {
  if (port < 0 || port >= kControllerPorts) return;
  PortInfo& p = PortInfos[port];
  ActionBinding* bindings = editCopy ? p.EditBindings : p.Bindings;
  static const char* const kPovSigns[4] = {"^", ">", "v", "<"};
  for (int a = 0; a < kPortActions; ++a) {
    ActionBinding& b = bindings[a];
    if (b.Type == kBindUnbound) {
      std::snprintf(b.DisplayName, sizeof b.DisplayName, "---");
      continue;
    }
    DIDEVICEOBJECTINSTANCEA obj;
    HRESULT hr = DIERR_OBJECTNOTFOUND;
    if (b.Device == 1 && p.Kind == 1 && p.Device) {
      // Button 3 is looked up at offset 51 and axis 2 at offset 8. A hat binding uses offset 32
      // whatever its index, because the index is a direction there, not a hat number.
      const DWORD offset = b.Type == kBindButton ? 48u + static_cast<DWORD>(b.Index)
                           : b.Type == kBindAxis ? static_cast<DWORD>(b.Index) * 4u
                                                 : 32u;
      if (b.Index >= 0) hr = p.Device->GetObjectInfo(&obj, offset, DIPH_BYOFFSET);
    } else if (PortInfos[0].Device && b.Index >= 0) {
      // For DirectInput keyboards the scan code itself is the object's offset.
      hr = PortInfos[0].Device->GetObjectInfo(&obj, static_cast<DWORD>(b.Index), DIPH_BYOFFSET);
    }
    if (!DI_SUCCEEDED(hr)) {
      // A name that cannot be found is replaced by type and index: index 57 appears as $39. The
      // mask limits a negative index to four hex digits.
      std::snprintf(b.DisplayName, sizeof b.DisplayName, "?%01d#$%02x?", b.Type, b.Index & 0xFFFF);
    } else if (b.Type == kBindPov && b.Index >= 0 && b.Index <= 3) {
      CutName(b.DisplayName, std::string(kPovSigns[b.Index]) + " " + obj.tszName);
    } else {
      CutName(b.DisplayName, obj.tszName);
    }
  }
}

// Returns true only when a stored mapping was taken over. A port without a device or a section
// leaves the bindings as they were, while a section with a bad value resets them to the defaults.
bool LoadControllerMapping(int port) {
  if (port < 0 || port >= kControllerPorts) return false;
  PortInfo& p = PortInfos[port];
  if (!p.Device) return false;
  char section[40];
  // The section is named after the instance, not the model, so two controllers of the same type
  // keep separate mappings.
  DeviceGuidText(p.Instance.guidInstance, section);
  // SaveControllerMapping writes this key, so its absence means that nothing was stored for the
  // device.
  if (ReadInt(section, "Exist", 0) == 0) return false;
  // Read everything first, so that a damaged section leaves the defaults whole.
  const int useMode = ReadInt(section, "UseMode", 0);
  const int deadZone = ReadInt(section, "DeadZone", 2);
  const int autoRueck = ReadInt(section, "AutoRueck", 1);
  const int useFF = ReadInt(section, "UseFF", 0);
  BindingEntry read[kPortActions];
  const char* fault = nullptr;
  if (useMode < 0 || useMode > 2) fault = "UseMode";
  if (deadZone < 0 || deadZone > 100) fault = "DeadZone";
  // A fault found above skips the loop, as the bindings would not be used anyway.
  for (int a = 0; a < kPortActions && !fault; ++a) {
    char key[32];
    std::snprintf(key, sizeof key, "Action%02d_Typ", a);
    const int type = ReadInt(section, key, -1);
    int device = 0, index = 0;
    // A missing type key reads as -1. For negative types device and index stay 0, in line with
    // SaveControllerMapping, which does not write them.
    if (type >= 0) {
      std::snprintf(key, sizeof key, "Action%02d_Device", a);
      device = ReadInt(section, key, 0);
      std::snprintf(key, sizeof key, "Action%02d_Index", a);
      index = ReadInt(section, key, 0);
    }
    if (!ValidBinding(type, device, index)) {
      fault = "Action";
      break;
    }
    read[a] = {static_cast<std::int16_t>(type), static_cast<std::int16_t>(type >= 0 ? device : 0),
               static_cast<std::int16_t>(type >= 0 ? index : 0)};
  }
  if (fault) {
    DebugWrite(kStyleGeneral, "CtrlMappings.ini: ", section, ": bad value of ", fault,
               ", using the default bindings\n");
    CreateDefaultMapping(port, false);
    return false;
  }
  p.UseMode = useMode;
  p.DeadZone = deadZone;
  p.AutoRueck = autoRueck;
  p.UseFF = useFF;
  for (int a = 0; a < kPortActions; ++a) {
    p.Bindings[a].Type = read[a].type;
    p.Bindings[a].Device = read[a].device;
    p.Bindings[a].Index = read[a].index;
  }
  // The file holds no display names, so they are made afresh from the loaded bindings.
  FillBindingNames(false, port);
  return true;
}

// Stores the live settings, not the edit copy, so edits have to go through CopyEditToLive first.
void SaveControllerMapping(int port) {
  if (port < 0 || port >= kControllerPorts) return;
  PortInfo& p = PortInfos[port];
  if (!p.Device) return;
  // Keeps the mode in the list of present ports in step with the one being saved.
  PresentPorts[port].UseMode = p.UseMode;
  char section[40];
  DeviceGuidText(p.Instance.guidInstance, section);
  char name[300];
  // LoadControllerMapping does not read this name; it finds the section by its GUID alone.
  std::snprintf(name, sizeof name, "\"%s\"", p.Instance.tszInstanceName);
  WritePrivateProfileStringA(section, "MyName", name, kMappingFile);
  WritePrivateProfileStringA(section, "Exist", "1", kMappingFile);
  WriteInt(section, "UseMode", p.UseMode);
  WriteInt(section, "DeadZone", p.DeadZone);
  WriteInt(section, "AutoRueck", p.AutoRueck);
  WriteInt(section, "UseFF", p.UseFF);
  for (int a = 0; a < kPortActions; ++a) {
    const ActionBinding& b = p.Bindings[a];
    char key[32];
    std::snprintf(key, sizeof key, "Action%02d_Typ", a);
    WriteInt(section, key, b.Type);
    // Device and index keys from an earlier save may remain in the file, but loading ignores them
    // for a negative type.
    if (b.Type < 0) continue;
    std::snprintf(key, sizeof key, "Action%02d_Device", a);
    WriteInt(section, key, b.Device);
    std::snprintf(key, sizeof key, "Action%02d_Index", a);
    WriteInt(section, key, b.Index);
  }
}

// Searches the edit copy for another action with the same binding. The action itself is passed
// over, so giving it its present binding again is no conflict. Halving the number finds the pair:
// actions 2 and 3 both give 1 and may share an axis, while 3 and 4 give 1 and 2 and may not.
bool IsBindingInUse(int port, int type, int action, int device, int index) {
  if (port < 0 || port >= kControllerPorts) return false;
  const PortInfo& p = PortInfos[port];
  for (int a = 0; a < kPortActions; ++a) {
    if (a == action) continue;
    // One axis may serve both halves of a pair.
    if (type == kBindAxis && (a >> 1) == (action >> 1)) continue;
    const ActionBinding& b = p.EditBindings[a];
    if (b.Type == type && b.Device == device && b.Index == index) return true;
  }
  return false;
}

// Fills the edit copy at the start of a change. The live bindings stay as they are until
// CopyEditToLive, so dropping an edit needs no undo.
void CopyLiveToEdit(int port) {
  if (port < 0 || port >= kControllerPorts) return;
  PortInfo& p = PortInfos[port];
  // Whole entries are assigned, so the display names come along and need no new lookup.
  for (int a = 0; a < kPortActions; ++a) p.EditBindings[a] = p.Bindings[a];
  p.EditUseMode = p.UseMode;
  p.EditDeadZone = p.DeadZone;
  p.EditUseFF = p.UseFF;
  p.EditAutoRueck = p.AutoRueck;
}

// Makes the edited settings take effect. They are not stored in the file until
// SaveControllerMapping is called. A setting added to one of these two functions must be added to
// the other too, or it would be lost on the way.
void CopyEditToLive(int port) {
  if (port < 0 || port >= kControllerPorts) return;
  PortInfo& p = PortInfos[port];
  for (int a = 0; a < kPortActions; ++a) p.Bindings[a] = p.EditBindings[a];
  p.UseMode = p.EditUseMode;
  p.DeadZone = p.EditDeadZone;
  p.UseFF = p.EditUseFF;
  p.AutoRueck = p.EditAutoRueck;
}
