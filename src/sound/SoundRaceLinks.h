// What the sound system reads of the race and of the front end's data set.
// SoundRaceLinksDefault.cpp reads the session and the option data set; the
// replay recorder answers the recording links (race/replay/ReplaySoundLinks.cpp).
#pragma once
#include <cstdint>

// RaceSession.ReplayMode: 0 race, 1 replay being played back.
std::uint8_t SoundLinkReplayMode();
// Whether the replay recorder has a recording open, and its clock in seconds.
bool SoundLinkReplayRecording();
float SoundLinkReplayClock();
// Front-end table 64, row 13, column 1 as an integer: the effect volume in percent.
int SoundLinkEffectVolumeCell();
