/*
 * Reads a scenario's street file into the global StreetNetwork, checks it, and spreads spawn slots
 * along its curves for the traffic to use. LoadStreets drives the sequence: free, parse, build
 * slots, then create vehicles. The parser refuses any index or count outside the arrays, and the
 * later functions rely on that and index without checks of their own. Slot building also settles
 * which segments are closed for the track, which route choice and slot search then respect. Random
 * choices draw on the one shared state in TrafficRandomState.
 */
#include "world/StreetNetwork.h"

#include "race/state/RaceSetup.h"
#include "world/LevelFiles.h"
#include "world/Scenario.h"
#include "world/ScenarioLocal.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/TriggerBoxes.h"
#include "world/WorldLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

StreetNetworkRecord StreetNetwork;
// A percentage of the settings' vehicle limit; 0 means no vehicles are created.
std::int32_t TrafficDensity = 0;
std::uint32_t TrafficRandomState = 0;

// Returns 0 to 32767 from the middle bits of a multiplicative generator. A zero state would stay
// zero for ever, so it is replaced by 7; the multiplier is odd, so a nonzero state never reaches
// zero again. From state 7 the product is 364959 and the result 1425.
int TrafficRandom() {
  if (TrafficRandomState == 0) TrafficRandomState = 7;
  TrafficRandomState *= 52137u;
  return static_cast<int>((TrafficRandomState >> 8) & 0x7fff);
}

