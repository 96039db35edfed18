/*
 * Runs scripts as tasks that the processor steps from outside. StartScriptProcess hangs a new
 * process under the processor and points State at the script's first token; after that, Update
 * either waits on the timer or a signal, or lets Execute work through statements until one yields.
 * When a script runs out, Execute drops one scope and takes the caller's state from CallStack, so
 * a call has to add one of each. State.Position is a raw pointer into the script's token vector,
 * which must not change while a process uses it. Ending only sets a flag; the processor deletes
 * the object later.
 */
#include "MOSKCommon/Vgk/VGK_Process.h"

#include "MOSKCommon/Vgk/VGK_KeywordMap.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Script.h"
#include "MOSKCommon/Vgk/VGK_ScriptOwner.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "MOSKCommon/Vgk/VGK_ScriptInterpreter.h"
#include "graphics/Screenshot.h"
#include "platform/Time.h"
#include "system/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace VGK {

std::uint16_t CQ_Process::ClassToken = 0;
std::uint16_t CQ_Process::Words[56] = {};

namespace {

ScreenshotHook gScreenshotHook = nullptr;

std::string HexText(unsigned long long value) {
  char buffer[32];
  // A 64-bit value needs at most 16 hex digits and the terminator, so the buffer cannot cut it
  // short.
  std::snprintf(buffer, sizeof buffer, "%llx", value);
  return buffer;
}

}  // namespace

namespace interp {

// The back entry is the innermost process. StartScriptProcess reads the size as the nesting depth
// and blames the back entry when it refuses a start.
std::vector<CQ_Process*>& ExecutingProcesses() {
  static std::vector<CQ_Process*> stack;
  return stack;
}

int CommandOfToken(std::uint16_t type) {
  // Token number -> command, built once the words are registered, so that
  // the dispatch compares no texts and scans no lists.
  static std::vector<signed char> table;
  static std::uint16_t builtFor = 0;
  if (CQ_Process::ClassToken == 0 || type < kTokFirstKeyword) return -1;
  // The table is sized by the highest registered word. With words 40 and 42 for commands 0 and 1
  // it gets 43 entries: 40 gives 0, 42 gives 1, and 41 or anything past the end gives -1.
  if (builtFor != CQ_Process::ClassToken) {
    std::uint16_t highest = 0;
    for (int i = 0; i < kCommandCount; ++i) highest = std::max(highest, CQ_Process::Words[i]);
    table.assign(static_cast<std::size_t>(highest) + 1, -1);
    for (int i = 0; i < kCommandCount; ++i) {
      if (CQ_Process::Words[i] != 0) table[CQ_Process::Words[i]] = static_cast<signed char>(i);
    }
    builtFor = CQ_Process::ClassToken;
  }
  return type < table.size() ? table[type] : -1;
}

}  // namespace interp

void SetScreenshotHookForTest(ScreenshotHook hook) { gScreenshotHook = hook; }

void RunScreenshotHook() {
  if (gScreenshotHook) {
    gScreenshotHook();
  } else {
    TakeScreenshot();
  }
}

// ------------------------------------------------------------ construction

CQ_Process::CQ_Process() { SetName(NewName()); }

// The copy stands at the same token of the same script, because State and CallStack carry plain
// pointers. It takes a fresh name, so the two can be told apart.
CQ_Process::CQ_Process(const CQ_Process& other)
    : CQ_NamedObject(other),
      IScriptProcess(other),
      Caller(other.Caller),
      Scopes(other.Scopes),
      State(other.State),
      CallStack(other.CallStack),
      WaitTimer(other.WaitTimer),
      Flags(other.Flags),
      Signal(other.Signal) {
  SetName(NewName());
}

CQ_Process& CQ_Process::operator=(const CQ_Process& other) {
  if (this == &other) return *this;
  CQ_NamedObject::operator=(other);
  Caller = other.Caller;
  Scopes = other.Scopes;
  State = other.State;
  CallStack = other.CallStack;
  WaitTimer = other.WaitTimer;
  Flags = other.Flags;
  Signal = other.Signal;
  return *this;
}

CQ_Process::~CQ_Process() { Reset(); }

std::string CQ_Process::NewName() {
  // The address separates objects that exist at the same time, and the tick count separates those
  // that get the same address one after another.
  return "P" + HexText(reinterpret_cast<std::uintptr_t>(static_cast<const void*>(this))) + "T" +
         HexText(static_cast<unsigned long long>(GetTickCount()));
}

CQ_Process* CQ_Process::Clone() const { return NewObject<CQ_Process>(NameRef(), *this); }

void CQ_Process::Reset() {
  Scopes.clear();
  CallStack.clear();
  State = ExecState{};
  Caller.clear();
  WaitTimer = 0.0f;
  Flags = 0;
  Signal = 0;
  CQ_NamedObject::Reset();
}

TokenPos CQ_Process::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return current;
  return CQ_ParsableObject::Extract(tokens, current, end, context);
}

