// The sample scenario, built from a few tables: the circuit's control
// points, the hills, the pond, the village streets, the materials and the
// objects. Everything else follows from them: the terrain is the hills,
// flattened under the road and the village and dipped for the pond; the road
// is a strip along a closed spline; the bridge is where the road crosses the
// pond (the ground falls away below it).
#include "world/SampleScenario.h"

#include "graphics/PtxFile.h"
#include "models/MoxWriter.h"
#include "models/TreeSamples.h"
#include "graphics/TgaFile.h"
#include "physics/CpoFile.h"
#include "world/LevelFiles.h"
#include "world/SampleStreets.h"
#include "world/TriggerBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace {

namespace fs = std::filesystem;

constexpr float kPi = 3.14159265f;
constexpr float kUnits = 10.0f;  // units per metre

// ---------------------------------------------------------------------------
// The tables

// The valley: everything of the level lies in its 10 x 8 cells of 102.4 m.
constexpr int kValleyWidth = 10;
constexpr int kValleyHeight = 8;
constexpr float kValleyHalfX = kValleyWidth * 512.0f;  // units from the middle to its edges
constexpr float kValleyHalfZ = kValleyHeight * 512.0f;
// The level's grid: the valley and a ring of one cell around it. Where the
// view reaches past the grid, the scenario draw shows the nearest border cell
// again, a cell further out at a time, out to the horizon. So the ring holds
// bare ground whose far edges lie at the heights of its near ones (see
// RingRidge), and nothing else: whatever stood in it would repeat too.
constexpr int kGridWidth = kValleyWidth + 2;
constexpr int kGridHeight = kValleyHeight + 2;
constexpr float kTerrainStep = 64.0f;     // units between terrain vertices
constexpr float kRoadHalfWidth = 55.0f;   // units
constexpr float kRoadStep = 40.0f;        // units between road cross-sections
constexpr float kStreetHalfWidth = 55.0f;  // room for a lane each way and the drivers' wander

struct Point2 {
  float X, Z;  // metres
};

// The circuit, counter-clockwise seen from above, through these points
// (a closed Catmull-Rom spline): the start straight along the south, the
// sweepers of the east side, the hairpin in the north-east, the bridge over
// the pond, the wooded north-west and the long west side back to the start.
const Point2 kCircuit[] = {
    {-324, -259}, {-108, -259}, {108, -259}, {302, -252}, {403, -187}, {432, -72}, {403, 58},  {338, 166},
    {302, 252},   {259, 281},   {220, 252},  {223, 194},  {187, 144},  {86, 137},  {-36, 158}, {-158, 173},
    {-274, 238},  {-389, 266},  {-454, 187}, {-446, 43},  {-439, -108}, {-410, -216},
};

struct Hill {
  float X, Z, Radius, Height;  // metres
};
const Hill kHills[] = {
    {-420, 360, 150, 45},  // Falkenkopf, north-west, wooded
    {450, 330, 120, 35},   // the hill behind the hairpin
    {100, 390, 110, 30},   // north
    {230, -20, 120, 22},   // inside the loop
    {470, -380, 110, 25},  // south-east
    {-480, -350, 120, 18}, // south-west
    {-200, 40, 160, 8},    // the gentle rise north of the village
};

struct Ellipse {
  float X, Z, RadiusX, RadiusZ;  // metres
};
const Ellipse kPond = {-30, 150, 70, 45};

struct Rect {
  float X0, Z0, X1, Z1;  // metres
};
const Rect kVillage = {-265, -215, 65, -5};
// Village streets: lines along z at these x, and along x at these z (metres).
const float kStreetsAlongZ[] = {-250, -150, -50, 50};
const float kStreetsAlongX[] = {-200, -110, -20};
// The two streets that run on south to the start straight.
const float kConnectorStreets[] = {-150, -50};

// Materials of the level: texture, surface and material kind.
enum MaterialIndex { kGrass, kAsphalt, kGravel, kWater, kPaving, kKerb, kMaterialCount };
struct MaterialInfo {
  const char* Texture;
  int Surface;
  std::uint16_t Kind;
};
const MaterialInfo kMaterials[kMaterialCount] = {
    {"Gras01", 1, 1}, {"Asphalt01", 0, 2}, {"Kies01", 2, 1}, {"Wasser01", 3, kWaterMaterialBits >> 4}, {"Pflaster01", 0, 2},
    // The circuit's kerb strips: flat, so the level's rule for steep kerb
    // faces (lift a hull that meets them) never acts on them.
    {"BSteig01", 0, 2},
};

struct SurfaceInfo {
  const char* Name;
  std::int16_t Dirt, FrontGrip, RearGrip, GroundDrag, ParticleStyle, Flags;
};
const SurfaceInfo kSurfaces[] = {
    {"Asphalt", 0, 100, 100, 0, 0, 1},
    {"Gras", 60, 72, 68, 15, 1, 0},
    {"Kies", 40, 62, 58, 25, 2, 0},
    {"Wasser", 0, 30, 30, 80, 3, 0},
};

// Objects of the level: name, type, kind, sounds, collision box (units;
// none when zero) and its height offset.
struct ObjectInfo {
  const char* Name;
  std::int16_t Type;
  std::int16_t Kind;
  const char* KickSound;
  const char* BounceSound;
  Triple Box;
};
enum ObjectIndex {
  kHouseA, kHouseB, kBarrier, kCurveSign, kCone, kBirch, kFir, kStartSignal, kLamp, kBalloon, kObjectCount
};
const ObjectInfo kObjects[kObjectCount] = {
    {"Haus_A", 1, kObjectKindSolid, "", "", {80, 70, 100}},
    {"Haus_B", 1, kObjectKindSolid, "", "", {120, 90, 90}},
    {"Leitplanke", 1, kObjectKindSolid, "ko_leitpl", "", {60, 8, 4}},
    {"Schild_Kurve", kObjectTypeStaticBatch, kObjectKindNone, "", "", {0, 0, 0}},
    {"zusPylone", 1, kObjectKindNone, "ko_pylon", "pyl_bounce", {5, 8, 5}},
    {"B_Birke", kObjectTypeTree, kObjectKindNone, "", "", {0, 0, 0}},
    {"B_Tanne", kObjectTypeTree, kObjectKindNone, "", "", {0, 0, 0}},
    {"Startz", 1, kObjectKindSolid, "", "", {140, 72, 6}},  // its posts and beam: see the collision shapes
    {"Laterne", 1, kObjectKindSolid, "", "", {3, 60, 3}},
    {"Ballon", 1, kObjectKindNone, "", "", {0, 0, 0}},
};

// ---------------------------------------------------------------------------
// Small helpers

float Smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A repeatable sequence of numbers for scattering trees and grass.
struct Scatter {
  std::uint32_t State;
  explicit Scatter(std::uint32_t seed) : State(seed) {}
  float Next() {  // 0..1
    State = State * 1664525u + 1013904223u;
    return static_cast<float>(State >> 8) / 16777216.0f;
  }
};

