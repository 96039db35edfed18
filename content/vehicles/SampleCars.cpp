#include "vehicles/SampleCars.h"

#include "graphics/PtxFile.h"
#include "graphics/TgaFile.h"
#include "graphics/StdStuffContent.h"
#include "models/MoxWriter.h"
#include "physics/CpoFile.h"
#include "sound/SampleContent.h"
#include "vehicles/NumberPlates.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/SamplePaints.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// Light point kinds the cars and the trailer carry.
constexpr int kLightFlame = 1, kLightHead = 2, kLightTail = 3, kLightTrailerWheel = 20, kLightHitch = 24;

std::string Native(const std::string& runFolder, std::string gamePath) {
  std::replace(gamePath.begin(), gamePath.end(), '\\', '/');
  return runFolder + "/" + gamePath;
}

// Triangles of one model, part by part, each facing away from `inside`.
class Mesh {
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
    Triple n = Cross(b - a, c - a);
    const bool flip = n.Dot(outward) < 0;
    n = (flip ? -n : n).Normalized();
    const Triple p[4] = {a, b, c, d};
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& tri : order)
      for (int k = 0; k < 3; ++k) {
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
    for (int i = 0; i < 8; ++i) v[i] = Triple(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
      const Triple centre = (v[f[0]] + v[f[1]] + v[f[2]] + v[f[3]]) * 0.25f;
      Quad(v[f[0]], v[f[1]], v[f[2]], v[f[3]], centre - c);
    }
  }
  // A wheel: a 16-sided prism along x, centred on the origin.
  void Wheel(float radius, float width) {
    const int n = 16;
    for (int i = 0; i < n; ++i) {
      const float a0 = 2 * kPi * i / n, a1 = 2 * kPi * (i + 1) / n;
      const Triple d0(0, std::cos(a0), std::sin(a0)), d1(0, std::cos(a1), std::sin(a1));
      const Triple l(-width * 0.5f, 0, 0), r(width * 0.5f, 0, 0);
      Quad(l + d0 * radius, r + d0 * radius, r + d1 * radius, l + d1 * radius, d0 + d1);
      Triangle(l, l + d0 * radius, l + d1 * radius, Triple(-1, 0, 0));
      Triangle(r, r + d0 * radius, r + d1 * radius, Triple(1, 0, 0));
    }
  }

  MoxFileData data;

 private:
  MoxFilePart part_;
};

MoxFileNode Node(const char* name, int firstPart, int partCount, std::int16_t kind = 0) {
  MoxFileNode n;
  n.Name = name;
  n.FirstPart = static_cast<std::uint16_t>(firstPart);
  n.PartCount = static_cast<std::uint16_t>(partCount);
  n.Values[3] = kind;
  for (int k = 0; k < 3; ++k) n.RotationLimits[2 * k + 1] = 0.0f;
  n.RotationLimits[1] = 1.2f;  // a bonnet swings open up to 1.2 rad
  return n;
}

// Links nodes 1..n-1 as children of node 0.
void LinkChildren(MoxFileData& d) {
  const int n = static_cast<int>(d.Nodes.size());
  if (n < 2) return;
  d.Nodes[0].FirstChild = 1;
  for (int i = 1; i < n; ++i) {
    d.Nodes[static_cast<std::size_t>(i)].Parent = 0;
    d.Nodes[static_cast<std::size_t>(i)].NextSibling = static_cast<std::int16_t>(i + 1 < n ? i + 1 : -1);
  }
}

// phase: the second size of headlights (lights on) and tail lights (braking).
MoxFileLight Light(int kind, const Triple& position, const Triple& direction, std::uint32_t colour, float size,
                   float phase = 0.0f) {
  MoxFileLight l;
  l.Kind = kind;
  l.Size = size;
  l.Phase = phase;
  l.Colour = colour;
  l.Node = 0;
  l.SetPosition(position);
  l.SetDirection(direction);
  return l;
}

MtlMaterial Material(std::int32_t id, const std::string& texture, std::uint32_t colour, bool vinyl = false,
                     int blend = 0) {
  MtlMaterial m;
  m.Id = id;
  m.MatClass = std::array<int, 4>{0, 1, blend, vinyl ? 1 : 0};
  m.Diffuse = {colour};
  m.Specular2 = {colour};
  m.Ambient = {0xFF808080u};
  m.Specular = {0xFF404040u};
  m.Tex1Name = texture;
  return m;
}

