// Inside the traffic driver step: the road users around a vehicle lane by
// lane, yielding at junctions, queues, whether to keep, leave or return to a
// lane, carrying a lane change out only with room, following, and letting
// one of a ring of standing vehicles that wait on each other drive on.
#include "race/state/RaceSession.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr float kCarSize = 45.0f;      // a race car's length for the gaps, units
constexpr float kHalfWidth = 10.0f;    // half a vehicle's width, units
constexpr float kScanRange = 4000.0f;  // how far ahead occupants are looked for, units
constexpr int kPredecessorSteps = 8;   // the junction walk back stops after these ...
constexpr float kPredecessorReach = 3000.0f;  // ... or this far

bool TrafficLanesValidSegment(int s) { return s >= 0 && s < static_cast<int>(StreetNetwork.Segments.size()); }
const StreetSegment& Seg(int s) { return StreetNetwork.Segments[static_cast<std::size_t>(s)]; }

const StreetProfile* TrafficLanesProfileAt(int segment, float t) {
  if (!TrafficLanesValidSegment(segment)) return nullptr;
  const int section = FindSectionAtT(segment, t);
  if (section < 0) return nullptr;
  return &StreetNetwork.Profiles[StreetNetwork.Sections[static_cast<std::size_t>(section)].Profile];
}

// How far a road user reaches behind its position, units: half its length,
// or, when it tows a trailer, to the trailer's rear end as it hangs straight
// behind (as it does in a queue; round a bend it reaches less far back).
float RearReach(int trailer, float size) {
  float reach = 0.5f * size;
  if (trailer >= 0 && trailer < kMaxTrailers && trailer < TrailerInstanceCount && TrailerInstances[trailer].Type != nullptr)
    reach = std::max(reach, -10.0f * TrailerInstances[trailer].RearOffset);
  return reach;
}

// How far a race car's body reaches across the road from its centre, units:
// half its width while it points along the road, up to half its length
// and more when it stands across it (after a spin).
float CarReachAcross(int car) {
  const CarStreetRecord& rec = CarStreets[car];
  if (!TrafficLanesValidSegment(rec.Segment)) return kHalfWidth;
  float d[3];
  SegmentDerivative(rec.Segment, std::clamp(rec.T, 0.0f, 1.0f), d);
  const Triple f = Cars[car].Matrix.Forward();
  const float scale = std::hypot(d[0], d[2]) * std::hypot(f.x, f.z);
  if (!(scale > 0.0f)) return kHalfWidth;
  const float along = std::fabs(f.x * d[0] + f.z * d[2]) / scale;
  const float across = std::fabs(f.x * d[2] - f.z * d[0]) / scale;
  return across * 0.5f * kCarSize + along * kHalfWidth;
}

// What the scans need of a road user in an occupant list.
struct Occupant {
  int Id = -1;
  float T = 0, Offset = 0, Speed = 0, Size = 0;
  float Rear = 0;  // RearReach: its trailer included
  float Reach = kHalfWidth;  // how far its body reaches across the road from its offset
  TrafficVehicle* Vehicle = nullptr;  // null for a race car
  int Car = -1;
};

bool Describe(int id, Occupant& o) {
  o = Occupant{};
  o.Id = id;
  if (id >= 255) {
    const int car = id - 255;
    if (car >= kMaxCars || car >= CarCount) return false;
    o.Car = car;
    o.T = CarStreets[car].T;
    o.Offset = CarStreets[car].Offset;
    o.Speed = CarStreets[car].Speed;
    o.Size = kCarSize;
    o.Rear = RearReach(Cars[car].Params.TrailerInstance, kCarSize);
    o.Reach = CarReachAcross(car);
    return true;
  }
  if (id < 0 || id >= static_cast<int>(TrafficVehicles.size())) return false;
  TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(id)];
  if (!v.Active) return false;
  o.Vehicle = &v;
  o.T = v.T;
  o.Offset = v.MeasuredOffset;
  o.Speed = v.Speed;
  o.Size = v.Size;
  o.Rear = RearReach(v.Trailer, v.Size);
  return true;
}

int NextOf(const Occupant& o) {
  if (o.Vehicle) return o.Vehicle->NextOccupant;
  if (o.Car >= 0) return CarStreets[o.Car].NextOccupant;
  return -1;
}

// Calls f for every occupant of a segment (bounded by the possible count).
template <typename F>
void ForOccupants(int segment, F f) {
  if (!TrafficLanesValidSegment(segment)) return;
  Occupant o;
  int id = Seg(segment).OccupantHead;
  for (int guard = 0; id >= 0 && guard < 255 + kMaxCars; ++guard) {
    if (!Describe(id, o)) break;
    f(o);
    id = NextOf(o);
  }
}

float OccupantSpeed(int id) {
  Occupant o;
  return Describe(id, o) ? o.Speed : 0.0f;
}

float OccupantOffset(int id) {
  Occupant o;
  return Describe(id, o) ? o.Offset : 0.0f;
}

// How near a lane's offset a road user along the road blocks it, units: its
// half width, a vehicle's in the lane and the room both wander off their lanes.
constexpr float kLaneBand = 30.0f;
// Slower than this a race car on the other direction's side stands, m/s: the
// traffic on this side can follow it whichever way it rolls.
constexpr float kStandingCar = 3.0f;

// The lanes a road user at a lateral offset counts for: those within 30
// units of it; one that has strayed a little farther from every lane
// (cutting a corner, pushed aside) still blocks the lane nearest to it, while
// one over in the other direction's lane (50 units or more) does not. A body
// that reaches farther across the road than a road user's along it (a car
// standing across the road after a spin) widens the 30 units by as much:
// it blocks every lane its body reaches into.
template <typename F>
void ForLanesAt(const StreetProfile& p, float offset, float reach, F f) {
  const int count = std::clamp(static_cast<int>(p.LaneCount), 0, 4);
  const float band = kLaneBand + std::max(0.0f, reach - kHalfWidth);
  int nearest = -1;
  bool any = false;
  for (int n = 0; n < count; ++n) {
    if (nearest < 0 || std::fabs(offset - p.Offset[n]) < std::fabs(offset - p.Offset[nearest])) nearest = n;
    if (std::fabs(offset - p.Offset[n]) >= band) continue;
    any = true;
    f(n);
  }
  if (!any && nearest >= 0 && std::fabs(offset - p.Offset[nearest]) < 50.0f) f(nearest);
}

// Enters an occupant ahead whose nearest end (the rear of its trailer when it
// tows one) lies `nearEnd` units ahead of the vehicle's position into the
// lanes it blocks at `offset`, its body reaching `reach` units across.
void EnterAhead(TrafficVehicle& v, const Occupant& o, const StreetProfile& p, float nearEnd, float offset, float reach) {
  const float gap = nearEnd - 0.5f * v.Size;
  ForLanesAt(p, offset, reach, [&](int n) {
    if (gap < v.Lanes[n].AheadGap) {
      v.Lanes[n].Ahead = o.Id;
      v.Lanes[n].AheadGap = gap;
    }
  });
}

