#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_Object.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "system/Log.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>
#include <numeric>
#include <unordered_map>

namespace VGK {

namespace {

// The project text is tokenized once per run: the pass rebuilds the
// compressed table, which would invalidate every sequence read before.
bool gTokenizedOnce = false;

const char* const kOperatorTexts[20] = {"(", ")", "[", "]", "{", "}", ":", ".", "+", "-",
                                        ";", ",", "*", "/", "|", "#", "=", "<", ">", "!"};

struct IdentifierTable {
  bool Is[256] = {};
  IdentifierTable() {
    // The three umlauts and sharp s in Windows-1252.
    const char* chars = "_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\xe4\xf6\xfc\xc4\xd6\xdc\xdf";
    for (const char* p = chars; *p; ++p) Is[static_cast<unsigned char>(*p)] = true;
  }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Distinct (text, type) pairs of one pass, numbered in order of first sight.
// Texts that lie in the scanned text (or in the keyword map) are looked up
// and kept as views; only new texts built on the way are copied.
class TokenInterner {
 public:
  struct Entry {
    std::string_view Text;
    std::uint16_t Type;
  };

  std::uint32_t Intern(std::string_view text, std::uint16_t type, bool stable) {
    // Token texts are NUL-terminated, so a NUL byte of the input ends the text.
    std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    auto it = Ids.find(Key{text, type});
    if (it != Ids.end()) return it->second;
    if (!stable) text = Owned.emplace_back(text);
    auto id = static_cast<std::uint32_t>(Entries.size());
    Entries.push_back({text, type});
    Ids.emplace(Key{text, type}, id);
    return id;
  }

  std::vector<Entry> Entries;

 private:
  struct Key {
    std::string_view Text;
    std::uint16_t Type;
    bool operator==(const Key& o) const { return Type == o.Type && Text == o.Text; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::hash<std::string_view>{}(k.Text) * 31u + k.Type; }
  };
  std::unordered_map<Key, std::uint32_t, KeyHash> Ids;
  std::deque<std::string> Owned;  // stable addresses for the views
};

void LogBrokenString(const std::string& collected) {
  LogMain("Tokenizer: Fehler! Zeilenumbruch innerhalb einer Konstanten!\n");
  LogMain("\"");
  LogMain(collected);
  LogMain("...\n");
}

// Scans `text` into interned ids (steps 1 and 2 of the pass).
void ScanText(const std::string& text, TokenInterner& interner, std::vector<std::uint32_t>& ids) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  std::string buf;
  while (p < end) {
    char c = *p;
    if (c == ' ' || c == '\t') {
      ++p;
      continue;
    }
    if (c == '"') {
      buf.clear();
      ++p;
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
            case 'n': buf.push_back('\n'); break;
            case 'r': buf.push_back('\r'); break;
            case 't': buf.push_back('\t'); break;
            default: buf.push_back(e); break;
          }
          p += 2;
          continue;
        }
        if (ch == '\r' || ch == '\n') {
          broken = true;
          break;
        }
        buf.push_back(ch);
        ++p;
      }
      if (broken) {
        LogBrokenString(buf);
        ids.push_back(interner.Intern(buf, kTokOther, false));
        ++p;  // after the CR or LF at which the constant broke
        continue;
      }
      ids.push_back(interner.Intern(buf, kTokString, false));
      if (p < end) ++p;  // the closing quote
      continue;
    }
    if (c == '/' && p + 1 < end && p[1] == '/') {
      const char* q = p;
      while (q < end && *q != '\r' && *q != '\n') ++q;
      ids.push_back(interner.Intern(std::string_view(p, static_cast<std::size_t>(q - p)), kTokComment, true));
      p = q;
      continue;
    }
    if (c == '/' && p + 1 < end && p[1] == '*') {
      // The search starts at the opening slash, so "/*/" is a whole comment.
      const char* q = p;
      while (q + 1 < end && !(q[0] == '*' && q[1] == '/')) ++q;
      bool closed = q + 1 < end;
      const char* bodyEnd = closed ? q : end;
      std::string comment(p, bodyEnd);
      comment += "*/";
      ids.push_back(interner.Intern(comment, kTokComment, false));
      p = closed ? q + 2 : end;
      continue;
    }
    if (c == '\r' && p + 1 < end && p[1] == '\n') {
      ids.push_back(interner.Intern("\n", kTokNewline, true));
      p += 2;
      continue;
    }
    if (c == '\n') {
      ids.push_back(interner.Intern("\n", kTokNewline, true));
      ++p;
      continue;
    }
    if (IsDigit(c)) {
      const char* q = p;
      bool point = false;
      while (q < end && (IsDigit(*q) || *q == '.')) {
        if (*q == '.') point = true;
        ++q;
      }
      ids.push_back(interner.Intern(std::string_view(p, static_cast<std::size_t>(q - p)), static_cast<std::uint16_t>(point ? kTokNumber : kTokInteger), true));
      p = q;
      continue;
    }
    if (IsIdentifierChar(static_cast<unsigned char>(c))) {
      const char* q = p;
      while (q < end && IsIdentifierChar(static_cast<unsigned char>(*q))) ++q;
      std::string_view word(p, static_cast<std::size_t>(q - p));
      auto it = KeywordMap.find(word);
      std::uint16_t type = it != KeywordMap.end() ? it->second.Number : std::uint16_t{kTokIdentifier};
      ids.push_back(interner.Intern(word, type, true));
      p = q;
      continue;
    }
    auto [reached, entry] = TokenTrieMatch(p, end);
    if (entry && reached > p) {
      ids.push_back(interner.Intern(entry->first, entry->second.Number, true));
      p = reached;
      continue;
    }
    ids.push_back(interner.Intern(std::string_view(p, 1), kTokOther, true));
    ++p;
  }
}

