// Sample content made by code: the crash and explosion samples the race's
// sound loading reads (every file of kCrashSampleFiles), synthesised as
// mono 16-bit 22050 Hz WAV files from decaying noise and tones.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The samples of one file of the table (its index), as 16-bit values.
std::vector<std::int16_t> SynthesiseCrashSample(int index);
// Writes every crash sample below folder ("Sounds\..."); false when a file
// cannot be written.
bool WriteCrashSamples(const std::string& folder);
