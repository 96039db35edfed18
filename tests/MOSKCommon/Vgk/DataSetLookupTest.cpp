// Tables and data sets: lookups and their shared failure values, the row
// operations, the sort, the operand syntax, copying and the dump.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "VgkTestUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace VGK;

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace data_set_lookup_test {

namespace {

// Each value's position in the list is its row number, so the first value lands in row 0, which
// the row model does not count as a data row. Clearing first means a second call for the same id
// replaces the cells instead of appending to them.
CNDColumn& IntColumn(CQ_NDTabelle& table, int id, std::initializer_list<int> values) {
  CNDColumn& c = ColumnMapAt(table, id);
  c.Id = id;
  c.Cells.clear();
  for (int v : values) {
    CNDVariant cell;
    SetVariantInt(cell, v);
    c.Cells.push_back(cell);
  }
  return c;
}

// Same layout as IntColumn: the first string is row 0. The returned reference lets a caller set
// the label in the same statement.
CNDColumn& TextColumn(CQ_NDTabelle& table, int id, std::initializer_list<const char*> values) {
  CNDColumn& c = ColumnMapAt(table, id);
  c.Id = id;
  c.Cells.clear();
  for (const char* v : values) {
    CNDVariant cell;
    SetVariantString(cell, v);
    c.Cells.push_back(cell);
  }
  return c;
}

CQ_NDTabelle& MakeTable(CQ_NDDataSet& ds, int id, const char* name = "") {
  CQ_NDTabelle& t = TableMapAt(ds, id);
  t.TableId = id;
  t.SetName(name);
  return t;
}

// A missing column gives an empty vector rather than an error, because the lookup then returns the
// shared empty column, which has no cells.
std::vector<std::string> ColumnTexts(CQ_NDTabelle& t, int column) {
  std::vector<std::string> out;
  for (const CNDVariant& c : FindColumn(t, column).Cells) out.push_back(VariantToText(c));
  return out;
}

}  // namespace

TEST(DataSetLookup, CellsByNumberAndTheEmptyValues) {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = MakeTable(ds, 5, "Autos");
  IntColumn(t, 2, {100, 11, 12});

  EXPECT_EQ(VariantToInt(GetCell(ds, 5, 0, 2)), 100);  // row 0 is reachable
  EXPECT_EQ(VariantToInt(GetCell(ds, 5, 2, 2)), 12);
  EXPECT_EQ(GetCellInt(ds, 5, 1, 2), 11);

  // One miss for each way to fail: unknown table, unknown column, negative row, and row 3, which
  // is one past the last row of a three-cell column.
  struct Miss {
    int table, row, column;
  } misses[] = {{6, 1, 2}, {5, 1, 3}, {5, -1, 2}, {5, 3, 2}};
  for (const Miss& m : misses) {
    CNDVariant& cell = GetCell(ds, m.table, m.row, m.column);
    EXPECT_TRUE(IsEmptyVariant(&cell)) << m.table << ":" << m.column << ":" << m.row;
    // Writes to a failed lookup change nothing.
    SetVariantInt(cell, 7);
    // Copying a whole cell through the reference has to be swallowed just like the typed write
    // above. If the 11 stuck, the next line would read it instead of the marker text, and so would
    // every later failed lookup.
    cell = GetCell(ds, 5, 1, 2);
    EXPECT_STREQ(VariantToText(EmptyVariant()), ">>LEER<<");
    EXPECT_FALSE(SetCellInt(ds, m.table, m.row, m.column, 9));
  }
  EXPECT_EQ(GetCellText(ds, 9, 1, 1), ">>LEER<<");

  // Failed table and column lookups, and writes to them.
  CQ_NDTabelle& none = FindTable(ds, 99);
  EXPECT_TRUE(IsEmptyTable(&none));
  EXPECT_TRUE(IsEmptyColumn(&FindColumn(none, 2)));
  // From here to the Reset call, every way of changing a table is tried on the shared empty one.
  // It must come out without columns, since all failed table lookups hand out this same object.
  EXPECT_EQ(none.SetRowCount(4), 0);
  none.AddRow();
  none.SetColumn(1, FindColumn(t, 2));
  none = t;
  none.Reset();
  EXPECT_TRUE(none.Columns.empty());
  // On a real table this call creates the column it does not find. On the empty table it must
  // yield the empty column and add nothing.
  EXPECT_TRUE(IsEmptyColumn(&ColumnMapAt(none, 3)));
  EXPECT_TRUE(none.Columns.empty());
  CNDColumn& noColumn = FindColumn(t, 77);
  // Assigning a filled column must leave both the cells and the id of -1 untouched, or later
  // misses would look like hits.
  noColumn = FindColumn(t, 2);
  EXPECT_TRUE(EmptyColumn().Cells.empty());
  EXPECT_EQ(EmptyColumn().Id, -1);

  // The cell held an integer until now; writing text replaces the value and its type.
  EXPECT_TRUE(SetCellText(ds, 5, 1, 2, "x"));
  EXPECT_EQ(GetCellText(ds, 5, 1, 2), "x");
}

TEST(DataSetLookup, ByNameAddressAndCellSource) {
  CQ_NDDataSet ds;
  MakeTable(ds, 9, "Gleich");
  // The table with the smaller id is created second, so the name lookup below cannot pass merely
  // by returning the table that was added first.
  CQ_NDTabelle& first = MakeTable(ds, 4, "Gleich");
  TextColumn(first, 1, {"h", "a"}).Label = "Name";
  EXPECT_EQ(&FindTableByName(ds, "Gleich"), &first);  // the smaller id wins
  EXPECT_TRUE(IsEmptyTable(&FindTableByName(ds, "gleich")));
  EXPECT_STREQ(VariantToText(GetCellByColumnName(ds, 4, 1, "Name")), "a");
  EXPECT_TRUE(IsEmptyVariant(&GetCellByColumnName(ds, 4, 1, "name")));
  EXPECT_STREQ(VariantToText(GetCellByAddress(ds, CellAddress{4, 1, 1})), "a");
  // The row of -1 plays no part here: a column lookup uses only the table and column of the
  // address.
  EXPECT_EQ(&GetColumnByAddress(ds, CellAddress{4, 1, -1}), &FindColumn(first, 1));
  ICellSource& source = ds;
  EXPECT_EQ(&source.GetCellAt(4, 1, 1), &GetCell(ds, 4, 1, 1));
}

TEST(DataSetLookup, CellRefFindsTheCellAgainAfterGrowthAndReload) {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = MakeTable(ds, 3);
  IntColumn(t, 1, {0, 5});
  // The handle has to look its cell up by table, row and column on each use. A stored pointer
  // would not survive the growth, replacement and reset that follow.
  CellRef ref(ds, 3, 1, 1);
  EXPECT_EQ(ref.GetInt(), 5);
  // Growth moves the cells; the handle follows.
  t.SetRowCount(5000);
  EXPECT_TRUE(ref.SetInt(6));
  EXPECT_EQ(VariantToInt(GetCell(ds, 3, 1, 1)), 6);
  // The table replaced by another one of the same id.
  CQ_NDDataSet other;
  IntColumn(MakeTable(other, 3), 1, {0, 42});
  ds = other;
  EXPECT_EQ(ref.GetInt(), 42);
  // Gone: reads as the empty value and refuses writes.
  ds.Reset();
  EXPECT_FALSE(ref.Exists());
  EXPECT_EQ(ref.GetText(), ">>LEER<<");
  EXPECT_FALSE(ref.SetText("x"));
  // A default-constructed handle has no data set at all and must still answer instead of
  // dereferencing one.
  EXPECT_FALSE(CellRef().Exists());
}

TEST(DataSetLookup, RowModelAndRowOperations) {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = MakeTable(ds, 1);
  IntColumn(t, 1, {0, 1, 2});
  TextColumn(t, 2, {"", "a", "b", "c", "d", "e", "f"});
  // The longest column sets the row count: column 1 has 3 cells and column 2 has 7, so the table
  // has 7 rows. Row 0 is not a data row, which leaves 6.
  EXPECT_EQ(t.GetRowCount(), 7);
  EXPECT_EQ(t.GetDataRowCount(), 6);
  // Adding a row also evens out the columns: column 1 goes from 3 cells to 8, column 2 from 7 to
  // 8.
  t.AddRow();
  EXPECT_EQ(FindColumn(t, 1).Cells.size(), 8u);
  EXPECT_EQ(FindColumn(t, 1).Cells[7].Type, kVariantInt);  // padded like its last cell
  EXPECT_EQ(ColumnTexts(t, 2).back(), "");
  EXPECT_EQ(FindColumn(t, 2).Cells[7].Type, kVariantText);

  CQ_NDTabelle& u = MakeTable(ds, 2);
  IntColumn(u, 1, {0, 10, 20, 30});
  TextColumn(u, 2, {"", "x", "y", "z"});
  // The new row takes position 2 and pushes 20 and 30 down by one. Its cells keep the type of
  // their column, so they read as 0 and as an empty text.
  u.InsertRow(2);
  EXPECT_EQ(ColumnTexts(u, 1), (std::vector<std::string>{"0", "10", "0", "20", "30"}));
  EXPECT_EQ(ColumnTexts(u, 2), (std::vector<std::string>{"", "x", "", "y", "z"}));
  EXPECT_EQ(FindColumn(u, 2).Cells[2].Type, kVariantText);
  for (int outside : {0, 5, -3}) {
    // The count is read afresh in each pass because every insert adds a row, taking the table from
    // 5 rows to 8.
    const int before = u.GetRowCount();
    u.InsertRow(outside);  // appends
    EXPECT_EQ(u.GetRowCount(), before + 1);
  }
  // Cuts the three added rows off again, so the erase below starts from 0, 10, 0, 20, 30.
  u.SetRowCount(5);
  u.EraseRow(1);
  EXPECT_EQ(ColumnTexts(u, 1), (std::vector<std::string>{"0", "0", "20", "30"}));
  // Row 0 cannot be erased, and row 4 is one past the end of the four remaining rows. Both calls
  // are ignored.
  u.EraseRow(0);
  u.EraseRow(4);
  EXPECT_EQ(u.GetRowCount(), 4);
  u.SwapRows(1, 3);
  EXPECT_EQ(ColumnTexts(u, 1), (std::vector<std::string>{"0", "30", "20", "0"}));
  // A swap needs two existing data rows; one bad index, here 0 or 4, cancels the whole swap.
  u.SwapRows(0, 1);
  u.SwapRows(1, 4);
  EXPECT_EQ(ColumnTexts(u, 1), (std::vector<std::string>{"0", "30", "20", "0"}));
  u.ResetValues();
  EXPECT_EQ(ColumnTexts(u, 1), (std::vector<std::string>{"0", "0", "0", "0"}));

  // A negative id and the shared empty column are both refused, so the table keeps just its
  // columns 1 and 2.
  t.SetColumn(-1, FindColumn(u, 1));
  t.SetColumn(4, EmptyColumn());
  EXPECT_EQ(t.Columns.size(), 2u);
  t.SetColumn(4, FindColumn(u, 1));
  // The column arrives with its own 4 cells although the table has 8 rows: setting a column does
  // not pad it.
  EXPECT_EQ(FindColumn(t, 4).Cells.size(), 4u);
  t.EraseColumn(4);
  EXPECT_TRUE(IsEmptyColumn(&FindColumn(t, 4)));
}

TEST(DataSetLookup, SortIgnoresCaseAndClampsItsRange) {
  struct Case {
    const char* name;
    // Each criterion is a column id followed by a direction, 1 for ascending and 0 for descending.
    // Earlier entries take precedence.
    std::vector<SortCriterion> criteria;
    // Both bounds are inclusive row numbers. Equal bounds mean all data rows, and a first row
    // beyond the last means no sorting.
    int first, last;
    std::vector<std::string> names;  // column 1 afterwards, rows 1..
  };
  // The rows start as b, A, a, C. A case-sensitive order would give A, C, a, b. In the tie case,
  // column 3 puts b last with its 1 and leaves the others equal at 0; column 2, descending, then
  // orders them a (3), C (2), A (1). A single missing column cancels the sort even if the other
  // criteria are valid.
  const std::vector<Case> cases = {
      {"ascending by text", {{1, 1}}, 1, 4, {"A", "a", "b", "C"}},
      {"descending by text", {{1, 0}}, 1, 4, {"C", "b", "a", "A"}},
      {"first == last sorts everything", {{1, 1}}, 3, 3, {"A", "a", "b", "C"}},
      {"range clamped to the data rows", {{1, 1}}, 0, 1000, {"A", "a", "b", "C"}},
      {"sub-range only", {{1, 1}}, 1, 2, {"A", "b", "a", "C"}},
      {"first after last", {{1, 1}}, 3, 2, {"b", "A", "a", "C"}},
      {"missing column changes nothing", {{1, 1}, {9, 1}}, 1, 4, {"b", "A", "a", "C"}},
      {"no criteria", {}, 1, 4, {"b", "A", "a", "C"}},
      {"second key decides ties", {{3, 1}, {2, 0}}, 1, 4, {"a", "C", "A", "b"}},
  };
  for (const Case& c : cases) {
    // Sorting rearranges the table in place, so each case needs a fresh one.
    CQ_NDDataSet ds;
    CQ_NDTabelle& t = MakeTable(ds, 1);
    TextColumn(t, 1, {"", "b", "A", "a", "C"});
    IntColumn(t, 2, {0, 4, 1, 3, 2});
    IntColumn(t, 3, {0, 1, 0, 0, 0});
    t.Sort(c.criteria, c.first, c.last);
    std::vector<std::string> names = ColumnTexts(t, 1);
    // Row 0 never takes part in the sort and is dropped before comparing.
    names.erase(names.begin());
    EXPECT_EQ(names, c.names) << c.name;
  }
}

TEST(DataSetLookup, SortPadsShortColumnsFirst) {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = MakeTable(ds, 1);
  IntColumn(t, 1, {0, 3, 2, 1});
  IntColumn(t, 2, {0, 30});
  // Rows move as a whole, so column 2 is first filled up to 0, 30, 0, 0. Reversing the three data
  // rows then carries the 30 from row 1 to row 3 along with its key 3.
  t.Sort({{1, 1}}, 1, 3);
  EXPECT_EQ(ColumnTexts(t, 1), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(ColumnTexts(t, 2), (std::vector<std::string>{"0", "0", "0", "30"}));
}

TEST(DataSetLookup, CellOperands) {
  struct Case {
    const char* text;
    int table, column, row;
    // Counted in tokens, not characters: "12:-3" is 12, colon, minus, 3, hence 4. A sign or colon
    // is consumed even when no number follows, while a leading name consumes nothing. Parts that
    // are absent stay -1.
    std::size_t consumed;
  } cases[] = {
      {"12:-3", 12, -3, -1, 4},  {"+7", 7, -1, -1, 2},       {"3:4:5 x", 3, 4, 5, 5},
      {"Name", -1, -1, -1, 0},   {"", -1, -1, -1, 0},        {"3: x", 3, -1, -1, 2},
      {"- x", -1, -1, -1, 1},    {"1:2:+9", 1, 2, 9, 6},
  };
  for (const Case& c : cases) {
    TokenVector tokens = vgktest::Tokenize(c.text);
    TokenPos p = tokens.data();
    // The parser advances p itself, so the caller can continue reading right behind the operand.
    CellAddress a = ParseCellOperand(p, tokens.data() + tokens.size());
    EXPECT_EQ(a.Table, c.table) << c.text;
    EXPECT_EQ(a.Column, c.column) << c.text;
    EXPECT_EQ(a.Row, c.row) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(p - tokens.data()), c.consumed) << c.text;
  }
  CQ_NDDataSet ds;
  IntColumn(MakeTable(ds, 3), 4, {0, 1, 2, 3, 4, 55});
  TokenVector tokens = vgktest::Tokenize("3:4:5");
  TokenPos p = tokens.data();
  // Operands are written table:column:row, whereas GetCell takes the row before the column. This
  // one reads row 5 of column 4.
  EXPECT_EQ(VariantToInt(GetOperandCell(ds, p, tokens.data() + tokens.size())), 55);
  tokens = vgktest::Tokenize("x");
  // The position points into the token vector, so it must be taken again after the vector is
  // reassigned.
  p = tokens.data();
  EXPECT_TRUE(IsEmptyVariant(&GetOperandCell(ds, p, tokens.data() + tokens.size())));
}

TEST(DataSetLookup, CopyAssignmentAndAssign) {
  CQ_NDDataSet a;
  a.SetName("A");
  IntColumn(MakeTable(a, 1), 1, {0, 1});
  // These settings differ from the values that Reset restores, so the checks below can tell a real
  // copy from a default.
  a.StandardUID = CellAddress{1, 1, 0};
  a.Autoupdate = 1;
  a.SortCriteria = {{1, 0}};
  a.ExportSelection[1] = {1};

  CQ_NDDataSet copy(a);
  EXPECT_EQ(copy.GetName(), "A");
  EXPECT_EQ(GetCellInt(copy, 1, 1, 1), 1);
  EXPECT_EQ(FindTable(copy, 1).GetParent(), &copy);  // the copy owns its tables
  EXPECT_EQ(copy.ExportSelection.size(), 1u);

  CQ_NDDataSet b;
  IntColumn(MakeTable(b, 2), 1, {0, 2});
  // Assign leaves the tables alone on both counts: b keeps its own table 2 and does not receive
  // table 1.
  b.Assign(&a);  // settings only
  EXPECT_EQ(b.StandardUID.Table, 1);
  EXPECT_EQ(b.Autoupdate, 1);
  EXPECT_TRUE(IsEmptyTable(&FindTable(b, 1)));
  EXPECT_FALSE(IsEmptyTable(&FindTable(b, 2)));
  // Assignment replaces the set of tables instead of merging, which is why table 2 disappears.
  b = a;  // tables too
  EXPECT_TRUE(IsEmptyTable(&FindTable(b, 2)));
  EXPECT_EQ(GetCellInt(b, 1, 1, 1), 1);

  a.Reset();
  EXPECT_TRUE(a.Tables.empty());
  EXPECT_EQ(a.StandardUID.Table, -1);
  EXPECT_EQ(a.Autoupdate, 0);
  EXPECT_TRUE(a.SortCriteria.empty());
  EXPECT_EQ(a.GetName(), "A");  // the name stays

  CQ_NDTabelle t;
  t.TableId = 4;
  t.IsConstant = 0;
  IntColumn(t, 1, {0});
  CQ_NDTabelle s;
  // For a table, too, Assign takes over the settings but not the columns.
  s.Assign(&t);
  EXPECT_EQ(s.TableId, 4);
  EXPECT_EQ(s.IsConstant, 0);
  EXPECT_TRUE(s.Columns.empty());
}

TEST(DataSetLookup, DumpText) {
  CQ_NDDataSet ds;
  ds.SetName("DS");
  ds.StandardUID = CellAddress{7, 0, 0};
  CQ_NDTabelle& t = MakeTable(ds, 7, "Autos");
  TextColumn(t, 0, {"", "Rot \"x\""}).Label = "Name";
  CNDColumn& speed = ColumnMapAt(t, 3);
  speed.Id = 3;
  speed.Label = "Speed";
  // Cell 0 is left as a default-constructed variant, which the dump writes as a plain 0.
  speed.Cells.resize(3);
  SetVariantFloat(speed.Cells[1], 2.0f);
  SetVariantFloat(speed.Cells[2], 2.5f);

  const std::string text = vgktest::WriteText(ds);
  // The table's Groesse counts data rows (2), while a column's Groesse counts all its cells (3 for
  // Speed). Behind each Speed value stands the text of column 0 in the same row as a comment; row
  // 2 has none because column 0 ends at row 1. The last value carries no comma.
  const std::string expected =
      "NDDataSet DS\n"
      "{\n"
      "  StandardUID( 7, 0, 0 );\n"
      "  Autoupdate( false );\n"
      "  NDTabelle Autos\n"
      "  {\n"
      "    ID( 7 );\n"
      "    IsConstant( true );\n"
      "    Groesse( 2 );\n"
      "    Spalte Name\n"
      "    {\n"
      "    ID( 0 );\n"
      "    Userdefined( 1 );\n"
      "    Source_MDB( \"\" );\n"
      "    Source_Table( \"\" );\n"
      "    Source_Column( \"\" );\n"
      "    Source_IndexColumn( \"\" );\n"
      "    Groesse( 2 );\n"
      "    Data\n"
      "    {\n"
      "      0, \"\",\n"
      "      1, \"Rot \\\"x\\\"\"\n"
      "    }\n"
      "    }\n"
      "\n"
      "    Spalte Speed\n"
      "    {\n"
      "    ID( 3 );\n"
      "    Userdefined( 1 );\n"
      "    Source_MDB( \"\" );\n"
      "    Source_Table( \"\" );\n"
      "    Source_Column( \"\" );\n"
      "    Source_IndexColumn( \"\" );\n"
      "    Groesse( 3 );\n"
      "    Data\n"
      "    {\n"
      "      0, 0, // \"\"\n"
      "      1, 2.0, // \"Rot \\\"x\\\"\"\n"
      "      2, 2.5\n"
      "    }\n"
      "    }\n"
      "\n"
      "  }\n"
      "\n"
      "}\n"
      "\n";
  EXPECT_EQ(text, expected);
}

TEST(DataSetLookup, ClassTokenRegistersTheCommandWords) {
  // The calls come first because they fill in the static tokens and the word table that the checks
  // read.
  CQ_NDDataSet().GetClassToken();
  CQ_NDTabelle().GetClassToken();
  EXPECT_NE(CQ_NDDataSet::ClassToken, 0);
  EXPECT_NE(CQ_NDTabelle::ClassToken, 0);
  for (std::uint16_t w : CQ_NDDataSet::Words) EXPECT_NE(w, 0);
  EXPECT_EQ(KeywordMap.find("Sort_Start")->second.Number, CQ_NDDataSet::Words[19]);
}

TEST(DataSetLookup, DumpGoesToTheFileAndTheDebugOutput) {
  CQ_NDDataSet ds;
  ds.SetName("DS");
  // The map key and the table's own id are separate, so the id is set by hand.
  TableMapAt(ds, 3).TableId = 3;
  testsupport::TempDir dir;
  vgktest::LogCapture log;
  DumpDataset(ds, dir.Path() + "/dump.txt");
  const std::string text = vgktest::WriteText(ds);
  EXPECT_EQ(dir.Read("dump.txt"), text);
  EXPECT_TRUE(log.Contains("Dumpe Datenset nach " + dir.Path() + "/dump.txt\n" + text));
  // No file: the debug output still gets the text.
  vgktest::LogCapture again;
  // The subdirectory does not exist, so the file cannot be created.
  DumpDataset(ds, dir.Path() + "/fehlt/dump.txt");
  EXPECT_TRUE(again.Contains(text));
}

}  // namespace data_set_lookup_test
