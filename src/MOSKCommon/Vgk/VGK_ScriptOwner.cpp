#include "MOSKCommon/Vgk/VGK_ScriptOwner.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace VGK {

std::uint16_t CQ_ScriptOwner::ClassToken = 0;

int LeadingNumber(const std::string& name) { return TextToInt(name.c_str()); }

CQ_ScriptOwner::CQ_ScriptOwner(const CQ_ScriptOwner& other) : CQ_NamedObject(other) { CopyFrom(other, false); }

CQ_ScriptOwner& CQ_ScriptOwner::operator=(const CQ_ScriptOwner& other) {
  if (this == &other) return *this;
  CQ_NamedObject::operator=(other);
  CopyFrom(other, true);
  return *this;
}

CQ_ScriptOwner::~CQ_ScriptOwner() { DeleteChildren(); }

void CQ_ScriptOwner::CopyFrom(const CQ_ScriptOwner& other, bool keepOwnChildren) {
  Scripts = other.Scripts;
  Events = other.Events;
  // The copies belong to this owner: a parent pointer to the source would
  // dangle once the source is gone.
  for (auto& [name, script] : Scripts) script.SetParent(this);
  for (auto& [name, event] : Events) event.SetParent(this);
  if (!keepOwnChildren) Children.clear();
  for (const auto& [name, child] : other.Children) {
    if (!child) continue;
    CQ_NamedObject* clone = child->Clone();
    if (!clone) continue;
    clone->SetParent(this);
    auto it = Children.find(clone->NameRef());
    if (it != Children.end()) {
      delete it->second;
      it->second = clone;
    } else {
      Children.emplace(clone->NameRef(), clone);
    }
  }
}

void CQ_ScriptOwner::DeleteChildren() {
  for (auto& [name, child] : Children) delete child;
  Children.clear();
}

void CQ_ScriptOwner::Reset() {
  ClearScripts();
  ClearEvents();
  DeleteChildren();
  CQ_NamedObject::Reset();
}

void CQ_ScriptOwner::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

void CQ_ScriptOwner::WriteProperties(std::ostream& os, int depth) const {
  for (const auto& [name, script] : Scripts) WriteObjectText(script, os, depth + 1);
  for (const auto& [name, event] : Events) WriteObjectText(event, os, depth + 1);
  for (const auto& [name, child] : Children) {
    if (child) WriteObjectText(*child, os, depth + 1);
  }
}

namespace {

bool ScriptOwnerIs(std::uint16_t type, std::uint16_t cache) { return cache != 0 && type == cache; }

// The name after Script, Event or List (the token's text); logs (and gives
// the empty name) when there is no identifier.
const char* ReadEntryName(const CQ_ScriptOwner& owner, TokenPos& p, TokenPos end, const char* what) {
  if (p < end && GetTokenType(*p) == kTokIdentifier) return GetTokenText(*p++);
  const char* text = p < end ? GetTokenText(*p) : "";
  int type = p < end ? GetTokenType(*p) : 0;
  LogObjects(owner.Describe() + ": " + what + " expected instead of '" + text + "', type " + FormatInt(type) + "\n");
  return "";
}

// ExtractUntilEnd for an object whose class is known to be exactly T (an
// event in its map), so each statement is a direct call.
template <typename T>
void ExtractUntilEndAs(T& object, const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context) {
  while (current < end) {
    TokenPos here = current;
    TokenPos next = object.T::Extract(tokens, here, end, context);
    // A reader that makes no progress would loop for ever: skip its token.
    if (next <= current) next = current + 1;
    if (next > end) next = end;
    current = next;
  }
}

}  // namespace

TokenPos CQ_ScriptOwner::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  // Called once for every token of an owner's block, most of them line
  // breaks: the three entries are read out of line, so this stays a few
  // compares.
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);
  if (ScriptOwnerIs(t, CQ_Script::ClassToken)) return ExtractScript(tokens, current, end);
  if (ScriptOwnerIs(t, CQ_Event::ClassToken)) return ExtractEvent(tokens, current, end, context);
  if (ScriptOwnerIs(t, CQ_List::ClassToken)) return ExtractList(tokens, current, end, context);
  // Layout tokens: what the fallback below does with them, without its calls.
  if (t == kTokNewline || t == kTokComment) return current + 1;
  return CQ_NamedObject::Extract(tokens, current, end, context);
}

