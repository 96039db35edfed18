// Each script command's effect on the processor, the data set, the edit
// control and the global switches, and how a malformed operand fails.
#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/script/ScriptTestSupport.h"
#include "input/Controllers.h"
#include "input/MenuInput.h"

#include "race/RaceSession.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using scripttest::Runtime;

// The given scripts come first, then a fixed set of objects that the tests rely on: A starts at x
// 10, D is the parent of A, B and T, and E stands beside D. T's UID is 5:1:2, the cell whose text
// the edit tests read back. Opening D launches Init, which leaves "init D" in the log.
std::string Project(const std::string& scripts) {
  return "Project P {\n" + scripts +
         "\nDialog D { Script Init() { Log(\"init D\"); } Event I { Launch( Init ); EventID(1,17,0); } }\n"
         "Dialog E { }\n"
         "Box A { Position( 10, 10, 0 ); Groesse( 20, 20, 0 ); Tabstop( true ); }\n"
         "Box B { Position( 10, 50, 0 ); Groesse( 20, 20, 0 ); Tabstop( true ); }\n"
         "Text T { Position( 10, 90, 0 ); UID( 5:1:2 ); }\n"
         "Hierarchie { D :A :B :T E }\n}\n";
}

// Table 5, column 1: row 0 int -3, row 1 text "Hallo", row 2 text "abc", row 3 float 2.5.
void FillCells(Runtime& rt) {
  // Four rows give one cell of each type the comparisons need. Row 2 is also the cell behind Text
  // T, so an edit test that wants another starting text overwrites it after this call.
  rt.MakeColumn(5, 1, 4);
  VGK::SetVariantInt(rt.Cell(5, 1, 0), -3);
  VGK::SetVariantString(rt.Cell(5, 1, 1), "Hallo");
  VGK::SetVariantString(rt.Cell(5, 1, 2), "abc");
  VGK::SetVariantFloat(rt.Cell(5, 1, 3), 2.5f);
}

// Each Wait(0) ends a pass, so the three states can be checked one by one: Start runs to the first
// wait, and each Frame to the next stop. After the last pass only D is open, so ChangeDialog has
// also closed E.
TEST(ScriptDialogs, OpenCloseAndChange) {
  Runtime rt(Project("Script S() { OpenDialog( D ); OpenModal( E ); Log(\"offen\"); Wait(0); CloseDialog( D ); "
                     "Wait(0); ChangeDialog( D ); }"));
  ASSERT_TRUE(rt.Loaded);
  rt.Start("S");
  EXPECT_EQ(rt.Project.OpenDialogs, (std::list<std::string>{"D", "E"}));
  EXPECT_EQ(rt.Count("init D\n"), 1);  // the dialog's own script ran at once
  rt.Frame();
  EXPECT_EQ(rt.Project.OpenDialogs, (std::list<std::string>{"E"}));
  rt.Frame();
  EXPECT_EQ(rt.Project.OpenDialogs, (std::list<std::string>{"D"}));
}

// The command takes effect before its closing bracket is looked for: D is open although the
// statement is malformed, and only what follows is lost.
TEST(ScriptDialogs, MissingBracketStillOpensThenEndsTheScript) {
  Runtime rt(Project("Script S() { OpenDialog( D ; Log(\"danach\"); }"));
  rt.Start("S");
  EXPECT_EQ(rt.Project.OpenDialogs, (std::list<std::string>{"D"}));
  EXPECT_EQ(rt.Count("danach\n"), 0);
}

// S loops for good, so the first Frame returning true shows that a running process alone does not
// end the front end. Exit already runs inside Start, but its effect is seen in the result of the
// next Frame.
TEST(ScriptExit, ExitEndsTheFrontEndEvenInTheFirstStepAndWithOthersRunning) {
  Runtime rt(Project("Script S() { l: Wait(0); goto l; }\nScript X() { Exit(); }"));
  rt.Start("S");
  EXPECT_TRUE(rt.Frame());
  rt.Start("X");
  EXPECT_FALSE(rt.Frame());
}

// Outside any loop, break has the same effect as EndProcess: the rest of the script is dropped and
// the process goes, while Frame still returns true, unlike after Exit.
TEST(ScriptExit, EndProcessAndBreakEndTheProcess) {
  for (const char* word : {"EndProcess", "break"}) {
    Runtime rt(Project(std::string("Script S() { ") + word + "; Log(\"nie\"); }"));
    rt.Start("S");
    EXPECT_EQ(rt.Count("nie\n"), 0) << word;
    EXPECT_TRUE(rt.Frame());
    EXPECT_EQ(rt.Running(), 0u);
  }
}

