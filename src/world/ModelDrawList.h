// The per-frame list of model instances that the scenario drawing merges
// with the level's own objects, and the scene camera that loads a camera's
// transforms and shader constants before any world drawing.
#pragma once
#include "platform/D3D9Types.h"
#include "system/Camera.h"
#include "system/Math3D.h"

#include <cstdint>

struct NodeState;

struct ModelInstance {
  float X = 0, Y = 0, Z = 0;
  float Scale = 1.0f;
  float PoseWeight = 0;        // signed blend toward the second or third pose
  std::int32_t ModelIndex = -1;
  std::int32_t PieceIndex = 0; // node drawn from; 0 the whole model
  float Shade = 0;             // darkening
  Matrix3 Orientation;
  std::int32_t CameraDistance = 0;  // units, truncated: the sort key
  float Light[3] = {0, 0, 0};       // a nearby point light, or zeros
  const NodeState* PartData = nullptr;  // node angles of the vehicle's damage parts
  std::int16_t DrawKind = 0;   // 3 and above: light flares in the first viewport
  std::uint8_t Option = 0;     // non-zero: glass mode
};

constexpr int kModelDrawListCapacity = 512;

struct ModelDrawListRecord {
  ModelInstance Entries[kModelDrawListCapacity];
  std::int32_t Count = 0;
};
extern ModelDrawListRecord ModelDrawList;

// Appends one entry; -1 (nothing appended) when the list is full or no model
// is loaded at the index. A null light stores zeros; the camera distance is
// taken from the current camera now.
int QueueModelInstance(const float* light, int modelIndex, float x, float y, float z, float scale,
                       const Matrix3& orientation, float shade, float poseWeight, const NodeState* partData,
                       int pieceIndex, int drawKind, std::uint8_t option);
int QueueModelInstanceSimple(int drawKind, float x, float y, float z, float scale, const Matrix3& orientation,
                             int modelIndex, float shade, float poseWeight, const float* light,
                             std::uint8_t option);

// A moving object of the scenario as the draw list takes it.
struct MovingObjectPose {
  std::int32_t ModelIndex = -1;
  Triple Position;
  Matrix3 Orientation;
  float Shade = 0;
  float PoseWeight = 0;
};
// The scenario's moving objects: filled in by the scenario's ambient code
// (count 0 while it has none).
extern const MovingObjectPose* SceneMovingObjects;
extern std::int32_t SceneMovingObjectCount;
// Queues every moving object (scale 1, piece 0, no light, draw kind 3).
void QueueMovingObjects();

// Scene camera state, set by SetSceneCamera.
struct SceneCameraRecord {
  D3DMATRIX View{};
  D3DMATRIX ViewProjection{};
  D3DMATRIX ViewProjectionTransposed{};
  D3DMATRIX RotationViewProjection{};  // the view without its translation, times the projection
  D3DMATRIX World{};
};
extern SceneCameraRecord SceneCamera;

// Loads the camera's view, its projection (camera.Projection) and the scene
// world transform into the device and the shader constants c20-c23, c24 and
// the pixel constant c16 (the sun direction, SceneLightDirection).
void SetSceneCamera(const Camera& camera);
