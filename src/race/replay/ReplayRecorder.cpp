/*
 * Records a running race as frames 1/25 s apart, into four files under ReplayRec and into memory
 * rings for the instant replay. StartReplayRecording writes the file heads and fixes the record
 * layout; RecordReplayFrame then takes a snapshot per call, blends the two newest ones at the
 * frame times and hands the blend to WriteReplayFrame. Skid marks and particles go to their own
 * streams as they occur, stamped with the same ReplayClock. FinishReplayRecording fills in the
 * counts, and SettleLastReplay moves the "new" files over the "last" ones in steps that can be
 * resumed after a kill. The state shared by these steps is in ReplayRecorder; a null file handle
 * there means that stream is not being recorded.
 */
#include "race/replay/ReplayRecorder.h"

#include "models/MoxModel.h"
#include "models/VertexKeys.h"
#include "physics/CrashModels.h"
#include "physics/LooseObjects.h"
#include "platform/Path.h"
#include "platform/Profile.h"
#include "race/RaceCars.h"
#include "race/state/RaceFrame.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "system/Log.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

// 1 when the latest pass through RecordReplayFrame's frame loop wrote at least one frame. The
// early returns of that function come before the reset, so they leave the old value standing.
std::uint8_t FrameWrittenThisTick = 0;
InstantReplayRingRecord InstantReplayRing;
PyloRingRecord PyloRing;
ParticleRingRecord ParticleRing;
ReplayRecorderRecord ReplayRecorder;

namespace {

constexpr float kReplayRecorderTwoPi = 6.28318530717958647692f;
constexpr float kReplayRecorderPi = 3.14159265358979323846f;
// Bytes of loose-object data after which WriteReplayFrame writes another key block, one that lists
// all slots. It limits how far a reader must go back to find the state of a resting object.
constexpr std::int64_t kKeyBlockSpacing = 16384;
constexpr int kMaxRewindSeconds = kReplayMaxFrames / 25;  // 1800

// The order main, skid, clouds, pylo is shared with kLastNames, Files() and the flags in the
// switch marker; change all of them together.
const char* const kNewNames[4] = {"ReplayRec\\new.rpy", "ReplayRec\\new.rps", "ReplayRec\\new.rpc",
                                  "ReplayRec\\new.rpp"};
const char* const kLastNames[4] = {"ReplayRec\\last.rpy", "ReplayRec\\last.rps", "ReplayRec\\last.rpc",
                                   "ReplayRec\\last.rpp"};
// The marker of a switch under way: the new set is whole on the disk and
// takes the "last" names; one byte per file ('1' in the set, '0' not).
const char* const kSwitchName = "ReplayRec\\new.set";
const char* const kSwitchScratch = "ReplayRec\\new.set.tmp";

// While this is null StopsHere() is false and the switch runs through; a hook that returns false
// stops it at that step.
testhooks::ReplaySwitchHook gSwitchHook = nullptr;

// Tests only: whether the switch stops before its next step, as a kill
// there would (nothing more is done, nothing is cleaned up).
bool StopsHere() { return gSwitchHook != nullptr && !gSwitchHook(); }

void RecorderLog(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DebugWrite(kStyleGeneral, text, "\n");
}

// Returns the address of the handle, so that the caller can close the file and also null the field
// in the recorder.
std::FILE** Files(ReplayRecorderRecord& r, int i) {
  std::FILE** files[4] = {&r.Main, &r.Skid, &r.Clouds, &r.Pylo};
  return files[i];
}

// Gives up the recording after a failed write: the "new" files are
// incomplete, so they are closed and removed and the previous "last" replay
// stays.
void AbandonRecording(const char* why) {
  // With all four handles null, the record functions return at once and the frame loop in
  // RecordReplayFrame ends, so callers need no error result. Files that were not open are not
  // deleted.
  ReplayRecorderRecord& r = ReplayRecorder;
  RecorderLog("ReplayRecorder: %s; recording abandoned, the previous replay is kept", why);
  for (int i = 0; i < 4; ++i) {
    std::FILE** f = Files(r, i);
    if (*f) {
      std::fclose(*f);
      *f = nullptr;
      plat::DeletePath(kNewNames[i]);
    }
  }
  r.PyloTotal = 0;
  RaceFlags.Recording = 0;
}

// A count of 0 succeeds without touching the file; a short write counts as failure.
bool Write(std::FILE* f, const void* data, std::size_t count) {
  return count == 0 || std::fwrite(data, 1, count, f) == count;
}

// Leaves the file position behind the patched bytes, so it suits the final patching but not the
// middle of appending frames.
bool WriteAt(std::FILE* f, long offset, const void* data, std::size_t count) {
  return std::fseek(f, offset, SEEK_SET) == 0 && Write(f, data, count);
}

// Writes the lowest byte first whatever the byte order of the machine; 258 becomes 2, 1, 0, 0.
bool WriteS32At(std::FILE* f, long offset, std::int32_t v) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
  return WriteAt(f, offset, b, 4);
}

// The damage parts a frame record carries: kinds 1, 3 and 6, in part order.
RecordedParts FindRecordedParts(const DamagePartSet& set) {
  // Numbers holds indexes into set.Parts, not kinds: parts of kinds 1, 2, 6, 3 give the numbers 0,
  // 2, 3. Parts beyond kReplayMaxParts are left out.
  RecordedParts parts;
  const int count = std::clamp(set.PartCount, 0, kMaxDamageParts);
  for (int i = 0; i < count && parts.Count < kReplayMaxParts; ++i) {
    const int kind = set.Parts[i].JointType;
    if (kind == 1 || kind == 3 || kind == 6) parts.Numbers[parts.Count++] = static_cast<std::uint8_t>(i);
  }
  return parts;
}

// Reads the parts through the list made at the start, so a part keeps its place in each frame even
// if its JointType changes during the race. Of the state only the sign is kept: -1 for negative,
// else 0.
void TakeParts(const DamagePartSet& set, const RecordedParts& list, ReplayPartSnapshot* out, std::int32_t* count) {
  *count = list.Count;
  for (int i = 0; i < list.Count; ++i) {
    const DamagePart& p = set.Parts[list.Numbers[i]];
    out[i].Values[0] = p.Angles.x;
    out[i].Values[1] = p.Angles.y;
    out[i].Values[2] = p.Angles.z;
    out[i].State = static_cast<std::int8_t>(p.State < 0 ? -1 : 0);
  }
}

float ModelDirt(int modelIndex) {
  const MoxModel* m = ModelAt(modelIndex);
  return m ? m->DirtAmount : 0.0f;
}

// Gives an angle in [0, 2 pi): -1 becomes about 5.283. The last test is needed because adding 2 pi
// to a tiny negative remainder can round to exactly 2 pi.
float ReplayRecorderWrap2Pi(float a) {
  float r = std::fmod(a, kReplayRecorderTwoPi);
  if (r < 0.0f) r += kReplayRecorderTwoPi;
  if (r >= kReplayRecorderTwoPi) r = 0.0f;
  return r;
}

// Head and snapshots take their counts from these clamped values rather than from the race's own,
// so they stay within the fixed arrays of the recording.
int RecordedCars() { return std::clamp(CarCount, 0, kReplayMaxCars); }
int RecordedTraffic() {
  return std::clamp(std::min<int>(TrafficVehicleCount, static_cast<int>(TrafficVehicles.size())), 0,
                    kReplayMaxTraffic);
}
int RecordedTrailers() { return std::clamp(TrailerInstanceCount, 0, kReplayMaxTrailers); }