float Hash2(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

// Smooth value noise on a grid of the given cell size, 0..1.
float Noise(float x, float y, float cell, int seed) {
  const float fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  const float tx = Smoothstep(0, 1, fx - ix), ty = Smoothstep(0, 1, fy - iy);
  const float a = Hash2(ix, iy, seed), b = Hash2(ix + 1, iy, seed);
  const float c = Hash2(ix, iy + 1, seed), d = Hash2(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

Triple CatmullRom(const Point2& p0, const Point2& p1, const Point2& p2, const Point2& p3, float t) {
  auto f = [t](float a, float b, float c, float d) {
    return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (3 * b - a - 3 * c + d) * t * t * t);
  };
  return Triple(f(p0.X, p1.X, p2.X, p3.X) * kUnits, 0, f(p0.Z, p1.Z, p2.Z, p3.Z) * kUnits);
}

float PondRadius(float x, float z) {  // 1 on the shore
  const float dx = (x / kUnits - kPond.X) / kPond.RadiusX, dz = (z / kUnits - kPond.Z) / kPond.RadiusZ;
  return std::sqrt(dx * dx + dz * dz);
}

bool InVillage(float x, float z, float margin = 0) {
  const float mx = x / kUnits, mz = z / kUnits, m = margin / kUnits;
  return mx >= kVillage.X0 - m && mx <= kVillage.X1 + m && mz >= kVillage.Z0 - m && mz <= kVillage.Z1 + m;
}

float HillHeight(float x, float z) {
  float h = 0;
  for (const Hill& hill : kHills) {
    const float dx = x / kUnits - hill.X, dz = z / kUnits - hill.Z;
    h += hill.Height * kUnits * std::exp(-(dx * dx + dz * dz) / (hill.Radius * hill.Radius));
  }
  // A little unevenness so that the meadows are not flat.
  return h + (Noise(x, z, 900, 3) - 0.5f) * 30.0f;
}

bool InRing(float x, float z) { return std::fabs(x) > kValleyHalfX || std::fabs(z) > kValleyHalfZ; }

// The relief of the ring's cells on top of the valley's edge: a ridge across
// each border cell, along the valley's edge, that rises from the cell's near
// edge and falls back to its far edge, level at both, so that each copy of
// the cell starts where the one before it ends: one low ridge after another
// to the horizon. Its height and where its crest lies change along the edge;
// in a corner cell the two ridges cross.
float RingRidge(float x, float z) {
  auto ridge = [](float past, float along, int edge) {
    // t^p runs from 0 to 1 like t, its middle (the crest) moved by p; the
    // profile is 0 and level at both ends.
    const float t = std::pow(std::clamp(past / kLevelCellSize, 0.0f, 1.0f), 0.7f + 0.8f * Noise(along, 0, 1200, 60 + edge));
    const float height = 40.0f + 120.0f * Noise(along, 0, 1800, 50 + edge);  // 4-16 m
    return height * 16.0f * t * t * (1 - t) * (1 - t);
  };
  float h = 0;
  const float pastX = std::fabs(x) - kValleyHalfX, pastZ = std::fabs(z) - kValleyHalfZ;
  if (pastX > 0) h += ridge(pastX, std::clamp(z, -kValleyHalfZ, kValleyHalfZ), x > 0 ? 0 : 1);
  if (pastZ > 0) h += ridge(pastZ, std::clamp(x, -kValleyHalfX, kValleyHalfX), z > 0 ? 2 : 3);
  return h;
}

// ---------------------------------------------------------------------------
// The valley: the road with its height profile and the final ground.

struct RoadSample {
  Triple Centre;   // y: road height
  Triple Side;     // unit vector to the right of the driving direction
  bool Bridge = false;
  float Radius = 1e9f;  // curve radius, units
};

struct Valley {
  std::vector<RoadSample> Road;
  float WaterLevel = 0;
  float VillageLevel = 0;
  // The ground on a grid of kHeightStep units covering the level.
  static constexpr float kHeightStep = 32.0f;
  int Columns = 0, Rows = 0;
  float X0 = 0, Z0 = 0;
  std::vector<float> Heights;

  float Ground(float x, float z) const {
    // At the grid's last row and column the stored height itself: the
    // border cells' far edges must meet their copies exactly.
    const float fx = std::clamp((x - X0) / kHeightStep, 0.0f, static_cast<float>(Columns - 1));
    const float fz = std::clamp((z - Z0) / kHeightStep, 0.0f, static_cast<float>(Rows - 1));
    const int ix = std::min(static_cast<int>(fx), Columns - 2), iz = std::min(static_cast<int>(fz), Rows - 2);
    const float tx = fx - ix, tz = fz - iz;
    auto h = [this](int c, int r) { return Heights[static_cast<std::size_t>(r * Columns + c)]; };
    return (h(ix, iz) * (1 - tx) + h(ix + 1, iz) * tx) * (1 - tz) + (h(ix, iz + 1) * (1 - tx) + h(ix + 1, iz + 1) * tx) * tz;
  }
  // Nearest road sample and its horizontal distance.
  std::pair<int, float> NearestRoad(float x, float z) const {
    int best = 0;
    float bestD = 1e30f;
    for (std::size_t i = 0; i < Road.size(); ++i) {
      const float dx = Road[i].Centre.x - x, dz = Road[i].Centre.z - z;
      const float d = dx * dx + dz * dz;
      if (d < bestD) {
        bestD = d;
        best = static_cast<int>(i);
      }
    }
    return {best, std::sqrt(bestD)};
  }
};

std::vector<Triple> CircuitCentreLine() {
  const int n = static_cast<int>(std::size(kCircuit));
  std::vector<Triple> dense;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 64; ++k)
      dense.push_back(CatmullRom(kCircuit[(i + n - 1) % n], kCircuit[i], kCircuit[(i + 1) % n], kCircuit[(i + 2) % n],
                                 static_cast<float>(k) / 64.0f));
  // Even spacing along the line.
  std::vector<Triple> line{dense[0]};
  float carried = 0;
  for (std::size_t i = 1; i <= dense.size(); ++i) {
    const Triple a = dense[i - 1], b = dense[i % dense.size()];
    const float len = (b - a).Length();
    float pos = kRoadStep - carried;
    while (pos <= len) {
      line.push_back(a + (b - a) * (pos / len));
      pos += kRoadStep;
    }
    carried = len - (pos - kRoadStep);
  }
  if ((line.back() - line.front()).Length() < kRoadStep * 0.5f) line.pop_back();
  return line;
}

Valley BuildValley() {
  Valley v;
  const std::vector<Triple> line = CircuitCentreLine();
  const std::size_t n = line.size();
  v.Road.resize(n);
  std::vector<float> raw(n);
  for (std::size_t i = 0; i < n; ++i) {
    RoadSample& r = v.Road[i];
    r.Centre = line[i];
    const Triple dir = (line[(i + 1) % n] - line[(i + n - 1) % n]).Normalized();
    r.Side = Triple(dir.z, 0, -dir.x);
    r.Bridge = PondRadius(r.Centre.x, r.Centre.z) < 1.25f;
    raw[i] = HillHeight(r.Centre.x, r.Centre.z);
    // Curve radius from the turn over ten metres either side.
    const Triple a = line[(i + n - 3) % n], b = line[(i + 3) % n];
    const Triple da = (r.Centre - a).Normalized(), db = (b - r.Centre).Normalized();
    const float turn = std::acos(std::clamp(da.Dot(db), -1.0f, 1.0f));
    if (turn > 1e-4f) r.Radius = (b - a).Length() * 0.5f / turn;
  }
  // The road's height: the ground along it, smoothed to gentle grades.
  for (int pass = 0; pass < 6; ++pass) {
    std::vector<float> next(n);
    for (std::size_t i = 0; i < n; ++i) {
      float sum = 0;
      for (int k = -12; k <= 12; ++k) sum += raw[(i + n + static_cast<std::size_t>(k + static_cast<int>(n))) % n];
      next[i] = sum / 25.0f;
    }
    raw = next;
  }
  // The starting grid stands level. The smoothed ground fell half a percent
  // towards the start line there (the grid lies at the foot of the
  // south-west hill, just past a crest): more than the bare rolling drag of
  // a car with its brakes released holds, so a car nobody drove rolled off
  // its grid place after the lights and on towards the grass. The grid runs
  // back from 12 m behind the start line, two abreast, eight cars at most
  // (under 45 m); the road is level from 64 m behind the line to 4 m past it
  // and eases back to the ground's grade over 60 m either side.
  {
    constexpr float kGridLevelBehind = 640.0f;  // units of road
    constexpr float kGridLevelAhead = 40.0f;
    constexpr float kGridLevelRamp = 600.0f;
    // Signed distance along the road from the start line (sample 0).
    auto along = [n](std::size_t i) {
      const float k = i <= n / 2 ? static_cast<float>(i) : static_cast<float>(i) - static_cast<float>(n);
      return k * kRoadStep;
    };
    float sum = 0;
    int count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const float s = along(i);
      if (s >= -kGridLevelBehind && s <= kGridLevelAhead) {
        sum += raw[i];
        ++count;
      }
    }
    const float level = count > 0 ? sum / static_cast<float>(count) : raw[0];
    for (std::size_t i = 0; i < n; ++i) {
      const float s = along(i);
      const float outside = std::max(-kGridLevelBehind - s, s - kGridLevelAhead);
      const float w = Smoothstep(kGridLevelRamp, 0.0f, outside);
      raw[i] += (level - raw[i]) * w;
    }
  }
  // The pond lies below its lowest shore; the bridge keeps 4 m above it.
  float shore = 1e9f;
  for (int k = 0; k < 32; ++k) {
    const float a = k * 2 * kPi / 32;
    shore = std::min(shore, HillHeight((kPond.X + kPond.RadiusX * std::cos(a)) * kUnits,
                                       (kPond.Z + kPond.RadiusZ * std::sin(a)) * kUnits));
  }
  v.WaterLevel = shore - 25.0f;
  // The bridge's deck is lifted above the water, and the road on either
  // side eases up to it over a ramp: lifting the deck points alone left a
  // step of nearly a metre at each end that threw fast cars into the air.
  constexpr float kRampLength = 300.0f;  // units of road
  const float deck = v.WaterLevel + 40.0f;
  std::vector<float> lift(n, 0.0f);
  for (std::size_t j = 0; j < n; ++j) {
    if (!v.Road[j].Bridge || raw[j] >= deck) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t apart = i > j ? i - j : j - i;
      const float along = static_cast<float>(std::min(apart, n - apart)) * kRoadStep;
      lift[i] = std::max(lift[i], (deck - raw[j]) * Smoothstep(kRampLength, 0.0f, along));
    }
  }
  for (std::size_t i = 0; i < n; ++i) v.Road[i].Centre.y = raw[i] + lift[i];
  v.VillageLevel = HillHeight((kVillage.X0 + kVillage.X1) * 0.5f * kUnits, (kVillage.Z0 + kVillage.Z1) * 0.5f * kUnits);

  v.X0 = -kGridWidth * 512.0f;
  v.Z0 = -kGridHeight * 512.0f;
  v.Columns = static_cast<int>(kGridWidth * 1024 / Valley::kHeightStep) + 1;
  v.Rows = static_cast<int>(kGridHeight * 1024 / Valley::kHeightStep) + 1;
  v.Heights.resize(static_cast<std::size_t>(v.Columns * v.Rows));
  for (int r = 0; r < v.Rows; ++r) {
    for (int c = 0; c < v.Columns; ++c) {
      const float x = v.X0 + c * Valley::kHeightStep, z = v.Z0 + r * Valley::kHeightStep;
      if (InRing(x, z)) continue;  // below, from the valley's edge
      float h = HillHeight(x, z);
      // The village is level ground.
      if (InVillage(x, z, 200)) {
        float edge = 0;
        if (!InVillage(x, z)) {
          const float dx = std::max({kVillage.X0 * kUnits - x, x - kVillage.X1 * kUnits, 0.0f});
          const float dz = std::max({kVillage.Z0 * kUnits - z, z - kVillage.Z1 * kUnits, 0.0f});
          edge = Smoothstep(0, 200, std::sqrt(dx * dx + dz * dz));
        }
        h = v.VillageLevel + (h - v.VillageLevel) * edge;
      }
      // The pond: a bowl below the water.
      const float pr = PondRadius(x, z);
      if (pr < 1.4f) h = h + (v.WaterLevel - 40.0f - h) * Smoothstep(1.4f, 0.9f, pr);
      // Under and beside the road the ground follows the road, except at the bridge.
      const auto [i, d] = v.NearestRoad(x, z);
      const RoadSample& road = v.Road[static_cast<std::size_t>(i)];
      if (!road.Bridge && d < kRoadHalfWidth + 260) {
        const float w = Smoothstep(kRoadHalfWidth + 20, kRoadHalfWidth + 260, d);
        h = road.Centre.y - 3.0f + (h - road.Centre.y + 3.0f) * w;
      }
      v.Heights[static_cast<std::size_t>(r * v.Columns + c)] = h;
    }
  }
  // The ring: the height of the valley's edge straight in from the point (in
  // the corners the valley's corner), with the ring's ridges on top.
  const int ring = static_cast<int>(kLevelCellSize / Valley::kHeightStep);
  for (int r = 0; r < v.Rows; ++r) {
    for (int c = 0; c < v.Columns; ++c) {
      const float x = v.X0 + c * Valley::kHeightStep, z = v.Z0 + r * Valley::kHeightStep;
      if (!InRing(x, z)) continue;
      const int edgeC = std::clamp(c, ring, v.Columns - 1 - ring), edgeR = std::clamp(r, ring, v.Rows - 1 - ring);
      v.Heights[static_cast<std::size_t>(r * v.Columns + c)] =
          v.Heights[static_cast<std::size_t>(edgeR * v.Columns + edgeC)] + RingRidge(x, z);
    }
  }
  return v;
}

const Valley& TheValley() {
  static const Valley valley = BuildValley();
  return valley;
}

// ---------------------------------------------------------------------------
// Level mesh: triangles collected per cell and material, vertices per slot.

std::uint32_t PackNormal(const Triple& n) {
  auto b = [](float v) { return static_cast<std::uint32_t>(std::clamp(v * 127.5f + 127.5f, 0.0f, 255.0f)); };
  return 0xff000000u | b(n.x) << 16 | b(n.y) << 8 | b(n.z);
}

std::uint32_t Shade(const Triple& n) {
  const Triple sun = Triple(0.4f, 0.8f, 0.45f).Normalized();
  const float l = 0.55f + 0.45f * std::max(0.0f, n.Dot(sun));
  const auto g = static_cast<std::uint32_t>(l * 255.0f);
  return 0xff000000u | g << 16 | g << 8 | g;
}

LevelVertex MakeVertex(const Triple& p, const Triple& n, float u, float v) {
  LevelVertex out;
  out.X = p.x;
  out.Y = p.y;
  out.Z = p.z;
  out.Normal = PackNormal(n);
  out.U0 = u;
  out.V0 = v;
  out.U1 = (p.x + kValleyHalfX) / (2 * kValleyHalfX);
  out.V1 = (p.z + kValleyHalfZ) / (2 * kValleyHalfZ);
  // Colour: no second or third texture layer (x, y), in the sun (w 0); the
  // second colour is the baked light that the level programs add: the sky's
  // ambient, a little stronger where the ground faces the sun.
  out.Colour = 0;
  out.Colour2 = Shade(n) & 0xff3f3f3fu;
  return out;
}

struct Triangle {
  LevelVertex V[3];
};

class LevelMesh {
 public:
  LevelMesh() : cells_(kGridWidth * kGridHeight) {}

  static int CellAt(float x, float z) {
    const int c = std::clamp(static_cast<int>(std::floor(x / 1024.0f)) + kGridWidth / 2, 0, kGridWidth - 1);
    const int r = std::clamp(static_cast<int>(std::floor(z / 1024.0f)) + kGridHeight / 2, 0, kGridHeight - 1);
    return r * kGridWidth + c;
  }
  static int SlotOf(int cell) { return (cell / kGridWidth / 2) * (kGridWidth / 2) + (cell % kGridWidth) / 2; }

