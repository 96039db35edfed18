// The track steps of LoadScenario: the track objects sorted into the level's
// cells, the track points with their zones, the fallback track, the valid
// range of an open track, the racing-line limits, the checkpoints and the
// waypoints.
#include "world/Tracks.h"

#include "models/MoxModel.h"
#include "world/TrackCheckpoints.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Sort.h"
#include "world/LevelFiles.h"
#include "world/ScenarioLocal.h"
#include "world/ShadowMapShade.h"
#include "world/TrackFiles.h"
#include "world/WorldLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

// Fills the one global Tracks record, and a few fields of Scenario, from the files of a track or
// from fallbacks. LoadTrackFiles resets that record and then gets Points, PointCount and Closed
// from InstallTrackPoints or BuildFallbackTrack. FinishTrackPoints, LoadScenarioCheckpoints and
// BuildGuideTable read those, so they have to run later. PointCount is smaller than Points.size(),
// which gives the last usable point a successor at index PointCount. The track objects take a
// separate path: they are sorted by level cell, and each cell keeps a first index and a count into
// Tracks.Objects.
TrackState Tracks;

namespace {

// The track number is padded to two digits: "coast", 3 and "trk" give Tracks\coast_03.trk below
// the scenario folder. snprintf cuts a longer name to fit the buffer.
std::string TrackPath(const char* scenarioName, int track, const char* extension) {
  char file[128];
  std::snprintf(file, sizeof file, "Tracks\\%s_%02d.%s", scenarioName, track, extension);
  return ScenarioFolder() + file;
}

// Converting an out-of-range double to an integer is undefined, hence the clamp first. NaN would
// pass through the clamp, so it is caught by comparing unequal to itself and becomes 0. Fractions
// are cut towards zero.
std::int16_t ClampToI16(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// Waypoint races: the waypoints become the checkpoints, turned to face the
// way they are driven.
bool LoadWaypoints(const char* scenarioName, int track, int markerMode) {
  const std::string path = TrackPath(scenarioName, track, "wtr");
  std::vector<std::uint8_t> bytes;
  if (!ReadContentFile(path.c_str(), bytes)) {
    WorldLog("LoadScenario: %s: missing", path.c_str());
    return false;
  }
  std::vector<Checkpoint> points;
  if (!ParseWaypointFile(bytes.data(), bytes.size(), points, path.c_str())) return false;
  PrepareWaypoints(points, markerMode, path.c_str());
  Tracks.Checkpoints = std::move(points);
  LoadCheckpoints();
  return true;
}

}  // namespace

void PrepareWaypoints(std::vector<Checkpoint>& points, int markerMode, const char* name) {
  for (std::size_t k = 0; k < points.size(); ++k) {
    Checkpoint& w = points[k];
    // Replacing the model before the range check means the scenario's checkpoint model is checked
    // as well. -1 passes the check and stands for no model.
    if (markerMode != 0) w.ModelIndex = static_cast<std::int16_t>(Scenario.CheckpointModel);
    if (w.ModelIndex >= kMaxModels || w.ModelIndex < -1) {
      WorldLog("%s: waypoint %zu names model %d outside the model table, drawn without", name, k,
               static_cast<int>(w.ModelIndex));
      w.ModelIndex = -1;
    }
  }
  if (!points.empty()) {
    // With a single waypoint, front and back are the same element, so the finish model wins when
    // both are set.
    if (Scenario.StartModel >= 0) points.front().ModelIndex = static_cast<std::int16_t>(Scenario.StartModel);
    if (Scenario.FinishModel >= 0) points.back().ModelIndex = static_cast<std::int16_t>(Scenario.FinishModel);
  }
  // Negating the lateral and forward axes together is a half turn about the up axis. Negating just
  // one of them would mirror the frame.
  auto turn = [](Checkpoint& w) {
    w.Orientation.SetColumn(0, -w.Orientation.Column(0));
    w.Orientation.SetColumn(2, -w.Orientation.Column(2));
  };
  // Each waypoint but the last is judged by the step to its successor. A waypoint at z 0 facing -z
  // with the next one at z 100 gives a dot product of -100 and is turned.
  for (std::size_t k = 1; k < points.size(); ++k)
    if ((points[k].Position - points[k - 1].Position).Dot(points[k - 1].Orientation.Column(2)) < 0.0f)
      turn(points[k - 1]);
  if (points.size() >= 2) {
    // The last waypoint has no successor, so the step that arrives at it decides.
    Checkpoint& last = points.back();
    if ((last.Position - points[points.size() - 2].Position).Dot(last.Orientation.Column(2)) < 0.0f) turn(last);
  }
}

void LoadTrackObjects(const char* scenarioName, int track) {
  ScenarioRecord& s = Scenario;
  // Objects and cell ranges are emptied before the file is read, so a missing or damaged file
  // leaves no cell pointing at a previous track's objects.
  Tracks.Objects.clear();
  for (LevelCell& cell : s.Grid.Cells) {
    cell.FirstTrackObject = 0;
    cell.TrackObjectCount = 0;
  }
  const std::string path = TrackPath(scenarioName, track, "tob");
  std::vector<std::uint8_t> bytes;
  if (!ReadContentFile(path.c_str(), bytes)) return;
  std::vector<TrackObject> read;
  if (!ParseTrackObjectFile(bytes.data(), bytes.size(), read, path.c_str())) return;

  PlaceTrackObjects(std::move(read), path.c_str());
}

void PlaceTrackObjects(std::vector<TrackObject> read, const char* name) {
  ScenarioRecord& s = Scenario;
  Tracks.Objects.clear();
  for (LevelCell& cell : s.Grid.Cells) {
    cell.FirstTrackObject = 0;
    cell.TrackObjectCount = 0;
  }
  // The limit also keeps every first index and count within the 16 bits a cell has for them.
  if (read.size() > static_cast<std::size_t>(kMaxTrackObjects)) {
    WorldLog("%s: %zu track objects, those beyond %d dropped", name, read.size(), kMaxTrackObjects);
    read.resize(static_cast<std::size_t>(kMaxTrackObjects));
  }
  // Objects outside the grid have no cell to be drawn from, and an object
  // index past the level's objects would be read by the draw and the shade.
  std::vector<TrackObject> objects;
  std::vector<SortPair> keys;
  for (std::size_t k = 0; k < read.size(); ++k) {
    TrackObject& o = read[k];
    const int cell = LevelCellIndexAt(o.Position.x, o.Position.z);
    if (cell < 0) {
      WorldLog("%s: track object %zu lies outside the level's grid, dropped", name, k);
      continue;
    }
    // Only indices that are too high are dropped. A negative one names no level object and is
    // kept, which is why the shading step below tests for it.
    if (o.ObjectIndex >= static_cast<int>(s.Objects.size())) {
      WorldLog("%s: track object %zu names object %d of %zu, dropped", name, k,
               static_cast<int>(o.ObjectIndex), s.Objects.size());
      continue;
    }
    SortPair pair;
    pair.IntKey = cell;
    // The value indexes the kept objects, not those read. If the second of three is dropped, the
    // third gets value 1.
    pair.Value = static_cast<std::int32_t>(objects.size());
    keys.push_back(pair);
    objects.push_back(o);
  }
  // Sorting brings equal cells together, which the run search below depends on. Nothing here
  // relies on the order within a cell.
  HeapSortIntPairs(keys.data(), static_cast<int>(keys.size()));
  Tracks.Objects.reserve(objects.size());
  for (const SortPair& pair : keys) Tracks.Objects.push_back(objects[static_cast<std::size_t>(pair.Value)]);

  // Each run of equal keys becomes one cell's range. Sorted keys 5, 5, 9 give cell 5 first 0 and
  // count 2, and cell 9 first 2 and count 1.
  for (std::size_t k = 0; k < keys.size();) {
    std::size_t end = k;
    while (end < keys.size() && keys[end].IntKey == keys[k].IntKey) ++end;
    LevelCell& cell = s.Grid.Cells[static_cast<std::size_t>(keys[k].IntKey)];
    cell.FirstTrackObject = static_cast<std::uint16_t>(k);
    cell.TrackObjectCount = static_cast<std::uint16_t>(end - k);
    k = end;
  }

  for (TrackObject& o : Tracks.Objects) {
    if (o.ObjectIndex >= 0 && s.Objects[static_cast<std::size_t>(o.ObjectIndex)].Kind > 3)
      o.Shade = ShadowMapShade(o.Position.x, o.Position.y + 6.0f, o.Position.z) ? 1 : 0;
    // Written as a negated comparison so that NaN is replaced too, along with zero, negative and
    // tiny scales.
    if (!(o.Scale >= 0.0001f)) o.Scale = 1.0f;
    o.Removed = 0;
  }
}

void BuildFallbackTrack() {
  TrackState& t = Tracks;
  t.Points.assign(2, TrackPoint{});
  t.Points[0].Position = Scenario.StartPosition;
  t.Points[0].Orientation = Scenario.StartOrientation;
  t.Points[1] = t.Points[0];
  t.Points[1].Position.z += 32.0f;
  t.Points[1].LineDistance = 32.0f;
  t.Points[1].RoadDistance = 32.0f;
  // One usable point plus its successor is the least that TrackQuery accepts.
  t.PointCount = 1;
  t.Closed = false;
  t.LineLength = 32.0f;
  t.RoadLength = 32.0f;
  t.Zones.clear();
  t.Arrows.clear();
}

// Walks inwards from both ends. With 31 points 100 units apart on an open track, LineLength is
// 2900, so first stops at 5 (500) and last at 19 (1900). A track that is too short ends with last
// below first, an empty range: the fallback track gives 1 and 0.
void ComputeValidRange() {
  TrackState& t = Tracks;
  if (t.Closed || t.Points.empty()) {
    t.ValidFirst = 0;
    t.ValidLast = -1;
    return;
  }
  const int last = static_cast<int>(t.Points.size()) - 1;
  int first = 0;
  while (first < last && t.Points[static_cast<std::size_t>(first)].LineDistance < 480.0f) ++first;
  int end = last;
  while (end > 0 && t.Points[static_cast<std::size_t>(end)].LineDistance > t.LineLength - 1000.0f) --end;
  t.ValidFirst = first;
  t.ValidLast = end;
}

// Each pass turns the limits into world points along one side, averages every point with its
// neighbours in the weights 1, 2, 1 and projects the result back onto the point's lateral axis.
// Only the first PointCount entries are smoothed; the extra ones keep their starting limits.
void ComputeRacingLineLimits() {
  TrackState& t = Tracks;
  const int n = t.PointCount;
  t.RacingLineLimits.assign(t.Points.size(), RacingLineLimit{});
  if (n <= 0) return;
  std::vector<std::int16_t> low(t.Points.size()), high(t.Points.size());
  for (std::size_t i = 0; i < t.Points.size(); ++i) {
    // The starting limits lie 5 units outside the road's edges and remain the outer bounds in all
    // passes.
    low[i] = ClampToI16(t.Points[i].LeftLimit - 50.0);
    high[i] = ClampToI16(t.Points[i].RightLimit + 50.0);
    t.RacingLineLimits[i] = {low[i], high[i]};
  }
  // Neighbours wrap on a closed track; an open one's ends keep themselves as
  // neighbour instead of reaching round to the other end.
  auto neighbour = [&](int j) {
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again: -1 with n 10 gives 9.
    if (t.Closed) return (j % n + n) % n;
    return std::clamp(j, 0, n - 1);
  };
  std::vector<Triple> side(static_cast<std::size_t>(n));
  for (int pass = 0; pass < 5; ++pass) {
    for (int which = 0; which < 2; ++which) {
      // The whole side is computed before any limit changes, so the averages below use only values
      // from before this step.
      for (int i = 0; i < n; ++i) {
        const TrackPoint& p = t.Points[static_cast<std::size_t>(i)];
        const RacingLineLimit& l = t.RacingLineLimits[static_cast<std::size_t>(i)];
        side[static_cast<std::size_t>(i)] = p.Position + p.Orientation.Column(0) * ((which == 0 ? l.Left : l.Right) * 0.1f);
      }
      for (int i = 0; i < n; ++i) {
        const TrackPoint& p = t.Points[static_cast<std::size_t>(i)];
        const Triple smoothed = (side[static_cast<std::size_t>(neighbour(i - 1))] + side[static_cast<std::size_t>(i)] * 2.0f +
                                 side[static_cast<std::size_t>(neighbour(i + 1))]) *
                                0.25f;
        // The factor 10 returns to tenths of a unit. floor with 0.5 added rounds to the nearest
        // value below zero too: -12.3 becomes -12.
        const double v = std::floor((smoothed - p.Position).Dot(p.Orientation.Column(0)) * 10.0f + 0.5f);
        RacingLineLimit& l = t.RacingLineLimits[static_cast<std::size_t>(i)];
        // Limits may move inwards but not past their outer bound. On a straight with left limits
        // -150, -150, -50, -150, the second moves in to -125, while the third averages -100 and is
        // held at -50.
        if (which == 0) l.Left = ClampToI16(std::max(v, static_cast<double>(low[static_cast<std::size_t>(i)])));
        else l.Right = ClampToI16(std::min(v, static_cast<double>(high[static_cast<std::size_t>(i)])));
      }
    }
  }
}

bool LoadTrackFiles(const char* scenarioName, int track, int markerMode) {
  TrackState& t = Tracks;
  // The reset below would wipe these two, which do not come from the files read here, so they are
  // carried across it.
  const std::vector<TrackObject> objects = std::move(t.Objects);
  const std::uint8_t flag = t.ScenarioTrackFlag;
  t = TrackState{};
  t.Objects = std::move(objects);
  t.ScenarioTrackFlag = flag;
  t.TrackNumber = track;
  // Waypoint races get no track points and skip FinishTrackPoints. PointCount stays 0, and
  // TrackQuery then leaves its position unchanged.
  if (RaceType == kRaceTypeWaypointCourse || RaceType == kRaceTypeWaypoint)
    return LoadWaypoints(scenarioName, track, markerMode);

  const std::string path = TrackPath(scenarioName, track, "trk");
  std::vector<std::uint8_t> bytes;
  if (!ReadContentFile(path.c_str(), bytes)) {
    WorldLog("%s: the track file cannot be read, the fallback track is used", path.c_str());
    BuildFallbackTrack();
  } else {
    TrackFile file;
    if (!ParseTrackFile(bytes.data(), bytes.size(), file, path.c_str())) return false;
    InstallTrackPoints(std::move(file), path.c_str());
  }
  FinishTrackPoints();
  return true;
}

void InstallTrackPoints(TrackFile file, const char* name) {
  TrackState& t = Tracks;
  // A track needs one usable point and the one after it.
  const std::size_t needed = file.Closed ? 2 : 3;
  if (file.Points.size() < needed) {
    WorldLog("%s: %zu track points are too few for a track, the fallback track is used", name, file.Points.size());
    BuildFallbackTrack();
    return;
  }
  // This has to come before the moves, since it works on the arrays still held by file.
  BuildTrackZones(file.Points, file.Zones, file.Arrows, name);
  t.Points = std::move(file.Points);
  t.Zones = std::move(file.Zones);
  t.Arrows = std::move(file.Arrows);
  t.Closed = file.Closed;
  // Of 101 points, a closed track uses 100 and an open one 99. Either way index PointCount is
  // valid, and its distances are the track's lengths.
  t.PointCount = static_cast<std::int32_t>(t.Points.size()) - (t.Closed ? 1 : 2);
  const TrackPoint& end = t.Points[static_cast<std::size_t>(t.PointCount)];
  t.LineLength = end.LineDistance;
  t.RoadLength = end.RoadDistance;
  Scenario.StartPosition = t.Points[1].Position;
  Scenario.StartOrientation = t.Points[1].Orientation;
}

// Needs the points, their count and the line length in place. Without the racing-line request the
// limits are left as they are, empty after LoadTrackFiles.
void FinishTrackPoints() {
  if (RaceSetup.RacingLine) ComputeRacingLineLimits();
  ComputeValidRange();
  AnalyseTrackCurves(RaceFlags.TestCentre != 0);
}

void GenerateCheckpoints() {
  TrackState& t = Tracks;
  // Every row is reset, so rows past the new count hold nothing from an earlier table.
  for (CheckpointRow& row : CheckpointTable) row = CheckpointRow{};
  t.Checkpoints.clear();
  // An open track gives up its last 50 usable points, which puts the finish before the end of the
  // line.
  const int usable = t.PointCount - (t.Closed ? 0 : 50);
  if (usable <= 0 || t.Points.empty()) return;
  // Rounds up, so a partial stretch still gets a checkpoint. 200 usable points give 3, at indices
  // 0, 94 and 199; 188 give 2, at 0 and 187. If the row limit cuts the number, the last one still
  // goes to the final usable point.
  const int n = std::min((usable + 93) / 94, kCheckpointRows);
  for (int k = 0; k < n; ++k) {
    const int index = k < n - 1 ? 94 * k : usable - 1;
    const TrackPoint& p = t.Points[static_cast<std::size_t>(index)];
    Checkpoint c;
    c.Position = p.Position;
    c.Orientation = p.Orientation;
    // The first and last checkpoints carry no model.
    c.ModelIndex = k == 0 || k == n - 1 ? -1 : static_cast<std::int16_t>(Scenario.CheckpointModel);
    t.Checkpoints.push_back(c);
    CheckpointTable[k].TrackPoint = static_cast<std::int16_t>(index);
  }
}

void LoadScenarioCheckpoints() {
  if (RaceType != kRaceTypeCheckpoint && RaceType != kRaceTypeRally) return;
  TrackState& t = Tracks;
  const int n = LoadCheckpoints();
  // Without stored rows the checkpoints are spread over the track instead, and that also fills the
  // table.
  if (n <= 0) {
    GenerateCheckpoints();
    return;
  }
  t.Checkpoints.clear();
  if (t.Points.empty()) return;
  const int last = static_cast<int>(t.Points.size()) - 1;
  for (int k = 0; k < n && k < kCheckpointRows; ++k) {
    int index = CheckpointTable[k].TrackPoint;
    if (index < 0 || index > last) {
      WorldLog("LoadScenario: checkpoint %d names track point %d of %d, moved to the nearest end", k, index, last + 1);
      index = std::clamp(index, 0, last);
    }
    const TrackPoint& p = t.Points[static_cast<std::size_t>(index)];
    Checkpoint c;
    c.Position = p.Position;
    c.Orientation = p.Orientation;
    c.ModelIndex = k == 0 || k == n - 1 ? -1 : static_cast<std::int16_t>(Scenario.CheckpointModel);
    t.Checkpoints.push_back(c);
  }
}

// GuideTable is not part of this record and has its own release in FreeGuideTable.
void FreeTracks() { Tracks = TrackState{}; }

std::vector<GuideOffsets> GuideTable;

void BuildGuideTable() {
  GuideTable.clear();
  const int count = std::min(Tracks.PointCount, static_cast<int>(Tracks.Points.size()));
  if (count <= 0) return;
  GuideTable.assign(static_cast<std::size_t>(count), GuideOffsets{});
  // (0, -1) is the pair ComputeValidRange stores for a closed track, where every point counts. An
  // empty range such as 1 and 0 still counts as open and leaves all entries at zero.
  const bool open = !(Tracks.ValidFirst == 0 && Tracks.ValidLast == -1);
  for (int i = 0; i < count; ++i) {
    if (open && (i < Tracks.ValidFirst || i > Tracks.ValidLast)) continue;
    const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
    GuideTable[static_cast<std::size_t>(i)] = GuideOffsets{p.LeftLimit, p.RightLimit};
  }
}

void FreeGuideTable() {
  GuideTable.clear();
  // clear alone keeps the capacity; this asks for the memory to be given back.
  GuideTable.shrink_to_fit();
}
