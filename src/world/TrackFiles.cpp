/*
 * Converts between the bytes of the track, track object and waypoint files and the structures in
 * memory. The readers check the header, count and block size before they allocate records, and the
 * matching writers put the fields out in the same order, so a layout change has to be made in both
 * and in the record size constants. Zones take a second step: the reader only copies their stored
 * fields, and BuildTrackZones then checks their indices against the loaded points and arrows and
 * derives the rest.
 */
#include "world/TrackFiles.h"

#include "world/LevelFiles.h"
#include "world/WorldLog.h"

#include <algorithm>
#include <cstring>

namespace {

// Returns false so that a reader can log and fail in one statement; the zone checks ignore the
// result and keep the track.
bool TrackFilesDamaged(const char* name, const char* what) {
  WorldLog("%s: %s", name ? name : "track file", what);
  return false;
}

void ReadMatrix(ByteCursor& c, Matrix3& m) {
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) m.m[r][k] = c.F32();
}

void WriteMatrix(ByteWriter& w, const Matrix3& m) {
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) w.F32(m.m[r][k]);
}

void ReadTriple(ByteCursor& c, Triple& t) {
  t.x = c.F32();
  t.y = c.F32();
  t.z = c.F32();
}

void WriteTriple(ByteWriter& w, const Triple& t) {
  w.F32(t.x);
  w.F32(t.y);
  w.F32(t.z);
}

// The fields must add up to kTrackArrowRecordSize (12 + 36 + 4 + 4 = 56), since arrows are read
// back to back with no skip between them.
void ReadArrow(ByteCursor& c, TrackArrow& a) {
  ReadTriple(c, a.Position);
  ReadMatrix(c, a.Orientation);
  a.Radius = c.F32();
  a.Flags = c.U32();
}

}  // namespace

bool ParseTrackFile(const std::uint8_t* data, std::size_t size, TrackFile& file, const char* name) {
  file = TrackFile{};
  ByteCursor c(data, size);
  if (!c.Fits(1, kTrackHeaderSize)) return TrackFilesDamaged(name, "short track header");
  const std::int32_t count = c.I32();
  file.Closed = c.I32() != 0;
  file.Version = c.I32();
  c.Skip(4);
  // The sign is tested before the casts to unsigned below, which would turn -1 into an enormous
  // count.
  if (count < 0) return TrackFilesDamaged(name, "negative track point count");
  if (count > kMaxTrackRecords) return TrackFilesDamaged(name, "too many track points");
  const std::size_t recordSize = file.Version < kTrackVersionLongRecords ? kTrackPointRecordShort : kTrackPointRecordLong;
  if (!c.Fits(static_cast<std::uint64_t>(count), recordSize)) return TrackFilesDamaged(name, "short track point block");
  file.Points.resize(static_cast<std::size_t>(count));
  for (TrackPoint& p : file.Points) {
    // Each point is read through its own cursor while c advances by the full record size, so the
    // two unread bytes ending a 76-byte record are passed over.
    ByteCursor r(c.Here(), recordSize);
    ReadTriple(r, p.Position);
    p.LineDistance = r.F32();
    p.StoredRadius = r.F32();
    ReadMatrix(r, p.Orientation);
    p.RacingLineOffset = r.F32();
    p.RoadDistance = r.F32();
    p.LeftLimit = r.I16();
    p.RightLimit = r.I16();
    p.Bounded = r.U16();
    p.ExtraLateral = r.I16();
    if (recordSize == kTrackPointRecordLong) p.SectionMarker = r.U16();
    c.Skip(recordSize);
  }
  if (file.Version < kTrackVersionZones) return true;

  // Zone section: the track stays usable without it.
  if (!c.Fits(1, 16)) {
    TrackFilesDamaged(name, "short zone header, no zones");
    return true;
  }
  c.Skip(4);
  const std::int32_t zones = c.I32();
  const std::int32_t arrows = c.I32();
  c.Skip(4);
  if (zones <= 0 || arrows <= 0) return true;
  // The sum is done in 64 bits, where these counts times their record sizes cannot overflow. Two
  // zones and three arrows need 2 * 12 + 3 * 56 = 192 bytes; with fewer left, neither list is
  // filled.
  if (!c.Fits(static_cast<std::uint64_t>(zones), kTrackZoneRecordSize) ||
      static_cast<std::uint64_t>(zones) * kTrackZoneRecordSize +
              static_cast<std::uint64_t>(arrows) * kTrackArrowRecordSize >
          c.Remaining()) {
    TrackFilesDamaged(name, "short zone section, no zones");
    return true;
  }
  file.Zones.resize(static_cast<std::size_t>(zones));
  // The point index and arrow range are stored unchecked; BuildTrackZones drops the zones whose
  // values lie outside the arrays.
  for (TrackZone& z : file.Zones) {
    z.PointIndex = c.U16();
    z.Word = c.U16();
    z.FirstArrow = c.U16();
    z.ArrowCount = c.U16();
    z.Word2 = c.U32();
  }
  file.Arrows.resize(static_cast<std::size_t>(arrows));
  for (TrackArrow& a : file.Arrows) ReadArrow(c, a);
  return true;
}