// An occupant behind at distance `along` (negative, to its centre): the gap
// runs from its front to the vehicle's rear end, its trailer's when it tows one.
void EnterBehind(TrafficVehicle& v, const Occupant& o, const StreetProfile& p, float along, float offset) {
  const float gap = along + 0.5f * o.Size + RearReach(v.Trailer, v.Size);
  ForLanesAt(p, offset, o.Reach, [&](int n) {
    if (gap > v.Lanes[n].BehindGap) {
      v.Lanes[n].Behind = o.Id;
      v.Lanes[n].BehindGap = gap;
    }
  });
}

// Whether a traffic vehicle's route ring holds a segment k entries after its current one.
bool HeadsFor(const TrafficVehicle& o, int segment, int k) {
  if (k <= 0 || k >= kRouteLength) return false;
  return o.Route[(o.RouteCurrent + k) % kRouteLength] == segment;
}

constexpr int kPathChords = 8;       // chords of a junction link's lane path

// The lane path of a junction link as a chain of chords.
struct LanePath {
  float X[kPathChords + 1], Z[kPathChords + 1], Run[kPathChords + 1];
  // Bounds of the whole path and of each chord, widened by the reach of
  // AcrossLinkPath (and a unit for rounding); set by BoundLanePath.
  float LowX, HighX, LowZ, HighZ;
  float ChordLowX[kPathChords], ChordHighX[kPathChords], ChordLowZ[kPathChords], ChordHighZ[kPathChords];
};

constexpr float kPathReach = 2.0f * kHalfWidth + 5.0f + 1.0f;

void BoundLanePath(LanePath& path) {
  path.LowX = path.HighX = path.X[0];
  path.LowZ = path.HighZ = path.Z[0];
  for (int k = 0; k < kPathChords; ++k) {
    path.ChordLowX[k] = std::min(path.X[k], path.X[k + 1]) - kPathReach;
    path.ChordHighX[k] = std::max(path.X[k], path.X[k + 1]) + kPathReach;
    path.ChordLowZ[k] = std::min(path.Z[k], path.Z[k + 1]) - kPathReach;
    path.ChordHighZ[k] = std::max(path.Z[k], path.Z[k + 1]) + kPathReach;
    path.LowX = std::min(path.LowX, path.X[k + 1]);
    path.HighX = std::max(path.HighX, path.X[k + 1]);
    path.LowZ = std::min(path.LowZ, path.Z[k + 1]);
    path.HighZ = std::max(path.HighZ, path.Z[k + 1]);
  }
  path.LowX -= kPathReach;
  path.HighX += kPathReach;
  path.LowZ -= kPathReach;
  path.HighZ += kPathReach;
}

void ComputeLanePath(int link, int lane, LanePath& path) {
  for (int k = 0; k <= kPathChords; ++k) {
    const float t = static_cast<float>(k) / kPathChords;
    float p[3], d[3];
    SegmentPoint(link, t, p);
    SegmentDerivative(link, t, d);
    const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    float offset = 0;
    if (const StreetProfile* prof = TrafficLanesProfileAt(link, t)) offset = prof->Offset[std::clamp(lane, 0, std::max(0, prof->LaneCount - 1))];
    path.X[k] = h > 0.0f ? p[0] + offset * d[2] / h : p[0];
    path.Z[k] = h > 0.0f ? p[2] - offset * d[0] / h : p[2];
    path.Run[k] = k == 0 ? 0.0f : path.Run[k - 1] + std::hypot(path.X[k] - path.X[k - 1], path.Z[k] - path.Z[k - 1]);
  }
  BoundLanePath(path);
}

// The lane paths of the junction links, each built the first time a scan
// asks for it: a path depends only on the network's curves and lane layouts,
// and every step the scans of many vehicles ask for the same links again.
// The table is dropped when the network is loaded again or freed.
struct LanePathTable {
  std::uint32_t Generation = 0;
  std::vector<LanePath> Paths;        // link * kCachedLanes + lane
  std::vector<std::uint8_t> Built;    // 1 where the path above is current
};
constexpr int kCachedLanes = 4;
LanePathTable LanePaths;

const LanePath& LanePathOf(int link, int lane, LanePath& scratch) {
  if (lane < 0 || lane >= kCachedLanes) {
    ComputeLanePath(link, lane, scratch);
    return scratch;
  }
  LanePathTable& table = LanePaths;
  const std::size_t entries = StreetNetwork.Segments.size() * kCachedLanes;
  if (table.Generation != StreetGeometryGeneration() || table.Built.size() != entries) {
    table.Generation = StreetGeometryGeneration();
    table.Paths.resize(entries);
    table.Built.assign(entries, 0);
  }
  const std::size_t at = static_cast<std::size_t>(link) * kCachedLanes + static_cast<std::size_t>(lane);
  if (table.Built[at] == 0) {
    ComputeLanePath(link, lane, table.Paths[at]);
    table.Built[at] = 1;
  }
  return table.Paths[at];
}

// Where a road user's body reaches into a lane path: points along its
// length (its centre line, every 20 units at most) that lie within two
// half widths of the path; true with `along` the distance along the path
// to the nearest of them.
bool AcrossLinkPath(const LanePath& path, const Triple& centre, const Triple& heading, float size, float& along) {
  const float hl = std::sqrt(heading.x * heading.x + heading.z * heading.z);
  const float fx = hl > 0.0f ? heading.x / hl : 0.0f, fz = hl > 0.0f ? heading.z / hl : 0.0f;
  const float half = std::max(0.0f, 0.5f * size);
  const int samples = std::clamp(static_cast<int>(std::ceil(2.0f * half / 20.0f)), 1, 16);
  // Most users stand nowhere near the path: when the line of their body
  // misses the path's widened bounds, no point of it can come within reach
  // of a chord; nor can a point outside a chord's widened bounds.
  const float bodyX = std::fabs(fx) * half, bodyZ = std::fabs(fz) * half;
  if (centre.x + bodyX < path.LowX || centre.x - bodyX > path.HighX || centre.z + bodyZ < path.LowZ ||
      centre.z - bodyZ > path.HighZ)
    return false;
  // The same for each chord: only the chords whose widened bounds the body's
  // line can meet are tried point by point. The line's bounds get a unit more
  // so that the rounding of the points along it cannot leave them.
  const float lowX = centre.x - bodyX - 1.0f, highX = centre.x + bodyX + 1.0f;
  const float lowZ = centre.z - bodyZ - 1.0f, highZ = centre.z + bodyZ + 1.0f;
  int chords[kPathChords];
  int chordCount = 0;
  for (int k = 0; k < kPathChords; ++k) {
    if (highX < path.ChordLowX[k] || lowX > path.ChordHighX[k] || highZ < path.ChordLowZ[k] ||
        lowZ > path.ChordHighZ[k])
      continue;
    chords[chordCount++] = k;
  }
  if (chordCount == 0) return false;
  float chordX[kPathChords], chordZ[kPathChords], chordSquare[kPathChords];
  for (int c = 0; c < chordCount; ++c) {
    const int k = chords[c];
    chordX[c] = path.X[k + 1] - path.X[k];
    chordZ[c] = path.Z[k + 1] - path.Z[k];
    chordSquare[c] = chordX[c] * chordX[c] + chordZ[c] * chordZ[c];
  }
  bool found = false;
  for (int i = 0; i <= samples; ++i) {
    const float s = -half + 2.0f * half * static_cast<float>(i) / static_cast<float>(samples);
    const float qx = centre.x + fx * s, qz = centre.z + fz * s;
    for (int c = 0; c < chordCount; ++c) {
      const int k = chords[c];
      if (qx < path.ChordLowX[k] || qx > path.ChordHighX[k] || qz < path.ChordLowZ[k] || qz > path.ChordHighZ[k]) continue;
      const float cx = chordX[c], cz = chordZ[c], cc = chordSquare[c];
      if (!(cc > 0.0f)) continue;
      const float u = std::clamp(((qx - path.X[k]) * cx + (qz - path.Z[k]) * cz) / cc, 0.0f, 1.0f);
      const float dx = qx - (path.X[k] + u * cx), dz = qz - (path.Z[k] + u * cz);
      if (dx * dx + dz * dz > (2.0f * kHalfWidth + 5.0f) * (2.0f * kHalfWidth + 5.0f)) continue;
      const float a = path.Run[k] + u * (path.Run[k + 1] - path.Run[k]);
      if (!found || a < along) along = a;
      found = true;
    }
  }
  return found;
}

