/*
 * Holds the root in one static buffer, empty on failure.
 */
#include "system/ContentRoot.h"

#include "platform/Path.h"

#include <cstring>

namespace {
char ContentRoot[1024] = "";
}

void SetContentRoot() {
  // One byte short, so n stays at most 1022 and backslash plus terminator fit.
  char dir[sizeof ContentRoot - 1];
  const DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
  if (n == 0 || n >= sizeof dir) {
    ContentRoot[0] = 0;
    return;
  }
  std::memcpy(ContentRoot, dir, n);
  ContentRoot[n] = '\\';
  ContentRoot[n + 1] = 0;
}

const char* GetContentRoot() { return ContentRoot; }
