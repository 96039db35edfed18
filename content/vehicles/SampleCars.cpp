#include "vehicles/SampleCars.h"

#include "graphics/PtxFile.h"
#include "graphics/TgaFile.h"
#include "graphics/StdStuffContent.h"
#include "models/MoxWriter.h"
#include "physics/CpoFile.h"
#include "sound/SampleContent.h"
#include "vehicles/NumberPlates.h"
#include "vehicles/CarMesh.h"
#include "vehicles/CarShapes.h"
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

using sample_cars::kPi;
using sample_cars::Mesh;

// Light point kinds the cars and the trailer carry.
constexpr int kLightFlame = 1, kLightHead = 2, kLightTail = 3, kLightTrailerWheel = 20, kLightHitch = 24;

std::string Native(const std::string& runFolder, std::string gamePath) {
  std::replace(gamePath.begin(), gamePath.end(), '\\', '/');
  return runFolder + "/" + gamePath;
}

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

// The ambient light on a material: its own colour at half strength, so
// that its shaded side keeps its hue (a grey one would wash a strong red out
// to pink and dark trim out to grey).
std::uint32_t HalfColour(std::uint32_t colour) { return 0xFF000000u | ((colour >> 1) & 0x007F7F7Fu); }

MtlMaterial Material(std::int32_t id, const std::string& texture, std::uint32_t colour, bool vinyl = false,
                     int blend = 0) {
  MtlMaterial m;
  m.Id = id;
  m.MatClass = std::array<int, 4>{0, 1, blend, vinyl ? 1 : 0};
  m.Diffuse = {colour};
  m.Specular2 = {colour};
  m.Ambient = {HalfColour(colour)};
  m.Specular = {0xFF404040u};
  m.Tex1Name = texture;
  // Tyre bands and lofted panels take the texture round more than once.
  m.TexFlags = std::array<int, 4>{kMtlTexFlagsWrap, 0, 0, 0};
  return m;
}

// The windows: tinted and partly see-through, so the driver shows behind them.
MtlMaterial GlassMaterial(std::int32_t id) {
  MtlMaterial m = Material(id, "glas.tga", 0xFF203040u, false, 1);
  m.Alpha = 30;
  return m;
}

