/*
 * Holds a script's body as compressed tokens and turns it back into source text. Extract takes
 * over a token range unparsed, and WriteHeader and WriteProperties print it again, rebuilding the
 * indentation from the newline tokens kept in the body. Spaces between words are not stored, so
 * the writer adds them where two words would otherwise merge.
 */
#include "MOSKCommon/Vgk/VGK_Script.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "system/Log.h"

namespace VGK {

std::uint16_t CQ_Script::ClassToken = 0;

void CQ_Script::Reset() {
  Tokens.clear();
  CQ_NamedObject::Reset();
}

void CQ_Script::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

void CQ_Script::WriteHeader(std::ostream& os, int depth) const {
  WriteIndent(os, depth);
  os << GetClassName() << " " << NameRef() << "()\n";
  WriteIndent(os, depth);
  os << "{" << "\n";
}

namespace {
// Gives 0 for a word the keyword map lacks; WriteProperties relies on that to leave such a word
// out of its comparison.
std::uint16_t KeywordNumber(const char* text) {
  auto it = KeywordMap.find(std::string_view(text));
  return it == KeywordMap.end() ? std::uint16_t{0} : it->second.Number;
}
}  // namespace

void CQ_Script::WriteProperties(std::ostream& os, int depth) const {
  // The words after which the interpreter needs a separator to read the
  // next word as a word of its own.
  const std::uint16_t gotoType = KeywordNumber("goto");
  const std::uint16_t globalType = KeywordNumber("global");
  const std::uint16_t identifierType = CQ_Identifier::ClassToken;

  std::size_t i = 0;
  // The header has already ended the line of the opening bracket, so a leading newline token would
  // print as a blank line.
  if (!Tokens.empty() && GetTokenType(Tokens[0]) == kTokNewline) i = 1;
  bool indentNext = true;
  bool afterComment = false;
  for (; i < Tokens.size(); ++i) {
    const auto& e = GetCompressedToken(Tokens[i]);
    if (afterComment) {
      // The token behind a comment goes out as it is; the indentation then
      // comes before the token after it.
      afterComment = false;
      indentNext = true;
    } else if (indentNext) {
      WriteIndent(os, depth + 1);
      indentNext = false;
    }
    if (e.Type == kTokString) {
      os << "\"" << EscapeString(e.Text.c_str()) << "\"";
    } else {
      os << e.Text.c_str();
    }
    if (e.Type == kTokNewline) indentNext = true;
    if (e.Type == kTokComment) afterComment = true;
    // Without the space "goto" and the label "ende" would come out as "gotoende". Type 0 is
    // excluded because an unknown keyword and a class token not yet computed are both 0.
    if (e.Type != 0 && (e.Type == gotoType || e.Type == globalType || e.Type == identifierType)) os << " ";
  }
}

TokenPos CQ_Script::Extract(const TokenVector&, TokenPos& current, TokenPos end, IContext*) {
  if (current < end) {
    Tokens.assign(current, end);
  } else {
    Tokens.clear();
  }
  current = end;
  return end;
}

bool CQ_Script::ReplaceRef(const std::string&, const std::string&) {
  LogStyled(kStyleGeneral, "CQ_Script::ReplaceRef: unm\xf6glich mit komprimierter Tokensequenz!\n");
  return false;
}

}  // namespace VGK
