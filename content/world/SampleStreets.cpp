#include "world/SampleStreets.h"

#include "graphics/TgaFile.h"
#include "world/SampleScenario.h"
#include "world/TrafficSettings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr float kSampleStreetsUnits = 10.0f;     // units per metre
constexpr float kJunctionGap = kSampleCornerRadius;
// Lane centres 7 m apart: the drivers wander up to 2 m off them, and two of
// the widest vehicles still pass side by side.
constexpr float kLaneOffset = 35.0f;
constexpr float kRingLaneOffset = 25.0f;  // the circuit's 11 m asphalt, bridge and barriers
// The village's streets (metres): lines along z at these x, along x at these z.
const float kAlongZ[] = {-250, -150, -50, 50};
const float kAlongX[] = {-200, -110, -20};
constexpr int kOneWayColumn = 2;  // the street at x = -50 m runs towards +z only (inside the grid, so no corner is a dead end)
constexpr int kColumns = 4, kRows = 3;

struct Road {
  int From, To;  // crossing indices
  bool Oneway;
};

struct Builder {
  StreetFileContent c;
  std::uint16_t AddPoint(float x, float z, float tx, float tz) {
    StreetPoint p;
    p.Position[0] = x;
    p.Position[1] = SampleTerrainHeight(x, z);
    p.Position[2] = z;
    p.Tangent[0] = tx;
    p.Tangent[2] = tz;
    c.Points.push_back(p);
    return static_cast<std::uint16_t>(c.Points.size() - 1);
  }
  // Arc length of the cubic between two points, by chords.
  float ArcLength(const StreetPoint& a, const StreetPoint& b, float s0, float s1) const {
    float prev[3] = {a.Position[0], a.Position[1], a.Position[2]};
    float length = 0;
    for (int k = 1; k <= 64; ++k) {
      const float t = static_cast<float>(k) / 64.0f;
      float p[3];
      for (int i = 0; i < 3; ++i) {
        const float t0 = s0 * a.Tangent[i], t1 = s1 * b.Tangent[i], p0 = a.Position[i], p1 = b.Position[i];
        p[i] = p0 + t0 * t + (3 * (p1 - p0) - 2 * t0 - t1) * t * t + (2 * (p0 - p1) + t0 + t1) * t * t * t;
      }
      length += std::sqrt((p[0] - prev[0]) * (p[0] - prev[0]) + (p[1] - prev[1]) * (p[1] - prev[1]) +
                          (p[2] - prev[2]) * (p[2] - prev[2]));
      for (int i = 0; i < 3; ++i) prev[i] = p[i];
    }
    return length;
  }
  int AddSegment(std::uint16_t a, std::uint16_t b, float scale, std::uint16_t profile, std::uint16_t flags) {
    StreetSegment s;
    s.StartPoint = a;
    s.EndPoint = b;
    s.FirstSection = static_cast<std::uint16_t>(c.Sections.size());
    s.SectionCount = 1;
    s.StartScale = scale;
    s.EndScale = scale;
    s.Length = ArcLength(c.Points[a], c.Points[b], scale, scale);
    s.Weight = 1;
    s.Flags = flags;
    // Speed values are thousandths of a metre per second: 30 and 50 km/h.
    c.Sections.push_back(StreetSection{profile, flags & kSegmentJunction ? std::uint16_t{8333} : std::uint16_t{13889}, 0.0f});
    c.Segments.push_back(s);
    return static_cast<int>(c.Segments.size() - 1);
  }
};

