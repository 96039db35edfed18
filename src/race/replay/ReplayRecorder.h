// The replay recorder: every race is recorded into "ReplayRec\new.*" while it
// runs and kept as "ReplayRec\last.*" when it ends. The race's variable frame
// time becomes exactly 25 frames a second by snapshotting the state in every
// race frame and writing each due frame as the blend of the two snapshots
// around its time. The most recent seconds also stay in memory rings for the
// instant replay.
//
//   StartReplayRecording();     // end of the race load, restart
//   RecordReplayFrame();        // once per race frame, after the views
//   FinishReplayRecording();    // unload, restart, replay after the race
//
// The effects hand over what they spawn: RecordParticle, RecordSkidSegment.
#pragma once
#include "race/replay/ReplayFiles.h"
#include "race/state/RaceState.h"

#include <cstdint>
#include <cstdio>
#include <vector>

struct Particle;
struct SkidSegment;

// ReplayClock (seconds since the recording opened; advanced by the race frame
// time) is declared in race/state/RaceState.h.
// Set when the current race frame wrote at least one frame (the instant
// replay's trigger reads it).
extern std::uint8_t FrameWrittenThisTick;

// The last RewMax seconds of MAIN records, one slot of S bytes per frame.
struct InstantReplayRingRecord {
  std::vector<std::uint8_t> Bytes;  // Frames x S; empty when it could not be allocated
  std::int32_t Frames = 0;
  std::int64_t S = 0;
  std::int32_t WriteIndex = 0;
};
extern InstantReplayRingRecord InstantReplayRing;

constexpr std::int32_t kPyloRingBytes = 1048576;
// The most recent PYLO blocks back to back; a block may wrap at the end.
struct PyloRingRecord {
  std::vector<std::uint8_t> Bytes;  // kPyloRingBytes once a recording opened
  std::int32_t WritePosition = 0;
  std::int32_t Used = 0;
  std::int32_t Oldest = 0;
};
extern PyloRingRecord PyloRing;

constexpr std::int32_t kParticleRingRecords = 8192;
struct ParticleRingRecord {
  std::vector<ReplayParticleRecord> Records;  // kParticleRingRecords once a recording opened
  std::int32_t WriteIndex = 0;
};
extern ParticleRingRecord ParticleRing;

// The recorder's files, counters and snapshots.
struct ReplayRecorderRecord {
  std::FILE* Main = nullptr;
  std::FILE* Skid = nullptr;
  std::FILE* Clouds = nullptr;
  std::FILE* Pylo = nullptr;
  std::int32_t Frames = 0;       // F, 0..45000
  float LastFrameTime = 0;       // F x 0.04 after each write
  std::int32_t SkidCount = 0, CloudsCount = 0;
  std::int64_t PyloTotal = 0;    // ".rpp" bytes so far; 0 without a ".rpp"
  std::int64_t LastKeyOffset = 0;  // ".rpp" size at the last key block; 0 none yet
  std::vector<std::int32_t> FrameIndex;  // 45000 PYLO block offsets
  ReplayFrameLayout Layout;
  std::int64_t S = 0;
  RecordedParts CarParts[kReplayMaxCars];
  std::vector<RecordedParts> TrafficParts, TrailerParts;
  // Snapshot buffers, swapped between the older and newer roles.
  std::vector<ReplaySnapshot> Snapshots;  // three: older, newer, blend
  ReplaySnapshot* Older = nullptr;
  ReplaySnapshot* Newer = nullptr;
  ReplaySnapshot* Blend = nullptr;
  ReplayLooseEntry Loose[3][kReplayLooseSlots];
  int LooseOlder = 0, LooseNewer = 1;  // the third is the blend
  std::vector<std::uint8_t> Record;    // S bytes: the frame being written
};
extern ReplayRecorderRecord ReplayRecorder;

void StartReplayRecording();
void RecordReplayFrame();
// Completes the files and makes them the last replay. The four files switch
// as one set: a kill at any point leaves the previous last replay or the new
// one, each whole, once SettleLastReplay has run.
void FinishReplayRecording();
// Finishes a switch to the new last replay that a kill cut short (nothing
// when none is under way). The recorder's start and finish run it, so the
// last replay is whole whenever the game records or reads it.
void SettleLastReplay();
// The segment as stored, with the time its wheel opened it.
void RecordSkidSegment(const SkidSegment& segment, float startTime);
void RecordParticle(const Particle& particle);

namespace testhooks {
// Tests only: called before each step of the switch to the new last replay
// (once the new files are whole on the disk); returning false stops it there,
// as a kill would. Null: none.
using ReplaySwitchHook = bool (*)();
void SetReplaySwitchHook(ReplaySwitchHook hook);
}  // namespace testhooks

// Ring length in frames from the configuration's "Rewind" and "RewMax"
// (RewMax defaults to Rewind, which is raised to 20; held to 1..1800 s).
std::int32_t ReplayRingFrames(int rewind, int rewMax);

void TakeReplaySnapshot(ReplaySnapshot& out);
void TakeLooseObjectSnapshot(ReplayLooseEntry out[kReplayLooseSlots]);
// Blends older A and newer B with weight c on B. Recording unwraps the
// wheel spin through the mean spin speed and leaves the turn count in the
// spin-speed slot; playback adds the recorded turns.
void InterpolateReplayState(const ReplaySnapshot& older, const ReplaySnapshot& newer, ReplaySnapshot& out,
                            float weight, bool playback);
void InterpolateLooseObjects(ReplayLooseEntry out[kReplayLooseSlots], const ReplayLooseEntry newer[kReplayLooseSlots],
                             const ReplayLooseEntry older[kReplayLooseSlots], float weight);
// Where a scenery object stands before it is knocked loose.
ReplayLooseEntry& LooseObjectHomeState(ReplayLooseEntry& entry);
// One wheel's recorded spin angle from A's angle and the mean spin speed over
// the interval; the turn count goes to *turns.
float UnwrapReplaySpin(float olderAngle, float olderSpeed, float newerAngle, float newerSpeed, float interval,
                       float weight, float* turns);
// Writes frame F from the blend buffers.
void WriteReplayFrame();
void AppendPyloRing(std::int32_t length, const std::uint8_t* block);
// Copies the block at the ring position out of the ring; returns the bytes
// copied (0 for a count outside 0..64).
std::int32_t CopyPyloBlock(std::int32_t position, std::uint8_t* destination);
