/*
 * Draws two kinds of car shadow: a flat textured patch on the plane of the four contact points,
 * and a silhouette seen from the sun, rendered off screen and then projected onto the level
 * triangles near the car. DrawCarShadows walks the cars, draws the patch and asks
 * CarCastsProjectedShadow whether the second kind follows. For that kind one light frame and one
 * box fitted to the car serve the silhouette, the culling of the ground and the projection
 * constants, so all three must keep the same axes and origin, the car position. Ground triangles
 * go through the shared dynamic index buffer, and each draw sets the device states to fixed values
 * when done.
 */
#include "vehicles/CarShadows.h"

#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "models/MoxModel.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/D3DMatrix.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/Cars.h"
#include "world/ModelDrawList.h"
#include "world/Scenario.h"
#include "world/Weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Counts only the ground triangles that receive projected shadows, not the silhouettes or the
// contact patches. DrawCarShadows zeroes it at its start and raises the maximum at its end.
std::int32_t CarShadowTriangleCount = 0;
std::int32_t CarShadowTriangleMax = 0;

namespace {

// Counted in 16-bit indices, two bytes each, because the cursor's StartOffset and Count are
// compared with it in that unit.
constexpr int kDynamicIndexCapacity = static_cast<int>(kDynamicIndexBufferBytes / 2);  // 12288
// In world units from the camera to the car; a replay ignores this limit.
constexpr float kProjectedShadowRange = 800.0f;
constexpr float kGroundReach = 100.0f;  // ground cells within this of the car
constexpr float kGroundDepth = 200.0f;  // triangles beyond this light depth catch no shadow

IDirect3DDevice9* Dev() { return GraphicsDevice.Device; }

void SetVS(UINT reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  Dev()->SetVertexShaderConstantF(reg, v, 1);
}

// The matrices here are built for row vectors. Transposing puts the four coefficients of one
// output component into one register, so reg to reg + 3 are all written.
void SetTransposed(UINT reg, const D3DMATRIX& m) {
  D3DMATRIX t;
  Matrix4Transpose(m, t);
  Dev()->SetVertexShaderConstantF(reg, &t._11, 4);
}

// 40-byte vertex of the model declaration: position, normal, two uv pairs.
struct BlobVertex {
  // The order and the size must match VertexDeclarations[2], since sizeof(BlobVertex) is the
  // stride of the draw call.
  float X, Y, Z;
  float NX, NY, NZ;
  float U, V;
  float U2, V2;
};

// One drawn part of the car as the projected shadow sees it.
struct ShadowPart {
  MoxModel* Model = nullptr;
  // Only the body's node indices match the car's damage parts, so only the body is tested for
  // broken-off nodes.
  bool Body = false;
  Matrix3 Orientation;
  Triple Offset;  // relative to the car position
};

// The light's frame: columns across, up and away from the sun (the depth
// grows away from the light). A sun straight overhead gets a fixed across axis.
Matrix3 LightFrame(const Triple& sun) {
  Triple f = -sun;
  // Written as a negated test so that a NaN length is caught as well as a zero one; the light then
  // falls straight down.
  if (!(f.Length() > 0.0001f)) f = Triple(0, -1, 0);
  f.Normalize();
  // The across axis is always level, being (f.z, 0, -f.x) before scaling. For light straight down
  // it vanishes, the fallback gives (1, 0, 0), and the up axis below becomes (0, 0, 1).
  Triple r = Triple(0, 1, 0).Cross(f);
  if (!(r.Length() > 0.0001f)) r = Triple(1, 0, 0);
  r.Normalize();
  const Triple u = f.Cross(r).Normalized();
  Matrix3 m;
  m.SetColumn(0, r);
  m.SetColumn(1, u);
  m.SetColumn(2, f);
  return m;
}

bool BrokenOff(const CarRecord& car, int node) {
  // The node index doubles as the damage part index. Nodes beyond the damage table count as still
  // attached.
  return node >= 0 && node < car.DamageParts.PartCount && node < kMaxDamageParts &&
         car.DamageParts.Parts[node].State == -1;
}

// node world (at the origin) x part placement: model space to car-relative world.
D3DMATRIX NodeToCar(const ModelNode& node, const ShadowPart& part) {
  // Relies on the node matrices having been placed at the origin without rotation; otherwise the
  // car's placement would be applied twice.
  D3DMATRIX place, out;
  MakeWorldMatrix(place, part.Orientation, part.Offset.x, part.Offset.y, part.Offset.z, 1.0f);
  // The second argument receives the result, and the right operand is the one applied to a point
  // first.
  Matrix4Multiply(place, out, node.WorldMatrix);
  return out;
}

struct LightBox {
  // Starts inside out, so the first point sets both limits. A box that no point has touched keeps
  // Max below Min, which the caller takes as a car with nothing to cast.
  float Min[3] = {1e30f, 1e30f, 1e30f};
  float Max[3] = {-1e30f, -1e30f, -1e30f};
  // The floor of 0.01 keeps the divisions by the extent finite for a box that is flat along one
  // axis.
  float Extent(int k) const { return std::fmax(Max[k] - Min[k], 0.01f); }
  float Centre(int k) const { return (Max[k] + Min[k]) * 0.5f; }
};

void GrowBox(LightBox& box, const ShadowPart& part, const CarRecord& car, const Matrix3& light) {
  const MoxModel& m = *part.Model;
  for (std::size_t j = 0; j < m.Nodes.size(); ++j) {
    // Parts that have come off must not widen the box, as they are left out of the silhouette too.
    if (part.Body && BrokenOff(car, static_cast<int>(j))) continue;
    const ModelNode& node = m.Nodes[j];
    const D3DMATRIX toCar = NodeToCar(node, part);
    for (int c = 0; c < 8; ++c) {
      // The three bits of c choose the corner: c = 5 takes the largest x, the smallest y and the
      // largest z.
      const Triple p((c & 1) ? node.BoxMax[0] : node.BoxMin[0], (c & 2) ? node.BoxMax[1] : node.BoxMin[1],
                     (c & 4) ? node.BoxMax[2] : node.BoxMin[2]);
      float w = 1.0f;
      // The light frame is orthonormal, so its transpose yields the distances along the across, up
      // and depth axes.
      const Triple q = light.TransposeTimes(TransformPoint4(toCar, p, &w));
      const float l[3] = {q.x, q.y, q.z};
      for (int k = 0; k < 3; ++k) {
        box.Min[k] = std::fmin(box.Min[k], l[k]);
        box.Max[k] = std::fmax(box.Max[k], l[k]);
      }
    }
  }
}

// Car-relative world to the shadow texture's clip space (row vectors).
D3DMATRIX LightClip(const Matrix3& light, const LightBox& box) {
  D3DMATRIX m;
  MakeIdentityMatrix(m);
  // Across and up are scaled to -1..1 and depth to 0..1. With Min -1 and Max 3 across, the scale
  // is 0.5 and the shift -0.5, so -1 lands on -1 and 3 on 1. The up scale is negative because clip
  // y runs upwards while texture v runs downwards; the ground pass counts v along the light's up
  // axis and depends on this.
  const float sx = 2.0f / box.Extent(0), sy = -2.0f / box.Extent(1), sz = 1.0f / box.Extent(2);
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = light.m[i][0] * sx;
    m.m[i][1] = light.m[i][1] * sy;
    m.m[i][2] = light.m[i][2] * sz;
    m.m[i][3] = 0.0f;
  }
  m.m[3][0] = -box.Centre(0) * sx;
  m.m[3][1] = -box.Centre(1) * sy;
  m.m[3][2] = -box.Min[2] * sz;
  m.m[3][3] = 1.0f;
  return m;
}

