// The track of a scenario: the ideal line as an array of track points with
// the road's distances, limits and curve data, the track zones with their
// arrow boards, the track objects placed for this track, the checkpoints or
// waypoints and the racing-line limits. LoadScenario reads them through the
// steps below; TrackQuery tells any position where it lies on the track.
//
// Threads: the loader thread fills the state while the main thread only
// polls the race session's flags; the race reads it afterwards.
#pragma once
#include "system/Math3D.h"

#include <array>
#include <cstdint>
#include <vector>

// One point of the ideal line.
struct TrackPoint {
  Triple Position;               // units
  float LineDistance = 0;        // along the ideal line from point 0 (units)
  float StoredRadius = 0;        // metres, 0 straight; smoothed at load
  Matrix3 Orientation;           // columns: lateral, up, forward
  float RacingLineOffset = 0;    // units along the lateral axis
  float RoadDistance = 0;        // along the road from point 0 (units)
  std::int16_t LeftLimit = 0;    // tenths of a unit, lateral offsets of the road's edges
  std::int16_t RightLimit = 0;
  std::int16_t ExtraLateral = 0; // tenths of a unit
  std::uint16_t SectionMarker = 0;
  std::int16_t NextCurveApex = 0;   // index of the next apex ahead, 0 none
  std::int16_t NextSharpApex = 0;
  std::int16_t CurveKind = 0;       // 0 none, 1..3 severity (3 sharpest), 5 S-bend; negative for negative radius
  std::uint16_t Bounded = 0;        // the road limits are checked and the zone arrows shifted
  float CurveRadius = 0;            // computed, metres, signed; 0 straight
  // Speed limits of the point for the computer drivers: low byte a maximum,
  // high byte a minimum speed in m/s (0 and 255 none). No track file holds
  // them yet: 0.
  std::uint16_t SpeedWord = 0;
  std::uint32_t Spare[6] = {};
};

// An arrow board of a track zone (the file's 56-byte record).
struct TrackArrow {
  Triple Position;
  Matrix3 Orientation;
  float Radius = 0;
  // Bits 0 and 1: from which side of the first axis the arrow is seen (bit 0
  // also the direction of the load-time shift); bit 4 doubles the drawn
  // scale; the top 12 bits hold the owning zone's index (set at load).
  std::uint32_t Flags = 0;
};
constexpr std::uint32_t kArrowFileBits = 0x000fffffu;
constexpr int kArrowZoneShift = 20;
constexpr int kMaxTrackZones = 4096;  // the zone index has 12 bits

struct TrackZone {
  std::uint16_t PointIndex = 0;
  std::uint16_t Word = 0;
  std::uint16_t FirstArrow = 0;
  std::uint16_t ArrowCount = 0;
  std::uint32_t Word2 = 0;
  std::uint32_t State = 0;  // one 4-bit nibble per car index
  std::uint32_t Colours[8] = {0xff00ff00u, 0xff00ff00u, 0xff00ff00u, 0xff00ff00u,
                              0xff00ff00u, 0xff00ff00u, 0xff00ff00u, 0xff00ff00u};
  float RunTimes[8] = {};
  float Phases[8] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
  float Fades[8] = {};
  float Radius = 0;  // the largest arrow radius
};

// An object placed for one track (the .tob file's 112-byte record).
struct TrackObject {
  char Name[32] = {};
  std::int16_t ObjectIndex = -1;  // into the level objects
  std::uint16_t Word = 0;
  Triple Position;
  Matrix3 Orientation;
  std::uint8_t Carried1[8] = {};
  std::uint16_t Shade = 0;    // 1 in the sun's shadow; the draw's darkening value
  std::uint16_t Removed = 0;
  std::uint8_t Carried2[4] = {};
  float Scale = 1.0f;
  std::uint8_t Carried3[8] = {};
};
constexpr int kMaxTrackObjects = 4096;

// A checkpoint or a waypoint.
struct Checkpoint {
  std::int16_t ModelIndex = -1;
  std::uint16_t Word = 0;  // the draw's darkening value
  Triple Position;
  Matrix3 Orientation;
  std::uint8_t Shown = 0;
  float Fade = 0;
  float Value = -1.0f;
};

