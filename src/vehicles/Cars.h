// The race cars: one CarRecord per racer in the global Cars table, the car's
// parameters from the front end's data set, and the car's life cycle:
//
//   InitCar(Cars[i], i, &RaceSetup.Racers[i]);   // parameters, files, body (race loader, in order)
//   LoadCockpit(Cars[i]);                        // the player's car, or every car with cockpits
//   PlaceCar(orientation, Cars[i], 0, x, y, z, trackPoint);   // race start and every reset
//   RepairCar(Cars[i], restore);                 // race rules, in-race menu
//   FreeCar(Cars[i]);                            // race unload (FreeTrailers frees the trailers)
//
// World positions are tenths of a metre (units), physics values metres.
// Every per-car loop runs from 0 to CarCount - 1.
#pragma once
#include "physics/RigidBody.h"
#include "race/state/CarSoundState.h"
#include "race/state/CarWear.h"
#include "race/state/DriverState.h"
#include "race/state/StuntEvents.h"
#include "system/Math3D.h"
#include "vehicles/CarDriving.h"
#include "vehicles/CarRaceFields.h"
#include "vehicles/DamageParts.h"
#include "vehicles/ModelDents.h"
#include "vehicles/WheelMounts.h"
#include "world/Tracks.h"

#include <cstdint>

struct RacerSetup;
struct CollisionMesh;

namespace VGK {
class CQ_NDDataSet;
}

constexpr int kMaxCars = 8;

// The car tables of the front end's data set (row 0 of each is no data row).
constexpr int kTableCarModels = 23;   // "Automodelle": one row per car model
constexpr int kTableVehicle3D = 30;   // "_3D_FZeugData": one row per car body
constexpr int kTableEngines = 39;     // "Motoren"
constexpr int kTableGearbox = 40;
constexpr int kTableTyresRims = 41;   // "ReifenFelgen": one row per axle set
constexpr int kTableVinylSlots = 120;
constexpr int kTableRims = 136;
constexpr int kTableVinyls = 140;
// The body table's column of the heavy-vehicle flag (1: heavy). It follows
// the last column any other field comes from, so that no value a full table
// keeps in a column between them is taken for the flag.
constexpr int kHeavyVehicleColumn = 82;

constexpr int kMaxForwardGears = 7;
constexpr int kTorquePoints = 21;  // from the data set; the car keeps one more, 0

