// The instant replay: the request state, the flight detector, the start from
// the recorder's rings and the return to the race.
#include "race/replay/InstantReplay.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/Draw2D.h"
#include "input/Controllers.h"
#include "models/VertexKeys.h"
#include "physics/LooseObjects.h"
#include "platform/Profile.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayPlayer.h"
#include "race/replay/ReplayRecorder.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>

// A request enters through MarkInstantReplay, at once or after a delay, and
// UpdateInstantReplayTriggers starts it on a step that has written a replay frame. That function
// also watches the player's car for long flights and marks its own requests. StartInstantReplay
// picks the frame range from the recorder's rings, copies the live cars, trailers, loose objects
// and camera aside, then switches to replay mode. At the end time InstantReplayReachedEnd first
// plays a short closing part, then calls EndInstantReplay, which puts the copies back. Ending
// relies on the copies that starting made.
InstantReplayRecord InstantReplay;
FlightDetectorRecord FlightDetector;

namespace {

// What the playback may write into a loose object; put back at the end so
// that the race goes on with the objects where they were.
struct LooseObjectSave {
  std::uint16_t InUse = 0, Resting = 0;
  std::int16_t Kind = 0, Source = 0;
  float Scale = 1;
  Triple Position, PreviousPosition;
  Matrix3 Orientation;
  std::uint16_t SceneryIndex = 0;
  std::int16_t Model = -1, Node = 0;
  Triple BodyPosition;
  Quaternion BodyOrientation;
  Matrix3 BodyMatrix, BodyMatrixTransposed;
  Triple LinearVelocity, AngularVelocity;
};
// Slot i here belongs to LooseObjects[i]; the copy is refreshed when a replay starts and written
// back in two passes when it ends.
LooseObjectSave SavedLoose[kMaxLooseObjects];
// The bodies of cars and trailers as they stood: the race's physics goes on
// from them, whatever the playback wrote through the wheel mounts.
RigidBody SavedCarBodies[kMaxCars];
WheelState SavedCarWheels[kMaxCars][4];
RigidBody SavedTrailerBodies[kMaxTrailers];
WheelState SavedTrailerWheels[kMaxTrailers][kMaxTrailerWheels];

bool SplitScreenRace() { return RaceSetup.SplitScreen != 0; }

void SaveLooseObjects() {
  for (int i = 0; i < kMaxLooseObjects; ++i) {
    const LooseObject& o = LooseObjects[i];
    LooseObjectSave& s = SavedLoose[i];
    s.InUse = o.InUse;
    s.Resting = o.Resting;
    s.Kind = o.Kind;
    s.Source = o.Source;
    s.Scale = o.Scale;
    s.Position = o.Position;
    s.PreviousPosition = o.PreviousPosition;
    s.Orientation = o.Orientation;
    s.SceneryIndex = o.SceneryIndex;
    s.Model = o.Model;
    s.Node = o.Node;
    s.BodyPosition = o.Body.Position;
    s.BodyOrientation = o.Body.Orientation;
    s.BodyMatrix = o.Body.Matrix;
    s.BodyMatrixTransposed = o.Body.MatrixTransposed;
    s.LinearVelocity = o.Body.LinearVelocity;
    s.AngularVelocity = o.Body.AngularVelocity;
  }
}

void RestoreLooseObjectRecords() {
  for (int i = 0; i < kMaxLooseObjects; ++i) {
    LooseObject& o = LooseObjects[i];
    const LooseObjectSave& s = SavedLoose[i];
    o.InUse = s.InUse;
    o.Resting = s.Resting;
    o.Kind = s.Kind;
    o.Source = s.Source;
    o.Scale = s.Scale;
    o.Position = s.Position;
    o.PreviousPosition = s.PreviousPosition;
    o.Orientation = s.Orientation;
    o.SceneryIndex = s.SceneryIndex;
    o.Model = s.Model;
    o.Node = s.Node;
  }
}

// Runs after the record pass, because it relies on the restored InUse to skip empty slots.
void RestoreLooseObjectPoses() {
  for (int i = 0; i < kMaxLooseObjects; ++i) {
    LooseObject& o = LooseObjects[i];
    const LooseObjectSave& s = SavedLoose[i];
    if (!o.InUse) continue;
    o.Body.Position = s.BodyPosition;
    o.Body.Orientation = s.BodyOrientation;
    o.Body.Matrix = s.BodyMatrix;
    o.Body.MatrixTransposed = s.BodyMatrixTransposed;
    o.Body.LinearVelocity = s.LinearVelocity;
    o.Body.AngularVelocity = s.AngularVelocity;
  }
}

int WheelsOffGround(const CarRecord& car) {
  int n = 0;
  for (const WheelState& w : car.Wheels) n += w.Contact ? 0 : 1;
  return n;
}

float Length(const Triple& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Block frame number and record count at a ring position (both wrap).
std::uint16_t RingU16(std::int32_t position) {
  // Each byte wraps by itself, so a value may straddle the ring's end: its low byte is then the
  // last byte and its high byte is byte 0.
  const auto at = [](std::int32_t p) { return PyloRing.Bytes[static_cast<std::size_t>(p % kPyloRingBytes)]; };
  return static_cast<std::uint16_t>(at(position) | (at(position + 1) << 8));
}

// The frame of the oldest key block (64 records) still in the PYLO ring; -1
// when the ring holds none.
std::int32_t OldestPyloKeyFrame() {
  if (PyloRing.Bytes.size() != static_cast<std::size_t>(kPyloRingBytes) || PyloRing.Used <= 0) return -1;
  std::int32_t position = PyloRing.Oldest;
  std::int32_t walked = 0;
  // Blocks lie end to end from Oldest, each a 4-byte header (frame, count) followed by count
  // records. The walk hops from header to header and stops when fewer than 4 used bytes remain.
  while (walked + 4 <= PyloRing.Used) {
    const std::int32_t count = static_cast<std::int16_t>(RingU16(position + 2));
    if (count < 0 || count > kReplayLooseSlots) return -1;  // not a block: the ring is not what we wrote
    if (count == kReplayLooseSlots) return RingU16(position);
    const std::int32_t size = count * kReplayLooseObjectRecordBytes + 4;
    walked += size;
    position = (position + size) % kPyloRingBytes;
  }
  return -1;
}

}  // namespace

void ResetInstantReplayState() {
  InstantReplay.Requested = 0;
  InstantReplay.ByButton = 0;
  // A full cooldown lets the first delayed request of a race through without a wait.
  InstantReplay.Cooldown = kInstantReplayCooldown;
  InstantReplay.StartTime = 0.0f;
  FlightDetector = FlightDetectorRecord{};
  InstantReplayDelay = 0.0f;
  // A race unloaded in the middle of an instant replay leaves no playback behind,
  // and no crash for the cameras of the next.
  ReplayPlayer.Instant = 0;
  ReplayPlayer.Ending = 0;
  CrashCamera = CrashCameraRecord{};
}

void MarkInstantReplay(std::uint8_t force, std::int32_t cameraMode, float start, float delay) {
  InstantReplayRecord& r = InstantReplay;
  // Force fills the cooldown and drops a pending delay, so neither of the refusals below can
  // apply.
  if (force) {
    r.Cooldown = kInstantReplayCooldown;
    InstantReplayDelay = 0.0f;
  }
  // The cooldown holds back delayed requests alone; one without a delay passes this test at any
  // time.
  if (delay > 0.0f && r.Cooldown < kInstantReplayCooldown) return;
  // The player's button is not kept waiting for a crash's delay to run out
  // (with the automatic replays off that one would never play).
  const bool button = cameraMode == kReplayButtonCamera && delay <= 0.0f;
  // While a delay is running the earlier request wins, and its camera mode and start time stay
  // untouched.
  if (InstantReplayDelay > 0.0f && !button) return;
  ReplayCameraMode = cameraMode;
  r.StartTime = start;
  if (button) r.ByButton = 1;
  if (delay <= 0.0f) {
    InstantReplayDelay = 0.0f;
    r.Requested = 1;
  } else {
    InstantReplayDelay = delay;
  }
}

void SetCrashReplayKeys(const Triple& crash, const Triple& second, const Triple& cameraA, const Triple& cameraB,
                        float crashTime, float replayClock, int carIndex) {
  // The flight passes the two camera points at the crash and when the crash
  // check asked for the replay, looking at the crash and at the second point.
  CrashCameraRecord& c = CrashCamera;
  c.Keys[1] = CrashCameraKey{};
  c.Keys[1].Point = cameraA;
  c.Keys[1].LookAt = crash;
  c.Keys[1].Time = crashTime;
  c.Keys[2] = CrashCameraKey{};
  c.Keys[2].Point = cameraB;
  c.Keys[2].LookAt = second;
  c.Keys[2].Time = replayClock;
  // An index outside the current cars becomes -1, and the partner is then cleared instead of being
  // read from a car.
  c.Car = carIndex >= 0 && carIndex < CarCount ? carIndex : -1;
  SetCrashPartner(c.Car >= 0 ? Cars[c.Car].Race.CrashPartner : nullptr);
  c.CrashTime = crashTime;
}

void CancelInstantReplay() {
  InstantReplayDelay = 0.0f;
  // An empty cooldown refuses new delayed requests until 3 seconds have built up again, unless
  // they are forced. The flight being measured is dropped as well.
  InstantReplay.Cooldown = 0.0f;
  FlightDetector.AirTimer = -1.0f;
}

void UpdateInstantReplayTriggers() {
  InstantReplayRecord& r = InstantReplay;
  if (SplitScreenRace() || ReplayRecorder.Frames < kInstantReplayMinFrames) return;
  if (r.Cooldown < kInstantReplayCooldown) r.Cooldown += RaceFrameTime;
  // The countdown stops once it is no longer positive, so an expired delay raises one request.
  if (InstantReplayDelay > 0.0f) {
    InstantReplayDelay -= RaceFrameTime;
    if (InstantReplayDelay <= 0.0f) r.Requested = 1;
  }
  // The request stays set until a step that has written a frame. Both flags are cleared before the
  // option is tested, so an automatic request is discarded, not kept for later, when automatic
  // replays are off.
  if (r.Requested && FrameWrittenThisTick) {
    const bool byButton = r.ByButton != 0;
    r.Requested = 0;
    r.ByButton = 0;
    FrameWrittenThisTick = 0;
    // Without the automatic replays only the player's own request plays.
    if (GameOptions.AutoInstantReplay || byButton) StartInstantReplay(ReplayCameraMode);
    return;
  }

  const int player = RaceSetup.PlayerRacer;
  if (player < 0 || player >= CarCount) return;
  CarRecord& car = Cars[player];
  FlightDetectorRecord& f = FlightDetector;
  const float dt = RaceFrameTime;
  // A flight begins with two wheels off the ground, but not while a crash replay timer is running.
  if (f.AirTimer < 0.0f && car.Race.CrashReplayTimer < 0.0f && WheelsOffGround(car) >= 2) {
    f = FlightDetectorRecord{};
    f.AirTimer = 0.0f;
  }
  if (f.AirTimer >= 0.0f) {
    f.AirTimer += dt;
    // The first eighth of a second adds nothing to the sums, so short hops stay out of the score.
    if (f.AirTimer > 0.125f) {
      const int n = WheelsOffGround(car);
      if (n >= 2 && Length(car.Body.LinearVelocity) > 0.5f) {
        f.GroundTimer = 0.0f;
        // Weighted by the share of wheels in the air: four wheels up for 2 s add 2.0, two wheels
        // up add 1.0. A nearly stationary car counts as grounded even with its wheels up.
        f.RotationSum += static_cast<float>(n) * dt * 0.25f;
      } else {
        f.GroundTimer += dt;
      }
      if (car.LargestImpact > 80.0f) f.ImpactSum += car.LargestImpact - 80.0f;
      f.SpinSum += Length(car.Body.AngularVelocity) * dt;
    }
    // GroundTimer restarts whenever the car is airborne again, so a flight ends after more than
    // one unbroken second on the ground. Bounces in between belong to the same flight.
    if (f.GroundTimer > 1.0f && !(car.Status & kCarStatusNoDrive)) {
      if (f.AirTimer > 3.15f && FlightScore(f) >= 3)
        MarkInstantReplay(0, 3, ReplayClock - f.AirTimer - 1.0f, 1.0f);
      f.AirTimer = -1.0f;
      car.LargestImpact = 0.0f;
      return;
    }
  }
  // Cleared after use so that the next step adds its own impact and not this one again.
  car.LargestImpact = 0.0f;
}

// Each sum earns one point at 2 and another at 4 after scaling. Rotation 2.1 gives floor(4.2) = 4,
// two points; impact 450 gives floor(2.25) = 2, one point; spin 1.5 gives none. The total of 3
// just earns a replay.
int FlightScore(const FlightDetectorRecord& f) {
  const auto steps = [](float v) { return (v >= 2.0f ? 1 : 0) + (v >= 4.0f ? 1 : 0); };
  return steps(std::floor(2.0f * f.RotationSum)) + steps(std::floor(0.005f * f.ImpactSum)) +
         steps(std::floor(f.SpinSum));
}

std::int32_t InstantReplayFirstFrame(std::int32_t framesRecorded, std::int32_t ringFrames) {
  // With 1000 frames recorded and 300 in the ring this is 701. A key block at frame 720 moves it
  // to 720; one at 690, or none (-1), leaves it.
  std::int32_t first = std::max(0, framesRecorded - ringFrames + 1);
  const std::int32_t key = OldestPyloKeyFrame();
  if (key > first && key < framesRecorded) first = key;
  return first;
}

std::int32_t InstantReplayStartFrame(std::int32_t framesRecorded, std::int32_t ringFrames,
                                     std::int32_t rewindFrames, std::int32_t firstFrame) {
  const std::int32_t rewind = std::max(0, rewindFrames);
  // With 1000 frames, 300 in the ring and a rewind of 250 the start is 750. A rewind of 0 gives
  // 1000, which the next line lowers to 998. The first frame is applied last and so wins over both
  // limits.
  std::int32_t start = framesRecorded - std::min(ringFrames - 1, rewind);
  start = std::min(start, framesRecorded - 2);  // never past the end time
  return std::max(start, firstFrame);
}

// At the start of the 0.75 s closing part this is about 1, and it falls to 0 at the end time.
float InstantReplayFade(float endTime, float time) { return (endTime - time) * 1.3333334f; }

void StartInstantReplay(std::int32_t cameraMode) {
  InstantReplayRecord& r = InstantReplay;
  // Done before the checks, so a start that is refused below also uses up the pending delay and
  // restarts the cooldown.
  InstantReplayDelay = -1.0f;
  r.Cooldown = 0.0f;
  const std::int32_t F = ReplayRecorder.Frames;
  if (SplitScreenRace() || F < kInstantReplayMinFrames || F >= kReplayMaxFrames) return;
  // A ring that could not be allocated, or that holds too little, has nothing to show.
  const std::int32_t ringFrames = InstantReplayRing.Frames;
  if (InstantReplayRing.Bytes.empty() || ringFrames < kInstantReplayMinFrames ||
      InstantReplayRing.S != ReplayRecorder.S)
    return;
  // The replay button's mode 0 becomes 1 here; mode 0 is kept for the closing part.
  const std::int32_t mode = std::clamp(cameraMode, 1, kReplayCameraModes - 1);

  std::int32_t rewindFrames = 0;
  if (r.StartTime > 0.0f) {
    // There are 25 frames to a second, so starting 6 s back gives 150. A start time ahead of the
    // clock clamps to 0, and the upper limit keeps the cast to an integer in range.
    rewindFrames = static_cast<std::int32_t>(std::clamp((ReplayClock - r.StartTime) * 25.0f, 0.0f, 1.0e6f));
  } else {
    const int rewind = static_cast<int>(GetPrivateProfileIntA("Replay", "Rewind", 10, "Config.ini"));
    rewindFrames = std::clamp(rewind, 0, kReplayMaxFrames / 25) * 25;
  }
  r.StartTime = 0.0f;
  r.FirstFrame = InstantReplayFirstFrame(F, ringFrames);
  r.PyloUsable = OldestPyloKeyFrame() >= 0 ? 1 : 0;
  r.StartFrame = InstantReplayStartFrame(F, ringFrames, rewindFrames, r.FirstFrame);

  UseInstantReplaySource(F, ReplayRecorder.CloudsCount);
  PlaybackTime = static_cast<float>(r.StartFrame) * kReplayFrameTime;
  // Playback ends two frames short of the recorded count, the same limit that
  // InstantReplayStartFrame keeps.
  SetReplayTimes(static_cast<float>(r.FirstFrame) * kReplayFrameTime, static_cast<float>(F - 2) * kReplayFrameTime);
  ReplayPaused = 0;
  PlaybackSpeed = 1.0f;
  UserChoseCamera = 0;
  ReplayCameraMode = mode;
  RestartReplayCamera();
  const int target = PlayerCarIndex >= 0 && PlayerCarIndex < CarCount ? PlayerCarIndex : 0;
  ReplayTargetCar = target;
  ReplayCameras.ReturnPoint = CarCount > 0 ? Cars[target].Track.PointIndex : -1;

  // The copies are taken while the race state is still live, before ReplayMode is set below.
  for (int c = 0; c < CarCount && c < kMaxCars; ++c) {
    const CarRecord& car = Cars[c];
    r.Cars[c].Position = car.Position;
    r.Cars[c].Orientation = car.Matrix;
    r.Cars[c].Track = car.Track;
    r.Cars[c].Status = car.Status;
    SavedCarBodies[c] = car.Body;
    std::copy(std::begin(car.Wheels), std::end(car.Wheels), SavedCarWheels[c]);
  }
  // The count is stored with the copies, so that the end does not put back a trailer that was
  // never saved.
  r.TrailerCount = std::clamp(TrailerInstanceCount, 0, kMaxTrailers);
  for (int t = 0; t < r.TrailerCount; ++t) {
    const TrailerInstance& trailer = TrailerInstances[t];
    SavedTrailerBodies[t] = trailer.Body;
    std::copy(std::begin(trailer.Wheels), std::end(trailer.Wheels), SavedTrailerWheels[t]);
  }
  SaveLooseObjects();
  r.CameraPosition = MainCamera.Position;
  r.CameraOrientation = MainCamera.Orientation;

  ReplayMode = 1;
  ReplayPlayer.Instant = 1;
  ReplayPlayer.Ending = 0;
  ReplayPlayer.Hold = 0;
  PauseCamera = 0;
  // A button still held from the request must not end the replay at once.
  for (PortControlsRecord& port : PortControls) port.Changed = 0;
  ActivePortControls.Changed = 0;
}

void InstantReplayReachedEnd() {
  ReplayPlayerRecord& p = ReplayPlayer;
  if (p.Ending) {
    EndInstantReplay();
    return;
  }
  if (p.Hold) return;
  ReplayCameraMode = 0;
  // Steps back 0.75 s to play the closing part: an end time of 40 resumes at 39.25, but never
  // before the replay's start. Hold is tested after Ending, so it cannot stop a closing part
  // already under way.
  PlaybackTime = std::max(ReplayPlayback.StartTime, ReplayPlayback.EndTime - kInstantReplayEnding);
  p.Ending = 1;
}

void EndInstantReplay() {
  InstantReplayRecord& r = InstantReplay;
  // A skipped replay jumps to its end and updates once more. This has to come before the restoring
  // below, so that the saved values are the last ones written.
  if (PlaybackTime < ReplayPlayback.EndTime) {
    PlaybackTime = ReplayPlayback.EndTime;
    UpdateReplayState();
  }
  const int player = PlayerCarIndex >= 0 && PlayerCarIndex < CarCount ? PlayerCarIndex : 0;
  ReplayTargetCar = player;
  MainCamera.CarIndex = player;
  MainCamera.Position = r.CameraPosition;
  MainCamera.Orientation = r.CameraOrientation;
  ReplayPaused = 0;
  ReplayMode = 0;
  ReplayPlayer.Instant = 0;
  ReplayPlayer.Ending = 0;
  PauseCamera = 0;
  // The closing fade must not leave the race's 2D layer faded out.
  FadeLevel = 1.0f;
  FadeAlpha = 0xff000000u;

  // A second past the clock, so that vertex keys stamped up to the present all count as past.
  const float keyTime = ReplayClock + 1.0f;
  for (int c = 0; c < CarCount && c < kMaxCars; ++c) {
    CarRecord& car = Cars[c];
    car.Track = r.Cars[c].Track;
    car.Status = r.Cars[c].Status;
    car.Position = r.Cars[c].Position;
    car.Matrix = r.Cars[c].Orientation;
    car.Body = SavedCarBodies[c];
    std::copy(std::begin(SavedCarWheels[c]), std::end(SavedCarWheels[c]), car.Wheels);
    car.Race.CrashKind = 0;
    car.Race.CrashStrength = 0.0f;
    // -1 is the idle value; the flight detector will not start a new flight until this is
    // negative.
    car.Race.CrashReplayTimer = -1.0f;
    ApplyVertexKeys(car.Dents.Keys, keyTime);
  }
  // Traffic has no saved copy: its vertex keys are applied, but its positions are not put back
  // here.
  for (TrafficVehicle& v : TrafficVehicles) ApplyVertexKeys(v.Dents.Keys, keyTime);
  for (int t = 0; t < r.TrailerCount && t < TrailerInstanceCount; ++t) {
    TrailerInstance& trailer = TrailerInstances[t];
    trailer.Body = SavedTrailerBodies[t];
    std::copy(std::begin(SavedTrailerWheels[t]), std::end(SavedTrailerWheels[t]), trailer.Wheels);
    ApplyVertexKeys(trailer.Dents.Keys, keyTime);
  }
  // The order matters: the records restore InUse, which the poses depend on, and the poses come
  // last so that the saved positions and velocities stand.
  RestoreLooseObjectRecords();
  RestoreLooseObjectBodies();
  RestoreLooseObjectPoses();
  CrashCamera.Car = -1;
}
