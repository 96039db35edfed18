#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_Object.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "system/Log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <numeric>

namespace VGK {

namespace {

// The project text is tokenized once per run: the pass rebuilds the
// compressed table, which would invalidate every sequence read before.
bool gTokenizedOnce = false;

const char* const kOperatorTexts[20] = {"(", ")", "[", "]", "{", "}", ":", ".", "+", "-",
                                        ";", ",", "*", "/", "|", "#", "=", "<", ">", "!"};

// Byte classes of the scan: what a byte starts.
enum : std::uint8_t {
  kByteOther = 0,  // operators, other single bytes
  kByteBlank,      // space, tab
  kByteQuote,
  kByteSlash,
  kByteLineFeed,
  kByteReturn,
  kByteDigit,
  kByteWord,  // letters, '_', the umlauts
};

struct ByteTables {
  bool Identifier[256] = {};
  std::uint8_t Class[256] = {};
  constexpr ByteTables() {
    // The three umlauts and sharp s in Windows-1252.
    const char* chars = "_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\xe4\xf6\xfc\xc4\xd6\xdc\xdf";
    for (const char* p = chars; *p; ++p) {
      Identifier[static_cast<unsigned char>(*p)] = true;
      Class[static_cast<unsigned char>(*p)] = kByteWord;
    }
    for (int c = '0'; c <= '9'; ++c) Class[c] = kByteDigit;
    Class[static_cast<unsigned char>(' ')] = kByteBlank;
    Class[static_cast<unsigned char>('\t')] = kByteBlank;
    Class[static_cast<unsigned char>('"')] = kByteQuote;
    Class[static_cast<unsigned char>('/')] = kByteSlash;
    Class[static_cast<unsigned char>('\n')] = kByteLineFeed;
    Class[static_cast<unsigned char>('\r')] = kByteReturn;
  }
};
constexpr ByteTables kBytes{};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordByte(char c) { return kBytes.Identifier[static_cast<unsigned char>(c)]; }

// Distinct (text, key) pairs of one pass, numbered in order of first sight,
// in an open-addressing table. Texts are views: into the scanned text where
// the token's text lies there whole, else into an arena sized from the text
// at the start of the pass (a built text is never longer than the bytes it
// came from, plus the "*/" an unclosed comment gets), so nothing moves and
// nothing is allocated per token. The key is the token type, or kWordKey for
// a word whose type (keyword or identifier) is looked up once, when the word
// is first seen.
//
// Each entry keeps its first eight bytes as one word: most tokens are no
// longer, so most look-ups compare words and never touch the entry's text,
// which lies wherever in the scanned text the token was first seen.
class TokenInterner {
 public:
  static constexpr std::uint32_t kWordKey = 0x10000;

  struct Entry {
    std::string_view Text;
    std::uint64_t Head;
    std::uint32_t Key;
    std::uint16_t Type;
  };

  // The table starts in proportion to the text (a short script has a few
  // dozen distinct tokens) and grows as needed: a fixed large start costs
  // more than the whole scan of a short text.
  TokenInterner(const char* text, std::size_t textSize)
      : Arena(new char[textSize + 16]), TextBegin(text), TextEnd(text + textSize) {
    std::size_t slots = 64;
    while (slots < 4096 && slots < textSize / 2) slots *= 2;
    Slots.assign(slots, Slot{});
    Entries.reserve(slots / 2);
  }

  // The id of (text, key); a new entry gets `type` (for a word: computed by
  // typeOf when first seen).
  template <typename TypeOf>
  std::uint32_t Intern(std::string_view text, std::uint32_t key, TypeOf typeOf) {
    const std::uint64_t head = Word(text.data(), std::min<std::size_t>(text.size(), 8));
    const std::uint32_t h = Hash(text, head, key);
    std::size_t mask = Slots.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& slot = Slots[i];
      if (slot.IdPlusOne == 0) break;
      if (slot.Hash == h) {
        const std::uint32_t id = slot.IdPlusOne - 1;
        const Entry& e = Entries[id];
        if (e.Head == head && e.Key == key && e.Text.size() == text.size() &&
            (text.size() <= 8 || SameTail(e.Text, text)))
          return id;
      }
    }
    const auto id = static_cast<std::uint32_t>(Entries.size());
    Entries.push_back({text, head, key, typeOf()});
    if ((Entries.size()) * 2 > Slots.size()) Grow();
    mask = Slots.size() - 1;
    std::size_t i = h & mask;
    while (Slots[i].IdPlusOne != 0) i = (i + 1) & mask;
    Slots[i] = Slot{h, id + 1};
    return id;
  }
  std::uint32_t Intern(std::string_view text, std::uint16_t type) {
    return Intern(text, type, [type] { return type; });
  }

