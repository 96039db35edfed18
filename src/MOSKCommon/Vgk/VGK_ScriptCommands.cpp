// The command words of the script language: dialogs, waits and signals,
// jumps and conditional calls on data-set cells, focus, backups, the edit
// control, the data-set command form and the engine commands to the race.
#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Process.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Script.h"
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_ScriptInterpreter.h"
#include "MOSKCommon/Vgk/VGK_ScriptOwner.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "input/Controllers.h"
#include "input/MenuInput.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceSession.h"
#include "system/GameRandom.h"
#include "system/Log.h"

#include <sstream>

namespace VGK {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string ByteChar(std::uint8_t value) { return std::string(1, static_cast<char>(value)); }

// The third operand of the conditional commands.
enum class CompareRead { Ok, EndProcess, AbsentCell };

// Reads a string literal, a signed number or the content of a cell into value. EndProcess means
// the operand is malformed and the caller must end the process; AbsentCell means the address was
// read but its cell is empty, and only then does the caller need address, for its log line.
CompareRead ReadCompareValue(CQ_Process& process, TokenPos& pos, TokenPos end, CQ_NDDataSet& dataSet,
                             CNDVariant& value, CellAddress& address) {
  if (pos >= end) return CompareRead::Ok;  // nothing there: the int 0
  std::uint16_t type = GetTokenType(*pos);
  if (type == kTokString) {
    SetVariantString(value, GetTokenText(*pos));
    ++pos;
    return CompareRead::Ok;
  }
  // Some other token counts as the int 0 and is not consumed. An operand left out before ")"
  // therefore compares with 0, while a stray word makes the caller's check for ")" fail.
  if (type != kTokInteger && type != kTokNumber && type != kTokPlus && type != kTokMinus) {
    SetVariantInt(value, 0);
    return CompareRead::Ok;
  }
  // Remembered from before the sign, since only the token behind the number tells whether this is
  // a plain number or the start of a cell address.
  const TokenPos start = pos;
  int sign = 1;
  if (type == kTokPlus || type == kTokMinus) {
    if (type == kTokMinus) sign = -1;
    ++pos;
    if (pos >= end) {
      process.ReportUnexpectedEnd(end);
      return CompareRead::EndProcess;
    }
    type = GetTokenType(*pos);
  }
  if (type != kTokInteger && type != kTokNumber) return CompareRead::EndProcess;
  // The token behind the number is looked at next, so a number that ends the script is refused
  // here.
  if (pos + 1 >= end) {
    process.ReportUnexpectedEnd(end);
    return CompareRead::EndProcess;
  }
  // A colon marks a cell address such as 64:1:2. The position goes back to the start, sign
  // included, so that ParseCellOperand reads the address as a whole.
  if (GetTokenType(pos[1]) == kTokColon) {
    pos = start;
    address = ParseCellOperand(pos, end);
    CNDVariant& cell = GetCellByAddress(dataSet, address);
    if (IsEmptyVariant(&cell)) return CompareRead::AbsentCell;
    value = cell;
    return CompareRead::Ok;
  }
  if (type == kTokInteger) {
    // In 64 bits: the negated smallest int does not fit.
    const long long signedValue = static_cast<long long>(sign) * GetTokenInt(*pos);
    // Only the upper end needs a limit: minus times -2147483648 gives 2147483648, one more than an
    // int holds, and is stored as 2147483647.
    SetVariantInt(value, static_cast<int>(signedValue > 2147483647LL ? 2147483647LL : signedValue));
  } else {
    SetVariantFloat(value, static_cast<float>(sign * GetTokenFloat(*pos)));
  }
  ++pos;
  return CompareRead::Ok;
}

// Tells whether the condition of a jump or script command is true for the two values. The
// "groesser" pair has no comparison of its own and takes the default: 5 against 3 is neither equal
// nor less, so it holds. Two values that both comparisons reject count as greater as well.
bool Holds(int command, const CNDVariant& left, const CNDVariant& right) {
  switch (command) {
    case interp::kSpringeWennGleich:
    case interp::kScriptWennGleich: return VariantEquals(left, right);
    case interp::kSpringeWennUngleich:
    case interp::kScriptWennUngleich: return !VariantEquals(left, right);
    case interp::kSpringeWennKleiner:
    case interp::kScriptWennKleiner: return VariantLess(left, right);
    default: return !VariantEquals(left, right) && !VariantLess(left, right);
  }
}

std::string AddressText(const CellAddress& address) { return CellAddressToText(address); }

// Steps over the command word and lets a property of type P read its own operand. The extraction
// works on a copy of the position; what Extract returns becomes the new position, whatever it did
// to the copy.
template <typename P>
P ReadPropertyOperand(TokenPos& pos, const TokenVector& tokens, TokenPos end, CScriptContext& context) {
  P property;
  if (pos < end) ++pos;  // the command word
  TokenPos p = pos;
  pos = property.Extract(tokens, p, end, &context);
  return property;
}

}  // namespace

