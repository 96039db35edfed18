// The car-reflection cube map: the scenery around the viewed car rendered
// into the device's environment cube, all six faces at once or spread over
// two or three frames as EnvMode says.
#include "race/effects/EffectsInternal.h"
#include "race/state/RaceState.h"

#include "graphics/GraphicsDevice.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/D3DMatrix.h"

namespace {

constexpr int kFaceCount = 6;

// Rows of each face's orientation, in render order.
constexpr float kFaceRows[kFaceCount][3][3] = {
    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},   // positive X
    {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},   // negative X
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // negative Y
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    // positive Z
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  // negative Z
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // positive Y
};
// Must keep the order of kFaceRows. It is not Direct3D's own numbering: order 2 is negative Y
// here, while face 2 there is positive Y.
constexpr int kCubeFaces[kFaceCount] = {D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_X,
                                        D3DCUBEMAP_FACE_NEGATIVE_Y, D3DCUBEMAP_FACE_POSITIVE_Z,
                                        D3DCUBEMAP_FACE_NEGATIVE_Z, D3DCUBEMAP_FACE_POSITIVE_Y};

// Colour write bits of the render state.
constexpr DWORD kWriteRed = 1, kWriteGreen = 2, kWriteBlue = 4;

Camera gFaceCamera;

template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// Mode 1 draws two faces a frame: cursor 0 gives faces 0-1, then 2-3, then 4-5 and back to 0. Mode
// 2 draws three, so two frames complete the cube. A negative cursor, or mode 3 and up, draws all
// six and sets the next cursor to 0.
int EnvironmentFaceSchedule(std::int32_t cursor, int envMode, int* firstFace, std::int32_t* nextFace) {
  *firstFace = 0;
  *nextFace = cursor;
  if (envMode <= 0) return 0;
  int first = 0, count = kFaceCount;
  if (cursor >= 0 && envMode < 3) {
    first = cursor < kFaceCount ? cursor : 0;
    const int per = envMode == 1 ? 2 : 3;
    // The run stops at the last face instead of wrapping: cursor 5 in mode 1 draws one face, then
    // restarts at 0.
    count = first + per <= kFaceCount ? per : kFaceCount - first;
  }
  const int end = first + count;
  *firstFace = first;
  *nextFace = end >= kFaceCount ? 0 : end;
  return count;
}

Matrix3 EnvironmentFaceOrientation(int order) {
  Matrix3 m;
  if (order < 0 || order >= kFaceCount) return m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = kFaceRows[order][r][c];
  return m;
}

int EnvironmentCubeFace(int order) { return order >= 0 && order < kFaceCount ? kCubeFaces[order] : -1; }

void EnvironmentMap() {
  auto& g = GraphicsDevice;
  EnvironmentMapState& env = EnvironmentMapInfo;
  // Stored before the early returns, so the state holds the device's current surfaces even when
  // nothing is rendered.
  env.Cube = g.EnvironmentCube;
  env.Depth = g.EnvironmentDepth;
  env.RenderedThisFrame = 0;
  IDirect3DDevice9* dev = g.Device;
  if (ConfigSettings.EnvMode <= 0 || !env.Cube || !env.Depth || !dev) return;

  int first = 0;
  std::int32_t next = env.NextFace;
  const int count = EnvironmentFaceSchedule(env.NextFace, ConfigSettings.EnvMode, &first, &next);
  D3DSURFACE_DESC desc{};
  if (count <= 0 || FAILED(env.Cube->GetLevelDesc(0, &desc))) return;

  IDirect3DSurface9* oldTarget = nullptr;
  IDirect3DSurface9* oldDepth = nullptr;
  D3DVIEWPORT9 oldViewport{};
  D3DMATRIX oldView, oldProj;
  // The Get calls add a reference to each surface; the releases at the end give them back.
  dev->GetRenderTarget(0, &oldTarget);
  dev->GetDepthStencilSurface(&oldDepth);
  dev->GetViewport(&oldViewport);
  dev->GetTransform(D3DTS_VIEW, &oldView);
  dev->GetTransform(D3DTS_PROJECTION, &oldProj);
  Camera* oldCamera = CurrentCamera;

  // The cube may still be bound as a texture, and Direct3D 9 does not allow sampling from a
  // surface that is being rendered to.
  for (DWORD s = 0; s < 16; ++s) dev->SetTexture(s, nullptr);
  Camera& cam = gFaceCamera;
  cam = Camera{};
  cam.Position = oldCamera ? oldCamera->Position : Triple();
  if (RaceEffectSources.ViewedCarPosition) {
    Triple p;
    if (RaceEffectSources.ViewedCarPosition(p)) cam.Position = p;
  }
  // A square 90-degree view: width 1 at the near distance 0.5.
  cam.NearDistance = 0.5f;
  // Half the width over the near distance is 0.5 / 0.5 = 1, the tangent of 45 degrees, so
  // neighbouring faces meet at their edges.
  cam.BaseViewWidth = 1.0f;
  cam.Viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
  cam.ViewportWidth = cam.ScreenWidth = static_cast<float>(desc.Width);
  cam.ViewportHeight = cam.ScreenHeight = static_cast<float>(desc.Height);
  D3DMATRIX view, proj;
  // One projection serves all faces, as only the orientation changes between them.
  BuildProjectionMatrix(proj, cam, true);
  CurrentCamera = &cam;

  dev->SetRenderState(D3DRS_COLORWRITEENABLE, kWriteRed | kWriteGreen | kWriteBlue);
  for (int order = first; order < first + count; ++order) {
    IDirect3DSurface9* face = nullptr;
    // A face that cannot be fetched keeps its old picture until its next turn, as the cursor moves
    // on regardless.
    if (FAILED(env.Cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(kCubeFaces[order]), 0, &face)) || !face)
      continue;
    cam.Orientation = EnvironmentFaceOrientation(order);
    // Frustum and view matrix come from the camera, so both follow the new orientation.
    UpdateCameraFrustum(cam);
    MakeViewMatrix(view, cam);
    dev->SetRenderTarget(0, face);
    dev->SetDepthStencilSurface(env.Depth);
    // Set after the target, because SetRenderTarget resets the viewport to the whole surface.
    dev->SetViewport(&cam.Viewport);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    // The depth surface is shared by the six faces.
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (RaceEffectSources.DrawScenario) RaceEffectSources.DrawScenario(0);
    face->Release();
  }
  // All four channels are switched back on as a fixed value; the earlier mask is not saved.
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  dev->SetRenderTarget(0, oldTarget);
  dev->SetDepthStencilSurface(oldDepth);
  dev->SetViewport(&oldViewport);
  dev->SetTransform(D3DTS_VIEW, &oldView);
  dev->SetTransform(D3DTS_PROJECTION, &oldProj);
  CurrentCamera = oldCamera;
  Release(oldTarget);
  Release(oldDepth);
  // Advanced only after a pass, so a frame that returned early leaves the same faces due.
  env.NextFace = next;
  env.RenderedThisFrame = 1;
}
