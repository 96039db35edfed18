/*
 * Gives objects the base behaviour for writing themselves as indented text blocks and reading
 * themselves from token ranges, plus the error reporting the readers share. ExtractUntilEnd drives
 * a read by passing a position to the object's Extract and going on from the position returned,
 * while the step helpers check single tokens and send mismatches to ReportError. That logs a
 * report from BuildErrorReport and moves the position to where reading resumes. Line numbers come
 * from ScriptLineNumber, which remembers its last answer in a per-thread chain of ScriptLineScope
 * objects. Named objects add a parent link, a live count and one owned backup.
 */
#include "MOSKCommon/Vgk/VGK_Object.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "system/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace VGK {

// Kept by the constructors and the destructor of CQ_NamedObject, so clones and backup copies count
// too.
int NamedObjectCount = 0;
int GetNamedObjectCount() { return NamedObjectCount; }

// 0 means not computed yet. Each class has its own static, which is why GetClassToken is
// overridden along with it.
std::uint16_t CQ_ParsableObject::ClassToken = 0;
std::uint16_t CQ_NamedObject::ClassToken = 0;

void LogAllocationFailure(const char* what, const std::string& name) {
  // The \xfc escape is one byte and ends there because "r" is no hex digit; a following letter
  // from a to f would be swallowed into it.
  LogStyled(kStyleGeneral, std::string("Exception: '") + (what ? what : "") + "' - kein platz f\xfcr " + name + "!");
}

void WriteIndent(std::ostream& os, int depth) {
  for (int i = 0; i < depth; ++i) os << "  ";
}

// The three calls are virtual, so a subclass can replace one part and keep the others. The header
// opens the brace that the footer closes; overriding one alone must keep the pair balanced.
std::ostream& WriteObjectText(const CQ_Object& object, std::ostream& os, int depth) {
  object.WriteHeader(os, depth);
  object.WriteProperties(os, depth);
  object.WriteFooter(os, depth);
  return os;
}

// ---------------------------------------------------------------- CQ_Object

CQ_Object* CQ_Object::Clone() const { return NewObject<CQ_Object>("Object", *this); }
// A subclass has to override both Clone and Create: an inherited version builds the base class,
// and an inherited Clone copies just the base part.
CQ_Object* CQ_Object::Create() const { return NewObject<CQ_Object>("Object"); }

void CQ_Object::WriteHeader(std::ostream& os, int depth) const {
  WriteIndent(os, depth);
  os << GetClassName() << "\n";
  WriteIndent(os, depth);
  os << "{" << "\n";
}

void CQ_Object::WriteProperties(std::ostream&, int) const {}

void CQ_Object::WriteFooter(std::ostream& os, int depth) const {
  WriteIndent(os, depth);
  os << "}" << "\n" << "\n";
}

TokenPos CQ_Object::Extract(const TokenVector&, TokenPos& current, TokenPos, IContext*) { return current; }

// ------------------------------------------------------- CQ_ParsableObject

CQ_ParsableObject* CQ_ParsableObject::Clone() const {
  return NewObject<CQ_ParsableObject>("ParsableObject", *this);
}
CQ_ParsableObject* CQ_ParsableObject::Create() const { return NewObject<CQ_ParsableObject>("ParsableObject"); }

TokenPos CQ_ParsableObject::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  // Has to come first, since end is one past the range and must not be dereferenced.
  if (current >= end) return current;
  std::uint16_t type = GetTokenType(*current);
  if (type == kTokNewline || type == kTokComment) {
    // layout only
  } else if (type == kTokOther) {
    LogObjects(Describe());
    LogObjects(std::string(": Tokenerror: '") + GetTokenText(*current) + "', type " + FormatInt(type) + "\n");
  } else {
    // ReportError moves the position it is given to its resume point, here end. The copy takes
    // that move, so current still marks the bad token and the return below skips just that one.
    TokenPos here = current;
    ReportError("bekanntes Token", tokens, here, end, "CQ_ParsableObject::Extract");
  }
  // Reading always goes on with the next token, whatever the report said.
  return current + 1;
}

