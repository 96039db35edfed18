/*
 * Encodes, validates and loads race replays: a main stream of fixed-size frame records plus three
 * optional sister streams for skid marks, particles and moving objects. OpenReplay parses and
 * checks the head, then overwrites the session globals, fills the stream buffers and resets
 * playback; a refused main file closes everything again before those globals change. The frame
 * encoder and decoder share a ReplayFrameLayout, which fixes the byte size of a record, so both
 * must walk the same fields in the same order. Event records have their own make, write, read and
 * decode steps, built on the same small quantisers. Multi-byte values are little-endian whatever
 * the host.
 */
#include "race/replay/ReplayFiles.h"

#include "race/RaceSession.h"

#include "physics/Explosions.h"
#include "physics/LooseObjects.h"
#include "platform/Path.h"
#include "race/state/RaceState.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayPlayer.h"
#include "race/effects/RaceEffects.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "system/Log.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

// Open streams, the parsed head, the layout and the offsets H and S. CloseReplay closes the
// streams and clears FrameIndex but leaves the head and the numbers standing, so ask a stream
// whether it is open instead of judging by them.
ReplayFilesRecord ReplayFiles;
// Names and type numbers the recording refers to, gathered by OpenReplay for matching against
// loaded content. Both opening and closing a replay reset it.
ReplayContentsRecord ReplayContents;
// Racer details taken from the car descriptors. PlateStyle is one higher here than in the file.
ReplayRacerDescriptor ReplayRacers[kReplayMaxCars];
ReplayPlaybackRecord ReplayPlayback;

namespace {

constexpr float kReplayFilesTwoPi = 6.28318530717958647692f;

// Text longer than 511 characters is cut, since vsnprintf stays inside the buffer and ends it with
// a zero.
void ReplayLog(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DebugWrite(kStyleGeneral, text, "\n");
}

// Float to integer toward zero, held inside [lo, hi] (NaN gives 0).
std::int64_t TruncClamped(double v, std::int64_t lo, std::int64_t hi) {
  // NaN is the one value that differs from itself. It would fail both comparisons below and reach
  // the cast, which is undefined for it.
  if (!(v == v)) return 0;
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined. Infinities end here too.
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(v);
}

// Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2.
std::int32_t RoundClamped(double v) {
  return static_cast<std::int32_t>(TruncClamped(std::floor(v + 0.5), INT32_MIN, INT32_MAX));
}

// A text field must end inside its bytes.
bool TerminatedIn(const char* text, std::size_t size) { return std::memchr(text, 0, size) != nullptr; }

}  // namespace

// ------------------------------------------------------------ little-endian bytes

bool ReplayByteReader::Bytes(void* out, std::size_t count) {
  // Failure is sticky: after one short read, later reads fail as well, so callers can read a run
  // of fields and test Failed once. Comparing against the bytes left, instead of adding count to
  // Position, keeps a huge count from wrapping round.
  if (Failed || count > Size - Position) {
    Failed = true;
    // The output is zeroed so that U8, U16 and U32, which ignore the result, return 0 past the end
    // and not indeterminate bytes.
    if (out && count) std::memset(out, 0, count);
    return false;
  }
  if (count) std::memcpy(out, Data + Position, count);
  Position += count;
  return true;
}

std::uint8_t ReplayByteReader::U8() {
  std::uint8_t b[1];
  Bytes(b, 1);
  return b[0];
}

