// The roots of the framework's class tree. Every object writes itself as
// text (header, properties, footer) and reads itself from a token range;
// readers never stop on bad input, they report once and move on.
#pragma once

#include "MOSKCommon/Vgk/VGK_Context.h"
#include "MOSKCommon/Vgk/VGK_Token.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace VGK {

class CQ_Object {
 public:
  CQ_Object() = default;
  CQ_Object(const CQ_Object&) {}
  CQ_Object& operator=(const CQ_Object&) { return *this; }
  virtual ~CQ_Object() = default;

  virtual CQ_Object* Clone() const;
  virtual CQ_Object* Create() const;
  virtual void Reset() {}
  virtual void WriteHeader(std::ostream& os, int depth) const;
  virtual void WriteProperties(std::ostream& os, int depth) const;
  virtual void WriteFooter(std::ostream& os, int depth) const;
  // The class keyword of the project text: the class name without "CQ_".
  virtual const char* GetClassName() const { return "Object"; }
  virtual CQ_Object* Self() { return this; }
  virtual TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context);
};

class CQ_ParsableObject : public CQ_Object {
 public:
  CQ_ParsableObject() = default;
  CQ_ParsableObject(const CQ_ParsableObject& other) : CQ_Object(other) {}
  CQ_ParsableObject& operator=(const CQ_ParsableObject&) { return *this; }

  CQ_ParsableObject* Clone() const override;
  CQ_ParsableObject* Create() const override;
  const char* GetClassName() const override { return "ParsableObject"; }
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;

  // "(" parameters ")" ";" after a command word.
  virtual TokenPos ExtractCommandBrackets(const TokenVector& tokens, TokenPos& current, TokenPos end);
  virtual TokenPos ExtractParameters(const TokenVector& tokens, TokenPos& current, TokenPos end);
  // Logs the script error report (unless current == resume) and moves
  // current to resume.
  virtual TokenPos ReportError(const char* expected, const TokenVector& tokens, TokenPos& current, TokenPos resume,
                               const char* context);
  virtual TokenPos ReportUnexpectedEnd(TokenPos resume);
  virtual std::string Describe() const;
  virtual void GetClassToken();

  static std::uint16_t ClassToken;
};

class CQ_NamedObject : public CQ_ParsableObject {
 public:
  CQ_NamedObject();
  CQ_NamedObject(const CQ_NamedObject& other);
  CQ_NamedObject& operator=(const CQ_NamedObject& other);
  ~CQ_NamedObject() override;

  CQ_NamedObject* Clone() const override;
  CQ_NamedObject* Create() const override;
  void Reset() override;
  void WriteHeader(std::ostream& os, int depth) const override;
  const char* GetClassName() const override { return "NamedObject"; }
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  std::string Describe() const override;
  void GetClassToken() override;

  virtual bool IsProject() const { return false; }
  virtual bool IsDialog() const { return false; }
  virtual bool IsElement() const { return false; }
  // Asked of every object each frame: cheaper than a dynamic_cast.
  virtual bool IsSlider() const { return false; }
  virtual bool ReplaceRef(const std::string& oldName, const std::string& newName);
  virtual bool ContainsName(const std::string& name) const;
  virtual bool ContainsID(int id) const;
  virtual void CollectIDs(std::set<int>& ids) const;
  virtual CQ_NamedObject* GetProject();
  virtual CQ_NamedObject* StoreBackup();
  virtual CQ_NamedObject* RecallBackup();
  virtual void ReleaseBackup();
  // Copies the state of `source` (an object of the same class) into this
  // one; the root copies nothing.
  virtual CQ_NamedObject* Assign(const CQ_NamedObject* source);

  std::string GetName() const { return Name; }
  const std::string& NameRef() const { return Name; }
  void SetName(const std::string& name) { Name = name; }
  CQ_NamedObject* GetParent() const { return Parent; }
  void SetParent(CQ_NamedObject* parent) { Parent = parent; }
  CQ_NamedObject* GetBackup() const { return Backup; }

  static std::uint16_t ClassToken;

 private:
  CQ_NamedObject* Parent = nullptr;  // not owned
  std::string Name;
  CQ_NamedObject* Backup = nullptr;  // owned
};

// Number of live objects of the named-object family.
extern int NamedObjectCount;
int GetNamedObjectCount();

// Allocation for Clone and Create: null (and a log line) when memory runs out.
void LogAllocationFailure(const char* what, const std::string& name);
template <typename T, typename... Args>
T* NewObject(const std::string& name, Args&&... args) noexcept {
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc& e) {
    LogAllocationFailure(e.what(), name);
    return nullptr;
  }
}

// Writing: WriteHeader, WriteProperties, WriteFooter at one depth.
std::ostream& WriteObjectText(const CQ_Object& object, std::ostream& os, int depth);
void WriteIndent(std::ostream& os, int depth);

// Parser functions.
bool StepOverToken(std::uint16_t type, const char* expected, const TokenVector& tokens, TokenPos& current,
                   TokenPos end, CQ_ParsableObject& object);
bool AdvanceOverToken(CQ_ParsableObject& object, std::uint16_t type, const char* expected, const TokenVector& tokens,
                      TokenPos& current, TokenPos end);
bool StepCheckToken(CQ_ParsableObject& object, std::uint16_t type, const char* expected, const TokenVector& tokens,
                    TokenPos& current, TokenPos end);
TokenPos ExtractUntilEnd(CQ_ParsableObject& object, const TokenVector& tokens, TokenPos current, TokenPos end,
                         IContext* context);
std::pair<TokenPos, TokenPos> FindMatchingBraces(TokenPos first, TokenPos last);

// The text of a script error report (without sending it).
std::string BuildErrorReport(const std::string& description, const char* expected, const TokenVector& tokens,
                             TokenPos current, const char* context);
// 1 plus the line breaks from the token after the first up to `current`.
// Inside a ScriptLineScope for `tokens` it goes on from the previous answer,
// so the reports of one read cost the distance between them, not the whole
// text each.
int ScriptLineNumber(const TokenVector& tokens, TokenPos current);

// Marks a read of `tokens`: while it lives, the vector and the token table
// stay as they are (the readers hold positions into both), so the line of
// the last report can be remembered and counted on from. A remembered line
// never outlives the read: a vector refilled later at the same address and
// size, or a rebuilt table, starts from the first token again. Only on the
// stack; scopes end in the reverse order of their start. ExtractUntilEnd
// opens one; a caller reading one vector in several calls of its own may
// open one around them.
class ScriptLineScope {
 public:
  explicit ScriptLineScope(const TokenVector& tokens);
  ~ScriptLineScope();
  ScriptLineScope(const ScriptLineScope&) = delete;
  ScriptLineScope& operator=(const ScriptLineScope&) = delete;

 private:
  friend int ScriptLineNumber(const TokenVector& tokens, TokenPos current);
  // Null when a scope for the same vector was already open: that one counts.
  const TokenVector* Tokens = nullptr;
  const CToken* Data = nullptr;
  std::size_t Size = 0;
  // The token table as the read started with it.
  const void* Table = nullptr;
  std::size_t TableSize = 0;
  const void* Types = nullptr;
  TokenPos Position = nullptr;
  int Line = 1;
  ScriptLineScope* Outer = nullptr;
};

}  // namespace VGK
