// Sample content for a run folder: the "stdstuff" textures and fonts that the
// graphics device loads at creation, drawn by code (the race display fonts from the sample font, a block font,
// gradients, gauges) and written as PTX and TGA with the project's own
// writers, plus the vector font from the sample font's outlines.
#pragma once
#include <string>

// runFolder is a native path; its "stdstuff" and "Traffic" folders are made
// when missing. false when a file cannot be written.
bool WriteStdStuffContent(const std::string& runFolder);

// The sample block font: 3 x 5 cells per character (lower case drawn as
// upper case); true where the cell (column 0..2, row 0..4) has ink. Every
// character from 33 to 255 has ink, with no empty column between ink columns.
bool SampleGlyphInk(unsigned char c, int column, int row);