void CQ_Process::GetClassToken() {
  if (ClassToken != 0) return;
  RegisterClassKeywords(*this, ClassToken, ProcessKeywordSpecs(), Words);
}

// Hands its argument back so that a caller can end the process and answer in one statement. The
// answer matters: true lets the processor carry on with its frame, while false makes the
// processor's own Update return false.
bool CQ_Process::Terminate(bool value) {
  Flags |= kFlagEnded;
  return value;
}

// Depends on SetParent having been called with a processor. Callers have to handle null, and most
// of them end the process on it.
CQ_Processor* CQ_Process::GetProcessor() {
  auto* processor = dynamic_cast<CQ_Processor*>(GetParent());
  if (!processor) LogStyled(kStyleLogStream, Describe() + ": Habe keinen Prozessor!" + "\n");
  return processor;
}

// ------------------------------------------------------------------ start

bool CQ_Process::StartScript(const std::string& scriptName, CQ_Process& process, CQ_Project&) {
  // Works on the process passed in, not on this object. A name that is missing from the index,
  // belongs to something other than a script, or has no script owner as parent ends that process
  // instead of leaving it without a State.
  CQ_Processor* processor = process.GetProcessor();
  if (!processor) return process.Terminate(true);
  auto it = processor->ObjectIndex.find(scriptName);
  CQ_Script* script = it == processor->ObjectIndex.end() ? nullptr : dynamic_cast<CQ_Script*>(it->second);
  CQ_ScriptOwner* owner = script ? dynamic_cast<CQ_ScriptOwner*>(script->GetParent()) : nullptr;
  if (!script || !owner) {
    LogStyled(kStyleLogStream, "Script '" + scriptName + "' wurde nicht gefunden!\n");
    return process.Terminate(true);
  }
  const TokenVector& tokens = script->GetTokens();
  process.State = ExecState{script, owner, tokens.data(), -1};
  process.PushScope();
  return true;
}

void CQ_Process::PushScope() { Scopes.emplace_front(); }

void CQ_Process::PopScope() {
  if (!Scopes.empty()) Scopes.pop_front();
}

// Only an identifier directly followed by a colon inside the range counts, so the same word used
// as an operand is passed over. The result is last when there is no such label, and callers must
// test for that before using the position.
TokenPos CQ_Process::FindLabel(const char* label, TokenPos first, TokenPos last) const {
  for (TokenPos p = first; p < last; ++p) {
    if (GetTokenType(*p) != kTokIdentifier) continue;
    if (p + 1 < last && GetTokenType(p[1]) == kTokColon && std::strcmp(GetTokenText(*p), label) == 0) return p;
  }
  return last;
}

// The current scope hides the global one. A variable holding an identifier is replaced by its
// value once, without following further variables; anything else leaves the name as given, so a
// plain object name works too.
CQ_NamedObject* CQ_Process::ResolveObjectName(const std::string& name, CScope& scope) {
  CQ_Processor* processor = GetProcessor();
  if (!processor) return nullptr;
  std::string resolved = name;
  CQ_NamedObject* variable = scope.Find(name);
  if (!variable) variable = processor->GlobalScope.Find(name);
  if (auto* id = dynamic_cast<CQ_Identifier*>(variable)) resolved = id->Value;
  auto it = processor->ObjectIndex.find(resolved);
  return it == processor->ObjectIndex.end() ? nullptr : it->second;
}

void CQ_Process::ReportScriptError(const std::string& message) {
  std::string token = "\"";
  std::string type = "0";
  // The position may stand at the end of the script, where there is no token to read; the message
  // then shows an empty token and type 0.
  if (State.Script && State.Position && State.Position < End()) {
    token += GetTokenText(*State.Position);
    type = FormatInt(GetTokenType(*State.Position));
  }
  LogStyled(kStyleLogStream, Describe() + ": Fehler in Script '" + (State.Script ? State.Script->GetName() : "") +
                                 "' " + " von Objekt '" + (State.Owner ? State.Owner->GetName() : "") + "' " +
                                 " Token: " + token + "\" (" + type + ")\": " + message + "\n");
}

const TokenVector& CQ_Process::Tokens() const {
  static const TokenVector kNone;
  return State.Script ? State.Script->GetTokens() : kNone;
}

TokenPos CQ_Process::End() const {
  const TokenVector& tokens = Tokens();
  return tokens.data() + tokens.size();
}

std::string CQ_Process::ScriptContextText() const {
  return std::string("[Script: ") + (State.Script ? State.Script->Describe() : "") + ", " +
         (State.Owner ? State.Owner->Describe() : "") + "]";
}

// ------------------------------------------------------------------ trace

