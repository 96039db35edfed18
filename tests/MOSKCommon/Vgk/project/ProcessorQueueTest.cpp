// The processor's message queue: which event a message fires, in which
// order, the one-key-per-port guard, event mapping, mouse in and out, and
// the logic messages of game code that wait for the next frame.
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace processor_queue_test {

namespace {

using projtest::Msg;
using projtest::Runtime;
using projtest::StartedScripts;
using Names = std::vector<std::string>;

// A macro ignores namespaces. Since the test files are built together, this definition must stay
// token for token the same as the one in the dialog test, or the redefinition is an error.
#define HANDLER(Script, Ev, Code) \
  "Script " Script "() { x; } Event " Ev " { Launch( " Script " ); EventID(" Code "); }\n"

// A and B both answer code 2,1,2 but with different scripts, so the log shows which of them had
// the focus. The first two events belong to the project itself. C has no events and serves the
// focus search; Deko is no tab stop.
const char* kProject =
    "Project P\n{\n"
    HANDLER("OnEngine", "EngineEv", "1,32,0")
    HANDLER("OnSaveError", "SaveErrorEv", "1,33,0")
    "Dialog Menu {\n" HANDLER("MenuInit", "MenuInitEv", "1,17,0") HANDLER("MenuExit", "MenuExitEv", "1,18,0") "}\n"
    "Box A { Position( 100, 100, 0 ); Groesse( 40, 40, 0 ); Tabstop( true );\n"
    HANDLER("APress", "APressEv", "2,1,2") HANDLER("ARelease", "AReleaseEv", "2,1,1")
    HANDLER("AOther", "AOtherEv", "2,2,2") HANDLER("AGet", "AGetEv", "1,20,0") HANDLER("ALost", "ALostEv", "1,21,0")
    HANDLER("AIn", "AInEv", "3,20,0") HANDLER("AOut", "AOutEv", "3,21,0") HANDLER("AClick", "AClickEv", "3,1,2")
    HANDLER("ADown", "ADownEv", "2,10,1") "}\n"
    "Box B { Position( 100, 200, 0 ); Groesse( 40, 40, 0 ); Tabstop( true );\n"
    HANDLER("BPress", "BPressEv", "2,1,2") HANDLER("BGet", "BGetEv", "1,20,0") HANDLER("BIn", "BInEv", "3,20,0") "}\n"
    "Box C { Position( 300, 100, 0 ); Groesse( 40, 40, 0 ); Tabstop( true ); }\n"
    "Box Deko { Position( 500, 300, 0 ); Groesse( 40, 40, 0 ); }\n"
    "Hierarchie { Menu :A :B :C :Deko }\n"
    "EnableMouse( true );\n"
    "MapEvent((4,13,2),(2,1,2));\n"
    "}\n";

class ProcessorQueue : public ::testing::Test {
 protected:
  ProcessorQueue() : rt(kProject) {}
  // Every test of this fixture starts with Menu open, A focused on all ports and an empty log. The
  // clearing drops MenuInit and AGet, which the two calls before it have started.
  void SetUp() override {
    ASSERT_TRUE(rt.Loaded);
    ASSERT_TRUE(rt.Processor.OpenDialog("Menu", 0));
    rt.Processor.SetFocus(0, VGK::EventCode{}, "A");
    projtest::StartedLog().clear();
  }
  Runtime rt;
};

// In these codes the third number is 2 for a press and 1 for a release. Both messages carry the
// same key of port 1, so the one-key guard lets them through in one pass.
TEST_F(ProcessorQueue, PressAndReleaseOfOneKeyFireInArrivalOrder) {
  PostFrontEndMessage(Msg(2, 1, 2, 1));
  PostFrontEndMessage(Msg(2, 1, 1, 1));
  EXPECT_TRUE(rt.Frame());
  EXPECT_EQ(StartedScripts(), (Names{"APress", "ARelease"}));
  EXPECT_EQ(projtest::StartedLog()[0].Caller, "A");
  EXPECT_TRUE(FrontEndMessageQueue.empty());
  EXPECT_EQ(rt.Processor.LastPort, 1);
}

// A does have an event for 2,2,2, so AOther stays out only because of the guard: key 1 has already
// used port 1 in this pass. The release behind it is lost as well, and the second frame shows that
// nothing was kept.
TEST_F(ProcessorQueue, SecondKeyOfAPortEndsThePassAndIsLost) {
  PostFrontEndMessage(Msg(2, 1, 2, 1));
  PostFrontEndMessage(Msg(2, 2, 2, 1));
  PostFrontEndMessage(Msg(2, 1, 1, 1));
  rt.Frame();
  EXPECT_EQ(StartedScripts(), (Names{"APress"}));
  EXPECT_TRUE(FrontEndMessageQueue.empty());
  rt.Frame();
  EXPECT_EQ(StartedScripts(), (Names{"APress"}));
}

// A has no event for 4,13,2. The project's MapEvent line turns it into 2,1,2, which fires APress.
TEST_F(ProcessorQueue, MappedCodeFiresWhenTheCodeHasNoEvent) {
  PostFrontEndMessage(Msg(4, 13, 2, 0));
  rt.Frame();
  EXPECT_EQ(StartedScripts(), (Names{"APress"}));
}

TEST_F(ProcessorQueue, EngineEventFiresTheProjectsEvent) {
  PostFrontEndEvent();
  rt.Frame();
  EXPECT_EQ(StartedScripts(), (Names{"OnEngine"}));
  // The caller is the project, not the focused element A.
  EXPECT_EQ(projtest::StartedLog()[0].Caller, "P");
}

TEST_F(ProcessorQueue, LogicMessagesOfGameCodeWaitWhenAPassEndsBeforeThem) {
  PostFrontEndMessage(Msg(2, 1, 2, 1));
  PostFrontEndMessage(Msg(2, 2, 2, 1));  // ends the pass
  PostFrontEndEvent();
  PostFrontEndMessage(Msg(2, 1, 1, 1));  // lost, as every other message behind the end
  FrontEndMessage saveError = Msg(1, 33, 0);
  PostFrontEndMessage(saveError);
  rt.Frame();
  EXPECT_EQ(StartedScripts(), (Names{"APress"}));
  // Of the three messages behind the end of the pass, only the two of category 1 remain, still in
  // the order they were posted.
  ASSERT_EQ(FrontEndMessageQueue.size(), 2u);
  EXPECT_EQ(FrontEndMessageQueue[0].idPrim, (VGK::EventCode{1, 32, 0}));
  EXPECT_EQ(FrontEndMessageQueue[1].idPrim, (VGK::EventCode{1, 33, 0}));
  rt.Frame();
  // Both kept messages run in the same frame although their codes differ, so the one-key guard
  // does not hold them back.
  EXPECT_EQ(StartedScripts(), (Names{"APress", "OnEngine", "OnSaveError"}));
  EXPECT_TRUE(FrontEndMessageQueue.empty());
}

// A message that finds no event must not count as the port's key. If it did, the press of another
// key on the same port would end the pass, as in the test of the second key above.
TEST_F(ProcessorQueue, MessageWithoutEventOnTheFocusIsPassedOver) {
  PostFrontEndMessage(Msg(2, 7, 2, 1));
  PostFrontEndMessage(Msg(2, 1, 2, 1));
  rt.Frame();
  EXPECT_EQ(StartedScripts(), (Names{"APress"}));
}

// The press takes the focus from A to B, 100 below, and fires the focus events. A's own event for
// this key carries the release code 2,10,1, so only the release reaches it, and the focus stays
// put.
TEST_F(ProcessorQueue, DirectionPressMovesTheFocusAndReleaseIsAKey) {
  PostFrontEndMessage(Msg(2, 10, 2, 1));  // down
  rt.Frame();
  EXPECT_EQ(rt.Processor.Ports[0].Focus, "B");
  EXPECT_EQ(StartedScripts(), (Names{"ALost", "BGet"}));
  EXPECT_EQ(rt.Processor.LastPort, 0);  // directions do not count as use of a port

  rt.Processor.SetFocus(0, VGK::EventCode{}, "A");
  projtest::StartedLog().clear();
  PostFrontEndMessage(Msg(2, 10, 1, 1));
  rt.Frame();
  EXPECT_EQ(StartedScripts(), (Names{"ADown"}));
  EXPECT_EQ(rt.Processor.Ports[0].Focus, "A");
}

// Angles are in degrees, 0 to the right and growing clockwise since y points down; the cone
// reaches 45 degrees to either side.
TEST_F(ProcessorQueue, FocusSearchFollowsTheDirectionCone) {
  EXPECT_EQ(rt.Processor.FindFocusTarget("A", 0, 0), "C");    // right
  EXPECT_EQ(rt.Processor.FindFocusTarget("A", 90, 0), "B");   // down
  EXPECT_EQ(rt.Processor.FindFocusTarget("A", 180, 0), "");   // nothing left of A
  EXPECT_EQ(rt.Processor.FindFocusTarget("B", 270, 0), "A");  // up
  // The cone runs from 90 to 180. A lies at 180 and 200 away; B is inside too, at about 153
  // degrees, but farther off at about 224.
  EXPECT_EQ(rt.Processor.FindFocusTarget("C", 135, 0), "A");  // on the cone's border
  // Now the cone runs from 45 to 135, which leaves out B at about 153 degrees and A at 180.
  EXPECT_EQ(rt.Processor.FindFocusTarget("C", 90, 0), "");     // B lies outside the cone
}

TEST_F(ProcessorQueue, FocusSearchTakesAnExactBorderAndTheLaterOfEqualDistances) {
  // B moved onto the 45 degree border below-right of A: (100+100, 100+100).
  auto* b = dynamic_cast<VGK::CQ_Element*>(rt.Project.FindObject("B"));
  b->SetPosition({200, 200, 0});
  EXPECT_EQ(rt.Processor.FindFocusTarget("A", 90, 0), "B");
  // C at the same distance to the right as B below: the later in the hit list wins.
  b->SetPosition({100, 200, 0});
  auto* c = dynamic_cast<VGK::CQ_Element*>(rt.Project.FindObject("C"));
  c->SetPosition({200, 100, 0});
  // C lies at 0 degrees and B at 90, the two borders of this cone, and both are 100 away. The hit
  // list runs from the topmost element down, so B comes after C.
  EXPECT_EQ(rt.Processor.FindFocusTarget("A", 45, 0), "B");
}

TEST_F(ProcessorQueue, MouseMovesFireOutAndInAndTheFocusFollows) {
  rt.Frame({120, 120, 0});  // onto A, which already has the focus: nothing appended
  EXPECT_EQ(rt.Processor.MouseOverName, "A");
  EXPECT_TRUE(StartedScripts().empty());
  rt.Frame({120, 220, 0});  // onto B
  // A has a lost-focus event and B a get-focus event, yet neither script runs: a focus change
  // caused by the mouse fires only out and in.
  EXPECT_EQ(StartedScripts(), (Names{"AOut", "BIn"}));
  EXPECT_EQ(rt.Processor.Ports[0].Focus, "B");
  projtest::StartedLog().clear();
  rt.Frame({700, 450, 0});  // empty space
  // Leaving B for empty space fires nothing and keeps both the focus and the remembered element.
  // Only reaching another tab stop replaces them.
  EXPECT_TRUE(StartedScripts().empty());
  EXPECT_EQ(rt.Processor.Ports[0].Focus, "B");
  EXPECT_EQ(rt.Processor.MouseOverName, "B");
  rt.Frame({520, 320, 0});  // Deko: no tab stop, never hit
  EXPECT_EQ(rt.Processor.MouseOverName, "B");
}

TEST_F(ProcessorQueue, MouseButtonFiresTheElementUnderTheMouse) {
  // This first frame brings the mouse onto A, so the next one handles the click without a change
  // of element.
  rt.Frame({120, 120, 0});
  PostFrontEndMessage(Msg(3, 1, 2));
  rt.Frame({120, 120, 0});
  EXPECT_EQ(StartedScripts(), (Names{"AClick"}));
  EXPECT_EQ(VGK::LeftButtonHeld, 1);
  PostFrontEndMessage(Msg(3, 1, 1));
  rt.Frame({120, 120, 0});
  // A has no event for the release 3,1,1, but the held state is cleared all the same.
  EXPECT_EQ(VGK::LeftButtonHeld, 0);
}

// The mouse stands over B, but with mouse support off its position is not used, and the click goes
// to A, which has the focus.
TEST_F(ProcessorQueue, WithoutMouseSupportMouseMessagesGoToTheFocus) {
  rt.Project.EnableMouse = 0;
  PostFrontEndMessage(Msg(3, 1, 2));
  rt.Frame({120, 220, 0});
  EXPECT_EQ(StartedScripts(), (Names{"AClick"}));
  EXPECT_EQ(rt.Processor.MouseOverName, "");
}

// Port 9 lies beyond the five. Its message neither fires nor ends the pass, so the valid press
// behind it still runs.
TEST_F(ProcessorQueue, MessagePortOutsideThePortsIsPassedOver) {
  PostFrontEndMessage(Msg(2, 1, 2, 9));
  PostFrontEndMessage(Msg(2, 1, 2, 1));
  rt.Frame();
  EXPECT_EQ(StartedScripts(), (Names{"APress"}));
}

// Code 3,20,0 needs an object in param, and 12345 is none. A has an event for this very code, so
// the empty log shows that the message was refused and not simply sent to the focus.
TEST_F(ProcessorQueue, FocusMessageWithAForeignObjectWordIsRefused) {
  vgktest::LogCapture log;
  FrontEndMessage m = Msg(3, 20, 0);
  m.param = 12345;
  PostFrontEndMessage(m);
  rt.Frame();
  EXPECT_TRUE(StartedScripts().empty());
  EXPECT_EQ(log.Count(" fehler: Get/Lostfocus ohne param!\n"), 1);
}

TEST_F(ProcessorQueue, StartedProcessesEndAndAreDeletedByTheNextUpdate) {
  // Ends what SetUp has started, so that the count below sees only the new process.
  EXPECT_TRUE(rt.Processor.Update(20));
  EXPECT_TRUE(rt.Processor.StartedProcesses.empty());
  PostFrontEndEvent();
  // The queue is worked by hand instead of through a frame, so that the started process can be
  // seen before the next Update removes it.
  rt.Processor.ProcessMessageQueue({});
  rt.Processor.EmptyMessages();
  EXPECT_EQ(rt.Processor.StartedProcesses.size(), 1u);
  EXPECT_TRUE(rt.Processor.Update(20));
  EXPECT_TRUE(rt.Processor.StartedProcesses.empty());
  EXPECT_TRUE(rt.Processor.RunningProcesses.empty());
}

}  // namespace

namespace {

TEST(ProcessorQueueOwnership, OnlyResetEmptiesTheSharedQueue) {
  // The queue is shared by the whole program and may still hold messages from an earlier test.
  FrontEndMessageQueue.clear();
  PostFrontEndEvent();
  VGK::RegisterFrontEndClasses();  // builds and destroys a processor
  { VGK::CQ_Processor other; }
  EXPECT_EQ(FrontEndMessageQueue.size(), 1u);
  VGK::CQ_Processor processor;
  // Messages refers to the shared queue itself and is no copy. Building or destroying a processor
  // must therefore leave the queue alone, or messages posted by game code would vanish.
  EXPECT_EQ(&processor.Messages, &FrontEndMessageQueue);
  processor.Reset();
  EXPECT_TRUE(FrontEndMessageQueue.empty());
}

}  // namespace

// The function keys run without a gap from 133 to 144, F01 to F12. The last three cases expect an
// empty name: a logic code with a state that does not fit it, an unknown category and an unknown
// code.
TEST(EventCodeNames, NamesCodesAndCategories) {
  const struct {
    std::uint8_t Category, Code, State;
    const char* Name;
  } cases[] = {
      {1, 1, 1, "Button1_Up"},       {1, 8, 2, "Button8_Down"},          {1, 17, 0, "InitDialog"},
      {1, 33, 0, "FrontendMuckt"},   {2, 1, 2, "XBoxGamePad_ButtonA_Down"}, {2, 20, 0, "XBoxGamePad_GetFocus"},
      {3, 3, 1, "Mouse_Button3_Up"}, {3, 21, 0, "Mouse_MouseOut"},       {4, 132, 2, "Keyboard_Escape_Down"},
      {4, 133, 1, "Keyboard_F01_Up"}, {4, 144, 2, "Keyboard_F12_Down"}, {4, 7, 1, "Keyboard_Ende_Up"},
      {1, 17, 1, ""},                {5, 1, 1, ""},                      {1, 9, 1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VGK::EventCodeName(VGK::EventCode{c.Category, c.Code, c.State}), c.Name) << c.Name;
  EXPECT_EQ(VGK::EventCategoryName(1), "Logic");
  EXPECT_EQ(VGK::EventCategoryName(4), "Keyboard");
  // An unknown category is named "Fehler", unlike an unknown event code, which gives an empty
  // name.
  EXPECT_EQ(VGK::EventCategoryName(0), "Fehler");
  EXPECT_EQ(VGK::EventCategoryName(9), "Fehler");
}

}  // namespace processor_queue_test
