// Number conversion and text escaping shared by the framework. Conversions
// never depend on the C locale: the project text and the data set are read
// and written the same way whatever locale the process runs in.
#pragma once

#include <string>

namespace VGK {

// Like atoi: leading blanks, an optional sign, then digits; 0 for null or
// no digits. Values beyond the int range saturate.
int TextToInt(const char* text);
// Like atof: leading blanks, an optional sign, then a decimal number; 0 for null.
double TextToDouble(const char* text);

// The general float form (at most six significant digits, no trailing
// zeros), but never in exponent form, which the tokenizer cannot read back.
// Non-finite values are written as 0.
std::string FormatFloat(float value);
// "%1.1f" of the value (non-finite values give "0.0").
std::string FormatFloatOneDecimal(float value);
std::string FormatInt(int value);

// Tab, line feed, carriage return, double quote and backslash become the
// two-character escapes the tokenizer undoes.
std::string EscapeString(const std::string& text);

}  // namespace VGK
