// Convex polyhedra: boxes and hulls of polygon meshes, with the edge and axis
// lists the separating-axis tests read.
#pragma once
#include "physics/CollShapes.h"

#include <cstdint>
#include <vector>

constexpr int kConvexMaxVertices = 512;
constexpr int kConvexMaxFaces = 512;
constexpr int kConvexMaxEdges = 512;
constexpr int kConvexMaxAxes = 512;  // face axes and edge axes together
constexpr int kConvexMaxCorners = 12;

struct ConvexEdge {
  std::uint16_t From = 0;
  std::uint16_t To = 0;
};

struct ConvexCorner {
  std::uint16_t Edge = 0;    // the face's edge that ends at this corner
  std::uint16_t Vertex = 0;  // this corner's vertex
  std::uint16_t From = 0;    // that edge as this face walks it:
  std::uint16_t To = 0;      //   previous corner's vertex to this one
};

struct ConvexFace {
  Triple Normal;  // outward, unit
  int CornerCount = 0;
  ConvexCorner Corners[kConvexMaxCorners];
};

struct ConvexDrawVertex {
  float X = 0.0f, Y = 0.0f, Z = 0.0f;
  std::uint32_t Colour = 0;
};

class Convex : public CollBase {
 public:
  // The default shape is the box 0.75 x 0.5 x 2.5.
  Convex();
  ~Convex() override = default;
  void GetMassProperties(Matrix3& inertia, float& mass, float scale, float density,
                         float inertiaFactor) const override;
  float GetScaledSize(float scale) const override;

  int FaceCount = 0;
  int VertexCount = 0;
  int EdgeCount = 0;
  int FaceAxisCount = 0;  // distinct face normal directions
  int EdgeAxisCount = 0;  // distinct edge directions
  float Size = 0.0f;      // largest vertex distance from the origin
  std::uint8_t IsBox = 0;
  Triple HalfExtents;     // box builder only
  Triple Vertices[kConvexMaxVertices];
  ConvexEdge Edges[kConvexMaxEdges];
  Triple Axes[kConvexMaxAxes];  // face axes first, then edge axes
  ConvexFace Faces[kConvexMaxFaces];
  int TriangleCount = 0;
  // The face the last hull-hull test took as this hull's reference face; a
  // cache of the narrow phase, written through const shapes.
  mutable int LastReferenceFace = 0;
  std::vector<ConvexDrawVertex> DrawVertices;     // vertex count entries
  std::vector<std::uint16_t> DrawTriangles;       // triangle count x 3
};

// Rebuilds the target from a polygon mesh. Polygon mode: per face a corner
// count then that many vertex indices; triangle mode: three indices per face.
// Corners run so that (c0 - c(n-1)) x (c1 - c0) points out of the solid.
// faceListLength is the number of 16-bit entries in faceList. Input beyond the
// capacities (vertices, faces, edges, axes, 3..12 corners a face) or an index
// outside the vertices is refused: false, and the target is left empty.
bool BuildConvexFromMesh(const Triple* vertices, const std::uint16_t* faceList, int faceListLength,
                         int vertexCount, int faceCount, bool computeMass, bool triangles, float scale,
                         Convex& target);

// Rebuilds the target as a box of the given full sizes centred on the shape
// origin; returns the half extents.
Triple BuildConvexBox(const Triple& size, Convex& target);

// Turns a box into the box between the two corners; nothing for other hulls.
void ResizeConvexBox(Convex& target, const Triple& upper, const Triple& lower);

// Helpers of BuildConvexFromMesh.
void MergeCoplanarFaces(Convex& target);
bool FacesMergeable(const Convex& target, int faceA, int faceB);
void TetrahedronVolumeAndCentre(int a, int b, int c, const Convex& target, Triple& centre, float& volume);

// The unit box that CreateCollisionWorld rebuilds and the debug drawing reads.
extern Convex UnitBoxConvex;
