/*
 * Fills the race's checkpoint table from comma-separated text, taken from a file chosen by race
 * type, track name and number or from memory. Both loaders end in one reader, which clears the
 * table, takes a reference time from the first line, then one row per line. Times are stretched to
 * the mission limit, so the race set-up must be in place first.
 */
#include "world/TrackCheckpoints.h"

#include "race/state/RaceState.h"
#include "system/TextTokenizer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// An optional '-' then digits; other characters count by their code minus '0'.
std::int16_t ParseRowIndex(const char* field) {
  bool negative = false;
  if (*field == '-') {
    negative = true;
    ++field;
  }
  // Unsigned arithmetic wraps instead of overflowing and the cast keeps the low 16 bits: "-1"
  // gives -1, "70000" gives 4464.
  std::uint32_t value = 0;
  for (; *field && *field != ','; ++field)
    value = value * 10u + static_cast<std::uint32_t>(static_cast<unsigned char>(*field) - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int16_t>(value);
}

std::int16_t ReadRows(TextTokenizer& t) {
  for (CheckpointRow& row : CheckpointTable) row = CheckpointRow{};
  RemoveQuotes(t.Text);
  if (!NextTextLine(t)) return 0;
  NextTextField(t);
  const float reference = ParseFloatField(t);
  if (RaceType == kRaceTypeWaypointCourse) return 0;
  int rows = 0;
  while (rows < kCheckpointRows && NextTextLine(t)) {
    // The row counts as soon as its line is read: a missing field ends the reading, but the row
    // stays with its remaining values cleared.
    CheckpointRow& row = CheckpointTable[rows++];
    NextTextField(t);
    row.TrackPoint = ParseRowIndex(t.FieldBuffer);
    if (!NextTextField(t)) break;
    row.ValueA = ParseFloatField(t);
    if (!NextTextField(t)) break;
    row.ValueB = ParseFloatField(t);
  }
  // Rescale the times to the mission's limit; a reference of 0 or less
  // would turn them into infinities or flip their sign, so it leaves them
  // as stored.
  if (rows > 0 && reference > 0.0f) {
    // With a reference of 100 and a limit of 1200, f is 20 and a time of 50 becomes 60.
    const float f = static_cast<float>(RaceSetupCopy.MissionTimeLimit) * 0.1f - reference;
    for (int i = 0; i < rows; ++i) CheckpointTable[i].ValueB += (1.0f / reference) * CheckpointTable[i].ValueB * f;
  }
  return static_cast<std::int16_t>(rows);
}

}  // namespace

std::int16_t LoadCheckpointsFromText(const char* text, std::size_t length) {
  TextTokenizer t;
  if (!LoadTextFromMemory(t, text, length)) {
    for (CheckpointRow& row : CheckpointTable) row = CheckpointRow{};
    return 0;
  }
  return ReadRows(t);
}

std::int16_t LoadCheckpoints() {
  for (CheckpointRow& row : CheckpointTable) row = CheckpointRow{};
  const char* extension = RaceType == kRaceTypeWaypointCourse || RaceType == kRaceTypeWaypoint ? "wpt" : "cpt";
  char name[sizeof RaceSetup.TrackName];
  std::memcpy(name, RaceSetup.TrackName, sizeof name);
  name[sizeof name - 1] = 0;
  // A separator or colon could lead the path out of RaceDat, so such a name yields no rows.
  if (name[0] == 0 || std::strpbrk(name, "\\/:") != nullptr) return 0;
  char path[128];
  std::snprintf(path, sizeof path, "RaceDat\\%s_%02d.%s", name, static_cast<int>(RaceSetup.TrackNumber), extension);
  TextTokenizer t;
  if (!LoadTextFile(t, path)) return 0;
  return ReadRows(t);
}

// Times go out as passed; reading them back rescales them unless the reference equals a tenth of
// the mission limit.
std::string CheckpointFileText(float reference, const CheckpointRow* rows, int count) {
  std::string text;
  char line[96];
  std::snprintf(line, sizeof line, "%.2f\r\n", static_cast<double>(reference));
  text += line;
  for (int i = 0; i < count && i < kCheckpointRows; ++i) {
    std::snprintf(line, sizeof line, "%d, %.2f, %.2f\r\n", static_cast<int>(rows[i].TrackPoint),
                  static_cast<double>(rows[i].ValueA), static_cast<double>(rows[i].ValueB));
    text += line;
  }
  return text;
}