// Calls f(index) in index order for the created vehicles that can lie within
// `reach` of the box (the longest vehicle's length added): from the vehicle
// buckets while they are current, so a scan costs what is around it rather
// than the whole field; over every vehicle otherwise. f tests exactly.
template <typename F>
void ForVehiclesNear(float minX, float minZ, float maxX, float maxZ, float reach, F f) {
  static std::int32_t found[256];
  const int count = std::min(static_cast<int>(TrafficVehicles.size()), TrafficVehicleCount);
  const int n = TrafficVehiclesInBox(minX, minZ, maxX, maxZ, reach, found, 256);
  if (n < 0) {
    for (int i = 0; i < count; ++i) f(i);
    return;
  }
  for (int k = 0; k < n; ++k)
    if (found[k] < count) f(found[k]);
}

// The length of a segment along the lane a vehicle drives in: on junction
// links the lane path's (a tight right turn is much shorter in its lane
// than along the curve, a left turn longer), so that gaps there are what
// lies between the vehicles; the curve's length elsewhere.
float RunLength(int segment, int lane) {
  if (!(Seg(segment).Flags & kSegmentJunction)) return Seg(segment).Length;
  LanePath scratch;
  return LanePathOf(segment, lane, scratch).Run[kPathChords];
}

// Road users on the other links of a crossing that stand across the
// vehicle's path on a link ahead (starting `base` units ahead) block its
// lane like a vehicle ahead: someone who stopped in the middle of the
// crossing is waited for, not driven through. Two that block each other
// are let through by index, so they never wait for each other for good.
void ScanCrossing(TrafficVehicle& v, int link, float base) {
  const StreetSegment& mine = Seg(link);
  const float reach = Seg(link).Length + 200.0f;
  float mid[3];
  SegmentPoint(link, 0.5f, mid);
  const int lane = std::max(0, v.TargetLane);
  LanePath scratch;
  const LanePath* path = nullptr;
  auto consider = [&](const Occupant& o, int segment, const Triple& position, const Triple& heading) {
    if (segment == link || !TrafficLanesValidSegment(segment) || !(Seg(segment).Flags & kSegmentJunction)) return;
    if (Seg(segment).Predecessor == mine.Predecessor) return;  // counted with the links it shares a start with
    if (std::fabs(position.x - mid[0]) > reach || std::fabs(position.z - mid[2]) > reach) return;
    if (path == nullptr) path = &LanePathOf(link, lane, scratch);
    float along = 0;
    if (!AcrossLinkPath(*path, position, heading, o.Size, along)) return;
    along += base;
    if (along <= 0.0f) return;
    if (o.Vehicle != nullptr && v.Index < o.Vehicle->Index) {
      // Does the vehicle stand across the other's path ahead of it too?
      const int current = v.Route[v.RouteCurrent];
      float theirs = 0;
      LanePath otherScratch;
      if (TrafficLanesValidSegment(current) && (Seg(current).Flags & kSegmentJunction)) {
        const LanePath& other = LanePathOf(segment, std::max(0, o.Vehicle->TargetLane), otherScratch);
        if (AcrossLinkPath(other, v.Position, v.Matrix.Forward(), v.Size, theirs) && theirs > o.T * Seg(segment).Length) return;
      }
    }
    const StreetProfile* p = TrafficLanesProfileAt(link, 0.0f);
    if (p == nullptr) return;
    const float offset = p->Offset[std::clamp(lane, 0, std::max(0, p->LaneCount - 1))];
    EnterAhead(v, o, *p, along, offset, kHalfWidth);
  };
  Occupant o;
  ForVehiclesNear(mid[0] - reach, mid[2] - reach, mid[0] + reach, mid[2] + reach, 0.0f, [&](int i) {
    const TrafficVehicle& other = TrafficVehicles[static_cast<std::size_t>(i)];
    if (&other == &v || !other.Active || !Describe(i, o)) return;
    consider(o, other.Route[other.RouteCurrent], other.Position, other.Matrix.Forward());
  });
  for (int c = 0; c < std::min(CarCount, kMaxCars); ++c)
    if (Describe(255 + c, o)) consider(o, CarStreets[c].Segment, Cars[c].Position, Cars[c].Matrix.Forward());
}

// How far a vehicle may stand from the offset it steers for before it
// counts as off its lane, units.
constexpr float kOffLane = 10.0f;

bool OffItsLane(const TrafficVehicle& v) { return std::fabs(v.MeasuredOffset - v.Offset) > kOffLane; }

