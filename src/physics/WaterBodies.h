// Water: bodies float and splash where the level's water material lies under
// them. The level gathering raises the owner's water level to the water
// surface; once per simulation frame, before the world step, the race calls
// UpdateCarBodies, which pushes the submerged hull vertices of every car,
// traffic vehicle, trailer and loose object up and against their motion,
// throws splashes and clears the level again for the next gathering.
#pragma once
#include "physics/RigidBody.h"

// The water level of an owner that met no water (world units).
constexpr float NoWaterLevel = -5000.0f;

// The water fields of one owner record, as UpdateCarBodies walks them.
struct WaterOwner {
  RigidBody* Body = nullptr;
  float* Level = nullptr;        // world units; NoWaterLevel when none
  float* SplashTimer = nullptr;  // seconds of the race clock
  // Cars, traffic vehicles and trailers: a three-float field of the vehicle
  // that is cleared whenever the body is in water; null for loose objects.
  Triple* ClearedInWater = nullptr;
};

// The owner lists in the order UpdateCarBodies walks them. Each area fills
// its entry when its records exist: Count gives how many indices to walk,
// At fills the owner of one index and is false when that record is not in
// use (a free loose-object slot, a car past the race's count).
enum WaterOwnerListIndex {
  kWaterOwnersCars,
  kWaterOwnersTraffic,
  kWaterOwnersTrailers,
  kWaterOwnersLoose,
  kWaterOwnerListCount
};
struct WaterOwnerList {
  int (*Count)() = nullptr;
  bool (*At)(int index, WaterOwner& owner) = nullptr;
};
extern WaterOwnerList WaterOwnerLists[kWaterOwnerListCount];

// Buoyancy, water drag and splashes of one body for a frame of dt seconds;
// true when any hull vertex was under water. A step with no vertex under
// water resets the level to NoWaterLevel and the splash timer to 0.
bool WaterBodyStep(RigidBody& body, float& level, float& splashTimer, float dt);

// The water step of every owner of every list.
void UpdateCarBodies(float dt);
