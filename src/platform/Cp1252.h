// The game's texts are Windows-1252 bytes; the system around it (SDL, the
// terminal, fonts) speaks Unicode. One table for both directions.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// The Unicode code point of a Windows-1252 byte (0 for the five bytes the
// code page leaves undefined; the control characters stand for themselves).
char32_t UnicodeOfCp1252(unsigned char c);

// The Windows-1252 byte of a code point, or 0 when the code page has none.
unsigned char Cp1252OfUnicode(char32_t cp);

// Windows-1252 text as UTF-8; an undefined byte becomes U+FFFD.
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace plat
