// The sample tracks follow the sample scenario's own road: the circuit's
// centre line for track 1, and for track 2 the village streets (their
// crossings rounded off) joined to the circuit at the start straight.
#include "world/SampleTracks.h"

#include "graphics/TgaFile.h"
#include "world/TrackCheckpoints.h"
#include "world/SampleScenario.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr float kSampleTracksUnits = 10.0f;           // units per metre
constexpr float kSampleTracksRoadHalfWidth = 55.0f;   // the circuit's asphalt, units
constexpr float kSampleTracksStreetHalfWidth = 55.0f; // the village streets
constexpr float kPointStep = 40.0f;       // units between track points

// The town run: along the north street (z = -20 m) from x = 40 m west to the
// crossing at x = -150 m, south down that street and its connector to the
// start straight, then east along the circuit for this many points.
constexpr float kTownStartX = 40.0f, kTownStreetZ = -20.0f, kTownTurnX = -150.0f;
constexpr int kTownCircuitPoints = 150;
constexpr float kCornerRadius = 120.0f;   // units, the rounding of the street corners

struct PathPoint {
  Triple Position;
  bool Street = false;
};

Matrix3 FrameAlong(const Triple& forward) {
  Matrix3 m;
  LookAtMatrix3(m, forward.x, forward.y, forward.z);
  return m;
}

// Signed curve radius in metres at i from the points three either side
// (0 when straighter than 1 km).
float RadiusAt(const std::vector<Triple>& line, int i, bool closed) {
  const int n = static_cast<int>(line.size());
  auto at = [&](int j) { return closed ? line[static_cast<std::size_t>((j % n + n) % n)] : line[static_cast<std::size_t>(std::clamp(j, 0, n - 1))]; };
  const Triple a = at(i - 3), b = at(i), c = at(i + 3);
  const Matrix3 frame = FrameAlong(c - a);
  const float r = CurveRadius(a, b, c, frame);
  return std::fabs(r) > 1000.0f ? 0.0f : r;
}

// Track points along a line: distances, orientation along the line, limits,
// the stored radius and a racing line that cuts to the inside of the curves.
std::vector<TrackPoint> PointsAlong(const std::vector<Triple>& line, bool closed, const std::vector<bool>& street) {
  const int n = static_cast<int>(line.size());
  auto at = [&](int j) { return closed ? line[static_cast<std::size_t>((j % n + n) % n)] : line[static_cast<std::size_t>(std::clamp(j, 0, n - 1))]; };
  std::vector<TrackPoint> points(static_cast<std::size_t>(n));
  std::vector<float> radius(static_cast<std::size_t>(n));
  float distance = 0;
  for (int i = 0; i < n; ++i) {
    TrackPoint& p = points[static_cast<std::size_t>(i)];
    if (i > 0) distance += (line[static_cast<std::size_t>(i)] - line[static_cast<std::size_t>(i - 1)]).Length();
    p.Position = line[static_cast<std::size_t>(i)];
    p.LineDistance = distance;
    p.RoadDistance = distance;
    p.Orientation = FrameAlong(at(i + 1) - at(i - 1));
    radius[static_cast<std::size_t>(i)] = RadiusAt(line, i, closed);
    p.StoredRadius = radius[static_cast<std::size_t>(i)];
    const float half = street[static_cast<std::size_t>(i)] ? kSampleTracksStreetHalfWidth : kSampleTracksRoadHalfWidth;
    p.LeftLimit = static_cast<std::int16_t>(-half * 10.0f);
    p.RightLimit = static_cast<std::int16_t>(half * 10.0f);
    // Walls of houses in the village and the barriers of the tight bends
    // make the road's edges hard there.
    p.Bounded = street[static_cast<std::size_t>(i)] || (radius[static_cast<std::size_t>(i)] != 0.0f &&
                                                       std::fabs(radius[static_cast<std::size_t>(i)]) < 40.0f)
                    ? 1
                    : 0;
  }
  // Racing line: towards the inside by the curvature averaged over 40 m.
  for (int i = 0; i < n; ++i) {
    float curvature = 0;
    for (int k = -5; k <= 5; ++k) {
      const int j = closed ? ((i + k) % n + n) % n : std::clamp(i + k, 0, n - 1);
      const float r = radius[static_cast<std::size_t>(j)];
      if (r != 0.0f) curvature += 1.0f / r;
    }
    curvature /= 11.0f;
    TrackPoint& p = points[static_cast<std::size_t>(i)];
    const float half = street[static_cast<std::size_t>(i)] ? kSampleTracksStreetHalfWidth : kSampleTracksRoadHalfWidth;
    p.RacingLineOffset = std::clamp(curvature * 2500.0f, -(half - 15.0f), half - 15.0f);
  }
  return points;
}