// The wait is for the signal to be cleared, not for it to be set. S sets 7 itself and so blocks
// itself until Frei clears it.
TEST(ScriptSignals, SignalWaitHoldsWhileTheSignalIsSet) {
  Runtime rt(Project("Script S() { SignalSet( 7, true ); SignalWait( 7 ); Log(\"los\"); }\n"
                     "Script Frei() { SignalSet( 7, false ); }"));
  rt.Start("S");
  // A set signal is a key in Signals, and clearing it removes the key. The checks therefore count
  // entries instead of reading a value.
  EXPECT_EQ(rt.Processor.Signals.count(7), 1u);
  rt.Frame();
  rt.Frame();
  EXPECT_EQ(rt.Count("los\n"), 0);
  rt.Start("Frei");
  EXPECT_EQ(rt.Processor.Signals.count(7), 0u);
  // Frei has cleared the signal within its own Start; S gets its turn to notice that in this
  // frame.
  rt.Frame();
  EXPECT_EQ(rt.Count("los\n"), 1);
}

// A missing signal number does not fall back to some default signal: the process ends and the
// statement behind the wait is not reached.
TEST(ScriptSignals, EmptySignalWaitEndsTheProcess) {
  Runtime rt(Project("Script S() { SignalWait( ); Log(\"nie\"); }"));
  rt.Start("S");
  rt.Frame();
  rt.Frame();
  EXPECT_EQ(rt.Count("nie\n"), 0);
  EXPECT_EQ(rt.Running(), 0u);
}

// A negative time is not treated as zero. With Wait(0) the next frame would log "nie"; here the
// process is gone after that frame.
TEST(ScriptWaitOperand, MinusBeforeTheNumberEndsTheProcess) {
  Runtime rt(Project("Script S() { Wait( -0.5 ); Log(\"nie\"); }"));
  rt.Start("S");
  rt.Frame();
  EXPECT_EQ(rt.Running(), 0u);
  EXPECT_EQ(rt.Count("nie\n"), 0);
}

// The cell is the left side of the comparison: 5:1:0 holds -3, so Kleiner with -2 asks whether -3
// < -2 and jumps, while Kleiner and Groesser with -3 itself do not. For "abc" against "ABD" the
// case must be ignored, since by character codes 'a' (97) would sort behind 'A' (65). An absent
// value counts as 0, and -3 is not 0.
TEST(ScriptConditionals, CompareTable) {
  struct Case {
    const char* Statement;
    bool Jumps;
  } cases[] = {
      {"SpringeWennGleich( ja, 5:1:0, -3 )", true},
      {"SpringeWennGleich( ja, 5:1:0, 3 )", false},
      {"SpringeWennUngleich( ja, 5:1:0, 3 )", true},
      {"SpringeWennKleiner( ja, 5:1:0, -2 )", true},
      {"SpringeWennKleiner( ja, 5:1:0, -3 )", false},
      {"SpringeWennGroesser( ja, 5:1:0, -4 )", true},
      {"SpringeWennGroesser( ja, 5:1:0, -3 )", false},
      {"SpringeWennGleich( ja, 5:1:1, \"HALLO\" )", true},   // text without regard to case
      {"SpringeWennKleiner( ja, 5:1:2, \"ABD\" )", true},
      {"SpringeWennGleich( ja, 5:1:0, 5:1:0 )", true},       // compare with a cell
      {"SpringeWennGleich( ja, 5:1:3, 2.5 )", true},
      {"SpringeWennGleich( ja, 5:1:0, \"-3\" )", true},      // int cell: the text read as an int
      {"SpringeWennGleich( ja, 5:1:0, )", false},            // no value: the int 0
  };
  for (const auto& c : cases) {
    // A new Runtime for each case starts with an empty log, so the counts below belong to this
    // statement alone.
    Runtime rt(Project(std::string("Script S() { ") + c.Statement + "; Log(\"nein\"); ja: Log(\"ende\"); }"));
    FillCells(rt);
    rt.Start("S");
    EXPECT_EQ(rt.Count("ende\n"), 1) << c.Statement;
    // "ende" is reached with or without the jump, which shows that the script survived the
    // comparison. "nein" lies between the statement and the label, so it alone tells whether the
    // jump was taken.
    EXPECT_EQ(rt.Count("nein\n"), c.Jumps ? 0 : 1) << c.Statement;
  }
}

