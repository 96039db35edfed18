/*
 * Builds the sample cars' bodies, wheels, drivers and steering wheels as triangles, and a coarse
 * hull of the body. Profiles hold fractions of a car's size; LowerSections and CabinSections scale
 * them to a car and return sections in order of z. Loft makes a ring of points from each section,
 * joins neighbouring rings and closes the ends. Loft and Tube add to the part the caller has
 * opened, whereas the Build functions open and close their own, numbered from material 0. BodyHull
 * uses no Mesh and fills plain lists of corners and faces.
 */
#include "vehicles/CarShapes.h"

#include <algorithm>
#include <cmath>

namespace sample_cars {

namespace {

// std::pow gives no number for a negative base with a fractional exponent, so the sign is set
// aside and put back. That keeps the four quarters of the ring alike.
float SignedPower(float v, float e) { return v < 0 ? -std::pow(-v, e) : std::pow(v, e); }

// The ring of one section: points of a superellipse, starting at the bottom
// and running round through +x.
std::vector<Triple> Ring(const LoftSection& s, const LoftOptions& o) {
  std::vector<Triple> ring;
  const float yc = (s.YBottom + s.YTop) * 0.5f, b = (s.YTop - s.YBottom) * 0.5f;
  // A roundness of 2 gives exponent 1, a plain ellipse. With 4 the exponent is 0.5, and the point
  // at 45 degrees moves from 0.71 to 0.84 of the half size, towards a box with rounded corners.
  // Zero is not allowed.
  const float e = 2.0f / o.Roundness;
  for (int i = 0; i < o.RingPoints; ++i) {
    const float a = -kPi * 0.5f + 2.0f * kPi * static_cast<float>(i) / static_cast<float>(o.RingPoints);
    const float cy = SignedPower(std::sin(a), e), cx = SignedPower(std::cos(a), e);
    const float height = (cy + 1.0f) * 0.5f;  // 0 at the bottom, 1 at the top
    // The sides lean: the half width goes from HalfWidth at the bottom to HalfWidthTop at the top.
    const float halfWidth = s.HalfWidth + (s.HalfWidthTop - s.HalfWidth) * height;
    Triple p(s.X + halfWidth * cx, yc + b * cy, s.Z);
    // Lifts the flanks to the given floor, such as a wheel arch, and leaves the middle of the
    // underside where it is. Flank points end at least 0.5 below the top, so a high arch cannot
    // push through it. A floor far below changes nothing but this upper limit.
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
      // Here t lies above a.T and not above b.T, so the divisor is positive even if a station is
      // repeated. For the hatchback at 0.60, between 0.40 and 0.80, f is 0.5 and the top is 0.55.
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
  // The first and the last ring have a neighbour on one side only, so the ring itself stands in
  // for the missing one.
  const Triple along = g[std::min(j + 1, m - 1)][i] - g[j == 0 ? 0 : j - 1][i];
  // Adding n before taking 1 away keeps the unsigned index from wrapping at point 0.
  const Triple around = g[j][(i + 1) % n] - g[j][(i + n - 1) % n];
  Triple normal = Cross(around, along);
  Triple centre(0, 0, g[j][i].z);
  for (const Triple& p : g[j]) {
    centre.x += p.x / static_cast<float>(n);
    centre.y += p.y / static_cast<float>(n);
  }
  const Triple out = g[j][i] - centre;
  // The cross product may point either way, depending on how the rings follow each other; the
  // direction from the ring's middle decides.
  if (normal.Dot(out) < 0) normal = -normal;
  const float len = normal.Length();
  // Where a ring has shrunk to a point, the tangent round it is zero and so is the normal. Then
  // the direction from the middle is used, and failing that straight up, so that no division by
  // zero takes place.
  return len > 1e-6f ? normal * (1.0f / len) : (out.Length() > 1e-6f ? out.Normalized() : Triple(0, 1, 0));
}

}  // namespace

// Adds nothing for fewer than two sections or three ring points. Sections should run from low to
// high z, because the first end is closed facing -z and the last facing +z.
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
      // Keep sees the average direction of the quad's four normals. Several calls with the same
      // sections and different filters can so share one surface between parts, as BuildDriverHead
      // does.
      if (o.Keep && !o.Keep(face.Normalized())) continue;
      // The last quad of 12 runs from 11/12 to 1 and not back to 0, which would squeeze the whole
      // texture into it. This works because quads do not share vertices.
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
    // The average of the ring's points, from which the end is closed as a fan.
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

// An index outside 0 to 2 gets the nearest profile.
const BodyProfile& SampleBodyProfile(int carIndex) { return kProfiles[std::clamp(carIndex, 0, 2)]; }

// Profile heights are fractions of the car's height, counted from its clearance: at a top of 0.57,
// a car of height 12 and clearance 2 gives 8.84.
float LowerTopAt(const SampleCarSpec& car, const BodyProfile& p, float t) {
  return car.Clearance + car.Height * LowerAt(p, t).Top;
}

std::vector<LoftSection> LowerSections(const SampleCarSpec& car, const BodyProfile& p, float tFrom, float tTo) {
  const float halfLength = car.Length * 0.5f, halfWidth = car.Width * 0.5f;
  // About one section for each unit of length, and at least two steps. A car 42 long, taken from
  // -1 to 1, gets 42 steps and so 43 sections.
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
    // The roof stays at least 0.05 above the base. Where the screens run down to the belt the
    // section could otherwise turn upside down.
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
    // Corners are stored relative to `centre`, four for each ring: 0 to 3 at the bottom, 4 to 7 at
    // the belt and 8 to 11 at the roof. The faces below count on this order.
    for (const Triple& v : corners) vertices.push_back(v - centre);
  }
  faces.push_back({0, 1, 2, 3});
  faces.push_back({8, 9, 10, 11});
  for (std::uint16_t ring = 0; ring < 2; ++ring)
    for (std::uint16_t i = 0; i < 4; ++i) {
      // Each side face joins an edge of one ring with the same edge of the ring above. The
      // remainder closes the circle: corner 3 is followed by 0, which gives the face 3, 0, 4, 7.
      const std::uint16_t a = static_cast<std::uint16_t>(ring * 4 + i), b = static_cast<std::uint16_t>(ring * 4 + (i + 1) % 4);
      faces.push_back({a, b, static_cast<std::uint16_t>(b + 4), static_cast<std::uint16_t>(a + 4)});
    }
}

// The axle runs along x through the origin. Material 0 is the tyre, 1 the rim and 2 the dark
// parts. Both sides get a full rim face, so the wheel looks the same from left and right. `outer`
// must be larger than `inner`.
void BuildWheel(Mesh& m, float outer, float inner, float width, const RimStyle& rim) {
  constexpr int kSegments = 24;
  // The rounding is limited by the width and by the height of the side wall, so that the two
  // shoulders cannot meet or reach the rim. With radii 3 and 2 and a width of 2 it is 0.4.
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
      // The texture runs four times round the tyre, once for every six segments.
      const float u0 = static_cast<float>(s) / kSegments * 4.0f, u1 = static_cast<float>(s + 1) / kSegments * 4.0f;
      const float uv[4][2] = {{u0, k / 5.0f}, {u0, (k + 1) / 5.0f}, {u1, (k + 1) / 5.0f}, {u1, k / 5.0f}};
      m.SmoothQuad(p, n, uv);
    }
  }
  m.EndPart();

  // A flat ring (or disc, from 0) of the rim's face at x, between two radii
  // and two angles, facing side.
  auto ring = [&m](float x, float r0, float r1, float a0, float a1, float side) {
    // Pieces are no wider than a tyre segment of 15 degrees, so the rim's edge follows the tyre's;
    // a narrow arc still gets one piece.
    const int steps = std::max(1, static_cast<int>(std::ceil((a1 - a0) / (2 * kPi / kSegments))));
    for (int k = 0; k < steps; ++k) {
      const float b0 = a0 + (a1 - a0) * static_cast<float>(k) / static_cast<float>(steps);
      const float b1 = a0 + (a1 - a0) * static_cast<float>(k + 1) / static_cast<float>(steps);
      const Triple d0(0, std::cos(b0), std::sin(b0)), d1(0, std::cos(b1), std::sin(b1)), c(x, 0, 0);
      const Triple n(side, 0, 0);
      // With r0 at 0 the first and last corner fall together and the quad becomes a triangle,
      // which SmoothQuad can still wind properly.
      const Triple p[4] = {c + d0 * r0, c + d0 * r1, c + d1 * r1, c + d1 * r0};
      const Triple nn[4] = {n, n, n, n};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      m.SmoothQuad(p, nn, uv);
    }
  };
  const float lip = inner * 0.84f, hub = inner * 0.26f;
  m.BeginPart(1);
  for (float side : {-1.0f, 1.0f}) {
    // The rim's face lies at 55 % of the half width, so it sits back inside the tyre.
    const float face = side * w * 0.55f;
    ring(face, lip, inner, 0, 2 * kPi, side);                 // the rim's lip
    ring(face + side * 0.05f, 0.0f, hub, 0, 2 * kPi, side);  // the hub cap
    if (rim.Spokes > 0) {
      for (int k = 0; k < rim.Spokes; ++k) {
        const float centre = 2 * kPi * static_cast<float>(k) / static_cast<float>(rim.Spokes);
        // SpokeWidth is a share of the full circle: 0.1 makes a spoke 36 degrees wide at the hub
        // and, at 60 % of that, 21.6 at the lip.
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
      // Each vent takes 60 % of its share of the circle: with 8 holes, 27 of 45 degrees. Without
      // holes the loop does not run, so nothing is divided by zero.
      const float centre = 2 * kPi * static_cast<float>(k) / static_cast<float>(rim.Holes), half = kPi / rim.Holes * 0.6f;
      // The vents are dark patches laid 0.02 outside the disc, not openings in it; level with the
      // disc the two would fight for the same pixels.
      ring(side * (w * 0.55f + 0.02f), inner * 0.38f, inner * 0.74f, centre - half, centre + half, side);
    }
  }
  m.EndPart();
}

