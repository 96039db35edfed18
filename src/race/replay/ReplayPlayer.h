// The replay player.
#pragma once

// One replay frame; RunRaceFrame calls it while ReplayMode is 1.
void ReplayFrame();
// Brings every object to the playback time.
void UpdateReplayState();
