/*
 * Rebuilds the race scene for one playback time from recorded frames and events, draws it and then
 * moves the time on. ReplayFrame drives this: UpdateReplayState decodes frames k and k + 1, blends
 * them and writes the result into the live cars, traffic, trailers, loose objects, skid marks and
 * particles. Records come from windows over the open replay files or, while ReplayPlayer.Instant
 * is set, from the recorder's rings. Each decoded buffer has a tag with its frame number, and the
 * two must change together. Playback can end in the middle of an update and close the files, so
 * Main.IsOpen is tested again afterwards.
 */
#include "race/replay/ReplayPlayer.h"

#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/state/RaceModels.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayRecorder.h"
#include "race/sound/RaceSound.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/WaterBump.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "models/RotorBlur.h"
#include "models/VertexKeys.h"
#include "physics/CrashModels.h"
#include "physics/LooseObjects.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/Log.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/CarLights.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "vehicles/WheelMounts.h"
#include "world/AmbientSounds.h"
#include "world/Scenario.h"
#include "world/ScenarioDraw.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// References, not copies: a write through either name changes the same storage, so a value reset
// in ReplayPlayback or RaceFlags is seen here at once.
float& PlaybackTime = ReplayPlayback.Time;
float& PlaybackSpeed = ReplayPlayback.Speed;
std::uint8_t& ReplayPaused = RaceFlags.ReplayPaused;
std::int32_t& ReplayCameraMode = ReplayPlayback.CameraMode;
std::uint8_t& UserChoseCamera = ReplayPlayback.UserCamera;
std::int32_t& ReplayTargetCar = CameraCarIndex;

ReplayPlayerRecord ReplayPlayer;

//                                       bytes   back    floor  kept   slides
const ReplayWindowRule kReplayMainWindow{131072, 65536, 0, 32767, 131071};
// The window is 184320 bytes behind the cursor's block and 36864 ahead, which is 5120 and 1024
// records of 36 bytes. Most of it lies behind because rebuilding the marks reads back from the
// cursor.
const ReplayWindowRule kReplaySkidWindow{221184, 184320, 0, 18431, 221183};
const ReplayWindowRule kReplayCloudsWindow{131072, 98304, 0, 16383, 131071};
// The floor of 65536 lies in front of the first block at 180280, so it cuts off no block. The
// 49152 bytes kept behind serve the backward search in DecodePyloFrame.
const ReplayWindowRule kReplayPyloWindow{81920, 49152, kReplayPyloBufferOffset, 16383, 81919};

namespace {

constexpr float kReplayPlayerTwoPi = 6.28318530717958647692f;
// The largest block: a 4-byte head and 64 records of 32 bytes, 2052 bytes in all. Every copy into
// a PyloBlock relies on this limit.
constexpr int kPyloBlockMax = 4 + kReplayLooseSlots * kReplayLooseObjectRecordBytes;
// The backward search of a PYLO frame passes at most this many bytes of
// blocks: a key block is written at least every 16384 bytes, so a sound
// recording never needs more, and a damaged one cannot make it walk the
// whole file.
constexpr std::int64_t kPyloSearchBytes = 4 * 16384;

// Decoded frames live for the whole program: they are large and only the
// player touches them.
struct PlayerBuffers {
  // Two neighbouring frames, k and k + 1, and their blend. The tags in ReplayPlayback.MainFrames
  // and PyloFrames say which frame each one holds.
  ReplaySnapshot Main[2];
  ReplayLooseFrame Pylo[2];
  ReplaySnapshot Blended;
};
// Allocated on the heap at the first call, so a program run that plays no replay does not pay for
// the snapshots.
PlayerBuffers& Buffers() {
  static std::unique_ptr<PlayerBuffers> b = std::make_unique<PlayerBuffers>();
  return *b;
}

// Points the player at its buffers once. It must not run again over set pointers:
// UpdateReplayState swaps them together with the frame tags, and binding afresh would leave a tag
// describing the other buffer.
void Bind() {
  ReplayPlayerRecord& p = ReplayPlayer;
  if (p.Main[0]) return;
  PlayerBuffers& b = Buffers();
  p.Main[0] = &b.Main[0];
  p.Main[1] = &b.Main[1];
  p.Pylo[0] = &b.Pylo[0];
  p.Pylo[1] = &b.Pylo[1];
  p.Blended = &b.Blended;
}

// fmod keeps the sign of its argument, so a negative remainder is raised by one turn: -1 gives
// about 5.283.
float Wrap2Pi(float a) {
  float r = std::fmod(a, kReplayPlayerTwoPi);
  if (r < 0.0f) r += kReplayPlayerTwoPi;
  return r;
}

// The race counters follow the recording: a car counts from the moment it
// left the grid, as the session that ran the race noted it; a replay loaded
// on its own goes by the lights' countdown from the recording's start. An
// instant replay leaves the counters of the race it interrupts alone.
void FollowRaceCounters() {
  constexpr float kLightsCountdown = 4.0f;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    float released = car.ReleaseClock;
    if (released < 0.0f && RaceSession.DemoReplay) released = kLightsCountdown;
    // Worked out from the time in each call instead of being switched once, so playing back past
    // the release puts the counter to 0 again. A release clock still below 0 keeps it at 0.
    car.RaceCounter = released >= 0.0f && PlaybackTime >= released ? 1 : 0;
  }
}

// A stream is read whole for demo replays; its window never moves then.
bool ReadWhole() { return RaceSession.DemoReplay != 0; }

// Returns the number of bytes read, which is short at the end of the file and 0 on failure.
// Callers use it as the valid length, so a failed read leaves an empty window and not stale bytes.
std::int64_t ReplayPlayerReadAt(std::FILE* f, std::int64_t offset, std::uint8_t* out, std::int64_t count) {
  if (!f || count <= 0 || offset < 0) return 0;
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  return static_cast<std::int64_t>(std::fread(out, 1, static_cast<std::size_t>(count), f));
}

// ---------------------------------------------------------------- MAIN

const ReplayFrameLayout& PlaybackLayout() {
  // The rings were written with the recorder's layout, so an instant replay must be decoded with
  // the same one.
  if (ReplayPlayer.Instant) return ReplayRecorder.Layout;
  // The travel limits are the playing session's: a replay's cars are loaded
  // after the file was opened.
  ReplayFrameLayout& l = ReplayFiles.Layout;
  // The limits are copied again at each call, so a car loaded after the file was opened is picked
  // up. The travel bytes of a record are fractions between these two values; wrong limits would
  // shift the wheels.
  for (int i = 0; i < l.Cars && i < kReplayMaxCars && i < kMaxCars; ++i)
    l.CarTravel[i] = {Cars[i].ReboundLimit, Cars[i].CompressionLimit};
  // Vehicles without a valid type keep the default limits 0 and 1. The list must have one entry
  // per recorded vehicle even when the session has fewer.
  if (static_cast<int>(l.TrafficTravel.size()) != l.Traffic) l.TrafficTravel.assign(static_cast<std::size_t>(l.Traffic), {});
  for (int i = 0; i < l.Traffic && i < static_cast<int>(TrafficVehicles.size()); ++i) {
    const int type = TrafficVehicles[static_cast<std::size_t>(i)].Type;
    if (type >= 0 && type < static_cast<int>(TrafficVehicleTypes.size()))
      l.TrafficTravel[static_cast<std::size_t>(i)] = {TrafficVehicleTypes[static_cast<std::size_t>(type)].SuspensionLower,
                                                       TrafficVehicleTypes[static_cast<std::size_t>(type)].SuspensionUpper};
  }
  // Only the size of TrailerTravel is tested, so TrailerWheels has to be sized in the same step.
  if (static_cast<int>(l.TrailerTravel.size()) != l.Trailers) {
    l.TrailerTravel.assign(static_cast<std::size_t>(l.Trailers), {});
    l.TrailerWheels.assign(static_cast<std::size_t>(l.Trailers), 0);
  }
  for (int i = 0; i < l.Trailers && i < kMaxTrailers; ++i) {
    const TrailerInstance& t = TrailerInstances[i];
    l.TrailerTravel[static_cast<std::size_t>(i)] = {t.Wheels[0].LowestPosition, t.Wheels[0].HighestPosition};
    // A trailer without a type counts as having no wheels, and a type's count is held to the room
    // of the wheel array.
    l.TrailerWheels[static_cast<std::size_t>(i)] = t.Type ? std::clamp(t.Type->WheelCount, 0, kMaxTrailerWheels) : 0;
  }
  return l;
}

