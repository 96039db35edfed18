/*
 * Manages the script interpreter's scope as the owner of raw object pointers: what is pushed on
 * the value stack or stored in the variable map gets deleted by pop, Clear or the destructor.
 * Copying clones the objects instead of sharing the pointers, because two scopes holding one
 * object would both delete it. ScopeDump writes a scope to a stream for debugging.
 */
#include "MOSKCommon/Vgk/VGK_Scope.h"

#include "MOSKCommon/Vgk/VGK_Object.h"

#include <cstdint>
#include <cstdio>

namespace VGK {

CScope::CScope(const CScope& other) { CopyFrom(other); }

CScope& CScope::operator=(const CScope& other) {
  if (this != &other) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

CScope::~CScope() { Clear(); }

// Expects an empty target, which is why the assignment clears first: emplace keeps a variable that
// already exists, and the clone made for it would have no owner.
void CScope::CopyFrom(const CScope& other) {
  for (const auto& [name, object] : other.Variables) {
    // A clone that fails for lack of memory leaves the variable out.
    if (!object) continue;
    if (CQ_NamedObject* copy = object->Clone()) Variables.emplace(name, copy);
  }
  for (CQ_NamedObject* object : other.AutoStack) {
    if (!object) continue;
    // Walking from the front and appending keeps the order, so the copy's top matches the source's
    // top.
    if (CQ_NamedObject* copy = object->Clone()) AutoStack.push_back(copy);
  }
}

void CScope::push(CQ_NamedObject* object) {
  if (object) AutoStack.push_front(object);
}

void CScope::pop() {
  if (AutoStack.empty()) return;
  delete AutoStack.front();
  AutoStack.pop_front();
}

void CScope::Clear() {
  for (auto& [name, object] : Variables) delete object;
  Variables.clear();
  for (CQ_NamedObject* object : AutoStack) delete object;
  AutoStack.clear();
}

CQ_NamedObject* CScope::Find(const std::string& name) const {
  auto it = Variables.find(name);
  return it == Variables.end() ? nullptr : it->second;
}

namespace {
std::string Hex(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return buffer;
}
}  // namespace

void ScopeDump(const CScope& scope, std::ostream& os) {
  os << "ScopeDump 0x" << Hex(&scope) << "\n";
  os << "AutoStack: \n{\n";
  for (const CQ_NamedObject* object : scope.AutoStack) os << "  " << Hex(object);
  os << "}\n";
  os << "Locals: \n{\n";
  for (const auto& [name, object] : scope.Variables) {
    if (!object) continue;
    os << "  ";
    object->WriteHeader(os, 0);
    object->WriteProperties(os, 0);
    object->WriteFooter(os, 0);
  }
  os << "}\n";
}

}  // namespace VGK
