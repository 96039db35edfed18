#include "vehicles/CarShapes.h"

#include <algorithm>
#include <cmath>

namespace sample_cars {

namespace {

float SignedPower(float v, float e) { return v < 0 ? -std::pow(-v, e) : std::pow(v, e); }

// The ring of one section: points of a superellipse, starting at the bottom
// and running round through +x.
std::vector<Triple> Ring(const LoftSection& s, const LoftOptions& o) {
  std::vector<Triple> ring;
  const float yc = (s.YBottom + s.YTop) * 0.5f, b = (s.YTop - s.YBottom) * 0.5f;
  const float e = 2.0f / o.Roundness;
  for (int i = 0; i < o.RingPoints; ++i) {
    const float a = -kPi * 0.5f + 2.0f * kPi * static_cast<float>(i) / static_cast<float>(o.RingPoints);
    const float cy = SignedPower(std::sin(a), e), cx = SignedPower(std::cos(a), e);
    const float height = (cy + 1.0f) * 0.5f;  // 0 at the bottom, 1 at the top
    const float halfWidth = s.HalfWidth + (s.HalfWidthTop - s.HalfWidth) * height;
    Triple p(s.X + halfWidth * cx, yc + b * cy, s.Z);
    if (o.SideFloor && std::fabs(cx) > 0.55f) p.y = std::min(std::max(p.y, o.SideFloor(s.Z)), s.YTop - 0.5f);
    ring.push_back(p);
  }
  return ring;
}

// The side and top profile at t, linear between the table's stations.
LowerStation LowerAt(const BodyProfile& p, float t) {
  const std::vector<LowerStation>& table = p.Lower;
  if (t <= table.front().T) return table.front();
  for (std::size_t i = 1; i < table.size(); ++i)
    if (t <= table[i].T) {
      const LowerStation& a = table[i - 1];
      const LowerStation& b = table[i];
      const float f = (t - a.T) / (b.T - a.T);
      return {t, a.Bottom + (b.Bottom - a.Bottom) * f, a.Top + (b.Top - a.Top) * f,
              a.HalfWidth + (b.HalfWidth - a.HalfWidth) * f};
    }
  return table.back();
}

// The profiles: hatchback (short tail, the roof running back to a steep
// hatch), saloon (bonnet, cabin, boot), pickup (tall, short cab, open bed).
const BodyProfile kProfiles[3] = {
    {{{-1.00f, 0.20f, 0.50f, 0.86f},
      {-0.97f, 0.06f, 0.56f, 0.96f},
      {-0.90f, 0.00f, 0.58f, 1.00f},
      {0.40f, 0.00f, 0.57f, 1.00f},
      {0.80f, 0.02f, 0.53f, 0.99f},
      {0.93f, 0.06f, 0.50f, 0.96f},
      {1.00f, 0.20f, 0.44f, 0.86f}},
     {{-0.93f, 0.57f}, {-0.88f, 0.70f}, {-0.78f, 0.95f}, {-0.55f, 1.00f}, {0.05f, 1.00f}, {0.15f, 0.96f},
      {0.45f, 0.57f}},
     0.90f, 0.74f, 0.0f, 0.0f},
    {{{-1.00f, 0.22f, 0.52f, 0.84f},
      {-0.97f, 0.06f, 0.58f, 0.95f},
      {-0.88f, 0.00f, 0.60f, 1.00f},
      {0.30f, 0.00f, 0.58f, 1.00f},
      {0.80f, 0.02f, 0.53f, 0.99f},
      {0.94f, 0.06f, 0.49f, 0.95f},
      {1.00f, 0.20f, 0.44f, 0.85f}},
     {{-0.70f, 0.59f}, {-0.52f, 0.90f}, {-0.40f, 0.99f}, {0.00f, 1.00f}, {0.12f, 0.96f}, {0.38f, 0.58f}},
     0.88f, 0.72f, 0.0f, 0.0f},
    {{{-1.00f, 0.16f, 0.52f, 0.92f},
      {-0.98f, 0.04f, 0.55f, 0.98f},
      {-0.90f, 0.00f, 0.55f, 1.00f},
      {0.40f, 0.00f, 0.57f, 1.00f},
      {0.85f, 0.02f, 0.55f, 0.99f},
      {0.95f, 0.05f, 0.52f, 0.96f},
      {1.00f, 0.16f, 0.46f, 0.90f}},
     {{-0.22f, 0.56f}, {-0.20f, 0.96f}, {-0.17f, 1.00f}, {0.14f, 1.00f}, {0.22f, 0.95f}, {0.40f, 0.57f}},
     0.92f, 0.80f, -0.26f, -0.95f},
};

// Normals of a grid of rings: across the tangents along the ring and along
// the loft, turned away from the section's centre line.
Triple GridNormal(const std::vector<std::vector<Triple>>& g, std::size_t j, std::size_t i) {
  const std::size_t n = g[j].size(), m = g.size();
  const Triple along = g[std::min(j + 1, m - 1)][i] - g[j == 0 ? 0 : j - 1][i];
  const Triple around = g[j][(i + 1) % n] - g[j][(i + n - 1) % n];
  Triple normal = Cross(around, along);
  Triple centre(0, 0, g[j][i].z);
  for (const Triple& p : g[j]) {
    centre.x += p.x / static_cast<float>(n);
    centre.y += p.y / static_cast<float>(n);
  }
  const Triple out = g[j][i] - centre;
  if (normal.Dot(out) < 0) normal = -normal;
  const float len = normal.Length();
  return len > 1e-6f ? normal * (1.0f / len) : (out.Length() > 1e-6f ? out.Normalized() : Triple(0, 1, 0));
}

}  // namespace

void Loft(Mesh& m, const std::vector<LoftSection>& sections, const LoftOptions& o) {
  if (sections.size() < 2 || o.RingPoints < 3) return;
  std::vector<std::vector<Triple>> grid;
  for (const LoftSection& s : sections) grid.push_back(Ring(s, o));
  const std::size_t n = static_cast<std::size_t>(o.RingPoints);
  for (std::size_t j = 0; j + 1 < grid.size(); ++j)
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = (i + 1) % n;
      const Triple p[4] = {grid[j][i], grid[j][k], grid[j + 1][k], grid[j + 1][i]};
      const Triple nn[4] = {GridNormal(grid, j, i), GridNormal(grid, j, k), GridNormal(grid, j + 1, k),
                            GridNormal(grid, j + 1, i)};
      const Triple face = nn[0] + nn[1] + nn[2] + nn[3];
      if (o.Keep && !o.Keep(face.Normalized())) continue;
      const float u0 = static_cast<float>(i) / static_cast<float>(n), u1 = static_cast<float>(i + 1) / static_cast<float>(n);
      const float v0 = static_cast<float>(j) / static_cast<float>(grid.size()),
                  v1 = static_cast<float>(j + 1) / static_cast<float>(grid.size());
      const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
      m.SmoothQuad(p, nn, uv);
    }
  for (int end = 0; end < 2; ++end) {
    if (!(end == 0 ? o.CapFirst : o.CapLast)) continue;
    const std::vector<Triple>& ring = end == 0 ? grid.front() : grid.back();
    const Triple outward(0, 0, end == 0 ? -1.0f : 1.0f);
    if (o.Keep && !o.Keep(outward)) continue;
    Triple centre;
    for (const Triple& p : ring) centre = centre + p * (1.0f / static_cast<float>(n));
    for (std::size_t i = 0; i < n; ++i) {
      // Two rows of triangles, so that a dent on the end finds vertices
      // between its rim and its middle.
      const Triple a = ring[i], b = ring[(i + 1) % n];
      const Triple ma = (a + centre) * 0.5f, mb = (b + centre) * 0.5f;
      const Triple p[4] = {a, b, mb, ma};
      const Triple nn[4] = {outward, outward, outward, outward};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      m.SmoothQuad(p, nn, uv);
      m.Triangle(ma, mb, centre, outward);
    }
  }
}

