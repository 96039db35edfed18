/*
 * Generates the traffic vehicles and their sounds from numbers alone and writes them below a run
 * folder. A table of specs drives the work: for each row the body and wheel meshes are collected
 * triangle by triangle, closed into material parts and encoded, followed by collision shapes,
 * textures and a text description taken from the same dimensions. Short synthesised tones supply
 * the sounds, under the names the table refers to. A failed write doesn't stop the ones after it;
 * it only turns the final result to false.
 */
#include "world/SampleTraffic.h"

#include "graphics/PtxFile.h"
#include "graphics/TgaFile.h"
#include "models/MoxWriter.h"
#include "physics/CpoFile.h"
#include "sound/SampleContent.h"
#include "vehicles/SampleCarData.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr float kSampleTrafficPi = 3.14159265f;
constexpr int kLightHead = 2, kLightTail = 3, kLightIndicatorHigh = 5, kLightIndicatorLow = 6, kLightWheel = 20,
              kLightHitch = 24;

// The four kinds of vehicle (sizes in units, wheels by axle).
struct VehicleSpec {
  // Used as the directory name, as the stem of the vehicle's model and collision files, and as the
  // name in its description text, so it must be unique among the rows.
  const char* Folder;
  // CabinFrom 0 makes the body one full-height box. Above 0, the part behind the split is low: the
  // small car's 0.15 of 36 units puts the split at -18 + 5.4 = -12.6, with the tall part from
  // there to the front at +18.
  float Width, Length, Height, Clearance, CabinFrom;  // cabin begins at this fraction of the length from the rear
  // Axle positions are z values from the vehicle's middle, front positive. The bus has 38 and -32,
  // so 70 units between its axles: the 7 m that the street network's corner radius is chosen for.
  float WheelRadius, FrontAxle, RearAxle;
  std::uint32_t Colour;
  float Mass, TopKmh, PeakTorque, EngineValue;
  const char* Engine;
  int Gears;
  // Adds three things together: the load box behind the cab, the hitch point at the rear, and the
  // trailer choices in the description. The load box is built only when CabinFrom is above 0.
  bool Trailer;
};

// The rows are filled by position, so a new field in VehicleSpec must be added at the same place
// here. The four lorries differ only in folder and colour.
const VehicleSpec kVehicles[] = {
    {"kleinwagen", 16, 36, 13, 2, 0.15f, 3.0f, 11, -11, 0xFF3070C0u, 900, 140, 140, 2600, "tr_klein", 5, false},
    {"lieferwagen", 19, 48, 21, 2.5f, 0.0f, 3.4f, 15, -15, 0xFFE0E0E0u, 1800, 120, 230, 2400, "tr_liefer", 5, false},
    {"bus", 25, 110, 30, 3, 0.0f, 5.0f, 38, -32, 0xFFE0C020u, 11000, 90, 900, 1800, "tr_diesel", 6, false},
    {"lkw_gruen", 24, 70, 32, 3, 0.65f, 5.0f, 24, -22, 0xFF308030u, 9000, 100, 800, 1800, "tr_diesel", 6, true},
    {"lkw_rot", 24, 70, 32, 3, 0.65f, 5.0f, 24, -22, 0xFFC03020u, 9000, 100, 800, 1800, "tr_diesel", 6, true},
    {"lkw_blau", 24, 70, 32, 3, 0.65f, 5.0f, 24, -22, 0xFF2040B0u, 9000, 100, 800, 1800, "tr_diesel", 6, true},
    {"lkw_gelb", 24, 70, 32, 3, 0.65f, 5.0f, 24, -22, 0xFFD0B020u, 9000, 100, 800, 1800, "tr_diesel", 6, true},
};

// Game paths are written with backslashes; they become forward slashes here so that the same
// string works as a native path below run.
std::string Native(const std::string& run, std::string gamePath) {
  std::replace(gamePath.begin(), gamePath.end(), '\\', '/');
  return run + "/" + gamePath;
}

