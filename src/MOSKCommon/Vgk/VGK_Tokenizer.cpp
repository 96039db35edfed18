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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Bytes of v in [low, low + span] (unsigned), as 0xff.
__m128i InRange(__m128i v, char low, char span) {
  const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8(low));
  return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(span)), t);
}
#endif

// The end of the word that starts at p: sixteen bytes are classed at once
// while sixteen remain, so the end costs no branch per byte. Bytes above
// 127 (the umlauts) and the text's last bytes go through the byte table.
[[gnu::always_inline]] inline const char* WordEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i word = _mm_or_si128(_mm_or_si128(InRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 25),
                                                   InRange(v, '0', 9)),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(word)) & 0xffffu;
    if (other == 0) {
      p += 16;
      continue;
    }
    p += __builtin_ctz(other);
    if (static_cast<unsigned char>(*p) < 0x80) return p;
    break;
  }
#endif
  while (p < end && IsWordByte(*p)) ++p;
  return p;
}

// The first of the bytes a, b, c, d at or after p, or end.
[[gnu::always_inline]] inline const char* FindAny(const char* p, const char* end, char a, char b, char c, char d) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)), _mm_cmpeq_epi8(v, _mm_set1_epi8(d))))));
    if (hits != 0) return p + __builtin_ctz(hits);
    p += 16;
  }
#endif
  while (p < end && *p != a && *p != b && *p != c && *p != d) ++p;
  return p;
}

// The end of the blanks (spaces, tabs) that start at p.
[[gnu::always_inline]] inline const char* BlanksEnd(const char* p, const char* end) {
  while (p < end && kBytes.Class[static_cast<unsigned char>(*p)] == kByteBlank) ++p;
  return p;
}

// The end of the digits and points that start at p; `point` tells whether
// a point was among them. One block of sixteen bytes holds nearly every
// number; longer ones and the text's last bytes go byte by byte.
[[gnu::always_inline]] inline const char* NumberEnd(const char* p, const char* end, bool& point) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned points = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(InRange(v, '0', 9)));
    const unsigned other = ~(points | digits) & 0xffffu;
    if (other != 0) {
      const unsigned n = static_cast<unsigned>(__builtin_ctz(other));
      point = (points & ((1u << n) - 1)) != 0;
      return p + n;
    }
  }
#endif
  point = false;
  for (; p < end && (IsDigit(*p) || *p == '.'); ++p)
    if (*p == '.') point = true;
  return p;
}

// Distinct (text, key) pairs of one pass, numbered in order of first sight,
// in an open-addressing table. Texts are views: into the scanned text where
// the token's text lies there whole, else into an arena sized from the text
// at the start of the pass (a built text is never longer than the bytes it
// came from, plus the "*/" an unclosed comment gets), so nothing moves and
// nothing is allocated per token. The key is the token type, or kWordKey for
// a word whose type (keyword or identifier) is looked up once, when the word
// is first seen.
//
// Each entry keeps its first sixteen bytes as two words: most tokens are no
// longer (qualified names like "12::Name" included), so most look-ups
// compare words and never touch the entry's text, which lies wherever in
// the scanned text the token was first seen.
class TokenInterner {
 public:
  static constexpr std::uint32_t kWordKey = 0x10000;
  static constexpr unsigned kMerges = 3;

  // One cache line each.
  struct alignas(64) Entry {
    std::string_view Text;
    std::uint64_t Head;
    std::uint64_t Head2;  // bytes 8 to 15, zero above the text
    std::uint32_t Key;
    std::uint16_t Type;
    // For a number: the last names merged with it as "12::Name" (the word's
    // id and the merged name's id), so a name that comes round again is
    // found in the line its number's look-up has just read.
    std::uint8_t NextMerge = 0;
    std::uint32_t MergeWord[kMerges] = {};
    std::uint32_t MergedPlusOne[kMerges] = {};

    std::uint32_t FindMerge(std::uint32_t word) const {
      for (unsigned i = 0; i < kMerges; ++i)
        if (MergedPlusOne[i] != 0 && MergeWord[i] == word) return MergedPlusOne[i];
      return 0;
    }
    void AddMerge(std::uint32_t word, std::uint32_t merged) {
      MergeWord[NextMerge] = word;
      MergedPlusOne[NextMerge] = merged + 1;
      NextMerge = static_cast<std::uint8_t>((NextMerge + 1) % kMerges);
    }
  };