void DrawMeshPart(const MoxModel& m, const ModelMeshPart& p) {
  // A part whose ranges do not fit the model is skipped rather than handed to the device. The face
  // sum is taken in 64 bits so that it cannot overflow before the comparison.
  if (p.FaceCount <= 0 || p.LastVertex < p.FirstVertex || p.FirstVertex < 0 || p.FirstFace < 0 ||
      static_cast<std::int64_t>(p.FirstFace) + p.FaceCount > m.FaceCount || p.LastVertex >= m.VertexCount)
    return;
  Dev()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(p.FirstVertex),
                              static_cast<UINT>(p.LastVertex - p.FirstVertex + 1), static_cast<UINT>(p.FirstFace) * 3u,
                              static_cast<UINT>(p.FaceCount));
  GraphicsDevice.TriangleCounter += static_cast<std::uint32_t>(p.FaceCount);
}

// Draws the part's nodes of one pass into the shadow texture: pass 1 the
// blended materials in a grey of their transparency, pass 2 the solid ones black.
void DrawSilhouette(const ShadowPart& part, const CarRecord& car, const D3DMATRIX& clip, bool blended) {
  const MoxModel& m = *part.Model;
  IDirect3DDevice9* dev = Dev();
  dev->SetIndices(m.IndexBuffer);
  dev->SetStreamSource(0, m.VertexBuffer, 0, kMoxVertexSize);
  // The node's class bits allow a node without parts for this pass to be skipped before any matrix
  // is built.
  const std::uint8_t classBit = blended ? kNodeHasBlendedParts : kNodeHasSolidParts;
  for (std::size_t j = 0; j < m.Nodes.size(); ++j) {
    const ModelNode& node = m.Nodes[j];
    if (!(node.PartClassBits & classBit)) continue;
    if (part.Body && BrokenOff(car, static_cast<int>(j))) continue;
    D3DMATRIX toClip;
    Matrix4Multiply(clip, toClip, NodeToCar(node, part));
    SetTransposed(25, toClip);
    for (int i = node.FirstPart; i < node.FirstPart + node.PartCount && i < static_cast<int>(m.Parts.size()); ++i) {
      const ModelMeshPart& p = m.Parts[static_cast<std::size_t>(i)];
      if (p.MaterialIndex < 0 || p.MaterialIndex >= static_cast<int>(m.Materials.size())) continue;
      const ModelMaterial& mat = m.Materials[static_cast<std::size_t>(p.MaterialIndex)];
      // A node can hold both kinds of part, so each material is checked again; every part is thus
      // drawn in just one of the two passes.
      if (IsSolidBlendClass(mat.MatClass[2]) == blended) continue;
      if (blended) {
        const float t = std::clamp(mat.Transparency, 0.0f, 1.0f);
        // Transparency 0 gives black and 1 gives white, which leaves the cleared texture
        // unchanged. At 0.25, 0.75 * 255 is cut to 191, so the grey is 64 in each channel.
        const std::uint32_t g = 255u - static_cast<std::uint32_t>((1.0f - t) * 255.0f);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | g * 0x010101u);
      }
      DrawMeshPart(m, p);
    }
  }
}