// The raw values of one car, copied from the data set by ReadCarParameters.
// Lengths are tenths of a metre as the tables hold them.
struct CarParameters {
  std::int32_t ModelRow = 0;  // row of table 23
  char DisplayName[128] = {};
  char MakeText1[24] = {};  // badge texts; "AMG" becomes "["
  char MakeText2[24] = {};
  char TrailerTypeName[24] = {};  // empty: no trailer
  std::int16_t BodyRow = 0, GearboxRow = 0, EngineRow = 0, FrontWheelRow = 0, RearWheelRow = 0;
  float ReboundLimit = 0;  // "AusfedernMaximal", negated
  float CompressionLimit = 0;
  float DamperRate = 0;
  float SpringRate = 0;
  float AntiRollRate = 0;
  float EmptyWeight = 0;  // kg
  float YawInertia = 0;   // "Drehimpuls"; replaced by ApplyArcadeLevel
  float Drag = 0;         // "LuftwiderstandEngine"; replaced by ApplyArcadeLevel
  std::int16_t FrontWeightPercent = 0;
  float Grip = 0;
  float RearGripFactor = 0;        // "GripHintenzuVorneinProzent"
  std::int16_t DriveType = 0;      // 0 rear, 1 front, 2 all wheels
  std::int16_t DiffLockPercent = 0;
  float OverallGearRatio = 0;
  float FrontSlip = 0, RearSlip = 0;
  std::int16_t FrontSlipReduction = 0, RearSlipReduction = 0;
  float CogHeight = 0;  // centre of gravity above the wheel radius
  float RestoringForce = 0;
  std::int16_t TorqueFactorPercent = 0;
  std::int16_t Column47Value = 1, Column48Value = 1, EngineColumn41Value = 1;
  std::uint8_t Column42Flag = 0;
  std::uint8_t BodyColumn81Flag = 0;  // the off-road shock flag of the crash damage
  // A heavy vehicle (the sample's pickup with its trailer): its chase
  // cameras stand twice as far back and as high as its chase values say.
  std::uint8_t HeavyVehicle = 0;
  std::uint64_t AddOnCarMask = 0;     // non-zero: the files lie under "AddOns\Autos"
  char FolderName[24] = {};           // folder and file stem of the car
  float FrontTrack = 0, RearTrack = 0;
  float FrontAxle = 0, RearAxle = 0;  // along the forward axis
  std::int16_t Table30Values[3] = {};  // the brake-light material numbers, 1-based, 0 none
  float ChaseDistance = 0, ChaseHeight = 0;
  float CockpitX = 0, CockpitHeight = 0, CockpitDistance = 0;
  float InsideHeight = 0, InsideDistance = 0;
  float BonnetDistance = 0, BonnetHeight = 0;
  float WheelHeight = 0;  // "ReifenYPOS"
  float HeadPosition[3] = {};
  float SteeringWheel[4] = {};
  std::int32_t InstrumentModes[2] = {};
  float InstrumentValues[9][2] = {};
  float GearRatios[kMaxForwardGears + 2] = {};  // reverse, neutral (0), gears 1..7
  std::int32_t GearCount = 0;
  float RpmStep = 0;  // "NMStep"
  float TorqueCurve[kTorquePoints] = {};
  std::int32_t Spare = 0;
  float EngineMaxRpm = 0;
  float EngineSampleRate = 0;  // "SampleRate"
  char EngineSampleName[24] = {};
  std::int32_t EngineVolumePercent = 0;  // "Lautstaerke", 50..140
  // "SauggeraeuschID", "LastgeraeuschID", "AuspuffID", "MotorID": the numbers
  // of the "Motoren2" engine samples.
  std::int32_t IntakeSoundId = 0, LoadSoundId = 0, ExhaustSoundId = 0, EngineSoundId = 0;
  float TyreRadius[2] = {};  // front, rear
  float RimHeight[2] = {};
  float TyreWidth[2] = {};
  std::int32_t PaintIndex = 0;
  std::int32_t DriverNumber = 0;  // 0..11
  std::int32_t PlateStyle = 0;    // 0..11
  std::int32_t VinylIndex = 0;    // 0 none
  std::int32_t RimIndex = 0;      // 0 the car's own rims
  std::uint64_t VinylAddOnMask = 0;
  std::uint64_t RimAddOnMask = 0;
  std::int32_t TrailerInstance = -1;
  float HitchPoint[3] = {};  // metres, car frame
  char PlateText[32] = {};
  char VinylName[64] = {};
  char RimName[32] = {};
};

// Sample indices of the race sound that the car loader sets to -1 and the
// race's sound loader fills.
enum CarSample : int {
  kCarSampleEngine2000 = 0,
  kCarSampleEngine4000,
  kCarSampleEngine6000,
  kCarSampleExhaust2000,
  kCarSampleExhaust4000,
  kCarSampleExhaust6000,
  kCarSampleIntake,
  kCarSampleLoad,
  kCarEngineSampleCount,
  // The race sound's further slots: one looping engine sample for cars
  // without layers, the three gear-change samples and the horn.
  kCarSampleSingleEngine = kCarEngineSampleCount,
  kCarSampleGearUp,
  kCarSampleGearDown,
  kCarSampleGearReverse,
  kCarSampleHorn,
};
constexpr int kCarSoundIndexCount = 20;

// Status bits.
constexpr std::uint32_t kCarStatusNoDrive = 1u << 12;       // no driving, full brake
constexpr std::uint32_t kCarStatusNoViewChange = 1u << 17;
constexpr std::uint32_t kCarStatusHeld = 1u << 18;          // no driving, full brake; neutral at placement
constexpr std::uint32_t kCarStatusSiren = 1u << 21;
constexpr std::uint32_t kCarStatusTouchedCar = 1u << 14;    // set by a car-car contact
constexpr std::uint32_t kCarStatusLongGears = 1u << 22;     // gear ratios x 2.48

constexpr int kCarBoxPoints = 26;
constexpr int kMaxFlameEmitters = 4;

struct FlameEmitter {
  std::int32_t LightPoint = -1;
  float Values[4] = {};  // flame, flame target, burst, burst target (CarLights.h)
  std::uint8_t ShiftLatch = 0;  // one burst per gear change
};

