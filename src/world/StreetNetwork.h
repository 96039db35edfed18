// The street network the ambient traffic drives on: directed cubic curves
// between control points, each with its lane layouts (sections), successors
// and crossings to watch, read from "Traffic\Streets\<scenario>.str"
// (bytes "NRTS"). One network at a time, held in global arrays; the spawn
// slots (places where traffic can be put) and their buckets are derived on
// load. Positions and lengths are in units (tenths of a metre), y up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint32_t kStreetMagic = 0x5354524E;  // the bytes "NRTS"
constexpr std::uint16_t kStreetFirstVersion = 258;
constexpr std::uint16_t kStreetWideProfileVersion = 260;  // 258 and 259 use 12-byte profiles
constexpr std::uint16_t kStreetNone = 0xFFFF;

// Profile flags the traffic reads.
constexpr std::uint16_t kProfileSpecialA = 0x0200;
constexpr std::uint16_t kProfileSpecialB = 0x0400;
constexpr std::uint16_t kProfileLastLaneUnused = 0x2000;
constexpr std::uint16_t kProfileOddSlotsOnly = 0x8000;

// Segment flags: stored ones and those set at run time.
constexpr std::uint16_t kSegmentJunction = 0x0001;
constexpr std::uint16_t kSegmentClosed = 0x0002;
constexpr std::uint16_t kSegmentLaneClosed0 = 0x0004;  // lanes 0..3: bits 2..5
constexpr std::uint16_t kSegmentTurnA = 0x0100;
constexpr std::uint16_t kSegmentTurnB = 0x0200;
constexpr std::uint16_t kSegmentNoOvertaking = 0x2000;

constexpr std::uint16_t kLaneClosed = 0xFFFF;

struct StreetProfile {
  float Offset[4] = {};  // lateral offset of lanes 0..3 from the curve
  std::uint16_t Flags = 0;
  std::uint16_t LaneCount = 1;  // 1..4
};

struct StreetPoint {
  float Position[3] = {};
  float Tangent[3] = {};
};

struct StreetSegment {
  std::uint16_t StartPoint = 0;
  std::uint16_t EndPoint = 0;
  std::uint16_t FirstSection = 0;
  std::uint16_t SectionCount = 0;
  float StartScale = 0;
  float EndScale = 0;
  float Length = 0;
  std::uint16_t Weight = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Companion = kStreetNone;
  std::uint16_t Predecessor = kStreetNone;
  std::uint16_t FirstSuccessor = 0;
  std::uint16_t SuccessorCount = 0;
  std::uint16_t FirstWatch = 0;
  std::uint16_t WatchCount = 0;
  // Occupant list, rebuilt every frame by the traffic.
  std::int16_t OccupantHead = -1;
  std::int16_t OccupantTail = -1;
};

struct StreetSection {
  std::uint16_t Profile = 0;
  std::uint16_t SpeedLimit = 0;
  float StartT = 0;
};

struct SegmentWatchEntry {
  std::uint16_t Segment = 0;
  std::uint32_t TrackMask = 0;  // bit (track number - 1)
};

struct SpawnSlot {
  std::int32_t Segment = 0;
  float T = 0;
  std::int32_t Profile = 0;
  float Position[3] = {};
  float Direction[3] = {};
  std::int32_t NextInBucket = -1;
  std::uint16_t HalfCellX = 0;
  std::uint16_t HalfCellZ = 0;
  std::uint16_t Lanes[4] = {};  // 0 free, 1 taken this frame, 0xFFFF closed
  std::uint8_t Junction = 0;
  std::uint8_t Special = 0;
  std::int32_t NearCar = -1;
  std::uint32_t ClosureMask = 0;  // bit n closes lane n
  std::int32_t Scratch = 0;
};

// A race car standing in the segments' occupant lists (occupant id 255 + n).
struct CarStreetRecord {
  std::int16_t NextOccupant = -1;
  std::int16_t Segment = -1;
  float T = -1.0f;
  float Offset = 0;
  float Speed = 0;
  std::int32_t Lane = 0;
};

constexpr int kSpawnBucketCount = 256;
constexpr int kRouteLength = 10;

struct StreetNetworkRecord {
  std::vector<StreetProfile> Profiles;
  std::vector<StreetPoint> Points;
  std::vector<StreetSegment> Segments;
  std::vector<StreetSection> Sections;
  std::vector<SegmentWatchEntry> Watches;
  std::vector<SpawnSlot> Slots;
  std::vector<std::int32_t> Candidates;  // slot indices (more slots than an i16 reaches are allowed)
  std::int32_t CandidateCount = 0;
  std::int32_t Buckets[kSpawnBucketCount];
  float MinX = 0, MinZ = 0, CellWidth = 0, CellDepth = 0;  // bucket area
};
extern StreetNetworkRecord StreetNetwork;

// Game option (percent); the traffic sets it to 0 when its files are missing or broken.
extern std::int32_t TrafficDensity;
// The traffic's own random sequence (the game's rule; a zero state becomes 7).
extern std::uint32_t TrafficRandomState;
int TrafficRandom();

// Reads the network from the bytes of a ".str" file into StreetNetwork (the
// slots are not built). False, with a log line and an empty network, when
// the file is damaged in any way; name only labels the log lines.
bool ParseStreetFile(const std::uint8_t* data, std::size_t size, const char* name);
// Builds the spawn slots and buckets of the loaded network for an area of
// gridWidth x gridHeight cells of 1024 units centred on the origin; the
// lane-closure boxes are looked up with trackNumber - 1 as the key.
void BuildSpawnSlots(int gridWidth, int gridHeight, int trackNumber);
// The whole load for a scenario: file, slots and buckets. A missing file
// leaves no network; a damaged one also sets TrafficDensity to 0.
void LoadStreets(const char* scenarioName);
void FreeStreets();
// Changes whenever the network is freed or loaded again: what is derived from
// its curves and lane layouts stays valid while this number stays the same.
std::uint32_t StreetGeometryGeneration();

// Segment curve.
void SegmentPoint(int segment, float t, float out[3]);
void SegmentDerivative(int segment, float t, float out[3]);
// Number of spawn slots a segment gets.
int SegmentSlotCount(const StreetSegment& segment);

int FindSectionAtT(int segment, float t);
int NearestLaneOfProfile(int profile, float offset);
int NearestLaneAt(int segment, float t, float offset);
int ChooseNextSegment(int segment);
// Fills the empty (-1) entries of a ring of kRouteLength segments after the
// current entry, each from the entry before it.
void FillRouteSegments(std::int32_t* route, int current);
void CloseSegmentChain(int segment);
bool HasFreeLane(int slot);
int NearestSpawnSlot(float x, float y, float z);
// Whether a watch entry applies for the track the scenario was loaded for:
// bit (track number - 1) of its mask; a track number outside 1..32 matches none.
bool WatchEntryApplies(const SegmentWatchEntry& entry, int trackNumber);

// Writing, for the content builder and the tests.
struct StreetFileContent {
  std::uint16_t Version = kStreetWideProfileVersion;
  std::vector<StreetProfile> Profiles;
  std::vector<StreetPoint> Points;
  std::vector<StreetSegment> Segments;
  std::vector<StreetSection> Sections;
  std::vector<SegmentWatchEntry> Watches;
};
std::vector<std::uint8_t> EncodeStreetFile(const StreetFileContent& content);