std::string WriteStatementTokens(TokenPos first, TokenPos last) {
  // Stops behind the first semicolon even if last lies further on, so one call gives one
  // statement. Tokens are joined without blanks except after the three words tested below, as in
  // "goto Label;".
  std::string out;
  for (TokenPos p = first; p < last; ++p) {
    const std::uint16_t type = GetTokenType(*p);
    if (type == kTokString) {
      out += "\"" + EscapeString(GetTokenText(*p)) + "\"";
    } else {
      out += GetTokenText(*p);
    }
    if (type == CQ_Process::Words[interp::kGlobal] || type == CQ_Process::Words[interp::kGoto] ||
        (CQ_Identifier::ClassToken != 0 && type == CQ_Identifier::ClassToken)) {
      out += " ";
    }
    if (type == kTokSemicolon) break;
  }
  return out;
}

void CQ_Process::WriteTrace(TokenPos end) {
  // The style comes from the sum of the name's bytes, so a process keeps one style through the
  // whole trace. "P1" gives 80 + 49 = 129, and 129 % 16 is style 1.
  int style = 0;
  for (unsigned char c : NameRef()) style += c;
  style %= 16;
  LogStyled(kStyleLogText, "(");
  LogStyled(style, GetName());
  LogStyled(kStyleLogText, ") " + (State.Script ? State.Script->GetName() : std::string()) + ":");
  LogStyled(kStyleGeneral, " " + WriteStatementTokens(State.Position, end) + "\n");
}

// ------------------------------------------------------------ frame step

bool CQ_Process::Update(int milliseconds) {
  // The step that uses up the timer still runs no statement. With 100 left and steps of 40, the
  // timer goes to 60, 20 and 0, and the script goes on in the fourth step.
  if (WaitTimer > 0.0f) {
    const float elapsed = static_cast<float>(milliseconds);
    if (elapsed > WaitTimer) {
      WaitTimer = 0.0f;
    } else {
      WaitTimer -= elapsed;
    }
    return true;
  }
  // The wait lasts as long as the signal is in the processor's set. Once it is gone, the flag is
  // cleared and statements run in this same step.
  if (Flags & kFlagSignalWait) {
    CQ_Processor* processor = GetProcessor();
    if (!processor) return Terminate(true);
    if (processor->Signals.count(Signal)) return true;
    Flags &= ~kFlagSignalWait;
  }
  return Execute(dynamic_cast<CQ_Project*>(GetProject()));
}

bool CQ_Process::Execute(CQ_Project* project) {
  if (!State.Owner || !State.Script) return Terminate(true);
  CQ_Processor* processor = GetProcessor();
  if (!processor) return Terminate(true);
  if (!project) {
    LogStyled(kStyleLogStream, Describe() + ": Habe keine Projekt!" + "\n");
    return Terminate(true);
  }
  CScriptContext context;
  context.Objects.insert(&project->GetDataSet());
  interp::ExecutingGuard guard(this);

  for (;;) {
    if (Flags & kFlagEnded) return Terminate(true);
    if (Scopes.empty()) {
      LogStyled(kStyleLogStream, Describe() + ": Habe kein Scope!" + "\n");
      return Terminate(true);
    }
    // This reference belongs to the scope in front right now. After a statement answers Enter, the
    // outer loop starts over to fetch the new front scope and the changed State.
    CScope& scope = Scopes.front();
    bool entered = false;
    while (State.Position < End() && !(Flags & kFlagEnded)) {
      const Flow flow = Statement(*project, *processor, scope, context);
      if (flow == Flow::Yield) return true;
      if (flow == Flow::Exit) return false;
      if (flow == Flow::EndScript) break;
      if (flow == Flow::Enter) {
        entered = true;
        break;
      }
    }
    if (entered) continue;
    // End of the script: back to the caller, or the process ends.
    PopScope();
    if (CallStack.empty()) return Terminate(true);
    State = CallStack.front();
    CallStack.pop_front();
  }
}

// --------------------------------------------------------------- starter

IScriptProcess* StartScriptProcess(CQ_Processor& processor, const std::string& caller, const std::string& scriptName,
                                   CQ_Project& project) {
  auto& executing = interp::ExecutingProcesses();
  if (static_cast<int>(executing.size()) >= CQ_Process::kMaxStartNesting) {
    // A script that keeps starting processes before it ever waits would
    // recurse without end: the start is refused and the starting process
    // ends with a script error; the front end goes on.
    CQ_Process* starter = executing.back();
    starter->ReportScriptError("Zu viele verschachtelte Prozesse beim Start von Script '" + scriptName + "'");
    starter->Terminate(true);
    return nullptr;
  }
  auto* process = NewObject<CQ_Process>("Process");
  if (!process) return nullptr;
  // The parent must be set first, because StartScript finds the processor through it.
  process->SetParent(&processor);
  process->Caller = caller;
  // The result is not needed: a process whose script could not be started is already flagged as
  // ended, is still returned, and is removed by the processor's normal sweep.
  process->StartScript(scriptName, *process, project);
  return process;
}

void InstallScriptInterpreter() {
  CQ_Process().GetClassToken();
  SetProcessStarter(&StartScriptProcess);
}

}  // namespace VGK
