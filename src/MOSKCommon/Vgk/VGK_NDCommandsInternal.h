// Between the dispatch and the files of the built-in data-set commands.
#pragma once

#include "MOSKCommon/Vgk/VGK_NDCommands.h"

#include <string>

namespace VGK {

// Registers the cell, column, table and file commands (called once, on the
// first lookup of a command).
void RegisterBuiltinNDCommands();
void RegisterCellNDCommands();
void RegisterColumnNDCommands();
void RegisterTableNDCommands();

// The right-hand side of the assignments and of "Filter".
struct NDValueOperand {
  CNDVariant Value;          // the value (a copy of the cell for an address)
  CellAddress Address;       // the address read, all -1 for a literal
  bool IsAddress = false;
};
enum class NDValueResult { Ok, MissingCell, Failed };
// Reads a value operand; on MissingCell `out.Address` names the missing cell.
NDValueResult ReadValueOperand(NDCommandArgs& args, NDValueOperand& out);

// The text of a cell; "" for a null text, never null.
std::string CellText(const CNDVariant& cell);

}  // namespace VGK
