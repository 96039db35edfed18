// Data-set commands on whole columns: row-by-row copies (direct and through
// references), clearing, sums, row counts, the search, the local time, the
// text edits, their error lines and the refused negative cut length.
#include "NDCommandTestUtil.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/Time.h"

using namespace VGK;
using ndtest::ColumnTexts;
using ndtest::RunCommand;
using Texts = std::vector<std::string>;

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace nd_column_commands_test {

namespace {

// Table 4: column 1 ints (3 data rows), column 2 texts (4 data rows),
// column 3 floats, column 5 references into column 1, column 6 a result cell
// of each type.
CQ_NDDataSet MakeDataSet() {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = ndtest::MakeTable(ds, 4, "Spalten");
  ndtest::IntColumn(t, 1, {9, 1, 2, 3});
  ndtest::TextColumn(t, 2, {"kopf", "alpha", "beta", "alpha", "gamma"});
  ndtest::FloatColumn(t, 3, {0.0f, 0.5f, 1.5f});
  ndtest::TextColumn(t, 5, {"", "[4:1:3]", "[4:1:1]", "[4:1:99]"});
  ndtest::IntColumn(t, 6, {0, 0, 0, 0});
  SetVariantFloat(GetCell(ds, 4, 2, 6), 0.0f);
  SetVariantString(GetCell(ds, 4, 3, 6), "text");
  return ds;
}

}  // namespace

TEST(NDColumnCommands, SpalteGleichSpalteCopiesWhileBothColumnsHaveTheRow) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "SpalteGleichSpalte( 4:2, 4:1 );").Ok());
  EXPECT_EQ(ColumnTexts(ds, 4, 2), (Texts{"kopf", "1", "2", "3", "gamma"}));
}

TEST(NDColumnCommands, IndirectColumnCopies) {
  {
    // Targets through the references of column 5: rows 1 and 2 go to 4:1:3
    // and 4:1:1; row 3 refers to a missing cell and stops the loop.
    CQ_NDDataSet ds = MakeDataSet();
    ndtest::IntColumn(FindTable(ds, 4), 7, {0, 70, 80, 90});
    EXPECT_TRUE(RunCommand(ds, "SpalteIndGleichSpalte( 4:5, 4:7 );").Ok());
    EXPECT_EQ(ColumnTexts(ds, 4, 1), (Texts{"9", "80", "2", "70"}));
  }
  {
    CQ_NDDataSet ds = MakeDataSet();
    ndtest::IntColumn(FindTable(ds, 4), 7, {0, 0, 0, 0});
    EXPECT_TRUE(RunCommand(ds, "SpalteGleichSpalteInd( 4:7, 4:5 );").Ok());
    EXPECT_EQ(ColumnTexts(ds, 4, 7), (Texts{"0", "3", "1", "0"}));
  }
}

TEST(NDColumnCommands, ClearSummeAnzahl) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "ClearSpalte( 4:2 );").Ok());
  EXPECT_EQ(ColumnTexts(ds, 4, 2), (Texts{"", "", "", "", ""}));

  EXPECT_TRUE(RunCommand(ds, "SummeSpalte( 4:6:1, 4:1 );").Ok());
  EXPECT_EQ(GetCellInt(ds, 4, 1, 6), 6);  // row 0 is not summed
  EXPECT_TRUE(RunCommand(ds, "SummeSpalte( 4:6:1, 4:3 );").Ok());
  EXPECT_EQ(ndtest::Text(ds, 4, 1, 6), "2.0");  // the sum's type wins

  EXPECT_TRUE(RunCommand(ds, "AnzahlZeilen( 4:6:1, 4:2 );").Ok());
  EXPECT_EQ(GetCellInt(ds, 4, 1, 6), 4);
  EXPECT_TRUE(RunCommand(ds, "AnzahlZeilen( 4:6:2, 4:1 );").Ok());
  EXPECT_EQ(GetCell(ds, 4, 2, 6).Type, kVariantFloat);
  EXPECT_EQ(ndtest::Text(ds, 4, 2, 6), "3.0");
  FindColumn(FindTable(ds, 4), 3).Cells.clear();
  EXPECT_TRUE(RunCommand(ds, "AnzahlZeilen( 4:6:1, 4:3 );").Ok());
  EXPECT_EQ(GetCellInt(ds, 4, 1, 6), -1);
}

TEST(NDColumnCommands, GetIndexFindsTheFirstEqualRow) {
  const struct {
    const char* Command;
    int Expected;
  } cases[] = {
      {"GetIndex( 4:6:1, 4:2:0, \"ALPHA\" );", 1},  // texts without regard to case
      {"GetIndex( 4:6:1, 4:2:0, \"gamma\" );", 4},
      {"GetIndex( 4:6:1, 4:2:0, \"kopf\" );", -1},  // row 0 is not searched
      {"GetIndex( 4:6:1, 4:1:0, 3 );", 3},
      {"GetIndex( 4:6:1, 4:1:0, 4:1:2 );", 2},
      {"GetIndex( 4:6:1, 4:3:0, 1.5 );", 2},
      {"GetIndex( 4:6:1, 4:1:0, 7 );", -1},
  };
  for (const auto& c : cases) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_TRUE(r.Ok()) << c.Command << "\n" << r.Log;
    EXPECT_EQ(GetCellInt(ds, 4, 1, 6), c.Expected) << c.Command;
  }
}

