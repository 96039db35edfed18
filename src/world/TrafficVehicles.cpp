// Traffic vehicles: their bodies, the per-frame spawn candidates and segment
// occupants, placing a vehicle on a free slot between the near and the
// removal distance of a race car, and taking it off the road again.
#include "models/CollisionMesh.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "physics/WaterBodies.h"
#include "race/state/RaceSession.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "sound/SoundSys.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/WorldLog.h"

#include <algorithm>
#include <cmath>

// Keeps traffic on the streets around the race cars by recycling a fixed pool of vehicle records.
// UpdateSpawnCandidates rebuilds the vehicle buckets, the lane marks, the candidate list and the
// occupant lists; LocateCarsOnStreets then appends the race cars, so it has to run second.
// UpdateVehicleRange measures a vehicle against the cars, counts it for the nearest one and, if it
// is out of range, moves it to a slot through PickSpawnCandidate and PlaceVehicleOnSlot.
// FillTrafficNearCar uses those counts to bring vehicles to one car. Bodies are created once, in
// PlaceTrafficVehicle, at a tenth of the world scale.
std::int32_t TrafficVehicleCount = 0;
std::int32_t TrafficVehicleLimit = 0;
std::vector<TrafficVehicle> TrafficVehicles;
std::uint8_t TrafficActive = 0;
std::int32_t TrafficPerCarLimit = 20;
// While set, UpdateVehicleRange replaces no vehicle, and FillTrafficNearCar works only in split
// screen.
std::uint8_t TrafficHold = 0;
// Race time of the last recorded hit, shared by all cars. It starts far in the past so the first
// hit of a race passes the 30 second gap: 0 - (-1000) = 1000.
float TrafficHitStamp = -1000.0f;
TrafficCarState TrafficCars[8];
CarStreetRecord CarStreets[8];
// When set, a car with its siren on attracts traffic and counts in the range test like any other
// car.
std::uint8_t TrafficSirenOverride = 0;
// Each level shortens the FollowBias drawn at placement by a quarter.
std::int32_t TrafficFollowLevel = 0;
float TrafficCountdownEnd = 1.0f;
std::uint8_t TrafficLightsOn = 0;

namespace {

// Water owner list of the traffic: the vehicles whose bodies exist.
int TrafficWaterCount() {
  // Clamped to the vector, so the count never runs past the records. It includes vehicles without
  // a body; TrafficWaterAt answers false for those.
  return std::clamp(TrafficVehicleCount, 0, static_cast<int>(TrafficVehicles.size()));
}
bool TrafficWaterAt(int index, WaterOwner& owner) {
  if (index < 0 || index >= static_cast<int>(TrafficVehicles.size())) return false;
  TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(index)];
  if (!v.BodyCreated) return false;
  v.Body.WaterLevel = &v.WaterLevel;  // the record may have moved with its vector
  owner.Body = &v.Body;
  owner.Level = &v.WaterLevel;
  owner.SplashTimer = &v.WaterTimer;
  owner.ClearedInWater = nullptr;
  return true;
}

// The vehicle buckets, rebuilt every frame: heads and per-vehicle links.
std::int32_t VehicleBuckets[kSpawnBucketCount];
// Runs parallel to TrafficVehicles: entry i is the next vehicle in i's bucket, or -1 at the end of
// the chain.
std::vector<std::int32_t> VehicleBucketNext;
// The longest active vehicle when the buckets were built (units): how far a
// body can reach out of the bucket its centre lies in.
float VehicleBucketLongest = 0;
// Whether the buckets still hold every active vehicle where it stands.
bool VehicleBucketsCurrent = false;
// Flips between 0 and 1 and is kept between calls, so the alternation in PickSpawnCandidate
// carries on from one vehicle to the next.
int NarrowRoadCounter = 0;

int TrafficVehiclesCars_() { return std::clamp(CarCount, 0, kMaxCars); }

bool SirenOn(int car) { return (Cars[car].Status & kCarStatusSiren) != 0; }

TrafficVehicleType* TrafficVehiclesTypeOf(TrafficVehicle& v) {
  if (v.Type < 0 || v.Type >= TrafficTypeCount) return nullptr;
  return &TrafficVehicleTypes[static_cast<std::size_t>(v.Type)];
}

TrailerInstance* TrafficVehiclesTrailerOf(TrafficVehicle& v) {
  if (v.Trailer < 0 || v.Trailer >= kMaxTrailers) return nullptr;
  return &TrailerInstances[v.Trailer];
}

// A scale of zero or less counts as unset and leaves the speeds unchanged.
float RaceSpeedFactor() { return RaceSetup.TrafficScale > 0.0f ? RaceSetup.TrafficScale : 1.0f; }

// Bounds every lane loop here. Three lanes with the last one unused give 2; no lanes with that
// flag would give -1 and are clamped to 0.
int UsableLanes(const StreetProfile& p) {
  return std::clamp(p.LaneCount - ((p.Flags & kProfileLastLaneUnused) ? 1 : 0), 0, 4);
}

// Returns the half-cell, clamped to 1..30, whose value shifted right by one is the cell (0..15)
// and whose low bit tells the half. With width 100, a point 260 from the origin gives 5: cell 2,
// upper half. The ends stop at 1 and 30, not 0 and 31, so the neighbour NearBuckets picks stays
// inside the grid. Points off the grid fall into the edge cells, and a NaN or a zero width gives
// 1.
std::uint16_t HalfCellOf(float v, float origin, float width) {
  if (!(width > 0.0f)) return 1;
  const float h = std::floor((v - origin) / width * 2.0f);
  if (!(h >= 1.0f)) return 1;
  if (h > 30.0f) return 30;
  return static_cast<std::uint16_t>(h);
}

// The 2 x 2 buckets nearest a point: its own and the neighbours on the side
// of its half-cell.
int NearBuckets(float x, float z, int out[4]) {
  const StreetNetworkRecord& n = StreetNetwork;
  const int hx = HalfCellOf(x, n.MinX, n.CellWidth), hz = HalfCellOf(z, n.MinZ, n.CellDepth);
  const int cx = hx >> 1, cz = hz >> 1;
  // An odd half-cell lies in the upper half, so the next cell is the closer one; an even one takes
  // the cell before. Together the four buckets reach at least half a cell from the point in each
  // direction, and a search radius larger than that could miss entries.
  const int ox = (hx & 1) ? cx + 1 : cx - 1, oz = (hz & 1) ? cz + 1 : cz - 1;
  int count = 0;
  for (int c : {cx, ox})
    for (int r : {cz, oz})
      if (c >= 0 && c < 16 && r >= 0 && r < 16) out[count++] = c * 16 + r;
  return count;
}

