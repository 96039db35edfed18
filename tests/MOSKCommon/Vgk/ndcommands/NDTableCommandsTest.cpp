// Data-set commands on tables: clearing, sizes (negative and huge sizes
// refused), rows, row copies, table copies, the filters and the sort.
#include "NDCommandTestUtil.h"

#include <gtest/gtest.h>

using namespace VGK;
using ndtest::ColumnTexts;
using ndtest::RunCommand;
using Texts = std::vector<std::string>;

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace nd_table_commands_test {

namespace {

// Table 7: column 1 "name" texts, column 2 "wert" ints, column 3 "kurz"
// shorter; table 8 with the labels "wert" and "name" under other ids.
CQ_NDDataSet MakeDataSet() {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = ndtest::MakeTable(ds, 7, "Liste");
  ndtest::TextColumn(t, 1, {"Name", "a", "b", "a", "c", "b"}, "name");
  ndtest::IntColumn(t, 2, {0, 12, 5, 30, 10, 11}, "wert");
  ndtest::IntColumn(t, 3, {0, 1}, "kurz");
  CQ_NDTabelle& u = ndtest::MakeTable(ds, 8, "Andere");
  ndtest::IntColumn(u, 4, {-1, 100, 200}, "wert");
  ndtest::TextColumn(u, 5, {"N", "x", "y"}, "name");
  ndtest::TextColumn(u, 6, {"", "z", "z"}, "fremd");
  return ds;
}

}  // namespace

TEST(NDTableCommands, ClearTabelleKeepsTypes) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "ClearTabelle( 7 );").Ok());
  EXPECT_EQ(ColumnTexts(ds, 7, 1), (Texts{"", "", "", "", "", ""}));
  EXPECT_EQ(ColumnTexts(ds, 7, 2), (Texts{"0", "0", "0", "0", "0", "0"}));
}

TEST(NDTableCommands, SetTableSize) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "SetTableSize( 7, 0 );").Ok());
  for (int c : {1, 2, 3}) EXPECT_EQ(FindColumn(FindTable(ds, 7), c).Cells.size(), 1u);
  EXPECT_TRUE(RunCommand(ds, "SetTableSize( 7, 3 );").Ok());
  EXPECT_EQ(FindTable(ds, 7).GetDataRowCount(), 3);
}

// A negative size would empty even the header row; a huge one would take
// all memory. Both are refused and the table stays.
TEST(NDTableCommands, SetTableSizeRefusesNegativeAndHugeSizes) {
  const struct {
    const char* Command;
    const char* Line;
  } cases[] = {
      {"SetTableSize( 7, -1 );", ":  Error: SetTableSize: negative Zeilenzahl\n"},
      {"SetTableSize( 7, -2147483648 );", ":  Error: SetTableSize: negative Zeilenzahl\n"},
      {"SetTableSize( 7, 2147483647 );", ":  Error: SetTableSize: Zeilenzahl zu gro\xdf\n"},
  };
  for (const auto& c : cases) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_TRUE(r.Failed()) << c.Command;
    EXPECT_TRUE(r.Logged(ds.Describe() + c.Line)) << c.Command << "\n" << r.Log;
    EXPECT_EQ(FindTable(ds, 7).GetRowCount(), 6) << c.Command;
  }
}

TEST(NDTableCommands, RowAddInsertErase) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "Row_Add( 7:1:1 );").Ok());
  EXPECT_EQ(FindTable(ds, 7).GetRowCount(), 7);
  EXPECT_TRUE(RunCommand(ds, "Row_Insert( 7:1:1 );").Ok());  // without a row: appended
  EXPECT_EQ(FindTable(ds, 7).GetRowCount(), 8);
  EXPECT_EQ(ndtest::Text(ds, 7, 1, 1), "a");
  EXPECT_TRUE(RunCommand(ds, "Row_Insert( 7:1:1, 1 );").Ok());
  EXPECT_EQ(ndtest::Text(ds, 7, 1, 1), "");
  EXPECT_EQ(ndtest::Text(ds, 7, 2, 1), "a");
  EXPECT_TRUE(RunCommand(ds, "Row_Erase( 7:1:1 );").Ok());  // without a row: nothing
  EXPECT_EQ(FindTable(ds, 7).GetRowCount(), 9);
  EXPECT_TRUE(RunCommand(ds, "Row_Erase( 7:1:1, 1 );").Ok());
  EXPECT_EQ(ndtest::Text(ds, 7, 1, 1), "a");
  SetVariantInt(GetCell(ds, 8, 1, 4), 2);
  EXPECT_TRUE(RunCommand(ds, "Row_Erase( 7:1:1, 8:4:1 );").Ok());  // the row from a cell
  EXPECT_EQ(ColumnTexts(ds, 7, 2)[2], "30");

  auto r = RunCommand(ds, "Row_Add( 9:1:1 );");
  EXPECT_TRUE(r.Failed());
  EXPECT_TRUE(r.Logged(ds.Describe() + ": Tabelle nicht gefunden: 9\n")) << r.Log;
  EXPECT_TRUE(RunCommand(ds, "Row_Insert( 9:1:1, 1 );").Logged(": Tabelle nicht gefunden: 9\n"));
  EXPECT_TRUE(RunCommand(ds, "Row_Erase( 9:1:1, 1 );").Logged(": Tabelle nicht gefunden: 9\n"));
}

