#include "MOSKCommon/Vgk/VGK_Event.h"

#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

namespace VGK {

std::uint16_t CQ_Event::ClassToken = 0;
std::uint16_t CQ_Event::LaunchToken = 0;
std::uint16_t CQ_Event::EnableToken = 0;
std::uint16_t CQ_Event::EventIDToken = 0;

void CQ_Event::Reset() {
  LaunchScript.clear();
  Enabled = 1;
  Code = EventCode{};
  Target = CellAddress{};
  CQ_NamedObject::Reset();
}

void CQ_Event::GetClassToken() {
  std::uint16_t caches[3] = {};
  if (ClassToken != 0) return;
  RegisterClassKeywords(*this, ClassToken, EventKeywordSpecs(), caches);
  LaunchToken = caches[0];
  EnableToken = caches[1];
  EventIDToken = caches[2];
}

void CQ_Event::WriteProperties(std::ostream& os, int depth) const {
  if (!LaunchScript.empty()) WriteObjectText(CQ_Identifier("Launch", LaunchScript), os, depth + 1);
  if (Enabled != 1) WriteObjectText(CQ_bool("Enable", Enabled), os, depth + 1);
  if (CellAddressDiffers(Target, CellAddress{})) WriteObjectText(CQ_UID("UID", Target), os, depth + 1);
  WriteIndent(os, depth + 1);
  os << "EventID(" << FormatInt(Code.Category) << "," << FormatInt(Code.Code) << "," << FormatInt(Code.State)
     << ");\n";
}

namespace {
bool Is(std::uint16_t type, std::uint16_t cache) { return cache != 0 && type == cache; }
}  // namespace

TokenPos CQ_Event::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  std::uint16_t t = GetTokenType(*current);
  if (Is(t, LaunchToken)) {
    CQ_Identifier p;
    TokenPos q = current + 1;
    TokenPos r = p.Extract(tokens, q, end, context);
    LaunchScript = p.Value;
    return r;
  }
  if (Is(t, EnableToken)) {
    CQ_bool p;
    TokenPos q = current + 1;
    TokenPos r = p.Extract(tokens, q, end, context);
    Enabled = p.Value;
    return r;
  }
  if (Is(t, CQ_UID::ClassToken)) {
    CQ_UID p;
    TokenPos q = current + 1;
    TokenPos r = p.Extract(tokens, q, end, context);
    Target = p.Address;
    return r;
  }
  if (Is(t, EventIDToken)) {
    EventCode code;
    TokenPos p = current;
    std::uint8_t* parts[3] = {&code.Category, &code.Code, &code.State};
    bool ok = StepToken(p, end, *this) && StepOverToken(kTokLParen, "(", tokens, p, end, *this);
    for (int i = 0; ok && i < 3; ++i) {
      if (i > 0) ok = StepOverToken(kTokComma, ",", tokens, p, end, *this);
      if (!ok) break;
      if (p < end && GetTokenType(*p) == kTokInteger) *parts[i] = static_cast<std::uint8_t>(GetTokenInt(*p) & 0xff);
      ok = StepToken(p, end, *this);
    }
    ok = ok && StepOverToken(kTokRParen, ")", tokens, p, end, *this) &&
         StepOverToken(kTokSemicolon, ";", tokens, p, end, *this);
    if (!ok) return end;
    Code = code;
    return p;
  }
  return CQ_NamedObject::Extract(tokens, current, end, context);
}

bool CQ_Event::ReplaceRef(const std::string& oldName, const std::string& newName) {
  if (LaunchScript != oldName) return false;
  LaunchScript = newName;
  return true;
}

CQ_NamedObject* CQ_Event::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_Event*>(source);
  if (s && s != this) {
    LaunchScript = s->LaunchScript;
    Enabled = s->Enabled;
    Code = s->Code;
    Target = s->Target;
  }
  return this;
}

}  // namespace VGK
