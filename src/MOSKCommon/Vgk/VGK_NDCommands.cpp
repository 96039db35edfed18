// The dispatch of data-set commands, the shared error lines and the operand
// readers. The commands themselves live in VGK_NDCommand*.cpp and register
// through RegisterBuiltinNDCommands.
#include "MOSKCommon/Vgk/VGK_NDCommands.h"

#include "MOSKCommon/Vgk/VGK_KeywordMap.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDCommandsInternal.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "system/Log.h"

#include <cstring>
#include <map>
#include <string>

namespace VGK {

namespace {

// Command words compare without regard to case (A to Z as a to z).
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareTextNoCase(a.c_str(), b.c_str()) < 0;
  }
};

struct Registry {
  std::map<std::string, NDCommandHandler, NoCaseLess> Handlers;
  bool BuiltinsDone = false;
};

Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

void EnsureBuiltins() {
  Registry& r = GetRegistry();
  if (r.BuiltinsDone) return;
  r.BuiltinsDone = true;  // before registering: the builtins call RegisterNDCommand
  RegisterBuiltinNDCommands();
}

// The command word of the token: one of the registered data-set words by its
// token number, else (words a family added, or tokens read before the words
// were registered) an identifier's own text.
const char* CommandWordOf(CToken token) {
  const std::uint16_t type = GetTokenType(token);
  if (type >= kTokFirstKeyword) {
    const auto specs = DataSetKeywordSpecs();
    for (std::size_t i = 0; i < specs.size() && i < std::size(CQ_NDDataSet::Words); ++i) {
      if (CQ_NDDataSet::Words[i] != 0 && CQ_NDDataSet::Words[i] == type) return specs[i].Text;
    }
  }
  if (type == kTokIdentifier || type >= kTokFirstKeyword) return GetTokenText(token);
  return nullptr;
}

}  // namespace

void RegisterNDCommand(const char* word, NDCommandHandler handler) {
  if (!word || !*word) return;
  EnsureBuiltins();  // first, so that a family may replace a built-in word
  Registry& r = GetRegistry();
  if (handler) {
    r.Handlers[word] = handler;
  } else {
    r.Handlers.erase(word);
  }
}

NDCommandHandler FindNDCommand(const char* word) {
  if (!word) return nullptr;
  EnsureBuiltins();
  Registry& r = GetRegistry();
  auto it = r.Handlers.find(word);
  return it == r.Handlers.end() ? nullptr : it->second;
}

std::uint32_t ProcessDataSetCommand(CQ_NDDataSet& dataSet, CQ_Process* process, CQ_Project* project,
                                    const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return kNDStatusFailed;
  const TokenPos wordPos = current;
  const char* word = CommandWordOf(*current);
  ++current;
  if (current >= end) {
    dataSet.ReportUnexpectedEnd(end);
    return kNDStatusFailed;
  }
  if (!StepOverToken(kTokLParen, "(", tokens, current, end, dataSet)) return kNDStatusFailed;

  NDCommandHandler handler = FindNDCommand(word);
  if (!handler) {
    TokenPos at = wordPos;
    dataSet.ReportError("Befehl", tokens, at, end, "CQ_NDDataSet::Process");
    current = at;
    return kNDStatusFailed;
  }
  NDCommandArgs args{dataSet, process, project, tokens, current, end, context, word};
  if (handler(args) != kNDStatusOk) return kNDStatusFailed;
  if (!StepOverToken(kTokRParen, ")", tokens, current, end, dataSet)) return kNDStatusFailed;
  if (!StepOverToken(kTokSemicolon, ";", tokens, current, end, dataSet)) return kNDStatusFailed;
  return kNDStatusOk;
}

std::uint32_t CQ_NDDataSet::Process(CQ_Process* process, CQ_Project* project, const TokenVector& tokens,
                                    TokenPos& current, TokenPos end, IContext* context) {
  return ProcessDataSetCommand(*this, process, project, tokens, current, end, context);
}

// ------------------------------------------------------------- error lines

void ReportNotFound(CQ_NDDataSet& dataSet, const char* message, const CellAddress& address) {
  LogObjects(dataSet.Describe() + message + CellAddressToText(address) + "\n");
}

void ReportTableNotFound(CQ_NDDataSet& dataSet, const char* message, int tableId) {
  LogObjects(dataSet.Describe() + message + std::to_string(tableId) + "\n");
}

std::uint32_t ReportCommandError(CQ_NDDataSet& dataSet, const char* message) {
  LogObjects(dataSet.Describe() + ":  Error: " + message + "\n");
  return kNDStatusFailed;
}

// --------------------------------------------------------- operand readers

bool AtToken(const NDCommandArgs& args, std::uint16_t type) {
  return args.Current < args.End && GetTokenType(*args.Current) == type;
}

bool ReadComma(NDCommandArgs& args) {
  if (!AtToken(args, kTokComma)) return false;
  ++args.Current;
  return true;
}

bool ReadAddressOperand(NDCommandArgs& args, CellAddress& address) {
  address = ParseCellOperand(args.Current, args.End);
  return address.Table != -1 || address.Column != -1 || address.Row != -1;
}