std::uint16_t ReplayByteReader::U16() {
  std::uint8_t b[2];
  Bytes(b, 2);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

// The bytes are widened to unsigned before shifting; as plain ints, a top byte of 128 or more
// would be shifted into the sign bit.
std::uint32_t ReplayByteReader::U32() {
  std::uint8_t b[4];
  Bytes(b, 4);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Takes the four bytes as the float's bit pattern, so NaN and infinity can come out of a file
// unchanged.
float ReplayByteReader::F32() {
  std::uint32_t bits = U32();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

void ReplayByteWriter::Bytes(const void* data, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  Out.insert(Out.end(), p, p + count);
}

void ReplayByteWriter::U16(std::uint16_t v) {
  Out.push_back(static_cast<std::uint8_t>(v));
  Out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Lowest byte first: 0x11223344 is appended as 44 33 22 11.
void ReplayByteWriter::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ReplayByteWriter::F32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  U32(bits);
}

// ---------------------------------------------------------------- quantisation

std::int16_t ReplayTruncS16(float v) { return static_cast<std::int16_t>(TruncClamped(v, -32768, 32767)); }
// Drops the fraction and saturates: -1.9 gives -1, and 1e20 gives INT32_MAX.
std::int32_t ReplayTruncS32(float v) { return static_cast<std::int32_t>(TruncClamped(v, INT32_MIN, INT32_MAX)); }

// Stores the first two columns of the matrix, row by row, with 1.0 as 16384. That takes 12 bytes
// where nine floats would take 36; the third column is left for the decoder to restore.
void EncodeReplayOrientation(const Matrix3& m, std::int16_t out[6]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) out[2 * r + c] = ReplayTruncS16(m.m[r][c] * 16384.0f);
}

// Rebuilds a rotation from two stored columns. Truncation leaves each entry up to 1/16384 off, so
// the columns are no longer exactly unit length or perpendicular, and the third goes in as zero;
// the orthonormalising step at the end has to run before the matrix is used.
Matrix3 DecodeReplayOrientation(const std::int16_t in[6]) {
  Matrix3 m;
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = in[2 * r] / 16384.0f;
    m.m[r][1] = in[2 * r + 1] / 16384.0f;
    m.m[r][2] = 0.0f;
  }
  return Matrix3OrthonormalizeColumns(m);
}

// Maps 0..1 onto 0..255 by truncation, with values outside clamped. 1.0 survives exactly, while
// 0.5 becomes 127 and decodes to about 0.498.
std::uint8_t EncodeUnitByte(float v) { return static_cast<std::uint8_t>(TruncClamped(v * 255.0f, 0, 255)); }
float DecodeUnitByte(std::uint8_t b) { return b / 255.0f; }

// Packs three values of about -1..1 into signed five-bit fields at bits 14-10, 9-5 and 4-0. Bit 15
// stays clear, and FramePut::Parts uses it for the part state.
std::uint16_t EncodeTriple5(const float v[3]) {
  std::uint16_t bits = 0;
  for (int i = 0; i < 3; ++i) {
    // Masking with 31 keeps the two's complement form in five bits: -0.5 becomes -7.5, is cut to
    // -7 and stored as 25.
    const auto field = static_cast<std::uint16_t>(TruncClamped(v[i] * 15.0f, -16, 15) & 31);
    bits |= static_cast<std::uint16_t>(field << (10 - 5 * i));
  }
  return bits;
}

void DecodeTriple5(std::uint16_t bits, float out[3]) {
  for (int i = 0; i < 3; ++i) {
    int field = (bits >> (10 - 5 * i)) & 31;
    // Bit 4 is the sign of a five-bit field. A stored 25 becomes 25 - 32 = -7, which decodes to
    // about -0.467.
    if (field & 16) field -= 32;
    out[i] = field * (1.0f / 15.0f);
  }
}

// Stores where s lies between lo and hi in 255 steps, so the decoder needs the same two limits.
// With limits 0 and 0.5, a travel of 0.25 is stored as 127 and returns as about 0.249.
std::uint8_t EncodeTravelByte(float s, float lo, float hi) {
  // An empty range would divide by zero. Byte 0 decodes to lo, which is also hi in that case.
  if (!(hi - lo != 0.0f)) return 0;
  return static_cast<std::uint8_t>(TruncClamped((s - lo) * 255.0f / (hi - lo), 0, 255));
}

float DecodeTravelByte(std::uint8_t b, float lo, float hi) { return lo + (hi - lo) * b / 255.0f; }

// Puts the angle in the low ten bits and a turn number, offset by 32, in the top six. Half a turn
// with turns = 3 gives 35 << 10 | 512 = 36352.
std::uint16_t EncodeWheelSpin(float angle, int turns) {
  // The angle is clamped, not wrapped: a negative one is stored as 0, and one of a full turn or
  // more as 1023. Callers should pass it already reduced to 0 up to two pi.
  const auto a = static_cast<std::uint16_t>(TruncClamped(angle * 1024.0f / kReplayFilesTwoPi, 0, 1023));
  // Turn numbers wrap modulo 64, so -32..31 survive and 32 returns as -32. The second + 64 is
  // needed because % keeps the sign: -40 gives -8, then 56, which decodes to 24.
  const auto t = static_cast<std::uint16_t>(((turns + 32) % 64 + 64) % 64);
  return static_cast<std::uint16_t>(t << 10 | a);
}

void DecodeWheelSpin(std::uint16_t v, float* angle, int* turns) {
  *angle = (v & 1023) * kReplayFilesTwoPi / 1024.0f;
  *turns = (v >> 10) - 32;
}

// A coarser form than EncodeWheelSpin, with steps of about 1.4 degrees and no turn number. 255
// stands for the full turn, so 0 and 255 decode to the same wheel position.
std::uint8_t EncodeSpinByte(float angle) {
  return static_cast<std::uint8_t>(TruncClamped(angle * 255.0f / kReplayFilesTwoPi, 0, 255));
}
float DecodeSpinByte(std::uint8_t b) { return b * kReplayFilesTwoPi / 255.0f; }

// ----------------------------------------------------------------- descriptors

namespace {

// The number array is written whole or left out: a count of 3 still writes kReplayMaxParts bytes,
// a count of 0 writes none. ReadParts follows the same rule, and the two must change together.
void WriteParts(ReplayByteWriter& w, const RecordedParts& parts) {
  if (parts.Count > 0) w.Bytes(parts.Numbers, kReplayMaxParts);
}

// Thirty-two fixed bytes, with the part count ahead of the padding and the part numbers after it.
// ReadVehicleDescriptors depends on this order.
void WriteVehicleDescriptor(ReplayByteWriter& w, const ReplayVehicleDescriptor& d) {
  w.S32(d.TypeIndex);
  w.S32(d.Parts.Count);
  w.Zeros(24);
  WriteParts(w, d.Parts);
}

void WriteTypeDescriptor(ReplayByteWriter& w, const ReplayTypeDescriptor& d) {
  w.Bytes(d.Name, 32);
  w.Zeros(32);
}

// Takes the count as an argument because the file stores it before the padding and the numbers
// after. It is checked before it is kept, as it later bounds loops and enters the record size.
bool ReadParts(ReplayByteReader& in, std::int32_t count, RecordedParts& parts, const char* what, int index) {
  if (count < 0 || count > kReplayMaxParts) {
    ReplayLog("OpenReplay: %s %d: part count %d refused", what, index, count);
    return false;
  }
  parts.Count = count;
  if (count > 0) in.Bytes(parts.Numbers, kReplayMaxParts);
  // Just the numbers in use are checked. After a short read they are zeros and pass here, and the
  // caller finds the failure through in.Failed.
  for (int i = 0; i < count; ++i)
    if (parts.Numbers[i] >= 64) {
      ReplayLog("OpenReplay: %s %d: part number %d refused", what, index, parts.Numbers[i]);
      return false;
    }
  return true;
}

// A false result means the content was refused and logged. A short read returns true with
// in.Failed set, so the caller must test that as well.
bool ReadTypeDescriptors(ReplayByteReader& in, int count, std::vector<ReplayTypeDescriptor>& types,
                         const char* what) {
  types.assign(count, {});
  for (int i = 0; i < count; ++i) {
    in.Bytes(types[i].Name, 32);
    std::uint8_t zeros[32];
    in.Bytes(zeros, 32);
    if (in.Failed) return true;  // reported as a short file by the caller
    // The name has to end within its 32 bytes before it is handed on as a string.
    if (!TerminatedIn(types[i].Name, 32) || !IsSafeContentName(types[i].Name)) {
      ReplayLog("OpenReplay: %s type %d: name refused", what, i);
      return false;
    }
  }
  return true;
}

bool ReadVehicleDescriptors(ReplayByteReader& in, int count, int typeCount,
                            std::vector<ReplayVehicleDescriptor>& vehicles, const char* what) {
  vehicles.assign(count, {});
  for (int i = 0; i < count; ++i) {
    ReplayVehicleDescriptor& d = vehicles[i];
    d.TypeIndex = in.S32();
    const std::int32_t n = in.S32();
    std::uint8_t zeros[24];
    in.Bytes(zeros, 24);
    if (in.Failed) return true;
    // OpenReplay indexes the trailer type table with this number, so it must name a type the file
    // declared. With no types declared, a vehicle of any index is refused.
    if (d.TypeIndex < 0 || d.TypeIndex >= typeCount) {
      ReplayLog("OpenReplay: %s %d: type index %d refused", what, i, d.TypeIndex);
      return false;
    }
    if (!ReadParts(in, n, d.Parts, what, i)) return false;
  }
  return true;
}

}  // namespace

// Appends the head in the form ReadReplayMainHead expects. The reader goes by the counts in the
// header while the vehicle loops here follow the vectors, so the caller must keep the two in
// agreement.
void WriteReplayMainHead(const ReplayMainHead& head, std::vector<std::uint8_t>& out) {
  ReplayByteWriter w{out};
  const ReplayHeader& h = head.Header;
  // This is the field order of the file, and it has to match the fields array in
  // ReadReplayMainHead.
  for (std::int32_t v : {h.Magic, h.FrameCount, h.CarCount, h.TrafficCount, h.TrailerCount, h.TrackNumber,
                         h.RaceType, h.WeatherKind, h.PlayerCar, h.Reserved, h.TypeCounts, h.TrafficCapacity})
    w.S32(v);
  w.Bytes(head.TrackName, kReplayTrackNameBytes);
  for (int i = 0; i < h.CarCount && i < kReplayMaxCars; ++i) {
    const ReplayCarDescriptor& c = head.Cars[i];
    w.Bytes(c.FolderName, 12);
    w.Bytes(c.PlateText, 32);
    // The part count comes sixth, followed by two zero words that the reader skips. With the
    // folder name and plate text this makes 76 bytes ahead of the part numbers.
    for (std::int32_t v : {c.CarNumber, c.ColourIndex, c.CarReserved, c.DriverIndex, c.PlateStyleIndex,
                           c.Parts.Count, 0, 0})
      w.S32(v);
    WriteParts(w, c.Parts);
  }
  // The type table depends on the vehicle count, not on the type count: with no vehicles, neither
  // types nor vehicles are written. The reader tests the same condition.
  if (h.TrafficCount >= 1) {
    for (const ReplayTypeDescriptor& t : head.TrafficTypes) WriteTypeDescriptor(w, t);
    for (const ReplayVehicleDescriptor& v : head.Traffic) WriteVehicleDescriptor(w, v);
  }
  if (h.TrailerCount >= 1) {
    for (const ReplayTypeDescriptor& t : head.TrailerTypes) WriteTypeDescriptor(w, t);
    for (const ReplayVehicleDescriptor& v : head.Trailers) WriteVehicleDescriptor(w, v);
  }
}

// Checks the magic, then the counts, then the descriptors, so that nothing is sized or indexed by
// an unchecked number. On success the reader stands just behind the head, and OpenReplay takes
// that position as the start of the frame records. On failure the head may be partly filled.
bool ReadReplayMainHead(ReplayByteReader& in, ReplayMainHead& head) {
  ReplayHeader& h = head.Header;
  std::int32_t* fields[] = {&h.Magic,       &h.FrameCount, &h.CarCount,    &h.TrafficCount,
                            &h.TrailerCount, &h.TrackNumber, &h.RaceType,   &h.WeatherKind,
                            &h.PlayerCar,   &h.Reserved,   &h.TypeCounts, &h.TrafficCapacity};
  for (std::int32_t* f : fields) *f = in.S32();
  if (in.Failed) {
    ReplayLog("OpenReplay: short header");
    return false;
  }
  if (static_cast<std::uint32_t>(h.Magic) != kReplayMagicMain) {
    ReplayLog("OpenReplay: not a replay (magic %08x)", static_cast<unsigned>(h.Magic));
    return false;
  }
  in.Bytes(head.TrackName, kReplayTrackNameBytes);
  if (in.Failed) {
    ReplayLog("OpenReplay: short header");
    return false;
  }
  // Two counts share one word, traffic types in the low half and trailer types in the high half:
  // 0x00020005 means five traffic types and two trailer types. The mask after the shift removes
  // copies of the sign bit.
  const int trafficTypes = h.TypeCounts & 0xffff;
  const int trailerTypes = (h.TypeCounts >> 16) & 0xffff;
  // A capacity below the vehicle count is accepted and raised to it, so capacity 0 with 12
  // vehicles counts as 12. OpenReplay sizes the traffic table with the same maximum.
  const std::int32_t capacity = std::max(h.TrafficCapacity, h.TrafficCount);
  struct Check {
    bool ok;
    const char* what;
    std::int32_t value;
  };
  // These counts bound the fixed arrays and the vector sizes used further on, so they are tested
  // before a descriptor is read. The player car must also be one of the recorded cars.
  const Check checks[] = {
      {h.FrameCount >= 0 && h.FrameCount <= kReplayMaxFrames, "frame count", h.FrameCount},
      {h.CarCount >= 1 && h.CarCount <= kReplayMaxCars, "car count", h.CarCount},
      {h.TrafficCount >= 0 && h.TrafficCount <= kReplayMaxTraffic, "traffic count", h.TrafficCount},
      {capacity <= kReplayMaxTraffic, "traffic capacity", h.TrafficCapacity},
      {h.TrailerCount >= 0 && h.TrailerCount <= kReplayMaxTrailers, "trailer count", h.TrailerCount},
      {trafficTypes <= kReplayMaxTrafficTypes, "traffic type count", trafficTypes},
      {trailerTypes <= kReplayMaxTrailerTypes, "trailer type count", trailerTypes},
      {h.PlayerCar >= 0 && h.PlayerCar < h.CarCount, "player car", h.PlayerCar},
  };
  for (const Check& c : checks)
    if (!c.ok) {
      ReplayLog("OpenReplay: %s %d refused", c.what, c.value);
      return false;
    }
  if (!TerminatedIn(head.TrackName, kReplayTrackNameBytes) || !IsSafeContentName(head.TrackName)) {
    ReplayLog("OpenReplay: track name refused");
    return false;
  }
  for (int i = 0; i < h.CarCount; ++i) {
    ReplayCarDescriptor& c = head.Cars[i];
    c = {};
    in.Bytes(c.FolderName, 12);
    in.Bytes(c.PlateText, 32);
    c.CarNumber = in.S32();
    c.ColourIndex = in.S32();
    c.CarReserved = in.S32();
    c.DriverIndex = in.S32();
    c.PlateStyleIndex = in.S32();
    // Held apart from the descriptor until ReadParts has checked it, which must wait until the two
    // unused words are passed.
    const std::int32_t n = in.S32();
    in.S32();
    in.S32();
    // Leaves the loop without a message; the test at the end of the function reports a short file
    // once for the cars, traffic and trailers.
    if (in.Failed) break;
    if (!TerminatedIn(c.PlateText, 32)) {
      ReplayLog("OpenReplay: car %d: plate text refused", i);
      return false;
    }
    // The colour index is the one value here that may be -1; the others start at 0.
    const Check carChecks[] = {
        {c.CarNumber >= 0 && c.CarNumber <= kReplayMaxCarNumber, "car number", c.CarNumber},
        {c.ColourIndex >= -1 && c.ColourIndex <= kReplayMaxColourIndex, "colour index", c.ColourIndex},
        {c.DriverIndex >= 0 && c.DriverIndex <= kReplayMaxDriverIndex, "driver index", c.DriverIndex},
        {c.PlateStyleIndex >= 0 && c.PlateStyleIndex <= kReplayMaxPlateStyleIndex, "plate style", c.PlateStyleIndex},
    };
    for (const Check& k : carChecks)
      if (!k.ok) {
        ReplayLog("OpenReplay: car %d: %s %d refused", i, k.what, k.value);
        return false;
      }
    if (!ReadParts(in, n, c.Parts, "car", i)) return false;
  }
  // Emptied first so that a head without traffic or trailers ends with empty lists. On success the
  // vehicle lists are as long as the header's counts, and LayoutOf takes their sizes as the
  // counts.
  head.TrafficTypes.clear();
  head.Traffic.clear();
  head.TrailerTypes.clear();
  head.Trailers.clear();
  if (!in.Failed && h.TrafficCount >= 1) {
    if (!ReadTypeDescriptors(in, trafficTypes, head.TrafficTypes, "traffic")) return false;
    if (!ReadVehicleDescriptors(in, h.TrafficCount, trafficTypes, head.Traffic, "traffic vehicle")) return false;
  }
  if (!in.Failed && h.TrailerCount >= 1) {
    if (!ReadTypeDescriptors(in, trailerTypes, head.TrailerTypes, "trailer")) return false;
    if (!ReadVehicleDescriptors(in, h.TrailerCount, trailerTypes, head.Trailers, "trailer")) return false;
  }
  if (in.Failed) {
    ReplayLog("OpenReplay: file ends inside the descriptors");
    return false;
  }
  return true;
}

// Adds up one frame record: a fixed head, a fixed block for each vehicle and two bytes for each
// part, so ten parts in total add 20 bytes. The sum is 64-bit because callers multiply it by the
// frame count.
std::int64_t ReplayRecordSize(int cars, int traffic, int trailers, int partTotal) {
  return kReplayFrameHeadBytes + std::int64_t{kReplayCarStateBytes} * cars +
         std::int64_t{kReplayTrafficStateBytes} * traffic + std::int64_t{kReplayTrailerStateBytes} * trailers +
         2 * std::int64_t{partTotal};
}

std::int64_t ReplayRecordSize(const ReplayMainHead& head) {
  int parts = 0;
  for (int i = 0; i < head.Header.CarCount && i < kReplayMaxCars; ++i) parts += head.Cars[i].Parts.Count;
  for (const auto& v : head.Traffic) parts += v.Parts.Count;
  for (const auto& v : head.Trailers) parts += v.Parts.Count;
  return ReplayRecordSize(head.Header.CarCount, static_cast<int>(head.Traffic.size()),
                          static_cast<int>(head.Trailers.size()), parts);
}

// Replaces the extension of a file name, or adds one if there is none: "runs.old/lap.dat" with
// "rps" gives "runs.old/lap.rps", and so does "runs.old/lap". A result too long for out is cut and
// still ends in a zero.
void ReplaySisterName(const char* name, const char* ext, char* out, std::size_t outSize) {
  if (!outSize) return;
  const std::size_t length = std::strlen(name);
  std::size_t stem = length;
  for (std::size_t i = length; i > 0; --i) {
    const char c = name[i - 1];
    // Stopping at the path separator keeps a dot in a folder name from being taken for the
    // extension.
    if (c == '\\' || c == '/') break;
    if (c == '.') {
      stem = i - 1;
      break;
    }
  }
  std::snprintf(out, outSize, "%.*s.%s", static_cast<int>(stem), name, ext);
}

// ------------------------------------------------------------------- frames

std::int64_t ReplayFrameLayout::RecordSize() const {
  // Must give the same size as ReplayRecordSize for the head the layout came from; otherwise the
  // records after the first would be read from the wrong offset.
  int parts = 0;
  for (int i = 0; i < Cars && i < kReplayMaxCars; ++i) parts += CarParts[i];
  for (std::int32_t n : TrafficParts) parts += n;
  for (std::int32_t n : TrailerParts) parts += n;
  return ReplayRecordSize(Cars, Traffic, Trailers, parts);
}

namespace {

// Writes little-endian values through a pointer that moves forward without a bounds check. Whoever
// creates one must supply room for the whole record.
struct FramePut {
  std::uint8_t* p;
  void U8(std::uint8_t v) { *p++ = v; }
  void U16(std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p += 2;
  }
  void S16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    p += 4;
  }
  void F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Position(const Triple& t) {
    F32(t.x);
    F32(t.y);
    F32(t.z);
  }
  void Orientation(const Matrix3& m) {
    std::int16_t o[6];
    EncodeReplayOrientation(m, o);
    for (std::int16_t v : o) S16(v);
  }
  // Two bytes for each part, with bit 15 set if State is 0 or more. The exact state number is not
  // kept: GetParts returns 0 for a set bit and -1 for a clear one.
  void Parts(const ReplayPartSnapshot* parts, int n) {
    for (int i = 0; i < n; ++i)
      U16(static_cast<std::uint16_t>(EncodeTriple5(parts[i].Values) | (parts[i].State >= 0 ? 0x8000 : 0)));
  }
};

Triple GetPosition(ReplayByteReader& in) {
  Triple t;
  t.x = in.F32();
  t.y = in.F32();
  t.z = in.F32();
  return t;
}

Matrix3 GetOrientation(ReplayByteReader& in) {
  std::int16_t o[6];
  for (std::int16_t& v : o) v = in.S16();
  return DecodeReplayOrientation(o);
}

void GetParts(ReplayByteReader& in, ReplayPartSnapshot* parts, int n) {
  for (int i = 0; i < n; ++i) {
    const std::uint16_t v = in.U16();
    DecodeTriple5(v, parts[i].Values);
    parts[i].State = (v & 0x8000) ? 0 : -1;
  }
}

// The layout's lists may be shorter than its vehicle counts. A missing entry reads as 0 here, and
// as a default ReplayTravel in the function below.
int LayoutCount(const std::vector<std::int32_t>& v, int i) { return i < static_cast<int>(v.size()) ? v[i] : 0; }
ReplayTravel LayoutTravel(const std::vector<ReplayTravel>& v, int i) {
  return i < static_cast<int>(v.size()) ? v[i] : ReplayTravel{};
}

}  // namespace