// The body's paint: one colour per entry of the front end's paint list; the
// paint texture is near white so the chosen colour is what shows.
MtlMaterial PaintMaterial(std::int32_t id, const std::string& texture) {
  MtlMaterial m = Material(id, texture, kSamplePaints[0].Colour, true);
  m.Diffuse.clear();
  for (const SamplePaint& p : kSamplePaints) m.Diffuse.push_back(p.Colour);
  m.Specular2 = m.Diffuse;
  return m;
}

bool WritePtx(const std::string& runFolder, const std::string& gamePath, std::uint32_t size,
              const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& pixel) {
  TgaImage img;
  img.Width = img.Height = size;
  img.BitsPerPixel = 32;
  img.Pixels.resize(size * size);
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) img.Pixels[y * size + x] = pixel(x, y);
  return WriteModelFile(Native(runFolder, gamePath), EncodePtx(img, {}));
}

bool WriteCarModel(const std::string& run, const SampleCarSpec& car) {
  const std::string base = std::string("Autos\\") + car.Folder + "\\" + car.Folder;
  const float x = car.Width * 0.5f, z = car.Length * 0.5f, y0 = car.Clearance, y1 = car.Clearance + car.Height * 0.55f,
              y2 = car.Clearance + car.Height;
  Mesh m;
  // Node 0 "body": the paint and the cabin glass; a pickup's cabin sits forward.
  m.BeginPart(0);
  m.Box(Triple(-x, y0, -z), Triple(x, y1, z * 0.55f));
  m.EndPart();
  m.BeginPart(1);
  const bool pickup = car.Trailer[0] != 0;
  m.Box(Triple(-x * 0.85f, y1, pickup ? 0.0f : -z * 0.6f), Triple(x * 0.85f, y2, z * 0.3f));
  m.EndPart();
  // Node 1 "haube": the bonnet, a hinge part. Its nose is a grid of small
  // quads, so that a crash dents it where it hits rather than at the corners.
  m.BeginPart(0);
  m.Box(Triple(-x, y0, z * 0.55f), Triple(x, y1, z));
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) {
      const float xa = -x + 0.5f * x * static_cast<float>(i), xb = xa + 0.5f * x;
      const float ya = y0 + 0.5f * (y1 - y0) * static_cast<float>(j), yb = ya + 0.5f * (y1 - y0);
      const float zf = z + 0.02f;
      m.Quad(Triple(xa, ya, zf), Triple(xb, ya, zf), Triple(xb, yb, zf), Triple(xa, yb, zf), Triple(0, 0, 1));
    }
  }
  m.EndPart();
  // Nodes 2 and 3: the two plate shapes at the rear.
  m.BeginPart(2);
  m.Quad(Triple(-2.6f, y0 + 1.0f, -z - 0.05f), Triple(-2.6f, y0 + 2.2f, -z - 0.05f), Triple(2.6f, y0 + 2.2f, -z - 0.05f),
         Triple(2.6f, y0 + 1.0f, -z - 0.05f), Triple(0, 0, -1));
  m.EndPart();
  m.BeginPart(2);
  m.Quad(Triple(-1.6f, y0 + 0.8f, -z - 0.06f), Triple(-1.6f, y0 + 2.4f, -z - 0.06f), Triple(1.6f, y0 + 2.4f, -z - 0.06f),
         Triple(1.6f, y0 + 0.8f, -z - 0.06f), Triple(0, 0, -1));
  m.EndPart();
  // Node 4: the two badges at the rear.
  m.BeginPart(3);
  m.Quad(Triple(-x + 1.0f, y1 - 1.5f, -z - 0.05f), Triple(-x + 1.0f, y1 - 0.5f, -z - 0.05f),
         Triple(-x + 5.0f, y1 - 0.5f, -z - 0.05f), Triple(-x + 5.0f, y1 - 1.5f, -z - 0.05f), Triple(0, 0, -1));
  m.EndPart();
  m.BeginPart(4);
  m.Quad(Triple(x - 9.0f, y1 - 1.5f, -z - 0.05f), Triple(x - 9.0f, y1 - 0.5f, -z - 0.05f),
         Triple(x - 1.0f, y1 - 0.5f, -z - 0.05f), Triple(x - 1.0f, y1 - 1.5f, -z - 0.05f), Triple(0, 0, -1));
  m.EndPart();
  // Nodes 5 and 6: the headlight units in the corners of the nose, parts that
  // come loose and break off without swinging. Each has its own frame at its
  // centre, so its damage is weighed by its own small size rather than by the
  // whole car's; a grid front gives a dent vertices at every distance.
  constexpr float kLampX = 1.5f, kLampY = 0.8f, kLampBack = 0.6f, kLampFront = 0.55f;
  const float lampZ = z + 0.05f - kLampFront;
  for (int side = 0; side < 2; ++side) {
    m.BeginPart(1);
    m.Box(Triple(-kLampX, -kLampY, -kLampBack), Triple(kLampX, kLampY, kLampFront));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 2; ++j) {
        const float xa = -kLampX + kLampX * 2.0f / 3.0f * static_cast<float>(i), xb = xa + kLampX * 2.0f / 3.0f;
        const float ya = -kLampY + kLampY * static_cast<float>(j), yb = ya + kLampY;
        const float zf = kLampFront + 0.01f;
        m.Quad(Triple(xa, ya, zf), Triple(xb, ya, zf), Triple(xb, yb, zf), Triple(xa, yb, zf), Triple(0, 0, 1));
      }
    }
    m.EndPart();
  }
  m.data.MaterialIds = {1, 2, 3, 4, 5};
  m.data.Nodes = {Node("body", 0, 2),      Node("haube", 2, 1, 1),     Node("nplate_eu", 3, 1), Node("nplate_us", 4, 1),
                  Node("badges", 5, 2),    Node("lampe_l", 7, 1, 2),   Node("lampe_r", 8, 1, 2)};
  for (int side = 0; side < 2; ++side) {
    D3DMATRIX& frame = m.data.Nodes[static_cast<std::size_t>(5 + side)].Local;
    frame._41 = (side == 0 ? -x : x) * 0.7f;
    frame._42 = y1 - 1.0f;
    frame._43 = lampZ;
  }
  LinkChildren(m.data);
  m.data.Lights = {
      Light(kLightFlame, Triple(-x * 0.5f, y0 + 0.5f, -z - 0.3f), Triple(0, 0, -1), 0xFFFF8020u, 1.5f),
      Light(kLightHead, Triple(-x * 0.7f, y1 - 1.0f, z + 0.1f), Triple(0, 0, 1), 0xFFFFFFE0u, 4.0f, 9.0f),
      Light(kLightHead, Triple(x * 0.7f, y1 - 1.0f, z + 0.1f), Triple(0, 0, 1), 0xFFFFFFE0u, 4.0f, 9.0f),
      Light(kLightTail, Triple(-x * 0.8f, y1 - 1.0f, -z - 0.1f), Triple(0, 0, -1), 0xFFFF2010u, 3.0f, 6.0f),
      Light(kLightTail, Triple(x * 0.8f, y1 - 1.0f, -z - 0.1f), Triple(0, 0, -1), 0xFFFF2010u, 3.0f, 6.0f),
  };
  if (pickup) m.data.Lights.push_back(Light(kLightHitch, Triple(0, kSampleHitchY, -z - 0.5f), Triple(0, 0, -1), 0, 0));
  std::vector<MtlMaterial> materials = {PaintMaterial(1, "lack.tga"), Material(2, "glas.tga", 0xFF203040u),
                                        Material(3, "noplate.tga", 0xFFFFFFFFu), Material(4, "bez2.tga", 0xFFFFFFFFu),
                                        Material(5, "bez1.tga", 0xFFFFFFFFu)};
  bool ok = WriteModelFile(Native(run, base + ".mox"), EncodeMox(m.data));
  ok = WriteModelFile(Native(run, base + ".MTL"), EncodeMtl(materials)) && ok;

  // Rims: the same wheel on each corner.
  Mesh wheel;
  wheel.BeginPart(0);
  wheel.Wheel(car.TyreRadius, car.TyreWidth * 2.0f);
  wheel.EndPart();
  wheel.data.MaterialIds = {1};
  wheel.data.Nodes = {Node("rad", 0, 1)};
  for (const char* corner : {"_r_vl", "_r_vr", "_r_hl", "_r_hr"}) {
    ok = WriteModelFile(Native(run, base + corner + ".mox"), EncodeMox(wheel.data)) && ok;
    ok = WriteModelFile(Native(run, base + corner + ".MTL"), EncodeMtl({Material(1, "reifen.tga", 0xFF202020u)})) && ok;
  }

  // Collision: the ".cpo" hull and the ".cob" mesh of the body box.
  CpoShapeRecord hull = MakeCpoCarHull(car.Width, car.Height, car.Length);
  hull.Offset = Triple(0, car.Clearance + car.Height * 0.5f, 0);
  ok = WriteCpoFile(Native(run, base + "_colli.cpo").c_str(), {hull}) && ok;
  std::vector<Triple> v;
  for (int i = 0; i < 8; ++i) v.push_back(Triple(i & 1 ? x : -x, i & 2 ? y2 : y0, i & 4 ? z : -z));
  // Each face's corners run so that (c0 - c2) x (c1 - c0) points out of the box.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::uint16_t> faces;
  for (const auto& q : quads) {
    const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (const auto& t : tris) {
      Triple a = v[static_cast<std::size_t>(t[0])], b = v[static_cast<std::size_t>(t[1])], c = v[static_cast<std::size_t>(t[2])];
      const Triple centre = (a + b + c) * (1.0f / 3.0f) - Triple(0, (y0 + y2) * 0.5f, 0);
      const bool out = Cross(a - c, b - a).Dot(centre) > 0;
      faces.push_back(static_cast<std::uint16_t>(t[0]));
      faces.push_back(static_cast<std::uint16_t>(out ? t[1] : t[2]));
      faces.push_back(static_cast<std::uint16_t>(out ? t[2] : t[1]));
    }
  }
  float extent[6];
  CobExtent(v, extent);
  ok = WriteModelFile(Native(run, base + "_colli.cob"), EncodeCob(v, faces, extent, {})) && ok;

  // Textures.
  const std::string tex = std::string("Autos\\") + car.Folder + "\\Textures\\";
  ok = WritePtx(run, tex + "lack.PTX", 32, [](std::uint32_t px, std::uint32_t py) {
         return (px + py) % 16 == 0 ? 0xFFC8C8C8u : 0xFFF4F4F4u;
       }) && ok;
  ok = WritePtx(run, tex + "glas.PTX", 16, [](std::uint32_t, std::uint32_t py) { return 0xFF304050u + py * 0x00020202u; }) && ok;
  ok = WritePtx(run, tex + "noplate.PTX", 16, [](std::uint32_t, std::uint32_t) { return 0xFFE0E0E0u; }) && ok;
  ok = WritePtx(run, tex + "bez1.PTX", 16, [](std::uint32_t, std::uint32_t) { return 0xFFC0C0C0u; }) && ok;
  ok = WritePtx(run, tex + "bez2.PTX", 16, [](std::uint32_t, std::uint32_t) { return 0xFFC0C0C0u; }) && ok;
  ok = WritePtx(run, tex + "reifen.PTX", 16, [](std::uint32_t px, std::uint32_t) { return px % 4 ? 0xFF202020u : 0xFF808080u; }) && ok;
  ok = WritePtx(run, tex + "Dirt.PTX", 16, [](std::uint32_t px, std::uint32_t py) { return ((px * 7 + py * 3) % 5) ? 0x40503020u : 0x80604020u; }) && ok;
  ok = WritePtx(run, tex + "Scratch.PTX", 16, [](std::uint32_t px, std::uint32_t py) { return px == py ? 0xFFC0C0C0u : 0x00000000u; }) && ok;
  return ok;
}

