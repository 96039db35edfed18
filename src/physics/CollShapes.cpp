/*
 * Computes the mass, inertia and size of shapes, frees shape chains and builds the sphere mesh for
 * drawing. The base class answers for shapes without mass, while Ball overrides it with a solid
 * sphere's figures. BuildSphereMesh replaces the mesh's arrays, so one mesh can be built
 * repeatedly.
 */
#include "physics/CollShapes.h"

#include <algorithm>
#include <cmath>

CollBase::~CollBase() {
  CollBase* rest = Next;
  Next = nullptr;
  while (rest != nullptr) {
    CollBase* following = rest->Next;
    // Cut off before its deletion, each shape's own destructor finds Next null, so the deletes do
    // not recurse down the chain.
    rest->Next = nullptr;
    delete rest;
    rest = following;
  }
}

void CollBase::GetMassProperties(Matrix3& inertia, float& mass, float /*scale*/, float /*density*/,
                                 float /*inertiaFactor*/) const {
  inertia = Matrix3::Identity();
  mass = 0.0f;
}

float CollBase::GetScaledSize(float scale) const { return scale; }

Ball::Ball() : CollBase(kShapeBall) { UnitVolume = kUnitSphereVolume; }

void Ball::GetMassProperties(Matrix3& inertia, float& mass, float scale, float density,
                             float inertiaFactor) const {
  float r = scale * Radius;
  mass = r * r * r * density * kUnitSphereVolume;
  inertia = Matrix3::Zero();
  // A solid sphere has 2/5 m r squared: radius 1 at scale 2 and density 1 gives mass 33.5 and
  // diagonal 53.6 before inertiaFactor.
  float diagonal = 0.4f * mass * r * r * inertiaFactor;
  inertia.m[0][0] = inertia.m[1][1] = inertia.m[2][2] = diagonal;
}

float Ball::GetScaledSize(float scale) const { return Radius * scale; }

constinit SphereMesh UnitSphereMesh;

SphereMesh::~SphereMesh() {
  delete[] Vertices;
  delete[] Indices;
}

void BuildSphereMesh(SphereMesh& mesh, float radius, int ringCount) {
  int rings = std::clamp(ringCount, 2, 90);
  int segments = rings * 2;
  delete[] mesh.Vertices;
  delete[] mesh.Indices;
  mesh.Radius = radius;
  mesh.Rings = rings;
  mesh.Segments = segments;
  // The extra column repeats longitude 0 to close the seam: 11 rings give 12 x 23 = 276 vertices
  // and 1452 indices.
  mesh.VertexCount = (rings + 1) * (segments + 1);
  mesh.IndexCount = rings * segments * 6;
  mesh.Vertices = new Triple[mesh.VertexCount];
  mesh.Indices = new std::uint16_t[mesh.IndexCount];
  const float pi = 3.14159265f;
  int v = 0;
  for (int ring = 0; ring <= rings; ++ring) {
    float latitude = pi * static_cast<float>(ring) / static_cast<float>(rings);
    float y = std::cos(latitude);
    float across = std::sin(latitude);
    for (int seg = 0; seg <= segments; ++seg) {
      float longitude = 2.0f * pi * static_cast<float>(seg) / static_cast<float>(segments);
      mesh.Vertices[v++] = Triple(across * std::cos(longitude), y, across * std::sin(longitude)) * radius;
    }
  }
  int i = 0;
  for (int ring = 0; ring < rings; ++ring) {
    for (int seg = 0; seg < segments; ++seg) {
      auto top = static_cast<std::uint16_t>(ring * (segments + 1) + seg);
      auto bottom = static_cast<std::uint16_t>(top + segments + 1);
      // Both triangles share the edge top + 1 to bottom; at each pole one of them collapses to a
      // line.
      mesh.Indices[i++] = top;
      mesh.Indices[i++] = static_cast<std::uint16_t>(top + 1);
      mesh.Indices[i++] = bottom;
      mesh.Indices[i++] = static_cast<std::uint16_t>(top + 1);
      mesh.Indices[i++] = static_cast<std::uint16_t>(bottom + 1);
      mesh.Indices[i++] = bottom;
    }
  }
}