// Writes one record of layout.RecordSize() bytes, which out must be able to hold.
// DecodeReplayFrame reads the same sequence, so a field added or moved here must change there and
// in the size constants too. The frame number is kept modulo 65536.
void EncodeReplayFrame(const ReplaySnapshot& s, const ReplayFrameLayout& layout, int frame, std::uint8_t* out) {
  FramePut w{out};
  w.U16(static_cast<std::uint16_t>(frame));
  // The near distance is rounded to 4096ths in the low 14 bits: 1.25 is stored as 5120, and the
  // largest value is just under 4. Bit 14 carries the in-car flag.
  const auto nearBits = static_cast<std::uint16_t>(TruncClamped(std::floor(s.CameraNear * 4096.0f + 0.5f), 0, 16383));
  w.U16(static_cast<std::uint16_t>((s.InCar ? 0x4000 : 0) | nearBits));
  w.Position(s.CameraPosition);
  w.Orientation(s.CameraOrientation);
  for (int i = 0; i < layout.Cars; ++i) {
    const ReplayCarSnapshot& c = s.Cars[i];
    w.Position(c.Position);
    w.Orientation(c.Orientation);
    w.U16(c.Status);
    w.U32(c.TyreNoise);
    w.S16(c.TrackPoint);
    // Full scale of 1.0 is 16384, which leaves room for values up to just under 2 before clamping.
    w.S16(ReplayTruncS16(c.Steering * 16384.0f));
    w.S16(ReplayTruncS16(c.Rpm));
    w.U16(c.LightState);
    // Three bytes for each wheel. The whole part of SpinSpeed travels in the turn field of
    // EncodeWheelSpin, so it survives between -32 and 31 and wraps outside that.
    for (int k = 0; k < 4; ++k) {
      w.U8(EncodeTravelByte(c.Suspension[k], layout.CarTravel[i].Low, layout.CarTravel[i].High));
      w.U16(EncodeWheelSpin(c.SpinAngle[k], static_cast<int>(c.SpinSpeed[k])));
    }
    w.U8(EncodeUnitByte(c.Throttle));
    w.U8(EncodeUnitByte(c.Brake));
    w.U16(EncodeTriple5(c.Pose));
    w.U8(EncodeUnitByte(c.Dirt));
    // A filler byte that the decoder reads and drops. It brings the car block to 56 bytes before
    // the parts.
    w.U8(0);
    w.Parts(c.Parts, layout.CarParts[i]);
  }
  for (int i = 0; i < layout.Traffic; ++i) {
    const ReplayTrafficSnapshot& t = s.Traffic[i];
    // The type byte 0xff means no vehicle, so type 255 cannot be recorded as present. An absent
    // vehicle still writes its full block, which keeps the record size constant.
    const bool present = t.Visible && t.Type >= 0 && t.Type < layout.TrafficTypes && t.Type < 255;
    w.U8(present ? static_cast<std::uint8_t>(t.Type) : 0xff);
    w.U8(0);
    w.Position(t.Position);
    w.Orientation(t.Orientation);
    w.U16(t.Status);
    w.S16(ReplayTruncS16(t.Steering * 16384.0f));
    w.S16(ReplayTruncS16(t.Rpm));
    w.U16(t.LightBits);
    const ReplayTravel travel = LayoutTravel(layout.TrafficTravel, i);
    for (int k = 0; k < 4; ++k) {
      w.U8(EncodeTravelByte(t.Suspension[k], travel.Low, travel.High));
      w.U8(EncodeSpinByte(t.SpinAngle[k]));
    }
    w.U8(EncodeUnitByte(t.Throttle));
    w.U8(EncodeUnitByte(t.Brake));
    w.U8(EncodeUnitByte(t.Dirt));
    w.U8(0);
    w.Parts(t.Parts, LayoutCount(layout.TrafficParts, i));
  }
  for (int i = 0; i < layout.Trailers; ++i) {
    const ReplayTrailerSnapshot& r = s.Trailers[i];
    w.Position(r.Position);
    w.Orientation(r.Orientation);
    const ReplayTravel travel = LayoutTravel(layout.TrailerTravel, i);
    // A trailer block holds eight wheel pairs whatever the trailer has. Pairs beyond its wheel
    // count are written as zeros, so the block stays 42 bytes before the parts.
    const int wheels = std::clamp(LayoutCount(layout.TrailerWheels, i), 0, 8);
    for (int k = 0; k < 8; ++k) {
      w.U8(k < wheels ? EncodeTravelByte(r.Suspension[k], travel.Low, travel.High) : 0);
      w.U8(k < wheels ? EncodeSpinByte(r.SpinAngle[k]) : 0);
    }
    w.U8(EncodeUnitByte(r.Dirt));
    w.U8(0);
    w.Parts(r.Parts, LayoutCount(layout.TrailerParts, i));
  }
}

