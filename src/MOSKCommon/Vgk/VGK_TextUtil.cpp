/*
 * Turns text into numbers and values back into text without reporting errors to the caller. The
 * two readers skip blanks, take one sign and fall back to zero or a limit when the input has no
 * usable value. The formatters write through to_chars into stack buffers and copy out just the
 * characters written. No state is kept between calls.
 */
#include "MOSKCommon/Vgk/VGK_TextUtil.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace VGK {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

int TextToInt(const char* text) {
  if (!text) return 0;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Once the value passes INT_MAX + 1, further digits are read but dropped, so the long long
    // can't overflow. The extra one lets "-2147483648" come out exactly.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*text - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double TextToDouble(const char* text) {
  if (!text) return 0.0;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  // from_chars takes no sign of its own here (a second sign is no number).
  if (*text == '-' || *text == '+') return 0.0;
  double value = 0.0;
  auto res = std::from_chars(text, text + std::strlen(text), value, std::chars_format::general);
  // from_chars leaves the value untouched when out of range, so one is chosen here: 1e400 gives
  // HUGE_VAL, 1e-400 gives 0.
  if (res.ec == std::errc::result_out_of_range) {
    // Over- or underflow: the direction decides, as strtod does.
    value = (text[0] == '0' || text[0] == '.') ? 0.0 : HUGE_VAL;
    // A mantissa like 1e-400 underflows although its first digit is not 0.
    const char* e = std::strpbrk(text, "eE");
    if (e && e[1] == '-') value = 0.0;
  } else if (res.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

std::string FormatFloat(float value) {
  if (!std::isfinite(value)) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  std::string out(buf, res.ptr);
  if (out.find('e') == std::string::npos) return out;
  // Exponent form: write the same six significant digits positionally.
  double v = value;
  // Zero never gets here, as its general form has no exponent, so log10 has a finite result.
  int exp10 = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  char big[512];
  if (exp10 >= 0) {
    // Large values keep all their integer digits: 1234567 is written in full.
    res = std::to_chars(big, big + sizeof big, v, std::chars_format::fixed, 0);
    return std::string(big, res.ptr);
  }
  // For 0.00002 the exponent is -5, so ten decimals give 0.0000200000, which is trimmed to
  // 0.00002.
  int precision = -exp10 + 5;
  res = std::to_chars(big, big + sizeof big, v, std::chars_format::fixed, precision);
  out.assign(big, res.ptr);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string FormatFloatOneDecimal(float value) {
  if (!std::isfinite(value)) return "0.0";
  char buf[128];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 1);
  return std::string(buf, res.ptr);
}

std::string FormatInt(int value) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string EscapeString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  // A single pass keeps the added backslashes from being escaped again.
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace VGK