// Distance within the car's own plane: the part along the car's up axis is removed, so height
// above a level car does not count, while on a slope the plane tilts with the car.
float HorizontalDistanceToCar(const Triple& p, int car) {
  Triple d = p - Cars[car].Position;
  const Triple up = Cars[car].Matrix.Up();
  d -= up * d.Dot(up);
  return d.Length();
}

// Voices must be -1 when idle, since any value from 0 up is taken as a running voice and stopped.
void ReleaseVoices(TrafficVehicle& v) {
  for (std::int32_t& voice : v.Voices) {
    if (voice >= 0) StopVoice(voice);
    voice = -1;
  }
  v.Audible = 0;
}

void SetSolidity(TrafficVehicle& v) {
  v.Body.Mask = 4;
  v.Body.Filter = 0;
  if (TrailerInstance* t = TrafficVehiclesTrailerOf(v)) {
    t->Body.Mask = 4;
    t->Body.Filter = 0;
  }
}

// Empties the route to -1 entries. Callers then set Route[0] and T and let FillRouteSegments and
// BuildRoutePoints build the rest, in that order.
void ClearRoute(TrafficVehicle& v) {
  for (std::int32_t& r : v.Route) r = -1;
  for (TrafficRoutePoint& p : v.Points) p = TrafficRoutePoint{};
  v.CurrentPoint = 0;
  v.RouteCurrent = 0;
  v.RouteSerial = 0;
}

void ClearNeighbours(TrafficVehicle& v) {
  for (TrafficNeighbour& n : v.Lanes) n = TrafficNeighbour{};
}

Triple DefaultCentreOfMass(const TrafficVehicleType* type) {
  if (type == nullptr) return Triple(0, 1.5f, 0);
  // Weighted towards the front axle: with axles at 14 and -14 the centre lies at 7.7 - 6.3 = 1.4,
  // a little ahead of the middle.
  return Triple(0, 1.5f, type->FrontAxleZ * 0.55f + type->RearAxleZ * 0.45f);
}

// Occupant list helpers: ids below 255 are vehicles, 255 + n race car n.
std::int16_t* NextLink(int id) {
  if (id >= 255) return id - 255 < kMaxCars ? &CarStreets[id - 255].NextOccupant : nullptr;
  if (id >= 0 && id < static_cast<int>(TrafficVehicles.size())) return &TrafficVehicles[static_cast<std::size_t>(id)].NextOccupant;
  return nullptr;
}

// Adds an id at the tail of a segment's list and ignores an invalid segment or id. It does not
// unlink the id from where it was, so the lists must have been emptied first; appending the same
// id twice would make the chain loop.
void AppendOccupant(int segment, int id) {
  if (segment < 0 || segment >= static_cast<int>(StreetNetwork.Segments.size())) return;
  StreetSegment& s = StreetNetwork.Segments[static_cast<std::size_t>(segment)];
  std::int16_t* link = NextLink(id);
  if (link == nullptr) return;
  *link = -1;
  if (s.OccupantTail < 0) {
    s.OccupantHead = s.OccupantTail = static_cast<std::int16_t>(id);
  } else {
    // The old tail may be a vehicle or a race car, so its link is looked up by id as well.
    if (std::int16_t* tail = NextLink(s.OccupantTail)) *tail = static_cast<std::int16_t>(id);
    s.OccupantTail = static_cast<std::int16_t>(id);
  }
}

// Length of the trailer's model at body scale, or 0 without a trailer or model. A box 120 units
// long gives 12, which callers multiply by 10 to get world units back.
void TrailerLength(TrafficVehicle& v, float& out) {
  out = 0;
  if (TrailerInstance* t = TrafficVehiclesTrailerOf(v))
    if (t->Type != nullptr)
      if (const MoxModel* m = ModelAt(t->Type->BodyModel)) out = (m->BoxMax[2] - m->BoxMin[2]) * 0.1f;
}

}  // namespace

// Decides whether a car opens and closes spawn slots. Excluded cars, cars with the no-drive status
// and, unless overridden, cars with the siren on do not.
bool TrafficCarEligible(int car) {
  if (car < 0 || car >= TrafficVehiclesCars_()) return false;
  if (TrafficCars[car].Excluded) return false;
  if (SirenOn(car) && !TrafficSirenOverride) return false;
  return (Cars[car].Status & kCarStatusNoDrive) == 0;
}

// Copies the vehicle's state into its physics body. Positions and the centre of mass are scaled by
// 0.1, while velocity is taken as it stands because it is already kept at body scale. Call it
// after changing the pose or velocity directly, or the body keeps the old state.
void WriteTrafficStateToBody(TrafficVehicle& v) {
  RigidBody& body = v.Body;
  body.Position = v.Position * 0.1f;
  body.LinearVelocity = v.Velocity;
  Matrix3AssignTransposed(body.Matrix, v.Matrix);
  // The vehicle keeps its spin negated in its own axes (see SyncTrafficVehicles).
  body.AngularVelocity = -(v.Matrix * v.AngularVelocity);
  body.LocalCentreOfMass = v.CentreOfMass * 0.1f;
  QuaternionFromMatrix3(body.Matrix, body.Orientation);
  if (const TrafficVehicleType* type = TrafficVehiclesTypeOf(v)) body.AirDrag = type->DragArea;
  for (int i = 0; i < body.WheelCount && i < kTrafficMaxWheels; ++i) {
    v.Wheels[i].SpinRate = v.WheelSpin[i];
    v.Wheels[i].SpinAngle = v.WheelAngle[i];
  }
  // Runs last, when pose, mass centre and velocities are all in place.
  UpdateBodyDerived(body);
}

