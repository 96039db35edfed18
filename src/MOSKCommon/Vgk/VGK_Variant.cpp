/*
 * Implements a tagged value cell (int, float or text), its conversions, comparisons, arithmetic
 * and byte form, and on top of it a column of such cells with row access, summing and a text dump.
 * One shared cell and one shared column stand for "nothing there". They are recognised by address,
 * so a lookup with a bad row can hand out a real reference, and the ordinary setters and
 * arithmetic leave that cell unchanged. A cell either owns its text or, with ArenaText set, points
 * into its column's TextArena. Copying or moving a single cell therefore duplicates arena text,
 * and the cells and their arena must travel and die together.
 */
#include "MOSKCommon/Vgk/VGK_Variant.h"

#include "MOSKCommon/Vgk/VGK_Object.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "system/Log.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace VGK {

namespace {

// The caller owns the result and must release it with delete[]. A null input becomes an allocated
// "", so a null result means only that the allocation failed.
char* DupText(const char* text) {
  if (!text) text = "";
  std::size_t n = std::strlen(text);
  char* copy = new (std::nothrow) char[n + 1];
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;  // null on allocation failure: reads as ""
}

// Leaves the cell as int 0 with ArenaText cleared, so a second call does nothing. Arena text is
// just let go, because its memory belongs to the column and not to the cell.
void FreeText(CNDVariant& v) {
  if (IsTextType(v.Type) && !v.ArenaText) delete[] v.Payload.Text;
  v.ArenaText = 0;
  v.Type = kVariantInt;
  v.Payload.Int = 0;
}

// Source and target must be different objects. FreeText turns the target into int 0 before the
// source's type is read, so a cell copied onto itself would lose its value. AssignVariant and the
// move assignment rule this out beforehand.
void CopyInto(const CNDVariant& source, CNDVariant& target) {
  // Duplicate before freeing: the source text may be the target's own.
  if (IsTextType(source.Type)) {
    char* copy = DupText(source.Payload.Text);
    FreeText(target);
    target.Type = source.Type;
    target.Payload.Text = copy;
  } else {
    FreeText(target);
    target.Type = source.Type;
    target.Payload.Raw = source.Payload.Raw;
  }
}

// Float to int as the game's conversion truncates, kept inside the int range.
int TruncateToInt(float f) {
  // Converting NaN or an out-of-range float to int is undefined in C++, so those cases are settled
  // before the cast. The limit is written as 2147483648 because a float cannot hold INT_MAX
  // exactly. 2.9 gives 2, -2.9 gives -2 and 3e9 gives INT_MAX.
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return INT_MAX;
  if (f <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(f);
}

// Integer arithmetic wraps around instead of overflowing.
int WrapAdd(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }
// Signed overflow is undefined, while unsigned arithmetic is modulo 2^32. WrapSub(INT_MIN, 1)
// gives INT_MAX.
int WrapSub(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b)); }
int WrapMul(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b)); }

// Folds A to Z only. Bytes outside ASCII keep their value, so accented letters still differ by
// case in the comparisons.
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// A text cell can hold a null pointer, after a failed allocation or when ReadVariant met length 0.
// Such a cell must read as "".
const char* TextOrEmpty(const char* t) { return t ? t : ""; }

}  // namespace

// ---------------------------------------------------------------- CNDVariant

CNDVariant::CNDVariant(const CNDVariant& other) : Type(other.Type), ArenaText(0) {
  // The copy gets text of its own and ArenaText 0, even when the source text lies in an arena.
  // Copying a column relies on this.
  if (IsTextType(other.Type)) {
    Payload.Text = DupText(other.Payload.Text);
  } else {
    Payload.Raw = other.Payload.Raw;
  }
}

// Being noexcept matters: std::vector then moves cells when it grows instead of copying them.
CNDVariant::CNDVariant(CNDVariant&& other) noexcept : Type(other.Type), ArenaText(0) {
  Payload.Raw = 0;
  if (IsTextType(other.Type)) {
    // A text of a column's arena must not leave the column: the moved cell
    // owns a copy.
    Payload.Text = other.ArenaText ? DupText(other.Payload.Text) : other.Payload.Text;
  } else {
    Payload.Raw = other.Payload.Raw;
  }
  // The source must stop being a text here, or its destructor would delete the text that this cell
  // has just taken over.
  other.Type = kVariantInt;
  other.Payload.Int = 0;
  other.ArenaText = 0;
}