// Expects current on the "(". The base ExtractParameters consumes nothing, so without an override
// only empty brackets pass: for "( ) ;" at 0, p is 1, then 2, and the result is 3, just past the
// semicolon.
TokenPos CQ_ParsableObject::ExtractCommandBrackets(const TokenVector& tokens, TokenPos& current, TokenPos end) {
  static const char* kContext = "CQ_ParsableObject::ExtractCommandBrackets";
  if (current >= end) return current;
  if (GetTokenType(*current) != kTokLParen) return ReportError("(", tokens, current, end, kContext);
  ++current;
  TokenPos p = ExtractParameters(tokens, current, end);
  if (p >= end) {
    ReportError(")", tokens, p, end, kContext);
    return end;
  }
  if (GetTokenType(*p) != kTokRParen) return ReportError(")", tokens, p, end, kContext);
  ++p;
  if (p < end && GetTokenType(*p) == kTokSemicolon) return p + 1;
  return end;
}

TokenPos CQ_ParsableObject::ExtractParameters(const TokenVector&, TokenPos& current, TokenPos) { return current; }

namespace {

bool InVector(const TokenVector& tokens, TokenPos p) {
  return !tokens.empty() && p >= tokens.data() && p < tokens.data() + tokens.size();
}

int LineFeedsIn(const char* text) {
  int n = 0;
  for (; *text; ++text) n += (*text == '\n');
  return n;
}

// The line breaks of the tokens in (from, to].
int LineBreaksAfter(TokenPos from, TokenPos to) {
  // The token at from is left out because its breaks are already in the line counted up to it. A
  // comment token can span lines, so one holding two line feeds adds 2.
  int n = 0;
  for (TokenPos p = from + 1; p <= to; ++p) {
    const auto& e = GetCompressedToken(*p);
    if (e.Type == kTokNewline) {
      ++n;
    } else if (e.Type == kTokComment) {
      n += LineFeedsIn(e.Text.c_str());
    }
  }
  return n;
}

// The innermost open read of this thread; each scope links to the one
// opened before it.
thread_local ScriptLineScope* gInnermostLineScope = nullptr;

}  // namespace

ScriptLineScope::ScriptLineScope(const TokenVector& tokens) {
  // If an enclosing scope already covers this vector, this one stays unlinked with Tokens null,
  // and nested reads share the outer scope's remembered line. Address and size are compared as
  // well as the vector, so a scope is not matched once its vector was refilled elsewhere or
  // resized.
  for (ScriptLineScope* s = gInnermostLineScope; s; s = s->Outer) {
    if (s->Tokens == &tokens && s->Data == tokens.data() && s->Size == tokens.size()) return;
  }
  Tokens = &tokens;
  Data = tokens.data();
  Size = tokens.size();
  Table = CompressedTokenTable.data();
  TableSize = CompressedTokenTable.size();
  Types = CompressedTokenTypes.data();
  Position = tokens.data();
  Line = 1;
  Outer = gInnermostLineScope;
  gInnermostLineScope = this;
}

ScriptLineScope::~ScriptLineScope() {
  // Null Tokens means the constructor never linked this scope, so there is nothing to remove.
  if (!Tokens) return;
  // Unlinked wherever it is, so a scope ended out of order cannot leave a
  // dangling link behind.
  for (ScriptLineScope** link = &gInnermostLineScope; *link; link = &(*link)->Outer) {
    if (*link == this) {
      *link = Outer;
      return;
    }
  }
}

