// The replay player: shows a recorded race. It owns a playback time in
// seconds of the recording, decodes the two 1/25 s frames around it, blends
// them with the recorder's blend and writes the result into the cars,
// traffic, trailers, loose objects, skid marks and particles; then it places
// the camera, draws the scene, plays the recorded sound events and ends the
// replay at its end or on request.
//
//   OpenReplay(name, afterRace);   // files: paused at the start time
//   ReplayFrame();                 // once per front-end frame while ReplayMode is 1
//
// The instant replay plays the same way from the recorder's memory rings
// (InstantReplayRing, PyloRing, ParticleRing) instead of the files.
#pragma once
#include "race/replay/ReplayFiles.h"

#include <cstdint>

// Player state under the names the camera, sound and instant replay read.
// Each is a name for the one value the rest of the race already reads:
extern float& PlaybackTime;             // ReplayTime (race/state/RaceState.h)
extern float& PlaybackSpeed;            // ReplayPlayback.Speed
extern std::uint8_t& ReplayPaused;      // RaceFlags.ReplayPaused
extern std::int32_t& ReplayCameraMode;  // ReplayPlayback.CameraMode, 0..13
extern std::uint8_t& UserChoseCamera;   // ReplayPlayback.UserCamera
extern std::int32_t& ReplayTargetCar;   // the watched car (CameraCarIndex)

// A decoded PYLO frame: 64 loose-object entries, each filled from the block of
// its frame or an earlier one, or left unfilled (then free).
struct ReplayLooseFrame {
  ReplayLooseEntry Entries[kReplayLooseSlots];
  std::uint8_t Filled[kReplayLooseSlots] = {};
};

struct ReplayPlayerRecord {
  std::int32_t CurrentFrame = 0;  // floor(PlaybackTime x 25)
  // The two decoded MAIN and PYLO frames; their frame numbers are
  // ReplayPlayback.MainFrames and .PyloFrames (-1 none). Buffer 0 holds
  // frame k, buffer 1 frame k + 1 where possible.
  ReplaySnapshot* Main[2] = {};
  ReplayLooseFrame* Pylo[2] = {};
  ReplaySnapshot* Blended = nullptr;
  ReplayLooseEntry BlendedLoose[kReplayLooseSlots];
  float Weight = 0;  // of buffer 1 in the blend
  std::int32_t SkidCursor = 1, CloudsCursor = 0;
  std::uint8_t Playing = 0;  // the time advanced in this frame (race sound)
  // The instant replay: set while it plays from the rings; Ending during its
  // closing 0.75 s; Hold keeps it at its end (nothing sets it in the game).
  std::uint8_t Instant = 0, Ending = 0, Hold = 0;
  // An instant replay's source: frames recorded and CLOUDS records in the
  // recording when it started (the rings stand still while it plays).
  std::int32_t InstantFrames = 0, InstantClouds = 0;
};
extern ReplayPlayerRecord ReplayPlayer;

// One replay frame; RunRaceFrame calls it while ReplayMode is 1.
void ReplayFrame();
// Brings every object to PlaybackTime (also at the instant replay's end).
void UpdateReplayState();
// Fills decoded MAIN buffer `buffer` (0, 1) from frame k; nothing when it
// already holds k or the record is not available (outside the loaded
// window or the ring).
void DecodeMainFrame(std::int32_t k, int buffer);
// Fills decoded PYLO buffer `buffer` from the block of frame k and, for the
// slots it does not list, from the earlier blocks back to a key block.
void DecodePyloFrame(int buffer, std::int32_t k);
// Raises "QuitReplay" (demo) or "QuitReplayAfterRace" once per replay.
void EndReplayPlayback();

// The playback range in seconds of the recording.
void SetReplayTimes(float start, float end);
// Forgets the decoded MAIN and PYLO frames (frame -1), so that the next
// update decodes afresh.
void ClearDecodedReplayFrames();
// Playback from the recorder's rings (instant replay): frames recorded and
// CLOUDS records at the start; the player's stream cursors restart.
void UseInstantReplaySource(std::int32_t frames, std::int32_t cloudsRecords);

// ------------------------------------------------------------- parts for tests

// The file window of a stream that is not read whole: where it starts for a
// wanted position and whether it can slide or must be read whole again.
struct ReplayWindowRule {
  std::int64_t Bytes;    // window size
  std::int64_t Back;     // the start lies this far before the wanted record
  std::int64_t Floor;    // lowest start
  std::int64_t KeepMax;  // kept while the start moves by at most this
  std::int64_t SlideMax; // slides up to this, read whole beyond
};
extern const ReplayWindowRule kReplayMainWindow, kReplaySkidWindow, kReplayCloudsWindow, kReplayPyloWindow;
// The window start for the record at file offset `at`.
std::int64_t ReplayWindowStart(const ReplayWindowRule& rule, std::int64_t at);
// Moves the stream's window so it starts at `start`: kept, slid or read
// whole again by the rule; reads from the stream's file.
void MoveReplayWindow(ReplayStream& s, const ReplayWindowRule& rule, std::int64_t start);

// A replayed particle's place by kind, `age` seconds after its spawn.
Triple ReplayParticlePosition(int kind, const Triple& spawn, const Triple& direction, float speed, float age);
// The front wheels' angles for a steering angle: b the wheelbase, h the
// half track; both equal the steering angle when it is (nearly) zero.
void ReplayAckermann(float steer, float wheelbase, float halfTrack, float* left, float* right);
// The keys of the replay after a race (the window's key press and typed
// character of this frame).
void ReplayKeys();
// The timed track entries' visibility at playback time t.
void UpdateTimedTrackEntries(float t);
