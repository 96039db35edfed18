// The game's random numbers.
//
// Threads: the main thread (scripts, the race), the race loading thread and
// the music thread (when it shuffles the next album) draw from the one shared
// state, and their draws can overlap. The state is atomic: every draw takes
// exactly one step of the sequence. Code that needs its own sequence
// (traffic, physics) keeps its own state and steps it with RandomStep.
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
