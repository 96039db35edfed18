// Replay files: the four streams of one replay and their reader.
//
//   "<base>.rpy" MAIN    header, descriptors, one fixed-size record per 1/25 s frame
//   "<base>.rps" SKID    one record per finished skid segment
//   "<base>.rpc" CLOUDS  one record per spawned particle
//   "<base>.rpp" PYLO    per frame a block of moving loose objects, and an index by frame
//
//   OpenReplay("ReplayRec\\last.rpy", true);   // after a race; false for a demo replay
//   ... the player reads ReplayFiles ...
//   CloseReplay();
//
// All numbers are little-endian and read through bounds-checked helpers;
// every count, index and name a file carries is checked before it is used,
// since a replay is outside input that steers content loads.
#pragma once
#include "system/Math3D.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct SkidSegment;
struct Particle;

constexpr int kReplayMaxFrames = 45000;  // 30 minutes at 25 frames a second
constexpr float kReplayFrameTime = 0.04f;
constexpr int kReplayMaxCars = 8;
constexpr int kReplayMaxTraffic = 250;   // the snapshots' traffic room
constexpr int kReplayMaxTrailers = 64;   // the trailer table
constexpr int kReplayMaxTrafficTypes = 255;  // a frame stores the type in a byte
constexpr int kReplayMaxTrailerTypes = 64;
constexpr int kReplayMaxParts = 32;
// A car descriptor's indices as the game gives them: the row of the car
// table (far beyond any), the colour choice (-1 none, the colour cell's 32
// choices), the driver and the number-plate style (both 0..11).
constexpr int kReplayMaxCarNumber = 65535;
constexpr int kReplayMaxColourIndex = 31;
constexpr int kReplayMaxDriverIndex = 11;
constexpr int kReplayMaxPlateStyleIndex = 11;
constexpr int kReplayLooseSlots = 64;
constexpr int kReplayMovingObjects = 256;

constexpr std::uint32_t kReplayMagicMain = 0x52505958u;    // "XYPR"
constexpr std::uint32_t kReplayMagicSkid = 0x52505953u;    // "SYPR"
constexpr std::uint32_t kReplayMagicClouds = 0x52505943u;  // "CYPR"
constexpr std::uint32_t kReplayMagicPylo = 0x52505950u;    // "PYPR"

constexpr int kReplayHeaderBytes = 48;
constexpr int kReplayTrackNameBytes = 64;
constexpr int kReplayCarDescriptorBytes = 12 + 32 + 32;  // plus 32 part numbers when n > 0
constexpr int kReplayTypeDescriptorBytes = 32 + 32;
constexpr int kReplayVehicleDescriptorBytes = 32;        // plus 32 part numbers when n > 0
constexpr int kReplayFrameHeadBytes = 28;
constexpr int kReplayCarStateBytes = 56;
constexpr int kReplayTrafficStateBytes = 46;
constexpr int kReplayTrailerStateBytes = 42;
constexpr int kReplayStreamHeaderBytes = 16;
constexpr int kReplaySkidRecordBytes = 36;
constexpr int kReplayParticleRecordBytes = 32;
constexpr int kReplayLooseObjectRecordBytes = 32;
constexpr int kReplayPyloModelBytes = 8 + kReplayMovingObjects;
constexpr int kReplayPyloIndexOffset = kReplayStreamHeaderBytes + kReplayPyloModelBytes;       // 280
constexpr int kReplayPyloDataOffset = kReplayPyloIndexOffset + 4 * kReplayMaxFrames;           // 180280
// The player's buffers when it streams a replay after a race; demo replays
// are read whole.
constexpr int kReplayMainBufferBytes = 131072;
constexpr int kReplaySkidBufferBytes = 221184;
constexpr int kReplayCloudsBufferBytes = 131072;
constexpr int kReplayPyloBufferBytes = 81920;
constexpr int kReplayPyloBufferOffset = 65536;

