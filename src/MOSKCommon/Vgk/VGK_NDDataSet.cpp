/*
 * Holds the tables of a data set and finds cells in them by table, column and row, from script
 * tokens or from bracketed references inside cell texts. Cell access goes through FindTable and
 * then the column lookup. A failed lookup answers with the EmptyTable() or EmptyVariant() object
 * instead of null, so callers test for that object before they write. Reference resolution calls
 * itself for the text of each cell it meets and leaves the address it reached in CurrentReference,
 * which ResolveIndirectAddress reads straight afterwards.
 */
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"

#include "MOSKCommon/Vgk/VGK_KeywordMap.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "system/CKAVFile.h"
#include "system/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>

namespace VGK {

std::uint16_t CQ_NDDataSet::ClassToken = 0;
// Runs parallel to DataSetKeywordSpecs(): the command dispatch finds a word's text under the same
// index. An entry of 0 counts there as not registered.
std::uint16_t CQ_NDDataSet::Words[75] = {};

// ------------------------------------------------------------ the class

CQ_NDDataSet::CQ_NDDataSet() = default;

CQ_NDDataSet::CQ_NDDataSet(const CQ_NDDataSet& other)
    : CQ_NamedObject(other),
      ICellSource(other),
      Tables(other.Tables),
      StandardUID(other.StandardUID),
      Autoupdate(other.Autoupdate),
      SortCriteria(other.SortCriteria),
      SortTarget(other.SortTarget),
      ExportSelection(other.ExportSelection) {
  // The copied tables must not point back at the original.
  for (auto& [id, table] : Tables) table.SetParent(this);
}

CQ_NDDataSet& CQ_NDDataSet::operator=(const CQ_NDDataSet& other) {
  if (this == &other) return *this;
  // The containers are copied before anything in this object changes, so a copy that throws leaves
  // the old tables, criteria and selection in place. The swaps further down then only exchange
  // contents.
  std::map<std::int32_t, CQ_NDTabelle> tables(other.Tables);
  std::vector<SortCriterion> criteria(other.SortCriteria);
  std::map<std::int32_t, std::set<std::int32_t>> selection(other.ExportSelection);
  CQ_NamedObject::operator=(other);
  Tables.swap(tables);
  // The swapped-in tables still carry the parent they were copied with, so each is pointed at this
  // set.
  for (auto& [id, table] : Tables) table.SetParent(this);
  StandardUID = other.StandardUID;
  Autoupdate = other.Autoupdate;
  SortCriteria.swap(criteria);
  SortTarget = other.SortTarget;
  ExportSelection.swap(selection);
  return *this;
}

void CQ_NDDataSet::Reset() {
  Tables.clear();
  StandardUID = CellAddress{};
  Autoupdate = 0;
  // Together with the start depth of 1, a limit of 50 still expands at depth 50 and stops at 51.
  ReferenceDepthLimit = 50;
  ShowReferenceErrors = 1;
  SortCriteria.clear();
  SortTarget = CellAddress{};
  ExportSelection.clear();
}

void CQ_NDDataSet::WriteProperties(std::ostream& os, int depth) const {
  // Written as a vector in the order table, column, row, the same order as in t:c:r.
  WriteObjectText(CQ_Vector("StandardUID", static_cast<float>(StandardUID.Table),
                            static_cast<float>(StandardUID.Column), static_cast<float>(StandardUID.Row)),
                  os, depth + 1);
  WriteObjectText(CQ_bool("Autoupdate", Autoupdate), os, depth + 1);
  for (const auto& [id, table] : Tables) WriteObjectText(table, os, depth + 1);
}

void CQ_NDDataSet::GetClassToken() { RegisterClassKeywords(*this, ClassToken, DataSetKeywordSpecs(), Words); }

// Takes over the settings but neither the tables nor the name, unlike operator=. A null source or
// one of another type changes nothing, and the return value does not tell.
CQ_NamedObject* CQ_NDDataSet::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_NDDataSet*>(source);
  if (s && s != this) {
    Autoupdate = s->Autoupdate;
    StandardUID = s->StandardUID;
    SortCriteria = s->SortCriteria;
    SortTarget = s->SortTarget;
    ExportSelection = s->ExportSelection;
  }
  return this;
}