// The body's paint: one colour per entry of the front end's paint list (the
// ambient light's too); the paint texture is near white so the chosen colour
// is what shows.
MtlMaterial PaintMaterial(std::int32_t id, const std::string& texture) {
  MtlMaterial m = Material(id, texture, kSamplePaints[0].Colour, true);
  m.Diffuse.clear();
  m.Ambient.clear();
  for (const SamplePaint& p : kSamplePaints) {
    m.Diffuse.push_back(p.Colour);
    m.Ambient.push_back(HalfColour(p.Colour));
  }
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

// The tyre's rubber: tread blocks across the band and a lighter shoulder
// line, in light greys: the material's dark colour makes it rubber (a dark
// texture under a dark colour drew the tyres black, the tread unseen).
bool WriteTyreTexture(const std::string& run, const std::string& folder, const char* name = "reifen_seite1.PTX") {
  return WritePtx(run, folder + name, 16, [](std::uint32_t px, std::uint32_t py) {
    return py == 3 || py == 12 ? 0xFFF8F8F8u : (px / 2) % 2 && py > 3 && py < 12 ? 0xFF909090u : 0xFFC8C8C8u;
  });
}

// The pieces of a driver as materials: the suit, the gloves, the helmet, the
// skin and the visor, in the look's colours over near-white textures.
MtlMaterial SuitMaterial(std::int32_t id, const sample_cars::DriverLook& look) { return Material(id, "anzug.tga", look.Suit); }
MtlMaterial GloveMaterial(std::int32_t id, const sample_cars::DriverLook& look) {
  return Material(id, "handschuh.tga", look.Gloves);
}

bool WriteDriverTextures(const std::string& run, const std::string& folder) {
  bool ok = WritePtx(run, folder + "anzug.PTX", 16, [](std::uint32_t px, std::uint32_t) { return px % 8 ? 0xFFF0F0F4u : 0xFFC8C8D0u; });
  ok = WritePtx(run, folder + "handschuh.PTX", 16, [](std::uint32_t, std::uint32_t py) { return py % 5 ? 0xFFE8E8E8u : 0xFFB0B0B0u; }) && ok;
  return ok;
}

// Every driver the racer table can name, in every sample car: number 0 one
// model with its head; numbers from 1 the body in three poses (straight
// ahead, "_2" the wheel turned left, "_3" turned right) and the head apart,
// which the race turns on its own. The cockpit's arms of each driver for the
// player's view from the seat.
bool WriteDrivers(const std::string& run, const SampleCarSpec& car) {
  constexpr float kPoseTurn = 0.9f;  // radians of the wheel at a full pose
  const std::string folder = std::string("Autos\\") + car.Folder + "\\Driver\\";
  const Triple neck(SampleNeck(car, 0), SampleNeck(car, 1), SampleNeck(car, 2));
  bool ok = true;
  char name[96];
  for (int n = 0; n < sample_cars::kSampleDriverCount; ++n) {
    const sample_cars::DriverLook& look = sample_cars::SampleDriverLook(n);
    const std::vector<MtlMaterial> head = {Material(1, "helm.tga", look.Helmet), Material(2, "haut.tga", look.Skin),
                                           Material(3, "visier.tga", 0xFF101418u)};
    if (n == 0) {
      Mesh m;
      sample_cars::BuildDriverBody(m, car, 0.0f);
      sample_cars::BuildDriverHead(m, look, neck);
      m.data.MaterialIds = {1, 2, 3, 4, 5};
      m.data.Nodes = {Node("fahrer", 0, 5)};
      std::snprintf(name, sizeof name, "%s_dr00_1", car.Folder);
      std::vector<MtlMaterial> all = {SuitMaterial(1, look), GloveMaterial(2, look)};
      for (MtlMaterial h : head) {
        h.Id += 2;
        all.push_back(h);
      }
      ok = WriteModelFile(Native(run, folder + name + ".mox"), EncodeMox(m.data)) && ok;
      ok = WriteModelFile(Native(run, folder + name + ".MTL"), EncodeMtl(all)) && ok;
    } else {
      for (int pose = 1; pose <= 3; ++pose) {
        Mesh m;
        sample_cars::BuildDriverBody(m, car, pose == 1 ? 0.0f : pose == 2 ? -kPoseTurn : kPoseTurn);
        m.data.MaterialIds = {1, 2};
        m.data.Nodes = {Node("fahrer", 0, 2)};
        std::snprintf(name, sizeof name, "%s_dr%02d_%d.MOX", car.Folder, n, pose);
        ok = WriteModelFile(Native(run, folder + name), EncodeMox(m.data)) && ok;
      }
      std::snprintf(name, sizeof name, "%s_dr%02d.MTL", car.Folder, n);
      ok = WriteModelFile(Native(run, folder + name), EncodeMtl({SuitMaterial(1, look), GloveMaterial(2, look)})) && ok;
      Mesh m;
      sample_cars::BuildDriverHead(m, look, Triple());
      m.data.MaterialIds = {1, 2, 3};
      m.data.Nodes = {Node("kopf", 0, 3)};
      std::snprintf(name, sizeof name, "%s_hd%02d", car.Folder, n);
      ok = WriteModelFile(Native(run, folder + name + ".mox"), EncodeMox(m.data)) && ok;
      ok = WriteModelFile(Native(run, folder + name + ".MTL"), EncodeMtl(head)) && ok;
    }
    Mesh arms;
    sample_cars::BuildCockpitArms(arms, car);
    arms.data.MaterialIds = {1, 2, 3};
    arms.data.Nodes = {Node("arme", 0, 3)};
    const std::string cockpit = std::string("Autos\\") + car.Folder + "\\Cpit\\";
    std::snprintf(name, sizeof name, "Arms%02d_%s", n, car.Folder);
    ok = WriteModelFile(Native(run, cockpit + name + ".MOX"), EncodeMox(arms.data)) && ok;
    ok = WriteModelFile(Native(run, cockpit + name + ".MTL"),
                        EncodeMtl({SuitMaterial(1, look), GloveMaterial(2, look), Material(3, "lenkrad.tga", 0xFF303030u)})) &&
         ok;
  }
  const std::string tex = folder + "Textures\\";
  ok = WriteDriverTextures(run, tex) && ok;
  ok = WritePtx(run, tex + "helm.PTX", 16, [](std::uint32_t, std::uint32_t py) { return py % 8 < 2 ? 0xFFB0B0B0u : 0xFFF8F8F8u; }) && ok;
  ok = WritePtx(run, tex + "haut.PTX", 16, [](std::uint32_t px, std::uint32_t py) { return (px + py) % 7 ? 0xFFF8F4F0u : 0xFFECE4DCu; }) && ok;
  ok = WritePtx(run, tex + "visier.PTX", 16, [](std::uint32_t, std::uint32_t py) { return 0xFFC8D0D8u + py * 0x00020202u; }) && ok;
  const std::string cockpitTex = std::string("Autos\\") + car.Folder + "\\Cpit\\Textures\\";
  ok = WriteDriverTextures(run, cockpitTex) && ok;
  ok = WritePtx(run, cockpitTex + "lenkrad.PTX", 16, [](std::uint32_t px, std::uint32_t) { return px % 4 ? 0xFFF0F0F0u : 0xFFC0C0C0u; }) && ok;
  return ok;
}

// The sample cars' own rim: five spokes.
constexpr sample_cars::RimStyle kOwnRim = {5, 0.07f, 0};

bool WriteCarModel(const std::string& run, const SampleCarSpec& car) {
  const std::string base = std::string("Autos\\") + car.Folder + "\\" + car.Folder;
  const float x = car.Width * 0.5f, z = car.Length * 0.5f, y0 = car.Clearance, y1 = car.Clearance + car.Height * 0.55f;
  const int index = static_cast<int>(&car - kSampleCars);
  const sample_cars::BodyProfile& profile = sample_cars::SampleBodyProfile(index);
  const bool pickup = car.Trailer[0] != 0;
  // The bonnet is its own node from this point of the length to the nose.
  constexpr float kBonnetT = 0.55f;
  sample_cars::LoftOptions lower;
  lower.RingPoints = 28;
  lower.Roundness = 4.0f;
  lower.SideFloor = [&car](float zz) { return sample_cars::WheelArchFloor(car, zz); };
  Mesh m;
  // Node 0 "body": the paint of the lower body and the roof, the glass, the
  // dark trim (bumper, a pickup's bed) and the tail-lamp lenses.
  m.BeginPart(0);
  lower.CapFirst = true;
  sample_cars::Loft(m, sample_cars::LowerSections(car, profile, -1.0f, kBonnetT), lower);
  sample_cars::LoftOptions cabin;
  cabin.RingPoints = 20;
  cabin.Roundness = 5.0f;
  cabin.Keep = [](const Triple& n) { return n.y > 0.9f; };
  sample_cars::Loft(m, sample_cars::CabinSections(car, profile), cabin);
  m.EndPart();
  m.BeginPart(1);
  cabin.Keep = [](const Triple& n) { return n.y <= 0.9f; };
  sample_cars::Loft(m, sample_cars::CabinSections(car, profile), cabin);
  m.EndPart();
  m.BeginPart(5);
  m.Box(Triple(-x * 0.92f, y0 + 0.3f, -z - 0.02f), Triple(x * 0.92f, y0 + 2.5f, -z + 1.6f));  // rear bumper
  if (profile.BedFront != profile.BedBack) {
    const float bedY = sample_cars::LowerTopAt(car, profile, (profile.BedFront + profile.BedBack) * 0.5f) + 0.05f;
    m.Quad(Triple(-x * 0.84f, bedY, profile.BedBack * z), Triple(x * 0.84f, bedY, profile.BedBack * z),
           Triple(x * 0.84f, bedY, profile.BedFront * z), Triple(-x * 0.84f, bedY, profile.BedFront * z), Triple(0, 1, 0));
  }
  m.EndPart();
  m.BeginPart(6);
  for (float side : {-1.0f, 1.0f}) {
    const float zt = -z - 0.04f, ya = y0 + car.Height * 0.28f, yb = y0 + car.Height * 0.37f;
    m.Quad(Triple(side * x * 0.5f, ya, zt), Triple(side * x * 0.5f, yb, zt), Triple(side * x * 0.76f, yb, zt),
           Triple(side * x * 0.76f, ya, zt), Triple(0, 0, -1));
  }
  m.EndPart();
  // Node 1 "haube": the bonnet and the nose, a hinge part, with the front
  // bumper and the grille.
  m.BeginPart(0);
  lower.CapFirst = false;
  lower.CapLast = true;
  sample_cars::Loft(m, sample_cars::LowerSections(car, profile, kBonnetT, 1.0f), lower);
  m.EndPart();
  m.BeginPart(5);
  m.Box(Triple(-x * 0.92f, y0 + 0.3f, z - 1.6f), Triple(x * 0.92f, y0 + 2.3f, z + 0.12f));  // front bumper
  m.Quad(Triple(-x * 0.32f, y0 + car.Height * 0.27f, z + 0.06f), Triple(x * 0.32f, y0 + car.Height * 0.27f, z + 0.06f),
         Triple(x * 0.32f, y0 + car.Height * 0.38f, z + 0.06f), Triple(-x * 0.32f, y0 + car.Height * 0.38f, z + 0.06f),
         Triple(0, 0, 1));  // the grille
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
    m.BeginPart(7);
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
  m.data.MaterialIds = {1, 2, 3, 4, 5, 6, 7, 8};
  m.data.Nodes = {Node("body", 0, 4),      Node("haube", 4, 2, 1),     Node("nplate_eu", 6, 1), Node("nplate_us", 7, 1),
                  Node("badges", 8, 2),    Node("lampe_l", 10, 1, 2),  Node("lampe_r", 11, 1, 2)};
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
  std::vector<MtlMaterial> materials = {PaintMaterial(1, "lack.tga"), GlassMaterial(2),
                                        Material(3, "noplate.tga", 0xFFFFFFFFu), Material(4, "bez2.tga", 0xFFFFFFFFu),
                                        Material(5, "bez1.tga", 0xFFFFFFFFu), Material(6, "trim.tga", 0xFF282828u),
                                        Material(7, "ruecklicht.tga", 0xFFC01810u),
                                        Material(8, "lampe.tga", 0xFFF0F0D0u)};
  bool ok = WriteModelFile(Native(run, base + ".mox"), EncodeMox(m.data));
  ok = WriteModelFile(Native(run, base + ".MTL"), EncodeMtl(materials)) && ok;

  // Rims: the car's own five-spoke rim in its tyre, the same on each corner;
  // the loader fits the tyre part to the data set's tyre and rim sizes.
  Mesh wheel;
  sample_cars::BuildWheel(wheel, car.TyreRadius, car.RimRadius, car.TyreWidth, kOwnRim);
  wheel.data.MaterialIds = {1, 2, 3};
  wheel.data.Nodes = {Node("rad", 0, 3)};
  const std::vector<MtlMaterial> wheelMaterials = {Material(1, "reifen_seite1.tga", 0xFF202020u),
                                                   Material(2, "felge.tga", 0xFFA8A8B0u),
                                                   Material(3, "trim.tga", 0xFF282828u)};
  for (const char* corner : {"_r_vl", "_r_vr", "_r_hl", "_r_hr"}) {
    ok = WriteModelFile(Native(run, base + corner + ".mox"), EncodeMox(wheel.data)) && ok;
    ok = WriteModelFile(Native(run, base + corner + ".MTL"), EncodeMtl(wheelMaterials)) && ok;
  }

  ok = WriteDrivers(run, car) && ok;

  // Collision: the ".cpo" hull and the ".cob" mesh, one convex solid: the
  // body's box up to the belt line, then the cabin up to the roof.
  const Triple hullCentre(0, car.Clearance + car.Height * 0.5f, 0);
  std::vector<Triple> v;
  std::vector<std::vector<std::uint16_t>> hullFaces;
  sample_cars::BodyHull(car, profile, hullCentre, v, hullFaces);
  CpoShapeRecord hull = MakeCpoMesh(v, hullFaces, hullCentre);
  ok = WriteCpoFile(Native(run, base + "_colli.cpo").c_str(), {hull}) && ok;
  // The mesh is in the model's own space, its triangles wound so that
  // (c0 - c2) x (c1 - c0) points out of the solid.
  for (Triple& p : v) p = p + hullCentre;
  std::vector<std::uint16_t> faces;
  for (const auto& f : hullFaces) {
    Triple centre;
    for (std::uint16_t i : f) centre = centre + v[i] * (1.0f / static_cast<float>(f.size()));
    for (std::size_t k = 1; k + 1 < f.size(); ++k) {
      const Triple &a = v[f[0]], &b = v[f[k]], &c = v[f[k + 1]];
      const bool out = Cross(a - c, b - a).Dot(centre - hullCentre) > 0;
      faces.push_back(f[0]);
      faces.push_back(out ? f[k] : f[k + 1]);
      faces.push_back(out ? f[k + 1] : f[k]);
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
  // The dark trim's colour is its material's; the texture only grains it.
  ok = WritePtx(run, tex + "trim.PTX", 16, [](std::uint32_t px, std::uint32_t py) {
         return (px / 2 + py / 2) % 2 ? 0xFFF0F0F0u : 0xFFD8D8D8u;
       }) && ok;
  ok = WritePtx(run, tex + "ruecklicht.PTX", 16, [](std::uint32_t px, std::uint32_t) { return px % 4 ? 0xFFE02818u : 0xFFB01008u; }) && ok;
  ok = WritePtx(run, tex + "lampe.PTX", 16, [](std::uint32_t px, std::uint32_t py) {
         return (px + py) % 5 ? 0xFFF8F8E8u : 0xFFD0D0C0u;
       }) && ok;
  ok = WritePtx(run, tex + "bez2.PTX", 16, [](std::uint32_t, std::uint32_t) { return 0xFFC0C0C0u; }) && ok;
  ok = WriteTyreTexture(run, tex) && ok;
  ok = WritePtx(run, tex + "felge.PTX", 16, [](std::uint32_t px, std::uint32_t py) { return (px + py) % 6 ? 0xFFF0F0F4u : 0xFFD8D8E0u; }) && ok;
  ok = WritePtx(run, tex + "Dirt.PTX", 16, [](std::uint32_t px, std::uint32_t py) { return ((px * 7 + py * 3) % 5) ? 0x40503020u : 0x80604020u; }) && ok;
  ok = WritePtx(run, tex + "Scratch.PTX", 16, [](std::uint32_t px, std::uint32_t py) { return px == py ? 0xFFC0C0C0u : 0x00000000u; }) && ok;
  return ok;
}

// A round dial face in the plane z = `face` facing the driver (-z): rings of
// quads from the centre out, the texture's v running from the centre (0) to
// the rim (1) and its u once around.
void DialFace(Mesh& m, float x, float y, float face, float radius) {
  constexpr int kSegments = 32;
  const Triple toDriver(0, 0, -1);
  const float rings[3] = {0.0f, 0.75f, 1.0f};
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < kSegments; ++k) {
      const float a0 = 2.0f * kPi * static_cast<float>(k) / kSegments, a1 = 2.0f * kPi * static_cast<float>(k + 1) / kSegments;
      auto at = [&](float ring, float a) {
        return Triple(x + std::cos(a) * radius * ring, y + std::sin(a) * radius * ring, face);
      };
      const Triple p[4] = {at(rings[r], a0), at(rings[r + 1], a0), at(rings[r + 1], a1), at(rings[r], a1)};
      const Triple n[4] = {toDriver, toDriver, toDriver, toDriver};
      const float u0 = static_cast<float>(k) / kSegments, u1 = static_cast<float>(k + 1) / kSegments;
      const float uv[4][2] = {{u0, rings[r]}, {u0, rings[r + 1]}, {u1, rings[r + 1]}, {u1, rings[r]}};
      m.SmoothQuad(p, n, uv);
    }
}

// The cockpit as the driver sees it: the dashboard across the cabin, its top
// 0.3 m below the eye, with the two round dials of the data set's
// instruments on its face; the floor and the door panels up to the side
// windows; the windscreen's pillars from the dashboard's far edge up to the
// roof's front edge, and the roof lining. The windscreen itself is open.
// Textures in "Cpit\Textures".
bool WriteCockpit(const std::string& run, const SampleCarSpec& car) {
  const std::string folder = std::string("Autos\\") + car.Folder + "\\Cpit\\";
  const float half = car.Width * 0.5f - 0.5f, top = SampleDashboardTop(car), face = SampleDashboardZ(car);
  const float floor = car.Clearance + 1.0f, far = face + kSampleDashboardDepth, sill = top + 0.8f;
  const float roof = car.Clearance + car.Height - 0.5f, screenTop = face - 1.0f;
  Mesh m;
  m.BeginPart(0);  // the dashboard, the floor and the door panels
  m.Box(Triple(-half, floor, face), Triple(half, top, far));
  m.Quad(Triple(-half, floor, -4.0f), Triple(-half, floor, face), Triple(half, floor, face), Triple(half, floor, -4.0f),
         Triple(0, 1, 0));
  for (float side : {-1.0f, 1.0f}) {
    const float x = side * half;
    m.Quad(Triple(x, floor, -4.0f), Triple(x, sill, -4.0f), Triple(x, sill, far), Triple(x, floor, far), Triple(-side, 0, 0));
  }
  m.EndPart();
  m.BeginPart(1);  // the pillars and the roof lining
  for (float side : {-1.0f, 1.0f}) {
    const float outer = side * half, inner = side * (half - 1.0f);
    m.Quad(Triple(outer, top, far), Triple(outer, roof, screenTop), Triple(inner, roof, screenTop), Triple(inner, top, far),
           Triple(0, -1, -1));
  }
  m.Quad(Triple(-half, roof, -4.0f), Triple(-half, roof, screenTop), Triple(half, roof, screenTop), Triple(half, roof, -4.0f),
         Triple(0, -1, 0));
  m.EndPart();
  m.BeginPart(2);  // the dials, a little in front of the face
  for (int i = 0; i < 2; ++i)
    DialFace(m, SampleInstrumentValue(car, 1, i, 0), SampleInstrumentValue(car, 1, i, 1), face - 0.01f, kSampleDialRadius);
  m.EndPart();
  m.data.MaterialIds = {1, 2, 3};
  m.data.Nodes = {Node("cockpit", 0, 3)};
  bool ok = WriteModelFile(Native(run, folder + "CPIT_" + car.Folder + ".MOX"), EncodeMox(m.data));
  ok = WriteModelFile(Native(run, folder + "CPIT_" + car.Folder + ".MTL"),
                      EncodeMtl({Material(1, "armatur.tga", 0xFFFFFFFFu), Material(2, "himmel.tga", 0xFFFFFFFFu),
                                 Material(3, "skala.tga", 0xFFFFFFFFu)})) &&
       ok;
  // Dark grained plastic; a light grey lining; the dial: a light face (the
  // needles, digits and bars are drawn on it in colour and black) with dark
  // marks in its outer quarter (v from 0.75) and a dark rim.
  ok = WritePtx(run, folder + "Textures\\armatur.PTX", 16,
                [](std::uint32_t px, std::uint32_t py) { return (px + py) % 8 ? 0xFF383838u : 0xFF303030u; }) &&
       ok;
  ok = WritePtx(run, folder + "Textures\\himmel.PTX", 16,
                [](std::uint32_t px, std::uint32_t py) { return (px * 3 + py) % 7 ? 0xFFA8A8A0u : 0xFF9C9C94u; }) &&
       ok;
  ok = WritePtx(run, folder + "Textures\\skala.PTX", 128, [](std::uint32_t px, std::uint32_t py) {
         if (py >= 122) return 0xFF202020u;                                     // the rim
         if (py >= 100 && py < 118 && px % 8 == 0) return 0xFF181818u;  // the marks
         return 0xFFE8E8E0u;
       }) && ok;
  return ok;
}

bool WriteTrailer(const std::string& run) {
  const SampleTrailerSpec& t = kSampleTrailer;
  const std::string base = std::string("Haenger\\") + t.Folder + "\\" + t.Folder;
  const float x = t.Width * 0.5f, z = t.Length * 0.5f, y0 = t.Clearance, y1 = t.Clearance + t.Height;
  const float hitchY = kSampleHitchY, sideTop = y0 + 6.0f;
  Mesh m;
  // Node 0 "rahmen": the chassis in the bed's floor, the tow bar's A frame
  // to the coupling (dark), then the bed's sides, lofted as the car bodies
  // are, rounded at their corners and cut out over the wheels. Nothing goes
  // below the bed's floor or out past its sides: the race takes the
  // trailer's air drag from the model's box.
  m.BeginPart(0);
  m.Box(Triple(-x * 0.8f, y0, -z + 1.0f), Triple(x * 0.8f, y0 + 0.6f, z));  // the chassis
  for (float side : {-1.0f, 1.0f})
    sample_cars::Tube(m, Triple(side * x * 0.6f, y0 + 0.5f, z - 0.5f), Triple(side * 0.4f, hitchY, z + t.DrawbarLength - 1.0f),
                      0.45f, 0.35f);
  m.Box(Triple(-0.7f, hitchY - 0.6f, z + t.DrawbarLength - 1.4f), Triple(0.7f, hitchY + 0.6f, z + t.DrawbarLength));  // the coupling
  m.EndPart();
  m.BeginPart(2);
  std::vector<sample_cars::LoftSection> bed;
  const int steps = static_cast<int>(t.Length);
  for (int k = 0; k <= steps; ++k) {
    const float zz = -z + t.Length * static_cast<float>(k) / static_cast<float>(steps);
    bed.push_back({zz, y0, sideTop, x, x * 0.98f});
  }
  sample_cars::LoftOptions sides;
  sides.RingPoints = 24;
  sides.Roundness = 8.0f;
  sides.CapFirst = sides.CapLast = true;
  sides.SideFloor = [&t](float zz) {
    const float radius = t.WheelRadius + 0.8f, dz = zz - t.AxleZ;
    return std::fabs(dz) < radius ? t.WheelRadius + std::sqrt(radius * radius - dz * dz) : -1e9f;
  };
  sample_cars::Loft(m, bed, sides);
  m.EndPart();
  m.BeginPart(1);
  // The load under a tarpaulin, its top and ends rounded.
  std::vector<sample_cars::LoftSection> tarp;
  for (float f : {-1.0f, -0.96f, -0.88f, 0.88f, 0.96f, 1.0f}) {
    const float end = std::fabs(f) > 0.9f ? (std::fabs(f) - 0.9f) * 10.0f : 0.0f;  // 0..1 over the rounded end
    tarp.push_back({f * (z - 0.5f), sideTop - 0.5f, y1 - end * 1.5f, (x - 0.5f) * (1.0f - 0.15f * end),
                    (x - 0.5f) * (0.92f - 0.2f * end)});
  }
  sample_cars::LoftOptions tarpShape;
  tarpShape.Roundness = 6.0f;
  tarpShape.CapFirst = tarpShape.CapLast = true;
  sample_cars::Loft(m, tarp, tarpShape);
  m.EndPart();
  m.data.MaterialIds = {1, 2, 3};
  m.data.Nodes = {Node("rahmen", 0, 2), Node("ladung", 2, 1, 6)};
  LinkChildren(m.data);
  m.data.Lights = {Light(kLightHitch, Triple(0, hitchY, z + t.DrawbarLength), Triple(0, 0, 1), 0, 0),
                   Light(kLightTrailerWheel, Triple(t.WheelX, t.WheelRadius, t.AxleZ), Triple(1, 0, 0), 0, 0),
                   Light(kLightTail, Triple(-x * 0.8f, y0 + 1.0f, -z - 0.1f), Triple(0, 0, -1), 0xFFFF2010u, 2.0f),
                   Light(kLightTail, Triple(x * 0.8f, y0 + 1.0f, -z - 0.1f), Triple(0, 0, -1), 0xFFFF2010u, 2.0f)};
  bool ok = WriteModelFile(Native(run, base + ".mox"), EncodeMox(m.data));
  ok = WriteModelFile(Native(run, base + ".MTL"),
                      EncodeMtl({Material(1, "rahmen.tga", 0xFF383838u), Material(2, "plane.tga", 0xFFC8BC98u),
                                 Material(3, "bordwand.tga", 0xFF4A5560u)})) &&
       ok;
  Mesh wheel;
  sample_cars::BuildWheel(wheel, t.WheelRadius, t.WheelRadius * 0.65f, 2.0f, {0, 0.0f, 6});
  wheel.data.MaterialIds = {1, 2, 3};
  wheel.data.Nodes = {Node("rad", 0, 3)};
  for (const char* side : {"_r_l", "_r_r"}) {
    ok = WriteModelFile(Native(run, base + side + ".mox"), EncodeMox(wheel.data)) && ok;
    ok = WriteModelFile(Native(run, base + side + ".MTL"),
                        EncodeMtl({Material(1, "reifen.tga", 0xFF202020u), Material(2, "felge.tga", 0xFF808088u),
                                   Material(3, "rahmen.tga", 0xFF303030u)})) &&
         ok;
  }
  ok = WriteCpoFile(Native(run, base + "_colli.cpo").c_str(),
                    {MakeCpoBox(Triple(t.Width, t.Height + 2.0f, t.Length), Triple(0, y0 + (t.Height + 2.0f) * 0.5f, 0))}) &&
       ok;
  ok = WriteCpoFile(Native(run, base + "_colli2.cpo").c_str(),
                    {MakeCpoBox(Triple(t.Width, 2.0f, t.Length), Triple(0, y0 + 1.0f, 0))}) && ok;
  const std::string tex = std::string("Haenger\\") + t.Folder + "\\Textures\\";
  ok = WritePtx(run, tex + "rahmen.PTX", 16, [](std::uint32_t, std::uint32_t) { return 0xFFE0E0E0u; }) && ok;
  // Near white, so that the materials' colours show: a canvas weave, ribbed steel.
  ok = WritePtx(run, tex + "plane.PTX", 16, [](std::uint32_t px, std::uint32_t py) { return (px + py) % 4 ? 0xFFF0F0F0u : 0xFFD8D8D8u; }) && ok;
  ok = WritePtx(run, tex + "bordwand.PTX", 16, [](std::uint32_t, std::uint32_t py) { return py % 4 ? 0xFFF4F4F4u : 0xFFC8C8C8u; }) && ok;
  ok = WriteTyreTexture(run, tex, "reifen.PTX") && ok;
  ok = WritePtx(run, tex + "felge.PTX", 16, [](std::uint32_t, std::uint32_t) { return 0xFFE0E0E0u; }) && ok;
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
  // The replay's engine under the data set's sample name (the car's folder):
  // the layers of the player's car at four engine speeds up to its highest,
  // and one loop at 3000 rpm (whole periods a second) for the others.
  const double firing = car.MaxRpm / 60.0 * car.Cylinders / 2.0;
  const double layers[4] = {firing * 0.25, firing * 0.45, firing * 0.7, firing}, harmonics[3] = {0.55, 0.3, 0.15};
  ok = WriteModelFile(Native(run, std::string("Motoren\\") + car.Folder + ".csx"), EncodeEngineLayers(layers, harmonics)) && ok;
  ok = WriteModelFile(Native(run, std::string("Motoren\\") + car.Folder + ".wav"),
                      EngineWave(3000.0 / 60.0 * car.Cylinders / 2.0, 0.5, 0.05, 3000u)) &&
       ok;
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
// Each is drawn inside its tyre and fitted to the car's sizes by the loader.
struct SampleRimSet {
  const char* Name;
  const char* Description;
  float Radius, Width;  // as authored; the loader fits them to the car's tyres
  std::uint32_t Colour;
  sample_cars::RimStyle Style;
};
const SampleRimSet kSampleRimSets[] = {
    {"Sport_7", "Felgenwerk, 17 Zoll\r\n", 3.2f, 1.1f, 0xFFC0C0C8u, {7, 0.035f, 0}},
    {"Stahl", "; Serienfelge\r\nBasis, 15 Zoll\r\n", 3.0f, 1.0f, 0xFF808088u, {0, 0.0f, 8}},
};

bool WriteRimSets(const std::string& run) {
  bool ok = true;
  for (const SampleRimSet& rim : kSampleRimSets) {
    const std::string base = std::string("3DFelgen\\") + rim.Name + "\\" + rim.Name;
    Mesh wheel;
    sample_cars::BuildWheel(wheel, rim.Radius, rim.Radius * 0.7f, rim.Width * 2.0f, rim.Style);
    wheel.data.MaterialIds = {1, 2, 3};
    wheel.data.Nodes = {Node("rad", 0, 3)};
    const std::vector<MtlMaterial> materials = {Material(1, "reifen_seite1.tga", 0xFF202020u),
                                                Material(2, "felge.tga", rim.Colour),
                                                Material(3, "innen.tga", 0xFF202020u)};
    for (const char* corner : {"_r_vl", "_r_vr", "_r_hl", "_r_hr"}) {
      ok = WriteModelFile(Native(run, base + corner + ".mox"), EncodeMox(wheel.data)) && ok;
      ok = WriteModelFile(Native(run, base + corner + ".mtl"), EncodeMtl(materials)) && ok;
    }
    const std::string tex = std::string("3DFelgen\\") + rim.Name + "\\Textures\\";
    ok = WriteTyreTexture(run, tex) && ok;
    ok = WritePtx(run, tex + "innen.PTX", 16, [](std::uint32_t, std::uint32_t) { return 0xFFE0E0E0u; }) && ok;
    const std::string text = rim.Description;
    ok = WriteModelFile(Native(run, base + ".txt"), std::vector<std::uint8_t>(text.begin(), text.end())) && ok;
    const std::uint32_t colour = rim.Colour;
    ok = WritePtx(run, std::string("3DFelgen\\") + rim.Name + "\\Textures\\felge.PTX", 16,
                  [colour](std::uint32_t px, std::uint32_t py) { return (px + py) % 8 ? 0xFFFFFFFFu : colour; }) && ok;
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
