// Vertex keys: the deformed shapes of one vehicle model over time, so that a
// replay shows dents appearing and being repaired at the right moments. The
// dent code appends keys while a race is recorded, the replay recorder trims
// old keys, the replay player applies the key of the playback time.
#pragma once
#include <cstdint>
#include <vector>

// Per light point of the model: its position and whether it is shown.
struct VertexKeyLight {
  float Position[3] = {0.0f, 0.0f, 0.0f};
  std::uint8_t Visible = 1;
};

struct VertexKey {
  VertexKey* Previous = nullptr;  // older
  VertexKey* Next = nullptr;      // newer
  // Per model vertex seven values: position x, y, z, normal x, y, z and the
  // dirt weight; empty for the undeformed shape.
  std::vector<float> Vertices;
  std::vector<VertexKeyLight> Lights;  // empty: the lights are left as they are
  float Time = 0.0f;                   // seconds of RaceClock
};

constexpr int kVertexKeyValues = 7;

// One per deformable vehicle (car, traffic vehicle, trailer); empty at start.
struct VertexKeyTrack {
  VertexKey* First = nullptr;    // oldest
  VertexKey* Last = nullptr;     // newest
  VertexKey* Current = nullptr;  // the one applied last
  std::uint32_t DentState[4] = {0, 0, 0, 0};  // the vehicle's dent state words
  std::int32_t ModelIndex = -1;
};

// A new empty key at time, linked as the newest and current key of the
// track; null when it cannot be allocated.
VertexKey* AppendVertexKey(VertexKeyTrack& track, float time);
// While the oldest key has a newer key whose time is not after time, the
// oldest is freed: the newest key not after time survives, and every newer one.
void TrimVertexKeys(VertexKeyTrack& track, float time);
// Frees every key; first, last and current become empty.
void ClearVertexKeys(VertexKeyTrack& track);
// Shows the model as it was at time (replay playback).
void ApplyVertexKeys(VertexKeyTrack& track, float time);
// Shows the undeformed model; with forget every key is freed, otherwise the
// restoration is recorded as an empty key (not while a replay plays).
void RestoreModelVertices(VertexKeyTrack& track, bool forget);