CNDVariant& CNDVariant::operator=(const CNDVariant& other) {
  AssignVariant(other, *this);
  return *this;
}

// Takes over the text pointer where the source owns it and copies in the other cases. An
// assignment to the shared empty cell is dropped and leaves the source as it was.
CNDVariant& CNDVariant::operator=(CNDVariant&& other) noexcept {
  if (this == &other || IsEmptyVariant(this)) return *this;
  // The shared empty cell must keep its text for later users, so it is copied and not drained.
  if (IsEmptyVariant(&other)) {
    CopyInto(other, *this);
    return *this;
  }
  // Arena text cannot be handed over, since it would dangle once the column drops its arena. It is
  // duplicated, and the source becomes int 0 as after any other move.
  if (other.ArenaText) {
    CopyInto(other, *this);
    FreeText(other);
    return *this;
  }
  FreeText(*this);
  Type = other.Type;
  Payload.Raw = 0;
  if (IsTextType(other.Type)) {
    Payload.Text = other.Payload.Text;
  } else {
    Payload.Raw = other.Payload.Raw;
  }
  other.Type = kVariantInt;
  other.Payload.Int = 0;
  return *this;
}

// Frees only: a column's cells go by the thousand when a data set is
// dropped, and a dying cell need not be reset.
CNDVariant::~CNDVariant() {
  // One compare for "a text of its own": in a loaded column texts and
  // numbers alternate cell by cell, and a branch on the type alone would go
  // the wrong way at every other cell while a column is freed. Loaded texts
  // are the column's (ArenaText set), so the compare holds for none of them.
  if (static_cast<unsigned>(IsTextType(Type)) > ArenaText) delete[] Payload.Text;
}

// Built with SetVariantStringRaw because SetVariantString asks IsEmptyVariant, which would enter
// this function again while its static is still being initialised.
CNDVariant& EmptyVariant() {
  static CNDVariant empty = [] {
    CNDVariant v;
    SetVariantStringRaw(v, ">>LEER<<");
    return v;
  }();
  return empty;
}

// Compares addresses, not contents. A copy of the empty cell is an ordinary, writable text cell
// that happens to hold the same text.
bool IsEmptyVariant(const CNDVariant* value) { return value == &EmptyVariant(); }

// Numbers are formatted into one static buffer, so the next call with a number overwrites the
// result; copy it if it must last. For a text cell the result is the cell's own text and ends with
// the next change to that cell. A type without a case here gives null, which callers must handle.
const char* VariantToText(const CNDVariant& value) {
  static char buffer[64];
  switch (value.Type) {
    case kVariantText: return TextOrEmpty(value.Payload.Text);
    case kVariantInt: {
      std::string s = FormatInt(value.Payload.Int);
      std::memcpy(buffer, s.c_str(), s.size() + 1);
      return buffer;
    }
    case kVariantFloat: {
      std::string s = FormatFloatOneDecimal(value.Payload.Float);
      // "%1.1f" of a huge float is long; the buffer keeps its head.
      std::size_t n = std::min(s.size(), sizeof buffer - 1);
      std::memcpy(buffer, s.c_str(), n);
      buffer[n] = '\0';
      return buffer;
    }
    default: return nullptr;
  }
}

// Floats lose their fraction towards zero and are clamped to the int range by TruncateToInt; a
// type without a case here counts as 0.
int VariantToInt(const CNDVariant& value) {
  switch (value.Type) {
    case kVariantInt: return value.Payload.Int;
    case kVariantFloat: return TruncateToInt(value.Payload.Float);
    case kVariantText: return TextToInt(value.Payload.Text);
    default: return 0;
  }
}

// Ints beyond 2^24 may be rounded, as a float has 24 bits of precision: 16777217 becomes 16777216.
float VariantToFloat(const CNDVariant& value) {
  switch (value.Type) {
    case kVariantFloat: return value.Payload.Float;
    case kVariantInt: return static_cast<float>(value.Payload.Int);
    case kVariantText: return static_cast<float>(TextToDouble(value.Payload.Text));
    default: return 0.0f;
  }
}

// The target takes on the type int whatever it held before. Its old text has to be freed first,
// because the payload that points to it is overwritten.
void SetVariantInt(CNDVariant& target, int value) {
  if (IsEmptyVariant(&target)) return;
  FreeText(target);
  target.Type = kVariantInt;
  target.Payload.Int = value;
}

