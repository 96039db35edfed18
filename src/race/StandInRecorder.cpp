// The recorder's race-frame hooks while no recorder exists: nothing is recorded.
#include "race/replay/ReplayRecorder.h"

void StartReplayRecording() {}
void FinishReplayRecording() {}
void RecordReplayFrame() {}
