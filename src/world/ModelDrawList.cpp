/*
 * Gathers the model instances to be drawn into one fixed array and prepares the camera transforms
 * for the scene. Both other queue functions go through QueueModelInstance, which checks the limits
 * and fills the next free entry. It measures distance from CurrentCamera, while SetSceneCamera
 * works from the camera passed to it, so CurrentCamera must be set before anything is queued.
 */
#include "world/ModelDrawList.h"

#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "models/MoxModel.h"
#include "system/D3DMatrix.h"

#include <cmath>

ModelDrawListRecord ModelDrawList;
SceneCameraRecord SceneCamera;
const MovingObjectPose* SceneMovingObjects = nullptr;
std::int32_t SceneMovingObjectCount = 0;

int QueueModelInstance(const float* light, int modelIndex, float x, float y, float z, float scale,
                       const Matrix3& orientation, float shade, float poseWeight, const NodeState* partData,
                       int pieceIndex, int drawKind, std::uint8_t option) {
  ModelDrawListRecord& list = ModelDrawList;
  // Both checks come before any write, so a refused instance leaves the list as it was.
  if (list.Count >= kModelDrawListCapacity || list.Count < 0) return -1;
  if (modelIndex < 0 || modelIndex >= kMaxModels || !Models[modelIndex]) return -1;
  const int index = list.Count;
  ModelInstance& e = list.Entries[index];
  e.X = x;
  e.Y = y;
  e.Z = z;
  e.Scale = scale;
  e.PoseWeight = poseWeight;
  e.ModelIndex = modelIndex;
  e.PieceIndex = pieceIndex;
  e.Shade = shade;
  e.Orientation = orientation;
  const Triple& c = CurrentCamera->Position;
  const float dx = x - c.x, dy = y - c.y, dz = z - c.z;
  // The cast drops the fraction: an offset of (3, 4, 12) gives 13, and a distance of 13.9 is also
  // stored as 13.
  e.CameraDistance = static_cast<std::int32_t>(std::sqrt(dx * dx + dy * dy + dz * dz));
  for (int i = 0; i < 3; ++i) e.Light[i] = light ? light[i] : 0.0f;
  // Only the pointer is kept, so the node data must outlive the entry.
  e.PartData = partData;
  e.DrawKind = static_cast<std::int16_t>(drawKind);
  e.Option = option;
  list.Count = index + 1;
  return index;
}

int QueueModelInstanceSimple(int drawKind, float x, float y, float z, float scale, const Matrix3& orientation,
                             int modelIndex, float shade, float poseWeight, const float* light,
                             std::uint8_t option) {
  return QueueModelInstance(light, modelIndex, x, y, z, scale, orientation, shade, poseWeight, nullptr, 0,
                            drawKind, option);
}

void QueueMovingObjects() {
  if (!SceneMovingObjects) return;
  for (int i = 0; i < SceneMovingObjectCount; ++i) {
    const MovingObjectPose& m = SceneMovingObjects[i];
    // The result is ignored: an object whose model is not loaded is skipped and the loop goes on.
    QueueModelInstance(nullptr, m.ModelIndex, m.Position.x, m.Position.y, m.Position.z, 1.0f, m.Orientation,
                       m.Shade, m.PoseWeight, nullptr, 0, 3, 0);
  }
}

void SetSceneCamera(const Camera& camera) {
  SceneCameraRecord& s = SceneCamera;
  const D3DMATRIX& projection = camera.Projection;
  MakeViewMatrix(s.View, camera);
  // Row vectors: the view applies first, then the projection.
  Matrix4Multiply(projection, s.ViewProjection, s.View);
  Matrix4Transpose(s.ViewProjection, s.ViewProjectionTransposed);
  // With row vectors the translation sits in the fourth row; clearing it in a copy leaves s.View
  // whole for the device.
  D3DMATRIX rotationView = s.View;
  rotationView._41 = rotationView._42 = rotationView._43 = 0.0f;
  Matrix4Multiply(projection, s.RotationViewProjection, rotationView);
  MakeWorldMatrix(s.World, SceneWorldRotation, SceneWorldTranslation.x, SceneWorldTranslation.y,
                  SceneWorldTranslation.z, 1.0f);
  // The SceneCamera matrices above are complete even without a device; only the uploads below are
  // skipped.
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return;
  D3DMATRIX worldViewProjection, constants;
  Matrix4Multiply(s.ViewProjection, worldViewProjection, s.World);
  // Transposed so that each of the four registers holds one column of the matrix, while
  // SetTransform below takes the matrices untransposed.
  Matrix4Transpose(worldViewProjection, constants);
  dev->SetVertexShaderConstantF(20, &constants._11, 4);
  dev->SetTransform(D3DTS_PROJECTION, &projection);
  dev->SetTransform(D3DTS_VIEW, &s.View);
  dev->SetTransform(D3DTS_WORLD, &s.World);
  const float cameraPos[4] = {camera.Position.x, camera.Position.y, camera.Position.z, 0.0f};
  dev->SetVertexShaderConstantF(24, cameraPos, 1);
  const float sun[4] = {SceneLightDirection.x, SceneLightDirection.y, SceneLightDirection.z, 0.0f};
  dev->SetPixelShaderConstantF(16, sun, 1);
}