// Moves State.Position past the operand as a side effect, so a command reads its name exactly
// once, before it acts.
std::string CQ_Process::ReadIdentifierOperand(const TokenVector& tokens, TokenPos end, CScriptContext& context) {
  return ReadPropertyOperand<CQ_Identifier>(State.Position, tokens, end, context).Value;
}

// --------------------------------------------------------------- commands

CQ_Process::Flow CQ_Process::Command(int command, CQ_Project& project, CQ_Processor& processor, CScope& scope,
                                     CScriptContext& context) {
  // Runs one command word. On entry the position stands on the word itself; each case has to move
  // it past its whole statement, or hand that job to a helper. The returned flow tells the caller
  // whether to go on, yield, leave the script or exit.
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  // A reference, not a copy: each step taken through pos is at once the process's own position,
  // also when a case returns early.
  TokenPos& pos = State.Position;
  using namespace interp;

  // The opening bracket may be the script's last token: the operand behind
  // it must be there before it is read.
  auto strictOpen = [&]() {
    if (!StepToken(pos, end, *this) || !StepOverToken(kTokLParen, "(", tokens, pos, end, *this)) return false;
    if (pos >= end) {
      ReportUnexpectedEnd(end);
      return false;
    }
    return true;
  };
  auto strictClose = [&]() {
    return StepOverToken(kTokRParen, ")", tokens, pos, end, *this) &&
           StepOverToken(kTokSemicolon, ";", tokens, pos, end, *this);
  };
  // A failed command still returns Flow::Next; the error is carried by the terminated process, not
  // by the flow value.
  auto fail = [&]() {
    Terminate(true);
    return Flow::Next;
  };

  switch (command) {
    case kOpenDialog:
    case kOpenModal: {
      const std::string name = ReadIdentifierOperand(tokens, end, context);
      processor.OpenDialog(name, command == kOpenModal ? 1 : 0);
      return Flow::Next;
    }
    case kCloseDialog:
      processor.CloseDialog(ReadIdentifierOperand(tokens, end, context));
      return Flow::Next;
    case kChangeDialog:
      processor.SwitchDialog(ReadIdentifierOperand(tokens, end, context));
      return Flow::Next;
    case kExit:
      // The processor also remembers the request: an "Exit" in the first
      // step of a process (run at its start, where the answer is not looked
      // at) must end the front end all the same.
      processor.ExitRequested = 1;
      Terminate(false);
      return Flow::Exit;
    case kWait: {
      if (!strictOpen()) return fail();
      const std::uint16_t type = GetTokenType(*pos);
      // The timer counts in thousandths of the script's unit, so 2.5 becomes 2500. Multiplying by
      // the double 1000.0 keeps a large integer from overflowing, as 3000000 * 1000 would in 32
      // bits. A token that is no number leaves the timer as it was.
      if (type == kTokInteger) WaitTimer = static_cast<float>(GetTokenInt(*pos) * 1000.0);
      if (type == kTokNumber) WaitTimer = static_cast<float>(GetTokenFloat(*pos) * 1000.0);
      ++pos;
      if (!strictClose()) return fail();
      // The position is already behind the semicolon, so the process resumes with the next
      // statement instead of waiting again.
      return Flow::Yield;
    }
    case kEndProcess:
    case kBreak:
      // Both words end the process the same way a failed command does; their operands are not read
      // because nothing after them runs.
      return fail();
    case kCreateProcess: {
      const std::string name = ReadIdentifierOperand(tokens, end, context);
      return CreateProcessCommand(project, processor, name);
    }
    case kReturn:
      return Flow::EndScript;
    case kGoto: {
      // Both the label and a token behind it must exist, because the position is stepped past the
      // label before the jump.
      if (pos + 1 >= end) {
        ReportUnexpectedEnd(end);
        return fail();
      }
      ++pos;
      const std::string label = GetTokenText(*pos);
      ++pos;
      // The search covers the script from its first token, not from the current position, so a
      // jump can go backwards as well as forwards. A result at or behind end means that the label
      // was not found.
      TokenPos target = FindLabel(label.c_str(), tokens.data(), end);
      if (target >= end) {
        ReportScriptError("Unbekanntes Label " + Quoted(label));
        return fail();
      }
      return JumpTo(target, pos);
    }
    case kSpringeWennGleich:
    case kSpringeWennUngleich:
    case kSpringeWennKleiner:
    case kSpringeWennGroesser:
    case kScriptWennGleich:
    case kScriptWennUngleich:
    case kScriptWennKleiner:
    case kScriptWennGroesser:
      // The eight conditional words share one reader, which tells the jumps from the script calls
      // by the command number.
      return ConditionalCommand(command, project, processor);
    case kSpringeWennUngleichNull:
      return JumpIfNotEmpty(scope);
    case kSetzeFokus:
      return SetFocusCommand(processor, scope);
    case kLog: {
      if (!strictOpen()) return fail();
      // Just a string literal is accepted; a variable or a cell address here ends the process.
      if (GetTokenType(*pos) != kTokString) return fail();
      const std::string text = GetTokenText(*pos);
      ++pos;
      if (!strictClose()) return fail();
      LogStyled(kStyleGeneral, text + "\n");
      return Flow::Next;
    }
    case kScreenShot: {
      const std::string text = ReadPropertyOperand<CQ_String>(pos, tokens, end, context).Value;
      LogStyled(kStyleLogStream, "BAUSTELLE: Speichern von Screenshot " + Quoted(text) + "\n");
      RunScreenshotHook();
      return Flow::Next;
    }
    case kStoreBackup:
    case kRecallBackup:
    case kReleaseBackup:
      ApplyBackupCommand(ReadIdentifierOperand(tokens, end, context), command);
      return Flow::Next;
    case kExecEngine: {
      if (!strictOpen()) return fail();
      if (GetTokenType(*pos) != kTokString) return fail();
      const std::string text = GetTokenText(*pos);
      ++pos;
      // The statement is checked to its end before the engine is called, so a malformed one has no
      // effect on the race.
      if (!strictClose()) return fail();
      LogStyled(kStyleLogStream, "ExecEngine( " + Quoted(text) + " ); START...\n");
      RaceLinks.ExecEngine(text.c_str());
      LogStyled(kStyleLogStream, "ExecEngine( " + Quoted(text) + " ); FERTIG!\n");
      return Flow::Next;
    }
    case kSetCaller:
      // Stored by name. TextElementOperand hands this name out later when a script uses the caller
      // word as its operand.
      Caller = ReadIdentifierOperand(tokens, end, context);
      return Flow::Next;
    case kUnloadRessources:
      // The operand is read for its side effect on the position; its text is dropped, and the
      // release covers all resources whatever it says.
      ReadPropertyOperand<CQ_String>(pos, tokens, end, context);
      processor.ReleaseAllResources();
      return Flow::Next;
    case kFilterPorts: {
      const std::uint8_t value = ReadPropertyOperand<CQ_bool>(pos, tokens, end, context).Value;
      // The menu input clears its key repeats itself when its filter changes.
      processor.SetFilterPorts(value);
      LogStyled(kStyleGeneral, "FilterPorts ist jetzt '" + ByteChar(value) + "', alle repeater l\xf6schen\n");
      return Flow::Next;
    }
    case kSignalSet: {
      if (!strictOpen()) return fail();
      CQ_Int number;
      number.ExtractValue(tokens, pos, end, &context);
      if (!StepOverToken(kTokComma, ",", tokens, pos, end, *this)) return fail();
      CQ_bool on;
      on.ExtractValue(tokens, pos, end, &context);
      // The signal set changes only after the closing tokens have been checked. With 7 and true
      // the number 7 is added to processor.Signals, with 7 and false it is taken out.
      if (!strictClose()) return fail();
      if (on.Value) {
        processor.Signals.insert(number.Value);
      } else {
        processor.Signals.erase(number.Value);
      }
      return Flow::Next;
    }
    case kSignalWait: {
      if (!strictOpen()) return fail();
      // A signal that is not written as a plain integer becomes signal 0. The flag marks the
      // process as waiting, and the yield below hands control back with the position already
      // behind the statement.
      Signal = GetTokenType(*pos) == kTokInteger ? GetTokenInt(*pos) : 0;
      Flags |= kFlagSignalWait;
      ++pos;
      if (!strictClose()) return fail();
      return Flow::Yield;
    }
    case kDumpVars:
      return DumpVars(processor);
    case kControllerInputEnable: {
      const std::uint8_t value = ReadPropertyOperand<CQ_bool>(pos, tokens, end, context).Value;
      bFrontEndInputEnable = value;
      LogStyled(kStyleGeneral, "bFrontEndInputEnable ist jetzt '" + ByteChar(value) + "'\n");
      return Flow::Next;
    }
    case kTrace: {
      const std::uint8_t value = ReadPropertyOperand<CQ_bool>(pos, tokens, end, context).Value;
      processor.Trace = value;
      LogStyled(kStyleGeneral, "Trace ist jetzt '" + ByteChar(value) + "'\n");
      return Flow::Next;
    }
    case kEditInit:
      // Both set-up words share one method; the last argument says whether a filter operand
      // follows the length.
      return EditInit(project, processor, scope, false);
    case kEditFilterInit:
      return EditInit(project, processor, scope, true);
    case kEditInsert:
      return EditInsert(project, processor);
    case kEditOkay:
    case kEditCancel:
    case kEditClear:
    case kCursorBackspace:
    case kCursorDelete:
    case kCursorNext:
    case kCursorPrevious:
    case kCursorPos1:
    case kCursorEnd:
    case kAhne: {
      // These words have no operand of interest. Reading one as a plain property moves the
      // position past the brackets, and the inner switch then picks the action.
      ReadPropertyOperand<CQ_Property>(pos, tokens, end, context);
      CEditControl& edit = processor.EditControl;
      switch (command) {
        case kEditOkay: edit.Commit(); break;
        case kEditCancel: edit.Cancel(); break;
        case kEditClear: edit.Clear(); break;
        case kCursorBackspace: edit.Backspace(); break;
        case kCursorDelete: edit.DeleteChar(); break;
        case kCursorNext: edit.CursorRight(); break;
        case kCursorPrevious: edit.CursorLeft(); break;
        case kCursorPos1: edit.CursorHome(); break;
        case kCursorEnd: edit.CursorEnd(); break;
        // The outer case list lets only kAhne get here. A word added to that list needs its own
        // inner case, or it will print a saying. The modulus must match the number of sayings.
        default: {
          static const char* const kSayings[3] = {"In China f\xe4llt gerade ein Sack Reis um.\n",
                                                  "Morgenstund ist aller Laster Anfang.\n",
                                                  "Ich sehe eine lange Reise...\n"};
          LogStyled(kStyleGeneral, kSayings[GameRandom() % 3]);
          break;
        }
      }
      return Flow::Next;
    }
    default:
      // Words that are no command of this switch go to the reader, together with the script's
      // owner.
      return HandToReader(*State.Owner, end, context);
  }
}