  // The table starts in proportion to the text (a short script has a few
  // dozen distinct tokens, a project about one in two hundred bytes) and
  // grows as needed: a fixed large start costs more than the whole scan of
  // a short text, and growing many times costs a large one dearly.
  TokenInterner(const char* text, std::size_t textSize)
      : Arena(new char[textSize + 16]), TextBegin(text), TextEnd(text + textSize) {
    std::size_t slots = 64;
    while (slots < (std::size_t{1} << 17) && slots < textSize / 64) slots *= 2;
    Slots.assign(slots, Slot{});
    Mask = slots - 1;
    Entries.reserve(slots / 2);
  }

  // Intern for a text of one to eight bytes with eight bytes readable at its
  // start (inside the scanned text): the same id, with less work.
  //
  // A small table of recent short texts comes first: a word or number
  // recurs often, and one multiply and one load find it there, where the
  // full hash and the slot and entry loads take several times as long.
  template <typename TypeOf>
  [[gnu::always_inline]] std::uint32_t InternShort(const char* p, std::size_t n, std::uint32_t key, TypeOf typeOf) {
    std::uint64_t head;
    std::memcpy(&head, p, 8);
    head &= ~std::uint64_t{0} >> (64 - 8 * n);
    const std::uint32_t tag = key | static_cast<std::uint32_t>(n << 20);
    Recent& r = RecentShort[((head ^ tag) * 0x9e3779b97f4a7c15ull) >> (64 - kRecentBits)];
    if (r.Head == head && r.Tag == tag) return r.Id;
    const std::uint32_t id = InternShortSlow(p, n, key, head, typeOf);
    r = Recent{head, tag, id};
    return id;
  }

  template <typename TypeOf>
  std::uint32_t InternShortSlow(const char* p, std::size_t n, std::uint32_t key, std::uint64_t head, TypeOf typeOf) {
    const std::uint32_t h = HashShort(head, n, key);
    for (std::size_t i = h & Mask;; i = (i + 1) & Mask) {
      const Slot slot = Slots[i];
      if (slot.IdPlusOne == 0) break;
      if (slot.Hash == h) {
        const Entry& e = Entries[slot.IdPlusOne - 1];
        // Sizes equal: the entry has no bytes past the eighth either.
        if (e.Head == head && e.Key == key && e.Text.size() == n) return slot.IdPlusOne - 1;
      }
    }
    return Add(std::string_view(p, n), head, 0, key, typeOf(), h);
  }