// A name into its field of the recording, cut at the field's end and padded
// with zeros. Every name the game records fits its field but the car's
// folder name (24 characters into 12), which a replay never reads back.
template <std::size_t N, std::size_t M>
void SetName(char (&out)[N], const char (&name)[M]) {
  // Stops at N - 1 so that the field keeps a closing zero: a 12-byte field takes at most 11
  // characters. The limit M keeps the read inside a source array that has no zero.
  const std::size_t n = strnlen(name, std::min(N - 1, M));
  std::memcpy(out, name, n);
  std::memset(out + n, 0, N - n);
}

// The recording's head from the race as it is loaded; fixes the part lists.
ReplayMainHead BuildHead() {
  // Must run before BuildLayout and the first snapshot, because both use the part lists stored in
  // the recorder here.
  ReplayRecorderRecord& r = ReplayRecorder;
  ReplayMainHead head;
  ReplayHeader& h = head.Header;
  h.CarCount = RecordedCars();
  h.TrafficCount = RecordedTraffic();
  h.TrailerCount = RecordedTrailers();
  h.TrackNumber = RaceSetup.TrackNumber;
  h.RaceType = CurrentRaceType;
  h.WeatherKind = CurrentWeatherKind;
  h.PlayerCar = std::clamp(PlayerCarIndex, 0, std::max(0, h.CarCount - 1));
  const int trafficTypes = std::clamp(TrafficTypeCount, 0, kReplayMaxTrafficTypes);
  const int trailerTypes = std::clamp(TrailerTypeCount, 0, kReplayMaxTrailerTypes);
  // Two counts share one number: 2 trailer types and 5 traffic types give 2 x 65536 + 5 = 131077.
  h.TypeCounts = trailerTypes << 16 | trafficTypes;
  h.TrafficCapacity = std::clamp(static_cast<int>(TrafficVehicles.size()), h.TrafficCount, kReplayMaxTraffic);
  SetName(head.TrackName, Scenario.Name);
  for (int i = 0; i < h.CarCount; ++i) {
    const CarRecord& car = Cars[i];
    const RacerSetup& racer = RaceSetup.Racers[i];
    ReplayCarDescriptor& d = head.Cars[i];
    SetName(d.FolderName, car.Params.FolderName);
    SetName(d.PlateText, racer.PlateText);
    d.CarNumber = racer.CarNumber;
    d.ColourIndex = racer.ColourIndex;
    d.CarReserved = racer.CarReserved;
    // The driver and plate style the car uses (both 0..11): what the replay
    // reader accepts.
    d.DriverIndex = car.Params.DriverNumber;
    d.PlateStyleIndex = car.Params.PlateStyle;
    // The list goes to the file head for the reader and to the recorder for TakeParts; both must
    // be the same, as frame records hold part values without their numbers being looked up again.
    d.Parts = r.CarParts[i] = FindRecordedParts(car.DamageParts);
  }
  // Sized to the counts in the head; a later snapshot uses these sizes as its upper limit.
  r.TrafficParts.assign(h.TrafficCount, {});
  r.TrailerParts.assign(h.TrailerCount, {});
  if (h.TrafficCount >= 1) {
    head.TrafficTypes.resize(trafficTypes);
    for (int i = 0; i < trafficTypes; ++i)
      SetName(head.TrafficTypes[i].Name, TrafficVehicleTypes[i].Name);
    head.Traffic.resize(h.TrafficCount);
    for (int i = 0; i < h.TrafficCount; ++i) {
      const TrafficVehicle& v = TrafficVehicles[i];
      // A type outside the recorded table becomes type 0, so the index in the file stays valid
      // when the table has entries.
      head.Traffic[i].TypeIndex = v.Type >= 0 && v.Type < trafficTypes ? v.Type : 0;
      head.Traffic[i].Parts = r.TrafficParts[i] = FindRecordedParts(v.DamageParts);
    }
  }
  if (h.TrailerCount >= 1) {
    head.TrailerTypes.resize(trailerTypes);
    for (int i = 0; i < trailerTypes; ++i)
      SetName(head.TrailerTypes[i].Name, TrailerTypes[i].Name);
    head.Trailers.resize(h.TrailerCount);
    for (int i = 0; i < h.TrailerCount; ++i) {
      const TrailerInstance& t = TrailerInstances[i];
      // Type points into the TrailerTypes array, so the difference is its index; a null pointer is
      // recorded as type 0.
      const std::ptrdiff_t type = t.Type ? t.Type - TrailerTypes : 0;
      head.Trailers[i].TypeIndex = type >= 0 && type < trailerTypes ? static_cast<std::int32_t>(type) : 0;
      head.Trailers[i].Parts = r.TrailerParts[i] = FindRecordedParts(t.DamageParts);
    }
  }
  return head;
}

// Fixes what each frame record contains and thus its size. It must match the head, since all
// frames of a recording are written with this one layout.
ReplayFrameLayout BuildLayout(const ReplayMainHead& head) {
  const ReplayRecorderRecord& r = ReplayRecorder;
  ReplayFrameLayout l;
  l.Cars = head.Header.CarCount;
  l.Traffic = head.Header.TrafficCount;
  l.Trailers = head.Header.TrailerCount;
  l.TrafficTypes = static_cast<int>(head.TrafficTypes.size());
  for (int i = 0; i < l.Cars; ++i) {
    l.CarParts[i] = r.CarParts[i].Count;
    l.CarTravel[i] = {Cars[i].ReboundLimit, Cars[i].CompressionLimit};
  }
  for (int i = 0; i < l.Traffic; ++i) {
    l.TrafficParts.push_back(r.TrafficParts[i].Count);
    const int type = TrafficVehicles[i].Type;
    ReplayTravel travel;
    // A vehicle without a valid type keeps the default travel, so the list still has one entry per
    // vehicle.
    if (type >= 0 && type < static_cast<int>(TrafficVehicleTypes.size()))
      travel = {TrafficVehicleTypes[type].SuspensionLower, TrafficVehicleTypes[type].SuspensionUpper};
    l.TrafficTravel.push_back(travel);
  }
  for (int i = 0; i < l.Trailers; ++i) {
    const TrailerInstance& t = TrailerInstances[i];
    l.TrailerParts.push_back(r.TrailerParts[i].Count);
    l.TrailerWheels.push_back(t.Type ? std::clamp(t.Type->WheelCount, 0, kMaxTrailerWheels) : 0);
    // The travel range of the first wheel stands for all wheels of the trailer.
    l.TrailerTravel.push_back({t.Wheels[0].LowestPosition, t.Wheels[0].HighestPosition});
  }
  return l;
}

