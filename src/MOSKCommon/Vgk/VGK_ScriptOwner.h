// Script owners: every front-end object that reacts to input holds named
// scripts, named events and named child objects (lists in the project text).
#pragma once

#include "MOSKCommon/Vgk/VGK_Event.h"
#include "MOSKCommon/Vgk/VGK_Object.h"
#include "MOSKCommon/Vgk/VGK_Script.h"

#include <map>
#include <string>

namespace VGK {

// Created as a scoped local around the ID-collecting operations; it holds
// no data.
class CCompoundID {
 public:
  virtual ~CCompoundID() = default;
};

class CQ_ScriptOwner : public CQ_NamedObject {
 public:
  CQ_ScriptOwner() = default;
  CQ_ScriptOwner(const CQ_ScriptOwner& other);
  CQ_ScriptOwner& operator=(const CQ_ScriptOwner& other);
  ~CQ_ScriptOwner() override;

  CQ_ScriptOwner* Clone() const override { return NewObject<CQ_ScriptOwner>(NameRef(), *this); }
  CQ_ScriptOwner* Create() const override { return NewObject<CQ_ScriptOwner>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "ScriptOwner"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  // One entry of the owner's block: Script, Event, List, or the fallback.
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;
  bool ContainsName(const std::string& name) const override;
  bool ContainsID(int id) const override;
  void CollectIDs(std::set<int>& ids) const override;
  // Open point: copies nothing (backups of owners restore none of their
  // scripts, events or children); derived classes assign their own fields.
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override { (void)source; return this; }

  virtual void ClearScripts() { Scripts.clear(); }
  virtual void ClearEvents() { Events.clear(); }

  std::map<std::string, CQ_Script>& GetScripts() { return Scripts; }
  std::map<std::string, CQ_Event>& GetEvents() { return Events; }
  std::map<std::string, CQ_NamedObject*>& GetChildren() { return Children; }
  const std::map<std::string, CQ_Script>& GetScripts() const { return Scripts; }
  const std::map<std::string, CQ_Event>& GetEvents() const { return Events; }
  const std::map<std::string, CQ_NamedObject*>& GetChildren() const { return Children; }

  static std::uint16_t ClassToken;

 protected:
  void DeleteChildren();
  void CopyFrom(const CQ_ScriptOwner& other, bool keepOwnChildren);
  // The entries of Extract, from their keyword; each gives the position
  // after the entry.
  TokenPos ExtractScript(const TokenVector& tokens, TokenPos current, TokenPos end);
  TokenPos ExtractEvent(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context);
  TokenPos ExtractList(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context);

  std::map<std::string, CQ_Script> Scripts;
  std::map<std::string, CQ_Event> Events;
  std::map<std::string, CQ_NamedObject*> Children;  // owned
};

// The leading number of an object name ("12::Name" gives 12, a word 0).
int LeadingNumber(const std::string& name);

}  // namespace VGK