// Label and script names are resolved even when the condition is false: the cell holds -3 and is
// compared with 1, yet "weg" and "Fehlt" still raise their errors.
TEST(ScriptConditionals, FailuresEndTheProcessWithTheirTexts) {
  struct Case {
    const char* Statement;
    const char* Message;
  } cases[] = {
      {"SpringeWennGleich( weg, 5:1:0, 1 )", "Unbekanntes Label \"weg\""},
      {"SpringeWennGleich( ja, 9:1:0, 1 )", ": tk_springe_wenn...: Zu testende Zelle not found uid="},
      {"SpringeWennGleich( ja, 5:1:0, 9:9:9 )", ": tk_springe_wenn...: Vergleichswert/Zelle not found uid="},
      {"ScriptWennGleich( U, 9:1:0, 1 )", ": tk_scriptwenn...: Zu testende Zelle not found uid="},
      {"ScriptWennGleich( U, 5:1:0, 9:9:9 )", ": tk_scriptwenn...: Vergleichswert-Zelle not found uid="},
      {"ScriptWennGleich( Fehlt, 5:1:0, 1 )", "Bekanntes Objekt"},
  };
  for (const auto& c : cases) {
    Runtime rt(Project(std::string("Script S() { ") + c.Statement +
                       "; Log(\"weiter\"); ja: Log(\"ende\"); }\nScript U() { Log(\"U\"); }"));
    FillCells(rt);
    rt.Start("S");
    EXPECT_TRUE(rt.Logged(c.Message)) << c.Statement;
    // "ende" stands behind both the statement and the label, so its absence proves that the
    // process ended and did not just treat the condition as false.
    EXPECT_EQ(rt.Count("ende\n"), 0) << c.Statement;
  }
}

// Both statements compare -3 with -3, so Gleich calls Hallo and Ungleich does not, which makes
// exactly one call. Hallo belongs to Box A but is found by its bare name, and the script goes on
// behind the call.
TEST(ScriptConditionals, ScriptWennCallsTheScriptWithItsOwnerAndReturns) {
  Runtime rt("Project P { Script S() { ScriptWennGleich( Hallo, 5:1:0, -3 ); ScriptWennUngleich( Hallo, 5:1:0, -3 ); "
             "Log(\"nach\"); }\nBox A { Script Hallo() { Log(\"hallo von \"); } }\nHierarchie { A }\n}\n");
  FillCells(rt);
  rt.Start("S");
  EXPECT_EQ(rt.Count("hallo von \n"), 1);
  EXPECT_EQ(rt.Count("nach\n"), 1);
}

// A declared variable without a value is empty, while an unknown name stands for its own text and
// so is not. With v = B the query yields the parent D and jumps; Nichts names no object, so its
// parent is empty.
TEST(ScriptConditionals, JumpIfNotEmptyTable) {
  struct Case {
    const char* Setup;
    const char* Operand;
    bool Jumps;
  } cases[] = {
      {"v = voll;", "v", true},
      {"", "v", false},
      {"", "KeineVariable", true},  // the name's own text
      {"v = B;", "GetParent( v )", true},
      {"v = Nichts;", "GetParent( v )", false},
  };
  for (const auto& c : cases) {
    Runtime rt(Project(std::string("Script S() { Identifier v; ") + c.Setup + " SpringeWennUngleichNull( ja, " +
                       c.Operand + " ); Log(\"nein\"); ja: Log(\"ende\"); }"));
    rt.Start("S");
    EXPECT_EQ(rt.Count("ende\n"), 1) << c.Operand;
    EXPECT_EQ(rt.Count("nein\n"), c.Jumps ? 0 : 1) << c.Operand << c.Setup;
  }
}

// The second operand picks the port, and without it port 0 is meant. All three statements have run
// before the checks.
TEST(ScriptFocus, SetzeFokusMovesThePortsFocusThroughAVariable) {
  Runtime rt(Project("Script S() { Identifier z; z = B; SetzeFokus( z, 2 ); SetzeFokus( A ); SetzeFokus( Nix ); }"));
  rt.Processor.OpenDialog("D", 0);
  rt.Processor.FilterPorts = 1;  // every port keeps its own focus
  rt.Start("S");
  EXPECT_EQ(rt.Processor.Ports[2].Focus, "B");
  // Nix was the last target for port 0 and names no object. The attempt is logged, but the port
  // keeps A.
  EXPECT_EQ(rt.Processor.Ports[0].Focus, "A");
  EXPECT_TRUE(rt.Logged("setfocus vom script, "));
  EXPECT_TRUE(rt.Logged(" nach Nix\n"));
}

