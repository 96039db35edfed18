// The replay's cameras and overlay: the player places the main camera itself,
// television style, for ReplayCameraMode (0 recorded, 1-4 trackside cuts,
// 5 front, 6 rear, 7 orbit, 8-11 crash splines, 12-13 crash pair), and
// draws cinema bars and the logo over the picture.
#pragma once
#include <cstdint>

// Set when the mode changes, on a new cut and on a restart; the smoothing
// restarts on it.
extern std::uint8_t ReplayCameraChanged;
// Set by a restart of the playback: the trackside camera starts again at the
// target car.
extern std::uint8_t ReplayCameraRestart;

// Places the main camera for ReplayCameraMode (one step of ReplayFrame,
// before UpdateCameraFrustum).
void PlaceReplayCamera();
// The next trackside mode of the cut table.
std::int32_t NextCutCamera();
// Cinema bars and logo over the replay picture.
void DrawReplayOverlay();
