// Any text must lay out into finite runs with clamped sizes, and the window
// of visible runs must stay inside the run list at every offset.
#include "race/TextPage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TextPageLayout page =
      LayoutTextPage(text, 800, [](const std::string& t, float s) { return static_cast<float>(t.size()) * s * 0.5f; });
  for (const TextPageRun& r : page.Runs) {
    if (!std::isfinite(r.X) || !std::isfinite(r.Y)) std::abort();
    if (r.Size < kTextPageMinSize || r.Size > kTextPageMaxSize) std::abort();
  }
  std::size_t first = 0;
  for (float offset = -600; offset <= page.Height + 600; offset += 37) {
    const TextPageWindow w = VisibleTextPageRuns(page, offset, 600, first);
    if (w.Begin > w.End || w.End > page.Runs.size()) std::abort();
  }
  return 0;
}