// The S bytes of frame k's record, or null when they are not loaded.
const std::uint8_t* MainRecord(std::int32_t k, std::int64_t S) {
  // The pointer leads into the window or the ring and holds until the next window move or reload,
  // so the caller decodes the record at once and does not keep it.
  if (k < 0 || S <= 0) return nullptr;
  if (ReplayPlayer.Instant) {
    const InstantReplayRingRecord& ring = InstantReplayRing;
    const std::int32_t F = ReplayPlayer.InstantFrames;
    const std::int32_t R = ring.Frames;
    // The ring holds the last R of F frames, so anything older than F - R has been overwritten. A
    // differing record size means the ring does not fit the layout.
    if (R <= 0 || ring.S != S || k >= F || k < F - R) return nullptr;
    // WriteIndex is the slot after the newest frame F - 1, and the slot is counted back from
    // there. With R = 40, F = 100 and WriteIndex = 20, frame 99 is in slot 19, and frame 60 gives
    // -20, which the second modulo turns into slot 20.
    const std::int64_t slot = ((static_cast<std::int64_t>(ring.WriteIndex) + k - F) % R + R) % R;
    if ((slot + 1) * S > static_cast<std::int64_t>(ring.Bytes.size())) return nullptr;
    return ring.Bytes.data() + slot * S;
  }
  ReplayStream& s = ReplayFiles.Main;
  if (s.Buffer.empty()) return nullptr;
  const std::int64_t at = ReplayFiles.H + static_cast<std::int64_t>(k) * S;
  // The record must lie wholly within the bytes that were really read; after a short read the
  // buffer is longer than Valid.
  auto inside = [&] {
    const std::int64_t off = at - s.BufferOffset;
    return off >= 0 && off + S <= s.Valid && off + S <= static_cast<std::int64_t>(s.Buffer.size());
  };
  if (inside()) return s.Buffer.data() + (at - s.BufferOffset);
  if (at + S > s.FileSize) {
    // The file ends before this record: a cut-off replay ends here.
    DebugWrite(kStyleGeneral, "ReplayPlayer: the replay file ends before frame ", static_cast<int>(k), "\n");
    // After a race this also closes the replay, so the stream must not be used past this point.
    // UpdateReplayState tests Main.IsOpen after decoding for this reason.
    EndReplayPlayback();
    return nullptr;
  }
  // A stream read whole has nothing more to load, so a record missing from its buffer stays
  // missing.
  if (ReadWhole() || !s.File) return nullptr;
  // The record crosses the window's end: read the window again around it.
  const std::int64_t start = ReplayWindowStart(kReplayMainWindow, at);
  s.Buffer.resize(static_cast<std::size_t>(kReplayMainWindow.Bytes));
  s.BufferOffset = start;
  s.Valid = ReplayPlayerReadAt(s.File, start, s.Buffer.data(), kReplayMainWindow.Bytes);
  return inside() ? s.Buffer.data() + (at - s.BufferOffset) : nullptr;
}

// ---------------------------------------------------------------- PYLO

struct PyloBlock {
  // One frame's block as stored: two bytes of frame number, two bytes of record count, then
  // records of 32 bytes. Count and Frame are decoded from the first four bytes.
  std::uint8_t Bytes[kPyloBlockMax];
  std::int32_t Count = 0;
  std::int32_t Frame = 0;
};

// The block of frame k, copied out of the window or the ring; false when it
// is not available or does not hold whole records.
bool PyloBlockOf(std::int32_t k, PyloBlock& out, std::int64_t* indexOut) {
  if (k < 0 || k >= kReplayMaxFrames) return false;
  if (ReplayPlayer.Instant) {
    const ReplayRecorderRecord& r = ReplayRecorder;
    const PyloRingRecord& ring = PyloRing;
    if (static_cast<int>(r.FrameIndex.size()) <= k || ring.Bytes.size() != static_cast<std::size_t>(kPyloRingBytes))
      return false;
    const std::int64_t index = r.FrameIndex[static_cast<std::size_t>(k)];
    const std::int64_t total = r.PyloTotal;
    // Only blocks still inside the ring are there.
    if (index < 0 || index >= total || total - index > ring.Used) return false;
    // The write position matches stream offset total, so the block starts total - index bytes
    // before it. With index 1000, total 1500 and write position 200 this gives -300, and adding
    // the ring size wraps it to the upper end.
    std::int64_t pos = index + ring.WritePosition - total;
    if (pos < 0) pos += kPyloRingBytes;
    if (pos < 0 || pos >= kPyloRingBytes) return false;
    if (CopyPyloBlock(static_cast<std::int32_t>(pos), out.Bytes) < 4) return false;
    *indexOut = index;
  } else {
    const ReplayFilesRecord& f = ReplayFiles;
    const ReplayStream& s = f.Pylo;
    if (s.Buffer.empty() || static_cast<int>(f.FrameIndex.size()) <= k) return false;
    const std::int64_t index = f.FrameIndex[static_cast<std::size_t>(k)];
    if (index < 0) return false;
    const std::int64_t off = index - s.BufferOffset;
    const std::int64_t valid = std::min<std::int64_t>(s.Valid, static_cast<std::int64_t>(s.Buffer.size()));
    // The head must be loaded before its count can be read, and the count is checked below before
    // it sizes the copy; 64 records just fill the 2052 bytes of the block.
    if (off < 0 || off + 4 > valid) return false;
    const std::int64_t count = s.Buffer[static_cast<std::size_t>(off) + 2] | s.Buffer[static_cast<std::size_t>(off) + 3] << 8;
    const std::int64_t size = 4 + count * kReplayLooseObjectRecordBytes;
    if (count > kReplayLooseSlots || off + size > valid) return false;
    std::memcpy(out.Bytes, s.Buffer.data() + off, static_cast<std::size_t>(size));
    *indexOut = index;
  }
  out.Frame = out.Bytes[0] | out.Bytes[1] << 8;
  out.Count = out.Bytes[2] | out.Bytes[3] << 8;
  return out.Count <= kReplayLooseSlots;
}

// Fills the still unfilled slots from one block.
void FillFromBlock(const PyloBlock& b, ReplayLooseFrame& frame) {
  // Blocks arrive newest first, so the first record met for a slot wins and older ones are passed
  // over.
  for (int i = 0; i < b.Count; ++i) {
    const std::uint8_t* rec = b.Bytes + 4 + i * kReplayLooseObjectRecordBytes;
    ReplayLooseEntry e;
    const int slot = ReadReplayLooseObjectRecord(rec, e);
    if (slot < 0 || frame.Filled[slot]) continue;
    // The kind is taken from the raw word: its top bit marks the slot free, otherwise the high
    // byte is the kind, so 0x0100 gives 1 and 0x0200 gives 2. The part number is a signed byte.
    const std::uint16_t kindOrigin = static_cast<std::uint16_t>(rec[2] | rec[3] << 8);
    e.Part = static_cast<std::int8_t>(rec[1]);
    e.Kind = (kindOrigin & 0x8000) ? 0 : static_cast<std::int16_t>(kindOrigin >> 8);
    if (e.Origin >= 2) {
      // A recorded model number outside the map's range draws nothing.
      if (e.Model < 0 || e.Model > 255)
        e.Kind = 0;
      else
        e.Model = ReplayModelMap[e.Model];
    }
    // A free slot is cleared but still marked filled below. Otherwise an older block could bring
    // back an object that was already gone in this frame.
    if (e.Kind == 0) e = ReplayLooseEntry{};
    frame.Entries[slot] = e;
    frame.Filled[slot] = 1;
  }
}

