// Compressed tokens: every token sequence of the run is a vector of 16-bit
// indices into one global table of distinct (text, type) pairs, so scripts
// and the project stream cost two bytes per token.
#pragma once

#include "MOSKCommon/Vgk/mini_string.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace VGK {

// Token types. Registered keywords and class names take numbers from
// kTokFirstKeyword upward in order of registration.
enum : std::uint16_t {
  kTokNone = 0,
  kTokIdentifier = 1,
  kTokInteger = 2,
  kTokNumber = 3,
  kTokString = 4,
  kTokOther = 5,
  kTokNewline = 6,
  kTokComment = 7,
  kTokLParen = 8,
  kTokRParen = 9,
  kTokLBracket = 10,
  kTokRBracket = 11,
  kTokLBrace = 12,
  kTokRBrace = 13,
  kTokColon = 14,
  kTokDot = 15,
  kTokPlus = 16,
  kTokMinus = 17,
  kTokSemicolon = 18,
  kTokComma = 19,
  kTokStar = 20,
  kTokSlash = 21,
  kTokPipe = 22,
  kTokHash = 23,
  kTokAssign = 24,
  kTokLess = 25,
  kTokGreater = 26,
  kTokBang = 27,
  kTokFirstKeyword = 28,
};

struct uncompressedCToken {
  mini::string Text;
  std::uint16_t Type = 0;
};

struct CToken {
  std::uint16_t Index = 0;
  friend bool operator==(CToken a, CToken b) { return a.Index == b.Index; }
};

using TokenVector = std::vector<CToken>;
// A position in a token sequence; readers get [first, last) ranges of these.
using TokenPos = const CToken*;

// The one table of distinct tokens of the run, sorted by text (byte order)
// and then type. Filled by the one tokenizing pass.
extern std::vector<uncompressedCToken> CompressedTokenTable;
// The types of CompressedTokenTable's entries, in the same order: readers ask
// for a token's type far more often than for anything else, and two bytes an
// entry keep the whole table in the cache. Whoever fills the table fills this
// (only the tokenizing pass does).
extern std::vector<std::uint16_t> CompressedTokenTypes;

// The error path of the look-ups: logs the bad index, gives the empty entry.
const uncompressedCToken& ReportBadToken(CToken token);

inline const uncompressedCToken& GetCompressedToken(CToken token) {
  if (token.Index < CompressedTokenTable.size()) [[likely]]
    return CompressedTokenTable[token.Index];
  return ReportBadToken(token);
}
inline std::uint16_t GetTokenType(CToken token) {
  if (token.Index < CompressedTokenTypes.size()) [[likely]]
    return CompressedTokenTypes[token.Index];
  return GetCompressedToken(token).Type;
}
inline const char* GetTokenText(CToken token) { return GetCompressedToken(token).Text.c_str(); }
int GetTokenInt(CToken token);
double GetTokenFloat(CToken token);

TokenPos FindTokenOfType(TokenPos first, TokenPos last, std::uint16_t type);
TokenPos FindTokenOfType(TokenPos first, TokenPos last, int type);
// (token after the opener, closer); (last, last) without an opener, and the
// closer is `last` when the brackets do not balance.
std::pair<TokenPos, TokenPos> FindMatchingBracket(TokenPos first, TokenPos last, std::uint16_t openType,
                                                  std::uint16_t closeType);
std::pair<TokenPos, TokenPos> FindMatchingBracket(TokenPos first, TokenPos last, int openType, int closeType);

void ClearCToken(CToken& token);
void ClearTokenEntry(uncompressedCToken& entry);

}  // namespace VGK
