// Loose objects: scenery objects a car has knocked over and parts broken off
// damaged vehicles. 64 records, each with a body of kind 4 in the physics
// world; when all are in use the oldest (smallest serial) is recycled.
//
//   LooseObject* o = SpawnLooseObject(model, node, x, y, z, orientation, 1);  // a vehicle part
//   o->Velocity = ...; o->Spin = ...; InitLooseObjectBody(*o);
//   UpdateLooseObjects();        // each step after the physics step
//   DrawLooseObjects();          // per viewport
//   ClearLooseObjects();         // restart, unload, replays
#pragma once
#include "physics/RigidBody.h"
#include "system/Math3D.h"

#include <cstdint>

class Convex;

constexpr int kMaxLooseObjects = 64;
constexpr float kLooseObjectDrawRange = 4000.0f;  // units; strictly closer is drawn

// Where a loose object came from.
constexpr std::int16_t kLooseFromTrackObject = 0;
constexpr std::int16_t kLooseFromPlacement = 1;
constexpr std::int16_t kLooseFromVehicle = 2;

struct LooseObject {
  RigidBody Body;  // kind 4, group 8, mask 63; Body.Owner points to this record
  std::uint16_t InUse = 0;
  std::uint16_t Resting = 0;
  std::int16_t Kind = 0;  // 2 for vehicle parts, else the object type's kind
  std::int16_t Source = 0;
  std::uint16_t ShadeValue = 0;
  float Shade = 0;
  float Scale = 1.0f;
  Triple Position;          // units
  Triple PreviousPosition;  // units
  Triple Velocity;          // m/s
  Triple Spin;              // body angular velocity x orientation, first two components negated
  Matrix3 Orientation;      // transpose of the body's matrix
  Triple Centre;            // units
  float BoxMass = 0;
  Triple BoxInertia;
  float AirDrag = 1.5f;
  float WaterLevel = -5000.0f;  // units
  float SplashTimer = 0;
  float Size = 0;  // scale x the node's radius: the reach of its sounds
  Triple BoxCorners[8];  // metres, body frame
  Convex* OwnedShape = nullptr;
  std::uint16_t SceneryIndex = 0;
  std::int16_t Model = -1;
  std::int16_t Node = 0;
  std::uint32_t Serial = 0;
  std::int32_t KickSample = -1;
  std::int32_t BounceSample = -1;
  std::int32_t SpawnerSlot = 0;
  std::uint8_t InWorld = 0;  // the body is in the world's list
};

// A level placement's orientation from its turn about the vertical, as the
// kick test takes it: its columns are the model's axes in the world.
Matrix3 PlacementOrientation(float angle);

extern LooseObject LooseObjects[kMaxLooseObjects];
extern std::int32_t LooseObjectsInUse;
extern std::int32_t LooseObjectsMoving;

// A vehicle part (model node) at (x, y, z) units with the node's world
// rotation (columns: its axes). Returns the record; never null.
LooseObject* SpawnLooseObject(int model, int node, float x, float y, float z, const Matrix3& orientation,
                              float scale);
// A scenery object of the level's object type; null for a type that never
// comes loose (negative kind or no model). The caller sets the position.
LooseObject* SpawnKickedObject(int objectType, float scale);
// Puts the record's pose, velocity and spin into its body.
void InitLooseObjectBody(LooseObject& object);
// Box sizes, centre and shape of the object (shared: the scenario's unit box,
// for the temporary overlap test only).
void SetupLooseObjectShape(LooseObject& object, float scale, bool shared);
void UpdateLooseObjects();
void DrawLooseObjects();
void ClearLooseObjects();
void RestoreLooseObjectBodies();
