// Data-set commands on whole tables (rows, copies, filters, the sort) and on
// the data set and its files.
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_NDCommandsInternal.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "system/CKAVFile.h"
#include "system/Log.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace VGK {

namespace {

// Far more rows than any table of the front end holds (the whole data set
// is a few thousand cells). A script that asks for more has gone wrong: the
// memory would be gone, and the table sort, which compares every pair of
// rows, would stall the frame.
constexpr int kMaxTableRows = 1 << 12;

// Only the table part of the address decides the lookup. The whole address is handed back because
// the filters also take their column from it.
bool ReadTable(NDCommandArgs& args, const char* missing, CQ_NDTabelle*& table, CellAddress& address) {
  ReadAddressOperand(args, address);
  table = &FindTable(args.DataSet, address.Table);
  if (IsEmptyTable(table)) {
    ReportNotFound(args.DataSet, missing, address);
    return false;
  }
  return true;
}

// The row commands name a missing table by its number alone.
bool ReadRowTable(NDCommandArgs& args, const char* missing, CQ_NDTabelle*& table) {
  // Takes a full address only. If the operand is not one, the result is false without a line from
  // this function; a table that does not exist is reported.
  CellAddress address;
  if (!ReadFullAddress(args, address)) return false;
  table = &FindTable(args.DataSet, address.Table);
  if (IsEmptyTable(table)) {
    ReportTableNotFound(args.DataSet, missing, address.Table);
    return false;
  }
  return true;
}

// ------------------------------------------------------------- rows

std::uint32_t CmdClearTabelle(NDCommandArgs& args) {
  CQ_NDTabelle* table = nullptr;
  CellAddress a;
  if (!ReadTable(args, ": ClearTabelle: Target Table not found uid=", table, a)) return kNDStatusFailed;
  // The column and row parts of the operand are ignored; the reset applies to the table as a
  // whole.
  table->ResetValues();
  return kNDStatusOk;
}

std::uint32_t CmdSetTableSize(NDCommandArgs& args) {
  CQ_NDTabelle* table = nullptr;
  CellAddress a;
  int n = 0;
  if (!ReadTable(args, ": SetTableSize: Target Table not found uid=", table, a)) return kNDStatusFailed;
  if (!ReadComma(args) || !ReadIntLiteral(args, n)) return kNDStatusFailed;
  // The operand counts data rows, and row 0 comes on top: 10 gives a table of 11 rows, 0 leaves
  // row 0 alone.
  if (n < 0) return ReportCommandError(args.DataSet, "SetTableSize: negative Zeilenzahl");
  // The test uses >= because of that extra row: the largest accepted operand is 4095, which makes
  // 4096 rows in all.
  if (n >= kMaxTableRows) return ReportCommandError(args.DataSet, "SetTableSize: Zeilenzahl zu gro\xdf");
  table->SetRowCount(n + 1);
  return kNDStatusOk;
}

std::uint32_t CmdRowAdd(NDCommandArgs& args) {
  CQ_NDTabelle* table = nullptr;
  if (!ReadRowTable(args, ": Tabelle nicht gefunden: ", table)) return kNDStatusFailed;
  // GetRowCount includes row 0, so the limit is the same 4096 as in SetTableSize. A table that is
  // already larger can still be used, it just gets no further rows.
  if (table->GetRowCount() >= kMaxTableRows)
    return ReportCommandError(args.DataSet, "Row_Add: Zeilenzahl zu gro\xdf");
  table->AddRow();
  return kNDStatusOk;
}

// The optional row operand of "Row_Insert" and "Row_Erase": `row` keeps its
// value when the operand is left out.
bool ReadOptionalRow(NDCommandArgs& args, int& row, bool& given) {
  // Three outcomes: no comma gives true with `given` false, a readable number gives true with
  // `given` true, and a comma without a readable number gives false and ends the command.
  given = false;
  if (!ReadComma(args)) return true;  // the ')' is checked by the dispatch
  bool found = true;
  if (!ReadNumberOperand(args, row, found)) return false;
  given = true;
  return true;
}

std::uint32_t CmdRowInsert(NDCommandArgs& args) {
  CQ_NDTabelle* table = nullptr;
  if (!ReadRowTable(args, ": Tabelle nicht gefunden: ", table)) return kNDStatusFailed;
  // Without a row operand, InsertRow receives this 0. `given` is not looked at here, in contrast
  // to the erase command.
  int row = 0;
  bool given = false;
  if (!ReadOptionalRow(args, row, given)) return kNDStatusFailed;
  // Tested after the operands have been read but before the table changes, so a refused insert
  // leaves the table as it was.
  if (table->GetRowCount() >= kMaxTableRows)
    return ReportCommandError(args.DataSet, "Row_Insert: Zeilenzahl zu gro\xdf");
  table->InsertRow(row);
  return kNDStatusOk;
}

std::uint32_t CmdRowErase(NDCommandArgs& args) {
  CQ_NDTabelle* table = nullptr;
  if (!ReadRowTable(args, ": Tabelle nicht gefunden: ", table)) return kNDStatusFailed;
  int row = 0;
  bool given = false;
  if (!ReadOptionalRow(args, row, given)) return kNDStatusFailed;
  // Without a row operand nothing is erased and the command still succeeds. The default of 0 must
  // not reach EraseRow, as it would pass for a row the script had asked for.
  if (given) table->EraseRow(row);
  return kNDStatusOk;
}

// Operands in order: target table, target row, source table, source row. All four are read before
// the first cell changes.
std::uint32_t CmdRowCopy(NDCommandArgs& args) {
  CQ_NDTabelle* target = nullptr;
  CQ_NDTabelle* source = nullptr;
  int targetRow = 0;
  int sourceRow = 0;
  bool found = true;
  if (!ReadRowTable(args, ": ZielTabelle nicht gefunden: ", target)) return kNDStatusFailed;
  if (!ReadComma(args) || !ReadNumberOperand(args, targetRow, found)) return kNDStatusFailed;
  if (!ReadComma(args)) return kNDStatusFailed;
  if (!ReadRowTable(args, ": QuellTabelle nicht gefunden: ", source)) return kNDStatusFailed;
  if (!ReadComma(args) || !ReadNumberOperand(args, sourceRow, found)) return kNDStatusFailed;
  // Walks the target's columns and finds the partner by label, since the two tables may use
  // different ids. Columns that only the source has are ignored.
  for (auto& [id, column] : target->Columns) {
    CNDVariant& t = GetColumnCell(targetRow, column);
    CNDColumn& from = FindColumnByName(*source, column.Label);
    if (IsEmptyColumn(&from)) {
      // A target column without a partner is reset rather than kept, so the row holds no leftovers
      // beside the copied values.
      ResetVariant(t);
      continue;
    }
    const CNDVariant& s = GetColumnCell(sourceRow, from);
    // If the row is missing in either table, the cell is skipped without a message. The address
    // comparison covers copying a row onto itself.
    if (!IsEmptyVariant(&t) && !IsEmptyVariant(&s) && &t != &s) AssignVariant(s, t);
  }
  return kNDStatusOk;
}

// ---------------------------------------------------------- copies

// "target table, source table", the operands of both copy commands.
bool ReadCopyTables(NDCommandArgs& args, CQ_NDTabelle*& target, CQ_NDTabelle*& source) {
  constexpr const char* kTarget = ": tk_copy/tk_copy_content: Target Table not found uid=";
  constexpr const char* kSource = ": tk_copy/tk_copy_content: Source Table not found uid=";
  CellAddress ta;
  CellAddress sa;
  // The && chain sets the reading order and stops at the first operand that fails, so at most one
  // missing table is reported.
  return ReadTable(args, kTarget, target, ta) && ReadComma(args) && ReadTable(args, kSource, source, sa);
}

std::uint32_t CmdKopiere(NDCommandArgs& args) {
  CQ_NDTabelle* target = nullptr;
  CQ_NDTabelle* source = nullptr;
  if (!ReadCopyTables(args, target, source)) return kNDStatusFailed;
  if (target == source) return kNDStatusOk;  // copying a table onto itself keeps it
  // Replaces the target's columns completely, including those the source does not have. With one
  // table on both sides this would empty the source before the loop could read it, hence the test
  // above.
  target->Columns.clear();
  for (const auto& [id, column] : source->Columns) target->SetColumn(id, column);
  return kNDStatusOk;
}

std::uint32_t CmdKopiereInhalte(NDCommandArgs& args) {
  CQ_NDTabelle* target = nullptr;
  CQ_NDTabelle* source = nullptr;
  if (!ReadCopyTables(args, target, source)) return kNDStatusFailed;
  // Unlike Kopiere, this keeps the target's own set of columns. Only those whose label also occurs
  // in the source are filled; the others stay as they are.
  for (auto& [id, from] : source->Columns) {
    CNDColumn& to = FindColumnByName(*target, from.Label);
    // The second condition skips a column that finds itself, as happens when source and target are
    // the same table.
    if (IsEmptyColumn(&to) || &to == &from) continue;
    // The target column takes the source's length, growing or shrinking: 8 rows filled from a
    // column of 5 leave 5. Columns without a partner are not resized.
    SetRowCount(to, GetRowCount(from));
    // Begins at row 0, in contrast to the column copies, which keep the target's row 0.
    for (std::size_t row = 0; row < from.Cells.size() && row < to.Cells.size(); ++row)
      AssignVariant(from.Cells[row], to.Cells[row]);
  }
  return kNDStatusOk;
}

// ---------------------------------------------------------- filters

enum class Comparison { Equal, AtMost, AtLeast, Unequal, Less, Greater };

// Reads an operator of one or two tokens. args.Current moves only on success, so a refused token
// is still the current one afterwards.
bool ReadComparison(NDCommandArgs& args, Comparison& out) {
  if (args.Current >= args.End) return false;
  const std::uint16_t first = GetTokenType(*args.Current);
  // The tokenizer delivers "<=" as two tokens, so the second one is looked at here. It only ever
  // has to be "=", since each two-character operator ends with it.
  const bool twoChars = args.Current + 1 < args.End && GetTokenType(args.Current[1]) == kTokAssign;
  switch (first) {
    case kTokAssign:
      // A single "=" is not accepted as a comparison; equality must be written "==". In the same
      // way "!" needs its "=".
      if (!twoChars) return false;
      out = Comparison::Equal;
      break;
    case kTokBang:
      if (!twoChars) return false;
      out = Comparison::Unequal;
      break;
    case kTokLess:
      out = twoChars ? Comparison::AtMost : Comparison::Less;
      break;
    case kTokGreater:
      out = twoChars ? Comparison::AtLeast : Comparison::Greater;
      break;
    default:
      return false;
  }
  args.Current += twoChars ? 2 : 1;
  return true;
}

// The cell stands on the left: with Less and a value of 5, a cell holding 3 passes. Rows that pass
// are the ones the filter keeps.
bool Passes(const CNDVariant& cell, const CNDVariant& value, Comparison c) {
  switch (c) {
    case Comparison::Equal:
      return VariantEquals(cell, value);
    case Comparison::AtMost:
      return VariantLessOrEqual(cell, value);
    case Comparison::AtLeast:
      return VariantGreaterOrEqual(cell, value);
    case Comparison::Unequal:
      return VariantNotEqual(cell, value);
    case Comparison::Less:
      return VariantLess(cell, value);
    case Comparison::Greater:
      return VariantGreater(cell, value);
  }
  return false;
}

// Erases the rows (ascending) as erasing them one by one, the highest first,
// would, but in one pass: a table loaded from a file has no row limit.
void EraseRows(CQ_NDTabelle& table, const std::vector<int>& rows) { table.EraseRows(rows); }

// Keeps the rows whose cell in the given column satisfies the comparison and erases the others.
// Operands are the column, the operator and the value, separated by commas.
std::uint32_t CmdFilter(NDCommandArgs& args) {
  CQ_NDDataSet& ds = args.DataSet;
  CQ_NDTabelle* table = nullptr;
  CellAddress a;
  if (!ReadTable(args, ": tk_filter: Target Table not found uid=", table, a)) return kNDStatusFailed;
  // ReadTable checked only the table part, so the column has to be tested separately.
  if (IsEmptyColumn(&FindColumn(*table, a.Column))) {
    ReportNotFound(ds, ": tk_filter: Target Column not found uid=", a);
    return kNDStatusFailed;
  }
  Comparison comparison = Comparison::Equal;
  if (!ReadComma(args) || !ReadComparison(args, comparison)) return kNDStatusFailed;
  if (!ReadComma(args)) return kNDStatusFailed;
  NDValueOperand value;
  // The value is read completely before the table is changed, so a malformed or missing value
  // leaves the rows untouched.
  switch (ReadValueOperand(args, value)) {
    case NDValueResult::Ok:
      break;
    case NDValueResult::MissingCell:
      ReportNotFound(ds, ": Var +-*/=: Source cell not found uid=", value.Address);
      return kNDStatusFailed;
    case NDValueResult::Failed:
      return kNDStatusFailed;
  }
  const int rows = table->GetRowCount();
  // Brings each column to the same length first. The loop below indexes the filter column up to
  // `rows` without a check of its own, so a shorter column would be read past its end.
  for (auto& [id, column] : table->Columns) SetRowCount(column, rows);
  CNDColumn& column = FindColumn(*table, a.Column);
  // Row numbers are collected first and erased together afterwards; erasing inside the loop would
  // shift the rows still to be tested. For cells 3, 8 and 5 in rows 1 to 3 and the condition > 4,
  // only row 1 is collected. Row 0 is never tested and so always kept.
  std::vector<int> failing;
  for (int row = 1; row < rows; ++row)
    if (!Passes(column.Cells[static_cast<std::size_t>(row)], value.Value, comparison)) failing.push_back(row);
  EraseRows(*table, failing);
  return kNDStatusOk;
}

std::uint32_t CmdFilterRegister(NDCommandArgs& args) {
  CQ_NDTabelle* table = nullptr;
  CellAddress a;
  if (!ReadTable(args, ": FilterRegister: Target Table not found uid=", table, a)) return kNDStatusFailed;
  CNDColumn& column = FindColumn(*table, a.Column);
  if (IsEmptyColumn(&column)) {
    ReportNotFound(args.DataSet, ": FilterRegister: Target column not found uid=", a);
    return kNDStatusFailed;
  }
  // Keeps the first row for each text and erases later repeats. For A, B, A, C, B in rows 1 to 5,
  // rows 3 and 5 go.
  std::set<std::string> seen;
  std::vector<int> repeated;
  for (std::size_t row = 1; row < column.Cells.size(); ++row) {
    // insert().second is false when the text was seen before. Rows are visited upwards, which
    // gives the ascending list that EraseRows expects.
    if (!seen.insert(CellText(column.Cells[row])).second) repeated.push_back(static_cast<int>(row));
  }
  EraseRows(*table, repeated);
  return kNDStatusOk;
}

// ------------------------------------------------------------- sort

std::uint32_t CmdSortInit(NDCommandArgs& args) {
  CellAddress a;
  ReadAddressOperand(args, a);
  // The three sort commands share their state through the data set. This one must come first: it
  // drops the criteria of an earlier sort, which would otherwise still count, and sets the table
  // to be sorted.
  args.DataSet.SortCriteria.clear();
  args.DataSet.SortTarget = a;
  return kNDStatusOk;
}

std::uint32_t CmdSortAddKrit(NDCommandArgs& args) {
  CellAddress a;
  ReadAddressOperand(args, a);
  bool ascending = true;
  // The direction is optional: without a comma the order is ascending. A comma must be followed by
  // a readable value.
  if (ReadComma(args) && !ReadBoolOperand(args, ascending)) return kNDStatusFailed;
  SortCriterion c;
  // Only the column part of the operand is kept; the table is the one set by Sort_Init.
  c.Column = a.Column;
  c.Ascending = ascending ? 1 : 0;
  args.DataSet.SortCriteria.push_back(c);
  return kNDStatusOk;
}

// Runs the prepared sort. The criteria stay in the data set afterwards, so a second start sorts by
// them again until Sort_Init clears them.
std::uint32_t CmdSortStart(NDCommandArgs& args) {
  CQ_NDDataSet& ds = args.DataSet;
  const CellAddress& t = ds.SortTarget;
  // An address with -1 in all three parts counts as no target.
  const bool targetSet = t.Table != -1 || t.Column != -1 || t.Row != -1;
  int first = 1;
  int last = targetSet ? FindTable(ds, t.Table).GetDataRowCount() : 0;
  // Both bounds are optional. No operand sorts the data rows from 1 to the last, a single 3 sorts
  // from row 3 to the last, and "2, 5" sorts rows 2 to 5. Row 0 is outside the default range.
  if (!AtToken(args, kTokRParen)) {
    if (!ReadIntLiteral(args, first)) return kNDStatusFailed;
    if (!AtToken(args, kTokRParen)) {
      if (!ReadComma(args) || !ReadIntLiteral(args, last)) return kNDStatusFailed;
    }
  }
  // Without criteria or a target there is nothing to sort, and the command still returns Ok.
  if (!ds.SortCriteria.empty() && targetSet) FindTable(ds, t.Table).Sort(ds.SortCriteria, first, last);
  return kNDStatusOk;
}

// -------------------------------------------------------- files

// Files that scripts write stay inside the game's folder: the name comes
// from cell text, which a save game or a merged file may have changed.
bool IsGameFolderPath(const std::string& path) {
  // An empty name and a name starting at the root are refused, with either kind of slash.
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;  // a drive
  std::size_t start = 0;
  // Checks the path part by part. "a/../b" is refused at its second part, while "a..b" passes
  // because only a whole part equal to ".." counts. The <= lets the loop look at the part after a
  // final slash, where compare may still start at size().
  while (start <= path.size()) {
    std::size_t stop = path.find_first_of("/\\", start);
    if (stop == std::string::npos) stop = path.size();
    if (path.compare(start, stop - start, "..") == 0) return false;
    start = stop + 1;
  }
  return true;
}

// Reports the refusal itself, so callers only have to end the command. It has to run before a file
// is opened for writing.
bool CheckWritePath(NDCommandArgs& args, const char* command, const std::string& path) {
  if (IsGameFolderPath(path)) return true;
  // The literal is split after \xdf because a hex escape takes in as many hex digits as follow;
  // the "e" of the next word would otherwise become part of it.
  ReportCommandError(args.DataSet, (std::string(command) + ": Pfad au\xdf" "erhalb des Spielordners '" + path + "'").c_str());
  return false;
}

// Writes text to a new file; false when the file cannot be written whole.
bool WriteTextFile(const std::string& path, const std::string& text) {
  CKAVFile file;
  if (!file.Open(CKAVFile::kWrite, path.c_str())) return false;
  const auto n = static_cast<std::uint32_t>(text.size());
  // The flush hands buffered data to the system while an error can still be noticed; a full disk
  // may show up only then. It runs only if the write took all bytes.
  const bool ok = file.Write(text.data(), n) == n && std::fflush(file.Handle) == 0;
  // Closed on failure as well, so the handle is not left open.
  file.Close();
  return ok;
}

std::uint32_t CmdStdUID(NDCommandArgs& args) {
  CellAddress a;
  ReadAddressOperand(args, a);
  // The address given here outlives later MergeTables commands, which put it back after their
  // work.
  args.DataSet.SetStandardUID(a);
  return kNDStatusOk;
}

std::uint32_t CmdSave(NDCommandArgs& args) {
  std::string path;
  if (!ReadPathOperand(args, path)) return kNDStatusFailed;
  if (!CheckWritePath(args, "tk_save", path)) return kNDStatusFailed;
  bool ok = false;
  {
    // The inner block ends the timer before a failure is reported, so it covers the writing alone.
    ScopedTimer timer(("tk_save '" + path + "'").c_str());
    ok = SaveDatasetFile(args.DataSet, path);
  }
  if (!ok) return ReportCommandError(args.DataSet, ("tk_save: Datei '" + path + "' nicht geschrieben").c_str());
  return kNDStatusOk;
}

std::uint32_t CmdLoad(NDCommandArgs& args) {
  std::string path;
  if (!ReadPathOperand(args, path)) return kNDStatusFailed;
  // The timer lives until the function returns. The command ends with Ok whether or not the file
  // could be loaded, so a script goes on in both cases.
  ScopedTimer timer(("tk_load '" + path + "'").c_str());
  ReloadDatasetFile(args.DataSet, path);  // a missing or damaged file leaves the data set as it was
  return kNDStatusOk;
}

std::uint32_t CmdMergeTables(NDCommandArgs& args) {
  std::string path;
  if (!ReadPathOperand(args, path)) return kNDStatusFailed;
  // Taken as a copy before the merge and put back afterwards, so addresses that rely on the
  // standard address mean the same after the command as before.
  const CellAddress standard = args.DataSet.StandardUID;
  {
    ScopedTimer timer(("tk_mergetables '" + path + "'").c_str());
    ReplaceTablesFromFile(args.DataSet, path);
  }
  args.DataSet.StandardUID = standard;
  return kNDStatusOk;
}

std::uint32_t CmdDump(NDCommandArgs& args) {
  std::string path;
  if (!ReadPathOperand(args, path)) return kNDStatusFailed;
  // Checked before DumpDataset is called, so a refused path creates no file.
  if (!CheckWritePath(args, "tk_dump", path)) return kNDStatusFailed;
  if (!DumpDataset(args.DataSet, path))
    return ReportCommandError(args.DataSet, ("tk_dump: Datei '" + path + "' nicht geschrieben").c_str());
  return kNDStatusOk;
}

// "DumpTabelle" and "DumpSpalte": a string literal first; any other token
// is reported and its text taken as the path.
std::string ReadDumpPath(NDCommandArgs& args) {
  if (args.Current >= args.End) return std::string();
  // Reports the wrong token but carries on; the caller goes on to use its text as the path.
  if (GetTokenType(*args.Current) != kTokString) ReportCommandError(args.DataSet, "Pfad erwartet");
  const char* text = GetTokenText(*args.Current);
  // Consumed whatever its type, so that the comma is the next token for the caller.
  ++args.Current;
  return text ? std::string(text) : std::string();
}

// Common body of the two partial dumps. The order of operands is path first, then the address of
// the table or column.
std::uint32_t DumpPart(NDCommandArgs& args, bool wholeTable) {
  const char* command = wholeTable ? "tk_dumptabelle" : "tk_dumpspalte";
  const std::string path = ReadDumpPath(args);
  if (!ReadComma(args)) return kNDStatusFailed;
  CellAddress a;
  ReadAddressOperand(args, a);
  // The text is built in memory because it goes to two places, the file and the log.
  std::ostringstream os;
  if (wholeTable) {
    CQ_NDTabelle& table = FindTable(args.DataSet, a.Table);
    // A missing table or column is passed over with Ok: no file, no log text and no message.
    if (IsEmptyTable(&table)) return kNDStatusOk;
    WriteObjectText(table, os, 0);
  } else {
    CNDColumn& column = GetColumnByAddress(args.DataSet, a);
    if (IsEmptyColumn(&column)) return kNDStatusOk;
    WriteColumnText(os, column, 0);
  }
  // Reached only when there is something to write. An empty path, as ReadDumpPath returns for a
  // token without text, is refused here.
  if (!CheckWritePath(args, command, path)) return kNDStatusFailed;
  const std::string text = os.str();
  const bool ok = WriteTextFile(path, text);
  // Logged before the result of the write is looked at, so the dump can be read in the log even if
  // the file could not be written.
  LogStyled(kStyleGeneral, text);
  if (!ok)
    return ReportCommandError(args.DataSet, (std::string(command) + ": Datei '" + path + "' nicht geschrieben").c_str());
  return kNDStatusOk;
}

std::uint32_t CmdDumpTabelle(NDCommandArgs& args) { return DumpPart(args, true); }
std::uint32_t CmdDumpSpalte(NDCommandArgs& args) { return DumpPart(args, false); }

}  // namespace