TEST(NDTableCommands, RowCopyMatchesColumnsByLabel) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "Row_Copy( 7:0:0, 1, 8:0:0, 2 );").Ok());
  EXPECT_EQ(ndtest::Text(ds, 7, 1, 1), "y");
  EXPECT_EQ(GetCellInt(ds, 7, 1, 2), 200);
  EXPECT_EQ(GetCellInt(ds, 7, 1, 3), 0);  // no "kurz" in table 8: reset
  EXPECT_EQ(ndtest::Text(ds, 7, 2, 1), "b");

  // Rows a column does not reach are skipped; nothing grows.
  EXPECT_TRUE(RunCommand(ds, "Row_Copy( 7:0:0, 5, 8:0:0, 9 );").Ok());
  EXPECT_EQ(ndtest::Text(ds, 7, 5, 1), "b");
  EXPECT_EQ(FindColumn(FindTable(ds, 7), 3).Cells.size(), 2u);

  auto r = RunCommand(ds, "Row_Copy( 9:0:0, 1, 8:0:0, 2 );");
  EXPECT_TRUE(r.Logged(ds.Describe() + ": ZielTabelle nicht gefunden: 9\n")) << r.Log;
  r = RunCommand(ds, "Row_Copy( 7:0:0, 1, 9:0:0, 2 );");
  EXPECT_TRUE(r.Logged(ds.Describe() + ": QuellTabelle nicht gefunden: 9\n")) << r.Log;
}

TEST(NDTableCommands, KopiereReplacesTheColumnsAndKeepsTheId) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "Kopiere( 7, 8 );").Ok());
  CQ_NDTabelle& t = FindTable(ds, 7);
  EXPECT_EQ(t.TableId, 7);
  EXPECT_EQ(t.GetName(), "Liste");
  ASSERT_EQ(t.Columns.size(), 3u);
  EXPECT_EQ(ColumnTexts(ds, 7, 4), (Texts{"-1", "100", "200"}));
  EXPECT_TRUE(IsEmptyColumn(&FindColumn(t, 1)));
  // Onto itself: nothing lost.
  EXPECT_TRUE(RunCommand(ds, "Kopiere( 8, 8 );").Ok());
  EXPECT_EQ(FindTable(ds, 8).Columns.size(), 3u);
}

TEST(NDTableCommands, KopiereInhalteCopiesColumnsOfTheSameLabel) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "KopiereInhalte( 7, 8 );").Ok());
  EXPECT_EQ(ColumnTexts(ds, 7, 2), (Texts{"-1", "100", "200"}));  // row 0 too, and the count
  EXPECT_EQ(ColumnTexts(ds, 7, 1), (Texts{"N", "x", "y"}));
  EXPECT_EQ(ColumnTexts(ds, 7, 3), (Texts{"0", "1"}));  // no source: unchanged
  EXPECT_TRUE(IsEmptyColumn(&FindColumn(FindTable(ds, 7), 6)));
}

TEST(NDTableCommands, CopyErrorLines) {
  CQ_NDDataSet ds = MakeDataSet();
  for (const char* w : {"Kopiere", "KopiereInhalte"}) {
    auto r = RunCommand(ds, std::string(w) + "( 9, 8 );");
    EXPECT_TRUE(r.Logged(ds.Describe() + ": tk_copy/tk_copy_content: Target Table not found uid=9:-1:-1\n")) << r.Log;
    r = RunCommand(ds, std::string(w) + "( 7, 9 );");
    EXPECT_TRUE(r.Logged(ds.Describe() + ": tk_copy/tk_copy_content: Source Table not found uid=9:-1:-1\n")) << r.Log;
  }
  auto r = RunCommand(ds, "ClearTabelle( 9 );");
  EXPECT_TRUE(r.Logged(ds.Describe() + ": ClearTabelle: Target Table not found uid=9:-1:-1\n")) << r.Log;
  r = RunCommand(ds, "SetTableSize( 9, 1 );");
  EXPECT_TRUE(r.Logged(ds.Describe() + ": SetTableSize: Target Table not found uid=9:-1:-1\n")) << r.Log;
}