bool ReadFullAddress(NDCommandArgs& args, CellAddress& address) {
  return ParseCellAddressTokens(args.Current, args.End, address);
}

bool ReadTextOperand(NDCommandArgs& args, std::string& text, CellAddress& address, bool& cellFound) {
  address = CellAddress{};
  cellFound = true;
  if (AtToken(args, kTokString)) {
    text = GetTokenText(*args.Current);
    ++args.Current;
    return true;
  }
  if (!ReadFullAddress(args, address)) return false;
  cellFound = !IsEmptyVariant(&GetCellByAddress(args.DataSet, address));
  text = cellFound ? GetResolvedCellText(address, args.DataSet) : std::string();
  return true;
}

bool ReadPathOperand(NDCommandArgs& args, std::string& path) {
  CellAddress address;
  bool found = false;
  return ReadTextOperand(args, path, address, found);
}

bool ReadIntLiteral(NDCommandArgs& args, int& value) {
  TokenPos p = args.Current;
  bool negative = false;
  if (p < args.End && (GetTokenType(*p) == kTokPlus || GetTokenType(*p) == kTokMinus)) {
    negative = GetTokenType(*p) == kTokMinus;
    ++p;
  }
  if (p >= args.End || GetTokenType(*p) != kTokInteger) return false;
  const auto magnitude = static_cast<std::uint32_t>(GetTokenInt(*p));
  value = static_cast<int>(negative ? 0u - magnitude : magnitude);
  args.Current = p + 1;
  return true;
}

bool ReadNumberOperand(NDCommandArgs& args, int& value, bool& cellFound) {
  cellFound = true;
  // A complete t:c:r names a cell; anything less is read as a literal (of
  // "5:2" the 5, leaving ":2" to fail the statement).
  CellAddress address;
  if (ReadFullAddress(args, address)) {
    CNDVariant& cell = GetCellByAddress(args.DataSet, address);
    cellFound = !IsEmptyVariant(&cell);
    value = cellFound ? VariantToInt(cell) : 0;
    return true;
  }
  return ReadIntLiteral(args, value);
}

NDValueResult ReadValueOperand(NDCommandArgs& args, NDValueOperand& out) {
  SetVariantInt(out.Value, 0);
  out.Address = CellAddress{};
  out.IsAddress = false;
  if (AtToken(args, kTokString)) {
    SetVariantString(out.Value, GetTokenText(*args.Current));
    ++args.Current;
    return NDValueResult::Ok;
  }
  const TokenPos start = args.Current;
  TokenPos p = start;
  bool negative = false;
  bool sign = false;
  if (p < args.End && (GetTokenType(*p) == kTokPlus || GetTokenType(*p) == kTokMinus)) {
    sign = true;
    negative = GetTokenType(*p) == kTokMinus;
    ++p;
    if (p >= args.End) {
      args.Current = p;
      args.DataSet.ReportUnexpectedEnd(args.End);
      return NDValueResult::Failed;
    }
  }
  const std::uint16_t t = p < args.End ? GetTokenType(*p) : std::uint16_t{0};
  if (t != kTokInteger && t != kTokNumber) {
    if (sign) {
      args.Current = p;
      return NDValueResult::Failed;
    }
    return NDValueResult::Ok;  // any other token: int 0, left for the caller
  }
  const TokenPos number = p++;
  if (p >= args.End) {
    args.Current = p;
    args.DataSet.ReportUnexpectedEnd(args.End);
    return NDValueResult::Failed;
  }
  if (GetTokenType(*p) == kTokColon) {
    args.Current = start;
    ReadAddressOperand(args, out.Address);
    out.IsAddress = true;
    CNDVariant& cell = GetCellByAddress(args.DataSet, out.Address);
    if (IsEmptyVariant(&cell)) return NDValueResult::MissingCell;
    out.Value = cell;
    return NDValueResult::Ok;
  }
  if (t == kTokInteger) {
    const auto magnitude = static_cast<std::uint32_t>(GetTokenInt(*number));
    SetVariantInt(out.Value, static_cast<int>(negative ? 0u - magnitude : magnitude));
  } else {
    const double v = GetTokenFloat(*number);
    SetVariantFloat(out.Value, static_cast<float>(negative ? -v : v));
  }
  args.Current = p;
  return NDValueResult::Ok;
}

std::string CellText(const CNDVariant& cell) {
  const char* t = VariantToText(cell);
  return t ? std::string(t) : std::string();
}

bool ReadBoolOperand(NDCommandArgs& args, bool& value) {
  // Read as the bool property reads its value: the keywords "true" and
  // "false" by their token numbers, else a signed integer, else the
  // property's error line naming the INTEGER it expected.
  if (args.Current >= args.End) {
    args.DataSet.ReportUnexpectedEnd(args.End);
    return false;
  }
  CQ_bool property;
  property.GetClassToken();
  const TokenPos before = args.Current;
  TokenPos p = args.Current;
  property.ExtractValue(args.Tokens, p, args.End, args.Context);
  // A value is one token, or a sign and an integer; a failed read leaves the
  // position at the end of the statement.
  if (p <= before || p > before + 2 || p >= args.End) return false;
  args.Current = p;
  value = property.Value != 0;
  return true;
}

}  // namespace VGK
