/*
 * Keeps a table as a map of column ids to cell vectors and carries out each row operation by
 * making the same change in the columns. Inserting, erasing and sorting first pad the columns to
 * the longest one, so that one index means the same row everywhere. Sorting compares whole rows
 * through CompareSortRows and then either exchanges rows in place or works out an order of row
 * numbers and moves the cells once. Failed lookups share one static table and are told apart by
 * its address, which the changing methods test before they touch anything.
 */
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"

#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

#include <algorithm>

namespace VGK {

std::uint16_t CQ_NDTabelle::ClassToken = 0;

namespace {
// The row limit of the commands that size tables ("SetTableSize", "Row_Add").
constexpr int kExchangeSortRows = 4096;
}  // namespace

CQ_NDTabelle& EmptyTable() {
  static CQ_NDTabelle empty;
  return empty;
}

// The address decides, not the content: a table without columns, or a copy of EmptyTable, is an
// ordinary table that can be changed.
bool IsEmptyTable(const CQ_NDTabelle* table) { return table == &EmptyTable(); }

CQ_NDTabelle::CQ_NDTabelle(const CQ_NDTabelle& other)
    : CQ_ModStampedObject(other), Columns(other.Columns), TableId(other.TableId), IsConstant(other.IsConstant) {}

CQ_NDTabelle& CQ_NDTabelle::operator=(const CQ_NDTabelle& other) {
  if (this == &other || IsEmptyTable(this)) return *this;
  // The columns are copied before any member changes, so an exception during that copy leaves this
  // table as it was.
  std::map<std::int32_t, CNDColumn> columns(other.Columns);
  CQ_ModStampedObject::operator=(other);
  Columns.swap(columns);
  TableId = other.TableId;
  IsConstant = other.IsConstant;
  return *this;
}

void CQ_NDTabelle::Reset() {
  if (IsEmptyTable(this)) return;
  Columns.clear();
  TableId = -1;
}

void CQ_NDTabelle::GetClassToken() { RegisterClassKeywords(*this, ClassToken, {}, nullptr); }

CQ_NamedObject* CQ_NDTabelle::Assign(const CQ_NamedObject* source) {
  // The cast gives null for a null source or an object of another class; the call then changes
  // nothing and still returns this table.
  auto* s = dynamic_cast<const CQ_NDTabelle*>(source);
  if (s && s != this && !IsEmptyTable(this)) {
    CQ_ModStampedObject::Assign(s);
    TableId = s->TableId;
    IsConstant = s->IsConstant;
  }
  return this;
}

void CQ_NDTabelle::WriteProperties(std::ostream& os, int depth) const {
  CQ_ModStampedObject::WriteProperties(os, depth);
  const int d = depth + 1;
  WriteObjectText(CQ_Int("ID", TableId), os, d);
  WriteObjectText(CQ_bool("IsConstant", IsConstant), os, d);
  // "Groesse" is the number of columns here; inside each column's block the same word gives its
  // number of cells.
  WriteObjectText(CQ_Int("Groesse", static_cast<int>(Columns.size())), os, d);
  // Column 0 names the rows: the other columns show its text beside each cell.
  auto nameIt = Columns.find(0);
  const CNDColumn* rowNames = nameIt == Columns.end() ? nullptr : &nameIt->second;
  for (const auto& [id, column] : Columns) {
    WriteIndent(os, d);
    os << "Spalte " << column.Label << "\n";
    WriteIndent(os, d);
    os << "{\n";
    WriteObjectText(CQ_Int("ID", column.Id), os, d);
    WriteObjectText(CQ_Int("Userdefined", column.UserDefined ? 1 : 0), os, d);
    WriteObjectText(CQ_String("Source_MDB", column.Source_MDB), os, d);
    WriteObjectText(CQ_String("Source_Table", column.Source_Table), os, d);
    WriteObjectText(CQ_String("Source_Column", column.Source_Column), os, d);
    WriteObjectText(CQ_String("Source_IndexColumn", column.Source_IndexColumn), os, d);
    WriteObjectText(CQ_Int("Groesse", static_cast<int>(column.Cells.size())), os, d);
    WriteIndent(os, d);
    os << "Data\n";
    WriteIndent(os, d);
    os << "{\n";
    const std::size_t n = column.Cells.size();
    for (std::size_t i = 0; i < n; ++i) {
      WriteIndent(os, d + 1);
      os << FormatInt(static_cast<int>(i)) << ", ";
      WriteCellValueText(os, column.Cells[i]);
      if (i + 1 < n) os << ",";
      // The comma is already written, so the row name stands behind it as a trailing remark: cell
      // 2 of 5 gives its index, its value, a comma, then // and the quoted name. Rows beyond the
      // end of column 0 get no remark.
      if (rowNames && id != 0 && i < rowNames->Cells.size()) {
        const char* name = VariantToText(rowNames->Cells[i]);
        os << " // \"" << EscapeString(name ? name : "") << "\"";
      }
      os << "\n";
    }
    WriteIndent(os, d);
    os << "}\n";
    WriteIndent(os, d);
    os << "}\n\n";
  }
}

int CQ_NDTabelle::GetRowCount() const {
  std::size_t rows = 0;
  for (const auto& [id, column] : Columns) rows = std::max(rows, column.Cells.size());
  return static_cast<int>(rows);
}

// Columns of 4 and 6 cells make 6 rows, hence 5 data rows with 5 as the highest valid row number.
// Without cells the result is 0, not -1, so range checks against it reject every row.
int CQ_NDTabelle::GetDataRowCount() const {
  int rows = GetRowCount();
  return rows > 0 ? rows - 1 : 0;
}

int CQ_NDTabelle::SetRowCount(int n) {
  if (IsEmptyTable(this)) return 0;
  if (n < 0) n = 0;
  // The qualifier is needed because the member of the same name hides the free function that
  // resizes one column. A table without columns stores nothing here, yet n is still returned.
  for (auto& [id, column] : Columns) VGK::SetRowCount(column, n);
  return n;
}

int CQ_NDTabelle::AddRow() { return SetRowCount(GetRowCount() + 1); }

void CQ_NDTabelle::InsertRow(int r) {
  if (IsEmptyTable(this)) return;
  if (r < 1 || r > GetDataRowCount()) {
    AddRow();
    return;
  }
  // Padding makes cell r exist in every column before it is read below.
  SetRowCount(GetRowCount());
  for (auto& [id, column] : Columns) {
    // The copy carries the type of cell r and is then cleared. With r = 2, the old row 2 becomes
    // row 3 and the new row takes its place.
    CNDVariant cell(column.Cells[static_cast<std::size_t>(r)]);
    ResetVariant(cell);
    column.Cells.insert(column.Cells.begin() + r, std::move(cell));
  }
}

void CQ_NDTabelle::EraseRow(int r) {
  if (IsEmptyTable(this) || r < 1 || r > GetDataRowCount()) return;
  SetRowCount(GetRowCount());
  for (auto& [id, column] : Columns) column.Cells.erase(column.Cells.begin() + r);
}

void CQ_NDTabelle::SwapRows(int a, int b) {
  if (IsEmptyTable(this) || a == b) return;
  const int rows = GetDataRowCount();
  if (a < 1 || a > rows || b < 1 || b > rows) return;
  for (auto& [id, column] : Columns) {
    // The sort pads first; a short column met here keeps its cells.
    const std::size_t n = column.Cells.size();
    if (static_cast<std::size_t>(a) < n && static_cast<std::size_t>(b) < n)
      std::swap(column.Cells[static_cast<std::size_t>(a)], column.Cells[static_cast<std::size_t>(b)]);
  }
}

void CQ_NDTabelle::ResetValues() {
  if (IsEmptyTable(this)) return;
  for (auto& [id, column] : Columns) ResetColumnValues(column);
}

void CQ_NDTabelle::SetColumn(int id, const CNDColumn& column) {
  if (IsEmptyTable(this) || id < 0 || IsEmptyColumn(&column)) return;
  ColumnMapAt(*this, id) = column;
}

void CQ_NDTabelle::EraseColumn(int id) {
  if (IsEmptyTable(this)) return;
  Columns.erase(id);
}

bool CompareSortRows(CQ_NDTabelle& table, int a, int b, const std::vector<SortCriterion>& criteria) {
  if (IsEmptyTable(&table) || a == b) return false;
  for (const SortCriterion& c : criteria) {
    CNDColumn& column = FindColumn(table, c.Column);
    if (IsEmptyColumn(&column)) continue;
    const CNDVariant& x = GetColumnCell(a, column);
    const CNDVariant& y = GetColumnCell(b, column);
    // A tie passes the decision to the next criterion. Past this point the cells differ, so "not
    // less" counts as greater: 7 in row a and 3 in row b give true when ascending, and a must
    // follow b.
    if (VariantEquals(x, y)) continue;
    const bool less = VariantLess(x, y);
    return c.Ascending ? !less : less;
  }
  return false;
}

void CQ_NDTabelle::Sort(const std::vector<SortCriterion>& criteria, int first, int last) {
  if (IsEmptyTable(this) || criteria.empty()) return;
  const int rows = GetDataRowCount();
  if (first < 1) first = 1;
  if (first > rows) first = rows;
  if (last < 1) last = 1;
  if (last > rows) last = rows;
  if (first > last) return;
  // An empty table arrives here with both bounds clamped to 0; the range becomes 1..0 and the
  // loops below do not run.
  if (first == last) {
    first = 1;
    last = rows;
  }
  for (const SortCriterion& c : criteria)
    if (Columns.find(c.Column) == Columns.end()) return;
  // SwapRows does not pad, so without this a short column would keep its cells in place while the
  // other columns' cells moved.
  SetRowCount(GetRowCount());
  // Within the row limit of the script commands the sort is the exchange
  // sort that scripts know (rows that compare equal end up as it leaves
  // them). Tables read from files or save games have no row limit: beyond it
  // a merge sort of the row numbers keeps the work at n log n comparisons,
  // where the exchange would take minutes; there rows that compare equal
  // keep their order. The merge reads only within its own runs, so a
  // comparison that is not a strict order (mixed cell types) cannot lead it
  // outside the rows.
  if (last - first < kExchangeSortRows) {
    // Each pass over i leaves in row n the row that belongs there. Values 3, 1, 2 become 1, 3, 2
    // after the first pass and 1, 2, 3 after the second.
    for (int n = first; n < last; ++n)
      for (int i = n + 1; i <= last; ++i)
        if (CompareSortRows(*this, n, i, criteria)) SwapRows(n, i);
    return;
  }
  const std::size_t count = static_cast<std::size_t>(last - first + 1);
  std::vector<int> order(count);
  for (std::size_t k = 0; k < count; ++k) order[k] = first + static_cast<int>(k);
  std::vector<int> merged(count);
  // Sorted runs double in length each round. With 5 rows the widths are 1, 2 and 4; in the last
  // round a run of 4 meets a run of 1, since mid and hi are cut off at count. Only row numbers
  // move, so the cells being compared stay where they are.
  for (std::size_t width = 1; width < count; width *= 2) {
    for (std::size_t lo = 0; lo < count; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, count);
      const std::size_t hi = std::min(lo + 2 * width, count);
      std::size_t a = lo;
      std::size_t b = mid;
      std::size_t out = lo;
      // The right run's row goes first only when the left one must follow it.
      while (a < mid && b < hi) merged[out++] = CompareSortRows(*this, order[a], order[b], criteria) ? order[b++] : order[a++];
      while (a < mid) merged[out++] = order[a++];
      while (b < hi) merged[out++] = order[b++];
    }
    order.swap(merged);
  }
  for (auto& [id, column] : Columns) {
    if (column.Cells.size() <= static_cast<std::size_t>(last)) continue;  // padded above: every column reaches last
    std::vector<CNDVariant> moved;
    moved.reserve(count);
    // Entry k of order names the old row that goes to first + k. The cells pass through a second
    // vector because writing them straight back would overwrite cells still to be moved.
    for (int row : order) moved.push_back(std::move(column.Cells[static_cast<std::size_t>(row)]));
    for (std::size_t k = 0; k < count; ++k) column.Cells[static_cast<std::size_t>(first) + k] = std::move(moved[k]);
  }
}

