// The race's checkpoint table: up to 48 gates of the current track, each
// naming a track point, read from the track's checkpoint file while the
// scenario loads (or filled by the scenario when it generates checkpoints).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kCheckpointRows = 48;

struct CheckpointRow {
  std::int16_t TrackPoint = -1;  // -1: empty row
  float ValueA = 0;              // carried from the file
  float ValueB = 0;              // time bonus (checkpoint races) or split reference (rallies), seconds
};
extern CheckpointRow CheckpointTable[kCheckpointRows];

// Reads "RaceDat\<track>_<nn>.cpt" ("... .wpt" for race types 3 and 4) of the
// set-up's track name and number into CheckpointTable; returns the rows read
// (0 when the file is missing).
std::int16_t LoadCheckpoints();
// The same on a text in memory (the file's bytes); race type 3 reads no rows.
std::int16_t LoadCheckpointsFromText(const char* text, std::size_t length);
// The file's text for a reference time and rows (at most 48): the
// reference on the first line, then "index, value A, value B" per row.
std::string CheckpointFileText(float reference, const CheckpointRow* rows, int count);