void WritePyloHead() {
  ReplayRecorderRecord& r = ReplayRecorder;
  std::vector<std::uint8_t> bytes;
  ReplayByteWriter w{bytes};
  w.U32(kReplayMagicPylo);
  // Room for the numbers patched in at the end: the frame count at byte 4 and the total size at
  // byte 8.
  w.Zeros(12);
  std::uint8_t carModels[8] = {};
  for (int i = 0; i < RecordedCars(); ++i) carModels[i] = static_cast<std::uint8_t>(Cars[i].CarModel);
  w.Bytes(carModels, 8);
  std::uint8_t objectModels[kReplayMovingObjects] = {};
  const int objects = std::min<int>(static_cast<int>(Scenario.MovingObjects.size()), kReplayMovingObjects);
  for (int k = 0; k < objects; ++k) objectModels[k] = static_cast<std::uint8_t>(Scenario.MovingObjects[k].ModelIndex);
  w.Bytes(objectModels, kReplayMovingObjects);
  // Resets the shared model map to the identity, so model numbers map to themselves while
  // recording.
  for (int k = 0; k < 256; ++k) ReplayModelMap[k] = static_cast<std::uint8_t>(k);
  // Reserves the frame index in front of the data with -1 for "no block". FinishReplayRecording
  // overwrites it in place from r.FrameIndex.
  for (int k = 0; k < kReplayMaxFrames; ++k) w.S32(-1);
  r.FrameIndex.assign(kReplayMaxFrames, -1);
  if (!Write(r.Pylo, bytes.data(), bytes.size())) {
    // A failure here gives up just the loose objects: the handle becomes null and the other
    // streams go on.
    RecorderLog("ReplayRecorder: %s cannot be written; no loose objects recorded", kNewNames[3]);
    std::fclose(r.Pylo);
    r.Pylo = nullptr;
    plat::DeletePath(kNewNames[3]);
    r.PyloTotal = 0;
    return;
  }
  // Counts from the start of the file, not of the data, so the offsets put into FrameIndex are
  // file positions. The head written above must fill exactly this many bytes.
  r.PyloTotal = kReplayPyloDataOffset;
}

// Returns null when the stream cannot be started; the recording then goes on without it, as the
// record functions test the handle.
std::FILE* OpenEventStream(int i, std::uint32_t magic) {
  std::FILE* f = plat::OpenFile(kNewNames[i], "wb");
  if (!f) {
    RecorderLog("ReplayRecorder: %s cannot be created; left out", kNewNames[i]);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes;
  ReplayByteWriter w{bytes};
  w.U32(magic);
  // The record count is not known yet; FinishReplayRecording patches it in at byte 4.
  w.Zeros(12);
  if (!Write(f, bytes.data(), bytes.size())) {
    std::fclose(f);
    plat::DeletePath(kNewNames[i]);
    return nullptr;
  }
  return f;
}

void AllocateRings() {
  ReplayRecorderRecord& r = ReplayRecorder;
  const int rewind = static_cast<int>(GetPrivateProfileIntA("Replay", "Rewind", 10, "Config.ini"));
  // RewMax defaults to Rewind but at least 20 s: with neither set, Rewind is 10, RewMax 20 and the
  // ring holds 500 frames.
  const int rewindAtLeast = std::max(rewind, 20);
  const int rewMax = static_cast<int>(GetPrivateProfileIntA("Replay", "RewMax", rewindAtLeast, "Config.ini"));
  InstantReplayRing = {};
  InstantReplayRing.S = r.S;
  const std::int32_t frames = ReplayRingFrames(rewind, rewMax);
  try {
    // The product is formed in 64 bits: the largest ring has 45000 frames, and with records of
    // 47722 bytes that already exceeds a 32-bit integer.
    InstantReplayRing.Bytes.assign(static_cast<std::size_t>(std::int64_t{frames} * r.S), 0);
    InstantReplayRing.Frames = frames;
  } catch (const std::bad_alloc&) {
    RecorderLog("ReplayRecorder: no memory for %d instant-replay frames; no instant replay", frames);
    // With Frames at 0 WriteReplayFrame skips the ring, so the recording to disk goes on without
    // an instant replay.
    InstantReplayRing.Bytes.clear();
    InstantReplayRing.Frames = 0;
  }
  PyloRing.Bytes.assign(kPyloRingBytes, 0);
  PyloRing.WritePosition = PyloRing.Used = PyloRing.Oldest = 0;
  ParticleRing.Records.assign(kParticleRingRecords, {});
  ParticleRing.WriteIndex = 0;
}

}  // namespace

std::int32_t ReplayRingFrames(int rewind, int rewMax) {
  (void)rewind;  // only the default of RewMax, which the caller has applied
  // Seconds to frames at 25 per second: 0 is raised to 1 s or 25 frames, and 5000 is cut to 1800 s
  // or 45000 frames.
  return std::clamp(rewMax, 1, kMaxRewindSeconds) * 25;
}

void StartReplayRecording() {
  ReplayRecorderRecord& r = ReplayRecorder;
  // A switch a kill left half done is finished before its files are reused.
  FinishReplayRecording();
  // Set before the first possible failure, so a delay left from an earlier race is cleared even if
  // nothing gets recorded.
  InstantReplayDelay = -1.0f;
  r.Frames = 0;
  if (!plat::IsDirectory("ReplayRec") && !plat::CreateDir("ReplayRec")) {
    RecorderLog("ReplayRecorder: folder ReplayRec cannot be created; nothing recorded");
    return;
  }
  // This file is required: without it there is no recording, while the other three may each be
  // missing.
  r.Main = plat::OpenFile(kNewNames[0], "wb");
  if (!r.Main) {
    RecorderLog("ReplayRecorder: %s cannot be created; nothing recorded", kNewNames[0]);
    return;
  }
  // Describes cars, traffic and trailers as they are now, so they must be loaded before this call.
  const ReplayMainHead head = BuildHead();
  std::vector<std::uint8_t> bytes;
  WriteReplayMainHead(head, bytes);
  if (!Write(r.Main, bytes.data(), bytes.size())) {
    AbandonRecording("the replay header cannot be written");
    return;
  }
  r.Skid = OpenEventStream(1, kReplayMagicSkid);
  r.Clouds = OpenEventStream(2, kReplayMagicClouds);
  r.Pylo = plat::OpenFile(kNewNames[3], "wb");
  r.PyloTotal = 0;
  if (r.Pylo)
    WritePyloHead();
  else
    RecorderLog("ReplayRecorder: %s cannot be created; left out", kNewNames[3]);

  r.Frames = 0;
  r.SkidCount = r.CloudsCount = 0;
  ReplayClock = 0.0f;
  r.LastFrameTime = 0.0f;
  TrafficHitStamp = -60.0f;
  // 0 stands for "no key block yet", which makes the first loose-object block a key block. No real
  // block can start there, as the file head comes first.
  r.LastKeyOffset = 0;
  // Uses the part lists BuildHead stored. The record size from it also sets the size of the ring,
  // so AllocateRings has to come later.
  r.Layout = BuildLayout(head);
  r.S = r.Layout.RecordSize();
  r.Record.assign(static_cast<std::size_t>(r.S), 0);
  if (r.Snapshots.size() != 3) r.Snapshots.resize(3);
  // Older and Newer swap roles from call to call; Blend keeps its buffer and holds the frame about
  // to be written.
  r.Older = &r.Snapshots[0];
  r.Newer = &r.Snapshots[1];
  r.Blend = &r.Snapshots[2];
  r.Older->Time = r.Newer->Time = 0.0f;
  // The third loose buffer, number 2, takes the blend; its number is found as 3 minus these two.
  r.LooseOlder = 0;
  r.LooseNewer = 1;
  AllocateRings();
  RaceFlags.Recording = 1;
}

