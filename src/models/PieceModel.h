// Piece models: small MOX models of loose pieces (the debris of an
// explosion). Every node of the file becomes one piece that flies away from
// the model's origin and spins, driven only by an animation time; the whole
// model is drawn in one call with one matrix per node.
//
// Threads: loaded and freed by the race loader while nothing draws them;
// the table has no lock. Buffers and textures are managed-pool resources.
#pragma once
#include "models/MoxModel.h"
#include "platform/D3D9.h"
#include "system/Math3D.h"

#include <cstdint>

constexpr int kMaxPieceModels = 64;
constexpr int kMaxPieceNodes = 64;
constexpr int kPieceVertexSize = 40;  // position, normal, uv, node index byte + 3, four weight bytes
// Downward acceleration of a flying piece (units per second squared, halved).
constexpr float kPieceFallPerSecond2 = 24.525f;

struct PieceModel {
  IDirect3DVertexBuffer9* VertexBuffer = nullptr;  // managed, 40-byte piece vertices
  IDirect3DIndexBuffer9* IndexBuffer = nullptr;    // managed, 16-bit, three per face
  ModelMaterial Material;
  std::int32_t VertexCount = 0, FaceCount = 0, NodeCount = 0;
  Triple Velocity[kMaxPieceNodes];  // units per second: 50 x the node's local translation
  Triple Spin[kMaxPieceNodes];      // rotation vector, radians per second: 5 x the local rotation's
};

// A new piece model takes the first empty slot below PieceModelCount, else
// the slot PieceModelCount; the count is one past the highest slot in use.
extern PieceModel* PieceModels[kMaxPieceModels];
extern std::int32_t PieceModelCount;

// Accepts a MOX file of version 2.00 or later with 16-bit faces, exactly one
// material and 1 to 64 nodes, with the MTL text beside it (colourVariant of
// ModelLoadOptions picks colours). Returns the piece index, or -1 with one log
// line and no slot taken.
int LoadPieceModel(const char* path, const char* textureFolder, const TextureList* textures);
// Releases the textures, buffers and record and lowers PieceModelCount. A
// negative index or an empty slot does nothing.
void FreePieceModel(int index);
// The loaded piece model at index, or null.
PieceModel* PieceModelAt(int index);

// The three constant rows of node n at animation time t (for c64 + 3 n):
// row i = (scale (R O)_i0, scale (R O)_i1, scale (R O)_i2, T_i) with R the
// node's spin turned by t, O the orientation and T the position moved by
// t x scale x (O velocity) and lowered by the fall.
void PieceNodeRows(const PieceModel& piece, int node, const Matrix3& orientation, const Triple& position,
                   float scale, float t, float out[3][4]);

// Draws the whole piece model at animation time t; relies on the states of
// BeginModelDrawing and leaves the model vertex program and declaration bound.
// Nothing for a negative index or an empty slot.
void DrawPieceModel(int index, const float* light, const Matrix3& orientation, float x, float y, float z,
                    float scale, float t, float opacity);