void FixedLocalTime(SYSTEMTIME* t) {
  *t = SYSTEMTIME{};
  t->wYear = 2031;
  t->wMonth = 7;
  t->wDay = 24;
  t->wHour = 23;
  t->wMinute = 5;
  t->wSecond = 59;
}

TEST(NDColumnCommands, GetTimeFillsSixCellsFromThePlatformClockAndSkipsThoseBeyondTheEnd) {
  plat::SetLocalTimeSourceForTest(&FixedLocalTime);
  CQ_NDDataSet ds = MakeDataSet();
  ndtest::IntColumn(FindTable(ds, 4), 8, {0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(RunCommand(ds, "GetTime( 4:8:1 );").Ok());
  const int expected[7] = {0, 24, 7, 2031, 23, 5, 59};
  for (int row = 0; row < 7; ++row) EXPECT_EQ(GetCellInt(ds, 4, row, 8), expected[row]) << row;

  EXPECT_TRUE(RunCommand(ds, "GetTime( 4:1:2 );").Ok());  // only rows 2 and 3 exist
  EXPECT_EQ(FindColumn(FindTable(ds, 4), 1).Cells.size(), 4u);
  EXPECT_EQ(GetCellInt(ds, 4, 2, 1), 24);
  EXPECT_EQ(GetCellInt(ds, 4, 3, 1), 7);
  plat::SetLocalTimeSourceForTest(nullptr);
}

TEST(NDColumnCommands, TextEdits) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "Ersetze( 4:2, \"alpha\", \"omega\" );").Ok());
  EXPECT_EQ(ColumnTexts(ds, 4, 2), (Texts{"kopf", "omega", "beta", "omega", "gamma"}));
  EXPECT_TRUE(RunCommand(ds, "Ersetze( 4:2, \"Omega\", \"x\" );").Ok());  // exact comparison
  EXPECT_EQ(ndtest::Text(ds, 4, 1, 2), "omega");
  EXPECT_TRUE(RunCommand(ds, "Ersetze( 4:1, \"2\", \"42\" );").Ok());  // converted to the cell's type
  EXPECT_EQ(GetCell(ds, 4, 2, 1).Type, kVariantInt);
  EXPECT_EQ(GetCellInt(ds, 4, 2, 1), 42);
  EXPECT_TRUE(RunCommand(ds, "Ersetze( 4:1, 4:2:3, 4:1:1 );").Ok());  // texts from cells; nothing equal
  EXPECT_EQ(GetCellInt(ds, 4, 1, 1), 1);

  EXPECT_TRUE(RunCommand(ds, "AddStringsSpalte( 4:2, \"!\" );").Ok());
  EXPECT_EQ(ColumnTexts(ds, 4, 2), (Texts{"kopf", "omega!", "beta!", "omega!", "gamma!"}));
  EXPECT_TRUE(RunCommand(ds, "AddStringsSpalte( 4:1, \"!\" );").Ok());  // ints stay
  EXPECT_EQ(GetCellInt(ds, 4, 1, 1), 1);

  EXPECT_TRUE(RunCommand(ds, "CutStringsSpalte( 4:2, 4 );").Ok());
  EXPECT_EQ(ColumnTexts(ds, 4, 2), (Texts{"kopf", "omeg", "beta", "omeg", "gamm"}));
  EXPECT_TRUE(RunCommand(ds, "CutStringsSpalte( 4:2, 4:1:1 );").Ok());  // the length from a cell
  EXPECT_EQ(ColumnTexts(ds, 4, 2), (Texts{"kopf", "o", "b", "o", "g"}));
  EXPECT_TRUE(RunCommand(ds, "CutStringsSpalte( 4:2, 0 );").Ok());
  EXPECT_EQ(ColumnTexts(ds, 4, 2), (Texts{"kopf", "", "", "", ""}));
}

// A negative length would cut nothing sensible: the command refuses it.
TEST(NDColumnCommands, NegativeCutLengthFails) {
  for (const char* cmd : {"CutStringsSpalte( 4:2, -3 );", "CutStringsSpalte( 4:2, \"-1\" );"}) {
    CQ_NDDataSet ds = MakeDataSet();
    SetVariantString(GetCell(ds, 4, 1, 6), "-2");
    auto r = RunCommand(ds, cmd);
    EXPECT_TRUE(r.Failed()) << cmd;
    EXPECT_TRUE(r.Logged(":  Error: CutStringsSpalte: negative L\xe4nge\n")) << r.Log;
    EXPECT_EQ(ColumnTexts(ds, 4, 2), (Texts{"kopf", "alpha", "beta", "alpha", "gamma"}));
  }
  CQ_NDDataSet ds = MakeDataSet();
  SetVariantString(GetCell(ds, 4, 1, 6), "-2");
  EXPECT_TRUE(RunCommand(ds, "CutStringsSpalte( 4:2, 4:6:1 );").Failed());
}

