// Crash models: the flying debris an explosion leaves at its centre for three
// seconds. The active list is drawn; the recorded list keeps time-stamped
// copies so that a replay can show them again at the right age.
#pragma once
#include "system/Math3D.h"

#include <cstdint>

constexpr int kMaxActiveCrashModels = 32;
constexpr int kMaxRecordedCrashModels = 256;
constexpr float kCrashModelLife = 3.0f;  // seconds of age
constexpr float kCrashModelFadeStart = 2.0f;

struct CrashModelEntry {
  std::int32_t PieceModel = 0;
  Triple Position;  // units, at age 0
  Triple Velocity;  // units per second
  Matrix3 Orientation;
  float Scale = 1.0f;
  float Time = 0;  // the age (active list) or the start RaceClock (recorded list)
};

struct CrashModelLists {
  CrashModelEntry Active[kMaxActiveCrashModels];
  std::int32_t ActiveCount = 0;
  CrashModelEntry Recorded[kMaxRecordedCrashModels];
  std::int32_t RecordedCount = 0;
};
extern CrashModelLists CrashModels;

void AddCrashModel(int pieceModel, const Triple& position, const Triple& velocity, const Matrix3& orientation,
                   float scale);
// Every active entry ages by dt; those 3 s old or more leave (order kept).
void AgeCrashModels(float dt);
// Keeps the recorded entries whose start + 3 s is not before time.
void PruneCrashModels(float time);
// Refills the active list from the recorded one for a replay at time.
void SelectCrashModels(float time);
// Opacity of an entry of the given age: 1 up to 2 s, then 3 - age.
float CrashModelAlpha(float age);
void DrawCrashModels();

// A coloured triangle mesh drawn for debugging: 16-byte vertices (position
// and colour) and 16-bit indices, both in memory.
struct DebugMeshVertex {
  float X = 0, Y = 0, Z = 0;
  std::uint32_t Colour = 0;
};
static_assert(sizeof(DebugMeshVertex) == 16);
struct DebugMesh {
  const DebugMeshVertex* Vertices = nullptr;
  const std::uint16_t* Indices = nullptr;
  std::int32_t VertexCount = 0;
  std::int32_t TriangleCount = 0;
  std::int32_t IndexCount = 0;
};
// Draws the mesh with the world transform of scale, rotation and position;
// nothing for a mesh without vertices or with indices outside it.
void DrawDebugMesh(float scale, const Matrix3& rotation, const Triple& position, const DebugMesh& mesh);
// The 8-corner box of the given half extents, 12 triangles.
void BuildDebugBoxMesh(const Triple& halfExtents, std::uint32_t colour, DebugMeshVertex vertices[8],
                       std::uint16_t indices[36], DebugMesh& mesh);
