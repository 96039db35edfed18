// Layout of the scrolling text page: runs of one style, centred lines on a
// shared baseline, with the markup "[size=n]", "[color=hex]", "[u]", "[/u]".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TextPageRun {
  std::string Text;
  float X = 0, Y = 0;  // left edge and baseline, 2D units from the page top
  float Size = 20;
  std::uint32_t Colour = 0xFFFFFFFFu;
  bool Underline = false;
};

struct TextPageLayout {
  std::vector<TextPageRun> Runs;
  float Height = 0;  // the page's total height
};

constexpr float kTextPageSpeed = 55.0f;  // units per second
constexpr float kTextPageMinSize = 1.0f;
constexpr float kTextPageMaxSize = 200.0f;

// Text width at a letter size (the vector font's in the game).
using TextPageWidth = std::function<float(const std::string& text, float size)>;

// Lays the text out on a page `pageWidth` units wide. Every line, the last
// one too, is centred with its runs on one baseline; a carriage return is
// dropped; an unterminated tag swallows the rest; sizes are clamped.
TextPageLayout LayoutTextPage(const std::string& text, float pageWidth, const TextPageWidth& width);

// Seconds the page takes to scroll from below the screen until it has left the top.
inline float TextPageDuration(float screenHeight, float pageHeight) {
  return (screenHeight + pageHeight) / kTextPageSpeed;
}

// The runs to draw at a scroll offset: from `first` (remembered between
// frames, only moving forward) past the runs wholly above the screen, up to
// the first run whose top lies below the screen. Returns [begin, end).
struct TextPageWindow {
  std::size_t Begin = 0, End = 0;
};
TextPageWindow VisibleTextPageRuns(const TextPageLayout& page, float offset, float screenHeight, std::size_t& first);

// The largest page file read (a page is a few kilobytes of text).
constexpr std::uint32_t kTextPageMaxBytes = 1u << 20;

// Reads a page file through the content file reader. false (with a log line)
// for an empty name, a name outside the game folder, a file that cannot be
// opened or read, an empty file or one over kTextPageMaxBytes.
bool ReadTextPageFile(const char* name, std::string* text);

// One frame of the page at a scroll offset, inside a begun scene: clears the
// target to black and draws the visible runs and their underlines.
void DrawTextPageFrame(const TextPageLayout& page, float offset, std::size_t& first);

// Scrolls the page file up the screen in its own frame loop. true when the
// page scrolled to its end; false when the file cannot be read, the player
// pressed and released a key, or the game was asked to quit.
bool ShowScroller(const char* fileName);

// The sample credits page: every markup, an empty line, and a last line
// without a line feed.
std::string SampleCreditsPage();