// Index of the circuit's tightest point: the hairpin.
int HairpinIndex(const std::vector<TrackPoint>& points) {
  int best = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float r = std::fabs(points[i].StoredRadius);
    if (r != 0.0f && (points[static_cast<std::size_t>(best)].StoredRadius == 0.0f ||
                      r < std::fabs(points[static_cast<std::size_t>(best)].StoredRadius)))
      best = static_cast<int>(i);
  }
  return best;
}

TrackObject MakeObject(const char* name, const Triple& position, const Matrix3& orientation) {
  TrackObject o;
  std::strncpy(o.Name, name, sizeof o.Name - 1);
  o.ObjectIndex = static_cast<std::int16_t>(SampleObjectIndex(name));
  o.Position = position;
  o.Orientation = orientation;
  o.Scale = 1.0f;
  return o;
}

// The point moved up or down onto the level's surface.
Triple OnTheLevel(const Triple& p) { return Triple(p.x, SampleLevelHeight(p.x, p.z), p.z); }

// Quadratic rounding of the corner c between a and b, from r before c to r after it.
void RoundCorner(std::vector<PathPoint>& out, const Triple& c, const Triple& in, const Triple& outDir, float r) {
  const Triple t1 = c - in * r, t2 = c + outDir * r;
  for (int k = 0; k <= 16; ++k) {
    const float s = k / 16.0f;
    const Triple p = t1 * ((1 - s) * (1 - s)) + c * (2 * s * (1 - s)) + t2 * (s * s);
    out.push_back({p, true});
  }
}

void StraightTo(std::vector<PathPoint>& out, const Triple& from, const Triple& to) {
  const float len = (to - from).Length();
  const int steps = std::max(1, static_cast<int>(len / 5.0f));
  for (int k = 0; k <= steps; ++k) out.push_back({from + (to - from) * (static_cast<float>(k) / steps), true});
}

// Even spacing of kPointStep along a dense path.
std::vector<PathPoint> Resample(const std::vector<PathPoint>& dense) {
  std::vector<PathPoint> out{dense.front()};
  float carried = 0;
  for (std::size_t i = 1; i < dense.size(); ++i) {
    const Triple a = dense[i - 1].Position, b = dense[i].Position;
    const float len = (b - a).Length();
    if (len <= 0.0f) continue;
    float pos = kPointStep - carried;
    while (pos <= len) {
      out.push_back({a + (b - a) * (pos / len), dense[i].Street});
      pos += kPointStep;
    }
    carried = len - (pos - kPointStep);
  }
  return out;
}

bool SampleTracksWriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return WriteWholeFile(path.string(), bytes);
}

}  // namespace

TrackFile SampleCircuitTrack() {
  const std::vector<Triple> line = SampleCircuitLine();
  TrackFile file;
  file.Closed = true;
  file.Version = kTrackVersionZones;
  file.Points = PointsAlong(line, true, std::vector<bool>(line.size(), false));
  // The closing record: point 0 again at the end of the lap.
  const float lap = file.Points.back().LineDistance + (line.front() - line.back()).Length();
  TrackPoint closing = file.Points.front();
  closing.LineDistance = closing.RoadDistance = lap;
  file.Points.push_back(closing);

  const int n = static_cast<int>(line.size());
  // Section markers: the start straight and the approach to the hairpin
  // (longer than the 17 points a marker is kept on).
  const int hairpin = HairpinIndex(file.Points);
  for (int k = 0; k < 24; ++k) file.Points[static_cast<std::size_t>(k)].SectionMarker = 1;
  for (int k = -30; k < -6; ++k) file.Points[static_cast<std::size_t>((hairpin + k + n) % n)].SectionMarker = 2;

  // The hairpin's arrow boards: three on the outside of the bend, facing the
  // cars that come into it; their zone starts 25 points before the apex.
  const float outside = file.Points[static_cast<std::size_t>(hairpin)].StoredRadius > 0 ? -1.0f : 1.0f;
  TrackZone zone;
  zone.PointIndex = static_cast<std::uint16_t>((hairpin - 25 + n) % n);
  zone.FirstArrow = 0;
  zone.ArrowCount = 3;
  file.Zones.push_back(zone);
  for (int k : {-4, 0, 4}) {
    const TrackPoint& p = file.Points[static_cast<std::size_t>((hairpin + k + n) % n)];
    TrackArrow a;
    a.Position = p.Position + p.Orientation.Column(0) * (outside * (kSampleTracksRoadHalfWidth + 45.0f)) + Triple(0, 12, 0);
    a.Orientation = FrameAlong(-p.Orientation.Column(2));
    a.Radius = 25.0f;
    a.Flags = outside > 0 ? 1u : 2u;
    file.Arrows.push_back(a);
  }
  return file;
}

