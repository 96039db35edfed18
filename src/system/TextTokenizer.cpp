/*
 * Loads a text into an owned buffer and hands it out as lines, fields and numbers. A load comes
 * first; then NextTextLine copies a line to LineBuffer, NextTextField copies a field from there to
 * FieldBuffer, and the Parse functions read FieldBuffer without moving on. ReadPosition and
 * FieldPosition hold the progress between calls, so each step overwrites the result of the one
 * before it.
 */
#include "system/TextTokenizer.h"

#include "system/FileReader.h"
#include "system/Log.h"

#include <cstring>
#include <new>
#include <string>

// Both positions point at the object's own empty text, so reading before a load simply finds
// nothing and needs no null checks.
TextTokenizer::TextTokenizer() : ReadPosition(EmptyText), FieldPosition(EmptyText) {}

TextTokenizer::~TextTokenizer() { delete[] Text; }

// Can be called repeatedly. Both loaders call it first, so a failed load leaves an empty
// tokenizer, not the previous text.
void FreeTextFile(TextTokenizer& t) {
  delete[] t.Text;
  t.Text = nullptr;
  t.TextLength = 0;
  t.ReadPosition = t.EmptyText;
  t.FieldPosition = t.EmptyText;
  t.LineBuffer[0] = 0;
  t.FieldBuffer[0] = 0;
}

bool LoadTextFile(TextTokenizer& t, const char* fileName) {
  FreeTextFile(t);
  FileReaderRecord* reader = FileReaderOpen(fileName);
  if (!reader) return false;
  // Copied because it is still needed after the reader is closed.
  const std::uint32_t size = reader->Size;
  if (size == 0) {
    FileReaderClose(reader);
    return false;
  }
  // Widened before the terminator's byte is added, so the sum does not wrap where size_t has more
  // than 32 bits.
  char* text = new (std::nothrow) char[static_cast<std::size_t>(size) + 1];
  if (!text) {
    FileReaderClose(reader);
    return false;
  }
  const std::uint32_t got = FileReaderRead(size, text, reader);
  FileReaderClose(reader);
  if (got < size) {
    delete[] text;
    DebugWrite(kStyleGeneral, "LoadTextFile: ", std::string(fileName), " zu kurz gelesen\n");
    return false;
  }
  text[size] = 0;
  // The buffer is attached only after a complete read; until then each failing path has to release
  // it itself.
  t.Text = text;
  t.TextLength = size;
  t.ReadPosition = text;
  return true;
}

// The source must not lie in this tokenizer's own text, which is freed before the copy is made.
bool LoadTextFromMemory(TextTokenizer& t, const char* data, std::size_t length) {
  FreeTextFile(t);
  if (!data || length == 0) return false;
  char* text = new (std::nothrow) char[length + 1];
  if (!text) return false;
  std::memcpy(text, data, length);
  text[length] = 0;
  t.Text = text;
  t.TextLength = length;
  t.ReadPosition = text;
  return true;
}

// A zero byte within the text counts as its end, so nothing behind it is read.
bool NextTextLine(TextTokenizer& t) {
  for (;;) {
    const char* p = t.ReadPosition;
    // The text is zero-terminated, so the scan stops at its end at the latest.
    const std::size_t span = std::strcspn(p, "\r\n");
    const int len = span < static_cast<std::size_t>(TextTokenizer::kLineSize - 1)
                        ? static_cast<int>(span)
                        : TextTokenizer::kLineSize - 1;
    std::memcpy(t.LineBuffer, p, static_cast<std::size_t>(len));
    // Moves by the full span, not the cut length, so the tail of an overlong line is dropped and
    // not taken for the next line.
    p += span;
    t.LineBuffer[len] = 0;
    if (!*p) {
      // A last line without an ending is not returned; stay at the end.
      t.ReadPosition = p;
      t.LineBuffer[0] = 0;
      t.FieldPosition = t.LineBuffer;
      return false;
    }
    if (*p == '\r' && p[1] == '\n') ++p;
    t.ReadPosition = p + 1;
    // Only the very first character is tested: a line starting with a blank and then ";" is data.
    // A line holding just "" has length 2 and is returned.
    if (len == 0 || t.LineBuffer[0] == ';') continue;
    t.FieldPosition = t.LineBuffer;
    return true;
  }
}

// False means an empty field as well as the end of the line. "a,,b" gives true, false, true, and
// the position moves past the comma each time.
bool NextTextField(TextTokenizer& t) {
  const char* p = t.FieldPosition;
  int len = 0;
  bool quoted = false;
  while (*p) {
    const char c = *p++;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted) {
      if (c == ' ' || c == '\t') {
        if (len == 0) continue;
        break;
      }
      if (c == ',') break;
    }
    // Excess characters are dropped but still scanned, so the next field starts at the right
    // place.
    if (len < TextTokenizer::kFieldSize - 1) t.FieldBuffer[len++] = c;
  }
  t.FieldBuffer[len] = 0;
  t.FieldPosition = p;
  return len > 0;
}

