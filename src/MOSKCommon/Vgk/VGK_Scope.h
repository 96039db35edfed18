// A variable scope of the script interpreter: named variables (each a
// property object, the interpreter's own are identifiers holding a text) and
// the value stack that expressions push their results on. The processor
// keeps one global scope; each running script invocation has its own.
#pragma once

#include <list>
#include <map>
#include <ostream>
#include <string>

namespace VGK {

class CQ_NamedObject;

class CScope {
 public:
  CScope() = default;
  CScope(const CScope& other);
  CScope& operator=(const CScope& other);
  virtual ~CScope();

  // The top of the value stack; null when it is empty.
  CQ_NamedObject* top() const { return AutoStack.empty() ? nullptr : AutoStack.front(); }
  // A null object is ignored.
  void push(CQ_NamedObject* object);
  // Deletes the top; nothing when empty.
  void pop();
  void Clear();

  // The variable of that name, or null.
  CQ_NamedObject* Find(const std::string& name) const;
  bool Has(const std::string& name) const { return Variables.count(name) != 0; }

  std::map<std::string, CQ_NamedObject*> Variables;  // owned
  std::list<CQ_NamedObject*> AutoStack;              // owned, front is the top

 private:
  void CopyFrom(const CScope& other);
};

// Debug listing of a scope (value stack addresses and the variables).
void ScopeDump(const CScope& scope, std::ostream& os);

}  // namespace VGK