// MergeQualifiedNames over interned ids (the same rule, without building
// the token list a second time).
void MergeIds(std::vector<std::uint32_t>& ids, TokenInterner& interner) {
  std::vector<std::uint32_t> out;
  out.reserve(ids.size());
  const auto& e = interner.Entries;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i + 3 < ids.size() && e[ids[i]].Type == kTokInteger && e[ids[i + 1]].Type == kTokColon &&
        e[ids[i + 2]].Type == kTokColon && e[ids[i + 3]].Type == kTokIdentifier) {
      std::string joined(e[ids[i]].Text);
      joined += e[ids[i + 1]].Text;
      joined += e[ids[i + 2]].Text;
      joined += e[ids[i + 3]].Text;
      out.push_back(interner.Intern(joined, kTokIdentifier, false));
      i += 3;
      continue;
    }
    out.push_back(ids[i]);
  }
  ids.swap(out);
}

}  // namespace

bool IsIdentifierChar(unsigned char c) {
  static const IdentifierTable table;
  return table.Is[c];
}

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

  TokenInterner interner;
  std::vector<std::uint32_t> ids;
  ids.reserve(text.size() / 4 + 16);
  ScanText(text, interner, ids);
  if (Flag) MergeIds(ids, interner);

  ScopedTimer timer("Compress Tokensequence");
  const std::size_t distinct = interner.Entries.size();
  if (distinct > 65536) {
    // A CToken holds 16 bits; more distinct tokens cannot be addressed, and
    // a sequence with wrapped indices would read as garbage.
    LogMain("CQ_Tokenizer::Tokenize: zu viele verschiedene Tokens (" + std::to_string(distinct) + ")!\n");
    CompressedTokenTable.clear();
    return;
  }
  std::vector<std::uint32_t> order(distinct);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto& ea = interner.Entries[a];
    const auto& eb = interner.Entries[b];
    int c = ea.Text.compare(eb.Text);  // unsigned byte order
    return c != 0 ? c < 0 : ea.Type < eb.Type;
  });
  std::vector<std::uint16_t> remap(distinct);
  CompressedTokenTable.clear();
  CompressedTokenTable.resize(distinct);
  for (std::size_t i = 0; i < distinct; ++i) {
    const auto& e = interner.Entries[order[i]];
    MiniStringAssignRange(CompressedTokenTable[i].Text, e.Text.data(), e.Text.data() + e.Text.size());
    CompressedTokenTable[i].Type = e.Type;
    remap[order[i]] = static_cast<std::uint16_t>(i);
  }
  LogStyled(kStyleGeneral,
            "---CQ_Tokenizer::Tokenize, Anzahl verschiedener Tokens: " + std::to_string(distinct) + "\n");
  out.reserve(out.size() + ids.size());
  for (auto id : ids) out.push_back(CToken{remap[id]});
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