void SetVariantFloat(CNDVariant& target, float value) {
  if (IsEmptyVariant(&target)) return;
  FreeText(target);
  target.Type = kVariantFloat;
  target.Payload.Float = value;
}

// Has no check for the shared empty cell, so other code should go through SetVariantString. The
// copy is made before the old text is freed, which allows `text` to point into the target itself.
void SetVariantStringRaw(CNDVariant& target, const char* text) {
  char* copy = DupText(text);
  FreeText(target);
  target.Type = kVariantText;
  target.Payload.Text = copy;
}

void SetVariantString(CNDVariant& target, const char* text) {
  if (IsEmptyVariant(&target)) return;
  SetVariantStringRaw(target, text);
}

void AssignVariant(const CNDVariant& source, CNDVariant& target) {
  if (IsEmptyVariant(&target) || &source == &target) return;
  CopyInto(source, target);
}

// Sets the value to zero or "" but keeps the type, unlike ClearVariant, which turns the cell into
// int 0. SetRowCount and SumColumn use this to get a neutral value of a column's type.
void ResetVariant(CNDVariant& target) {
  if (IsEmptyVariant(&target)) return;
  switch (target.Type) {
    case kVariantInt: target.Payload.Int = 0; break;
    case kVariantFloat: target.Payload.Float = 0.0f; break;
    case kVariantText: SetVariantStringRaw(target, ""); break;
    default:
      if (IsTextType(target.Type)) {
        // SetVariantStringRaw sets kVariantText, so the other text type has to be put back
        // afterwards.
        std::uint8_t t = target.Type;
        SetVariantStringRaw(target, "");
        target.Type = t;
      } else {
        target.Payload.Raw = 0;
      }
      break;
  }
}

void ClearVariant(CNDVariant& value) {
  if (IsEmptyVariant(&value)) return;
  FreeText(value);
}

// The range is half-open: `last` itself is not touched. The cells stay valid objects holding int
// 0, so their destructors may still run later.
void DestroyVariantRange(CNDVariant* first, CNDVariant* last) {
  for (; first < last; ++first) ClearVariant(*first);
}

// A float is compared as a float and not truncated first, so 0.5 is not zero. A text is judged by
// its integer value.
bool IsZeroVariant(const CNDVariant& value) {
  if (IsEmptyVariant(&value)) return true;
  switch (value.Type) {
    case kVariantInt: return value.Payload.Int == 0;
    case kVariantFloat: return value.Payload.Float == 0.0f;
    case kVariantText: return TextToInt(value.Payload.Text) == 0;
    default: return true;
  }
}