// Parks the vehicle at the origin with its motion, controls and fire timers cleared and its body
// asleep. The record, body and trailer stay for reuse. Active = 0 is what keeps it out of the
// buckets, the occupant lists and the range test. A lane it took on a slot stays marked until
// UpdateSpawnCandidates rebuilds the marks.
void TakeVehicleOffRoad(TrafficVehicle& v) {
  ReleaseVoices(v);
  v.Body.Awake = 0;
  v.Active = 0;
  v.Near = 0;
  v.CentreOfMass = DefaultCentreOfMass(TrafficVehiclesTypeOf(v));
  v.Velocity = v.AngularVelocity = Triple();
  v.Speed = 0;
  for (int i = 0; i < kTrafficMaxWheels; ++i) v.WheelSpin[i] = v.WheelAngle[i] = v.WheelPosition[i] = 0;
  v.Throttle = v.Brake = v.Steering = v.SteeringTarget = v.WheelAngleLeft = v.WheelAngleRight = 0;
  v.Gear = 1;
  for (float& f : v.FireTimers) f = 0;
  v.FireTime = 0;
  v.Position = v.PreviousPosition = Triple();
  LookAtMatrix3(v.Matrix, 0, 0, 1);
  v.PreviousMatrix = v.Matrix;
  // UpdateVehicleRange waits this long before it looks for a new slot for the vehicle.
  v.ReplaceTimer = 0.2f;
  if (const TrafficVehicleType* type = TrafficVehiclesTypeOf(v)) v.SpeedFactor = type->SpeedFactor;
  v.DriveFlags = 0;
  // A record whose body was never set up has nothing to write to; the trailer is placed only after
  // the vehicle's body holds its new pose.
  if (v.BodyCreated) WriteTrafficStateToBody(v);
  if (TrailerInstance* t = TrafficVehiclesTrailerOf(v)) {
    PlaceTrailer(t->Body);
    t->Body.Awake = 0;
  }
  SetSolidity(v);
}

// Puts the vehicle on the slot behind an index into Candidates, which is not a slot index. It
// takes the first free lane, sets pose, speed and route, and resets what is left from the
// vehicle's last use. If no lane is free the vehicle goes off the road instead, so callers must
// check Active or NearestCar rather than assume success. Placing can reorder Candidates, so an
// index picked earlier must not be used afterwards.
void PlaceVehicleOnSlot(TrafficVehicle& v, int candidate, int) {
  StreetNetworkRecord& n = StreetNetwork;
  TrafficVehicleType* type = TrafficVehiclesTypeOf(v);
  if (type == nullptr || candidate < 0 || candidate >= n.CandidateCount) return;
  const int slotIndex = n.Candidates[static_cast<std::size_t>(candidate)];
  SpawnSlot& s = n.Slots[static_cast<std::size_t>(slotIndex)];
  const StreetProfile& profile = n.Profiles[static_cast<std::size_t>(s.Profile)];

  ReleaseVoices(v);
  ClearRoute(v);
  v.Route[0] = s.Segment;
  v.T = s.T;
  FillRouteSegments(v.Route, 0);

  const Triple dir(s.Direction[0], s.Direction[1], s.Direction[2]);
  LookAtMatrix3(v.Matrix, dir.x, dir.y, dir.z);
  v.PreviousMatrix = v.Matrix;
  // Raises the vehicle so that its wheels meet the road. Wheel mounts are at body scale, hence the
  // factor 10: radius 3.5 and a mount at -0.1 give a lift of 4.5.
  const float lift = type->WheelRadius - (type->WheelCount > 0 ? type->WheelMounts[0].y * 10.0f : 0.0f);
  v.Position = Triple(s.Position[0], s.Position[1], s.Position[2]) + v.Matrix.Up() * lift;

  const float factor = RaceSpeedFactor();
  v.SpeedFactor = factor * type->SpeedFactor;
  v.TopSpeed = factor * type->TopSpeed;
  // Four in five of the faster types draw their own top speed of 120 to 150 km/h before the race
  // factor; 0.2777778 turns that into 33.3 to 41.7 m/s.
  if (type->TopSpeed > 28.0f && GameRandom() % 5 != 0) {
    const float r = static_cast<float>(GameRandom());
    v.TopSpeed = (120.0f + 30.0f * r / 32767.0f) * factor * 0.2777778f;
  }
  // With a trailer the limit is 80 km/h, whatever was drawn above.
  if (v.Trailer >= 0) v.TopSpeed = std::min(v.TopSpeed, 22.222223f);

  int lane = -1;
  const int usable = UsableLanes(profile);
  for (int i = 0; i < usable; ++i)
    if (!(s.ClosureMask & (1u << i)) && s.Lanes[i] == 0) {
      lane = i;
      break;
    }
  if (lane < 0) {
    TakeVehicleOffRoad(v);
    return;
  }
  v.Lane = v.TargetLane = lane;
  // Marks the lane as taken at once, so another vehicle placed before the next rebuild does not
  // land on top of this one.
  s.Lanes[lane] = static_cast<std::uint16_t>(s.Lanes[lane] + 1);
  if (!HasFreeLane(slotIndex)) {
    // A full slot leaves the list by taking over the last entry. That costs no shifting but
    // changes the order.
    n.Candidates[static_cast<std::size_t>(candidate)] = n.Candidates[static_cast<std::size_t>(n.CandidateCount - 1)];
    --n.CandidateCount;
  }

  v.Wobble = (static_cast<float>(GameRandom() % 1000) * 0.002f - 1.0f) * 15.0f;
  v.Sway = -4.0f;
  v.SwayTime = 0;
  v.FollowBias = static_cast<float>(GameRandom()) / 32767.0f * TrafficSettings.RemovalDistance;
  // At level 2 the random bias is multiplied by 0.75 twice, leaving 0.5625 of it.
  for (int k = 0; k < TrafficFollowLevel && k < 64; ++k) v.FollowBias *= 0.75f;

  v.Offset = v.TargetOffset = v.MeasuredOffset = profile.Offset[lane];
  // The slot position already lies on lane 0, so only the difference is added: offsets of 20 and
  // 55 move a vehicle in lane 1 by 35 to the right.
  v.Position += v.Matrix.Right() * (profile.Offset[lane] - profile.Offset[0]);
  v.PreviousPosition = v.Position;

  v.CentreOfMass = DefaultCentreOfMass(type);
  v.AngularVelocity = Triple();
  for (int i = 0; i < kTrafficMaxWheels; ++i) {
    v.WheelSpin[i] = v.WheelAngle[i] = v.WheelPosition[i] = 0;
    v.WheelContact[i] = 0;
  }
  v.Culprit = -1;
  v.Hit = 0;
  v.QueuePosition = -1;
  v.QueueWait = -1.0f;
  v.Gear = 1;
  v.Throttle = v.Brake = v.Steering = v.SteeringTarget = v.SteeringStart = v.WheelAngleLeft = v.WheelAngleRight = 0;
  // Protects a fresh vehicle from being replaced again at once, even if UpdateVehicleRange finds
  // it out of reach.
  v.ReplaceTimer = 0.5f;
  v.LaneLock = 5.0f;
  v.LaneChanging = 0;
  v.Active = 1;
  v.Body.Awake = 1;
  v.Body.SleepState = kSleepAwake;
  v.Body.SleepTimer = 0;
  v.Stuck = v.StuckForcedNear = 0;
  v.Exploded = v.GlassBroken = 0;
  v.Fuse = 0;
  v.FireTime = 0;
  for (float& f : v.FireTimers) f = 0;
  v.PullOver = v.LaneClosureZone = v.SpeedZone = v.SkidZone = 0;
  v.DamageLevel = 0;
  v.DriveFlags = 0;
  v.LaneRequest = kLaneKeep;
  v.StuckPoint = v.Position;
  v.StuckTime = 0;
  v.WaitsFor = -1;
  v.WaitsAtYield = 0;
  v.WaitTime = 0;
  v.RingRelease = 0;
  v.TargetSpeed = 0;

  // Needs the route, T, lane and offset set above.
  BuildRoutePoints(v);

  const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  float k = 0;
  if (length > 0.0f) {
    // The vehicle starts already moving. Dividing by the length of the slot direction makes the
    // speed exact for a direction of any length; a zero direction leaves k at 0 and the vehicle
    // standing.
    if (!(profile.Flags & 0x0100)) {
      k = 13.8f / length;
    } else {
      k = (lane == 0 ? 22.2f : 33.3f) / length;
      const std::size_t next = static_cast<std::size_t>(slotIndex) + 1;
      // Starts slower behind a taken lane on the following slot, for example 33.3 * 0.6 = 20. The
      // closed mark is excluded because it would also pass the test for at least 1.
      if (next < n.Slots.size() && n.Slots[next].Lanes[lane] >= 1 && n.Slots[next].Lanes[lane] != kLaneClosed) k *= 0.6f;
    }
  }
  v.Velocity = dir * k;
  v.Speed = v.Velocity.Length();

  v.WaterLevel = -5000.0f;
  WriteTrafficStateToBody(v);
  RestoreModelVertices(v.Dents.Keys, false);
  BindDamageParts(type->BodyModel, &v.Body, v.DamageParts);
  // The trailer follows once the vehicle's body is written, and takes the same velocity so the
  // pair starts without a jerk at the hitch.
  if (TrailerInstance* t = TrafficVehiclesTrailerOf(v)) {
    RestoreModelVertices(t->Dents.Keys, false);
    PlaceTrailer(t->Body);
    t->Body.LinearVelocity = v.Velocity;
    t->Body.Awake = 1;
    t->Body.SleepState = kSleepAwake;
    if (t->Type != nullptr) BindDamageParts(t->Type->BodyModel, &t->Body, t->DamageParts);
    t->SelectedShape = 0;
    if (t->Type != nullptr) t->Body.Shapes = t->Type->Shape;
    t->WaterLevel = -5000.0f;
  }
  SetSolidity(v);
}

