// Stand-ins while no race and no data set are linked: never a replay, no
// recording, full effect volume.
#include "sound/SoundRaceLinks.h"

std::uint8_t SoundLinkReplayMode() { return 0; }
bool SoundLinkReplayRecording() { return false; }
float SoundLinkReplayClock() { return 0.0f; }
int SoundLinkEffectVolumeCell() { return 100; }