TokenPos CQ_ScriptOwner::ExtractScript(const TokenVector& tokens, TokenPos current, TokenPos end) {
  TokenPos p = current + 1;
  const char* name = ReadEntryName(*this, p, end, "identifier");
  if (p < end && GetTokenType(*p) == kTokLParen) {
    ++p;
    if (p < end && GetTokenType(*p) != kTokRParen) ReportError(")", tokens, p, end, "<unbekannt>");
    if (p < end) ++p;
  }
  auto [inner, closer] = FindMatchingBraces(p, end);
  TokenPos result = end;
  TokenVector body;
  if (inner <= closer && inner != end) {
    // One block copy: the range form of assign copies token by token.
    static_assert(std::is_trivially_copyable_v<CToken>);
    body.resize(static_cast<std::size_t>(closer - inner));
    if (!body.empty()) std::memcpy(body.data(), inner, body.size() * sizeof(CToken));
    result = closer < end ? closer + 1 : end;
  }
  // The script is built in its map entry. A script of the same name read
  // before gets the new name, parent and body, as an assignment would give
  // it; the rest of it (its backup) stays.
  auto it = Scripts.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple()).first;
  CQ_Script& script = it->second;
  script.SetName(it->first);
  script.SetParent(this);
  script.SetTokens(std::move(body));
  return result;
}

TokenPos CQ_ScriptOwner::ExtractEvent(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context) {
  TokenPos p = current + 1;
  const char* name = ReadEntryName(*this, p, end, "idT");
  auto [inner, closer] = FindMatchingBraces(p, end);
  const bool hasBlock = inner != end || closer != end;
  const TokenPos result = hasBlock && closer < end ? closer + 1 : end;
  auto [it, added] = Events.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
  if (added) {
    // A new name: the event is read in its own map entry. Reading an event
    // looks at nothing but its own tokens, so nobody sees the entry before
    // it is whole; should reading throw, the entry goes again.
    CQ_Event& event = it->second;
    event.SetName(it->first);
    try {
      if (hasBlock) ExtractUntilEndAs(event, tokens, inner, closer, context);
    } catch (...) {
      Events.erase(it);
      throw;
    }
    event.SetParent(this);
    return result;
  }
  // The name was read before: the new event, read on its own, replaces the
  // old one's values by assignment.
  CQ_Event event;
  event.SetName(it->first);
  if (hasBlock) ExtractUntilEndAs(event, tokens, inner, closer, context);
  event.SetParent(this);
  it->second = std::move(event);
  return result;
}

TokenPos CQ_ScriptOwner::ExtractList(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context) {
  static const std::string kWhat("List");
  auto* list = NewObject<CQ_List>(kWhat);
  if (!list) return end;
  TokenPos p = current + 1;
  list->SetName(ReadEntryName(*this, p, end, "idT"));
  TokenPos result = list->Extract(tokens, p, end, context);
  list->SetParent(this);
  if (!Children.try_emplace(list->NameRef(), list).second) delete list;  // a second list of the same name is dropped
  return result;
}

bool CQ_ScriptOwner::ReplaceRef(const std::string& oldName, const std::string& newName) {
  bool changed = false;
  for (auto& [name, script] : Scripts) changed |= script.ReplaceRef(oldName, newName);
  for (auto& [name, event] : Events) changed |= event.ReplaceRef(oldName, newName);
  if (oldName != newName) {
    auto it = Children.find(oldName);
    if (it != Children.end()) {
      CQ_NamedObject* child = it->second;
      Children.erase(it);
      auto existing = Children.find(newName);
      if (existing != Children.end()) {
        delete existing->second;
        Children.erase(existing);
      }
      if (child) child->SetName(newName);
      Children.emplace(newName, child);
      changed = true;
    }
  }
  for (auto& [name, child] : Children) {
    if (child) changed |= child->ReplaceRef(oldName, newName);
  }
  return changed;
}

bool CQ_ScriptOwner::ContainsName(const std::string& name) const {
  if (Scripts.count(name) || Events.count(name) || Children.count(name)) return true;
  for (const auto& [n, child] : Children) {
    if (child && child->ContainsName(name)) return true;
  }
  return false;
}

bool CQ_ScriptOwner::ContainsID(int id) const {
  for (const auto& [name, script] : Scripts) {
    if (LeadingNumber(name) == id) return true;
  }
  for (const auto& [name, event] : Events) {
    if (LeadingNumber(name) == id) return true;
  }
  for (const auto& [name, child] : Children) {
    if (LeadingNumber(name) == id) return true;
    if (child && child->ContainsID(id)) return true;
  }
  return false;
}

void CQ_ScriptOwner::CollectIDs(std::set<int>& ids) const {
  CCompoundID scope;
  for (const auto& [name, script] : Scripts) {
    ids.insert(LeadingNumber(name));
    script.CollectIDs(ids);
  }
  for (const auto& [name, event] : Events) {
    ids.insert(LeadingNumber(name));
    event.CollectIDs(ids);
  }
  for (const auto& [name, child] : Children) {
    ids.insert(LeadingNumber(name));
    if (child) child->CollectIDs(ids);
  }
}

}  // namespace VGK
