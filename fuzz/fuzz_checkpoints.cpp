// Checkpoint files (.cpt, .wpt) from arbitrary bytes: at most 48 rows, every
// row past the count stays empty, and the text written for the rows read
// reads back to the same indices.
#include "world/TrackCheckpoints.h"
#include "race/RaceSetup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RaceSetup.RaceType = size % 3 == 0 ? kRaceTypeWaypointCourse : kRaceTypeCheckpoint;
  RaceSetupCopy.MissionTimeLimit = size > 0 ? data[0] * 7 : 0;
  const int rows = LoadCheckpointsFromText(reinterpret_cast<const char*>(data), size);
  if (rows < 0 || rows > kCheckpointRows) std::abort();
  for (int i = rows; i < kCheckpointRows; ++i)
    if (CheckpointTable[i].TrackPoint != -1) std::abort();
  CheckpointRow copy[kCheckpointRows];
  for (int i = 0; i < rows; ++i) copy[i] = CheckpointTable[i];
  const std::string text = CheckpointFileText(10.0f, copy, rows);
  RaceSetup.RaceType = kRaceTypeCheckpoint;
  if (LoadCheckpointsFromText(text.data(), text.size()) != rows) std::abort();
  for (int i = 0; i < rows; ++i)
    if (CheckpointTable[i].TrackPoint != copy[i].TrackPoint) std::abort();
  return 0;
}
