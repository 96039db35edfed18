// The dent state of a vehicle: what its crashes deform (model, damage parts,
// body) and the vertex keys that record the deformation for replays.
//
// Minimal form: the record that the loaders fill; the denting itself is
// built with the dents.
#pragma once
#include "models/VertexKeys.h"

#include <cstdint>

struct DamagePartSet;
struct RigidBody;

struct DentTarget {
  VertexKeyTrack Keys;  // Keys.ModelIndex is the dented model
  float StrengthScale = 0;
  std::uint32_t Colour = 0;
  DamagePartSet* Parts = nullptr;
  RigidBody* Body = nullptr;
  // The band along z (units) between the axles, which dents treat as the cabin.
  float InnerBandMin = 0;
  float InnerBandMax = 0;
};
