// Builders of the platform's 4x4 transforms. D3DMATRIX is used with row
// vectors (v' = v * M) and keeps the translation in its fourth row; the 3x3
// orientations of the game are column-vector matrices (world = R * local), so
// a world transform holds the rotation's columns in its rows.
#pragma once

#include "platform/D3D9Types.h"
#include "system/Math3D.h"

D3DMATRIX& MakeIdentityMatrix(D3DMATRIX& out);
D3DMATRIX& MakeZeroMatrix(D3DMATRIX& out);

// Rows 0-2 = the rotation's columns times scale, row 3 = (x, y, z, 1).
D3DMATRIX& MakeWorldMatrix(D3DMATRIX& out, const Matrix3& rotation, float x, float y, float z, float scale);
// Row i = row i of axes times scale component i, row 3 = (position, 1); takes a
// matrix whose rows are the object's axes.
D3DMATRIX& MakeScaledWorldMatrix(D3DMATRIX& out, const Triple& scale, const Matrix3& axes, const Triple& position);

D3DMATRIX& Matrix4Transpose(const D3DMATRIX& src, D3DMATRIX& dst);
// out = b * a: for row vectors b applies first (e.g. view, then projection).
D3DMATRIX& Matrix4Multiply(const D3DMATRIX& a, D3DMATRIX& out, const D3DMATRIX& b);
// out = (b * a)ᵀ, the layout the shader constants take.
D3DMATRIX& Matrix4MultiplyTransposed(const D3DMATRIX& a, D3DMATRIX& out, const D3DMATRIX& b);
// The EulerToMatrix3 rotation in the upper 3x3, no translation.
D3DMATRIX& EulerToMatrix4(D3DMATRIX& out, float a, float b, float c);
// Texture coordinate transform of a material: scale (0 counts as 1), rotation
// angle and offset.
D3DMATRIX& TextureTransformMatrix(D3DMATRIX& out, float scaleU, float scaleV, float angle, float offsetU,
                                  float offsetV);
// The rotation part of src with every column of the upper 3x3 brought back to
// unit length when it drifted (squared length outside 0.999..1.001 but above
// 0.00001); translation cleared, m44 = 1. The FlipY form negates the second row.
D3DMATRIX& RenormalizedRotation(D3DMATRIX& out, const D3DMATRIX& src);
D3DMATRIX& RenormalizedRotationFlipY(D3DMATRIX& out, const D3DMATRIX& src);
// out = m3 * (upper 3x3 of m4)ᵀ.
Matrix3& Matrix3TimesRotation4Transposed(const D3DMATRIX& m4, Matrix3& out, const Matrix3& m3);
// Transposing copy of a Matrix3 into the upper 3x3 of a D3DMATRIX (rest identity).
D3DMATRIX& Matrix3ToMatrix4Transposed(D3DMATRIX& out, const Matrix3& m);
// p * M with the homogeneous divide left to the caller: returns (x, y, z) and
// writes w.
Triple TransformPoint4(const D3DMATRIX& m, const Triple& p, float* w);