// A tube or cone with eight sides and flat ends. The ends a and b must differ, since the axis
// comes from their distance.
void Tube(Mesh& m, const Triple& a, const Triple& b, float ra, float rb) {
  constexpr int kSides = 8;
  const Triple axis = (b - a).Normalized();
  // A nearly upright tube is crossed with x instead of y; the cross product with y would shrink to
  // nothing there and leave no sideways direction.
  Triple side = std::fabs(axis.y) < 0.9f ? Cross(axis, Triple(0, 1, 0)) : Cross(axis, Triple(1, 0, 0));
  side.Normalize();
  const Triple up = Cross(side, axis);
  auto dir = [&](int i) {
    const float t = 2.0f * kPi * static_cast<float>(i) / kSides;
    return side * std::cos(t) + up * std::sin(t);
  };
  for (int i = 0; i < kSides; ++i) {
    const Triple d0 = dir(i), d1 = dir(i + 1);
    const Triple p[4] = {a + d0 * ra, a + d1 * ra, b + d1 * rb, b + d0 * rb};
    const Triple n[4] = {d0, d1, d1, d0};
    const float u0 = static_cast<float>(i) / kSides, u1 = static_cast<float>(i + 1) / kSides;
    const float uv[4][2] = {{u0, 0}, {u1, 0}, {u1, 1}, {u0, 1}};
    m.SmoothQuad(p, n, uv);
    m.Triangle(a, a + d0 * ra, a + d1 * ra, -axis);
    m.Triangle(b, b + d0 * rb, b + d1 * rb, axis);
  }
}

