/*
 * Builds a small street grid and its traffic settings in memory and writes both as files.
 * SampleStreetNetwork lists directed roads between crossings, turns each into a segment, pairs
 * opposite directions, then appends the junction links that join them. Segments refer to each
 * other by index, so the roads must be added first and in list order: road i is segment i, and
 * links follow from there. WriteSampleStreets encodes the results and saves them side by side.
 */
#include "world/SampleStreets.h"

#include "graphics/TgaFile.h"
#include "world/SampleScenario.h"
#include "world/TrafficSettings.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr float kUnits = 10.0f;     // units per metre
constexpr float kJunctionGap = 80;  // units from a crossing's centre to where its roads begin
constexpr float kLaneOffset = 17.5f;
// The village's streets (metres): lines along z at these x, along x at these z.
const float kAlongZ[] = {-250, -150, -50, 50};
// Ascending, so a step to the next row heads towards +z; the one-way street relies on this.
const float kAlongX[] = {-200, -110, -20};
constexpr int kOneWayColumn = 3;  // the street at x = 50 runs towards +z only
// Must match the lengths of the two arrays above, which CrossingPosition indexes with them.
constexpr int kColumns = 4, kRows = 3;

// One direction of travel; a two-way street is two of these.
struct Road {
  int From, To;  // crossing indices
  bool Oneway;
};

// Only ever appends, so an index it has handed out stays valid, but a reference into its vectors
// may not survive the next Add call.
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
        // Hermite form: the stored tangents are directions and the scales give them length. If
        // both scaled tangents equal p1 - p0, the squared and cubed terms vanish and the curve is
        // an evenly paced straight line.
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
    // Taken before the section is pushed below, so it is the index that section will get.
    s.FirstSection = static_cast<std::uint16_t>(c.Sections.size());
    s.SectionCount = 1;
    s.StartScale = scale;
    s.EndScale = scale;
    s.Length = ArcLength(c.Points[a], c.Points[b], scale, scale);
    s.Weight = 1;
    s.Flags = flags;
    c.Sections.push_back(StreetSection{profile, flags & kSegmentJunction ? std::uint16_t{30} : std::uint16_t{50}, 0.0f});
    c.Segments.push_back(s);
    return static_cast<int>(c.Segments.size() - 1);
  }
};

// Crossings are numbered row by row: node 6 is column 2, row 1, so x = -500 and z = -1100 units.
void CrossingPosition(int node, float& x, float& z) {
  x = kAlongZ[node % kColumns] * kUnits;
  z = kAlongX[node / kColumns] * kUnits;
}

}  // namespace