// Unpacks one record into out. With null data or fewer bytes than the layout needs it returns
// false before touching out. The frame number is returned through the optional last argument so
// that the caller can compare it with the one it wanted.
bool DecodeReplayFrame(const std::uint8_t* data, std::size_t size, const ReplayFrameLayout& layout,
                       ReplaySnapshot& out, int* frameNumber) {
  const std::int64_t S = layout.RecordSize();
  if (!data || S > static_cast<std::int64_t>(size)) return false;
  // The reader is limited to one record even if the buffer goes on, so a decoding slip cannot run
  // into the next frame.
  ReplayByteReader in{data, static_cast<std::size_t>(S)};
  const int frame = in.U16();
  if (frameNumber) *frameNumber = frame;
  const std::uint16_t camera = in.U16();
  out.InCar = (camera & 0x4000) ? 1 : 0;
  out.CameraNear = (camera & 0x3fff) / 4096.0f;
  out.CameraPosition = GetPosition(in);
  out.CameraOrientation = GetOrientation(in);
  out.CarCount = layout.Cars;
  out.TrafficCount = layout.Traffic;
  out.TrailerCount = layout.Trailers;
  for (int i = 0; i < layout.Cars && i < kReplayMaxCars; ++i) {
    ReplayCarSnapshot& c = out.Cars[i];
    c.Position = GetPosition(in);
    c.Orientation = GetOrientation(in);
    c.Status = in.U16();
    c.TyreNoise = in.U32();
    c.TrackPoint = in.S16();
    c.Steering = in.S16() / 16384.0f;
    c.Rpm = in.S16();
    c.LightState = in.U16();
    for (int k = 0; k < 4; ++k) {
      c.Suspension[k] = DecodeTravelByte(in.U8(), layout.CarTravel[i].Low, layout.CarTravel[i].High);
      // The recorded turn number comes back as SpinSpeed, without its fraction.
      int turns = 0;
      DecodeWheelSpin(in.U16(), &c.SpinAngle[k], &turns);
      c.SpinSpeed[k] = static_cast<float>(turns);
    }
    c.Throttle = DecodeUnitByte(in.U8());
    c.Brake = DecodeUnitByte(in.U8());
    DecodeTriple5(in.U16(), c.Pose);
    c.Dirt = DecodeUnitByte(in.U8());
    in.U8();
    c.PartCount = std::clamp(layout.CarParts[i], 0, kReplayMaxParts);
    GetParts(in, c.Parts, c.PartCount);
  }
  for (int i = 0; i < layout.Traffic && i < kReplayMaxTraffic; ++i) {
    ReplayTrafficSnapshot& t = out.Traffic[i];
    const int type = in.U8();
    // A type number the layout does not know makes the vehicle invisible with type -1. The rest of
    // its block is still read, since skipping it would shift the vehicles that follow.
    t.Type = type < layout.TrafficTypes ? type : -1;
    t.Visible = t.Type >= 0;
    in.U8();
    t.Position = GetPosition(in);
    t.Orientation = GetOrientation(in);
    t.Status = in.U16();
    t.Steering = in.S16() / 16384.0f;
    t.Rpm = in.S16();
    t.LightBits = in.U16();
    const ReplayTravel travel = LayoutTravel(layout.TrafficTravel, i);
    for (int k = 0; k < 4; ++k) {
      t.Suspension[k] = DecodeTravelByte(in.U8(), travel.Low, travel.High);
      t.SpinAngle[k] = DecodeSpinByte(in.U8());
    }
    t.Throttle = DecodeUnitByte(in.U8());
    t.Brake = DecodeUnitByte(in.U8());
    t.Dirt = DecodeUnitByte(in.U8());
    in.U8();
    t.PartCount = std::clamp(LayoutCount(layout.TrafficParts, i), 0, kReplayMaxParts);
    GetParts(in, t.Parts, t.PartCount);
  }
  for (int i = 0; i < layout.Trailers && i < kReplayMaxTrailers; ++i) {
    ReplayTrailerSnapshot& r = out.Trailers[i];
    r.Position = GetPosition(in);
    r.Orientation = GetOrientation(in);
    const ReplayTravel travel = LayoutTravel(layout.TrailerTravel, i);
    r.WheelCount = std::clamp(LayoutCount(layout.TrailerWheels, i), 0, 8);
    // All eight pairs are read to keep the position right, whatever WheelCount says. An unused
    // pair decodes to the low travel limit and angle 0, so users should go by WheelCount.
    for (int k = 0; k < 8; ++k) {
      r.Suspension[k] = DecodeTravelByte(in.U8(), travel.Low, travel.High);
      r.SpinAngle[k] = DecodeSpinByte(in.U8());
    }
    r.Dirt = DecodeUnitByte(in.U8());
    in.U8();
    r.PartCount = std::clamp(LayoutCount(layout.TrailerParts, i), 0, kReplayMaxParts);
    GetParts(in, r.Parts, r.PartCount);
  }
  return !in.Failed;
}