// Storing D also gives its child A a backup. The Wait(0) between the change and the recall lets
// the test see A at 99 before it returns to 10, and Release_Backup then leaves A without a backup.
TEST(ScriptBackups, StoreChangeRecallRestoresTheSubtree) {
  Runtime rt(Project("Script S() { Store_Backup( D ); A.Position( 99, 99, 0 ); Wait(0); Recall_Backup( D ); "
                     "Release_Backup( D ); }"));
  auto* a = dynamic_cast<VGK::CQ_Element*>(rt.Project.FindObject("A"));
  ASSERT_NE(a, nullptr);
  rt.Start("S");
  EXPECT_EQ(a->GetPosition().X, 99.0f);
  EXPECT_NE(a->GetBackup(), nullptr);
  rt.Frame();
  EXPECT_EQ(a->GetPosition().X, 10.0f);
  EXPECT_EQ(a->GetBackup(), nullptr);
}

// SetCaller makes the word caller stand for B in the statements behind it, so the Position call
// moves B, though S belongs to no box.
TEST(ScriptSwitches, ControllerInputFilterPortsAndCaller) {
  Runtime rt(Project("Script S() { ControllerInputEnable( false ); FilterPorts( true ); SetCaller( B ); "
                     "caller.Position( 3, 4, 0 ); }"));
  rt.Processor.OpenDialog("D", 0);
  rt.Start("S");
  EXPECT_EQ(bFrontEndInputEnable, 0);
  EXPECT_EQ(rt.Processor.FilterPorts, 1);
  // The processor's switch has to reach the menu input as well, which keeps its own copy of the
  // setting.
  EXPECT_EQ(MenuPortFilter(), 1);
  // The flag is logged as a raw character with the value 0, not as the digit. The expected text is
  // put together as a std::string because a plain C string would end at that character.
  EXPECT_TRUE(rt.Logged(std::string("bFrontEndInputEnable ist jetzt '") + '\0' + "'\n"));
  auto* b = dynamic_cast<VGK::CQ_Element*>(rt.Project.FindObject("B"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetPosition().Y, 4.0f);
  // The input switch and the menu's port filter lie outside the Runtime and would carry over into
  // later tests, so both are set back here.
  bFrontEndInputEnable = 1;
  rt.Processor.SetFilterPorts(0);
}

// Only the quoted form is accepted. The bare word in the second call ends the script, so "nie" is
// not logged.
TEST(ScriptEngine, ExecEngineIsBracketedByItsLogLines) {
  Runtime rt(Project("Script S() { ExecEngine( \"LoadEngine\" ); ExecEngine( LoadEngine ); Log(\"nie\"); }"));
  rt.Start("S");
  EXPECT_TRUE(rt.Logged("ExecEngine( \"LoadEngine\" ); START...\n"));
  EXPECT_TRUE(rt.Logged("ExecEngine( \"LoadEngine\" ); FERTIG!\n"));
  EXPECT_EQ(rt.Count("nie\n"), 0);  // the second form is no string
  // The word started a race load on its thread: it ends (failing, no
  // scenario) and is unloaded before the test leaves.
  UnloadRaceSession();
}

// The cursor starts behind the old text. From "x" the steps give "xab", then the cursor moves
// before the b, "Hallo" from cell 5:1:1 makes "xaHallob", and the backspace at the end removes the
// b. Edit_Okay keeps "xaHallo" and switches the control off.
TEST(ScriptEdit, InitInsertOkayWriteTheTextCell) {
  Runtime rt(Project("Script S() { Edit_Init( T, 12 ); Edit_Insert( \"ab\" ); Cursor_Previous(); Edit_Insert( 5:1:1 ); "
                     "Cursor_End(); Cursor_Backspace(); Edit_Okay(); Log(\"fertig\"); }"));
  FillCells(rt);
  VGK::SetVariantString(rt.Cell(5, 1, 2), "x");
  rt.Start("S");
  EXPECT_EQ(rt.Count("fertig\n"), 1);
  EXPECT_STREQ(VGK::VariantToText(rt.Cell(5, 1, 2)), "xaHallo");
  EXPECT_FALSE(rt.Processor.EditControl.IsActive());
}

// With nothing behind Edit_Init the control is inactive once Start returns. In the next test,
// statements and a wait follow the init, and there it stays active.
TEST(ScriptEdit, InitAsTheLastStatementEndsTheProcessWithoutEditing) {
  Runtime rt(Project("Script S() { Edit_Init( T ); }"));
  FillCells(rt);
  rt.Start("S");
  EXPECT_FALSE(rt.Processor.EditControl.IsActive());
}

// The filter applies to what is inserted, not to what is already there: of "a1b2" only "12" gets
// through, behind the unfiltered "abc".
TEST(ScriptEdit, FilterKeepsOnlyItsCharactersAndCancelRestores) {
  Runtime rt(Project("Script S() { EditFilter_Init( T, 8, \"0123456789\" ); Edit_Insert( \"a1b2\" ); Log(\"x\"); "
                     "Wait(0); Edit_Cancel(); Log(\"y\"); }"));
  FillCells(rt);
  rt.Start("S");
  EXPECT_TRUE(rt.Processor.EditControl.IsActive());
  EXPECT_STREQ(VGK::VariantToText(rt.Cell(5, 1, 2)), "abc12");  // the typed text, the cursor kept apart
  EXPECT_EQ(rt.Processor.EditControl.GetText(), "abc12|");
  // The cell already carries the typed text while editing goes on, so Edit_Cancel has to write the
  // old "abc" back.
  rt.Frame();
  EXPECT_STREQ(VGK::VariantToText(rt.Cell(5, 1, 2)), "abc");
}

TEST(ScriptMisc, AhneDumpVarsAndScreenShot) {
  static int shots = 0;
  // The lambda captures nothing and can count only because shots is static. The hook is removed
  // again right after the script has run.
  VGK::SetScreenshotHookForTest([] { ++shots; });
  Runtime rt(Project("Script S() { global Identifier g; g = wert; Ahne(); DumpVars(); ScreenShot( \"x\" ); "
                     "Log(\"weiter\"); }"));
  rt.Start("S");
  VGK::SetScreenshotHookForTest(nullptr);
  EXPECT_EQ(rt.Count("weiter\n"), 1);
  EXPECT_TRUE(rt.Logged("Globale Variablen:\n  Identifier g = wert"));
  EXPECT_TRUE(rt.Logged("Lokale Variablen:\n"));
  EXPECT_TRUE(rt.Logged("BAUSTELLE: Speichern von Screenshot \"x\"\n"));
  EXPECT_EQ(shots, 1);
  // Ahne picks one of several sayings, so any of these fragments will do.
  EXPECT_TRUE(rt.Logged("Sack Reis") || rt.Logged("Morgenstund") || rt.Logged("lange Reise"));
}

// U runs up to its own Wait inside the CreateProcess call, so its log line and its move are there
// when Start returns. Its caller is A, the owner of the creating script. An unknown script is only
// logged here and the creator goes on, whereas ScriptWennGleich with an unknown script ends the
// process.
TEST(ScriptProcesses, CreateProcessStartsAProcessWithTheOwnerAsCaller) {
  Runtime rt("Project P { Box A { Script S() { CreateProcess( U ); CreateProcess( Fehlt ); Log(\"weiter\"); } }\n"
             "Script U() { caller.Position( 5, 6, 0 ); Log(\"U\"); Wait(1); }\nHierarchie { A }\n}\n");
  rt.Start("S");
  EXPECT_EQ(rt.Count("U\n"), 1);
  auto* a = dynamic_cast<VGK::CQ_Element*>(rt.Project.FindObject("A"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetPosition().Y, 6.0f);
  EXPECT_TRUE(rt.Logged("Script 'Fehlt' wurde nicht gefunden!\n"));
  EXPECT_EQ(rt.Count("weiter\n"), 1);
}

// An unknown data set command is reported, but the script picks up again at the next statement,
// unlike an unknown object name, which ends the process.
TEST(ScriptDataSet, DataSetStatementsGoOnAfterAFailedCommand) {
  Runtime rt(Project("Script S() { NDDataSet.GibtEsNicht( 1 ); Log(\"weiter\"); }"));
  rt.Start("S");
  EXPECT_TRUE(rt.Logged(": Fehler bei Lib-Bearbeitung!\n"));
  EXPECT_EQ(rt.Count("weiter\n"), 1);
}

// A property without an object in front applies to the box that owns the script, here replacing
// the position from its declaration.
TEST(ScriptOwnerStatements, APropertyStatementChangesTheOwner) {
  Runtime rt("Project P { Box A { Position( 1, 1, 0 ); Script S() { Position( 7, 8, 0 ); Log(\"weiter\"); } }\n"
             "Hierarchie { A }\n}\n");
  rt.Start("S");
  auto* a = dynamic_cast<VGK::CQ_Element*>(rt.Project.FindObject("A"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetPosition().X, 7.0f);
  EXPECT_EQ(rt.Count("weiter\n"), 1);
}

}  // namespace

namespace {

// Gleich assigns: the cell changes from -3 to 7. The missing error line shows that the success
// path was taken, since the script would go on after a failure too.
TEST(ScriptDataSet, ACompleteCommandChangesTheCellAndTheScriptGoesOnBehindIt) {
  Runtime rt(Project("Script S() { NDDataSet.Gleich( 5:1:0, 7 ); Log(\"weiter\"); }"));
  FillCells(rt);
  rt.Start("S");
  EXPECT_EQ(VGK::VariantToInt(rt.Cell(5, 1, 0)), 7);
  EXPECT_EQ(rt.Count("weiter\n"), 1);
  EXPECT_FALSE(rt.Logged("Fehler bei Lib-Bearbeitung"));
}

// After global everything up to the word Identifier is passed over without being run, so the first
// Log has no effect. The variable found there still ends up in the global scope.
TEST(ScriptDeclarations, GlobalWithoutIdentifierTakesTheNextOneAndSkipsWhatLiesBetween) {
  Runtime rt(Project("Script S() { global Log(\"uebersprungen\"); Identifier weit; Log(\"danach\"); }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("uebersprungen\n"), 0);
  EXPECT_EQ(rt.Count("danach\n"), 1);
  EXPECT_NE(rt.Processor.GlobalScope.Find("weit"), nullptr);
}

// A copied scope must share no objects with its source: the pointers differ while the values
// match, and popping the copy leaves the stack of the original at one entry.
TEST(ScriptScopeObject, CopiesCloneVariablesAndValues) {
  VGK::CScope a;
  a.Variables.emplace("v", new VGK::CQ_Identifier("", "eins"));
  a.push(new VGK::CQ_Identifier("", "oben"));
  a.push(nullptr);  // ignored
  VGK::CScope b(a);
  ASSERT_NE(b.Find("v"), a.Find("v"));
  EXPECT_EQ(dynamic_cast<VGK::CQ_Identifier*>(b.Find("v"))->Value, "eins");
  ASSERT_EQ(b.AutoStack.size(), 1u);
  EXPECT_EQ(dynamic_cast<VGK::CQ_Identifier*>(b.top())->Value, "oben");
  b.pop();
  b.pop();  // nothing left: no effect
  EXPECT_EQ(b.top(), nullptr);
  EXPECT_EQ(a.AutoStack.size(), 1u);
}

TEST(ScriptProcessObject, CloneKeepsTheStateUnderANewName) {
  Runtime rt(Project("Script S() { Identifier v; v = x; Wait(2); Log(\"b\"); }"));
  rt.Start("S");
  auto* p = dynamic_cast<VGK::CQ_Process*>(rt.Processor.RunningProcesses.front());
  ASSERT_NE(p, nullptr);
  // The test owns the clone, which the processor does not run. Declared after rt, it is destroyed
  // before the Runtime it works with.
  std::unique_ptr<VGK::CQ_Process> copy(p->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetName(), p->GetName());
  EXPECT_EQ(copy->GetName().rfind("P", 0), 0u);
  // Script waits are in seconds, the timer is in milliseconds: Wait(2) gives 2000.
  EXPECT_EQ(copy->WaitTimer, 2000.0f);
  // The caller is shared with the original, while the scopes below hold variables of their own.
  EXPECT_EQ(copy->Caller, p->Caller);
  ASSERT_EQ(copy->Scopes.size(), 1u);
  EXPECT_NE(copy->Scopes.front().Find("v"), p->Scopes.front().Find("v"));
  // Clearing the timer and updating the copy by hand lets it continue behind the Wait. The
  // original is still waiting, so the single "b" comes from the copy, which then reaches the end
  // of its script.
  copy->WaitTimer = 0;
  copy->Update(0);
  EXPECT_EQ(rt.Count("b\n"), 1);
  EXPECT_TRUE(copy->IsEnded());
}

}  // namespace