std::vector<TrackObject> SampleCircuitObjects() {
  const TrackFile track = SampleCircuitTrack();
  const std::vector<TrackPoint>& pts = track.Points;
  const int n = static_cast<int>(pts.size()) - 1;
  const int hairpin = HairpinIndex(pts);
  const float inside = pts[static_cast<std::size_t>(hairpin)].StoredRadius > 0 ? 1.0f : -1.0f;
  std::vector<TrackObject> out;
  // Cones on the grass inside the hairpin, guard rails along the start area.
  for (int k = -6; k <= 6; k += 2) {
    const TrackPoint& p = pts[static_cast<std::size_t>((hairpin + k + n) % n)];
    out.push_back(MakeObject("zusPylone", OnTheLevel(p.Position + p.Orientation.Column(0) * (inside * kSampleConeOffset)),
                             p.Orientation));
  }
  // A rail's length is its model's x axis: turned to run along the road
  // (across it, each reached two metres onto the asphalt).
  for (int k = 3; k <= 15; k += 3) {
    const TrackPoint& p = pts[static_cast<std::size_t>(k)];
    Matrix3 along;
    along.SetColumn(0, p.Orientation.Column(2));
    along.SetColumn(1, p.Orientation.Column(1));
    along.SetColumn(2, -p.Orientation.Column(0));
    for (float side : {-1.0f, 1.0f})
      out.push_back(MakeObject("Leitplanke", OnTheLevel(p.Position + p.Orientation.Column(0) * (side * kSampleRailOffset)),
                               along));
  }
  return out;
}

std::vector<Checkpoint> SampleCircuitWaypoints() {
  const TrackFile track = SampleCircuitTrack();
  const int n = static_cast<int>(track.Points.size()) - 1;
  std::vector<Checkpoint> out;
  for (int i = 0; i < n; i += 60) {
    const TrackPoint& p = track.Points[static_cast<std::size_t>(i)];
    Checkpoint c;
    c.ModelIndex = -1;  // the marker models stand in when the race asks for them
    c.Position = p.Position;
    c.Orientation = p.Orientation;
    out.push_back(c);
  }
  return out;
}

TrackFile SampleTownTrack() {
  const std::vector<Triple> circuit = SampleCircuitLine();
  const int n = static_cast<int>(circuit.size());
  // The circuit point nearest the connector street's end on the start straight.
  int join = 0;
  float best = 1e30f;
  for (int i = 0; i < n; ++i) {
    // Only the start straight (the south side of the loop) is wanted.
    if (circuit[static_cast<std::size_t>(i)].z > -2000.0f) continue;
    const float d = std::fabs(circuit[static_cast<std::size_t>(i)].x - kTownTurnX * kSampleTracksUnits);
    if (d < best) {
      best = d;
      join = i;
    }
  }
  const Triple start(kTownStartX * kSampleTracksUnits, 0, kTownStreetZ * kSampleTracksUnits);
  const Triple turn(kTownTurnX * kSampleTracksUnits, 0, kTownStreetZ * kSampleTracksUnits);
  const Triple joinPoint(circuit[static_cast<std::size_t>(join)].x, 0, circuit[static_cast<std::size_t>(join)].z);
  const Triple west(-1, 0, 0), south(0, 0, -1);
  const Triple along = (circuit[static_cast<std::size_t>((join + 1) % n)] - circuit[static_cast<std::size_t>(join)]).Normalized();
  const Triple alongFlat = Triple(along.x, 0, along.z).Normalized();

  std::vector<PathPoint> dense;
  StraightTo(dense, start, turn - west * kCornerRadius);
  RoundCorner(dense, turn, west, south, kCornerRadius);
  StraightTo(dense, turn + south * kCornerRadius, joinPoint - south * kCornerRadius);
  RoundCorner(dense, joinPoint, south, alongFlat, kCornerRadius);
  // On along the circuit from the first of its points past the rounding.
  int first = join;
  while ((circuit[static_cast<std::size_t>(first % n)] - joinPoint).Length() < kCornerRadius) ++first;
  for (int k = 0; k < kTownCircuitPoints; ++k) dense.push_back({circuit[static_cast<std::size_t>((first + k) % n)], false});
  // Heights: the streets' points lie on their surface, the circuit has its own.
  for (PathPoint& p : dense)
    if (p.Street) p.Position = OnTheLevel(p.Position);

  const std::vector<PathPoint> spaced = Resample(dense);
  std::vector<Triple> line;
  std::vector<bool> street;
  for (const PathPoint& p : spaced) {
    line.push_back(p.Position);
    street.push_back(p.Street);
  }
  TrackFile file;
  file.Closed = false;
  file.Version = kTrackVersionZones;
  file.Points = PointsAlong(line, false, street);
  // Markers along the village part.
  for (std::size_t i = 0; i < file.Points.size(); ++i) file.Points[i].SectionMarker = street[i] ? 3 : 0;
  return file;
}