// ------------------------------------------------------------ little-endian bytes

// A bounded view of bytes read front to back; every read past the end fails
// and leaves the reader failed, so a caller checks once after a run of reads.
struct ReplayByteReader {
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::size_t Position = 0;
  bool Failed = false;

  bool Bytes(void* out, std::size_t count);
  std::uint8_t U8();
  std::int8_t S8() { return static_cast<std::int8_t>(U8()); }
  std::uint16_t U16();
  std::int16_t S16() { return static_cast<std::int16_t>(U16()); }
  std::uint32_t U32();
  std::int32_t S32() { return static_cast<std::int32_t>(U32()); }
  float F32();
};

// Appends little-endian values to a byte vector.
struct ReplayByteWriter {
  std::vector<std::uint8_t>& Out;
  void Bytes(const void* data, std::size_t count);
  void U8(std::uint8_t v) { Out.push_back(v); }
  void U16(std::uint16_t v);
  void S16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void U32(std::uint32_t v);
  void S32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v);
  void Zeros(std::size_t count) { Out.insert(Out.end(), count, 0); }
};

// ---------------------------------------------------------------- quantisation

// Orientation: the first two columns as s16 x 16384 (m00, m01, m10, m11, m20, m21).
void EncodeReplayOrientation(const Matrix3& m, std::int16_t out[6]);
Matrix3 DecodeReplayOrientation(const std::int16_t in[6]);
// A value 0..1 as a byte (out-of-range values are held at the ends).
std::uint8_t EncodeUnitByte(float v);
float DecodeUnitByte(std::uint8_t b);
// Three values in [-16/15, 1] as 5-bit two's-complement fields at bits 10-14, 5-9, 0-4.
std::uint16_t EncodeTriple5(const float v[3]);
void DecodeTriple5(std::uint16_t bits, float out[3]);
// A suspension position between the travel limits lo and hi.
std::uint8_t EncodeTravelByte(float s, float lo, float hi);
float DecodeTravelByte(std::uint8_t b, float lo, float hi);
// A car wheel's spin: angle in [0, 2 pi) and whole turns -32..31.
std::uint16_t EncodeWheelSpin(float angle, int turns);
void DecodeWheelSpin(std::uint16_t v, float* angle, int* turns);
// A traffic or trailer wheel's spin angle as a byte.
std::uint8_t EncodeSpinByte(float angle);
float DecodeSpinByte(std::uint8_t b);
// The record's trunc conversions, held at the type's ends instead of
// overflowing on a wild value.
std::int16_t ReplayTruncS16(float v);
std::int32_t ReplayTruncS32(float v);

// ----------------------------------------------------------------- descriptors

struct ReplayHeader {
  std::int32_t Magic = static_cast<std::int32_t>(kReplayMagicMain);
  std::int32_t FrameCount = 0;
  std::int32_t CarCount = 0;
  std::int32_t TrafficCount = 0;
  std::int32_t TrailerCount = 0;
  std::int32_t TrackNumber = 0;
  std::int32_t RaceType = 0;
  std::int32_t WeatherKind = 0;
  std::int32_t PlayerCar = 0;
  std::int32_t Reserved = 0;
  std::int32_t TypeCounts = 0;  // trailer types << 16 | traffic vehicle types
  std::int32_t TrafficCapacity = 0;
};

// The damage parts a vehicle's frame records carry, in ascending part order.
struct RecordedParts {
  std::int32_t Count = 0;
  std::uint8_t Numbers[kReplayMaxParts] = {};
};

struct ReplayCarDescriptor {
  char FolderName[12] = {};
  char PlateText[32] = {};
  std::int32_t CarNumber = 0;
  std::int32_t ColourIndex = 0;
  std::int32_t CarReserved = 0;
  std::int32_t DriverIndex = 0;
  std::int32_t PlateStyleIndex = 0;  // 0..11
  RecordedParts Parts;
};

