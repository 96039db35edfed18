// Default bindings per device kind, CtrlMappings.ini read, checked, written
// and read again.
#include "InputTestSupport.h"

#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using inputtest::ControllerTest;

// The mapping file names a port's section after the text form of the device's instance GUID, so
// this only works once StartControllers has filled PortInfos. The text is 38 characters plus the
// terminator and fits the 40-byte buffer.
std::string SectionOf(int port) {
  char text[40];
  DeviceGuidText(PortInfos[port].Instance.guidInstance, text);
  return text;
}

// An unbound action (type -1) has no meaningful device or index, so those two are compared only
// from type 0 up. A null name skips the name check, for callers whose expected binding was built
// without a display name.
void ExpectBinding(const ActionBinding& b, int type, int device, int index, const char* name) {
  EXPECT_EQ(b.Type, type);
  if (type >= 0) {
    EXPECT_EQ(b.Device, device);
    EXPECT_EQ(b.Index, index);
  }
  if (name) {
    EXPECT_STREQ(b.DisplayName, name);
  }
}

using ControllerMappingFile = ControllerTest;

// The last eight GUID bytes are split two and six: 01 02 forms the fourth group and A3 to 08 the
// fifth. Groups are zero-padded upper-case hex, so 0x00EF must come out as 00EF.
TEST_F(ControllerMappingFile, GuidTextHasTheRegistryLayout) {
  const GUID g = {0x0A1B2C3D, 0x00EF, 0x1234, {0x01, 0x02, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x08}};
  char text[40];
  DeviceGuidText(g, text);
  EXPECT_STREQ(text, "{0A1B2C3D-00EF-1234-0102-A3B4C5D6E708}");
}

TEST_F(ControllerMappingFile, KeyboardTakesTheFirstPortWithTheKeyboardTable) {
  StartControllers();
  ASSERT_NE(PortInfos[0].Device, nullptr);
  EXPECT_EQ(PortInfos[0].Kind, 0);
  EXPECT_EQ(PortInfos[0].UseMode, 0);
  EXPECT_EQ(PortInfos[0].DeadZone, 10);
  const ActionBinding* b = PortInfos[0].Bindings;
  // Device 0 in a binding means the keyboard, and the index is then a DIK scan code; the 44
  // expected below for action 10 is DIK_Z.
  ExpectBinding(b[0], 0, 0, DIK_LEFT, "Left");
  ExpectBinding(b[3], 0, 0, DIK_DOWN, "Down");
  ExpectBinding(b[4], -1, 0, 0, "---");
  ExpectBinding(b[10], 0, 0, 44, "Z");
  ExpectBinding(b[16], 0, 0, DIK_LSHIFT, "Left Shift");
  ExpectBinding(b[29], 0, 0, DIK_F1, "F1");
  // Scan code 0 names no key.
  ExpectBinding(b[30], 0, 0, 0, "?0#$00?");
}

