// The replay recorder and the replay files while they do not exist: nothing
// is recorded, and no replay opens.
#include "race/ReplayRecorder.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayRecorder.h"

ReplayContentsRecord ReplayContents;

void RecordParticle(const Particle&) {}
void RecordSkidSegment(const SkidSegment&, float) {}
void FinishReplayRecording() {}
bool OpenReplay(const char*, bool) { return false; }
void CloseReplay() { ReplayContents = ReplayContentsRecord{}; }

void StartReplayRecording() {}
void RecordReplayFrame() {}