// Flat-shaded triangles, each facing away from a given inside point.
struct SampleTrafficBuilder {
  // Holds only vertices, indices and parts while building; the caller sets the material ids, nodes
  // and lights before encoding.
  MoxFileData data;
  // Callers needn't care about winding: if the normal points against outward, two corners are
  // swapped and the normal negated, so both agree. Only the direction of outward counts, not its
  // length. Every triangle gets three vertices of its own, which gives the flat shading and which
  // EndPart relies on.
  void Triangle(Triple a, Triple b, Triple c, const Triple& outward) {
    Triple n = Cross(b - a, c - a);
    if (n.Dot(outward) < 0) {
      std::swap(b, c);
      n = -n;
    }
    n = n.Normalized();
    for (const Triple& p : {a, b, c}) {
      MoxFileVertex v;
      v.Position[0] = p.x;
      v.Position[1] = p.y;
      v.Position[2] = p.z;
      v.Normal[0] = n.x;
      v.Normal[1] = n.y;
      v.Normal[2] = n.z;
      // x + z serves the sides and the ends with one formula: on a side x is constant and z moves
      // the texture, on an end the reverse. A 36-unit side spans 0.72 of the texture.
      v.Uv1[0] = v.Uv2[0] = (p.x + p.z) * 0.02f;
      v.Uv1[1] = v.Uv2[1] = p.y * 0.02f;
      data.Indices.push_back(static_cast<std::uint32_t>(data.Vertices.size()));
      data.Vertices.push_back(v);
    }
  }
  void Box(const Triple& lo, const Triple& hi) {
    const Triple c = (lo + hi) * 0.5f;
    Triple v[8];
    // Bits 0, 1 and 2 of the corner's index choose the high x, y and z, so corner 5 is high x, low
    // y, high z. The face table lists corners in order around each face, so that corners 0 and 2
    // of a row are a diagonal and the two triangles cover the face.
    for (int i = 0; i < 8; ++i) v[i] = Triple(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
      const Triple out = (v[f[0]] + v[f[1]] + v[f[2]] + v[f[3]]) * 0.25f - c;
      Triangle(v[f[0]], v[f[1]], v[f[2]], out);
      Triangle(v[f[0]], v[f[2]], v[f[3]], out);
    }
  }
  // A closed cylinder around the x axis, centred on the origin. Each of the 12 segments gives two
  // triangles of tread, facing the segment's middle direction d0 + d1, and one triangle on either
  // end cap: 48 in all.
  void Wheel(float radius, float width) {
    const int n = 12;
    for (int i = 0; i < n; ++i) {
      const float a0 = 2 * kSampleTrafficPi * i / n, a1 = 2 * kSampleTrafficPi * (i + 1) / n;
      const Triple d0(0, std::cos(a0), std::sin(a0)), d1(0, std::cos(a1), std::sin(a1));
      const Triple l(-width * 0.5f, 0, 0), r(width * 0.5f, 0, 0);
      Triangle(l + d0 * radius, r + d0 * radius, r + d1 * radius, d0 + d1);
      Triangle(l + d0 * radius, r + d1 * radius, l + d1 * radius, d0 + d1);
      Triangle(l, l + d0 * radius, l + d1 * radius, Triple(-1, 0, 0));
      Triangle(r, r + d0 * radius, r + d1 * radius, Triple(1, 0, 0));
    }
  }
  // One part of everything added since the last call, with one material.
  std::uint32_t partStart = 0;
  // Call it after adding at least one triangle, since LastVertex is inclusive and would wrap on an
  // empty mesh. First vertices follow from faces times three because vertices aren't shared. For
  // the small car, two boxes make faces 0 to 23 with vertices 0 to 71; the windscreen then starts
  // at face 24, vertex 72, and ends at vertex 107.
  void EndPart(std::uint32_t material) {
    MoxFilePart p;
    p.Material = material;
    p.FirstFace = partStart;
    p.FaceCount = static_cast<std::uint32_t>(data.Indices.size() / 3) - partStart;
    p.FirstVertex = partStart * 3;
    p.LastVertex = static_cast<std::uint32_t>(data.Vertices.size()) - 1;
    data.Parts.push_back(p);
    partStart = static_cast<std::uint32_t>(data.Indices.size() / 3);
  }
};

MoxFileLight Light(int kind, const Triple& at, const Triple& dir, std::uint32_t colour, float size) {
  MoxFileLight l;
  l.Kind = kind;
  l.Size = size;
  l.Colour = colour;
  l.Node = 0;
  l.SetPosition(at);
  l.SetDirection(dir);
  if (kind == kLightIndicatorHigh || kind == kLightIndicatorLow) l.Duty = 0.5f;
  return l;
}

