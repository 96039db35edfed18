// The ambient traffic: vehicle types read from "Traffic\<type>\", the
// vehicles that drive on the street network around the race cars, their
// placement on spawn slots and their removal when they fall behind.
//
//   LoadStreets(scenario);      // network, settings, types, vehicles, InitTraffic(1)
//   InitTraffic(1);             // race (re)start: every vehicle placed again
//   UpdateTraffic();            // each step before the physics
//   SyncTrafficVehicles();      // each step after the physics
//   FreeStreets();              // race unload: types, vehicles and network
//
// Positions are in units (tenths of a metre), speeds in m/s; bodies in metres.
#pragma once
#include "physics/RigidBody.h"
#include "system/Math3D.h"
#include "vehicles/DamageParts.h"
#include "vehicles/ModelDents.h"
#include "world/StreetNetwork.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CollisionMesh;

constexpr int kTrafficMaxWheels = 8;
constexpr int kTrafficRoutePoints = 40;
constexpr int kTrafficAudibleMax = 8;
constexpr int kTrafficSampleNone = -1;

// One vehicle type; every created vehicle has a record of its own.
struct TrafficVehicleType {
  std::int32_t BodyModel = -1, WheelModel = -1;
  std::int32_t TrailerType = -1;
  Triple Hitch;  // metres, vehicle frame
  std::int32_t EngineSample = -1, SecondSample = -1, ThirdSample = -1;
  std::int16_t ThirdSoundParameter = -1;
  // The type's name, as the traffic settings list it (15 characters at
  // most); a replay records it in 32 bytes.
  char Name[32] = {};
  char EngineSound[64] = {};
  char SecondSound[64] = {};
  char ThirdSound[64] = {};
  char TrailerName[64] = {};
  float FrontHalfTrack = 0, RearHalfTrack = 0, FrontWheelHeight = 0, RearWheelHeight = 0;
  float FrontAxleZ = 0, RearAxleZ = 0;  // model units
  std::int32_t WheelCount = 0;
  Triple WheelMounts[kTrafficMaxWheels];  // metres
  float AxleBlend = 0.55f;
  float WheelRadius = 0;  // model units
  float SuspensionLower = 0, SuspensionUpper = 0;
  float Damper = 0, SpringRate = 0;
  float Torque[16] = {};  // at 0, 1000, ... 15000 rpm, engine drag added
  float EngineDrag = 0, EngineInertia = 0, PeakTorque = 0;
  std::int32_t GearCount = 0;
  float GearboxValue = 0;
  float GearRatios[8] = {};  // reverse, neutral, gears 1..6
  float Grip = 1.0f, Mass = 0, DragArea = 0, YawInertia = 0;
  float EngineSoundValue = 0, BodyRadius = 0, CameraValues[2] = {};
  float TopSpeed = 0;  // m/s
  CollisionMesh* Mesh = nullptr;  // owned
  CollBase* Shapes = nullptr;     // owned
  float SpeedFactor = 1.0f, SecondValue = 0;
  std::uint8_t SmallValue = 0;
  Triple LightAnchorA, LightAnchorB;
  float BlinkValue = 1.0f;
  std::uint8_t RampTrailer = 0;
};

// The nearest road users in one lane of the vehicle's route.
struct TrafficNeighbour {
  std::int32_t Ahead = -1;
  float AheadGap = 0;
  std::int32_t Behind = -1;
  float BehindGap = -250.0f;
  std::int32_t Oncoming = -1;  // an occupant of a companion segment ahead
  float OncomingGap = 0;
  float FarGap = 0;
};

// One planned point of the route ahead, 100 units apart.
struct TrafficRoutePoint {
  std::int32_t Segment = -1;
  float T = 0;
  Triple Position;
  Triple Direction;
  std::int32_t Lane = 0;
  float Offset = 0;
  float Radius = 0;         // m, signed
  float LateralAccel = 0;
  float SpeedLimit = -1.0f;  // m/s; -1 still to be computed
  float Length = 0;          // chord from the previous point, units
  std::int32_t Serial = 0;   // which route entry the segment is (see RouteSerial)
};

// Driving flags.
constexpr std::uint16_t kDriveMovingDown = 0x01;
constexpr std::uint16_t kDriveMovingUp = 0x02;
constexpr std::uint16_t kDriveFollowing = 0x04;
constexpr std::uint16_t kDriveQueued = 0x08;
constexpr std::uint16_t kDriveYielding = 0x10;
constexpr std::uint16_t kDriveRefused = 0x20;
// Lane-change requests.
constexpr std::uint16_t kLaneOvertake = 0, kLaneKeep = 1, kLaneReturn = 2;

