// One formatted line to the general log channel for the physics' refusals.
// Safe on the loading threads: the text is formatted into a local buffer.
#pragma once
#include "system/Log.h"

#include <cstdarg>
#include <cstdio>

inline void PhysicsLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void PhysicsLog(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  DebugWrite(kStyleGeneral, line, "\n");
}