// The mask in the ambient colour removes the bit that the shift carries from one channel into the
// next. 0xFF3070C0 shifted is 0x7F983860; masked and made opaque again it is 0xFF183860, each
// channel exactly halved.
MtlMaterial Material(std::int32_t id, const std::string& texture, std::uint32_t colour) {
  MtlMaterial m;
  m.Id = id;
  m.MatClass = std::array<int, 4>{0, 1, 0, 0};
  m.Diffuse = {colour};
  m.Specular2 = {colour};
  // The ambient light its own colour at half strength: the shaded side keeps
  // the hue, and dark glass and tyres stay dark (a grey ambient lit them grey).
  m.Ambient = {0xFF000000u | ((colour >> 1) & 0x007F7F7Fu)};
  m.Specular = {0xFF404040u};
  m.Tex1Name = texture;
  // The boxes' coordinates run from the vehicle's centre line, negative on one side.
  m.TexFlags = std::array<int, 4>{kMtlTexFlagsWrap, 0, 0, 0};
  return m;
}

// Draws a checkerboard of 4-pixel squares in colours a and b; the 256 pixels are the 16 by 16
// image.
bool WriteTexture(const std::string& run, const std::string& gamePath, std::uint32_t a, std::uint32_t b) {
  TgaImage img;
  img.Width = img.Height = 16;
  img.BitsPerPixel = 32;
  img.Pixels.resize(256);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) img.Pixels[y * 16 + x] = (x / 4 + y / 4) % 2 ? a : b;
  return WriteModelFile(Native(run, gamePath), EncodePtx(img, {}));
}

