// Data-set commands on single cells: increments, the assignments (direct and
// through text references) and the index commands that step an index cell
// over the non-empty rows of a column.
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_NDCommandsInternal.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"

#include <cstdint>
#include <string>

namespace VGK {

// Each group registers itself because its handlers sit in an unnamed namespace and can be named
// only in the source file that defines them. A new group of commands needs its own register
// function and a call here.
void RegisterBuiltinNDCommands() {
  RegisterCellNDCommands();
  RegisterColumnNDCommands();
  RegisterTableNDCommands();
}

namespace {

// ------------------------------------------------------------ increments

std::uint32_t StepCell(NDCommandArgs& args, bool up) {
  // Shared body of both step commands; `up` picks the direction. The address stays in its own
  // variable because the failure line below names it.
  CellAddress a;
  ReadAddressOperand(args, a);
  // The lookup returns a reference even when there is no such cell, so a miss shows only through
  // IsEmptyVariant. That test has to come before the step, or the step would change whatever
  // stands in for the missing cell.
  CNDVariant& cell = GetCellByAddress(args.DataSet, a);
  if (IsEmptyVariant(&cell)) {
    ReportNotFound(args.DataSet, ": tk_op_inc_cell/tk_op_dec_cell: Target cell not found uid=", a);
    return kNDStatusFailed;
  }
  if (up) {
    IncrementVariant(cell);
  } else {
    DecrementVariant(cell);
  }
  return kNDStatusOk;
}

std::uint32_t CmdInkrementiere(NDCommandArgs& args) { return StepCell(args, true); }
std::uint32_t CmdDekrementiere(NDCommandArgs& args) { return StepCell(args, false); }

// ----------------------------------------------------------- assignments

enum class AssignOp { Set, Add, Subtract, Multiply, Divide, IncrementMax, DecrementMin };

// Shared by the plain, compound and indirect assignments, so the log line tells which address is
// missing but not which of the commands was running.
constexpr const char* kTargetMissing = ": Var +-*/=: Target cell not found uid=";
constexpr const char* kSourceMissing = ": Var +-*/=: Source cell not found uid=";

// The identity of an operand cell in the indirection line: its address, or
// 0 when the cell is missing.
std::string OperandMark(bool present, const CellAddress& address) {
  return present ? CellAddressToText(address) : std::string("0");
}

// Common body of the assignments. It reads the target, a comma and the value, then follows text
// references where the flags ask for it, and only then applies the operation. The checks in this
// function come before the switch, so a command that fails one of them leaves the target as it
// was.
std::uint32_t Assign(NDCommandArgs& args, AssignOp op, bool indirectTarget, bool indirectValue) {
  CQ_NDDataSet& ds = args.DataSet;
  const CellAddress targetAddress = ParseCellOperand(args.Current, args.End);
  CNDVariant* target = &GetCellByAddress(ds, targetAddress);
  // Needed for an indirect target too: the cell named in the script holds the reference and must
  // exist before that reference can be followed.
  if (IsEmptyVariant(target)) {
    ReportNotFound(ds, kTargetMissing, targetAddress);
    return kNDStatusFailed;
  }
  if (!ReadComma(args)) return kNDStatusFailed;
  NDValueOperand value;
  // A missing source cell is logged here with its address. Failed means the operand could not be
  // read, and the command ends without a line from this function.
  switch (ReadValueOperand(args, value)) {
    case NDValueResult::Ok:
      break;
    case NDValueResult::MissingCell:
      ReportNotFound(ds, kSourceMissing, value.Address);
      return kNDStatusFailed;
    case NDValueResult::Failed:
      return kNDStatusFailed;
  }

  CellAddress finalTarget = targetAddress;
  CellAddress finalValue = value.Address;
  bool valuePresent = true;
  // From here on the operation writes to the cell that the reference names; the cell holding the
  // reference is only read.
  if (indirectTarget) {
    finalTarget = ResolveIndirectAddress(targetAddress, ds);
    target = &GetCellByAddress(ds, finalTarget);
  }
  // Points into the local `value`, so a literal and a cell operand are handled alike further down.
  // It is redirected only when the value is indirect.
  const CNDVariant* source = &value.Value;
  if (indirectValue) {
    // A literal has no address, so its indirect value is missing.
    valuePresent = false;
    if (value.IsAddress) {
      finalValue = ResolveIndirectAddress(value.Address, ds);
      source = &GetCellByAddress(ds, finalValue);
      valuePresent = !IsEmptyVariant(source);
    }
  }
  // Can turn out false only after an indirection, since a direct target was already tested above.
  // The log line shows both operands, with 0 for the missing one; a literal used as an indirect
  // value therefore appears as "Op2:0".
  const bool targetPresent = !IsEmptyVariant(target);
  if (!targetPresent || !valuePresent) {
    LogObjects("Indirektionsfehler bei Zuweisung. Op1:" + OperandMark(targetPresent, finalTarget) +
               " Op2:" + OperandMark(valuePresent, finalValue) + " - Abbruch!\n");
    return kNDStatusFailed;
  }
  // A copy: the value may be the target cell itself.
  const CNDVariant v = *source;
  // Adding to a text cell appends, so the combined length is tested before anything is written. A
  // numeric value counts with the length of its text form. A result of exactly kMaxCellText
  // characters is still accepted.
  if (op == AssignOp::Add && IsTextType(target->Type) && CellText(*target).size() + CellText(v).size() > kMaxCellText)
    return ReportCommandError(ds, "Var +-*/=: Text zu lang");
  switch (op) {
    case AssignOp::Set:
      AssignVariant(v, *target);
      break;
    case AssignOp::Add:
      AddVariant(v, *target);
      break;
    case AssignOp::Subtract:
      SubtractVariant(v, *target);
      break;
    case AssignOp::Multiply:
      MultiplyVariant(v, *target);
      break;
    case AssignOp::Divide:
      DivideVariant(v, *target);
      break;
    // Steps up towards a limit and never leaves the cell above it. With a limit of 5, a cell
    // holding 3 is incremented, while one holding 5 or 8 is set to 5.
    case AssignOp::IncrementMax:
      if (VariantLess(*target, v)) {
        IncrementVariant(*target);
      } else {
        AssignVariant(v, *target);
      }
      break;
    // The mirror image, with a lower limit: for a limit of 2, a cell holding 4 is decremented,
    // while one holding 2 or 1 is set to 2.
    case AssignOp::DecrementMin:
      if (VariantGreater(*target, v)) {
        DecrementVariant(*target);
      } else {
        AssignVariant(v, *target);
      }
      break;
  }
  return kNDStatusOk;
}

// The two flags are indirectTarget and indirectValue. The direct commands pass false for both and
// differ only in the operation.
std::uint32_t CmdGleich(NDCommandArgs& a) { return Assign(a, AssignOp::Set, false, false); }
std::uint32_t CmdPlusGleich(NDCommandArgs& a) { return Assign(a, AssignOp::Add, false, false); }
std::uint32_t CmdMinusGleich(NDCommandArgs& a) { return Assign(a, AssignOp::Subtract, false, false); }
std::uint32_t CmdMalGleich(NDCommandArgs& a) { return Assign(a, AssignOp::Multiply, false, false); }
std::uint32_t CmdDurchGleich(NDCommandArgs& a) { return Assign(a, AssignOp::Divide, false, false); }
std::uint32_t CmdInkrementiereMax(NDCommandArgs& a) { return Assign(a, AssignOp::IncrementMax, false, false); }
std::uint32_t CmdDekrementiereMin(NDCommandArgs& a) { return Assign(a, AssignOp::DecrementMin, false, false); }
// "Ind" before the operator in a handler's name sets the target flag, "Ind" at the end sets the
// value flag. The compound forms exist with an indirect target only.
std::uint32_t CmdVarIndGleichVar(NDCommandArgs& a) { return Assign(a, AssignOp::Set, true, false); }
std::uint32_t CmdVarGleichVarInd(NDCommandArgs& a) { return Assign(a, AssignOp::Set, false, true); }
std::uint32_t CmdVarIndGleichVarInd(NDCommandArgs& a) { return Assign(a, AssignOp::Set, true, true); }
std::uint32_t CmdVarIndPlusGleich(NDCommandArgs& a) { return Assign(a, AssignOp::Add, true, false); }
std::uint32_t CmdVarIndMinusGleich(NDCommandArgs& a) { return Assign(a, AssignOp::Subtract, true, false); }
std::uint32_t CmdVarIndMalGleich(NDCommandArgs& a) { return Assign(a, AssignOp::Multiply, true, false); }
std::uint32_t CmdVarIndDurchGleich(NDCommandArgs& a) { return Assign(a, AssignOp::Divide, true, false); }

// ------------------------------------------------------- index commands

enum class IndexKind { Step, Check, CheckSet };
// What the search does past the first or last data row: Wrap goes on from the other end, Stop
// falls back to the starting row, which ends the search with the index unchanged.
enum class AtEdge { Wrap, Stop };

// A row outside the column counts as not filled, so callers can pass an index exactly as they read
// it from a cell. The test goes by the cell's text, whatever its type.
bool RowIsFilled(CNDColumn& column, long long row) {
  if (row < 0 || row >= static_cast<long long>(column.Cells.size())) return false;
  return !CellText(column.Cells[static_cast<std::size_t>(row)]).empty();
}

// The row the index moves to from `start`, `start` itself when the search
// comes back to it. An index outside the data rows never comes back, so the
// search gives up after visiting every row once: false.
bool SearchFilledRow(CNDColumn& column, long long start, bool forwards, AtEdge edge, long long& result) {
  // Index of the last row: a column of 5 cells gives 4. Row 0 is not a data row, so the search
  // steps over rows 1 to `last`.
  const long long last = static_cast<long long>(column.Cells.size()) - 1;
  long long i = start;
  // Bounded at last + 2 passes, enough to try each data row once from any starting point. With
  // last = 3, start = 9 and no filled row, a forward wrapping search tries 1, 2, 3, 1, 2 and gives
  // up.
  for (long long steps = 0; steps <= last + 1; ++steps) {
    long long e = 0;
    if (forwards) {
      e = i + 1;
      // With last = 4 and start = 4, Wrap goes on at row 1 while Stop yields 4 again and so ends
      // the search.
      if (e > last) e = edge == AtEdge::Wrap ? 1 : start;
      // Brings an index below the data rows up to row 1: from -3 the next candidate is 1, not -2.
      // The comparison with `start` matters for Stop: a search begun at 0 gets 0 back after the
      // last row, and turning that into 1 would keep it from ending there.
      if (e < 1 && e != start) e = 1;
    } else {
      // Backwards the same rules apply in reverse. With last = 4, row 1 is followed by 4 under
      // Wrap and by `start` under Stop, and an index of 9 first drops to 4.
      e = i - 1;
      if (e < 1) e = edge == AtEdge::Wrap ? last : start;
      if (e > last && e != start) e = last;
    }
    // Coming back to `start` counts as success even if that row is empty, so the caller has to
    // compare the result with `start` to see whether the index moved.
    if (e == start || RowIsFilled(column, e)) {
      result = e;
      return true;
    }
    i = e;
  }
  return false;
}

// Common body of the index commands. Operands are the index cell, the column and, for CheckSet, an
// integer. Step always looks for another row, Check moves only when the current row is not filled,
// and CheckSet stores the given number instead of searching.
std::uint32_t IndexCommand(NDCommandArgs& args, IndexKind kind, bool forwards, AtEdge edge) {
  CQ_NDDataSet& ds = args.DataSet;
  // Only chooses the wording and form of the messages; the difference in behaviour comes from
  // `kind` further down.
  const bool check = kind != IndexKind::Step;
  CellAddress indexAddress;
  ReadAddressOperand(args, indexAddress);
  CNDVariant* index = &GetCellByAddress(ds, indexAddress);
  if (IsEmptyVariant(index)) {
    ReportNotFound(ds,
                   check ? ": tk_indexcheck...: Target cell not found uid="
                         : ": inkrementiereindex/dekrementiereindex...: Target cell not found uid=",
                   indexAddress);
    return kNDStatusFailed;
  }
  // The index has to be a number by type. A text cell that happens to contain digits is refused.
  if (index->Type != kVariantInt && index->Type != kVariantFloat) {
    return ReportCommandError(ds, check ? "tk_indexcheck...: Target Cell is not long"
                                        : "inkrementiereindex/dekrementiereindex: Target Cell is not long");
  }
  if (!ReadComma(args)) return kNDStatusFailed;
  CellAddress columnAddress;
  ReadAddressOperand(args, columnAddress);
  CNDColumn& column = GetColumnByAddress(ds, columnAddress);
  if (IsEmptyColumn(&column)) {
    ReportNotFound(ds, ": tk_inkrementiereindex/tk_dekrementiereindex: Target column not found uid=", columnAddress);
    return kNDStatusFailed;
  }
  constexpr const char* kEmpty = "tk_inkrementiereindex/tk_dekrementiereindex: Target column ist leer";
  // Used in two places: for a column without data rows, and for one whose rows turn out to hold no
  // text once the search has run. The step commands add the column's address to the line, the
  // check commands do not.
  auto reportEmpty = [&]() {
    if (check) return ReportCommandError(ds, kEmpty);
    ReportNotFound(ds, ": tk_inkrementiereindex/tk_dekrementiereindex: Target column ist leer uid=", columnAddress);
    return kNDStatusFailed;
  };
  // A last row index below 1 means there is at most row 0, so there is no data row an index could
  // point to.
  if (GetLastRowIndex(column) < 1) return reportEmpty();

  // A float index is converted to a whole row here; `store` writes the new row back in the cell's
  // own type, so the command never changes that type.
  const long long start = VariantToInt(*index);
  auto store = [&](long long row) {
    // index and column may lie in the same table: find the cell again.
    CNDVariant& cell = GetCellByAddress(ds, indexAddress);
    if (cell.Type == kVariantFloat) {
      SetVariantFloat(cell, static_cast<float>(row));
    } else {
      SetVariantInt(cell, static_cast<int>(row));
    }
  };

  // The number is read even when it will not be needed, so a malformed operand fails every time
  // and not just when the index is off. With rows 1 to 3 filled and n = 1, an index of 7 becomes
  // 1, while an index of 2 stays.
  if (kind == IndexKind::CheckSet) {
    int n = 0;
    if (!ReadComma(args) || !ReadIntLiteral(args, n)) return kNDStatusFailed;
    if (!RowIsFilled(column, start)) store(n);
    return kNDStatusOk;
  }
  // Only an index on an empty or absent row goes on to the search, and from there Check behaves
  // like Step.
  if (kind == IndexKind::Check && RowIsFilled(column, start)) return kNDStatusOk;
  long long row = start;
  if (!SearchFilledRow(column, start, forwards, edge, row)) return reportEmpty();
  // When the one filled row is the current one, the search returns to it and the cell is not
  // written again.
  if (row != start) store(row);
  return kNDStatusOk;
}

std::uint32_t CmdInkrementiereIndex(NDCommandArgs& a) { return IndexCommand(a, IndexKind::Step, true, AtEdge::Wrap); }
std::uint32_t CmdDekrementiereIndex(NDCommandArgs& a) { return IndexCommand(a, IndexKind::Step, false, AtEdge::Wrap); }
// On the last filled row this leaves the index where it is and still reports success, so a script
// cannot tell the end of the column from the status.
std::uint32_t CmdInkrementiereIndexMax(NDCommandArgs& a) {
  return IndexCommand(a, IndexKind::Step, true, AtEdge::Stop);
}
std::uint32_t CmdDekrementiereIndexMin(NDCommandArgs& a) {
  return IndexCommand(a, IndexKind::Step, false, AtEdge::Stop);
}
std::uint32_t CmdIndexCheckInkrement(NDCommandArgs& a) {
  return IndexCommand(a, IndexKind::Check, true, AtEdge::Wrap);
}
std::uint32_t CmdIndexCheckDekrement(NDCommandArgs& a) {
  return IndexCommand(a, IndexKind::Check, false, AtEdge::Wrap);
}
// Direction and edge have no effect here, since CheckSet returns before the search.
std::uint32_t CmdIndexCheckGleich(NDCommandArgs& a) {
  return IndexCommand(a, IndexKind::CheckSet, true, AtEdge::Wrap);
}

}  // namespace

// The handlers are reachable only through the pointers handed over here. The string is the
// command's name and is independent of the C++ name, so a handler can be renamed without touching
// scripts.
void RegisterCellNDCommands() {
  RegisterNDCommand("Inkrementiere", &CmdInkrementiere);
  RegisterNDCommand("Dekrementiere", &CmdDekrementiere);
  RegisterNDCommand("Gleich", &CmdGleich);
  RegisterNDCommand("PlusGleich", &CmdPlusGleich);
  RegisterNDCommand("MinusGleich", &CmdMinusGleich);
  RegisterNDCommand("DurchGleich", &CmdDurchGleich);
  RegisterNDCommand("MalGleich", &CmdMalGleich);
  RegisterNDCommand("InkrementiereMax", &CmdInkrementiereMax);
  RegisterNDCommand("DekrementiereMin", &CmdDekrementiereMin);
  RegisterNDCommand("VarGleichVarInd", &CmdVarGleichVarInd);
  RegisterNDCommand("VarIndGleichVar", &CmdVarIndGleichVar);
  RegisterNDCommand("VarIndGleichVarInd", &CmdVarIndGleichVarInd);
  RegisterNDCommand("VarIndPlusGleich", &CmdVarIndPlusGleich);
  RegisterNDCommand("VarIndMinusGleich", &CmdVarIndMinusGleich);
  RegisterNDCommand("VarIndDurchGleich", &CmdVarIndDurchGleich);
  RegisterNDCommand("VarIndMalGleich", &CmdVarIndMalGleich);
  RegisterNDCommand("InkrementiereIndex", &CmdInkrementiereIndex);
  RegisterNDCommand("DekrementiereIndex", &CmdDekrementiereIndex);
  RegisterNDCommand("InkrementiereIndexMax", &CmdInkrementiereIndexMax);
  RegisterNDCommand("DekrementiereIndexMin", &CmdDekrementiereIndexMin);
  RegisterNDCommand("IndexCheckGleich", &CmdIndexCheckGleich);
  RegisterNDCommand("IndexCheckDekrement", &CmdIndexCheckDekrement);
  RegisterNDCommand("IndexCheckInkrement", &CmdIndexCheckInkrement);
}

}  // namespace VGK