TEST(NDColumnCommands, ErrorLines) {
  const struct {
    const char* Command;
    const char* Line;
  } cases[] = {
      {"SpalteGleichSpalte( 4:9, 4:1 );", ": tk_op_col_gleich_col: Target column not found uid=4:9:-1\n"},
      {"SpalteIndGleichSpalteInd( 4:1, 8:1 );", ": tk_op_col_gleich_col: Source column not found uid=8:1:-1\n"},
      {"ClearSpalte( 4:9 );", ": ClearSpalte: Target column not found uid=4:9:-1\n"},
      {"SummeSpalte( 4:6:9, 4:1 );", ": SummeSpalte: Target Cell not found uid=4:6:9\n"},
      {"SummeSpalte( 4:6:1, 4:9 );", ": SummeSpalte: Source column not found uid=4:9:-1\n"},
      {"AnzahlZeilen( 4:6:9, 4:1 );", ": tk_anzahlzeilen: Target Cell not found uid=4:6:9\n"},
      {"AnzahlZeilen( 4:6:3, 4:1 );", ":  Error: Anzahl Zeilen einer Spalte holen: Target Cell is not long\n"},
      {"AnzahlZeilen( 4:6:1, 4:9 );", ": Anzahl Zeilen einer Spalte holen: Source column not found uid=4:9:-1\n"},
      {"GetIndex( 4:6:9, 4:1:0, 1 );", ": tk_getindex - Cell1 nicht gefunden uid=4:6:9\n"},
      {"GetIndex( 4:6:1, 4:9:0, 1 );", ": tk_getindex - column2 nicht gefunden uid=4:9:0\n"},
      {"GetIndex( 4:6:1, 4:1:0, 4:1:9 );", ": tk_getindex - Cell3 nicht gefunden uid=4:1:9\n"},
      {"GetTime( 4:9:1 );", ": GetTime: Target column not found uid=4:9:1\n"},
      {"GetTime( 4:1:7 );", ": GetTime: Target cell not found uid=4:1:7\n"},
      {"Ersetze( 4:9, \"a\", \"b\" );", ": tk_ersetze: Target column not found uid=4:9:-1\n"},
      {"Ersetze( 4:2, 4:1:9, \"b\" );", ": tk_ersetze - Cell1 nicht gefunden uid=4:1:9\n"},
      {"Ersetze( 4:2, \"a\", 4:1:9 );", ": tk_ersetze - Cell2 nicht gefunden uid=4:1:9\n"},
      {"CutStringsSpalte( 4:9, 1 );", ": CutStringsSpalte: Target column not found uid=4:9:-1\n"},
      {"CutStringsSpalte( 4:2, 4:1:9 );", ": CutStringsSpalte: Source cell not found uid=4:1:9\n"},
      {"AddStringsSpalte( 4:9, \"a\" );", ": AddStringsSpalte: Target column not found uid=4:9:-1\n"},
      {"AddStringsSpalte( 4:2, 4:1:9 );", ": AddStringsSpalte: Source cell not found uid=4:1:9\n"},
  };
  for (const auto& c : cases) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_TRUE(r.Failed()) << c.Command;
    EXPECT_TRUE(r.Logged(ds.Describe() + c.Line)) << c.Command << "\n" << r.Log;
  }
  // Operands of the wrong form fail without a line.
  for (const char* cmd : {"GetIndex( 4:6:1, 4:1:0, wert );", "Ersetze( 4:2, wert, \"b\" );"}) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, cmd);
    EXPECT_TRUE(r.Failed()) << cmd;
    EXPECT_TRUE(r.Log.empty()) << cmd << "\n" << r.Log;
  }
}

// Appending a column's own text doubles it with every run of the command;
// the texts stop growing long before memory runs out.
TEST(NDColumnCommands, AddStringsSpalteStopsRunawayTexts) {
  CQ_NDDataSet ds = MakeDataSet();
  int ok = 0;
  for (int i = 0; i < 40; ++i) {
    if (RunCommand(ds, "AddStringsSpalte( 4:2, 4:2:1 );").Ok()) ++ok;
  }
  EXPECT_LT(ok, 20);
  EXPECT_LE(ndtest::Text(ds, 4, 1, 2).size(), std::size_t{1} << 16);
  EXPECT_TRUE(RunCommand(ds, "AddStringsSpalte( 4:2, 4:2:1 );").Logged(":  Error: AddStringsSpalte: Text zu lang\n"));
}

}  // namespace nd_column_commands_test