// A vehicle that has swung off its lane (a long vehicle round a tight
// corner, one pushed aside) goes where its nose and its wheels point, not
// along the lane the scans follow, and can sweep into the other direction's
// lane or across a kerb queue. Road users standing across that course, on
// whatever segment they are, block it like a vehicle ahead. Of two off their
// lanes in each other's way the lower index goes first.
void ScanOwnCourse(TrafficVehicle& v, const TrafficVehicleType& type) {
  if (!OffItsLane(v)) return;
  const StreetProfile* p = TrafficLanesProfileAt(v.Route[v.RouteCurrent], v.T);
  if (p == nullptr || p->LaneCount <= 0) return;
  const float reach = std::min(400.0f, 18.0f * std::max(10.0f, v.Speed) + 100.0f);
  // The course: an arc at the curvature the front wheels steer for.
  const float wheelbase = std::max(1.0f, type.FrontAxleZ - type.RearAxleZ);
  const float curvature = std::tan(std::clamp(v.Steering, -0.6f, 0.6f)) / wheelbase;
  Triple f = v.Matrix.Forward(), r = v.Matrix.Right();
  const float fl = std::hypot(f.x, f.z), rl = std::hypot(r.x, r.z);
  if (!(fl > 0.0f) || !(rl > 0.0f)) return;
  f = Triple(f.x / fl, 0, f.z / fl);
  r = Triple(r.x / rl, 0, r.z / rl);
  LanePath course;
  for (int k = 0; k <= kPathChords; ++k) {
    const float s = reach * static_cast<float>(k) / kPathChords;
    float ahead = s, aside = 0;
    if (std::fabs(curvature) * reach > 1e-3f) {
      ahead = std::sin(curvature * s) / curvature;
      aside = (1.0f - std::cos(curvature * s)) / curvature;
    }
    course.X[k] = v.Position.x + f.x * ahead + r.x * aside;
    course.Z[k] = v.Position.z + f.z * ahead + r.z * aside;
    course.Run[k] = s;
  }
  BoundLanePath(course);
  const int lane = std::clamp(v.Lane, 0, std::min(3, p->LaneCount - 1));
  // The widest gap a user ahead can still be entered at, in any lane.
  float widestGap = -1.0f;
  for (int n = 0; n < std::min(static_cast<int>(p->LaneCount), 4); ++n) widestGap = std::max(widestGap, v.Lanes[n].AheadGap);
  auto consider = [&](const Occupant& o, const Triple& position, const Triple& heading) {
    if ((position - v.Position).Length() > reach + o.Size) return;
    // The course runs from the vehicle's position, never shorter than the
    // straight line, so a point of the user's body found on it lies at
    // least its distance less the reach of the path test along it: one that
    // far off cannot come closer than the gaps already entered (a unit and a
    // little more allowed for rounding).
    {
      const float dx = position.x - v.Position.x, dz = position.z - v.Position.z;
      const float away = std::sqrt(dx * dx + dz * dz);
      const float least = away - std::max(0.0f, 0.5f * o.Size) - (2.0f * kHalfWidth + 5.0f) - 1.0f - 1e-4f * away;
      if (least - 0.5f * v.Size > widestGap) return;
    }
    // The tests that need no course come first.
    if (o.Vehicle != nullptr && OffItsLane(*o.Vehicle) && v.Index < o.Vehicle->Index) return;
    // One that waits for this vehicle is not waited for: they would stand for good.
    if (o.Vehicle != nullptr && (o.Vehicle->Followed == v.Index || o.Vehicle->Lanes[std::clamp(o.Vehicle->Lane, 0, 3)].Ahead == v.Index))
      return;
    float along = 0;
    if (!AcrossLinkPath(course, position, heading, o.Size, along)) return;
    if (along < 0.5f * v.Size) return;  // beside or behind it, not ahead
    EnterAhead(v, o, *p, along, p->Offset[lane], kHalfWidth);
  };
  Occupant o;
  ForVehiclesNear(v.Position.x, v.Position.z, v.Position.x, v.Position.z, reach, [&](int i) {
    const TrafficVehicle& other = TrafficVehicles[static_cast<std::size_t>(i)];
    if (&other == &v || !other.Active || !Describe(i, o)) return;
    consider(o, other.Position, other.Matrix.Forward());
  });
  for (int c = 0; c < std::min(CarCount, kMaxCars); ++c)
    if (Describe(255 + c, o)) consider(o, Cars[c].Position, Cars[c].Matrix.Forward());
}

void ScanAhead(TrafficVehicle& v) {
  const int current = v.Route[v.RouteCurrent];
  const int lane = std::max(0, v.TargetLane);
  float base = -v.T * RunLength(current, lane);
  for (int k = 0; k < kRouteLength && base < kScanRange; ++k) {
    const int s = v.Route[(v.RouteCurrent + k) % kRouteLength];
    if (!TrafficLanesValidSegment(s)) break;
    const float length = RunLength(s, lane);
    auto visit = [&](int segment) {
      ForOccupants(segment, [&](const Occupant& o) {
        if (o.Vehicle == &v) return;
        if (k == 0 && segment == current && o.T <= v.T) return;
        const StreetProfile* p = TrafficLanesProfileAt(segment, o.T);
        if (!p) return;
        const float along = base + o.T * (segment == s ? length : RunLength(segment, lane));
        if (along <= 0.0f) return;  // behind, e.g. further back on a link beside the vehicle's
        EnterAhead(v, o, *p, along - o.Rear, o.Offset, o.Reach);
        // A race car coming towards the vehicle in its lane: flash at it, honk when close.
        if (o.Car >= 0 && !(Cars[o.Car].Status & kCarStatusSiren) && v.Lane < p->LaneCount &&
            std::fabs(o.Offset - p->Offset[std::clamp(v.Lane, 0, 3)]) < 30.0f &&
            Cars[o.Car].Matrix.Forward().Dot(v.Matrix.Forward()) < 0.0f) {
          if (along < 1000.0f) v.FlashCar = o.Car;
          if (along < 500.0f) v.Honk = 1;
        }
      });
    };
    visit(s);
    // On a junction link the links leaving the same road share its start.
    if ((Seg(s).Flags & kSegmentJunction) && TrafficLanesValidSegment(Seg(s).Predecessor)) {
      const StreetSegment& from = Seg(Seg(s).Predecessor);
      for (int j = 0; j < from.SuccessorCount; ++j) {
        const int other = from.FirstSuccessor + j;
        if (other != s && TrafficLanesValidSegment(other) && (Seg(other).Flags & kSegmentJunction)) visit(other);
      }
    }
    if ((Seg(s).Flags & kSegmentJunction) && base < 25.0f * std::max(10.0f, v.Speed) + 200.0f) ScanCrossing(v, s, base);
    // Oncoming users on the road's other direction.
    if (Seg(s).Companion != kStreetNone && TrafficLanesValidSegment(Seg(s).Companion)) {
      const int c = Seg(s).Companion;
      ForOccupants(c, [&](const Occupant& o) {
        const float along = base + (1.0f - o.T) * length;
        if (along <= 0.0f) return;
        const StreetProfile* p = TrafficLanesProfileAt(s, 1.0f - o.T);
        if (!p) return;
        const float offset = -o.Offset;
        for (int n = 0; n < p->LaneCount && n < 4; ++n) {
          if (std::fabs(offset - p->Offset[n]) >= 30.0f) continue;
          if (along < v.Lanes[n].FarGap) {
            v.Lanes[n].Oncoming = o.Id;
            v.Lanes[n].OncomingGap = along;
            v.Lanes[n].FarGap = along;
          }
        }
        // A race car standing over the middle of the road, on the other
        // direction's side, its body reaching into this side's lanes (across
        // the road after a spin) blocks them like one standing on this side.
        if (o.Car < 0 || std::fabs(o.Speed) >= kStandingCar) return;
        const float band = kLaneBand + std::max(0.0f, o.Reach - kHalfWidth);
        const float gap = along - o.Rear - 0.5f * v.Size;
        for (int n = 0; n < p->LaneCount && n < 4; ++n)
          if (std::fabs(offset - p->Offset[n]) < band && gap < v.Lanes[n].AheadGap) {
            v.Lanes[n].Ahead = o.Id;
            v.Lanes[n].AheadGap = gap;
          }
      });
    }
    base += length;
  }
}

void ScanBehind(TrafficVehicle& v) {
  const int current = v.Route[v.RouteCurrent];
  const int lane = std::max(0, v.Lane);
  const float currentLength = RunLength(current, lane);
  ForOccupants(current, [&](const Occupant& o) {
    if (o.Vehicle == &v || o.T > v.T) return;
    if (const StreetProfile* p = TrafficLanesProfileAt(current, o.T)) EnterBehind(v, o, *p, (o.T - v.T) * currentLength, o.Offset);
  });
  float back = -v.T * currentLength;
  int p = Seg(current).Predecessor;
  for (int step = 0; step < 4 && back > -250.0f && TrafficLanesValidSegment(p); ++step) {
    const float length = RunLength(p, lane);
    const int segment = p;
    ForOccupants(segment, [&](const Occupant& o) {
      if (o.Vehicle == &v) return;
      if (const StreetProfile* prof = TrafficLanesProfileAt(segment, o.T)) EnterBehind(v, o, *prof, back - (1.0f - o.T) * length, o.Offset);
    });
    back -= length;
    p = Seg(p).Predecessor;
  }
}

