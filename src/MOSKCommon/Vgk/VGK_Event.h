// An event binds an event code to the script it launches.
#pragma once

#include "MOSKCommon/Vgk/VGK_Object.h"
#include "MOSKCommon/Vgk/VGK_Variant.h"

#include <cstdint>

namespace VGK {

// Category (1 Logic, 2 XBoxGamePad, 3 Mouse, 4 Keyboard), code and state
// (1 released, 2 pressed, 0 none); written "(" category "," code "," state ")".
struct EventCode {
  std::uint8_t Category = 0;
  std::uint8_t Code = 0;
  std::uint8_t State = 0;
  friend bool operator==(const EventCode&, const EventCode&) = default;
};

enum : std::uint8_t {
  kEventLogic = 1,
  kEventGamePad = 2,
  kEventMouse = 3,
  kEventKeyboard = 4,
};
enum : std::uint8_t {
  kEventStateNone = 0,
  kEventStateUp = 1,
  kEventStateDown = 2,
};
// Named logic codes.
enum : std::uint8_t {
  kEventInitDialog = 17,
  kEventExitDialog = 18,
  kEventGetFocus = 20,
  kEventLostFocus = 21,
  kEventEngineMuckt = 32,
  kEventFrontendMuckt = 33,
};

class CQ_Event : public CQ_NamedObject {
 public:
  CQ_Event() = default;

  CQ_Event* Clone() const override { return NewObject<CQ_Event>(NameRef(), *this); }
  CQ_Event* Create() const override { return NewObject<CQ_Event>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Event"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  // One entry of the event's block.
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  virtual void SetEnabled(std::uint8_t enabled) { Enabled = enabled; }
  virtual bool IsEnabled() const { return Enabled != 0; }

  std::string LaunchScript;
  std::uint8_t Enabled = 1;
  EventCode Code;
  CellAddress Target;

  static std::uint16_t ClassToken;
  static std::uint16_t LaunchToken;
  static std::uint16_t EnableToken;
  static std::uint16_t EventIDToken;
};

}  // namespace VGK