  // Room for a text built on the way; Commit keeps it.
  char* ArenaTop() { return Arena.get() + ArenaUsed; }
  std::string_view Commit(std::size_t length) {
    std::string_view v(Arena.get() + ArenaUsed, length);
    ArenaUsed += length;
    return v;
  }

  std::vector<Entry> Entries;

 private:
  struct Slot {
    std::uint32_t Hash = 0;
    std::uint32_t IdPlusOne = 0;
  };

  // n <= 8 bytes at p as one little-endian word, zero above them. Inside the
  // scanned text one 8-byte load does when 8 bytes remain.
  std::uint64_t Word(const char* p, std::size_t n) const {
    std::uint64_t w = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    if (n == 8 || (at >= reinterpret_cast<std::uintptr_t>(TextBegin) &&
                   reinterpret_cast<std::uintptr_t>(TextEnd) - at >= 8)) {
      std::memcpy(&w, p, 8);
      if (n < 8) w &= (std::uint64_t{1} << (8 * n)) - 1;
      return w;
    }
    for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return w;
  }

  // Texts of equal size past their first eight bytes.
  static bool SameTail(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() - 8;
    if (n > 24) return std::memcmp(a.data() + 8, b.data() + 8, n) == 0;
    for (std::size_t i = 8; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  std::uint32_t Hash(std::string_view text, std::uint64_t head, std::uint32_t key) const {
    std::uint64_t h = (head ^ 0x9e3779b97f4a7c15ull) * 0xff51afd7ed558ccdull;
    h ^= (static_cast<std::uint64_t>(key) << 40) ^ text.size() ^ (h >> 29);
    if (text.size() > 8) {
      const char* p = text.data() + 8;
      std::size_t n = text.size() - 8;
      while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
        p += 8;
        n -= 8;
      }
      h ^= Word(p, n);
    }
    // Every byte reaches the low bits, which pick the slot.
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
  }

  void Grow() {
    std::vector<Slot> old(Slots.size() * 2);
    old.swap(Slots);
    const std::size_t mask = Slots.size() - 1;
    for (const Slot& s : old) {
      if (s.IdPlusOne == 0) continue;
      std::size_t i = s.Hash & mask;
      while (Slots[i].IdPlusOne != 0) i = (i + 1) & mask;
      Slots[i] = s;
    }
  }

  std::vector<Slot> Slots;
  std::unique_ptr<char[]> Arena;
  std::size_t ArenaUsed = 0;
  const char* TextBegin;
  const char* TextEnd;
};

void LogBrokenString(std::string_view collected) {
  LogMain("Tokenizer: Fehler! Zeilenumbruch innerhalb einer Konstanten!\n");
  LogMain("\"");
  LogMain(std::string(collected));
  LogMain("...\n");
}

// Token texts are NUL-terminated, so a NUL byte of the input ends the text.
std::string_view CutAtNul(std::string_view text) {
  const void* nul = std::memchr(text.data(), 0, text.size());
  return nul ? text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())) : text;
}