// ------------------------------------------------------------- event streams

ReplaySkidRecord MakeReplaySkidRecord(const SkidSegment& segment, float time, float startTime) {
  // Describes the quad in sixteenths of a unit: corner 0 is absolute, corners 1 and 3 are relative
  // to corner 0, and corner 2 is relative to corner 3. Differences are taken after rounding, so
  // the decoder gets the rounded corners back exactly.
  ReplaySkidRecord r;
  r.Time = time;
  r.StartTime = startTime;
  std::int32_t q[4][3];
  for (int k = 0; k < 4; ++k) {
    const Triple& p = segment.Corners[k].Position;
    q[k][0] = RoundClamped(p.x * 16.0);
    q[k][1] = RoundClamped(p.y * 16.0);
    q[k][2] = RoundClamped(p.z * 16.0);
  }
  for (int a = 0; a < 3; ++a) {
    r.Corner0[a] = q[0][a];
    // The ranges set how large a segment may be: a 16-bit difference reaches about 2048 units on
    // an axis, while the 8-bit ones for corners 1 and 2 reach about 8.
    r.Diff3[a] = static_cast<std::int16_t>(q[3][a] - q[0][a]);
    r.Diff1[a] = static_cast<std::int8_t>(q[1][a] - q[0][a]);
    r.Diff2[a] = static_cast<std::int8_t>(q[2][a] - q[3][a]);
  }
  // Keeps four bits of each colour channel for two corners, corner 0 in the high half of the byte
  // and corner 3 in the low half. Channel values 0x80 and 0x40 combine to 0x84.
  r.Colours = (segment.Corners[0].Colour & 0xF0F0F0F0u) | ((segment.Corners[3].Colour >> 4) & 0x0F0F0F0Fu);
  return r;
}

// Writes 36 bytes, in the order ReadReplaySkidRecord reads them.
void WriteReplaySkidRecord(const ReplaySkidRecord& r, std::uint8_t out[kReplaySkidRecordBytes]) {
  FramePut w{out};
  w.F32(r.Time);
  w.F32(r.StartTime);
  for (std::int32_t v : r.Corner0) w.U32(static_cast<std::uint32_t>(v));
  for (std::int16_t v : r.Diff3) w.S16(v);
  for (std::int8_t v : r.Diff1) w.U8(static_cast<std::uint8_t>(v));
  for (std::int8_t v : r.Diff2) w.U8(static_cast<std::uint8_t>(v));
  w.U32(r.Colours);
}

ReplaySkidRecord ReadReplaySkidRecord(const std::uint8_t in[kReplaySkidRecordBytes]) {
  ReplayByteReader b{in, kReplaySkidRecordBytes};
  ReplaySkidRecord r;
  r.Time = b.F32();
  r.StartTime = b.F32();
  for (std::int32_t& v : r.Corner0) v = b.S32();
  for (std::int16_t& v : r.Diff3) v = b.S16();
  for (std::int8_t& v : r.Diff1) v = b.S8();
  for (std::int8_t& v : r.Diff2) v = b.S8();
  r.Colours = b.U32();
  return r;
}

void DecodeReplaySkidRecord(const ReplaySkidRecord& r, SkidSegment& segment) {
  // Sums are 64-bit because a corner near the 32-bit limit plus a difference could overflow.
  std::int64_t q[4][3];
  for (int a = 0; a < 3; ++a) {
    q[0][a] = r.Corner0[a];
    q[1][a] = q[0][a] + r.Diff1[a];
    q[3][a] = q[0][a] + r.Diff3[a];
    // Corner 2 hangs on corner 3, so corner 3 has to be worked out first.
    q[2][a] = q[3][a] + r.Diff2[a];
  }
  const std::uint32_t high = r.Colours & 0xF0F0F0F0u;
  const std::uint32_t low = r.Colours & 0x0F0F0F0Fu;
  for (int k = 0; k < 4; ++k) {
    segment.Corners[k].Position = {q[k][0] / 16.0f, q[k][1] / 16.0f, q[k][2] / 16.0f};
    // Repeating the four kept bits fills the byte and restores the full range: 8 becomes 0x88 and
    // 15 becomes 0xFF. Corners 0 and 1 share one colour, corners 2 and 3 the other.
    segment.Corners[k].Colour = k < 2 ? (high | high >> 4) : (low | low << 4);
  }
  // The segment gets the midpoint of its two recorded times: 10 and 9 give 9.5.
  segment.Time = (r.Time + r.StartTime) * 0.5f;
}