  void Add(MaterialIndex m, const LevelVertex& a, const LevelVertex& b, const LevelVertex& c) {
    const int cell = CellAt((a.X + b.X + c.X) / 3, (a.Z + b.Z + c.Z) / 3);
    cells_[static_cast<std::size_t>(cell)][m].push_back(Triangle{{a, b, c}});
  }
  // Two triangles, corners in order around the quad (seen from above, clockwise).
  void Quad(MaterialIndex m, const LevelVertex& a, const LevelVertex& b, const LevelVertex& c, const LevelVertex& d) {
    Add(m, a, b, c);
    Add(m, a, c, d);
  }
  // The same for corners in either order: each triangle is turned to face up.
  void QuadUp(MaterialIndex m, const LevelVertex& a, const LevelVertex& b, const LevelVertex& c, const LevelVertex& d) {
    AddUp(m, a, b, c);
    AddUp(m, a, c, d);
  }
  void AddUp(MaterialIndex m, const LevelVertex& a, const LevelVertex& b, const LevelVertex& c) {
    if (Turn(a, b, c) > 0.0f) Add(m, a, b, c);
    else Add(m, a, c, b);
  }

  // The height of the highest triangle over (x, z), the water's left out:
  // what stands on the level stands on that. `none` where there is none.
  float HeightAt(float x, float z, float none) const {
    float best = none;
    const int column = CellAt(x, z) % kGridWidth, row = CellAt(x, z) / kGridWidth;
    for (int r = std::max(row - 1, 0); r <= std::min(row + 1, kGridHeight - 1); ++r) {
      for (int c = std::max(column - 1, 0); c <= std::min(column + 1, kGridWidth - 1); ++c) {
        const auto& cell = cells_[static_cast<std::size_t>(r * kGridWidth + c)];
        for (int m = 0; m < kMaterialCount; ++m) {
          if (m == kWater) continue;
          for (const Triangle& t : cell[static_cast<std::size_t>(m)]) {
            const LevelVertex &a = t.V[0], &b = t.V[1], &d = t.V[2];
            const float area = Turn(a, b, d);
            if (area == 0.0f) continue;
            LevelVertex p;
            p.X = x;
            p.Z = z;
            const float wa = Turn(p, b, d) / area, wb = Turn(a, p, d) / area, wd = 1.0f - wa - wb;
            if (wa < -1e-5f || wb < -1e-5f || wd < -1e-5f) continue;
            best = std::max(best, wa * a.Y + wb * b.Y + wd * d.Y);
          }
        }
      }
    }
    return best;
  }

  // Fills the geometry and the cell arrays of the cell file.
  void Emit(GeometryFile& geometry, CellFile& cells) const {
    std::array<std::unordered_map<std::string, std::uint16_t>, kGeometrySlotCount> known;
    cells.Cells.assign(cells_.size(), LevelCell{});
    std::vector<std::vector<FineGroup>> fine(static_cast<std::size_t>(kGridWidth * 4 * kGridHeight * 4));
    std::int32_t triangle = 0;
    for (std::size_t ci = 0; ci < cells_.size(); ++ci) {
      LevelCell& cell = cells.Cells[ci];
      const int slot = SlotOf(static_cast<int>(ci));
      cell.GeometrySlot = static_cast<std::uint16_t>(slot);
      cell.FirstTriangle = triangle;
      cell.FirstQuadChunk = static_cast<std::int32_t>(cells.QuadChunks.size());
      Triple lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
      std::map<int, std::vector<std::uint16_t>> fineHere;
      for (int m = 0; m < kMaterialCount; ++m) {
        const auto& list = cells_[ci][m];
        if (list.empty()) continue;
        cells.QuadChunks.push_back(QuadChunk{triangle, static_cast<std::int32_t>(list.size()), static_cast<std::int16_t>(m),
                                             static_cast<std::int16_t>(slot)});
        for (const Triangle& t : list) {
          float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
          for (const LevelVertex& v : t.V) {
            std::string key(reinterpret_cast<const char*>(&v), sizeof v);
            auto& vertices = geometry.Slots[static_cast<std::size_t>(slot)];
            auto [it, fresh] = known[static_cast<std::size_t>(slot)].emplace(key, static_cast<std::uint16_t>(vertices.size()));
            if (fresh) vertices.push_back(v);
            geometry.Indices.push_back(it->second);
            lo = Triple(std::min(lo.x, v.X), std::min(lo.y, v.Y), std::min(lo.z, v.Z));
            hi = Triple(std::max(hi.x, v.X), std::max(hi.y, v.Y), std::max(hi.z, v.Z));
            x0 = std::min(x0, v.X);
            x1 = std::max(x1, v.X);
            z0 = std::min(z0, v.Z);
            z1 = std::max(z1, v.Z);
          }
          const auto number = static_cast<std::uint16_t>(triangle - cell.FirstTriangle);
          for (int fz = FineRow(z0); fz <= FineRow(z1); ++fz)
            for (int fx = FineColumn(x0); fx <= FineColumn(x1); ++fx) fineHere[fz * kGridWidth * 4 + fx].push_back(number);
          ++triangle;
        }
      }
      cell.TriangleCount = triangle - cell.FirstTriangle;
      cell.QuadChunkCount = static_cast<std::int32_t>(cells.QuadChunks.size()) - cell.FirstQuadChunk;
      cell.SphereCentre = (lo + hi) * 0.5f;
      cell.SphereRadius = (hi - lo).Length() * 0.5f;
      for (auto& [f, list] : fineHere) fine[static_cast<std::size_t>(f)].push_back(FineGroup{static_cast<std::uint16_t>(ci), list});
    }
    cells.TriangleCount = triangle;
    cells.FineIndex = BuildFineIndex(kGridWidth, kGridHeight, fine);
  }

 private:
  // Twice the signed area seen from above: positive for the winding the level's triangles face up with.
  static float Turn(const LevelVertex& a, const LevelVertex& b, const LevelVertex& c) {
    return (b.Z - a.Z) * (c.X - a.X) - (b.X - a.X) * (c.Z - a.Z);
  }
  static int FineColumn(float x) {
    return std::clamp(static_cast<int>(std::floor(x / 256.0f)) + kGridWidth * 2, 0, kGridWidth * 4 - 1);
  }
  static int FineRow(float z) {
    return std::clamp(static_cast<int>(std::floor(z / 256.0f)) + kGridHeight * 2, 0, kGridHeight * 4 - 1);
  }
  std::vector<std::array<std::vector<Triangle>, kMaterialCount>> cells_;
};

Triple GroundNormal(const Valley& v, float x, float z) {
  const float e = 16.0f;
  const float hx = v.Ground(x + e, z) - v.Ground(x - e, z);
  const float hz = v.Ground(x, z + e) - v.Ground(x, z - e);
  return Triple(-hx, 2 * e, -hz).Normalized();
}

void AddTerrain(const Valley& v, LevelMesh& mesh) {
  const float x0 = -kGridWidth * 512.0f, z0 = -kGridHeight * 512.0f;
  const int columns = static_cast<int>(kGridWidth * 1024 / kTerrainStep);
  const int rows = static_cast<int>(kGridHeight * 1024 / kTerrainStep);
  auto vertex = [&](int c, int r) {
    const float x = x0 + c * kTerrainStep, z = z0 + r * kTerrainStep;
    const Triple p(x, v.Ground(x, z), z);
    // The grid's outer edges are lit as the border cells' near edges, where
    // the copies drawn beyond them begin.
    const float nx = c == 0 ? x + kLevelCellSize : c == columns ? x - kLevelCellSize : x;
    const float nz = r == 0 ? z + kLevelCellSize : r == rows ? z - kLevelCellSize : z;
    return MakeVertex(p, GroundNormal(v, nx, nz), x / 256.0f, z / 256.0f);
  };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const LevelVertex a = vertex(c, r), b = vertex(c, r + 1), cc = vertex(c + 1, r + 1), d = vertex(c + 1, r);
      mesh.Quad(kGrass, a, b, cc, d);
    }
  }
}

void AddWater(const Valley& v, LevelMesh& mesh) {
  const float step = 64.0f;
  const Triple up(0, 1, 0);
  for (float z = (kPond.Z - kPond.RadiusZ * 1.3f) * kUnits; z < (kPond.Z + kPond.RadiusZ * 1.3f) * kUnits; z += step) {
    for (float x = (kPond.X - kPond.RadiusX * 1.3f) * kUnits; x < (kPond.X + kPond.RadiusX * 1.3f) * kUnits; x += step) {
      if (PondRadius(x + step / 2, z + step / 2) > 1.2f) continue;
      auto w = [&](float px, float pz) {
        LevelVertex out = MakeVertex(Triple(px, v.WaterLevel, pz), up, px / 512.0f, pz / 512.0f);
        out.Colour = 0xffu;  // the first colour's x: the water's opacity
        return out;
      };
      mesh.Quad(kWater, w(x, z), w(x, z + step), w(x + step, z + step), w(x + step, z));
    }
  }
}

// The terrain's height as AddTerrain lays it: on its triangles, which are
// coarser than the valley's grid of heights.
float TerrainSurface(const Valley& v, float x, float z) {
  const float x0 = -kGridWidth * 512.0f, z0 = -kGridHeight * 512.0f;
  const float fx = std::clamp((x - x0) / kTerrainStep, 0.0f, kGridWidth * 1024 / kTerrainStep - 0.001f);
  const float fz = std::clamp((z - z0) / kTerrainStep, 0.0f, kGridHeight * 1024 / kTerrainStep - 0.001f);
  const float c = std::floor(fx), r = std::floor(fz), tx = fx - c, tz = fz - r;
  auto h = [&](float dc, float dr) { return v.Ground(x0 + (c + dc) * kTerrainStep, z0 + (r + dr) * kTerrainStep); };
  // Each square is cut along its diagonal from (c, r) to (c + 1, r + 1).
  if (tz >= tx) return h(0, 0) + (h(1, 1) - h(0, 1)) * tx + (h(0, 1) - h(0, 0)) * tz;
  return h(0, 0) + (h(1, 0) - h(0, 0)) * tx + (h(1, 1) - h(1, 0)) * tz;
}

// Beside the raised surfaces (the circuit with its kerbs and run-offs, the
// village streets) the level falls to the ground over a slope, not a step: a
// wheel that met the edge of a surface lying above the ground went from its
// spring's full travel to its bump stop within one physics step, and the
// jolt threw cars over. A slope's foot reaches a little under the terrain,
// so that where the two meet the wheels find the higher of them, no edge.
constexpr float kKerbWidth = 8.0f;          // units: the circuit's striped kerbs, level with the asphalt
constexpr float kVergeWidth = 25.0f;        // units: the circuit's grass verges
constexpr float kStreetVergeWidth = 20.0f;  // units: the streets' verges
constexpr float kRunOffWidth = 120.0f;      // units: the gravel outside the tight bends
constexpr float kSteepestVerge = 0.4f;      // rise over run, where the ground lies far below
constexpr float kLongestVerge = 150.0f;     // units
constexpr float kFootDepth = 0.5f;          // units under the terrain

// Where a slope from `top` outward along the horizontal unit vector `out`
// meets the ground: `width` out, or further where the ground lies so far
// below that the slope would be steeper than kSteepestVerge.
Triple SlopeFoot(const Valley& v, const Triple& top, const Triple& out, float width) {
  float w = width;
  for (int k = 0; k < 4; ++k) {
    const Triple p = top + out * w;
    const float fall = top.y - (TerrainSurface(v, p.x, p.z) - kFootDepth);
    if (fall <= kSteepestVerge * w || w >= kLongestVerge) break;
    w = std::min(fall / kSteepestVerge, kLongestVerge);
  }
  const Triple p = top + out * w;
  return Triple(p.x, TerrainSurface(v, p.x, p.z) - kFootDepth, p.z);
}

