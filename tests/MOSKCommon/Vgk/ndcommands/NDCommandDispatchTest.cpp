// How a data-set command statement is read: the command word, the brackets,
// the status, where the position is left, unknown words, and command
// families that join the dispatch through the registration hook.
#include "NDCommandTestUtil.h"

#include "MOSKCommon/Vgk/VGK_KeywordMap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace VGK;
using ndtest::RunCommand;

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace nd_command_dispatch_test {

namespace {

CQ_NDDataSet MakeDataSet() {
  CQ_NDDataSet ds;
  ndtest::IntColumn(ndtest::MakeTable(ds, 5), 2, {0, 10, 20, 30});
  return ds;
}

}  // namespace

TEST(NDCommandDispatch, CompleteCommandSucceedsAndLeavesPositionBehindSemicolon) {
  CQ_NDDataSet ds = MakeDataSet();
  auto r = RunCommand(ds, "Gleich( 5:2:3, 7 ); Gleich( 5:2:1, 8 );");
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Status, 0u);
  EXPECT_EQ(r.Read, r.Total);
  EXPECT_EQ(GetCellInt(ds, 5, 3, 2), 7);
  EXPECT_EQ(GetCellInt(ds, 5, 1, 2), 10);  // only the first statement ran
}

TEST(NDCommandDispatch, FailureStatusIsBit30) {
  CQ_NDDataSet ds = MakeDataSet();
  auto r = RunCommand(ds, "Gleich( 9:2:3, 7 );");
  EXPECT_EQ(r.Status, 0x40000000u);
}

TEST(NDCommandDispatch, UnknownWordReportsBefehl) {
  CQ_NDDataSet ds = MakeDataSet();
  auto r = RunCommand(ds, "Quatsch( 5:2:3 );");
  EXPECT_TRUE(r.Failed());
  EXPECT_TRUE(r.Logged("Befehl")) << r.Log;
  EXPECT_TRUE(r.Logged("CQ_NDDataSet::Process")) << r.Log;
}

TEST(NDCommandDispatch, MissingOpeningBracketFails) {
  CQ_NDDataSet ds = MakeDataSet();
  auto r = RunCommand(ds, "Gleich 5:2:3, 7 );");
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(GetCellInt(ds, 5, 3, 2), 30);
}

TEST(NDCommandDispatch, WordAloneIsAnUnexpectedEnd) {
  CQ_NDDataSet ds = MakeDataSet();
  auto r = RunCommand(ds, "Gleich");
  EXPECT_TRUE(r.Failed());
  EXPECT_TRUE(r.Logged("Unexpected end of script")) << r.Log;
}

TEST(NDCommandDispatch, EffectStaysWhenClosingBracketIsMissing) {
  CQ_NDDataSet ds = MakeDataSet();
  // An identifier as the value reads as 0 and is not consumed: the ')' is missing.
  auto r = RunCommand(ds, "Gleich( 5:2:3, wert );");
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(GetCellInt(ds, 5, 3, 2), 0);
}

TEST(NDCommandDispatch, EmptyTokenRangeFailsSilently) {
  CQ_NDDataSet ds = MakeDataSet();
  TokenVector none;
  TokenPos pos = none.data();
  vgktest::LogCapture log;
  EXPECT_EQ(ProcessDataSetCommand(ds, nullptr, nullptr, none, pos, pos), kNDStatusFailed);
  EXPECT_TRUE(log.Text.empty());
}

namespace {
int gCalls = 0;
std::uint32_t CountingCommand(NDCommandArgs& args) {
  ++gCalls;
  int n = 0;
  if (!ReadIntLiteral(args, n)) return kNDStatusFailed;
  gCalls += n;
  return kNDStatusOk;
}
}  // namespace

TEST(NDCommandDispatch, RegisteredFamilyJoinsTheDispatchWithoutRegardToCase) {
  CQ_NDDataSet ds = MakeDataSet();
  RegisterNDCommand("ZaehleMich", &CountingCommand);
  gCalls = 0;
  auto r = RunCommand(ds, "zaehlemich( 41 );");
  EXPECT_TRUE(r.Ok()) << r.Log;
  EXPECT_EQ(gCalls, 42);
  EXPECT_EQ(FindNDCommand("ZAEHLEMICH"), &CountingCommand);

  RegisterNDCommand("zaehleMICH", nullptr);  // removes the word
  EXPECT_EQ(FindNDCommand("ZaehleMich"), nullptr);
  EXPECT_TRUE(RunCommand(ds, "ZaehleMich( 1 );").Failed());
}