// Reduces a particle to its starting values; its later path is not stored. Lifetime and sizes are
// in sixteenths and saturate at 255, which is just under 16.
ReplayParticleRecord MakeReplayParticleRecord(const Particle& p, float birthTime) {
  ReplayParticleRecord r;
  r.BirthTime = birthTime;
  r.Lifetime = static_cast<std::uint8_t>(TruncClamped(p.Lifetime * 16.0f, 0, 255));
  // Scaling by 120 and not 127 leaves room for components slightly beyond 1, up to about 1.06.
  r.Direction[0] = static_cast<std::int8_t>(TruncClamped(p.Direction.x * 120.0f, -128, 127));
  r.Direction[1] = static_cast<std::int8_t>(TruncClamped(p.Direction.y * 120.0f, -128, 127));
  r.Direction[2] = static_cast<std::int8_t>(TruncClamped(p.Direction.z * 120.0f, -128, 127));
  r.Rotation = 0;  // a race particle starts its rotation at the player's own offset
  // Keeps the low eight bits, so spin wraps where the neighbouring fields clamp: 0.5 gives 100,
  // and 1.0 gives 200, which reads back as -56.
  r.Spin = static_cast<std::int8_t>(static_cast<std::uint8_t>(TruncClamped(p.Spin * 200.0f, INT32_MIN, INT32_MAX) & 0xff));
  r.StartSize = static_cast<std::uint8_t>(TruncClamped(p.Size * 16.0f, 0, 255));
  // Stores the final size instead of the growth: size 2 with growth 1.5 gives a start of 32 and an
  // end of (1 + 1.5) * 2 * 16 = 80.
  r.EndSize = static_cast<std::uint8_t>(TruncClamped((1.0f + p.Growth) * p.Size * 16.0f, 0, 255));
  r.Speed = ReplayTruncS32(p.Speed * 16384.0f);
  // The kind takes the top byte, so the top byte of the colour is dropped.
  r.KindColour = static_cast<std::uint32_t>(static_cast<std::uint8_t>(p.Kind)) << 24 | (p.Colour & 0xFFFFFFu);
  r.Position[0] = p.Start.x;
  r.Position[1] = p.Start.y;
  r.Position[2] = p.Start.z;
  return r;
}

void WriteReplayParticleRecord(const ReplayParticleRecord& r, std::uint8_t out[kReplayParticleRecordBytes]) {
  FramePut w{out};
  w.F32(r.BirthTime);
  w.U8(r.Lifetime);
  for (std::int8_t v : r.Direction) w.U8(static_cast<std::uint8_t>(v));
  w.U8(r.Rotation);
  w.U8(static_cast<std::uint8_t>(r.Spin));
  w.U8(r.StartSize);
  w.U8(r.EndSize);
  w.U32(static_cast<std::uint32_t>(r.Speed));
  w.U32(r.KindColour);
  for (float v : r.Position) w.F32(v);
}

ReplayParticleRecord ReadReplayParticleRecord(const std::uint8_t in[kReplayParticleRecordBytes]) {
  ReplayByteReader b{in, kReplayParticleRecordBytes};
  ReplayParticleRecord r;
  r.BirthTime = b.F32();
  r.Lifetime = b.U8();
  for (std::int8_t& v : r.Direction) v = b.S8();
  r.Rotation = b.U8();
  r.Spin = b.S8();
  r.StartSize = b.U8();
  r.EndSize = b.U8();
  r.Speed = b.S32();
  r.KindColour = b.U32();
  for (float& v : r.Position) v = b.F32();
  return r;
}

void WriteReplayLooseObjectRecord(int slot, const ReplayLooseEntry& e,
                                  std::uint8_t out[kReplayLooseObjectRecordBytes]) {
  FramePut w{out};
  // The part number has meaning in the record for origin 2 alone; for other origins a zero is
  // written.
  const std::uint8_t part = e.Origin == 2 ? static_cast<std::uint8_t>(e.Part) : 0;
  w.U16(static_cast<std::uint16_t>(part << 8 | (slot & 0xff)));
  w.U16(static_cast<std::uint16_t>(static_cast<std::uint8_t>(e.Kind) << 8 | static_cast<std::uint8_t>(e.Origin)));
  w.S16(e.Model);
  w.S16(ReplayTruncS16(e.Variant * 16384.0f));
  w.Orientation(e.Orientation);
  w.Position(e.Position);
}

// Fills e and returns the slot, or -1 if the slot number lies outside the table. The entry is
// filled even then, so check the result before using it. Kind, Origin and Part come back as 0 to
// 255.
int ReadReplayLooseObjectRecord(const std::uint8_t in[kReplayLooseObjectRecordBytes], ReplayLooseEntry& e) {
  ReplayByteReader b{in, kReplayLooseObjectRecordBytes};
  const std::uint16_t slotPart = b.U16();
  const std::uint16_t kindOrigin = b.U16();
  e.Model = b.S16();
  e.Variant = b.S16() / 16384.0f;
  e.Orientation = GetOrientation(b);
  e.Position = GetPosition(b);
  e.Kind = static_cast<std::int16_t>(kindOrigin >> 8);
  e.Origin = static_cast<std::int16_t>(kindOrigin & 0xff);
  e.Part = static_cast<std::int16_t>(slotPart >> 8);
  const int slot = slotPart & 0xff;
  return slot < kReplayLooseSlots ? slot : -1;
}

// ---------------------------------------------------------------- playback

namespace {

// Returns -1 if the size cannot be found. The file position ends at the start, so a caller must
// seek before reading elsewhere.
std::int64_t FileSizeOf(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  return size;
}

// Can be called on a stream that was not opened or is already closed, as the file pointer is
// tested and then nulled. clear() alone would keep the memory, hence the request to shrink.
void CloseStream(ReplayStream& s) {
  if (s.File) std::fclose(s.File);
  s.File = nullptr;
  s.Buffer.clear();
  s.Buffer.shrink_to_fit();
  s.BufferOffset = 0;
  s.Valid = 0;
  s.Count = 0;
  s.FileSize = 0;
}

// Fills the stream's buffer of size bytes from offset; an allocation failure
// leaves it empty (the player then skips the stream).
void FillBuffer(ReplayStream& s, std::int64_t size, std::int64_t offset) {
  s.Buffer.clear();
  s.BufferOffset = offset;
  s.Valid = 0;
  if (size <= 0) return;
  try {
    s.Buffer.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    ReplayLog("OpenReplay: no memory for a %lld byte stream buffer", static_cast<long long>(size));
    s.Buffer.clear();
    return;
  }
  if (std::fseek(s.File, static_cast<long>(offset), SEEK_SET) != 0) return;
  // Valid is the number of bytes really read, which can be less than the buffer's size near the
  // end of the file. It, and not Buffer.size(), marks where the data ends.
  s.Valid = static_cast<std::int64_t>(std::fread(s.Buffer.data(), 1, s.Buffer.size(), s.File));
}

bool ReadAt(std::FILE* f, std::int64_t offset, void* out, std::size_t count) {
  return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out, 1, count, f) == count;
}