// Sets up one pool record, creating its body on the first call and reusing it later, then tries to
// place it on a street. An invalid type leaves the record with type -1, which FillTrafficNearCar
// skips. Without a street network only the type is stored.
void PlaceTrafficVehicle(int typeIndex, int vehicleIndex, int reset) {
  if (vehicleIndex < 0 || vehicleIndex >= static_cast<int>(TrafficVehicles.size())) return;
  TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(vehicleIndex)];
  if (typeIndex < 0 || typeIndex >= TrafficTypeCount) {
    v.Type = -1;
    return;
  }
  v.Type = typeIndex;
  if (StreetNetwork.Segments.empty()) return;
  TrafficVehicleType& type = TrafficVehicleTypes[static_cast<std::size_t>(typeIndex)];
  RigidBody& body = v.Body;

  if (!v.BodyCreated) {
    v.Trailer = -1;
    InitRigidBody(body);
    body.Kind = kBodyTraffic;
    body.Group = 2;
    body.Mask = 4;
    body.Shapes = type.Shapes;
    SetBodyMass(body, 150.0f, 1.4f);
    if (type.Mass > 0) ScaleBodyMass(body, type.Mass);
    body.Friction = 0.5f;
    body.OwnerId = vehicleIndex + 1;
    // Owner, WaterLevel and Wheels point into this element of TrafficVehicles. Anything that moves
    // the records has to set them again; TrafficWaterAt does so for WaterLevel only.
    body.Owner = &v;
    body.WaterLevel = &v.WaterLevel;
    WaterOwnerLists[kWaterOwnersTraffic].Count = TrafficWaterCount;
    WaterOwnerLists[kWaterOwnersTraffic].At = TrafficWaterAt;
    if (CollisionWorld != nullptr) AddBodyToWorld(*CollisionWorld, body);

    const int wheels = std::clamp(type.WheelCount, 0, kTrafficMaxWheels);
    body.WheelCount = wheels;
    body.Wheels = v.Wheels;
    // The same travel as the wheels get below, -0.2 to 0.2, in world units.
    type.SuspensionLower = -2.0f;
    type.SuspensionUpper = 2.0f;
    for (int i = 0; i < wheels; ++i) {
      WheelState& w = v.Wheels[i];
      w = WheelState{};
      w.MountPoint = type.WheelMounts[i];
      w.Axle = Triple(1, 0, 0);
      w.SuspensionAxis = Triple(0, 1, 0);
      w.Radius = type.WheelRadius * 0.1f;
      w.LowestPosition = -0.2f;
      w.HighestPosition = 0.2f;
      w.RestPosition = -0.2f;
      // Needs the final body mass, so it comes after the scaling. The factor is twice 9.81: a mass
      // of 1500 on four wheels gives 1500 * 19.62 / 4 = 7357.5 for each.
      w.Spring = w.Damper = body.Mass * 19.62f / static_cast<float>(wheels);
      w.AntiRoll = 1.0f;
      // Wheels 2 and 3 grip a little more than wheels 0 and 1.
      w.Grip = (i & 2) ? 5.0f : 4.5f;
      w.Friction = 1.0f;
      w.SpinInertia = w.Radius * 30.0f;
      w.Position = -0.2f;
      UpdateWheel(body, w, 0.0f);
    }
    ClearVertexKeys(v.Dents.Keys);
    v.Dents.Keys.ModelIndex = type.BodyModel;
    v.Dents.Body = &body;
    v.Dents.Parts = &v.DamageParts;
    v.Dents.StrengthScale = 12.0f;
    v.Dents.InnerBandMin = type.RearAxleZ;
    v.Dents.InnerBandMax = type.FrontAxleZ;
    for (std::int32_t& voice : v.Voices) voice = -1;
    v.BodyCreated = 1;
  }

  v.Index = vehicleIndex;
  v.Active = v.Stuck = v.Near = v.Audible = 0;
  v.Body.Awake = 0;
  SetSolidity(v);
  v.SirenTime = v.HornTime = v.HornPause = -1.0f;

  // With no candidate left the vehicle is parked, and UpdateVehicleRange tries again once its
  // timer has run out.
  const int candidate = StreetNetwork.CandidateCount > 0 ? PickSpawnCandidate(v) : -1;
  if (candidate >= 0) {
    PlaceVehicleOnSlot(v, candidate, reset);
    v.ReplaceTimer = 0;
  } else {
    TakeVehicleOffRoad(v);
  }

  v.Rpm = 900.0f;
  v.Clutch = 0;
  v.FrontReach = (type.FrontAxleZ - type.RearAxleZ) * 1.459854f + (type.Mesh != nullptr ? type.Mesh->MaxZ() : 0.0f);
  // Feeds VehicleBucketLongest, which widens the box search in TrafficVehiclesInBox.
  v.Size = type.Mesh != nullptr ? type.Mesh->MaxZ() - type.Mesh->MinZ() : 0.0f;
  v.RampTrailer = type.RampTrailer;
  v.StuckPoint = v.Position;
  v.StuckTime = 0;
  v.WaitsFor = -1;
  v.WaitsAtYield = 0;
  v.WaitTime = 0;
  v.RingRelease = 0;
  ClearNeighbours(v);
  v.DriveFlags = 0;
  v.Overtaking = v.OvertakenBy = -1;
  v.LaneLock = 5.0f;
  v.DamageLevel = 0;
  v.Culprit = -1;
  v.QueueWait = -1.0f;
  v.QueuePosition = -1;
  v.PullOver = v.LaneClosureZone = v.SpeedZone = v.SkidZone = 0;
  // Counted with the vehicle being placed, so the first one has a phase too.
  const int created = std::max(TrafficVehicleCount, vehicleIndex + 1);
  // Spreads the vehicles evenly from 0 up to just under 0.5: index 3 of 20 gets 0.075.
  v.Phase = static_cast<float>(vehicleIndex) * 0.5f / static_cast<float>(created);

  WriteTrafficStateToBody(v);
  BindDamageParts(type.BodyModel, &v.Body, v.DamageParts);
  RestoreModelVertices(v.Dents.Keys, reset != 0);
  if (v.Active) UpdateRouteProgress(v);
  v.WaterLevel = -5000.0f;
  v.WaterTimer = 0;

  // Created once, because v.Trailer stays set afterwards. When the trailer pool is full the
  // vehicle simply runs without one.
  if (type.TrailerType >= 0 && v.Trailer < 0 && TrailerInstanceCount < kMaxTrailers) {
    TrailerInstance& t = TrailerInstances[TrailerInstanceCount];
    CreateTrailer(t, TrailerTypes[type.TrailerType], body, type.Hitch);
    t.Body.OwnerId = body.OwnerId;  // the hitched pair never collides with itself
    t.DrawDistance = TrafficSettings.DrawDistance;
    t.WaterLevel = -5000.0f;
    v.Trailer = TrailerInstanceCount++;
    SetSolidity(v);
  }
  // A vehicle with a trailer always starts parked, even if it was just given a slot, and may enter
  // the road only after the 10 second timer below.
  if (!TrafficActive || v.Trailer >= 0) TakeVehicleOffRoad(v);
  if (v.Trailer >= 0) v.ReplaceTimer = 10.0f;
}

