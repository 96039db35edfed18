// Scripts that end in the middle of a command, and scripts that try to
// redefine the objects the processor is running on: each must end its
// process cleanly instead of reading past the script or using freed objects.
#include "MOSKCommon/Vgk/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

namespace {

using scripttest::Runtime;

// Every command that takes an operand behind its bracket, with the bracket as
// the script's last token.
TEST(ScriptHostileText, CommandCutOffBehindItsBracketEndsTheProcess) {
  const char* commands[] = {
      "Wait(",          "Log(",           "ExecEngine(",   "SignalWait(",   "SignalSet(",    "SetzeFokus(",
      "OpenDialog(",    "CloseDialog(",   "ChangeDialog(", "CreateProcess(", "ScreenShot(",   "FilterPorts(",
      "Trace(",         "Store_Backup(",   "SetCaller(",    "Edit_Init(",    "EditFilter_Init(", "Edit_Insert(",
      "SpringeWennGleich(", "ScriptWennKleiner(", "SpringeWennUngleichNull(", "goto",   "DumpVars(",
      "ControllerInputEnable(", "UnloadRessources(", "NDDataSet.Gleich(", "NDDataSet.Sort_Start(",
      "NDDataSet.Row_Insert(", "NDDataSet.Filter(", "NDDataSet.GetIndex(", "NDDataSet.Sort_AddKrit(",
      "NDDataSet.IndexCheckGleich(", "NDDataSet.Ersetze(", "NDDataSet.CutStringsSpalte(",
  };
  for (const char* command : commands) {
    Runtime rt(std::string("Project P {\nScript S() { ") + command + " }\nDialog D { }\nHierarchie { D }\n}\n");
    ASSERT_TRUE(rt.Loaded) << command;
    rt.Start("S");
    rt.Frame();
    rt.Frame();
    EXPECT_EQ(rt.Running(), 0u) << command;
  }
}

// Statements that begin with a class word would replace (and free) an object
// that the processor's index, hit list, focus and this very process still use.
TEST(ScriptHostileText, ObjectDefinitionFromAScriptIsRefused) {
  struct Case {
    const char* Script;
  } cases[] = {
      {"Dialog D { Script S() { P.Dialog D { } Log(\"danach\"); } }"},
      {"Dialog D { Script S() { P.Box A { } Log(\"danach\"); } }"},
      {"Dialog D { Script S() { P.Folder F { } Log(\"danach\"); } }"},
      {"Dialog D { Script S() { P.Bitmap X { } Log(\"danach\"); } }"},
      {"Script S() { Dialog D { } Log(\"danach\"); }\nDialog D { }"},
      {"Script S() { Text A { } Log(\"danach\"); }\nDialog D { }"},
  };
  for (const Case& c : cases) {
    Runtime rt(std::string("Project P {\n") + c.Script +
               "\nBox A { Position( 10, 10, 0 ); Groesse( 20, 20, 0 ); Tabstop( true ); }\n"
               "Folder F { }\nHierarchie { D :A }\n}\n");
    ASSERT_TRUE(rt.Loaded) << c.Script;
    const VGK::CQ_NamedObject* dialog = rt.Project.Objects.at("D");
    const VGK::CQ_NamedObject* box = rt.Project.Objects.at("A");
    rt.Start("S", "D");
    rt.Frame();
    EXPECT_EQ(rt.Count("danach\n"), 0) << c.Script;
    EXPECT_EQ(rt.Running(), 0u) << c.Script;
    EXPECT_TRUE(rt.Logged("nicht aus einem Script heraus definiert")) << c.Script;
    EXPECT_EQ(rt.Project.Objects.at("D"), dialog) << c.Script;
    EXPECT_EQ(rt.Project.Objects.at("A"), box) << c.Script;
  }
}

}  // namespace