// SKID and CLOUDS: a header and count records of the given size.
void OpenEventStream(ReplayStream& s, const char* name, std::uint32_t magic, int recordBytes, int bufferBytes,
                     bool demo) {
  s.File = plat::OpenFile(name, "rb");
  // A missing sister file is normal and is not logged; the stream just stays closed.
  if (!s.File) return;
  s.FileSize = FileSizeOf(s.File);
  std::uint8_t head[kReplayStreamHeaderBytes];
  if (!ReadAt(s.File, 0, head, sizeof head)) {
    ReplayLog("OpenReplay: %s: short header, stream left out", name);
    CloseStream(s);
    return;
  }
  ReplayByteReader in{head, sizeof head};
  const std::uint32_t m = in.U32();
  const std::int32_t count = in.S32();
  // Calculated in 64 bits so that a large count in the file cannot overflow and slip under the
  // size test.
  const std::int64_t needed = kReplayStreamHeaderBytes + std::int64_t{count} * recordBytes;
  if (m != magic || count < 1 || needed > s.FileSize) {
    ReplayLog("OpenReplay: %s: %s, stream left out", name,
              m != magic ? "not a replay stream" : count < 1 ? "no records" : "shorter than its record count");
    CloseStream(s);
    return;
  }
  s.Count = count;
  // A demo gets the entire file in memory. Otherwise the buffer holds the first part, or less if
  // the records end sooner.
  FillBuffer(s, demo ? s.FileSize : std::min<std::int64_t>(needed, bufferBytes), 0);
}

void OpenPyloStream(const char* name, const ReplayMainHead& head, bool demo) {
  ReplayFilesRecord& r = ReplayFiles;
  ReplayStream& s = r.Pylo;
  s.File = plat::OpenFile(name, "rb");
  if (!s.File) return;
  s.FileSize = FileSizeOf(s.File);
  // The header words, the model bytes and the frame index lie ahead of the data offset, so a
  // single read brings them in.
  std::vector<std::uint8_t> bytes(kReplayPyloDataOffset);
  if (!ReadAt(s.File, 0, bytes.data(), bytes.size())) {
    ReplayLog("OpenReplay: %s: short header, stream left out", name);
    CloseStream(s);
    return;
  }
  ReplayByteReader in{bytes.data(), bytes.size()};
  const std::uint32_t magic = in.U32();
  const std::int32_t frames = in.S32();
  const std::int32_t total = in.S32();
  in.S32();
  // The frame index is looked up by frame number, so the stream must have as many frames as the
  // main one.
  if (magic != kReplayMagicPylo || frames != head.Header.FrameCount || total < kReplayPyloDataOffset ||
      total > s.FileSize) {
    ReplayLog("OpenReplay: %s: %s, stream left out", name,
              magic != kReplayMagicPylo                 ? "not a replay stream"
              : frames != head.Header.FrameCount ? "frame count differs from the main stream"
                                                  : "size field outside the file");
    CloseStream(s);
    return;
  }
  in.Bytes(r.CarModelBytes, 8);
  in.Bytes(r.ObjectModelBytes, kReplayMovingObjects);
  // The index has a fixed length in the file, kReplayMaxFrames entries, however many frames were
  // recorded.
  r.FrameIndex.assign(kReplayMaxFrames, -1);
  for (std::int32_t& v : r.FrameIndex) {
    v = in.S32();
    // An entry outside the data is no block.
    if (v < kReplayPyloDataOffset || v >= total) v = -1;
  }
  r.PyloTotal = total;
  s.Count = frames;
  // Builds a table from recorded model numbers to those of the loaded scenario. Moving objects are
  // entered after cars, so an object wins if both use the same recorded number.
  if (!Scenario.MovingObjects.empty()) {
    std::memset(ReplayModelMap, 0, sizeof ReplayModelMap);
    for (int i = 0; i < head.Header.CarCount && i < kReplayMaxCars; ++i)
      if (Cars[i].CarModel >= 0) ReplayModelMap[r.CarModelBytes[i]] = static_cast<std::uint8_t>(Cars[i].CarModel);
    const int objects = std::min<int>(static_cast<int>(Scenario.MovingObjects.size()), kReplayMovingObjects);
    for (int k = 0; k < objects; ++k)
      ReplayModelMap[r.ObjectModelBytes[k]] = static_cast<std::uint8_t>(Scenario.MovingObjects[k].ModelIndex);
  }
  // This buffer starts at kReplayPyloBufferOffset and not at the start of the file, so a file
  // offset must have BufferOffset subtracted before it indexes the buffer.
  FillBuffer(s, demo ? total - kReplayPyloBufferOffset : kReplayPyloBufferBytes, kReplayPyloBufferOffset);
}

// The session values compared after a race.
bool MatchesSession(const ReplayMainHead& head) {
  const ReplayHeader& h = head.Header;
  struct Field {
    const char* what;
    std::int32_t recorded, loaded;
  };
  // The comparison has to happen before OpenReplay writes the recorded values into these same
  // globals; afterwards it would match every time.
  const Field fields[] = {
      {"car count", h.CarCount, CarCount},
      {"traffic count", h.TrafficCount, TrafficVehicleCount},
      {"track number", h.TrackNumber, RaceSetup.TrackNumber},
      {"race type", h.RaceType, CurrentRaceType},
  };
  for (const Field& f : fields)
    if (f.recorded != f.loaded) {
      ReplayLog("OpenReplay: %s %d differs from the race's %d", f.what, f.recorded, f.loaded);
      return false;
    }
  if (!plat::EqualsNoCase(head.TrackName, Scenario.Name)) {
    ReplayLog("OpenReplay: track \"%s\" differs from the race's \"%s\"", head.TrackName, Scenario.Name);
    return false;
  }
  return true;
}

// Copies the counts from a checked head. The suspension limits and trailer wheel counts are not in
// the head and stay at their defaults here, so they must be filled in from the loaded vehicles
// before travel bytes can be scaled properly.
ReplayFrameLayout LayoutOf(const ReplayMainHead& head) {
  ReplayFrameLayout l;
  l.Cars = head.Header.CarCount;
  l.Traffic = static_cast<int>(head.Traffic.size());
  l.Trailers = static_cast<int>(head.Trailers.size());
  l.TrafficTypes = static_cast<int>(head.TrafficTypes.size());
  for (int i = 0; i < l.Cars; ++i) l.CarParts[i] = head.Cars[i].Parts.Count;
  for (const auto& v : head.Traffic) l.TrafficParts.push_back(v.Parts.Count);
  for (const auto& v : head.Trailers) l.TrailerParts.push_back(v.Parts.Count);
  return l;
}

}  // namespace

