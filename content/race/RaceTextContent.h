// The texts the race shows on screen, by the standard text id it reads them
// with: the display's labels, the notices, the out-of-race reasons, the
// messages of the rules and the results' gap of a car that is out. German
// and English, Windows-1252 bytes. The sample data set carries the German
// column; the front end's text table carries both.
#pragma once

#include <span>

namespace content {

struct RaceText {
  int Id;
  const char* German;
  const char* English;
};

// Every text the race takes from the standard text table, ascending by id.
std::span<const RaceText> RaceTexts();
// The rows a text table needs to hold every race text (the largest id + 1).
int RaceTextRows();

}  // namespace content