  // The id of (text, key); a new entry gets `type` (for a word: computed by
  // typeOf when first seen).
  template <typename TypeOf>
  std::uint32_t Intern(std::string_view text, std::uint32_t key, TypeOf typeOf) {
    const std::uint64_t head = Word(text.data(), std::min<std::size_t>(text.size(), 8));
    const std::uint64_t head2 = text.size() > 8 ? Word(text.data() + 8, std::min<std::size_t>(text.size() - 8, 8)) : 0;
    const std::uint32_t h = Hash(text, head, head2, key);
    for (std::size_t i = h & Mask;; i = (i + 1) & Mask) {
      const Slot& slot = Slots[i];
      if (slot.IdPlusOne == 0) break;
      if (slot.Hash == h) {
        const std::uint32_t id = slot.IdPlusOne - 1;
        const Entry& e = Entries[id];
        if (e.Head == head && e.Key == key && e.Text.size() == text.size() && e.Head2 == head2 &&
            (text.size() <= 16 || SameTail(e.Text, text)))
          return id;
      }
    }
    return Add(text, head, head2, key, typeOf(), h);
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

  // Texts of one to eight bytes: the first word, key and size (never 0, so
  // an unused place matches nothing), and the id.
  struct Recent {
    std::uint64_t Head = 0;
    std::uint32_t Tag = 0;
    std::uint32_t Id = 0;
  };
  static constexpr unsigned kRecentBits = 9;
  Recent RecentShort[std::size_t{1} << kRecentBits];

  std::uint32_t Add(std::string_view text, std::uint64_t head, std::uint64_t head2, std::uint32_t key,
                    std::uint16_t type, std::uint32_t h) {
    const auto id = static_cast<std::uint32_t>(Entries.size());
    Entry& e = Entries.emplace_back();
    e.Text = text;
    e.Head = head;
    e.Head2 = head2;
    e.Key = key;
    e.Type = type;
    if (Entries.size() * 2 > Slots.size()) Grow();
    std::size_t i = h & Mask;
    while (Slots[i].IdPlusOne != 0) i = (i + 1) & Mask;
    Slots[i] = Slot{h, id + 1};
    return id;
  }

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

  // Texts of equal size past their first sixteen bytes.
  static bool SameTail(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() - 16;
    if (n > 16) return std::memcmp(a.data() + 16, b.data() + 16, n) == 0;
    for (std::size_t i = 16; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // The hash of a text of up to eight bytes; longer texts mix in the rest
  // before the last two steps.
  static std::uint64_t HashStart(std::uint64_t head, std::size_t size, std::uint32_t key) {
    std::uint64_t h = (head ^ 0x9e3779b97f4a7c15ull) * 0xff51afd7ed558ccdull;
    return h ^ (static_cast<std::uint64_t>(key) << 40) ^ size ^ (h >> 29);
  }
  static std::uint32_t HashEnd(std::uint64_t h) {
    // Every byte reaches the low bits, which pick the slot.
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
  }
  static std::uint32_t HashShort(std::uint64_t head, std::size_t size, std::uint32_t key) {
    return HashEnd(HashStart(head, size, key));
  }

  std::uint32_t Hash(std::string_view text, std::uint64_t head, std::uint64_t head2, std::uint32_t key) const {
    std::uint64_t h = HashStart(head, text.size(), key);
    if (text.size() > 8) {
      h = (h ^ head2) * 0xff51afd7ed558ccdull;
      h ^= h >> 29;
    }
    if (text.size() > 16) {
      const char* p = text.data() + 16;
      std::size_t n = text.size() - 16;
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
    return HashEnd(h);
  }

  void Grow() {
    std::vector<Slot> old(Slots.size() * 2);
    old.swap(Slots);
    Mask = Slots.size() - 1;
    for (const Slot& s : old) {
      if (s.IdPlusOne == 0) continue;
      std::size_t i = s.Hash & Mask;
      while (Slots[i].IdPlusOne != 0) i = (i + 1) & Mask;
      Slots[i] = s;
    }
  }

  std::vector<Slot> Slots;
  std::size_t Mask = 0;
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

// The table's sort key: the first eight bytes, big-endian, zero-padded.
struct SortKey {
  std::uint64_t Head;
  std::uint32_t Id;
};

// Sorts by Head, a byte at a time from the lowest (stable, no comparisons
// to guess wrong); bytes all keys share are skipped.
void SortByHead(std::vector<SortKey>& keys) {
  std::vector<SortKey> other(keys.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    std::size_t count[256] = {};
    for (const SortKey& k : keys) ++count[(k.Head >> shift) & 0xff];
    if (keys.empty() || count[(keys[0].Head >> shift) & 0xff] == keys.size()) continue;
    std::size_t at = 0;
    for (std::size_t& c : count) {
      const std::size_t n = c;
      c = at;
      at += n;
    }
    for (const SortKey& k : keys) other[count[(k.Head >> shift) & 0xff]++] = k;
    keys.swap(other);
  }
}

// The whole ids of one pass (a pass with more than 65,536 distinct tokens
// is refused afterwards, but its merges, and so its count, still need the
// types of the last tokens). Every token takes at least one byte of the
// text, so room for one id per byte (and one more) never runs out.
struct IdBuffer {
  explicit IdBuffer(std::size_t textSize) : Data(new std::uint32_t[textSize + 1]), Capacity(textSize + 1) {}
  std::unique_ptr<std::uint32_t[]> Data;
  std::size_t Size = 0;
  std::size_t Capacity;
};

// Scans `text` into interned ids. With `merge`, INTEGER ":" ":" IDENTIFIER
// becomes one identifier as the identifier is read (the result of
// MergeQualifiedNames, without a second pass).
void ScanText(const std::string& text, TokenInterner& interner, IdBuffer& ids, bool merge) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  std::uint32_t* const idData = ids.Data.get();
  const std::size_t capacity = ids.Capacity;
  std::size_t count = 0;
  // Only a text holding a NUL byte changes at the cut.
  auto intern = [&](std::string_view t, std::uint16_t type) { return interner.Intern(CutAtNul(t), type); };

  // Single bytes whose token is always that one byte (no registered text
  // continues it): their ids once looked up.
  std::uint32_t singleByte[256] = {};
  bool singleByteKnown[256] = {};
  // The same for bytes that start nothing else (not a slash or CR), as id
  // plus one: the commonest tokens take one load and one test.
  std::uint32_t otherBytePlusOne[256] = {};
  std::uint32_t newlineId = 0;
  bool newlineKnown = false;

  // Where the last digits read stand and began, for a merged name as
  // written (none after a merge, which moves the places).
  constexpr std::size_t kNowhere = ~std::size_t{0};
  const char* digitsStart = nullptr;
  std::size_t digitsAt = kNowhere;
  auto push = [&](std::uint32_t id) { idData[count++] = id; };
  // k = 1 is the last token.
  auto idBack = [&](std::size_t k) { return idData[count - k]; };
  auto typeBack = [&](std::size_t k) { return interner.Entries[idBack(k)].Type; };

  const char* p = begin;
  while (p < end && count < capacity) {
    const char c = *p;
    const std::uint8_t cls = kBytes.Class[static_cast<unsigned char>(c)];
    // The classes in the order of how often they start a token.
    if (const std::uint32_t known = otherBytePlusOne[static_cast<unsigned char>(c)]) {
      push(known - 1);
      ++p;
      continue;
    }
    if (cls == kByteReturn && newlineKnown && p + 1 < end && p[1] == '\n') {
      push(newlineId);
      p += 2;
      p = BlanksEnd(p, end);  // the next line's indent
      continue;
    }
    if (cls == kByteBlank) {
      p = BlanksEnd(p + 1, end);
      continue;
    }
    if (cls == kByteWord) {
      const char* q = WordEnd(p + 1, end);
      const std::string_view word(p, static_cast<std::size_t>(q - p));
      auto typeOfWord = [word] {
        auto it = KeywordMap.find(word);
        return it != KeywordMap.end() ? it->second.Number : std::uint16_t{kTokIdentifier};
      };
      const std::uint32_t id = word.size() <= 8 && end - p >= 8
                                   ? interner.InternShort(p, word.size(), TokenInterner::kWordKey, typeOfWord)
                                   : interner.Intern(word, TokenInterner::kWordKey, typeOfWord);
      // One branch for the four types: most words are no merge, and the
      // tests one by one would each guess wrong now and then.
      if (merge && count >= 3 &&
          ((interner.Entries[id].Type == kTokIdentifier) & (typeBack(3) == kTokInteger) &
           (typeBack(2) == kTokColon) & (typeBack(1) == kTokColon))) {
        const std::uint32_t number = idBack(3);
        // With both colons the plain ":", the number's entry may know the name.
        const bool plainColons = singleByteKnown[':'] && idBack(2) == singleByte[':'] && idBack(1) == singleByte[':'];
        if (plainColons) {
          if (const std::uint32_t known = interner.Entries[number].FindMerge(id)) {
            count -= 3;
            digitsAt = kNowhere;
            push(known - 1);
            p = q;
            continue;
          }
        }
        const std::string_view digits = interner.Entries[number].Text;
        // Digits read last stand three tokens back; any other INTEGER's
        // text is joined in the arena below.
        const char* start = digitsAt + 3 == count ? digitsStart : nullptr;
        std::string_view joined;
        if (start && static_cast<std::size_t>(q - start) == digits.size() + 2 + word.size()) {
          joined = std::string_view(start, static_cast<std::size_t>(q - start));  // "12::Name" as written
        } else {
          char* buf = interner.ArenaTop();
          std::memcpy(buf, digits.data(), digits.size());
          std::size_t n = digits.size();
          for (int k = 2; k >= 1; --k) {
            const std::string_view colon = interner.Entries[idBack(static_cast<std::size_t>(k))].Text;
            std::memcpy(buf + n, colon.data(), colon.size());
            n += colon.size();
          }
          std::memcpy(buf + n, word.data(), word.size());
          joined = interner.Commit(n + word.size());
        }
        // The three tokens give way to the merged identifier. A merge needs
        // an INTEGER and two colons after the last merged identifier, which
        // are all pushed anew.
        count -= 3;
        digitsAt = kNowhere;
        const std::uint32_t merged = interner.Intern(joined, kTokIdentifier);
        if (plainColons) interner.Entries[number].AddMerge(id, merged);
        push(merged);
      } else {
        push(id);
      }
      p = q;
      continue;
    }
    if (cls == kByteDigit) {
      bool point;
      const char* q = NumberEnd(p, end, point);
      if (!point) {
        digitsStart = p;
        digitsAt = count;
      }
      const auto type = static_cast<std::uint16_t>(point ? kTokNumber : kTokInteger);
      const auto n = static_cast<std::size_t>(q - p);
      push(n <= 8 && end - p >= 8 ? interner.InternShort(p, n, type, [type] { return type; })
                                  : interner.Intern(std::string_view(p, n), type));
      p = q;
      continue;
    }
    // Constants, comments, line breaks; a slash or CR starting none of them
    // is an operator or other byte below.
    if (cls != kByteOther) {
      if (c == '"') {
        ++p;
        // Most constants hold no escape: their text is the bytes between the
        // quotes. The search stops at a NUL byte too, which only the
        // byte-wise way below cuts at.
        const char* q = FindAny(p, end, '"', '\\', '\n', '\r');
        const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(q - p)));
        if (!nul && q < end && *q == '"') {
          push(interner.Intern(std::string_view(p, static_cast<std::size_t>(q - p)), kTokString));
          p = q + 1;
          continue;
        }
        // The bytes before the first escape (or break) as they stand.
        char* buf = interner.ArenaTop();
        std::size_t n = 0;
        if (!nul) {
          n = static_cast<std::size_t>(q - p);
          std::memcpy(buf, p, n);
          p = q;
        }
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
          push(intern(built, kTokOther));
          ++p;  // after the CR or LF at which the constant broke
          continue;
        }
        push(intern(built, kTokString));
        if (p < end) ++p;  // the closing quote
        continue;
      }
      if (c == '/' && p + 1 < end && p[1] == '/') {
        const char* q = FindAny(p, end, '\r', '\n', '\r', '\n');
        push(intern(std::string_view(p, static_cast<std::size_t>(q - p)), kTokComment));
        p = q;
        continue;
      }
      if (c == '/' && p + 1 < end && p[1] == '*') {
        // The search starts at the opening slash, so "/*/" is a whole comment.
        const char* q = p;
        while (q + 1 < end && !(q[0] == '*' && q[1] == '/')) ++q;
        if (q + 1 < end) {
          // Closed: the text is the comment as it stands, "*/" included.
          push(intern(std::string_view(p, static_cast<std::size_t>(q + 2 - p)), kTokComment));
          p = q + 2;
          continue;
        }
        char* buf = interner.ArenaTop();
        const std::size_t n = static_cast<std::size_t>(end - p);
        std::memcpy(buf, p, n);
        buf[n] = '*';
        buf[n + 1] = '/';
        push(intern(interner.Commit(n + 2), kTokComment));
        p = end;
        continue;
      }
      if (c == '\n' || (c == '\r' && p + 1 < end && p[1] == '\n')) {
        if (!newlineKnown) {
          newlineId = intern("\n", kTokNewline);
          newlineKnown = true;
        }
        push(newlineId);
        p += c == '\n' ? 1 : 2;
        // The next line's indent.
        while (p < end && kBytes.Class[static_cast<unsigned char>(*p)] == kByteBlank) ++p;
        continue;
      }
    }
    // Operators and any other byte.
    const auto byte = static_cast<unsigned char>(c);
    if (singleByteKnown[byte]) {
      push(singleByte[byte]);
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
      if (cls == kByteOther) otherBytePlusOne[byte] = id + 1;
    }
    push(id);
    p = reached;
  }
  ids.Size = count;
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
  IdBuffer ids(text.size());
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
  // and settle most comparisons without touching the texts. Each entry has
  // them already, as a little-endian word.
  std::vector<SortKey> order(distinct);
  for (std::uint32_t i = 0; i < distinct; ++i) order[i] = SortKey{__builtin_bswap64(interner.Entries[i].Head), i};
  SortByHead(order);
  // Texts with the same first eight bytes, by the whole text and then type.
  for (std::size_t i = 0; i < distinct;) {
    std::size_t j = i + 1;
    while (j < distinct && order[j].Head == order[i].Head) ++j;
    if (j - i > 1)
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j),
                [&](const SortKey& a, const SortKey& b) {
                  const auto& ea = interner.Entries[a.Id];
                  const auto& eb = interner.Entries[b.Id];
                  int c = ea.Text.compare(eb.Text);  // unsigned byte order
                  return c != 0 ? c < 0 : ea.Type < eb.Type;
                });
    i = j;
  }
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
  out.resize(before + ids.Size);
  CToken* to = out.data() + before;
  const std::uint32_t* from = ids.Data.get();
  for (std::size_t i = 0; i < ids.Size; ++i) to[i] = CToken{remap[from[i]]};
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