// The cockpit: a dashboard across the cabin whose face carries the two
// instruments of the data set, with its texture in "Cpit\Textures".
bool WriteCockpit(const std::string& run, const SampleCarSpec& car) {
  const std::string folder = std::string("Autos\\") + car.Folder + "\\Cpit\\";
  const float x = car.Width * 0.5f - 0.5f, top = SampleDashboardTop(car), face = SampleDashboardZ(car);
  Mesh m;
  m.BeginPart(0);
  m.Box(Triple(-x, top - 4.0f, face), Triple(x, top, face + 3.0f));
  m.EndPart();
  m.BeginPart(1);  // the dials' backing, a little in front of the face
  m.Quad(Triple(-5.5f, top - 3.4f, face - 0.01f), Triple(-5.5f, top + 0.2f, face - 0.01f),
         Triple(2.5f, top + 0.2f, face - 0.01f), Triple(2.5f, top - 3.4f, face - 0.01f), Triple(0, 0, -1));
  m.EndPart();
  m.data.MaterialIds = {1, 2};
  m.data.Nodes = {Node("cockpit", 0, 2)};
  bool ok = WriteModelFile(Native(run, folder + "CPIT_" + car.Folder + ".MOX"), EncodeMox(m.data));
  ok = WriteModelFile(Native(run, folder + "CPIT_" + car.Folder + ".MTL"),
                      EncodeMtl({Material(1, "armatur.tga", 0xFF303030u), Material(2, "skala.tga", 0xFFE0E0D8u)})) &&
       ok;
  ok = WritePtx(run, folder + "Textures\\armatur.PTX", 16,
                [](std::uint32_t px, std::uint32_t py) { return (px + py) % 8 ? 0xFF383838u : 0xFF303030u; }) &&
       ok;
  ok = WritePtx(run, folder + "Textures\\skala.PTX", 16, [](std::uint32_t px, std::uint32_t py) {
         return (px + py) % 8 ? 0xFFE8E8E0u : 0xFFC8C8C0u;
       }) && ok;
  return ok;
}

