/*
 * Holds the scenario's traffic settings and turns their text form into the TrafficSettings record
 * and back. LoadTrafficSettings builds the path from a checked scenario name and hands the file's
 * text to ParseTrafficSettings, which reads one header line and then one line per vehicle type.
 * Failures go through Fail, which switches traffic off by setting TrafficDensity to 0. A reload
 * works with the vehicle limit and entry count of an earlier load, so a first load has to come
 * before it. EncodeTrafficSettings writes the same layout from distances in metres.
 */
#include "world/TrafficSettings.h"

#include "system/TextTokenizer.h"
#include "world/ScenarioLocal.h"
#include "world/StreetNetwork.h"
#include "world/WorldLog.h"

#include <cstdio>
#include <cstring>

TrafficSettingsRecord TrafficSettings;

namespace {

constexpr std::int32_t kMaxEntries = 256;

// A name from the text that becomes part of a path below "Traffic\": one
// component, short enough for its field.
bool CopyName(char* out, std::size_t size, const char* name) {
  if (!IsSafeContentName(name) || std::strlen(name) >= size) return false;
  std::memcpy(out, name, std::strlen(name) + 1);
  return true;
}

int Fail(bool reload, const char* name, const char* why) {
  WorldLog("LoadTrafficSettings: %s: %s", name, why);
  // The 0 returned at the end serves directly as the caller's result. On a reload VehicleLimit
  // stays, as a later reload would not read it in again.
  TrafficDensity = 0;
  if (!reload) TrafficSettings.VehicleLimit = 0;
  TrafficSettings.Entries.clear();
  return 0;
}

}  // namespace

void FreeTrafficSettingsEntries() { TrafficSettings.Entries = {}; }

int ParseTrafficSettings(const char* text, std::size_t length, bool reload, const char* name) {
  TextTokenizer t;
  TrafficSettingsRecord& s = TrafficSettings;
  s.Entries.clear();
  if (!LoadTextFromMemory(t, text, length) || !NextTextLine(t)) return Fail(reload, name, "empty");
  std::int32_t limit = 0, count = 0;
  if (NextTextField(t)) limit = ParseIntField(t);
  // The file holds metres, the record units: 200 becomes 2000. Each NextTextField moves on by one
  // field, so these reads cannot be rearranged.
  const float a = NextTextField(t) ? ParseFloatField(t) * 10.0f : 0.0f;
  if (NextTextField(t)) count = ParseIntField(t);
  const float b = NextTextField(t) ? ParseFloatField(t) * 10.0f : 0.0f;
  const float c = NextTextField(t) ? ParseFloatField(t) * 10.0f : 0.0f;
  const std::int32_t mode = NextTextField(t) ? ParseIntField(t) : 0;
  if (!reload) {
    s.VehicleLimit = limit < 0 ? 0 : (limit > kTrafficVehicleMax ? kTrafficVehicleMax : limit);
    s.EntryCount = count;
  }
  s.DrawDistance = a;
  // A missing or zero field falls back on the draw distance: at 2000 units, removal is at 4000 and
  // near at 2500.
  s.RemovalDistance = b == 0.0f ? 2.0f * a : b;
  s.NearDistance = c == 0.0f ? 1.25f * a : c;
  s.SpeedRuleMode = mode;
  if (s.EntryCount < 1) return Fail(reload, name, "no vehicle types");
  if (s.EntryCount > kMaxEntries) return Fail(reload, name, "too many vehicle types");
  for (std::int32_t i = 0; i < s.EntryCount; ++i) {
    if (!NextTextLine(t)) break;  // fewer lines than announced: the ones there
    TrafficTypeEntry e;
    // A line with an unusable name still uses up one of the EntryCount turns.
    if (!NextTextField(t) || !CopyName(e.Name, sizeof e.Name, t.FieldBuffer)) {
      WorldLog("LoadTrafficSettings: %s: type %d has no usable name, skipped", name, i);
      continue;
    }
    if (NextTextField(t)) e.SpeedFactor = ParseFloatField(t);
    e.SecondValue = (NextTextField(t) ? ParseFloatField(t) : 0.0f) + 1.0f;
    if (NextTextField(t)) e.SmallValue = static_cast<std::uint8_t>(ParseIntField(t));
    if (NextTextField(t)) e.MaxCount = ParseIntField(t);
    if (NextTextField(t) && !CopyName(e.SecondSound, sizeof e.SecondSound, t.FieldBuffer))
      WorldLog("LoadTrafficSettings: %s: type %s: sound name refused", name, e.Name);
    if (NextTextField(t)) {
      if (CopyName(e.ThirdSound, sizeof e.ThirdSound, t.FieldBuffer)) {
        // A name without a number gets -1, which LoadTrafficEngineSounds takes as no third sound.
        e.ThirdSoundParameter = static_cast<std::int16_t>(NextTextField(t) ? ParseIntField(t) : -1);
      } else {
        WorldLog("LoadTrafficSettings: %s: type %s: sound name refused", name, e.Name);
      }
    }
    s.Entries.push_back(e);
  }
  if (s.Entries.empty()) return Fail(reload, name, "no usable vehicle type");
  if (!reload) s.EntryCount = static_cast<std::int32_t>(s.Entries.size());
  return static_cast<int>(s.Entries.size());
}

int LoadTrafficSettings(const char* scenarioName, bool reload) {
  if (!scenarioName || !IsSafeContentName(scenarioName) || std::strlen(scenarioName) > 100)
    return Fail(reload, "?", "scenario name refused");
  char path[160];
  std::snprintf(path, sizeof path, "Traffic\\Streets\\%s.slt", scenarioName);
  TextTokenizer t;
  if (!LoadTextFile(t, path)) return Fail(reload, path, "missing or unreadable");
  return ParseTrafficSettings(t.Text, t.TextLength, reload, path);
}

std::string EncodeTrafficSettings(const TrafficSettingsText& s) {
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%d,%g,%d,%g,%g,%d\r\n", s.VehicleLimit, s.DrawMetres,
                static_cast<int>(s.Entries.size()), s.RemovalMetres, s.NearMetres, s.SpeedRuleMode);
  out += line;
  for (const TrafficSettingsText::Entry& e : s.Entries) {
    std::snprintf(line, sizeof line, "%s,%g,%g,%d,%d", e.Name.c_str(), e.SpeedFactor, e.SecondValue, e.SmallValue,
                  e.MaxCount);
    out += line;
    // The comma goes out even for an empty SecondSound when a ThirdSound follows, so the latter
    // keeps its column.
    if (!e.SecondSound.empty() || !e.ThirdSound.empty()) out += "," + e.SecondSound;
    if (!e.ThirdSound.empty()) out += "," + e.ThirdSound + "," + std::to_string(e.ThirdSoundParameter);
    out += "\r\n";
  }
  return out;
}
