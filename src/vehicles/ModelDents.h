// The dent state of a vehicle: what its crashes deform (model, damage parts,
// body) and the vertex keys that record the deformation for replays.
//
// DentModelAtImpact pushes the vertices of the model in around the impact,
// bounded by the undeformed copy, tilts their normals, smears dirt, switches
// off light points knocked out of place, adds damage to the parts whose
// vertices moved and records the new shape as a vertex key.
#pragma once
#include "models/VertexKeys.h"
#include "physics/CrashContacts.h"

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
  // RaceTime at which the next spark of a scrape is due.
  float SparkClock = 0;
};

// Strength below which nothing is dented.
constexpr float kDentThreshold = 40.0f;

// The dent strength: |velocity change| x the target's strength scale, or 0
// when the impact is too weak or there is no model. The model changes only
// with the damage option on and a strength of at least 40. Sparks fly from a
// scrape whether or not there is a model.
float DentModelAtImpact(const CrashImpact& impact, DentTarget& target);
