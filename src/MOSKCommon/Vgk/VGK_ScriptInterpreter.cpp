// The statement interpreter of a script process: dispatch on the statement's
// first token, declarations, assignments, object statements and calls,
// labels and jumps, and the small name-expression language.
#include "MOSKCommon/Vgk/VGK_KeywordMap.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Process.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Script.h"
#include "MOSKCommon/Vgk/VGK_ScriptInterpreter.h"
#include "MOSKCommon/Vgk/VGK_ScriptOwner.h"
#include "system/Log.h"

#include <cstring>

namespace VGK {

namespace {

// A word missing from KeywordMap gives 0, which ScriptInterpreterIs treats as matching no token.
std::uint16_t ScriptInterpreterKeywordNumber(const char* text) {
  auto it = KeywordMap.find(text);
  return it == KeywordMap.end() ? 0 : it->second.Number;
}

// Keyword 0 stands for a word or class that has no number yet. Without the first test, a token of
// type 0 would match every such class.
bool ScriptInterpreterIs(std::uint16_t type, std::uint16_t keyword) { return keyword != 0 && type == keyword; }

// The position behind the first ";" from p, or the end.
TokenPos BehindSemicolon(TokenPos p, TokenPos end) {
  TokenPos semi = FindTokenOfType(p, end, kTokSemicolon);
  return semi < end ? semi + 1 : end;
}

// The functions of the name-expression language. Statement uses the same mapping to keep these
// words out of Command.
enum Function { kNoFunction, kFirstChild, kParent, kNextSibling, kAnyNext };

Function FunctionOf(std::uint16_t type) {
  switch (interp::CommandOfToken(type)) {
    case interp::kGetFirstChild: return kFirstChild;
    case interp::kGetParent: return kParent;
    case interp::kGetNextSibling: return kNextSibling;
    case interp::kGetAnyNext: return kAnyNext;
    default: return kNoFunction;
  }
}

}  // namespace

// ---------------------------------------------------------------- dispatch

CQ_Process::Flow CQ_Process::Statement(CQ_Project& project, CQ_Processor& processor, CScope& scope,
                                       CScriptContext& context) {
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  // A reference, so advancing pos moves the process itself. Code that needs the old position has
  // to copy it first.
  TokenPos& pos = State.Position;
  // The token is read without a range check, so the position must lie before End() on entry.
  const std::uint16_t type = GetTokenType(*pos);
  if (processor.Trace && type != kTokNewline && type != kTokComment) WriteTrace(end);

  switch (type) {
    case kTokNewline:
    case kTokComment:
      ++pos;
      return Flow::Next;
    case kTokNone:
    case kTokInteger:
    case kTokNumber:
    case kTokString:
    // A literal cannot begin a statement, so the process reports what it found and ends.
    case kTokOther: {
      const std::string where = "Unerwartetes Schl\xfcsselwort]\n" + ScriptContextText();
      ReportError("Sinnvolles Token", tokens, pos, end, where.c_str());
      Terminate(true);
      return Flow::Next;
    }
    default:
      break;
  }
  const int command = interp::CommandOfToken(type);
  // The word for global has a command number too, so it has to be caught before the general
  // command branch below.
  if (command == interp::kGlobal) return Declaration(processor, scope, true);
  if (ScriptInterpreterIs(type, CQ_Identifier::ClassToken)) return Declaration(processor, scope, false);
  if (ScriptInterpreterIs(type, CQ_NDDataSet::ClassToken)) return DataSetCommand(project, context);
  if (ScriptInterpreterIs(type, ScriptInterpreterKeywordNumber("MausObjekt"))) return HandToReader(project, end, context);
  // The caller and owner words are also commands. Tested here first, they act as object names, as
  // in a call on the owner.
  if (type == kTokIdentifier || command == interp::kCaller || command == interp::kOwner) {
    return ObjectStatement(project, processor, scope, context);
  }
  // A name function such as kGetParent has a command number as well, but its value is produced by
  // EvalExprAt, not by Command.
  if (command >= 0 && command != interp::kSpringeWennGleichNull && FunctionOf(type) == kNoFunction) {
    return Command(command, project, processor, scope, context);
  }
  return HandToReader(*State.Owner, end, context);
}

// Lets an object read the tokens at the current position as its own definition text and resumes at
// the position it returns. Script and object definitions are refused before the reader sees them.
CQ_Process::Flow CQ_Process::HandToReader(CQ_NamedObject& reader, TokenPos end, CScriptContext& context) {
  TokenPos& pos = State.Position;
  const TokenPos start = pos;
  if (pos < end && ScriptInterpreterIs(GetTokenType(*pos), CQ_Script::ClassToken)) {
    // A script body is a token sequence that running processes point into:
    // replacing one from a script would pull the statements from under them.
    ReportScriptError("Scripts k\xf6nnen nicht aus einem Script heraus definiert werden");
    Terminate(true);
    return Flow::Next;
  }
  if (pos < end && CQ_Project::IsObjectClassWord(GetTokenType(*pos))) {
    // The project replaces an object of the same name by deleting it, while
    // the processor's index, hit list, focus, animators and processes (this
    // one included) still point at it.
    ReportScriptError("Objekte k\xf6nnen nicht aus einem Script heraus definiert werden");
    Terminate(true);
    return Flow::Next;
  }
  // Extract takes its position by reference and may move it. The copy leaves State.Position alone
  // until the returned position has been checked.
  TokenPos p = pos;
  TokenPos result = reader.Extract(Tokens(), p, end, &context);
  // Execution must stay within this token sequence and must not run backwards, so a result outside
  // start to end counts as having read everything.
  if (result > end || result < start) result = end;
  // A reader that consumed nothing would read the same token forever.
  if (result == start) result = start + 1;
  pos = result;
  return Flow::Next;
}

// ------------------------------------------------------------ declarations

CQ_Process::Flow CQ_Process::Declaration(CQ_Processor& processor, CScope& scope, bool global) {
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  TokenPos& pos = State.Position;
  // The class word acts as the opening bracket and the semicolon as the closing one, so name lands
  // on the token behind the class word. A leading global word is skipped by the search, which lets
  // both forms share this code.
  auto [name, semi] = FindMatchingBracket(pos, end, CQ_Identifier::ClassToken, static_cast<std::uint16_t>(kTokSemicolon));
  if (CQ_Identifier::ClassToken == 0 || name >= end || name >= semi) {
    LogStyled(global ? kStyleGeneral : kStyleLogStream, "idT fehlt\n");
    Terminate(true);
    return Flow::Next;
  }
  if (GetTokenType(*name) != kTokIdentifier) {
    if (!global) LogStyled(kStyleGeneral, "AUA AUA\n");
    const std::string where = "Unerwartetes Schl\xfcsselwort\n" + ScriptContextText();
    TokenPos p = name;
    ReportError("Variablenname", tokens, p, end, where.c_str());
    Terminate(true);
    return Flow::Next;
  }
  const std::string text = GetTokenText(*name);
  CScope& target = global ? processor.GlobalScope : scope;
  // Declaring a name again is logged but does not stop the script, and the variable keeps its
  // value. A loop that jumps back over its own declaration therefore does not clear the variable.
  if (target.Has(text)) {
    if (global) {
      LogStyled(kStyleGeneral, "Die globale  Variable " + text + " gibt's schon\n");
    } else {
      LogStyled(kStyleLogStream, "Die lokale Variable " + text + " gibt's schon\n");
    }
  } else if (auto* variable = NewObject<CQ_Identifier>(text, std::string(), std::string())) {
    target.Variables.emplace(text, variable);
  }
  // The variable has been entered by now even though the semicolon is absent. A local declaration
  // then simply runs to the end of the script, while a global one ends the process.
  if (semi >= end) {
    if (global) {
      Terminate(true);
      return Flow::Next;
    }
    pos = end;
    return Flow::Next;
  }
  pos = semi + 1;
  return Flow::Next;
}

// -------------------------------------------------------- object statements

CQ_Process::Flow CQ_Process::ObjectStatement(CQ_Project& project, CQ_Processor& processor, CScope& scope,
                                             CScriptContext& context) {
  (void)project;
  const TokenVector& tokens = Tokens();
  const TokenPos end = End();
  TokenPos& pos = State.Position;
  const TokenPos first = pos;
  // Tested before any name lookup, so a label may share its name with a variable or an object.
  // Name and colon are two tokens, hence the step of 2.
  if (first + 1 < end && GetTokenType(first[1]) == kTokColon) {  // a label
    pos += 2;
    return Flow::Next;
  }
  // The code below reads first[1], so a statement of a single token has to stop here.
  if (first + 1 >= end) {
    Terminate(true);
    return Flow::Next;
  }
  const int command = interp::CommandOfToken(GetTokenType(*first));
  std::string name;
  if (command == interp::kCaller) {
    name = Caller;
  } else if (command == interp::kOwner) {
    name = State.Owner ? State.Owner->GetName() : std::string();
  } else {
    name = GetTokenText(*first);
    // The local scope is searched first, so a local variable hides a global one of the same name.
    CQ_NamedObject* variable = scope.Find(name);
    if (!variable) variable = processor.GlobalScope.Find(name);
    if (variable) {
      if (GetTokenType(first[1]) == kTokAssign) {
        // The assignment sign serves as the opening bracket here: expr is the token behind it and
        // semi bounds what the expression may read.
        auto [expr, semi] = FindMatchingBracket(first, end, static_cast<std::uint16_t>(kTokAssign),
                                                static_cast<std::uint16_t>(kTokSemicolon));
        TokenPos p = expr;
        // EvalExpr leaves its result on the scope's stack and moves p behind the tokens it used.
        // TakeTopText then removes that result, so the stack does not grow with each assignment.
        EvalExpr(tokens, p, semi, scope);
        std::string value;
        if (!TakeTopText(scope, "", value)) {
          Terminate(true);
          return Flow::Next;
        }
        if (auto* id = dynamic_cast<CQ_Identifier*>(variable)) id->Value = value;
        pos = p;
        if (pos < end && GetTokenType(*pos) == kTokSemicolon) ++pos;
        return Flow::Next;
      }
      // Without an assignment, a variable stands for the object it names. If x holds "Door", a
      // statement starting with x. acts on the object Door.
      if (auto* id = dynamic_cast<CQ_Identifier*>(variable)) name = id->Value;
    }
  }
  auto found = processor.ObjectIndex.find(name);
  CQ_NamedObject* object = found == processor.ObjectIndex.end() ? nullptr : found->second;
  if (!object) {
    const std::string where = "Unerwartetes Schl\xfcsselwort/Unbekanntes Objekt]\n" + ScriptContextText();
    ReportError("Bekanntes Objekt", tokens, pos, end, where.c_str());
    Terminate(true);
    return Flow::Next;
  }
  // A script found directly in the index needs no dot: naming it calls it, with its parent as the
  // owner. Execution later resumes behind the semicolon.
  if (auto* script = dynamic_cast<CQ_Script*>(object)) {
    if (auto* owner = dynamic_cast<CQ_ScriptOwner*>(script->GetParent())) {
      return CallScript(*script, *owner, BehindSemicolon(pos, end));
    }
  }
  const TokenPos dot = first + 1;
  if (GetTokenType(*dot) != kTokDot || dot + 1 >= end) {
    Terminate(true);
    return Flow::Next;
  }
  const TokenPos after = dot + 1;
  auto* owner = dynamic_cast<CQ_ScriptOwner*>(object);
  if (owner && GetTokenType(*after) == kTokIdentifier) {
    auto it = owner->GetScripts().find(GetTokenText(*after));
    if (it != owner->GetScripts().end()) return CallScript(it->second, *owner, BehindSemicolon(pos, end));
    // The owner has no script of this name, so the next statement begins at the name itself.
    pos = after;
    return Flow::Next;
  }
  if (ScriptInterpreterIs(GetTokenType(*after), CQ_Script::ClassToken)) {
    pos = after;
    return HandToReader(*object, end, context);
  }
  if (auto* list = dynamic_cast<CQ_List*>(object)) {
    // The list's members end at the semicolon. The position is set from semi, not from p, so it
    // does not matter where the list's reader stopped.
    TokenPos semi = FindTokenOfType(after, end, kTokSemicolon);
    TokenPos p = after;
    list->ExtractMembers(tokens, p, semi, processor.ObjectIndex, &context);
    pos = semi < end ? semi + 1 : end;
    return Flow::Next;
  }
  pos = after;
  return HandToReader(*object, end, context);
}

// ------------------------------------------------------------ calls, jumps

CQ_Process::Flow CQ_Process::CallScript(CQ_Script& script, CQ_ScriptOwner& owner, TokenPos returnPosition) {
  // Bounds the call stack, so a script that keeps calling itself ends the process instead of
  // piling up return states.
  if (CallStack.size() > kMaxCallDepth) {
    Terminate(true);
    return Flow::Next;
  }
  // The return state has to be copied before State is overwritten below. The newest caller sits at
  // the front of CallStack, and PushScope gives the called script local variables of its own.
  ExecState back = State;
  back.Position = returnPosition;
  CallStack.push_front(back);
  PushScope();
  State = ExecState{&script, &owner, script.GetTokens().data(), -1};
  return Flow::Enter;
}

// Tells loops from plain skips: with reached at token 20, a label at token 4 gives Yield and one
// at token 30 gives Next. A jump onto reached itself also counts as a loop.
CQ_Process::Flow CQ_Process::JumpTo(TokenPos label, TokenPos reached) {
  State.Position = label;
  return label <= reached ? Flow::Yield : Flow::Next;
}

// ------------------------------------------------------------- expressions

bool CQ_Process::TakeTopText(CScope& scope, const char* prefix, std::string& text) {
  // Pops the stack only when the top is an identifier. On failure the stack and text stay as they
  // were, and the prefix marks in the log which evaluation failed.
  const std::string p = prefix;
  if (scope.AutoStack.empty()) {
    LogStyled(kStyleLogStream, p + "Fehler nach EvalExpr - Autostack leer!\n");
    return false;
  }
  CQ_NamedObject* top = scope.top();
  if (!top) {
    LogStyled(kStyleLogStream, p + "Fehler nach EvalExpr - pScope->top() ist 0!\n");
    return false;
  }
  auto* id = dynamic_cast<CQ_Identifier*>(top);
  if (!id) {
    LogStyled(kStyleLogStream, p + "Fehler nach EvalExpr - pScope->top() ist kein CQ_Identifier!\n");
    return false;
  }
  // The value is copied out before the pop, since the object is not to be used once it has left
  // the stack.
  text = id->Value;
  scope.pop();
  return true;
}

void CQ_Process::EvalExpr(const TokenVector& tokens, TokenPos& first, TokenPos last, CScope& scope) {
  EvalExprAt(tokens, first, last, scope, 0);
}

// Reads either a name or a function with one bracketed expression, calling itself for the
// argument. For a parent-of-next-sibling expression on x holding "A", the inner call pushes "A",
// the next level replaces it with A's sibling, and the outermost replaces that with the sibling's
// parent.
void CQ_Process::EvalExprAt(const TokenVector& tokens, TokenPos& first, TokenPos last, CScope& scope, int depth) {
  const std::uint16_t type = first < last ? GetTokenType(*first) : static_cast<std::uint16_t>(kTokNone);
  const Function function = first < last ? FunctionOf(type) : kNoFunction;
  if (type == kTokIdentifier) {
    const std::string name = GetTokenText(*first);
    // A name that is no variable evaluates to its own text, so object names can be written without
    // quotes.
    std::string value = name;
    CQ_NamedObject* variable = scope.Find(name);
    if (!variable) {
      if (CQ_Processor* processor = dynamic_cast<CQ_Processor*>(GetParent())) variable = processor->GlobalScope.Find(name);
    }
    if (auto* id = dynamic_cast<CQ_Identifier*>(variable)) value = id->Value;
    // A fresh identifier is pushed, not the variable, so taking the result off the stack leaves
    // the variable untouched.
    scope.push(NewObject<CQ_Identifier>("Identifier", std::string(), value));
    LogStyled(kStyleLogStream, "Pushing idT:'" + value + "'\n");
    ++first;
    return;
  }
  // The depth limit bounds the recursion for nested functions. Plain names are handled above, so
  // they still work at the deepest level.
  if (function == kNoFunction || depth >= kMaxExpressionDepth) {
    LogStyled(kStyleLogStream, "CQ_Process::EvalExpr - unbekanntes token!\n");
    return;
  }
  if (first + 1 >= last) {
    ReportUnexpectedEnd(last);
    return;
  }
  ++first;
  if (!StepOverToken(kTokLParen, "(", tokens, first, last, *this)) return;
  EvalExprAt(tokens, first, last, scope, depth + 1);
  if (!StepOverToken(kTokRParen, ")", tokens, first, last, *this)) return;
  std::string argument;
  if (!TakeTopText(scope, "EvalExpr ", argument)) return;
  auto* project = dynamic_cast<CQ_Project*>(GetProject());
  // Without a project the result stays empty but is still pushed, so the caller finds a value to
  // take.
  std::string result;
  if (project) {
    switch (function) {
      case kFirstChild: result = project->GetFirstChild(argument); break;
      case kParent: result = project->GetParent(argument); break;
      case kNextSibling: result = project->GetNextSibling(argument); break;
      case kAnyNext: result = project->GetAnyNext(argument); break;
      // Ruled out by the test above and listed so that the switch covers the whole enum.
      case kNoFunction: break;
    }
  }
  scope.push(NewObject<CQ_Identifier>("Identifier", std::string(), result));
  LogStyled(kStyleLogStream, "Pushing get:'" + result + "'\n");
}

}  // namespace VGK