// Compares unsigned bytes after folding, and null counts as "". A prefix sorts first: for "ab" and
// "ABC" the third step compares the terminator with 'c' and returns -1.
int CompareTextNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(TextOrEmpty(a));
  const unsigned char* q = reinterpret_cast<const unsigned char*>(TextOrEmpty(b));
  for (;; ++p, ++q) {
    unsigned char x = Lower(*p), y = Lower(*q);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// The left operand's type decides how both sides are compared, so swapping the operands can change
// the answer when the types differ.
bool VariantLess(const CNDVariant& l, const CNDVariant& r) {
  if (&l == &r) return false;
  // The shared empty cell sorts before every other cell. On the right side it gets no special
  // treatment and is compared through its text.
  if (IsEmptyVariant(&l)) return true;
  if (l.Type == r.Type) {
    switch (l.Type) {
      case kVariantInt: return l.Payload.Int < r.Payload.Int;
      case kVariantFloat: return l.Payload.Float < r.Payload.Float;
      case kVariantText: return CompareTextNoCase(l.Payload.Text, r.Payload.Text) < 0;
      default: return false;
    }
  }
  switch (l.Type) {
    case kVariantInt: return l.Payload.Int < VariantToInt(r);
    case kVariantFloat: return l.Payload.Float < VariantToFloat(r);
    // Only the right side goes through VariantToText, so its one static buffer is enough for the
    // comparison.
    case kVariantText: return CompareTextNoCase(l.Payload.Text, VariantToText(r)) < 0;
    default: return true;
  }
}

// As in VariantLess, the left type decides. Int 2 equals float 2.5, because 2.5 is truncated to 2,
// but float 2.5 does not equal int 2. A text on the left meets a float in its one-decimal form, so
// "2" differs from 2.0, which reads "2.0".
bool VariantEquals(const CNDVariant& l, const CNDVariant& r) {
  if (&l == &r) return true;
  if (l.Type == r.Type) {
    switch (l.Type) {
      case kVariantInt: return l.Payload.Int == r.Payload.Int;
      case kVariantFloat: return l.Payload.Float == r.Payload.Float;
      case kVariantText: return CompareTextNoCase(l.Payload.Text, r.Payload.Text) == 0;
      default: return false;
    }
  }
  switch (l.Type) {
    case kVariantInt: return VariantToInt(r) == l.Payload.Int;
    case kVariantFloat: return VariantToFloat(r) == l.Payload.Float;
    case kVariantText: return CompareTextNoCase(l.Payload.Text, VariantToText(r)) == 0;
    default: return true;
  }
}

bool VariantNotEqual(const CNDVariant& l, const CNDVariant& r) { return !VariantEquals(l, r); }
// Keeps the operand order instead of calling VariantLess(r, l), which would convert to the right
// side's type. Float 2.5 is greater than int 2 here, while the swapped call would compare 2 < 2.
bool VariantGreater(const CNDVariant& l, const CNDVariant& r) { return !VariantEquals(l, r) && !VariantLess(l, r); }
bool VariantLessOrEqual(const CNDVariant& l, const CNDVariant& r) { return VariantEquals(l, r) || VariantLess(l, r); }
bool VariantGreaterOrEqual(const CNDVariant& l, const CNDVariant& r) { return !VariantLess(l, r); }

// Texts stay as they are. An int at INT_MAX wraps to INT_MIN.
void IncrementVariant(CNDVariant& target) {
  if (IsEmptyVariant(&target)) return;
  if (target.Type == kVariantInt) SetVariantInt(target, WrapAdd(target.Payload.Int, 1));
  else if (target.Type == kVariantFloat) SetVariantFloat(target, target.Payload.Float + 1.0f);
}

void DecrementVariant(CNDVariant& target) {
  if (IsEmptyVariant(&target)) return;
  if (target.Type == kVariantInt) SetVariantInt(target, WrapSub(target.Payload.Int, 1));
  else if (target.Type == kVariantFloat) SetVariantFloat(target, target.Payload.Float - 1.0f);
}

// The target keeps its type and the source is converted to it: int 1 plus float 2.9 gives int 3. A
// text target gets the source's text appended, so "A" plus float 2.5 gives "A2.5".
void AddVariant(const CNDVariant& source, CNDVariant& target) {
  if (IsEmptyVariant(&target)) return;
  switch (target.Type) {
    case kVariantInt: SetVariantInt(target, WrapAdd(VariantToInt(target), VariantToInt(source))); break;
    case kVariantFloat: SetVariantFloat(target, VariantToFloat(target) + VariantToFloat(source)); break;
    case kVariantText: {
      // Both parts are gathered in a separate string before the target is changed, so adding a
      // text cell to itself works: "ab" becomes "abab".
      std::string joined = TextOrEmpty(target.Payload.Text);
      joined += TextOrEmpty(VariantToText(source));
      SetVariantString(target, joined.c_str());
      break;
    }
    default: break;
  }
}

void SubtractVariant(const CNDVariant& source, CNDVariant& target) {
  if (IsEmptyVariant(&target)) return;
  if (target.Type == kVariantInt) SetVariantInt(target, WrapSub(VariantToInt(target), VariantToInt(source)));
  else if (target.Type == kVariantFloat) SetVariantFloat(target, VariantToFloat(target) - VariantToFloat(source));
}

// The source is converted to the target's type before multiplying, so int 3 times float 1.5 gives
// 3, not 4. Text targets are left alone.
void MultiplyVariant(const CNDVariant& source, CNDVariant& target) {
  if (IsEmptyVariant(&target)) return;
  if (target.Type == kVariantInt) SetVariantInt(target, WrapMul(VariantToInt(source), VariantToInt(target)));
  else if (target.Type == kVariantFloat) SetVariantFloat(target, VariantToFloat(source) * VariantToFloat(target));
}

// A zero divisor turns the target into a text, and later arithmetic then treats it as one:
// AddVariant appends to it and the other operations skip it. For an int target the divisor is
// truncated first, so dividing int 7 by float 0.5 also ends in that text.
void DivideVariant(const CNDVariant& source, CNDVariant& target) {
  if (IsEmptyVariant(&target)) return;
  if (target.Type == kVariantInt) {
    int d = VariantToInt(source);
    if (d == 0) {
      SetVariantString(target, "<<DIV BY ZERO>>");
      return;
    }
    int n = VariantToInt(target);
    // The smallest int divided by -1 does not fit: it stays the smallest int.
    SetVariantInt(target, (n == INT_MIN && d == -1) ? INT_MIN : n / d);
  } else if (target.Type == kVariantFloat) {
    float d = VariantToFloat(source);
    if (d == 0.0f) {
      SetVariantString(target, "<<DIV BY ZERO>>");
      return;
    }
    SetVariantFloat(target, VariantToFloat(target) / d);
  }
}

// ------------------------------------------------------------ stream form

namespace {
// Puts the number together from little-endian bytes, independent of the machine's byte order. The
// top byte is made unsigned before the shift so that it cannot run into the sign bit. On a short
// read `v` is left unchanged.
bool GetU32(std::istream& is, std::uint32_t& v) {
  unsigned char b[4];
  if (!is.read(reinterpret_cast<char*>(b), 4)) return false;
  v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return true;
}
}  // namespace

// Writes the type byte, then four little-endian bytes holding the raw payload or, for a text, its
// length. A non-empty text follows with its terminator, which the length does not count: "Hi"
// takes 1 + 4 + 3 = 8 bytes. The shared empty cell appends nothing and returns false.
bool AppendVariantBytes(const CNDVariant& value, std::string& out) {
  if (IsEmptyVariant(&value)) return false;
  out.push_back(static_cast<char>(value.Type));
  std::uint32_t word = value.Payload.Raw;
  const char* t = nullptr;
  if (IsTextType(value.Type)) {
    t = value.Payload.Text;
    word = t ? static_cast<std::uint32_t>(std::strlen(t)) : 0;
  }
  const char b[4] = {static_cast<char>(word & 0xff), static_cast<char>((word >> 8) & 0xff),
                     static_cast<char>((word >> 16) & 0xff), static_cast<char>((word >> 24) & 0xff)};
  out.append(b, 4);
  // An empty or null text has no bytes after its length, not even a terminator. ReadVariant
  // depends on this when it stops at length 0, so both sides must change together.
  if (t && word) out.append(t, word + 1);
  return true;
}

bool WriteVariant(const CNDVariant& value, std::ostream& os) {
  if (IsEmptyVariant(&value) || !os) return false;
  std::string bytes;
  AppendVariantBytes(value, bytes);
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(os);
}

// Reads what AppendVariantBytes wrote. The old value is dropped before anything is read, so a
// failure does not bring it back: the target is then int 0 or, once a text's length has been read,
// an empty text.
bool ReadVariant(std::istream& is, CNDVariant& target) {
  if (IsEmptyVariant(&target) || !is) return false;
  FreeText(target);
  int type = is.get();
  if (type == std::char_traits<char>::eof()) return false;
  if (IsTextType(static_cast<std::uint8_t>(type))) {
    std::uint32_t n = 0;
    if (!GetU32(is, n)) return false;
    target.Type = static_cast<std::uint8_t>(type);
    // Null until the whole text has arrived, so each early return below leaves a cell that can be
    // read and destroyed.
    target.Payload.Text = nullptr;
    if (n == 0) return true;
    // The length comes from the file: read in pieces so that a false length
    // fails at the end of the data instead of allocating it up front.
    std::string text;
    // Counts in 64 bits because the terminator is added: a length of 0xFFFFFFFF would wrap to 0 in
    // 32 bits.
    std::uint64_t want = static_cast<std::uint64_t>(n) + 1;
    char chunk[65536];
    while (want > 0) {
      std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(want, sizeof chunk));
      if (!is.read(chunk, static_cast<std::streamsize>(piece))) return false;
      try {
        text.append(chunk, piece);
      } catch (const std::bad_alloc&) {
        return false;
      }
      want -= piece;
    }
    text.back() = '\0';  // the stored terminator, whatever the byte says
    char* copy = new (std::nothrow) char[text.size()];
    if (!copy) return false;
    std::memcpy(copy, text.data(), text.size());
    target.Payload.Text = copy;
    return true;
  }
  std::uint32_t raw = 0;
  if (!GetU32(is, raw)) return false;
  target.Type = static_cast<std::uint8_t>(type);
  target.Payload.Raw = raw;
  return true;
}