bool WriteTrailer(const std::string& run) {
  const SampleTrailerSpec& t = kSampleTrailer;
  const std::string base = std::string("Haenger\\") + t.Folder + "\\" + t.Folder;
  const float x = t.Width * 0.5f, z = t.Length * 0.5f, y0 = t.Clearance, y1 = t.Clearance + t.Height;
  Mesh m;
  m.BeginPart(0);
  m.Box(Triple(-x, y0, -z), Triple(x, y0 + 2.0f, z));  // the floor
  m.Box(Triple(-0.5f, y0 + 0.5f, z), Triple(0.5f, y0 + 1.5f, z + t.DrawbarLength));  // the drawbar
  m.EndPart();
  m.BeginPart(1);
  m.Box(Triple(-x + 0.5f, y0 + 2.0f, -z + 0.5f), Triple(x - 0.5f, y1, z - 0.5f));  // the load
  m.EndPart();
  m.data.MaterialIds = {1, 2};
  m.data.Nodes = {Node("rahmen", 0, 1), Node("ladung", 1, 1, 6)};
  LinkChildren(m.data);
  const float hitchY = kSampleHitchY;
  m.data.Lights = {Light(kLightHitch, Triple(0, hitchY, z + t.DrawbarLength), Triple(0, 0, 1), 0, 0),
                   Light(kLightTrailerWheel, Triple(t.WheelX, t.WheelRadius, t.AxleZ), Triple(1, 0, 0), 0, 0),
                   Light(kLightTail, Triple(-x * 0.8f, y0 + 1.0f, -z - 0.1f), Triple(0, 0, -1), 0xFFFF2010u, 2.0f),
                   Light(kLightTail, Triple(x * 0.8f, y0 + 1.0f, -z - 0.1f), Triple(0, 0, -1), 0xFFFF2010u, 2.0f)};
  bool ok = WriteModelFile(Native(run, base + ".mox"), EncodeMox(m.data));
  ok = WriteModelFile(Native(run, base + ".MTL"),
                      EncodeMtl({Material(1, "rahmen.tga", 0xFF505050u), Material(2, "plane.tga", 0xFF306030u)})) && ok;
  Mesh wheel;
  wheel.BeginPart(0);
  wheel.Wheel(t.WheelRadius, 2.0f);
  wheel.EndPart();
  wheel.data.MaterialIds = {1};
  wheel.data.Nodes = {Node("rad", 0, 1)};
  for (const char* side : {"_r_l", "_r_r"}) {
    ok = WriteModelFile(Native(run, base + side + ".mox"), EncodeMox(wheel.data)) && ok;
    ok = WriteModelFile(Native(run, base + side + ".MTL"), EncodeMtl({Material(1, "reifen.tga", 0xFF202020u)})) && ok;
  }
  ok = WriteCpoFile(Native(run, base + "_colli.cpo").c_str(),
                    {MakeCpoBox(Triple(t.Width, t.Height + 2.0f, t.Length), Triple(0, y0 + (t.Height + 2.0f) * 0.5f, 0))}) &&
       ok;
  ok = WriteCpoFile(Native(run, base + "_colli2.cpo").c_str(),
                    {MakeCpoBox(Triple(t.Width, 2.0f, t.Length), Triple(0, y0 + 1.0f, 0))}) && ok;
  const std::string tex = std::string("Haenger\\") + t.Folder + "\\Textures\\";
  ok = WritePtx(run, tex + "rahmen.PTX", 16, [](std::uint32_t, std::uint32_t) { return 0xFF505050u; }) && ok;
  ok = WritePtx(run, tex + "plane.PTX", 16, [](std::uint32_t px, std::uint32_t) { return px % 8 ? 0xFF306030u : 0xFF204020u; }) && ok;
  ok = WritePtx(run, tex + "reifen.PTX", 16, [](std::uint32_t, std::uint32_t) { return 0xFF202020u; }) && ok;
  return ok;
}