// ----------------------------------------------------------- process start

CQ_Process::Flow CQ_Process::CreateProcessCommand(CQ_Project& project, CQ_Processor& processor,
                                                  const std::string& script) {
  // The new process is told the name of the object that owns the running script as its caller;
  // without an owner the name is empty.
  const std::string caller = State.Owner ? State.Owner->GetName() : std::string();
  IScriptProcess* started = StartScriptProcess(processor, caller, script, project);
  if (!started) return Flow::Next;  // refused (and this process ended) when nested too deep
  processor.StartedProcesses.push_back(started);
  // The new process runs its first step here, inside the command of the one that started it. It is
  // entered in StartedProcesses beforehand, so it is already listed if that step starts further
  // processes.
  processor.UpdateProcess(project, *started, 0);
  return Flow::Next;
}

// -------------------------------------------------------------- data set

CQ_Process::Flow CQ_Process::DataSetCommand(CQ_Project& project, CScriptContext& context) {
  // Handles a statement such as NDDataSet.Export_Init(); by checking the dot and passing the rest
  // to the data-set command interpreter. The position stands on the data-set word on entry.
  const TokenPos end = End();
  TokenPos& pos = State.Position;
  ++pos;
  if (pos >= end || GetTokenType(*pos) != kTokDot) {
    Terminate(true);
    return Flow::Next;
  }
  ++pos;
  if (pos >= end) {
    Terminate(true);
    return Flow::Next;
  }
  ExecState limit = State;
  TokenPos semi = FindTokenOfType(pos, end, kTokSemicolon);
  // The limit lies one behind the semicolon, so the command can consume it but cannot read into
  // the next statement. With the data-set word at 0, the dot at 1, the command at 2 and the
  // semicolon at 6, the limit is 7. Without a semicolon the limit is the script's end.
  limit.Position = semi < end ? semi + 1 : end;
  const TokenPos before = pos;
  const std::uint32_t status = ProcessDataSetCommand(project.GetDataSet(), this, &project, Tokens(), State.Position,
                                                     limit.Position, &context);
  // A failed data-set command is only logged here; this method does not end the process for it.
  if (status & kNDStatusFailed) LogStyled(kStyleLogStream, Describe() + ": Fehler bei Lib-Bearbeitung!" + "\n");
  // The command interpreter must leave the position inside the script; one
  // that read nothing would read the same word again.
  if (State.Position < before || State.Position > end) State.Position = limit.Position;
  // Stepping one token guarantees progress, so the script cannot hang on a word that nobody
  // consumed.
  if (State.Position == before) ++State.Position;
  return Flow::Next;
}

