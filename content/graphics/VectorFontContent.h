// The vector font "stdstuff\BigFont.vef" (the credits page, the race
// display's large figures and notices) from the sample font's outlines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One size of the vector font spans its letters from the highest accent to
// the lowest descender: text set at size s fills the s units above the pen
// (y grows downward, the pen at 0), as the credits page lays out its lines.
//
// Writes the font's bytes: a glyph for every character 32..255 (Windows-1252),
// each letter's outline filled by triangles that do not overlap. false (and a
// line on stderr) when the font cannot be read or does not fit the format.
bool OutlineVectorFont(const std::string& fontPath, std::vector<std::uint8_t>* bytes);

// A filled shape as triangles: the contours (x, y pairs, closed) filled by
// the non-zero rule, cut along every vertex's height into trapezoids that
// share their corners. Appends vertices (x, y pairs) and index triples.
void FillContours(const std::vector<std::vector<float>>& contours, std::vector<float>* xy,
                  std::vector<std::uint32_t>* indices);