// ---------------------------------------------------------------- events

// Record i of an event stream in its window, or null.
const std::uint8_t* EventRecord(const ReplayStream& s, std::int64_t i, int size) {
  // Returns null both for an index outside the stream and for a record not in the window at
  // present. Skid record 10 starts at file offset 16 + 10 * 36 = 376, from which the window's own
  // offset is taken.
  if (i < 0 || i >= s.Count || s.Buffer.empty()) return nullptr;
  const std::int64_t off = kReplayStreamHeaderBytes + i * size - s.BufferOffset;
  const std::int64_t valid = std::min<std::int64_t>(s.Valid, static_cast<std::int64_t>(s.Buffer.size()));
  if (off < 0 || off + size > valid) return nullptr;
  return s.Buffer.data() + off;
}

bool SkidAt(std::int64_t i, ReplaySkidRecord& out) {
  const std::uint8_t* p = EventRecord(ReplayFiles.Skid, i, kReplaySkidRecordBytes);
  if (!p) return false;
  out = ReadReplaySkidRecord(p);
  return true;
}

// An instant replay works with the count noted when it began, not with the file's count.
std::int32_t CloudsCount() { return ReplayPlayer.Instant ? ReplayPlayer.InstantClouds : ReplayFiles.Clouds.Count; }

bool ParticleAt(std::int64_t i, ReplayParticleRecord& out) {
  if (ReplayPlayer.Instant) {
    const ParticleRingRecord& ring = ParticleRing;
    const std::int64_t n = ReplayPlayer.InstantClouds;
    // Records older than the ring's capacity have been overwritten, so the range starts at n -
    // kParticleRingRecords.
    if (ring.Records.size() != static_cast<std::size_t>(kParticleRingRecords) || i < 0 || i >= n ||
        i < n - kParticleRingRecords)
      return false;
    // The ring's write index follows the CLOUDS count, so record i sits at
    // its place modulo the ring.
    const std::int64_t slot = ((ring.WriteIndex - (n - i)) % kParticleRingRecords + kParticleRingRecords) %
                              kParticleRingRecords;
    // Copied out, like a record from the file, so the caller holds no pointer into the ring. With
    // a write index of 5 and n = 100, record 99 comes from slot 4.
    out = ring.Records[static_cast<std::size_t>(slot)];
    return true;
  }
  const std::uint8_t* p = EventRecord(ReplayFiles.Clouds, i, kReplayParticleRecordBytes);
  if (!p) return false;
  out = ReadReplayParticleRecord(p);
  return true;
}

// Brings the window to the record the cursor stands on. A cursor of -1, before the first event,
// counts as record 0.
void MoveEventWindow(ReplayStream& s, const ReplayWindowRule& rule, std::int64_t cursor, int size) {
  if (!s.File || ReadWhole()) return;
  MoveReplayWindow(s, rule, ReplayWindowStart(rule, kReplayStreamHeaderBytes + std::max<std::int64_t>(cursor, 0) * size));
}

// ---------------------------------------------------------------- applying

void ApplyParts(DamagePartSet& set, const std::uint8_t* numbers, int count, const ReplayPartSnapshot* parts) {
  // Entry i of the recorded values belongs to part numbers[i], so the list must come from the same
  // source as the snapshot. The number is also checked against the part count of the model in
  // play, which can be smaller.
  for (int i = 0; i < count && i < kReplayMaxParts; ++i) {
    const int n = numbers[i];
    if (n < 0 || n >= kMaxDamageParts || n >= set.PartCount) continue;
    DamagePart& p = set.Parts[n];
    p.Angles = Triple(parts[i].Values[0], parts[i].Values[1], parts[i].Values[2]);
    // Only the sign of the recorded state is used. A part that is attached again gets 0, while one
    // that was attached all along keeps the state it has.
    if (parts[i].State < 0)
      p.State = -1;
    else if (p.State < 0)
      p.State = 0;
  }
}

// The amount is kept on the model, not on the vehicle, so vehicles sharing a model share the value
// written last.
void SetModelDirt(int model, float dirt) {
  if (MoxModel* m = ModelAt(model)) m->DirtAmount = dirt;
}

void ApplyCar(int i, const ReplayCarSnapshot& c) {
  CarRecord& car = Cars[i];
  // Only the four wheel contact bits come from the recording; the other status bits keep their
  // values.
  car.Status = (car.Status & ~15u) | (c.Status & 15u);
  car.Track.PointIndex = c.TrackPoint;
  // The three levels lie in bits 20-29, 10-19 and 0-9, in that order for k = 0, 1, 2. The full
  // value 1023 becomes 1.0.
  for (int k = 0; k < 3; ++k) CarTyreNoise[i][k] = static_cast<float>((c.TyreNoise >> (20 - 10 * k)) & 1023u) / 1023.0f;
  // Bit 5 says whether the lights are on and bit 4 picks the mode: 0x30 gives 1, 0x20 gives 2, and
  // without bit 5 the result is 0 whatever bit 4 holds.
  car.LightsOn = !(c.Status & 0x20) ? 0 : (c.Status & 0x10) ? 1 : 2;
  car.Lowering = (c.Status & 0x40) ? 1 : 0;
  car.Throttle = car.Drive.EffectiveThrottle = c.Throttle;
  car.Brake = c.Brake;
  car.Rpm = c.Rpm;
  car.LightState = c.LightState;
  for (int k = 0; k < car.FlameCount && k < kMaxFlameEmitters; ++k) {
    // Flame and burst are 5-bit fields of the light state, scaled so that 31 becomes 1.0. All
    // emitters of the car get the same two values.
    car.Flames[k].Values[kFlame] = static_cast<float>((c.LightState >> kLightFlameShift) & 31u) / 31.0f;
    car.Flames[k].Values[kBurst] = static_cast<float>((c.LightState >> kLightBurstShift) & 31u) / 31.0f;
  }
  car.Matrix = c.Orientation;
  car.Position = c.Position;
  for (int k = 0; k < 3; ++k) car.HeadAngles[k] = c.Pose[k];
  SetModelDirt(car.CarModel, c.Dirt);
  SetWheelMounts(car);
  for (int w = 0; w < 4; ++w) {
    car.Drive.SuspensionPosition[w] = c.Suspension[w];
    car.SpinAngles[w] = c.SpinAngle[w];
    // Wheels 0 and 1 hang on the front mount, 2 and 3 on the rear one; the even wheels sit at -h,
    // the odd ones at +h. The hub is turned and moved by the car's matrix and position, which must
    // therefore be set before this loop.
    const Triple& m = w < 2 ? car.FrontMount : car.RearMount;
    const float h = m.x;
    const Triple hub(w == 0 || w == 2 ? -h : h, m.y + c.Suspension[w], m.z);
    car.Drive.ContactPoint[w] = car.Position + car.Matrix * hub;
    const float travel = car.CompressionLimit - car.ReboundLimit;
    // The arm angle is derived, not recorded. With a suspension of 0.05, a travel of 0.2 and h =
    // 0.75 it is atan(0.07 / 1.5), about 0.047. An h of 0 would divide by zero and gives a level
    // arm.
    car.SuspensionArmAngles[w] = h != 0.0f ? std::atan((c.Suspension[w] + 0.1f * travel) / (2.0f * h)) : 0.0f;
  }
  car.SteeringTarget = car.SteeringAngle = c.Steering;
  ReplayAckermann(c.Steering, car.FrontMount.z - car.RearMount.z, car.FrontMount.x, &car.Drive.WheelAngles[0],
                  &car.Drive.WheelAngles[1]);
  // The track is queried at the middle of the front axle line, not at the car's origin, and needs
  // the pose set above.
  const Triple ahead = car.Position + car.Matrix.Forward() * car.FrontMount.z;
  TrackQuery(car.Track, ahead.x, ahead.y, ahead.z);
  const RecordedParts& list = ReplayPlayer.Instant ? ReplayRecorder.CarParts[i] : ReplayFiles.Head.Cars[i].Parts;
  ApplyParts(car.DamageParts, list.Numbers, std::min(list.Count, c.PartCount), c.Parts);
  ApplyVertexKeys(car.Dents.Keys, PlaybackTime);
}