// The first watched conflict on the route ahead, as the Part's arrival windows decide.
void FindYieldTarget(TrafficVehicle& v, const TrafficVehicleType& type) {
  const float speed = v.Speed;
  const float b = 10.0f * std::max(0.5f * v.TargetSpeed * v.TargetSpeed / (type.Grip * 6.3765f), 50.0f);
  const int current = v.Route[v.RouteCurrent];
  float d = -v.T * Seg(current).Length;
  for (int k = 0; k < kRouteLength && v.YieldSegment < 0; ++k) {
    const int s = v.Route[(v.RouteCurrent + k) % kRouteLength];
    if (!TrafficLanesValidSegment(s) || d > 3.0f * b) break;
    const float length = Seg(s).Length;
    if (k == 0 && v.T >= 0.3f) {
      d += length;
      continue;
    }
    const float arrival = k == 0 ? 0.0f : d * 0.1f / std::max(1.0f, speed);
    const StreetSegment& seg = Seg(s);
    for (int e = 0; e < seg.WatchCount && v.YieldSegment < 0; ++e) {
      const std::size_t wi = static_cast<std::size_t>(seg.FirstWatch) + static_cast<std::size_t>(e);
      if (wi >= StreetNetwork.Watches.size()) break;
      const SegmentWatchEntry& entry = StreetNetwork.Watches[wi];
      if (!WatchEntryApplies(entry, RaceSetup.TrackNumber) || !TrafficLanesValidSegment(entry.Segment)) continue;
      const int w = entry.Segment;
      const float wLength = Seg(w).Length;
      // (a) users on the watched segment.
      ForOccupants(w, [&](const Occupant& o) {
        if (v.YieldSegment >= 0 || o.Vehicle == &v) return;
        const float theirs = (1.0f - o.T) * wLength * 0.1f / std::max(1.0f, o.Speed);
        if (arrival - theirs < 4.0f) {
          v.YieldSegment = w;
          v.YieldTo = o.Id;
        }
      });
      // (b) race cars against it on its companion.
      if (v.YieldSegment < 0 && TrafficLanesValidSegment(Seg(w).Companion)) {
        const int c = Seg(w).Companion;
        ForOccupants(c, [&](const Occupant& o) {
          if (v.YieldSegment >= 0 || o.Car < 0) return;
          const float s2 = std::min(o.Speed, -1.0f);
          if (o.T * Seg(c).Length * 0.1f / s2 + arrival < 4.0f) {
            v.YieldSegment = w;
            v.YieldTo = o.Id;
          }
        });
      }
      // (c) users on the way to it, walking back over its predecessors.
      float D = 0;
      int p = Seg(w).Predecessor;
      for (int step = 1; step <= kPredecessorSteps && v.YieldSegment < 0 && TrafficLanesValidSegment(p) && D < kPredecessorReach;
           ++step) {
        const float pLength = Seg(p).Length;
        D += pLength;
        const int pred = p;
        ForOccupants(pred, [&](const Occupant& o) {
          if (v.YieldSegment >= 0 || o.Vehicle == &v) return;
          if (o.Vehicle && !HeadsFor(*o.Vehicle, w, step)) return;
          const float q = D - o.T * pLength;
          const float s1 = std::max(1.0f, o.Speed);
          if (q * 0.1f / s1 - arrival < 4.0f && arrival - (q + wLength) * 0.1f / s1 < 4.0f) {
            v.YieldSegment = pred;
            v.YieldTo = o.Id;
          }
        });
        if (v.YieldSegment < 0 && TrafficLanesValidSegment(Seg(pred).Companion)) {
          const int c = Seg(pred).Companion;
          ForOccupants(c, [&](const Occupant& o) {
            if (v.YieldSegment >= 0 || o.Car < 0) return;
            const float q = D - (1.0f - o.T) * Seg(c).Length;
            const float s2 = std::min(o.Speed, -1.0f);
            if (arrival - q * 0.1f / s2 < 4.0f && (q + wLength) * 0.1f / s2 - arrival < 4.0f) {
              v.YieldSegment = c;
              v.YieldTo = o.Id;
            }
          });
        }
        p = Seg(pred).Predecessor;
      }
    }
    if (v.YieldSegment >= 0) v.YieldDistance = d <= 10.0f ? 0.0f : d - 10.0f;
    d += length;
  }
}

void QueueAndEvents(TrafficVehicle& v) {
  const float dt = RaceFrameTime;
  const float m = std::max(10.0f, v.Speed);
  const int lane = std::clamp(v.Lane, 0, 3);
  const int ahead = v.Lanes[lane].Ahead;
  if (ahead >= 0 && ahead < 255 && ahead < static_cast<int>(TrafficVehicles.size())) {
    const TrafficVehicle& a = TrafficVehicles[static_cast<std::size_t>(ahead)];
    if ((a.Hit || a.QueuePosition >= 0) && a.QueuePosition < 5) v.QueuePosition = static_cast<std::int16_t>(a.QueuePosition + 1);
  }
  if (v.QueuePosition < 0) {
    v.QueueWait = -1.0f;
  } else {
    if (v.QueueWait < 0)
      v.QueueWait = 0;
    else
      v.QueueWait += dt;
    if (v.QueueWait > 1.0f) {
      if (v.Lanes[lane].AheadGap < 7.142857f * m) {
        v.DriveFlags |= kDriveQueued;
        v.BrakeRequest = 1.0f;
        v.OvertakeBlocked = 1;
        if (v.QueueWait > 2.0f) {
          v.Stuck = 1;
          v.QueueWait = 2.0f;
        }
      } else {
        v.TargetSpeed = 13.888889f;
      }
    }
  }
  const int cam = CameraCarIndex;
  if (cam < 0 || cam >= CarCount || cam >= kMaxCars) return;
  if (!(v.NearestCarDistance > 500.0f && v.NearestCarDistance < 5000.0f)) return;
  if (!(Cars[cam].Matrix.Forward().Dot(v.Position - Cars[cam].Position) > 0.85f)) return;
  if (v.QueuePosition == 5) RaceEventFlags |= kRaceEventQueueOfFive;
  if (v.Stuck) {
    for (int n : {lane - 1, lane + 1}) {
      if (n < 0 || n > 3) continue;
      const int id = v.Lanes[n].Ahead;
      if (id >= 0 && id < 255 && id < static_cast<int>(TrafficVehicles.size()) && TrafficVehicles[static_cast<std::size_t>(id)].Stuck)
        RaceEventFlags |= kRaceEventStuckSideBySide;
    }
  }
}

// The exit ahead on a road with an exit lane: the first segment along the
// single successors of `from` that forks, within 5000 units; E and F are
// its first two successors.
bool FindExitFork(int from, int& e, int& f) {
  float budget = 5000.0f;
  int s = from;
  for (int guard = 0; guard < 256 && TrafficLanesValidSegment(s); ++guard) {
    const StreetSegment& seg = Seg(s);
    if (seg.SuccessorCount >= 2) {
      e = seg.FirstSuccessor;
      f = seg.FirstSuccessor + 1;
      return TrafficLanesValidSegment(e);
    }
    budget -= seg.Length;
    if (budget <= 0.0f || seg.SuccessorCount == 0) return false;
    s = seg.FirstSuccessor;
  }
  return false;
}