// What the crash handlers, the crash damage and the dents keep on a car; the
// race rules read the values and count the timers down.
struct CarCrashRecord {
  float ContactDamage = 0;  // the dents' shares, summed
  // Crash damage values (percent); the hull damage is CarRecord::Damage.
  float BrakeDamage = 0, EngineDamage = 0, AnimDamage = 0, ChassisDamage = 0;
  std::uint8_t HitWatch = 0;  // set by the race rules: a hard dent sets Hit
  std::uint8_t Hit = 0;
  // "HitCount" mission: hits per opponent slot and the cool-down per opponent.
  std::int32_t HitCounters[kMaxCars] = {};
  float HitCooldowns[kMaxCars] = {};
  std::uint8_t HitThisFrame = 0;
  std::uint8_t ContactGuard = 0;  // contacts count only while ContactTimer runs
  float ContactTimer = 0;
  float SceneryContactTime = 0;
  float TimeSinceCrash = 0;
  float VehicleCrashSum = 0;
  float TimeSinceSceneryCrash = 0;
  float SceneryCrashSum = 0;
  std::uint16_t TrafficContacts = 0;
  // A chain of traffic vehicles hit one after another.
  std::int32_t ChainHits = 0;
  std::int32_t ChainPoints = 0;
  std::int32_t ChainFirstVehicle = -1;
  Triple ChainPosition;  // units
  float ChainTime = 0;
  float ChainMark = 0;    // -1 when a chain starts
  float ChainTimer = -1;  // negative while no chain runs
  // Scenery objects knocked loose.
  float KickTimer = 0;
  std::int32_t KickCount = 0;
  float FirstKickTime = 0;
};

// Who ran into whom, per other car's slot (the race's fairness rule).
struct CarHitCounterRecord {
  float RearTimer[kMaxCars] = {}, RearStrength[kMaxCars] = {};
  float FromBehindTimer[kMaxCars] = {}, FromBehindStrength[kMaxCars] = {};
  float SideTimer[kMaxCars] = {}, SideStrength[kMaxCars] = {};
  float HeadOnTimer[kMaxCars] = {};
};

struct CarRecord {
  CarParameters* Parameters = nullptr;  // points to Params below
  CarParameters Params;

  // Models (-1 none).
  std::int32_t CarModel = -1;
  std::int32_t RimModels[4] = {-1, -1, -1, -1};  // front left, front right, rear left, rear right
  std::int32_t ExtraModels[6] = {-1, -1, -1, -1, -1, -1};
  std::int32_t DriverModel = -1, HeadModel = -1, CockpitModel = -1, ArmsModel = -1;
  std::int32_t CockpitValue = 0;
  CollisionMesh* Mesh = nullptr;  // the ".cob" of the car, owned

  WheelNodeRecord WheelNodes[4];

  std::int16_t SoundIndices[kCarSoundIndexCount] = {};  // the engine samples first (CarSample)
  std::int16_t GearChangeMarker = -1;
  CarSoundState Sound;

  float BeaconPower = 1.0f;
  float BrakeLightFade = 0;
  std::uint16_t LightState = 0;
  std::int32_t ShadeByte = 0;
  float Shade = 0;
  float HornLevel = 0;
  std::uint8_t LightsOn = 0;
  float SirenTime = 0;
  float ViewOverlayTimer = 0;
  std::uint8_t Lowering = 0;
  float HardContactTimer = 0;
  std::int32_t CarIndex = 0;
  TrackPosition Track;  // the track point index and the rest of the last TrackQuery

  // Race state.
  float PlacedAtRaceTime = 0;
  float Damage = 0;  // percent
  float TyreWear = 0;
  DentTarget Dents;
  std::uint32_t PaintColour = 0xFF000000u;
  float HoldTime = 0;
  std::uint8_t Finished = 0;
  std::uint8_t Active = 1;
  float ModelMaxX = 0, ModelMinZ = 0, ModelMaxZ = 0;
  float ChaseDistance = 0, ChaseHeight = 0, CockpitX = 0, CockpitHeight = 0, CockpitDistance = 0;
  std::uint8_t HeavyVehicle = 0;  // the chase cameras double their distance and height
  float InsideHeight = 0, InsideDistance = 0, BonnetDistance = 0, BonnetHeight = 0;
  float DistanceDriven = 0;
  float HeadPosition[3] = {};
  float SteeringWheel[4] = {};
  std::int32_t InstrumentModes[2] = {};
  float InstrumentValues[9][2] = {};
  float PlacementValues[2] = {};  // set to 4.0 by PlaceCar, read by the race

