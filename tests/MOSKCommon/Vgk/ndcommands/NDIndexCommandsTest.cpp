// The index commands: stepping an index cell over the non-empty rows of a
// column, with wrap-around or a stop at the ends, the checks, their error
// lines, and the bounded search from an index outside the data rows.
#include "NDCommandTestUtil.h"

#include <gtest/gtest.h>

using namespace VGK;
using ndtest::RunCommand;

namespace {

// Table 3: column 1 the index cells (row 1 int, row 2 float, row 3 text);
// column 2 five data rows, rows 1, 2 and 4 empty; column 3 all empty;
// column 4 only row 0.
CQ_NDDataSet MakeDataSet(int index) {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = ndtest::MakeTable(ds, 3);
  ndtest::IntColumn(t, 1, {0, index, 0, 0});
  SetVariantFloat(GetCell(ds, 3, 2, 1), static_cast<float>(index));
  SetVariantString(GetCell(ds, 3, 3, 1), "text");
  ndtest::TextColumn(t, 2, {"kopf", "", "", "c", "", "e"});
  ndtest::TextColumn(t, 3, {"kopf", "", "", ""});
  ndtest::TextColumn(t, 4, {"kopf"});
  return ds;
}

struct StepCase {
  const char* Word;
  int Start;
  int Expected;
};

}  // namespace

TEST(NDIndexCommands, SteppingMovesOverEmptyRows) {
  const StepCase cases[] = {
      {"InkrementiereIndex", 5, 3},      // wraps to row 1, skips 1 and 2
      {"InkrementiereIndex", 3, 5},
      {"InkrementiereIndexMax", 5, 5},   // stops at the last row
      {"InkrementiereIndexMax", 3, 5},
      {"InkrementiereIndexMax", 0, 3},
      {"DekrementiereIndex", 1, 5},      // wraps to the last row
      {"DekrementiereIndex", 3, 5},
      {"DekrementiereIndex", 5, 3},
      {"DekrementiereIndexMin", 3, 3},   // stops at row 1
      {"DekrementiereIndexMin", 5, 3},
      {"DekrementiereIndexMin", 9, 5},   // above the last row: from the last row down
      {"IndexCheckInkrement", 3, 3},     // already on a filled row
      {"IndexCheckInkrement", 4, 5},
      {"IndexCheckInkrement", 1, 3},
      {"IndexCheckDekrement", 4, 3},
      {"IndexCheckDekrement", 2, 5},
  };
  for (const StepCase& c : cases) {
    for (int row : {1, 2}) {  // an int and a float index
      CQ_NDDataSet ds = MakeDataSet(c.Start);
      const std::string cmd = std::string(c.Word) + "( 3:1:" + std::to_string(row) + ", 3:2 );";
      auto r = RunCommand(ds, cmd);
      EXPECT_TRUE(r.Ok()) << cmd << "\n" << r.Log;
      EXPECT_EQ(VariantToInt(GetCell(ds, 3, row, 1)), c.Expected) << cmd << " from " << c.Start;
      EXPECT_EQ(GetCell(ds, 3, row, 1).Type, row == 1 ? kVariantInt : kVariantFloat) << cmd;
    }
  }
}

TEST(NDIndexCommands, IndexCheckGleichSetsTheIndexOnlyOnAnEmptyRow) {
  {
    CQ_NDDataSet ds = MakeDataSet(2);
    EXPECT_TRUE(RunCommand(ds, "IndexCheckGleich( 3:1:1, 3:2, 5 );").Ok());
    EXPECT_EQ(GetCellInt(ds, 3, 1, 1), 5);
  }
  {
    CQ_NDDataSet ds = MakeDataSet(3);
    EXPECT_TRUE(RunCommand(ds, "IndexCheckGleich( 3:1:1, 3:2, 5 );").Ok());
    EXPECT_EQ(GetCellInt(ds, 3, 1, 1), 3);
  }
  {
    CQ_NDDataSet ds = MakeDataSet(2);
    auto r = RunCommand(ds, "IndexCheckGleich( 3:1:1, 3:2, n );");
    EXPECT_TRUE(r.Failed());
    EXPECT_TRUE(r.Log.empty()) << r.Log;
  }
}