struct ReplayTypeDescriptor {
  char Name[32] = {};
};

struct ReplayVehicleDescriptor {
  std::int32_t TypeIndex = 0;
  RecordedParts Parts;
};

// The car part of a racer's set-up as a replay restores it (byte layout of
// RacerSetup from CarNumber to RimName).
struct ReplayRacerDescriptor {
  std::int32_t CarNumber = 0;
  std::int32_t ColourIndex = 0;
  std::int32_t CarReserved = 0;
  std::int32_t DriverIndex = 0;
  std::int32_t PlateStyle = 0;
  char PlateText[32] = {};
  char VinylName[32] = {};
  char RimName[32] = {};
};
static_assert(sizeof(ReplayRacerDescriptor) == 116);

// Everything before the first frame record of a ".rpy".
struct ReplayMainHead {
  ReplayHeader Header;
  char TrackName[kReplayTrackNameBytes] = {};
  ReplayCarDescriptor Cars[kReplayMaxCars];
  std::vector<ReplayTypeDescriptor> TrafficTypes;
  std::vector<ReplayVehicleDescriptor> Traffic;
  std::vector<ReplayTypeDescriptor> TrailerTypes;
  std::vector<ReplayVehicleDescriptor> Trailers;
};

// Writes the head; H is the size of the bytes written.
void WriteReplayMainHead(const ReplayMainHead& head, std::vector<std::uint8_t>& out);
// Reads and checks a head (counts, indices, part lists, plate texts and
// names); false with a log line naming the fault.
bool ReadReplayMainHead(ReplayByteReader& in, ReplayMainHead& head);
// S = 28 + 56 C + 46 T + 42 R + 2 P.
std::int64_t ReplayRecordSize(const ReplayMainHead& head);
std::int64_t ReplayRecordSize(int cars, int traffic, int trailers, int partTotal);
// The file name with its extension replaced by ext ("rps", "rpc", "rpp"): the
// last '.' after the last '\' is the extension; without one ".ext" is appended.
void ReplaySisterName(const char* name, const char* ext, char* out, std::size_t outSize);

// ------------------------------------------------------------------- snapshots

// The state one frame record stores, at full precision: the recorder's
// snapshots and blend buffer, and a decoded frame.
struct ReplayPartSnapshot {
  float Values[3] = {};
  std::int8_t State = 0;  // not negative while attached
};

struct ReplayCarSnapshot {
  float Throttle = 0, Brake = 0, Steering = 0, Rpm = 0;
  Triple Position;
  Matrix3 Orientation;
  float Suspension[4] = {};
  float SpinAngle[4] = {};
  float SpinSpeed[4] = {};  // rad/s; after a recording blend, the turn count; after decoding, the turns
  std::uint32_t TyreNoise = 0;  // three 10-bit levels
  std::uint16_t Status = 0;     // wheel contacts 0-3, headlight mode 1 bit 4, lights on bit 5, drop flag bit 6
  std::int16_t TrackPoint = 0;
  float Dirt = 0;
  float Pose[3] = {};
  std::uint16_t LightState = 0;
  std::int32_t PartCount = 0;
  ReplayPartSnapshot Parts[kReplayMaxParts];
};

constexpr std::uint16_t kReplayTrafficWrecked = 0x1000;
constexpr std::uint16_t kReplayTrafficActive = 0x4000;
constexpr std::uint16_t kReplayTrafficAwake = 0x8000;

struct ReplayTrafficSnapshot {
  std::int32_t Type = -1;  // -1: absent in this frame
  std::uint8_t Visible = 1;
  float Throttle = 0, Brake = 0, Steering = 0, Rpm = 0;
  Triple Position;
  Matrix3 Orientation;
  float Suspension[4] = {};
  float SpinAngle[4] = {};
  std::uint16_t Status = 0;
  std::uint16_t LightBits = 0;
  float Dirt = 0;
  std::int32_t PartCount = 0;
  ReplayPartSnapshot Parts[kReplayMaxParts];
};