// ------------------------------------------------------------ conditionals

CQ_Process::Flow CQ_Process::ConditionalCommand(int command, CQ_Project& project, CQ_Processor& processor) {
  using namespace interp;
  // Reads target, tested cell and compare value in this order, then either jumps to a label or
  // calls a script if the comparison holds. The whole statement is parsed before the comparison,
  // so a syntax error ends the process no matter how the condition turns out.
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  TokenPos& pos = State.Position;
  // Depends on the command numbers: the four jump words must stay together, with
  // kSpringeWennGleich first and kSpringeWennGroesser last.
  const bool jump = command >= kSpringeWennGleich && command <= kSpringeWennGroesser;
  auto fail = [&]() {
    Terminate(true);
    return Flow::Next;
  };
  if (!StepToken(pos, end, *this) || !StepOverToken(kTokLParen, "(", tokens, pos, end, *this)) return fail();
  if (pos >= end) {
    ReportUnexpectedEnd(end);
    return fail();
  }
  TokenPos label = end;
  CQ_NamedObject* target = nullptr;
  const std::string name = GetTokenText(*pos);
  // The target is resolved before the condition is known, so an unknown label or object name ends
  // the process even when the condition would be false.
  if (jump) {
    label = FindLabel(name.c_str(), tokens.data(), end);
    if (label >= end) {
      ReportScriptError("Unbekanntes Label " + Quoted(name));
      return fail();
    }
  } else {
    auto it = processor.ObjectIndex.find(name);
    target = it == processor.ObjectIndex.end() ? nullptr : it->second;
    if (!target) {
      const std::string where = "Unerwartetes Schl\xfcsselwort/Unbekanntes Objekt]\n" + ScriptContextText();
      ReportError("Bekanntes Objekt", tokens, pos, end, where.c_str());
      return fail();
    }
  }
  ++pos;
  if (!StepOverToken(kTokComma, ",", tokens, pos, end, *this)) return fail();
  CQ_NDDataSet& dataSet = project.GetDataSet();
  const CellAddress testedAddress = ParseCellOperand(pos, end);
  CNDVariant& testedCell = GetCellByAddress(dataSet, testedAddress);
  // An empty tested cell is an error and not a 0: the process ends and the log names the address.
  if (IsEmptyVariant(&testedCell)) {
    LogStyled(kStyleLogStream, Describe() +
                                   (jump ? ": tk_springe_wenn...: Zu testende Zelle not found uid="
                                         : ": tk_scriptwenn...: Zu testende Zelle not found uid=") +
                                   AddressText(testedAddress) + "\n");
    return fail();
  }
  // Copied, because reading the compare value may look up a second cell in the same data set; the
  // comparison then does not depend on the first reference.
  const CNDVariant tested = testedCell;
  if (!StepOverToken(kTokComma, ",", tokens, pos, end, *this)) return fail();
  CNDVariant compare;
  CellAddress compareAddress;
  switch (ReadCompareValue(*this, pos, end, dataSet, compare, compareAddress)) {
    case CompareRead::Ok: break;
    case CompareRead::EndProcess: return fail();
    case CompareRead::AbsentCell:
      LogStyled(kStyleLogStream, Describe() +
                                     (jump ? ": tk_springe_wenn...: Vergleichswert/Zelle not found uid="
                                           : ": tk_scriptwenn...: Vergleichswert-Zelle not found uid=") +
                                     AddressText(compareAddress) + "\n");
      return fail();
  }
  if (!StepOverToken(kTokRParen, ")", tokens, pos, end, *this) ||
      !StepOverToken(kTokSemicolon, ";", tokens, pos, end, *this)) {
    return fail();
  }
  // The position is behind the semicolon by now, so a false condition simply goes on with the next
  // statement. For example, kSpringeWennKleiner with 3 in the cell and the compare value 5 jumps,
  // while 5 against 5 does not.
  if (!Holds(command, tested, compare)) return Flow::Next;
  if (jump) return JumpTo(label, pos);
  auto* script = dynamic_cast<CQ_Script*>(target);
  auto* owner = script ? dynamic_cast<CQ_ScriptOwner*>(script->GetParent()) : nullptr;
  // An object that is no script, or a script whose parent cannot own scripts, is passed over
  // without a message and the process goes on.
  if (!script || !owner) return Flow::Next;
  return CallScript(*script, *owner, pos);
}