// ----------------------------------------------------------- cell address

bool ParseCellAddressTokens(TokenPos& current, TokenPos end, CellAddress& address) {
  // Parses Table:Column:Row with an optional sign before each number. It walks a local position,
  // and `current` moves past the address only on success, so a caller can try something else from
  // the same token. After a failure the address may already hold the parts read so far.
  address = CellAddress{};
  TokenPos p = current;
  std::int32_t* parts[3] = {&address.Table, &address.Column, &address.Row};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p >= end || GetTokenType(*p) != kTokColon) return false;
      ++p;
    }
    if (p >= end) return false;
    int sign = 1;
    std::uint16_t t = GetTokenType(*p);
    // The sign is a token of its own, so "-5" arrives as a minus followed by the integer 5. At
    // least one more token has to follow it.
    if (t == kTokPlus || t == kTokMinus) {
      sign = t == kTokMinus ? -1 : 1;
      ++p;
      if (p >= end) return false;
    }
    if (GetTokenType(*p) != kTokInteger) return false;
    *parts[i] = WrapMul(sign, GetTokenInt(*p));
    ++p;
  }
  current = p;
  return true;
}

void WriteCellAddress(const CellAddress& address, DebugLogFile& log) {
  DebugLogInt(log, address.Table);
  LogFileWriteText(log, ":");
  DebugLogInt(log, address.Column);
  LogFileWriteText(log, ":");
  DebugLogInt(log, address.Row);
}