// One second of an engine: the firing frequency of the cylinders at the rpm
// with its harmonics; exhaust layers rougher, intake a hiss, load a rumble.
std::vector<std::uint8_t> EngineWave(double firingHz, double roughness, double hiss, std::uint32_t seed) {
  const int rate = 22050;
  std::vector<std::uint8_t> d;
  std::uint32_t state = seed | 1u;
  double low = 0;
  for (int i = 0; i < rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    double s = 0;
    for (int h = 1; h <= 4; ++h) s += std::sin(2 * kPi * firingHz * h * t) / h * (h == 1 ? 1.0 : roughness);
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double noise = static_cast<double>(static_cast<std::int32_t>(state)) / 2147483648.0;
    low += (noise - low) * 0.2;
    s = s * (1.0 - hiss) + low * hiss * 3.0;
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s * 9000.0, -32000.0, 32000.0)));
    d.push_back(static_cast<std::uint8_t>(v & 0xFF));
    d.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF));
  }
  return EncodeWave(1, rate, 16, d);
}

bool WriteEngineSamples(const std::string& run, const SampleCarSpec& car) {
  bool ok = true;
  char name[64];
  for (int rpm : {2000, 4000, 6000}) {
    const double firing = rpm / 60.0 * car.Cylinders / 2.0;
    std::snprintf(name, sizeof name, "Motoren2\\m_ms_%i_%i.wav", car.SoundId, rpm);
    ok = WriteModelFile(Native(run, name), EngineWave(firing, 0.5, 0.05, static_cast<std::uint32_t>(rpm))) && ok;
    std::snprintf(name, sizeof name, "Motoren2\\m_ap_%i_%i.wav", car.SoundId, rpm);
    ok = WriteModelFile(Native(run, name), EngineWave(firing * 0.5, 0.9, 0.25, static_cast<std::uint32_t>(rpm + 7))) && ok;
  }
  std::snprintf(name, sizeof name, "Motoren2\\m_saug_%i.wav", car.SoundId);
  ok = WriteModelFile(Native(run, name), EngineWave(90.0 * car.Cylinders, 0.2, 0.8, 99u)) && ok;
  std::snprintf(name, sizeof name, "Motoren2\\m_last_%i.wav", car.SoundId);
  ok = WriteModelFile(Native(run, name), EngineWave(12.0 * car.Cylinders, 0.7, 0.4, 123u)) && ok;
  return ok;
}

