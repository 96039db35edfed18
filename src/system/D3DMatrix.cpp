/*
 * Fills matrices in place and, except for TransformPoint4, returns the output reference so that
 * calls can be nested. Several builders start from the zero or identity fill and then overwrite
 * the cells they need. The products compute into a local first, so their output may also be one of
 * their inputs. No state is kept here between calls.
 */
#include "system/D3DMatrix.h"

#include <cmath>

D3DMATRIX& MakeZeroMatrix(D3DMATRIX& out) {
  for (auto& row : out.m)
    for (float& v : row) v = 0.0f;
  return out;
}

D3DMATRIX& MakeIdentityMatrix(D3DMATRIX& out) {
  MakeZeroMatrix(out);
  out._11 = out._22 = out._33 = out._44 = 1.0f;
  return out;
}

D3DMATRIX& MakeWorldMatrix(D3DMATRIX& out, const Matrix3& rotation, float x, float y, float z, float scale) {
  for (int i = 0; i < 3; ++i) {
    // The swapped indices change from column-vector to row-vector form: with scale 2, a 0.5 in
    // rotation.m[2][0] lands as 1.0 in out.m[0][2].
    for (int j = 0; j < 3; ++j) out.m[i][j] = rotation.m[j][i] * scale;
    out.m[i][3] = 0.0f;
  }
  out._41 = x;
  out._42 = y;
  out._43 = z;
  out._44 = 1.0f;
  return out;
}

D3DMATRIX& MakeScaledWorldMatrix(D3DMATRIX& out, const Triple& scale, const Matrix3& axes, const Triple& position) {
  for (int i = 0; i < 3; ++i) {
    // No index swap here, unlike MakeWorldMatrix; a column-vector orientation passed in would turn
    // the object the opposite way.
    for (int j = 0; j < 3; ++j) out.m[i][j] = axes.m[i][j] * scale[static_cast<std::size_t>(i)];
    out.m[i][3] = 0.0f;
  }
  out._41 = position.x;
  out._42 = position.y;
  out._43 = position.z;
  out._44 = 1.0f;
  return out;
}

D3DMATRIX& Matrix4Transpose(const D3DMATRIX& src, D3DMATRIX& dst) {
  // Writing straight into dst would destroy m[0][1] before m[1][0] needs it when both are the same
  // matrix.
  D3DMATRIX t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t.m[i][j] = src.m[j][i];
  dst = t;
  return dst;
}

D3DMATRIX& Matrix4Multiply(const D3DMATRIX& a, D3DMATRIX& out, const D3DMATRIX& b) {
  D3DMATRIX r;  // out may alias a or b
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j] + b.m[i][3] * a.m[3][j];
  out = r;
  return out;
}

D3DMATRIX& Matrix4MultiplyTransposed(const D3DMATRIX& a, D3DMATRIX& out, const D3DMATRIX& b) {
  D3DMATRIX r;
  Matrix4Multiply(a, r, b);
  return Matrix4Transpose(r, out);
}

D3DMATRIX& EulerToMatrix4(D3DMATRIX& out, float a, float b, float c) {
  Matrix3 r;
  EulerToMatrix3(r, a, b, c);
  MakeIdentityMatrix(out);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[i][j] = r.m[i][j];
  return out;
}

D3DMATRIX& TextureTransformMatrix(D3DMATRIX& out, float scaleU, float scaleV, float angle, float offsetU,
                                  float offsetV) {
  float su = scaleU == 0.0f ? 1.0f : scaleU;
  float sv = scaleV == 0.0f ? 1.0f : scaleV;
  float c = std::cos(angle), s = std::sin(angle);
  MakeZeroMatrix(out);
  out._11 = su * c;
  out._12 = -sv * s;
  out._21 = su * s;
  out._22 = sv * c;
  // The offset sits in row 3, not row 4, because it applies to (u, v, 1): with scaleU 2, scaleV 1
  // and angle 0, (0.5, 0.5) becomes (1 + offsetU, 0.5 + offsetV).
  out._31 = offsetU;
  out._32 = offsetV;
  out._33 = 1.0f;
  out._44 = 1.0f;
  return out;
}

D3DMATRIX& RenormalizedRotation(D3DMATRIX& out, const D3DMATRIX& src) {
  D3DMATRIX r;
  MakeIdentityMatrix(r);
  for (int j = 0; j < 3; ++j) {
    float x = src.m[0][j], y = src.m[1][j], z = src.m[2][j];
    float len2 = x * x + y * y + z * z;
    // A column within tolerance is copied unchanged, which saves the root and adds no rounding. A
    // near-zero one has no usable direction and is copied too. A squared length of 1.21 gives inv
    // = 0.909.
    if ((len2 < 0.999f || len2 > 1.001f) && len2 > 0.00001f) {
      float inv = 1.0f / std::sqrt(len2);
      x *= inv; y *= inv; z *= inv;
    }
    r.m[0][j] = x;
    r.m[1][j] = y;
    r.m[2][j] = z;
  }
  out = r;
  return out;
}

D3DMATRIX& RenormalizedRotationFlipY(D3DMATRIX& out, const D3DMATRIX& src) {
  RenormalizedRotation(out, src);
  for (int j = 0; j < 4; ++j) out.m[1][j] = -out.m[1][j];
  return out;
}

Matrix3& Matrix3TimesRotation4Transposed(const D3DMATRIX& m4, Matrix3& out, const Matrix3& m3) {
  Matrix3 r = Matrix3::Zero();
  // Reading row j of m4 where a plain product reads column j does the transposing without a second
  // matrix.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = m3.m[i][0] * m4.m[j][0] + m3.m[i][1] * m4.m[j][1] + m3.m[i][2] * m4.m[j][2];
  out = r;
  return out;
}

D3DMATRIX& Matrix3ToMatrix4Transposed(D3DMATRIX& out, const Matrix3& m) {
  MakeIdentityMatrix(out);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[i][j] = m.m[j][i];
  return out;
}

Triple TransformPoint4(const D3DMATRIX& m, const Triple& p, float* w) {
  Triple r(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
           p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
  // When the fourth column is (0, 0, 0, 1), w is 1 and the caller can pass null.
  if (w) *w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
  return r;
}