std::vector<std::uint8_t> EncodeTrackFile(const TrackFile& file) {
  ByteWriter w;
  w.I32(static_cast<std::int32_t>(file.Points.size()));
  w.I32(file.Closed ? 1 : 0);
  w.I32(file.Version);
  w.I32(0);
  // Version 0x10000 lies between the two thresholds: long records but no zone section.
  const bool longRecords = file.Version >= kTrackVersionLongRecords;
  for (const TrackPoint& p : file.Points) {
    WriteTriple(w, p.Position);
    w.F32(p.LineDistance);
    w.F32(p.StoredRadius);
    WriteMatrix(w, p.Orientation);
    w.F32(p.RacingLineOffset);
    w.F32(p.RoadDistance);
    w.I16(p.LeftLimit);
    w.I16(p.RightLimit);
    w.U16(p.Bounded);
    w.I16(p.ExtraLateral);
    if (longRecords) {
      w.U16(p.SectionMarker);
      // Pads the record from 74 to the 76 bytes the reader steps by.
      w.U16(0);
    }
  }
  if (file.Version >= kTrackVersionZones) {
    w.I32(0);
    w.I32(static_cast<std::int32_t>(file.Zones.size()));
    w.I32(static_cast<std::int32_t>(file.Arrows.size()));
    w.I32(0);
    for (const TrackZone& z : file.Zones) {
      w.U16(z.PointIndex);
      w.U16(z.Word);
      w.U16(z.FirstArrow);
      w.U16(z.ArrowCount);
      w.U32(z.Word2);
    }
    for (const TrackArrow& a : file.Arrows) {
      WriteTriple(w, a.Position);
      WriteMatrix(w, a.Orientation);
      w.F32(a.Radius);
      w.U32(a.Flags);
    }
  }
  // A member of a local object is not moved implicitly on return; without std::move the buffer
  // would be copied.
  return std::move(w.Bytes_);
}

// Works in two passes, because dropping a zone changes the index of those behind it: the first
// tags arrows with the old index, the second compacts the list and retags them. Run it once per
// parsed track: the flags are rebuilt from their file bits, but a second run would shift arrows at
// bounded points again.
void BuildTrackZones(const std::vector<TrackPoint>& points, std::vector<TrackZone>& zones,
                     std::vector<TrackArrow>& arrows, const char* name) {
  for (TrackArrow& a : arrows) a.Flags &= kArrowFileBits;
  if (zones.size() > static_cast<std::size_t>(kMaxTrackZones)) {
    WorldLog("%s: %zu zones, those beyond %d dropped", name, zones.size(), kMaxTrackZones);
    zones.resize(static_cast<std::size_t>(kMaxTrackZones));
  }
  std::vector<bool> keep(zones.size(), false);
  for (std::size_t k = 0; k < zones.size(); ++k) {
    TrackZone& z = zones[k];
    const TrackZone stored = z;
    // Clears the derived fields, so the radius maximum below does not start from an earlier
    // result.
    z = TrackZone{};
    z.PointIndex = stored.PointIndex;
    z.Word = stored.Word;
    z.FirstArrow = stored.FirstArrow;
    z.ArrowCount = stored.ArrowCount;
    z.Word2 = stored.Word2;
    // Must come before the point and arrows are accessed. The sum is wider than the 16-bit fields,
    // so 65530 + 10 gives 65540 instead of wrapping to 4.
    if (z.PointIndex >= points.size() ||
        static_cast<std::size_t>(z.FirstArrow) + z.ArrowCount > arrows.size()) {
      WorldLog("%s: zone %zu names a point or arrows outside the track, dropped", name, k);
      continue;
    }
    keep[k] = z.ArrowCount > 0;
    const bool bounded = points[z.PointIndex].Bounded != 0;
    for (std::size_t i = z.FirstArrow; i < static_cast<std::size_t>(z.FirstArrow) + z.ArrowCount; ++i) {
      TrackArrow& a = arrows[i];
      z.Radius = std::max(z.Radius, a.Radius);
      a.Flags = (a.Flags & kArrowFileBits) | static_cast<std::uint32_t>(k) << kArrowZoneShift;
      // Bit 0 of the flags picks the direction along the arrow's first axis; it is one of the file
      // bits, so the retagging above leaves it intact.
      if (bounded) a.Position += a.Orientation.Column(0) * ((a.Flags & 1) ? 15.0f : -15.0f);
    }
  }
  // Drop the zones without arrows; the later ones move down and their arrows
  // take the new index.
  std::vector<TrackZone> kept;
  for (std::size_t k = 0; k < zones.size(); ++k) {
    if (!keep[k]) continue;
    const auto index = static_cast<std::uint32_t>(kept.size());
    const TrackZone& z = zones[k];
    // If zone 0 of three is dropped, zone 1 becomes 0 and zone 2 becomes 1. The test on the old
    // index skips an arrow that a later zone also lists and has tagged. As the new index never
    // exceeds k, a renumbered arrow cannot match a later zone.
    for (std::size_t i = z.FirstArrow; i < static_cast<std::size_t>(z.FirstArrow) + z.ArrowCount; ++i)
      if ((arrows[i].Flags >> kArrowZoneShift) == k)
        arrows[i].Flags = (arrows[i].Flags & kArrowFileBits) | index << kArrowZoneShift;
    kept.push_back(z);
  }
  zones = std::move(kept);
}