// Copies the live race into s without changing the race. The caller sets s.Time, and the part
// lists must already exist.
void TakeReplaySnapshot(ReplaySnapshot& s) {
  const Camera& camera = CurrentCamera ? *CurrentCamera : MainCamera;
  s.CameraPosition = camera.Position;
  s.CameraNear = camera.NearDistance;
  s.CameraOrientation = camera.Orientation;
  s.InCar = 0;
  const int watched = CameraCarIndex;
  if (watched >= 0 && watched < RecordedCars()) {
    // In car exactly when the watched car's player sees it from a view that
    // does not draw the car: the menu and a car that may not drive show the
    // chase view, a car without a player the free camera's or none.
    const CarRecord& car = Cars[watched];
    int v;
    if ((car.Status & kCarStatusNoDrive) || MenuOpen) {
      v = 1;
    } else if (car.InputPort >= 0) {
      v = ViewMode[PortViewSlot(car.InputPort)];
      // View 4 without a cockpit model, and view 5, count as view 0, which does not draw the car.
      if ((v == 4 && car.CockpitModel < 0) || v == 5) v = 0;
    } else {
      v = PauseCamera ? 1 : 0;
    }
    const bool hidden = watched < kMaxCars && (RaceCars[watched].ForcedChaseTimer > 0.0f ||
                                               car.Resets.Countdown > 0.0f || RaceCars[watched].ResetFade > 0.0f);
    // While the car is being reset or forced into the chase view, or a route path is active, the
    // recording says "not in car" whatever view is selected.
    s.InCar = v != 1 && v != 2 && v != 4 && !hidden && RoutePath.State == 0;
  }
  const ReplayRecorderRecord& r = ReplayRecorder;
  s.CarCount = RecordedCars();
  for (int i = 0; i < s.CarCount; ++i) {
    const CarRecord& car = Cars[i];
    ReplayCarSnapshot& c = s.Cars[i];
    c.Throttle = car.Drive.EffectiveThrottle;
    c.Brake = car.Brake;
    c.Steering = car.SteeringAngle;
    c.Rpm = car.Rpm;
    c.Position = car.Position;
    c.Orientation = car.Matrix;
    for (int k = 0; k < 4; ++k) {
      c.Suspension[k] = car.Drive.SuspensionPosition[k];
      // Wrapped here because UnwrapReplaySpin compares angles in [0, 2 pi); the turns lost by
      // wrapping are worked out again from SpinSpeed.
      c.SpinAngle[k] = ReplayRecorderWrap2Pi(car.SpinAngles[k]);
      c.SpinSpeed[k] = car.SpinRates[k];
    }
    std::uint32_t noise = 0;
    for (int k = 0; k < 3; ++k) {
      const float level = std::clamp(CarTyreNoise[i][k], 0.0f, 1.0f);
      // Packs three levels of 10 bits into one word, k = 0 in bits 20 to 29 and k = 2 in bits 0 to
      // 9. A level of 0.5 is stored as 511, the fraction being dropped.
      noise |= static_cast<std::uint32_t>(level * 1023.0f) << (20 - 10 * k);
    }
    c.TyreNoise = noise;
    // The low four bits of the car's status are kept and the flags added above them: LightsOn
    // equal to 1 gives 0x30, another nonzero value gives 0x20.
    std::uint16_t status = static_cast<std::uint16_t>(car.Status & 15u);
    if (car.LightsOn) status |= 0x20;
    if (car.LightsOn == 1) status |= 0x10;
    if (car.Lowering) status |= 0x40;
    c.Status = status;
    c.TrackPoint = static_cast<std::int16_t>(car.Track.PointIndex);
    c.Dirt = ModelDirt(car.CarModel);
    for (int k = 0; k < 3; ++k) c.Pose[k] = car.HeadAngles[k];
    c.LightState = car.LightState;
    TakeParts(car.DamageParts, r.CarParts[i], c.Parts, &c.PartCount);
  }
  // A vehicle added after the start has no part list, so the count is capped at the number of
  // lists; the trailers below are capped the same way.
  s.TrafficCount = std::min<int>(RecordedTraffic(), static_cast<int>(r.TrafficParts.size()));
  for (int i = 0; i < s.TrafficCount; ++i) {
    const TrafficVehicle& v = TrafficVehicles[i];
    ReplayTrafficSnapshot& t = s.Traffic[i];
    t.Type = v.Type;
    t.Visible = 1;
    t.Throttle = v.Throttle;
    t.Brake = v.Brake;
    t.Steering = v.Steering;
    t.Rpm = v.Rpm;
    t.Position = v.Position;
    t.Orientation = v.Matrix;
    std::uint16_t status = 0;
    for (int k = 0; k < 4; ++k) {
      t.Suspension[k] = v.WheelPosition[k];
      t.SpinAngle[k] = ReplayRecorderWrap2Pi(v.WheelAngle[k]);
      // Bits 0 to 3 say which wheels touch the ground, one bit per wheel.
      if (v.WheelContact[k]) status |= static_cast<std::uint16_t>(1u << k);
    }
    if (v.Exploded) status |= kReplayTrafficWrecked;
    if (v.Active) status |= kReplayTrafficActive;
    if (v.BodyCreated && v.Body.Awake) status |= kReplayTrafficAwake;
    t.Status = status;
    t.LightBits = v.LightBits;
    const int type = v.Type;
    t.Dirt = type >= 0 && type < static_cast<int>(TrafficVehicleTypes.size()) ? ModelDirt(TrafficVehicleTypes[type].BodyModel)
                                                                               : 0.0f;
    TakeParts(v.DamageParts, r.TrafficParts[i], t.Parts, &t.PartCount);
  }
  s.TrailerCount = std::min<int>(RecordedTrailers(), static_cast<int>(r.TrailerParts.size()));
  for (int i = 0; i < s.TrailerCount; ++i) {
    const TrailerInstance& tr = TrailerInstances[i];
    ReplayTrailerSnapshot& t = s.Trailers[i];
    // The trailer is read from its physics body, whose position needs the factor 10; car and
    // traffic positions above are taken unscaled.
    t.Position = tr.Body.Position * 10.0f;
    t.Orientation = tr.Body.Matrix;
    t.WheelCount = tr.Type ? std::clamp(tr.Type->WheelCount, 0, kMaxTrailerWheels) : 0;
    for (int k = 0; k < kMaxTrailerWheels; ++k) {
      t.Suspension[k] = tr.Wheels[k].Position;
      t.SpinAngle[k] = ReplayRecorderWrap2Pi(tr.Wheels[k].SpinAngle);
    }
    t.Dirt = tr.Type ? ModelDirt(tr.Type->BodyModel) : 0.0f;
    TakeParts(tr.DamageParts, r.TrailerParts[i], t.Parts, &t.PartCount);
  }
}

// Kind tells the later steps what to do with a slot: 0 is free, 1 is moving and 2 is at rest.
// Slots of other sources are treated as free.
void TakeLooseObjectSnapshot(ReplayLooseEntry out[kReplayLooseSlots]) {
  for (int i = 0; i < kReplayLooseSlots; ++i) {
    const LooseObject& o = LooseObjects[i];
    ReplayLooseEntry& e = out[i];
    e = {};
    if (!o.InUse || o.Source < kLooseFromTrackObject || o.Source > kLooseFromVehicle) continue;
    e.Kind = o.Resting ? 2 : 1;
    e.Origin = o.Source;
    if (o.Source == kLooseFromVehicle) {
      e.Model = o.Model;
      e.Part = o.Node;
    } else {
      // Model has two meanings: for a vehicle part it is a model number, for scenery the index in
      // Tracks.Objects or Scenario.Placements. Origin decides which, so the two must be read
      // together.
      e.Model = static_cast<std::int16_t>(o.SceneryIndex);
      if (o.Source == kLooseFromTrackObject && o.SceneryIndex < Tracks.Objects.size())
        e.Variant = Tracks.Objects[o.SceneryIndex].Word;
      else if (o.Source == kLooseFromPlacement && o.SceneryIndex < Scenario.Placements.size())
        e.Variant = Scenario.Placements[o.SceneryIndex].Word;
    }
    e.Position = o.Position;
    e.Orientation = o.Orientation;
  }
}