std::vector<std::uint8_t> Tga8(int width, int height, const std::vector<std::uint8_t>& topDown) {
  std::uint8_t header[kTgaHeaderSize];
  MakeTgaHeader(header, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8, 0);
  header[2] = 3;  // grey
  std::vector<std::uint8_t> out(header, header + kTgaHeaderSize);
  for (int row = height - 1; row >= 0; --row)
    out.insert(out.end(), topDown.begin() + row * width, topDown.begin() + (row + 1) * width);
  return out;
}

// The block font's glyph c, each cell sx x sy pixels, with its ink columns
// starting at x0; returns the columns it took.
int PutGlyph(int c, int x0, int y0, int sx, int sy, const std::function<void(int, int)>& ink) {
  int first = 3, last = -1;
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 5; ++row)
      if (SampleGlyphInk(static_cast<unsigned char>(c), col, row)) {
        first = std::min(first, col);
        last = std::max(last, col);
      }
  if (last < 0) return 0;
  for (int col = first; col <= last; ++col)
    for (int row = 0; row < 5; ++row)
      if (SampleGlyphInk(static_cast<unsigned char>(c), col, row))
        for (int dx = 0; dx < sx; ++dx)
          for (int dy = 0; dy < sy; ++dy) ink(x0 + (col - first) * sx + dx, y0 + row * sy + dy);
  return (last - first + 1) * sx;
}