// The arguments run table, row, column, while CellAddress and script operands run table, column,
// row. All are plain ints, so a swapped pair compiles unnoticed.
CNDVariant& CQ_NDDataSet::GetCellAt(int tableId, int row, int columnId) {
  return GetCell(*this, tableId, row, columnId);
}

// ------------------------------------------------------------- lookups

namespace {

// Read on every thread that looks a table up; set by a test between loads.
std::atomic<TableLookupTapForTest> gTableLookupTap{nullptr};

void TapLookup(const CQ_NDDataSet& dataSet, int tableId) {
  // The pointer is loaded once, so the test and the call see the same tap even if it is reset in
  // between. Relaxed order is enough to pass the pointer itself, but it publishes no other data
  // the tap may use.
  if (TableLookupTapForTest tap = gTableLookupTap.load(std::memory_order_relaxed)) tap(dataSet, tableId);
}

}  // namespace

void SetTableLookupTapForTest(TableLookupTapForTest tap) { gTableLookupTap.store(tap, std::memory_order_relaxed); }

// Uses find rather than operator[], so looking up an unknown id does not add a table.
CQ_NDTabelle& FindTable(CQ_NDDataSet& dataSet, int tableId) {
  TapLookup(dataSet, tableId);
  auto it = dataSet.Tables.find(tableId);
  return it == dataSet.Tables.end() ? EmptyTable() : it->second;
}

const CQ_NDTabelle& FindTable(const CQ_NDDataSet& dataSet, int tableId) {
  TapLookup(dataSet, tableId);
  auto it = dataSet.Tables.find(tableId);
  return it == dataSet.Tables.end() ? EmptyTable() : it->second;
}

// Compares names exactly, including case. If two tables share a name, the one with the lower id
// wins, because the map is walked in ascending order.
CQ_NDTabelle& FindTableByName(CQ_NDDataSet& dataSet, const std::string& name) {
  for (auto& [id, table] : dataSet.Tables)
    if (table.NameRef() == name) return table;
  return EmptyTable();
}

CNDVariant& GetCell(CQ_NDDataSet& dataSet, int tableId, int row, int columnId) {
  return GetColumnCell(row, FindColumn(FindTable(dataSet, tableId), columnId));
}

const CNDVariant& GetCell(const CQ_NDDataSet& dataSet, int tableId, int row, int columnId) {
  const CNDColumn& column = FindColumn(FindTable(dataSet, tableId), columnId);
  // The const path checks the row itself: a column with three cells has rows 0 to 2, and row 3 or
  // -1 gives the empty variant.
  if (row < 0 || static_cast<std::size_t>(row) >= column.Cells.size()) return EmptyVariant();
  return column.Cells[static_cast<std::size_t>(row)];
}

CNDVariant& GetCellByColumnName(CQ_NDDataSet& dataSet, int tableId, int row, const std::string& label) {
  return GetColumnCell(row, FindColumnByName(FindTable(dataSet, tableId), label));
}

CNDVariant& GetCellByAddress(CQ_NDDataSet& dataSet, const CellAddress& address) {
  return GetCell(dataSet, address.Table, address.Row, address.Column);
}

CNDColumn& GetColumnByAddress(CQ_NDDataSet& dataSet, const CellAddress& address) {
  return FindColumn(FindTable(dataSet, address.Table), address.Column);
}

namespace {

// One signed part of an operand; false (nothing more to read) when no
// integer token follows the optional sign.
bool ReadOperandPart(TokenPos& current, TokenPos end, std::int32_t& part) {
  bool negative = false;
  if (current < end) {
    const std::uint16_t t = GetTokenType(*current);
    if (t == kTokPlus || t == kTokMinus) {
      negative = t == kTokMinus;
      ++current;
    }
  }
  // A sign already stepped over stays consumed when no integer follows, so the caller's position
  // then stands behind the sign.
  if (current >= end || GetTokenType(*current) != kTokInteger) return false;
  const std::uint32_t magnitude = static_cast<std::uint32_t>(GetTokenInt(*current));
  // Negated in unsigned arithmetic: the smallest int stays itself.
  part = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
  ++current;
  return true;
}

bool NextIsColon(TokenPos current, TokenPos end) { return current < end && GetTokenType(*current) == kTokColon; }

}  // namespace

