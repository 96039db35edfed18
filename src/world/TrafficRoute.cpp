// The route of a traffic vehicle: its progress along the current segment,
// the ring of route segments ahead and the planned points, 100 units apart,
// with their turn radii and speed limits.
#include "race/state/RaceSession.h"
#include "system/GameRandom.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPointSpacing = 100.0f;

bool TrafficRouteValidSegment(int s) { return s >= 0 && s < static_cast<int>(StreetNetwork.Segments.size()); }

Triple CurvePoint(int segment, float t) {
  float p[3];
  SegmentPoint(segment, t, p);
  return Triple(p[0], p[1], p[2]);
}

Triple CurveDirection(int segment, float t) {
  float d[3];
  SegmentDerivative(segment, t, d);
  return Triple(d[0], d[1], d[2]);
}

const StreetProfile* TrafficRouteProfileAt(int segment, float t) {
  const int section = FindSectionAtT(segment, t);
  if (section < 0) return nullptr;
  const int p = StreetNetwork.Sections[static_cast<std::size_t>(section)].Profile;
  return &StreetNetwork.Profiles[static_cast<std::size_t>(p)];
}

float GripOf(const TrafficVehicle& v) {
  if (v.Type < 0 || v.Type >= TrafficTypeCount) return 1.0f;
  return TrafficVehicleTypes[static_cast<std::size_t>(v.Type)].Grip;
}

// The planned lane of a point: the first lane its segment has not closed.
int PlannedLane(int segment, float t) {
  const StreetProfile* p = TrafficRouteProfileAt(segment, t);
  if (p == nullptr) return 0;
  const std::uint16_t flags = StreetNetwork.Segments[static_cast<std::size_t>(segment)].Flags;
  // The closed flags of lanes 0 to 3 are neighbouring bits, hence the shift and the bound of 4.
  // With lane 0 closed and lane 1 open on a two-lane profile the result is 1; with every lane
  // closed it falls through to 0.
  for (int lane = 0; lane < p->LaneCount && lane < 4; ++lane)
    if (!(flags & (kSegmentLaneClosed0 << lane))) return lane;
  return 0;
}

int RingIndex(const TrafficVehicle& v, int serial) {
  // Serials number the route's segments without wrapping, and RouteCurrent is the slot of
  // RouteSerial. Adding kRouteLength keeps a serial behind the vehicle from giving a negative
  // slot: with RouteCurrent 2 and RouteSerial 10, serial 9 gives slot 1.
  const int ahead = serial - v.RouteSerial;
  return (v.RouteCurrent + ahead % kRouteLength + kRouteLength) % kRouteLength;
}

// Sets a point's lane, offset and speed limit from the point before it.
void PlanPoint(TrafficVehicle& v, TrafficRoutePoint& point, const TrafficRoutePoint& before) {
  point.Lane = PlannedLane(point.Segment, point.T);
  const StreetProfile* profile = TrafficRouteProfileAt(point.Segment, point.T);
  point.Offset = profile != nullptr ? profile->Offset[std::clamp(point.Lane, 0, 3)] : 0.0f;
  // TurnRadius works in units, the factor 0.1 makes metres. Radius keeps this value, while the
  // local r is moved by the lane's offset for the speed limit: 30 m with an offset of 40 units
  // gives 26 m. A straight, r = 0, must stay 0 and is not shifted.
  float r = TurnRadius(before.Position, before.Direction, point.Position, point.Direction) * 0.1f;
  point.Radius = r;
  if (r != 0.0f && point.Offset != 0.0f) r -= point.Offset * 0.1f;
  const float R = std::fabs(r) - 1.0f;
  const float grip = GripOf(v);
  float limit = TurnSpeedLimit(r, grip);
  const int section = FindSectionAtT(point.Segment, point.T);
  if (section >= 0) {
    float sectionLimit = StreetNetwork.Sections[static_cast<std::size_t>(section)].SpeedLimit * v.SpeedFactor * 0.001f;
    if (point.Lane != 0 && profile != nullptr &&
        (TrafficSettings.SpeedRuleMode != 1 || (profile->Flags & kProfileLastLaneUnused)))
      sectionLimit *= 1.2f;
    // The cap by TopSpeed follows the factor 1.2, so a lane other than 0 cannot ask for more than
    // the vehicle's own top speed.
    sectionLimit = std::min(sectionLimit, v.TopSpeed);
    limit = std::min(limit, sectionLimit);
  }
  // Comes after the minimums, so on such a profile it overrides turn, section and TopSpeed
  // wherever they lie below 16.67.
  if (profile != nullptr && (profile->Flags & 0x0100)) limit = std::max(limit, 16.666668f);
  point.SpeedLimit = limit;
  point.LateralAccel = R > 0.0f ? limit * limit / R : 0.0f;
}