TEST_F(ControllerMappingFile, DefaultTablesFollowTheDeviceKind) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 10, 1);
  AddPad(SDL_JOYSTICK_TYPE_WHEEL, 2, 6, 0);  // combined pedals on Y
  AddPad(SDL_JOYSTICK_TYPE_WHEEL, 3, 6, 0);  // separate pedals on Y and Z
  StartControllers();
  const int pad = PortOfPad(0), combined = PortOfPad(1), separate = PortOfPad(2);
  ASSERT_GE(separate, 0);

  EXPECT_EQ(PortInfos[pad].UseMode, 0);
  EXPECT_EQ(PortInfos[pad].ButtonCount, 10);
  // Low bits mark buttons, bits 16 and up axes, and bits 24 and up hats. Ten buttons give 0x3FF,
  // four axes 0xF shifted by 16, and one hat the single bit 24.
  EXPECT_EQ(PortInfos[pad].PresentObjects, 0x3FFu | (0xFu << 16) | (1u << 24));
  // Both steering actions share one axis, each taking one half of its travel. Axis bindings are
  // type 1, and device 1 is the port's own pad.
  ExpectBinding(PortInfos[pad].Bindings[0], 1, 1, 0, "X Axis");
  ExpectBinding(PortInfos[pad].Bindings[1], 1, 1, 0, "X Axis");
  ExpectBinding(PortInfos[pad].Bindings[2], 0, 1, 0, "Button 0");
  ExpectBinding(PortInfos[pad].Bindings[3], 0, 1, 1, "Button 1");
  ExpectBinding(PortInfos[pad].Bindings[9], 0, 1, 2, "Button 2");
  ExpectBinding(PortInfos[pad].Bindings[10], 0, 1, 3, "Button 3");
  // A pad's default table also holds keyboard keys (device 0), so a pad's port reacts to the
  // keyboard as well.
  ExpectBinding(PortInfos[pad].Bindings[6], 0, 0, DIK_P, "P");

  // With the pedals on an axis, buttons 0 and 1 are free for actions 9 and 10. On a game pad those
  // buttons accelerate and brake, which moves actions 9 and 10 to buttons 2 and 3.
  EXPECT_EQ(PortInfos[combined].UseMode, 2);
  ExpectBinding(PortInfos[combined].Bindings[2], 1, 1, 1, "Y Axis");
  ExpectBinding(PortInfos[combined].Bindings[3], 1, 1, 1, "Y Axis");
  ExpectBinding(PortInfos[combined].Bindings[9], 0, 1, 0, "Button 0");
  ExpectBinding(PortInfos[combined].Bindings[10], 0, 1, 1, "Button 1");

  EXPECT_EQ(PortInfos[separate].UseMode, 2);
  ExpectBinding(PortInfos[separate].Bindings[2], 1, 1, 1, "Y Axis");
  ExpectBinding(PortInfos[separate].Bindings[3], 1, 1, 2, "Z Axis");
}

TEST_F(ControllerMappingFile, SampleFileBindsThePadsActions) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 10, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  const std::string s = SectionOf(port);
  // The section name needs the pad's GUID, so the file can only be written after StartControllers,
  // and the mapping is then loaded by hand.
  dir_.Write("CtrlMappings.ini", "[" + s + "]\r\nMyName=\"Pad\"\r\nExist=1\r\nUseMode=1\r\nDeadZone=20\r\n"
                                 "AutoRueck=0\r\nUseFF=0\r\n"
                                 "Action00_Typ=2\r\nAction00_Device=1\r\nAction00_Index=3\r\n"
                                 "Action01_Typ=2\r\nAction01_Device=1\r\nAction01_Index=1\r\n"
                                 "Action02_Typ=1\r\nAction02_Device=1\r\nAction02_Index=3\r\n"
                                 "Action03_Typ=0\r\nAction03_Device=1\r\nAction03_Index=7\r\n"
                                 "Action07_Typ=0\r\nAction07_Device=0\r\nAction07_Index=57\r\n"
                                 "Action08_Typ=-1\r\nAction08_Device=1\r\nAction08_Index=9\r\n");
  ASSERT_TRUE(LoadControllerMapping(port));
  const PortInfo& p = PortInfos[port];
  EXPECT_EQ(p.UseMode, 1);
  EXPECT_EQ(p.DeadZone, 20);
  EXPECT_EQ(p.AutoRueck, 0);
  // For a hat binding (type 2) the index is a direction, counted clockwise from up: 0 up, 1 right,
  // 2 down, 3 left.
  ExpectBinding(p.Bindings[0], 2, 1, 3, "< Hat Switch");
  ExpectBinding(p.Bindings[1], 2, 1, 1, "> Hat Switch");
  ExpectBinding(p.Bindings[2], 1, 1, 3, "X Rotation");
  ExpectBinding(p.Bindings[3], 0, 1, 7, "Button 7");
  ExpectBinding(p.Bindings[7], 0, 0, DIK_SPACE, "Space");
  // Typ -1 decides alone: the Device and Index entries written beside it do not bind the action to
  // button 9.
  ExpectBinding(p.Bindings[8], -1, 0, 0, "---");
  // Actions missing from the section are unbound.
  ExpectBinding(p.Bindings[9], -1, 0, 0, "---");
}