// A grass vertex at p on a slope falling from top to foot.
LevelVertex SlopeVertex(const Triple& p, const Triple& top, const Triple& foot) {
  const Triple run(foot.x - top.x, 0, foot.z - top.z);
  const float length = std::max(run.Length(), 1.0f);
  const Triple normal = (run * ((top.y - foot.y) / (length * length)) + Triple(0, 1, 0)).Normalized();
  return MakeVertex(p, normal, p.x / 256.0f, p.z / 256.0f);
}

// The slope beside the edge from a to b of a raised surface, falling along
// oa at a and ob at b.
void AddSlope(const Valley& v, LevelMesh& mesh, const Triple& a, const Triple& oa, const Triple& b, const Triple& ob,
              float width) {
  const Triple fa = SlopeFoot(v, a, oa, width), fb = SlopeFoot(v, b, ob, width);
  mesh.QuadUp(kGrass, SlopeVertex(a, a, fa), SlopeVertex(b, b, fb), SlopeVertex(fb, b, fb), SlopeVertex(fa, a, fa));
}

// The slope round an outer corner of a raised surface, a quarter turn from
// the outward direction `from` to `to`.
void AddSlopeCorner(const Valley& v, LevelMesh& mesh, const Triple& corner, const Triple& from, const Triple& to,
                    float width) {
  constexpr int kSteps = 4;
  Triple previous = SlopeFoot(v, corner, from, width);
  for (int k = 1; k <= kSteps; ++k) {
    const float a = 0.5f * kPi * static_cast<float>(k) / kSteps;
    const Triple foot = SlopeFoot(v, corner, from * std::cos(a) + to * std::sin(a), width);
    mesh.AddUp(kGrass, SlopeVertex(corner, corner, foot), SlopeVertex(previous, corner, previous),
               SlopeVertex(foot, corner, foot));
    previous = foot;
  }
}

// The circuit: the asphalt, a kerb each side, gravel run-off outside the
// tight bends (level with the asphalt, a car that runs wide stays on its
// wheels), and grass verges falling to the ground.
void AddRoad(const Valley& v, LevelMesh& mesh) {
  const std::size_t n = v.Road.size();
  const Triple up(0, 1, 0);
  float along = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const RoadSample& a = v.Road[i];
    const RoadSample& b = v.Road[(i + 1) % n];
    const float next = along + (b.Centre - a.Centre).Length();
    // A point level with the asphalt, `offset` units right of the centre line.
    auto flat = [](const RoadSample& s, float offset) { return s.Centre + s.Side * offset; };
    auto vertex = [&up](const Triple& p, float u, float vCoord) { return MakeVertex(p, up, u, vCoord); };
    mesh.Quad(kAsphalt, vertex(flat(a, -kRoadHalfWidth), 0, along / 200.0f), vertex(flat(b, -kRoadHalfWidth), 0, next / 200.0f),
              vertex(flat(b, kRoadHalfWidth), 1, next / 200.0f), vertex(flat(a, kRoadHalfWidth), 1, along / 200.0f));
    const Triple turn = (b.Centre - a.Centre).Cross(v.Road[(i + 2) % n].Centre - b.Centre);
    const float outside = turn.y > 0 ? 1.0f : -1.0f;
    const bool runOff = a.Radius < 450.0f && b.Radius < 450.0f;
    for (const float side : {-1.0f, 1.0f}) {
      float from = kRoadHalfWidth, to = kRoadHalfWidth + kKerbWidth;
      // The kerb texture's stripes run across its u: 1 m stripes along the road.
      mesh.QuadUp(kKerb, vertex(flat(a, side * from), along / 40.0f, 0), vertex(flat(b, side * from), next / 40.0f, 0),
                  vertex(flat(b, side * to), next / 40.0f, 1), vertex(flat(a, side * to), along / 40.0f, 1));
      if (runOff && side == outside) {
        from = to;
        to += kRunOffWidth;
        mesh.QuadUp(kGravel, vertex(flat(a, side * from), from / 100.0f, along / 100.0f),
                    vertex(flat(b, side * from), from / 100.0f, next / 100.0f),
                    vertex(flat(b, side * to), to / 100.0f, next / 100.0f), vertex(flat(a, side * to), to / 100.0f, along / 100.0f));
      }
      // The bridge's deck ends at its kerbs, where its barriers stand.
      if (a.Bridge || b.Bridge) continue;
      AddSlope(v, mesh, flat(a, side * to), a.Side * side, flat(b, side * to), b.Side * side, kVergeWidth);
    }
    along = next;
  }
}

// The village streets lie 0.2 m above the ground; where one runs onto the
// circuit it meets the asphalt, a hair above it so that it is drawn over it.
float StreetHeight(const Valley& v, float x, float z) {
  const float street = v.Ground(x, z) + 2.0f;
  const auto [i, d] = v.NearestRoad(x, z);
  const float road = v.Road[static_cast<std::size_t>(i)].Centre.y + 0.1f;
  return street + (road - street) * Smoothstep(kRoadHalfWidth + 200.0f, kRoadHalfWidth, d);
}

// A street from `from` to `to` with a verge each side. With `ends` it
// reaches half its width beyond them, squared off, with verges round its
// ends too (the grid's streets, which end in the crossings at its edge).
void AddStreet(const Valley& v, LevelMesh& mesh, Triple from, Triple to, bool ends) {
  const Triple dir = (to - from).Normalized();
  if (ends) {
    from = from - dir * kStreetHalfWidth;
    to = to + dir * kStreetHalfWidth;
  }
  const float len = (to - from).Length();
  const Triple side(dir.z, 0, -dir.x);
  auto edge = [&](const Triple& c, float s) {
    const Triple q = c + side * (s * kStreetHalfWidth);
    return Triple(q.x, StreetHeight(v, q.x, q.z), q.z);
  };
  const int steps = std::max(1, static_cast<int>(len / 64.0f));
  for (int k = 0; k < steps; ++k) {
    const Triple a = from + dir * (len * k / steps), b = from + dir * (len * (k + 1) / steps);
    auto p = [&](const Triple& c, float s) {
      const Triple q = edge(c, s);
      return MakeVertex(q, GroundNormal(v, q.x, q.z), s > 0 ? 1.0f : 0.0f, (c - from).Length() / 200.0f);
    };
    mesh.Quad(kAsphalt, p(a, -1), p(b, -1), p(b, 1), p(a, 1));
    for (const float s : {-1.0f, 1.0f}) AddSlope(v, mesh, edge(a, s), side * s, edge(b, s), side * s, kStreetVergeWidth);
  }
  if (!ends) return;
  for (const float e : {-1.0f, 1.0f}) {
    const Triple end = e < 0 ? from : to, out = dir * e;
    AddSlope(v, mesh, edge(end, -1), out, edge(end, 1), out, kStreetVergeWidth);
    for (const float s : {-1.0f, 1.0f}) AddSlopeCorner(v, mesh, edge(end, s), side * s, out, kStreetVergeWidth);
  }
}

// The asphalt inside a corner of a crossing, out to the kerb the right
// turns follow: between the two streets' edges and an arc round the same
// centre as the junction links, so that the wheels of the turning traffic
// stay on the road; a verge falls from the arc towards its centre.
// (sx, sz) points into the corner.
void AddCorner(const Valley& v, LevelMesh& mesh, float cx, float cz, float sx, float sz) {
  const float reach = kSampleCornerRadius, kerb = kSampleCornerRadius - kStreetHalfWidth;
  auto point = [&](float x, float z) { return Triple(x, StreetHeight(v, x, z), z); };
  auto at = [&](const Triple& p) { return MakeVertex(p, GroundNormal(v, p.x, p.z), p.x / 200.0f, p.z / 200.0f); };
  const LevelVertex hub = at(point(cx + sx * kStreetHalfWidth, cz + sz * kStreetHalfWidth));
  constexpr int kSteps = 8;
  for (int k = 0; k < kSteps; ++k) {
    const float a0 = 0.5f * kPi * static_cast<float>(k) / kSteps, a1 = 0.5f * kPi * static_cast<float>(k + 1) / kSteps;
    const Triple p0 = point(cx + sx * (reach - kerb * std::cos(a0)), cz + sz * (reach - kerb * std::sin(a0)));
    const Triple p1 = point(cx + sx * (reach - kerb * std::cos(a1)), cz + sz * (reach - kerb * std::sin(a1)));
    mesh.AddUp(kAsphalt, hub, at(p0), at(p1));
    AddSlope(v, mesh, p0, Triple(sx * std::cos(a0), 0, sz * std::sin(a0)), p1, Triple(sx * std::cos(a1), 0, sz * std::sin(a1)),
             kStreetVergeWidth);
  }
}

void AddVillage(const Valley& v, LevelMesh& mesh) {
  const float zs = kStreetsAlongX[0] * kUnits, ze = kStreetsAlongX[std::size(kStreetsAlongX) - 1] * kUnits;
  const float xs = kStreetsAlongZ[0] * kUnits, xe = kStreetsAlongZ[std::size(kStreetsAlongZ) - 1] * kUnits;
  for (float x : kStreetsAlongZ) AddStreet(v, mesh, Triple(x * kUnits, 0, zs), Triple(x * kUnits, 0, ze), true);
  for (float z : kStreetsAlongX) AddStreet(v, mesh, Triple(xs, 0, z * kUnits), Triple(xe, 0, z * kUnits), true);
  // The corners of the crossings where the traffic turns.
  const int columns = static_cast<int>(std::size(kStreetsAlongZ)), rows = static_cast<int>(std::size(kStreetsAlongX));
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r)
      for (const float sx : {-1.0f, 1.0f})
        for (const float sz : {-1.0f, 1.0f})
          if ((sx > 0 ? c + 1 < columns : c > 0) && (sz > 0 ? r + 1 < rows : r > 0))
            AddCorner(v, mesh, kStreetsAlongZ[c] * kUnits, kStreetsAlongX[r] * kUnits, sx, sz);
  // Down to the start straight, a little onto its asphalt.
  const float straight = kCircuit[1].Z * kUnits + kRoadHalfWidth - 5.0f;
  for (float x : kConnectorStreets) AddStreet(v, mesh, Triple(x * kUnits, 0, zs), Triple(x * kUnits, 0, straight), false);
  // The paved market square in the middle block.
  const float mx0 = -150 * kUnits + kStreetHalfWidth, mx1 = -50 * kUnits - kStreetHalfWidth;
  const float mz0 = -110 * kUnits + kStreetHalfWidth, mz1 = -20 * kUnits - kStreetHalfWidth;
  for (float z = mz0; z < mz1; z += 64.0f) {
    for (float x = mx0; x < mx1; x += 64.0f) {
      const float x1 = std::min(x + 64.0f, mx1), z1 = std::min(z + 64.0f, mz1);
      auto p = [&](float px, float pz) {
        return MakeVertex(Triple(px, v.Ground(px, pz) + 1.5f, pz), Triple(0, 1, 0), px / 128.0f, pz / 128.0f);
      };
      mesh.Quad(kPaving, p(x, z), p(x, z1), p(x1, z1), p(x1, z));
    }
  }
}

// The level's mesh, made once: the objects stand on it.
const LevelMesh& TheLevelMesh() {
  static const LevelMesh mesh = [] {
    const Valley& v = TheValley();
    LevelMesh m;
    AddTerrain(v, m);
    AddWater(v, m);
    AddRoad(v, m);
    AddVillage(v, m);
    return m;
  }();
  return mesh;
}

