// The instant replay and the replay cameras while they do not exist: nothing
// is marked or started, and the replay shows the recorded camera.
#include "race/RaceState.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayPlayer.h"

void MarkInstantReplay(std::uint8_t, std::int32_t, float, float) {}
void CancelInstantReplay() {}
void UpdateInstantReplayTriggers() {}
void InstantReplayReachedEnd() { EndInstantReplay(); }
void EndInstantReplay() {
  ReplayPlayer.Instant = 0;
  ReplayPlayer.Ending = 0;
  ReplayPaused = 0;
  ReplayMode = 0;
}

std::uint8_t ReplayCameraChanged = 0;
std::uint8_t ReplayCameraRestart = 0;
void PlaceReplayCamera() {}
std::int32_t NextCutCamera() { return 1; }
void DrawReplayOverlay() {}
