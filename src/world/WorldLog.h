// One formatted line to the general log channel for the world's loaders.
// Safe on the loading threads: the text is formatted into a local buffer.
#pragma once
#include "system/Log.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

inline void WorldLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void WorldLog(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  std::size_t end = static_cast<std::size_t>(n) < sizeof line - 2 ? static_cast<std::size_t>(n) : sizeof line - 2;
  line[end] = '\n';
  line[end + 1] = '\0';
  DebugWrite(kStyleGeneral, line);
}