// The circuit as a public ring road, one way in the racing direction, in
// segments of about 20 m that follow each other.
void AddRingRoad(Builder& b) {
  const std::vector<Triple> line = SampleCircuitLine();
  const std::size_t n = line.size();
  const std::size_t count = std::max<std::size_t>(3, n / 5);  // about 20 m: the curves follow the hairpin
  std::vector<std::uint16_t> points;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = k * n / count;
    Triple d = line[(i + 1) % n] - line[(i + n - 1) % n];
    d = d * (1.0f / d.Length());
    StreetPoint p;
    p.Position[0] = line[i].x;
    p.Position[1] = line[i].y;
    p.Position[2] = line[i].z;
    p.Tangent[0] = d.x;
    p.Tangent[1] = d.y;
    p.Tangent[2] = d.z;
    b.c.Points.push_back(p);
    points.push_back(static_cast<std::uint16_t>(b.c.Points.size() - 1));
  }
  const std::size_t first = b.c.Segments.size();
  for (std::size_t k = 0; k < count; ++k) {
    const StreetPoint &p0 = b.c.Points[points[k]], &p1 = b.c.Points[points[(k + 1) % count]];
    const float dx = p1.Position[0] - p0.Position[0], dy = p1.Position[1] - p0.Position[1], dz = p1.Position[2] - p0.Position[2];
    const int s = b.AddSegment(points[k], points[(k + 1) % count], std::sqrt(dx * dx + dy * dy + dz * dz), 2, 0);
    b.c.Sections.back().SpeedLimit = 16667;  // 60 km/h
    StreetSegment& seg = b.c.Segments[static_cast<std::size_t>(s)];
    seg.FirstSuccessor = static_cast<std::uint16_t>(first + (k + 1) % count);
    seg.SuccessorCount = 1;
    seg.Predecessor = static_cast<std::uint16_t>(first + (k + count - 1) % count);
  }
}

// The tangent length of a junction link that makes it a circular arc: the
// chord for a straight link, four times the radius times tan(angle / 4) for a
// turn (a quarter turn: 1.66 times the radius). Twice the gap, as a straight
// link has, would flatten a turn's ends and pinch its middle to 0.7 times
// the radius.
float LinkScale(const StreetPoint& a, const StreetPoint& e) {
  const float chord = std::hypot(e.Position[0] - a.Position[0], e.Position[2] - a.Position[2]);
  const float turn = std::fabs(std::atan2(a.Tangent[0] * e.Tangent[2] - a.Tangent[2] * e.Tangent[0],
                                          a.Tangent[0] * e.Tangent[0] + a.Tangent[2] * e.Tangent[2]));
  if (turn < 0.01f || turn > 3.1f) return turn < 0.01f ? chord : 2.0f * kJunctionGap;
  return 2.0f * chord * std::tan(turn * 0.25f) / std::sin(turn * 0.5f);
}

void CrossingPosition(int node, float& x, float& z) {
  x = kAlongZ[node % kColumns] * kSampleStreetsUnits;
  z = kAlongX[node / kColumns] * kSampleStreetsUnits;
}

}  // namespace