int ScriptLineNumber(const TokenVector& tokens, TokenPos current) {
  if (tokens.empty()) return 1;
  TokenPos first = tokens.data();
  TokenPos last = tokens.data() + tokens.size() - 1;
  if (current > last) current = last;
  if (current <= first) return 1;
  ScriptLineScope* scope = gInnermostLineScope;
  while (scope && !(scope->Tokens == &tokens && scope->Data == first && scope->Size == tokens.size()))
    scope = scope->Outer;
  // With no scope for this vector there is nothing remembered, and the count runs from the first
  // token on each call.
  if (!scope) return 1 + LineBreaksAfter(first, current);
  if (scope->Table != CompressedTokenTable.data() || scope->TableSize != CompressedTokenTable.size() ||
      scope->Types != CompressedTokenTypes.data()) {
    // The table changed under the read: what was counted no longer holds.
    scope->Table = CompressedTokenTable.data();
    scope->TableSize = CompressedTokenTable.size();
    scope->Types = CompressedTokenTypes.data();
    scope->Position = first;
    scope->Line = 1;
  }
  // Counts only the stretch between the remembered position and the new one, in either direction.
  // For word, newline, word, newline, word: index 4 gives 1 + 2 = 3; a later question about index
  // 2 gives 3 - 1 = 2.
  const int line = current >= scope->Position ? scope->Line + LineBreaksAfter(scope->Position, current)
                                              : scope->Line - LineBreaksAfter(current, scope->Position);
  scope->Position = current;
  scope->Line = line;
  return line;
}

// Builds two parallel lines, the statement and the marks beneath it, so whatever is added to one
// must add the same width to the other.
std::string BuildErrorReport(const std::string& description, const char* expected, const TokenVector& tokens,
                             TokenPos current, const char* context) {
  // A position outside the sequence (its end) reads as a missing token.
  bool valid = InVector(tokens, current);
  const char* text = valid ? GetTokenText(*current) : "";
  std::uint16_t type = valid ? GetTokenType(*current) : 0;

  std::string r = std::string("FEHLER----------[ Kontext: ") + (context ? context : "") + " ]\n";
  r += description + "\n";
  r += "  meldet einen Scriptfehler in Scriptzeile " + FormatInt(ScriptLineNumber(tokens, current)) + ",\n";
  r += std::string("  Ursache: '") + (expected ? expected : "") + "' erwartet anstelle von '" + text +
       "' (Tokentyp: " + FormatInt(type) + ")\n";

  std::string line = "  ";
  std::string marks = "  ";
  if (!tokens.empty()) {
    // The shown statement is cut this many tokens either side of the fault,
    // so a text without line breaks (or with bare CRs) cannot make every
    // report as long as the whole text.
    constexpr std::ptrdiff_t kShownTokens = 64;
    TokenPos first = tokens.data();
    TokenPos vend = first + tokens.size();
    // A position outside the vector anchors the excerpt at the last token. No token then equals
    // current, so no carets are drawn.
    TokenPos anchor = valid ? current : vend - 1;
    // With the fault at token 100 of 300, earliest is 36 and latest is 164. The distances are
    // compared before the pointers are moved, so neither bound leaves the vector.
    TokenPos earliest = anchor - first > kShownTokens ? anchor - kShownTokens : first;
    TokenPos latest = vend - anchor > kShownTokens ? anchor + kShownTokens : vend;
    TokenPos start = earliest;
    for (TokenPos p = anchor; p >= earliest; --p) {
      if (GetTokenType(*p) == kTokNewline) {
        start = p + 1;
        break;
      }
      // Stops before --p could step below earliest, which may be the very first token.
      if (p == earliest) break;
    }
    // The dots appear only if the search reached the cut without meeting a line break. The marks
    // get four blanks to match their width.
    if (start == earliest && earliest != first && GetTokenType(*earliest) != kTokNewline) {
      line += "... ";
      marks += "    ";
    }
    TokenPos p = start;
    for (; p < latest; ++p) {
      const auto& e = GetCompressedToken(*p);
      if (e.Type == kTokNewline) break;
      std::size_t len = std::strlen(e.Text.c_str());
      line += e.Text.c_str();
      line += ' ';
      // One mark per byte of the token's text, so a five-byte token at fault gets five carets.
      marks.append(len, p == current ? '^' : ' ');
      marks += ' ';
      // The shown statement ends at its ";" (at or after the offending token).
      if (e.Type == kTokSemicolon && p >= anchor) break;
    }
    // Reaching latest means the window ran out, not the statement; with latest at vend there is
    // nothing more to hint at.
    if (p == latest && latest != vend) line += "...";
  }
  r += "\n" + line + "\n" + marks + "\n";
  return r;
}