// Registered names follow the scripts, not the handlers: "Row_Add" belongs to CmdRowAdd and
// "stdUID" to CmdStdUID. Changing a string here makes the command unknown to scripts that use it.
void RegisterTableNDCommands() {
  RegisterNDCommand("ClearTabelle", &CmdClearTabelle);
  RegisterNDCommand("SetTableSize", &CmdSetTableSize);
  RegisterNDCommand("Row_Add", &CmdRowAdd);
  RegisterNDCommand("Row_Insert", &CmdRowInsert);
  RegisterNDCommand("Row_Erase", &CmdRowErase);
  RegisterNDCommand("Row_Copy", &CmdRowCopy);
  RegisterNDCommand("Kopiere", &CmdKopiere);
  RegisterNDCommand("KopiereInhalte", &CmdKopiereInhalte);
  RegisterNDCommand("Filter", &CmdFilter);
  RegisterNDCommand("FilterRegister", &CmdFilterRegister);
  RegisterNDCommand("Sort_Init", &CmdSortInit);
  RegisterNDCommand("Sort_AddKrit", &CmdSortAddKrit);
  RegisterNDCommand("Sort_Start", &CmdSortStart);
  RegisterNDCommand("stdUID", &CmdStdUID);
  RegisterNDCommand("Save", &CmdSave);
  RegisterNDCommand("Load", &CmdLoad);
  RegisterNDCommand("MergeTables", &CmdMergeTables);
  RegisterNDCommand("Dump", &CmdDump);
  RegisterNDCommand("DumpTabelle", &CmdDumpTabelle);
  RegisterNDCommand("DumpSpalte", &CmdDumpSpalte);
}

}  // namespace VGK
