#include "MOSKCommon/Vgk/VGK_Token.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "system/Log.h"

namespace VGK {

std::vector<uncompressedCToken> CompressedTokenTable;

namespace {
const uncompressedCToken kEmptyToken{};
}

const uncompressedCToken& GetCompressedToken(CToken token) {
  if (token.Index < CompressedTokenTable.size()) return CompressedTokenTable[token.Index];
  LogStyled(kStyleGeneral, "FEHLER: compressed token hat ref ");
  LogStyled(kStyleGeneral, FormatInt(token.Index));
  LogStyled(kStyleGeneral, "!\n");
  return kEmptyToken;
}

std::uint16_t GetTokenType(CToken token) { return GetCompressedToken(token).Type; }
const char* GetTokenText(CToken token) { return GetCompressedToken(token).Text.c_str(); }
int GetTokenInt(CToken token) { return TextToInt(GetTokenText(token)); }
double GetTokenFloat(CToken token) { return TextToDouble(GetTokenText(token)); }

TokenPos FindTokenOfType(TokenPos first, TokenPos last, std::uint16_t type) {
  for (; first < last; ++first) {
    if (GetTokenType(*first) == type) return first;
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
  int depth = 1;
  TokenPos p = opener + 1;
  for (; p < last; ++p) {
    std::uint16_t t = GetTokenType(*p);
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

void ClearCToken(CToken& token) { token.Index = 0; }

void ClearTokenEntry(uncompressedCToken& entry) {
  entry.Text.Free();
  entry.Type = 0;
}

}  // namespace VGK