void ApplyTraffic(int i, const ReplayTrafficSnapshot& t) {
  TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
  v.Active = t.Visible && t.Type >= 0;
  // A vehicle absent from the frame has type -1: it is switched off above and keeps its other
  // values. The test also guards the type table against a recorded index it does not have.
  if (t.Type < 0 || t.Type >= static_cast<int>(TrafficVehicleTypes.size())) return;
  const TrafficVehicleType& type = TrafficVehicleTypes[static_cast<std::size_t>(t.Type)];
  v.Type = t.Type;
  v.Exploded = (t.Status & kReplayTrafficWrecked) ? 1 : 0;
  v.Throttle = t.Throttle;
  v.Brake = t.Brake;
  v.Rpm = t.Rpm;
  v.LightBits = t.LightBits;
  v.Matrix = t.Orientation;
  v.Position = t.Position;
  SetModelDirt(type.BodyModel, t.Dirt);
  for (int k = 0; k < 4 && k < kTrafficMaxWheels; ++k) {
    v.WheelPosition[k] = t.Suspension[k];
    v.WheelAngle[k] = t.SpinAngle[k];
    v.WheelContact[k] = (t.Status >> k) & 1u;
  }
  v.SteeringTarget = v.Steering = t.Steering;
  ReplayAckermann(t.Steering, type.FrontAxleZ - type.RearAxleZ, type.FrontHalfTrack, &v.WheelAngleLeft,
                  &v.WheelAngleRight);
  if (ReplayPlayer.Instant) {
    const std::vector<RecordedParts>& lists = ReplayRecorder.TrafficParts;
    if (i < static_cast<int>(lists.size()))
      ApplyParts(v.DamageParts, lists[static_cast<std::size_t>(i)].Numbers,
                 std::min(lists[static_cast<std::size_t>(i)].Count, t.PartCount), t.Parts);
  } else if (i < static_cast<int>(ReplayFiles.Head.Traffic.size())) {
    const RecordedParts& l = ReplayFiles.Head.Traffic[static_cast<std::size_t>(i)].Parts;
    ApplyParts(v.DamageParts, l.Numbers, std::min(l.Count, t.PartCount), t.Parts);
  }
  ApplyVertexKeys(v.Dents.Keys, PlaybackTime);
}

void ApplyTrailer(int i, const ReplayTrailerSnapshot& t) {
  TrailerInstance& tr = TrailerInstances[i];
  // Trailer bodies are kept at a tenth of the recorded position's scale, so 250 becomes 25.
  tr.Body.Position = t.Position * 0.1f;
  tr.Body.Matrix = t.Orientation;
  // The body holds its orientation twice, as matrix and quaternion. Both must agree before
  // UpdateBodyDerived works from the body below.
  QuaternionFromMatrix3(tr.Body.Matrix, tr.Body.Orientation);
  for (int k = 0; k < kMaxTrailerWheels && k < 8; ++k) {
    tr.Wheels[k].Position = t.Suspension[k];
    tr.Wheels[k].SpinAngle = t.SpinAngle[k];
    // A trailer's record holds no contact bits, so its wheels count as touching the ground.
    tr.Wheels[k].Contact = 1;
  }
  UpdateBodyDerived(tr.Body);
  if (tr.Type) SetModelDirt(tr.Type->BodyModel, t.Dirt);
  const RecordedParts* l = nullptr;
  if (ReplayPlayer.Instant) {
    if (i < static_cast<int>(ReplayRecorder.TrailerParts.size())) l = &ReplayRecorder.TrailerParts[static_cast<std::size_t>(i)];
  } else if (i < static_cast<int>(ReplayFiles.Head.Trailers.size())) {
    l = &ReplayFiles.Head.Trailers[static_cast<std::size_t>(i)].Parts;
  }
  if (l) ApplyParts(tr.DamageParts, l->Numbers, std::min(l->Count, t.PartCount), t.Parts);
  ApplyVertexKeys(tr.Dents.Keys, PlaybackTime);
}

void ApplyLooseObjects(const ReplayLooseEntry* entries) {
  // Scenery hidden for last frame's objects shows again unless an object
  // still stands for it (playing backwards puts knocked objects back).
  for (LooseObject& o : LooseObjects) {
    if (!o.InUse) continue;
    if (o.Source == kLooseFromTrackObject && o.SceneryIndex < Tracks.Objects.size())
      Tracks.Objects[o.SceneryIndex].Removed = 0;
    else if (o.Source == kLooseFromPlacement && o.SceneryIndex < Scenario.Placements.size())
      Scenario.Placements[o.SceneryIndex].Removed = 0;
  }
  int inUse = 0;
  // Recorded slot i maps straight to loose object i. The first pass has shown all scenery again,
  // and this one hides just the pieces that an object replaces in the current frame.
  for (int i = 0; i < kReplayLooseSlots && i < kMaxLooseObjects; ++i) {
    const ReplayLooseEntry& e = entries[i];
    LooseObject& o = LooseObjects[i];
    bool used = e.Kind != 0;
    std::int32_t model = -1;
    float scale = 1.0f;
    if (used && e.Origin == kLooseFromTrackObject) {
      // The index comes from the recording and is checked against the tables of this session. An
      // unknown source frees the slot, while a known source without a valid model keeps the slot
      // in use with model -1.
      used = e.Model >= 0 && static_cast<std::size_t>(e.Model) < Tracks.Objects.size();
      if (used) {
        TrackObject& t = Tracks.Objects[static_cast<std::size_t>(e.Model)];
        t.Removed = 1;
        scale = t.Scale;
        if (t.ObjectIndex >= 0 && static_cast<std::size_t>(t.ObjectIndex) < Scenario.Objects.size())
          model = Scenario.Objects[static_cast<std::size_t>(t.ObjectIndex)].ModelIndex;
      }
    } else if (used && e.Origin == kLooseFromPlacement) {
      used = e.Model >= 0 && static_cast<std::size_t>(e.Model) < Scenario.Placements.size();
      if (used) {
        ObjectPlacement& p = Scenario.Placements[static_cast<std::size_t>(e.Model)];
        p.Removed = 1;
        scale = p.Scale;
        if (p.Object >= 0 && static_cast<std::size_t>(p.Object) < Scenario.Objects.size())
          model = Scenario.Objects[static_cast<std::size_t>(p.Object)].ModelIndex;
      }
    } else if (used && e.Origin == kLooseFromVehicle) {
      model = e.Model;
    } else {
      used = false;
    }
    if (!used) {
      o.InUse = 0;
      continue;
    }
    o.InUse = 1;
    o.Resting = e.Kind == 2;
    o.Source = e.Origin;
    o.SceneryIndex = e.Origin == kLooseFromVehicle ? 0 : static_cast<std::uint16_t>(e.Model);
    o.Model = static_cast<std::int16_t>(model);
    o.Node = e.Origin == kLooseFromVehicle ? e.Part : 0;
    o.Scale = scale;
    // Both positions are set to the same value, so no movement is left between them from before a
    // jump in time.
    o.Position = o.PreviousPosition = e.Position;
    o.Orientation = e.Orientation;
    ++inUse;
  }
  LooseObjectsInUse = inUse;
}

// ---------------------------------------------------------------- skid, particles