// Appends points after the last filled one until the ring is full or the
// route ends.
void FillRoutePoints(TrafficVehicle& v) {
  StreetNetworkRecord& n = StreetNetwork;
  for (int added = 0; added < kTrafficRoutePoints; ++added) {
    const int lastIndex = [&] {
      int k = v.CurrentPoint;
      for (int i = 1; i < kTrafficRoutePoints; ++i) {
        const int next = (v.CurrentPoint + i) % kTrafficRoutePoints;
        if (v.Points[next].Segment < 0) break;
        k = next;
      }
      return k;
    }();
    const int slot = (lastIndex + 1) % kTrafficRoutePoints;
    if (slot == v.CurrentPoint) return;  // the ring is full
    const TrafficRoutePoint& last = v.Points[lastIndex];
    if (!TrafficRouteValidSegment(last.Segment)) return;
    int segment = last.Segment, serial = last.Serial;
    float base = last.T;
    TrafficRoutePoint point;
    bool placed = false;
    for (int hop = 0; hop < kRouteLength && !placed; ++hop) {
      const float length = n.Segments[static_cast<std::size_t>(segment)].Length;
      // The curve parameter need not run evenly with distance, so the first step is an estimate
      // that the loop below scales by wanted over measured chord: on a 400-unit segment dt starts
      // at 0.25, and a chord of 80 makes it 0.3125. A segment without length gets 2, which puts t
      // past 1 and moves on at once.
      float dt = length > 0.0f ? kPointSpacing / length : 2.0f;
      float t = base + dt;
      for (int k = 0; k < 5 && t <= 1.0f; ++k) {
        // Measured from the last point even when that lies on an earlier segment and base is 0, so
        // the spacing carries across the joint.
        const float chord = (CurvePoint(segment, t) - last.Position).Length();
        if (chord >= 99.0f && chord <= 101.0f) break;
        if (!(chord > 0.0f)) break;
        dt *= kPointSpacing / chord;
        t = base + dt;
      }
      if (t <= 1.0f) {
        point.Segment = segment;
        point.T = t;
        point.Serial = serial;
        placed = true;
        break;
      }
      // On to the next route segment at its start.
      if (serial + 1 - v.RouteSerial >= kRouteLength) return;
      int ring = RingIndex(v, serial + 1);
      // If the slot is still empty after filling, the route ends here and the ring keeps fewer
      // points.
      if (v.Route[ring] < 0) FillRouteSegments(v.Route, v.RouteCurrent);
      if (!TrafficRouteValidSegment(v.Route[ring])) return;
      segment = v.Route[ring];
      ++serial;
      base = 0.0f;
    }
    if (!placed) return;
    point.Position = CurvePoint(point.Segment, point.T);
    point.Direction = CurveDirection(point.Segment, point.T);
    point.Length = (point.Position - last.Position).Length();
    point.SpeedLimit = -1.0f;
    v.Points[slot] = point;
    PlanPoint(v, v.Points[slot], last);
  }
}

}  // namespace

float TurnRadius(const Triple& p0, const Triple& d0, const Triple& p1, const Triple& d1) {
  auto flat = [](const Triple& d) {
    const float h = std::sqrt(d.x * d.x + d.z * d.z);
    return h > 0.0f ? Triple(d.x / h, 0, d.z / h) : Triple();
  };
  // On a circle the way forward is the radius times the sine of the change of heading, and c is
  // that sine. So 100 units ahead with the heading turned by 30 degrees give 100 / 0.5 = 200
  // units. The sign of c tells the side, which is why a is held at 1 or more; nearly parallel
  // directions return 0, meaning straight.
  const Triple a0 = flat(d0), a1 = flat(d1);
  const float a = std::max(1.0f, (p1.x - p0.x) * a0.x + (p1.z - p0.z) * a0.z);
  const float c = a1.x * a0.z - a1.z * a0.x;
  if (std::fabs(c) <= 0.0001f) return 0.0f;
  return a / c;
}

float TurnSpeedLimit(float radiusMetres, float grip) {
  const float R = std::fabs(radiusMetres) - 1.0f;
  if (!(R > 0.0f) || radiusMetres == 0.0f) return 1000.0f;
  // With radius 26 and grip 1, R is 25 and the limit 0.9 * sqrt(159.4), about 11.4. The 1000 above
  // for a straight leaves the decision to the section limit in PlanPoint.
  return std::sqrt(grip * 6.3765f * R) * 0.9f;
}