// Stops at the first part that is missing and keeps those read so far: "5:2:3" gives table 5,
// column 2, row 3, while "5:2" leaves the row at -1. A colon is consumed before the next part is
// tried, so after "5:" the position is behind the colon. A written -1 cannot be told from a part
// not read.
CellAddress ParseCellOperand(TokenPos& current, TokenPos end) {
  CellAddress a;
  if (current >= end) return a;
  std::int32_t part = -1;
  if (!ReadOperandPart(current, end, part)) return a;
  a.Table = part;
  if (!NextIsColon(current, end)) return a;
  ++current;
  if (!ReadOperandPart(current, end, part)) return a;
  a.Column = part;
  if (!NextIsColon(current, end)) return a;
  ++current;
  if (ReadOperandPart(current, end, part)) a.Row = part;
  return a;
}

CNDVariant& GetOperandCell(CQ_NDDataSet& dataSet, TokenPos& current, TokenPos end) {
  const CellAddress a = ParseCellOperand(current, end);
  if (a.Table == -1 && a.Column == -1 && a.Row == -1) return EmptyVariant();
  return GetCellByAddress(dataSet, a);
}

// Inserts a default-constructed table when the id is unknown, so use FindTable to merely ask
// whether one exists.
CQ_NDTabelle& TableMapAt(CQ_NDDataSet& dataSet, int tableId) { return dataSet.Tables[tableId]; }

// An unknown id is ignored. References to the erased table, its columns or its cells are invalid
// afterwards.
void EraseTable(CQ_NDDataSet& dataSet, int tableId) { dataSet.Tables.erase(tableId); }

bool DumpDataset(CQ_NDDataSet& dataSet, const std::string& path) {
  LogStyled(kStyleGeneral, "Dumpe Datenset nach ");
  LogStyled(kStyleGeneral, path);
  LogStyled(kStyleGeneral, "\n");
  // The text is built in memory first, so that file and log get the same dump; the log gets it
  // even when the file cannot be written.
  std::ostringstream os;
  WriteObjectText(dataSet, os, 0);
  const std::string text = os.str();
  bool ok = false;
  CKAVFile file;
  if (file.Open(CKAVFile::kWrite, path.c_str())) {
    const auto n = static_cast<std::uint32_t>(text.size());
    // A short write counts as failure. The flush comes before Close so that an error in writing
    // out buffered data still reaches the result.
    ok = file.Write(text.data(), n) == n && std::fflush(file.Handle) == 0;
    file.Close();
  }
  LogStyled(kStyleGeneral, text);
  return ok;
}

// --------------------------------------------------- cell-value helpers

int GetCellInt(const CQ_NDDataSet& dataSet, int tableId, int row, int columnId) {
  return VariantToInt(GetCell(dataSet, tableId, row, columnId));
}

float GetCellFloat(const CQ_NDDataSet& dataSet, int tableId, int row, int columnId) {
  return VariantToFloat(GetCell(dataSet, tableId, row, columnId));
}

namespace {
std::string TextOf(const CNDVariant& cell) {
  const char* t = VariantToText(cell);
  return t ? std::string(t) : std::string();
}
}  // namespace

std::string GetCellText(const CQ_NDDataSet& dataSet, int tableId, int row, int columnId) {
  return TextOf(GetCell(dataSet, tableId, row, columnId));
}

bool SetCellInt(CQ_NDDataSet& dataSet, int tableId, int row, int columnId, int value) {
  CNDVariant& cell = GetCell(dataSet, tableId, row, columnId);
  // A failed lookup must not be written to: the empty variant is what other failed lookups return
  // too. The setters therefore change existing cells only and report false otherwise.
  if (IsEmptyVariant(&cell)) return false;
  SetVariantInt(cell, value);
  return true;
}

