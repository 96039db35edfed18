// Music playback is not there yet: no thread is ever started, so stopping has nothing to wait for.
#include "sound/MusicThread.h"

bool StartMusicThread() { return false; }
void StopMusicThread() {}