void BuildRoutePoints(TrafficVehicle& v) {
  for (TrafficRoutePoint& p : v.Points) p = TrafficRoutePoint{};
  v.CurrentPoint = 0;
  const int segment = v.Route[v.RouteCurrent];
  if (!TrafficRouteValidSegment(segment)) return;
  TrafficRoutePoint& first = v.Points[0];
  first.Segment = segment;
  first.T = v.T;
  first.Serial = v.RouteSerial;
  first.Position = CurvePoint(segment, v.T);
  first.Direction = CurveDirection(segment, v.T);
  first.Lane = PlannedLane(segment, v.T);
  // The point is its own predecessor, so both directions agree, the radius comes out 0 and no turn
  // limit applies at the start.
  PlanPoint(v, first, first);
  FillRoutePoints(v);
  v.RadiusAhead = v.Points[1 % kTrafficRoutePoints].Radius;
}

// Plans the points ahead again where they lie, so that changed lane flags, grip, SpeedFactor or
// TopSpeed take effect. The current point is left alone, as i starts at 1.
void RebuildRouteSpeedLimits(TrafficVehicle& v) {
  for (int i = 1; i < kTrafficRoutePoints; ++i) {
    const int k = (v.CurrentPoint + i) % kTrafficRoutePoints;
    const int before = (k + kTrafficRoutePoints - 1) % kTrafficRoutePoints;
    if (v.Points[k].Segment < 0) break;
    PlanPoint(v, v.Points[k], v.Points[before]);
  }
}

void UpdateTrafficRoutePoints(TrafficVehicle& v) {
  const int segment = v.Route[v.RouteCurrent];
  if (!TrafficRouteValidSegment(segment)) return;
  // Leave behind the points the vehicle has passed.
  for (int i = 0; i < kTrafficRoutePoints - 1; ++i) {
    const int next = (v.CurrentPoint + 1) % kTrafficRoutePoints;
    const TrafficRoutePoint& p = v.Points[next];
    if (p.Segment < 0) break;
    // T starts again at 0 on each segment, so serials are compared first: a point at T 0.9 of
    // serial 4 is behind a vehicle at T 0.1 of serial 5.
    const bool passed = p.Serial < v.RouteSerial || (p.Serial == v.RouteSerial && p.T <= v.T);
    if (!passed) break;
    v.Points[v.CurrentPoint] = TrafficRoutePoint{};
    v.CurrentPoint = static_cast<std::uint16_t>(next);
  }
  TrafficRoutePoint& cur = v.Points[v.CurrentPoint];
  // Must be read before cur.Segment is overwritten, as a negative segment is the sign that no lane
  // was planned. The lane of the last passed point thus holds until the next one is passed.
  const int plannedLane = cur.Segment >= 0 ? cur.Lane : PlannedLane(segment, v.T);
  cur.Segment = segment;
  cur.T = v.T;
  cur.Serial = v.RouteSerial;
  cur.Position = CurvePoint(segment, v.T);
  cur.Direction = CurveDirection(segment, v.T);
  cur.Lane = plannedLane;
  if (v.Overtaking < 0) v.TargetLane = cur.Lane;
  if (const StreetProfile* p = TrafficRouteProfileAt(segment, v.T)) v.TargetLane = std::clamp(v.TargetLane, 0, p->LaneCount - 1);

  // Radius at the vehicle, between the next two points by the way to them.
  const TrafficRoutePoint& a = v.Points[(v.CurrentPoint + 1) % kTrafficRoutePoints];
  const TrafficRoutePoint& b = v.Points[(v.CurrentPoint + 2) % kTrafficRoutePoints];
  // Blends curvatures, not radii, because a straight is stored as radius 0 but has curvature 0.
  // Half way to a, with a radius of 50 m at a and a straight at b, k is 0.01 and RadiusAhead 100
  // m.
  float ka = a.Segment >= 0 && a.Radius != 0.0f ? 1.0f / a.Radius : 0.0f;
  float kb = b.Segment >= 0 && b.Radius != 0.0f ? 1.0f / b.Radius : 0.0f;
  float f = 0;
  if (a.Segment >= 0 && a.Length > 0.0f) f = std::clamp(1.0f - (a.Position - cur.Position).Length() / a.Length, 0.0f, 1.0f);
  const float k = (1.0f - f) * ka + f * kb;
  v.RadiusAhead = std::fabs(k) > 0.0001f ? std::clamp(1.0f / k, -10000.0f, 10000.0f) : 0.0f;

  FillRoutePoints(v);
}