void ResetTrafficRaceState() {
  NarrowRoadCounter = 0;
  TrafficHitStamp = -1000.0f;
  for (CarStreetRecord& rec : CarStreets) rec = CarStreetRecord{};
  // Which cars take part is the race's choice, made before the load.
  for (TrafficCarState& car : TrafficCars) {
    const std::uint8_t excluded = car.Excluded;
    car = TrafficCarState{};
    car.Excluded = excluded;
  }
}

// Starts traffic for a race. All vehicles are parked first so that their old places do not block
// slots, then candidates are built and each vehicle takes one. With no vehicles, no streets or a
// density of 0 nothing is changed.
void InitTraffic(int reset) {
  if (TrafficVehicles.empty() || StreetNetwork.Segments.empty() || TrafficDensity == 0) return;
  TrafficPerCarLimit = RaceSetup.SplitScreen ? 10 : 20;
  StreetNetwork.CandidateCount = 0;
  for (int i = 0; i < TrafficVehicleCount && i < static_cast<int>(TrafficVehicles.size()); ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    if (v.BodyCreated) TakeVehicleOffRoad(v);
  }
  // Must come before the cars are located, because it empties the occupant lists they are appended
  // to.
  UpdateSpawnCandidates();
  LocateCarsOnStreets();
  for (int i = 0; i < TrafficVehicleCount && i < static_cast<int>(TrafficVehicles.size()); ++i)
    PlaceTrafficVehicle(TrafficVehicles[static_cast<std::size_t>(i)].Type, i, reset);
}

