// Debugging pictures of the physics: the debug bodies as boxes.
#include "physics/CollisionWorld.h"
#include "physics/Convex.h"
#include "physics/CrashModels.h"

#include "graphics/GraphicsDevice.h"
#include "system/D3DMatrix.h"

std::uint8_t DebugBodiesVisible = 0;

void BuildDebugBoxMesh(const Triple& h, std::uint32_t colour, DebugMeshVertex vertices[8], std::uint16_t indices[36],
                       DebugMesh& mesh) {
  // The bits of i choose the signs for x, y and z: corner 5 (binary 101) is (+x, -y, +z). The face
  // table below relies on this numbering.
  for (int i = 0; i < 8; ++i) {
    vertices[i].X = (i & 1) ? h.x : -h.x;
    vertices[i].Y = (i & 2) ? h.y : -h.y;
    vertices[i].Z = (i & 4) ? h.z : -h.z;
    vertices[i].Colour = colour;
  }
  // Two triangles per side, in the order -z, +z, -y, +y, -x, +x.
  static const std::uint16_t kFaces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                           2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  for (int i = 0; i < 36; ++i) indices[i] = kFaces[i];
  // The mesh only points at the caller's arrays, so they must outlive it.
  mesh.Vertices = vertices;
  mesh.Indices = indices;
  mesh.VertexCount = 8;
  mesh.TriangleCount = 12;
  mesh.IndexCount = 36;
}

void DrawDebugMesh(float scale, const Matrix3& rotation, const Triple& position, const DebugMesh& mesh) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !mesh.Vertices || !mesh.Indices || mesh.VertexCount <= 0 || mesh.TriangleCount <= 0) return;
  if (mesh.IndexCount < mesh.TriangleCount * 3) return;
  // The draw call reads vertices straight from memory, so one index beyond VertexCount rejects the
  // whole mesh.
  for (int i = 0; i < mesh.TriangleCount * 3; ++i)
    if (mesh.Indices[i] >= mesh.VertexCount) return;
  D3DMATRIX world;
  MakeWorldMatrix(world, rotation, position.x, position.y, position.z, scale);
  dev->SetTransform(D3DTS_WORLD, &world);
  // Null shaders select the fixed-function pipeline, which uses the world transform set above; the
  // stage states then take the colour from the vertices alone. None of these states is restored
  // afterwards.
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(mesh.VertexCount),
                              static_cast<UINT>(mesh.TriangleCount), mesh.Indices, D3DFMT_INDEX16, mesh.Vertices,
                              sizeof(DebugMeshVertex));
}

void DrawDebugBodies() {
  if (!DebugBodiesVisible || DebugBodyCount <= 0) return;
  DebugMeshVertex vertices[8];
  std::uint16_t indices[36];
  DebugMesh mesh;
  // One box, built from the unit box's half extents, serves for every body, whatever its real
  // shape.
  BuildDebugBoxMesh(UnitBoxConvex.HalfExtents, 0xFFFF8000u, vertices, indices, mesh);
  // The second bound keeps the loop inside DebugBodies should the count exceed the array.
  for (int i = 0; i < DebugBodyCount && i < kMaxDebugBodies; ++i) {
    const RigidBody* b = DebugBodies[i];
    if (!b) continue;
    // Bodies live in metres, the drawing in units.
    DrawDebugMesh(10.0f, b->MatrixTransposed, b->Position * 10.0f, mesh);
  }
}