TEST(NDTableCommands, FilterKeepsPassingRows) {
  const struct {
    const char* Command;
    Texts Values;
  } cases[] = {
      {"Filter( 7:2, >, 10 );", {"0", "12", "30", "11"}},
      {"Filter( 7:2, >=, 11 );", {"0", "12", "30", "11"}},
      {"Filter( 7:2, <, 11 );", {"0", "5", "10"}},
      {"Filter( 7:2, <=, 10 );", {"0", "5", "10"}},
      {"Filter( 7:2, ==, 30 );", {"0", "30"}},
      {"Filter( 7:2, !=, 30 );", {"0", "12", "5", "10", "11"}},
      {"Filter( 7:1, ==, \"A\" );", {"0", "12", "30"}},  // texts without regard to case
      {"Filter( 7:2, >, 8:4:1 );", {"0"}},
  };
  for (const auto& c : cases) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_TRUE(r.Ok()) << c.Command << "\n" << r.Log;
    EXPECT_EQ(ColumnTexts(ds, 7, 2), c.Values) << c.Command;
    // Every column was padded and lost the same rows.
    EXPECT_EQ(FindColumn(FindTable(ds, 7), 3).Cells.size(), c.Values.size()) << c.Command;
  }
}

TEST(NDTableCommands, FilterFailures) {
  const struct {
    const char* Command;
    const char* Line;  // "" for none
  } cases[] = {
      {"Filter( 9:2, >, 10 );", ": tk_filter: Target Table not found uid=9:2:-1\n"},
      {"Filter( 7:9, >, 10 );", ": tk_filter: Target Column not found uid=7:9:-1\n"},
      {"Filter( 7:2, >, 7:2:99 );", ": Var +-*/=: Source cell not found uid=7:2:99\n"},
      {"Filter( 7:2, =, 10 );", ""},
      {"Filter( 7:2, +, 10 );", ""},
      {"Filter( 7:2 >, 10 );", ""},
  };
  for (const auto& c : cases) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_TRUE(r.Failed()) << c.Command;
    if (*c.Line) {
      EXPECT_TRUE(r.Logged(ds.Describe() + c.Line)) << c.Command << "\n" << r.Log;
    } else {
      EXPECT_TRUE(r.Log.empty()) << c.Command << "\n" << r.Log;
    }
    EXPECT_EQ(FindTable(ds, 7).GetRowCount(), 6) << c.Command;
  }
}

TEST(NDTableCommands, FilterRegisterKeepsTheFirstRowOfEachText) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "FilterRegister( 7:1 );").Ok());
  EXPECT_EQ(ColumnTexts(ds, 7, 1), (Texts{"Name", "a", "b", "c"}));
  EXPECT_EQ(ColumnTexts(ds, 7, 2), (Texts{"0", "12", "5", "10"}));

  auto r = RunCommand(ds, "FilterRegister( 9:1 );");
  EXPECT_TRUE(r.Logged(ds.Describe() + ": FilterRegister: Target Table not found uid=9:1:-1\n")) << r.Log;
  r = RunCommand(ds, "FilterRegister( 7:9 );");
  EXPECT_TRUE(r.Logged(ds.Describe() + ": FilterRegister: Target column not found uid=7:9:-1\n")) << r.Log;
}

TEST(NDTableCommands, Sort) {
  {
    // Without Sort_Init nothing happens.
    CQ_NDDataSet ds = MakeDataSet();
    EXPECT_TRUE(RunCommand(ds, "Sort_AddKrit( 7:2 );").Ok());
    EXPECT_TRUE(RunCommand(ds, "Sort_Start( );").Ok());
    EXPECT_EQ(ColumnTexts(ds, 7, 2), (Texts{"0", "12", "5", "30", "10", "11"}));
  }
  {
    CQ_NDDataSet ds = MakeDataSet();
    EXPECT_TRUE(RunCommand(ds, "Sort_Init( 7 );").Ok());
    EXPECT_TRUE(RunCommand(ds, "Sort_AddKrit( 7:2 );").Ok());
    EXPECT_TRUE(RunCommand(ds, "Sort_Start( );").Ok());
    EXPECT_EQ(ColumnTexts(ds, 7, 2), (Texts{"0", "5", "10", "11", "12", "30"}));
    EXPECT_TRUE(RunCommand(ds, "Sort_Init( 7 );").Ok());
    EXPECT_TRUE(RunCommand(ds, "Sort_AddKrit( 7:2, false );").Ok());
    EXPECT_TRUE(RunCommand(ds, "Sort_Start( 2, 4 );").Ok());
    EXPECT_EQ(ColumnTexts(ds, 7, 2), (Texts{"0", "5", "12", "11", "10", "30"}));
  }
  {
    // Two criteria: name, then value descending.
    CQ_NDDataSet ds = MakeDataSet();
    EXPECT_TRUE(RunCommand(ds, "Sort_Init( 7 );").Ok());
    EXPECT_TRUE(RunCommand(ds, "Sort_AddKrit( 7:1, true );").Ok());
    EXPECT_TRUE(RunCommand(ds, "Sort_AddKrit( 7:2, 0 );").Ok());
    EXPECT_TRUE(RunCommand(ds, "Sort_Start( 1 );").Ok());
    EXPECT_EQ(ColumnTexts(ds, 7, 1), (Texts{"Name", "a", "a", "b", "b", "c"}));
    EXPECT_EQ(ColumnTexts(ds, 7, 2), (Texts{"0", "30", "12", "11", "5", "10"}));
  }
}