// ---------------------------------------------------------------------------
// Objects, lights, sounds

struct Placed {
  ObjectIndex Object;
  Triple Position;
  float Angle;
  float Scale = 1;
  std::int16_t Darkening = 0;
};

float HeadingOf(const Triple& dir) { return std::atan2(dir.x, dir.z); }

bool FreeGround(const Valley& v, float x, float z, float roadClearance) {
  if (InVillage(x, z, 150) || PondRadius(x, z) < 1.35f) return false;
  return v.NearestRoad(x, z).second > kRoadHalfWidth + roadClearance;
}

std::vector<Placed> PlaceObjects(const Valley& v) {
  std::vector<Placed> out;
  auto at = [&v](float x, float z) { return Triple(x, TheLevelMesh().HeightAt(x, z, v.Ground(x, z)), z); };
  // Houses along the village streets, facing them; the middle block is the square.
  for (std::size_t bx = 0; bx + 1 < std::size(kStreetsAlongZ); ++bx) {
    for (std::size_t bz = 0; bz + 1 < std::size(kStreetsAlongX); ++bz) {
      const float x0 = kStreetsAlongZ[bx] * kUnits, x1 = kStreetsAlongZ[bx + 1] * kUnits;
      const float z0 = kStreetsAlongX[bz] * kUnits, z1 = kStreetsAlongX[bz + 1] * kUnits;
      if (bx == 1 && bz == 1) continue;
      const float inset = kStreetHalfWidth + 90.0f;
      const Triple corners[4] = {at(x0 + inset, z0 + inset), at(x1 - inset, z0 + inset), at(x0 + inset, z1 - inset),
                                 at(x1 - inset, z1 - inset)};
      for (int k = 0; k < 4; ++k)
        out.push_back({(bx + bz + static_cast<std::size_t>(k)) % 2 ? kHouseA : kHouseB, corners[k], k < 2 ? kPi : 0.0f});
    }
  }
  // Lamps at the street crossings.
  for (float x : kStreetsAlongZ)
    for (float z : kStreetsAlongX)
      out.push_back({kLamp, at(x * kUnits + kStreetHalfWidth + 15, z * kUnits + kStreetHalfWidth + 15), 0});
  const std::size_t n = v.Road.size();
  // Barriers on both sides of the bridge and outside the hairpin, their
  // length (the model's x axis) along the road: a quarter turn from the
  // road's heading.
  for (std::size_t i = 0; i < n; i += 2) {
    const RoadSample& s = v.Road[i];
    const float heading = HeadingOf((v.Road[(i + 1) % n].Centre - s.Centre)) + kPi / 2;
    if (s.Bridge) {
      for (float side : {-1.0f, 1.0f}) {
        const Triple p = s.Centre + s.Side * (side * (kRoadHalfWidth + 4));
        out.push_back({kBarrier, p, heading});
      }
    } else if (s.Radius < 300.0f) {
      const Triple turn = (s.Centre - v.Road[(i + n - 1) % n].Centre).Cross(v.Road[(i + 1) % n].Centre - s.Centre);
      const float outside = turn.y > 0 ? 1.0f : -1.0f;
      const Triple p = s.Centre + s.Side * (outside * (kRoadHalfWidth + 130));
      out.push_back({kBarrier, at(p.x, p.z), heading});
    }
  }
  // Warning signs and cones before the hairpin: find its tightest point.
  std::size_t apex = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (v.Road[i].Radius < v.Road[apex].Radius) apex = i;
  for (int k : {12, 18, 24}) {
    const RoadSample& s = v.Road[(apex + n - static_cast<std::size_t>(k)) % n];
    const Triple p = s.Centre + s.Side * (kRoadHalfWidth + 30);
    out.push_back({kCurveSign, at(p.x, p.z), HeadingOf(s.Side) + kPi / 2});
  }
  for (int k = -3; k <= 3; ++k) {
    const RoadSample& s = v.Road[(apex + n + static_cast<std::size_t>(k + static_cast<int>(n))) % n];
    const Triple p = s.Centre + s.Side * kSampleConeOffset;
    out.push_back({kCone, at(p.x, p.z), 0});
  }
  // The start signal over the start line, and a sunken old sign by the pond.
  out.push_back({kStartSignal, v.Road[2].Centre, HeadingOf(v.Road[3].Centre - v.Road[2].Centre)});
  {
    const float x = (kPond.X + kPond.RadiusX * 1.1f) * kUnits, z = kPond.Z * kUnits;
    out.push_back({kCurveSign, at(x, z), 0.3f, -1.0f});
  }
  // Woods on the hills, birches around the pond.
  Scatter scatter(20061);
  for (const Hill& hill : kHills) {
    if (hill.Height < 28) continue;
    for (int k = 0; k < 90; ++k) {
      const float a = scatter.Next() * 2 * kPi, r = std::sqrt(scatter.Next()) * hill.Radius * kUnits;
      const float x = hill.X * kUnits + std::cos(a) * r, z = hill.Z * kUnits + std::sin(a) * r;
      if (std::fabs(x) > kValleyWidth * 500.0f || std::fabs(z) > kValleyHeight * 500.0f || !FreeGround(v, x, z, 120)) continue;
      out.push_back({kFir, at(x, z), scatter.Next() * 2 * kPi, 0.8f + 0.5f * scatter.Next()});
    }
  }
  for (int k = 0; k < 24; ++k) {
    const float a = k * 2 * kPi / 24 + scatter.Next() * 0.2f;
    const float r = 1.5f + 0.4f * scatter.Next();
    const float x = (kPond.X + kPond.RadiusX * r * std::cos(a)) * kUnits, z = (kPond.Z + kPond.RadiusZ * r * std::sin(a)) * kUnits;
    if (!FreeGround(v, x, z, 80)) continue;
    out.push_back({kBirch, at(x, z), scatter.Next() * 2 * kPi, 0.9f + 0.3f * scatter.Next()});
  }
  return out;
}

// ---------------------------------------------------------------------------
// Textures

TgaImage MakeImage(std::uint32_t size, const std::function<std::uint32_t(float, float)>& pixel) {
  TgaImage image;
  image.Width = image.Height = size;
  image.BitsPerPixel = 32;
  image.Pixels.resize(static_cast<std::size_t>(size) * size);
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) image.Pixels[y * size + x] = pixel(static_cast<float>(x), static_cast<float>(y));
  return image;
}

std::uint32_t Rgb(float r, float g, float b, float a = 1) {
  auto c = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Tileable noise texture around a base colour.
TgaImage Speckle(std::uint32_t size, float r, float g, float b, float amount, float cell, int seed) {
  return MakeImage(size, [=](float x, float y) {
    const float n = Noise(x, y, cell, seed) * 0.6f + Noise(x, y, cell / 4, seed + 1) * 0.4f - 0.5f;
    return Rgb(r + n * amount, g + n * amount, b + n * amount);
  });
}

std::map<std::string, TgaImage> LevelTextureImages() {
  std::map<std::string, TgaImage> t;
  t["Gras01"] = Speckle(128, 0.30f, 0.48f, 0.18f, 0.25f, 16, 11);
  t["Asphalt01"] = MakeImage(128, [](float x, float y) {
    const float n = Noise(x, y, 4, 12) * 0.15f - 0.07f;
    const bool line = std::fabs(x - 64) < 2 && static_cast<int>(y) % 64 < 40;  // dashed centre line
    return line ? Rgb(0.9f, 0.9f, 0.85f) : Rgb(0.32f + n, 0.32f + n, 0.34f + n);
  });
  t["Kies01"] = Speckle(128, 0.62f, 0.56f, 0.45f, 0.35f, 3, 13);
  t["Wasser01"] = MakeImage(128, [](float x, float y) {
    const float n = Noise(x, y, 16, 14) * 0.2f;
    return Rgb(0.12f + n * 0.5f, 0.28f + n, 0.38f + n, 0.75f);
  });
  t["Pflaster01"] = MakeImage(128, [](float x, float y) {
    const bool joint = static_cast<int>(x) % 16 < 1 || static_cast<int>(y) % 16 < 1;
    const float n = Hash2(static_cast<int>(x) / 16, static_cast<int>(y) / 16, 15) * 0.12f;
    return joint ? Rgb(0.25f, 0.24f, 0.22f) : Rgb(0.55f + n, 0.52f + n, 0.48f + n);
  });
  t["BSteig01"] = MakeImage(64, [](float x, float) {
    return static_cast<int>(x) % 32 < 16 ? Rgb(0.8f, 0.1f, 0.1f) : Rgb(0.95f, 0.95f, 0.95f);
  });
  return t;
}

TgaImage SkyImage(float r, float g, float b, float cloudiness) {
  return MakeImage(128, [=](float x, float y) {
    const float c = Smoothstep(0.55f - cloudiness * 0.4f, 0.9f, Noise(x, y, 24, 21) * 0.7f + Noise(x, y, 8, 22) * 0.3f);
    return Rgb(r + (0.95f - r) * c, g + (0.95f - g) * c, b + (0.95f - b) * c);
  });
}

// Fog table: fog amount by distance across, by height down.
TgaImage FogTable(float r, float g, float b, float density) {
  return MakeImage(64, [=](float x, float y) {
    const float f = 1 - std::exp(-density * x / 64.0f * (1.0f - y / 96.0f));
    return Rgb(r, g, b, f);
  });
}

TgaImage GrassTuftImage() {
  // Four kinds in the quarters: short grass, tall grass, clover, flowers.
  return MakeImage(128, [](float x, float y) {
    const int q = (x >= 64 ? 1 : 0) + (y >= 64 ? 2 : 0);
    const float lx = std::fmod(x, 64.0f), ly = std::fmod(y, 64.0f);
    const float blade = std::fabs(std::sin(lx * 0.7f + q)) * (1.0f - ly / 64.0f);
    const bool ink = ly > 64.0f * (q == 1 ? 0.05f : 0.35f) * (0.6f + 0.4f * Hash2(static_cast<int>(lx), q, 5)) && blade > 0.2f;
    if (!ink) return Rgb(0.3f, 0.45f, 0.2f, 0.0f);
    if (q == 3 && ly < 30) return Rgb(0.95f, 0.85f, 0.2f);
    return Rgb(0.25f + 0.1f * q, 0.5f - 0.05f * q, 0.15f);
  });
}

bool WritePtx(const fs::path& path, const TgaImage& image) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const std::vector<std::uint8_t> bytes = EncodePtx(image, PtxWriteOptions{});
  return !bytes.empty() && WriteWholeFile(path.string(), bytes);
}

bool WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return WriteWholeFile(path.string(), bytes);
}

// ---------------------------------------------------------------------------
// Grass, shadow map, environment cross

