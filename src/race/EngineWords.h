// The engine words that need no loaded race: controller set-up pages,
// rumble, feature flags, player names, music and full-screen media. Each word
// reads its parameters from cells of the front-end data set and answers in
// cells. The engine-command dispatcher looks a word up here first:
//
//   if (const EngineWord* w = FindEngineWord(command)) w->Run();
#pragma once

#include <cstdint>

struct EngineWord {
  const char* Word;  // compared without regard to case
  void (*Run)();
};

// The word's entry, or null for a word this table does not hold.
const EngineWord* FindEngineWord(const char* command);
// All entries and their count.
const EngineWord* EngineWordTable(int* count);

// Per port: the time (timeGetTime, ms) until which the pad rumbles, 0 off.
extern std::uint32_t RumbleTimers[4];
// Set by "ScanTracks": the next controller check after a load reports only
// ports of players that were lost.
extern std::uint8_t PortCheckArmed;

// The front-end tables the words use.
constexpr int kPortListTable = 101;
constexpr int kPlayListTable = 84;
constexpr int kForcedPlayTable = 85;

// A file name taken from a data cell: relative, below the game folder (no
// "..", no leading slash, no drive) and shorter than 260 bytes.
bool IsSafeDataPath(const char* name);

// Fills table 84's column 5: 0 for a song that may play, 1 for one left out.
void CheckPlayList();