TokenPos CQ_ParsableObject::ReportError(const char* expected, const TokenVector& tokens, TokenPos& current,
                                        TokenPos resume, const char* context) {
  // With nothing to skip there is no report either. This keeps a reader already standing at its
  // resume point silent.
  if (resume == current) return current;
  // Built before current moves, because the report describes the token at the old position.
  std::string report = BuildErrorReport(Describe(), expected, tokens, current, context);
  LogStyled(kStyleLogStream, report);
  SendLogStyleToWindow(kStyleScriptError, report.c_str(), 0, "DebugHost", "#32770");
  current = resume;
  return current;
}

// Only returns resume; the caller's own position stays where it was.
TokenPos CQ_ParsableObject::ReportUnexpectedEnd(TokenPos resume) {
  LogObjects(Describe());
  LogObjects(": ParserError: Unexpected end of script!\n");
  return resume;
}

std::string CQ_ParsableObject::Describe() const {
  char addr[32];
  std::snprintf(addr, sizeof addr, "%p", static_cast<const void*>(this));
  return std::string("class VGK::CQ_") + GetClassName() + "(" + addr + ")";
}

void CQ_ParsableObject::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

// ---------------------------------------------------------- CQ_NamedObject

CQ_NamedObject::CQ_NamedObject() { ++NamedObjectCount; }

// Backup is not copied and starts null in the copy. Each object deletes its own backup, so sharing
// the pointer would delete it twice.
CQ_NamedObject::CQ_NamedObject(const CQ_NamedObject& other)
    : CQ_ParsableObject(other), Parent(other.Parent), Name(other.Name) {
  ++NamedObjectCount;
}

// Leaves this object's own Backup in place, and the live count too, as no object is created.
CQ_NamedObject& CQ_NamedObject::operator=(const CQ_NamedObject& other) {
  if (this == &other) return *this;
  Name = other.Name;
  Parent = other.Parent;
  return *this;
}

CQ_NamedObject::~CQ_NamedObject() {
  --NamedObjectCount;
  delete Backup;
}

CQ_NamedObject* CQ_NamedObject::Clone() const { return NewObject<CQ_NamedObject>(Name, *this); }
CQ_NamedObject* CQ_NamedObject::Create() const { return NewObject<CQ_NamedObject>(Name); }

void CQ_NamedObject::Reset() {
  Name.clear();
  Parent = nullptr;
}

void CQ_NamedObject::WriteHeader(std::ostream& os, int depth) const {
  WriteIndent(os, depth);
  os << GetClassName() << " " << Name << "\n";
  WriteIndent(os, depth);
  os << "{" << "\n";
}

TokenPos CQ_NamedObject::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return current;
  return CQ_ParsableObject::Extract(tokens, current, end, context);
}

std::string CQ_NamedObject::Describe() const {
  char addr[32];
  // %llx writes bare hex digits, so the 0x comes from the text around it.
  std::snprintf(addr, sizeof addr, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(static_cast<const void*>(this))));
  return std::string("class VGK::CQ_") + GetClassName() + ", Objekt '" + Name + "' (this==0x" + addr + ")";
}

void CQ_NamedObject::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

bool CQ_NamedObject::ReplaceRef(const std::string&, const std::string&) { return false; }
bool CQ_NamedObject::ContainsName(const std::string&) const { return false; }
bool CQ_NamedObject::ContainsID(int) const { return false; }
void CQ_NamedObject::CollectIDs(std::set<int>&) const {}