GrassFile MakeGrass(const Valley& v, int density, std::int32_t budget) {
  GrassFile g;
  std::array<char, 32> name{};
  std::strcpy(name.data(), "GrasBueschel");
  g.TextureNames.push_back(name);
  const float rects[4][4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 1, 1}};
  const float sizes[4][2] = {{14, 8}, {12, 16}, {12, 6}, {10, 9}};
  for (int k = 0; k < 4; ++k)
    g.Kinds.push_back(GrassKind{0, rects[k][0], rects[k][1], rects[k][2], rects[k][3], sizes[k][0], sizes[k][1], 0});
  // Over the valley: the grass of a border cell would be missing from its copies.
  g.GridWidth = kValleyWidth * 4;
  g.GridHeight = kValleyHeight * 4;
  g.VertexBudget = budget;
  g.Cells.resize(static_cast<std::size_t>(g.GridWidth * g.GridHeight));
  Scatter scatter(77 + static_cast<std::uint32_t>(density));
  for (int r = 0; r < g.GridHeight; ++r) {
    for (int c = 0; c < g.GridWidth; ++c) {
      GrassCell& cell = g.Cells[static_cast<std::size_t>(r * g.GridWidth + c)];
      cell.FirstPatch = static_cast<std::int32_t>(g.Patches.size());
      const float x0 = (c - g.GridWidth / 2) * kGrassCellSize, z0 = (r - g.GridHeight / 2) * kGrassCellSize;
      // Meadows: where the noise says so, away from the road, village and pond.
      if (Noise(x0 + 128, z0 + 128, 1500, 31) < 0.45f) continue;
      for (int k = 0; k < density; ++k) {
        const float x = x0 + scatter.Next() * kGrassCellSize, z = z0 + scatter.Next() * kGrassCellSize;
        if (!FreeGround(v, x, z, 40)) continue;
        GrassPatch p;
        p.X = x;
        p.Y = v.Ground(x, z);
        p.Z = z;
        p.Kind = static_cast<std::uint8_t>(scatter.Next() * 3.99f);
        p.Flags = static_cast<std::uint8_t>(scatter.Next() * 15.99f);
        const auto shade = static_cast<std::uint16_t>(8 + scatter.Next() * 7);
        p.Colour = static_cast<std::uint16_t>((shade - 3) << 8 | shade << 4 | 3);
        g.Patches.push_back(p);
      }
      cell.PatchCount = static_cast<std::int32_t>(g.Patches.size()) - cell.FirstPatch;
    }
  }
  return g;
}

ShadowMap MakeShadowMap(const Valley& v, const Triple& sun) {
  // An orthographic depth map seen from the sun: u and v across the light,
  // depth along it; a texel holds the depth of the first ground it meets.
  const Triple depthAxis = -sun;
  const Triple uAxis = Triple(0, 1, 0).Cross(depthAxis).Normalized();
  const Triple vAxis = depthAxis.Cross(uAxis).Normalized();
  constexpr std::uint32_t kSize = 256;
  const float half = kValleyHalfX * 1.2f;
  const float uScale = 2 * half / kSize, vScale = 2 * half / kSize, dScale = 1.0f;
  const float dStart = -half * 1.5f, dEnd = half * 1.5f;
  ShadowMap map;
  auto put = [&map](int i, float f) { std::memcpy(&map.Header[i], &f, 4); };
  map.Header[0] = kSize;
  map.Header[1] = kSize;
  put(2, -half);
  put(3, uScale);
  put(4, -half);
  put(5, vScale);
  put(6, 0.0f);
  put(7, dScale);
  const Triple columns[3] = {uAxis, vAxis, depthAxis};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) put(8 + row * 3 + col, columns[col][static_cast<std::size_t>(row)]);
  map.Samples.resize(kSize * kSize);
  for (std::uint32_t y = 0; y < kSize; ++y) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const float u = -half + (x + 0.5f) * uScale, w = -half + (y + 0.5f) * vScale;
      float depth = dEnd;
      for (float d = dStart; d < dEnd; d += 48.0f) {
        const Triple p = uAxis * u + vAxis * w + depthAxis * d;
        if (std::fabs(p.x) < kValleyHalfX && std::fabs(p.z) < kValleyHalfZ && p.y <= v.Ground(p.x, p.z)) {
          depth = d;
          break;
        }
      }
      std::memcpy(&map.Samples[y * kSize + x], &depth, 4);
    }
  }
  return map;
}

// The environment cross (192 x 256): sky above, horizon haze, ground below.
std::vector<std::uint8_t> EnvironmentCross() {
  std::vector<std::uint32_t> pixels(192 * 256, 0xff000000u);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 192; ++x) {
      // Faces: top (64..128, 0..64), middle row (0..192, 64..128), bottom (64..128, 128..192), back (64..128, 192..256).
      const bool top = y < 64, bottom = y >= 128 && y < 192;
      const float t = top ? 0.0f : bottom ? 1.0f : y < 128 ? (y - 64) / 64.0f : 0.5f;
      const std::uint32_t c = t < 0.5f ? Rgb(0.35f + t * 0.8f, 0.55f + t * 0.6f, 0.85f + t * 0.2f)
                                       : Rgb(0.38f - (t - 0.5f) * 0.3f, 0.42f - (t - 0.5f) * 0.2f, 0.3f);
      pixels[static_cast<std::size_t>(y * 192 + x)] = c;
    }
  }
  return EncodeTga32(192, 256, pixels.data());
}

// ---------------------------------------------------------------------------
// Object and marker models: a few boxes, prisms and pyramids each, one
// material with one texture.

class ObjectMesh {
 public:
  // A triangle whose front is the side `front` points to (the winding the
  // model drawing culls by follows from it).
  void Triangle(Triple a, Triple b, Triple c, const Triple& front) {
    if ((b - a).Cross(c - a).Dot(front) < 0) std::swap(b, c);
    const Triple n = (b - a).Cross(c - a).Normalized();
    const float uv[3][2] = {{0, 1}, {0, 0}, {1, 0}};
    int k = 0;
    for (const Triple& p : {a, b, c}) {
      MoxFileVertex v;
      v.Position[0] = p.x;
      v.Position[1] = p.y;
      v.Position[2] = p.z;
      v.Normal[0] = n.x;
      v.Normal[1] = n.y;
      v.Normal[2] = n.z;
      v.Uv1[0] = v.Uv2[0] = uv[k][0];
      v.Uv1[1] = v.Uv2[1] = uv[k][1];
      ++k;
      Data.Indices.push_back(static_cast<std::uint32_t>(Data.Vertices.size()));
      Data.Vertices.push_back(v);
    }
  }
  void Quad(const Triple& a, const Triple& b, const Triple& c, const Triple& d, const Triple& front) {
    Triangle(a, b, c, front);
    Triangle(a, c, d, front);
  }
  void Box(const Triple& lo, const Triple& hi) {
    const Triple centre = (lo + hi) * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
      for (float side : {-1.0f, 1.0f}) {
        Triple corners[4];
        for (int k = 0; k < 4; ++k) {
          Triple p;
          const std::size_t a = static_cast<std::size_t>(axis), b = (a + 1) % 3, c = (a + 2) % 3;
          p[a] = side > 0 ? hi[a] : lo[a];
          p[b] = (k == 1 || k == 2) ? hi[b] : lo[b];
          p[c] = k >= 2 ? hi[c] : lo[c];
          corners[k] = p;
        }
        Triple front;
        front[static_cast<std::size_t>(axis)] = side;
        Quad(corners[0], corners[1], corners[2], corners[3], front);
        (void)centre;
      }
    }
  }
  // A pyramid from a ring of `sides` corners around base (radius) to apex.
  void Pyramid(const Triple& base, float radius, const Triple& apex, int sides) {
    for (int i = 0; i < sides; ++i) {
      const float a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides;
      const Triple p0 = base + Triple(std::cos(a0), 0, std::sin(a0)) * radius;
      const Triple p1 = base + Triple(std::cos(a1), 0, std::sin(a1)) * radius;
      Triangle(apex, p0, p1, (p0 + p1) * 0.5f - base + (apex - base) * 0.001f);
      Triangle(base, p0, p1, base - apex);
    }
  }
  // A gable roof over the box from lo to hi (x across, z along).
  void Roof(const Triple& lo, const Triple& hi, float height) {
    const float midX = (lo.x + hi.x) * 0.5f, top = hi.y + height;
    for (float z : {lo.z, hi.z}) Triangle({lo.x, hi.y, z}, {hi.x, hi.y, z}, {midX, top, z}, {0, 0, z > lo.z ? 1.0f : -1.0f});
    Quad({lo.x, hi.y, lo.z}, {midX, top, lo.z}, {midX, top, hi.z}, {lo.x, hi.y, hi.z}, {-height, hi.x - midX, 0});
    Quad({hi.x, hi.y, lo.z}, {midX, top, lo.z}, {midX, top, hi.z}, {hi.x, hi.y, hi.z}, {height, hi.x - midX, 0});
  }
  MoxFileData Finish() {
    MoxFilePart part;
    part.FaceCount = static_cast<std::uint32_t>(Data.Indices.size() / 3);
    part.LastVertex = static_cast<std::uint32_t>(Data.Vertices.size()) - 1;
    Data.Parts = {part};
    Data.MaterialIds = {1};
    MoxFileNode node;
    node.PartCount = 1;
    node.Name = "root";
    for (const MoxFileVertex& v : Data.Vertices)
      node.Radius = std::max(node.Radius, std::sqrt(v.Position[0] * v.Position[0] + v.Position[1] * v.Position[1] +
                                                    v.Position[2] * v.Position[2]));
    Data.Nodes = {node};
    return std::move(Data);
  }
  MoxFileData Data;
};

struct ModelInfo {
  const char* Name;     // file name without extension
  const char* Texture;  // ".tga" name, written as PTX
  std::uint32_t Colour;
  std::function<void(ObjectMesh&)> Build;
};

// Sizes in units; every model stands on its origin, its front towards +z.
const ModelInfo kObjectModels[] = {
    {"Haus_A", "Putz.tga", 0xffe8dcc0u, [](ObjectMesh& m) { m.Box({-40, 0, -50}, {40, 60, 50}); m.Roof({-45, 0, -55}, {45, 60, 55}, 35); }},
    {"Haus_B", "Putz.tga", 0xffd0c8b8u, [](ObjectMesh& m) { m.Box({-60, 0, -45}, {60, 85, 45}); m.Box({-62, 85, -47}, {62, 90, 47}); }},
    {"Leitplanke", "Stahl.tga", 0xffc8ccd0u,
     [](ObjectMesh& m) { m.Box({-30, 4, -1}, {30, 8, 1}); m.Box({-1, 0, -1}, {1, 6, 1}); m.Box({28, 0, -1}, {30, 6, 1}); }},
    {"Schild_Kurve", "Schild.tga", 0xffffffffu, [](ObjectMesh& m) { m.Box({-1, 0, -1}, {1, 20, 1}); m.Box({-8, 20, -1}, {8, 32, 0}); }},
    {"zusPylone", "Pylone.tga", 0xffff6010u, [](ObjectMesh& m) { m.Box({-4, 0, -4}, {4, 1, 4}); m.Pyramid({0, 1, 0}, 3, {0, 8, 0}, 8); }},
    {"Startz", "Stahl.tga", 0xff303438u,
     [](ObjectMesh& m) { m.Box({-70, 0, -2}, {-66, 60, 2}); m.Box({66, 0, -2}, {70, 60, 2}); m.Box({-70, 60, -3}, {70, 72, 3}); }},
    {"Laterne", "Stahl.tga", 0xff404448u, [](ObjectMesh& m) { m.Box({-1, 0, -1}, {1, 55, 1}); m.Box({-3, 55, -3}, {3, 60, 3}); }},
    {"Ballon", "Ballon.tga", 0xffd02020u,
     [](ObjectMesh& m) {
       m.Pyramid({0, 120, 0}, 60, {0, 200, 0}, 12);
       m.Pyramid({0, 120, 0}, 60, {0, 50, 0}, 12);
       m.Box({-8, 20, -8}, {8, 35, 8});
     }},
};