// Rebuilds the spawn state from scratch. Slots begin closed, are opened within the removal
// distance of an eligible car, closed again within the near distance of one, and then checked
// against the vehicles on the road. Lane marks are 0 for free, 1 or more for taken and kLaneClosed
// for shut.
void UpdateSpawnCandidates() {
  StreetNetworkRecord& n = StreetNetwork;
  const float B = TrafficSettings.RemovalDistance, C = TrafficSettings.NearDistance;
  const int vehicles = static_cast<int>(TrafficVehicles.size());

  for (std::int32_t& h : VehicleBuckets) h = -1;
  VehicleBucketNext.assign(static_cast<std::size_t>(vehicles), -1);
  VehicleBucketLongest = 0;
  {
    // Appending at the tail keeps each bucket in index order.
    std::int32_t tails[kSpawnBucketCount];
    for (std::int32_t& t : tails) t = -1;
    for (int i = 0; i < vehicles; ++i) {
      const TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
      if (!v.Active) continue;
      VehicleBucketLongest = std::max(VehicleBucketLongest, v.Size);
      const int b = (HalfCellOf(v.Position.x, n.MinX, n.CellWidth) >> 1) * 16 + (HalfCellOf(v.Position.z, n.MinZ, n.CellDepth) >> 1);
      if (tails[b] < 0)
        VehicleBuckets[b] = i;
      else
        VehicleBucketNext[static_cast<std::size_t>(tails[b])] = i;
      tails[b] = i;
    }
  }

  for (SpawnSlot& s : n.Slots) {
    for (std::uint16_t& w : s.Lanes) w = kLaneClosed;
    s.NearCar = -1;
    s.Scratch = 0;
  }
  const int cars = TrafficVehiclesCars_();
  for (int car = 0; car < cars; ++car) {
    if (!TrafficCarEligible(car)) continue;
    for (SpawnSlot& s : n.Slots) {
      if (s.Junction) continue;
      const Triple p(s.Position[0], s.Position[1], s.Position[2]);
      if (!(HorizontalDistanceToCar(p, car) < B)) continue;
      const StreetProfile& profile = n.Profiles[static_cast<std::size_t>(s.Profile)];
      for (int lane = s.Special ? 1 : 0; lane < UsableLanes(profile); ++lane)
        if (!(s.ClosureMask & (1u << lane))) s.Lanes[lane] = 0;
      // Remembers the first car without a siren in reach, which PickSpawnCandidate uses to serve
      // the car that lacks traffic.
      if (s.NearCar < 0 && !SirenOn(car)) s.NearCar = car;
    }
  }
  // A separate pass over all cars, since a slot opened by one car may lie right in front of
  // another. Closing in the first pass could be undone by the next car.
  for (int car = 0; car < cars; ++car) {
    if (!TrafficCarEligible(car)) continue;
    for (std::size_t i = 0; i < n.Slots.size(); ++i) {
      SpawnSlot& s = n.Slots[i];
      if (!HasFreeLane(static_cast<int>(i))) continue;
      const Triple p(s.Position[0], s.Position[1], s.Position[2]);
      if (HorizontalDistanceToCar(p, car) < C)
        for (std::uint16_t& w : s.Lanes) w = kLaneClosed;
    }
  }

  n.CandidateCount = 0;
  for (std::size_t i = 0; i < n.Slots.size(); ++i) {
    SpawnSlot& s = n.Slots[i];
    // Lane 0 decides: a slot whose first lane was not opened is no candidate, whatever its other
    // lanes hold.
    if (s.Lanes[0] != 0) continue;
    const StreetProfile& profile = n.Profiles[static_cast<std::size_t>(s.Profile)];
    const int usable = UsableLanes(profile);
    const std::uint16_t flags = n.Segments[static_cast<std::size_t>(s.Segment)].Flags;
    // This also sets lanes shut by the closure mask back to 0, which is why the mask is tested
    // again before the slot becomes a candidate.
    for (int lane = 0; lane < usable; ++lane)
      s.Lanes[lane] = (flags & (kSegmentClosed | kSegmentJunction)) ? kLaneClosed : 0;
    if ((profile.Flags & kProfileOddSlotsOnly) && (i % 2) == 0)
      for (std::uint16_t& w : s.Lanes) w = kLaneClosed;
    int buckets[4];
    const int nb = NearBuckets(s.Position[0], s.Position[2], buckets);
    const Triple p(s.Position[0], s.Position[1], s.Position[2]);
    for (int lane = 0; lane < usable; ++lane) {
      if (s.Lanes[lane] != 0) continue;
      for (int b = 0; b < nb && s.Lanes[lane] == 0; ++b)
        for (int k = VehicleBuckets[buckets[b]]; k >= 0; k = VehicleBucketNext[static_cast<std::size_t>(k)]) {
          TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(k)];
          // A vehicle changing lanes blocks both the lane it leaves and the one it heads for.
          if (v.Lane != lane && v.TargetLane != lane) continue;
          float trailer = 0;
          TrailerLength(v, trailer);
          // Keeps 250 units clear, plus the trailer: one 120 units long makes it 370.
          if ((v.Position - p).Length() < 250.0f + trailer * 10.0f) {
            s.Lanes[lane] = 1;
            break;
          }
        }
    }
    bool candidate = false;
    for (int lane = 0; lane < usable; ++lane)
      if (!(s.ClosureMask & (1u << lane)) && s.Lanes[lane] == 0) candidate = true;
    if (candidate) n.Candidates[static_cast<std::size_t>(n.CandidateCount++)] = static_cast<std::int32_t>(i);
  }

  // Emptied here and filled with active vehicles only; LocateCarsOnStreets adds the race cars
  // behind them.
  for (StreetSegment& seg : n.Segments) seg.OccupantHead = seg.OccupantTail = -1;
  for (int i = 0; i < vehicles; ++i) {
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    v.NextOccupant = -1;
    if (v.Active) AppendOccupant(v.Route[v.RouteCurrent], i);
  }
}

// The buckets are a snapshot from UpdateSpawnCandidates. Pass true only while no vehicle has moved
// or been placed since, and false as soon as one has.
void SetTrafficBucketsCurrent(bool current) { VehicleBucketsCurrent = current; }