void UpdateRouteProgress(TrafficVehicle& v) {
  StreetNetworkRecord& n = StreetNetwork;
  const float dt = RaceFrameTime;
  int segment = v.Route[v.RouteCurrent];
  if (!TrafficRouteValidSegment(segment)) {
    TakeVehicleOffRoad(v);  // the route left the network
    return;
  }
  // 1. Off the route?
  {
    const Triple p = CurvePoint(segment, v.T);
    const float dx = v.Position.x - p.x, dz = v.Position.z - p.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    v.OffRoute = (d - std::fabs(v.Offset) > 120.0f) ? 1 : 0;
    if (d > 250.0f) {
      RelocateOnNetwork(v);
      segment = v.Route[v.RouteCurrent];
      if (!TrafficRouteValidSegment(segment)) return;
    }
  }
  // 2. Stuck?
  {
    const float dx = v.Position.x - v.StuckPoint.x, dz = v.Position.z - v.StuckPoint.z;
    // Queueing, yielding or a target speed of 0 are reasons to stand and restart the clock, just
    // like having moved 50 units.
    if (dx * dx + dz * dz >= 50.0f * 50.0f || (v.DriveFlags & (kDriveQueued | kDriveYielding)) || v.TargetSpeed <= 0.0f) {
      v.StuckPoint = v.Position;
      v.StuckTime = 0;
      v.Stuck = 0;
      v.StuckForcedNear = 0;
    } else {
      v.StuckTime += dt;
      // Runs in two stages: the first 5 seconds set Stuck, another 5 set StuckForcedNear, which
      // forces Near on each call until the watch is reset. Beyond the draw distance the clock
      // merely starts over.
      if (v.StuckTime > 5.0f) {
        if (v.NearestCarDistance >= TrafficSettings.DrawDistance) {
          v.StuckPoint = v.Position;
          v.StuckTime = 0;
        } else if (!v.Stuck) {
          v.Stuck = 1;
          v.StuckTime = 0;
        } else {
          v.StuckForcedNear = 1;
        }
      }
    }
    if (v.StuckForcedNear) v.Near = 1;
  }
  // 3. The parameter follows the vehicle along the curve.
  {
    const float length = n.Segments[static_cast<std::size_t>(segment)].Length;
    if (!(length > 1.0f)) {
      v.T = 1.0f;  // a segment without length is passed at once
    } else {
      // Walks the curve in chords of about one unit. With length 200, T 0.5 and the vehicle 2.4
      // units further on, two chords are passed, T is 0.51, and p = 0.4 on the third adds 0.002. A
      // negative p changes nothing, so T does not run backwards here.
      const float step = 1.0f / length;
      for (int k = 0; k < 4096 && v.T < 1.0f; ++k) {
        const float t1 = std::min(1.0f, v.T + step);
        const Triple a = CurvePoint(segment, v.T), b = CurvePoint(segment, t1);
        const Triple chord = b - a;
        const float cc = chord.x * chord.x + chord.z * chord.z;
        if (!(cc > 0.0f)) {
          v.T = t1;
          continue;
        }
        const float p = ((v.Position.x - a.x) * chord.x + (v.Position.z - a.z) * chord.z) / cc;
        if (p > 1.0f) {
          v.T = t1;
          continue;
        }
        if (p > 0.0f) v.T = std::min(1.0f, v.T + p * (t1 - v.T));
        break;
      }
      v.T = std::clamp(v.T, 0.0f, 1.0f);
    }
  }
  // 4. Sway while the lane is held.
  if (v.LaneLock > 0 && !v.LaneChanging) {
    // Grows with the distance driven, so a standing vehicle does not sway. Starting at -4, Sway
    // climbs to about 4 while SwayTime reaches 5, sinks to about -1 by 10 and jumps back to -4.
    const float inc = dt * v.Speed * 0.05f;
    v.SwayTime += inc;
    if (v.SwayTime < 5.0f) {
      v.Sway += 1.6f * inc;
    } else if (v.SwayTime < 10.0f) {
      v.Sway -= inc;
    } else {
      v.Sway = -4.0f;
      v.SwayTime = 0;
    }
  } else {
    v.Sway = 0;
  }
  // 5. On to the next segment.
  if (v.T >= 1.0f) {
    // The emptied slot is free for FillRouteSegments below to use as the far end of the ring.
    // RouteCurrent and RouteSerial must advance together, or RingIndex finds the wrong segments.
    v.Route[v.RouteCurrent] = -1;
    v.RouteCurrent = (v.RouteCurrent + 1) % kRouteLength;
    ++v.RouteSerial;
    v.T = 0;
    v.Wobble = std::clamp(v.Wobble + static_cast<float>(TrafficRandom()) * 0.00012207404f - 2.0f, -10.0f, 10.0f);
    FillRouteSegments(v.Route, v.RouteCurrent);
    if (!TrafficRouteValidSegment(v.Route[v.RouteCurrent])) TakeVehicleOffRoad(v);
  }
}