void RebuildSkidMarks(float t) {
  // The cursor is the last record finished by time t, or -1 when there is none. It moves on or
  // back from where it stood, which relies on the records being in order of time. A record outside
  // the window stops the move, and the next call goes on from there.
  ReplayStream& s = ReplayFiles.Skid;
  ReplayPlayerRecord& p = ReplayPlayer;
  if (p.Instant || !s.IsOpen() || s.Count < 1) return;
  MoveEventWindow(s, kReplaySkidWindow, p.SkidCursor, kReplaySkidRecordBytes);
  const std::int32_t before = p.SkidCursor;
  std::int32_t c = std::clamp(p.SkidCursor, -1, s.Count - 1);
  ReplaySkidRecord r;
  while (c + 1 < s.Count && SkidAt(c + 1, r) && r.Time <= t) ++c;
  while (c >= 0 && SkidAt(c, r) && r.Time > t) --c;
  p.SkidCursor = c;
  // The same cursor means the same set of finished segments, so the ring can stay as it is.
  if (c == before) return;
  SkidRingRecord& ring = SkidMarks;
  // Only the newest kSkidCapacity segments fit. With the cursor at -1 the loop does not run and
  // the ring ends up empty.
  const std::int32_t first = std::max(0, c + 1 - kSkidCapacity);
  int n = 0;
  for (std::int32_t i = first; i <= c; ++i) {
    if (!SkidAt(i, r)) continue;
    SkidSegment& seg = ring.Segments[n++];
    DecodeReplaySkidRecord(r, seg);
    if (r.StartTime < t && t < r.Time && r.Time > r.StartTime) {
      const float q = (t - r.StartTime) / (r.Time - r.StartTime);
      if (q > 0.0f && q < 1.0f) {
        const Triple c0 = seg.Corners[0].Position, c1 = seg.Corners[1].Position;
        seg.Corners[3].Position = c0 + (seg.Corners[3].Position - c0) * q;
        seg.Corners[2].Position = c1 + (seg.Corners[2].Position - c1) * q;
      }
    }
  }
  ring.Count = n;
  // A full ring wraps to 0, so the next segment added would replace the oldest one.
  ring.Next = n % kSkidCapacity;
  ++ring.Total;
}

void RebuildParticles(float t) {
  ReplayPlayerRecord& p = ReplayPlayer;
  const std::int32_t count = CloudsCount();
  if (!p.Instant) {
    ReplayStream& s = ReplayFiles.Clouds;
    if (!s.IsOpen() || count < 1) return;
    MoveEventWindow(s, kReplayCloudsWindow, p.CloudsCursor, kReplayParticleRecordBytes);
  } else if (count < 1) {
    return;
  }
  // The cursor is clamped first, since the count may be smaller than the one it was left at. It
  // then moves both ways as for the skid marks, here by birth time.
  std::int32_t c = std::clamp(p.CloudsCursor, -1, count - 1);
  ReplayParticleRecord r;
  while (c + 1 < count && ParticleAt(c + 1, r) && r.BirthTime <= t) ++c;
  while (c >= 0 && ParticleAt(c, r) && r.BirthTime > t) --c;
  p.CloudsCursor = c;
  ParticleTableRecord& table = Particles;
  int n = 0;
  // The table is built afresh from the newest record backwards, so when it fills up, the oldest
  // particles are the ones left out.
  for (std::int32_t i = c; i >= 0 && n < kParticleCapacity; --i) {
    if (!ParticleAt(i, r)) break;
    const float lifetime = r.Lifetime / 16.0f;
    // Ends the walk so that a long recording is not read back to its start. The lifetime byte
    // counts sixteenths of a second: 32 means 2 seconds, so at t = 100 a particle born before 83
    // stops the search.
    if (r.BirthTime + lifetime < t - 15.0f) break;
    const int kind = static_cast<int>(r.KindColour >> 24);
    // Written as a negated range test, so a birth time that is not a number fails it and the
    // record is skipped.
    if (kind == kParticleFree || !(r.BirthTime <= t && t < r.BirthTime + lifetime)) continue;
    Particle& q = table.Entries[n++];
    q = Particle{};
    q.Kind = static_cast<std::int16_t>(kind);
    q.Lifetime = lifetime;
    q.Direction = Triple(r.Direction[0] / 120.0f, r.Direction[1] / 120.0f, r.Direction[2] / 120.0f);
    q.RotationBase = r.Rotation / 16.0f;
    q.Spin = r.Spin / 200.0f;
    q.Size = r.StartSize / 16.0f;
    // Growth is relative to the start size: 16 growing to 48 gives size 1.0 and growth 2.0. A
    // start size of 0 would divide by zero and gets no growth.
    q.Growth = r.StartSize > 0 ? static_cast<float>(r.EndSize) / r.StartSize - 1.0f : 0.0f;
    q.Speed = r.Speed / 16384.0f;
    q.Colour = r.KindColour & 0xFFFFFFu;
    q.Start = q.Position = Triple(r.Position[0], r.Position[1], r.Position[2]);
    q.BirthTime = r.BirthTime;
    q.Age = t - r.BirthTime;
    // Position and rotation are computed from the age and not stepped from the last frame, so the
    // time may jump or run backwards.
    q.Position = ReplayParticlePosition(kind, q.Start, q.Direction, q.Speed, q.Age);
    q.Rotation = Wrap2Pi(q.Age * q.Spin + q.RotationBase);
  }
  // Entries left from the last rebuild are marked free, or particles that are over would still be
  // in the table.
  for (int i = n; i < kParticleCapacity; ++i) table.Entries[i].Kind = kParticleFree;
  table.Live = n;
}

// ---------------------------------------------------------------- keys

bool SkipPressed() {
  for (int j = 0; j < CarCount && j < kMaxCars; ++j) {
    const int slot = CarPlayerSlot(j);
    if (slot < 0) continue;
    const int port = SlotPort(slot);
    if (port < 0 || port >= kControllerPorts) continue;
    const PortControlsRecord& pc = PortControls[port];
    // The button must be both down and changed, so holding it does not count again. Cars without a
    // player slot or a valid port are passed over.
    if (pc.Buttons & pc.Changed & (1u << 18)) return true;
  }
  return false;
}

// The decoded frames keep their tags: those are compared with the wanted frame number, so a jump
// back needs no clearing. The pause state is left alone too.
void RestartPlayback() {
  ReplayPlayerRecord& p = ReplayPlayer;
  PlaybackTime = ReplayPlayback.StartTime;
  RestartReplayCamera();
  p.SkidCursor = 1;
  p.CloudsCursor = 0;
  p.CurrentFrame = 0;
  ReplayTargetCar = 0;
  MainCamera.CarIndex = 0;
  PlaybackSpeed = 1.0f;
  UserChoseCamera = 0;
  ReplayCameraMode = NextCutCamera();
}

}  // namespace

void ReplayKeys() {
  const float start = ReplayPlayback.StartTime, end = ReplayPlayback.EndTime;
  // Space pauses and Backspace restarts. The digits 1, 2, 5 and 6 set a speed and end a pause; 3
  // and 4 set a slow speed and, when paused, step one frame of 0.04 s, held within the start and
  // end times.
  if (WindowInput.KeyPressSeen) {
    switch (WindowInput.KeyCode) {
      case 0x20: ReplayPaused = !ReplayPaused; break;
      case 0x08: RestartPlayback(); break;
      case '1': PlaybackSpeed = -5.0f, ReplayPaused = 0; break;
      case '2': PlaybackSpeed = -1.0f, ReplayPaused = 0; break;
      case '3':
        PlaybackSpeed = -0.2f;
        if (ReplayPaused) PlaybackTime = std::max(start, PlaybackTime - kReplayFrameTime);
        break;
      case '4':
        PlaybackSpeed = 0.2f;
        if (ReplayPaused) PlaybackTime = std::min(end, PlaybackTime + kReplayFrameTime);
        break;
      case '5': PlaybackSpeed = 1.0f, ReplayPaused = 0; break;
      case '6': PlaybackSpeed = 5.0f, ReplayPaused = 0; break;
      default: break;
    }
  }
  switch (WindowInput.CharCode) {
    case 'p':
      // Cycles through modes 1 to 4. From mode 0, or from any other value outside the range, this
      // key goes to 1 and the next one to 4.
      ReplayCameraMode = ReplayCameraMode >= 4 || ReplayCameraMode < 1 ? 1 : ReplayCameraMode + 1;
      UserChoseCamera = 1;
      break;
    case 'r':
      ReplayCameraMode = ReplayCameraMode <= 1 || ReplayCameraMode > 4 ? 4 : ReplayCameraMode - 1;
      UserChoseCamera = 1;
      break;
    case 'q':
      ReplayTargetCar = ReplayTargetCar + 1 >= CarCount ? 0 : ReplayTargetCar + 1;
      // The camera has its own car index, which must follow the target car.
      MainCamera.CarIndex = ReplayTargetCar;
      break;
    case 'x':
      PauseCameraState.Mode = PauseCameraState.Mode == 0 ? 2 : 0;
      if (ReplayTargetCar >= 0 && ReplayTargetCar < CarCount) PauseCameraState.Pivot = Cars[ReplayTargetCar].Position;
      break;
    case '$': {
      // A newly made record supplies the default values; the mode is left as it is.
      const PauseCameraRecord fresh;
      PauseCameraState.Offset = fresh.Offset;
      PauseCameraState.Distance = fresh.Distance;
      PauseCameraState.Pivot = fresh.Pivot;
      break;
    }
    default: break;
  }
}

