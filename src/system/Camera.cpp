/*
 * Turns a camera's position, orientation and viewport into the matrices, clipping planes and
 * screen rectangle used for drawing, and orients upright sprites towards it. Order matters:
 * BuildProjectionMatrix stores the view size that UpdateCameraFrustum reads, and the latter stores
 * the ViewAxis that the sprite functions need.
 */
#include "system/Camera.h"

#include "system/Config.h"
#include "system/D3DMatrix.h"

#include <algorithm>
#include <cmath>

Camera MainCamera;
Camera* CurrentCamera = &MainCamera;

namespace {
constexpr float kFarPlane = 32768.0f;
}

D3DMATRIX& BuildProjectionMatrix(D3DMATRIX& out, Camera& camera, bool keepAspect) {
  return BuildProjectionMatrix(out, camera, keepAspect, ConfigSettings.SquarePixels != 0, ConfigSettings.Wide != 0);
}

D3DMATRIX& BuildProjectionMatrix(D3DMATRIX& out, Camera& camera, bool keepAspect, bool squarePixels, bool wide) {
  const float n = camera.NearDistance;
  const float w0 = camera.BaseViewWidth;
  const float W = camera.ViewportWidth, H = camera.ViewportHeight;
  const float SW = camera.ScreenWidth, SH = camera.ScreenHeight;
  float w, h;
  if (keepAspect) {
    w = w0;
    // Gives both directions the same scale, W / w0 pixels per unit; the square-pixel and wide
    // settings have no say here.
    h = w0 * H / W;
  } else {
    if (squarePixels) {
      h = w0 * 0.75f;
      w = h * W / H;
    } else {
      h = w0 * 3.0f * 0.25f;
      w = w0;
    }
    if (wide) w = w * 4.0f * (1.0f / 3.0f);
    // The 4:3 field belongs to the whole screen; a viewport of another shape
    // (split screen) widens or narrows it so that its pixels keep the
    // screen's proportions.
    if (!squarePixels) w = w / ((SW / W) / (SH / H));
  }
  camera.ViewWidth = w;
  camera.ViewHeight = h;
  camera.PixelsPerUnitX = W / w;
  camera.PixelsPerUnitY = H / h;

  MakeZeroMatrix(out);
  out._11 = n / (w * 0.5f);
  out._22 = n / (h * 0.5f);
  // With _43 and _34 this maps depth z to (z - n) * far / (far - n), divided by z: 0 at the near
  // plane, 1 at kFarPlane.
  out._33 = kFarPlane / (kFarPlane - n);
  out._43 = -n * out._33;
  out._34 = 1.0f;
  return out;
}

// Inverts the camera's placement without a general matrix inverse, which holds only while the
// orientation's columns are perpendicular unit vectors. Row 4 moves the camera's own position to
// the origin.
D3DMATRIX& MakeViewMatrix(D3DMATRIX& out, const Camera& camera) {
  const Matrix3& r = camera.Orientation;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.m[i][j] = r.m[i][j];
    out.m[i][3] = 0.0f;
  }
  const Triple& p = camera.Position;
  out._41 = -p.Dot(r.Column(0));
  out._42 = -p.Dot(r.Column(1));
  out._43 = -p.Dot(r.Column(2));
  out._44 = 1.0f;
  return out;
}

// Each normal is the cross product of an edge direction of the near rectangle and a vector from
// the eye to that edge. Unmirrored, with axes x, y, z and both near distance and half width 1, the
// first is (1, 0, 1) / sqrt(2), pointing into the view.
Camera& UpdateCameraFrustum(Camera& camera) {
  const Triple R = camera.Orientation.Column(0);
  const Triple U = camera.Orientation.Column(1);
  const Triple F = camera.Orientation.Column(2);
  const Triple P = F * camera.NearDistance;
  float b = camera.ViewWidth * 0.5f;
  if (camera.Mirror) b = -b;
  const float c = camera.ViewHeight * 0.5f;
  camera.ViewAxis = F;
  camera.SidePlaneNormals[0] = U.Cross(P - R * b).Normalized();
  camera.SidePlaneNormals[1] = (P + R * b).Cross(U).Normalized();
  // Together with the negated b this replaces R by -R in all four normals, keeping their facing
  // consistent when the camera is mirrored.
  const Triple R2 = camera.Mirror ? R : -R;
  camera.SidePlaneNormals[2] = (P + U * c).Cross(R2).Normalized();
  camera.SidePlaneNormals[3] = R2.Cross(P - U * c).Normalized();
  return camera;
}

void SetCameraScreenRect(Camera& camera, const RECT& bounds) {
  const int x = static_cast<int>(camera.ViewportX);
  const int y = static_cast<int>(camera.ViewportY);
  camera.ScreenRect.left = std::max<LONG>(bounds.left, x + 4);
  camera.ScreenRect.top = std::max<LONG>(bounds.top, y + 4);
  camera.ScreenRect.right = std::min<LONG>(bounds.right, static_cast<int>(x + camera.ViewportWidth) - 4);
  camera.ScreenRect.bottom = std::min<LONG>(bounds.bottom, static_cast<int>(y + camera.ViewportHeight) - 4);
}

bool FaceCameraMatrixRolled(const Camera& camera, Matrix3& out, float x, float /*y*/, float z, float roll) {
  // The eye is taken 100 units behind the camera so that sprites right beside
  // it do not spin round.
  const Triple eye = camera.Position - camera.ViewAxis * 100.0f;
  float dx = x - eye.x, dz = z - eye.z;
  float len = std::sqrt(dx * dx + dz * dz);
  // The point is almost straight above or below the eye, so no heading exists; out is left
  // untouched.
  if (len < 0.01f) return false;
  const float nx = dx / len, nz = dz / len;
  // Height is ignored, so the sprite turns only about the vertical: an offset of (3, 4) in x and z
  // faces (0.6, 0, 0.8) with right (0.8, 0, -0.6).
  Triple right(nz, 0.0f, -nx);
  Triple up(0.0f, 1.0f, 0.0f);
  if (roll != 0.0f) {
    const float c = std::cos(roll), s = std::sin(roll);
    // Both rolled axes must come from the unrolled pair, hence the temporaries.
    Triple r2 = right * c - up * s;
    Triple u2 = right * s + up * c;
    right = r2;
    up = u2;
  }
  out.SetColumn(0, right);
  out.SetColumn(1, up);
  out.SetColumn(2, Triple(nx, 0.0f, nz));
  return true;
}

bool FaceCameraMatrix(const Camera& camera, Matrix3& out, float x, float y, float z) {
  return FaceCameraMatrixRolled(camera, out, x, y, z, 0.0f);
}
