// Helpers shared by the car, trailer and plate code.
#pragma once
#include "system/Log.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

// One formatted line to the general log channel; safe on the loading thread.
inline void CarLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void CarLog(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  const std::size_t end = static_cast<std::size_t>(n) < sizeof line - 2 ? static_cast<std::size_t>(n) : sizeof line - 2;
  line[end] = '\n';
  line[end + 1] = '\0';
  DebugWrite(kStyleGeneral, line);
}

// Copies text into a fixed field, cut to the field; the field always ends in 0.
template <std::size_t N>
void CopyBounded(char (&field)[N], const char* text) {
  std::size_t n = 0;
  if (text != nullptr)
    while (n + 1 < N && text[n] != 0) ++n;
  if (n > 0) std::memmove(field, text, n);
  field[n] = 0;
}
