// Dialogs opened and closed through the processor with their events, the
// focus of the five ports, port filtering and modal dialogs.
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include "input/MenuInput.h"

#include <gtest/gtest.h>

namespace {

using projtest::Msg;
using projtest::Runtime;
using projtest::StartedScripts;
using Names = std::vector<std::string>;

// Builds a script and the event that launches it. The pieces join as neighbouring literals, so the
// arguments must be string literals: HANDLER("AGet", "AGetEv", "1,20,0") gives Script AGet() { x;
// } Event AGetEv { Launch( AGet ); EventID(1,20,0); }. The script name found in the log thus tells
// which event fired.
#define HANDLER(Script, Ev, Code) \
  "Script " Script "() { x; } Event " Ev " { Launch( " Script " ); EventID(" Code "); }\n"

// Three dialogs for three outcomes of opening: Menu has working events, Stumm has none, and Over
// launches a script that does not exist. O is the only child of Over, so a hit on it tells that
// dialog apart from Menu.
const char* kProject =
    "Project P\n{\n"
    "Dialog Menu {\n" HANDLER("MenuInit", "MenuInitEv", "1,17,0") HANDLER("MenuExit", "MenuExitEv", "1,18,0") "}\n"
    "Dialog Stumm { }\n"
    "Dialog Over { Event OverInit { Launch( Fehlt ); EventID(1,17,0); } Groesse( 100, 100, 0 ); }\n"
    "Box A { Position( 100, 100, 0 ); Groesse( 40, 40, 0 ); Tabstop( true );\n"
    HANDLER("APress", "APressEv", "2,1,2") HANDLER("AGet", "AGetEv", "1,20,0") HANDLER("ALost", "ALostEv", "1,21,0")
    HANDLER("AIn", "AInEv", "3,20,0") "}\n"
    "Box B { Position( 100, 200, 0 ); Groesse( 40, 40, 0 ); Tabstop( true );\n"
    HANDLER("BGet", "BGetEv", "1,20,0") "}\n"
    "Box O { Position( 400, 400, 0 ); Groesse( 40, 40, 0 ); Tabstop( true ); }\n"
    "Hierarchie { Menu :A :B Stumm Over :O }\n"
    "EnableMouse( true );\n"
    "}\n";

class ProcessorDialogs : public ::testing::Test {
 protected:
  ProcessorDialogs() : rt(kProject) {}
  // The loading is checked here and not in the constructor, because a fatal assertion has to
  // return from a void function.
  void SetUp() override { ASSERT_TRUE(rt.Loaded); }
  // Gives null when the name is unknown or belongs to something other than a dialog.
  VGK::CQ_Dialog* Dialog(const char* name) { return dynamic_cast<VGK::CQ_Dialog*>(rt.Project.FindObject(name)); }
  Runtime rt;
};

TEST_F(ProcessorDialogs, OpenRunsInitDialogAndFillsTheHitList) {
  EXPECT_TRUE(rt.Processor.OpenDialog("Menu", 0));
  EXPECT_EQ(StartedScripts(), (Names{"MenuInit"}));
  EXPECT_EQ(projtest::StartedLog()[0].Caller, "Menu");
  // The list holds Menu, A and B. B comes last in the hierarchy and so stands in front.
  ASSERT_EQ(rt.Processor.HitList.size(), 3u);
  EXPECT_EQ(rt.Processor.HitList.front()->GetName(), "B");  // topmost first, the dialog last
  EXPECT_EQ(rt.Processor.HitList.back()->GetName(), "Menu");

  EXPECT_FALSE(rt.Processor.OpenDialog("Menu", 0));  // already open: nothing fires
  EXPECT_EQ(StartedScripts().size(), 1u);

  EXPECT_TRUE(rt.Processor.CloseDialog("Menu"));
  EXPECT_EQ(StartedScripts(), (Names{"MenuInit", "MenuExit"}));
  EXPECT_TRUE(rt.Processor.HitList.empty());
  EXPECT_FALSE(rt.Processor.CloseDialog("Menu"));
}

// A false answer does not mean that the dialog stayed closed. In these tests OpenDialog answers
// true only where an init script started, so OpenDialogs has to be asked for the real state.
TEST_F(ProcessorDialogs, DialogWithoutInitEventOpensButAnswersFalse) {
  EXPECT_FALSE(rt.Processor.OpenDialog("Stumm", 0));
  EXPECT_EQ(rt.Project.OpenDialogs, (std::list<std::string>{"Stumm"}));
}

TEST_F(ProcessorDialogs, MissingScriptIsLoggedAndTheDialogStaysOpen) {
  vgktest::LogCapture log;
  EXPECT_FALSE(rt.Processor.OpenDialog("Over", 0));
  EXPECT_EQ(log.Count("Script 'Fehlt' wurde nicht gefunden!\n"), 1);
  EXPECT_EQ(rt.Project.OpenDialogs.size(), 1u);
  EXPECT_TRUE(StartedScripts().empty());
}

TEST_F(ProcessorDialogs, SwitchClosesEveryOpenDialogFirst) {
  rt.Processor.OpenDialog("Stumm", 0);
  rt.Processor.OpenDialog("Menu", 0);
  // Menu is already open, and opening it again directly would be refused without an event. Because
  // the switch closes it first, MenuExit and a second MenuInit run; Stumm closes silently.
  rt.Processor.SwitchDialog("Menu");
  EXPECT_EQ(rt.Project.OpenDialogs, (std::list<std::string>{"Menu"}));
  EXPECT_EQ(StartedScripts(), (Names{"MenuInit", "MenuExit", "MenuInit"}));
}

TEST_F(ProcessorDialogs, FocusChangeFiresLostBeforeGetAndTheDialogRemembersIt) {
  rt.Processor.OpenDialog("Menu", 0);
  // Drops MenuInit, so that the comparison below sees focus events only.
  projtest::StartedLog().clear();
  rt.Processor.SetFocus(0, VGK::EventCode{}, "A");
  rt.Processor.SetFocus(0, VGK::EventCode{}, "A");  // no change: nothing fires
  rt.Processor.SetFocus(0, VGK::EventCode{}, "B");
  EXPECT_EQ(StartedScripts(), (Names{"AGet", "ALost", "BGet"}));
  EXPECT_EQ(Dialog("Menu")->GetFocusName(), "B");
  // With port filtering off, setting the focus on port 0 gives it to every port.
  for (const auto& port : rt.Processor.Ports) {
    EXPECT_EQ(port.Focus, "B");
    EXPECT_EQ(port.Dialog, "Menu");
  }
}

TEST_F(ProcessorDialogs, FocusPortsOutsideTheFiveAreMappedOrRefused) {
  rt.Processor.OpenDialog("Menu", 0);
  // Filtering must be on here, or each call would set the focus of all ports and the single slots
  // could not be told apart.
  rt.Processor.FilterPorts = 1;
  rt.Processor.SetFocus(7, VGK::EventCode{}, "A");   // wraps to 2
  rt.Processor.SetFocus(-1, VGK::EventCode{}, "B");  // counts from the end: 4
  EXPECT_EQ(rt.Processor.Ports[2].Focus, "A");
  EXPECT_EQ(rt.Processor.Ports[4].Focus, "B");
  EXPECT_EQ(rt.Processor.Ports[0].Focus, "");
  vgktest::LogCapture log;
  // One turn of five still leaves -7 at -2, so the call is refused. Port 3 is checked because a
  // full modulo would have led there.
  rt.Processor.SetFocus(-7, VGK::EventCode{}, "A");
  EXPECT_TRUE(log.Contains("ung\xfcltig"));
  EXPECT_EQ(rt.Processor.Ports[3].Focus, "");
}

// One pairing of dialog port and message port. Zero on either side matches any port; otherwise the
// two must be equal.
struct PortCase {
  int DialogPort;
  std::uint8_t MessagePort;
  bool Delivered;
};

class ProcessorPortFilter : public ProcessorDialogs, public ::testing::WithParamInterface<PortCase> {};

TEST_P(ProcessorPortFilter, MessageReachesOnlyDialogsOfItsPort) {
  const PortCase& c = GetParam();
  rt.Processor.OpenDialog("Menu", 0);
  rt.Processor.FilterPorts = 1;
  Dialog("Menu")->SetPort(c.DialogPort);
  // With filtering on, each port has its own focus, so A must get it on the very port the message
  // will use.
  rt.Processor.SetFocus(c.MessagePort, VGK::EventCode{}, "A");
  projtest::StartedLog().clear();
  PostFrontEndMessage(Msg(2, 1, 2, c.MessagePort));
  rt.Frame();
  EXPECT_EQ(StartedScripts(), c.Delivered ? Names{"APress"} : Names{});
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessorPortFilter,
                         ::testing::Values(PortCase{3, 2, false}, PortCase{0, 2, true}, PortCase{2, 2, true},
                                           PortCase{3, 0, true}));

// The pair of dialog port 3 and message port 2 is the one refused under filtering; with filtering
// off the press still reaches A.
TEST_F(ProcessorDialogs, WithoutPortFilterEveryPortUsesPortZerosFocus) {
  rt.Processor.OpenDialog("Menu", 0);
  Dialog("Menu")->SetPort(3);
  rt.Processor.SetFocus(0, VGK::EventCode{}, "A");
  projtest::StartedLog().clear();
  PostFrontEndMessage(Msg(2, 1, 2, 2));
  rt.Frame();
  EXPECT_EQ(StartedScripts(), (Names{"APress"}));
}

TEST_F(ProcessorDialogs, ModalDialogCoversTheElementsBelowIt) {
  rt.Processor.OpenDialog("Menu", 0);
  // The second argument opens the dialog as modal; the other tests pass 0.
  rt.Processor.OpenDialog("Over", 1);
  projtest::StartedLog().clear();
  rt.Frame({120, 120, 0});  // A lies under the modal dialog's list entry
  EXPECT_EQ(rt.Processor.MouseOverName, "");
  // Covering follows the hit list, not the area: O at (400, 400) is hit although Over measures
  // only 100 by 100.
  rt.Frame({420, 420, 0});
  EXPECT_EQ(rt.Processor.MouseOverName, "O");
  // Seen from O, A lies 300 to the left and 300 up, exactly on the border of the upward cone, so
  // it would be a candidate if the search went past the modal dialog.
  EXPECT_EQ(rt.Processor.FindFocusTarget("O", 270, 0), "");  // the search stops at the modal dialog
  rt.Processor.CloseDialog("Over");
  rt.Frame({121, 121, 0});
  EXPECT_EQ(rt.Processor.MouseOverName, "A");
}

TEST_F(ProcessorDialogs, FilterPortsSwitchesTheMenuInputToo) {
  // The setter must reach both the processor's own field and the value that MenuPortFilter()
  // answers. That value is not tied to this processor, so the test ends with the filter off again.
  rt.Processor.SetFilterPorts(1);
  EXPECT_EQ(rt.Processor.FilterPorts, 1);
  EXPECT_EQ(MenuPortFilter(), 1);
  rt.Processor.SetFilterPorts(0);
  EXPECT_EQ(MenuPortFilter(), 0);
}

TEST(ProcessorWithoutProject, UpdateEndsTheFrontEndAndDialogsAreRefused) {
  VGK::CQ_Processor processor;
  vgktest::LogCapture log;
  EXPECT_FALSE(processor.Update(20));
  EXPECT_FALSE(processor.OpenDialog("X", 0));
  processor.InitializeIndex();
  // Update and OpenDialog account for the two lines. InitializeIndex words its line with a comma
  // before "Habe", so it is not counted here.
  EXPECT_EQ(log.Count(": Habe kein project!\n"), 2);
  EXPECT_EQ(log.Count("::InitializeIndex, Habe kein project!\n"), 1);
}

}  // namespace