  // The body (kind 1); Body.Owner points to this record.
  RigidBody Body;
  WheelState Wheels[4];
  float WheelGrip[4] = {};
  CollBase* Shapes = nullptr;  // the ".cpo" chain or a hull of the mesh or the model box, owned
  std::uint8_t ShapeBuilt = 0;
  std::uint32_t Status = 0;

  // Pose.
  Triple Position, PreviousPosition;
  Matrix3 PreviousMatrix, Matrix;  // columns: right, up and forward axes in the world
  Triple Velocity;
  Triple AngularVelocity, PreviousAngularVelocity;  // car axes

  // Driving values.
  Triple CentreOfGravity;
  Triple FrontMount, RearMount;  // (track, height, axle position)
  float SpringRate = 0, AntiRollRate = 0, ReboundLimit = 0, CompressionLimit = 0, DamperRate = 0;
  float Mass = 0;
  float SteeringTarget = 0, SteeringAngle = 0;
  float Grip = 0, RearGripFactor = 0;
  float Inertia[3] = {};
  float ComputerGripFactor = 1.0f;
  float FrontWeightShare = 0;
  float TyreRadius[2] = {};
  float SpinAngles[4] = {}, SpinRates[4] = {};
  float DiffLockFactor = 0;
  float TorqueCurve[kTorquePoints + 1] = {};
  float RpmStep = 0;
  float GearRatios[kMaxForwardGears + 2] = {};
  std::int16_t DriveType = 0;
  std::int16_t Gear = 1;  // -1 reverse, 0 neutral
  std::int16_t GearCount = 0;
  std::int16_t GearCopy = 1;
  std::uint8_t GearBlocked[kMaxForwardGears + 2] = {};
  std::uint8_t Simulation = 0;
  float Rpm = 0, Throttle = 0, Brake = 0;
  float RpmValues[2] = {};
  float ImpliedRpm = 0;
  float FrontSlip = 0, RearSlip = 0, RestoringForce = 0;
  float FrontSlipReduction = 0, RearSlipReduction = 0;
  float Speed = 0;
  float MaxRpm = 0;
  float TopSpeed = 0;  // m/s
  float Clutch = 0;
  float Drag = 0;
  float PlacementConstants[3] = {};  // -5000, 30, 0
  float TwiceMaxTorque = 0;
  float EngineInertia = 0;  // 0.0003 of the largest torque
  float EngineFriction = 0;
  float MaxTorque = 0;
  // Twice the table's "SampleRate": the rpm at which the 2000 rpm engine
  // samples play at their own pitch.
  float EngineSoundReferenceRpm = 0;
  float EngineVolume = 0;  // "Lautstaerke" x 0.01
  float ModelRadius = 0;
  float HandBrake = 0;

  // Effects.
  Triple BoxPoints[kCarBoxPoints];
  std::int16_t ReverseState = 0;
  float LandingImpact = 0;
  float BoostHold = 0;
  std::uint8_t BoostLatch = 0;
  float BoostReserve = 0;
  FlameEmitter Flames[kMaxFlameEmitters];
  std::int32_t FlameCount = 0;
  Triple BehindPoint;  // 40 units behind the car at placement
  Triple UpAtPlacement;

  DamagePartSet DamageParts;
  float LargestImpact = 0;

  // The racer's controller port: -1 computer driver, 0 the default port, 1..4 ports 0..3.
  std::int32_t InputPort = -1;
  // Controls, drivetrain, wheel contacts and wheel effects.
  CarDriveState Drive;
  // Lights (CarLights.h): the siren's headlight flashes, the indicators and
  // the beacons. LightsOn, BrakeLightFade, LightState and BeaconPower above;
  // the player's indicator and beacon requests are in Drive, the exhaust
  // flames read BoostLatch and Drive.ShiftDelay, the rims and shadows the
  // wheel angles, suspension positions and contact points in Drive.
  float HeadlightFlashTimer = 0;
  float IndicatorClock = 0;

