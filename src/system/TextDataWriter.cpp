/*
 * Builds a text data file in memory and writes it out in one go. Fields gather in Line_, and
 * EndLine moves them to Text_ with the line ending, so the last line must be ended before Save.
 * Input the reader could not return unchanged clears Ok_, which is not set again and makes Save
 * refuse.
 */
#include "system/TextDataWriter.h"

#include "platform/Path.h"
#include "system/TextTokenizer.h"

#include <cstdio>

TextDataWriter& TextDataWriter::Comment(std::string_view text) {
  if (!Line_.empty() || LineHasFields_) EndLine();
  // A line break would turn the rest of the comment into a data line.
  if (text.find_first_of("\r\n") != std::string_view::npos) Ok_ = false;
  Text_ += ";";
  Text_ += text;
  Text_ += "\r\n";
  return *this;
}

void TextDataWriter::Append(const std::string& piece) {
  // The flag, not the length of Line_, decides on the comma, because a first field may be empty.
  if (LineHasFields_) Line_ += ",";
  Line_ += piece;
  LineHasFields_ = true;
}

TextDataWriter& TextDataWriter::Field(std::string_view text) {
  if (text.find_first_of("\"\r\n") != std::string_view::npos) Ok_ = false;
  if (text.size() > static_cast<std::size_t>(TextTokenizer::kFieldSize - 1)) Ok_ = false;
  // The test for empty text comes first, so front() always has a character. A leading ";" matters
  // only in the first field, since the reader checks just the start of a line.
  const bool quote = text.empty() || text.find_first_of(", \t") != std::string_view::npos ||
                     (!LineHasFields_ && text.front() == ';');
  std::string piece;
  piece.reserve(text.size() + 2);
  if (quote) piece.push_back('"');
  piece.append(text);
  if (quote) piece.push_back('"');
  Append(piece);
  return *this;
}

TextDataWriter& TextDataWriter::Field(int value) {
  Append(std::to_string(value));
  return *this;
}

TextDataWriter& TextDataWriter::Field(float value) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(value));
  if (n < 0 || n >= static_cast<int>(sizeof buf)) n = 0;  // only for absurd values; writes an empty field
  // Trailing zeros and a bare point go; "-0" becomes "0".
  while (n > 0 && buf[n - 1] == '0') --n;
  if (n > 0 && buf[n - 1] == '.') --n;
  const char* start = buf;
  if (n == 2 && buf[0] == '-' && buf[1] == '0') {
    ++start;
    --n;
  }
  Append(std::string(start, static_cast<std::size_t>(n)));
  return *this;
}

// Read it back with ParseIntOrHexField: ParseHexField stops at the "x" and would return 0.
TextDataWriter& TextDataWriter::HexField(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(value));
  Append(buf);
  return *this;
}

TextDataWriter& TextDataWriter::EndLine() {
  if (Line_.size() > static_cast<std::size_t>(TextTokenizer::kLineSize - 1)) Ok_ = false;
  // An empty line would be skipped by the reader; a line of only an empty
  // field is kept as "" so that it is not.
  Text_ += Line_.empty() ? "\"\"" : Line_;
  Text_ += "\r\n";
  Line_.clear();
  LineHasFields_ = false;
  return *this;
}

bool TextDataWriter::Save(const char* path) const {
  if (!Ok_ || !path) return false;
  // Binary mode keeps the CR LF pairs as they were built.
  std::FILE* f = plat::OpenFile(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(Text_.data(), 1, Text_.size(), f) == Text_.size();
  // fclose runs even after a short write, and its own failure counts because buffered data may be
  // written only then.
  return std::fclose(f) == 0 && ok;
}