// Puts `segment` into the route ring at entry k and plans the rest of the
// route from it again.
void RerouteAt(TrafficVehicle& v, int k, int segment) {
  for (int i = k; i < kRouteLength; ++i) v.Route[(v.RouteCurrent + i) % kRouteLength] = -1;
  v.Route[(v.RouteCurrent + k) % kRouteLength] = segment;
  FillRouteSegments(v.Route, v.RouteCurrent);
  BuildRoutePoints(v);
}

// Which of E and F the route ring takes first within its entries: 'E',
// 'F' or 0, with its entry and the route distance to the start of its
// segment.
char RingTakes(const TrafficVehicle& v, int e, int f, int& entry, float& distance) {
  const int current = v.Route[v.RouteCurrent];
  distance = TrafficLanesValidSegment(current) ? -v.T * Seg(current).Length : 0.0f;
  for (int k = 0; k < kRouteLength; ++k) {
    const int s = v.Route[(v.RouteCurrent + k) % kRouteLength];
    if (!TrafficLanesValidSegment(s)) break;
    entry = k;
    if (s == e) return 'E';
    if (s == f) return 'F';
    distance += Seg(s).Length;
  }
  return 0;
}

// Lane decision on roads with an exit lane (profile flags 0x0500): a
// vehicle bound for the exit E gets into lane 0 while there is room, else
// carries on along F; one in lane 0 bound for F takes the exit. False
// when no exit lies within reach (the later steps decide).
bool ExitLaneDecision(TrafficVehicle& v) {
  int e = -1, f = -1, entry = 0;
  float distance = 0;
  const int from = v.Route[v.RouteCurrent];  // the current route point's segment
  if (!FindExitFork(from, e, f)) return false;
  const char takes = RingTakes(v, e, TrafficLanesValidSegment(f) ? f : -2, entry, distance);
  if (takes == 'E') {
    if (v.Lane == 0) {
      v.LaneRequest = kLaneKeep;
    } else if (v.Lane == 1 && distance > 500.0f) {
      v.LaneRequest = kLaneReturn;
      v.LaneLock = 0;
    } else {
      if (TrafficLanesValidSegment(f)) RerouteAt(v, entry, f);
      v.LaneLock = 5.0f;
      v.LaneRequest = kLaneKeep;
    }
    return true;
  }
  if (takes == 'F') {
    if (v.Lane == 0) RerouteAt(v, entry, e);
    v.LaneLock = 5.0f;
    v.LaneRequest = kLaneKeep;
    return true;
  }
  return false;
}

// A vehicle moving down into lane 0 of such a road in a lane-closure zone
// takes the exit when its route carries on along F.
void ExitLaneFix(TrafficVehicle& v) {
  int e = -1, f = -1, entry = 0;
  float distance = 0;
  const int from = v.Route[v.RouteCurrent];  // the current route point's segment
  if (!FindExitFork(from, e, f) || !TrafficLanesValidSegment(f)) return;
  if (RingTakes(v, e, f, entry, distance) == 'F') RerouteAt(v, entry, e);
}

}  // namespace

float TrafficStopGap(float speed) { return 18.0f * std::max(10.0f, speed) * 0.3f; }

float TrafficWantedGap(float speed) { return std::max(0.648f * speed * speed, TrafficStopGap(speed) + 50.0f); }

void ScanTrafficNeighbours(TrafficVehicle& v) {
  if (v.Type < 0 || v.Type >= TrafficTypeCount) return;
  const TrafficVehicleType& type = TrafficVehicleTypes[static_cast<std::size_t>(v.Type)];
  const int current = v.Route[v.RouteCurrent];
  if (!TrafficLanesValidSegment(current)) return;
  const float m = std::max(10.0f, v.Speed);
  v.OvertakeBlocked = 0;

  // The lane the vehicle is actually in.
  const int section = FindSectionAtT(current, v.T);
  const int profileIndex = section >= 0 ? StreetNetwork.Sections[static_cast<std::size_t>(section)].Profile : -1;
  const StreetProfile* profile = profileIndex >= 0 ? &StreetNetwork.Profiles[static_cast<std::size_t>(profileIndex)] : nullptr;
  const int measured = NearestLaneOfProfile(profileIndex, v.MeasuredOffset);
  if (profile && measured != v.Lane) {
    v.Lane = measured;
    const bool highestOnTwoWay = Seg(current).Companion != kStreetNone && measured == profile->LaneCount - 1;
    if (std::fabs(profile->Offset[measured] - v.Offset) > 10.0f && !highestOnTwoWay) v.LaneLock = 5.0f;
    if (measured == v.TargetLane) v.LaneChanging = 0;
  }

  for (TrafficNeighbour& n : v.Lanes) {
    n = TrafficNeighbour{};
    n.AheadGap = m * 18.0f;
    n.FarGap = m * 71.42857f;
  }
  v.YieldSegment = -1;
  v.YieldDistance = m * 25.0f;
  v.BrakeRequest = -1.0f;
  v.DriveFlags = 0;
  v.QueuePosition = -1;
  v.FlashCar = -1;
  v.Honk = 0;
  v.Followed = -1;
  v.YieldTo = -1;

  ScanAhead(v);
  ScanOwnCourse(v, type);
  ScanBehind(v);
  FindYieldTarget(v, type);
  QueueAndEvents(v);
}