bool SetCellFloat(CQ_NDDataSet& dataSet, int tableId, int row, int columnId, float value) {
  CNDVariant& cell = GetCell(dataSet, tableId, row, columnId);
  if (IsEmptyVariant(&cell)) return false;
  SetVariantFloat(cell, value);
  return true;
}

bool SetCellText(CQ_NDDataSet& dataSet, int tableId, int row, int columnId, const std::string& value) {
  CNDVariant& cell = GetCell(dataSet, tableId, row, columnId);
  if (IsEmptyVariant(&cell)) return false;
  SetVariantString(cell, value.c_str());
  return true;
}

// Looks the cell up anew on each call, so a CellRef holds no pointer into a table that may since
// have changed.
CNDVariant& CellRef::Get() const {
  if (!DataSet) return EmptyVariant();
  return GetCellByAddress(*DataSet, Address);
}

std::string CellRef::GetText() const { return TextOf(Get()); }

bool CellRef::SetInt(int value) const {
  return DataSet && SetCellInt(*DataSet, Address.Table, Address.Row, Address.Column, value);
}

bool CellRef::SetFloat(float value) const {
  return DataSet && SetCellFloat(*DataSet, Address.Table, Address.Row, Address.Column, value);
}

bool CellRef::SetText(const std::string& value) const {
  return DataSet && SetCellText(*DataSet, Address.Table, Address.Row, Address.Column, value);
}

// ---------------------------------------------------- text references

// The depth limit bounds the nesting, not the work: a text that refers to
// itself twice doubles at every level. Each expansion is paid for with the
// length of the text it expands; once the budget of one resolution is spent,
// further references stop as at the depth limit.
struct CQ_NDDataSet::ReferenceBudget {
  static constexpr std::int64_t kCharacters = std::int64_t{1} << 20;
  // The fixed charge makes empty texts cost something as well: a 20-character text costs 36, an
  // empty one 16, so one resolution pays for at most 65536 expansions.
  static constexpr std::int64_t kPerExpansion = 16;
  std::int64_t Left = kCharacters;
  bool Spend(std::size_t characters) {
    Left -= static_cast<std::int64_t>(characters) + kPerExpansion;
    return Left >= 0;
  }
};

std::string CQ_NDDataSet::TextReferenceResolver(const std::string& text, const CellAddress& address, int depth) {
  // One budget per outermost call, handed down by reference, so all branches of the recursion draw
  // on the same amount.
  ReferenceBudget budget;
  return ResolveReferences(text, address, depth, budget);
}