// Evaluates an expression to text and jumps to the label when that text is not empty. As in
// ConditionalCommand, the label must exist even if the jump is not taken.
CQ_Process::Flow CQ_Process::JumpIfNotEmpty(CScope& scope) {
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  TokenPos& pos = State.Position;
  auto fail = [&]() {
    Terminate(true);
    return Flow::Next;
  };
  if (!StepToken(pos, end, *this) || !StepOverToken(kTokLParen, "(", tokens, pos, end, *this)) return fail();
  if (pos >= end) {
    ReportUnexpectedEnd(end);
    return fail();
  }
  const std::string name = GetTokenText(*pos);
  TokenPos label = FindLabel(name.c_str(), tokens.data(), end);
  if (label >= end) {
    ReportScriptError("Unbekanntes Label " + Quoted(name));
    return fail();
  }
  // The expression lies between the comma and the semicolon, so the evaluation gets the semicolon
  // as its end and cannot run into the next statement.
  auto [expr, semi] = FindMatchingBracket(pos, end, static_cast<std::uint16_t>(kTokComma),
                                          static_cast<std::uint16_t>(kTokSemicolon));
  TokenPos p = expr;
  EvalExpr(tokens, p, semi, scope);
  std::string value;
  // The evaluation leaves its result on the scope's value stack. TakeTopText fetches it as text;
  // if that fails there is nothing to test and the process ends.
  if (!TakeTopText(scope, "", value)) return fail();
  // The evaluation worked on a copy; from where it stopped, the next two tokens have to be ")" and
  // ";".
  pos = p;
  if (pos >= end || GetTokenType(*pos) != kTokRParen) return fail();
  ++pos;
  if (pos >= end || GetTokenType(*pos) != kTokSemicolon) return fail();
  ++pos;
  if (pos >= end) return fail();
  if (value.empty()) return Flow::Next;
  return JumpTo(label, pos);
}