std::vector<TrackObject> SampleTownObjects() {
  const TrackFile track = SampleTownTrack();
  std::vector<TrackObject> out;
  // Cones where the run leaves the village streets for the circuit (the
  // streets' section marker ends; their width is the circuit's, so the
  // limits do not tell).
  const std::vector<TrackPoint>& pts = track.Points;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    if (pts[i].SectionMarker == pts[i - 1].SectionMarker) continue;
    for (int k = -2; k <= 2; ++k) {
      const TrackPoint& p = pts[std::min(pts.size() - 1, i + static_cast<std::size_t>(k + 2))];
      out.push_back(MakeObject("zusPylone", OnTheLevel(p.Position + p.Orientation.Column(0) * kSampleConeOffset), p.Orientation));
    }
    break;
  }
  return out;
}

namespace {

// Gates at the given track points, each worth the time a car needs from
// the gate before at `speed` (m/s); the reference is their sum.
std::vector<CheckpointRow> GateRows(const TrackFile& track, const std::vector<int>& points, float speed, float& reference) {
  std::vector<CheckpointRow> rows;
  reference = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    CheckpointRow row;
    row.TrackPoint = static_cast<std::int16_t>(points[k]);
    const float from = k == 0 ? 0.0f : track.Points[static_cast<std::size_t>(points[k - 1])].LineDistance;
    const float to = track.Points[static_cast<std::size_t>(points[k])].LineDistance;
    row.ValueB = std::round((to - from) * 0.1f / speed * 10.0f) * 0.1f;
    reference += row.ValueB;
    rows.push_back(row);
  }
  return rows;
}

bool WriteGateFile(const fs::path& path, const TrackFile& track, const std::vector<int>& points, float speed) {
  float reference = 0;
  const std::vector<CheckpointRow> rows = GateRows(track, points, speed, reference);
  const std::string text = CheckpointFileText(reference, rows.data(), static_cast<int>(rows.size()));
  return SampleTracksWriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The rows the scenario loader would generate: every 94 points, the last at
// the end of the usable points (50 short of an open track's end).
std::vector<int> EveryNinetyFour(const TrackFile& track) {
  const int count = static_cast<int>(track.Points.size()) - (track.Closed ? 1 : 2);
  const int usable = count - (track.Closed ? 0 : 50);
  std::vector<int> points;
  const int n = std::min((usable + 93) / 94, kCheckpointRows);
  for (int k = 0; k < n; ++k) points.push_back(k < n - 1 ? 94 * k : usable - 1);
  return points;
}

}  // namespace

bool WriteSampleCheckpoints(const std::string& runFolder) {
  const fs::path folder = fs::path(runFolder) / "RaceDat";
  const std::string base = std::string(kSampleScenarioName) + "_";
  const TrackFile circuit = SampleCircuitTrack();
  const TrackFile town = SampleTownTrack();
  // The waypoint races' rows name the points the circuit's waypoints stand on.
  std::vector<int> waypoints;
  const int n = static_cast<int>(circuit.Points.size()) - 1;
  for (int i = 0; i < n; i += 60) waypoints.push_back(i);
  bool ok = WriteGateFile(folder / (base + "01.cpt"), circuit, EveryNinetyFour(circuit), 30.0f);
  ok &= WriteGateFile(folder / (base + "01.wpt"), circuit, waypoints, 25.0f);
  ok &= WriteGateFile(folder / (base + "02.cpt"), town, EveryNinetyFour(town), 20.0f);
  return ok;
}

bool WriteSampleTracks(const std::string& runFolder) {
  const fs::path folder = fs::path(runFolder) / "Scenarios" / kSampleScenarioName / "V1" / "Tracks";
  const std::string base = std::string(kSampleScenarioName) + "_";
  bool ok = true;
  ok &= SampleTracksWriteBytes(folder / (base + "01.trk"), EncodeTrackFile(SampleCircuitTrack()));
  ok &= SampleTracksWriteBytes(folder / (base + "01.tob"), EncodeTrackObjectFile(SampleCircuitObjects()));
  ok &= SampleTracksWriteBytes(folder / (base + "01.wtr"), EncodeWaypointFile(SampleCircuitWaypoints()));
  ok &= SampleTracksWriteBytes(folder / (base + "02.trk"), EncodeTrackFile(SampleTownTrack()));
  ok &= SampleTracksWriteBytes(folder / (base + "02.tob"), EncodeTrackObjectFile(SampleTownObjects()));
  ok &= WriteSampleCheckpoints(runFolder);
  return ok;
}
