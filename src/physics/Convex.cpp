/*
 * Builds the convex hulls that the collision tests read, either from a polygon or triangle mesh or
 * as a plain box. The mesh builder fills one hull in stages that feed each other: scaled vertices,
 * faces with normals, merged faces for triangle input, shared edges, distinct axes, mass, and
 * finally the drawing arrays. Boxes go through the same stages, then get their box flag, half
 * extents and closed-form mass on top. Counts in the hull say how much of each fixed array is
 * valid, so a refused build only has to reset them.
 */
#include "physics/Convex.h"

#include "physics/PhysicsLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

Convex UnitBoxConvex;

namespace {

// Axes closer than this (in either direction) count as one.
constexpr float kAxisParallel = 0.9998f;
// Vertices closer than this are welded before coplanar faces are merged.
constexpr float kWeldDistance = 0.005f;

// Float to int without the undefined behaviour of an out-of-range cast.
int SaturateToInt(float value) {
  // NaN is the only value unequal to itself; it becomes 0.
  if (!(value == value)) return 0;
  // The largest float below 2^31, so whatever passes this line fits in an int.
  if (value >= 2147483520.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// The fixed arrays keep their old entries; counts of zero put them out of reach.
void ClearConvex(Convex& target) {
  target.FaceCount = 0;
  target.VertexCount = 0;
  target.EdgeCount = 0;
  target.FaceAxisCount = 0;
  target.EdgeAxisCount = 0;
  target.TriangleCount = 0;
  target.Size = 0.0f;
  // A box rebuilt from a mesh must lose this flag, or the overlap tests would go on using its half
  // extents in place of its vertices.
  target.IsBox = 0;
  target.DrawVertices.clear();
  target.DrawTriangles.clear();
}

// Also called once the target is partly built (edge and axis limits), where clearing drops the
// unfinished hull.
bool Refuse(Convex& target, const char* why) {
  ClearConvex(target);
  PhysicsLog("BuildConvexFromMesh: %s", why);
  return false;
}

// Crosses the edge arriving at corner 0 with the one leaving it, so the corner order decides the
// sign. For the -x face of a box with half extents 1, corners 0, 4, 6, 2, that is (0,-2,0) x
// (0,0,2) = (-4,0,0), normalised to (-1,0,0).
Triple FaceNormal(const Convex& c, const ConvexFace& face) {
  const Triple& first = c.Vertices[face.Corners[0].Vertex];
  const Triple& second = c.Vertices[face.Corners[1].Vertex];
  const Triple& last = c.Vertices[face.Corners[face.CornerCount - 1].Vertex];
  Triple n = (first - last).Cross(second - first);
  return TripleNormalize(n);
}

bool IsNewAxis(const Convex& c, int begin, int end, const Triple& axis) {
  for (int i = begin; i < end; ++i) {
    float d = c.Axes[i].Dot(axis);
    if (d > kAxisParallel || d < -kAxisParallel) return false;
  }
  return true;
}

void SetBoxVertices(Convex& target, const Triple& h) {
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of the index pick the positive side in x, y and z; corner 5 is (+x, -y, +z).
    // BuildConvexBox numbers its corners the same way, which keeps the faces and edges valid when
    // only the vertices are rewritten.
    target.Vertices[i] = Triple((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
  }
}

// Solid box at density 1: each diagonal term is volume times the squares of the other two sides,
// over 12. For 0.75 x 0.5 x 2.5 the volume is 0.9375 and the x term 0.9375 * (0.25 + 6.25) / 12 =
// 0.508.
void SetBoxMass(Convex& target, const Triple& size) {
  float volume = size.x * size.y * size.z;
  target.UnitVolume = volume;
  target.UnitInertia = Matrix3::Zero();
  target.UnitInertia.m[0][0] = volume * (size.y * size.y + size.z * size.z) * 0.083333336f;
  target.UnitInertia.m[1][1] = volume * (size.x * size.x + size.z * size.z) * 0.083333336f;
  target.UnitInertia.m[2][2] = volume * (size.x * size.x + size.y * size.y) * 0.083333336f;
}

}  // namespace

Convex::Convex() : CollBase(kShapeConvex) { BuildConvexBox(Triple(0.75f, 0.5f, 2.5f), *this); }

void Convex::GetMassProperties(Matrix3& inertia, float& mass, float scale, float density,
                               float inertiaFactor) const {
  mass = scale * scale * scale * density * UnitVolume;
  inertia = UnitInertia;
  // Inertia is mass times length squared, hence the fifth power: scale 2 gives 8 times the mass
  // but 32 times the inertia. Scaling the diagonal is enough, as the builders leave the other
  // terms zero.
  float k = scale * scale * scale * scale * scale * density * inertiaFactor;
  for (int i = 0; i < 3; ++i) inertia.m[i][i] *= k;
}

float Convex::GetScaledSize(float scale) const { return Size * scale; }

// The vertices must not be the target's own array: they are read again, unscaled, for the drawing
// arrays after the scaled copies have been written.
bool BuildConvexFromMesh(const Triple* vertices, const std::uint16_t* faceList, int faceListLength,
                         int vertexCount, int faceCount, bool computeMass, bool triangles, float scale,
                         Convex& target) {
  if (vertexCount < 0 || vertexCount > kConvexMaxVertices) return Refuse(target, "vertex count out of range");
  // Zero is accepted; a mesh without faces builds an empty hull and returns true.
  if (faceCount < 0 || faceCount > kConvexMaxFaces) return Refuse(target, "face count out of range");
  if (vertexCount > 0 && vertices == nullptr) return Refuse(target, "no vertices");
  if (faceListLength < 0 || (faceListLength > 0 && faceList == nullptr)) return Refuse(target, "no face list");
  // The whole face list is checked before the target is touched.
  {
    int pos = 0;
    for (int f = 0; f < faceCount; ++f) {
      int corners = 3;
      if (!triangles) {
        if (pos >= faceListLength) return Refuse(target, "face list too short");
        corners = faceList[pos++];
        if (corners < 3 || corners > kConvexMaxCorners) return Refuse(target, "face corner count out of range");
      }
      // Written as a subtraction because pos never exceeds the length, so nothing can overflow.
      if (faceListLength - pos < corners) return Refuse(target, "face list too short");
      for (int j = 0; j < corners; ++j) {
        if (faceList[pos + j] >= vertexCount) return Refuse(target, "vertex index out of range");
      }
      pos += corners;
    }
  }

  // 1-2. Fresh counts and the scaled vertices.
  ClearConvex(target);
  target.FaceCount = faceCount;
  target.VertexCount = vertexCount;
  for (int i = 0; i < vertexCount; ++i) {
    target.Vertices[i] = vertices[i] * scale;
    // Measured from the shape origin, not the centre of mass, and over all vertices, even those no
    // face uses. The hull tests use it as a bounding radius.
    target.Size = std::max(target.Size, target.Vertices[i].Length());
  }
  // 3-4. Corners and face normals.
  int pos = 0;
  for (int f = 0; f < faceCount; ++f) {
    ConvexFace& face = target.Faces[f];
    // This walk reads the list exactly as the check above did, so it needs no bounds tests. In
    // triangle mode no count is read and pos stays on the indices.
    face.CornerCount = triangles ? 3 : faceList[pos++];
    for (int j = 0; j < face.CornerCount; ++j) {
      face.Corners[j] = ConvexCorner{};
      face.Corners[j].Vertex = faceList[pos++];
    }
    face.Normal = FaceNormal(target, face);
  }
  // 5. Triangle meshes come as fans of coplanar triangles.
  if (triangles) MergeCoplanarFaces(target);

  // 6. Every edge of the solid is stored once; the second face to walk it
  // walks it the other way round.
  for (int f = 0; f < target.FaceCount; ++f) {
    ConvexFace& face = target.Faces[f];
    for (int j = 0; j < face.CornerCount; ++j) {
      std::uint16_t from = face.Corners[j == 0 ? face.CornerCount - 1 : j - 1].Vertex;
      std::uint16_t to = face.Corners[j].Vertex;
      face.Corners[j].From = from;
      face.Corners[j].To = to;
      int edge = -1;
      for (int e = 0; e < target.EdgeCount; ++e) {
        // Only the reversed direction matches. A box's 24 corner steps thus leave 12 edges, each
        // stored in the direction of the first face to walk it.
        if (target.Edges[e].From == to && target.Edges[e].To == from) {
          edge = e;
          break;
        }
      }
      if (edge < 0) {
        if (target.EdgeCount >= kConvexMaxEdges) return Refuse(target, "too many edges");
        edge = target.EdgeCount++;
        target.Edges[edge] = ConvexEdge{from, to};
      }
      face.Corners[j].Edge = static_cast<std::uint16_t>(edge);
    }
  }
  // 7-8. Distinct face normals, then distinct edge directions.
  int axes = 0;
  for (int f = 0; f < target.FaceCount; ++f) {
    if (!IsNewAxis(target, 0, axes, target.Faces[f].Normal)) continue;
    if (axes >= kConvexMaxAxes) return Refuse(target, "too many axes");
    target.Axes[axes++] = target.Faces[f].Normal;
  }
  // Set before the edge loop, which uses it as the start of its own range.
  target.FaceAxisCount = axes;
  for (int e = 0; e < target.EdgeCount; ++e) {
    Triple d = target.Vertices[target.Edges[e].To] - target.Vertices[target.Edges[e].From];
    TripleNormalize(d);
    // Edge directions are compared with each other only, not with the face axes. A box therefore
    // keeps three of each although they are parallel; the edge cross products need the full set,
    // and the box-box path expects 3 + 3 + 3 * 3 = 15 axes.
    if (!IsNewAxis(target, target.FaceAxisCount, axes, d)) continue;
    if (axes >= kConvexMaxAxes) return Refuse(target, "too many axes");
    target.Axes[axes++] = d;
  }
  target.EdgeAxisCount = axes - target.FaceAxisCount;

  // 9. Mass properties from the tetrahedra of each face's fan with the origin.
  target.CentreOfMass = Triple();
  if (!computeMass) {
    target.UnitVolume = 1.0f;
    target.UnitInertia = Matrix3::Identity();
  } else {
    target.UnitVolume = 0.0f;
    target.UnitInertia = Matrix3::Zero();
    Triple centreSum;
    for (int f = 0; f < target.FaceCount; ++f) {
      const ConvexFace& face = target.Faces[f];
      // A face of n corners gives n - 2 triangles: five corners make (0,1,2), (0,2,3) and (0,3,4).
      for (int k = 0; k + 2 < face.CornerCount; ++k) {
        Triple g;
        float v = 0.0f;
        TetrahedronVolumeAndCentre(face.Corners[0].Vertex, face.Corners[k + 1].Vertex,
                                   face.Corners[k + 2].Vertex, target, g, v);
        target.UnitVolume += v;
        centreSum += g * v;
        float g2 = g.LengthSquared();
        // Each tetrahedron counts as a point mass at its centre, raised by the factor 1.414; g2 -
        // g[i]^2 is its squared distance from axis i through the origin. The off-diagonal terms
        // stay zero.
        for (int i = 0; i < 3; ++i) target.UnitInertia.m[i][i] += v * 1.414f * (g2 - g[i] * g[i]);
      }
    }
    // A flat or empty hull has no volume and keeps its centre at the origin.
    if (target.UnitVolume > 0.0f) target.CentreOfMass = centreSum / target.UnitVolume;
  }
  target.ChainCentre = target.CentreOfMass;

  // 10-12. Arrays for drawing the hull.
  target.TriangleCount = 0;
  // Counted after merging, when every face has at least three corners, so it matches the fans
  // pushed below; a box gives 12.
  for (int f = 0; f < target.FaceCount; ++f) target.TriangleCount += target.Faces[f].CornerCount - 2;
  // All input vertices are kept, welded ones too, so face indices address this array directly.
  target.DrawVertices.resize(static_cast<std::size_t>(vertexCount));
  for (int i = 0; i < vertexCount; ++i) {
    const Triple& v = vertices[i];
    ConvexDrawVertex& d = target.DrawVertices[static_cast<std::size_t>(i)];
    d.X = v.x * scale;
    d.Y = v.y * scale;
    d.Z = v.z * scale;
    auto r = static_cast<std::uint32_t>(SaturateToInt((v.x + 1.0f) * 127.0f));
    auto g = static_cast<std::uint32_t>(SaturateToInt((v.y + 1.0f) * 127.0f));
    auto b = static_cast<std::uint32_t>(SaturateToInt((v.z + 1.0f) * 127.0f));
    // Coordinates from -1 to 1 become 0 to 254, then the mask keeps the low seven bits of each
    // byte, so shades wrap: 0 gives 127, 0.5 gives 190 and then 62. The unsigned casts keep the
    // shifts defined for negative values.
    d.Colour = ((r << 16) | (g << 8) | b) & 0x7f7f7fu;
  }
  target.DrawTriangles.reserve(static_cast<std::size_t>(target.TriangleCount) * 3);
  for (int f = 0; f < target.FaceCount; ++f) {
    const ConvexFace& face = target.Faces[f];
    for (int k = 0; k + 2 < face.CornerCount; ++k) {
      target.DrawTriangles.push_back(face.Corners[0].Vertex);
      target.DrawTriangles.push_back(face.Corners[k + 1].Vertex);
      target.DrawTriangles.push_back(face.Corners[k + 2].Vertex);
    }
  }
  return true;
}

// Works on corner vertices and normals alone and leaves each merged corner's edge fields zero, so
// it has to run before the edges are built.
void MergeCoplanarFaces(Convex& target) {
  // 1. Weld: each vertex is replaced by the first earlier vertex close to it.
  std::uint16_t weld[kConvexMaxVertices];
  for (int i = 0; i < target.VertexCount; ++i) {
    weld[i] = static_cast<std::uint16_t>(i);
    for (int j = 0; j < i; ++j) {
      // Measured on scaled vertices, so a small mesh scale welds more of the mesh.
      if ((target.Vertices[i] - target.Vertices[j]).LengthSquared() < kWeldDistance * kWeldDistance) {
        weld[i] = static_cast<std::uint16_t>(j);
        break;
      }
    }
  }
  for (int f = 0; f < target.FaceCount; ++f) {
    ConvexFace& face = target.Faces[f];
    // Shared edges are found by index, not position; without this, faces meeting at duplicated
    // vertices would never merge.
    for (int j = 0; j < face.CornerCount; ++j) face.Corners[j].Vertex = weld[face.Corners[j].Vertex];
  }

  // 2. Merge faces that share an edge walked both ways until nothing merges.
  bool merged = true;
  // A grown face may now border one it was already compared with, hence another pass. Each merge
  // empties one face, so the loop ends.
  while (merged) {
    merged = false;
    for (int a = 0; a < target.FaceCount; ++a) {
      for (int b = a + 1; b < target.FaceCount; ++b) {
        ConvexFace& fa = target.Faces[a];
        ConvexFace& fb = target.Faces[b];
        int na = fa.CornerCount;
        int nb = fb.CornerCount;
        if (na <= 2 || nb <= 2) continue;
        // A merged polygon must still fit the corner array; such faces
        // stay apart (they share a normal, so the axes are the same).
        if (na + nb - 2 > kConvexMaxCorners) continue;
        if (!FacesMergeable(target, a, b)) continue;
        int foundI = -1;
        int foundK = -1;
        for (int i = 0; i < na && foundI < 0; ++i) {
          std::uint16_t from = fa.Corners[i].Vertex;
          std::uint16_t to = fa.Corners[(i + 1) % na].Vertex;
          for (int k = 0; k < nb; ++k) {
            if (fb.Corners[(k + 1) % nb].Vertex == from && fb.Corners[k].Vertex == to) {
              foundI = i;
              foundK = k;
              break;
            }
          }
        }
        if (foundI < 0) continue;
        std::uint16_t corners[kConvexMaxCorners];
        int n = 0;
        for (int i = 0; i <= foundI; ++i) corners[n++] = fa.Corners[i].Vertex;
        // The shared edge's two ends come from face a, and b's other nb - 2 corners go between
        // them. With a = 0,1,2 and b = 0,2,3 the edge is 2 to 0: foundI is 2, foundK is 0, and the
        // result is 0,1,2,3.
        for (int k = 0; k < nb - 2; ++k) corners[n++] = fb.Corners[(foundK + 2 + k) % nb].Vertex;
        for (int i = foundI + 1; i < na; ++i) corners[n++] = fa.Corners[i].Vertex;
        fa.CornerCount = n;
        for (int i = 0; i < n; ++i) {
          fa.Corners[i] = ConvexCorner{};
          fa.Corners[i].Vertex = corners[i];
        }
        Triple normal = fa.Normal + fb.Normal;
        fa.Normal = TripleNormalize(normal);
        // Marks the face as absorbed; removing it here would shift the indices both loops run on.
        fb.CornerCount = 0;
        merged = true;
      }
    }
  }

  // 3. A polygon that goes out to a vertex and straight back loses the spike.
  for (int f = 0; f < target.FaceCount; ++f) {
    ConvexFace& face = target.Faces[f];
    int n = face.CornerCount;
    if (n <= 2) continue;
    for (int j = 0; j < n; ++j) {
      // For 0,1,2,1,3 the match is at j = 1, and dropping the next two corners leaves 0,1,3. A
      // triangle with two welded corners also matches and shrinks to one corner, so step 4 drops
      // it.
      if (face.Corners[j].Vertex != face.Corners[(j + 2) % n].Vertex) continue;
      int drop1 = (j + 1) % n;
      int drop2 = (j + 2) % n;
      int m = 0;
      for (int i = 0; i < n; ++i) {
        if (i == drop1 || i == drop2) continue;
        face.Corners[m++] = face.Corners[i];
      }
      face.CornerCount = m;
      break;
    }
  }

  // 4. Drop what has collapsed.
  int kept = 0;
  for (int f = 0; f < target.FaceCount; ++f) {
    if (target.Faces[f].CornerCount < 3) continue;
    if (kept != f) target.Faces[kept] = target.Faces[f];
    if (target.Faces[kept].CornerCount > kConvexMaxCorners) target.Faces[kept].CornerCount = kConvexMaxCorners;
    ++kept;
  }
  // Vertices are not compacted, so the indices stay valid.
  target.FaceCount = kept;
}

bool FacesMergeable(const Convex& target, int faceA, int faceB) {
  const ConvexFace& a = target.Faces[faceA];
  const ConvexFace& b = target.Faces[faceB];
  float d = a.Normal.Dot(b.Normal);
  if (d > 0.9999f) return true;
  if (d < 0.9f) return false;
  const Triple& firstA = target.Vertices[a.Corners[0].Vertex];
  const Triple& firstB = target.Vertices[b.Corners[0].Vertex];
  for (int i = 0; i < a.CornerCount; ++i) {
    if (b.Normal.Dot(target.Vertices[a.Corners[i].Vertex] - firstB) < -0.1f) return false;
  }
  for (int i = 0; i < b.CornerCount; ++i) {
    if (a.Normal.Dot(target.Vertices[b.Corners[i].Vertex] - firstA) < -0.1f) return false;
  }
  return true;
}

// The fourth corner is the origin, which is why the centre divides by 4. The volume is unsigned,
// so the sum over a hull is its volume when the origin lies inside it. The three unit axis points
// give 1/6 and a centre of (0.25, 0.25, 0.25).
void TetrahedronVolumeAndCentre(int a, int b, int c, const Convex& target, Triple& centre, float& volume) {
  const Triple& va = target.Vertices[a];
  const Triple& vb = target.Vertices[b];
  const Triple& vc = target.Vertices[c];
  volume = std::fabs(va.Dot(vb.Cross(vc))) / 6.0f;
  centre = (va + vb + vc) / 4.0f;
}

Triple BuildConvexBox(const Triple& size, Convex& target) {
  Triple h = size / 2.0f;
  Triple corners[8];
  for (int i = 0; i < 8; ++i) {
    corners[i] = Triple((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
  }
  // Normals -x, +x, -y, +y, -z, +z.
  static const std::uint16_t kFaces[30] = {4, 0, 4, 6, 2, 4, 1, 3, 7, 5, 4, 0, 1, 5, 4,
                                           4, 2, 6, 7, 3, 4, 0, 2, 3, 1, 4, 4, 5, 7, 6};
  BuildConvexFromMesh(corners, kFaces, 30, 8, 6, false, false, 1.0f, target);
  // Must follow the build, which clears the flag.
  target.IsBox = 1;
  target.HalfExtents = h;
  SetBoxMass(target, size);
  return h;
}

// Normals, edges and axes of a box do not depend on its size, so they are kept. Upper must not be
// below lower on any axis, or half extents turn negative.
void ResizeConvexBox(Convex& target, const Triple& upper, const Triple& lower) {
  if (!target.IsBox) return;
  Triple h = (upper - lower) / 2.0f;
  target.HalfExtents = h;
  SetBoxVertices(target, h);
  target.Size = h.Length();
  SetBoxMass(target, h * 2.0f);
  // The vertices stay centred on the shape origin and the shift goes here: corners (3,1,1) and
  // (1,-1,-1) give half extents (1,1,1) and offset (2,0,0).
  target.LocalOffset = (upper + lower) / 2.0f;
}
