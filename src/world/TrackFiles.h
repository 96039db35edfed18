// The track files read from their bytes and written back: the track points
// (.trk, 72- or 76-byte records, a zone section from version 0x10001), the
// track objects (.tob) and the waypoints (.wtr). Every count, index and
// range is checked against the data really there; a reader returns false
// with one log line naming the file and the fault.
#pragma once
#include "world/Tracks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kTrackHeaderSize = 16;
constexpr std::size_t kTrackPointRecordShort = 72;
constexpr std::size_t kTrackPointRecordLong = 76;
constexpr std::size_t kTrackZoneRecordSize = 12;
constexpr std::size_t kTrackArrowRecordSize = 56;
constexpr std::size_t kTrackObjectRecordSize = 112;
constexpr std::size_t kWaypointRecordSize = 52;
constexpr std::int32_t kTrackVersionLongRecords = 0x10000;
constexpr std::int32_t kTrackVersionZones = 0x10001;
// The apex fields of a point are 16-bit indices.
constexpr std::int32_t kMaxTrackRecords = 32767;

struct TrackFile {
  bool Closed = false;
  std::int32_t Version = kTrackVersionZones;
  std::vector<TrackPoint> Points;  // as stored; the analysis fields 0
  // Zones as stored (only the file fields) and the arrows as stored.
  std::vector<TrackZone> Zones;
  std::vector<TrackArrow> Arrows;
};
// false for a short header, a negative or too large count or a short record
// block. A short or empty zone section leaves no zones (with a log line).
bool ParseTrackFile(const std::uint8_t* data, std::size_t size, TrackFile& file, const char* name);
// Version below 0x10000 writes 72-byte records, from 0x10001 the zone section.
std::vector<std::uint8_t> EncodeTrackFile(const TrackFile& file);

// Builds the zones of the track: per zone the radius, the arrows' zone index
// and the shift of arrows at bounded points; then zones without arrows (and
// zones whose point or arrow range lies outside the arrays) are dropped and
// the rest renumbered. Arrows keep only their low 20 file bits otherwise.
void BuildTrackZones(const std::vector<TrackPoint>& points, std::vector<TrackZone>& zones,
                     std::vector<TrackArrow>& arrows, const char* name);

// false for a short header or a negative count; records beyond 4096 or past
// the end of the file are left out with a log line.
bool ParseTrackObjectFile(const std::uint8_t* data, std::size_t size, std::vector<TrackObject>& objects,
                          const char* name);
std::vector<std::uint8_t> EncodeTrackObjectFile(const std::vector<TrackObject>& objects);

// false for a short header, a negative count or a short record block.
bool ParseWaypointFile(const std::uint8_t* data, std::size_t size, std::vector<Checkpoint>& waypoints,
                       const char* name);
std::vector<std::uint8_t> EncodeWaypointFile(const std::vector<Checkpoint>& waypoints);
