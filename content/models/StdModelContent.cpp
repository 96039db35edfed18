#include "models/StdModelContent.h"

#include "graphics/PtxFile.h"
#include "graphics/TgaFile.h"
#include "models/MoxWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr float kModelPi = 3.14159265f;

// Builds the triangles of one MOX file. Faces are wound clockwise seen from
// their front (the device culls counter-clockwise faces), which each triangle
// call works out from the normal it is given.
class MeshBuilder {
 public:
  void BeginPart(std::uint32_t material) {
    part_ = MoxFilePart{};
    part_.Material = material;
    part_.FirstFace = static_cast<std::uint32_t>(data.Indices.size() / 3);
    part_.FirstVertex = static_cast<std::uint32_t>(data.Vertices.size());
  }
  void EndPart() {
    part_.FaceCount = static_cast<std::uint32_t>(data.Indices.size() / 3) - part_.FirstFace;
    part_.LastVertex = static_cast<std::uint32_t>(data.Vertices.size()) - 1;
    data.Parts.push_back(part_);
  }

  struct Corner {
    Triple p, n;
    float u, v;
  };
  // One triangle; front is the side the face normal of (a, b, c) or its
  // reverse shares with `front`.
  void Triangle(Corner a, Corner b, Corner c, const Triple& front) {
    if (Cross(b.p - a.p, c.p - a.p).Dot(front) < 0) std::swap(b, c);
    for (const Corner& k : {a, b, c}) {
      MoxFileVertex v;
      v.Position[0] = k.p.x;
      v.Position[1] = k.p.y;
      v.Position[2] = k.p.z;
      const Triple n = k.n.Normalized();
      v.Normal[0] = n.x;
      v.Normal[1] = n.y;
      v.Normal[2] = n.z;
      v.Uv1[0] = v.Uv2[0] = k.u;
      v.Uv1[1] = v.Uv2[1] = k.v;
      data.Indices.push_back(static_cast<std::uint32_t>(data.Vertices.size()));
      data.Vertices.push_back(v);
    }
  }
  void FlatTriangle(const Triple& a, const Triple& b, const Triple& c, const Triple& front, float u0 = 0.5f,
                    float v0 = 0.0f, float u1 = 0.0f, float v1 = 1.0f, float u2 = 1.0f, float v2 = 1.0f) {
    Triple n = Cross(b - a, c - a);
    if (n.Dot(front) < 0) n = -n;
    Triangle({a, n, u0, v0}, {b, n, u1, v1}, {c, n, u2, v2}, n);
  }
  // A flat quad a-b-c-d (in order around it) facing `front`, the texture
  // rectangle (u0, v0)-(u1, v1) spread over it.
  void Quad(const Triple& a, const Triple& b, const Triple& c, const Triple& d, const Triple& front, float u0 = 0,
            float v0 = 0, float u1 = 1, float v1 = 1) {
    Triple n = Cross(b - a, c - a);
    if (n.Dot(front) < 0) n = -n;
    Triangle({a, n, u0, v1}, {b, n, u0, v0}, {c, n, u1, v0}, n);
    Triangle({a, n, u0, v1}, {c, n, u1, v0}, {d, n, u1, v1}, n);
  }
  void DoubleQuad(const Triple& a, const Triple& b, const Triple& c, const Triple& d, const Triple& front, float u0 = 0,
                  float v0 = 0, float u1 = 1, float v1 = 1) {
    Quad(a, b, c, d, front, u0, v0, u1, v1);
    Quad(a, b, c, d, -front, u0, v0, u1, v1);
  }
  // An axis-aligned box; the texture repeats every `tile` units.
  void Box(const Triple& lo, const Triple& hi, float tile = 0.0f) {
    const Triple c = (lo + hi) * 0.5f;
    const Triple s = hi - lo;
    auto uv = [&](float len) { return tile > 0 ? len / tile : 1.0f; };
    // x faces
    Quad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {1, 0, 0}, 0, 0, uv(s.z), uv(s.y));
    Quad({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}, {-1, 0, 0}, 0, 0, uv(s.z), uv(s.y));
    // y faces
    Quad({lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {0, 1, 0}, 0, 0, uv(s.x), uv(s.z));
    Quad({lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {0, -1, 0}, 0, 0, uv(s.x), uv(s.z));
    // z faces
    Quad({lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {0, 0, 1}, 0, 0, uv(s.x), uv(s.y));
    Quad({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {0, 0, -1}, 0, 0, uv(s.x), uv(s.y));
    (void)c;
  }
  // A smooth cylinder along y with caps; u runs around once.
  void Cylinder(const Triple& base, float radius, float height, int segments) {
    for (int i = 0; i < segments; ++i) {
      const float a0 = 2 * kModelPi * i / segments, a1 = 2 * kModelPi * (i + 1) / segments;
      const Triple d0(std::cos(a0), 0, std::sin(a0)), d1(std::cos(a1), 0, std::sin(a1));
      const Triple p00 = base + d0 * radius, p10 = base + d1 * radius;
      const Triple up(0, height, 0);
      const float u0 = static_cast<float>(i) / segments, u1 = static_cast<float>(i + 1) / segments;
      const Triple out = (d0 + d1) * 0.5f;
      Triangle({p00, d0, u0, 1}, {p00 + up, d0, u0, 0}, {p10 + up, d1, u1, 0}, out);
      Triangle({p00, d0, u0, 1}, {p10 + up, d1, u1, 0}, {p10, d1, u1, 1}, out);
      const Triple top = base + up;
      FlatTriangle(top, p00 + up, p10 + up, {0, 1, 0}, 0.5f, 0.5f, 0.5f + d0.x * 0.5f, 0.5f + d0.z * 0.5f,
                   0.5f + d1.x * 0.5f, 0.5f + d1.z * 0.5f);
      FlatTriangle(base, p00, p10, {0, -1, 0}, 0.5f, 0.5f, 0.5f + d0.x * 0.5f, 0.5f + d0.z * 0.5f, 0.5f + d1.x * 0.5f,
                   0.5f + d1.z * 0.5f);
    }
  }
  // A pyramid of `sides` flat faces from a ring around `centre` (in the
  // plane across `axis`) to the apex at centre + axis, and its base.
  void Pyramid(const Triple& centre, const Triple& axis, float radius, int sides, bool base = true) {
    const Triple ax = axis.Normalized();
    Triple side = std::fabs(ax.y) < 0.9f ? Cross(ax, Triple(0, 1, 0)) : Cross(ax, Triple(1, 0, 0));
    side.Normalize();
    const Triple side2 = Cross(ax, side);
    const Triple apex = centre + axis;
    for (int i = 0; i < sides; ++i) {
      const float a0 = 2 * kModelPi * i / sides, a1 = 2 * kModelPi * (i + 1) / sides;
      const Triple p0 = centre + (side * std::cos(a0) + side2 * std::sin(a0)) * radius;
      const Triple p1 = centre + (side * std::cos(a1) + side2 * std::sin(a1)) * radius;
      const Triple outward = (p0 + p1) * 0.5f - centre;
      FlatTriangle(apex, p0, p1, outward + ax * 0.001f);
      if (base) FlatTriangle(centre, p0, p1, -ax, 0.5f, 0.5f, 0, 1, 1, 1);
    }
  }
  // A smooth ring in the xy plane around centre.
  void Torus(const Triple& centre, float ringRadius, float tubeRadius, int ringSegments, int tubeSegments) {
    auto point = [&](int i, int j, Triple* normal) {
      const float a = 2 * kModelPi * i / ringSegments, b = 2 * kModelPi * j / tubeSegments;
      const Triple ringDir(std::cos(a), std::sin(a), 0);
      const Triple n = ringDir * std::cos(b) + Triple(0, 0, std::sin(b));
      *normal = n;
      return centre + ringDir * ringRadius + n * tubeRadius;
    };
    for (int i = 0; i < ringSegments; ++i)
      for (int j = 0; j < tubeSegments; ++j) {
        Triple n00, n10, n11, n01;
        const Triple p00 = point(i, j, &n00), p10 = point(i + 1, j, &n10), p11 = point(i + 1, j + 1, &n11),
                     p01 = point(i, j + 1, &n01);
        const float u0 = static_cast<float>(i) / ringSegments, u1 = static_cast<float>(i + 1) / ringSegments;
        const float v0 = static_cast<float>(j) / tubeSegments, v1 = static_cast<float>(j + 1) / tubeSegments;
        const Triple out = n00 + n10 + n11 + n01;
        Triangle({p00, n00, u0, v0}, {p10, n10, u1, v0}, {p11, n11, u1, v1}, out);
        Triangle({p00, n00, u0, v0}, {p11, n11, u1, v1}, {p01, n01, u0, v1}, out);
      }
  }

  MoxFileData data;

 private:
  MoxFilePart part_;
};

// One standard model: its file, its materials and the textures they name.
struct StdTexture {
  std::string Name;  // file name with ".tga"; written as PTX
  std::function<std::uint32_t(float, float)> Pixel;  // u, v in 0..1 -> ARGB
  std::uint32_t Size = 64;
};

MtlMaterial Material(std::int32_t id, int blendClass, const std::string& texture, std::uint32_t diffuse = 0xFFFFFFFFu) {
  MtlMaterial m;
  m.Id = id;
  m.MatClass = std::array<int, 4>{0, 1, blendClass, 0};
  m.Diffuse = {diffuse};
  m.Ambient = {0xFF808080u};
  m.Specular = {0xFF404040u};
  m.Tex1Name = texture;
  // The boxes repeat their texture along their length (the gantry's posts and beam).
  m.TexFlags = std::array<int, 4>{kMtlTexFlagsWrap, 0, 0, 0};
  return m;
}

std::uint32_t ModelArgb(float a, float r, float g, float b) {
  auto c = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// One node holding every part, named after the model, with its radius.
void AddRootNode(MoxFileData& d, const std::string& name) {
  MoxFileNode n;
  n.Name = name;
  n.PartCount = static_cast<std::uint16_t>(d.Parts.size());
  float best = 0;
  for (const MoxFileVertex& v : d.Vertices)
    best = std::max(best, v.Position[0] * v.Position[0] + v.Position[1] * v.Position[1] + v.Position[2] * v.Position[2]);
  n.Radius = std::sqrt(best);
  for (int k = 0; k < 3; ++k) n.RotationLimits[2 * k + 1] = 2 * kModelPi;
  d.Nodes.push_back(n);
}

struct StdModel {
  std::string Path;           // game path of the MOX file
  std::string TextureFolder;  // game path
  MoxFileData Data;
  std::vector<MtlMaterial> Materials;
};

const char* const kTextures = "stdstuff\\Textures";
const char* const kGantryTextures = "stdstuff\\Startampel\\Textures";

StdModel Post(const char* name) {
  StdModel m{std::string("stdstuff\\Startampel\\") + name, kGantryTextures, {}, {Material(1, 0, "Traeger.tga")}};
  MeshBuilder b;
  b.BeginPart(0);
  b.Box({-4, 0, -4}, {4, 3, 4}, 8);
  b.Box({-2, 3, -2}, {2, 49, 2}, 8);
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

// The beam spans 80 units across x: the gantry scales it to the road's width.
StdModel Beam() {
  StdModel m{"stdstuff\\Startampel\\traeger_m.mox", kGantryTextures, {}, {Material(1, 0, "Traeger.tga")}};
  MeshBuilder b;
  b.BeginPart(0);
  b.Box({-40, -2, -1.5f}, {40, 2, 1.5f}, 8);
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

// A housing hanging below the beam with three lamps on each side, and a
// light point for each lamp.
StdModel SignalLight() {
  StdModel m{"stdstuff\\Startampel\\Ampel.mox", kGantryTextures, {},
             {Material(1, 0, "Ampel.tga"), Material(2, 0, "Lampe.tga")}};
  MtlMaterial& lamp = m.Materials[1];
  lamp.XDiffuse = {0xFFFFFFFFu};
  MeshBuilder b;
  b.BeginPart(0);
  b.Box({-4, -18, -2}, {4, 0, 2});
  b.EndPart();
  b.BeginPart(1);
  const float ys[3] = {-4.5f, -9.0f, -13.5f};
  const float us[3] = {0.0f, 1.0f / 3, 2.0f / 3};
  for (int i = 0; i < 3; ++i)
    for (float z : {-2.05f, 2.05f}) {
      const float y = ys[i];
      b.Quad({-2, y - 2, z}, {-2, y + 2, z}, {2, y + 2, z}, {2, y - 2, z}, {0, 0, z}, us[i], 0, us[i] + 1.0f / 3, 1);
    }
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1, 2};
  // Six lamps in three pairs (one lamp of each row on each face): the
  // countdown switches them pair by pair, the race blinks them in turn.
  const std::uint32_t colours[3] = {0xFFFF2010u, 0xFFFFB000u, 0xFF20FF40u};
  for (int i = 0; i < 3; ++i)
    for (float z : {-1.0f, 1.0f}) {
      MoxFileLight l;
      l.Kind = 7;
      l.Size = 6;
      l.Duty = 0.5f;
      l.Colour = colours[i];
      l.Node = 0;
      l.SetPosition({0, ys[i], 2.2f * z});
      l.SetDirection({0, 0, z});
      m.Data.Lights.push_back(l);
    }
  return m;
}

// A chevron lying on the road, pointing along +z.
StdModel IdealLineMarker() {
  StdModel m{"stdstuff\\idealobp.mox", kTextures, {}, {Material(1, 1, "idealobp.tga")}};
  MeshBuilder b;
  b.BeginPart(0);
  const float y = 0.5f;
  b.Quad({-6, y, -4}, {-6, y, 0}, {0, y, 6}, {0, y, 2}, {0, 1, 0}, 0, 0, 0.5f, 1);
  b.Quad({0, y, 2}, {0, y, 6}, {6, y, 0}, {6, y, -4}, {0, 1, 0}, 0.5f, 0, 1, 1);
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

// A flat arrow board pointing along +x, seen from both sides.
StdModel GlowingArrow() {
  StdModel m{"stdstuff\\Leuchtpfeil.mox", kTextures, {}, {Material(1, 3, "Leuchtpfeil.tga")}};
  MeshBuilder b;
  b.BeginPart(0);
  b.DoubleQuad({-8, -2, 0}, {-8, 2, 0}, {2, 2, 0}, {2, -2, 0}, {0, 0, -1}, 0, 0.3f, 0.6f, 0.7f);
  b.FlatTriangle({8, 0, 0}, {2, 6, 0}, {2, -6, 0}, {0, 0, -1}, 1, 0.5f, 0.6f, 0, 0.6f, 1);
  b.FlatTriangle({8, 0, 0}, {2, 6, 0}, {2, -6, 0}, {0, 0, 1}, 1, 0.5f, 0.6f, 0, 0.6f, 1);
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

// A solid 3D arrow: a square shaft and a four-sided head towards `dir`.
MoxFileData SolidArrow(const Triple& dir, float length) {
  MeshBuilder b;
  b.BeginPart(0);
  const Triple d = dir.Normalized();
  const float shaft = length * 0.55f, w = length * 0.1f;
  const Triple lo = d * (-length * 0.5f), mid = lo + d * shaft;
  Triple bl(std::min(lo.x, mid.x), std::min(lo.y, mid.y), std::min(lo.z, mid.z));
  Triple bh(std::max(lo.x, mid.x), std::max(lo.y, mid.y), std::max(lo.z, mid.z));
  for (int a = 0; a < 3; ++a)
    if (std::fabs(d[static_cast<std::size_t>(a)]) < 0.5f) {
      bl[static_cast<std::size_t>(a)] = -w;
      bh[static_cast<std::size_t>(a)] = w;
    }
  b.Box(bl, bh);
  b.Pyramid(mid, d * (length - shaft), w * 2.5f, 4);
  b.EndPart();
  return std::move(b.data);
}

StdModel CheckpointArrow() {
  StdModel m{"stdstuff\\Pfeil2.mox", kTextures, {}, {Material(1, 0, "Pfeil.tga")}};
  m.Data = SolidArrow({0, -1, 0}, 40);
  m.Data.MaterialIds = {1};
  return m;
}

// The pointer to the nearest opponent behind: a flat arrowhead with a notch
// at its back, lying across the model's x (the race stands x up and turns
// +z towards the opponent) and seen from above and below. The race draws it
// a twentieth of its size half a screen in front of the eye, so its two units
// come out about a third of a HUD box high.
StdModel PointerArrow() {
  StdModel m{"stdstuff\\Pfeil1.mox", kTextures, {}, {Material(1, 0, "Pfeil.tga")}};
  MeshBuilder b;
  b.BeginPart(0);
  const Triple tip(0, 0, 1.0f), left(0, -1.0f, -1.0f), right(0, 1.0f, -1.0f), notch(0, 0, -0.45f);
  for (float side : {1.0f, -1.0f}) {
    b.FlatTriangle(tip, left, notch, {side, 0, 0}, 0.5f, 0, 0, 1, 0.5f, 0.8f);
    b.FlatTriangle(tip, notch, right, {side, 0, 0}, 0.5f, 0, 0.5f, 0.8f, 1, 1);
  }
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

StdModel Key() {
  StdModel m{"stdstuff\\schlussel.mox", kTextures, {}, {Material(1, 0, "Gold.tga")}};
  MeshBuilder b;
  b.BeginPart(0);
  b.Torus({0, 9, 0}, 4, 1.2f, 16, 8);
  b.Box({-0.8f, -9, -0.8f}, {0.8f, 5, 0.8f});
  b.Box({0.8f, -9, -0.6f}, {3.5f, -7, 0.6f});
  b.Box({0.8f, -5.5f, -0.6f}, {2.5f, -4, 0.6f});
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

StdModel Tap() {
  StdModel m{"stdstuff\\hahn.mox", kTextures, {}, {Material(1, 0, "Chrom.tga")}};
  MeshBuilder b;
  b.BeginPart(0);
  b.Cylinder({0, -8, 0}, 2.5f, 12, 12);
  b.Box({-1, 0, -1}, {9, 2, 1});
  b.Box({7, -4, -1}, {9, 0, 1});
  b.Cylinder({0, 4, 0}, 0.8f, 3, 8);
  b.Box({-5, 7, -0.8f}, {5, 8.5f, 0.8f});
  b.Box({-0.8f, 7, -5}, {0.8f, 8.5f, 5});
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

StdModel Can() {
  StdModel m{"stdstuff\\vasko.mox", kTextures, {}, {Material(1, 0, "Vasko.tga")}};
  MeshBuilder b;
  b.BeginPart(0);
  b.Cylinder({0, -7, 0}, 4, 14, 16);
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

StdModel Diamond() {
  StdModel m{"stdstuff\\diamant.mox", kTextures, {}, {Material(1, 0, "Diamant.tga")}};
  m.Materials[0].Specular = {0xFFFFFFFFu};
  MeshBuilder b;
  b.BeginPart(0);
  b.Pyramid({0, 2, 0}, {0, 4, 0}, 7, 8, false);
  b.Pyramid({0, 2, 0}, {0, -10, 0}, 7, 8, false);
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

// Two flames of unit width and length along +z, as crossed quads seen from
// both sides: part 0 the boost flame, part 1 the burst, each on its half of
// the flame texture.
StdModel Flame() {
  StdModel m{"stdstuff\\flame.mox", kTextures, {}, {Material(1, 3, "Flamme.tga")}};
  MeshBuilder b;
  for (int part = 0; part < 2; ++part) {
    b.BeginPart(0);
    const float u0 = part * 0.5f, u1 = u0 + 0.5f;
    b.DoubleQuad({-0.5f, 0, 0}, {-0.5f, 0, 1}, {0.5f, 0, 1}, {0.5f, 0, 0}, {0, 1, 0}, u0, 0, u1, 1);
    b.DoubleQuad({0, -0.5f, 0}, {0, -0.5f, 1}, {0, 0.5f, 1}, {0, 0.5f, 0}, {1, 0, 0}, u0, 0, u1, 1);
    b.EndPart();
  }
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

// A marker floating above a car: a downward cone with a gem on top.
StdModel Marker(const char* path, const char* texture) {
  StdModel m{path, kTextures, {}, {Material(1, 0, texture)}};
  MeshBuilder b;
  b.BeginPart(0);
  b.Pyramid({0, 10, 0}, {0, -10, 0}, 4, 12);
  b.Pyramid({0, 13, 0}, {0, 3, 0}, 2.5f, 6, false);
  b.Pyramid({0, 13, 0}, {0, -3, 0}, 2.5f, 6, false);
  b.EndPart();
  m.Data = std::move(b.data);
  m.Data.MaterialIds = {1};
  return m;
}

// The debris of an explosion: twelve shards of sheet metal, each its own
// node, which the race flings from the model's origin: the node's offset is
// its flight (a fiftieth of its velocity), its turn the spin. Each shard is a
// bent, uneven plate around its own centre, so that it tumbles in place.
StdModel Debris() {
  StdModel m{"stdstuff\\truemmer.mox", kTextures, {}, {Material(1, 0, "Truemmer.tga")}};
  MeshBuilder b;
  constexpr int kShards = 12;
  std::uint32_t seed = 0x2545F491u;
  auto next = [&seed] {  // 0..1, the same every run
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float>(seed % 10000u) / 10000.0f;
  };
  for (int k = 0; k < kShards; ++k) {
    b.BeginPart(0);
    const float w = 0.8f + next() * 1.4f, l = 0.8f + next() * 1.8f, bend = 0.2f + next() * 0.5f, t = 0.12f;
    // Two plates meeting at a fold across x, both faces, and the fold's edge.
    const Triple a(-w, 0, -l), c(w * (0.6f + next() * 0.4f), 0, -l * 0.8f), f0(-w * 0.9f, bend, 0), f1(w, bend, 0.1f);
    const Triple d(-w * (0.5f + next() * 0.5f), 0, l), e(w * 0.8f, 0, l * (0.6f + next() * 0.4f));
    for (float side : {1.0f, -1.0f}) {
      const Triple lift(0, side * t, 0);
      b.Quad(a + lift, f0 + lift, f1 + lift, c + lift, Triple(0, side, 0), 0, 0, 1, 0.5f);
      b.Quad(f0 + lift, d + lift, e + lift, f1 + lift, Triple(0, side, 0), 0, 0.5f, 1, 1);
    }
    b.EndPart();
    MoxFileNode n;
    n.Name = "stueck" + std::to_string(k + 1);
    n.FirstPart = static_cast<std::uint16_t>(k);
    n.PartCount = 1;
    n.Radius = std::sqrt(w * w + l * l);
    // Out and up around the circle, a little uneven.
    const float around = 2 * kModelPi * (static_cast<float>(k) + next() * 0.5f) / kShards;
    const float out = 0.35f + next() * 0.35f, up = 0.5f + next() * 0.5f;
    n.Local._41 = std::cos(around) * out;
    n.Local._42 = up;
    n.Local._43 = std::sin(around) * out;
    // The spin: a turn of 0.2 to 0.8 radians about a tilted axis (5 x that a second).
    Triple axis(next() - 0.5f, next() - 0.5f, next() - 0.5f);
    axis = axis.Length() > 0.01f ? axis.Normalized() : Triple(1, 0, 0);
    const float angle = 0.2f + next() * 0.6f, cs = std::cos(angle), sn = std::sin(angle), ic = 1 - cs;
    const float r[3][3] = {{cs + axis.x * axis.x * ic, axis.x * axis.y * ic - axis.z * sn, axis.x * axis.z * ic + axis.y * sn},
                           {axis.y * axis.x * ic + axis.z * sn, cs + axis.y * axis.y * ic, axis.y * axis.z * ic - axis.x * sn},
                           {axis.z * axis.x * ic - axis.y * sn, axis.z * axis.y * ic + axis.x * sn, cs + axis.z * axis.z * ic}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) n.Local.m[i][j] = r[i][j];
    for (int q = 0; q < 3; ++q) n.RotationLimits[2 * q + 1] = 2 * kModelPi;
    m.Data.Nodes.push_back(n);
  }
  std::vector<MoxFileNode> nodes = std::move(m.Data.Nodes);
  m.Data = std::move(b.data);
  m.Data.Nodes = std::move(nodes);
  m.Data.MaterialIds = {1};
  return m;
}

std::vector<StdModel> AllModels() {
  std::vector<StdModel> all;
  all.push_back(Post("traeger_l.mox"));
  all.push_back(Post("traeger_r.mox"));
  all.push_back(Beam());
  all.push_back(SignalLight());
  all.push_back(IdealLineMarker());
  all.push_back(GlowingArrow());
  all.push_back(CheckpointArrow());
  all.push_back(PointerArrow());
  all.push_back(Key());
  all.push_back(Tap());
  all.push_back(Can());
  all.push_back(Diamond());
  all.push_back(Flame());
  all.push_back(Marker("stdstuff\\ident_pf.mox", "Ident1.tga"));
  all.push_back(Marker("stdstuff\\ident_pf_02.mox", "Ident2.tga"));
  all.push_back(Marker("stdstuff\\ident_pf_03.mox", "Ident3.tga"));
  for (StdModel& m : all) {
    const std::size_t slash = m.Path.find_last_of('\\');
    std::string name = m.Path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    AddRootNode(m.Data, name);
  }
  all.push_back(Debris());  // a node of its own for every piece
  return all;
}

// Stripes, gradients and glows; every texture has some shading so that
// lighting shows on it.
std::vector<StdTexture> AllTextures() {
  auto stripes = [](float u, float v) {
    const bool red = static_cast<int>(std::floor((u + v) * 4)) % 2 == 0;
    const float shade = 0.85f + 0.15f * std::sin(v * kModelPi);
    return red ? ModelArgb(1, 0.8f * shade, 0.1f, 0.1f) : ModelArgb(1, 0.95f * shade, 0.95f * shade, 0.95f * shade);
  };
  auto glow = [](float r, float g, float b) {
    return [=](float u, float v) {
      const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
      const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
      return ModelArgb(a, r + (1 - r) * a * a, g + (1 - g) * a * a, b + (1 - b) * a * a);
    };
  };
  auto metal = [](float r, float g, float b) {
    return [=](float u, float v) {
      const float s = 0.7f + 0.3f * std::sin((u * 3 + v) * 2 * kModelPi);
      return ModelArgb(1, r * s, g * s, b * s);
    };
  };
  std::vector<StdTexture> t;
  t.push_back({"Traeger.tga", stripes});
  t.push_back({"Ampel.tga", [](float u, float v) {
                 const float s = 0.12f + 0.08f * ((static_cast<int>(u * 8) + static_cast<int>(v * 8)) % 2);
                 return ModelArgb(1, s, s, s);
               }});
  t.push_back({"Lampe.tga", [](float u, float v) {
                 const int lamp = std::min(static_cast<int>(u * 3), 2);
                 const float cu = (lamp + 0.5f) / 3.0f;
                 const float d = std::hypot((u - cu) * 3, v - 0.5f) * 2;
                 const float a = std::clamp(1.2f - d, 0.0f, 1.0f);
                 const float rgb[3][3] = {{1, 0.1f, 0.05f}, {1, 0.7f, 0}, {0.1f, 1, 0.2f}};
                 return ModelArgb(1, rgb[lamp][0] * a, rgb[lamp][1] * a, rgb[lamp][2] * a);
               }});
  t.push_back({"idealobp.tga", [](float u, float v) {
                 const float a = 0.35f + 0.5f * std::sin(v * kModelPi);
                 return ModelArgb(a, 0.1f, 0.9f - 0.3f * u, 0.2f);
               }});
  t.push_back({"Leuchtpfeil.tga", glow(1.0f, 0.85f, 0.2f)});
  t.push_back({"Pfeil.tga", [](float u, float v) { return ModelArgb(1, 1, 0.75f + 0.25f * u, 0.1f + 0.2f * v); }});
  t.push_back({"Gold.tga", metal(1.0f, 0.8f, 0.25f)});
  t.push_back({"Chrom.tga", metal(0.8f, 0.82f, 0.88f)});
  t.push_back({"Vasko.tga", [](float u, float v) {
                 // A dark label with a bright "V" on each quarter of the can.
                 const float x = std::fmod(u * 4, 1.0f), y = v;
                 const bool ink = y > 0.25f && y < 0.75f && std::fabs(std::fabs(x - 0.5f) - (0.75f - y) * 0.6f) < 0.06f;
                 return ink ? ModelArgb(1, 1, 0.9f, 0.2f) : ModelArgb(1, 0.1f, 0.2f + 0.2f * y, 0.6f);
               }});
  t.push_back({"Diamant.tga", [](float u, float v) {
                 const float s = 0.6f + 0.4f * std::fabs(std::sin((u - v) * 3 * kModelPi));
                 return ModelArgb(1, 0.6f * s, 0.9f * s, s);
               }});
  t.push_back({"Flamme.tga", [](float u, float v) {
                 // Left half the blue-white boost flame, right half the orange burst;
                 // v runs along the flame, brightest at its root.
                 const float x = std::fmod(u * 2, 1.0f);
                 const float across = std::clamp(1.0f - std::fabs(x - 0.5f) * 2, 0.0f, 1.0f);
                 const float a = across * across * std::clamp(1.0f - v, 0.0f, 1.0f);
                 return u < 0.5f ? ModelArgb(a, 0.6f + 0.4f * a, 0.7f + 0.3f * a, 1) : ModelArgb(a, 1, 0.4f + 0.5f * a, 0.1f * a);
               }});
  t.push_back({"Truemmer.tga", [](float u, float v) {
                 // Scorched sheet metal: grey, burnt darker towards the edges, with scratches.
                 const float burn = std::clamp(std::hypot(u - 0.5f, v - 0.5f) * 1.6f, 0.0f, 1.0f);
                 const float scratch = std::fmod(u * 7 + v * 3, 1.0f) < 0.06f ? 0.25f : 0.0f;
                 const float s = 0.55f - 0.35f * burn + scratch;
                 return ModelArgb(1, s, s * 0.95f, s * 0.9f);
               }});
  t.push_back({"Ident1.tga", metal(1.0f, 0.15f, 0.1f)});
  t.push_back({"Ident2.tga", metal(0.15f, 0.35f, 1.0f)});
  t.push_back({"Ident3.tga", metal(0.15f, 0.9f, 0.2f)});
  return t;
}

std::string Native(const std::string& runFolder, const std::string& gamePath) {
  std::string rel = gamePath;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return (std::filesystem::path(runFolder) / rel).string();
}

bool WriteTexture(const std::string& runFolder, const std::string& folder, const StdTexture& t) {
  TgaImage img;
  img.Width = img.Height = t.Size;
  img.BitsPerPixel = 32;
  img.Pixels.resize(static_cast<std::size_t>(t.Size) * t.Size);
  for (std::uint32_t y = 0; y < t.Size; ++y)
    for (std::uint32_t x = 0; x < t.Size; ++x)
      img.Pixels[static_cast<std::size_t>(y) * t.Size + x] = t.Pixel((x + 0.5f) / t.Size, (y + 0.5f) / t.Size);
  const std::vector<std::uint8_t> ptx = EncodePtx(img, {});
  if (ptx.empty()) return false;
  const std::string base = t.Name.substr(0, t.Name.find('.'));
  return WriteModelFile(Native(runFolder, folder + "\\" + base + ".PTX"), ptx);
}

}  // namespace

std::vector<std::string> StdModelPaths() {
  std::vector<std::string> paths;
  for (const StdModel& m : AllModels()) paths.push_back(m.Path);
  return paths;
}

std::string StdModelTextureFolder(const std::string& modelPath) {
  return modelPath.rfind("stdstuff\\Startampel\\", 0) == 0 ? kGantryTextures : kTextures;
}

bool WriteStdModelContent(const std::string& runFolder) {
  bool ok = true;
  for (const StdModel& m : AllModels()) {
    ok = WriteModelFile(Native(runFolder, m.Path), EncodeMox(m.Data)) && ok;
    const std::string mtl = m.Path.substr(0, m.Path.rfind('.')) + ".MTL";
    ok = WriteModelFile(Native(runFolder, mtl), EncodeMtl(m.Materials)) && ok;
  }
  const std::vector<StdTexture> textures = AllTextures();
  for (const StdTexture& t : textures) {
    const bool gantry = t.Name == "Traeger.tga" || t.Name == "Ampel.tga" || t.Name == "Lampe.tga";
    ok = WriteTexture(runFolder, gantry ? kGantryTextures : kTextures, t) && ok;
  }
  return ok;
}
