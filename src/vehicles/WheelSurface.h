// The ground under the wheels and what the wheels leave on it: the surface
// at a wheel contact (material, surface type and colour from the level's
// vertex colours), dirt on the car, dust, spray, skid marks and tyre smoke.
//
// Per car and step, after UpdateWheelContacts:
//   WheelSurfaceEffects(car.Body, dt);
//   WheelSkidEffects(car.Body, dt);
#pragma once
#include <cstdint>

struct RigidBody;
struct WheelSurfaceRecord;

// Fills the record's material, surface type and colours from its chunk,
// triangle and (u, v). A chunk or triangle outside the level leaves the
// record invalid (the default surface).
void WheelSurfaceAtContact(WheelSurfaceRecord& record);
// Dirt, dust and spray of every wheel. Nothing when dt <= 0.
void WheelSurfaceEffects(RigidBody& body, float dt);
// Skid marks and tyre smoke of every wheel. Nothing when dt <= 0.
void WheelSkidEffects(RigidBody& body, float dt);

// Blend-layer mask of a level material kind (bits 4, 8 and 12: layers 1, 2, 3).
std::uint16_t SurfaceBlendMask(int materialKind);