// The race markers the scenario loads from "stdstuff".
const ModelInfo kMarkerModels[] = {
    {"checkpoint1", "Marker.tga", 0xff20a0ffu,
     [](ObjectMesh& m) { m.Box({-62, 0, -2}, {-58, 50, 2}); m.Box({58, 0, -2}, {62, 50, 2}); m.Box({-62, 50, -1}, {62, 58, 1}); }},
    {"checkpoint_start", "Marker.tga", 0xff20ff40u,
     [](ObjectMesh& m) { m.Box({-62, 0, -2}, {-58, 50, 2}); m.Box({58, 0, -2}, {62, 50, 2}); m.Box({-62, 50, -1}, {62, 58, 1}); }},
    {"checkpoint_finish", "Marker.tga", 0xffffffffu,
     [](ObjectMesh& m) { m.Box({-62, 0, -2}, {-58, 50, 2}); m.Box({58, 0, -2}, {62, 50, 2}); m.Box({-62, 50, -1}, {62, 58, 1}); }},
    {"checkpoint_box", "Marker.tga", 0xff20a0ffu, [](ObjectMesh& m) { m.Box({-10, 0, -10}, {10, 20, 10}); }},
    {"boxobject", "Marker.tga", 0xffffa020u, [](ObjectMesh& m) { m.Box({-8, 0, -8}, {8, 16, 8}); }},
    {"bomkoff", "Marker.tga", 0xff303030u,
     [](ObjectMesh& m) { m.Pyramid({0, 8, 0}, 8, {0, 16, 0}, 10); m.Pyramid({0, 8, 0}, 8, {0, 0, 0}, 10); }},
    {"waypoint", "Marker.tga", 0xffffff20u, [](ObjectMesh& m) { m.Pyramid({0, 30, 0}, 10, {0, 10, 0}, 4); }},
};

bool WriteModels(const fs::path& root, const fs::path& folder, const fs::path& textures, const ModelInfo* models,
                 std::size_t count) {
  bool ok = true;
  std::map<std::string, std::uint32_t> written;
  for (std::size_t i = 0; i < count; ++i) {
    const ModelInfo& info = models[i];
    ObjectMesh mesh;
    info.Build(mesh);
    ok &= WriteModelFile((folder / (std::string(info.Name) + ".mox")).string(), EncodeMox(mesh.Finish()));
    MtlMaterial material;
    material.Id = 1;
    material.MatClass = std::array<int, 4>{0, 1, 0, 0};
    material.Diffuse = {0xffffffffu};
    material.Ambient = {0xff808080u};
    material.Tex1Name = info.Texture;
    ok &= WriteModelFile((folder / (std::string(info.Name) + ".MTL")).string(), EncodeMtl({material}));
    const std::string texture = std::string(info.Texture).substr(0, std::strlen(info.Texture) - 4);
    if (written.emplace(texture, info.Colour).second) {
      const std::uint32_t c = info.Colour;
      const float r = ((c >> 16) & 255) / 255.0f, g = ((c >> 8) & 255) / 255.0f, b = (c & 255) / 255.0f;
      ok &= WritePtx(textures / (texture + ".PTX"), Speckle(32, r, g, b, 0.15f, 4, static_cast<int>(i)));
    }
  }
  (void)root;
  return ok;
}

}  // namespace

std::vector<Triple> SampleCircuitLine() {
  std::vector<Triple> line;
  for (const RoadSample& s : TheValley().Road) line.push_back(s.Centre);
  return line;
}

float SampleTerrainHeight(float x, float z) { return TheValley().Ground(x, z); }

float SampleLevelHeight(float x, float z) { return TheLevelMesh().HeightAt(x, z, TheValley().Ground(x, z)); }

