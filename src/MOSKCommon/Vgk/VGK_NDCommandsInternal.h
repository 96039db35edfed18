// Between the dispatch and the files of the built-in data-set commands.
#pragma once

#include "MOSKCommon/Vgk/VGK_NDCommands.h"

#include <cstddef>
#include <string>

namespace VGK {

// Registers the cell, column, table and file commands (called once, on the
// first lookup of a command).
void RegisterBuiltinNDCommands();
void RegisterCellNDCommands();
void RegisterColumnNDCommands();
void RegisterTableNDCommands();

// Texts that commands append to stop growing at this size, which no screen
// text comes near: a script appending a cell to itself in a loop doubles it
// every time.
inline constexpr std::size_t kMaxCellText = std::size_t{1} << 16;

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