// The number parsers follow the game's own rules, which are lenient: they skip
// or mis-read stray characters instead of failing. Arithmetic wraps at 32 bits.
std::int32_t ParseIntField(const TextTokenizer& t) {
  const char* p = t.FieldBuffer;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  std::uint32_t v = 0;
  // Characters are not checked: "." counts as -2, so "1.5" goes 1, 8, 85. The comma test matters
  // for quoted fields, which may contain one.
  for (; *p && *p != ','; ++p) v = v * 10u + static_cast<std::uint32_t>(static_cast<std::int32_t>(*p - '0'));
  if (negative) v = 0u - v;
  return static_cast<std::int32_t>(v);
}

std::int32_t ParseIntOrHexField(const TextTokenizer& t) {
  const char* p = t.FieldBuffer;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  bool hex = false;
  std::uint32_t v = 0;
  for (; *p; ++p) {
    const char c = *p;
    // Switches the base but keeps the value so far: "0x1F" gives 31, and "10x2" gives 10 * 16 + 2
    // = 162. Letters a to f before the "x" are skipped.
    if (c == 'x') {
      hex = true;
    } else if (c >= '0' && c <= '9') {
      v = v * (hex ? 16u : 10u) + static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      v = v * 16u + static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      v = v * 16u + static_cast<std::uint32_t>(c - 'A' + 10);
    }
  }
  if (negative) v = 0u - v;
  return static_cast<std::int32_t>(v);
}

// Stops at the first character that is not a hex digit, so "FF" gives 255 while "0x10" and "-1"
// give 0.
std::int32_t ParseHexField(const TextTokenizer& t) {
  std::uint32_t v = 0;
  for (const char* p = t.FieldBuffer;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') v = v * 16u + static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16u + static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = v * 16u + static_cast<std::uint32_t>(c - 'A' + 10);
    else break;
  }
  return static_cast<std::int32_t>(v);
}

float ParseFloatField(const TextTokenizer& t) {
  const char* p = t.FieldBuffer;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  // One accumulator: digits before the first point build the integer part,
  // every point restarts the divisor, and each digit after a point adds
  // digit / divisor (so "1.5.5" reads as 2).
  double value = 0.0;
  bool fraction = false;
  double divisor = 1.0;
  // "-12.25" builds 12, adds 2 / 10 and 5 / 100, and is negated at the end. Other characters are
  // skipped, so "1e3" reads as 13.
  for (; *p; ++p) {
    const char c = *p;
    if (c == '.') {
      fraction = true;
      divisor = 1.0;
    } else if (c >= '0' && c <= '9') {
      if (fraction) {
        divisor *= 10.0;
        value += (c - '0') / divisor;
      } else {
        value = value * 10.0 + (c - '0');
      }
    }
  }
  return static_cast<float>(negative ? -value : value);
}

// Also drops the current line, so NextTextField finds nothing until NextTextLine is called again.
void RewindText(TextTokenizer& t) {
  t.ReadPosition = t.Text ? t.Text : t.EmptyText;
  t.LineBuffer[0] = 0;
  t.FieldPosition = t.LineBuffer;
}

void RewindFields(TextTokenizer& t) { t.FieldPosition = t.LineBuffer; }

void RemoveQuotes(char* text) {
  if (!text) return;
  // The write position never overtakes the read position, so no second buffer is needed.
  char* w = text;
  for (const char* r = text; *r; ++r)
    if (*r != '"') *w++ = *r;
  *w = 0;
}

// Passing *t selects the reference overload, so these forms do not call themselves.
bool LoadTextFile(TextTokenizer* t, const char* fileName) { return t && LoadTextFile(*t, fileName); }
bool NextTextLine(TextTokenizer* t) { return t && NextTextLine(*t); }
bool NextTextField(TextTokenizer* t) { return t && NextTextField(*t); }
std::int32_t ParseIntField(const TextTokenizer* t) { return t ? ParseIntField(*t) : 0; }
std::int32_t ParseIntOrHexField(const TextTokenizer* t) { return t ? ParseIntOrHexField(*t) : 0; }
std::int32_t ParseHexField(const TextTokenizer* t) { return t ? ParseHexField(*t) : 0; }
float ParseFloatField(const TextTokenizer* t) { return t ? ParseFloatField(*t) : 0.0f; }
void FreeTextFile(TextTokenizer* t) {
  if (t) FreeTextFile(*t);
}