bool WriteSampleScenario(const std::string& runFolder) {
  const Valley& v = TheValley();
  const fs::path root(runFolder);
  const fs::path folder = root / "Scenarios" / kSampleScenarioName / "V1";
  const std::string base = kSampleScenarioName;
  bool ok = true;

  // Sky: a clear summer day, or overcast with low haze.
  const std::string sky = EncodeSkyText(
      {{"CarShd", "b0000000"}},
      {{{"SkyTex", "Himmel_klar.tga"}, {"FogTab", "Nebel_klar.tga"}, {"FogCol", "a8bccf"}, {"SunCol", "fff2d8"},
        {"AmbCol", "6a7488"}, {"WlkAmb", "8090a0"}, {"WlkSun", "fff0e0"}},
       {{"SkyTex", "Himmel_bedeckt.tga"}, {"FogTab", "Nebel_bedeckt.tga"}, {"FogCol", "8c9094"}, {"SunCol", "b0b0b0"},
        {"AmbCol", "7a7e84"}, {"WlkAmb", "6a6e74"}, {"WlkSun", "9a9a9a"}, {"CarShd", "60000000"}}});
  ok &= WriteBytes(folder / (base + ".sky"), std::vector<std::uint8_t>(sky.begin(), sky.end()));
  ok &= WritePtx(root / "Clouds" / "Himmel_klar.PTX", SkyImage(0.35f, 0.55f, 0.9f, 0.2f));
  ok &= WritePtx(root / "Clouds" / "Himmel_bedeckt.PTX", SkyImage(0.6f, 0.62f, 0.66f, 0.9f));
  ok &= WritePtx(root / "Clouds" / "Nebel_klar.PTX", FogTable(0.66f, 0.74f, 0.81f, 1.5f));
  ok &= WritePtx(root / "Clouds" / "Nebel_bedeckt.PTX", FogTable(0.55f, 0.56f, 0.58f, 3.0f));
  // The fallbacks of every scenario whose sky names no textures.
  ok &= WritePtx(root / "Clouds" / "Clouds00.PTX", SkyImage(0.4f, 0.58f, 0.85f, 0.5f));
  // The sky dome's cloud texture (the same for every scenario).
  ok &= WritePtx(root / "Clouds" / "hemispherical_002.PTX", SkyImage(0.35f, 0.55f, 0.9f, 0.35f));
  ok &= WritePtx(root / "stdstuff" / "rangefogtable.PTX", FogTable(0.6f, 0.65f, 0.7f, 2.0f));

  // Level head: the grid behind the start line, facing along the straight.
  LevelHead head;
  const Triple start = v.Road[0].Centre + Triple(0, 10, 0);
  const Triple forward = (v.Road[1].Centre - v.Road[0].Centre).Normalized();
  head.StartPosition = start;
  head.StartOrientation.SetColumn(0, Triple(forward.z, 0, -forward.x));
  head.StartOrientation.SetColumn(1, Triple(0, 1, 0));
  head.StartOrientation.SetColumn(2, forward);
  head.SunDirection = Triple(0.4f, 0.8f, 0.45f).Normalized();
  ok &= WriteBytes(folder / (base + ".lvl"), EncodeLevelHead(head));

  // Geometry and cells.
  const LevelMesh& mesh = TheLevelMesh();
  GeometryFile geometry;
  CellFile cells;
  cells.Width = kGridWidth;
  cells.Height = kGridHeight;
  mesh.Emit(geometry, cells);
  ok &= WriteBytes(folder / (base + ".geo"), EncodeGeometryFile(geometry));

  std::vector<std::string> textures;
  for (const MaterialInfo& m : kMaterials) textures.push_back(m.Texture);
  cells.TextureNameCount = static_cast<std::int32_t>(textures.size());
  auto name32 = [](const char* text) {
    std::array<char, 32> n{};
    std::strncpy(n.data(), text, 31);
    return n;
  };
  for (const std::string& t : textures) cells.Names.push_back(name32(t.c_str()));
  for (const ObjectInfo& o : kObjects) cells.Names.push_back(name32(o.Name));
  cells.ObjectFormat = 0x10000;
  for (const ObjectInfo& info : kObjects) {
    LevelObject o;
    o.Type = info.Type;
    o.Kind = info.Kind;
    std::strncpy(o.KickSound, info.KickSound, 15);
    std::strncpy(o.BounceSound, info.BounceSound, 15);
    cells.Objects.push_back(o);
  }
  for (int m = 0; m < kMaterialCount; ++m) {
    TexChunk t;
    t.Textures[0] = static_cast<std::uint16_t>(m);
    t.Material = static_cast<std::uint16_t>(kMaterials[m].Kind << 4);
    const float tint[4] = {1, 1, 1, 1};
    std::memcpy(t.ColoursA, tint, sizeof tint);
    std::memcpy(t.ColoursB, tint, sizeof tint);
    t.IdA = static_cast<std::uint32_t>(m + 1);
    t.IdB = static_cast<std::uint32_t>(m + 1);
    cells.TexChunks.push_back(t);
  }
  for (const SurfaceInfo& s : kSurfaces) {
    SurfaceType t;
    std::strncpy(t.Name, s.Name, sizeof t.Name - 1);
    t.Dirt = s.Dirt;
    t.FrontGrip = s.FrontGrip;
    t.RearGrip = s.RearGrip;
    t.GroundDrag = s.GroundDrag;
    t.ParticleStyle = s.ParticleStyle;
    t.Flags = s.Flags;
    cells.Surfaces.push_back(t);
  }
  cells.TextureSurface.fill(0);
  for (int m = 0; m < kMaterialCount; ++m) cells.TextureSurface[static_cast<std::size_t>(m)] = static_cast<std::int16_t>(kMaterials[m].Surface);

  // Placements and lights, each grouped by the cell they stand in.
  std::vector<Placed> placed = PlaceObjects(v);
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return LevelMesh::CellAt(a.Position.x, a.Position.z) < LevelMesh::CellAt(b.Position.x, b.Position.z);
  });
  std::vector<LevelLight> lights;
  for (const Placed& p : placed) {
    if (p.Object != kLamp) continue;
    LevelLight l;
    l.Kind = kLightPoint;
    l.FlareParameter = 0x30;
    l.Colour = 0xffffd8a0u;
    l.Position = p.Position + Triple(0, 55, 0);
    lights.push_back(l);
  }
  {
    // A red light blinking on the mast at the top of the wooded hill.
    LevelLight mast;
    mast.Kind = kLightBlinkingFlare;
    mast.FlareParameter = 0x60;
    mast.Phase = 0.0f;
    mast.OnFraction = 0.5f;
    mast.Colour = 0xffff2010u;
    const float x = kHills[0].X * kUnits, z = kHills[0].Z * kUnits;
    mast.Position = Triple(x, v.Ground(x, z) + 300, z);
    lights.push_back(mast);
  }
  std::stable_sort(lights.begin(), lights.end(), [](const LevelLight& a, const LevelLight& b) {
    return LevelMesh::CellAt(a.Position.x, a.Position.z) < LevelMesh::CellAt(b.Position.x, b.Position.z);
  });
  for (const Placed& p : placed) {
    ObjectPlacement o;
    o.Object = static_cast<std::int16_t>(p.Object);
    o.Position = p.Position;
    o.Angle = p.Angle;
    o.Scale = p.Scale;
    o.Darkening = p.Darkening;
    cells.Placements.push_back(o);
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    LevelCell& cell = cells.Cells[static_cast<std::size_t>(LevelMesh::CellAt(placed[i].Position.x, placed[i].Position.z))];
    if (cell.PlacementCount++ == 0) cell.FirstPlacement = static_cast<std::uint16_t>(i);
  }
  for (std::size_t i = 0; i < lights.size(); ++i) {
    LevelCell& cell = cells.Cells[static_cast<std::size_t>(LevelMesh::CellAt(lights[i].Position.x, lights[i].Position.z))];
    if (cell.LightCount++ == 0) cell.FirstLight = static_cast<std::uint16_t>(i);
  }
  cells.Lights = lights;
  cells.LightFormat = 1;

  // Sounds: the brook at the pond, the church bell, birds in the wood, wind on the hill.
  auto source = [&v](const char* name, float x, float z, std::uint16_t volume, std::uint16_t radius, std::uint16_t flags,
                     std::uint16_t shortest, std::uint16_t longest) {
    LevelSoundSource s;
    s.Position = Triple(x * kUnits, v.Ground(x * kUnits, z * kUnits) + 20, z * kUnits);
    std::strncpy(s.Name, name, sizeof s.Name - 1);
    s.Volume = volume;
    s.Pitch = 100;
    s.Radius = radius;
    s.Flags = flags;
    s.ShortestInterval = shortest;
    s.LongestInterval = longest;
    return s;
  };
  cells.SoundSources.push_back(source("Bach", kPond.X - kPond.RadiusX, kPond.Z, 80, 150, 0, 0, 0));
  cells.SoundSources.push_back(source("Kirchglocke", -100, -65, 90, 400, kSoundOneShot, 300, 900));
  cells.SoundSources.push_back(source("Voegel", kHills[0].X, kHills[0].Z, 70, 200, kSoundOneShot | kSoundRandomPitch, 40, 160));
  cells.SoundSources.push_back(source("Wind", kHills[1].X, kHills[1].Z, 60, 300, 0, 0, 0));
  ok &= WriteBytes(folder / (base + ".qad"), EncodeCellFile(cells));

  // Moving object: a hot-air balloon drifting over the loop.
  MovingObjectFile balloon;
  MovingObject o;
  o.PathPointCount = 8;
  // The balloon is drawn with its object's model: the objects load in order
  // into the empty model table, trees into a table of their own.
  o.ModelIndex = static_cast<std::uint16_t>(
      std::count_if(std::begin(kObjects), std::begin(kObjects) + kBalloon, [](const ObjectInfo& i) { return i.Type != kObjectTypeTree; }));
  o.FirstPathPoint = 0;
  o.OrientationMode = 3;
  std::strcpy(o.Name, "Brenner");
  o.Volume = 70;
  o.Pitch = 100;
  o.Radius = 120;
  balloon.Objects.push_back(o);
  for (int k = 0; k < 8; ++k) {
    const float a = k * 2 * kPi / 8;
    MovingPathPoint p;
    p.X = 60 * kUnits + std::cos(a) * 2500.0f;
    p.Z = 20 * kUnits + std::sin(a) * 1800.0f;
    p.Y = 900.0f + 150.0f * std::sin(a * 2);
    p.Speed = 18.0f + 6.0f * std::cos(a);
    p.SpinRate = 2.0f;
    balloon.Points.push_back(p);
  }
  ok &= WriteBytes(folder / (base + ".sni"), EncodeMovingObjectFile(balloon));

  // Grass: a lighter and a denser set.
  ok &= WriteBytes(folder / (base + ".ro1"), EncodeGrassFile(MakeGrass(v, 8, 4096)));
  ok &= WriteBytes(folder / (base + ".ro2"), EncodeGrassFile(MakeGrass(v, 16, 8192)));
  ok &= WritePtx(folder / "Textures" / "GrasBueschel.PTX", GrassTuftImage());

  // Textures, shadow map, sun and environment cross.
  for (const auto& [name, image] : LevelTextureImages()) ok &= WritePtx(folder / "Textures" / (name + ".PTX"), image);
  ok &= WriteBytes(folder / "Extra" / "ShdwMap.smp", EncodeShadowMap(MakeShadowMap(v, head.SunDirection)));
  ok &= WritePtx(folder / "Extra" / "sun1.PTX", MakeImage(64, [](float x, float y) {
                   const float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
                   return Rgb(1, 0.97f, 0.85f, Smoothstep(1.0f, 0.2f, d));
                 }));
  ok &= WriteBytes(folder / "Extra" / "Env_Cube.TGA", EnvironmentCross());

  // Object models and the race markers.
  ok &= WriteModels(root, folder / "Objects", folder / "Objects" / "Textures", kObjectModels, std::size(kObjectModels));
  ok &= WriteModels(root, root / "stdstuff", root / "stdstuff" / "Textures", kMarkerModels, std::size(kMarkerModels));

  // The birch and the fir: tree files named after the object without its "B_".
  struct TreeInfo {
    const char* File;
    SampleTreeShape Shape;
    std::uint32_t Bark, Leaves;
  };
  SampleTreeShape birch;
  birch.TrunkTexture = "Birke_Stamm.tga";
  birch.LeafTexture = "Birke_Laub.tga";
  birch.TrunkHeight = 90;
  birch.TrunkRadius = 3;
  birch.CrownRadius = 35;
  birch.LeafColor = 0xffc0e0a0u;
  birch.Seed = 3;
  SampleTreeShape fir;
  fir.TrunkTexture = "Tanne_Stamm.tga";
  fir.LeafTexture = "Tanne_Nadeln.tga";
  fir.TrunkHeight = 140;
  fir.TrunkRadius = 5;
  fir.CrownRadius = 30;
  fir.LeafSize = 18;
  fir.LeafCount = 16;
  fir.LeafColor = 0xff80a070u;
  fir.Seed = 7;
  for (const TreeInfo& t : {TreeInfo{"Birke", birch, 0xffe8e8e0u, 0xff70a040u}, TreeInfo{"Tanne", fir, 0xff604030u, 0xff305828u}}) {
    ok &= WriteBytes(folder / "Objects" / (std::string(t.File) + ".tree"), EncodeTreeFile(MakeSampleTree(t.Shape)));
    auto colour = [](std::uint32_t c, float& r, float& g, float& b) {
      r = ((c >> 16) & 255) / 255.0f;
      g = ((c >> 8) & 255) / 255.0f;
      b = (c & 255) / 255.0f;
    };
    float r, g, b;
    colour(t.Bark, r, g, b);
    ok &= WritePtx(folder / "Objects" / "Textures" / (t.Shape.TrunkTexture.substr(0, t.Shape.TrunkTexture.size() - 4) + ".PTX"),
                   Speckle(32, r, g, b, 0.2f, 4, 41));
    colour(t.Leaves, r, g, b);
    ok &= WritePtx(folder / "Objects" / "Textures" / (t.Shape.LeafTexture.substr(0, t.Shape.LeafTexture.size() - 4) + ".PTX"),
                   MakeImage(64, [=](float x, float y) {
                     const float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
                     const float n = Noise(x, y, 6, 43);
                     return Rgb(r * (0.7f + 0.6f * n), g * (0.7f + 0.6f * n), b, d < 0.9f && n > 0.3f ? 1.0f : 0.0f);
                   }));
  }

  // Collision shapes of the solid objects and the list that names them.
  std::string list;
  for (const ObjectInfo& info : kObjects) {
    if (info.Box.x <= 0) continue;
    list += std::string(info.Name) + "\r\n";
    std::error_code ec;
    fs::create_directories(folder / "Colli", ec);
    std::vector<CpoShapeRecord> shapes = {MakeCpoBox(info.Box, Triple(0, info.Box.y * 0.5f, 0))};
    if (&info == &kObjects[kStartSignal]) {
      // The start gantry spans the road: its posts stand beside it and its
      // beam hangs 6 m above it, so the cars drive through between them.
      shapes = {MakeCpoBox(Triple(4, 60, 4), Triple(-68, 30, 0)), MakeCpoBox(Triple(4, 60, 4), Triple(68, 30, 0)),
                MakeCpoBox(Triple(140, 12, 6), Triple(0, 66, 0))};
    }
    ok &= WriteCpoFile((folder / "Colli" / (std::string(info.Name) + ".cpo")).string().c_str(), shapes);
  }
  ok &= WriteBytes(folder / "Colli" / "ColliList.txt", std::vector<std::uint8_t>(list.begin(), list.end()));

  // Trigger boxes: reset points at the sector lines, a reset zone in the pond,
  // a repair bay beside the road and a boost station across it by the pits, a
  // skid zone on the hairpin's gravel, the village's speed limit and a closed
  // lane on the circuit for the traffic.
  std::vector<TriggerBox> boxes;
  const std::size_t n = v.Road.size();
  for (std::size_t i = 0; i < n; i += n / 6) {
    const RoadSample& s = v.Road[i];
    const float heading = HeadingOf(v.Road[(i + 1) % n].Centre - s.Centre);
    const Triple corner = s.Centre - s.Side * (kRoadHalfWidth + 20) - Triple(0, 20, 0);
    TriggerBox b = MakeTriggerBox(5, corner, Triple(2 * kRoadHalfWidth + 40, 80, 60), heading, 0);
    const float values[4] = {s.Centre.x, s.Centre.y, s.Centre.z, heading};
    std::memcpy(b.Words, values, sizeof values);
    boxes.push_back(b);
  }
  boxes.push_back(MakeTriggerBox(0, Triple((kPond.X - kPond.RadiusX) * kUnits, v.WaterLevel - 60, (kPond.Z - kPond.RadiusZ) * kUnits),
                                 Triple(kPond.RadiusX * 2 * kUnits, 55, kPond.RadiusZ * 2 * kUnits), 0));
  {
    const RoadSample& pit = v.Road[n - 6];
    const float heading = HeadingOf(v.Road[n - 5].Centre - pit.Centre);
    // The repair bay lies on the verge left of the asphalt: a repair station
    // restores the car's handling in every step it stands in it, wheels and
    // suspension included, so across the road it held every car on the grid
    // and braked every car each lap.
    constexpr float kBayGap = 15.0f, kBayWidth = 60.0f;
    boxes.push_back(MakeTriggerBox(7, pit.Centre - pit.Side * (kRoadHalfWidth + kBayGap + kBayWidth) - Triple(0, 40, 0),
                                   Triple(kBayWidth, 100, 80), heading));
    TriggerBox boost = MakeTriggerBox(15, pit.Centre - pit.Side * kRoadHalfWidth - Triple(0, 20, -100),
                                      Triple(2 * kRoadHalfWidth, 60, 80), heading);
    boxes.push_back(boost);
  }
  {
    std::size_t apex = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (v.Road[i].Radius < v.Road[apex].Radius) apex = i;
    // On the gravel outside the apex, off the asphalt the traffic drives on.
    const RoadSample& s = v.Road[apex];
    const Triple ahead = v.Road[(apex + 1) % n].Centre - s.Centre;
    const Triple turn = (s.Centre - v.Road[(apex + n - 1) % n].Centre).Cross(ahead);
    const float outside = turn.y > 0 ? 1.0f : -1.0f;
    const Triple forward = Triple(ahead.x, 0, ahead.z).Normalized();
    const float nearEdge = kRoadHalfWidth + 5.0f, farEdge = kRoadHalfWidth + 125.0f;
    const Triple corner = s.Centre + s.Side * (outside > 0 ? nearEdge : -farEdge) - forward * 150.0f - Triple(0, 40, 0);
    boxes.push_back(MakeTriggerBox(19, corner, Triple(farEdge - nearEdge, 100, 300), HeadingOf(ahead), -1));
  }
  TriggerBox limit = MakeTriggerBox(21, Triple(kVillage.X0 * kUnits, v.VillageLevel - 50, kVillage.Z0 * kUnits),
                                    Triple((kVillage.X1 - kVillage.X0) * kUnits, 200, (kVillage.Z1 - kVillage.Z0) * kUnits), 0);
  limit.Value = 50;  // km/h
  boxes.push_back(limit);
  boxes.push_back(SampleClosableLaneBox());  // lane 1 of the circuit's ring road, track 1
  ok &= WriteBytes(root / "RaceDat" / (base + ".trl"), EncodeTriggerFile(boxes));
  return ok;
}

int SampleObjectIndex(const char* name) {
  for (int i = 0; i < kObjectCount; ++i)
    if (std::strcmp(kObjects[i].Name, name) == 0) return i;
  return -1;
}