// Climbs the parent chain through virtual calls until an override answers; an object without a
// parent gives null.
CQ_NamedObject* CQ_NamedObject::GetProject() { return Parent ? Parent->GetProject() : nullptr; }

CQ_NamedObject* CQ_NamedObject::StoreBackup() {
  // Create is virtual, so the backup has this object's own class, as Assign expects. It is made
  // once and refilled by later calls; null comes back if it could not be allocated.
  if (!Backup) Backup = Create();
  if (!Backup) return nullptr;
  return Backup->Assign(this);
}

// The backup survives the recall, so the same state can be restored again until ReleaseBackup.
CQ_NamedObject* CQ_NamedObject::RecallBackup() {
  if (!Backup) return nullptr;
  return Assign(Backup);
}

void CQ_NamedObject::ReleaseBackup() {
  delete Backup;
  // Cleared so that the destructor does not delete it again and the next StoreBackup makes a new
  // one.
  Backup = nullptr;
}

CQ_NamedObject* CQ_NamedObject::Assign(const CQ_NamedObject*) { return this; }

// ---------------------------------------------------------- parser helpers

bool StepOverToken(std::uint16_t type, const char* expected, const TokenVector& tokens, TokenPos& current,
                   TokenPos end, CQ_ParsableObject& object) {
  if (current >= end) {
    object.ReportUnexpectedEnd(end);
    return false;
  }
  if (GetTokenType(*current) == type) {
    ++current;
    return true;
  }
  object.ReportError(expected, tokens, current, end, "CQ_ParsableObject::StepOverToken");
  return false;
}

// Skips the token at current unchecked, then requires type and at least one token after it. On "a
// = 5" with current on "a" and type "=", it succeeds with current on "5".
bool AdvanceOverToken(CQ_ParsableObject& object, std::uint16_t type, const char* expected, const TokenVector& tokens,
                      TokenPos& current, TokenPos end) {
  if (current >= end) {
    object.ReportUnexpectedEnd(end);
    return false;
  }
  ++current;
  if (current >= end) {
    object.ReportUnexpectedEnd(end);
    return false;
  }
  if (GetTokenType(*current) == type) {
    ++current;
    if (current >= end) {
      object.ReportUnexpectedEnd(end);
      return false;
    }
    return true;
  }
  object.ReportError(expected, tokens, current, end, "CQ_ParsableObject::AdvanceOverToken");
  return false;
}

// Like AdvanceOverToken it skips one token unchecked, but on success current stays on the matched
// token for the caller to read.
bool StepCheckToken(CQ_ParsableObject& object, std::uint16_t type, const char* expected, const TokenVector& tokens,
                    TokenPos& current, TokenPos end) {
  if (current >= end) {
    object.ReportUnexpectedEnd(end);
    return false;
  }
  ++current;
  if (current < end && GetTokenType(*current) == type) return true;
  object.ReportError(expected, tokens, current, end, "StepCheckToken");
  return false;
}

TokenPos ExtractUntilEnd(CQ_ParsableObject& object, const TokenVector& tokens, TokenPos current, TokenPos end,
                         IContext* context) {
  // The reports of one read count their lines on from each other.
  ScriptLineScope lines(tokens);
  while (current < end) {
    // The reader gets a copy, so only its return value decides where reading goes on, and current
    // stays available for the progress check.
    TokenPos here = current;
    TokenPos next = object.Extract(tokens, here, end, context);
    // A reader that makes no progress would loop for ever: skip its token.
    if (next <= current) next = current + 1;
    if (next > end) next = end;
    current = next;
  }
  return end;
}

std::pair<TokenPos, TokenPos> FindMatchingBraces(TokenPos first, TokenPos last) {
  return FindMatchingBracket(first, last, kTokLBrace, kTokRBrace);
}

}  // namespace VGK
