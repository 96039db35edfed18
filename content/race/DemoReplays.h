// The two demo replays of the main menu's "Demo": a race of computer drivers
// on each sample track, run with the game's own race code and recorded by
// its replay recorder.
#pragma once

#include <string>

namespace content {

// Seconds of race each demo replay holds.
constexpr float kDemoReplaySeconds = 60.0f;

// Writes "Replays\Replay1.*" (the circuit) and "Replays\Replay2.*" (the open
// track) into the run folder, whose other content must already be there.
bool WriteDemoReplays(const std::string& folder);

}  // namespace content
