// The scenario's traffic settings, "Traffic\Streets\<scenario>.slt": the
// vehicle limit, the draw, removal and near distances, the speed-rule mode
// and a list of vehicle types with their maxima and extra sounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// No more traffic vehicles than this in any race: occupant ids 255 + n
// belong to race cars and must never be reached by a traffic index.
constexpr std::int32_t kTrafficVehicleMax = 250;

struct TrafficTypeEntry {
  char Name[16] = {};
  float SpeedFactor = 0;
  float SecondValue = 0;  // stored plus 1
  std::uint8_t SmallValue = 0;
  std::int32_t MaxCount = 0;  // 0 or less: unlimited
  std::uint16_t Created = 0;
  char SecondSound[64] = {};
  char ThirdSound[64] = {};
  std::int16_t ThirdSoundParameter = -1;  // -1: no third sound
};

struct TrafficSettingsRecord {
  std::int32_t VehicleLimit = 0;
  float DrawDistance = 0;     // A, units
  std::int32_t EntryCount = 0;
  float RemovalDistance = 0;  // B, units
  float NearDistance = 0;     // C, units
  std::int32_t SpeedRuleMode = 0;
  std::vector<TrafficTypeEntry> Entries;
};
extern TrafficSettingsRecord TrafficSettings;

// Reads the settings from a text; returns the entry count, 0 on failure
// (then TrafficDensity is 0 and, when not reloading, the vehicle limit too).
// On reload the vehicle limit and entry count already known are kept.
int ParseTrafficSettings(const char* text, std::size_t length, bool reload, const char* name);
int LoadTrafficSettings(const char* scenarioName, bool reload);
void FreeTrafficSettingsEntries();

// Writing, for the content builder and the tests (distances in metres as
// the file holds them).
struct TrafficSettingsText {
  std::int32_t VehicleLimit = 0;
  float DrawMetres = 0, RemovalMetres = 0, NearMetres = 0;
  std::int32_t SpeedRuleMode = 0;
  struct Entry {
    std::string Name;
    float SpeedFactor = 1.0f, SecondValue = 0;
    int SmallValue = 0, MaxCount = 0;
    std::string SecondSound, ThirdSound;
    int ThirdSoundParameter = -1;
  };
  std::vector<Entry> Entries;
};
std::string EncodeTrafficSettings(const TrafficSettingsText& settings);
