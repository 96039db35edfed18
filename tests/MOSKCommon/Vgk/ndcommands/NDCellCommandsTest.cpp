// Data-set commands on single cells: increments, the assignments with every
// value form, the indirect assignments through text references, and their
// error lines.
#include "NDCommandTestUtil.h"

#include <gtest/gtest.h>

using namespace VGK;
using ndtest::RunCommand;

namespace {

// Table 5: column 1 ints, column 2 texts, column 3 floats; column 4 holds
// references for the indirect commands.
CQ_NDDataSet MakeDataSet() {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = ndtest::MakeTable(ds, 5, "Werte");
  // The position in each list is the row, so 5:1:1 starts as 4, 5:1:2 as 5 and 5:1:3 as 6.
  ndtest::IntColumn(t, 1, {0, 4, 5, 6});
  ndtest::TextColumn(t, 2, {"", "x", "ab", "abc"});
  ndtest::FloatColumn(t, 3, {0.0f, 1.5f, 2.5f, 0.0f});
  // Row 1 refers to an existing cell, row 2 to a row that column 1 does not have, and row 3 is an
  // empty text.
  ndtest::TextColumn(t, 4, {"", "[5:1:2]", "[5:1:99]", ""});
  return ds;
}

// Row and Column stand in GetCell's order, while the commands write table:column:row: 5:2:1 is Row
// 1, Column 2.
struct AssignCase {
  const char* Command;
  int Row, Column;
  const char* Expected;
  std::uint8_t Type;
};

}  // namespace

TEST(NDCellCommands, AssignmentsWithEveryValueForm) {
  // Plain assignment takes over the value's type, but adding a text to an integer changes nothing.
  // The bounded steps also pull in a value already outside: 4 with maximum 2 becomes 2, and 4 with
  // minimum 9 becomes 9. Floats read back with a decimal, as in 1.5 / 0.5 = "3.0".
  const AssignCase cases[] = {
      {"Gleich( 5:1:1, 7 );", 1, 1, "7", kVariantInt},
      {"Gleich( 5:2:1, 7 );", 1, 2, "7", kVariantInt},  // the value's type wins
      {"Gleich( 5:1:1, 5:1:2 );", 1, 1, "5", kVariantInt},
      {"Gleich( 5:1:1, 5:2:3 );", 1, 1, "abc", kVariantText},
      {"Gleich( 5:1:1, -3 );", 1, 1, "-3", kVariantInt},
      {"Gleich( 5:1:1, +3 );", 1, 1, "3", kVariantInt},
      {"Gleich( 5:1:1, 2.5 );", 1, 1, "2.5", kVariantFloat},
      {"Gleich( 5:1:1, -2.5 );", 1, 1, "-2.5", kVariantFloat},
      {"Gleich( 5:1:1, \"hallo\" );", 1, 1, "hallo", kVariantText},
      {"Gleich( 5:2:1, );", 1, 2, "0", kVariantInt},  // nothing between ',' and ')'
      {"Gleich( 5:1:1, 5:1:1 );", 1, 1, "4", kVariantInt},
      {"PlusGleich( 5:2:1, \"ab\" );", 1, 2, "xab", kVariantText},
      {"PlusGleich( 5:1:1, \"ab\" );", 1, 1, "4", kVariantInt},
      {"PlusGleich( 5:1:1, 5:1:3 );", 3, 1, "6", kVariantInt},
      {"PlusGleich( 5:1:3, 5:1:3 );", 3, 1, "12", kVariantInt},
      {"MinusGleich( 5:1:2, 2 );", 2, 1, "3", kVariantInt},
      {"MalGleich( 5:1:3, 3 );", 3, 1, "18", kVariantInt},
      {"DurchGleich( 5:1:3, 3 );", 3, 1, "2", kVariantInt},
      {"DurchGleich( 5:3:1, 0.5 );", 1, 3, "3.0", kVariantFloat},
      {"InkrementiereMax( 5:1:1, 10 );", 1, 1, "5", kVariantInt},
      {"InkrementiereMax( 5:1:1, 4 );", 1, 1, "4", kVariantInt},
      {"InkrementiereMax( 5:1:1, 2 );", 1, 1, "2", kVariantInt},
      {"DekrementiereMin( 5:1:1, 0 );", 1, 1, "3", kVariantInt},
      {"DekrementiereMin( 5:1:1, 9 );", 1, 1, "9", kVariantInt},
      {"Inkrementiere( 5:1:1 );", 1, 1, "5", kVariantInt},
      {"Dekrementiere( 5:3:1 );", 1, 3, "0.5", kVariantFloat},
      // Row 0 is a cell like any other.
      {"Gleich( 5:1:0, 1 );", 0, 1, "1", kVariantInt},
  };
  for (const AssignCase& c : cases) {
    // A new data set for each case, because the expected values count from the starting ones.
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_TRUE(r.Ok()) << c.Command << "\n" << r.Log;
    // The command must also consume its tokens to the end; a right result alone would not show
    // that some were left over.
    EXPECT_EQ(r.Read, r.Total) << c.Command;
    EXPECT_EQ(ndtest::Text(ds, 5, c.Row, c.Column), c.Expected) << c.Command;
    // Checked apart from the text, since the integer 5 and the text "5" read the same.
    EXPECT_EQ(GetCell(ds, 5, c.Row, c.Column).Type, c.Type) << c.Command;
  }
}

