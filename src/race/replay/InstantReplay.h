// The instant replay during a race: a moment worth seeing (a crash, a jump, a
// drift, a flight, the replay button) rewinds a few seconds, plays back from
// the recorder's memory rings and the race continues where it stopped.
//
//   MarkInstantReplay(force, mode, start, delay);  // the rules, the controls
//   UpdateInstantReplayTriggers();                 // once per simulation step
//   ... ReplayFrame plays it (ReplayMode 1, ReplayPlayer.Instant 1) ...
//   InstantReplayReachedEnd();                     // the player at the end time
//   EndInstantReplay();                            // the skip action
//
// The player controls reach MarkInstantReplay through the race's links
// (race/state/RaceLinks.h); the pending delay is InstantReplayDelay of
// race/state/RaceState.h.
#pragma once
#include "race/state/RaceState.h"
#include "system/Math3D.h"
#include "world/Tracks.h"

#include <cstdint>

// Marks an instant replay. The replay button passes all zero (camera mode
// kReplayButtonCamera): its request plays whether or not the automatic
// replays are on, and a delayed request still pending gives way to it.
void MarkInstantReplay(std::uint8_t force, std::int32_t cameraMode, float start, float delay);
constexpr std::int32_t kReplayButtonCamera = 0;

constexpr float kInstantReplayCooldown = 3.0f;
constexpr float kInstantReplayEnding = 0.75f;
constexpr int kInstantReplayMinFrames = 10;

// What a car needs to drive on from where it stood when the replay began.
struct InstantReplayCarSave {
  Triple Position;
  Matrix3 Orientation;
  TrackPosition Track;
  std::uint32_t Status = 0;
};

// The request and playing state.
struct InstantReplayRecord {
  std::uint8_t Requested = 0;  // wanted at the next written frame
  std::uint8_t ByButton = 0;   // the player asked: plays with the automatic replays off
  float Cooldown = kInstantReplayCooldown;  // since the last cancel or start, up to 3
  float StartTime = 0;         // ReplayClock to replay from; 0 = the configured rewind
  std::int32_t StartFrame = 0;  // where playback began (the trackside camera returns there)
  std::int32_t FirstFrame = 0;  // the oldest frame the rings still hold
  // The PYLO ring holds a key block; when clear the player leaves the loose
  // objects in their live state while the replay plays.
  std::uint8_t PyloUsable = 0;
  // Saved when it starts, put back when it ends.
  InstantReplayCarSave Cars[8];
  std::int32_t TrailerCount = 0;
  Triple CameraPosition;
  Matrix3 CameraOrientation;
};
extern InstantReplayRecord InstantReplay;

// The flight detector of the player's car.
struct FlightDetectorRecord {
  float AirTimer = -1;  // -1 idle
  float RotationSum = 0, ImpactSum = 0, GroundTimer = 0, SpinSum = 0;
};
extern FlightDetectorRecord FlightDetector;
// A finished flight's score: 0..6 from the rotation, impact and spin sums;
// 3 or more is worth a replay.
int FlightScore(const FlightDetectorRecord& f);

// A new race or replay: no request, the cooldown run out, the flight
// detector idle.
void ResetInstantReplayState();
// Once per simulation step after the end tests.
void UpdateInstantReplayTriggers();
// Drops an instant replay that is marked but has not started.
void CancelInstantReplay();
// The crash camera's keys for a crash replay: the crash point, the second
// point it frames (units), the two camera points between them, the crash
// time, the replay clock of the request and the crashed car.
void SetCrashReplayKeys(const Triple& crash, const Triple& second, const Triple& cameraA, const Triple& cameraB,
                        float crashTime, float replayClock, int carIndex);
// Starts playback from the rings with the camera mode (clamped to 1..13).
void StartInstantReplay(std::int32_t cameraMode);
// The player reached the end time of an instant replay: the first time its
// closing seconds start with the race camera, the second time it ends (with
// the hold flag it waits there).
void InstantReplayReachedEnd();
// Ends an instant replay now (the skip action, or the end of its closing
// seconds): the state at the end time once more, then the cars, trailers,
// camera and loose objects as they were; the race continues from there.
void EndInstantReplay();
// The frame the rewind starts from: F - min(ring frames - 1, rewind frames),
// not before the first frame.
std::int32_t InstantReplayStartFrame(std::int32_t framesRecorded, std::int32_t ringFrames,
                                     std::int32_t rewindFrames, std::int32_t firstFrame);
// The oldest frame playback may use: max(0, F - ring frames + 1), and not
// before the oldest 64-record block still in the PYLO ring (none: ignored).
std::int32_t InstantReplayFirstFrame(std::int32_t framesRecorded, std::int32_t ringFrames);
// The closing fade: (end - time) x 1.3333334 (may leave 0..1).
float InstantReplayFade(float endTime, float time);
