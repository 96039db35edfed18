// The cameras of a replay, television style, and the film overlay over it.
//
//   PlaceReplayCamera();    // ReplayFrame, before UpdateCameraFrustum
//   DrawReplayOverlay();    // ReplayFrame, after the scene
//
// Modes (ReplayCameraMode, 0..13): 0 the recorded race camera; 1-4 trackside
// with cuts; 5 front; 6 rear; 7 orbit; 8-11 crash flights; 12, 13 a crashed
// car and its partner. With UserChoseCamera set the cuts keep the mode.
#pragma once
#include "physics/RigidBody.h"
#include "system/Math3D.h"

#include <cstdint>

struct ReplaySnapshot;

constexpr float kLetterboxFraction = 0.125f;
constexpr int kReplayCameraModes = 14;

// One key of a crash flight: where the camera is and what it looks at.
struct CrashCameraKey {
  Triple Point, LookAt;
  Triple PointTangent, LookAtTangent;
  float Time = 0;
};

// Written by the crash check before it marks an instant replay: keys 1 and 2,
// the crash car (-1: the watched car), its partner and the crash time
// (ReplayClock; 0 = none); keys 0 and 3 are built at the cut. The partner is
// whatever body the car hit: a car, a traffic vehicle or a trailer (the
// body kinds of the physics), by its index in its own table (-1 none).
struct CrashCameraRecord {
  CrashCameraKey Keys[4];
  std::int32_t Car = -1;
  std::int32_t PartnerKind = kBodyCar;
  std::int32_t Partner = -1;
  float CrashTime = 0;
};
extern CrashCameraRecord CrashCamera;

// Sets the crash record's partner from the body the crash car hit (null or
// a body of none of the three tables: no partner).
void SetCrashPartner(const RigidBody* body);
// Whether the crash record belongs to what plays now: an instant replay
// whose span holds the crash. Any other playback (a whole race, a demo, the
// player's own instant replay of another moment) has no crash to show.
bool CrashInPlayback();

struct CutWaitEntry {
  std::int32_t Wait = 0, Mode = 0;
};

// Set when the mode changes, on a new cut and on a restart; the smoothing
// restarts on it.
extern std::uint8_t ReplayCameraChanged;
// Set by a restart of the playback: the trackside camera starts again at the
// target car.
extern std::uint8_t ReplayCameraRestart;

struct ReplayCameraRecord {
  std::int32_t PreviousMode = -1;
  // Trackside.
  std::int32_t Point = 0;
  float Yaw = 0, Pitch = 0, Roll = 0;
  float YawSpeed = 0, PitchSpeed = 0, RollSpeed = 0;
  float YawError = 0, PitchError = 0, RollError = 0;  // last step's, for the error's change
  float YawTarget = 0, PitchTarget = 0;               // last frame's
  float LastDt = 0;                                   // the last step's length
  float Zoom = 1, ZoomTarget = 1;
  // The instant replay's start point (-1 none): the camera returns there.
  std::int32_t ReturnPoint = -1;
  float Orbit = 0;
  CutWaitEntry CutWait[4] = {{1, 1}, {2, 3}, {3, 4}, {4, 2}};
  std::uint32_t Random = 0;   // NextCutCamera's own random state (0: seeded from the game's on first use)
};
extern ReplayCameraRecord ReplayCameras;

// Places the main camera for ReplayCameraMode (one step of ReplayFrame,
// before UpdateCameraFrustum): the player's blended frame, target car and
// the race frame time.
void PlaceReplayCamera();
// The same for a given frame (null: mode 0 leaves the camera), target car
// and frame time. Mode 0 takes the frame's recorded camera; the crash modes
// set the playback speed around the crash time.
void PlaceReplayCameraFor(const ReplaySnapshot* blended, std::int32_t targetCar, float dt);
// Starts the camera afresh (a new replay, backspace, an instant replay).
void RestartReplayCamera();
// The next trackside mode of the cut table: the one shown least recently,
// with a random gap.
std::int32_t NextCutCamera();
// Playback speed of the crash flights around the crash time c at time t.
float CrashSlowMotion(float c, float t);
// The crash pair camera's distance behind the first car for a distance D.
float CrashPairDistance(float distance);
// The trackside zoom for a frame: changed restarts it at M = 0.5 x
// distance / car length.
void UpdateTracksideZoom(float distance, float carLength, float dt, bool changed, bool turning);
// The trackside cut search from point n for a car at line distance d; the
// new point. Walks at most one lap of points.
std::int32_t TracksideCutSearch(std::int32_t n, float carDistance);
// Cinema bars and logo over the replay picture (the film strip in an
// instant replay).
void DrawReplayOverlay();
// The overlay's bar fraction and alpha at a time (a <= 0: nothing drawn).
void ReplayOverlayLevels(float* barFraction, float* alpha);