void DecideTrafficLane(TrafficVehicle& v) {
  const int current = v.Route[v.RouteCurrent];
  const StreetProfile* p = TrafficLanesProfileAt(current, v.T);
  if (p == nullptr) return;
  const float dt = RaceFrameTime;
  const float speed = v.Speed, m = std::max(10.0f, speed);
  const bool junction = (Seg(current).Flags & kSegmentJunction) != 0;
  if (v.LaneLock > 0.0f) v.LaneLock -= dt;
  bool overtake = !v.OvertakeBlocked, demandReturn = false;
  v.LaneRequest = kLaneKeep;

  // 1. Permissions.
  for (int n = 0; n < p->LaneCount && n < 4; ++n) {
    if (v.Lanes[n].Oncoming >= 0 || (Seg(current).Flags & kSegmentNoOvertaking)) {
      overtake = false;
      if (v.Lanes[n].FarGap < 71.42857f * m) {
        demandReturn = true;
        break;
      }
    }
  }
  if (v.LaneClosureZone) overtake = false;
  if (v.OvertakenBy >= 0 && v.OvertakenBy < static_cast<int>(TrafficVehicles.size()) &&
      (TrafficVehicles[static_cast<std::size_t>(v.OvertakenBy)].Position - v.Position).Length() > 350.0f)
    v.OvertakenBy = -1;
  if (v.OvertakenBy >= 0 || speed < 10.0f || v.LaneLock > 0.0f) overtake = false;
  if (p->Flags & (kProfileSpecialA | kProfileSpecialB)) {
    demandReturn = false;
    if (v.Lane == 0) overtake = false;
  }

  // 2. Lane-closure zone.
  if (v.LaneClosureZone) {
    const std::uint32_t mask = v.LaneClosureMask;
    if (!(mask & (1u << v.Lane))) {
      v.LaneRequest = kLaneKeep;
      return;
    }
    for (int n = v.Lane - 1; n >= 0; --n)
      if (!(mask & (1u << n))) {
        v.LaneRequest = kLaneReturn;
        if (n == 0 && (p->Flags & 0x0500) == 0x0500) ExitLaneFix(v);
        return;
      }
    bool open = false;
    for (int n = 0; n < p->LaneCount && n < 4; ++n) open = open || !(mask & (1u << n));
    v.LaneRequest = open ? kLaneOvertake : kLaneKeep;
    return;
  }
  // 3. Two-lane roads with the keep-right-and-overtake rule.
  if ((p->Flags & 0x0300) == 0x0300) {
    v.LaneRequest = (v.Lane == 0 && !junction && speed > 16.666668f) ? kLaneOvertake : kLaneKeep;
    return;
  }
  // 4. Roads with an exit lane.
  if ((p->Flags & 0x0500) == 0x0500 && ExitLaneDecision(v)) return;
  // 5. A running lock keeps the lane.
  if (v.LaneLock > 0.0f) {
    v.LaneRequest = kLaneKeep;
    return;
  }
  // 6. The next junction.
  if (!(p->Flags & 0x0100)) {
    float dj = 0;
    float base = -v.T * Seg(current).Length;
    for (int k = 0; k < kRouteLength; ++k) {
      const int s = v.Route[(v.RouteCurrent + k) % kRouteLength];
      if (!TrafficLanesValidSegment(s)) break;
      if (Seg(s).Flags & kSegmentJunction) {
        dj = std::max(0.0f, base);
        break;
      }
      base += Seg(s).Length;
    }
    if (dj > 0.0f) {
      const float target = std::max(v.TargetSpeed, 0.01f);
      if ((dj - 5.714286f * m) / (10.0f * target) < 8.0f) overtake = false;
      if ((dj - 7.142857f * m) / (10.0f * target) < 3.0f) {
        demandReturn = true;
        v.LaneLock = 0;
      }
    }
  }
  // 7.
  if (v.FlashTimer >= 0.0f || (p->Flags & kProfileLastLaneUnused) || junction || p->LaneCount == 1) {
    overtake = false;
    demandReturn = true;
  }
  // 8. Overtaking.
  if (v.TopSpeed >= 30.0f) {
    const int lane = std::clamp(v.Lane, 0, 3);
    const int ahead = v.Lanes[lane].Ahead;
    const float g = v.Lanes[lane].AheadGap;
    if (overtake && ahead >= 0 && v.Lane + 1 < p->LaneCount && g < 5.714286f * m && g / std::max(speed, 0.01f) < 8.0f) {
      v.LaneRequest = kLaneOvertake;
      v.Overtaking = ahead;
      if (ahead < 255 && ahead < static_cast<int>(TrafficVehicles.size()))
        TrafficVehicles[static_cast<std::size_t>(ahead)].OvertakenBy = v.Index;
      return;
    }
  } else {
    demandReturn = true;
  }
  // 9. Return.
  const int planned = v.Points[v.CurrentPoint].Lane;
  if (planned < v.Lane && (demandReturn || v.TargetSpeed < 27.777779f || v.Lane > 1))
    v.LaneRequest = kLaneReturn;
  else
    v.LaneRequest = kLaneKeep;
}

