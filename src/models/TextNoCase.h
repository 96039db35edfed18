// Texture names are compared without regard to (ASCII) case.
#pragma once
#include <cstddef>

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// a and b equal without regard to case (the first n characters when n is given).
inline bool SameTextNoCase(const char* a, const char* b, std::size_t n = static_cast<std::size_t>(-1)) {
  for (std::size_t i = 0; i < n; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}
