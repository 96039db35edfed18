// The cheat codes typed during a race: four key sequences, each of which
// switches on one cheat for the rest of the race.
//
//   ResetCheatKeys();               // start-up and every race start
//   MatchCheatKey(s, s, typed);     // RaceKeys: mission, third, second, first
//   ApplyEnteredCheats();           // RaceKeys, as a sequence completes
//   if (CheatOn(kResetCheat)) ...   // where the cheat's effect lies
#pragma once
#include <cstdint>

// The sequences; the index is also the cheat's flag in `CheatFlags`.
constexpr int kResetCheat = 0;    // 20 keys: no car is reset for leaving the road
constexpr int kBoostCheat = 1;    // 5 keys: boost on and the human cars' boost refilled
constexpr int kCrashCheat = 2;    // 5 keys: harder explosions, softer crash hits
constexpr int kMissionCheat = 3;  // 8 keys, only in a mission: its speed and drift goals count as met
constexpr int kCheatCount = 4;

constexpr int kMaxCheatKeys = 20;

struct CheatKey {
  char Key = 0;
  std::uint8_t Matched = 0;
};

struct CheatSequence {
  CheatKey Keys[kMaxCheatKeys];
  int Length = 0;
};

// The cheat states, one per sequence: 0 off, 1 just entered, 2 applied
// (ApplyEnteredCheats). They live in the race rules, which every race start
// clears.
extern std::uint8_t (&CheatFlags)[kCheatCount];
// Seconds; 1.0 after every typed key that matched a key of a sequence.
extern float CheatKeyTimer;

// The sequence with its keys in the clear (the source keeps them scrambled).
const CheatSequence& CheatSequenceOf(int sequence);
// True once the cheat's sequence was completed in this race (state 1 or 2).
bool CheatOn(int cheat);

// Clears the typed progress of every sequence and the key timer, and puts the
// crash tuning that the crash cheat changed back.
void ResetCheatKeys();
// Offers the typed character to one sequence (0..2, 3 the mission sequence);
// `flag` is the entry of `CheatFlags` that a completed sequence sets to 1.
// True when the sequence completed with this character. The last matched key
// typed again keeps the progress; any other character that does not continue
// the sequence starts it over (at its first key when it is that).
bool MatchCheatKey(int sequence, int flag, char character);
// Puts the entered cheats into effect, once each (state 1 becomes 2). The
// race keys call it as a sequence completes, whatever the view shows: the
// boost cheat fills the human-driven cars' boost, the crash cheat tunes the
// crashes; the reset and mission cheats act where their rules are.
void ApplyEnteredCheats();

// The crash cheat's tuning: explosions push harder and further, a crash
// counts as a full hit at a lower speed. The tuning in force before is kept
// here, once, and put back by `UndoCrashCheat` (a restart, the race's end,
// `ResetCheatKeys`); nothing else saves or restores it.
void ApplyCrashCheat();
void UndoCrashCheat();
