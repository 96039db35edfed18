// The race's checkpoint table: up to 48 gates of the current track, each
// naming a track point, read from the track's checkpoint file while the
// scenario loads (world/TrackCheckpoints.h), or filled by the scenario when it
// generates checkpoints.
#pragma once
#include <cstdint>

constexpr int kCheckpointRows = 48;

struct CheckpointRow {
  std::int16_t TrackPoint = -1;  // -1: empty row
  float ValueA = 0;              // carried from the file
  float ValueB = 0;              // time bonus (checkpoint races) or split reference (rallies), seconds
};
extern CheckpointRow CheckpointTable[kCheckpointRows];