// ------------------------------------------------------------------ focus

CQ_Process::Flow CQ_Process::SetFocusCommand(CQ_Processor& processor, CScope& scope) {
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  TokenPos& pos = State.Position;
  LogStyled(kStyleGeneral, "setfocus vom script, ");
  auto fail = [&]() {
    Terminate(true);
    return Flow::Next;
  };
  if (!StepToken(pos, end, *this) || !StepOverToken(kTokLParen, "(", tokens, pos, end, *this)) return fail();
  CQ_Identifier id;
  id.ExtractValue(tokens, pos, end, nullptr);
  // The port is optional and stays 0 when the script gives only a name.
  int port = 0;
  if (pos < end && GetTokenType(*pos) == kTokComma) {
    ++pos;
    CQ_Int number;
    number.ExtractValue(tokens, pos, end, nullptr);
    port = number.Value;
  }
  if (!StepOverToken(kTokRParen, ")", tokens, pos, end, *this) ||
      !StepOverToken(kTokSemicolon, ";", tokens, pos, end, *this)) {
    return fail();
  }
  LogStyled(kStyleGeneral, " nach " + id.Value + "\n");
  // A name that resolves to nothing leaves the focus alone and the process running. The processor
  // gets the name of the object found, not the text from the script.
  if (CQ_NamedObject* object = ResolveObjectName(id.Value, scope)) {
    const EventCode trigger{1, 21, static_cast<std::uint8_t>(port)};
    processor.SetFocus(port, trigger, object->GetName());
  }
  return Flow::Next;
}

