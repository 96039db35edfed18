// Tables that arrive from files, merges and save games have no row limit:
// sorting and filtering one of 100,000 rows must take well under a second of
// work, not the minutes of a row-by-row exchange or erase.
#include "NDCommandTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

namespace {

using ndtest::MakeTable;
using ndtest::RunCommand;

constexpr int kRows = 100000;

// Table 7: column 1 int keys (a scrambled order with many repeats), column 2
// the original row number, column 3 a text with repeats.
void FillLargeTable(VGK::CQ_NDDataSet& ds) {
  VGK::CQ_NDTabelle& t = MakeTable(ds, 7);
  for (int id = 1; id <= 3; ++id) {
    VGK::CNDColumn& c = VGK::ColumnMapAt(t, id);
    c.Id = id;
    c.Cells.resize(kRows + 1);
  }
  for (int row = 0; row <= kRows; ++row) {
    VGK::SetVariantInt(VGK::FindColumn(t, 1).Cells[row], static_cast<int>((row * 7919L) % 1000));
    VGK::SetVariantInt(VGK::FindColumn(t, 2).Cells[row], row);
    VGK::SetVariantString(VGK::FindColumn(t, 3).Cells[row], ("t" + std::to_string(row % 50)).c_str());
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(NDLargeTable, SortOfAHundredThousandRowsIsFastAndKeepsEqualRowsInOrder) {
  VGK::CQ_NDDataSet ds;
  FillLargeTable(ds);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunCommand(ds, "Sort_Init( 7 );").Ok());
  ASSERT_TRUE(RunCommand(ds, "Sort_AddKrit( 7:1 );").Ok());
  ASSERT_TRUE(RunCommand(ds, "Sort_Start( );").Ok());
  EXPECT_LT(Seconds(start), 10.0);  // generous for sanitizer builds; the exchange sort needs hours
  const VGK::CQ_NDTabelle& t = VGK::FindTable(ds, 7);
  const auto& keys = VGK::FindColumn(t, 1).Cells;
  const auto& rows = VGK::FindColumn(t, 2).Cells;
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kRows + 1));
  EXPECT_EQ(VGK::VariantToInt(rows[0]), 0);  // the header row stays
  int bad = 0;
  for (int row = 2; row <= kRows; ++row) {
    const int a = VGK::VariantToInt(keys[row - 1]);
    const int b = VGK::VariantToInt(keys[row]);
    if (a > b || (a == b && VGK::VariantToInt(rows[row - 1]) > VGK::VariantToInt(rows[row]))) ++bad;
  }
  EXPECT_EQ(bad, 0);
}

TEST(NDLargeTable, FilterAndFilterRegisterOfAHundredThousandRowsAreFast) {
  VGK::CQ_NDDataSet ds;
  FillLargeTable(ds);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunCommand(ds, "Filter( 7:1, <, 500 );").Ok());
  EXPECT_LT(Seconds(start), 10.0);
  const VGK::CQ_NDTabelle& t = VGK::FindTable(ds, 7);
  EXPECT_EQ(t.GetDataRowCount(), kRows / 2);
  int bad = 0;
  int lastRow = 0;
  for (int row = 1; row <= t.GetDataRowCount(); ++row) {
    if (VGK::VariantToInt(VGK::FindColumn(t, 1).Cells[row]) >= 500) ++bad;
    const int original = VGK::VariantToInt(VGK::FindColumn(t, 2).Cells[row]);
    if (original <= lastRow) ++bad;  // the kept rows keep their order
    lastRow = original;
  }
  EXPECT_EQ(bad, 0);

  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunCommand(ds, "FilterRegister( 7:3 );").Ok());
  EXPECT_LT(Seconds(start), 10.0);
  // The first kept row of each text stays, in order.
  std::vector<int> expected;
  std::set<int> seen;
  for (int row = 1; row <= kRows; ++row)
    if ((row * 7919L) % 1000 < 500 && seen.insert(row % 50).second) expected.push_back(row);
  std::vector<int> kept;
  for (int row = 1; row <= t.GetDataRowCount(); ++row) kept.push_back(VGK::VariantToInt(VGK::FindColumn(t, 2).Cells[row]));
  EXPECT_EQ(kept, expected);
}

}  // namespace
