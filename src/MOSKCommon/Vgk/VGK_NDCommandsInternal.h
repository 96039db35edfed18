// Between the dispatch and the files of the built-in data-set commands.
#pragma once

namespace VGK {

// Registers the cell, column, table and file commands (called once, on the
// first lookup of a command).
void RegisterBuiltinNDCommands();

}  // namespace VGK
