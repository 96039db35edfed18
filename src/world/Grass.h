// Grass: small camera-facing quads placed by the scenario's grass file on a
// grid of 256-unit cells. Each frame the nearest cells in view are written,
// within the vertex budget, into the dynamic grass buffer: patches shrink
// with distance, sway in a travelling wind, and bend or get flattened for
// good where the car nearest the camera drives through them.
#pragma once
#include "system/Camera.h"
#include "system/Math3D.h"
#include "world/Scenario.h"

#include <cstdint>
#include <vector>

struct GrassVertex {
  float X = 0, Y = 0, Z = 0;
  std::uint32_t Colour = 0;
  float U = 0, V = 0;
};
static_assert(sizeof(GrassVertex) == 24);

// The car that bends the grass: its position, axes (columns) and box.
struct GrassCar {
  bool Present = false;
  Triple Position;
  Matrix3 Axes;
  Triple Min, Max;
};

struct GrassView {
  Triple Camera;
  float FadeStart = 640.0f;
  float FadeEnd = 895.0f;
  float Wind[16][2] = {};  // sin, cos per wind step
};

// Range in cells, fade distances and budget divisor for the view.
struct GrassRange {
  int Cells = 4;
  float FadeStart = 640.0f, FadeEnd = 895.0f;
  int BudgetDivisor = 1;
};
GrassRange GrassRangeFor(bool mirror, int grassDetail);
// The wind table for a phase (race time).
void FillGrassWind(float phase, float out[16][2]);
// Candidate cells around the camera in view, nearest first, taken while the
// running patch count stays within the budget.
void SelectGrassCells(const GrassData& grass, const Camera& camera, int range, int budget, std::vector<int>& out);
// Writes the patches of the cells (flattening patches the car runs over)
// into out; returns the number of vertices written (6 per patch).
int WriteGrassPatches(GrassData& grass, const std::vector<int>& cells, const GrassView& view, const GrassCar& car,
                      GrassVertex* out, int maxVertices);
// Clears the flattened bit of every patch (race and replay load).
void ClearGrassFlattening();

void DrawGrass();
