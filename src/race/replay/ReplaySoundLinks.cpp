// What the sound system reads of the recorder: recorded sound events carry
// the replay clock while a recording is open.
#include "race/replay/ReplayRecorder.h"
#include "sound/SoundRaceLinks.h"

bool SoundLinkReplayRecording() { return ReplayRecorder.Main != nullptr; }
float SoundLinkReplayClock() { return ReplayClock; }
