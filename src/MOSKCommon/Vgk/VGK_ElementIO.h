// Small helpers shared by the element, resource and project readers and
// writers: one property statement read through the matching property class
// from the token after its keyword, or written as one line.
#pragma once

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_Property.h"

#include <ostream>
#include <string>

namespace VGK::elementio {

inline bool Is(std::uint16_t type, std::uint16_t cache) { return cache != 0 && type == cache; }

// The position after the keyword, never past the end of the range.
inline TokenPos AfterKeyword(TokenPos current, TokenPos end) { return current < end ? current + 1 : end; }

template <typename Prop>
TokenPos ReadProperty(Prop& prop, const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context) {
  TokenPos q = AfterKeyword(current, end);
  if (q >= end) return end;
  return prop.Extract(tokens, q, end, context);
}

inline TokenPos ReadVector(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context,
                           ElementTriple& out) {
  CQ_Vector p;
  TokenPos r = ReadProperty(p, tokens, current, end, context);
  out = {p.X, p.Y, p.Z};
  return r;
}

inline TokenPos ReadInt(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context, int& out) {
  CQ_Int p;
  TokenPos r = ReadProperty(p, tokens, current, end, context);
  out = p.Value;
  return r;
}

inline TokenPos ReadBool(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context, bool& out) {
  CQ_bool p;
  TokenPos r = ReadProperty(p, tokens, current, end, context);
  out = p.Value != 0;
  return r;
}

inline TokenPos ReadByte(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context,
                         std::uint8_t& out) {
  CQ_bool p;
  TokenPos r = ReadProperty(p, tokens, current, end, context);
  out = p.Value ? 1 : 0;
  return r;
}

inline TokenPos ReadIdentifier(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context,
                               std::string& out) {
  CQ_Identifier p;
  TokenPos r = ReadProperty(p, tokens, current, end, context);
  out = p.Value;
  return r;
}

inline TokenPos ReadString(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context,
                           std::string& out) {
  CQ_String p;
  TokenPos r = ReadProperty(p, tokens, current, end, context);
  out = p.Value;
  return r;
}

inline TokenPos ReadUID(const TokenVector& tokens, TokenPos current, TokenPos end, IContext* context,
                        CellAddress& out) {
  CQ_UID p;
  TokenPos r = ReadProperty(p, tokens, current, end, context);
  out = p.Address;
  return r;
}

// Steps over a statement that this layer reads but does not act on: up to
// and including its ";" (the end of the range when there is none).
inline TokenPos SkipStatement(TokenPos current, TokenPos end) {
  for (TokenPos p = current; p < end; ++p) {
    if (GetTokenType(*p) == kTokSemicolon) return p + 1;
  }
  return end;
}

inline void WriteVector(std::ostream& os, int depth, const char* name, const ElementTriple& v) {
  WriteObjectText(CQ_Vector(name, v.X, v.Y, v.Z), os, depth + 1);
}
inline void WriteInt(std::ostream& os, int depth, const char* name, int v) {
  WriteObjectText(CQ_Int(name, v), os, depth + 1);
}
inline void WriteBool(std::ostream& os, int depth, const char* name, bool v) {
  WriteObjectText(CQ_bool(name, v ? 1 : 0), os, depth + 1);
}

}  // namespace VGK::elementio