// Scans `text` into interned ids (16 bits each: a pass with more distinct
// tokens is refused afterwards, its ids unused). With `merge`, INTEGER ":" ":" IDENTIFIER
// becomes one identifier as the identifier is read (the result of
// MergeQualifiedNames, without a second pass).
void ScanText(const std::string& text, TokenInterner& interner, std::vector<std::uint16_t>& ids, bool merge) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const bool hasNul = std::memchr(begin, 0, text.size()) != nullptr;
  auto intern = [&](std::string_view t, std::uint16_t type) {
    return interner.Intern(hasNul ? CutAtNul(t) : t, type);
  };

  // Single bytes whose token is always that one byte (no registered text
  // continues it): their ids once looked up.
  std::uint32_t singleByte[256] = {};
  bool singleByteKnown[256] = {};
  std::uint32_t newlineId = 0;
  bool newlineKnown = false;

  // Where each of the last three tokens began in the text and their whole
  // ids, for merging (the oldest first).
  const char* recentStart[3] = {nullptr, nullptr, nullptr};
  std::uint32_t recentId[3] = {0, 0, 0};
  auto push = [&](std::uint32_t id, const char* start) {
    recentStart[0] = recentStart[1];
    recentStart[1] = recentStart[2];
    recentStart[2] = start;
    recentId[0] = recentId[1];
    recentId[1] = recentId[2];
    recentId[2] = id;
    ids.push_back(static_cast<std::uint16_t>(id));
  };
  auto typeBack = [&](std::size_t k) { return interner.Entries[recentId[3 - k]].Type; };

  const char* p = begin;
  while (p < end) {
    const char c = *p;
    const std::uint8_t cls = kBytes.Class[static_cast<unsigned char>(c)];
    if (cls == kByteBlank) {
      ++p;
      continue;
    }
    if (cls == kByteWord) {
      const char* q = p + 1;
      while (q < end && IsWordByte(*q)) ++q;
      const std::string_view word(p, static_cast<std::size_t>(q - p));
      const std::uint32_t id = interner.Intern(word, TokenInterner::kWordKey, [word] {
        auto it = KeywordMap.find(word);
        return it != KeywordMap.end() ? it->second.Number : std::uint16_t{kTokIdentifier};
      });
      if (merge && ids.size() >= 3 && interner.Entries[id].Type == kTokIdentifier && typeBack(3) == kTokInteger &&
          typeBack(2) == kTokColon && typeBack(1) == kTokColon) {
        const std::uint32_t number = recentId[0];
        const std::string_view digits = interner.Entries[number].Text;
        const char* start = recentStart[0];
        std::string_view joined;
        if (static_cast<std::size_t>(q - start) == digits.size() + 2 + word.size()) {
          joined = std::string_view(start, static_cast<std::size_t>(q - start));  // "12::Name" as written
        } else {
          char* buf = interner.ArenaTop();
          std::memcpy(buf, digits.data(), digits.size());
          std::size_t n = digits.size();
          for (int k = 2; k >= 1; --k) {
            const std::string_view colon = interner.Entries[recentId[3 - k]].Text;
            std::memcpy(buf + n, colon.data(), colon.size());
            n += colon.size();
          }
          std::memcpy(buf + n, word.data(), word.size());
          joined = interner.Commit(n + word.size());
        }
        // The three tokens give way to the merged identifier. The starts of
        // the tokens before them are no longer known, but a merge needs an
        // INTEGER and two colons after the last merged identifier, which
        // are all pushed anew.
        ids.resize(ids.size() - 3);
        push(interner.Intern(joined, kTokIdentifier), start);
      } else {
        push(id, p);
      }
      p = q;
      continue;
    }
    if (cls == kByteDigit) {
      const char* q = p;
      bool point = false;
      while (q < end && (IsDigit(*q) || *q == '.')) {
        if (*q == '.') point = true;
        ++q;
      }
      push(intern(std::string_view(p, static_cast<std::size_t>(q - p)),
                  static_cast<std::uint16_t>(point ? kTokNumber : kTokInteger)),
           p);
      p = q;
      continue;
    }
    // Constants, comments, line breaks; a slash or CR starting none of them
    // is an operator or other byte below.
    if (cls != kByteOther) {
      if (c == '"') {
        const char* start = p;
        ++p;
        // Most constants hold no escape: their text is the bytes between the quotes.
        const char* q = p;
        while (q < end && *q != '"' && *q != '\\' && *q != '\r' && *q != '\n') ++q;
        if (q < end && *q == '"') {
          push(intern(std::string_view(p, static_cast<std::size_t>(q - p)), kTokString), start);
          p = q + 1;
          continue;
        }
        char* buf = interner.ArenaTop();
        std::size_t n = 0;
        bool broken = false;
        while (p < end && *p != '"') {
          char ch = *p;
          if (ch == '\\') {
            if (p + 1 >= end) {
              p = end;
              break;
            }
            char e = p[1];
            switch (e) {
              case 'n': buf[n++] = '\n'; break;
              case 'r': buf[n++] = '\r'; break;
              case 't': buf[n++] = '\t'; break;
              default: buf[n++] = e; break;
            }
            p += 2;
            continue;
          }
          if (ch == '\r' || ch == '\n') {
            broken = true;
            break;
          }
          buf[n++] = ch;
          ++p;
        }
        const std::string_view built = interner.Commit(n);
        if (broken) {
          LogBrokenString(built);
          push(intern(built, kTokOther), start);
          ++p;  // after the CR or LF at which the constant broke
          continue;
        }
        push(intern(built, kTokString), start);
        if (p < end) ++p;  // the closing quote
        continue;
      }
      if (c == '/' && p + 1 < end && p[1] == '/') {
        const char* q = p;
        while (q < end && *q != '\r' && *q != '\n') ++q;
        push(intern(std::string_view(p, static_cast<std::size_t>(q - p)), kTokComment), p);
        p = q;
        continue;
      }
      if (c == '/' && p + 1 < end && p[1] == '*') {
        // The search starts at the opening slash, so "/*/" is a whole comment.
        const char* q = p;
        while (q + 1 < end && !(q[0] == '*' && q[1] == '/')) ++q;
        if (q + 1 < end) {
          // Closed: the text is the comment as it stands, "*/" included.
          push(intern(std::string_view(p, static_cast<std::size_t>(q + 2 - p)), kTokComment), p);
          p = q + 2;
          continue;
        }
        char* buf = interner.ArenaTop();
        const std::size_t n = static_cast<std::size_t>(end - p);
        std::memcpy(buf, p, n);
        buf[n] = '*';
        buf[n + 1] = '/';
        push(intern(interner.Commit(n + 2), kTokComment), p);
        p = end;
        continue;
      }
      if (c == '\n' || (c == '\r' && p + 1 < end && p[1] == '\n')) {
        if (!newlineKnown) {
          newlineId = intern("\n", kTokNewline);
          newlineKnown = true;
        }
        push(newlineId, p);
        p += c == '\n' ? 1 : 2;
        continue;
      }
    }
    // Operators and any other byte.
    const auto byte = static_cast<unsigned char>(c);
    if (singleByteKnown[byte]) {
      push(singleByte[byte], p);
      ++p;
      continue;
    }
    auto [reached, entry] = TokenTrieMatch(p, end);
    std::uint32_t id;
    if (entry && reached > p) {
      id = intern(entry->first, entry->second.Number);
    } else {
      reached = p + 1;
      id = intern(std::string_view(p, 1), kTokOther);
    }
    // A byte no registered text continues always makes the same token.
    auto child = TokenTrie.Children.find(byte);
    if (reached == p + 1 && (child == TokenTrie.Children.end() || child->second->Children.empty())) {
      singleByte[byte] = id;
      singleByteKnown[byte] = true;
    }
    push(id, p);
    p = reached;
  }
}

}  // namespace

