// Letters of a TrueType font rendered with FreeType at content-build time,
// for the game's own bitmap font formats (the game reads only those).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The font the sample's texts are set in (Debian package fonts-dejavu-core).
constexpr const char* kSampleFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// One letter: coverage 0..255, Width x Height, rows top first; Left and Top
// place its top-left corner relative to the pen on the baseline (Top counts
// pixels above the baseline); Advance is how far the pen moves after it.
struct RasterGlyph {
  int Width = 0, Height = 0, Left = 0, Top = 0, Advance = 0;
  std::vector<std::uint8_t> Coverage;
  bool Found = false;  // the font has a letter for the code point
};

// One letter's outline: closed contours of straight segments (the curves
// flattened), in ems with y up from the baseline; Advance in ems too.
struct OutlineGlyph {
  struct Point {
    double X = 0, Y = 0;
  };
  std::vector<std::vector<Point>> Contours;
  double Advance = 0;
  bool Found = false;  // the font has a letter for the code point
};

class FontRaster {
 public:
  FontRaster();
  ~FontRaster();
  FontRaster(const FontRaster&) = delete;
  FontRaster& operator=(const FontRaster&) = delete;
  // Opens the font file at a pixel size; false with the reason in error. A
  // pixel width other than 0 condenses (or widens) the letters to it.
  bool Open(const std::string& path, int pixelSize, std::string* error, int pixelWidth = 0);
  // The letter of a Windows-1252 byte (an empty one for the space).
  RasterGlyph Glyph(unsigned char cp1252) const;
  // Pixels above and below the baseline that the font's letters reach.
  int Ascent() const;
  int Descent() const;
  // The letter's outline, unhinted, its curves cut into segments that stray
  // at most `tolerance` ems from them. Needs only an opened font.
  OutlineGlyph Outline(unsigned char cp1252, double tolerance) const;
  // The font's line above and below the baseline, in ems (both positive).
  double AscentEm() const;
  double DescentEm() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// A font in the game's band format: one band of cellW x cellH pixels per
// character 32..255, white, the coverage in alpha; each band's last column
// with any alpha ends the letter (the game measures the width so), so a
// faint mark at the advance keeps the font's letter spacing. false (and a
// line on stderr) when the font cannot be read.
bool RasterBandFont(const std::string& fontPath, int pixelSize, std::uint32_t cellW, std::uint32_t cellH,
                    std::vector<std::uint32_t>* pixels);
