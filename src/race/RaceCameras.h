// Race cameras and viewports: the per-player view modes, the split-screen
// layout, which cars a view shows, the camera of every view and the free
// pause camera.
//
//   ViewportLayout();                 // the race loader, once the race type is known
//   per view: RaceCamera(k) current; UpdateRaceCamera();   // the race frame
//   PauseCameraFrame();               // while PauseCamera is set
//
// Camera 0 is the main camera (the whole screen, the sound listener); 1 is
// the rear-view mirror with one view and player view 1 in split screen;
// 2..4 the other split-screen views (4 the empty quarter with three).
#pragma once
#include "race/state/RaceState.h"  // the view modes (ViewMode) and the player slots
#include "system/Camera.h"
#include "world/Tracks.h"

#include <cstdint>

constexpr int kRaceCameraCount = 5;
// The split-screen cameras 1..4 (camera 0 is MainCamera).
extern Camera SplitCameras[kRaceCameraCount - 1];
Camera& RaceCamera(int k);

// What the race keeps per camera beside the shared record.
struct RaceCameraExtra {
  // Either set: the camera shows no heads-up display and not its own car.
  std::uint8_t Hide[2] = {};
  float Trailing[6] = {};
};
extern RaceCameraExtra RaceCameraExtras[kRaceCameraCount];
bool CameraHidesCar(int k);

// The camera mode shown last, for the heads-up display (-1 in attract mode).
extern float ShownCameraMode;
// The camera being drawn now (0..4), set by the race frame.
extern std::int32_t CurrentRaceCamera;

// The watched car's track position as the simulation step left it.
extern TrackPosition WatchedTrackPosition;

// The pause camera's state.
struct PauseCameraRecord {
  Triple Pivot;
  Triple Offset{0.0f, 60.0f, -200.0f};  // car space, orbit mode
  float Distance = 200.0f;
  std::int32_t Mode = 0;  // 0 world, 1 car-relative orbit, 2 follow
  Triple LastCarPosition;
};
extern PauseCameraRecord PauseCameraState;

void ViewportLayout();
// Ends attract mode: every race camera follows its player's car again (camera
// 0 the player's, split view k the racer the layout gave it), with a cut.
void EndAttractMode();
// The screen quarter (0..3) of each of the four split cameras with three
// views: by racer ID, an ID outside 1..4 or repeated taking the first free
// quarter, camera 4 the quarter left over.
void AssignQuarters(const int racerIds[3], int quarterOfCamera[4]);
// Whether car c is drawn in camera k's view.
bool CarVisibleInView(int k, int c);
void UpdateRaceCamera();
void PauseCameraFrame();
// The speed zoom the camera eases toward for a speed (m/s) and a boost zoom.
float SpeedZoomTarget(float speed, float boostZoom, bool noVarProj);
// The near-plane divisor of a hit value (1 without a hit).
float HitZoomDivisor(float hit);
// The camera mode car c is seen in after the forced-chase and finish rules.
std::int32_t EffectiveCameraMode(int c, std::int32_t mode);