namespace {

void SetFade(float fade) {
  fade = std::clamp(fade, 0.0f, 1.0f);
  FadeLevel = fade;
  // The alpha sits in the top byte of the colour: a fade of 0.5 rounds to 128 and gives
  // 0x80000000.
  FadeAlpha = static_cast<std::uint32_t>(std::lround(fade * 255.0f)) << 24;
}

void StartLightLamps() {
  MoxModel* lights = ModelAt(RaceModels.GantryLight);
  if (!lights || lights->LightPoints.size() < 6) return;
  // The three pairs of lamps take turns, a third of a second each. At 0.5 s the product is 1.5, so
  // pair 1 is lit, which is lamps 2 and 3. A time below 0 gives a negative remainder, which is
  // corrected in the loop.
  const int pair = static_cast<int>(std::floor(PlaybackTime * 3.0f)) % 3;
  for (int k = 0; k < 6; ++k) {
    std::uint16_t& f = lights->LightPoints[static_cast<std::size_t>(k)].Flags;
    const bool on = k / 2 == (pair < 0 ? pair + 3 : pair);
    f = on ? static_cast<std::uint16_t>(f & ~kLightPointHidden) : static_cast<std::uint16_t>(f | kLightPointHidden);
  }
}

void DrawReplayScene() {
  const ReplaySnapshot& blended = *ReplayPlayer.Blended;
  for (int c = 0; c < CarCount && c < kMaxCars; ++c) {
    CarRecord& car = Cars[c];
    UpdateSuspensionNodes(car);
    // The watched car's body is left out in camera mode 0 while the recording says the view was
    // from inside; the draw entry is reset so that no earlier one is used for it.
    if (ReplayCameraMode == 0 && c == ReplayTargetCar && blended.InCar) {
      car.BodyDrawEntry = -1;
      car.DrawnThisFrame = 0;
      continue;
    }
    DrawCar(car);
  }
  DrawLooseObjects();
  DrawTrafficVehicles();
  for (int t = 0; t < TrailerInstanceCount; ++t) DrawTrailer(TrailerInstances[t]);
  DrawScenario(true);
  EndModelDrawing();
  DrawExhaustFlames();
  if (ReplayPlayer.Instant) DrawGuideFences();
  DrawEffects();
  DrawParticles();
}

}  // namespace

// ---------------------------------------------------------------- windows

std::int64_t ReplayWindowStart(const ReplayWindowRule& rule, std::int64_t at) {
  // Rounding down to 2048 bytes keeps small steps from changing the start. For MAIN, offset 200000
  // becomes 198656, and less 65536 the window starts at 133120. Near the front of the file the
  // floor takes over.
  const std::int64_t aligned = (std::max<std::int64_t>(at, 0) / 2048) * 2048;
  return std::max(rule.Floor, aligned - rule.Back);
}

void MoveReplayWindow(ReplayStream& s, const ReplayWindowRule& rule, std::int64_t start) {
  if (!s.File) return;
  if (static_cast<std::int64_t>(s.Buffer.size()) < rule.Bytes) {
    // OpenReplay may have made a short stream's buffer smaller than a window.
    s.Buffer.resize(static_cast<std::size_t>(rule.Bytes));
  }
  s.Valid = std::clamp<std::int64_t>(s.Valid, 0, rule.Bytes);
  const std::int64_t d = start - s.BufferOffset;
  // Small shifts cost no file access. The margins in the rule must be wide enough for the records
  // in use to stay inside the window until KeepMax is exceeded.
  if (std::llabs(d) <= rule.KeepMax && s.Valid > 0) return;
  std::uint8_t* b = s.Buffer.data();
  // Too far away for old and new window to share a byte, or nothing valid to keep: the whole
  // window is read again.
  if (std::llabs(d) > rule.SlideMax || s.Valid <= 0) {
    s.BufferOffset = start;
    s.Valid = ReplayPlayerReadAt(s.File, start, b, rule.Bytes);
    return;
  }
  if (d < 0) {
    // Back: the valid bytes move up, the missing front is read.
    const std::int64_t gap = -d;
    // Bytes pushed past the end of the buffer are dropped. With a full MAIN window and a gap of
    // 40960, 90112 bytes are kept. They must be moved before the read overwrites the front, and
    // memmove is needed because the areas overlap.
    const std::int64_t kept = std::min(s.Valid, rule.Bytes - gap);
    std::memmove(b + gap, b, static_cast<std::size_t>(kept));
    const std::int64_t got = ReplayPlayerReadAt(s.File, start, b, gap);
    s.BufferOffset = start;
    // After a short read there is a hole between the new bytes and the kept ones, so only the new
    // ones count as valid.
    s.Valid = got == gap ? gap + kept : got;
    return;
  }
  // Forward: when the new window's end lies beyond the valid data, the kept
  // bytes move down and the rest is appended.
  if (start + rule.Bytes <= s.BufferOffset + s.Valid) return;
  // With a full MAIN window moved on by 40960, 90112 bytes stay and 40960 are read behind them.
  // Near the file's end Valid can be smaller than the shift, and then nothing is kept.
  const std::int64_t kept = std::max<std::int64_t>(0, s.Valid - d);
  if (kept > 0) std::memmove(b, b + d, static_cast<std::size_t>(kept));
  const std::int64_t got = ReplayPlayerReadAt(s.File, start + kept, b + kept, rule.Bytes - kept);
  s.BufferOffset = start;
  s.Valid = kept + got;
}

// ---------------------------------------------------------------- decoding

void DecodeMainFrame(std::int32_t k, int buffer) {
  // Decodes frame k into one of the two buffers. When the record cannot be had, the buffer and its
  // tag stay as they were; when it is the wrong record, the tag becomes -1 and the buffer is not
  // used.
  Bind();
  if (buffer < 0 || buffer > 1) return;
  std::int32_t& tag = ReplayPlayback.MainFrames[buffer];
  if (tag == k && k >= 0) return;
  const ReplayFrameLayout& layout = PlaybackLayout();
  const std::int64_t S = ReplayPlayer.Instant ? InstantReplayRing.S : ReplayFiles.S;
  // A layout that does not add up to the stored record size would read each field at a wrong
  // offset.
  if (layout.RecordSize() != S) return;
  const std::uint8_t* record = MainRecord(k, S);
  if (!record) return;
  // A record starts with the low 16 bits of its frame number. Comparing them catches a record that
  // does not belong to frame k before its values reach the scene.
  const int number = record[0] | record[1] << 8;
  if (number != (k & 0xffff)) {
    tag = -1;
    return;
  }
  ReplaySnapshot& snap = *ReplayPlayer.Main[buffer];
  if (!DecodeReplayFrame(record, static_cast<std::size_t>(S), layout, snap, nullptr)) {
    tag = -1;
    return;
  }
  tag = k;
}