bool WriteVehicle(const std::string& run, const VehicleSpec& s) {
  const std::string folder = std::string("Traffic\\") + s.Folder + "\\";
  const std::string base = folder + s.Folder;
  // Half sizes, since the model is centred in x and z with the ground at y = 0. The drawn body
  // starts above the clearance by 0.6 of the wheel radius: for the small car y0 = 2 + 1.8 = 3.8
  // and y1 = 2 + 13 = 15.
  const float x = s.Width * 0.5f, z = s.Length * 0.5f, y0 = s.Clearance + s.WheelRadius * 0.6f, y1 = s.Clearance + s.Height;

  SampleTrafficBuilder body;
  if (s.CabinFrom > 0.0f) {
    // A low body with the cabin at the front (or a box behind the cab).
    const float split = -z + s.Length * s.CabinFrom;
    body.Box(Triple(-x, y0, -z), Triple(x, y0 + (y1 - y0) * 0.45f, split));
    body.Box(Triple(-x, y0, split), Triple(x, y1, z));
    // The load box stands on the low body and stops 2 units short of the cab to leave a visible
    // gap. On a lorry the split is at 10.5, so the box ends at 8.5.
    if (s.Trailer) body.Box(Triple(-x, y0 + (y1 - y0) * 0.45f, -z), Triple(x, y1 * 0.95f, split - 2.0f));
  } else {
    body.Box(Triple(-x, y0, -z), Triple(x, y1, z));
  }
  body.EndPart(0);
  // Stands 0.2 units proud of the front face; flush with it, the two surfaces would flicker
  // against each other.
  body.Box(Triple(-x * 0.9f, y1 - (y1 - y0) * 0.35f, z - 0.5f), Triple(x * 0.9f, y1 - 1.0f, z + 0.2f));  // windscreen
  body.EndPart(1);
  // EndPart's argument is an index into this list, not an id: part material 0 is id 1, the paint,
  // and 1 is id 2, the glass. The node's PartCount must equal the number of EndPart calls.
  body.data.MaterialIds = {1, 2};
  MoxFileNode node;
  node.Name = "body";
  node.PartCount = 2;
  body.data.Nodes = {node};
  // Keeps the wheel inside the body's side: its half width is 0.35 of the radius, so the outer
  // face lies 0.15 of the radius within x. For the small car the centre is at 6.5 and the outer
  // face at 7.55, against a side at 8. The description's half tracks reuse this value.
  const float wx = x - s.WheelRadius * 0.5f;
  // The wheel entries, and the hitch added later, have no colour or size; they only mark places on
  // the model. Wheels are marked on the positive x side alone, one per axle.
  body.data.Lights = {
      Light(kLightWheel, Triple(wx, s.WheelRadius, s.FrontAxle), Triple(1, 0, 0), 0, 0),
      Light(kLightWheel, Triple(wx, s.WheelRadius, s.RearAxle), Triple(1, 0, 0), 0, 0),
      Light(kLightHead, Triple(-x * 0.7f, y0 + 2.0f, z + 0.3f), Triple(0, 0, 1), 0xFFFFFFE0u, 3.0f),
      Light(kLightHead, Triple(x * 0.7f, y0 + 2.0f, z + 0.3f), Triple(0, 0, 1), 0xFFFFFFE0u, 3.0f),
      Light(kLightTail, Triple(-x * 0.8f, y0 + 2.0f, -z - 0.3f), Triple(0, 0, -1), 0xFFFF2010u, 2.0f),
      Light(kLightTail, Triple(x * 0.8f, y0 + 2.0f, -z - 0.3f), Triple(0, 0, -1), 0xFFFF2010u, 2.0f),
      Light(kLightIndicatorHigh, Triple(-x, y0 + 2.5f, z - 1.0f), Triple(-1, 0, 0.5f), 0xFFFFC040u, 2.0f),
      Light(kLightIndicatorLow, Triple(x, y0 + 2.5f, z - 1.0f), Triple(1, 0, 0.5f), 0xFFFFC040u, 2.0f),
  };
  // The hitch at the same height as the sample trailer's drawbar.
  if (s.Trailer) body.data.Lights.push_back(Light(kLightHitch, Triple(0, kSampleHitchY, -z - 1.5f), Triple(0, 0, -1), 0, 0));
  bool ok = WriteModelFile(Native(run, base + ".mox"), EncodeMox(body.data));
  // The write stands before && ok so that it runs even after an earlier failure; the other way
  // round, the first failure would skip all later files.
  ok = WriteModelFile(Native(run, base + ".MTL"),
                      EncodeMtl({Material(1, "lack.tga", s.Colour), Material(2, "glas.tga", 0xFF203040u)})) && ok;

  SampleTrafficBuilder wheel;
  wheel.Wheel(s.WheelRadius, s.WheelRadius * 0.7f);
  wheel.EndPart(0);
  wheel.data.MaterialIds = {1};
  MoxFileNode wheelNode;
  wheelNode.Name = "rad";
  wheelNode.PartCount = 1;
  wheel.data.Nodes = {wheelNode};
  ok = WriteModelFile(Native(run, base + "_r.mox"), EncodeMox(wheel.data)) && ok;
  ok = WriteModelFile(Native(run, base + "_r.MTL"), EncodeMtl({Material(1, "reifen.tga", 0xFF202020u)})) && ok;

  // Collision: the ".cpo" box and the ".cob" mesh of the same box.
  const float h = y1 - s.Clearance;
  // The box takes full sizes and a centre, and reaches down to the clearance, lower than the drawn
  // body. For the small car it is 13 high with its centre at 2 + 6.5 = 8.5.
  ok = WriteCpoFile(Native(run, base + "_colli.cpo").c_str(),
                    {MakeCpoBox(Triple(s.Width, h, s.Length), Triple(0, s.Clearance + h * 0.5f, 0))}) && ok;
  std::vector<Triple> v;
  // Same corner numbering as in SampleTrafficBuilder::Box, so the face table is the same too. Here
  // the eight corners are shared between the faces.
  for (int i = 0; i < 8; ++i) v.push_back(Triple(i & 1 ? x : -x, i & 2 ? y1 : s.Clearance, i & 4 ? z : -z));
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::uint16_t> faces;
  const Triple centre(0, (s.Clearance + y1) * 0.5f, 0);
  for (const auto& q : quads) {
    const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (const auto& t : tris) {
      const Triple a = v[static_cast<std::size_t>(t[0])], b = v[static_cast<std::size_t>(t[1])], c = v[static_cast<std::size_t>(t[2])];
      // The cross product equals that of b - a and c - a, so this is the same outward test as in
      // Triangle, measured from the box's centre. A triangle that faces inwards has its last two
      // indices exchanged.
      const bool out = Cross(a - c, b - a).Dot((a + b + c) * (1.0f / 3.0f) - centre) > 0;
      faces.push_back(static_cast<std::uint16_t>(t[0]));
      faces.push_back(static_cast<std::uint16_t>(out ? t[1] : t[2]));
      faces.push_back(static_cast<std::uint16_t>(out ? t[2] : t[1]));
    }
  }
  float extent[6];
  CobExtent(v, extent);
  ok = WriteModelFile(Native(run, base + "_colli.cob"), EncodeCob(v, faces, extent, {})) && ok;

  const std::string tex = folder + "Textures\\";
  // Near white: the materials' colours are what shows (under a dark
  // texture the dark glass and tyres drew black).
  ok = WriteTexture(run, tex + "lack.PTX", 0xFFF4F4F4u, 0xFFDCDCDCu) && ok;
  ok = WriteTexture(run, tex + "glas.PTX", 0xFFD0D8E0u, 0xFFE8F0F8u) && ok;
  ok = WriteTexture(run, tex + "reifen.PTX", 0xFFC8C8C8u, 0xFF909090u) && ok;

  // The description text.
  TrafficVehicleText text;
  text.Name = s.Folder;
  text.FrontHalfTrack = text.RearHalfTrack = wx;
  text.FrontAxleZ = s.FrontAxle;
  text.RearAxleZ = s.RearAxle;
  text.WheelRadius = s.WheelRadius;
  text.Torque.clear();
  // Seven points of a torque curve with the peak in the middle; the small car's 140 gives 77, 112,
  // 133, 140, 133, 112, 77.
  const float shape[] = {0.55f, 0.8f, 0.95f, 1.0f, 0.95f, 0.8f, 0.55f};
  for (float f : shape) text.Torque.push_back(s.PeakTorque * f);
  text.Gears = {-3.6f, 0.0f};
  // Each forward ratio is 0.72 of the one before: 4.2, 3.02, 2.18, 1.57, 1.13 for the small car.
  // Vehicles above 5000 in mass get theirs 1.8 times shorter, so the bus starts at 7.56.
  for (int g = 0; g < s.Gears; ++g) text.Gears.push_back(4.2f * std::pow(0.72f, static_cast<float>(g)) * (s.Mass > 5000 ? 1.8f : 1.0f));
  text.Mass = s.Mass;
  // Repeats the x and y of the head and tail lights in the model, for one side only; change them
  // together.
  text.LightsA = Triple(x * 0.7f, y0 + 2.0f, z);
  text.LightsB = Triple(x * 0.8f, y0 + 2.0f, -z);
  text.EngineSoundValue = s.EngineValue;
  text.EngineSound = s.Engine;
  text.TopSpeedKmh = s.TopKmh;
  if (s.Trailer) text.Trailers = {{0, "kein"}, {10, "Anhaenger"}};
  const std::string described = EncodeTrafficVehicleText(text);
  ok = WriteModelFile(Native(run, folder + "_" + s.Folder + ".txt"), described) && ok;
  return ok;
}

