// A script: a named token sequence that the interpreter runs. The body keeps
// its newline and comment tokens, so a written script keeps its lines.
#pragma once

#include "MOSKCommon/Vgk/VGK_Object.h"

namespace VGK {

class CQ_Script : public CQ_NamedObject {
 public:
  CQ_Script() = default;

  CQ_Script* Clone() const override { return NewObject<CQ_Script>(NameRef(), *this); }
  CQ_Script* Create() const override { return NewObject<CQ_Script>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Script"; }
  void GetClassToken() override;
  void WriteHeader(std::ostream& os, int depth) const override;
  void WriteProperties(std::ostream& os, int depth) const override;
  // The whole range becomes the body.
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  // Names inside compressed token sequences cannot be rewritten: refused.
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override { (void)source; return this; }

  const TokenVector& GetTokens() const { return Tokens; }
  void SetTokens(TokenVector tokens) { Tokens = std::move(tokens); }

  static std::uint16_t ClassToken;

 private:
  TokenVector Tokens;
};

}  // namespace VGK