// ---------------------------------------------------------------- backups

void CQ_Process::ApplyBackupCommand(const std::string& name, int command) {
  // An empty or unknown name does nothing, and the process is not ended for it.
  if (name.empty()) return;
  auto* project = dynamic_cast<CQ_Project*>(GetProject());
  if (!project) return;
  auto it = project->Objects.find(name);
  if (it == project->Objects.end() || !it->second) return;
  // The list starts with the named object itself and CollectHierarchyDescendants is to add what
  // hangs below it, so one command treats a whole dialog part alike.
  std::vector<CQ_NamedObject*> objects{it->second};
  project->CollectHierarchyDescendants(name, objects);
  for (CQ_NamedObject* object : objects) {
    if (!object) continue;
    switch (command) {
      case interp::kStoreBackup: object->StoreBackup(); break;
      case interp::kRecallBackup: object->RecallBackup(); break;
      // Stands for kReleaseBackup, the only other command that Command passes in.
      default: object->ReleaseBackup(); break;
    }
  }
}

// ------------------------------------------------------------ edit control

bool CQ_Process::TextElementOperand(const TokenVector& tokens, TokenPos end, CScope& scope, std::string& name) {
  // Finds the name of the element to edit: the caller or owner word gives a name the process
  // already knows, and other operands are evaluated as an expression. False tells EditInit to end
  // the process.
  TokenPos& pos = State.Position;
  if (pos >= end) {
    ReportUnexpectedEnd(end);
    return false;
  }
  const int command = interp::CommandOfToken(GetTokenType(*pos));
  if (command == interp::kCaller || command == interp::kOwner) {
    name = command == interp::kCaller ? Caller : (State.Owner ? State.Owner->GetName() : std::string());
    return StepToken(pos, end, *this);
  }
  // The expression needs a scope, since its result is passed through the value stack.
  if (Scopes.empty()) {
    LogStyled(kStyleLogStream, Describe() + ": Habe kein Scope!" + "\n");
    return false;
  }
  TokenPos p = pos;
  EvalExpr(tokens, p, end, scope);
  if (!TakeTopText(scope, "", name)) return false;
  // The position moves by one token however far the evaluation of the copy got, so the operand has
  // to be a single word.
  ++pos;
  return true;
}