StreetFileContent SampleStreetNetwork() {
  Builder b;
  StreetProfile twoWay;  // one lane, right of the centre line
  twoWay.Offset[0] = kLaneOffset;
  twoWay.LaneCount = 1;
  StreetProfile oneWay;  // two lanes either side of the centre line, lane 0 on the right
  oneWay.Offset[0] = kLaneOffset;
  oneWay.Offset[1] = -kLaneOffset;
  oneWay.LaneCount = 2;
  StreetProfile ring;  // the circuit: two lanes one way
  ring.Offset[0] = kRingLaneOffset;
  ring.Offset[1] = -kRingLaneOffset;
  ring.LaneCount = 2;
  b.c.Profiles = {twoWay, oneWay, ring};

  std::vector<Road> roads;
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col + 1 < kColumns; ++col) {
      const int a = r * kColumns + col, e = a + 1;
      roads.push_back({a, e, false});
      roads.push_back({e, a, false});
    }
  for (int col = 0; col < kColumns; ++col)
    for (int r = 0; r + 1 < kRows; ++r) {
      const int a = r * kColumns + col, e = a + kColumns;
      roads.push_back({a, e, col == kOneWayColumn});
      if (col != kOneWayColumn) roads.push_back({e, a, false});
    }
  // The roads first, so their indices are those of the list.
  for (const Road& road : roads) {
    float x0, z0, x1, z1;
    CrossingPosition(road.From, x0, z0);
    CrossingPosition(road.To, x1, z1);
    const float dx = x1 - x0, dz = z1 - z0, d = std::sqrt(dx * dx + dz * dz);
    const float ux = dx / d, uz = dz / d;
    const std::uint16_t a = b.AddPoint(x0 + ux * kJunctionGap, z0 + uz * kJunctionGap, ux, uz);
    const std::uint16_t e = b.AddPoint(x1 - ux * kJunctionGap, z1 - uz * kJunctionGap, ux, uz);
    b.AddSegment(a, e, d - 2 * kJunctionGap, road.Oneway ? 1 : 0, 0);
  }
  for (std::size_t i = 0; i < roads.size(); ++i) {
    b.c.Segments[i].Companion = kStreetNone;
    for (std::size_t j = 0; j < roads.size(); ++j)
      if (roads[j].From == roads[i].To && roads[j].To == roads[i].From) b.c.Segments[i].Companion = static_cast<std::uint16_t>(j);
  }
  // Junction links, grouped by the road they leave so that each road's
  // successors are consecutive. A U-turn only where nothing else leads on.
  for (std::size_t i = 0; i < roads.size(); ++i) {
    std::vector<std::size_t> out;
    for (std::size_t j = 0; j < roads.size(); ++j)
      if (roads[j].From == roads[i].To && roads[j].To != roads[i].From) out.push_back(j);
    if (out.empty())
      for (std::size_t j = 0; j < roads.size(); ++j)
        if (roads[j].From == roads[i].To) out.push_back(j);
    b.c.Segments[i].FirstSuccessor = static_cast<std::uint16_t>(b.c.Segments.size());
    b.c.Segments[i].SuccessorCount = static_cast<std::uint16_t>(out.size());
    for (std::size_t j : out) {
      const std::uint16_t from = b.c.Segments[i].EndPoint, to = b.c.Segments[j].StartPoint;
      const int link = b.AddSegment(from, to, LinkScale(b.c.Points[from], b.c.Points[to]), 0, kSegmentJunction);
      StreetSegment& s = b.c.Segments[static_cast<std::size_t>(link)];
      s.Predecessor = static_cast<std::uint16_t>(i);
      s.FirstSuccessor = static_cast<std::uint16_t>(j);
      s.SuccessorCount = 1;
      // A road's predecessor: one of the links that enter it.
      if (b.c.Segments[j].Predecessor == kStreetNone) b.c.Segments[j].Predecessor = static_cast<std::uint16_t>(link);
    }
  }
  // Right of way: the streets along x go first, so a link entering a crossing
  // from a street along z watches every link that enters it from along x;
  // and a left turn gives way to the straight and right-turning links of the
  // opposite approach. Nobody waits for someone who waits for them.
  const std::size_t linkEnd = b.c.Segments.size();
  auto alongX = [&](std::size_t road) { return roads[road].From / kColumns == roads[road].To / kColumns; };
  auto direction = [&](std::size_t road, float& dx, float& dz) {
    float x0, z0, x1, z1;
    CrossingPosition(roads[road].From, x0, z0);
    CrossingPosition(roads[road].To, x1, z1);
    const float d = std::hypot(x1 - x0, z1 - z0);
    dx = (x1 - x0) / d;
    dz = (z1 - z0) / d;
  };
  // The turn of a link: > 0 right, < 0 left (x right of z, as the curve's tangents say).
  auto turn = [&](std::size_t link) {
    float ax, az, bx, bz;
    direction(b.c.Segments[link].Predecessor, ax, az);
    direction(b.c.Segments[link].FirstSuccessor, bx, bz);
    return az * bx - ax * bz;
  };
  for (std::size_t l = roads.size(); l < linkEnd; ++l) {
    const std::size_t from = b.c.Segments[l].Predecessor;
    float fx, fz;
    direction(from, fx, fz);
    b.c.Segments[l].FirstWatch = static_cast<std::uint16_t>(b.c.Watches.size());
    for (std::size_t o = roads.size(); o < linkEnd; ++o) {
      const std::size_t other = b.c.Segments[o].Predecessor;
      if (other == from || roads[other].To != roads[from].To) continue;
      float ox, oz;
      direction(other, ox, oz);
      const bool priority = !alongX(from) && alongX(other);
      const bool opposite = fx * ox + fz * oz < -0.5f && alongX(from) == alongX(other);
      if (priority || (opposite && turn(l) < -0.4f && turn(o) >= -0.4f))
        b.c.Watches.push_back(SegmentWatchEntry{static_cast<std::uint16_t>(o), 0xFFFFFFFFu});
    }
    b.c.Segments[l].WatchCount = static_cast<std::uint16_t>(b.c.Watches.size() - b.c.Segments[l].FirstWatch);
  }
  AddRingRoad(b);
  return b.c;
}

