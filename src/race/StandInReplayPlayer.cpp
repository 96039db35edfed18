// The instant replay and the replay cameras while they do not exist: nothing
// is marked or started, and every camera mode shows the recorded camera.
#include "race/RaceState.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayPlayer.h"
#include "system/Camera.h"

void MarkInstantReplay(std::uint8_t, std::int32_t, float, float) {}
void CancelInstantReplay() {}
void SetCrashReplayKeys(const Triple&, const Triple&, const Triple&, const Triple&, float, float, int) {}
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
void PlaceReplayCamera() {
  if (!ReplayPlayer.Blended) return;
  const ReplaySnapshot& blended = *ReplayPlayer.Blended;
  MainCamera.Position = blended.CameraPosition;
  MainCamera.Orientation = blended.CameraOrientation;
  MainCamera.NearDistance = blended.CameraNear > 0.0f ? blended.CameraNear : 1.0f;
  MainCamera.ViewWidth = 2.0f;
}
void RestartReplayCamera() {
  ReplayCameraChanged = 1;
  ReplayCameraRestart = 1;
}
std::int32_t NextCutCamera() { return 1; }
void DrawReplayOverlay() {}