struct TrafficVehicle {
  RigidBody Body;  // kind 2; Body.Owner points to this record
  std::uint8_t BodyCreated = 0;
  WheelState Wheels[kTrafficMaxWheels];

  // World state.
  Triple Position;  // units
  Matrix3 Matrix;   // columns: right, up, forward
  Triple PreviousPosition;
  Matrix3 PreviousMatrix;
  Triple Velocity;          // m/s
  Triple AngularVelocity;   // vehicle axes
  Triple CentreOfMass;      // vehicle axes, units
  float WheelSpin[kTrafficMaxWheels] = {}, WheelAngle[kTrafficMaxWheels] = {},
        WheelPosition[kTrafficMaxWheels] = {};
  std::uint8_t WheelContact[kTrafficMaxWheels] = {};

  // Driver outputs.
  float SteeringTarget = 0, Steering = 0, SteeringStart = 0;
  float WheelAngleLeft = 0, WheelAngleRight = 0;
  float Throttle = 0, Brake = 0;
  float Rpm = 900.0f, Clutch = 0;
  std::int32_t Gear = 1;
  float Speed = 0, TargetSpeed = 0;
  std::int32_t SlowestPoint = 0;

  // Lights and voices.
  std::int32_t Voices[3] = {-1, -1, -1};  // engine, horn, siren
  std::uint16_t LightState = 0, LightBits = 0;
  float BrakeLightTimer = 0, BlinkClock = -1.0f;
  float FlashTimer = -1.0f, FlashPeriod = 0;
  float HornTime = -1.0f, HornPause = -1.0f, SirenTime = -1.0f;
  std::uint8_t Audible = 0;
  float Shade = 0;
  std::int32_t FlashCar = -1;  // the race car flashed at this frame
  std::uint8_t Honk = 0;

  std::int32_t Type = -1;
  std::int32_t Trailer = -1;
  std::uint8_t Active = 0, Stuck = 0, Near = 0;

  // Route.
  std::int32_t RouteCurrent = 0;
  std::int32_t RouteSerial = 0;  // counts the entries passed, so points can tell behind from ahead
  std::int32_t Route[kRouteLength] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  float T = 0;
  std::int32_t Lane = 0, TargetLane = 0;
  float Offset = 0, TargetOffset = 0;  // used lateral offset and its target
  float MeasuredOffset = 0;
  std::uint8_t OffsetAway = 0;  // the measured offset was far from the used one
  std::uint8_t OffRoute = 0;
  float Wobble = 0, Sway = 0, SwayTime = 0;
  float FollowBias = 0;
  std::int32_t Overtaking = -1, OvertakenBy = -1;
  TrafficNeighbour Lanes[4];
  std::uint16_t DriveFlags = 0, LaneRequest = kLaneKeep;
  Triple StuckPoint;
  float StuckTime = 0;
  std::uint8_t StuckForcedNear = 0;

  float TopSpeed = 0, SpeedFactor = 1.0f;
  float NearestCarDistance = 0;
  std::int32_t NearestCar = -1;
  float StraightDistance = 0;
  std::int32_t StraightCar = -1;

  TrafficRoutePoint Points[kTrafficRoutePoints];
  std::uint16_t CurrentPoint = 0;
  float RadiusAhead = 0;

  float ReplaceTimer = 0, LaneLock = 5.0f;
  std::uint8_t LaneChanging = 0;

  std::int32_t Index = 0;
  float DamageLevel = 0;
  std::int32_t Culprit = -1;
  Triple HitPosition;
  float HitTime = 0;
  float FireTimers[3] = {};
  float FireTime = 0;
  std::uint8_t Exploded = 0;
  float Fuse = 0;
  std::uint8_t GlassBroken = 0;
  float QueueWait = -1.0f;
  std::uint8_t Hit = 0;
  std::int16_t QueuePosition = -1;
  std::uint8_t SkidZone = 0;
  DamagePartSet DamageParts;
  DentTarget Dents;
  float WaterLevel = -5000.0f, WaterTimer = 0;
  std::int16_t NextOccupant = -1;

