// Scripts run frame by frame: waits count down with the frame time, a
// backward jump ends the frame's work, calls return behind the call, scopes
// keep locals apart, and a script error ends only its own process.
#include "MOSKCommon/Vgk/script/ScriptTestSupport.h"

#include "MOSKCommon/Vgk/VGK_KeywordMap.h"
#include "MOSKCommon/Vgk/VGK_ScriptInterpreter.h"

#include <gtest/gtest.h>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace script_flow_test {

namespace {

using scripttest::Runtime;

// A and B are children of D in this order, which the hierarchy queries below depend on. D has no
// event here, so opening it would log nothing of its own.
std::string Project(const std::string& scripts) {
  return "Project P {\n" + scripts + "\nDialog D { }\nBox A { }\nBox B { }\nHierarchie { D :A :B }\n}\n";
}

// The timer falls from 250 to 150, 50 and -50 in three frames. The frame that uses it up does not
// yet run the next statement, so "b" comes in the fourth.
TEST(ScriptWait, TimerOf250With100msFramesRunsTheNextStatementInTheFourthFrame) {
  Runtime rt(Project("Script S() { Log(\"a\"); Wait(0.25); Log(\"b\"); }"));
  ASSERT_TRUE(rt.Loaded);
  rt.Start("S");
  EXPECT_EQ(rt.Count("a\n"), 1);
  for (int frame = 1; frame <= 3; ++frame) {
    EXPECT_TRUE(rt.Frame(100));
    EXPECT_EQ(rt.Count("b\n"), 0) << "frame " << frame;
  }
  EXPECT_TRUE(rt.Frame(100));
  EXPECT_EQ(rt.Count("b\n"), 1);
  rt.Frame(100);
  EXPECT_EQ(rt.Running(), 0u);
}

// A zero wait has no timer to run down, so it costs just the rest of the current pass and the next
// frame already continues.
TEST(ScriptWait, ZeroSecondsEndsThePassAndTheNextFrameGoesOn) {
  Runtime rt(Project("Script S() { Log(\"a\"); Wait(0); Log(\"b\"); }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("b\n"), 0);
  rt.Frame();
  EXPECT_EQ(rt.Count("b\n"), 1);
}

// A negative time is an error, not a zero wait: two frames later "b" is still missing and the
// process is gone.
TEST(ScriptWait, NegativeWaitEndsTheProcess) {
  Runtime rt(Project("Script S() { Wait(-1); Log(\"b\"); }"));
  rt.Start("S");
  rt.Frame();
  rt.Frame();
  EXPECT_EQ(rt.Count("b\n"), 0);
  EXPECT_EQ(rt.Running(), 0u);
}

// The loop has no Wait and still does not hang, because the jump back gives up the rest of the
// frame. Start itself makes the first round, so each Frame adds one more.
TEST(ScriptJumps, BackwardLoopRunsItsBodyOncePerFrame) {
  Runtime rt(Project("Script S() { oben: Log(\"x\"); goto oben; }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("x\n"), 1);
  rt.Frame();
  EXPECT_EQ(rt.Count("x\n"), 2);
  rt.Frame();
  EXPECT_EQ(rt.Count("x\n"), 3);
}

// Both checks come before any Frame, so the jump must have gone on within the same pass. The label
// occurs twice, and a jump to the second one would skip "eins".
TEST(ScriptJumps, ForwardJumpContinuesInTheSameFrameAndGoesToTheFirstLabel) {
  Runtime rt(Project("Script S() { goto l; Log(\"nie\"); l: Log(\"eins\"); Wait(0); l: Log(\"zwei\"); }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("eins\n"), 1);
  EXPECT_EQ(rt.Count("nie\n"), 0);
}

TEST(ScriptJumps, UnknownLabelIsAScriptErrorThatEndsTheProcess) {
  Runtime rt(Project("Script S() { goto weg; Log(\"x\"); }"));
  rt.Start("S");
  EXPECT_TRUE(rt.Logged("Unbekanntes Label \"weg\""));
  EXPECT_EQ(rt.Count("x\n"), 0);
  rt.Frame();
  EXPECT_EQ(rt.Running(), 0u);
}

// U declares a v of its own, which is empty even though the caller's v holds hallo. After the
// return the caller finds its own value again and jumps over "leer".
TEST(ScriptCalls, CalledScriptReturnsBehindTheCallWithItsOwnScope) {
  Runtime rt(Project(
      "Script S() { Identifier v; v = hallo; U; Log(\"zurueck\"); SpringeWennUngleichNull( ok, v ); Log(\"leer\"); ok: "
      "Log(\"ende\"); Wait(0); }\n"
      "Script U() { Identifier v; SpringeWennUngleichNull( voll, v ); Log(\"fremd leer\"); return; voll: Log(\"sieht "
      "fremd\"); }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("fremd leer\n"), 1);  // the caller's local is not visible
  EXPECT_EQ(rt.Count("zurueck\n"), 1);
  EXPECT_EQ(rt.Count("ende\n"), 1);
  // The text "leer" with its line end is also found inside "fremd leer", so those hits are taken
  // off before the check.
  EXPECT_EQ(rt.Count("leer\n") - rt.Count("fremd leer\n"), 0);
}

// A variable used as a statement is replaced by its value: v holds U, so U is called and returns
// like a direct call.
TEST(ScriptCalls, AVariableHoldingAScriptNameCallsThatScript) {
  Runtime rt(Project("Script S() { Identifier v; v = U; v; Log(\"nach\"); }\nScript U() { Log(\"in U\"); }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("in U\n"), 1);
  EXPECT_EQ(rt.Count("nach\n"), 1);
}

// The object in front of the dot selects whose script runs. The call needs no brackets and returns
// to the next statement.
TEST(ScriptCalls, OwnerDotScriptCallsTheOwnersScript) {
  Runtime rt("Project P { Script S() { A.Hallo; Log(\"nach\"); }\nBox A { Script Hallo() { Log(\"hallo\"); } }\n"
             "Hierarchie { A }\n}\n");
  ASSERT_TRUE(rt.Loaded);
  rt.Start("S");
  EXPECT_EQ(rt.Count("hallo\n"), 1);
  EXPECT_EQ(rt.Count("nach\n"), 1);
}

// R logs before it calls itself, so the count of "r" is the number of calls that went through. The
// refused call ends the whole process, not just the innermost R: S does not get back to log "nie".
TEST(ScriptCalls, The52ndNestedCallEndsTheProcessSilently) {
  Runtime rt(Project("Script S() { Identifier n; R; Log(\"nie\"); }\n"
                     "Script R() { global Identifier tiefe; Log(\"r\"); R; }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("r\n"), 51);  // S calls R once, R itself 50 times
  EXPECT_EQ(rt.Count("nie\n"), 0);
  rt.Frame();
  EXPECT_EQ(rt.Running(), 0u);
}

// The value set by S outlives its process and is seen by T, which declares g again itself.
// Declaring it twice is reported but does not reset it. The two blanks in the message belong to
// the expected text.
TEST(ScriptScopes, GlobalsAreSharedAndRedeclaringKeepsTheValue) {
  Runtime rt(Project("Script S() { global Identifier g; g = eins; global Identifier g; }\n"
                     "Script T() { global Identifier g; SpringeWennUngleichNull( ja, g ); Log(\"leer\"); ja: "
                     "Log(\"voll\"); Wait(0); }"));
  rt.Start("S");
  EXPECT_TRUE(rt.Logged("Die globale  Variable g gibt's schon\n"));
  rt.Start("T");
  EXPECT_EQ(rt.Count("voll\n"), 1);
  auto* g = dynamic_cast<VGK::CQ_Identifier*>(rt.Processor.GlobalScope.Find("g"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Value, "eins");
}

// In both versions of U the closing brace follows the name directly. The global declaration takes
// the calling script down with it, while the local one returns to S.
TEST(ScriptScopes, GlobalDeclarationWithoutSemicolonEndsTheProcessEvenInACalledScript) {
  Runtime rt(Project("Script S() { U; Log(\"nach\"); }\nScript U() { global Identifier g }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("nach\n"), 0);
  Runtime rt2(Project("Script S() { U; Log(\"nach\"); }\nScript U() { Identifier g }"));
  rt2.Start("S");
  EXPECT_EQ(rt2.Count("nach\n"), 1);  // a local one ends only the called script
}

// In the nested query the sibling of A is B and the parent of B is D. A name that is no variable
// stands for itself, as A does, while w is replaced by its value B. A query on an unknown object
// gives an empty value and no error.
TEST(ScriptExpressions, AssignmentOfHierarchyQueries) {
  struct Case {
    const char* Expr;
    const char* Expected;
  } cases[] = {
      {"GetParent( A )", "D"},       {"GetFirstChild( D )", "A"},   {"GetNextSibling( A )", "B"},
      {"GetParent( Nichts )", ""},   {"GetParent( GetNextSibling( A ) )", "D"}, {"A", "A"},
      {"w", "B"},
  };
  for (const auto& c : cases) {
    // The Wait(0) at the end keeps the process alive after Start, so that its scope can still be
    // inspected.
    Runtime rt(Project(std::string("Script S() { Identifier v; Identifier w; w = B; v = ") + c.Expr +
                       "; Log(\"fertig\"); Wait(0); }"));
    rt.Start("S");
    ASSERT_EQ(rt.Count("fertig\n"), 1) << c.Expr;
    ASSERT_EQ(rt.Processor.RunningProcesses.size(), 1u);
    auto* p = dynamic_cast<VGK::CQ_Process*>(rt.Processor.RunningProcesses.front());
    ASSERT_NE(p, nullptr);
    auto* v = dynamic_cast<VGK::CQ_Identifier*>(p->Scopes.front().Find("v"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Value, c.Expected) << c.Expr;
    // Results of an expression pass through this stack, and the assignment must take its value off
    // again, or nested queries would leave entries behind.
    EXPECT_TRUE(p->Scopes.front().AutoStack.empty()) << c.Expr;
  }
}

// Only names and complete queries can be assigned to an Identifier; text and numbers cannot.
TEST(ScriptExpressions, MalformedExpressionsEndTheProcess) {
  // ("GetParent( A" without its ")" leaves the inner value on the stack, and
  // the assignment takes that.)
  const char* exprs[] = {"GetParent A", "\"text\"", "GetParent", "5"};
  for (const char* e : exprs) {
    Runtime rt(Project(std::string("Script S() { Identifier v; v = ") + e + "; Log(\"weiter\"); }"));
    rt.Start("S");
    EXPECT_EQ(rt.Count("weiter\n"), 0) << e;
    rt.Frame();
    EXPECT_EQ(rt.Running(), 0u) << e;
  }
}

// T logs once in Start and once in each of the two frames, which makes three. It keeps its pace
// although S failed in between, and it is the one process left.
TEST(ScriptErrors, UnknownObjectEndsOnlyItsOwnProcess) {
  Runtime rt(Project("Script S() { Unbekannt; Log(\"nie\"); }\nScript T() { l: Log(\"t\"); goto l; }"));
  rt.Start("T");
  rt.Start("S");
  EXPECT_TRUE(rt.Logged("Bekanntes Objekt"));
  EXPECT_EQ(rt.Count("nie\n"), 0);
  EXPECT_TRUE(rt.Frame());
  EXPECT_TRUE(rt.Frame());
  EXPECT_EQ(rt.Count("t\n"), 3);
  EXPECT_EQ(rt.Running(), 1u);
}

TEST(ScriptErrors, StatementsThatCannotStartAStatementEndTheProcess) {
  const char* bodies[] = {"5;", "\"x\";", "1.5;", "Identifier 5;", "Identifier ;", "global x;", "NDDataSet;",
                          "NDDataSet.", "A:"};
  for (const char* body : bodies) {
    Runtime rt(Project(std::string("Script S() { ") + body + " Log(\"weiter\"); }"));
    rt.Start("S");
    rt.Frame();
    EXPECT_EQ(rt.Running(), 0u) << body;
  }
}

// The second Start is needed to see that the inner definition did not replace S: if it had, "neu"
// would be logged now.
TEST(ScriptErrors, AScriptThatRedefinesAScriptIsRefused) {
  Runtime rt(Project("Script S() { Script S() { Log(\"neu\"); } Log(\"weiter\"); }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("weiter\n"), 0);
  rt.Start("S");
  EXPECT_EQ(rt.Count("neu\n"), 0);
}

// Each S starts the next one before reaching its Wait, so the starts nest inside each other. The
// limit stops the chain after kMaxStartNesting log lines, and the front end keeps running.
TEST(ScriptStart, AScriptThatStartsItselfBeforeItsFirstWaitIsBounded) {
  Runtime rt(Project("Script S() { Log(\"s\"); CreateProcess( S ); Wait(1); }"));
  rt.Start("S");
  EXPECT_EQ(rt.Count("s\n"), VGK::CQ_Process::kMaxStartNesting);
  EXPECT_TRUE(rt.Logged("Zu viele verschachtelte Prozesse"));
  EXPECT_TRUE(rt.Frame());
}

// Opening D launches Init, and Init opens D again, so the chain runs through the dialog's event
// and not through CreateProcess. The same nesting limit has to catch it.
TEST(ScriptStart, ADialogWhoseOpeningScriptReopensItIsBounded) {
  Runtime rt("Project P { Dialog D { Script Init() { ChangeDialog( D ); } Event I { Launch( Init ); "
             "EventID(1,17,0); } }\nHierarchie { D }\n}\n");
  ASSERT_TRUE(rt.Loaded);
  rt.Processor.OpenDialog("D", 0);
  EXPECT_TRUE(rt.Logged("Zu viele verschachtelte Prozesse"));
  EXPECT_TRUE(rt.Frame());
}

TEST(ScriptTrace, TraceWritesEachStatementWithTheProcessName) {
  Runtime rt(Project("Script S() { Trace( true ); goto l; l: Log(\"x\"); }"));
  rt.Start("S");
  // As with the input switch, the value is logged as a raw character, here with the code 1.
  EXPECT_TRUE(rt.Logged("Trace ist jetzt '\x01'\n"));
  EXPECT_TRUE(rt.Logged(") S:"));
  // The statement is written as it stands in the source, with its semicolon.
  EXPECT_TRUE(rt.Logged(" goto l;\n"));
  EXPECT_TRUE(rt.Logged(" Log(\"x\");\n"));
}

}  // namespace

namespace {

TEST(ScriptWords, EveryCommandWordDispatchesToItsOwnCommand) {
  // The result is dropped: the call is made for its effect on the word tables, ahead of the
  // lookups below.
  VGK::CQ_Process().GetClassToken();
  const auto specs = VGK::ProcessKeywordSpecs();
  // The loop below uses the index of a spec for Words too and expects it to be the command number,
  // so the sizes must agree first.
  ASSERT_EQ(specs.size(), static_cast<std::size_t>(VGK::interp::kCommandCount));
  // The loop further down only proves that words and commands have the same order. These samples
  // tie single words to their named constants, which would show a list that has shifted.
  struct Spot {
    const char* Word;
    int Command;
  } spots[] = {{"Wait", VGK::interp::kWait},           {"goto", VGK::interp::kGoto},
               {"Log", VGK::interp::kLog},             {"global", VGK::interp::kGlobal},
               {"Edit_Clear", VGK::interp::kEditClear}, {"Ahne", VGK::interp::kAhne},
               {"SpringeWennUngleichNull", VGK::interp::kSpringeWennUngleichNull},
               {"ScriptWennGroesser", VGK::interp::kScriptWennGroesser}};
  for (const auto& s : spots) {
    auto it = VGK::KeywordMap.find(s.Word);
    ASSERT_NE(it, VGK::KeywordMap.end()) << s.Word;
    EXPECT_EQ(VGK::interp::CommandOfToken(it->second.Number), s.Command) << s.Word;
  }
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(VGK::interp::CommandOfToken(VGK::CQ_Process::Words[i]), static_cast<int>(i)) << specs[i].Text;
  }
  // A token that is no command gives -1, because 0 is already the number of the first command.
  EXPECT_EQ(VGK::interp::CommandOfToken(VGK::kTokIdentifier), -1);
}

}  // namespace

}  // namespace script_flow_test