// A level vertex for the quad of the car viewer's ground.
LevelVertex GroundVertex(float x, float y, float z) {
  LevelVertex v;
  v.X = x;
  v.Y = y;
  v.Z = z;
  v.Colour = v.Colour2 = 0xFFFFFFFFu;
  return v;
}

// Writes the kept triangles of one level cell into the dynamic index buffer
// and draws them; false when the frame's index budget ran out.
bool DrawGroundCell(const LevelCell& cell, const CarRecord& car, const Matrix3& light, const LightBox& box) {
  const ScenarioRecord& level = Scenario;
  // A cell with nothing to draw returns true, because false would end the caller's walk over the
  // remaining cells.
  if (cell.GeometrySlot >= kGeometrySlotCount) return true;
  const GeometrySlot& slot = level.Slots[cell.GeometrySlot];
  if (!slot.Buffer || slot.Vertices.empty()) return true;
  DynamicCursor& cursor = GraphicsDevice.DynamicIndexCursor;
  if (!LockDynamicIndices()) return false;
  auto* out = static_cast<std::uint16_t*>(cursor.WritePtr);
  // Read after the lock, when the cursor describes the range just opened; it bounds what this cell
  // may write.
  const int room = kDynamicIndexCapacity - cursor.StartOffset;
  int written = 0;
  bool full = false;
  // 64 bits keep the end of the range from overflowing.
  const std::int64_t first = cell.FirstTriangle, last = first + cell.TriangleCount;
  for (std::int64_t t = first; t < last; ++t) {
    // Stops at the first triangle whose third index would lie beyond the level's index list.
    if (t < 0 || static_cast<std::uint64_t>(t) * 3 + 2 >= level.Indices.size()) break;
    const std::uint16_t* idx = level.Indices.data() + t * 3;
    Triple l[3];
    bool usable = true;
    for (int k = 0; k < 3 && usable; ++k) {
      if (idx[k] >= slot.Vertices.size()) {
        usable = false;
        break;
      }
      const LevelVertex& v = slot.Vertices[idx[k]];
      // Taken relative to the car before turning, so the result can be compared directly with the
      // box, which has the same origin.
      l[k] = light.TransposeTimes(Triple(v.X, v.Y, v.Z) - car.Position);
    }
    if (!usable) continue;
    // Faces the light: its winding in the light plane (x across, y up, depth away from the sun).
    const float winding = (l[1].x - l[0].x) * (l[2].y - l[0].y) - (l[1].y - l[0].y) * (l[2].x - l[0].x);
    // Keeps triangles that are clockwise in the light plane: (0,0), (0,1), (1,0) gives -1 and
    // stays. Edge-on triangles give 0 and are dropped, as are NaN results.
    if (!(winding < 0.0f)) continue;
    // Dropped only when all three corners lie on the sun's side of the car position; a triangle
    // that straddles it can still catch the shadow.
    if (l[0].z <= 0.0f && l[1].z <= 0.0f && l[2].z <= 0.0f) continue;
    if (l[0].z > kGroundDepth && l[1].z > kGroundDepth && l[2].z > kGroundDepth) continue;
    const float minX = std::fmin(l[0].x, std::fmin(l[1].x, l[2].x)), maxX = std::fmax(l[0].x, std::fmax(l[1].x, l[2].x));
    const float minY = std::fmin(l[0].y, std::fmin(l[1].y, l[2].y)), maxY = std::fmax(l[0].y, std::fmax(l[1].y, l[2].y));
    // Compares bounding rectangles in the light plane, so a triangle may pass without touching the
    // silhouette; that costs only drawing time.
    if (maxX < box.Min[0] || minX > box.Max[0] || maxY < box.Min[1] || minY > box.Max[1]) continue;
    // Triangles written so far are still drawn below; only the return value reports that the room
    // ran out.
    if (written + 3 > room) {
      full = true;
      break;
    }
    std::memcpy(out + written, idx, 3 * sizeof(std::uint16_t));
    written += 3;
  }
  // Records how much of the buffer this batch used; the budget test in DrawCarProjectedShadow adds
  // it to StartOffset.
  cursor.Count = written;
  GraphicsDevice.DynamicIndices->Unlock();
  if (written > 0) {
    IDirect3DDevice9* dev = Dev();
    dev->SetStreamSource(0, slot.Buffer, 0, sizeof(LevelVertex));
    dev->SetIndices(GraphicsDevice.DynamicIndices);
    // The level's indices count from the start of the slot's vertex buffer, so the base vertex is
    // 0 and the whole slot is given as the vertex range.
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(slot.Vertices.size()),
                              static_cast<UINT>(cursor.StartOffset), static_cast<UINT>(written / 3));
    GraphicsDevice.TriangleCounter += static_cast<std::uint32_t>(written / 3);
    CarShadowTriangleCount += written / 3;
  }
  return !full;
}