  // Zones and lanes.
  std::uint8_t PullOver = 0;
  float PullOverTimer = 0;
  std::uint8_t LaneClosureZone = 0;
  std::uint32_t LaneClosureMask = 0;
  float RefusalTime = 0;
  std::uint8_t SpeedZone = 0;
  float SpeedZoneLimit = 0;
  std::uint8_t RampTrailer = 0;
  float ThrottleCut = 0, BrakingTime = 0;

  // Working values of the lane step.
  std::int32_t YieldSegment = -1;
  float YieldDistance = 0;
  float BrakingDistance = 0;
  float BrakeRequest = -1.0f;
  std::uint8_t OvertakeBlocked = 0;  // set by the queue step for this frame
  std::int32_t Followed = -1;
  float FollowedGap = 0;
  float WantedGap = 0;
  std::int32_t YieldTo = -1;     // the road user a yield this frame gives way to
  // Waiting on each other: the road user this vehicle stands for (-1 when
  // it does not), how long it has stood so, and whether it drives on as the
  // one let through a ring of vehicles that wait on each other.
  std::int32_t WaitsFor = -1;
  std::uint8_t WaitsAtYield = 0;  // the wait above is a yield, not a queue
  float WaitTime = 0;
  std::uint8_t RingRelease = 0;

  float Phase = 0;
  float FrontReach = 0;
  float Size = 0;
};

// Per race car: what the traffic keeps about it.
struct TrafficCarState {
  std::int32_t TrafficCount = 0;  // vehicles whose nearest race car it is
  float RefillTimer = 0;
  std::uint8_t Excluded = 0;      // set by the race: the car takes no part in the traffic
  std::int32_t LastHitVehicle = -1;
  float HitTime = 0;
};

// Vehicles created for the race (the count the tuning line may lower) and
// the capacity they were created in.
extern std::int32_t TrafficVehicleCount;
extern std::int32_t TrafficVehicleLimit;
extern std::vector<TrafficVehicle> TrafficVehicles;
extern std::vector<TrafficVehicleType> TrafficVehicleTypes;
extern std::int32_t TrafficTypeCount;
extern std::uint8_t TrafficActive;
extern std::int32_t TrafficPerCarLimit;  // 20, or 10 in split-screen
extern std::uint8_t TrafficHold;
extern float TrafficHitStamp;
extern TrafficCarState TrafficCars[8];
extern CarStreetRecord CarStreets[8];
// Race values the traffic reads.
extern std::uint8_t TrafficSirenOverride;  // every car counts, siren or not
extern std::int32_t TrafficFollowLevel;    // each unit shortens the following bias by a quarter
extern float TrafficCountdownEnd;          // race time at which the traffic starts (1.0 s)
extern std::uint8_t TrafficLightsOn;       // headlights and tail lights of every vehicle

// Vehicle types.
// Reads a description text (already loaded) into type; false with a log
// line when the text does not describe typeName.
bool ParseTrafficVehicleText(const char* text, std::size_t length, const char* typeName, TrafficVehicleType& type);
bool ReadTrafficVehicleFile(const char* typeName, int typeIndex);
bool LoadTrafficVehicleType(const char* typeName);
void LoadTrafficEngineSounds(TrafficVehicleType& type);
// The entry drawn for the next vehicle: uniform over the entries that can
// still take one; -1 when every entry has reached its maximum.
int DrawTrafficEntry();
// The colour folder for "lkw_FARBE", the name itself otherwise.
std::string TrafficTypeFolder(const char* entryName);
// Creates the vehicles for the capacity from the settings' entries.
void CreateTrafficVehicles(int capacity);
void FreeTrafficVehicleTypes();
// Forgets what the last race's traffic left in the placement and hit
// bookkeeping, so that a race loaded next runs as if it were the first.
void ResetTrafficRaceState();

