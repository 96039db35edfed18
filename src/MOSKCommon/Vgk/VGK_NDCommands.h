// The data-set command interpreter: a script statement
//
//   NDDataSet.Gleich( 5:2:3, 7 );
//
// hands its tokens from the command word to the statement's ';' to the data
// set, which reads the command, runs it and answers a status. The script
// interpreter calls ProcessDataSetCommand (or CQ_NDDataSet::Process, the same
// thing) with the tokens after the '.':
//
//   VGK::TokenPos pos = ...;          // on the command word
//   VGK::TokenPos end = ...;          // behind the statement's first ';'
//   std::uint32_t status = VGK::ProcessDataSetCommand(dataSet, &process, project, tokens, pos, end, &context);
//   if (status & VGK::kNDStatusFailed) ... log ": Fehler bei Lib-Bearbeitung!" and go on from pos
//
// Command families: the cell, column, table and file commands are built in.
// Other families (save games, export, system queries) join the dispatch
// through RegisterNDCommand with a handler per word. Words compare without
// regard to case; a later registration of a word replaces the earlier one.
// A family exposes one function that registers its words, e.g.
//
//   void RegisterSaveGameCommands() {
//     VGK::RegisterNDCommand("SaveGame_Init", &SaveGameInit);
//     ...
//   }
//
// and the front end's start calls it once before the first script runs.
// (Registration from a static initialiser alone is not enough: the area is
// a static library and the linker drops object files nothing refers to.)
#pragma once

#include "MOSKCommon/Vgk/VGK_Context.h"
#include "MOSKCommon/Vgk/VGK_Token.h"
#include "MOSKCommon/Vgk/VGK_Variant.h"

#include <cstdint>
#include <string>

namespace VGK {

class CQ_NDDataSet;
class CQ_Process;
class CQ_Project;

// Status of a command: 0 on success, bit 30 on failure.
inline constexpr std::uint32_t kNDStatusOk = 0;
inline constexpr std::uint32_t kNDStatusFailed = 0x40000000u;

// What a command handler works with. The dispatcher has read the command
// word and the '(' ; Current stands on the first operand. The handler reads
// its operands, advancing Current in place, and returns:
// - kNDStatusOk after a normal end: the dispatcher then steps over ')' and
//   ';' (a missing one fails the statement; the effect stays applied);
// - kNDStatusFailed where it stopped reading (Current stays there; the
//   interpreter goes on from it). A handler that must skip the rest of the
//   statement sets Current = End itself.
struct NDCommandArgs {
  CQ_NDDataSet& DataSet;
  CQ_Process* Process;      // the calling process; null when game code or a test runs a command
  CQ_Project* Project;      // the project; may be null
  const TokenVector& Tokens;
  TokenPos& Current;
  TokenPos End;             // behind the statement's ';' (or the end of the tokens)
  IContext* Context;        // may be null
  const char* Word;         // the command word as registered
};

using NDCommandHandler = std::uint32_t (*)(NDCommandArgs& args);

// Adds or replaces the handler of a command word (compared without regard
// to case). A null handler removes the word. The built-in words are always
// in place before the first registration, so a family may replace one.
void RegisterNDCommand(const char* word, NDCommandHandler handler);
// The handler of a word, null when none is registered. Registers the
// built-in commands on first use.
NDCommandHandler FindNDCommand(const char* word);

// Reads one data-set command from `current` (the command word) up to `end`
// and runs it. Advances `current`: behind the ';' after a complete command,
// at the token where reading stopped after a failed one.
std::uint32_t ProcessDataSetCommand(CQ_NDDataSet& dataSet, CQ_Process* process, CQ_Project* project,
                                    const TokenVector& tokens, TokenPos& current, TokenPos end,
                                    IContext* context = nullptr);

// ------------------------------------------------ error lines of commands

// Not-found line: Describe, message, t:c:r, "\n" to the object log.
void ReportNotFound(CQ_NDDataSet& dataSet, const char* message, const CellAddress& address);
// Not-found line of a missing table in the row commands: the table number alone.
void ReportTableNotFound(CQ_NDDataSet& dataSet, const char* message, int tableId);
// Not-long line: Describe, ":  Error: ", message, "\n". Returns kNDStatusFailed.
std::uint32_t ReportCommandError(CQ_NDDataSet& dataSet, const char* message);

// ----------------------------------------------------- operand readers
// Shared by every command family; each moves args.Current past what it read.

// t[:c[:r]]: up to three integers with optional signs joined by ':'.
// Parts not read are -1. False when not even the table part was there.
bool ReadAddressOperand(NDCommandArgs& args, CellAddress& address);
// A full address t:c:r, read all or nothing: false, with nothing consumed,
// when the tokens do not form one.
bool ReadFullAddress(NDCommandArgs& args, CellAddress& address);
// ',' between operands: true and stepped over, else false (nothing logged).
bool ReadComma(NDCommandArgs& args);
// True when Current stands on a token of that type (not at the end).
bool AtToken(const NDCommandArgs& args, std::uint16_t type);

// Text operand: a string literal, or a full address whose cell text with its
// references expanded is the value. `address` gets the address read (all
// parts -1 for a literal). Returns false when the token is neither.
// `cellFound` tells whether the addressed cell exists (true for literals).
bool ReadTextOperand(NDCommandArgs& args, std::string& text, CellAddress& address, bool& cellFound);
// Path of the file commands: a string literal, else an address operand
// read as a text operand.
bool ReadPathOperand(NDCommandArgs& args, std::string& path);
// Number operand: a full address (the cell as an int) or an optionally
// signed integer literal. `cellFound` as above.
bool ReadNumberOperand(NDCommandArgs& args, int& value, bool& cellFound);
// An optionally signed integer literal (as the int property reads it).
bool ReadIntLiteral(NDCommandArgs& args, int& value);
// "true", "false" or an integer (non-zero: true).
bool ReadBoolOperand(NDCommandArgs& args, bool& value);

}  // namespace VGK
