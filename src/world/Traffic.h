// The ambient traffic as the cars and the race reach it.
//
// Minimal form: no traffic vehicles exist yet; InitTraffic has nothing to
// place. The traffic's own loading, placement and driving fill these.
#pragma once
#include "physics/RigidBody.h"
#include "system/Math3D.h"
#include "vehicles/DamageParts.h"
#include "vehicles/ModelDents.h"

#include <cstdint>

// Vehicles created for the race and the most the settings allow.
extern std::int32_t TrafficVehicleCount;
extern std::int32_t TrafficVehicleLimit;

// One ambient vehicle; the crash handlers reach it through Body.Owner.
// Minimal form: the fields the crashes read and write.
struct TrafficVehicle {
  RigidBody Body;  // kind 2; Body.Owner points to this record
  std::int32_t TrailerIndex = -1;  // into TrailerInstances, -1 none
  std::uint8_t Near = 0;           // within the near distance of a race car: contacts dent it
  std::int32_t OwnIndex = 0;
  // The hit level the crash handlers raise; while above 0 the vehicle does not drive.
  float DamageLevel = 0;
  std::int32_t Culprit = -1;  // player slot of the race car that hit it, -1 none
  Triple HitPosition;         // units
  float HitTime = 0;
  std::uint8_t GlassBroken = 0;
  std::uint8_t Hit = 0;
  DamagePartSet DamageParts;
  DentTarget Dents;
};

// Takes every vehicle off the road and places them again (reset flag as the
// traffic's loader and the race's restart pass it). Nothing without vehicles.
void InitTraffic(int reset);
// A race car hit the vehicle hard (strength = the impact speed): its
// lights, sounds and damage react.
void TrafficVehicleHit(TrafficVehicle& vehicle, float strength);

// The traffic vehicles' blob shadows near the camera, from the scenario draw.
void DrawTrafficShadows();