TEST(NDCommandDispatch, RegistrationReplacesABuiltinWord) {
  CQ_NDDataSet ds = MakeDataSet();
  NDCommandHandler builtin = FindNDCommand("Inkrementiere");
  ASSERT_NE(builtin, nullptr);
  RegisterNDCommand("Inkrementiere", &CountingCommand);
  gCalls = 0;
  EXPECT_TRUE(RunCommand(ds, "Inkrementiere( 3 );").Ok());
  EXPECT_EQ(gCalls, 4);
  RegisterNDCommand("Inkrementiere", builtin);
  EXPECT_TRUE(RunCommand(ds, "Inkrementiere( 5:2:1 );").Ok());
  EXPECT_EQ(GetCellInt(ds, 5, 1, 2), 11);
}

TEST(NDCommandDispatch, EveryBuiltinWordOfThisInterpreterIsRegistered) {
  const char* words[] = {
      "Inkrementiere", "Dekrementiere", "Gleich", "PlusGleich", "MinusGleich", "DurchGleich", "MalGleich",
      "InkrementiereMax", "DekrementiereMin", "Save", "Load", "MergeTables", "Dump", "DumpTabelle", "DumpSpalte",
      "stdUID", "Sort_Init", "Sort_AddKrit", "Sort_Start", "Row_Add", "Row_Insert", "Row_Erase", "Filter", "Kopiere",
      "KopiereInhalte", "GetTime", "InkrementiereIndex", "DekrementiereIndex", "VarGleichVarInd", "VarIndGleichVar",
      "VarIndGleichVarInd", "AnzahlZeilen", "VarIndPlusGleich", "VarIndMinusGleich", "VarIndDurchGleich",
      "VarIndMalGleich", "SpalteGleichSpalte", "SpalteGleichSpalteInd", "SpalteIndGleichSpalte",
      "SpalteIndGleichSpalteInd", "InkrementiereIndexMax", "DekrementiereIndexMin", "IndexCheckGleich",
      "IndexCheckDekrement", "IndexCheckInkrement", "SetTableSize", "FilterRegister", "ClearTabelle", "ClearSpalte",
      "SummeSpalte", "GetIndex", "Row_Copy", "Ersetze", "CutStringsSpalte", "AddStringsSpalte"};
  for (const char* w : words) EXPECT_NE(FindNDCommand(w), nullptr) << w;
}

// Every registered data-set word is dispatched by its token number, except
// the words of the save-game, export and system family, which registers
// them itself.
TEST(NDCommandDispatch, RegisteredKeywordsReachTheirCommands) {
  const std::set<std::string> otherFamily = {
      "Merge", "Export_Init", "Export_AddTable", "Export_AddColumn", "Export_Start", "GetWideScreenFlag",
      "GetLanguageCode", "GetMemoryDeviceInfo", "ListSaveGames", "LoadGame_Init", "SaveGame_Init",
      "LaunchDashboard", "GetLaunchInfo", "GetInUsePort", "DeleteSaveGame", "GetDeviceType", "GetLastError",
      "GetLastErrorString", "ListSoundtracks", "GetControllerInfo"};
  ndtest::RegisterWords();
  int own = 0;
  for (const KeywordSpec& word : DataSetKeywordSpecs()) {
    if (otherFamily.count(word.Text)) continue;
    ++own;
    EXPECT_NE(FindNDCommand(word.Text), nullptr) << word.Text;
    // Through the tokenizer: the word is a keyword token, and a command with
    // a missing table reaches its handler (which fails), never "Befehl".
    CQ_NDDataSet ds;
    auto r = RunCommand(ds, std::string(word.Text) + "( 99 );");
    EXPECT_FALSE(r.Logged("Befehl")) << word.Text << "\n" << r.Log;
  }
  EXPECT_EQ(own, 55);
}

}  // namespace nd_command_dispatch_test
