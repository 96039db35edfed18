// Wheel mounts and the car's body: keeping the CarRecord (units) and its
// RigidBody (metres) in step, and the suspension nodes of the car model.
//
// Minimal form: SyncCarBody and the wheel-node search's empty result; the
// mounts, contacts and suspension nodes are built with the wheel code.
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

// Pushes the car's pose (position, matrix, velocities, centre of gravity,
// wheel spin) into its body.
void SyncCarBody(RigidBody& body);
// Finds the wheel and suspension nodes of the car model. Minimal form: every
// record is cleared (no suspension nodes), so the mounts keep the data set's
// axle positions.
void FindWheelNodes(CarRecord& car);
// The wheels' ground contacts and the suspension nodes of the car model, from
// the body's wheel states.
void UpdateWheelContacts(CarRecord& car);
void UpdateSuspensionNodes(CarRecord& car);
