/*
 * Holds the global token table with its parallel list of types, and the searches that readers run
 * over token ranges. A token is just an index, so its text and type come from these tables, and an
 * index outside them leads to a logged message and a shared empty entry. The searches return
 * positions in the caller's sequence and copy nothing.
 */
#include "MOSKCommon/Vgk/VGK_Token.h"

#include <cstdint>

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "system/Log.h"

namespace VGK {

std::vector<uncompressedCToken> CompressedTokenTable;
std::vector<std::uint16_t> CompressedTokenTypes;

namespace {
// Lives for the whole run, so the reference handed out for a bad index stays valid.
const uncompressedCToken kEmptyToken{};
}

const uncompressedCToken& ReportBadToken(CToken token) {
  LogStyled(kStyleGeneral, "FEHLER: compressed token hat ref ");
  LogStyled(kStyleGeneral, FormatInt(token.Index));
  LogStyled(kStyleGeneral, "!\n");
  return kEmptyToken;
}

int GetTokenInt(CToken token) { return TextToInt(GetTokenText(token)); }
double GetTokenFloat(CToken token) { return TextToDouble(GetTokenText(token)); }

TokenPos FindTokenOfType(TokenPos first, TokenPos last, std::uint16_t type) {
  const std::uint16_t* types = CompressedTokenTypes.data();
  const std::size_t known = CompressedTokenTypes.size();
  for (; first < last; ++first) {
    const std::uint16_t i = first->Index;
    // An index past the type list goes through GetTokenType, which tries the table and logs if
    // that fails too.
    if ((i < known ? types[i] : GetTokenType(*first)) == type) return first;
  }
  return last;
}

TokenPos FindTokenOfType(TokenPos first, TokenPos last, int type) {
  return FindTokenOfType(first, last, static_cast<std::uint16_t>(type));
}

std::pair<TokenPos, TokenPos> FindMatchingBracket(TokenPos first, TokenPos last, std::uint16_t openType,
                                                  std::uint16_t closeType) {
  if (first >= last) return {last, last};
  TokenPos opener = FindTokenOfType(first, last, openType);
  if (opener == last) return {last, last};
  const std::uint16_t* types = CompressedTokenTypes.data();
  const std::size_t known = CompressedTokenTypes.size();
  int depth = 1;
  TokenPos p = opener + 1;
  for (; p < last; ++p) {
    // The readers match every block of a text: the tokens 512 bytes ahead
    // are fetched early (a hint only, never read: an address, not a pointer).
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 512));
    const std::uint16_t i = p->Index;
    const std::uint16_t t = i < known ? types[i] : GetTokenType(*p);
    // In "( a ( b ) c )" the depth goes 1, 2, 1, 0, so the result is the positions of a and of the
    // last bracket. Equal opening and closing types would only count up and end at last.
    if (t == openType) {
      ++depth;
    } else if (t == closeType) {
      if (--depth == 0) break;
    }
  }
  return {opener + 1, p};
}

std::pair<TokenPos, TokenPos> FindMatchingBracket(TokenPos first, TokenPos last, int openType, int closeType) {
  return FindMatchingBracket(first, last, static_cast<std::uint16_t>(openType), static_cast<std::uint16_t>(closeType));
}

// Index 0 is also the first entry of a filled table, so a cleared token is no distinct "none"
// mark.
void ClearCToken(CToken& token) { token.Index = 0; }

void ClearTokenEntry(uncompressedCToken& entry) {
  entry.Text.Free();
  entry.Type = 0;
}

}  // namespace VGK