// Opens a replay and prepares playback; afterRace also demands that it fits the race still loaded.
// The previous replay is closed and the camera reset before the name is examined, so a null name
// or a failed open leaves no replay open.
bool OpenReplay(const char* name, bool afterRace) {
  CloseReplay();
  CurrentCamera = &MainCamera;
  MainCamera.NearDistance = 1.25f;
  if (!name) return false;
  ReplayFilesRecord& r = ReplayFiles;
  r.Main.File = plat::OpenFile(name, "rb");
  if (!r.Main.File) {
    ReplayLog("OpenReplay: %s cannot be opened", name);
    return false;
  }
  r.Main.FileSize = FileSizeOf(r.Main.File);
  // The head is read from the file's start, at most what the largest head can take.
  constexpr std::int64_t kLargestHead = kReplayHeaderBytes + kReplayTrackNameBytes +
                                        kReplayMaxCars * (kReplayCarDescriptorBytes + 32) +
                                        (kReplayMaxTrafficTypes + kReplayMaxTrailerTypes) * kReplayTypeDescriptorBytes +
                                        (kReplayMaxTraffic + kReplayMaxTrailers) * (kReplayVehicleDescriptorBytes + 32);
  // The clamp turns a failed size of -1 into an empty buffer and keeps a large file from being
  // read whole just for its head.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::clamp<std::int64_t>(r.Main.FileSize, 0, kLargestHead)));
  // An empty buffer makes the parser fail with its own short header message, so a read error needs
  // no separate path.
  if (!ReadAt(r.Main.File, 0, bytes.data(), bytes.size())) bytes.clear();
  ReplayByteReader in{bytes.data(), bytes.size()};
  ReplayMainHead& head = r.Head;
  head = {};
  bool ok = ReadReplayMainHead(in, head);
  if (ok && afterRace) ok = MatchesSession(head);
  if (ok && head.Header.FrameCount < 10) {
    ReplayLog("OpenReplay: %s: %d frames, too short to play", name, head.Header.FrameCount);
    ok = false;
  }
  // The parser stops at the first frame record, and records have a constant size, so frame i lies
  // at H + S * i.
  const std::int64_t H = static_cast<std::int64_t>(in.Position);
  const std::int64_t S = ReplayRecordSize(head);
  // Demos are loaded whole, so their frames must be present: with H = 1000, S = 500 and 100 frames
  // the file needs 51000 bytes.
  if (ok && RaceSession.DemoReplay && H + S * head.Header.FrameCount > r.Main.FileSize) {
    ReplayLog("OpenReplay: %s: %d frames do not fit into the file", name, head.Header.FrameCount);
    ok = false;
  }
  // The one exit for a refused file. It comes before the race set-up is overwritten, so a bad file
  // leaves the loaded session's counts and track as they were.
  if (!ok) {
    CloseReplay();
    return false;
  }
  const ReplayHeader& h = head.Header;
  r.FrameCount = h.FrameCount;
  r.H = H;
  r.S = S;
  r.Main.Count = h.FrameCount;
  r.Layout = LayoutOf(head);

  PlayerCarIndex = h.PlayerCar;
  CameraCarIndex = h.PlayerCar;
  MainCamera.CarIndex = h.PlayerCar;
  RaceSetup.RacerCount = h.CarCount;
  CarCount = h.CarCount;
  CurrentWeatherKind = RaceSetup.WeatherKind = h.WeatherKind;
  RaceSetup.TrackNumber = h.TrackNumber;
  RaceSetup.ScenarioVariant = -1;
  std::memcpy(RaceSetup.TrackName, head.TrackName, sizeof RaceSetup.TrackName);
  CurrentRaceType = h.RaceType;

  for (int i = 0; i < h.CarCount; ++i) {
    const ReplayCarDescriptor& c = head.Cars[i];
    ReplayRacerDescriptor& d = ReplayRacers[i];
    d = {};
    std::memcpy(d.PlateText, c.PlateText, sizeof d.PlateText);
    d.CarNumber = c.CarNumber;
    d.ColourIndex = c.ColourIndex;
    d.DriverIndex = c.DriverIndex;
    // The file counts plate styles from 0 and the set-up from 1, so a recorded 0 becomes 1.
    d.PlateStyle = c.PlateStyleIndex + 1;
    std::strcpy(d.VinylName, "::");  // a colon: no vinyl
    // The car loader reads the racer's car part from the set-up.
    RacerSetup& racer = RaceSetup.Racers[i];
    racer.CarNumber = d.CarNumber;
    racer.ColourIndex = d.ColourIndex;
    racer.CarReserved = d.CarReserved;
    racer.DriverIndex = d.DriverIndex;
    racer.PlateStyle = d.PlateStyle;
    std::memcpy(racer.PlateText, d.PlateText, sizeof racer.PlateText);
    std::memcpy(racer.VinylName, d.VinylName, sizeof racer.VinylName);
    std::memcpy(racer.RimName, d.RimName, sizeof racer.RimName);
  }
  ReplayContents = {};
  for (const ReplayTypeDescriptor& t : head.TrafficTypes) ReplayContents.TrafficTypes.emplace_back(t.Name);
  for (const ReplayVehicleDescriptor& v : head.Traffic) ReplayContents.TrafficVehicleTypes.push_back(v.TypeIndex);
  for (const ReplayTypeDescriptor& t : head.TrailerTypes) ReplayContents.TrailerTypes.emplace_back(t.Name);
  // The traffic and trailer tables get the recorded names and types; the
  // replay load matches them against the loaded types by name.
  if (h.TrafficCount >= 1) {
    const std::size_t capacity = static_cast<std::size_t>(std::max(h.TrafficCapacity, h.TrafficCount));
    // The tables grow but do not shrink, so entries beyond the recorded ones stay in place.
    if (TrafficVehicleTypes.size() < head.TrafficTypes.size()) TrafficVehicleTypes.resize(head.TrafficTypes.size());
    if (TrafficVehicles.size() < capacity) TrafficVehicles.resize(capacity);
    for (std::size_t i = 0; i < head.TrafficTypes.size(); ++i)
      std::snprintf(TrafficVehicleTypes[i].Name, sizeof TrafficVehicleTypes[i].Name, "%s", head.TrafficTypes[i].Name);
    for (std::size_t i = 0; i < head.Traffic.size(); ++i) TrafficVehicles[i].Type = head.Traffic[i].TypeIndex;
  }
  if (h.TrailerCount >= 1) {
    // A type slot that already has a body model keeps its name; just the slots without one take
    // the recorded name.
    for (std::size_t i = 0; i < head.TrailerTypes.size(); ++i)
      if (TrailerTypes[i].BodyModel < 0)
        std::snprintf(TrailerTypes[i].Name, sizeof TrailerTypes[i].Name, "%s", head.TrailerTypes[i].Name);
    for (std::size_t i = 0; i < head.Trailers.size(); ++i)
      TrailerInstances[i].Type = &TrailerTypes[head.Trailers[i].TypeIndex];
  }

  // The buffer starts at file offset 0 and includes the head, so frame offsets count from the
  // start of the file.
  FillBuffer(r.Main, RaceSession.DemoReplay ? H + S * h.FrameCount : kReplayMainBufferBytes, 0);

  char sister[512];
  // The three sister streams share the replay's name with another extension. One that is missing
  // or refused is left out, and OpenReplay still succeeds.
  ReplaySisterName(name, "rps", sister, sizeof sister);
  OpenEventStream(r.Skid, sister, kReplayMagicSkid, kReplaySkidRecordBytes, kReplaySkidBufferBytes, RaceSession.DemoReplay);
  ReplaySisterName(name, "rpc", sister, sizeof sister);
  OpenEventStream(r.Clouds, sister, kReplayMagicClouds, kReplayParticleRecordBytes, kReplayCloudsBufferBytes,
                  RaceSession.DemoReplay);
  ReplaySisterName(name, "rpp", sister, sizeof sister);
  OpenPyloStream(sister, head, RaceSession.DemoReplay);
  if (r.Pylo.IsOpen()) {
    std::memcpy(ReplayContents.CarModelNumbers, r.CarModelBytes, sizeof r.CarModelBytes);
    ReplayContents.ObjectModelNumbers.assign(r.ObjectModelBytes, r.ObjectModelBytes + kReplayMovingObjects);
  }

  ReplayPlayback = {};
  // Race type 0 begins playback at time 4 and other types at 0.
  ReplayPlayback.Time = h.RaceType == 0 ? 4.0f : 0.0f;
  ReplayPaused = 1;
  ReplayPlayer.SkidCursor = 1;
  ReplayPlayer.CloudsCursor = 0;
  // The camera starts at this replay's watched car, not where the last one left it.
  RestartReplayCamera();
  // Playback ends two frames short of the recorded count: 100 frames give 98 frame times. The
  // minimum of ten frames checked above keeps this positive.
  ReplayPlayback.EndTime = (h.FrameCount - 2) * kReplayFrameTime;
  ResetEffects();
  ResetParticles();
  InitExplosionEffects();
  ResetSoundEvents();
  ClearLooseObjects();
  return true;
}

// Can be called with nothing open; OpenReplay does so first and again on failure. The session
// globals it set are not restored here.
void CloseReplay() {
  CloseStream(ReplayFiles.Main);
  CloseStream(ReplayFiles.Skid);
  CloseStream(ReplayFiles.Clouds);
  CloseStream(ReplayFiles.Pylo);
  ReplayFiles.FrameIndex.clear();
  ReplayContents = {};
}