bool LevelLoaded() {
  const LevelGrid& g = Scenario.Grid;
  // Also guarantees that any row and column clamped to the grid address an existing cell. The
  // product is formed in size_t to avoid int overflow.
  return g.Width > 0 && g.Height > 0 && g.Cells.size() >= static_cast<std::size_t>(g.Width) * g.Height &&
         !Scenario.Indices.empty();
}

}  // namespace

bool CarCastsProjectedShadow(const CarRecord& car, int index, const Camera& camera) {
  if (camera.Mirror || Overcast || RaceFlags.TestCentre) return false;
  // A camera not bound to a car falls back to the global camera car.
  const int cameraCar = camera.CarIndex >= 0 ? camera.CarIndex : CameraCarIndex;
  // Split screen with more than two cars overrides the setting: only the camera's own car casts.
  // Otherwise 0 or less means none, 1 the camera's car only, and higher values every car in range.
  if (RaceSetup.SplitScreen && CarCount > 2) {
    if (index != cameraCar) return false;
  } else if (ConfigSettings.CarShadow3D <= 0) {
    return false;
  } else if (ConfigSettings.CarShadow3D == 1 && index != cameraCar) {
    return false;
  }
  if (!ReplayMode && (car.Position - camera.Position).LengthSquared() > kProjectedShadowRange * kProjectedShadowRange)
    return false;
  return true;
}