// Blends a wheel angle across the 2 pi jump. From 6.0 to 0.1 at 10 rad/s over 0.04 s the predicted
// angle is 6.4, so the newer angle is taken as 6.383 and the middle is 6.19; plain mixing would
// give 3.05. c is the share of the newer snapshot.
float UnwrapReplaySpin(float olderAngle, float olderSpeed, float newerAngle, float newerSpeed, float interval,
                       float c, float* turns) {
  const float d = 1.0f - c;
  // The older angle carried on at the mean speed, not wrapped. It tells how many full turns lie
  // between the snapshots, which the two wrapped angles alone cannot.
  const float m = olderAngle + (olderSpeed + newerSpeed) * 0.5f * interval;
  const float o = ReplayRecorderWrap2Pi(m);
  // The newer angle plus the number of full turns that brings it closest to m; the three cases
  // handle o and newerAngle lying on the same side or on opposite sides of the jump.
  float w;
  if (std::fabs(o - newerAngle) < kReplayRecorderPi)
    w = m - (o - newerAngle);
  else if (o < newerAngle)
    w = m - (o + kReplayRecorderTwoPi - newerAngle);
  else
    w = m + (newerAngle + kReplayRecorderTwoPi - o);
  const float angle = ReplayRecorderWrap2Pi(d * olderAngle + c * w);
  // Whole turns to add to the angle so that it follows on from the frame before. A wheel at 1.0
  // that rolls 12 rad per frame reaches 13.0, wrapped 0.434; (12 - 0.434) / 6.283 is 1.84, rounded
  // up to 2, and 0.434 + 2 x 6.283 is 13.0 again.
  const float q = ((d * olderSpeed + c * newerSpeed) * kReplayFrameTime - angle) / kReplayRecorderTwoPi;
  *turns = q == 0.0f ? 0.0f : std::ceil(q);
  return angle;
}

namespace {

// c is the share of b: 0 gives a and 1 gives b.
Triple Mix(const Triple& a, const Triple& b, float c) { return a * (1.0f - c) + b * c; }
float Mix(float a, float b, float c) { return a * (1.0f - c) + b * c; }
Matrix3 MixOrientation(const Matrix3& a, const Matrix3& b, float c) {
  Matrix3 out;
  // b goes in before a, the reverse of the order in Mix, while c is passed on unchanged.
  return Matrix3Lerp(out, b, a, c);
}

// The angles are blended, but the state is taken from b whatever the weight, as it has no values
// in between.
void MixParts(const ReplayPartSnapshot* a, const ReplayPartSnapshot* b, ReplayPartSnapshot* out, int n, float c) {
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) out[i].Values[k] = Mix(a[i].Values[k], b[i].Values[k], c);
    out[i].State = b[i].State;
  }
}

}  // namespace

// Serves both directions. When recording, SpinSpeed of A and B is a rate and the result gets whole
// turns; with playback set, the inputs are recorded frames whose SpinSpeed already holds turns. A
// wrong flag makes the wheels spin wildly.
void InterpolateReplayState(const ReplaySnapshot& A, const ReplaySnapshot& B, ReplaySnapshot& out, float c,
                            bool playback) {
  const float d = 1.0f - c;
  // Flags and other values that cannot be mixed come from the nearer snapshot; at exactly 0.5 that
  // is the newer one.
  const bool newerWins = c >= 0.5f;
  const float interval = B.Time - A.Time;
  out.CameraPosition = Mix(A.CameraPosition, B.CameraPosition, c);
  out.CameraNear = Mix(A.CameraNear, B.CameraNear, c);
  out.CameraOrientation = MixOrientation(A.CameraOrientation, B.CameraOrientation, c);
  out.InCar = newerWins ? B.InCar : A.InCar;
  out.CarCount = B.CarCount;
  out.TrafficCount = B.TrafficCount;
  out.TrailerCount = B.TrailerCount;
  for (int i = 0; i < B.CarCount; ++i) {
    const ReplayCarSnapshot& a = A.Cars[i];
    const ReplayCarSnapshot& b = B.Cars[i];
    ReplayCarSnapshot& o = out.Cars[i];
    for (int k = 0; k < 4; ++k) {
      o.Suspension[k] = Mix(a.Suspension[k], b.Suspension[k], c);
      if (playback) {
        // Adding the stored turns makes b's angle continue from a's: with a at 1.0, b at 0.434 and
        // 2 turns, the blend runs from 1.0 to 13.0 instead of backwards to 0.434.
        o.SpinAngle[k] = c * (b.SpinAngle[k] + kReplayRecorderTwoPi * b.SpinSpeed[k]) + d * a.SpinAngle[k];
        o.SpinSpeed[k] = b.SpinSpeed[k];
      } else {
        o.SpinAngle[k] =
            UnwrapReplaySpin(a.SpinAngle[k], a.SpinSpeed[k], b.SpinAngle[k], b.SpinSpeed[k], interval, c, &o.SpinSpeed[k]);
      }
    }
    o.Position = Mix(a.Position, b.Position, c);
    o.Throttle = Mix(a.Throttle, b.Throttle, c);
    o.Brake = Mix(a.Brake, b.Brake, c);
    o.Steering = Mix(a.Steering, b.Steering, c);
    o.Rpm = Mix(a.Rpm, b.Rpm, c);
    for (int k = 0; k < 3; ++k) o.Pose[k] = Mix(a.Pose[k], b.Pose[k], c);
    o.Dirt = Mix(a.Dirt, b.Dirt, c);
    o.Orientation = MixOrientation(a.Orientation, b.Orientation, c);
    std::uint32_t noise = 0;
    for (int shift = 0; shift <= 20; shift += 10) {
      // Each 10-bit level is unpacked and blended by itself; mixing the packed word would let one
      // level spill into the next.
      const float fa = static_cast<float>((a.TyreNoise >> shift) & 1023u);
      const float fb = static_cast<float>((b.TyreNoise >> shift) & 1023u);
      noise |= (static_cast<std::uint32_t>(std::clamp(d * fa + c * fb, 0.0f, 1023.0f)) & 1023u) << shift;
    }
    o.TyreNoise = noise;
    o.Status = newerWins ? b.Status : a.Status;
    o.LightState = newerWins ? b.LightState : a.LightState;
    // An index along the track has no meaning in between, so the newer one is used.
    o.TrackPoint = b.TrackPoint;
    o.PartCount = a.PartCount;
    MixParts(a.Parts, b.Parts, o.Parts, std::clamp(a.PartCount, 0, kReplayMaxParts), c);
  }
  for (int i = 0; i < B.TrafficCount; ++i) {
    const ReplayTrafficSnapshot& a = A.Traffic[i];
    const ReplayTrafficSnapshot& b = B.Traffic[i];
    ReplayTrafficSnapshot& o = out.Traffic[i];
    o.Status = newerWins ? b.Status : a.Status;
    o.Type = newerWins ? b.Type : a.Type;
    // A vehicle that moved 50 units or more between the two frames (2500 is 50 squared) was put
    // elsewhere, and is hidden instead of being drawn sliding across the gap. It must also be
    // visible in both frames.
    o.Visible = (b.Position - a.Position).LengthSquared() < 2500.0f && (o.Status & kReplayTrafficActive) &&
                a.Visible && b.Visible;
    o.Throttle = Mix(a.Throttle, b.Throttle, c);
    o.Brake = Mix(a.Brake, b.Brake, c);
    o.Steering = Mix(a.Steering, b.Steering, c);
    o.Rpm = Mix(a.Rpm, b.Rpm, c);
    o.Position = Mix(a.Position, b.Position, c);
    for (int k = 0; k < 4; ++k) {
      o.Suspension[k] = Mix(a.Suspension[k], b.Suspension[k], c);
      o.SpinAngle[k] = Mix(a.SpinAngle[k], b.SpinAngle[k], c);
    }
    o.Dirt = Mix(a.Dirt, b.Dirt, c);
    o.Orientation = MixOrientation(a.Orientation, b.Orientation, c);
    // The low six bits are flags and switch at the half; the upper ten are a number and are
    // blended with rounding. Values 100 and 201 at c = 0.5 give floor(150.5 + 0.5) = 151.
    const std::uint16_t low = (newerWins ? b.LightBits : a.LightBits) & 0x3f;
    const float high = std::clamp(std::floor(c * (b.LightBits >> 6) + d * (a.LightBits >> 6) + 0.5f), 0.0f, 1023.0f);
    o.LightBits = static_cast<std::uint16_t>(static_cast<std::uint32_t>(high) << 6 | low);
    o.PartCount = a.PartCount;
    MixParts(a.Parts, b.Parts, o.Parts, std::clamp(a.PartCount, 0, kReplayMaxParts), c);
  }
  for (int i = 0; i < B.TrailerCount; ++i) {
    const ReplayTrailerSnapshot& a = A.Trailers[i];
    const ReplayTrailerSnapshot& b = B.Trailers[i];
    ReplayTrailerSnapshot& o = out.Trailers[i];
    o.Position = Mix(a.Position, b.Position, c);
    o.WheelCount = b.WheelCount;
    for (int k = 0; k < kMaxTrailerWheels; ++k) {
      o.Suspension[k] = Mix(a.Suspension[k], b.Suspension[k], c);
      o.SpinAngle[k] = Mix(a.SpinAngle[k], b.SpinAngle[k], c);
    }
    o.Dirt = Mix(a.Dirt, b.Dirt, c);
    o.Orientation = MixOrientation(a.Orientation, b.Orientation, c);
    o.PartCount = a.PartCount;
    MixParts(a.Parts, b.Parts, o.Parts, std::clamp(a.PartCount, 0, kReplayMaxParts), c);
  }
}

