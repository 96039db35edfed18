/*
 * Turns marked-up text into positioned runs, and picks the runs a scrolling screen shows. The
 * layout walks the text once, character by character: tags change a current style, plain
 * characters collect in an open run, and a line feed closes the line. Only then are the line's
 * height and width known, so its runs are moved to their final place at that point. The visibility
 * search relies on the runs staying in text order.
 */
#include "race/TextPage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// Set only by tags, so it carries on across line feeds until another tag changes it.
struct Style {
  float Size = 20;
  std::uint32_t Colour = 0xFFFFFFFFu;
  bool Underline = false;
};

bool SameName(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

void ApplyTag(const std::string& tag, Style& style) {
  const std::size_t eq = tag.find('=');
  const std::string name = tag.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : tag.substr(eq + 1);
  if (SameName(name, "size")) {
    long n = 20;
    if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
      n = 0;
      // Leading digits count and the rest is ignored: "12px" gives 12, "big" keeps 20. The bound
      // on n stops long numbers from overflowing before the clamp.
      for (std::size_t i = 0; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) && n < 100000; ++i)
        n = n * 10 + (value[i] - '0');
    }
    style.Size = std::clamp(static_cast<float>(n), kTextPageMinSize, kTextPageMaxSize);
  } else if (SameName(name, "color")) {
    std::uint32_t h = 0;
    for (char c : value) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) break;
      h = (h << 4) | static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    // The alpha byte is forced to FF whatever the digits say: "FFC020" becomes 0xFFFFC020. An
    // empty value returns to white.
    style.Colour = value.empty() ? 0xFFFFFFFFu : (0xFF000000u + h) | 0xFF000000u;
  } else if (SameName(name, "u")) {
    style.Underline = true;
  } else if (SameName(name, "/u")) {
    style.Underline = false;
  }
}

}  // namespace

TextPageLayout LayoutTextPage(const std::string& text, float pageWidth, const TextPageWidth& width) {
  TextPageLayout page;
  Style style;
  float x = 0, lineTop = 0;
  std::size_t lineFirst = 0;
  bool open = false, inTag = false;
  std::string tag;

  auto closeRun = [&] {
    if (!open) return;
    TextPageRun& r = page.Runs.back();
    x += width ? width(r.Text, r.Size) : 0.0f;
    open = false;
  };
  auto closeLine = [&] {
    closeRun();
    float height = 0, underline = 0, total = 0;
    for (std::size_t i = lineFirst; i < page.Runs.size(); ++i) {
      const TextPageRun& r = page.Runs[i];
      height = std::max(height, r.Size);
      if (r.Underline) underline = std::max(underline, r.Size);
      total += width ? width(r.Text, r.Size) : 0.0f;
    }
    if (lineFirst == page.Runs.size()) height = style.Size;
    const float shift = (pageWidth - total) / 2;
    for (std::size_t i = lineFirst; i < page.Runs.size(); ++i) {
      TextPageRun& r = page.Runs[i];
      // Y was set from the run's own size; this drops it to the tallest run's baseline. With sizes
      // 20 and 40 at line top 0, the small run moves from 20 to 40.
      r.Y += height - r.Size;
      r.X += shift;
    }
    // Leaves room for the underline, which is drawn down to a quarter of the size below the
    // baseline.
    lineTop += height + 0.25f * underline;
    lineFirst = page.Runs.size();
    x = 0;
  };

  for (char c : text) {
    if (inTag) {
      if (c == ']') {
        ApplyTag(tag, style);
        inTag = false;
        tag.clear();
      } else if (tag.size() < 256) {
        tag += c;
      }
      continue;
    }
    if (c == '\r') continue;
    if (c == '[') {
      // The run must end before the style changes, since it has one size and colour for all its
      // text.
      closeRun();
      inTag = true;
      continue;
    }
    if (c == '\n') {
      closeLine();
      continue;
    }
    if (!open) {
      TextPageRun r;
      r.X = x;
      r.Y = lineTop + style.Size;
      r.Size = style.Size;
      r.Colour = style.Colour;
      r.Underline = style.Underline;
      page.Runs.push_back(r);
      open = true;
    }
    page.Runs.back().Text += c;
  }
  // The last line is laid out like the others, ending in a line feed or not.
  closeRun();
  // Without this check, text ending in a line feed would gain an extra empty line.
  if (lineFirst < page.Runs.size()) closeLine();
  page.Height = lineTop;
  return page;
}

TextPageWindow VisibleTextPageRuns(const TextPageLayout& page, float offset, float screenHeight, std::size_t& first) {
  const std::size_t n = page.Runs.size();
  // The caller keeps this index between frames, so it must start at 0 for a new page and the
  // offset must not decrease.
  if (first > n) first = n;
  while (first < n && page.Runs[first].Y + page.Runs[first].Size - offset < 0) ++first;
  // A run of size 20 at Y 100 on a 480-unit screen enters at offset -400 and is skipped past 120.
  std::size_t end = first;
  while (end < n && page.Runs[end].Y - page.Runs[end].Size - offset <= screenHeight) ++end;
  return {first, end};
}

std::string SampleCreditsPage() {
  struct Line {
    const char* markup;
    const char* text;
  };
  static const Line kLines[] = {
      {"[size=40][color=FFC020]", "M42"},
      {"[size=20][color=]", ""},
      {"[u]", "Programmierung[/u]"},
      {"[size=24]", "Motor, Physik, Grafik"},
      {"[size=20]", ""},
      {"[u][color=40C0FF]", "Strecken und Autos[/u]"},
      {"[color=]", "Alle Inhalte aus Programmcode erzeugt"},
      {"", ""},
      {"[size=16][color=A0A0A0]", "Gro\xDF" "en Dank an alle Tester"},
      {"[size=32][color=FF0000]", "Ende"},
  };
  std::string page;
  for (std::size_t i = 0; i < sizeof kLines / sizeof kLines[0]; ++i) {
    page += kLines[i].markup;
    page += kLines[i].text;
    if (i + 1 < sizeof kLines / sizeof kLines[0]) page += "\r\n";
  }
  return page;
}