// Where a position lies on the track; one per car and per query user.
struct TrackPosition {
  std::int32_t PointIndex = 0;   // input: the index of the previous query
  float LineDistance = 0;
  float Fraction = 0;            // between the point and the next; not clamped
  float LateralOffset = 0;       // input: above 100 in magnitude widens the next search
  float RacingLineDeviation = 0; // lateral offset - racing-line offset
  float RoadDistance = 0;
  float RacingLineOffset = 0;
  float LeftLimit = 0;           // units
  float RightLimit = 0;
  Triple LinePosition;
  Matrix3 LineOrientation;
  Matrix3 RacingLineFrame;       // lateral, up and forward axes along the racing line
  float ExtraLateral = 0;        // units
  std::uint8_t OnRoad = 0;
};

struct RacingLineLimit {
  std::int16_t Left = 0;
  std::int16_t Right = 0;
};

struct TrackState {
  std::int32_t TrackNumber = 0;
  // The usable points; the array holds one or two more.
  std::vector<TrackPoint> Points;
  std::int32_t PointCount = 0;
  bool Closed = false;
  float LineLength = 0;
  float RoadLength = 0;
  std::vector<RacingLineLimit> RacingLineLimits;  // empty unless the race asks for the racing line
  // Open tracks: the first and last index inside the race; closed: (0, -1).
  std::int32_t ValidFirst = 0;
  std::int32_t ValidLast = -1;
  std::vector<TrackZone> Zones;
  std::vector<TrackArrow> Arrows;
  std::vector<TrackObject> Objects;  // sorted by level cell
  std::vector<Checkpoint> Checkpoints;
  // Set by the scenario; the route path looks further ahead when set.
  std::uint8_t ScenarioTrackFlag = 0;
};
extern TrackState Tracks;

// The guide table of course races: per track point the lateral offsets of the
// guide fences, left and right, in hundredths of a metre. Built by the
// scenario load when the set-up's CourseFlag is set; empty otherwise.
struct GuideOffsets {
  std::int16_t Left = 0;
  std::int16_t Right = 0;
};
extern std::vector<GuideOffsets> GuideTable;
// From each point's road limits (tenths of a unit are hundredths of a metre);
// points outside an open track's valid range get none (0, 0).
void BuildGuideTable();
void FreeGuideTable();

// ---------------------------------------------------------------------------
// Steps of LoadScenario

// The track objects (.tob) of the track number; no file means none. Needs
// the level grid and the level objects.
void LoadTrackObjects(const char* scenarioName, int track);
// The track points (.trk) with zones, curve analysis, valid range and the
// racing-line limits, or for waypoint races the waypoints (.wtr) and their
// checkpoint rows. false when the file is damaged (a missing .trk gives the
// fallback track; a missing .wtr fails).
bool LoadTrackFiles(const char* scenarioName, int track, int markerMode);
// Checkpoints of the checkpoint races (race types 5 and 9).
void LoadScenarioCheckpoints();
// Frees everything; counts become 0.
void FreeTracks();

// ---------------------------------------------------------------------------
// Pieces of the load, callable on their own

// What the steps do with a file's contents once it is read:
// the objects checked against the grid and the level's objects, sorted into
// the cells and shaded;
void PlaceTrackObjects(std::vector<TrackObject> objects, const char* name);
// the track points with their zones installed (the fallback track for too
// few points), the level's start moved to point 1;
struct TrackFile;
void InstallTrackPoints(TrackFile file, const char* name);
// then the racing-line limits (when the race asks for them), the valid
// range and the curve analysis;
void FinishTrackPoints();
// the waypoints' models checked and chosen, and the waypoints turned to
// their direction of travel.
void PrepareWaypoints(std::vector<Checkpoint>& waypoints, int markerMode, const char* name);

// The two-point track along +z from the level's start: count 1, open, 32 long.
void BuildFallbackTrack();
// The first and last index of an open track inside the race.
void ComputeValidRange();
// Five smoothing passes of the racing-line limits.
void ComputeRacingLineLimits();
// The curve analysis: computed radii, smoothing, apexes, curve kinds and the
// section markers (these kept unless testCentre).
void AnalyseTrackCurves(bool testCentre);
// Signed radius in metres of the arc through A, B, C seen in the frame's
// plane (positive when the curve bends towards the frame's lateral axis).
float CurveRadius(const Triple& a, const Triple& b, const Triple& c, const Matrix3& frame);
// Checkpoints every 94 points (at most 48), the last at count - 1; the rows
// of the checkpoint table get their point indices.
void GenerateCheckpoints();

// ---------------------------------------------------------------------------
// Queries

// Updates the position for the world point (units). Nothing without track points.
void TrackQuery(TrackPosition& position, float x, float y, float z);