// Puts a scenery object back at its original place, as the state before it was first moved. A
// vehicle part, or an index outside the tables, is left as it is. Returns e itself.
ReplayLooseEntry& LooseObjectHomeState(ReplayLooseEntry& e) {
  if (e.Origin == kLooseFromTrackObject) {
    if (e.Model >= 0 && static_cast<std::size_t>(e.Model) < Tracks.Objects.size()) {
      const TrackObject& t = Tracks.Objects[e.Model];
      e.Position = t.Position;
      e.Orientation = t.Orientation;
      e.Variant = t.Word;
    }
  } else if (e.Origin == kLooseFromPlacement) {
    if (e.Model >= 0 && static_cast<std::size_t>(e.Model) < Scenario.Placements.size()) {
      const ObjectPlacement& p = Scenario.Placements[e.Model];
      const float ca = std::cos(p.Angle), sa = std::sin(p.Angle);
      e.Position = p.Position;
      // A placement stores just an angle, so its orientation is built as a turn about the y axis.
      SetMatrix3(e.Orientation, ca, 0, sa, 0, 1, 0, -sa, 0, ca);
      e.Variant = p.Word;
    }
  }
  return e;
}

// Takes newer before older, unlike InterpolateReplayState; c is still the share of newer. In the
// result Kind 2 means at rest in both, which lets WriteReplayFrame leave the slot out of ordinary
// blocks.
void InterpolateLooseObjects(ReplayLooseEntry out[kReplayLooseSlots], const ReplayLooseEntry newer[kReplayLooseSlots],
                             const ReplayLooseEntry older[kReplayLooseSlots], float c) {
  for (int i = 0; i < kReplayLooseSlots; ++i) {
    const ReplayLooseEntry& n = newer[i];
    // An object gone from the newer snapshot is gone from the blend too; both choices have Kind 0.
    if (n.Kind == 0) {
      out[i] = older[i].Kind == 0 ? older[i] : n;
      continue;
    }
    ReplayLooseEntry o = older[i];
    // Free before and used now: the object starts from its home place, so it is blended from there
    // to where it is. A vehicle part has no home place and appears where it is.
    if (o.Kind == 0) {
      o = n;
      LooseObjectHomeState(o);
    } else if (o.Model != n.Model || o.Part != n.Part || o.Origin != n.Origin) {
      o = n;
      LooseObjectHomeState(o);
      o.Kind = 1;
    }
    if (o.Kind == 2 && n.Kind == 2) {
      out[i] = o;
      continue;
    }
    // Moving in at least one snapshot, so the result counts as moving. An object that has just
    // come to rest is thus written once more on the way to its final place.
    ReplayLooseEntry& r = out[i];
    r.Kind = 1;
    r.Origin = o.Origin;
    r.Model = o.Model;
    r.Part = o.Part;
    r.Position = Mix(o.Position, n.Position, c);
    r.Variant = Mix(o.Variant, n.Variant, c);
    r.Orientation = MixOrientation(o.Orientation, n.Orientation, c);
  }
}

// The ring holds whole blocks back to back, each of 4 header bytes and its entries. A block that
// is empty, too long or comes before the ring is allocated is ignored.
void AppendPyloRing(std::int32_t length, const std::uint8_t* block) {
  PyloRingRecord& ring = PyloRing;
  if (ring.Bytes.size() != static_cast<std::size_t>(kPyloRingBytes) || length <= 0 || length > kPyloRingBytes) return;
  // Drops whole blocks from the old end until the new one fits, so that Oldest stays at the start
  // of a block.
  while (ring.Used > 0 && ring.Used + length > kPyloRingBytes) {
    // The entry count is in bytes 2 and 3 of the block; each is wrapped by itself, as even the
    // header may lie across the end of the ring.
    const std::uint8_t lo = ring.Bytes[(ring.Oldest + 2) % kPyloRingBytes];
    const std::uint8_t hi = ring.Bytes[(ring.Oldest + 3) % kPyloRingBytes];
    const std::int32_t size = (lo | hi << 8) * kReplayLooseObjectRecordBytes + 4;
    ring.Oldest = (ring.Oldest + size) % kPyloRingBytes;
    ring.Used = std::max(0, ring.Used - size);
  }
  if (ring.Used == 0) ring.Oldest = ring.WritePosition;
  // The part up to the end of the ring is copied first and the rest to its start; the second copy
  // has length 0 when the block does not wrap.
  const std::int32_t first = std::min(length, kPyloRingBytes - ring.WritePosition);
  std::memcpy(ring.Bytes.data() + ring.WritePosition, block, first);
  std::memcpy(ring.Bytes.data(), block + first, length - first);
  ring.WritePosition = (ring.WritePosition + length) % kPyloRingBytes;
  ring.Used += length;
}