TEST(NDIndexCommands, AllRowsEmptyLeavesAnIndexInsideTheRowsUnchanged) {
  CQ_NDDataSet ds = MakeDataSet(2);
  for (const char* w : {"InkrementiereIndex", "DekrementiereIndex", "IndexCheckInkrement", "IndexCheckDekrement"}) {
    auto r = RunCommand(ds, std::string(w) + "( 3:1:1, 3:3 );");
    EXPECT_TRUE(r.Ok()) << w;
    EXPECT_EQ(GetCellInt(ds, 3, 1, 1), 2) << w;
  }
}

// An index outside the data rows never comes back to itself; over a column
// without a filled row the search would run for ever. It gives up with the
// empty-column text instead.
TEST(NDIndexCommands, SearchFromOutsideTheRowsIsBounded) {
  for (int start : {0, 7, -4, 2147483647, -2147483647 - 1}) {
    for (const char* w : {"InkrementiereIndex", "DekrementiereIndex"}) {
      CQ_NDDataSet ds = MakeDataSet(start);
      auto r = RunCommand(ds, std::string(w) + "( 3:1:1, 3:3 );");
      EXPECT_TRUE(r.Failed()) << w << " " << start;
      EXPECT_TRUE(r.Logged(": tk_inkrementiereindex/tk_dekrementiereindex: Target column ist leer uid=3:3:-1"))
          << r.Log;
      EXPECT_EQ(GetCellInt(ds, 3, 1, 1), start);
    }
    for (const char* w : {"IndexCheckInkrement", "IndexCheckDekrement"}) {
      if (start == 0) continue;  // row 0 holds the header: a filled cell, nothing to search
      CQ_NDDataSet ds = MakeDataSet(start);
      auto r = RunCommand(ds, std::string(w) + "( 3:1:1, 3:3 );");
      EXPECT_TRUE(r.Failed()) << w << " " << start;
      EXPECT_TRUE(r.Logged(":  Error: tk_inkrementiereindex/tk_dekrementiereindex: Target column ist leer\n"))
          << r.Log;
    }
  }
  // With a filled row the search from outside finds it.
  CQ_NDDataSet ds = MakeDataSet(2147483647);
  EXPECT_TRUE(RunCommand(ds, "InkrementiereIndex( 3:1:1, 3:2 );").Ok());
  EXPECT_EQ(GetCellInt(ds, 3, 1, 1), 3);
}

TEST(NDIndexCommands, ErrorLines) {
  const struct {
    const char* Command;
    const char* Line;
  } cases[] = {
      {"InkrementiereIndex( 3:1:9, 3:2 );", ": inkrementiereindex/dekrementiereindex...: Target cell not found uid=3:1:9\n"},
      {"IndexCheckInkrement( 3:1:9, 3:2 );", ": tk_indexcheck...: Target cell not found uid=3:1:9\n"},
      {"DekrementiereIndex( 3:1:3, 3:2 );", ":  Error: inkrementiereindex/dekrementiereindex: Target Cell is not long\n"},
      {"IndexCheckGleich( 3:1:3, 3:2, 1 );", ":  Error: tk_indexcheck...: Target Cell is not long\n"},
      {"InkrementiereIndex( 3:1:1, 3:9 );",
       ": tk_inkrementiereindex/tk_dekrementiereindex: Target column not found uid=3:9:-1\n"},
      {"InkrementiereIndexMax( 3:1:1, 3:4 );",
       ": tk_inkrementiereindex/tk_dekrementiereindex: Target column ist leer uid=3:4:-1\n"},
      {"IndexCheckDekrement( 3:1:1, 3:4 );",
       ":  Error: tk_inkrementiereindex/tk_dekrementiereindex: Target column ist leer\n"},
  };
  for (const auto& c : cases) {
    CQ_NDDataSet ds = MakeDataSet(2);
    auto r = RunCommand(ds, c.Command);
    EXPECT_TRUE(r.Failed()) << c.Command;
    EXPECT_TRUE(r.Logged(ds.Describe() + c.Line)) << c.Command << "\n" << r.Log;
  }
}
