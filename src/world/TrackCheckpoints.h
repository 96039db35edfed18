// The track's checkpoint file: the track loader reads it into the race's
// checkpoint table (race/state/CheckpointTable.h) while the scenario loads.
#pragma once
#include "race/state/CheckpointTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads "RaceDat\<track>_<nn>.cpt" ("... .wpt" for race types 3 and 4) of the
// set-up's track name and number into CheckpointTable; returns the rows read
// (0 when the file is missing).
std::int16_t LoadCheckpoints();
// The same on a text in memory (the file's bytes); race type 3 reads no rows.
std::int16_t LoadCheckpointsFromText(const char* text, std::size_t length);
// The file's text for a reference time and rows (at most 48): the
// reference on the first line, then "index, value A, value B" per row.
std::string CheckpointFileText(float reference, const CheckpointRow* rows, int count);