const BodyProfile& SampleBodyProfile(int carIndex) { return kProfiles[std::clamp(carIndex, 0, 2)]; }

float LowerTopAt(const SampleCarSpec& car, const BodyProfile& p, float t) {
  return car.Clearance + car.Height * LowerAt(p, t).Top;
}

std::vector<LoftSection> LowerSections(const SampleCarSpec& car, const BodyProfile& p, float tFrom, float tTo) {
  const float halfLength = car.Length * 0.5f, halfWidth = car.Width * 0.5f;
  const int steps = std::max(2, static_cast<int>(std::ceil((tTo - tFrom) * halfLength)));
  std::vector<LoftSection> out;
  for (int k = 0; k <= steps; ++k) {
    const float t = tFrom + (tTo - tFrom) * static_cast<float>(k) / static_cast<float>(steps);
    const LowerStation s = LowerAt(p, t);
    out.push_back({t * halfLength, car.Clearance + car.Height * s.Bottom, car.Clearance + car.Height * s.Top,
                   halfWidth * s.HalfWidth, halfWidth * s.HalfWidth * 0.97f});
  }
  return out;
}

std::vector<LoftSection> CabinSections(const SampleCarSpec& car, const BodyProfile& p) {
  const float halfLength = car.Length * 0.5f, halfWidth = car.Width * 0.5f;
  std::vector<LoftSection> out;
  for (const CabinStation& c : p.Cabin) {
    const LowerStation s = LowerAt(p, c.T);
    // The glass starts a little inside the lower body, so no gap shows at the belt.
    const float base = car.Clearance + car.Height * (s.Top - 0.03f);
    const float roof = std::max(car.Clearance + car.Height * c.Roof, base + 0.05f);
    out.push_back({c.T * halfLength, base, roof, halfWidth * s.HalfWidth * p.CabinHalfWidth,
                   halfWidth * s.HalfWidth * p.RoofHalfWidth});
  }
  return out;
}