namespace {

// The elbow between shoulder s and hand h for arm segments of length
// `segment`, bent out to the side and down.
Triple Elbow(const Triple& s, const Triple& h, float segment, float outward) {
  const Triple mid = (s + h) * 0.5f, along = (h - s).Normalized();
  Triple bend = Triple(outward * 0.6f, -1.0f, 0.0f);
  // Taking away the share along the arm leaves a bend at right angles to the line from shoulder to
  // hand, which the height below relies on.
  bend = (bend - along * bend.Dot(along)).Normalized();
  const float half = (h - s).Length() * 0.5f;
  // Shoulder, elbow and hand form a triangle with two equal sides: for segments of 5 and a
  // distance of 8 the elbow stands 3 off the line. When the hand is out of reach the root is held
  // at 0 and the arm is straight.
  return mid + bend * std::sqrt(std::max(0.0f, segment * segment - half * half));
}

struct ArmPoints {
  Triple Shoulder[2], Elbow[2], Hand[2], Grip[2];  // [0] left, [1] right; Grip: along the rim from the hand
};

// Both arms holding the wheel turned `turn` radians clockwise (seen from the seat).
ArmPoints Arms(const SampleCarSpec& car, float turn) {
  const Triple centre(SampleSteeringWheel(car, 0), SampleSteeringWheel(car, 1), SampleSteeringWheel(car, 2));
  ArmPoints a;
  for (int k = 0; k < 2; ++k) {
    const float side = k == 0 ? -1.0f : 1.0f;
    a.Shoulder[k] = Triple(kSampleSeatX + side * 1.7f, SampleShoulderY(car) - 0.4f, SampleSeatBackZ(car) + 0.4f);
    auto rim = [&](float angle) {
      return centre + Triple(std::cos(angle), std::sin(angle), 0.0f) * kSampleWheelRadius;
    };
    // Without a turn the left hand is at 180 degrees and the right one at 0; a turn moves both the
    // same way round the rim.
    const float angle = (k == 0 ? kPi : 0.0f) - turn;
    a.Hand[k] = rim(angle);
    // The grip lies 0.45 radians further on, upwards for both hands when the wheel is straight,
    // and gives the glove its direction.
    a.Grip[k] = rim(angle + side * 0.45f);
    // The arm's segments are as long for every turn: those of the straight-ahead hold.
    const Triple straight = rim(k == 0 ? kPi : 0.0f);
    // The 12 % extra keep the elbow bent: at a distance of 10 each segment is 5.6 long and the
    // elbow stands about 2.5 off the line.
    const float segment = (straight - a.Shoulder[k]).Length() * 0.5f * 1.12f;
    a.Elbow[k] = Elbow(a.Shoulder[k], a.Hand[k], segment, side);
  }
  return a;
}

// The arms' sleeves and the gloves on the rim, moved by -offset, into the open part.
void Sleeves(Mesh& m, const ArmPoints& a, const Triple& offset) {
  // The forearm starts with the radius at which the upper arm ends, so the sleeve has no step at
  // the elbow.
  for (int k = 0; k < 2; ++k) {
    Tube(m, a.Shoulder[k] - offset, a.Elbow[k] - offset, 0.55f, 0.45f);
    Tube(m, a.Elbow[k] - offset, a.Hand[k] - offset, 0.45f, 0.35f);
  }
}
void Gloves(Mesh& m, const ArmPoints& a, const Triple& offset) {
  for (int k = 0; k < 2; ++k) Tube(m, a.Hand[k] - offset, a.Grip[k] - offset, 0.38f, 0.3f);
}

const DriverLook kLooks[kSampleDriverCount] = {
    {0xFF2A3C66u, 0xFF202020u, 0xFFE0D020u, 0xFFE8C0A0u, 1.00f, 1.00f, 1.00f},
    {0xFFB02020u, 0xFF808080u, 0xFFF0F0F0u, 0xFFC89070u, 0.92f, 1.04f, 1.12f},
    {0xFF2A6A30u, 0xFF202020u, 0xFFE07010u, 0xFF8A5A3Cu, 1.12f, 0.94f, 1.00f},
    {0xFF202020u, 0xFFC01818u, 0xFFC01818u, 0xFFF0D0B8u, 0.95f, 1.12f, 1.00f},
    {0xFFE8E8E8u, 0xFF2040C0u, 0xFF2040C0u, 0xFFD0A080u, 0.92f, 0.92f, 0.95f},
    {0xFFE06A10u, 0xFF202020u, 0xFF202428u, 0xFF6A4430u, 0.96f, 1.00f, 1.14f},
    {0xFF602080u, 0xFFE0E0E0u, 0xFFB8BCC4u, 0xFFE0B090u, 1.10f, 1.02f, 0.96f},
    {0xFFD8C020u, 0xFF202020u, 0xFF20A040u, 0xFFA87050u, 1.05f, 1.05f, 1.05f},
};

}  // namespace