struct ReplayTrailerSnapshot {
  Triple Position;
  Matrix3 Orientation;
  std::int32_t WheelCount = 0;
  float Suspension[8] = {};
  float SpinAngle[8] = {};
  float Dirt = 0;
  std::int32_t PartCount = 0;
  ReplayPartSnapshot Parts[kReplayMaxParts];
};

struct ReplaySnapshot {
  float Time = 0;
  std::int32_t InCar = 0;
  Triple CameraPosition;
  float CameraNear = 1.0f;
  Matrix3 CameraOrientation;
  std::int32_t CarCount = 0, TrafficCount = 0, TrailerCount = 0;
  ReplayCarSnapshot Cars[kReplayMaxCars];
  ReplayTrafficSnapshot Traffic[kReplayMaxTraffic];
  ReplayTrailerSnapshot Trailers[kReplayMaxTrailers];
};

// The travel limits the travel bytes of one vehicle are scaled to.
struct ReplayTravel {
  float Low = 0, High = 1;
};

// What encoding and decoding a frame need beside the snapshot: counts, part
// counts come from the snapshot's vehicles, travel limits from here.
struct ReplayFrameLayout {
  std::int32_t Cars = 0, Traffic = 0, Trailers = 0;
  std::int32_t TrafficTypes = 0;
  std::int32_t CarParts[kReplayMaxCars] = {};
  std::vector<std::int32_t> TrafficParts, TrailerParts, TrailerWheels;
  ReplayTravel CarTravel[kReplayMaxCars];
  std::vector<ReplayTravel> TrafficTravel, TrailerTravel;
  std::int64_t RecordSize() const;
};

// Builds frame record k (S bytes) from a snapshot.
void EncodeReplayFrame(const ReplaySnapshot& s, const ReplayFrameLayout& layout, int frame, std::uint8_t* out);
// Decodes one record of S bytes; the spin-speed slots of the cars get the
// recorded turn counts. False when fewer than S bytes are given.
bool DecodeReplayFrame(const std::uint8_t* data, std::size_t size, const ReplayFrameLayout& layout,
                       ReplaySnapshot& out, int* frameNumber);

// ------------------------------------------------------------- event streams

struct ReplaySkidRecord {
  float Time = 0, StartTime = 0;
  std::int32_t Corner0[3] = {};
  std::int16_t Diff3[3] = {};
  std::int8_t Diff1[3] = {};
  std::int8_t Diff2[3] = {};
  std::uint32_t Colours = 0;
};
ReplaySkidRecord MakeReplaySkidRecord(const SkidSegment& segment, float time, float startTime);
void WriteReplaySkidRecord(const ReplaySkidRecord& r, std::uint8_t out[kReplaySkidRecordBytes]);
ReplaySkidRecord ReadReplaySkidRecord(const std::uint8_t in[kReplaySkidRecordBytes]);
// Corners and colours of a decoded skid record.
void DecodeReplaySkidRecord(const ReplaySkidRecord& r, SkidSegment& segment);

struct ReplayParticleRecord {
  float BirthTime = 0;
  std::uint8_t Lifetime = 0;
  std::int8_t Direction[3] = {};
  std::uint8_t Rotation = 0;
  std::int8_t Spin = 0;
  std::uint8_t StartSize = 0, EndSize = 0;
  std::int32_t Speed = 0;
  std::uint32_t KindColour = 0;
  float Position[3] = {};
};
ReplayParticleRecord MakeReplayParticleRecord(const Particle& p, float birthTime);
void WriteReplayParticleRecord(const ReplayParticleRecord& r, std::uint8_t out[kReplayParticleRecordBytes]);
ReplayParticleRecord ReadReplayParticleRecord(const std::uint8_t in[kReplayParticleRecordBytes]);