bool IsIdentifierChar(unsigned char c) { return kBytes.Identifier[c]; }

void MergeQualifiedNames(std::vector<uncompressedCToken>& tokens) {
  std::vector<uncompressedCToken> out;
  out.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i + 3 < tokens.size() && tokens[i].Type == kTokInteger && tokens[i + 1].Type == kTokColon &&
        tokens[i + 2].Type == kTokColon && tokens[i + 3].Type == kTokIdentifier) {
      std::string joined = std::string(tokens[i].Text.c_str()) + tokens[i + 1].Text.c_str() +
                           tokens[i + 2].Text.c_str() + tokens[i + 3].Text.c_str();
      uncompressedCToken merged;
      MiniStringAssignStd(merged.Text, joined);
      merged.Type = kTokIdentifier;
      out.push_back(std::move(merged));
      i += 3;
      continue;
    }
    out.push_back(std::move(tokens[i]));
  }
  tokens = std::move(out);
}

CQ_Tokenizer::CQ_Tokenizer(std::uint8_t flag) : Flag(flag) { RegisterOperators(); }

CQ_Tokenizer::CQ_Tokenizer(const CQ_Tokenizer& other) : Flag(other.Flag) { RegisterOperators(); }

void CQ_Tokenizer::ResetOnceForTests() { gTokenizedOnce = false; }

