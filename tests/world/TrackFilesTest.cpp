// The track files through their readers and through the scenario's track
// steps: both record sizes and the zone section, damaged files, the zone
// drop and renumbering, the fallback track, the usable point counts, the
// valid range, track objects sorted into cells, waypoints and checkpoints.
#include "TrackFixtures.h"

#include "graphics/TgaFile.h"
#include "world/TrackCheckpoints.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "support/LogTap.h"
#include "support/TempDir.h"
#include "world/Scenario.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace trackfixtures;
using Bytes = std::vector<std::uint8_t>;

// Builds an arrow that differs from a default one only in x, radius and flags, so a shift by
// BuildTrackZones shows directly against a known position.
TrackArrow Arrow(float x, float radius, std::uint32_t flags) {
  TrackArrow a;
  a.Position = Triple(x, 0, 0);
  a.Radius = radius;
  a.Flags = flags;
  return a;
}

// A zone owns the arrows first to first + count - 1 of the shared arrow array. Nothing is checked
// here, so tests can also build ranges that run outside it.
TrackZone Zone(std::uint16_t point, std::uint16_t first, std::uint16_t count) {
  TrackZone z;
  z.PointIndex = point;
  z.FirstArrow = first;
  z.ArrowCount = count;
  return z;
}

// Writes the same three points in each version and reads them back. Versions up to 0xffff use
// 72-byte records, which lose the section marker; 0x10000 uses 76 bytes and keeps it; 0x10001 also
// appends the zone section of 84 bytes for one zone and one arrow.
TEST(TrackFileFormat, RecordSizesAndVersions) {
  struct Case {
    std::int32_t Version;
    std::size_t Size;  // without the header
    bool Marker;       // the section marker survives
    bool Zones;
  };
  const Case cases[] = {
      {0, 3 * 72, false, false},
      {0xffff, 3 * 72, false, false},
      {0x10000, 3 * 76, true, false},
      {0x10001, 3 * 76 + 16 + 12 + 56, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    TrackFile file;
    file.Version = c.Version;
    file.Closed = true;
    file.Points = Straight(3);
    // The marker, the zone and the arrow are set for every version, so the older ones show that
    // the encoder leaves out what they cannot hold.
    file.Points[1].SectionMarker = 7;
    file.Points[2].Bounded = 1;
    file.Points[2].ExtraLateral = -12;
    file.Points[2].StoredRadius = 33.5f;
    // One element off the diagonal is enough to catch a matrix written and read in different
    // element order, since a transposed read would put 0.25 in m[1][0].
    file.Points[1].Orientation.m[0][1] = 0.25f;
    file.Zones.push_back(Zone(1, 0, 1));
    file.Arrows.push_back(Arrow(5, 20, 3));
    const Bytes bytes = EncodeTrackFile(file);
    // The 16 bytes are the file header, which Size leaves out.
    ASSERT_EQ(bytes.size(), 16 + c.Size);
    TrackFile read;
    ASSERT_TRUE(ParseTrackFile(bytes.data(), bytes.size(), read, "t.trk"));
    EXPECT_TRUE(read.Closed);
    ASSERT_EQ(read.Points.size(), 3u);
    EXPECT_EQ(read.Points[1].SectionMarker, c.Marker ? 7 : 0);
    EXPECT_EQ(read.Points[2].Bounded, 1);
    EXPECT_EQ(read.Points[2].ExtraLateral, -12);
    EXPECT_EQ(read.Points[2].StoredRadius, 33.5f);
    EXPECT_EQ(read.Points[1].Orientation.m[0][1], 0.25f);
    EXPECT_EQ(read.Points[2].Position.z, 80.0f);
    EXPECT_EQ(read.Points[2].LeftLimit, -500);
    EXPECT_EQ(read.Zones.size(), c.Zones ? 1u : 0u);
    EXPECT_EQ(read.Arrows.size(), c.Zones ? 1u : 0u);
  }
}

// The rule for track files is that damage to the header or the points fails the parse, while
// damage to the zone section only costs the zones and keeps the points.
TEST(TrackFileFormat, DamagedFilesFailCleanly) {
  TrackFile good;
  good.Points = Straight(4);
  good.Zones.push_back(Zone(1, 0, 1));
  good.Arrows.push_back(Arrow(0, 1, 0));
  const Bytes trk = EncodeTrackFile(good);
  // Takes the bytes by value, so each case damages a copy and trk stays whole for the next one.
  // The caller must keep at + 4 within the data.
  auto patched = [](Bytes b, std::size_t at, std::int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Case {
    const char* Name;
    Bytes Data;
    bool Parses;
    std::size_t Zones;
  };
  // The zone section starts after the header and four 76-byte records, at byte 320. Its zone count
  // lies 4 bytes in and its arrow count 8 bytes in, which the cases below patch.
  const std::size_t zoneAt = 16 + 4 * 76;
  // A point count of 6 needs 456 bytes after the header, but the points and zone section together
  // have only 388. A count of 5 would need 380 and fit. The huge counts times the record size do
  // not fit in 32 bits, so a size check must not wrap.
  const Case cases[] = {
      {"empty", {}, false, 0},
      {"short header", Bytes(trk.begin(), trk.begin() + 15), false, 0},
      {"records cut", Bytes(trk.begin(), trk.begin() + 16 + 3 * 76 + 10), false, 0},
      {"negative count", patched(trk, 0, -1), false, 0},
      {"huge count", patched(trk, 0, 0x7fffffff), false, 0},
      {"count beyond the bytes", patched(trk, 0, 6), false, 0},
      {"zone header cut: no zones", Bytes(trk.begin(), trk.begin() + zoneAt + 8), true, 0},
      {"zone block cut: no zones", Bytes(trk.begin(), trk.end() - 1), true, 0},
      {"zone count negative: no zones", patched(trk, zoneAt + 4, -3), true, 0},
      {"huge zone count: no zones", patched(trk, zoneAt + 4, 0x7fffffff), true, 0},
      {"arrow count 0: no zones", patched(trk, zoneAt + 8, 0), true, 0},
      {"whole", trk, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TrackFile read;
    // Zones are checked after a failed parse as well: a rejected file must not leave any behind.
    EXPECT_EQ(ParseTrackFile(c.Data.data(), c.Data.size(), read, "t.trk"), c.Parses);
    EXPECT_EQ(read.Zones.size(), c.Zones);
  }

  std::vector<TrackObject> objects(3);
  const Bytes tob = EncodeTrackObjectFile(objects);
  std::vector<Checkpoint> waypoints(3);
  const Bytes wtr = EncodeWaypointFile(waypoints);
  struct ObjectCase {
    const char* Name;
    Bytes Data;
    bool Parses;
    std::size_t Count;
  };
  // Object files are read more leniently than tracks: the count is only an upper bound and each
  // whole record present is kept. With one byte missing two of three remain, and a count of 1000
  // still gives the three that exist.
  const ObjectCase objectCases[] = {
      {"short header", Bytes(tob.begin(), tob.begin() + 12), false, 0},
      {"negative count", patched(tob, 0, -5), false, 0},
      {"last record cut: the whole ones stay", Bytes(tob.begin(), tob.end() - 1), true, 2},
      {"count beyond the bytes", patched(tob, 0, 1000), true, 3},
      {"whole", tob, true, 3},
  };
  for (const ObjectCase& c : objectCases) {
    SCOPED_TRACE(c.Name);
    std::vector<TrackObject> read;
    EXPECT_EQ(ParseTrackObjectFile(c.Data.data(), c.Data.size(), read, "t.tob"), c.Parses);
    EXPECT_EQ(read.size(), c.Count);
  }
  // Waypoint files are strict again: a single missing byte rejects the file and leaves the list
  // empty, where an object file would keep its whole records.
  const ObjectCase waypointCases[] = {
      {"short header", Bytes(wtr.begin(), wtr.begin() + 4), false, 0},
      {"negative count", patched(wtr, 0, -1), false, 0},
      {"records cut", Bytes(wtr.begin(), wtr.end() - 1), false, 0},
      {"whole", wtr, true, 3},
  };
  for (const ObjectCase& c : waypointCases) {
    SCOPED_TRACE(c.Name);
    std::vector<Checkpoint> read;
    EXPECT_EQ(ParseWaypointFile(c.Data.data(), c.Data.size(), read, "t.wtr"), c.Parses);
    EXPECT_EQ(read.size(), c.Count);
  }
}

TEST(TrackZones, ZonesWithoutArrowsDropAndTheRestRenumber) {
  std::vector<TrackPoint> points = Straight(10);
  points[4].Bounded = 1;
  // The first arrow starts with its top 12 bits set, to show that they are replaced by the zone
  // index and not merged with it.
  std::vector<TrackArrow> arrows = {Arrow(0, 10, 0xfff00001u), Arrow(0, 30, 0), Arrow(0, 20, 1), Arrow(0, 5, 0x10)};
  // Arrow 1 gets +z as its first axis while arrow 2 keeps the default +x, so the shift at the
  // bounded point can be seen to follow each arrow's own axis.
  arrows[1].Orientation.SetColumn(0, Triple(0, 0, 1));
  std::vector<TrackZone> zones = {
      Zone(2, 0, 1),    // kept: becomes 0
      Zone(3, 0, 0),    // no arrows: dropped
      Zone(4, 1, 2),    // bounded point: arrows shift; becomes 1
      Zone(50, 3, 1),   // point outside the track: dropped
      Zone(5, 3, 9),    // arrows outside the array: dropped
      Zone(6, 3, 1),    // becomes 2
  };
  // Works in place: zones shrinks from six to three, and the arrows get new flags and positions
  // but keep their places in the array, so FirstArrow stays usable.
  BuildTrackZones(points, zones, arrows, "t.trk");
  ASSERT_EQ(zones.size(), 3u);
  EXPECT_EQ(zones[0].PointIndex, 2);
  EXPECT_EQ(zones[1].PointIndex, 4);
  EXPECT_EQ(zones[2].PointIndex, 6);
  // Zone 1 covers arrows 1 and 2 with radii 30 and 20, and its own radius comes out as 30.
  EXPECT_EQ(zones[1].Radius, 30.0f);
  EXPECT_EQ(zones[0].Phases[7], -1.0f);
  EXPECT_EQ(zones[0].Colours[3], 0xff00ff00u);
  // Top 12 bits: the zone's new index; the file's own top bits are gone.
  EXPECT_EQ(arrows[0].Flags, 0x00000001u);
  EXPECT_EQ(arrows[1].Flags, 1u << 20);
  EXPECT_EQ(arrows[2].Flags, 1u << 20 | 1u);
  // Two dropped zones also named arrow 3. It carries index 2, from the kept zone at point 6, so
  // the numbers count only the zones that stay.
  EXPECT_EQ(arrows[3].Flags, 2u << 20 | 0x10u);
  // At the bounded point: 15 units along the first axis, + with bit 0, - without.
  EXPECT_EQ(arrows[1].Position, Triple(0, 0, -15));
  EXPECT_EQ(arrows[2].Position, Triple(15, 0, 0));
  // Arrow 0 has bit 0 set too, but its zone sits at point 2, which is not bounded, so it does not
  // move.
  EXPECT_EQ(arrows[0].Position, Triple(0, 0, 0));
}

// The track steps on files in a scenario folder of their own.
class TrackLoadTest : public ::testing::Test {
 protected:
  // The loaders work on global state, so each test starts from fresh records. The start position
  // (7, 8, 9) matches no track point, which makes it visible whether a load moved it.
  void SetUp() override {
    Scenario = ScenarioRecord{};
    std::strcpy(Scenario.Name, "Tiny");
    Scenario.Version = 1;
    Scenario.StartPosition = Triple(7, 8, 9);
    Scenario.Grid.Width = 2;
    Scenario.Grid.Height = 2;
    // The cell array must hold Width times Height entries, here 2 x 2, because track objects are
    // sorted into it by row and column.
    Scenario.Grid.Cells.resize(4);
    Scenario.Objects.resize(3);
    Scenario.Objects[2].Kind = 5;
    RaceType = kRaceTypeRace;
    RaceFlags = RaceFlagBytes{};
    RaceSetup = RaceSetupRecord{};
    // The loaders find their files relative to the working directory, so this must be in place
    // before a test loads anything.
    cwd_ = std::make_unique<testsupport::ScopedCwd>(run_.Path());
  }
  void TearDown() override {
    // Gives up the working directory while run_ still exists. The declaration order of the two
    // members keeps the same order on destruction: cwd_ is declared last and so goes first.
    cwd_.reset();
    FreeTracks();
    Scenario = ScenarioRecord{};
    RaceType = 0;
    RaceSetup = RaceSetupRecord{};
  }
  // The path must agree with the name and version set in SetUp and with the name and number the
  // tests pass to the loaders. A failed assertion here ends only this helper; the calling test
  // runs on.
  void Write(const char* name, const Bytes& bytes) {
    const fs::path path = fs::path(run_.Path()) / "Scenarios" / "Tiny" / "V1" / "Tracks" / name;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WriteWholeFile(path.string(), bytes));
  }
  // Each call writes the same Tiny_01.trk, so a test with several cases has to load straight after
  // writing.
  void WriteTrack(std::vector<TrackPoint> points, bool closed) {
    TrackFile f;
    f.Closed = closed;
    f.Points = std::move(points);
    Write("Tiny_01.trk", EncodeTrackFile(f));
  }
  testsupport::TempDir run_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

TEST_F(TrackLoadTest, UsablePointCounts) {
  struct Case {
    int Records;
    bool Closed;
    int Count;
  };
  // A closed track loses one record, the repeat of point 0, and an open one loses two: 200 records
  // give 199 or 198. The last two cases are the smallest tracks that still leave one usable point.
  const Case cases[] = {{200, true, 199}, {200, false, 198}, {2, true, 1}, {3, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Records);
    std::vector<TrackPoint> pts = Straight(c.Records);
    pts[1].Position = Triple(1, 2, 40);
    WriteTrack(pts, c.Closed);
    ASSERT_TRUE(LoadTrackFiles("Tiny", 1, 0));
    EXPECT_EQ(Tracks.PointCount, c.Count);
    EXPECT_EQ(Tracks.Closed, c.Closed);
    // The length is the stored distance of the record at index PointCount. Moving point 1 sideways
    // above does not change it, as a length measured from positions would.
    EXPECT_EQ(Tracks.LineLength, 40.0f * c.Count);
    // The level's start moves to point 1.
    EXPECT_EQ(Scenario.StartPosition, Triple(1, 2, 40));
  }
}

TEST_F(TrackLoadTest, TooFewOrNoPointsGiveTheFallbackTrack) {
  struct Case {
    const char* Name;
    int Records;  // -1: no file
    bool Closed;
  };
  // All four leave no usable point: one closed record gives 1 - 1 = 0 and two open ones give 2 - 2
  // = 0.
  const Case cases[] = {{"no file", -1, false}, {"no records", 0, false}, {"one record", 1, true},
                        {"two records open", 2, false}};
  testsupport::LogTap tap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears the file of the previous case; otherwise a case without a file could load an old one.
    fs::remove_all(fs::path(run_.Path()) / "Scenarios");
    if (c.Records >= 0) WriteTrack(Straight(c.Records), c.Closed);
    // The fallback track begins at the level's start and a load may move that start, so it is put
    // back for each case.
    Scenario.StartPosition = Triple(7, 8, 9);
    // Throws away what was logged so far, so that the text taken after the load belongs to this
    // case alone.
    tap.Take();
    ASSERT_TRUE(LoadTrackFiles("Tiny", 1, 0));
    // The log names the track file and says the fallback track is used.
    const std::string log = tap.Take();
    EXPECT_NE(log.find("Tiny_01.trk"), std::string::npos) << log;
    EXPECT_NE(log.find("the fallback track is used"), std::string::npos) << log;
    ASSERT_EQ(Tracks.Points.size(), 2u);
    // The usual count for an open track of two records would be 0. The fallback has 1, which gives
    // queries one segment to work on, from z = 9 to z = 41.
    EXPECT_EQ(Tracks.PointCount, 1);
    EXPECT_FALSE(Tracks.Closed);
    EXPECT_EQ(Tracks.Points[0].Position, Triple(7, 8, 9));
    EXPECT_EQ(Tracks.Points[1].Position, Triple(7, 8, 41));
    EXPECT_EQ(Tracks.LineLength, 32.0f);
    EXPECT_EQ(Tracks.RoadLength, 32.0f);
    TrackPosition pos;
    TrackQuery(pos, 7, 8, 20);
    EXPECT_EQ(pos.PointIndex, 0);
    // The query at z = 20 lies 11 units past the start at z = 9.
    EXPECT_NEAR(pos.LineDistance, 11.0f, 1e-4f);
  }
}

// Ten bytes are less than the header. A file that exists but is damaged fails the load, unlike a
// missing or too short track, which gets the fallback.
TEST_F(TrackLoadTest, DamagedTrackFailsTheLoad) {
  Write("Tiny_01.trk", Bytes(10, 0));
  EXPECT_FALSE(LoadTrackFiles("Tiny", 1, 0));
}

TEST_F(TrackLoadTest, ValidRangeOfOpenTracks) {
  struct Case {
    const char* Name;
    int Records;
    float Spacing;
    bool Closed;
    int First, Last;
  };
  // First is the first point at least 480 along the line, last the last one at least 1000 before
  // its end. The short track is only 32 long, so neither exists and first 9 lies above last 0.
  // Closed tracks have no such ends and get 0 and -1.
  const Case cases[] = {
      // 100 records 40 apart, count 98, length 3920: first >= 480, last <= 2920.
      {"long open", 100, 40, false, 12, 73},
      // Shorter than 48 m: no point reaches 480, the first index stops at the last point.
      {"short open", 10, 4, false, 9, 0},
      {"closed", 100, 40, true, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteTrack(Straight(c.Records, c.Spacing), c.Closed);
    ASSERT_TRUE(LoadTrackFiles("Tiny", 1, 0));
    EXPECT_EQ(Tracks.ValidFirst, c.First);
    EXPECT_EQ(Tracks.ValidLast, c.Last);
  }
}

TEST_F(TrackLoadTest, RacingLineLimitsOnlyWhenAskedAndWithinTheRoad) {
  std::vector<TrackPoint> pts = Straight(40);
  // Even points have 300 and odd ones 700, a zigzag that smoothing must change, while the left
  // edge stays at a constant -500.
  for (std::size_t i = 0; i < pts.size(); ++i) pts[i].RightLimit = static_cast<std::int16_t>(i % 2 ? 700 : 300);
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed);
    WriteTrack(pts, closed);
    // On the second pass the limits of the first are still there, so this load also shows that
    // they are emptied when no racing line is asked for.
    RaceSetup.RacingLine = 0;
    ASSERT_TRUE(LoadTrackFiles("Tiny", 1, 0));
    EXPECT_TRUE(Tracks.RacingLineLimits.empty());
    RaceSetup.RacingLine = 1;
    ASSERT_TRUE(LoadTrackFiles("Tiny", 1, 0));
    ASSERT_EQ(Tracks.RacingLineLimits.size(), pts.size());
    for (int i = 0; i < Tracks.PointCount; ++i) {
      const RacingLineLimit& l = Tracks.RacingLineLimits[static_cast<std::size_t>(i)];
      // The limits are stored in tenths of a unit, so the 5 units of margin are 50: -500 - 50 =
      // -550.
      EXPECT_EQ(l.Left, -550);  // a straight edge stays where it starts
      EXPECT_LE(l.Right, pts[static_cast<std::size_t>(i)].RightLimit + 50);
    }
    // A zigzag edge is smoothed towards its mean, never beyond the road + 5 units.
    const int mid = Tracks.PointCount / 2;
    // For both track kinds mid is 19, so this looks at point 19 and the next line at point 18. The
    // wide point is pulled in below 700 + 50, while the narrow one is held at its cap, 300 + 50 =
    // 350.
    EXPECT_LT(Tracks.RacingLineLimits[static_cast<std::size_t>(mid | 1)].Right, 750);
    EXPECT_EQ(Tracks.RacingLineLimits[static_cast<std::size_t>(mid & ~1)].Right, 350);
  }
}

TEST_F(TrackLoadTest, TrackObjectsSortIntoCells) {
  auto object = [](float x, float z, std::int16_t index, float scale) {
    TrackObject o;
    std::strcpy(o.Name, "Pylone");
    o.ObjectIndex = index;
    o.Position = Triple(x, 0, z);
    o.Scale = scale;
    // Set on purpose: a loaded object must come out with this cleared, whatever the file says.
    o.Removed = 1;
    return o;
  };
  // Cells: column = floor(x / 1024) + 1, row = floor(z / 1024) + 1.
  const std::vector<TrackObject> objects = {
      object(500, 500, 0, 2.0f),     // cell 3
      object(-500, -500, 1, 0.0f),   // cell 0, scale 0 becomes 1
      object(600, 600, -1, 1.0f),    // cell 3, no object
      object(5000, 0, 0, 1.0f),      // outside the grid: dropped
      object(100, -100, 7, 1.0f),    // object index past the level's 3: dropped
      object(-100, 100, 2, 1.0f),    // cell 2
  };
  Write("Tiny_01.tob", EncodeTrackObjectFile(objects));
  LoadTrackObjects("Tiny", 1);
  ASSERT_EQ(Tracks.Objects.size(), 4u);
  // A reference, so the checks after the later loads see the current cells and not a copy.
  const std::vector<LevelCell>& cells = Scenario.Grid.Cells;
  EXPECT_EQ(cells[0].TrackObjectCount, 1);
  EXPECT_EQ(cells[1].TrackObjectCount, 0);
  EXPECT_EQ(cells[2].TrackObjectCount, 1);
  EXPECT_EQ(cells[3].TrackObjectCount, 2);
  // Objects are stored in cell order, and each cell keeps its first index and count. Cells 0, 2
  // and 3 hold 1, 1 and 2 objects, so they start at 0, 1 and 2. Cell index is row * 2 + column.
  EXPECT_EQ(cells[0].FirstTrackObject, 0);
  EXPECT_EQ(cells[2].FirstTrackObject, 1);
  EXPECT_EQ(cells[3].FirstTrackObject, 2);
  EXPECT_EQ(Tracks.Objects[0].Scale, 1.0f);
  EXPECT_EQ(Tracks.Objects[1].ObjectIndex, 2);
  for (const TrackObject& o : Tracks.Objects) EXPECT_EQ(o.Removed, 0);
  // The track points step keeps the objects.
  WriteTrack(Straight(5), true);
  ASSERT_TRUE(LoadTrackFiles("Tiny", 1, 0));
  EXPECT_EQ(Tracks.Objects.size(), 4u);
  // No file: none, and the cells forget the last ones.
  LoadTrackObjects("Tiny", 2);
  EXPECT_TRUE(Tracks.Objects.empty());
  EXPECT_EQ(cells[3].TrackObjectCount, 0);
}

TEST_F(TrackLoadTest, GeneratedCheckpointsOnAnOpenTrack) {
  RaceType = kRaceTypeCheckpoint;
  Scenario.CheckpointModel = 9;
  WriteTrack(Straight(1002), false);  // count 1000
  ASSERT_TRUE(LoadTrackFiles("Tiny", 1, 0));
  ASSERT_EQ(Tracks.PointCount, 1000);
  LoadScenarioCheckpoints();
  ASSERT_EQ(Tracks.Checkpoints.size(), 11u);
  for (int k = 0; k < 11; ++k) {
    // The first ten stand 94 points apart, up to 846. The last does not follow that step, which
    // would give 940, but is set at 949.
    const int point = k < 10 ? 94 * k : 949;
    EXPECT_EQ(CheckpointTable[k].TrackPoint, point);
    EXPECT_EQ(Tracks.Checkpoints[static_cast<std::size_t>(k)].Position, Triple(0, 0, 40.0f * point));
    EXPECT_EQ(Tracks.Checkpoints[static_cast<std::size_t>(k)].ModelIndex, k == 0 || k == 10 ? -1 : 9);
  }
  // The entry after the last checkpoint holds -1 and marks the end of the table.
  EXPECT_EQ(CheckpointTable[11].TrackPoint, -1);
  // At most 48 on a long closed track.
  WriteTrack(Straight(5001), true);
  ASSERT_TRUE(LoadTrackFiles("Tiny", 1, 0));
  LoadScenarioCheckpoints();
  EXPECT_EQ(Tracks.Checkpoints.size(), 48u);
  // On a closed track the last checkpoint is the last usable point: 5001 records give 5000 points,
  // so index 4999.
  EXPECT_EQ(CheckpointTable[47].TrackPoint, 4999);
}

TEST_F(TrackLoadTest, CheckpointRowsFromTheRaceFile) {
  RaceType = kRaceTypeCheckpoint;
  std::strcpy(RaceSetup.TrackName, "Tiny");
  RaceSetup.TrackNumber = 1;
  // The first line is not a checkpoint; each line after it is one, and its first number is the
  // track point. The last row has only that number and still counts.
  const std::string text = "\"60.0\"\n5,0,10\n300,0,10\n-4,0,10\n9\n";
  const fs::path cpt = fs::path(run_.Path()) / "RaceDat" / "Tiny_01.cpt";
  fs::create_directories(cpt.parent_path());
  ASSERT_TRUE(WriteWholeFile(cpt.string(), Bytes(text.begin(), text.end())));
  WriteTrack(Straight(22), false);  // 22 records, count 20
  ASSERT_TRUE(LoadTrackFiles("Tiny", 1, 0));
  LoadScenarioCheckpoints();
  ASSERT_EQ(Tracks.Checkpoints.size(), 4u);
  // Rows naming points outside the track are moved to its ends.
  EXPECT_EQ(Tracks.Checkpoints[0].Position.z, 200.0f);
  // The upper end is the last record, 21, and not the last usable point, 19.
  EXPECT_EQ(Tracks.Checkpoints[1].Position.z, 21 * 40.0f);
  EXPECT_EQ(Tracks.Checkpoints[2].Position.z, 0.0f);
  EXPECT_EQ(Tracks.Checkpoints[3].Position.z, 360.0f);
  EXPECT_EQ(CheckpointTable[0].TrackPoint, 5);
  // Only the position is moved to the track's end; the table keeps the number as the file gave it.
  EXPECT_EQ(CheckpointTable[2].TrackPoint, -4);
}

TEST_F(TrackLoadTest, WaypointsTurnToTheirDirectionOfTravel) {
  RaceType = kRaceTypeWaypoint;
  Scenario.StartModel = 11;
  Scenario.FinishModel = 12;
  Scenario.CheckpointModel = 13;
  std::vector<Checkpoint> w(4);
  // Along +z, all facing +z, except the second, which faces -z.
  for (int k = 0; k < 4; ++k) {
    w[static_cast<std::size_t>(k)].Position = Triple(0, 0, 100.0f * k);
    w[static_cast<std::size_t>(k)].ModelIndex = static_cast<std::int16_t>(k == 2 ? 400 : 5);
  }
  // Negating the first and third axes is a half turn about the up axis, so the frame stays
  // right-handed.
  w[1].Orientation.SetColumn(0, Triple(-1, 0, 0));
  w[1].Orientation.SetColumn(2, Triple(0, 0, -1));
  // The last one faces back as well.
  w[3].Orientation = w[1].Orientation;
  Write("Tiny_01.wtr", EncodeWaypointFile(w));
  for (int markerMode : {0, 2}) {
    SCOPED_TRACE(markerMode);
    ASSERT_TRUE(LoadTrackFiles("Tiny", 1, markerMode));
    ASSERT_EQ(Tracks.Checkpoints.size(), 4u);
    EXPECT_TRUE(Tracks.Points.empty());
    const std::vector<Checkpoint>& c = Tracks.Checkpoints;
    EXPECT_EQ(c[0].ModelIndex, 11);
    // With marker mode 0 the inner waypoints keep the model from the file, while mode 2 gives them
    // the level's checkpoint model. The first and last get the start and finish models in both
    // modes.
    EXPECT_EQ(c[1].ModelIndex, markerMode ? 13 : 5);
    EXPECT_EQ(c[2].ModelIndex, markerMode ? 13 : -1);  // 400 lies outside the model table
    EXPECT_EQ(c[3].ModelIndex, 12);
    EXPECT_EQ(c[0].Orientation.Column(2), Triple(0, 0, 1));
    // Waypoint 2 lies ahead of waypoint 1, which faced away: turned round.
    EXPECT_EQ(c[1].Orientation.Column(2), Triple(0, 0, 1));
    EXPECT_EQ(c[1].Orientation.Column(0), Triple(1, 0, 0));
    // The last waypoint has none ahead of it, yet it too ends up facing +z, the direction in which
    // it is reached.
    EXPECT_EQ(c[3].Orientation.Column(2), Triple(0, 0, 1));
  }
  // A waypoint race on a track without waypoints: the queries leave positions alone.
  TrackPosition pos;
  pos.PointIndex = 3;
  TrackQuery(pos, 0, 0, 50);
  EXPECT_EQ(pos.PointIndex, 3);
  // Missing or damaged: the load fails.
  Write("Tiny_01.wtr", Bytes(20, 0xff));
  // The first four bytes read as a count of -1. There is no fallback for waypoints, so a damaged
  // file and a missing one both fail the load.
  EXPECT_FALSE(LoadTrackFiles("Tiny", 1, 0));
  fs::remove(fs::path(run_.Path()) / "Scenarios" / "Tiny" / "V1" / "Tracks" / "Tiny_01.wtr");
  EXPECT_FALSE(LoadTrackFiles("Tiny", 1, 0));
}

}  // namespace