namespace {
// Splits "a:b:c" into three non-empty runs of the allowed characters.
bool SplitAddressText(const char* text, const char* allowed, std::string parts[3]) {
  if (!text) return false;
  int part = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == ':') {
      // The empty check runs before the index is raised, and a third colon is refused at once, so
      // `part` never indexes beyond 2. "1::3" fails on the empty middle part and "1:2:3:4" on its
      // third colon.
      if (parts[part].empty() || ++part > 2) return false;
      continue;
    }
    if (!std::strchr(allowed, *p)) return false;
    parts[part] += *p;
  }
  // Catches a text with too few colons, such as "1:2", and one that ends in a colon, such as
  // "1:2:".
  return part == 2 && !parts[2].empty();
}
}  // namespace

bool IsCellAddressText(const char* text) {
  std::string parts[3];
  return SplitAddressText(text, "0123456789-", parts);
}

// Accepts digits and colons only. A text with a minus sign gives the default CellAddress, just as
// a malformed one does, so the result alone does not tell the caller that parsing failed.
CellAddress ParseCellAddressText(const char* text) {
  std::string parts[3];
  if (!SplitAddressText(text, "0123456789", parts)) return CellAddress{};
  return CellAddress{TextToInt(parts[0].c_str()), TextToInt(parts[1].c_str()), TextToInt(parts[2].c_str())};
}

bool CellAddressDiffers(const CellAddress& a, const CellAddress& b) {
  return a.Table != b.Table || a.Column != b.Column || a.Row != b.Row;
}
bool CellAddressEquals(const CellAddress& a, const CellAddress& b) { return !CellAddressDiffers(a, b); }

std::string CellAddressToText(const CellAddress& address) {
  return FormatInt(address.Table) + ":" + FormatInt(address.Column) + ":" + FormatInt(address.Row);
}

// Cuts the text to fit and still terminates it: with size 4, "1:2:3" becomes "1:2". Size 0 has to
// be refused first, as size - 1 would wrap around.
void CellAddressToText(const CellAddress& address, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  std::string s = CellAddressToText(address);
  std::size_t n = std::min(s.size(), size - 1);
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
}

// ------------------------------------------------------------------ column

CNDColumn::CNDColumn(const CNDColumn& other)
    : Cells(other.Cells),
      Id(other.Id),
      Label(other.Label),
      Source_MDB(other.Source_MDB),
      Source_Table(other.Source_Table),
      Source_IndexColumn(other.Source_IndexColumn),
      Source_Column(other.Source_Column),
      UserDefined(other.UserDefined) {}