// One loose-object slot as a snapshot and the recorder's blend keep it.
struct ReplayLooseEntry {
  std::int16_t Kind = 0;    // 0 free, 1 in use and moving, 2 in use and resting
  std::int16_t Model = 0;   // origins 0, 1: the source object; origin 2: the model number
  std::int16_t Part = 0;    // origin 2 only
  std::int16_t Origin = 0;  // 0 track object, 1 level object, 2 free piece
  Triple Position;
  float Variant = 0;
  Matrix3 Orientation;
};
void WriteReplayLooseObjectRecord(int slot, const ReplayLooseEntry& e, std::uint8_t out[kReplayLooseObjectRecordBytes]);
// The slot is returned; -1 for a slot outside 0..63.
int ReadReplayLooseObjectRecord(const std::uint8_t in[kReplayLooseObjectRecordBytes], ReplayLooseEntry& e);

// ---------------------------------------------------------------- playback

// One open stream of a replay as the player reads it.
struct ReplayStream {
  std::FILE* File = nullptr;
  std::vector<std::uint8_t> Buffer;
  std::int64_t BufferOffset = 0;  // file offset of Buffer[0]
  std::int64_t Valid = 0;         // bytes of Buffer read from the file
  std::int32_t Count = 0;         // records (MAIN: frames)
  std::int64_t FileSize = 0;
  bool IsOpen() const { return File != nullptr; }
};

struct ReplayFilesRecord {
  ReplayStream Main, Skid, Clouds, Pylo;
  ReplayMainHead Head;
  ReplayFrameLayout Layout;
  std::int64_t H = 0;  // offset of frame 0
  std::int64_t S = 0;  // bytes per frame record
  std::int32_t FrameCount = 0;
  std::int32_t PyloTotal = 0;  // ".rpp" size field
  std::uint8_t CarModelBytes[8] = {};
  std::uint8_t ObjectModelBytes[kReplayMovingObjects] = {};
  std::vector<std::int32_t> FrameIndex;  // 45000 PYLO block offsets, -1 none
};
extern ReplayFilesRecord ReplayFiles;

// What the replay load rebuilds from an opened replay beside the set-up: the
// traffic and trailer types by name, each recorded vehicle's type, and the
// recorded model numbers of the cars and moving scenario objects.
struct ReplayContentsRecord {
  std::vector<std::string> TrafficTypes;
  std::vector<std::int32_t> TrafficVehicleTypes;
  std::vector<std::string> TrailerTypes;
  std::uint8_t CarModelNumbers[8] = {};
  std::vector<std::uint8_t> ObjectModelNumbers;
};
extern ReplayContentsRecord ReplayContents;
extern ReplayRacerDescriptor ReplayRacers[kReplayMaxCars];
// Recorded model number -> model index of the playing session.
extern std::uint8_t ReplayModelMap[256];

// Where the player starts: the values OpenReplay resets. The playback time
// is also the race's ReplayTime, and the pause is RaceFlags.ReplayPaused
// (race/state/RaceState.h); race/replay/ReplayPlayer.h names them.
struct ReplayPlaybackRecord {
  float Time = 0, StartTime = 0, EndTime = 0;
  std::int32_t CameraMode = 1;
  float Speed = 1.0f;
  std::uint8_t UserCamera = 0;
  std::int32_t MainFrames[2] = {-1, -1};  // decoded MAIN frames
  std::int32_t PyloFrames[2] = {-1, -1};  // decoded PYLO frames
};
extern ReplayPlaybackRecord ReplayPlayback;

// Opens a replay for playback; after a race the header must match the loaded
// session. Fills the set-up (track, weather, race type, racer count and each
// racer's car part), CarCount, ReplayRacers and ReplayContents. False
// (nothing left open, a log line) when the file is refused.
bool OpenReplay(const char* name, bool afterRace);
void CloseReplay();