void DecodePyloFrame(int buffer, std::int32_t k) {
  Bind();
  if (buffer < 0 || buffer > 1) return;
  std::int32_t& tag = ReplayPlayback.PyloFrames[buffer];
  if (tag == k && k >= 0) return;
  // Static, so it is reused from call to call and by the loop below; its contents last until the
  // next PyloBlockOf.
  static PyloBlock block;
  std::int64_t index = 0;
  if (!PyloBlockOf(k, block, &index)) return;
  if (block.Frame != (k & 0xffff)) {
    tag = -1;
    return;
  }
  ReplayLooseFrame& frame = *ReplayPlayer.Pylo[buffer];
  // Cleared before filling, so a slot found in no block ends as free and not with the object of
  // the frame this buffer held before.
  for (int i = 0; i < kReplayLooseSlots; ++i) {
    frame.Entries[i] = ReplayLooseEntry{};
    frame.Filled[i] = 0;
  }
  tag = k;
  FillFromBlock(block, frame);
  auto unfilled = [&] {
    for (int i = 0; i < kReplayLooseSlots; ++i)
      if (!frame.Filled[i]) return true;
    return false;
  };
  const std::int64_t from = index;
  // A block need not list all slots, so older blocks supply the rest until the 64 are filled. A
  // missing block, a wrong frame number, an offset not in front of the first block, or more than
  // 65536 bytes of distance ends the search.
  for (std::int32_t kk = k - 1; kk >= 0 && unfilled(); --kk) {
    std::int64_t at = 0;
    if (!PyloBlockOf(kk, block, &at) || block.Frame != (kk & 0xffff)) break;
    if (from - at > kPyloSearchBytes || at >= from) break;
    FillFromBlock(block, frame);
  }
}

// ---------------------------------------------------------------- state

void SetReplayTimes(float start, float end) {
  ReplayPlayback.StartTime = start;
  ReplayPlayback.EndTime = end;
}

void ClearDecodedReplayFrames() {
  // Needed when the source changes: frame 100 of another recording would match the old tag and the
  // earlier picture would be shown.
  ReplayPlayback.MainFrames[0] = ReplayPlayback.MainFrames[1] = -1;
  ReplayPlayback.PyloFrames[0] = ReplayPlayback.PyloFrames[1] = -1;
}

// The two counts must match the rings' write positions, because MainRecord and ParticleAt count
// back from those. The Instant flag is not set here.
void UseInstantReplaySource(std::int32_t frames, std::int32_t cloudsRecords) {
  ReplayPlayerRecord& p = ReplayPlayer;
  p.InstantFrames = frames;
  p.InstantClouds = cloudsRecords;
  p.SkidCursor = 1;
  p.CloudsCursor = 0;
  ClearDecodedReplayFrames();
}

// Fills a temporary particle with just the values that the recording holds and lets
// ParticlePositionAt work out the place for the given age.
Triple ReplayParticlePosition(int kind, const Triple& spawn, const Triple& direction, float speed, float age) {
  Particle p;
  p.Kind = static_cast<std::int16_t>(kind);
  p.Start = p.Position = spawn;
  p.Direction = direction;
  p.Speed = speed;
  return ParticlePositionAt(p, age);
}

void ReplayAckermann(float steer, float b, float h, float* left, float* right) {
  *left = *right = steer;
  // Near zero the tangent would make the turning radius huge or infinite, so both wheels simply
  // take the steering angle.
  if (!(std::fabs(steer) > 0.0001f)) return;
  // r is the turning radius at the middle of the axle, b the distance between the axles and h half
  // the track width. With steer 0.3, b 2.6 and h 0.75, r is about 8.4 and the wheels get about
  // 0.277 and 0.327: the inner wheel turns more.
  const float r = b / std::tan(steer);
  *left = std::atan(b / (r + h));
  *right = std::atan(b / (r - h));
}

void UpdateTimedTrackEntries(float t) {
  std::vector<Checkpoint>& entries = Tracks.Checkpoints;
  std::size_t i = 0;
  // A never-passed entry (time -1) counts as one whose time has not come.
  auto passedBefore = [&](const Checkpoint& e, float when) { return e.Value >= 0.0f && e.Value < when; };
  while (i < entries.size() && passedBefore(entries[i], t - 1.0f)) entries[i++].Fade = 0.0f;
  if (i < entries.size()) {
    // The first entry not passed more than a second ago; this relies on the entries being in order
    // of time. If passed at 30.0, at 30.25 it has 0.75 and the next entry 0.25, so one fades out
    // as the other fades in. If not yet passed, it is shown in full.
    Checkpoint& e = entries[i++];
    if (e.Value >= 0.0f && e.Value <= t) {
      e.Fade = 1.0f - (t - e.Value);
      if (i < entries.size()) entries[i++].Fade = 1.0f - e.Fade;
    } else {
      e.Fade = 1.0f;
    }
  }
  while (i < entries.size()) entries[i++].Fade = 0.0f;
}

void UpdateReplayState() {
  Bind();
  ReplayPlayerRecord& p = ReplayPlayer;
  PlaybackTime = std::min(PlaybackTime, ReplayPlayback.EndTime);
  const std::int32_t k = static_cast<std::int32_t>(std::floor(PlaybackTime * 25.0f));
  p.CurrentFrame = k;
  if (!ReplayFiles.Main.IsOpen() && !p.Instant) return;
  if (!p.Instant && ReplayFiles.Main.Buffer.empty()) return;
  // 2. Keep decoded frames: buffer 0 for k, buffer 1 for k + 1.
  auto arrange = [&](std::int32_t* tags, auto** buffers) {
    // A step of one frame either way leaves one needed frame in the wrong buffer. Swapping tags
    // and pointers together saves decoding it again; swapping just one of them would show the
    // wrong frame.
    if (tags[0] != k && (tags[1] == k || tags[0] == k + 1)) {
      std::swap(tags[0], tags[1]);
      std::swap(buffers[0], buffers[1]);
    }
  };
  arrange(ReplayPlayback.MainFrames, p.Main);
  arrange(ReplayPlayback.PyloFrames, p.Pylo);
  // 3..4. MAIN.
  if (!p.Instant && !ReadWhole())
    MoveReplayWindow(ReplayFiles.Main, kReplayMainWindow,
                     ReplayWindowStart(kReplayMainWindow, ReplayFiles.H + static_cast<std::int64_t>(k) * ReplayFiles.S));
  // Follows the window move, so the records are normally loaded already. MainRecord reads the
  // window again if one crosses its end.
  DecodeMainFrame(k, 0);
  DecodeMainFrame(k + 1, 1);
  if (!p.Instant && !ReplayFiles.Main.IsOpen()) return;  // the decode ended a cut-off replay
  // The share of the way from frame k to k + 1: at 2.50 s, k is 62, which starts at 2.48, and the
  // weight is 0.5.
  p.Weight = (PlaybackTime - k * kReplayFrameTime) * 25.0f;
  // Without a decoded frame the vehicles keep what they show.
  if (ReplayPlayback.MainFrames[0] >= 0 || ReplayPlayback.MainFrames[1] >= 0) {
    // With just one frame decoded, it serves as both ends of the blend.
    const ReplaySnapshot& a = ReplayPlayback.MainFrames[0] >= 0 ? *p.Main[0] : *p.Main[1];
    const ReplaySnapshot& b = ReplayPlayback.MainFrames[1] >= 0 ? *p.Main[1] : *p.Main[0];
    InterpolateReplayState(a, b, *p.Blended, p.Weight, true);
    // 5. Vehicles.
    const ReplaySnapshot& s = *p.Blended;
    // Bounded by the recorded count and by the session's own, so neither array is overrun if they
    // differ.
    for (int i = 0; i < s.CarCount && i < CarCount && i < kMaxCars; ++i) ApplyCar(i, s.Cars[i]);
    for (int i = 0; i < s.TrafficCount && i < static_cast<int>(TrafficVehicles.size()); ++i)
      ApplyTraffic(i, s.Traffic[i]);
    for (int i = 0; i < s.TrailerCount && i < TrailerInstanceCount; ++i) ApplyTrailer(i, s.Trailers[i]);
  }
  if (!p.Instant) FollowRaceCounters();
  // 6..8.
  UpdateTimedTrackEntries(PlaybackTime);
  RebuildSkidMarks(PlaybackTime);
  RebuildParticles(PlaybackTime);
  // 9. PYLO.
  // Without a key block in the ring the instant replay leaves the loose
  // objects in their live state.
  const bool pylo = p.Instant ? !PyloRing.Bytes.empty() && InstantReplay.PyloUsable : ReplayFiles.Pylo.IsOpen();
  if (pylo) {
    // A frame with index -1 has no block to move to, and the window stays where it is.
    if (!p.Instant && !ReadWhole() && k >= 0 && k < static_cast<int>(ReplayFiles.FrameIndex.size()) &&
        ReplayFiles.FrameIndex[static_cast<std::size_t>(k)] >= 0)
      MoveReplayWindow(ReplayFiles.Pylo, kReplayPyloWindow,
                       ReplayWindowStart(kReplayPyloWindow, ReplayFiles.FrameIndex[static_cast<std::size_t>(k)]));
    DecodePyloFrame(0, k);
    DecodePyloFrame(1, k + 1);
    if (ReplayPlayback.PyloFrames[0] >= 0 || ReplayPlayback.PyloFrames[1] >= 0) {
      const ReplayLooseFrame& older = ReplayPlayback.PyloFrames[0] >= 0 ? *p.Pylo[0] : *p.Pylo[1];
      const ReplayLooseFrame& newer = ReplayPlayback.PyloFrames[1] >= 0 ? *p.Pylo[1] : *p.Pylo[0];
      // The newer frame comes first here, the other way round from InterpolateReplayState above.
      InterpolateLooseObjects(p.BlendedLoose, newer.Entries, older.Entries, p.Weight);
      ApplyLooseObjects(p.BlendedLoose);
    }
  }
  // 10.
  ReplayParticles(PlaybackTime);
  SelectCrashModels(PlaybackTime);
}

