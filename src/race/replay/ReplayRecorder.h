// The replay recorder: every race is recorded while it runs.
#pragma once

void StartReplayRecording();
void FinishReplayRecording();
// Once per race frame after every view is drawn.
void RecordReplayFrame();
