// Wheel mounts and the car's body: keeping the CarRecord (units) and its
// RigidBody (metres) in step around the physics step, the front wheels'
// steering geometry, and the suspension nodes of the car model.
//
// Per car and step (the race's simulation step):
//   SetWheelMounts(car);                 // before the inputs
//   ... controls (ending in SteeringGeometry), UpdateDriveForces, physics step ...
//   UpdateWheelContacts(car.Body);       // after the physics step
//   WheelSurfaceEffects / WheelSkidEffects (WheelSurface.h)
//   UpdateSuspensionNodes(car);
#pragma once
#include "system/Math3D.h"

#include <cstdint>

struct CarRecord;
struct RigidBody;

// The model nodes that carry one wheel and its suspension parts (-1 none).
struct WheelNodeRecord {
  std::int16_t Wheel = -1, B = -1, C = -1, L = -1, D = -1;
  Triple WheelTranslation;
  float BTranslationX = 0, CTranslationY = 0, DTranslationX = 0, LTranslationY = 0, DBoxMaxY = 0;
  float FreeLength = 0;  // written by ApplyArcadeLevel
  float LSide = 0;
  float SignedBTranslationZ = 0;
};

// Copies the suspension values from the parameters and sets the four mounts
// (lowered by 1.5 units for one step when the lowering flag is set).
void SetWheelMounts(CarRecord& car);
// Moves the steering angle toward the target (4 rad/s, twice that back
// toward 0), clamps it to -0.8..0.8 and turns the front axles by the
// Ackermann angles. The step length is RaceFrameTime.
void SteeringGeometry(RigidBody& body);
void SteeringGeometry(RigidBody& body, float dt);
// Copies the body's step into the car: pose, velocities, wheel values, skid
// states, surfaces and grip, speed, distance and steering feedback.
void UpdateWheelContacts(RigidBody& body);
void UpdateWheelContacts(RigidBody& body, float dt);
// Pushes the car's pose (position, matrix, velocities, centre of gravity,
// wheel spin) into its body.
void SyncCarBody(RigidBody& body);
// Finds the wheel and suspension nodes of the car model ("A" + V/H + L/R +
// "_", kind 5, with the children B, C, D and L). Without a node for every
// wheel all four records stay cleared.
void FindWheelNodes(CarRecord& car);
// Poses the suspension nodes from the wheels' travel. A missing part's
// update is skipped.
void UpdateSuspensionNodes(CarRecord& car);

// The body, the pose and the driving values of the car are finite numbers.
bool CarStateFinite(const CarRecord& car);
