// Folders group scripts and events in the project text; they have no
// presentation of their own.
#pragma once

#include "MOSKCommon/Vgk/VGK_ScriptOwner.h"

namespace VGK {

// A script owner without presentation that groups scripts and events.
class CQ_Folder : public CQ_ScriptOwner {
 public:
  CQ_Folder() = default;
  CQ_Folder* Clone() const override { return NewObject<CQ_Folder>(NameRef(), *this); }
  CQ_Folder* Create() const override { return NewObject<CQ_Folder>(NameRef()); }
  const char* GetClassName() const override { return "Folder"; }
  void GetClassToken() override;

  static std::uint16_t ClassToken;
};

}  // namespace VGK
