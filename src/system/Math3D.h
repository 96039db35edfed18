// The game's shared 3D math: the 3-float vector, the 3x3 orientation matrix
// and the rotation quaternion.
//
// Conventions every caller relies on:
// - The world is left-handed with y up and z forward; world and drawing
//   coordinates are in tenths of a metre, the physics works in metres.
// - Matrix3 is stored as m[row][column]. An orientation M maps local to world
//   coordinates as world = M * local (column vectors), so its columns are the
//   object's right (x), up (y) and forward (z) axes in world coordinates.
//   Matrix3TransformVector computes v * M (row vector), which for an
//   orientation turns world into local coordinates.
// - The named functions write their first out parameter and return it.
// - A default Triple is zero, a default Matrix3 the identity and a default
//   Quaternion the identity. The types are trivially copyable but not
//   trivial, so records holding them are cleared by assigning {} rather than
//   with memset.
#pragma once

#include <cmath>
#include <cstddef>

namespace QZ {

template <typename T>
struct tCTriple {
  T x = 0, y = 0, z = 0;

  constexpr tCTriple() = default;
  constexpr tCTriple(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

  constexpr T& operator[](std::size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr const T& operator[](std::size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }

  constexpr tCTriple operator-() const { return {-x, -y, -z}; }
  constexpr tCTriple operator+(const tCTriple& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr tCTriple operator-(const tCTriple& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr tCTriple operator*(T s) const { return {x * s, y * s, z * s}; }
  constexpr tCTriple operator/(T s) const { return {x / s, y / s, z / s}; }
  constexpr tCTriple& operator+=(const tCTriple& o) { x += o.x; y += o.y; z += o.z; return *this; }
  constexpr tCTriple& operator-=(const tCTriple& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  constexpr tCTriple& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
  constexpr tCTriple& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }
  constexpr bool operator==(const tCTriple& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const tCTriple& o) const { return !(*this == o); }

  constexpr T Dot(const tCTriple& o) const { return x * o.x + y * o.y + z * o.z; }
  constexpr tCTriple Cross(const tCTriple& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  constexpr T LengthSquared() const { return x * x + y * y + z * z; }
  T Length() const { return std::sqrt(LengthSquared()); }
  // Vectors of length 1e-8 or less are left as they are, so that a zero
  // direction never turns into NaNs.
  tCTriple& Normalize() {
    T len = Length();
    if (len > T(1e-8)) {
      x /= len; y /= len; z /= len;
    }
    return *this;
  }
  tCTriple Normalized() const { tCTriple r = *this; return r.Normalize(); }
  constexpr void Set(T x_, T y_, T z_) { x = x_; y = y_; z = z_; }
};

template <typename T>
constexpr tCTriple<T> operator*(T s, const tCTriple<T>& v) { return v * s; }
template <typename T>
constexpr T Dot(const tCTriple<T>& a, const tCTriple<T>& b) { return a.Dot(b); }
template <typename T>
constexpr tCTriple<T> Cross(const tCTriple<T>& a, const tCTriple<T>& b) { return a.Cross(b); }
template <typename T>
T Length(const tCTriple<T>& v) { return v.Length(); }
template <typename T>
tCTriple<T> Normalized(const tCTriple<T>& v) { return v.Normalized(); }

}  // namespace QZ

using Triple = QZ::tCTriple<float>;

struct Matrix3 {
  float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  static constexpr Matrix3 Identity() { return Matrix3{}; }
  static constexpr Matrix3 Zero() {
    Matrix3 r;
    r.m[0][0] = r.m[1][1] = r.m[2][2] = 0;
    return r;
  }
  constexpr float* operator[](int row) { return m[row]; }
  constexpr const float* operator[](int row) const { return m[row]; }

  constexpr Triple Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
  constexpr Triple Column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
  constexpr void SetRow(int r, const Triple& v) { m[r][0] = v.x; m[r][1] = v.y; m[r][2] = v.z; }
  constexpr void SetColumn(int c, const Triple& v) { m[0][c] = v.x; m[1][c] = v.y; m[2][c] = v.z; }
  // The orientation's axes in world coordinates.
  constexpr Triple Right() const { return Column(0); }
  constexpr Triple Up() const { return Column(1); }
  constexpr Triple Forward() const { return Column(2); }

  constexpr Matrix3 Transposed() const {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    return r;
  }
  // M * v: local to world for an orientation.
  constexpr Triple operator*(const Triple& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  // Mᵀ * v (= v * M): world to local for an orientation.
  constexpr Triple TransposeTimes(const Triple& v) const {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
            m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
  }
  constexpr Matrix3 operator*(const Matrix3& b) const {
    Matrix3 r = Zero();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
    return r;
  }
  constexpr Matrix3 operator+(const Matrix3& b) const {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][j] + b.m[i][j];
    return r;
  }
  constexpr Matrix3 operator-(const Matrix3& b) const {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][j] - b.m[i][j];
    return r;
  }
  constexpr Matrix3 operator*(float s) const {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][j] * s;
    return r;
  }
  constexpr bool operator==(const Matrix3& b) const {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (m[i][j] != b.m[i][j]) return false;
    return true;
  }
};

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  constexpr bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Vectors
Triple& TripleAssign(Triple& dst, const Triple& src);
float TripleLengthSquared(const Triple& v);
Triple& TripleCross(Triple& out, const Triple& a, const Triple& b);
Triple& TripleNormalize(Triple& v);

// 3x3 matrices
Matrix3& SetMatrix3(Matrix3& m, float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                    float m21, float m22);
Matrix3& Matrix3AssignTransposed(Matrix3& m, const Matrix3& src);   // m = srcᵀ
Matrix3& Matrix3GetTransposed(const Matrix3& m, Matrix3& out);      // out = mᵀ
Triple& Matrix3TransformVector(Triple& out, const Matrix3& m, const Triple& v);  // v * m
Matrix3& Matrix3Multiply(Matrix3& out, const Matrix3& a, const Matrix3& b);      // a * b
Matrix3& Matrix3AddInPlace(Matrix3& m, const Matrix3& other);
Matrix3& Matrix3Scale(Matrix3& out, const Matrix3& m, float s);
Matrix3& Matrix3OrthonormalizeRows(Matrix3& m);
Matrix3& Matrix3OrthonormalizeColumns(Matrix3& m);
Matrix3& Matrix3Blend(const Matrix3& a, Matrix3& out, const Matrix3& b, float t);  // rows kept orthonormal
Matrix3& Matrix3Lerp(Matrix3& out, const Matrix3& a, const Matrix3& b, float t);   // columns kept orthonormal
Matrix3& RotationYMatrix3(Matrix3& out, float angle);
Matrix3& EulerToMatrix3(Matrix3& out, float a, float b, float c);
Matrix3& LookAtMatrix3(Matrix3& out, float dx, float dy, float dz);
// Rotation by |v| radians about v; vectors of length 0.0001 or less give the identity.
Matrix3& Matrix3FromRotationVector(Matrix3& out, const Triple& v);

// Quaternions
Quaternion& QuaternionFromRotationVector(Quaternion& out, const Triple& v);
Matrix3& Matrix3FromQuaternion(Matrix3& out, const Quaternion& q);
Quaternion& QuaternionFromMatrix3(const Matrix3& m, Quaternion& out);

// Ray/triangle test that counts only front faces: the triangle's normal
// (v1 - v0) x (v2 - v0) must point back towards the ray. The ray starts at
// origin and runs up to 2048 units along the unit direction; on a hit
// *distance (when given) receives the distance along the ray.
bool RayHitsTriangleFront(const Triple& origin, const Triple& direction, const Triple& v0, const Triple& v1,
                          const Triple& v2, float* distance);
