// Scripts that end in the middle of a command must end their process
// cleanly instead of reading past the script.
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

}  // namespace