// position must be the start of a block still in the ring, and destination must have room for 4
// bytes and 64 entries. Returns the block's length, or 0 when the ring is not allocated, position
// is negative or the count is impossible.
std::int32_t CopyPyloBlock(std::int32_t position, std::uint8_t* destination) {
  const PyloRingRecord& ring = PyloRing;
  if (ring.Bytes.size() != static_cast<std::size_t>(kPyloRingBytes) || position < 0) return 0;
  position %= kPyloRingBytes;
  const std::int16_t count = static_cast<std::int16_t>(ring.Bytes[(position + 2) % kPyloRingBytes] |
                                                       ring.Bytes[(position + 3) % kPyloRingBytes] << 8);
  if (count < 0 || count > kReplayLooseSlots) return 0;
  const std::int32_t length = count * kReplayLooseObjectRecordBytes + 4;
  const std::int32_t first = std::min(length, kPyloRingBytes - position);
  std::memcpy(destination, ring.Bytes.data() + position, first);
  std::memcpy(destination + first, ring.Bytes.data(), length - first);
  return length;
}

// Writes frame r.Frames from the blend buffers, which the caller must have filled; the caller also
// counts the frame afterwards and keeps it below kReplayMaxFrames, the size of FrameIndex.
void WriteReplayFrame() {
  ReplayRecorderRecord& r = ReplayRecorder;
  const int F = r.Frames;
  EncodeReplayFrame(*r.Blend, r.Layout, F, r.Record.data());
  if (!Write(r.Main, r.Record.data(), r.Record.size())) {
    AbandonRecording("a replay frame cannot be written");
    return;
  }
  InstantReplayRingRecord& ring = InstantReplayRing;
  // Frames follow each other round the ring, so in a ring of 500 frame 503 overwrites slot 3. The
  // size test keeps a record from being copied into slots of another size.
  if (ring.Frames > 0 && ring.S == r.S) {
    std::memcpy(ring.Bytes.data() + static_cast<std::size_t>(ring.WriteIndex) * r.S, r.Record.data(), r.Record.size());
    ring.WriteIndex = ring.WriteIndex + 1 < ring.Frames ? ring.WriteIndex + 1 : 0;
  }
  if (!r.Pylo) return;
  r.FrameIndex[F] = static_cast<std::int32_t>(r.PyloTotal);
  // A key block lists all slots, the blocks between list just the moving ones. Anything missing
  // from an ordinary block is therefore found by going back, at the latest to the key block.
  const bool key = r.LastKeyOffset == 0 || r.PyloTotal - r.LastKeyOffset >= kKeyBlockSpacing;
  if (key) r.LastKeyOffset = r.PyloTotal;
  // The numbers 0, 1 and 2 add up to 3, so this is the buffer that is neither older nor newer.
  const ReplayLooseEntry* blend = r.Loose[3 - r.LooseOlder - r.LooseNewer];
  std::uint8_t block[4 + kReplayLooseSlots * kReplayLooseObjectRecordBytes];
  int count = 0;
  for (int i = 0; i < kReplayLooseSlots; ++i)
    if (key || blend[i].Kind == 1)
      WriteReplayLooseObjectRecord(i, blend[i], block + 4 + count++ * kReplayLooseObjectRecordBytes);
  // The frame number takes two bytes, low byte first; 300 is stored as 44, 1.
  block[0] = static_cast<std::uint8_t>(F);
  block[1] = static_cast<std::uint8_t>(F >> 8);
  block[2] = static_cast<std::uint8_t>(count);
  // The count's high byte: at most 64 entries fit a block, but the ring functions read both bytes.
  block[3] = 0;
  const int length = 4 + count * kReplayLooseObjectRecordBytes;
  if (!Write(r.Pylo, block, length)) {
    AbandonRecording("a loose-object block cannot be written");
    return;
  }
  // Moves on after a successful write, so it remains the file position of the next block.
  r.PyloTotal += length;
  AppendPyloRing(length, block);
}

void RecordReplayFrame() {
  ReplayRecorderRecord& r = ReplayRecorder;
  // Returning here leaves ReplayClock standing, so a replay or an active route path leaves no gap
  // in the recorded time.
  if (ReplayMode != 0 || !r.Main || RoutePath.State != 0) return;
  // The oldest time the instant replay can still show: with a ring of 500 frames it is 20 s ago.
  // Dents, crash models, particles and sounds from before it are dropped, some with 3 s to spare.
  const float window = ReplayClock - InstantReplayRing.Frames * kReplayFrameTime;
  for (int i = 0; i < RecordedCars(); ++i) TrimVertexKeys(Cars[i].Dents.Keys, window);
  for (int i = 0; i < RecordedTraffic(); ++i) TrimVertexKeys(TrafficVehicles[i].Dents.Keys, window);
  for (int i = 0; i < RecordedTrailers(); ++i) TrimVertexKeys(TrailerInstances[i].Dents.Keys, window);
  PruneCrashModels(window - 3.0f);
  TrimParticleLog(window - 3.0f);
  SkipSoundEvents(window);
  // At the limit the clock is not advanced any more either.
  if (r.Frames >= kReplayMaxFrames) return;

  std::swap(r.Older, r.Newer);
  TakeReplaySnapshot(*r.Newer);
  r.Newer->Time = ReplayClock;
  std::swap(r.LooseOlder, r.LooseNewer);
  TakeLooseObjectSnapshot(r.Loose[r.LooseNewer]);
  // The first frame has nothing before it, so both snapshots are made equal and the blend yields
  // that state itself.
  if (r.Frames == 0) {
    *r.Older = *r.Newer;
    std::memcpy(r.Loose[r.LooseOlder], r.Loose[r.LooseNewer], sizeof r.Loose[0]);
  }
  FrameWrittenThisTick = 0;
  // Turns ticks of varying length into evenly spaced frames. After frame 0, a snapshot at 0.1 s
  // yields frame 1 at 0.04 s with weight 0.4 and frame 2 at 0.08 s with weight 0.8, then stops as
  // 0.02 s are left. A short tick may write none. r.Main is tested again because a failed write
  // closes it.
  while (r.Main && r.Frames < kReplayMaxFrames && (ReplayClock - r.LastFrameTime >= kReplayFrameTime || r.Frames == 0)) {
    // Computed from the frame number instead of adding 0.04 each time, so rounding errors do not
    // build up over a long race.
    r.LastFrameTime = r.Frames * kReplayFrameTime;
    const float span = r.Newer->Time - r.Older->Time;
    // Equal times, as in the first frame, would divide by zero; weight 0 then takes the older
    // snapshot.
    const float weight = span > 0.0f ? (r.LastFrameTime - r.Older->Time) / span : 0.0f;
    InterpolateReplayState(*r.Older, *r.Newer, *r.Blend, weight, false);
    InterpolateLooseObjects(r.Loose[3 - r.LooseOlder - r.LooseNewer], r.Loose[r.LooseNewer], r.Loose[r.LooseOlder],
                            weight);
    WriteReplayFrame();
    ++r.Frames;
    FrameWrittenThisTick = 1;
  }
  // Advanced after the snapshot, so the first state recorded has time 0.
  ReplayClock += RaceFrameTime;
}

