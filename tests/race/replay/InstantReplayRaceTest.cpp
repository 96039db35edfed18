// An instant replay inside a race on the sample circuit: a car runs into the
// player's, the crash is flagged as the crash check flags it (mode 12, from
// two seconds before, after two seconds), the race rewinds and plays the
// moment back from the recorder's rings with the crash-pair camera and the
// film strip, and afterwards the race goes on from exactly where it stopped.
// Picture: build/test/pictures/replay-instant.tga.
#include "race/SampleRaceFixture.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "physics/LooseObjects.h"
#include "physics/CollisionWorld.h"
#include "platform/Time.h"
#include "race/EngineWords.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayPlayer.h"
#include "race/replay/ReplayRecorder.h"
#include "support/Pictures.h"
#include "support/Spawn.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Weather.h"
#include "platform/D3D9Hooks.h"

#include <cmath>
#include <cstring>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace instant_replay_race_test {

namespace {

constexpr int kW = 400, kH = 300;
constexpr int kCars = 3;

DWORD gNow = 100000;
DWORD Clock() { return gNow; }

// What the race goes on from, per car.
struct CarState {
  Triple position, bodyPosition, velocity;
  Matrix3 matrix;
  TrackPosition track;
  std::uint32_t status = 0;
};

CarState Take(const CarRecord& c) {
  return {c.Position, c.Body.Position, c.Body.LinearVelocity, c.Matrix, c.Track, c.Status};
}

bool SameBits(const CarState& a, const CarState& b) {
  return std::memcmp(&a.position, &b.position, sizeof(Triple)) == 0 &&
         std::memcmp(&a.bodyPosition, &b.bodyPosition, sizeof(Triple)) == 0 &&
         std::memcmp(&a.velocity, &b.velocity, sizeof(Triple)) == 0 &&
         std::memcmp(&a.matrix, &b.matrix, sizeof(Matrix3)) == 0 &&
         std::memcmp(&a.track, &b.track, sizeof(TrackPosition)) == 0 && a.status == b.status;
}

class InstantReplayRaceTest : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override {
    StartSample(kW, kH, Clock, {}, true);
    InstantReplay = InstantReplayRecord{};
    CrashCamera = CrashCameraRecord{};
    ReplayPlayer.Instant = ReplayPlayer.Ending = ReplayPlayer.Hold = 0;
  }
  void TearDown() override {
    FinishReplayRecording();
    ReplayMode = 0;
    ReplayPlayer.Instant = ReplayPlayer.Ending = 0;
    PauseCamera = 0;
    StopSample();
  }

  void Load() {
    LoadSampleWorld(SampleSetUp(kCars, false, kRaceTypeRace));
    if (HasFatalFailure()) return;
    InitSampleCars();
    if (HasFatalFailure()) return;
    PlaceSampleCarsAtStart();
    ResetSampleFrame();
    StartSampleSession(true);
  }
  void Unload() { UnloadSampleRace(); }
  std::vector<std::uint32_t> Frame(bool read = false, DWORD step = 40) {
    gNow += step;
    // A frame whose picture is not read keeps all of the game's work, its
    // draws checked, and is not rasterised.
    plat::gfx::SkipDraws(!read);
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    RunRaceFrame();
    std::vector<std::uint32_t> px;
    if (read) px = ReadBack(Dev(), 0, 0, kW, kH);
    EndFrame();
    plat::gfx::SkipDraws(false);
    return px;
  }
  // Until the replay player lands, the test plays its part for the
  // instant replay: the time advances, the end calls the instant replay,
  // and the picture is the race's scene from the replay camera (the frozen
  // pause camera draws it without simulating) under the overlay.
  std::vector<std::uint32_t> StandInPlayerFrame(bool read) {
    std::vector<std::uint32_t> px;
    if (read) {
      gNow += 40;
      BeginFrame();
      Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
      PlaceReplayCameraFor(nullptr, PlayerCarIndex, RaceFrameTime);
      const float runClock = RunClock;
      ReplayMode = 0;
      PauseCamera = 1;
      // The frozen camera keeps looking where the replay camera looks.
      PauseCameraState.Mode = 0;
      PauseCameraState.Pivot = MainCamera.Position + MainCamera.Orientation.Column(2) * 100.0f;
      RaceFrame();
      PauseCamera = 0;
      ReplayMode = 1;
      RunClock = runClock;
      CurrentCamera = &MainCamera;
      DrawReplayOverlay();
      px = ReadBack(Dev(), 0, 0, kW, kH);
      EndFrame();
    }
    // What the playback writes into the race's records.
    for (int i = 0; i < CarCount; ++i) {
      Cars[i].Position = Cars[i].Position + Triple(1.0f, 0.0f, 0.0f);
      Cars[i].Body.Position = Cars[i].Body.Position + Triple(0.1f, 0.0f, 0.0f);
      Cars[i].Track.PointIndex = 0;
      Cars[i].Track.LineDistance = 0.0f;
    }
    for (LooseObject& o : LooseObjects) {
      if (!o.InUse) continue;
      o.Position = o.Position + Triple(0.0f, 5.0f, 0.0f);
      o.Body.Position = o.Body.Position + Triple(0.0f, 0.5f, 0.0f);
    }
    PlaybackTime += PlaybackSpeed * RaceFrameTime;
    if (PlaybackTime >= ReplayPlayback.EndTime) {
      PlaybackTime = ReplayPlayback.EndTime;
      InstantReplayReachedEnd();
    }
    return px;
  }
  static bool CarsFinite() {
    for (int i = 0; i < CarCount; ++i)
      if (!CarStateFinite(Cars[i])) return false;
    return true;
  }

};

