// The replay recorder: every race is recorded while it runs.
#pragma once

// Ends the recording: it becomes "ReplayRec\last.rpy" and its sisters.
void FinishReplayRecording();
void StartReplayRecording();
// Once per race frame after every view is drawn.
void RecordReplayFrame();