bool ParseTrackObjectFile(const std::uint8_t* data, std::size_t size, std::vector<TrackObject>& objects,
                          const char* name) {
  objects.clear();
  ByteCursor c(data, size);
  if (!c.Fits(1, kTrackHeaderSize)) return TrackFilesDamaged(name, "short track object header");
  std::int32_t count = c.I32();
  c.Skip(12);
  if (count < 0) return TrackFilesDamaged(name, "negative track object count");
  if (count > kMaxTrackObjects) {
    WorldLog("%s: %d track objects, those beyond %d dropped", name, count, kMaxTrackObjects);
    count = kMaxTrackObjects;
  }
  // A short block costs only the records that are cut off: with 10 stored and 500 bytes left, 500
  // / 112 keeps 4. The limit is applied first, so data missing beyond it does not matter.
  if (!c.Fits(static_cast<std::uint64_t>(count), kTrackObjectRecordSize)) {
    const auto present = static_cast<std::int32_t>(c.Remaining() / kTrackObjectRecordSize);
    WorldLog("%s: %d track objects stored, %d whole records present", name, count, present);
    count = present;
  }
  objects.resize(static_cast<std::size_t>(count));
  for (TrackObject& o : objects) {
    ByteCursor r(c.Here(), kTrackObjectRecordSize);
    CopyBoundedName(o.Name, sizeof o.Name, r.Here(), 32);
    r.Skip(32);
    o.ObjectIndex = r.I16();
    o.Word = r.U16();
    ReadTriple(r, o.Position);
    ReadMatrix(r, o.Orientation);
    // The Carried blocks are kept as raw bytes so that EncodeTrackObjectFile can write them back
    // unchanged.
    r.Bytes(o.Carried1, sizeof o.Carried1);
    o.Shade = r.U16();
    o.Removed = r.U16();
    r.Bytes(o.Carried2, sizeof o.Carried2);
    o.Scale = r.F32();
    r.Bytes(o.Carried3, sizeof o.Carried3);
    c.Skip(kTrackObjectRecordSize);
  }
  return true;
}

std::vector<std::uint8_t> EncodeTrackObjectFile(const std::vector<TrackObject>& objects) {
  ByteWriter w;
  w.I32(static_cast<std::int32_t>(objects.size()));
  w.Zeros(12);
  for (const TrackObject& o : objects) {
    w.Text(o.Name, 32);
    w.I16(o.ObjectIndex);
    w.U16(o.Word);
    WriteTriple(w, o.Position);
    WriteMatrix(w, o.Orientation);
    w.Bytes(o.Carried1, sizeof o.Carried1);
    w.U16(o.Shade);
    w.U16(o.Removed);
    w.Bytes(o.Carried2, sizeof o.Carried2);
    w.F32(o.Scale);
    w.Bytes(o.Carried3, sizeof o.Carried3);
  }
  return std::move(w.Bytes_);
}

bool ParseWaypointFile(const std::uint8_t* data, std::size_t size, std::vector<Checkpoint>& waypoints,
                       const char* name) {
  waypoints.clear();
  ByteCursor c(data, size);
  if (!c.Fits(1, kTrackHeaderSize)) return TrackFilesDamaged(name, "short waypoint header");
  const std::int32_t count = c.I32();
  c.Skip(12);
  if (count < 0) return TrackFilesDamaged(name, "negative waypoint count");
  // Unlike track objects, waypoints are taken whole or not at all; a short block leaves the list
  // empty.
  if (!c.Fits(static_cast<std::uint64_t>(count), kWaypointRecordSize)) return TrackFilesDamaged(name, "short waypoint block");
  waypoints.resize(static_cast<std::size_t>(count));
  // Reads straight from c, as the fields fill the record exactly: 2 + 2 + 12 + 36 = 52.
  for (Checkpoint& w : waypoints) {
    w.ModelIndex = c.I16();
    w.Word = c.U16();
    ReadTriple(c, w.Position);
    ReadMatrix(c, w.Orientation);
  }
  return true;
}

std::vector<std::uint8_t> EncodeWaypointFile(const std::vector<Checkpoint>& waypoints) {
  ByteWriter w;
  w.I32(static_cast<std::int32_t>(waypoints.size()));
  // Brings the header to 16 bytes; an empty list yields just that header.
  w.Zeros(12);
  for (const Checkpoint& p : waypoints) {
    w.I16(p.ModelIndex);
    w.U16(p.Word);
    WriteTriple(w, p.Position);
    WriteMatrix(w, p.Orientation);
  }
  return std::move(w.Bytes_);
}