TEST_F(ControllerMappingFile, MissingOrEmptySectionKeepsTheDefaults) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  EXPECT_FALSE(LoadControllerMapping(port));
  // Exist=0 marks the section as empty. Its other entries are valid in themselves, so the checks
  // below show that they are ignored and not merely rejected.
  dir_.Write("CtrlMappings.ini", "[" + SectionOf(port) + "]\r\nExist=0\r\nUseMode=1\r\nAction02_Typ=-1\r\n");
  EXPECT_FALSE(LoadControllerMapping(port));
  EXPECT_EQ(PortInfos[port].UseMode, 0);
  ExpectBinding(PortInfos[port].Bindings[2], 0, 1, 0, "Button 0");
}

TEST_F(ControllerMappingFile, DamagedSectionFallsBackToTheDefaults) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  // Each entry breaks one rule: a UseMode above 2, a negative dead zone, a binding type above 2, a
  // device other than 0 or 1, a button past 15, a key past 255, an axis past 7, a negative hat
  // direction, and an axis on the keyboard, which has none.
  const char* damaged[] = {
      "UseMode=3\r\n",
      "DeadZone=-5\r\n",
      "Action02_Typ=3\r\n",
      "Action02_Typ=0\r\nAction02_Device=2\r\nAction02_Index=0\r\n",
      "Action02_Typ=0\r\nAction02_Device=1\r\nAction02_Index=16\r\n",
      "Action02_Typ=0\r\nAction02_Device=0\r\nAction02_Index=256\r\n",
      "Action00_Typ=1\r\nAction00_Device=1\r\nAction00_Index=8\r\n",
      "Action00_Typ=2\r\nAction00_Device=1\r\nAction00_Index=-1\r\n",
      "Action00_Typ=1\r\nAction00_Device=0\r\nAction00_Index=0\r\n",
  };
  for (const char* lines : damaged) {
    // The live mapping is first moved away from the defaults. Were it left alone, a load that
    // failed without resetting the port would pass the checks below too.
    PortInfos[port].UseMode = 1;
    PortInfos[port].Bindings[2] = ActionBinding{kBindPov, 1, 2, ""};
    // AutoRueck=0 is a valid entry beside the damaged one. Finding 1 afterwards shows that one bad
    // entry discards the whole section, good values included.
    dir_.Write("CtrlMappings.ini", "[" + SectionOf(port) + "]\r\nExist=1\r\nAutoRueck=0\r\n" + lines);
    EXPECT_FALSE(LoadControllerMapping(port)) << lines;
    EXPECT_EQ(PortInfos[port].UseMode, 0) << lines;
    EXPECT_EQ(PortInfos[port].AutoRueck, 1) << lines;
    ExpectBinding(PortInfos[port].Bindings[0], 1, 1, 0, "X Axis");
    ExpectBinding(PortInfos[port].Bindings[2], 0, 1, 0, "Button 0");
  }
}

