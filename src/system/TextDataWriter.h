// Writer of the comma-separated text data files that TextTokenizer reads
// (used by the content builder and tests). Lines end with CR LF; a field is
// quoted when it holds a comma, blank or tab, or would start a comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TextDataWriter {
 public:
  TextDataWriter& Comment(std::string_view text);  // a line ";" + text
  TextDataWriter& Field(std::string_view text);
  TextDataWriter& Field(const char* text) { return Field(std::string_view(text ? text : "")); }
  TextDataWriter& Field(int value);
  TextDataWriter& Field(float value);             // fixed point, no exponent (the reader has none)
  TextDataWriter& HexField(std::uint32_t value);  // "0x" and upper-case digits
  TextDataWriter& EndLine();

  const std::string& Text() const { return Text_; }
  // False once something was asked that the reader could not read back: a
  // double quote, CR or LF in a field, or a field over 127 or a line over
  // 255 characters.
  bool Ok() const { return Ok_; }
  // Writes the text; false on an I/O failure or when !Ok().
  bool Save(const char* path) const;

 private:
  void Append(const std::string& piece);
  std::string Text_;
  std::string Line_;
  bool LineHasFields_ = false;
  bool Ok_ = true;
};