void CQ_NDTabelle::EraseRows(const std::vector<int>& rows) {
  if (IsEmptyTable(this) || rows.empty()) return;
  SetRowCount(GetRowCount());
  const int dataRows = GetDataRowCount();
  for (auto& [id, column] : Columns) {
    // The resize at the end keeps at least one cell and would add one to an empty column.
    if (column.Cells.empty()) continue;
    // Row 0 is never erased. With 5 data rows and rows 2 and 4 listed, row 3 moves to 2 and row 5
    // to 3; write ends at 4, leaving the header and three data rows.
    std::size_t write = 1;
    std::size_t next = 0;  // the next entry of rows to skip
    // Entries below read are passed over, which covers 0, negative numbers and repeats; those
    // above the last data row are skipped as well.
    for (std::size_t read = 1; read < column.Cells.size(); ++read) {
      while (next < rows.size() && (rows[next] < static_cast<int>(read) || rows[next] > dataRows)) ++next;
      if (next < rows.size() && rows[next] == static_cast<int>(read)) {
        ++next;
        continue;
      }
      if (write != read) column.Cells[write] = std::move(column.Cells[read]);
      ++write;
    }
    column.Cells.resize(write);
  }
}

CNDColumn& FindColumn(CQ_NDTabelle& table, int columnId) {
  if (IsEmptyTable(&table)) return EmptyColumn();
  auto it = table.Columns.find(columnId);
  return it == table.Columns.end() ? EmptyColumn() : it->second;
}

const CNDColumn& FindColumn(const CQ_NDTabelle& table, int columnId) {
  auto it = table.Columns.find(columnId);
  return it == table.Columns.end() ? EmptyColumn() : it->second;
}

CNDColumn& FindColumnByName(CQ_NDTabelle& table, const std::string& label) {
  for (auto& [id, column] : table.Columns)
    if (column.Label == label) return column;
  return EmptyColumn();
}

CNDColumn& ColumnMapAt(CQ_NDTabelle& table, int columnId) {
  if (IsEmptyTable(&table)) return EmptyColumn();
  // The index operator inserts a column when the id is absent, so code that must not change the
  // table uses FindColumn. A column added this way may be shorter than the others until the next
  // padding.
  return table.Columns[columnId];
}

}  // namespace VGK
