// The replay player while it does not exist: its state under the names the
// instant replay and the cameras read, and a player that plays nothing.
#include "race/RaceState.h"
#include "race/replay/ReplayPlayer.h"

float& PlaybackTime = ReplayTime;
float& PlaybackSpeed = ReplayPlayback.Speed;
std::uint8_t& ReplayPaused = RaceFlags.ReplayPaused;
std::int32_t& ReplayCameraMode = ReplayPlayback.CameraMode;
std::uint8_t& UserChoseCamera = ReplayPlayback.UserCamera;
std::int32_t& ReplayTargetCar = CameraCarIndex;
ReplayPlayerRecord ReplayPlayer;

void ReplayFrame() {}
void UpdateReplayState() {}
void SetReplayTimes(float start, float end) {
  ReplayPlayback.StartTime = start;
  ReplayPlayback.EndTime = end;
}
void ClearDecodedReplayFrames() {
  ReplayPlayback.MainFrames[0] = ReplayPlayback.MainFrames[1] = -1;
  ReplayPlayback.PyloFrames[0] = ReplayPlayback.PyloFrames[1] = -1;
}
void UseInstantReplaySource(std::int32_t frames, std::int32_t cloudsRecords) {
  ReplayPlayer.InstantFrames = frames;
  ReplayPlayer.InstantClouds = cloudsRecords;
  ReplayPlayer.SkidCursor = 1;
  ReplayPlayer.CloudsCursor = 0;
  ClearDecodedReplayFrames();
}