namespace {

void ApplyLaneRules(TrafficVehicle& v) {
  const int current = v.Route[v.RouteCurrent];
  const StreetProfile* p = TrafficLanesProfileAt(current, v.T);
  if (p == nullptr) return;
  const float dt = RaceFrameTime;
  const float speed = v.Speed, m = std::max(10.0f, speed);
  const float S = TrafficStopGap(speed), followRange = 25.0f * m;
  float W = TrafficWantedGap(speed);
  const int lane = std::clamp(v.Lane, 0, 3);
  const bool junction = (Seg(current).Flags & kSegmentJunction) != 0;
  // The road user ahead in the lane the vehicle is in, before the rules
  // below enter another one in its place.
  const int ownAhead = v.Lanes[lane].Ahead;
  const float ownGap = v.Lanes[lane].AheadGap;
  v.Followed = -1;
  auto follow = [&](int id, float gap) {
    v.Followed = id;
    v.FollowedGap = gap;
    v.DriveFlags |= kDriveFollowing;
  };

  if (v.LaneRequest == kLaneKeep || v.LaneRequest > kLaneReturn) {
    v.TargetLane = v.Lane;
    v.RefusalTime = 0;
    if (v.Lanes[lane].Ahead >= 0 && v.Lanes[lane].AheadGap < followRange) {
      follow(v.Lanes[lane].Ahead, v.Lanes[lane].AheadGap);
      if (v.LaneClosureZone) W *= 2.0f;
    }
    if (v.YieldSegment >= 0 && v.BrakingDistance > 0.0f && v.YieldDistance < 2.0f * v.BrakingDistance && !junction &&
        !(p->Flags & kProfileSpecialA)) {
      v.DriveFlags |= kDriveYielding;
      v.BrakeRequest = 1.0f - (v.YieldDistance - 50.0f) / (2.0f * v.BrakingDistance);
    }
    if (!v.LaneClosureZone && lane + 1 < p->LaneCount) {
      const TrafficNeighbour& up = v.Lanes[lane + 1];
      if (up.Ahead >= 0) {
        const float us = OccupantSpeed(up.Ahead);
        if (speed > us + 1.0f) {
          const float closeUp = up.AheadGap / (speed - us);
          const float here = OccupantSpeed(v.Lanes[lane].Ahead);
          const bool sooner = v.Lanes[lane].Ahead < 0 || speed <= here ||
                              closeUp < v.Lanes[lane].AheadGap / (speed - here);
          if (sooner) {
            follow(up.Ahead, up.AheadGap);
            v.Lanes[lane].Ahead = up.Ahead;
            v.Lanes[lane].AheadGap = up.AheadGap;
            W *= 0.5f;
          }
        }
      }
    }
  } else {
    const bool upwards = v.LaneRequest == kLaneOvertake;
    const int target = lane + (upwards ? 1 : -1);
    if (target < 0 || target >= p->LaneCount) {
      v.TargetLane = v.Lane;
    } else {
      const float oNew = p->Offset[target], o = v.MeasuredOffset;
      const TrafficNeighbour& n = v.Lanes[target];
      bool roomBehind = n.Behind < 0;
      if (!roomBehind) {
        const float bOffset = OccupantOffset(n.Behind), bSpeed = OccupantSpeed(n.Behind);
        if (upwards)
          roomBehind = oNew - 5.0f > o || bOffset > o - 5.0f;
        else
          roomBehind = oNew + 5.0f < o || bOffset < o + 5.0f;
        const float far = upwards ? -S : -0.5f * S;
        if (!roomBehind && n.BehindGap < far)
          roomBehind = bSpeed <= speed || -n.BehindGap * 0.1f / (bSpeed - speed) > 3.0f;
      }
      bool roomAhead = false;
      const float aSpeed = n.Ahead >= 0 ? OccupantSpeed(n.Ahead) : 0.0f;
      if (!upwards) {
        roomAhead = n.Ahead < 0 || n.AheadGap >= W * 0.5f || (n.AheadGap >= S && aSpeed > speed - 2.0f);
      } else if (!(v.Followed >= 0 && v.Lanes[lane].AheadGap < W)) {
        if (n.Ahead >= 0 && (v.Lanes[lane].Ahead < 0 || v.Lanes[lane].AheadGap > n.AheadGap)) {
          follow(n.Ahead, n.AheadGap);
          W *= 0.25f;
        }
        roomAhead = n.Ahead < 0 || n.AheadGap >= W || (n.AheadGap >= S && aSpeed > speed - 2.0f);
      }
      const bool carryOn = v.LaneChanging && v.TargetLane == target;
      if ((roomBehind && roomAhead) || carryOn) {
        v.TargetLane = target;
        v.DriveFlags |= upwards ? kDriveMovingUp : kDriveMovingDown;
        v.LaneChanging = 1;
        v.RefusalTime = 0;
        if (!upwards) {
          v.Overtaking = -1;
          if (n.Ahead >= 0 && (v.Lanes[lane].Ahead < 0 || v.Lanes[lane].AheadGap > n.AheadGap)) {
            follow(n.Ahead, n.AheadGap);
            W *= 0.5f;
          }
        }
      } else {
        v.DriveFlags |= kDriveRefused;
        v.TargetLane = v.Lane;
        v.LaneChanging = 0;
        if (v.LaneClosureZone) v.RefusalTime += dt;
      }
    }
  }
  v.WantedGap = W;

  // 3. Following.
  if (v.DriveFlags & kDriveYielding) return;
  // The rule for one road user ahead at gap g: within the stop gap the
  // vehicle queues and asks for the brake, farther back it plans no faster
  // than the one ahead allows.
  struct Outcome {
    bool queued = false;
    float brake = -1.0f;
    float target = 0;
  };
  auto rule = [&](int id, float g, float wantedGap) {
    Outcome out;
    out.target = v.TargetSpeed;
    const float u = OccupantSpeed(id);
    if (g <= S) {
      out.queued = true;
      out.brake = speed < 5.0f ? 1.0f : (u > 0.0f ? std::min(1.0f, 1.2f * speed / u) : 1.0f);
      return out;
    }
    float wanted = std::max(wantedGap, S + 10.0f);
    if (v.LaneClosureZone && v.LaneRequest == kLaneKeep) wanted += 80.0f;
    float e = g - wanted;
    if (u < 10.0f) e += wanted * 0.5f;
    if (e <= 2.0f * 0.648f * (speed - u) * (speed - u)) {
      const float delta = e < -10.0f ? -2.0f : (e > 10.0f ? 2.0f : 0.0f);
      out.target = std::min(out.target, u + delta);
    }
    return out;
  };
  auto apply = [&](const Outcome& out) {
    if (out.queued) {
      v.DriveFlags |= kDriveQueued;
      v.BrakeRequest = std::max(v.BrakeRequest, out.brake);
    }
    v.TargetSpeed = std::min(v.TargetSpeed, out.target);
  };
  if (v.Followed >= 0) {
    const Outcome picked = rule(v.Followed, v.FollowedGap, W);
    if (picked.queued) {
      v.DriveFlags |= kDriveQueued;
      v.BrakeRequest = picked.brake;
    } else {
      v.TargetSpeed = picked.target;
    }
  }
  // While a lane change is asked for, refused or under way, or the lane
  // above is followed instead, the vehicle is still in its lane: the road
  // user ahead in it is followed too, or it drives into one that stands
  // there (a car that spun, a queue) before it has left the lane.
  if (ownAhead < 0 || ownAhead == v.Followed || ownGap >= followRange) return;
  const Outcome own = rule(ownAhead, ownGap, TrafficWantedGap(speed));
  const bool tighter = (own.queued && !(v.DriveFlags & kDriveQueued)) || (!own.queued && own.target < v.TargetSpeed);
  apply(own);
  if (tighter || v.Followed < 0) {
    v.Followed = ownAhead;
    v.FollowedGap = ownGap;
    v.DriveFlags |= kDriveFollowing;
  }
}

constexpr float kStanding = 0.5f;   // slower than this a vehicle stands, m/s
constexpr float kRingWait = 3.0f;   // how long a vehicle stands before it looks for a ring, s
constexpr float kRingCreep = 5.0f;  // the speed the one let through drives on at, m/s
constexpr int kRingReach = 64;      // the longest ring looked for

// The road user a vehicle waits for after the rules of this frame: the one
// it yields to, else the one it follows or queues behind. Close behind a
// standing one the rules swap between queueing and following from frame to
// frame; either way it is waited for.
int WaitedFor(const TrafficVehicle& v) {
  if (v.DriveFlags & kDriveYielding) return v.YieldTo;
  if (v.Followed >= 0) return v.Followed;
  if (v.DriveFlags & kDriveQueued) return v.Lanes[std::clamp(v.Lane, 0, 3)].Ahead;
  return -1;
}

// Whether the vehicles v waits for, one after the other, come back to v,
// each of them a standing traffic vehicle, and v the one of them to drive
// on. Such a ring stands for good under the rules for moving traffic: round
// a block, queues that reach back to the junction they wait at; on the links
// leaving one road, vehicles that each count another as ahead. The one let
// through is the lowest-numbered of those that wait at a yield, which
// nothing stands in the way of; in a ring of queues alone, the
// lowest-numbered.
bool FirstOfWaitingRing(const TrafficVehicle& v) {
  int lowestYield = v.WaitsAtYield ? v.Index : -1, lowest = v.Index;
  int id = v.WaitsFor;
  for (int step = 0; step < kRingReach; ++step) {
    if (id == v.Index) return lowestYield >= 0 ? lowestYield == v.Index : lowest == v.Index;
    if (id < 0 || id >= 255 || id >= static_cast<int>(TrafficVehicles.size())) return false;
    const TrafficVehicle& o = TrafficVehicles[static_cast<std::size_t>(id)];
    if (!o.Active || o.DamageLevel > 0.0f || o.Speed >= kStanding || o.WaitsFor < 0) return false;
    lowest = std::min(lowest, id);
    if (o.WaitsAtYield && (lowestYield < 0 || id < lowestYield)) lowestYield = id;
    id = o.WaitsFor;
  }
  return false;
}

}  // namespace

void ExecuteTrafficLane(TrafficVehicle& v) {
  const float planned = v.TargetSpeed;
  ApplyLaneRules(v);
  v.WaitsFor = WaitedFor(v);
  v.WaitsAtYield = (v.DriveFlags & kDriveYielding) ? 1 : 0;
  if (v.WaitsFor >= 0 && v.Speed < kStanding)
    v.WaitTime += RaceFrameTime;
  else if (!v.RingRelease)
    v.WaitTime = 0;
  const bool waited = v.RingRelease || v.WaitTime >= kRingWait;
  v.RingRelease = v.WaitsFor >= 0 && waited && FirstOfWaitingRing(v) ? 1 : 0;
  if (!v.RingRelease) return;
  v.DriveFlags &= static_cast<std::uint16_t>(~(kDriveQueued | kDriveYielding));
  v.BrakeRequest = -1.0f;
  v.Stuck = 0;
  v.TargetSpeed = std::min(planned, kRingCreep);
}