TEST_F(ControllerMappingFile, SavedMappingReadsBackTheSame) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 10, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  PortInfo& p = PortInfos[port];
  // Together with the default buttons and keys, these three edits put every binding type through
  // the file: axis, hat direction and unbound.
  p.Bindings[2] = ActionBinding{kBindAxis, 1, 2, ""};
  p.Bindings[3] = ActionBinding{kBindPov, 1, 2, ""};
  p.Bindings[9] = ActionBinding{kBindUnbound, 0, 0, ""};
  p.UseMode = 1;
  p.DeadZone = 33;
  p.AutoRueck = 0;
  SaveControllerMapping(port);
  // Saving also brings the port's published state up to date, so the new mode counts at once,
  // without a reload.
  EXPECT_EQ(PresentPorts[port].UseMode, 1);
  EXPECT_EQ(GetPortDeviceType(port), 1);

  const std::string section = SectionOf(port);
  const std::string file = dir_.Read("CtrlMappings.ini");
  EXPECT_NE(file.find("[" + section + "]\r\nMyName=\"" + p.Instance.tszInstanceName + "\"\r\nExist=1\r\n"),
            std::string::npos)
      << file;
  char text[64];
  // The fallback text "none" comes back only if the key is absent, which tells a missing entry
  // from one written as 0.
  GetPrivateProfileStringA(section.c_str(), "Action09_Device", "none", text, sizeof text, "CtrlMappings.ini");
  EXPECT_STREQ(text, "none");  // only bound actions carry device and index
  GetPrivateProfileStringA(section.c_str(), "Action09_Typ", "", text, sizeof text, "CtrlMappings.ini");
  EXPECT_STREQ(text, "-1");

  // The edited bindings are copied first because CreateDefaultMapping overwrites them in place.
  // The check that UseMode is back at 0 makes sure that the values found after loading really come
  // from the file.
  ActionBinding saved[kPortActions];
  std::memcpy(saved, p.Bindings, sizeof saved);
  CreateDefaultMapping(port, false);
  ASSERT_EQ(p.UseMode, 0);
  ASSERT_TRUE(LoadControllerMapping(port));
  EXPECT_EQ(p.UseMode, 1);
  EXPECT_EQ(p.DeadZone, 33);
  EXPECT_EQ(p.AutoRueck, 0);
  for (int a = 0; a < kPortActions; ++a) {
    SCOPED_TRACE(a);
    // Names are left out because the edited bindings had empty ones. Loading works them out from
    // type and index, as the two checks after the loop show.
    ExpectBinding(p.Bindings[a], saved[a].Type, saved[a].Device, saved[a].Index, nullptr);
  }
  EXPECT_STREQ(p.Bindings[3].DisplayName, "v Hat Switch");
  EXPECT_STREQ(p.Bindings[2].DisplayName, "Z Axis");
}

TEST_F(ControllerMappingFile, AnAxisMayServeBothHalvesOfItsPairOnly) {
  AddPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 10, 1);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  CopyLiveToEdit(port);  // X axis on actions 0 and 1, buttons 0..3 on 2, 3, 9, 10
  // Arguments after the port are type, action, device and index. Actions 0 and 1 already share the
  // X axis, so either may ask for it again, while action 4 is outside the pair and is refused.
  EXPECT_FALSE(IsBindingInUse(port, kBindAxis, 0, 1, 0));
  EXPECT_FALSE(IsBindingInUse(port, kBindAxis, 1, 1, 0));
  EXPECT_TRUE(IsBindingInUse(port, kBindAxis, 4, 1, 0));
  EXPECT_TRUE(IsBindingInUse(port, kBindButton, 3, 1, 0));
  EXPECT_FALSE(IsBindingInUse(port, kBindButton, 2, 1, 0));  // its own binding
  EXPECT_FALSE(IsBindingInUse(port, kBindButton, 2, 1, 9));
  // Keyboard keys count as taken too: the pad's default table has P on action 6.
  EXPECT_TRUE(IsBindingInUse(port, kBindButton, 2, 0, DIK_P));
}

TEST_F(ControllerMappingFile, PortQueriesTakeOnlyPortsZeroToThree) {
  AddPad(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0);
  StartControllers();
  const int port = PortOfPad(0);
  ASSERT_GE(port, 0);
  EXPECT_EQ(GetPortDeviceType(port), 2);
  EXPECT_TRUE(IsPortConnected(port));
  // 0 is also the mode of an ordinary game pad, so GetPortDeviceType alone cannot tell a bad port
  // number from a pad; IsPortConnected can.
  for (int bad : {-1, 4, 1000, -1000}) {
    EXPECT_EQ(GetPortDeviceType(bad), 0);
    EXPECT_FALSE(IsPortConnected(bad));
  }
  // Port 3 is a valid number, but the keyboard and the wheel fill only two ports.
  EXPECT_FALSE(IsPortConnected(3));
}

}  // namespace