// Numbers outside the table get the first or the last look.
const DriverLook& SampleDriverLook(int driverNumber) {
  return kLooks[static_cast<std::size_t>(std::clamp(driverNumber, 0, kSampleDriverCount - 1))];
}

// Part 0 takes the torso, the legs and the sleeves, part 1 the gloves, in the car's own
// coordinates. Only the arms depend on `turn`. The head is built separately by BuildDriverHead.
void BuildDriverBody(Mesh& m, const SampleCarSpec& car, float turn) {
  const float seat = SampleSeatY(car), shoulder = SampleShoulderY(car);
  const float dash = SampleDashboardZ(car), back = SampleSeatBackZ(car);
  constexpr float x = kSampleSeatX;
  m.BeginPart(0);
  m.Box(Triple(x - 2.0f, seat, back - 1.0f), Triple(x + 2.0f, shoulder, back + 1.2f));  // torso
  for (float side : {-1.0f, 1.0f}) {
    const Triple hip(x + side * 0.9f, seat + 0.5f, back + 0.6f), knee(x + side * 0.9f, seat + 0.8f, dash - 1.2f);
    Tube(m, hip, knee, 0.75f, 0.6f);                                                  // thigh
    Tube(m, knee, Triple(x + side * 0.9f, car.Clearance + 0.6f, dash - 0.6f), 0.55f, 0.45f);  // shin
  }
  const ArmPoints arms = Arms(car, turn);
  Sleeves(m, arms, Triple());
  m.EndPart();
  m.BeginPart(1);
  Gloves(m, arms, Triple());
  m.EndPart();
}

