// Reader of the game's comma-separated text data files (material files,
// damage tables, logo lists, scan lists, traffic settings, scenario lists):
// the whole file is read into memory and parsed in place, line by line and
// field by field.
//
// Lines end at CR (an LF right after it belongs to the ending) and at a lone
// LF, so files saved with Windows or Unix line ends read alike. Empty lines
// and lines starting with ";" are skipped; a last line without an ending is
// not returned. Fields are separated by commas; outside double quotes blanks
// and tabs before a field are skipped and after it end it, and quotes are
// dropped. Lines are cut at 255 characters, fields at 127.
#pragma once

#include <cstddef>
#include <cstdint>

struct TextTokenizer {
  static constexpr int kLineSize = 256;
  static constexpr int kFieldSize = 128;

  char* Text = nullptr;           // the whole file, zero-terminated, owned
  std::size_t TextLength = 0;     // bytes of Text before its terminator
  const char* ReadPosition;       // start of the next line in Text
  char EmptyText[4] = {0, 0, 0, 0};  // what the positions point at without a text
  const char* FieldPosition;      // next field in LineBuffer
  char LineBuffer[kLineSize] = {};
  char FieldBuffer[kFieldSize] = {};

  TextTokenizer();
  ~TextTokenizer();
  TextTokenizer(const TextTokenizer&) = delete;
  TextTokenizer& operator=(const TextTokenizer&) = delete;
};

// Frees any previous text and reads the whole file through FileReader; false
// when it is missing, empty, cannot be allocated or arrives short.
bool LoadTextFile(TextTokenizer& tokenizer, const char* fileName);
// The same from memory (a copy is taken); false for an empty text.
bool LoadTextFromMemory(TextTokenizer& tokenizer, const char* data, std::size_t length);
// The next non-empty line that does not begin with ";" into LineBuffer.
bool NextTextLine(TextTokenizer& tokenizer);
// The next field of the current line into FieldBuffer; true when not empty.
bool NextTextField(TextTokenizer& tokenizer);
// The current field as a number; see the implementation for the exact rules.
std::int32_t ParseIntField(const TextTokenizer& tokenizer);
std::int32_t ParseIntOrHexField(const TextTokenizer& tokenizer);
std::int32_t ParseHexField(const TextTokenizer& tokenizer);
float ParseFloatField(const TextTokenizer& tokenizer);
// Frees the text; positions, line and field become empty.
void FreeTextFile(TextTokenizer& tokenizer);
// Back to the first line of the text / the first field of the line.
void RewindText(TextTokenizer& tokenizer);
void RewindFields(TextTokenizer& tokenizer);
// Removes every double quote from a zero-terminated text in place.
void RemoveQuotes(char* text);

// Pointer forms for callers that keep their tokenizer on the heap; a null
// tokenizer gives false, 0 or nothing.
bool LoadTextFile(TextTokenizer* tokenizer, const char* fileName);
bool NextTextLine(TextTokenizer* tokenizer);
bool NextTextField(TextTokenizer* tokenizer);
std::int32_t ParseIntField(const TextTokenizer* tokenizer);
std::int32_t ParseIntOrHexField(const TextTokenizer* tokenizer);
std::int32_t ParseHexField(const TextTokenizer* tokenizer);
float ParseFloatField(const TextTokenizer* tokenizer);
void FreeTextFile(TextTokenizer* tokenizer);