// Vehicles and placement.
void PlaceTrafficVehicle(int typeIndex, int vehicleIndex, int reset);
void InitTraffic(int reset);
void PlaceVehicleOnSlot(TrafficVehicle& vehicle, int candidate, int reset);
void TakeVehicleOffRoad(TrafficVehicle& vehicle);
void UpdateSpawnCandidates();
// The vehicles the buckets of this step put within `reach` units (plus the
// longest vehicle's length) of the box [minX, maxX] x [minZ, maxZ], in index
// order; a superset the caller tests exactly. -1 when the buckets are not
// current (the caller then walks every vehicle) or `capacity` is too small.
int TrafficVehiclesInBox(float minX, float minZ, float maxX, float maxZ, float reach, std::int32_t* out, int capacity);
// UpdateTraffic marks the buckets current from their rebuild until no
// vehicle has moved or been placed since: its driver steps.
void SetTrafficBucketsCurrent(bool current);
void LocateCarsOnStreets();
int PickSpawnCandidate(TrafficVehicle& vehicle);
void UpdateVehicleRange(TrafficVehicle& vehicle);
void FillTrafficNearCar(int car);
void WriteTrafficStateToBody(TrafficVehicle& vehicle);
void RelocateOnNetwork(TrafficVehicle& vehicle);
void TrafficVehicleHit(TrafficVehicle& vehicle, float strength);
// Whether a race car takes part: on the list, not excluded, and its siren
// clear (or every car under the race override).
bool TrafficCarEligible(int car);

// Driving (each step).
void UpdateTraffic();
void SyncTrafficVehicles();
void UpdateTrafficZones(TrafficVehicle& vehicle);
void DriveTrafficVehicle(TrafficVehicle& vehicle);
void SmoothTrafficSteering(TrafficVehicle& vehicle);
void TrafficDrivetrain(TrafficVehicle& vehicle, float dt);
void UpdateRouteProgress(TrafficVehicle& vehicle);
void BuildRoutePoints(TrafficVehicle& vehicle);
// The per-frame part: points passed are left, the current one follows the
// vehicle, new ones are planned ahead.
void UpdateTrafficRoutePoints(TrafficVehicle& vehicle);
// Plans the points ahead again: lanes, offsets and speed limits.
void RebuildRouteSpeedLimits(TrafficVehicle& vehicle);
// Throttle and brake from the target speed and the brake request (the last
// step of the driver).
void ApplyTrafficPedals(TrafficVehicle& vehicle, float grip, float dt);
// The fuse has run out: explosion, fire, parts off, the trailer's load too.
void ExplodeTrafficVehicle(TrafficVehicle& vehicle);
void UpdateTrafficDamageParts(TrafficVehicle& vehicle);
// Speed limit (m/s) of a point on a turn of radius r (m, after the lane).
float TurnSpeedLimit(float radiusMetres, float grip);
float TurnRadius(const Triple& p0, const Triple& d0, const Triple& p1, const Triple& d1);

// Lanes, following and yielding (inside the driver step).
void ScanTrafficNeighbours(TrafficVehicle& vehicle);
void DecideTrafficLane(TrafficVehicle& vehicle);
void ExecuteTrafficLane(TrafficVehicle& vehicle);
// Stop gap, follow range and wanted gap at a speed (units).
float TrafficStopGap(float speed);
float TrafficWantedGap(float speed);

// Lights, sounds and drawing.
void UpdateTrafficLightState(TrafficVehicle& vehicle, float dt);
void TrafficVehicleLights(TrafficVehicle& vehicle);
void UpdateTrafficSounds();
void StopTrafficVehicleSounds(TrafficVehicle& vehicle);
void StopAllTrafficSounds();
void DrawTrafficVehicles();
void DrawTrafficShadows();
void UpdateTrafficFire(TrafficVehicle& vehicle);
// The blob shadows' corners (four per vehicle, world units) for the scenario
// drawing; returns how many corners were written.
int TrafficShadowQuads(Triple* corners, int capacity);

// Writing, for the content builder and the tests.
struct TrafficVehicleText {
  std::string Name;
  float FrontHalfTrack = 8, RearHalfTrack = 8, FrontAxleZ = 12, RearAxleZ = -12, WheelRadius = 3.2f;
  float SuspensionLower = -1.0f, SuspensionUpper = 0.7f;
  std::vector<float> Torque = {80, 120, 150, 160, 150, 120};
  float GearboxValue = 0;
  std::vector<float> Gears = {-3.5f, 0.0f, 3.6f, 2.1f, 1.4f, 1.0f};  // reverse, neutral, gears
  float Mass = 1000;
  Triple LightsB = Triple(6, 6, -20), LightsA = Triple(6, 6, 20);
  float EngineSoundValue = 3000;
  std::string EngineSound;
  float TopSpeedKmh = 120;
  float Blink = 1.0f;
  std::vector<std::pair<int, std::string>> Trailers;
};
std::string EncodeTrafficVehicleText(const TrafficVehicleText& text);