namespace {

// Little-endian cursor over a buffer it does not own. The read methods do no bounds check: the
// caller must ask Has for the whole amount first. That also keeps pos_ at or below size_, without
// which the unsigned subtraction in Has would wrap.
class StreetBytes {
 public:
  StreetBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Has(std::size_t n) const { return size_ - pos_ >= n; }
  std::size_t Remaining() const { return size_ - pos_; }
  std::uint16_t U16() {
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t U32() {
    std::uint32_t v = static_cast<std::uint32_t>(data_[pos_]) | (static_cast<std::uint32_t>(data_[pos_ + 1]) << 8) |
                      (static_cast<std::uint32_t>(data_[pos_ + 2]) << 16) |
                      (static_cast<std::uint32_t>(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  float F32() {
    std::uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutF32(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutU32(out, bits);
}

constexpr float kStreetMaxSegmentLength = 200000.0f;  // 20 km
constexpr std::size_t kStreetMaxSlots = 1u << 18;

// Half-cell (1..30) of a coordinate in the bucket grid.
std::uint16_t HalfCell(float v, float origin, float width) {
  // Also catches a NaN width, since the comparison is then false. The clamp to 1..30 makes the
  // halved value 0..15, a valid bucket column or row even for a point outside the grid. With
  // origin -8192 and width 1024, coordinate 0 gives half-cell 16 and column 8.
  if (!(width > 0.0f)) return 1;
  const float f = (v - origin) / width * 2.0f;
  const int h = (f >= 1.0f) ? (f < 30.0f ? static_cast<int>(f) : 30) : 1;  // NaN lands at 1
  return static_cast<std::uint16_t>(h);
}

bool Finite(float f) { return std::isfinite(f); }

// Every index and count a segment carries must point into the arrays read,
// and every number the curve and the slot walk use must be finite, so that
// nothing later reads out of bounds or walks without end.
bool CheckNetwork(const StreetNetworkRecord& n, const char* name) {
  const std::size_t points = n.Points.size(), segments = n.Segments.size();
  const std::size_t sections = n.Sections.size(), watches = n.Watches.size(), profiles = n.Profiles.size();
  for (std::size_t i = 0; i < profiles; ++i) {
    const StreetProfile& p = n.Profiles[i];
    // Lane numbers index arrays of four offsets and are shifted into lane masks, so the upper
    // bound matters as much as the lower.
    if (p.LaneCount < 1 || p.LaneCount > 4) {
      WorldLog("LoadStreets: %s: profile %zu has %u lanes", name, i, p.LaneCount);
      return false;
    }
    for (float o : p.Offset)
      if (!Finite(o)) {
        WorldLog("LoadStreets: %s: profile %zu has a bad lane offset", name, i);
        return false;
      }
  }
  for (std::size_t i = 0; i < points; ++i)
    for (int k = 0; k < 3; ++k)
      if (!Finite(n.Points[i].Position[k]) || !Finite(n.Points[i].Tangent[k])) {
        WorldLog("LoadStreets: %s: point %zu is not a number", name, i);
        return false;
      }
  for (std::size_t i = 0; i < sections; ++i) {
    if (n.Sections[i].Profile >= profiles || !Finite(n.Sections[i].StartT)) {
      WorldLog("LoadStreets: %s: section %zu names profile %u of %zu", name, i, n.Sections[i].Profile, profiles);
      return false;
    }
  }
  for (std::size_t i = 0; i < watches; ++i) {
    if (n.Watches[i].Segment >= segments) {
      WorldLog("LoadStreets: %s: watch entry %zu names segment %u of %zu", name, i, n.Watches[i].Segment, segments);
      return false;
    }
  }
  for (std::size_t i = 0; i < segments; ++i) {
    const StreetSegment& s = n.Segments[i];
    const char* fault = nullptr;
    // The first failed test names the fault. A segment needs at least one section because
    // FindSectionAtT returns the first one unconditionally. An empty successor or watch range is
    // allowed, but its start must still not exceed the array's size. Companion and predecessor may
    // hold kStreetNone instead of an index.
    if (s.StartPoint >= points || s.EndPoint >= points)
      fault = "a point out of range";
    else if (s.SectionCount == 0 || static_cast<std::size_t>(s.FirstSection) + s.SectionCount > sections)
      fault = "sections out of range";
    else if (static_cast<std::size_t>(s.FirstSuccessor) + s.SuccessorCount > segments)
      fault = "successors out of range";
    else if (static_cast<std::size_t>(s.FirstWatch) + s.WatchCount > watches)
      fault = "watch entries out of range";
    else if (s.Companion != kStreetNone && s.Companion >= segments)
      fault = "a companion out of range";
    else if (s.Predecessor != kStreetNone && s.Predecessor >= segments)
      fault = "a predecessor out of range";
    else if (!Finite(s.StartScale) || !Finite(s.EndScale) || !Finite(s.Length) || s.Length < 0.0f)
      fault = "a bad length or tangent scale";
    else if (s.Length > kStreetMaxSegmentLength)
      // One slot per 250 units: a longer road would ask for an absurd slot array.
      fault = "a length beyond any scenario";
    if (fault) {
      WorldLog("LoadStreets: %s: segment %zu has %s", name, i, fault);
      return false;
    }
  }
  return true;
}

void SetBuckets(StreetNetworkRecord& n) {
  for (std::int32_t& b : n.Buckets) b = -1;
}

}  // namespace

namespace {
// Raised by each FreeStreets, and so by each parse as well. Code that keeps results derived from
// the street geometry can compare the number to learn that they are stale.
std::uint32_t GeometryGeneration = 1;
}  // namespace

std::uint32_t StreetGeometryGeneration() { return GeometryGeneration; }

// Leaves an empty network whose buckets all read -1, so a slot search finds nothing instead of
// following old indices.
void FreeStreets() {
  StreetNetworkRecord& n = StreetNetwork;
  ++GeometryGeneration;
  n.Profiles = {};
  n.Points = {};
  n.Segments = {};
  n.Sections = {};
  n.Watches = {};
  n.Slots = {};
  FreeTrafficVehicleTypes();
  ResetTrafficRaceState();
  n.Candidates = {};
  n.CandidateCount = 0;
  SetBuckets(n);
}

// Replaces the current network. The old one is freed before the first check, so a false return
// always leaves the network empty. Spawn slots are not built here; BuildSpawnSlots must follow.
bool ParseStreetFile(const std::uint8_t* data, std::size_t size, const char* name) {
  FreeStreets();
  StreetBytes r(data, size);
  // The header is the 4-byte magic and seven 16-bit fields, 18 bytes in all.
  if (!r.Has(18)) {
    WorldLog("LoadStreets: %s: short header", name);
    return false;
  }
  const std::uint32_t magic = r.U32();
  const std::uint16_t version = r.U16();
  r.U16();
  const std::uint16_t profileCount = r.U16(), pointCount = r.U16(), segmentCount = r.U16();
  const std::uint16_t sectionCount = r.U16(), watchCount = r.U16();
  if (magic != kStreetMagic || version < kStreetFirstVersion) {
    WorldLog("LoadStreets: %s: not a street file (magic %08x, version %u)", name, magic, version);
    return false;
  }
  const bool wide = version >= kStreetWideProfileVersion;
  // Record sizes in the file: a profile is two or four floats plus two 16-bit fields, a point six
  // floats, a segment twelve 16-bit fields and three floats. This one check covers all the
  // unchecked reads below, and comes before the arrays are sized. Bytes beyond the needed amount
  // are ignored.
  const std::size_t need = static_cast<std::size_t>(profileCount) * (wide ? 20 : 12) + pointCount * 24u +
                           segmentCount * 36u + sectionCount * 8u + watchCount * 6u;
  if (!r.Has(need)) {
    WorldLog("LoadStreets: %s: file ends after %zu of %zu bytes of data", name, r.Remaining(), need);
    return false;
  }
  StreetNetworkRecord& n = StreetNetwork;
  n.Profiles.resize(profileCount);
  for (StreetProfile& p : n.Profiles) {
    p.Offset[0] = r.F32();
    p.Offset[1] = r.F32();
    if (wide) {
      p.Offset[2] = r.F32();
      p.Offset[3] = r.F32();
    }
    p.Flags = r.U16();
    p.LaneCount = r.U16();
  }
  n.Points.resize(pointCount);
  for (StreetPoint& p : n.Points) {
    for (float& f : p.Position) f = r.F32();
    for (float& f : p.Tangent) f = r.F32();
  }
  n.Segments.resize(segmentCount);
  for (StreetSegment& s : n.Segments) {
    s.StartPoint = r.U16();
    s.EndPoint = r.U16();
    s.FirstSection = r.U16();
    s.SectionCount = r.U16();
    s.StartScale = r.F32();
    s.EndScale = r.F32();
    s.Length = r.F32();
    s.Weight = r.U16();
    s.Flags = r.U16();
    s.Companion = r.U16();
    s.Predecessor = r.U16();
    s.FirstSuccessor = r.U16();
    s.SuccessorCount = r.U16();
    s.FirstWatch = r.U16();
    s.WatchCount = r.U16();
    // Not stored in the file: -1 marks an empty occupant list.
    s.OccupantHead = -1;
    s.OccupantTail = -1;
  }
  n.Sections.resize(sectionCount);
  for (StreetSection& s : n.Sections) {
    s.Profile = r.U16();
    s.SpeedLimit = r.U16();
    s.StartT = r.F32();
  }
  n.Watches.resize(watchCount);
  for (SegmentWatchEntry& w : n.Watches) {
    w.Segment = r.U16();
    w.TrackMask = r.U32();
  }
  if (!CheckNetwork(n, name)) {
    FreeStreets();
    return false;
  }
  // The limit per segment is not enough by itself: 65535 segments of the greatest length, at 800
  // slots each, would ask for over 52 million slots. The sum uses the same count function as
  // BuildSpawnSlots, so the two agree.
  std::size_t slots = 0;
  for (const StreetSegment& s : n.Segments) slots += static_cast<std::size_t>(SegmentSlotCount(s));
  if (slots > kStreetMaxSlots) {
    WorldLog("LoadStreets: %s: %zu spawn places are more than any scenario holds", name, slots);
    FreeStreets();
    return false;
  }
  return true;
}

// The inverse of ParseStreetFile: field order and widths must change in both together. Each array
// may hold at most 65535 entries, as the counts are 16 bits wide. A version below the wide one
// stores only the first two lane offsets.
std::vector<std::uint8_t> EncodeStreetFile(const StreetFileContent& c) {
  std::vector<std::uint8_t> out;
  PutU32(out, kStreetMagic);
  PutU16(out, c.Version);
  PutU16(out, 0);
  PutU16(out, static_cast<std::uint16_t>(c.Profiles.size()));
  PutU16(out, static_cast<std::uint16_t>(c.Points.size()));
  PutU16(out, static_cast<std::uint16_t>(c.Segments.size()));
  PutU16(out, static_cast<std::uint16_t>(c.Sections.size()));
  PutU16(out, static_cast<std::uint16_t>(c.Watches.size()));
  const bool wide = c.Version >= kStreetWideProfileVersion;
  for (const StreetProfile& p : c.Profiles) {
    for (int k = 0; k < (wide ? 4 : 2); ++k) PutF32(out, p.Offset[k]);
    PutU16(out, p.Flags);
    PutU16(out, p.LaneCount);
  }
  for (const StreetPoint& p : c.Points) {
    for (float f : p.Position) PutF32(out, f);
    for (float f : p.Tangent) PutF32(out, f);
  }
  for (const StreetSegment& s : c.Segments) {
    PutU16(out, s.StartPoint);
    PutU16(out, s.EndPoint);
    PutU16(out, s.FirstSection);
    PutU16(out, s.SectionCount);
    PutF32(out, s.StartScale);
    PutF32(out, s.EndScale);
    PutF32(out, s.Length);
    PutU16(out, s.Weight);
    PutU16(out, s.Flags);
    PutU16(out, s.Companion);
    PutU16(out, s.Predecessor);
    PutU16(out, s.FirstSuccessor);
    PutU16(out, s.SuccessorCount);
    PutU16(out, s.FirstWatch);
    PutU16(out, s.WatchCount);
  }
  for (const StreetSection& s : c.Sections) {
    PutU16(out, s.Profile);
    PutU16(out, s.SpeedLimit);
    PutF32(out, s.StartT);
  }
  for (const SegmentWatchEntry& w : c.Watches) {
    PutU16(out, w.Segment);
    PutU32(out, w.TrackMask);
  }
  return out;
}

namespace {
// Coefficients of the cubic P0 + T0 t + A t² + B t³ for each axis.
struct CurveTerms {
  float P0[3], T0[3], A[3], B[3];
};
CurveTerms Terms(int segment) {
  const StreetSegment& s = StreetNetwork.Segments[static_cast<std::size_t>(segment)];
  const StreetPoint& a = StreetNetwork.Points[s.StartPoint];
  const StreetPoint& b = StreetNetwork.Points[s.EndPoint];
  CurveTerms c;
  for (int k = 0; k < 3; ++k) {
    const float t0 = s.StartScale * a.Tangent[k], t1 = s.EndScale * b.Tangent[k];
    const float p0 = a.Position[k], p1 = b.Position[k];
    c.P0[k] = p0;
    c.T0[k] = t0;
    c.A[k] = 3.0f * (p1 - p0) - 2.0f * t0 - t1;
    c.B[k] = 2.0f * (p0 - p1) + t0 + t1;
  }
  return c;
}
}  // namespace

// t is not clamped; beyond 1 the cubic simply continues, which the slot walk makes use of.
void SegmentPoint(int segment, float t, float out[3]) {
  const CurveTerms c = Terms(segment);
  for (int k = 0; k < 3; ++k) out[k] = c.P0[k] + c.T0[k] * t + c.A[k] * t * t + c.B[k] * t * t * t;
}

// The derivative is taken by t, not by distance, so its length varies along the curve. Normalise
// it before using it as a direction.
void SegmentDerivative(int segment, float t, float out[3]) {
  const CurveTerms c = Terms(segment);
  for (int k = 0; k < 3; ++k) out[k] = c.T0[k] + 2.0f * c.A[k] * t + 3.0f * c.B[k] * t * t;
}

int SegmentSlotCount(const StreetSegment& s) {
  if (s.Flags & kSegmentJunction) return 1;
  // Rounds Length / 250 to the nearest whole number: 1000 units give 4 slots, 100 units give 0,
  // raised to 1.
  const int n = static_cast<int>(s.Length * 0.004f + 0.5f);
  return n < 1 ? 1 : n;
}

// Takes the last section starting at or before t and stops at the first later one, so sections
// must be sorted by StartT. With starts 0, 0.4 and 0.7, t = 0.5 yields the second. The first
// section also serves a t before its own start.
int FindSectionAtT(int segment, float t) {
  const StreetSegment& s = StreetNetwork.Segments[static_cast<std::size_t>(segment)];
  int found = s.FirstSection;
  for (int i = 1; i < s.SectionCount; ++i) {
    const int k = s.FirstSection + i;
    if (StreetNetwork.Sections[static_cast<std::size_t>(k)].StartT <= t)
      found = k;
    else
      break;
  }
  return found;
}

// On a tie the lower lane number wins. A profile outside the array gives lane 0.
int NearestLaneOfProfile(int profile, float offset) {
  if (profile < 0 || static_cast<std::size_t>(profile) >= StreetNetwork.Profiles.size()) return 0;
  const StreetProfile& p = StreetNetwork.Profiles[static_cast<std::size_t>(profile)];
  int best = 0;
  float bestDistance = std::fabs(p.Offset[0] - offset);
  for (int i = 1; i < p.LaneCount && i < 4; ++i) {
    const float d = std::fabs(p.Offset[i] - offset);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

int NearestLaneAt(int segment, float t, float offset) {
  if (segment < 0) return 0;
  const int section = FindSectionAtT(segment, t);
  return NearestLaneOfProfile(StreetNetwork.Sections[static_cast<std::size_t>(section)].Profile, offset);
}

// Draws a successor with a chance in proportion to its weight, or returns -1 where the route ends.
// Weights 3 and 1 make a total of 4: draws 0 to 2 pick the first, draw 3 becomes 0 after the
// subtraction and picks the second.
int ChooseNextSegment(int segment) {
  if (segment < 0) return -1;
  const StreetSegment& s = StreetNetwork.Segments[static_cast<std::size_t>(segment)];
  std::uint32_t total = 0;
  for (int i = 0; i < s.SuccessorCount; ++i) total += StreetNetwork.Segments[s.FirstSuccessor + static_cast<std::size_t>(i)].Weight;
  // No successor, or none with a weight: the vehicle leaves the network at the end.
  if (total == 0) return -1;
  std::uint32_t draw = static_cast<std::uint32_t>(TrafficRandom()) % total;
  int chosen = s.FirstSuccessor;
  for (int i = 0; i < s.SuccessorCount; ++i) {
    const int k = s.FirstSuccessor + i;
    const std::uint32_t w = StreetNetwork.Segments[static_cast<std::size_t>(k)].Weight;
    if (draw < w) {
      chosen = k;
      break;
    }
    draw -= w;
  }
  // A closed choice is swapped for the last open successor, whatever its weight. If all are closed
  // the drawn one stands, so the result can still be a closed segment.
  if (StreetNetwork.Segments[static_cast<std::size_t>(chosen)].Flags & kSegmentClosed) {
    for (int i = 0; i < s.SuccessorCount; ++i) {
      const int k = s.FirstSuccessor + i;
      if (!(StreetNetwork.Segments[static_cast<std::size_t>(k)].Flags & kSegmentClosed)) chosen = k;
    }
  }
  return chosen;
}

// The route is a ring with the current segment at index current. Going forward from there, each -1
// entry is chosen from the entry before it, so the order of the walk matters; filled entries are
// kept. After a dead end the following empty entries stay -1, because ChooseNextSegment passes a
// negative segment through.
void FillRouteSegments(std::int32_t* route, int current) {
  for (int i = 1; i < kRouteLength; ++i) {
    const int k = (current + i) % kRouteLength;
    if (route[k] == -1) route[k] = ChooseNextSegment(route[(k + kRouteLength - 1) % kRouteLength]);
  }
}

// Closes a segment and the roads leading to it, back to and including the nearest junction
// segment, so that vehicles are not led into a blocked road. For junction J, then road 5, then
// road 6, closing 6 also closes 5 and J.
void CloseSegmentChain(int segment) {
  std::vector<StreetSegment>& segs = StreetNetwork.Segments;
  segs[static_cast<std::size_t>(segment)].Flags |= kSegmentClosed;
  if (segs[static_cast<std::size_t>(segment)].Flags & kSegmentJunction) return;
  // Each segment at most once: a ring of roads without a junction ends the walk.
  std::vector<bool> seen(segs.size(), false);
  seen[static_cast<std::size_t>(segment)] = true;
  int last = segment;
  int p = segs[static_cast<std::size_t>(segment)].Predecessor;
  while (p != kStreetNone && !seen[static_cast<std::size_t>(p)]) {
    seen[static_cast<std::size_t>(p)] = true;
    segs[static_cast<std::size_t>(p)].Flags |= kSegmentClosed;
    if (segs[static_cast<std::size_t>(p)].Flags & kSegmentJunction) break;
    // Stays at the earliest road of the chain, because the loop leaves before this line on a
    // junction. The final pass needs it to close the other junction segments whose first successor
    // is that road.
    last = p;
    p = segs[static_cast<std::size_t>(p)].Predecessor;
  }
  for (StreetSegment& s : segs)
    if ((s.Flags & kSegmentJunction) && s.SuccessorCount > 0 && s.FirstSuccessor == last) s.Flags |= kSegmentClosed;
}

// A lane must pass two tests: its closure bit must be clear and its Lanes entry 0. Both are needed
// because BuildSpawnSlots ends by resetting Lanes on open segments, after which a single closed
// lane shows only in ClosureMask.
bool HasFreeLane(int slot) {
  const SpawnSlot& s = StreetNetwork.Slots[static_cast<std::size_t>(slot)];
  const StreetProfile& p = StreetNetwork.Profiles[static_cast<std::size_t>(s.Profile)];
  int usable = p.LaneCount - ((p.Flags & kProfileLastLaneUnused) ? 1 : 0);
  for (int i = 0; i < usable && i < 4; ++i)
    if (!(s.ClosureMask & (1u << i)) && s.Lanes[i] == 0) return true;
  return false;
}

// Compares squared distances over the chains of up to four neighbouring buckets and skips closed
// segments. It returns -1 when those buckets hold no open slot, even if the network has slots
// elsewhere.
int NearestSpawnSlot(float x, float y, float z) {
  const StreetNetworkRecord& n = StreetNetwork;
  if (n.Slots.empty()) return -1;
  const int column = HalfCell(x, n.MinX, n.CellWidth) >> 1, row = HalfCell(z, n.MinZ, n.CellDepth) >> 1;
  int best = -1;
  float bestDistance = 0.0f;
  for (int c = column - 1; c <= column; ++c) {
    for (int r = row - 1; r <= row; ++r) {
      if (c < 0 || r < 0) continue;
      for (int i = n.Buckets[c * 16 + r]; i >= 0; i = n.Slots[static_cast<std::size_t>(i)].NextInBucket) {
        const SpawnSlot& s = n.Slots[static_cast<std::size_t>(i)];
        if (n.Segments[static_cast<std::size_t>(s.Segment)].Flags & kSegmentClosed) continue;
        const float dx = s.Position[0] - x, dy = s.Position[1] - y, dz = s.Position[2] - z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (best < 0 || d < bestDistance) {
          best = i;
          bestDistance = d;
        }
      }
    }
  }
  return best;
}

// Track n uses bit n - 1, so track 3 tests bit 2. The range check keeps the shift within the 32
// bits.
bool WatchEntryApplies(const SegmentWatchEntry& entry, int trackNumber) {
  if (trackNumber < 1 || trackNumber > 32) return false;
  return ((entry.TrackMask >> (trackNumber - 1)) & 1u) != 0;
}

// Works in three passes: place slots evenly along each curve, apply the track's closures, then
// link the slots into buckets. Positions must be final before the linking. The network must have
// been parsed and checked first.
void BuildSpawnSlots(int gridWidth, int gridHeight, int trackNumber) {
  StreetNetworkRecord& n = StreetNetwork;
  n.Slots.clear();
  SetBuckets(n);
  std::size_t total = 0;
  for (const StreetSegment& s : n.Segments) total += static_cast<std::size_t>(SegmentSlotCount(s));
  n.Slots.reserve(total);
  n.Candidates.assign(total, 0);
  n.CandidateCount = 0;
  // Grid cells are 1024 units wide and the grid is centred on the origin, so it starts at half its
  // extent below zero.
  n.MinX = -512.0f * static_cast<float>(gridWidth);
  n.MinZ = -512.0f * static_cast<float>(gridHeight);
  // A bucket is a sixteenth of each extent; a half-cell a thirty-second.
  n.CellWidth = 1024.0f * static_cast<float>(gridWidth) / 16.0f;
  n.CellDepth = 1024.0f * static_cast<float>(gridHeight) / 16.0f;

  for (std::size_t si = 0; si < n.Segments.size(); ++si) {
    StreetSegment& seg = n.Segments[si];
    const int segment = static_cast<int>(si);
    if (seg.Flags & kSegmentJunction) {
      const StreetPoint& a = n.Points[seg.StartPoint];
      const StreetPoint& b = n.Points[seg.EndPoint];
      float x0 = seg.StartScale * a.Tangent[0], z0 = seg.StartScale * a.Tangent[2];
      float x1 = seg.EndScale * b.Tangent[0], z1 = seg.EndScale * b.Tangent[2];
      const float l0 = std::sqrt(x0 * x0 + z0 * z0), l1 = std::sqrt(x1 * x1 + z1 * z1);
      if (l0 > 0.0f && l1 > 0.0f) {
        x0 /= l0, z0 /= l0, x1 /= l1, z1 /= l1;
        // The sine of the horizontal turn between the unit tangents at entry and exit. Beyond 0.4,
        // about 24 degrees, the junction counts as a turn. From +z to +x the value is 1, which
        // sets kSegmentTurnA.
        const float c = z0 * x1 - x0 * z1;
        if (c > 0.4f) seg.Flags |= kSegmentTurnA;
        if (c < -0.4f) seg.Flags |= kSegmentTurnB;
      }
    }
    const int count = SegmentSlotCount(seg);
    const float spacing = seg.Length / static_cast<float>(count);
    // d is the distance left to the next slot. Starting at half a spacing centres the slots: 1000
    // units with 4 slots place them at 125, 375, 625 and 875.
    float d = seg.Length * 0.5f / static_cast<float>(count);
    float previous[3];
    SegmentPoint(segment, 0.0f, previous);
    float l = 1.0f;
    int emitted = 0;
    // The walk may run past t = 1 when the stored length exceeds the arc;
    // it stops at t = 4 so that a length far from the curve cannot run away.
    const int stepLimit = 256 * 4;
    for (int k = 0; emitted < count; ++k) {
      while (d <= 0.0f && emitted < count) {
        SpawnSlot slot;
        slot.Segment = segment;
        // d is now zero or negative and tells how far the last step overshot, so d / l goes back
        // by that fraction of a step. A step of 4 units that overshot by 3 gives k - 0.75. For a
        // segment of zero length, the starting l of 1 keeps this defined and puts its slot at t =
        // 0.
        slot.T = (static_cast<float>(k) + d / l) / 256.0f;
        n.Slots.push_back(slot);
        ++emitted;
        d += spacing;
        if (spacing <= 0.0f) break;
      }
      if (emitted >= count) break;
      if (k >= stepLimit) {
        // Put the rest at the end of the walk rather than loop on.
        while (emitted < count) {
          SpawnSlot slot;
          slot.Segment = segment;
          slot.T = static_cast<float>(k) / 256.0f;
          n.Slots.push_back(slot);
          ++emitted;
        }
        break;
      }
      float point[3];
      SegmentPoint(segment, static_cast<float>(k + 1) / 256.0f, point);
      const float dx = point[0] - previous[0], dy = point[1] - previous[1], dz = point[2] - previous[2];
      l = std::sqrt(dx * dx + dy * dy + dz * dz);
      // A step without length moves nothing (and must not divide by zero).
      if (l > 0.0f)
        d -= l;
      else
        l = 1.0f;
      std::memcpy(previous, point, sizeof previous);
    }
  }

  const int key = trackNumber - 1;
  for (std::size_t c = 0; c < n.Slots.size(); ++c) {
    SpawnSlot& slot = n.Slots[c];
    StreetSegment& seg = n.Segments[static_cast<std::size_t>(slot.Segment)];
    const int section = FindSectionAtT(slot.Segment, slot.T);
    slot.Profile = n.Sections[static_cast<std::size_t>(section)].Profile;
    const StreetProfile& profile = n.Profiles[static_cast<std::size_t>(slot.Profile)];
    SegmentPoint(slot.Segment, slot.T, slot.Position);
    SegmentDerivative(slot.Segment, slot.T, slot.Direction);
    // The trigger boxes are asked at the point on the curve itself, before the shift to the first
    // lane below. One bit stands for each lane.
    std::uint32_t mask = TriggerBoxValueAt(slot.Position[0], slot.Position[1], slot.Position[2], key);
    const float h = std::sqrt(slot.Direction[0] * slot.Direction[0] + slot.Direction[2] * slot.Direction[2]);
    if (h > 0.0f) {
      // Moves the slot sideways onto the first lane. Dividing by the horizontal length makes the
      // shift exactly the lane offset on a slope too: heading +z with offset 20 adds 20 to x.
      const float k = profile.Offset[0] / h;
      slot.Position[0] += k * slot.Direction[2];
      slot.Position[2] -= k * slot.Direction[0];
    }
    int closedLanes = 0;
    for (int lane = 0; lane < profile.LaneCount; ++lane) {
      if (mask & (1u << lane)) {
        slot.Lanes[lane] = kLaneClosed;
        seg.Flags |= static_cast<std::uint16_t>(kSegmentLaneClosed0 << lane);
        ++closedLanes;
      } else {
        slot.Lanes[lane] = 0;
      }
    }
    // With every lane closed here the road is impassable, so the approach to it is closed as well.
    if (closedLanes == profile.LaneCount) CloseSegmentChain(slot.Segment);
    // At a closure, slots with an odd index get all bits set and so offer no free lane at all;
    // even ones keep their open lanes. This comes after the lane count so that it does not close
    // the whole chain.
    if (mask != 0 && (c & 1u)) mask = 0xFFFFFFFFu;
    slot.ClosureMask = mask;
    slot.Junction = (seg.Flags & kSegmentJunction) ? 1 : 0;
    slot.Special = (profile.Flags & (kProfileSpecialA | kProfileSpecialB)) ? 1 : 0;
  }

  std::int32_t tails[kSpawnBucketCount];
  for (std::int32_t& t : tails) t = -1;
  for (std::size_t c = 0; c < n.Slots.size(); ++c) {
    SpawnSlot& slot = n.Slots[c];
    slot.HalfCellX = HalfCell(slot.Position[0], n.MinX, n.CellWidth);
    slot.HalfCellZ = HalfCell(slot.Position[2], n.MinZ, n.CellDepth);
    // Columns and rows are 0 to 15, giving indices 0 to 255. Appending at the tail keeps each
    // chain in slot order.
    const int bucket = (slot.HalfCellX >> 1) * 16 + (slot.HalfCellZ >> 1);
    slot.NextInBucket = -1;
    if (tails[bucket] < 0)
      n.Buckets[bucket] = static_cast<std::int32_t>(c);
    else
      n.Slots[static_cast<std::size_t>(tails[bucket])].NextInBucket = static_cast<std::int32_t>(c);
    tails[bucket] = static_cast<std::int32_t>(c);
    const bool closed = n.Segments[static_cast<std::size_t>(slot.Segment)].Flags & kSegmentClosed;
    // Closing a chain may reach segments whose slots were handled earlier, so the closed flags are
    // final only after the previous pass. The lanes are therefore set again from the segment's
    // flag.
    for (std::uint16_t& w : slot.Lanes) w = closed ? kLaneClosed : 0;
  }
}

// Scenario.Grid and RaceSetup.TrackNumber must be set before the call, as the slots are built from
// them. A refused name or a bad file also sets the density to 0; a missing file leaves it as it
// was.
void LoadStreets(const char* scenarioName) {
  FreeStreets();
  // At most 100 characters of name with the fixed path parts make 121 bytes including the
  // terminator, which fits the buffer.
  if (!scenarioName || !IsSafeContentName(scenarioName) || std::strlen(scenarioName) > 100) {
    WorldLog("LoadStreets: scenario name refused");
    TrafficDensity = 0;
    return;
  }
  char path[160];
  std::snprintf(path, sizeof path, "Traffic\\Streets\\%s.str", scenarioName);
  std::vector<std::uint8_t> bytes;
  if (!ReadContentFile(path, bytes)) return;  // no network: no traffic, no message
  if (!ParseStreetFile(bytes.data(), bytes.size(), path)) {
    TrafficDensity = 0;
    return;
  }
  BuildSpawnSlots(Scenario.Grid.Width, Scenario.Grid.Height, RaceSetup.TrackNumber);
  // The traffic on the network. The vehicle types and vehicles are created
  // from the settings' entries, which are not needed afterwards.
  LoadTrafficSettings(scenarioName, false);
  // With no density the network and its slots stay loaded; only the vehicles are left out.
  if (TrafficDensity == 0) {
    FreeTrafficSettingsEntries();
    return;
  }
  // A limit of 50 at density 25 gives 12.5, rounded down to 12. The clamp grants at least one
  // vehicle even when a small density rounds to 0.
  const double wanted = std::floor(static_cast<double>(TrafficSettings.VehicleLimit) * TrafficDensity * 0.01);
  const int capacity = static_cast<int>(std::clamp(wanted, 1.0, static_cast<double>(kTrafficVehicleMax)));
  CreateTrafficVehicles(capacity);
  FreeTrafficSettingsEntries();
  InitTraffic(1);
}