TEST(NDTableCommands, RowsStopGrowingAtTheTableLimit) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "SetTableSize( 7, 4095 );").Ok());
  EXPECT_EQ(FindTable(ds, 7).GetRowCount(), 4096);
  auto r = RunCommand(ds, "Row_Add( 7:0:0 );");
  EXPECT_TRUE(r.Failed());
  EXPECT_TRUE(r.Logged(ds.Describe() + ":  Error: Row_Add: Zeilenzahl zu gro\xdf\n")) << r.Log;
  EXPECT_TRUE(RunCommand(ds, "Row_Insert( 7:0:0, 1 );").Failed());
  EXPECT_TRUE(RunCommand(ds, "SetTableSize( 7, 4096 );").Failed());
  EXPECT_EQ(FindTable(ds, 7).GetRowCount(), 4096);
  EXPECT_TRUE(RunCommand(ds, "Row_Erase( 7:0:0, 1 );").Ok());
  EXPECT_TRUE(RunCommand(ds, "Row_Add( 7:0:0 );").Ok());
}

// A full address is read all or nothing: "5:2" is no address, so the row
// operand is the literal 5 and the statement fails at the ':' that follows
// (the insert at row 5 is already done), where a partial address used to
// name a missing cell, read as 0, and append a row without a word.
TEST(NDTableCommands, PartialAddressesAreNoAddresses) {
  const struct {
    const char* Command;
    bool Ok;
    int Rows;             // row count of table 7 afterwards
    const char* Row1;     // text of 7:1:1 afterwards
    const char* Row5;     // text of 7:1:5 afterwards
  } cases[] = {
      {"Row_Insert( 7:1:1, 5:2 );", false, 7, "a", ""},
      {"Row_Insert( 7:1:1, 5 );", true, 7, "a", ""},
      {"Row_Insert( 7:1:1, 7:2:0 );", true, 7, "a", "b"},  // the cell holds 0: appended
      {"Row_Erase( 7:1:1, 1:2 );", false, 5, "b", ">>LEER<<"},  // the literal 1 erased, then the colon fails
      {"Row_Erase( 7:1, 1 );", false, 6, "a", "b"},        // no full table address: nothing
      {"Row_Add( 7 );", false, 6, "a", "b"},
  };
  for (const auto& c : cases) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_EQ(r.Ok(), c.Ok) << c.Command;
    EXPECT_EQ(FindTable(ds, 7).GetRowCount(), c.Rows) << c.Command;
    EXPECT_EQ(ndtest::Text(ds, 7, 1, 1), c.Row1) << c.Command;
    EXPECT_EQ(ndtest::Text(ds, 7, 5, 1), c.Row5) << c.Command;
    EXPECT_FALSE(r.Logged("nicht gefunden")) << c.Command << "\n" << r.Log;
  }
}

// The bool operand reads as the bool property does: the keywords, or a
// signed integer; anything else fails with the property's line naming the
// INTEGER it expected (a text "true" is no keyword).
TEST(NDTableCommands, BoolOperandReadsLikeTheBoolProperty) {
  const struct {
    const char* Command;
    bool Ok;
    int Ascending;
    bool Line;
  } cases[] = {
      {"Sort_AddKrit( 7:2, true );", true, 1, false},
      {"Sort_AddKrit( 7:2, false );", true, 0, false},
      {"Sort_AddKrit( 7:2, -3 );", true, 1, false},
      {"Sort_AddKrit( 7:2, 0 );", true, 0, false},
      {"Sort_AddKrit( 7:2, \"true\" );", false, -1, true},
      {"Sort_AddKrit( 7:2, wahr );", false, -1, true},
  };
  for (const auto& c : cases) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_EQ(r.Ok(), c.Ok) << c.Command;
    if (c.Ascending >= 0) {
      ASSERT_EQ(ds.SortCriteria.size(), 1u) << c.Command;
      EXPECT_EQ(ds.SortCriteria[0].Ascending, c.Ascending) << c.Command;
    } else {
      EXPECT_TRUE(ds.SortCriteria.empty()) << c.Command;
    }
    EXPECT_EQ(r.Logged("INTEGER"), c.Line) << c.Command << "\n" << r.Log;
  }
}

}  // namespace nd_table_commands_test