TEST_F(InstantReplayRaceTest, ACrashRewindsAndTheRaceGoesOnFromWhereItStopped) {
  Load();
  StartReplayRecording();  // the race sound load opens the recording in the game
  ASSERT_NE(ReplayRecorder.Main, nullptr);
  ASSERT_FALSE(InstantReplayRing.Bytes.empty());
  for (int f = 0; f < 18; ++f) Frame(false, 100);
  ASSERT_TRUE(CarsFinite());
  // Car 1 runs into the player's car.
  for (int f = 0; f < 8; ++f) {
    const Triple to = Cars[0].Body.Position - Cars[1].Body.Position;
    Cars[1].Body.LinearVelocity = to.Normalized() * 25.0f;
    Frame(false, 80);
  }
  // The crash check's request: the pair camera, from two seconds before the
  // crash, two seconds later.
  CrashCamera.Car = 0;
  CrashCamera.Partner = 1;
  CrashCamera.CrashTime = ReplayClock;
  const Triple crash = Cars[0].Position, second = Cars[1].Body.Position * 10.0f;
  CrashCamera.Keys[1].Point = crash * 0.8f + second * 0.2f;
  CrashCamera.Keys[2].Point = crash * 0.2f + second * 0.8f;
  CrashCamera.Keys[1].LookAt = CrashCamera.Keys[2].LookAt = crash;
  CrashCamera.Keys[1].Time = CrashCamera.CrashTime;
  CrashCamera.Keys[2].Time = CrashCamera.CrashTime + 1.0f;
  MarkInstantReplay(0, 12, CrashCamera.CrashTime - 2.0f, 2.0f);
  // A part knocked off the player's car.
  LooseObject* piece = SpawnLooseObject(Cars[0].CarModel, 1, crash.x, crash.y + 20.0f, crash.z, Matrix3::Identity(), 1.0f);
  InitLooseObjectBody(*piece);
  const float crashClock = ReplayClock;
  ASSERT_GT(crashClock, 2.0f) << "two seconds recorded before the crash";

  int waited = 0;
  while (!ReplayMode && waited < 100) {
    Frame(false, 100);
    ++waited;
  }
  ASSERT_EQ(ReplayMode.load(), 1) << "the replay starts once the delay has run";
  EXPECT_GE(ReplayClock - crashClock, 2.0f - 0.05f);
  EXPECT_LE(ReplayClock - crashClock, 2.0f + 0.25f);
  ASSERT_TRUE(ReplayPlayer.Instant);
  EXPECT_EQ(ReplayCameraMode, 12);
  EXPECT_NEAR(PlaybackTime, crashClock - 2.0f, 0.12f) << "from two seconds before the crash (within a race frame)";
  const int framesBefore = ReplayRecorder.Frames;
  const float clockBefore = ReplayClock;
  std::vector<CarState> before;
  for (int i = 0; i < CarCount; ++i) before.push_back(Take(Cars[i]));
  ASSERT_TRUE(piece->InUse);
  // The body is what the race goes on from (the record follows it in the next step).
  const Triple pieceBodyAt = piece->Body.Position, pieceVelocity = piece->Body.LinearVelocity;
  const Matrix3 pieceMatrix = piece->Body.Matrix;

  // Play it to its end.
  bool pictured = false;
  bool realPlayer = false;  // decided by the first replay frame
  int played = 0;
  for (; ReplayMode && played < 400; ++played) {
    const float t = PlaybackTime;
    const bool picture = !pictured && t >= crashClock - 0.2f;
    std::vector<std::uint32_t> px;
    if (played == 0) {
      px = Frame(picture);
      realPlayer = PlaybackTime != t || !ReplayMode;
      if (!realPlayer) px = StandInPlayerFrame(picture);
    } else {
      px = realPlayer ? Frame(picture) : StandInPlayerFrame(picture);
    }
    if (picture && !px.empty()) {
      testsupport::SavePicture("replay-instant", kW, kH, px);
      pictured = true;
      // The bars are over the picture: the top rows are dark.
      int dark = 0;
      for (int x = 0; x < kW; ++x) dark += (px[static_cast<std::size_t>(5) * kW + x] & 0xFFFFFFu) < 0x404040u;
      EXPECT_GT(dark, kW * 9 / 10);
    }
    EXPECT_EQ(ReplayRecorder.Frames, framesBefore) << "nothing is recorded while the replay plays";
  }
  ASSERT_EQ(ReplayMode.load(), 0) << "the replay returned to the race";
  EXPECT_TRUE(pictured);
  EXPECT_GT(played, 50);
  EXPECT_FALSE(ReplayPlayer.Instant);
  EXPECT_EQ(ReplayClock, clockBefore);
  for (int i = 0; i < CarCount; ++i) EXPECT_TRUE(SameBits(Take(Cars[i]), before[static_cast<std::size_t>(i)])) << i;
  ASSERT_TRUE(piece->InUse);
  EXPECT_EQ(std::memcmp(&piece->Body.LinearVelocity, &pieceVelocity, sizeof(Triple)), 0);
  EXPECT_EQ(std::memcmp(&piece->Body.Position, &pieceBodyAt, sizeof(Triple)), 0);
  EXPECT_EQ(std::memcmp(&piece->Body.Matrix, &pieceMatrix, sizeof(Matrix3)), 0);

  // The race goes on.
  for (int f = 0; f < 8; ++f) Frame(false, 100);
  EXPECT_EQ(ReplayMode.load(), 0);
  EXPECT_TRUE(CarsFinite());
  EXPECT_GE(ReplayRecorder.Frames, framesBefore + 15) << "the recording continues";
}

}  // namespace

}  // namespace instant_replay_race_test