// Moving the vector hands over its storage without moving single cells, so cells with ArenaText
// set still point into the arena, which has to come along with them.
CNDColumn::CNDColumn(CNDColumn&& other) noexcept
    : Cells(std::move(other.Cells)),
      TextArena(std::move(other.TextArena)),
      Id(other.Id),
      Label(std::move(other.Label)),
      Source_MDB(std::move(other.Source_MDB)),
      Source_Table(std::move(other.Source_Table)),
      Source_IndexColumn(std::move(other.Source_IndexColumn)),
      Source_Column(std::move(other.Source_Column)),
      UserDefined(other.UserDefined) {}

// Cells and TextArena must be swapped as a pair, or cells would point into an arena that the other
// column may free. Does nothing if either side is the shared empty column.
void CNDColumn::Swap(CNDColumn& other) noexcept {
  if (this == &other || IsEmptyColumn(this) || IsEmptyColumn(&other)) return;
  Cells.swap(other.Cells);
  TextArena.swap(other.TextArena);
  std::swap(Id, other.Id);
  Label.swap(other.Label);
  Source_MDB.swap(other.Source_MDB);
  Source_Table.swap(other.Source_Table);
  Source_IndexColumn.swap(other.Source_IndexColumn);
  Source_Column.swap(other.Source_Column);
  std::swap(UserDefined, other.UserDefined);
}

CNDColumn& CNDColumn::operator=(const CNDColumn& other) {
  if (this == &other || IsEmptyColumn(this)) return *this;
  decltype(TextArena) oldArena;  // outlives the old cells below
  // The copies own their texts, so this column needs no arena afterwards. Copying before the swap
  // also means that a failure here leaves the column unchanged.
  std::vector<CNDVariant> cells(other.Cells);
  Cells.swap(cells);
  oldArena.swap(TextArena);
  UserDefined = other.UserDefined;
  Id = other.Id;
  Label = other.Label;
  Source_MDB = other.Source_MDB;
  Source_Table = other.Source_Table;
  Source_IndexColumn = other.Source_IndexColumn;
  Source_Column = other.Source_Column;
  return *this;
}

CNDColumn::~CNDColumn() { FreeCells(); }

// Cells go first, so that none is left pointing into an arena already released.
void CNDColumn::FreeCells() {
  Cells.clear();
  TextArena.reset();
}

CNDColumn& EmptyColumn() {
  static CNDColumn empty;
  return empty;
}

bool IsEmptyColumn(const CNDColumn* column) { return column == &EmptyColumn(); }

// A row out of range gives the shared empty cell instead of an error: reading yields its text, and
// writing through the setters has no effect. A reference to a real cell lasts only until rows are
// added or removed.
CNDVariant& GetColumnCell(int row, CNDColumn& column) {
  if (IsEmptyColumn(&column) || row < 0 || row >= static_cast<int>(column.Cells.size())) return EmptyVariant();
  return column.Cells[static_cast<std::size_t>(row)];
}

CNDVariant& GetColumnCell(const CellAddress& address, CNDColumn& column) { return GetColumnCell(address.Row, column); }

int GetRowCount(const CNDColumn& column) {
  if (IsEmptyColumn(&column)) return 0;
  return static_cast<int>(column.Cells.size());
}

// Returns -1 for an ordinary column without cells but 0 for the shared empty column.
int GetLastRowIndex(const CNDColumn& column) {
  if (IsEmptyColumn(&column)) return 0;
  return static_cast<int>(column.Cells.size()) - 1;
}

// Grows or shrinks at the end, with a negative count taken as 0. New rows get the type of the last
// cell with a zero or empty value: growing a column that ends in float 3.5 adds floats of 0.0.
int SetRowCount(CNDColumn& column, int count) {
  if (IsEmptyColumn(&column)) return 0;
  if (count < 0) count = 0;
  if (count == static_cast<int>(column.Cells.size())) return count;
  CNDVariant fill;
  if (!column.Cells.empty()) {
    fill = column.Cells.back();
    ResetVariant(fill);
  }
  column.Cells.resize(static_cast<std::size_t>(count), fill);
  return static_cast<int>(column.Cells.size());
}

// A row outside the present cells, negative ones included, appends the value instead of failing.
void InsertColumnCell(const CNDVariant& value, int row, CNDColumn& column) {
  if (IsEmptyColumn(&column)) return;
  // Copied first because `value` may be a cell of this same column, which the insertion could
  // shift or reallocate.
  CNDVariant copy(value);
  if (row >= 0 && row < static_cast<int>(column.Cells.size())) {
    column.Cells.insert(column.Cells.begin() + row, std::move(copy));
  } else {
    column.Cells.push_back(std::move(copy));
  }
}

