// The camera and viewport record: one main camera and one per split-screen
// view; the 2D drawing follows CurrentCamera.
#pragma once

#include "platform/D3D9Types.h"
#include "platform/Win32Types.h"
#include "system/Math3D.h"

#include <cstdint>

struct Camera {
  Triple Position;
  Matrix3 Orientation;             // columns: right, up, view axis
  float NearDistance = 1.0f;
  float ViewWidth = 2.0f;          // at the near plane, after aspect correction
  float BaseViewWidth = 2.0f;      // a 90 degree horizontal field before correction
  float ViewHeight = 1.5f;
  float PixelsPerUnitX = 400.0f;   // viewport width / view width
  float PixelsPerUnitY = 400.0f;   // viewport height / view height
  float ViewportX = 0.0f, ViewportY = 0.0f, ViewportWidth = 800.0f, ViewportHeight = 600.0f;
  float ScreenWidth = 800.0f, ScreenHeight = 600.0f;  // back buffer
  Triple ViewAxis{0.0f, 0.0f, 1.0f};  // set by UpdateCameraFrustum
  Triple SidePlaneNormals[4];      // left, right, top, bottom; through Position
  D3DVIEWPORT9 Viewport{0, 0, 800, 600, 0.0f, 1.0f};
  std::int32_t RaceCameraValue = 0;
  std::uint8_t Mirror = 0;         // mirrored horizontally
  RECT ScreenRect{4, 4, 796, 596}; // the viewport inset by 4 pixels (SetCameraScreenRect)
  std::uint32_t RaceCameraData[32] = {};  // owned by the race cameras
  // The camera's projection as BuildProjectionMatrix made it (the scene
  // camera loads it into the device).
  D3DMATRIX Projection{};
  std::int32_t CarIndex = -1;      // the car it follows, -1 none
  std::uint8_t Reflection = 0;     // renders the car-reflection cube
  // Trees: trunks up to the fade start, nothing beyond the fade end (set by
  // the scenario drawing each frame).
  float TreeFadeStart = 6000.0f;
  float TreeFadeEnd = 10000.0f;
};

// The main camera (set up with the graphics device) and the one the drawing uses now.
extern Camera MainCamera;
extern Camera* CurrentCamera;

// Projection for the camera's viewport; reads ConfigSettings.SquarePixels and
// .Wide unless keepAspect is set. Far plane at 32768, left-handed.
D3DMATRIX& BuildProjectionMatrix(D3DMATRIX& out, Camera& camera, bool keepAspect);
// The same with the two settings given.
D3DMATRIX& BuildProjectionMatrix(D3DMATRIX& out, Camera& camera, bool keepAspect, bool squarePixels, bool wide);
// World to camera: upper 3x3 = the orientation, row 3 = -position along each axis.
D3DMATRIX& MakeViewMatrix(D3DMATRIX& out, const Camera& camera);
// Side-plane normals through the eye; a point p is inside when the dot
// product of (p - Position) with each normal is positive (all signs flip for
// a mirrored camera).
Camera& UpdateCameraFrustum(Camera& camera);
void SetCameraScreenRect(Camera& camera, const RECT& bounds);

// A billboard orientation that faces the camera about the vertical: false
// (out unchanged) when the point lies within 0.01 of the camera horizontally.
bool FaceCameraMatrix(const Camera& camera, Matrix3& out, float x, float y, float z);
bool FaceCameraMatrixRolled(const Camera& camera, Matrix3& out, float x, float y, float z, float roll);