std::uint16_t CQ_Tokenizer::RegisterToken(const TokenDef& def) {
  auto it = KeywordMap.find(def.Text);
  if (it == KeywordMap.end()) {
    auto [ins, ok] = KeywordMap.emplace(def.Text, KeywordEntry{NextTokenNumber, def.Attr, 1});
    (void)ok;
    ++NextTokenNumber;
    TokenTrieInsert(ins->first, &*ins);
    return ins->second.Number;
  }
  KeywordEntry& e = it->second;
  float n = static_cast<float>(e.Count);
  e.Attr.A = (e.Attr.A * n + def.Attr.A) / (n + 1);
  e.Attr.B = (e.Attr.B * n + def.Attr.B) / (n + 1);
  e.Attr.C = (e.Attr.C * n + def.Attr.C) / (n + 1);
  e.Count += 1;
  return e.Number;
}

std::uint16_t CQ_Tokenizer::RegisterTokenWithId(int& id, const TokenDef& def) {
  auto it = KeywordMap.find(def.Text);
  if (it == KeywordMap.end()) {
    auto [ins, ok] = KeywordMap.emplace(def.Text, KeywordEntry{static_cast<std::uint16_t>(id), def.Attr, 1});
    (void)ok;
    TokenTrieInsert(ins->first, &*ins);
    return ins->second.Number;
  }
  // A known text keeps its number; the attributes still average in.
  KeywordEntry& e = it->second;
  float n = static_cast<float>(e.Count);
  e.Attr.A = (e.Attr.A * n + def.Attr.A) / (n + 1);
  e.Attr.B = (e.Attr.B * n + def.Attr.B) / (n + 1);
  e.Attr.C = (e.Attr.C * n + def.Attr.C) / (n + 1);
  e.Count += 1;
  return e.Number;
}

void CQ_Tokenizer::RegisterOperators() {
  if (!KeywordMap.empty()) return;
  for (int i = 0; i < 20; ++i) {
    int id = kTokLParen + i;
    RegisterTokenWithId(id, TokenDef(kOperatorTexts[i], kAttrOperator));
  }
}

void CQ_Tokenizer::Tokenize(const std::string& text, TokenVector& out) {
  if (gTokenizedOnce) {
    LogStyled(kStyleGeneral,
              "CQ_Tokenizer::Tokenize: Wenn _EXTRA_COMPRESSED_TOKENS, kann nur einmal tokenisiert werden!\n");
    return;
  }
  gTokenizedOnce = true;

  TokenInterner interner(text.data(), text.size());
  // At most one token per byte of text: the ids never move.
  std::vector<std::uint16_t> ids;
  ids.reserve(text.size() + 1);
  ScanText(text, interner, ids, Flag != 0);

  ScopedTimer timer("Compress Tokensequence");
  const std::size_t distinct = interner.Entries.size();
  if (distinct > 65536) {
    // A CToken holds 16 bits; more distinct tokens cannot be addressed, and
    // a sequence with wrapped indices would read as garbage.
    LogMain("CQ_Tokenizer::Tokenize: zu viele verschiedene Tokens (" + std::to_string(distinct) + ")!\n");
    CompressedTokenTable.clear();
    CompressedTokenTypes.clear();
    return;
  }
  // Sorted by text (unsigned byte order), then type. The first eight bytes,
  // read big-endian and padded with zeros, order the texts as the bytes do
  // and settle most comparisons without touching the texts.
  struct SortKey {
    std::uint64_t Head;
    std::uint32_t Id;
  };
  std::vector<SortKey> order(distinct);
  for (std::uint32_t i = 0; i < distinct; ++i) {
    const std::string_view t = interner.Entries[i].Text;
    std::uint64_t head = 0;
    for (std::size_t k = 0; k < 8; ++k)
      head = (head << 8) | (k < t.size() ? static_cast<unsigned char>(t[k]) : 0u);
    order[i] = SortKey{head, i};
  }
  std::sort(order.begin(), order.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.Head != b.Head) return a.Head < b.Head;
    const auto& ea = interner.Entries[a.Id];
    const auto& eb = interner.Entries[b.Id];
    int c = ea.Text.compare(eb.Text);  // unsigned byte order
    return c != 0 ? c < 0 : ea.Type < eb.Type;
  });
  std::vector<std::uint16_t> remap(distinct);
  CompressedTokenTable.clear();
  CompressedTokenTable.resize(distinct);
  CompressedTokenTypes.resize(distinct);
  for (std::size_t i = 0; i < distinct; ++i) {
    const auto& e = interner.Entries[order[i].Id];
    MiniStringAssignRange(CompressedTokenTable[i].Text, e.Text.data(), e.Text.data() + e.Text.size());
    CompressedTokenTable[i].Type = e.Type;
    CompressedTokenTypes[i] = e.Type;
    remap[order[i].Id] = static_cast<std::uint16_t>(i);
  }
  LogStyled(kStyleGeneral,
            "---CQ_Tokenizer::Tokenize, Anzahl verschiedener Tokens: " + std::to_string(distinct) + "\n");
  const std::size_t before = out.size();
  out.resize(before + ids.size());
  CToken* to = out.data() + before;
  for (std::size_t i = 0; i < ids.size(); ++i) to[i] = CToken{remap[ids[i]]};
}