bool WritePlateContent(const std::string& run) {
  bool ok = true;
  {
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(kPlateStripWidth * kPlateStripHeight), 0);
    int x = 1;
    for (int c = 33; c <= 91; ++c) {
      x += PutGlyph(c, x, 3, 4, 5, [&](int px, int py) {
        if (px < kPlateStripWidth && py < kPlateStripHeight) strip[static_cast<std::size_t>(py * kPlateStripWidth + px)] = 255;
      });
      x += 3;
    }
    ok = WriteModelFile(Native(run, "stdstuff\\platefont1.tga"), Tga8(kPlateStripWidth, kPlateStripHeight, strip)) && ok;
  }
  {
    std::vector<std::uint32_t> strip(static_cast<std::size_t>(kBadgeStripWidth * kBadgeStripHeight), 0x00000000u);
    int x = 1;
    std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ[";
    for (char c : chars) {
      x += PutGlyph(static_cast<unsigned char>(c), x, 0, 2, 3, [&](int px, int py) {
        if (px < kBadgeStripWidth && py < kBadgeStripHeight)
          strip[static_cast<std::size_t>(py * kBadgeStripWidth + px)] = 0xFF202020u;
      });
      x += 2;
    }
    ok = WriteModelFile(Native(run, "stdstuff\\bezfont.tga"), EncodeTga32(kBadgeStripWidth, kBadgeStripHeight, strip.data())) &&
         ok;
  }
  for (int style = 0; style < kPlateStyleCount; ++style) {
    const PlateStyleInfo& s = PlateStyles[style];
    const std::uint32_t band = 0xFF000000u | static_cast<std::uint32_t>(0x2040C0 + style * 0x0A0A00);
    std::vector<std::uint32_t> plate(static_cast<std::size_t>(kPlateWidth * kPlateHeight));
    for (int py = 0; py < kPlateHeight; ++py)
      for (int px = 0; px < kPlateWidth; ++px) {
        const bool border = px < 3 || py < 3 || px >= kPlateWidth - 3 || py >= kPlateHeight - 3;
        const bool side = s.UsShaped ? py < 10 : px < 34;
        plate[static_cast<std::size_t>(py * kPlateWidth + px)] = border ? 0xFF101010u : side ? band : 0xFFF4F4F0u;
      }
    char name[40];
    std::snprintf(name, sizeof name, "stdstuff\\plate%02d.tga", style + 1);
    ok = WriteModelFile(Native(run, name), EncodeTga32(kPlateWidth, kPlateHeight, plate.data())) && ok;
  }
  return ok;
}

// Rim sets the front end lists: a model and a material for each corner, a
// description file whose first field names the maker, and the rim's texture.
struct SampleRimSet {
  const char* Name;
  const char* Description;
  float Radius, Width;
  std::uint32_t Colour;
};
const SampleRimSet kSampleRimSets[] = {
    {"Sport_7", "Felgenwerk, 17 Zoll\r\n", 3.2f, 1.1f, 0xFFC0C0C8u},
    {"Stahl", "; Serienfelge\r\nBasis, 15 Zoll\r\n", 3.0f, 1.0f, 0xFF606060u},
};

bool WriteRimSets(const std::string& run) {
  bool ok = true;
  for (const SampleRimSet& rim : kSampleRimSets) {
    const std::string base = std::string("3DFelgen\\") + rim.Name + "\\" + rim.Name;
    Mesh wheel;
    wheel.BeginPart(0);
    wheel.Wheel(rim.Radius, rim.Width);
    wheel.EndPart();
    wheel.data.MaterialIds = {1};
    wheel.data.Nodes = {Node("rad", 0, 1)};
    for (const char* corner : {"_r_vl", "_r_vr", "_r_hl", "_r_hr"}) {
      ok = WriteModelFile(Native(run, base + corner + ".mox"), EncodeMox(wheel.data)) && ok;
      ok = WriteModelFile(Native(run, base + corner + ".mtl"), EncodeMtl({Material(1, "felge.tga", rim.Colour)})) && ok;
    }
    const std::string text = rim.Description;
    ok = WriteModelFile(Native(run, base + ".txt"), std::vector<std::uint8_t>(text.begin(), text.end())) && ok;
    const std::uint32_t colour = rim.Colour;
    ok = WritePtx(run, std::string("3DFelgen\\") + rim.Name + "\\Textures\\felge.PTX", 16,
                  [colour](std::uint32_t px, std::uint32_t py) { return (px + py) % 4 ? colour : 0xFF202020u; }) && ok;
  }
  return ok;
}