std::string CQ_NDDataSet::ResolveReferences(const std::string& text, const CellAddress& address, int depth,
                                            ReferenceBudget& budget) {
  static const char* const kStackFull = "<<Stack voll>>";
  // Compared as unsigned, so a negative depth counts as huge and stops at once.
  if (static_cast<std::uint32_t>(depth) > static_cast<std::uint32_t>(ReferenceDepthLimit))
    return ShowReferenceErrors ? kStackFull : "";
  // Set before the early return, so that a text without references leaves its own cell's address
  // behind.
  CurrentReference = address;
  if (text.find('[') == std::string::npos) return text;

  std::string result;
  auto error = [&](const std::string& message) {
    if (ShowReferenceErrors) result += message;
  };
  auto referenceError = [&](const std::string& g, const char* why) {
    error("<<Referenzfehler:[" + g + "](" + why + ")>>");
  };
  // Appends the expansion of the text of the cell at a; the caller has
  // already checked that the cell (or at least its table) exists.
  auto expand = [&](const CellAddress& a) {
    const std::string cellText = TextOf(GetCellByAddress(*this, a));
    // The lambda captures depth by reference and nothing lowers it again, so references side by
    // side in one text count as well: in "[1][2][3]" at depth 1 the three cells are expanded at
    // depths 2, 3 and 4.
    ++depth;
    if (!budget.Spend(cellText.size())) {
      error(kStackFull);
      return false;
    }
    result += ResolveReferences(cellText, a, depth, budget);
    return true;
  };

  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (text[i] != '[') {
      std::size_t j = text.find('[', i);
      if (j == std::string::npos) j = n;
      result.append(text, i, j - i);
      i = j;
      continue;
    }
    // A bracket piece up to the matching "]"; an unclosed "[" takes the rest.
    std::size_t k = i + 1;
    // Counts nested brackets: from "[5:[7]:3]" the piece is "5:[7]:3", not "5:[7".
    for (int level = 1; k < n; ++k) {
      if (text[k] == '[') {
        ++level;
      } else if (text[k] == ']' && --level == 0) {
        break;
      }
    }
    std::string g = text.substr(i + 1, k - (i + 1));
    i = k < n ? k + 1 : n;

    // Inner references are replaced first and their text becomes part of the address. If the cell
    // behind [7] holds "2", "5:[7]:3" turns into "5:2:3".
    if (g.find('[') != std::string::npos) {
      ++depth;
      if (!budget.Spend(g.size())) {
        error(kStackFull);
        continue;
      }
      g = ResolveReferences(g, address, depth, budget);
    }
    const auto colons = std::count(g.begin(), g.end(), ':');
    if (colons > 2) {
      referenceError(g, "zu viele ':'");
      continue;
    }
    if (IsCellAddressText(g.c_str())) {
      const CellAddress a = ParseCellAddressText(g.c_str());  // a signed part gives -1:-1:-1
      // Only the table is checked for a full address; a missing cell in an existing table is not
      // reported, unlike in the shorter forms below.
      if (IsEmptyTable(&FindTable(*this, a.Table))) {
        referenceError(g, "Tabellen-ID nicht gefunden");
        continue;
      }
      // Set after the expansion, because the recursion has overwritten it with deeper addresses.
      // The cell named here is what remains.
      if (expand(a)) CurrentReference = a;
      continue;
    }
    if (colons == 0) {
      const int id = TextToInt(g.c_str());
      if (id <= 0) {
        error("<<Unklare Referenz:[" + g + "]>>");
        continue;
      }
      // A bare number is a row in the standard table and column: with StandardUID 4:1:0, "[12]"
      // means 4:1:12.
      const CellAddress a{StandardUID.Table, StandardUID.Column, id};
      if (IsEmptyVariant(&GetCellByAddress(*this, a))) {
        referenceError(g, "Zelle nicht gefunden");
        continue;
      }
      if (expand(a)) CurrentReference = a;
      continue;
    }
    // Column and row of the standard table; an empty part keeps the standard one.
    CellAddress a = StandardUID;
    const std::size_t colon = g.find(':');
    // ":7" keeps the standard column and takes row 7; "3:" takes column 3 and keeps the standard
    // row.
    if (colon > 0) a.Column = TextToInt(g.substr(0, colon).c_str());
    if (colon + 1 < g.size()) a.Row = TextToInt(g.c_str() + colon + 1);
    if (IsEmptyVariant(&GetCellByAddress(*this, a))) {
      referenceError(g, "Tabellenname nicht gefunden");
      continue;
    }
    // Set before the expansion here, so references inside that cell win. With standard table 5 and
    // "[5:2:9]" in cell 5:2:3, "[2:3]" ends at 5:2:9, whereas "[5:2:3]" ends at 5:2:3.
    CurrentReference = a;
    expand(a);
  }
  return result;
}

std::string GetResolvedCellText(const CellAddress& address, CQ_NDDataSet& dataSet) {
  const std::string text = TextOf(GetCellByAddress(dataSet, address));
  if (text.empty()) return text;
  return dataSet.TextReferenceResolver(text, address, 1);
}

// Resolves the text only for its side effect on CurrentReference and drops the result. A cell
// holding "[5:2:3]" leads to 5:2:3 if table 5 exists; an empty or plain text gives back the
// address passed in. With several references in the text, the last one expanded decides.
CellAddress ResolveIndirectAddress(const CellAddress& address, CQ_NDDataSet& dataSet) {
  const std::string text = TextOf(GetCellByAddress(dataSet, address));
  if (text.empty()) return address;
  dataSet.TextReferenceResolver(text, address, 1);
  return dataSet.CurrentReference;
}

}  // namespace VGK