void DrawCarShadows() {
  CarShadowTriangleCount = 0;
  if (!Dev() || !CurrentCamera) return;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    if (!car.Active || car.Visible < 0) continue;
    DrawCarContactShadow(car, 1.0f);
    // The shade weakens only the projected shadow: at 1 the strength is 0 and nothing is drawn,
    // while the contact patch stays at full strength.
    if (CarCastsProjectedShadow(car, i, *CurrentCamera)) DrawCarProjectedShadow(car, 1.0f - car.Shade);
  }
  CarShadowTriangleMax = std::max(CarShadowTriangleMax, CarShadowTriangleCount);
}

void DrawCarContactShadow(CarRecord& car, float strength) {
  IDirect3DDevice9* dev = Dev();
  const MoxModel* body = ModelAt(car.CarModel);
  if (!dev || !(strength > 0.0f) || (car.Status & 15u) == 0 || !body || !CurrentCamera) return;
  // The points are ordered front left, front right, rear left, rear right, as the two differences
  // below require.
  const Triple* p = car.Drive.ContactPoint;
  const Triple across = (p[1] + p[3]) * 0.5f - (p[0] + p[2]) * 0.5f;
  const Triple along = (p[0] + p[1]) * 0.5f - (p[2] + p[3]) * 0.5f;
  Triple n = across.Cross(along);
  // Contact points that coincide or lie on one line span no plane, so the car's own up axis stands
  // in.
  if (!(n.Length() > 1e-6f)) n = car.Matrix.Up();
  n.Normalize();
  // The normal must point to the car's upper side, since the patch is lifted along it.
  if (n.Dot(car.Matrix.Up()) < 0.0f) n = -n;
  // The along axis a points forward, the across axis b to the right; both lie in the ground plane.
  Triple a = along - n * along.Dot(n);
  if (!(a.Length() > 1e-6f)) a = car.Matrix.Forward();
  a.Normalize();
  Triple b = a.Cross(n).Normalized();
  if (b.Dot(across) < 0.0f) b = -b;
  // The lift of 0.1 keeps the patch from fighting with the ground in the depth buffer. The shift
  // along a centres the body's length on the contact points: with box z from -2 to 3 it is -0.5,
  // so the ends lie at -2.5 and 2.5.
  const Triple c = (p[0] + p[1] + p[2] + p[3]) * 0.25f + n * 0.1f - a * ((body->BoxMin[2] + body->BoxMax[2]) * 0.5f);
  const float xs[4] = {body->BoxMin[0], body->BoxMax[0], body->BoxMin[0], body->BoxMax[0]};
  const float zs[4] = {body->BoxMax[2], body->BoxMax[2], body->BoxMin[2], body->BoxMin[2]};
  const float uv[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}};
  BlobVertex v[5];
  Triple mean(0, 0, 0);
  for (int k = 0; k < 4; ++k) {
    const Triple q = c + a * zs[k] + b * xs[k];
    mean = mean + q * 0.25f;
    v[k] = {q.x, q.y, q.z, n.x, n.y, n.z, uv[k][0], uv[k][1], 0, 0};
  }
  v[4] = {mean.x, mean.y, mean.z, n.x, n.y, n.z, uv[4][0], uv[4][1], 0, 0};
  // Four triangles share the centre vertex, one for each edge of the patch.
  const std::uint16_t tris[12] = {0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4};

  D3DMATRIX world, relative, wvp;
  MakeIdentityMatrix(world);
  SetTransposed(0, world);
  SetTransposed(3, world);
  relative = world;
  // Supplies the camera translation separately, ahead of the combined rotation, view and
  // projection matrix.
  relative._41 = -CurrentCamera->Position.x;
  relative._42 = -CurrentCamera->Position.y;
  relative._43 = -CurrentCamera->Position.z;
  Matrix4Multiply(SceneCamera.RotationViewProjection, wvp, relative);
  SetTransposed(20, wvp);
  SetVS(30, 0, 0, 0, 0);
  dev->SetVertexShader(ModelVertexShader);
  dev->SetVertexDeclaration(VertexDeclarations[2]);
  dev->SetPixelShader(nullptr);
  dev->SetTexture(0, GraphicsDevice.CarShadow);
  // Full strength gives 216 of 255, about 85 percent, so the patch never becomes fully opaque. The
  // shift leaves the colour bits at zero, which makes it black.
  const std::uint32_t alpha = static_cast<std::uint32_t>(std::clamp(strength, 0.0f, 1.0f) * 216.75f);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 2);  // the model program's uv set
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The patch is tested against depth but must not write it, or it could hide later layers on the
  // same ground.
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, 2);
  dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 5, 4, tris, D3DFMT_INDEX16, v, sizeof(BlobVertex));
  // From here the states go back to fixed values, with texture times diffuse on stage 0, rather
  // than to values read beforehand.
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, 0);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