struct ErrorCase {
  const char* Command;
  const char* Line;  // "" when the failure logs nothing
};

TEST(NDCellCommands, FailuresAndTheirLines) {
  // Address parts that the command leaves out appear as -1 in the line, so the lone 7 is reported
  // as 7:-1:-1.
  const ErrorCase cases[] = {
      {"Gleich( 9:1:1, 7 );", ": Var +-*/=: Target cell not found uid=9:1:1\n"},
      {"Gleich( 5:1:9, 7 );", ": Var +-*/=: Target cell not found uid=5:1:9\n"},
      {"PlusGleich( 5:1:1, 5:9:1 );", ": Var +-*/=: Source cell not found uid=5:9:1\n"},
      {"InkrementiereMax( 5:1:1, 5:1:-1 );", ": Var +-*/=: Source cell not found uid=5:1:-1\n"},
      {"Inkrementiere( 5:1:99 );", ": tk_op_inc_cell/tk_op_dec_cell: Target cell not found uid=5:1:99\n"},
      {"Dekrementiere( 7 );", ": tk_op_inc_cell/tk_op_dec_cell: Target cell not found uid=7:-1:-1\n"},
      {"Gleich( 5:1:1 7 );", ""},   // missing ','
      {"Gleich( 5:1:1, - );", ""},  // a sign without a number
  };
  for (const ErrorCase& c : cases) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_TRUE(r.Failed()) << c.Command;
    if (*c.Line) {
      // The logged line begins with the data set's own description, so the table holds just what
      // follows it.
      EXPECT_TRUE(r.Logged(ds.Describe() + c.Line)) << c.Command << "\n" << r.Log;
    } else {
      // Rules out just the missing-cell lines; other output is allowed here.
      EXPECT_EQ(r.Log.find("not found"), std::string::npos) << c.Command << "\n" << r.Log;
    }
    EXPECT_EQ(GetCellInt(ds, 5, 1, 1), 4) << c.Command;  // nothing changed
  }
}

TEST(NDCellCommands, ValueThatEndsTheTokensIsAnUnexpectedEnd) {
  CQ_NDDataSet ds = MakeDataSet();
  // Both operands are complete, but the tokens end before the closing bracket, so the assignment
  // must not be carried out.
  auto r = RunCommand(ds, "Gleich( 5:1:1, 7");
  EXPECT_TRUE(r.Failed());
  EXPECT_TRUE(r.Logged("Unexpected end of script")) << r.Log;
  EXPECT_EQ(GetCellInt(ds, 5, 1, 1), 4);
}