void BuildDriverHead(Mesh& m, const DriverLook& look, const Triple& neck) {
  const float r = 1.3f, w = r * look.HeadWidth, h = r * look.HeadHeight, l = r * look.HeadLength;
  // The middle lies a little more than the head's height above the neck, so that the helmet, which
  // reaches 5 % further down than up, ends just above the neck.
  const Triple c = neck + Triple(0, h + 0.1f, 0);
  std::vector<LoftSection> helmet;
  for (int k = 0; k <= 8; ++k) {
    // Nine sections over half a circle: the cosine sets the place along z and the sine the size,
    // which gives an egg shape whose end rings shrink to points.
    const float a = kPi * static_cast<float>(k) / 8.0f, s = std::sin(a);
    helmet.push_back({c.z - l * std::cos(a), c.y - h * s * 1.05f, c.y + h * s, w * s * 0.95f, w * s * 0.9f, c.x});
  }
  LoftOptions o;
  o.RingPoints = 12;
  o.Roundness = 2.0f;
  // The open front: goggles across the eyes, the face below them.
  auto visor = [](const Triple& n) { return n.z > 0.45f && n.y < 0.5f && n.y >= 0.05f; };
  auto face = [](const Triple& n) { return n.z > 0.35f && n.y < 0.05f && n.y > -0.7f; };
  // The shell takes what the two other filters leave. As those meet at 0.05 without overlapping,
  // each quad lands in exactly one of the three parts.
  o.Keep = [&](const Triple& n) { return !visor(n) && !face(n); };
  m.BeginPart(0);
  Loft(m, helmet, o);
  m.EndPart();
  o.Keep = face;
  m.BeginPart(1);
  Loft(m, helmet, o);
  m.EndPart();
  o.Keep = visor;
  m.BeginPart(2);
  // Makes the upper half as wide as the lower, so the goggles stand slightly outside the shell.
  // This changes the shared sections and therefore has to come after the other two lofts.
  for (LoftSection& s : helmet) s.HalfWidthTop = s.HalfWidth;
  Loft(m, helmet, o);
  m.EndPart();
}

void BuildCockpitArms(Mesh& m, const SampleCarSpec& car) {
  const Triple centre(SampleSteeringWheel(car, 0), SampleSteeringWheel(car, 1), SampleSteeringWheel(car, 2));
  // The arms are built in the car for a straight wheel and then moved by the wheel's centre, so
  // that the model's origin is the middle of the steering wheel.
  const ArmPoints arms = Arms(car, 0.0f);
  m.BeginPart(0);
  Sleeves(m, arms, centre);
  m.EndPart();
  m.BeginPart(1);
  Gloves(m, arms, centre);
  m.EndPart();
  // The wheel: a rim of round section and three spokes to the hub.
  m.BeginPart(2);
  constexpr int kRim = 24, kTube = 6;
  constexpr float tube = 0.18f;
  // One point of the rim: i goes round the wheel and j round the tube. The normal points away from
  // the tube's middle line, and one tube radius along it lies the surface.
  auto at = [&](int i, int j, Triple* normal) {
    const float a = 2 * kPi * static_cast<float>(i) / kRim, b = 2 * kPi * static_cast<float>(j) / kTube;
    const Triple out(std::cos(a), std::sin(a), 0);
    *normal = out * std::cos(b) + Triple(0, 0, std::sin(b));
    return out * kSampleWheelRadius + *normal * tube;
  };
  for (int i = 0; i < kRim; ++i)
    for (int j = 0; j < kTube; ++j) {
      Triple n[4];
      const Triple p[4] = {at(i, j, &n[0]), at(i + 1, j, &n[1]), at(i + 1, j + 1, &n[2]), at(i, j + 1, &n[3])};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      m.SmoothQuad(p, n, uv);
    }
  // Spokes to the right, to the left and down. They start 0.25 off the rim's plane and end inside
  // the rim's tube, since 0.1 is less than its radius of 0.18, so no gap shows.
  for (float a : {kPi * 0.0f, kPi, kPi * 1.5f})
    Tube(m, Triple(0, 0, 0.25f), Triple(std::cos(a), std::sin(a), 0) * (kSampleWheelRadius - 0.1f), 0.12f, 0.1f);
  Tube(m, Triple(0, 0, 0.4f), Triple(0, 0, 0.1f), 0.3f, 0.3f);  // the hub
  m.EndPart();
}

}  // namespace sample_cars