// Collects the vehicles that may touch a box on the ground, in index order, and returns how many.
// -1 means the buckets cannot answer and the caller has to go through all vehicles itself; it is
// not the same as 0. The buffer must have room for the whole pool.
int TrafficVehiclesInBox(float minX, float minZ, float maxX, float maxZ, float reach, std::int32_t* out, int capacity) {
  const StreetNetworkRecord& n = StreetNetwork;
  const int vehicles = static_cast<int>(TrafficVehicles.size());
  if (!VehicleBucketsCurrent || vehicles > capacity || VehicleBucketNext.size() != static_cast<std::size_t>(vehicles))
    return -1;
  // A unit more than asked: the caller's exact test decides, the box only
  // has to hold everyone that test could take.
  const float grow = std::max(0.0f, reach) + VehicleBucketLongest + 1.0f;
  const int cx0 = HalfCellOf(minX - grow, n.MinX, n.CellWidth) >> 1, cx1 = HalfCellOf(maxX + grow, n.MinX, n.CellWidth) >> 1;
  const int cz0 = HalfCellOf(minZ - grow, n.MinZ, n.CellDepth) >> 1, cz1 = HalfCellOf(maxZ + grow, n.MinZ, n.CellDepth) >> 1;
  int count = 0;
  for (int cx = cx0; cx <= cx1; ++cx)
    for (int cz = cz0; cz <= cz1; ++cz)
      for (int k = VehicleBuckets[cx * 16 + cz]; k >= 0 && count < capacity; k = VehicleBucketNext[static_cast<std::size_t>(k)])
        out[count++] = k;
  // Each bucket lists its vehicles in index order; the buckets together
  // are put in that order too, so the scans see them as a walk over every
  // vehicle would.
  std::sort(out, out + count);
  return count;
}

// Finds the segment, position along it, lateral offset, speed and lane for each race car, and adds
// the car to the segment's occupants. It starts from the nearest slot within 150 units and refines
// from there; with none in reach the record gets segment -1. An excluded car keeps its old record
// apart from the cleared link.
void LocateCarsOnStreets() {
  StreetNetworkRecord& n = StreetNetwork;
  const int cars = TrafficVehiclesCars_();
  for (int car = 0; car < cars; ++car) {
    CarStreetRecord& rec = CarStreets[car];
    rec.NextOccupant = -1;
    if (TrafficCars[car].Excluded) continue;
    const Triple pos = Cars[car].Position;
    int buckets[4];
    const int nb = NearBuckets(pos.x, pos.z, buckets);
    int best = -1;
    float bestD = 150.0f * 150.0f;
    for (int b = 0; b < nb; ++b)
      for (int i = n.Buckets[buckets[b]]; i >= 0; i = n.Slots[static_cast<std::size_t>(i)].NextInBucket) {
        const SpawnSlot& s = n.Slots[static_cast<std::size_t>(i)];
        const float dx = s.Position[0] - pos.x, dy = s.Position[1] - pos.y, dz = s.Position[2] - pos.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestD) {
          bestD = d;
          best = i;
        }
      }
    if (best < 0) {
      rec.Segment = -1;
      rec.T = -1.0f;
      continue;
    }
    int segment = n.Slots[static_cast<std::size_t>(best)].Segment;
    float t = n.Slots[static_cast<std::size_t>(best)].T;
    float p[3], d[3];
    for (int step = 0; step < 5; ++step) {
      SegmentPoint(segment, t, p);
      SegmentDerivative(segment, t, d);
      const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      if (!(dd > 0.0f)) break;
      // Steps along the tangent towards the point nearest the car, taking 0.75 of the full
      // correction so a curve does not make it overshoot. On a straight segment each step leaves a
      // quarter of the error: 10 units shrink to about 0.01 after five steps.
      const float dt = 0.75f * ((pos.x - p[0]) * d[0] + (pos.y - p[1]) * d[1] + (pos.z - p[2]) * d[2]) / dd;
      t += dt;
      if (std::fabs(dt) < 0.001f) break;
    }
    t = std::clamp(t, 0.0f, 1.0f);
    auto lateral = [&](int seg, float at, float& offset, Triple& tangent) {
      SegmentPoint(seg, at, p);
      SegmentDerivative(seg, at, d);
      tangent = Triple(d[0], d[1], d[2]);
      const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
      // Signed sideways distance on the ground, measured across the tangent. A vertical tangent
      // has no side and gives 0.
      offset = h > 0.0f ? ((pos.x - p[0]) * d[2] - (pos.z - p[2]) * d[0]) / h : 0.0f;
    };
    float offset = 0;
    Triple tangent;
    lateral(segment, t, offset, tangent);
    const std::uint16_t companion = n.Segments[static_cast<std::size_t>(segment)].Companion;
    // A negative offset puts the car on the opposite carriageway. The companion runs the other
    // way, so t is mirrored: 0.3 becomes 0.7.
    if (offset < 0 && companion != kStreetNone) {
      segment = companion;
      t = 1.0f - t;
      lateral(segment, t, offset, tangent);
    }
    const float tl = tangent.Length();
    rec.Segment = static_cast<std::int16_t>(segment);
    rec.T = t;
    rec.Offset = offset;
    // Speed along the street only; it is negative when the car drives against the segment's
    // direction.
    rec.Speed = tl > 0.0f ? Cars[car].Velocity.Dot(tangent) / tl : 0.0f;
    rec.Lane = NearestLaneAt(segment, t, offset);
    AppendOccupant(segment, 255 + car);
  }
}

// Returns an index into Candidates, or -1. Random tries look for a slot near the first car short
// of traffic, then a walk over the list takes any slot with a fitting lane. Narrow roads are
// refused every second time, so -1 can come back while a narrow slot is still free.
int PickSpawnCandidate(TrafficVehicle& v) {
  StreetNetworkRecord& n = StreetNetwork;
  if (n.CandidateCount <= 0) return -1;
  int preferred = -1;
  for (int car = 0; car < TrafficVehiclesCars_(); ++car)
    if (!SirenOn(car) && TrafficCars[car].TrafficCount < TrafficPerCarLimit) {
      preferred = car;
      break;
    }
  auto narrowAccepted = [&](const SpawnSlot& s) {
    if (n.Profiles[static_cast<std::size_t>(s.Profile)].Offset[0] > 30.0f) return true;
    NarrowRoadCounter ^= 1;  // a narrow road's slot only every second time
    return NarrowRoadCounter == 0;
  };
  auto laneOk = [&](int slot) {
    const SpawnSlot& s = n.Slots[static_cast<std::size_t>(slot)];
    // A slot with only outer lanes free goes to vehicles faster than 30. TopSpeed is still the
    // value from the last placement, since a new one is drawn only in PlaceVehicleOnSlot.
    return HasFreeLane(slot) && (s.Lanes[0] == 0 || v.TopSpeed > 30.0f);
  };
  const int tries = std::max(1, TrafficVehicleLimit);
  for (int k = 0; k < tries; ++k) {
    const int c = TrafficRandom() % n.CandidateCount;
    const int slot = n.Candidates[static_cast<std::size_t>(c)];
    const SpawnSlot& s = n.Slots[static_cast<std::size_t>(slot)];
    if (!narrowAccepted(s)) continue;
    if ((preferred < 0 || s.NearCar == preferred) && laneOk(slot)) return c;
  }
  for (int c = 0; c < n.CandidateCount; ++c) {
    const int slot = n.Candidates[static_cast<std::size_t>(c)];
    if (!narrowAccepted(n.Slots[static_cast<std::size_t>(slot)])) continue;
    if (laneOk(slot)) return c;
  }
  return -1;
}

