// The replay's cameras and its film overlay.
#include "race/replay/ReplayCameras.h"

CrashCameraRecord CrashCamera;
ReplayCameraRecord ReplayCameras;
std::uint8_t ReplayOverlayOn = 1;

void RestartReplayCamera() {
  ReplayCameras.Changed = 1;
  ReplayCameras.Restart = 1;
}