std::pair<std::size_t, std::size_t> SampleClosableStretch() {
  const std::vector<Triple> line = SampleCircuitLine();
  const std::size_t n = line.size(), window = 60;  // about 240 m
  std::size_t best = 0;
  float bestTurn = 1e30f;
  for (std::size_t s = 0; s < n; s += 4) {
    float turn = 0;
    for (std::size_t k = 1; k + 1 < window; ++k) {
      const Triple a = line[(s + k) % n] - line[(s + k - 1) % n], c = line[(s + k + 1) % n] - line[(s + k) % n];
      turn += std::fabs(std::atan2(a.x * c.z - a.z * c.x, a.x * c.x + a.z * c.z));
    }
    if (turn < bestTurn) {
      bestTurn = turn;
      best = s;
    }
  }
  return {best, window};
}

TriggerBox SampleClosableLaneBox() {
  const std::vector<Triple> line = SampleCircuitLine();
  const auto [first, count] = SampleClosableStretch();
  const Triple a = line[first], e = line[(first + count) % line.size()];
  Triple dir = e - a;
  dir.y = 0;
  const float length = dir.Length();
  dir = dir * (1.0f / length);
  const Triple side(dir.z, 0, -dir.x);  // right of the driving direction
  const float half = 55.0f + 40.0f;
  const float low = std::min(a.y, e.y) - 60.0f, high = std::max(a.y, e.y) + 100.0f;
  TriggerBox box = MakeTriggerBox(kTriggerLaneMask, Triple(a.x, low, a.z) - side * half, Triple(2 * half, high - low, length),
                                  std::atan2(dir.x, dir.z), 0);
  box.Value = 2;  // lane 1 closed
  return box;
}

bool WriteSampleStreets(const std::string& runFolder) {
  const fs::path path = fs::path(runFolder) / "Traffic" / "Streets" / (std::string(kSampleScenarioName) + ".str");
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const std::string text = EncodeTrafficSettings(SampleTrafficSettings());
  const fs::path settings = path.parent_path() / (std::string(kSampleScenarioName) + ".slt");
  return WriteWholeFile(path.string(), EncodeStreetFile(SampleStreetNetwork())) &&
         WriteWholeFile(settings.string(), std::vector<std::uint8_t>(text.begin(), text.end()));
}

TrafficSettingsText SampleTrafficSettings() {
  TrafficSettingsText s;
  s.VehicleLimit = 60;
  s.DrawMetres = 250;
  s.RemovalMetres = 400;
  s.NearMetres = 60;
  s.Entries.push_back({"kleinwagen", 1.0f, 0.0f, 0, 0, "", "", -1});
  s.Entries.push_back({"lieferwagen", 0.9f, 0.0f, 0, 6, "", "", -1});
  s.Entries.push_back({"bus", 0.8f, 0.0f, 0, 2, "tuer", "", -1});
  s.Entries.push_back({"lkw_FARBE", 0.85f, 0.0f, 0, 3, "", "kuehl", 0});
  return s;
}