CQ_Process::Flow CQ_Process::EditInit(CQ_Project& project, CQ_Processor& processor, CScope& scope, bool withFilter) {
  // Binds the edit control to a text element, with an optional maximum length and, for the filter
  // variant, a filter text. The control is touched in the last step only, so a failure before it
  // leaves a running edit as it was.
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  TokenPos& pos = State.Position;
  auto fail = [&]() {
    Terminate(true);
    return Flow::Next;
  };
  if (pos + 1 >= end || GetTokenType(pos[1]) != kTokLParen) return fail();
  ++pos;
  if (!StepOverToken(kTokLParen, "(", tokens, pos, end, *this)) return fail();
  std::string name;
  if (!TextElementOperand(tokens, end, scope, name)) return fail();
  // Used when the script gives no length; a length of 0 or less is also replaced by 16 at the Init
  // call.
  int maxLength = 16;
  if (pos < end && GetTokenType(*pos) == kTokComma) {
    ++pos;
    CQ_Int number;
    number.ExtractValue(tokens, pos, end, nullptr);
    maxLength = number.Value;
  }
  std::string filter;
  if (withFilter) {
    if (pos >= end) return fail();
    ++pos;  // the "," before the filter
    if (pos >= end) return fail();
    // The filter is either written out as a string or fetched from the data set through a cell
    // address.
    if (GetTokenType(*pos) == kTokString) {
      filter = GetTokenText(*pos);
      ++pos;
    } else {
      const CellAddress address = ParseCellOperand(pos, end);
      filter = GetResolvedCellText(address, project.GetDataSet());
    }
  }
  if (pos >= end || GetTokenType(*pos) != kTokRParen) return fail();
  ++pos;
  if (pos >= end || GetTokenType(*pos) != kTokSemicolon) return fail();
  ++pos;
  if (pos >= end) return fail();
  const char* where = withFilter ? "CQ_Process::do_EditFilter_Init" : "CQ_Process::do_Edit_Init";
  // The process's own project must be there as well as the one it runs in.
  if (!dynamic_cast<CQ_Project*>(GetProject())) {
    LogStyled(kStyleLogStream, std::string(where) + " - Habe kein Projekt!\n");
    return fail();
  }
  auto it = project.Objects.find(name);
  if (it == project.Objects.end() || !it->second) {
    LogStyled(kStyleLogStream, std::string(where) +
                                   (withFilter ? " - Textelement-ID ist leer!\n"
                                               : " - Textelement '" + name + "' nicht gefunden!\n"));
    return fail();
  }
  // The name may belong to some other kind of object; the edit control works on a text element, so
  // anything else ends the process.
  auto* text = dynamic_cast<CQ_Text*>(it->second);
  if (!text) return fail();
  processor.EditControl.Init(text, maxLength <= 0 ? 16 : maxLength, filter);
  return Flow::Next;
}

CQ_Process::Flow CQ_Process::EditInsert(CQ_Project& project, CQ_Processor& processor) {
  // Inserts a string literal, or the text of a data-set cell, into the edit control that EditInit
  // has set up.
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  TokenPos& pos = State.Position;
  auto fail = [&]() {
    Terminate(true);
    return Flow::Next;
  };
  if (pos + 1 >= end) {
    ReportUnexpectedEnd(end);
    return fail();
  }
  ++pos;
  if (!StepOverToken(kTokLParen, "(", tokens, pos, end, *this)) return fail();
  std::string text;
  if (pos < end && GetTokenType(*pos) == kTokString) {
    text = GetTokenText(*pos);
    ++pos;
  } else {
    const CellAddress address = ParseCellOperand(pos, end);
    text = GetResolvedCellText(address, project.GetDataSet());
  }
  // The text goes in before the closing tokens are checked, so it stays inserted even if they are
  // missing and the process ends.
  processor.EditControl.InsertText(text);
  if (!StepOverToken(kTokRParen, ")", tokens, pos, end, *this) ||
      !StepOverToken(kTokSemicolon, ";", tokens, pos, end, *this)) {
    return fail();
  }
  return Flow::Next;
}

// -------------------------------------------------------------- DumpVars

CQ_Process::Flow CQ_Process::DumpVars(CQ_Processor& processor) {
  // Lists the variables of the processor's global scope and of the process's front scope in the
  // log; values on the stacks are not shown.
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  TokenPos& pos = State.Position;
  if (!StepToken(pos, end, *this) || !StepOverToken(kTokLParen, "(", tokens, pos, end, *this) ||
      !StepOverToken(kTokRParen, ")", tokens, pos, end, *this) ||
      !StepOverToken(kTokSemicolon, ";", tokens, pos, end, *this)) {
    Terminate(true);
    return Flow::Next;
  }
  auto lines = [](const CScope& scope) {
    std::string out;
    for (const auto& [name, object] : scope.Variables) {
      auto* property = dynamic_cast<const CQ_Property*>(object);
      // Variables that are no properties are left out. The rest appear sorted by name, as the map
      // keeps them.
      if (!property) continue;
      std::ostringstream value;
      property->WriteProperties(value, 0);
      out += std::string("  ") + property->GetClassName() + " " + name + " = " + value.str() + "\n";
    }
    return out;
  };
  LogStyled(kStyleGeneral, "Globale Variablen:\n" + lines(processor.GlobalScope));
  // A process without a scope logs only the global part; reading the front of an empty list would
  // be undefined.
  if (!Scopes.empty()) LogStyled(kStyleGeneral, "Lokale Variablen:\n" + lines(Scopes.front()));
  return Flow::Next;
}

}  // namespace VGK
