// Stand-ins while no race and no data set are linked: never a replay, full
// effect volume. The recorder answers the recording links itself.
#include "sound/SoundRaceLinks.h"

std::uint8_t SoundLinkReplayMode() { return 0; }
int SoundLinkEffectVolumeCell() { return 100; }
