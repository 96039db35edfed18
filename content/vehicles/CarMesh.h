// The triangle builder of the sample car generators: one model's vertices,
// faces and parts, every face wound to point away from the inside.
#pragma once
#include "models/MoxWriter.h"
#include "system/Math3D.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace sample_cars {

inline constexpr float kPi = 3.14159265f;

// Triangles of one model, part by part, each facing away from `inside`.
class Mesh {
 public:
  // Notes where the part starts in the shared lists. Add its triangles next and then call EndPart;
  // parts do not nest, as there is one open part.
  void BeginPart(std::uint32_t material) {
    part_ = MoxFilePart{};
    part_.Material = material;
    part_.FirstFace = static_cast<std::uint32_t>(data.Indices.size() / 3);
    part_.FirstVertex = static_cast<std::uint32_t>(data.Vertices.size());
  }
  void EndPart() {
    part_.FaceCount = static_cast<std::uint32_t>(data.Indices.size() / 3) - part_.FirstFace;
    // LastVertex is inclusive, so a part needs at least one vertex: one that starts at vertex 12
    // and adds 6 ends at 17.
    part_.LastVertex = static_cast<std::uint32_t>(data.Vertices.size()) - 1;
    data.Parts.push_back(part_);
  }
  // `outward` only has to lie on the proper side of the triangle; its length does not matter. If
  // the corners run the other way, b and c change places. Each corner becomes a vertex of its own
  // with the face's normal, which keeps edges sharp. The texture moves by 1 over 100 units,
  // measured from a.
  void Triangle(Triple a, Triple b, Triple c, const Triple& outward, float u = 0.5f, float v = 0.5f) {
    Triple n = Cross(b - a, c - a);
    if (n.Dot(outward) < 0) {
      std::swap(b, c);
      n = -n;
    }
    n = n.Normalized();
    for (const Triple& p : {a, b, c}) {
      MoxFileVertex vx;
      vx.Position[0] = p.x;
      vx.Position[1] = p.y;
      vx.Position[2] = p.z;
      vx.Normal[0] = n.x;
      vx.Normal[1] = n.y;
      vx.Normal[2] = n.z;
      vx.Uv1[0] = vx.Uv2[0] = u + (p.x - a.x) * 0.01f;
      vx.Uv1[1] = vx.Uv2[1] = v + (p.z - a.z + p.y - a.y) * 0.01f;
      data.Indices.push_back(static_cast<std::uint32_t>(data.Vertices.size()));
      data.Vertices.push_back(vx);
    }
  }
  // A textured quad a-b-c-d (around it) facing `outward`, the whole texture on it.
  void Quad(const Triple& a, const Triple& b, const Triple& c, const Triple& d, const Triple& outward) {
    // The first three corners give the normal for the whole quad, so the four should lie in one
    // plane.
    Triple n = Cross(b - a, c - a);
    const bool flip = n.Dot(outward) < 0;
    n = (flip ? -n : n).Normalized();
    const Triple p[4] = {a, b, c, d};
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& tri : order)
      for (int k = 0; k < 3; ++k) {
        // Reading a triangle backwards turns its winding, while each corner keeps its own texture
        // position.
        const int i = tri[flip ? 2 - k : k];
        MoxFileVertex vx;
        vx.Position[0] = p[i].x;
        vx.Position[1] = p[i].y;
        vx.Position[2] = p[i].z;
        vx.Normal[0] = n.x;
        vx.Normal[1] = n.y;
        vx.Normal[2] = n.z;
        vx.Uv1[0] = vx.Uv2[0] = uv[i][0];
        vx.Uv1[1] = vx.Uv2[1] = uv[i][1];
        data.Indices.push_back(static_cast<std::uint32_t>(data.Vertices.size()));
        data.Vertices.push_back(vx);
      }
  }
  void Box(const Triple& lo, const Triple& hi) {
    const Triple c = (lo + hi) * 0.5f;
    Triple v[8];
    // Bits 0, 1 and 2 of the index choose the high side in x, y and z: corner 5 has high x, low y
    // and high z.
    for (int i = 0; i < 8; ++i) v[i] = Triple(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
      const Triple centre = (v[f[0]] + v[f[1]] + v[f[2]] + v[f[3]]) * 0.25f;
      // The way from the box's middle to the face's middle serves as the outward direction, so the
      // table need not care about winding, only that corners go round the face.
      Quad(v[f[0]], v[f[1]], v[f[2]], v[f[3]], centre - c);
    }
  }
  // A quad a-b-c-d with a normal at each corner (a lofted surface's own),
  // wound so that its face points along the normals.
  void SmoothQuad(const Triple (&p)[4], const Triple (&n)[4], const float (&uv)[4][2]) {
    // The sum over both triangles still gives a direction when two neighbouring corners coincide,
    // as at the tip of a loft or the middle of a disc, where one of the triangles has no area.
    const Triple face = Cross(p[1] - p[0], p[2] - p[0]) + Cross(p[2] - p[0], p[3] - p[0]);
    const bool flip = face.Dot(n[0] + n[1] + n[2] + n[3]) < 0;
    const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& tri : order)
      for (int k = 0; k < 3; ++k) {
        const int i = tri[flip ? 2 - k : k];
        MoxFileVertex vx;
        for (int c = 0; c < 3; ++c) {
          vx.Position[c] = c == 0 ? p[i].x : c == 1 ? p[i].y : p[i].z;
          vx.Normal[c] = c == 0 ? n[i].x : c == 1 ? n[i].y : n[i].z;
        }
        vx.Uv1[0] = vx.Uv2[0] = uv[i][0];
        vx.Uv1[1] = vx.Uv2[1] = uv[i][1];
        data.Indices.push_back(static_cast<std::uint32_t>(data.Vertices.size()));
        data.Vertices.push_back(vx);
      }
  }

  // The finished model, read by the caller after the last EndPart. Indices count from the start of
  // the model, not of the part.
  MoxFileData data;

 private:
  MoxFilePart part_;
};

}  // namespace sample_cars
