// The paints the front end offers under "Lackierung", in the order of its
// list (203:1 "Rot", "Blau", "Gelb", "Silber"): every paint material of the
// sample cars lists one colour per entry, so the choice shows on the body.
#pragma once
#include <cstdint>

struct SamplePaint {
  const char* Name;  // the English word, for file names of pictures
  std::uint32_t Colour;
};

inline constexpr SamplePaint kSamplePaints[4] = {
    {"red", 0xFFC81E1Eu}, {"blue", 0xFF1E48C8u}, {"yellow", 0xFFE8C81Cu}, {"silver", 0xFFB8BCC4u}};
inline constexpr int kSamplePaintCount = 4;