void DrawCarProjectedShadow(CarRecord& car, float strength) {
  IDirect3DDevice9* dev = Dev();
  GraphicsDeviceRecord& g = GraphicsDevice;
  MoxModel* body = ModelAt(car.CarModel);
  const DynamicCursor& cursor = g.DynamicIndexCursor;
  if (!dev || !(strength > 0.0f) || !g.OffscreenTarget || !g.OffscreenSurface || !body || !CurrentCamera ||
      !ShadowDepthVertexShader || !ShadowProjectionVertexShader || !ShadowProjectionPixelShader)
    return;
  // Gives up once half the index buffer is used, 6144 indices or 2048 triangles, so that shadows
  // do not start with little room left.
  if (2 * (cursor.StartOffset + cursor.Count) >= kDynamicIndexCapacity) return;

  const Matrix3 identity = Matrix3::Identity();
  const NodeState* states = car.DamageParts.PartCount > 0 ? car.DamageParts.NodeStates : nullptr;
  // NodeToCar adds the car's placement itself, so the nodes are put at the origin. They stay there
  // afterwards, and code that reads these node matrices later must place them again.
  UpdatePlacedModelNodes(car.CarModel, 0, 0, 0, 1.0f, identity, states);
  for (int k = 0; k < 4; ++k) UpdatePlacedModelNodes(car.RimModels[k], 0, 0, 0, 1.0f, identity, nullptr);
  const Matrix3 light = LightFrame(Scenario.SunDirection);

  ShadowPart parts[5];
  int partCount = 0;
  parts[partCount].Model = body;
  parts[partCount].Body = true;
  parts[partCount].Orientation = car.Matrix;
  parts[partCount++].Offset = Triple(0, 0, 0);
  for (int k = 0; k < 4; ++k) {
    MoxModel* rim = ModelAt(car.RimModels[k]);
    if (!rim) continue;
    Triple pos;
    // Writes the orientation into the next free slot, which counts as used only after the
    // increment below; a missing rim therefore leaves no gap.
    RimPlacementFromMounts(car, k, parts[partCount].Orientation, pos);
    parts[partCount].Model = rim;
    parts[partCount++].Offset = pos - car.Position;
  }
  LightBox box;
  for (int i = 0; i < partCount; ++i) GrowBox(box, parts[i], car, light);
  if (!(box.Max[0] >= box.Min[0])) return;  // no node: nothing casts
  for (int k = 0; k < 2; ++k) {
    // One percent on each side, 0.04 for a width of 4, keeps the silhouette off the edge of the
    // texture. Depth is left as it is.
    const float widen = (box.Max[k] - box.Min[k]) * 0.01f;
    box.Min[k] -= widen;
    box.Max[k] += widen;
  }

  // Shadow texture pass: the silhouette into the off-screen target, darkest wins.
  IDirect3DSurface9* oldTarget = nullptr;
  IDirect3DSurface9* oldDepth = nullptr;
  D3DVIEWPORT9 oldViewport{};
  D3DMATRIX oldProjection, identity4;
  // These two getters add a reference to the surface they return, hence the releases after the old
  // surfaces are set again.
  dev->GetRenderTarget(0, &oldTarget);
  dev->GetDepthStencilSurface(&oldDepth);
  dev->GetViewport(&oldViewport);
  dev->GetTransform(D3DTS_PROJECTION, &oldProjection);
  MakeIdentityMatrix(identity4);
  dev->SetRenderTarget(0, g.OffscreenSurface);
  dev->SetDepthStencilSurface(nullptr);
  D3DVIEWPORT9 full{0, 0, 256, 256, 0.0f, 1.0f};
  dev->SetViewport(&full);
  // Clear reaches only as far as the viewport, so it runs with the full one. Drawing then uses the
  // inner one, leaving a white border of one texel that the clamped lookup repeats outside the box
  // as no shadow.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  D3DVIEWPORT9 inner{1, 1, 254, 254, 0.0f, 1.0f};
  dev->SetViewport(&inner);
  dev->SetTransform(D3DTS_PROJECTION, &identity4);
  dev->SetVertexShader(ShadowDepthVertexShader);
  dev->SetVertexDeclaration(VertexDeclarations[2]);
  dev->SetPixelShader(nullptr);
  dev->SetTexture(0, nullptr);
  // Colour: the grey of the texture factor; alpha: the depth from the program.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  // The negative up scale in LightClip mirrors the picture and reverses the winding, so the cull
  // mode is the opposite of the usual one restored below.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // MIN ignores the blend factors and keeps the smaller value of each channel, so parts need no
  // sorting with depth testing off.
  dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MIN);
  const D3DMATRIX clip = LightClip(light, box);
  for (int i = 0; i < partCount; ++i) DrawSilhouette(parts[i], car, clip, true);
  // The blended pass leaves its last grey in the texture factor, so black must be set before the
  // solid parts.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u);
  for (int i = 0; i < partCount; ++i) DrawSilhouette(parts[i], car, clip, false);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  // Setting a render target resets the viewport, so the old viewport has to be restored after it.
  dev->SetRenderTarget(0, oldTarget);
  dev->SetDepthStencilSurface(oldDepth);
  if (oldTarget) oldTarget->Release();
  if (oldDepth) oldDepth->Release();
  dev->SetViewport(&oldViewport);
  dev->SetTransform(D3DTS_PROJECTION, &oldProjection);
  dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);

  // Ground pass: the texture projected onto the level around the car.
  SetTransposed(20, SceneCamera.ViewProjection);
  SetVS(37, car.Position.x, car.Position.y, car.Position.z, 0.0f);
  const float ex = box.Extent(0), ey = box.Extent(1), ez = box.Extent(2);
  const Triple r = light.Column(0), u = light.Column(1), f = light.Column(2);
  // Turns a car-relative point into 0..1 across the box. With Min -1 and Max 3, the point at 3
  // gives 0.75 + 0.5 - 0.25 = 1 and the one at -1 gives 0. The next register does the same for v,
  // and the one after it runs depth from 0 at the box's sunward side to 1 at its far side.
  SetVS(38, r.x / ex, r.y / ex, r.z / ex, 0.5f - box.Centre(0) / ex);
  SetVS(39, u.x / ey, u.y / ey, u.z / ey, 0.5f - box.Centre(1) / ey);
  SetVS(40, f.x / ez, f.y / ez, f.z / ez, -box.Min[2] / ez);
  SetVS(41, 0, 0, 0, 1);
  const std::uint32_t shade = Scenario.CarShd;
  // The top byte of the shade colour is its opacity: 128 at full strength gives a weight of about
  // 0.5.
  const float weight = std::clamp(strength, 0.0f, 1.0f) * static_cast<float>(shade >> 24) / 255.0f;
  const float c1[4] = {weight, 0.0f, 0.0f, weight};
  const float c3[4] = {static_cast<float>((shade >> 16) & 255) / 255.0f, static_cast<float>((shade >> 8) & 255) / 255.0f,
                       static_cast<float>(shade & 255) / 255.0f, 1.0f};
  dev->SetPixelShaderConstantF(1, c1, 1);
  dev->SetPixelShaderConstantF(3, c3, 1);
  dev->SetVertexShader(ShadowProjectionVertexShader);
  dev->SetPixelShader(ShadowProjectionPixelShader);
  dev->SetVertexDeclaration(VertexDeclarations[0]);
  dev->SetTexture(0, g.OffscreenTarget);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // Filtered alike whatever the last drawer (or a device reset) left on the sampler.
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Pixels with zero alpha are rejected before the stencil step, so unshadowed ground does not get
  // marked.
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  dev->SetRenderState(D3DRS_ALPHAREF, 0);
  // A pixel is drawn only if its stencil value is not yet 1, and is then set to 1. Overlapping
  // triangles, or the shadows of several cars, thus darken it once, as the stencil is not cleared
  // between cars here.
  if (g.HasStencil) {
    dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    dev->SetRenderState(D3DRS_STENCILREF, 1);
    dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
  }
  if (LevelLoaded()) {
    const LevelGrid& grid = Scenario.Grid;
    const auto column = [&](float x) {
      // World zero lies at the middle of the grid: with a width of 10, an x just below 0 falls in
      // column 4. Positions outside are clamped to the border cells.
      return std::clamp(static_cast<int>(std::floor(x / kLevelCellSize)) + grid.Width / 2, 0, grid.Width - 1);
    };
    const auto row = [&](float z) {
      return std::clamp(static_cast<int>(std::floor(z / kLevelCellSize)) + grid.Height / 2, 0, grid.Height - 1);
    };
    const Triple& p = car.Position;
    // Converting NaN or a huge float to int is undefined, so such positions draw no ground at all.
    if (std::isfinite(p.x) && std::isfinite(p.z) && std::fabs(p.x) < 1e7f && std::fabs(p.z) < 1e7f) {
      bool more = true;
      for (int rz = row(p.z - kGroundReach); rz <= row(p.z + kGroundReach) && more; ++rz)
        for (int cx = column(p.x - kGroundReach); cx <= column(p.x + kGroundReach) && more; ++cx)
          more = DrawGroundCell(grid.Cells[static_cast<std::size_t>(rz) * grid.Width + cx], car, light, box);
    }
  } else {
    // Without a level the shadow falls on a level square of 400 units at the height of the lowest
    // contact point.
    float y = car.Drive.ContactPoint[0].y;
    for (int k = 1; k < 4; ++k) y = std::fmin(y, car.Drive.ContactPoint[k].y);
    const Triple& p = car.Position;
    // The corners run clockwise seen from above, which the restored cull mode needs to keep the
    // square visible.
    const LevelVertex quad[4] = {GroundVertex(p.x - 200, y, p.z - 200), GroundVertex(p.x - 200, y, p.z + 200),
                                 GroundVertex(p.x + 200, y, p.z + 200), GroundVertex(p.x + 200, y, p.z - 200)};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LevelVertex));
    CarShadowTriangleCount += 2;
  }
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  dev->SetTexture(0, nullptr);
  // Wrapping is set again because the clamping needed by the shadow texture would stretch the
  // edges of tiled textures.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  dev->SetPixelShader(nullptr);
  dev->SetVertexShader(nullptr);
}