// One second of an engine or a hum, looped by the game.
std::vector<std::uint8_t> Tone(double hz, double roughness, std::uint32_t seed) {
  const int rate = 22050;
  std::vector<std::uint8_t> d;
  std::uint32_t state = seed | 1u;
  for (int i = 0; i < rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    double s = 0;
    for (int h = 1; h <= 3; ++h) s += std::sin(2 * kSampleTrafficPi * hz * h * t) / h;
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^23, less 1, give noise from -1 to just under 1.
    s += roughness * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
    // With the highest roughness used, 0.6, the sum stays below (1.84 + 0.6) * 8000 = 19520; the
    // clamp keeps the 16-bit conversion in range for louder settings.
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s * 8000.0, -32000.0, 32000.0)));
    // Low byte first, as 16-bit wave data requires.
    d.push_back(static_cast<std::uint8_t>(v & 0xFF));
    d.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF));
  }
  return EncodeWave(1, rate, 16, d);
}

}  // namespace

// The three tr_ files must keep the names given as Engine in kVehicles; the bus and all lorries
// share tr_diesel.
bool WriteSampleTrafficTypes(const std::string& runFolder) {
  bool ok = true;
  for (const VehicleSpec& s : kVehicles) ok = WriteVehicle(runFolder, s) && ok;
  ok = WriteModelFile(Native(runFolder, "Traffic\\TRmotoren\\tr_klein.wav"), Tone(55.0, 0.15, 1)) && ok;
  ok = WriteModelFile(Native(runFolder, "Traffic\\TRmotoren\\tr_liefer.wav"), Tone(42.0, 0.2, 2)) && ok;
  ok = WriteModelFile(Native(runFolder, "Traffic\\TRmotoren\\tr_diesel.wav"), Tone(28.0, 0.35, 3)) && ok;
  ok = WriteModelFile(Native(runFolder, "Traffic\\TRmotoren\\tuer.wav"), Tone(300.0, 0.6, 4)) && ok;
  ok = WriteModelFile(Native(runFolder, "Traffic\\TRmotoren\\kuehl.wav"), Tone(110.0, 0.05, 5)) && ok;
  return ok;
}
