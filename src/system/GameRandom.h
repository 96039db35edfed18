// The game's random numbers.
//
// Threads: the one global state is updated without a lock. The main thread,
// the race loading thread and the music thread all draw from it; the game's
// design keeps their uses apart in time (the race loader runs while the main
// thread only polls its flags, and the music thread draws only when it picks
// the next title), so the only harm an overlap could do is a repeated number.
// Code that needs its own sequence (traffic, physics) keeps its own state and
// steps it with RandomStep.
#pragma once

#include <cstdint>

// 0..32767. A zero state is seeded with 7 and advanced (timeGetTime() & 63) - 1
// steps before the first result.
int GameRandom();

// One step of the shared rule on a state of the caller's own:
// state *= 52137 (32-bit wrap-around), result (state >> 8) & 0x7fff.
int RandomStep(std::uint32_t& state);

// For tests and for code that saves and restores the sequence.
std::uint32_t GetGameRandomState();
void SetGameRandomState(std::uint32_t state);