void EraseColumnRow(int row, CNDColumn& column) {
  if (IsEmptyColumn(&column) || row < 0 || row >= static_cast<int>(column.Cells.size())) return;
  column.Cells.erase(column.Cells.begin() + row);
}

void ResetColumnValues(CNDColumn& column) {
  if (IsEmptyColumn(&column)) return;
  for (auto& c : column.Cells) ResetVariant(c);
}

// Row 0 is left out, and the type of row 1 decides how the sum is formed. With rows "x", int 3 and
// float 4.9 the result is int 7, since 4.9 is added as 4. In a column whose row 1 is text, the
// texts are joined. With fewer than two cells the result is a default cell.
CNDVariant SumColumn(const CNDColumn& column) {
  CNDVariant sum;
  if (IsEmptyColumn(&column) || column.Cells.size() < 2) return sum;
  sum = column.Cells[1];
  ResetVariant(sum);
  for (std::size_t i = 1; i < column.Cells.size(); ++i) AddVariant(column.Cells[i], sum);
  return sum;
}

namespace {
// Takes a pointer to member so that the setters below share the same checks. Null leaves the field
// as it is, while "" empties it.
void SetField(CNDColumn& column, std::string CNDColumn::*field, const char* text) {
  if (IsEmptyColumn(&column) || !text) return;
  column.*field = text;
}
}  // namespace

void SetColumnLabel(CNDColumn& c, const char* t) { SetField(c, &CNDColumn::Label, t); }
void SetColumnSourceMDB(CNDColumn& c, const char* t) { SetField(c, &CNDColumn::Source_MDB, t); }
void SetColumnSourceTable(CNDColumn& c, const char* t) { SetField(c, &CNDColumn::Source_Table, t); }
void SetColumnSourceIndexColumn(CNDColumn& c, const char* t) { SetField(c, &CNDColumn::Source_IndexColumn, t); }
void SetColumnSourceColumn(CNDColumn& c, const char* t) { SetField(c, &CNDColumn::Source_Column, t); }

void WriteCellValueText(std::ostream& os, const CNDVariant& c) {
  if (c.Type == kVariantInt) {
    os << FormatInt(c.Payload.Int);
  } else if (c.Type == kVariantFloat) {
    float f = c.Payload.Float;
    os << FormatFloat(f);
    // Marks a whole-number float so that it can be told from an int in the output. The finite
    // check is needed because infinity equals its own truncation and would get the suffix too.
    if (std::isfinite(f) && f == std::trunc(f)) os << ".0";
  } else if (IsTextType(c.Type)) {
    os << "\"" << EscapeString(TextOrEmpty(c.Payload.Text)) << "\"";
  }
}

// Writes the column's fields one level below `depth`, then the cells in braces one level deeper,
// each with its row index.
void WriteColumnText(std::ostream& os, const CNDColumn& column, int depth) {
  const int n = depth + 1;
  WriteIndent(os, n);
  os << "Spalte:" << column.Label << "\n";
  WriteObjectText(CQ_Int("ID", column.Id), os, n);
  WriteObjectText(CQ_Int("Userdefined", column.UserDefined), os, n);
  WriteObjectText(CQ_String("Source_MDB", column.Source_MDB), os, n);
  WriteObjectText(CQ_String("Source_Table", column.Source_Table), os, n);
  WriteObjectText(CQ_String("Source_Column", column.Source_Column), os, n);
  WriteObjectText(CQ_String("Source_IndexColumn", column.Source_IndexColumn), os, n);
  WriteObjectText(CQ_Int("Groesse", static_cast<int>(column.Cells.size())), os, n);
  WriteIndent(os, n);
  os << "Data\n";
  WriteIndent(os, n);
  os << "{\n";
  for (std::size_t i = 0; i < column.Cells.size(); ++i) {
    WriteIndent(os, depth + 2);
    os << FormatInt(static_cast<int>(i)) << ", ";
    WriteCellValueText(os, column.Cells[i]);
    // The comma separates entries, so the last one goes without.
    if (i + 1 < column.Cells.size()) os << ",";
    os << "\n";
  }
  WriteIndent(os, n);
  os << "}\n";
}

}  // namespace VGK