float WheelArchFloor(const SampleCarSpec& car, float z) {
  const float radius = car.TyreRadius + 0.7f;
  float floor = -1e9f;
  for (float axle : {car.FrontAxle, car.RearAxle}) {
    const float dz = z - axle;
    if (std::fabs(dz) < radius) floor = std::max(floor, car.TyreRadius + std::sqrt(radius * radius - dz * dz));
  }
  return floor;
}

void BodyHull(const SampleCarSpec& car, const BodyProfile& p, const Triple& centre, std::vector<Triple>& vertices,
              std::vector<std::vector<std::uint16_t>>& faces) {
  const float halfLength = car.Length * 0.5f, halfWidth = car.Width * 0.5f;
  float roof = 0.0f, roofBack = 1.0f, roofFront = -1.0f;
  for (const CabinStation& c : p.Cabin) roof = std::max(roof, c.Roof);
  for (const CabinStation& c : p.Cabin)
    if (c.Roof >= roof - 0.06f) {
      roofBack = std::min(roofBack, c.T);
      roofFront = std::max(roofFront, c.T);
    }
  struct RingSpec {
    float y, x, back, front;
  };
  // Up to the belt line the hull is the body's box, square at its corners
  // and straight at its sides: with its corners cut, however little, cars
  // rubbing in a pack lose seconds a lap and stray off the road far longer.
  const RingSpec rings[3] = {{car.Clearance, halfWidth, -halfLength, halfLength},
                             {car.Clearance + car.Height * kHullBelt, halfWidth, -halfLength, halfLength},
                             {car.Clearance + car.Height * roof, halfWidth * p.RoofHalfWidth, roofBack * halfLength,
                              roofFront * halfLength}};
  vertices.clear();
  faces.clear();
  for (const RingSpec& r : rings) {
    // From the rear left corner round through the rear right.
    const Triple corners[4] = {Triple(-r.x, r.y, r.back), Triple(r.x, r.y, r.back), Triple(r.x, r.y, r.front),
                               Triple(-r.x, r.y, r.front)};
    for (const Triple& v : corners) vertices.push_back(v - centre);
  }
  faces.push_back({0, 1, 2, 3});
  faces.push_back({8, 9, 10, 11});
  for (std::uint16_t ring = 0; ring < 2; ++ring)
    for (std::uint16_t i = 0; i < 4; ++i) {
      const std::uint16_t a = static_cast<std::uint16_t>(ring * 4 + i), b = static_cast<std::uint16_t>(ring * 4 + (i + 1) % 4);
      faces.push_back({a, b, static_cast<std::uint16_t>(b + 4), static_cast<std::uint16_t>(a + 4)});
    }
}