TEST(NDCellCommands, IndirectTargetAndValueFollowTheTextReference) {
  {
    CQ_NDDataSet ds = MakeDataSet();
    // Cell 5:4:1 holds "[5:1:2]", so the 9 lands in column 1, row 2.
    EXPECT_TRUE(RunCommand(ds, "VarIndGleichVar( 5:4:1, 9 );").Ok());
    EXPECT_EQ(GetCellInt(ds, 5, 2, 1), 9);
    EXPECT_EQ(ndtest::Text(ds, 5, 1, 4), "[5:1:2]");  // the reference itself stays
  }
  {
    CQ_NDDataSet ds = MakeDataSet();
    // Here the value goes through the reference: 5:1:2 holds 5, which replaces the 4 in 5:1:1.
    EXPECT_TRUE(RunCommand(ds, "VarGleichVarInd( 5:1:1, 5:4:1 );").Ok());
    EXPECT_EQ(GetCellInt(ds, 5, 1, 1), 5);
  }
  {
    CQ_NDDataSet ds = MakeDataSet();
    // Both sides lead to 5:1:2, so the cell is assigned to itself and keeps its 5.
    EXPECT_TRUE(RunCommand(ds, "VarIndGleichVarInd( 5:4:1, 5:4:1 );").Ok());
    EXPECT_EQ(GetCellInt(ds, 5, 2, 1), 5);
  }
  {
    CQ_NDDataSet ds = MakeDataSet();
    // The four commands share one data set and build on each other: 15, 14, 28, then 4. Another
    // order would give another result.
    EXPECT_TRUE(RunCommand(ds, "VarIndPlusGleich( 5:4:1, 10 );").Ok());
    EXPECT_TRUE(RunCommand(ds, "VarIndMinusGleich( 5:4:1, 1 );").Ok());
    EXPECT_TRUE(RunCommand(ds, "VarIndMalGleich( 5:4:1, 2 );").Ok());
    EXPECT_TRUE(RunCommand(ds, "VarIndDurchGleich( 5:4:1, 7 );").Ok());
    EXPECT_EQ(GetCellInt(ds, 5, 2, 1), 4);  // ((5 + 10 - 1) * 2) / 7
  }
  {
    // A cell without a reference is its own indirect cell.
    CQ_NDDataSet ds = MakeDataSet();
    // Column 1 holds integers, so the command writes straight to 5:1:3 and its 6 becomes 1.
    EXPECT_TRUE(RunCommand(ds, "VarIndGleichVar( 5:1:3, 1 );").Ok());
    EXPECT_EQ(GetCellInt(ds, 5, 3, 1), 1);
  }
}

TEST(NDCellCommands, MissingIndirectCellGivesTheIndirectionLine) {
  {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, "VarIndGleichVar( 5:4:2, 9 );");  // refers to 5:1:99, which does not exist
    EXPECT_TRUE(r.Failed());
    // The missing side is reported as 0. Only the start and the end of the line are compared,
    // which leaves open how the literal 9 is shown after Op2.
    EXPECT_TRUE(r.Logged("Indirektionsfehler bei Zuweisung. Op1:0 Op2:")) << r.Log;
    EXPECT_TRUE(r.Logged(" - Abbruch!\n")) << r.Log;
  }
  {
    // A literal has no address, so its indirect value is missing.
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, "VarGleichVarInd( 5:1:1, 7 );");
    EXPECT_TRUE(r.Failed());
    // The reverse case: the target is found and named by its address, and the value side is the 0.
    EXPECT_TRUE(r.Logged("Indirektionsfehler bei Zuweisung. Op1:5:1:1 Op2:0 - Abbruch!\n")) << r.Log;
    EXPECT_EQ(GetCellInt(ds, 5, 1, 1), 4);
  }
}

// Adding a text cell to itself doubles it; the text stops growing.
TEST(NDCellCommands, TextAppendsStopGrowing) {
  CQ_NDDataSet ds = MakeDataSet();
  int ok = 0;
  for (int i = 0; i < 40; ++i) {
    // The text starts as the single "x", so n successful runs give 2^n characters. The bound of
    // 65536 checked below allows 16 of them, and the remaining runs have to fail.
    if (RunCommand(ds, "PlusGleich( 5:2:1, 5:2:1 );").Ok()) ++ok;
  }
  EXPECT_LT(ok, 20);
  EXPECT_LE(ndtest::Text(ds, 5, 1, 2).size(), std::size_t{1} << 16);
  // The long text holds no reference, so the indirect form works on the cell itself and has to
  // meet the same length limit.
  auto r = RunCommand(ds, "VarIndPlusGleich( 5:2:1, 5:2:1 );");
  EXPECT_TRUE(r.Logged(":  Error: Var +-*/=: Text zu lang\n")) << r.Log;
}
