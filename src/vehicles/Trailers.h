// Trailers: a rigid body on its own wheels, hitched to a car or a traffic
// vehicle by a ball joint. Types come from "Haenger\<name>\"; the car loader
// and the traffic's vehicle types fill the next free type and instance and
// raise the counts.
//
//   if (TrailerTypeCount < kMaxTrailerTypes && LoadTrailerType(name, TrailerTypes[TrailerTypeCount])) ...
//   CreateTrailer(TrailerInstances[n], type, towingBody, hitch);   // hitched and placed
//   UpdateTrailers();                                             // each step after the physics
//   DrawTrailer(TrailerInstances[n]);                             // race frame, car viewer
//   FreeTrailers();                                               // race unload: hitches released
#pragma once
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "vehicles/DamageParts.h"
#include "vehicles/ModelDents.h"

#include <cstdint>

struct CarRecord;

constexpr int kMaxTrailerTypes = 64;
constexpr int kMaxTrailers = 64;
constexpr int kMaxTrailerWheels = 8;

struct TrailerType {
  // The folder name under "Haenger". A replay records it in 32 bytes, so a
  // longer one is refused at load rather than cut short in the recording
  // (the car data's trailer column holds 24 characters).
  char Name[32] = {};
  std::int32_t BodyModel = -1, LeftWheelModel = -1, RightWheelModel = -1;
  std::int32_t WheelCount = 0;  // 0, 2, 4, 6 or 8
  Triple WheelMounts[kMaxTrailerWheels];  // metres; left (-x) then right (+x) of each pair
  CollBase* Shape = nullptr;         // intact, owned
  CollBase* DamagedShape = nullptr;  // load dropped, owned; may be null
  Triple Hitch;                      // metres, body frame
  std::uint8_t HasDamagedShape = 0;
  float WheelRadius = 0;  // metres
};

struct TrailerInstance {
  RigidBody Body;  // kind 5; Body.Owner points to this record
  BallJoint* Hitch = nullptr;  // owned; listed in the world's joints
  WheelState Wheels[kMaxTrailerWheels];
  TrailerType* Type = nullptr;
  float BrakeFactor = 0;
  float RearOffset = 0;  // metres: z of the trailer's rear end in the towing body's frame
  float DrawDistance = 4000.0f;  // units
  std::uint8_t Visible = 0;
  std::int32_t SelectedShape = 0;
  DamagePartSet DamageParts;
  DentTarget Dents;
  float WaterLevel = -5000.0f;
  float SplashTimer = 0;
  Triple WaterValues;  // cleared by the water step while the body is in water
  // Race values set at placement.
  float PlacementValues[2] = {};
  std::uint8_t PlacementFlag = 0;
  float PlacementValue = 0;
  // Fire of a burning trailer (UpdateTrailerFire): seconds left and the
  // emission clocks of the flames and the smoke.
  float BurnTime = 0;
  float FireClock = 0;
  float SmokeClock = 0;
};

extern TrailerType TrailerTypes[kMaxTrailerTypes];
extern std::int32_t TrailerTypeCount;
extern TrailerInstance TrailerInstances[kMaxTrailers];
extern std::int32_t TrailerInstanceCount;

// Loads the type; false (with a log line, nothing kept) for "kein", a name
// that is not one folder name, a missing body model, hitch light point or
// first shape file.
bool LoadTrailerType(const char* name, TrailerType& type);
// Makes the trailer's body with its wheels, hitches it to the towing body at
// the towing hitch point (metres, towing body frame) and places it there.
// The instance starts afresh: nothing of a trailer the slot held before (in
// an earlier race) is kept.
void CreateTrailer(TrailerInstance& trailer, TrailerType& type, RigidBody& towingBody, const Triple& towingHitch);
// Puts the trailer at its hitch, moving with the towing body.
void PlaceTrailer(RigidBody& trailerBody);
void UpdateTrailers();
// The hitch's damping of a towed trailer's swing against its car, per kg
// of the trailer (N m s per radian of relative yaw rate).
constexpr float kHitchSwayDamping = 35.0f;
// Each drive-force sub-step of a race (dt seconds): the brake of the
// trailer the car tows (if any) from the car's brake pedal, its tyres'
// friction from the car's rear wheels', and the hitch's damping of its
// swing.
void StepTowedTrailer(CarRecord& car, float dt);
void DrawTrailer(TrailerInstance& trailer);
// The trailer the car tows, null when it tows none.
const TrailerInstance* TowedTrailer(const CarRecord& car);
void FreeTrailerType(TrailerType& type);
// Releases every hitch (joints leave the world) and vertex keys, then frees
// every type; both counts become 0.
void FreeTrailers();
