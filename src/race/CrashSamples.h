// The race's crash and explosion samples: one sample slot each, -1 while not
// loaded. The race's sound loading calls LoadCrashSamples after the sound
// system is up; the crash handlers and the explosions play them.
#pragma once
#include "race/state/CrashSamples.h"

// Loads every file of the table into a sample slot; a missing file leaves -1
// (the sound is then silent, the crash itself unchanged).
void LoadCrashSamples();
// Forgets the slots (the sound system frees the samples with the race).
void ForgetCrashSamples();