// Finds the nearest cars, counts the vehicle for one of them and replaces it when it has left the
// removal distance. The counting only adds, so the cars' TrafficCount must be cleared before a new
// pass over the vehicles, or FillTrafficNearCar would see too many.
void UpdateVehicleRange(TrafficVehicle& v) {
  const float B = TrafficSettings.RemovalDistance, C = TrafficSettings.NearDistance;
  // Starts a little above the removal distance, for example 3006.7 for 3000, so a vehicle with no
  // car near, or one that is parked, passes the replacement test below.
  v.NearestCarDistance = std::sqrt(B * B + 200.0f * 200.0f);
  v.NearestCar = -1;
  v.StraightDistance = 1e30f;
  v.StraightCar = -1;
  // A vehicle off the road stands parked at the origin: it is near no car.
  if (v.Active) {
    for (int car = 0; car < TrafficVehiclesCars_(); ++car) {
      if (TrafficCars[car].Excluded) continue;
      const float straight = (v.Position - Cars[car].Position).Length();
      if (straight < v.StraightDistance) {
        v.StraightDistance = straight;
        v.StraightCar = car;
      }
      // The straight distance above covers cars with the siren on; the nearest car, which decides
      // on counting and removal, does not unless overridden.
      if (SirenOn(car) && !TrafficSirenOverride) continue;
      const float dx = v.Position.x - Cars[car].Position.x, dz = v.Position.z - Cars[car].Position.z;
      const float d = std::sqrt(dx * dx + dz * dz);
      if (d < v.NearestCarDistance) {
        v.NearestCarDistance = d;
        v.NearestCar = car;
      }
    }
    if (v.NearestCar >= 0) ++TrafficCars[v.NearestCar].TrafficCount;
  }
  if (v.ReplaceTimer > 0) v.ReplaceTimer -= RaceFrameTime;
  if (!(v.NearestCarDistance < B)) {
    if (v.ReplaceTimer <= 0 && !TrafficHold) {
      const int c = PickSpawnCandidate(v);
      if (c >= 0)
        PlaceVehicleOnSlot(v, c, 0);
      else if (v.Active)
        TakeVehicleOffRoad(v);
    }
  } else {
    v.Near = (v.Active && v.NearestCarDistance < C) ? 1 : 0;
  }
}

// Tops a car up to TrafficPerCarLimit. The first pass moves vehicles that no car is near; if that
// is not enough, the second also takes those whose nearest car has its siren on. With a limit of
// 20 and a count of 17, at most three are moved in the first pass.
void FillTrafficNearCar(int car) {
  if (TrafficHold && !RaceSetup.SplitScreen) return;
  if (car < 0 || car >= TrafficVehiclesCars_()) return;
  const int missing = TrafficPerCarLimit - TrafficCars[car].TrafficCount;
  const int count = TrafficVehicleCount;
  for (int k = 0; k < missing; ++k) {
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
      TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
      if (v.Type >= 0 && !v.Near && v.NearestCar < 0) found = i;
    }
    if (found < 0) break;
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(found)];
    const int c = PickSpawnCandidate(v);
    if (c < 0) return;
    PlaceVehicleOnSlot(v, c, 0);
    // Run at once so the placed vehicle gets its nearest car and is counted; otherwise the search
    // would find the same vehicle again.
    UpdateVehicleRange(v);
    if (v.NearestCar < 0) break;  // placed out of reach: no use trying it again
  }
  // The count has grown with every vehicle placed for this car.
  const int stillMissing = TrafficPerCarLimit - TrafficCars[car].TrafficCount;
  for (int k = 0; k < stillMissing; ++k) {
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
      TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
      if (v.Type >= 0 && (v.NearestCar < 0 || SirenOn(v.NearestCar))) found = i;
    }
    if (found < 0) break;
    TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(found)];
    const int c = PickSpawnCandidate(v);
    if (c < 0) return;
    PlaceVehicleOnSlot(v, c, 0);
    UpdateVehicleRange(v);
    // The vehicle would still match the search above, so going on would only move it around.
    if (v.NearestCar < 0 || SirenOn(v.NearestCar)) break;
  }
}

// Gives a vehicle a new route from the nearest slot without moving it. Only route, T and route
// points change; with no slot in reach the old route stays.
void RelocateOnNetwork(TrafficVehicle& v) {
  const int slot = NearestSpawnSlot(v.Position.x, v.Position.y, v.Position.z);
  if (slot < 0) return;
  const SpawnSlot& s = StreetNetwork.Slots[static_cast<std::size_t>(slot)];
  ClearRoute(v);
  v.Route[0] = s.Segment;
  v.T = s.T;
  FillRouteSegments(v.Route, 0);
  BuildRoutePoints(v);
}

// Lights the fuse of a vehicle that was hit. A weaker hit gives 1 to 2, a hit of 75 or more 0.1. A
// burning fuse or an exploded vehicle ignores further hits until PlaceVehicleOnSlot clears both.
void TrafficVehicleHit(TrafficVehicle& v, float strength) {
  if (v.Exploded || v.Fuse > 0) return;
  if (strength < 75.0f) {
    v.Fuse = 1.0f + static_cast<float>(GameRandom()) / 32767.0f;
    return;
  }
  v.Fuse = 0.1f;
  // The hit is credited only if this was the last vehicle the culprit struck and more than 30
  // seconds have passed since the last credited hit by any car.
  if (v.Culprit >= 0 && v.Culprit < kMaxCars && TrafficCars[v.Culprit].LastHitVehicle == v.Index &&
      RaceTime - TrafficHitStamp > 30.0f) {
    TrafficCars[v.Culprit].HitTime = RaceTime;
    TrafficHitStamp = RaceTime;
  }
}