// Ignored while a replay runs, when the skid file is missing or once the frame limit is reached,
// so callers need not check. SkidCount counts complete records and goes into the head at the end.
void RecordSkidSegment(const SkidSegment& segment, float startTime) {
  ReplayRecorderRecord& r = ReplayRecorder;
  if (ReplayMode != 0 || !r.Skid || r.Frames >= kReplayMaxFrames) return;
  std::uint8_t bytes[kReplaySkidRecordBytes];
  WriteReplaySkidRecord(MakeReplaySkidRecord(segment, ReplayClock, startTime), bytes);
  if (!Write(r.Skid, bytes, sizeof bytes)) {
    AbandonRecording("a skid record cannot be written");
    return;
  }
  ++r.SkidCount;
}

void RecordParticle(const Particle& particle) {
  ReplayRecorderRecord& r = ReplayRecorder;
  if (ReplayMode != 0 || !r.Clouds || r.Frames >= kReplayMaxFrames) return;
  const ReplayParticleRecord record = MakeReplayParticleRecord(particle, ReplayClock);
  std::uint8_t bytes[kReplayParticleRecordBytes];
  WriteReplayParticleRecord(record, bytes);
  if (!Write(r.Clouds, bytes, sizeof bytes)) {
    AbandonRecording("a particle record cannot be written");
    return;
  }
  ++r.CloudsCount;
  // The instant replay reads particles from this ring, which overwrites its oldest record when
  // full. The entry is made after the file write succeeded, so file and ring agree.
  if (ParticleRing.Records.size() == static_cast<std::size_t>(kParticleRingRecords)) {
    ParticleRing.Records[ParticleRing.WriteIndex] = record;
    ParticleRing.WriteIndex = (ParticleRing.WriteIndex + 1) % kParticleRingRecords;
  }
}

// May be called with no recording open; it then just completes a switch left half done. The memory
// of the frame ring is released in either case, so an instant replay cannot be started from it
// afterwards.
void FinishReplayRecording() {
  ReplayRecorderRecord& r = ReplayRecorder;
  InstantReplayRing.Bytes.clear();
  InstantReplayRing.Bytes.shrink_to_fit();
  InstantReplayRing.Frames = 0;
  InstantReplayRing.WriteIndex = 0;
  RaceFlags.Recording = 0;
  if (!r.Main) {
    SettleLastReplay();
    return;
  }
  bool ok = WriteS32At(r.Main, 4, r.Frames);
  // Noted before the handles are cleared below; the marker and the clean-up after a failure need
  // to know which files this recording made.
  bool opened[4] = {true, r.Skid != nullptr, r.Clouds != nullptr, r.Pylo != nullptr};
  // The write stands before "&& ok", so it is tried even after an earlier failure.
  if (r.Skid) ok = WriteS32At(r.Skid, 4, r.SkidCount) && ok;
  if (r.Clouds) ok = WriteS32At(r.Clouds, 4, r.CloudsCount) && ok;
  if (r.Pylo) {
    std::vector<std::uint8_t> index;
    ReplayByteWriter w{index};
    // Frames that were not reached still hold -1.
    for (std::int32_t v : r.FrameIndex) w.S32(v);
    ok = WriteS32At(r.Pylo, 4, r.Frames) && ok;
    ok = WriteS32At(r.Pylo, 8, static_cast<std::int32_t>(r.PyloTotal)) && ok;
    ok = WriteAt(r.Pylo, kReplayPyloIndexOffset, index.data(), index.size()) && ok;
  }
  // The new set is on the disk before anything points at it.
  for (int i = 0; i < 4; ++i) {
    std::FILE** f = Files(r, i);
    // Closing can fail as well, for instance when buffered data finds the disk full, and then the
    // set does not count as complete.
    if (*f && !plat::CloseFileToDisk(*f)) ok = false;
    *f = nullptr;
  }
  if (ok && StopsHere()) return;
  // The marker, whole or not at all: written aside, then renamed into place.
  if (ok) {
    std::FILE* m = plat::OpenFile(kSwitchScratch, "wb");
    const char flags[4] = {opened[0] ? '1' : '0', opened[1] ? '1' : '0', opened[2] ? '1' : '0',
                           opened[3] ? '1' : '0'};
    ok = m != nullptr && Write(m, flags, sizeof flags);
    if (m) ok = plat::CloseFileToDisk(m) && ok;
    if (ok && StopsHere()) return;
    // This rename is the turning point: before it the previous replay is the valid one, after it
    // SettleLastReplay will carry the new set through, even in a later run.
    ok = ok && plat::RenamePath(kSwitchScratch, kSwitchName) && plat::SyncFolderOf(kSwitchName);
  }
  if (!ok) {
    RecorderLog("ReplayRecorder: the replay cannot be completed; the previous replay is kept");
    // Without a marker the "last" files stay untouched, so removing it along with the new files
    // restores the state before the recording.
    plat::DeletePath(kSwitchName);
    plat::DeletePath(kSwitchScratch);
    for (int i = 0; i < 4; ++i)
      if (opened[i]) plat::DeletePath(kNewNames[i]);
    return;
  }
  SettleLastReplay();
}

// Can be repeated from the start after a stop at any step, because each step checks what is
// already done and the marker is removed at the end.
void SettleLastReplay() {
  std::FILE* m = plat::OpenFile(kSwitchName, "rb");
  if (!m) return;  // no switch under way: "last" is one whole set
  char flags[4] = {};
  const bool read = std::fread(flags, 1, sizeof flags, m) == sizeof flags;
  std::fclose(m);
  if (!read) {
    // Never written so (the marker only ever appears whole): the new set's
    // files cannot be told apart, so they go and "last" stays as it is.
    RecorderLog("ReplayRecorder: %s is damaged; the new replay is dropped", kSwitchName);
    for (const char* name : kNewNames) plat::DeletePath(name);
    plat::DeletePath(kSwitchName);
    return;
  }
  // Each file of the new set over its predecessor (one already renamed is
  // no longer there), and the predecessors the new set has no file for go.
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    if (StopsHere()) return;
    if (flags[i] == '1') {
      // With the flags 1011 the main, clouds and pylo files are renamed and the old skid file is
      // deleted, so that it cannot be played with a race it does not belong to. One failure does
      // not stop the other files.
      if (plat::FileExists(kNewNames[i]) && !plat::RenamePath(kNewNames[i], kLastNames[i])) {
        RecorderLog("ReplayRecorder: %s cannot be renamed", kNewNames[i]);
        ok = false;
      }
    } else if (plat::FileExists(kLastNames[i]) && !plat::DeletePath(kLastNames[i])) {
      RecorderLog("ReplayRecorder: %s cannot be deleted", kLastNames[i]);
      ok = false;
    }
  }
  if (StopsHere()) return;
  // The renames must be on the disk before the marker goes; otherwise a crash could leave a mixed
  // set with nothing to show that it is unfinished.
  if (!ok || !plat::SyncFolderOf(kSwitchName)) {
    RecorderLog("ReplayRecorder: the switch to the new replay is finished later");
    return;  // the marker stays: the next settle finishes the switch
  }
  if (StopsHere()) return;
  plat::DeletePath(kSwitchName);
  plat::SyncFolderOf(kSwitchName);
}

namespace testhooks {
void SetReplaySwitchHook(ReplaySwitchHook hook) { gSwitchHook = hook; }
}  // namespace testhooks
