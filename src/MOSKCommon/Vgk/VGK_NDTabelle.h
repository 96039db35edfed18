// One numbered table of the front-end data set: numbered columns of cells,
// stored column by column. Row 0 of every column is a header or default
// cell; data rows are 1 and up. Columns of one table may differ in length:
// the table's row count is that of its longest column, and the row
// operations pad every column to it first.
#pragma once

#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Variant.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VGK {

// One key of a table sort: the column and the direction.
struct SortCriterion {
  std::int32_t Column = -1;
  std::uint8_t Ascending = 1;
};

class CQ_NDTabelle : public CQ_ModStampedObject {
 public:
  CQ_NDTabelle() {}  // not "= default": a value-initialised table is not zero-filled first
  CQ_NDTabelle(const CQ_NDTabelle& other);
  // Copies stamps, conditions, name, columns, id and IsConstant; does
  // nothing on EmptyTable.
  CQ_NDTabelle& operator=(const CQ_NDTabelle& other);

  CQ_NDTabelle* Clone() const override { return NewObject<CQ_NDTabelle>(NameRef(), *this); }
  CQ_NDTabelle* Create() const override { return NewObject<CQ_NDTabelle>(NameRef()); }
  // Drops every column and the id; name, IsConstant, stamps and conditions stay.
  void Reset() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  const char* GetClassName() const override { return "NDTabelle"; }
  void GetClassToken() override;
  // Stamps, conditions, id and IsConstant of another table; not the columns.
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  // Cell count of the longest column (0 without columns), and that minus 1.
  int GetRowCount() const;
  int GetDataRowCount() const;
  // Every column to n cells (new cells take the type of the column's last
  // cell, value 0, 0.0 or ""); returns n, 0 for EmptyTable.
  int SetRowCount(int n);
  int AddRow();
  // 1 <= r <= data rows: a new row before r (each column's new cell takes the
  // type of its cell r); any other r appends a row.
  void InsertRow(int r);
  // 1 <= r <= data rows: removes row r; otherwise nothing.
  void EraseRow(int r);
  // Erases the data rows listed (ascending, each once) in one pass over each
  // column: the same as EraseRow on each, the highest first, in linear time.
  void EraseRows(const std::vector<int>& rows);
  // Both in 1..data rows and different: exchanges the rows. Does not pad.
  void SwapRows(int a, int b);
  void ResetValues();
  // A copy of the column under id (id >= 0, not EmptyColumn).
  void SetColumn(int id, const CNDColumn& column);
  void EraseColumn(int id);
  // Exchange sort of rows first..last (first == last: all data rows); no
  // effect when a criterion names a missing column. Not stable.
  void Sort(const std::vector<SortCriterion>& criteria, int first, int last);

  std::map<std::int32_t, CNDColumn> Columns;
  std::int32_t TableId = -1;
  std::uint8_t IsConstant = 1;

  static std::uint16_t ClassToken;
};

// The shared failure value of table lookups; every change to it is ignored.
CQ_NDTabelle& EmptyTable();
bool IsEmptyTable(const CQ_NDTabelle* table);

// The column stored under the id, else EmptyColumn (always for EmptyTable).
CNDColumn& FindColumn(CQ_NDTabelle& table, int columnId);
const CNDColumn& FindColumn(const CQ_NDTabelle& table, int columnId);
// The first column in id order whose label equals the text exactly.
CNDColumn& FindColumnByName(CQ_NDTabelle& table, const std::string& label);
// The column under the id, added empty when absent (EmptyColumn for EmptyTable).
CNDColumn& ColumnMapAt(CQ_NDTabelle& table, int columnId);

// True when row a must follow row b under the criteria (texts compare
// without regard to case; equal rows and missing columns give false).
bool CompareSortRows(CQ_NDTabelle& table, int a, int b, const std::vector<SortCriterion>& criteria);

}  // namespace VGK
