// Any text must tokenize without overrunning the line or field buffers, and
// every parser must accept whatever field comes out.
#include "system/TextTokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TextTokenizer t;
  if (!LoadTextFromMemory(t, reinterpret_cast<const char*>(data), size)) return 0;
  int lines = 0;
  while (NextTextLine(t)) {
    if (std::strlen(t.LineBuffer) > 255) std::abort();
    if (t.LineBuffer[0] == 0 || t.LineBuffer[0] == ';') std::abort();
    int fields = 0;
    while (*t.FieldPosition) {
      NextTextField(t);
      if (std::strlen(t.FieldBuffer) > 127) std::abort();
      volatile std::int32_t a = ParseIntField(t);
      volatile std::int32_t b = ParseIntOrHexField(t);
      volatile std::int32_t c = ParseHexField(t);
      volatile float d = ParseFloatField(t);
      (void)a; (void)b; (void)c; (void)d;
      if (++fields > 256) std::abort();  // every call consumes at least one character
    }
    if (++lines > static_cast<int>(size)) std::abort();
  }
  RewindText(t);
  NextTextLine(t);
  FreeTextFile(t);
  return 0;
}