// Two vinyl textures per car: stripes and flames in the car's colour.
bool WriteVinyls(const std::string& run, const SampleCarSpec& car) {
  const std::string folder = std::string("Autos\\") + car.Folder + "\\Textures\\Vinyls\\";
  const std::uint32_t paint = car.Colour;
  bool ok = WritePtx(run, folder + "Streifen.PTX", 32, [paint](std::uint32_t px, std::uint32_t) {
    return px / 4 % 2 ? paint : 0xFFF0F0F0u;
  });
  ok = WritePtx(run, folder + "Flammen_Rot.PTX", 32, [](std::uint32_t px, std::uint32_t py) {
         return (px * 3 + py * 5) % 11 < 4 ? 0xFFFF6010u : 0xFFC01010u;
       }) && ok;
  return ok;
}

// The logos the car viewer shows for the selected vinyl or rim set: a
// framed plate with the name's initial. Vinyls find theirs through
// "Logos\VinylsLogoList.txt" (vinyl name with '_' for blanks, logo name);
// rim sets by their maker; "DefVinyl" and "DefRim" stand for no selection.
std::vector<std::uint8_t> LogoPicture(const std::string& name, std::uint32_t colour) {
  constexpr int kW = 64, kH = 32;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kW * kH));
  const unsigned char initial = name.empty() ? '?' : static_cast<unsigned char>(name[0]);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool frame = x < 2 || y < 2 || x >= kW - 2 || y >= kH - 2;
      // The initial in cells of 4 x 4 pixels, 12 x 20 in the middle.
      const int gx = (x - 26) / 4, gy = (y - 6) / 4;
      const bool ink = x >= 26 && y >= 6 && gx < 3 && gy < 5 && SampleGlyphInk(initial, gx, gy);
      px[static_cast<std::size_t>(y * kW + x)] = frame || ink ? 0xFFFFFFFFu : colour;
    }
  return EncodeTga32(kW, kH, px.data());
}

bool WriteSampleLogos(const std::string& run) {
  struct Logo {
    const char* File;
    const char* Mark;  // the initial shown
    std::uint32_t Colour;
  };
  const Logo logos[] = {{"DefVinyl", "V", 0xFF404040u},
                        {"DefRim", "R", 0xFF404040u},
                        {"LogoStreifen", "S", 0xFF2060C0u},
                        {"LogoFlammen", "F", 0xFFC02010u}};
  bool ok = true;
  for (const Logo& l : logos)
    ok = WriteModelFile(Native(run, std::string("Logos\\") + l.File + ".tga"), LogoPicture(l.Mark, l.Colour)) && ok;
  for (const SampleRimSet& rim : kSampleRimSets) {
    const std::string description = rim.Description;
    const std::size_t start = description[0] == ';' ? description.find('\n') + 1 : 0;
    const std::string maker = description.substr(start, description.find(',', start) - start);
    ok = WriteModelFile(Native(run, "Logos\\" + maker + ".tga"), LogoPicture(maker, rim.Colour)) && ok;
  }
  const std::string list = "; Vinyl, Logo\r\nStreifen, LogoStreifen\r\nFlammen_Rot, LogoFlammen\r\n";
  ok = WriteModelFile(Native(run, "Logos\\VinylsLogoList.txt"), std::vector<std::uint8_t>(list.begin(), list.end())) && ok;
  return ok;
}

}  // namespace

bool WriteSampleCars(const std::string& runFolder) {
  bool ok = true;
  for (const SampleCarSpec& car : kSampleCars) {
    ok = WriteCarModel(runFolder, car) && ok;
    ok = WriteEngineSamples(runFolder, car) && ok;
    ok = WriteVinyls(runFolder, car) && ok;
    ok = WriteCockpit(runFolder, car) && ok;
  }
  ok = WriteRimSets(runFolder) && ok;
  ok = WriteSampleLogos(runFolder) && ok;
  ok = WriteTrailer(runFolder) && ok;
  ok = WritePlateContent(runFolder) && ok;
  return ok;
}