  // Drawing (CarDrawing.h). ShadeByte is the in-shadow flag, Shade the shade fade.
  std::uint8_t DrawnThisFrame = 0;      // the body was queued in this viewport
  std::int32_t Visible = -1;            // 0 passed the distance and frustum tests in this viewport
  std::int32_t BodyDrawEntry = -1;      // the body's draw-list entry
  float BlinkTime = 0;                  // seconds; the car blinks while above 0
  float SuspensionArmAngles[4] = {};    // radians, written by DrawCar
  float HeadAngles[3] = {};             // the driver's head, radians

  // Markers and pointer: values the race rules keep.
  // 1 from the car's release at the start; nothing is marked while the camera car's is below 1.
  std::int32_t RaceCounter = 0;
  float ReleaseClock = -1.0f;        // ReplayClock at that release (-1: not released in this session)
  std::int32_t DriverState = 0;      // computer driver; 4 is left out by the pointer
  // Crashes (the hull damage in percent is Damage above, the maximum impact LargestImpact).
  CarCrashRecord Crash;
  CarHitCounterRecord HitCounters;
  float WaterLevel = -5000.0f;  // world units; -5000 when no water was met
  float SplashTimer = 0;        // seconds of the race clock
  // Under a roof or in a tunnel: no rain is drawn around the camera on this car.
  std::uint8_t Covered = 0;
  // Inside a trigger box of type 16 (set by the race): the scenery budget is larger.
  std::uint8_t InTriggerZone16 = 0;
  // Checkpoints passed in a checkpoint race (the race rules count it); the
  // marker shows the one after it.
  std::int32_t CheckpointCounter = 0;
  // Laps, gates, place, start and result counters (the race rules).
  CarRaceFields Race;
  // The computer driver's state, and resets, walls, destruction, messages
  // and sounds of the race (race/state/DriverState.h).
  CarDriverRecord Ai;
  CarResetRecord Resets;
  // Wear of engine, gearbox, tyres and brakes, and the overall damage.
  CarWear Wear;
  // The running stunt events of a human driver.
  StuntEventRing Stunts;
};

extern CarRecord Cars[kMaxCars];
extern std::int32_t CarCount;

// The data set the car loader reads: the front end player's (the option
// bridge's) unless a caller sets another one (tests, tools). Null: every cell
// reads empty.
void SetCarDataSet(VGK::CQ_NDDataSet* dataSet);
VGK::CQ_NDDataSet* CarDataSet();

// Builds the car: parameters, files, body, start state. index < 0 is the car
// viewer (car index 0, no shapes of its own). Returns 1, or 0 with a log line
// when the car's folder name is unusable or its body model cannot be loaded;
// what was loaded is freed again then.
int InitCar(CarRecord& car, int index, const RacerSetup* setup);
// Models, collision mesh and shapes, rims, driver, trailer. False when the
// body model is missing (nothing is kept then).
bool LoadCarFiles(CarRecord& car, bool noShapes, bool keepVinyl);
// The cockpit and arms models, once.
void LoadCockpit(CarRecord& car);
// Puts the car at (x, y, z) (units) with the given orientation; unused is not read.
void PlaceCar(const Matrix3& orientation, CarRecord& car, int unused, float x, float y, float z, int trackPoint);
// Restores geometry and handling; restore is handed to RestoreModelVertices.
void RepairCar(CarRecord& car, bool restore);
// Frees the car's models, mesh and shapes and takes its body out of the world.
void FreeCar(CarRecord& car);

// The car's content root: "AddOns\Autos" with an add-on mask, else "Autos".
const char* CarRootFolder(const CarParameters& params);
// A name from the data set that may become one folder or file name: not
// empty, not "." or "..", no separator or drive colon (the scenario loader's
// rule, shared).
bool IsSafeContentName(const char* name);

// Car parameters (CarParameters.cpp).
void ReadCarParameters(const RacerSetup* setup, CarRecord& car);
void ApplyArcadeLevel(CarRecord& car, bool keepWheelState);
// The simulation-handling switch of the settings (cleared at start-up): with
// it clear, the arcade level is blended towards forgiving handling.
extern std::uint8_t SimulationHandling;
// The race set-up's fixed-set-up switch: no random vinyls for computer cars.
extern std::uint8_t FixedCarSetup;