StreetFileContent SampleStreetNetwork() {
  Builder b;
  StreetProfile twoWay;  // one lane, right of the centre line
  twoWay.Offset[0] = kLaneOffset;
  twoWay.LaneCount = 1;
  StreetProfile oneWay;  // two lanes either side of the centre line
  oneWay.Offset[0] = -kLaneOffset;
  oneWay.Offset[1] = kLaneOffset;
  oneWay.LaneCount = 2;
  // The order matters: roads and links pick their profile by number, 0 for twoWay and 1 for
  // oneWay.
  b.c.Profiles = {twoWay, oneWay};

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
      // In the one-way column only the direction of rising z is added, and the flag selects the
      // two-lane profile.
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
    // Both ends are pulled back to leave room for the links: crossings 1000 units apart give a
    // road of 840. Both tangents point in the direction of travel.
    const std::uint16_t a = b.AddPoint(x0 + ux * kJunctionGap, z0 + uz * kJunctionGap, ux, uz);
    const std::uint16_t e = b.AddPoint(x1 - ux * kJunctionGap, z1 - uz * kJunctionGap, ux, uz);
    b.AddSegment(a, e, d - 2 * kJunctionGap, road.Oneway ? 1 : 0, 0);
  }
  for (std::size_t i = 0; i < roads.size(); ++i) {
    b.c.Segments[i].Companion = kStreetNone;
    // The companion is the same street driven the other way; a one-way road finds none and keeps
    // kStreetNone.
    for (std::size_t j = 0; j < roads.size(); ++j)
      if (roads[j].From == roads[i].To && roads[j].To == roads[i].From) b.c.Segments[i].Companion = static_cast<std::uint16_t>(j);
  }
  // Junction links, grouped by the road they leave so that each road's
  // successors are consecutive. A U-turn only where nothing else leads on.
  for (std::size_t i = 0; i < roads.size(); ++i) {
    std::vector<std::size_t> out;
    for (std::size_t j = 0; j < roads.size(); ++j)
      if (roads[j].From == roads[i].To && roads[j].To != roads[i].From) out.push_back(j);
    // This happens at crossing 11, where the one-way street ends: a road arriving from crossing 10
    // can only go back to 10.
    if (out.empty())
      for (std::size_t j = 0; j < roads.size(); ++j)
        if (roads[j].From == roads[i].To) out.push_back(j);
    // Must be read before the loop below appends this road's links, as the first of them lands at
    // this index.
    b.c.Segments[i].FirstSuccessor = static_cast<std::uint16_t>(b.c.Segments.size());
    b.c.Segments[i].SuccessorCount = static_cast<std::uint16_t>(out.size());
    for (std::size_t j : out) {
      const std::uint16_t from = b.c.Segments[i].EndPoint, to = b.c.Segments[j].StartPoint;
      // Straight across, the ends are 160 units apart, so this scale gives an even straight line.
      // For the U-turn both ends coincide and the tangents oppose, so in plan the link runs 40
      // units out and back.
      const int link = b.AddSegment(from, to, 2.0f * kJunctionGap, 0, kSegmentJunction);
      // Fetched only after AddSegment, because growing the vector can move its elements.
      StreetSegment& s = b.c.Segments[static_cast<std::size_t>(link)];
      s.Predecessor = static_cast<std::uint16_t>(i);
      s.FirstSuccessor = static_cast<std::uint16_t>(j);
      s.SuccessorCount = 1;
      // A road's predecessor: one of the links that enter it.
      if (b.c.Segments[j].Predecessor == kStreetNone) b.c.Segments[j].Predecessor = static_cast<std::uint16_t>(link);
    }
  }
  return b.c;
}

bool WriteSampleStreets(const std::string& runFolder) {
  const fs::path path = fs::path(runFolder) / "Traffic" / "Streets" / (std::string(kSampleScenarioName) + ".str");
  std::error_code ec;
  // The error_code overload reports failure without throwing; the function's result depends on the
  // two writes alone.
  fs::create_directories(path.parent_path(), ec);
  const std::string text = EncodeTrafficSettings(SampleTrafficSettings());
  const fs::path settings = path.parent_path() / (std::string(kSampleScenarioName) + ".slt");
  // The settings are written only if the street file succeeded; if they then fail, the street file
  // stays on disk.
  return WriteWholeFile(path.string(), EncodeStreetFile(SampleStreetNetwork())) &&
         WriteWholeFile(settings.string(), std::vector<std::uint8_t>(text.begin(), text.end()));
}

TrafficSettingsText SampleTrafficSettings() {
  TrafficSettingsText s;
  s.VehicleLimit = 24;
  s.DrawMetres = 250;
  s.RemovalMetres = 400;
  s.NearMetres = 60;
  // The values are given by position, so they must keep the order in which the entry type takes
  // them.
  s.Entries.push_back({"kleinwagen", 1.0f, 0.0f, 0, 0, "", "", -1});
  s.Entries.push_back({"lieferwagen", 0.9f, 0.0f, 0, 6, "", "", -1});
  s.Entries.push_back({"bus", 0.8f, 0.0f, 0, 2, "tuer", "", -1});
  s.Entries.push_back({"lkw", 0.85f, 0.0f, 0, 3, "", "kuehl", 0});
  return s;
}
