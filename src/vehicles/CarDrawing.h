// Putting cars and placed models on the screen: the world matrices of a
// model's node tree, also for bent damage parts.
#pragma once
#include "platform/D3D9Types.h"
#include "system/Math3D.h"

#include <cstdint>

struct MoxModel;

// One per model node, kept in a car's damage part set: the angles by which a
// bent part is turned about its own origin, and flag bits (bit 0 hides the node).
struct NodeState {
  float Angles[3] = {0.0f, 0.0f, 0.0f};
  std::uint32_t Flags = 0;
};

// Writes the world matrix and world translation of the node and of every node
// below it (first child, then the next-sibling chain): world = local x parent,
// in row-vector order. With states, a node whose kind is not 0 and whose
// offsets are not all 0 is first turned by the offsets. A node index outside
// the model does nothing; a node reached twice is not walked again, so a
// damaged tree ends the walk instead of looping.
void UpdateNodeMatrices(MoxModel* model, const D3DMATRIX& parent, int node, const NodeState* states);
// The placement matrix (MakeWorldMatrix) and UpdateNodeMatrices from node 0;
// nothing for a negative index or an empty model slot.
void UpdatePlacedModelNodes(int modelIndex, float x, float y, float z, float scale, const Matrix3& orientation,
                            const NodeState* states);

struct CarRecord;
struct TyreSize;
// The size a rim model is fitted to (width, rim radius, tyre radius; units)
// for the front or rear axle of the car, from its tyre values.
void ComputeRimSize(const CarRecord& car, bool front, TyreSize& out);

// Poses the car's wheel and suspension nodes and queues its models for drawing.
void DrawCar(CarRecord& car);
