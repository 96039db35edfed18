// Data-set commands on whole columns: copies row by row (direct and through
// text references), clearing, sums, row counts, searching, the local time,
// and the text edits of every cell of a column.
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_NDCommandsInternal.h"
#include "platform/Time.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace VGK {

namespace {

// An address operand naming a column (table and column parts); the line and
// false when the column is missing.
bool ReadColumn(NDCommandArgs& args, const char* missing, CNDColumn*& column, CellAddress& address) {
  // The address is handed back as well as the column, since a caller may need its row: GetTime
  // starts writing at that row. The column pointer refers to the data set itself, not to a copy.
  ReadAddressOperand(args, address);
  column = &GetColumnByAddress(args.DataSet, address);
  if (IsEmptyColumn(column)) {
    ReportNotFound(args.DataSet, missing, address);
    return false;
  }
  return true;
}

// The counterpart for a single cell, with the same contract: on false the line is already reported
// and the caller just ends the command.
bool ReadCell(NDCommandArgs& args, const char* missing, CNDVariant*& cell, CellAddress& address) {
  ReadAddressOperand(args, address);
  cell = &GetCellByAddress(args.DataSet, address);
  if (IsEmptyVariant(cell)) {
    ReportNotFound(args.DataSet, missing, address);
    return false;
  }
  return true;
}

// ------------------------------------------------------- column copies

std::uint32_t ColumnCopy(NDCommandArgs& args, bool indirectTarget, bool indirectSource) {
  constexpr const char* kTarget = ": tk_op_col_gleich_col: Target column not found uid=";
  constexpr const char* kSource = ": tk_op_col_gleich_col: Source column not found uid=";
  CQ_NDDataSet& ds = args.DataSet;
  CNDColumn* target = nullptr;
  CNDColumn* source = nullptr;
  CellAddress ta;
  CellAddress sa;
  // Target, comma and source are read in script order, and both columns must exist before the
  // first row is copied.
  if (!ReadColumn(args, kTarget, target, ta)) return kNDStatusFailed;
  if (!ReadComma(args)) return kNDStatusFailed;
  if (!ReadColumn(args, kSource, source, sa)) return kNDStatusFailed;
  // Starts at 1, so row 0 of the target is kept. The shorter column sets the end: with 6 and 4
  // rows, rows 1 to 3 are copied. The target never grows, and its further rows keep their values.
  for (int row = 1; row < GetRowCount(*target) && row < GetRowCount(*source); ++row) {
    CNDVariant* t = &GetColumnCell(row, *target);
    const CNDVariant* s = &GetColumnCell(row, *source);
    if (indirectTarget) {
      // The operand names only the column; the row is filled in for each pass. The cell found that
      // way holds the text reference to the cell that is really written.
      CellAddress a = ta;
      a.Row = row;
      t = &GetCellByAddress(ds, ResolveIndirectAddress(a, ds));
      // A reference that leads nowhere ends the copy quietly: rows already done stay copied, later
      // ones are not tried, and the command still returns Ok.
      if (IsEmptyVariant(t)) break;
    }
    if (indirectSource) {
      // The same for the source side: the cell in this row says where the value comes from.
      CellAddress a = sa;
      a.Row = row;
      s = &GetCellByAddress(ds, ResolveIndirectAddress(a, ds));
      if (IsEmptyVariant(s)) break;
    }
    // Through references, or when a column is copied onto itself, both pointers can meet in one
    // cell; there is nothing to assign then.
    if (t != s) AssignVariant(*s, *t);
  }
  return kNDStatusOk;
}

std::uint32_t CmdSpalteGleichSpalte(NDCommandArgs& a) { return ColumnCopy(a, false, false); }
std::uint32_t CmdSpalteIndGleichSpalte(NDCommandArgs& a) { return ColumnCopy(a, true, false); }
std::uint32_t CmdSpalteGleichSpalteInd(NDCommandArgs& a) { return ColumnCopy(a, false, true); }
std::uint32_t CmdSpalteIndGleichSpalteInd(NDCommandArgs& a) { return ColumnCopy(a, true, true); }

// ------------------------------------------------------- single columns

std::uint32_t CmdClearSpalte(NDCommandArgs& args) {
  CNDColumn* column = nullptr;
  CellAddress a;
  if (!ReadColumn(args, ": ClearSpalte: Target column not found uid=", column, a)) return kNDStatusFailed;
  // Acts on the column as a whole; a row in the operand plays no part.
  ResetColumnValues(*column);
  return kNDStatusOk;
}

std::uint32_t CmdSummeSpalte(NDCommandArgs& args) {
  CNDVariant* target = nullptr;
  CNDColumn* column = nullptr;
  CellAddress ta;
  CellAddress ca;
  if (!ReadCell(args, ": SummeSpalte: Target Cell not found uid=", target, ta)) return kNDStatusFailed;
  if (!ReadComma(args)) return kNDStatusFailed;
  if (!ReadColumn(args, ": SummeSpalte: Source column not found uid=", column, ca)) return kNDStatusFailed;
  // The sum is complete before the target is written. A target cell inside the summed column
  // therefore enters the sum with its old value.
  const CNDVariant sum = SumColumn(*column);
  AssignVariant(sum, *target);
  return kNDStatusOk;
}

std::uint32_t CmdAnzahlZeilen(NDCommandArgs& args) {
  CNDVariant* target = nullptr;
  CNDColumn* column = nullptr;
  CellAddress ta;
  CellAddress ca;
  if (!ReadCell(args, ": tk_anzahlzeilen: Target Cell not found uid=", target, ta)) return kNDStatusFailed;
  // The type is tested before the remaining operands are read, so a text target is refused even
  // when the rest of the command is malformed too.
  if (target->Type != kVariantInt && target->Type != kVariantFloat)
    return ReportCommandError(args.DataSet, "Anzahl Zeilen einer Spalte holen: Target Cell is not long");
  if (!ReadComma(args)) return kNDStatusFailed;
  if (!ReadColumn(args, ": Anzahl Zeilen einer Spalte holen: Source column not found uid=", column, ca))
    return kNDStatusFailed;
  // Row 0 is not counted: a column of 6 cells gives 5.
  const int last = static_cast<int>(column->Cells.size()) - 1;
  // The count is stored in the type the target already has, so a float cell remains a float cell.
  if (target->Type == kVariantFloat) {
    SetVariantFloat(*target, static_cast<float>(last));
  } else {
    SetVariantInt(*target, last);
  }
  return kNDStatusOk;
}

// Looks up a value in a column and stores the row of its first match in the target cell.
std::uint32_t CmdGetIndex(NDCommandArgs& args) {
  CQ_NDDataSet& ds = args.DataSet;
  CNDVariant* target = nullptr;
  CNDColumn* column = nullptr;
  CellAddress ta;
  CellAddress ca;
  // Its target cell and column are full addresses.
  if (!ReadFullAddress(args, ta)) return kNDStatusFailed;
  target = &GetCellByAddress(ds, ta);
  if (IsEmptyVariant(target)) {
    ReportNotFound(ds, ": tk_getindex - Cell1 nicht gefunden uid=", ta);
    return kNDStatusFailed;
  }
  if (!ReadComma(args) || !ReadFullAddress(args, ca)) return kNDStatusFailed;
  column = &GetColumnByAddress(ds, ca);
  if (IsEmptyColumn(column)) {
    ReportNotFound(ds, ": tk_getindex - column2 nicht gefunden uid=", ca);
    return kNDStatusFailed;
  }
  if (!ReadComma(args)) return kNDStatusFailed;
  // The value: a full address, a string, an integer or a float literal.
  NDValueOperand value;
  // Remembered so that a value operand that consumed no token is refused below.
  const TokenPos before = args.Current;
  NDValueResult r = NDValueResult::Ok;
  // The full address has to be tried first, because it begins with an integer too and would
  // otherwise look like a number literal.
  if (ReadFullAddress(args, value.Address)) {
    value.IsAddress = true;
    const CNDVariant& cell = GetCellByAddress(ds, value.Address);
    if (IsEmptyVariant(&cell)) {
      r = NDValueResult::MissingCell;
    } else {
      value.Value = cell;
    }
  } else {
    // A look ahead only: `p` skips a sign while args.Current stays in place, so ReadValueOperand
    // still sees the sign. "-3" is read as a value, while "-3:" is refused.
    TokenPos p = args.Current;
    if (p < args.End && (GetTokenType(*p) == kTokPlus || GetTokenType(*p) == kTokMinus)) ++p;
    // A number that starts a partial address is no literal.
    if (p + 1 < args.End && GetTokenType(p[1]) == kTokColon) return kNDStatusFailed;
    r = ReadValueOperand(args, value);
  }
  // Only the address branch and ReadValueOperand can set MissingCell, and both leave the address
  // in `value` for the line.
  if (r == NDValueResult::MissingCell) {
    ReportNotFound(ds, ": tk_getindex - Cell3 nicht gefunden uid=", value.Address);
    return kNDStatusFailed;
  }
  if (r == NDValueResult::Failed || args.Current == before) return kNDStatusFailed;
  // Written first, so that -1 remains as the answer when no row matches.
  SetVariantInt(*target, -1);
  // Row 0 is not searched, and the first match wins: for rows 1 to 3 holding 4, 7 and 7, the value
  // 7 gives 2.
  for (int row = 1; row < GetRowCount(*column); ++row) {
    if (VariantEquals(column->Cells[static_cast<std::size_t>(row)], value.Value)) {
      SetVariantInt(*target, row);
      break;
    }
  }
  return kNDStatusOk;
}

std::uint32_t CmdGetTime(NDCommandArgs& args) {
  CNDColumn* column = nullptr;
  CellAddress a;
  if (!ReadColumn(args, ": GetTime: Target column not found uid=", column, a)) return kNDStatusFailed;
  // The starting cell has to exist before its row number is used as an index below. Only the cells
  // after it may be absent.
  if (IsEmptyVariant(&GetColumnCell(a.Row, *column))) {
    ReportNotFound(args.DataSet, ": GetTime: Target cell not found uid=", a);
    return kNDStatusFailed;
  }
  SYSTEMTIME local{};
  GetLocalTime(&local);
  // This order fixes which row receives which part: day, month, year, hour, minute, second,
  // downwards from the given row. SYSTEMTIME counts months from 1, so no correction is needed.
  const int parts[6] = {local.wDay, local.wMonth, local.wYear, local.wHour, local.wMinute, local.wSecond};
  for (int i = 0; i < 6; ++i) {
    // Computed in long long so that a very large row number cannot overflow. Example: starting at
    // row 4 in a column of 8 rows, rows 4 to 7 receive day, month, year and hour; minute and
    // second are dropped.
    const long long row = static_cast<long long>(a.Row) + i;
    if (row >= GetRowCount(*column)) break;  // cells beyond the column's end are skipped
    SetVariantInt(column->Cells[static_cast<std::size_t>(row)], parts[i]);
  }
  return kNDStatusOk;
}

// ------------------------------------------------------ text edits

// A text operand; the line for a missing cell. False (after the line, or
// without one for a token that is no text operand) ends the command.
bool ReadText(NDCommandArgs& args, const char* missing, std::string& text) {
  CellAddress a;
  bool found = true;
  if (!ReadTextOperand(args, text, a, found)) return false;
  if (!found) {
    ReportNotFound(args.DataSet, missing, a);
    return false;
  }
  return true;
}

std::uint32_t CmdErsetze(NDCommandArgs& args) {
  CNDColumn* column = nullptr;
  CellAddress a;
  // Both texts are copies. If they come from cells of the column being edited, replacing those
  // cells does not change what later rows are compared with or set to.
  std::string from;
  std::string to;
  if (!ReadColumn(args, ": tk_ersetze: Target column not found uid=", column, a)) return kNDStatusFailed;
  if (!ReadComma(args) || !ReadText(args, ": tk_ersetze - Cell1 nicht gefunden uid=", from)) return kNDStatusFailed;
  if (!ReadComma(args) || !ReadText(args, ": tk_ersetze - Cell2 nicht gefunden uid=", to)) return kNDStatusFailed;
  for (std::size_t row = 1; row < column->Cells.size(); ++row) {
    CNDVariant& cell = column->Cells[row];
    // The whole text of the cell must be equal, case included; a cell holding "abc" is not touched
    // when "ab" is to be replaced. An empty search text matches the empty cells.
    if (CellText(cell) != from) continue;
    // The cell keeps its type, so the new text is converted for numeric cells. atoi and atof read
    // a leading number and give 0 if there is none: "12x" becomes 12 and "x" becomes 0.
    if (cell.Type == kVariantInt) {
      SetVariantInt(cell, std::atoi(to.c_str()));
    } else if (cell.Type == kVariantFloat) {
      SetVariantFloat(cell, static_cast<float>(std::atof(to.c_str())));
    } else {
      SetVariantString(cell, to.c_str());
    }
  }
  return kNDStatusOk;
}

std::uint32_t CmdCutStringsSpalte(NDCommandArgs& args) {
  CQ_NDDataSet& ds = args.DataSet;
  CNDColumn* column = nullptr;
  CellAddress a;
  if (!ReadColumn(args, ": CutStringsSpalte: Target column not found uid=", column, a)) return kNDStatusFailed;
  if (!ReadComma(args)) return kNDStatusFailed;
  // The length: a full address whose cell text, or else the token's own
  // text, reads as a number.
  int length = 0;
  // Looks ahead without consuming anything: an optional sign, an integer and a colon mark an
  // address. ReadCell then reads from args.Current, sign included.
  TokenPos p = args.Current;
  if (p < args.End && (GetTokenType(*p) == kTokPlus || GetTokenType(*p) == kTokMinus)) ++p;
  if (p + 1 < args.End && GetTokenType(*p) == kTokInteger && GetTokenType(p[1]) == kTokColon) {
    CNDVariant* cell = nullptr;
    CellAddress la;
    if (!ReadCell(args, ": CutStringsSpalte: Source cell not found uid=", cell, la)) return kNDStatusFailed;
    // Goes through the cell's text, so text and number cells both work. A text without a leading
    // number gives 0, and a length of 0 empties the column's texts.
    length = std::atoi(CellText(*cell).c_str());
  } else if (!ReadIntLiteral(args, length)) {  // a signed number keeps its sign (and is refused below)
    // Last resort for another kind of token, such as a string holding "12": its text is read as
    // the number and the token is consumed by hand. A token without text counts as 0.
    if (args.Current >= args.End) return kNDStatusFailed;
    const char* text = GetTokenText(*args.Current);
    length = std::atoi(text ? text : "");
    ++args.Current;
  }
  // Refused before any cell is changed. Cast to std::size_t below, a length of -1 would become a
  // huge number and nothing would be cut.
  if (length < 0) return ReportCommandError(ds, "CutStringsSpalte: negative L\xe4nge");
  for (std::size_t row = 1; row < column->Cells.size(); ++row) {
    CNDVariant& cell = column->Cells[row];
    // Numeric cells in a mixed column are left alone.
    if (!IsTextType(cell.Type)) continue;
    const std::string text = CellText(cell);
    // The length counts bytes of the stored text: 3 turns "abcdef" into "abc". Texts already short
    // enough are not written again.
    if (text.size() > static_cast<std::size_t>(length))
      SetVariantString(cell, text.substr(0, static_cast<std::size_t>(length)).c_str());
  }
  return kNDStatusOk;
}

std::uint32_t CmdAddStringsSpalte(NDCommandArgs& args) {
  CNDColumn* column = nullptr;
  CellAddress a;
  // A copy of the operand's text. It may come from a cell of this very column, and it must not
  // grow while the rows below are being extended.
  std::string suffix;
  if (!ReadColumn(args, ": AddStringsSpalte: Target column not found uid=", column, a)) return kNDStatusFailed;
  if (!ReadComma(args) || !ReadText(args, ": AddStringsSpalte: Source cell not found uid=", suffix))
    return kNDStatusFailed;
  // A script that appends a column's own text in a loop doubles it each
  // time; texts stop growing at a size no screen text comes near.
  for (std::size_t row = 1; row < column->Cells.size(); ++row) {
    const CNDVariant& cell = column->Cells[row];
    // A result of exactly kMaxCellText bytes still passes.
    if (IsTextType(cell.Type) && CellText(cell).size() + suffix.size() > kMaxCellText)
      return ReportCommandError(args.DataSet, "AddStringsSpalte: Text zu lang");
  }
  // A second pass, run only when each row has passed the length test. In a single loop, a text too
  // long in row 5 would leave rows 1 to 4 already extended when the command fails.
  for (std::size_t row = 1; row < column->Cells.size(); ++row) {
    CNDVariant& cell = column->Cells[row];
    if (IsTextType(cell.Type)) SetVariantString(cell, (CellText(cell) + suffix).c_str());
  }
  return kNDStatusOk;
}

}  // namespace

// Makes the handlers above known under their script names; a new column command needs a line here
// to be reachable.
void RegisterColumnNDCommands() {
  RegisterNDCommand("SpalteGleichSpalte", &CmdSpalteGleichSpalte);
  RegisterNDCommand("SpalteGleichSpalteInd", &CmdSpalteGleichSpalteInd);
  RegisterNDCommand("SpalteIndGleichSpalte", &CmdSpalteIndGleichSpalte);
  RegisterNDCommand("SpalteIndGleichSpalteInd", &CmdSpalteIndGleichSpalteInd);
  RegisterNDCommand("ClearSpalte", &CmdClearSpalte);
  RegisterNDCommand("SummeSpalte", &CmdSummeSpalte);
  RegisterNDCommand("AnzahlZeilen", &CmdAnzahlZeilen);
  RegisterNDCommand("GetIndex", &CmdGetIndex);
  RegisterNDCommand("GetTime", &CmdGetTime);
  RegisterNDCommand("Ersetze", &CmdErsetze);
  RegisterNDCommand("CutStringsSpalte", &CmdCutStringsSpalte);
  RegisterNDCommand("AddStringsSpalte", &CmdAddStringsSpalte);
}

}  // namespace VGK