TokenVector CQ_Tokenizer::TokenizeText(const std::string& text) {
  TokenVector out;
  Tokenize(text, out);
  return out;
}

void CQ_Tokenizer::RemoveNewlines(TokenVector& tokens) {
  TokenVector out;
  for (CToken t : tokens) {
    if (GetTokenType(t) != kTokNewline) out.push_back(t);
  }
  tokens = std::move(out);
}

void CQ_Tokenizer::RemoveComments(TokenVector& tokens) {
  TokenVector out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (GetTokenType(tokens[i]) == kTokComment) {
      ++i;  // the token after a comment goes with it
      continue;
    }
    out.push_back(tokens[i]);
  }
  tokens = std::move(out);
}

bool IsSingleTokenOfType(CQ_Tokenizer& tokenizer, const std::string& text, std::uint16_t type) {
  TokenVector t = tokenizer.TokenizeText(text);
  return t.size() == 1 && GetTokenType(t[0]) == type;
}

bool ReplaceTokenInRange(CToken* first, CToken* last, CToken from, CToken to) {
  bool any = false;
  const auto& f = GetCompressedToken(from);
  for (; first < last; ++first) {
    bool same = first->Index == from.Index;
    if (!same) {
      const auto& e = GetCompressedToken(*first);
      same = e.Type == f.Type && std::strcmp(e.Text.c_str(), f.Text.c_str()) == 0;
    }
    if (same) {
      *first = to;
      any = true;
    }
  }
  return any;
}

std::string TrimLeadingBlanks(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t");
  return i == std::string::npos ? std::string() : text.substr(i);
}

std::string TrimTrailingBlanks(const std::string& text) {
  std::size_t i = text.find_last_not_of(" \t");
  return i == std::string::npos ? std::string() : text.substr(0, i + 1);
}

std::uint16_t GetKeywordToken(const TokenDef& def) {
  static CQ_Tokenizer tokenizer(1);
  return tokenizer.RegisterToken(def);
}

std::uint16_t ComputeClassToken(const CQ_ParsableObject& object) {
  static CQ_Tokenizer tokenizer(1);
  return tokenizer.RegisterToken(TokenDef(object.GetClassName(), 0, kAttrClassName));
}

void RegisterKeywordWithAttributes(KeywordAttributes attr, std::uint16_t& number, const char* text) {
  TokenDef def(text ? text : "", 0, attr);
  number = GetKeywordToken(def);
}

void RegisterClassKeywords(const CQ_ParsableObject& object, std::uint16_t& classToken,
                           std::span<const KeywordSpec> words, std::uint16_t* caches) {
  if (classToken != 0) return;
  classToken = ComputeClassToken(object);
  for (std::size_t i = 0; i < words.size(); ++i) RegisterKeywordWithAttributes(words[i].Attr, caches[i], words[i].Text);
}

}  // namespace VGK