void BuildWheel(Mesh& m, float outer, float inner, float width, const RimStyle& rim) {
  constexpr int kSegments = 24;
  const float w = width * 0.5f, round = std::min(w * 0.45f, (outer - inner) * 0.4f);
  // The tyre's cross-section (x, radius) from the inner edge of one side
  // round the tread to the other, with the normal of each point.
  const float profile[6][4] = {{-w, inner, -1, 0},          {-w, outer - round, -1, 0.2f},
                               {-w + round, outer, -0.2f, 1}, {w - round, outer, 0.2f, 1},
                               {w, outer - round, 1, 0.2f},   {w, inner, 1, 0}};
  m.BeginPart(0);
  for (int s = 0; s < kSegments; ++s) {
    const float a0 = 2 * kPi * static_cast<float>(s) / kSegments, a1 = 2 * kPi * static_cast<float>(s + 1) / kSegments;
    for (int k = 0; k < 5; ++k) {
      const float* p0 = profile[k];
      const float* p1 = profile[k + 1];
      auto at = [](const float* pr, float a) { return Triple(pr[0], pr[1] * std::cos(a), pr[1] * std::sin(a)); };
      auto normal = [](const float* pr, float a) {
        return Triple(pr[2], pr[3] * std::cos(a), pr[3] * std::sin(a)).Normalized();
      };
      const Triple p[4] = {at(p0, a0), at(p1, a0), at(p1, a1), at(p0, a1)};
      const Triple n[4] = {normal(p0, a0), normal(p1, a0), normal(p1, a1), normal(p0, a1)};
      const float u0 = static_cast<float>(s) / kSegments * 4.0f, u1 = static_cast<float>(s + 1) / kSegments * 4.0f;
      const float uv[4][2] = {{u0, k / 5.0f}, {u0, (k + 1) / 5.0f}, {u1, (k + 1) / 5.0f}, {u1, k / 5.0f}};
      m.SmoothQuad(p, n, uv);
    }
  }
  m.EndPart();

  // A flat ring (or disc, from 0) of the rim's face at x, between two radii
  // and two angles, facing side.
  auto ring = [&m](float x, float r0, float r1, float a0, float a1, float side) {
    const int steps = std::max(1, static_cast<int>(std::ceil((a1 - a0) / (2 * kPi / kSegments))));
    for (int k = 0; k < steps; ++k) {
      const float b0 = a0 + (a1 - a0) * static_cast<float>(k) / static_cast<float>(steps);
      const float b1 = a0 + (a1 - a0) * static_cast<float>(k + 1) / static_cast<float>(steps);
      const Triple d0(0, std::cos(b0), std::sin(b0)), d1(0, std::cos(b1), std::sin(b1)), c(x, 0, 0);
      const Triple n(side, 0, 0);
      const Triple p[4] = {c + d0 * r0, c + d0 * r1, c + d1 * r1, c + d1 * r0};
      const Triple nn[4] = {n, n, n, n};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      m.SmoothQuad(p, nn, uv);
    }
  };
  const float lip = inner * 0.84f, hub = inner * 0.26f;
  m.BeginPart(1);
  for (float side : {-1.0f, 1.0f}) {
    const float face = side * w * 0.55f;
    ring(face, lip, inner, 0, 2 * kPi, side);                 // the rim's lip
    ring(face + side * 0.05f, 0.0f, hub, 0, 2 * kPi, side);  // the hub cap
    if (rim.Spokes > 0) {
      for (int k = 0; k < rim.Spokes; ++k) {
        const float centre = 2 * kPi * static_cast<float>(k) / static_cast<float>(rim.Spokes);
        const float half = kPi * rim.SpokeWidth;
        // Each spoke narrows towards the lip, a little proud of the lip.
        const float a0 = centre - half, a1 = centre + half;
        const Triple c(face + side * 0.03f, 0, 0), n(side, 0, 0);
        const Triple p[4] = {c + Triple(0, std::cos(a0), std::sin(a0)) * hub,
                             c + Triple(0, std::cos(centre - half * 0.6f), std::sin(centre - half * 0.6f)) * lip,
                             c + Triple(0, std::cos(centre + half * 0.6f), std::sin(centre + half * 0.6f)) * lip,
                             c + Triple(0, std::cos(a1), std::sin(a1)) * hub};
        const Triple nn[4] = {n, n, n, n};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        m.SmoothQuad(p, nn, uv);
      }
    } else {
      ring(face, hub, lip, 0, 2 * kPi, side);  // the steel disc
    }
  }
  m.EndPart();
  m.BeginPart(2);
  for (float side : {-1.0f, 1.0f}) {
    // The barrel's dark inside behind the spokes, and the disc's vents.
    ring(side * w * 0.2f, 0.0f, inner, 0, 2 * kPi, side);
    for (int k = 0; k < rim.Holes; ++k) {
      const float centre = 2 * kPi * static_cast<float>(k) / static_cast<float>(rim.Holes), half = kPi / rim.Holes * 0.6f;
      ring(side * (w * 0.55f + 0.02f), inner * 0.38f, inner * 0.74f, centre - half, centre + half, side);
    }
  }
  m.EndPart();
}