void EndReplayPlayback() {
  // The race stays still behind the front end's page until it unloads (the
  // pause byte is the in-race menu's flag too).
  ReplayPaused = 1;
  // Several places can end playback, even within one frame. The exchange lets the first call
  // through and stops later ones from posting a second event.
  if (RaceSession.EndEventSent.exchange(1, std::memory_order_acq_rel)) return;
  VGK::CQ_NDDataSet* d = GetOptionDataSet();
  // The cells are written before PostFrontEndEvent, so the front end finds the answer and page
  // name in place when it handles the event.
  if (d) VGK::SetVariantInt(VGK::GetCell(*d, kEngineLinkTable, kMenuAnswerRow, kMenuAnswerColumn), 0);
  // A demo replay stays open here. After a race the replay is closed below, so callers must not
  // touch its streams once this function returns.
  if (RaceSession.DemoReplay) {
    if (d) VGK::SetVariantString(VGK::GetCell(*d, kEngineLinkTable, kEnginePageRow, kEnginePageColumn), "QuitReplay");
    PostFrontEndEvent();
    return;
  }
  if (d)
    VGK::SetVariantString(VGK::GetCell(*d, kEngineLinkTable, kEnginePageRow, kEnginePageColumn), "QuitReplayAfterRace");
  PostFrontEndEvent();
  CloseReplay();
  ReplayMode = 0;
  // The race camera forgets the mode it showed: the race behind the page
  // starts its camera afresh.
  ShownCameraMode = -1.0f;
  MuteSoundOutput(true);
}

// ---------------------------------------------------------------- the frame

void ReplayFrame() {
  Bind();
  ReplayPlayerRecord& p = ReplayPlayer;
  // 1.
  if (!ReplayFiles.Main.IsOpen() && !p.Instant) {
    EndReplayPlayback();
    return;
  }
  // 2. The 2D fade of an instant replay's ending.
  if (p.Instant && p.Ending)
    SetFade((ReplayPlayback.EndTime - PlaybackTime) * 1.3333334f);
  else
    SetFade(1.0f);
  // 3..5.
  CurrentCamera = &MainCamera;
  // Read at the start but acted on at the end of the function, so the frame in progress is still
  // finished.
  const bool skip = SkipPressed();
  // The keys work for a replay shown after a race, not for a demo or an instant replay.
  if (!RaceSession.DemoReplay && !p.Instant) ReplayKeys();
  // 6..7.
  UpdateReplayState();
  // The update may have ended playback and closed the files; there is then nothing to draw.
  if (!p.Instant && !ReplayFiles.Main.IsOpen()) return;
  UpdateMovingObjects();
  UpdateCarShade();
  UpdateBrakeLights();
  UpdateExhaustFlames();
  // Playing still holds the result of the last call, as it is set again further down. The clock
  // runs backwards at a negative speed.
  if (p.Playing) AnimClock += PlaybackSpeed * RaceFrameTime;
  // The flag keeps the scene from being begun twice in one frame.
  if (GraphicsDevice.Device && !GraphicsDevice.SceneBegun) {
    GraphicsDevice.Device->BeginScene();
    GraphicsDevice.SceneBegun = 1;
  }
  QueueCarLightFlares();
  for (TrafficVehicle& tv : TrafficVehicles)
    if (tv.Active) TrafficVehicleLights(tv);
  UpdateWaterBump();
  UpdateRotorBlur();
  if (ViewportCount == 1) EnvironmentMap();
  // 8. Camera.
  WatchedCar = ReplayTargetCar;
  // Comes after UpdateReplayState, so the camera is placed from the cars' new positions; the
  // frustum is then worked out from the placed camera.
  PlaceReplayCamera();
  UpdateCameraFrustum(MainCamera);
  if (GraphicsDevice.Device) GraphicsDevice.Device->SetViewport(&MainCamera.Viewport);
  // 9..10.
  DrawReplayScene();
  StartLightLamps();
  // 11.
  const float dt = RaceFrameTime;
  // Covers the stretch of time up to this frame, so events between two frames are heard as well.
  // Nothing is played when paused or running backwards.
  if (PlaybackSpeed > 0.0f && !ReplayPaused) ReplaySoundEvents(PlaybackTime - PlaybackSpeed * dt, PlaybackTime);
  RaceSoundUpdate();
  DrawReplayOverlay();
  // 12. Advance.
  p.Playing = 0;
  // The time moves on after drawing, so the next call shows it. At speed 5 and a frame time of
  // 0.02 s it advances by 0.1 s.
  if (!ReplayPaused) {
    PlaybackTime += PlaybackSpeed * dt;
    p.Playing = PlaybackSpeed != 0.0f;
  }
  // Playing backwards stops at the start and waits there; unlike the end, it does not close the
  // replay.
  if (PlaybackTime < ReplayPlayback.StartTime) {
    PlaybackTime = ReplayPlayback.StartTime;
    p.Playing = 0;
  }
  if (PlaybackTime >= ReplayPlayback.EndTime) {
    PlaybackTime = ReplayPlayback.EndTime;
    p.Playing = 0;
    if (!p.Instant) {
      EndReplayPlayback();
      ReplayTargetCar = PlayerCarIndex;
      MainCamera.CarIndex = PlayerCarIndex;
      return;
    }
    InstantReplayReachedEnd();
    // Reaching the end need not finish an instant replay. If the call above cleared Instant there
    // is nothing left to skip; otherwise the skip button is still looked at.
    if (!p.Instant) return;
  }
  // 13..14.
  if (!skip) return;
  if (p.Instant) {
    EndInstantReplay();
  } else {
    EndReplayPlayback();
    ReplayTargetCar = PlayerCarIndex;
  }
}