void BuildDriver(Mesh& m, const SampleCarSpec& car) {
  const float seatX = -0.22f * car.Width, seat = car.Clearance + car.Height * 0.25f;
  const float shoulder = car.Clearance + car.Height * 0.62f;
  const float dash = SampleDashboardZ(car), back = dash - 7.0f;
  m.BeginPart(0);
  m.Box(Triple(seatX - 2.0f, seat, back - 1.0f), Triple(seatX + 2.0f, shoulder, back + 1.2f));  // torso
  m.Box(Triple(seatX - 1.6f, seat, back), Triple(seatX + 1.6f, seat + 1.4f, dash - 1.0f));       // thighs
  for (float side : {-1.0f, 1.0f}) {  // arms reaching for the wheel
    const float x = seatX + side * 1.7f;
    m.Box(Triple(x - 0.45f, shoulder - 2.2f, back + 0.5f), Triple(x + 0.45f, shoulder - 1.2f, dash - 2.0f));
  }
  m.EndPart();
  // The helmet: a lofted egg above the shoulders, its visor facing forward.
  const float headY = shoulder + 1.6f, r = 1.3f;
  std::vector<LoftSection> helmet;
  for (int k = 0; k <= 8; ++k) {
    const float a = kPi * static_cast<float>(k) / 8.0f, c = std::sin(a);
    const float z = back + 0.2f - r * std::cos(a);
    helmet.push_back({z, headY - r * c * 1.05f, headY + r * c, r * c * 0.95f, r * c * 0.9f, seatX});
  }
  LoftOptions o;
  o.RingPoints = 12;
  o.Roundness = 2.0f;
  o.Keep = [](const Triple& n) { return !(n.z > 0.45f && n.y < 0.5f && n.y > -0.4f); };
  m.BeginPart(1);
  Loft(m, helmet, o);
  m.EndPart();
  o.Keep = [](const Triple& n) { return n.z > 0.45f && n.y < 0.5f && n.y > -0.4f; };
  m.BeginPart(2);
  for (LoftSection& s : helmet) s.HalfWidth = s.HalfWidthTop = s.HalfWidth;
  Loft(m, helmet, o);
  m.EndPart();
}

}  // namespace sample_cars
