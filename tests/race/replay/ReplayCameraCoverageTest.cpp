// How well the replay's cameras keep the watched car in the picture, over
// whole playbacks in motion: both demo replays that makecontent records, as
// the main menu's "Demo" plays them, and the replay after a race of computer
// drivers on the sample circuit. Each frame counts when the watched car was
// drawn and its centre projects into the picture between the film bars, in
// front of the near plane (whether the terrain hides it is not judged). A cut
// (a change of the camera mode or of the watched car) ends a run of frames
// without the car. Each playback is measured at 25 frames a second and at the
// few frames a second of a software renderer on a busy machine, where the
// cameras keep the car as well: the share within five points of that at 25
// frames a second. The hard moment is a car passing close by a trackside
// camera (the camera stands near the edge of the sample's wide road, or low
// beyond it, and turns at a limited rate until the car nears the picture's
// edge): at least 95 % of the frames show the car, and no run without it is
// longer than half a second. The figures are printed with each playback.
// The frames draw nothing but two pictures a playback: the frame in which the
// longest run without the car became the longest,
// build/test/pictures/replay-coverage-<playback>-<ms>ms-lost.tga, and the
// frame in which the car passed closest by a trackside camera,
// replay-coverage-<playback>-<ms>ms-close.tga.
//
// Where the trackside cameras stand, over the replay after a race on each
// sample track: the viewer's R key keeps each of the four trackside modes in
// turn through the whole playback (the replay's television direction cuts
// between these four; where a mode's camera stands depends on its track
// point, which the cuts walk alike in every mode, so the four playbacks hold
// every place the direction shows). In no frame does the camera stand inside
// the body of a race car, a traffic vehicle or a trailer (its model's box in
// its own frame, as the replay draws it: seen from inside, the body's faces
// turn away and only its wheels are drawn), nor under the level's surface.
// The frame in which the low camera (mode 4) stood nearest a passing race
// car (one other than the watched car), or deepest inside one, is drawn:
// build/test/pictures/race-NoCameraInsideAVehicleOrUnderTheGround-<track>-mode4.tga.
#include "graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "models/MoxModel.h"
#include "platform/Time.h"
#include "frontend/FrontEndData.h"
#include "platform/D3D9Hooks.h"
#include "race/EngineCommands.h"
#include "race/EngineWords.h"
#include "race/RaceFrame.h"
#include "race/RaceLoadTestSupport.h"
#include "race/OffscreenRace.h"
#include "race/RaceSession.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayPlayer.h"
#include "race/replay/ReplayRecorder.h"
#include "race/state/RaceFrame.h"
#include "race/state/RaceState.h"
#include "support/Pictures.h"
#include "support/SampleContent.h"
#include "support/Spawn.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "vehicles/Trailers.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/Traffic.h"
#include "world/Weather.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace replay_camera_coverage_test {

namespace {

constexpr int kW = 320, kH = 240;
constexpr int kCars = 6;
// Frame lengths of the playback: 25 frames a second, and a software
// renderer's few (the frame time's limit is 0.2 s).
constexpr DWORD kNormalFrameMs = 40;
constexpr DWORD kSlowFrameMs = 150;

DWORD gNow = 700000;
DWORD Clock() { return gNow; }

// The watched car in the main camera's picture: drawn this frame, its centre
// in front of the near plane and inside the viewport between the film bars.
bool CarInPicture(const CarRecord& car) {
  if (!car.DrawnThisFrame) return false;
  const Camera& c = MainCamera;
  const Matrix3& o = c.Orientation;
  const Triple d = car.Position - c.Position;
  const float z = d.Dot(o.Column(2));
  if (!(z > c.NearDistance)) return false;
  const float x = c.ViewportWidth * 0.5f + d.Dot(o.Column(0)) / z * c.NearDistance * c.PixelsPerUnitX;
  const float y = c.ViewportHeight * 0.5f - d.Dot(o.Column(1)) / z * c.NearDistance * c.PixelsPerUnitY;
  const float bar = c.ViewportHeight * kLetterboxFraction;
  return x >= 0.0f && x < c.ViewportWidth && y >= bar && y < c.ViewportHeight - bar;
}

// The share of frames with the car and the longest run without it between cuts.
struct Coverage {
  int frames = 0, seen = 0;
  float run = 0.0f, longest = 0.0f;
  float longestAt = -1.0f;  // playback time where the longest run began
  float runAt = 0.0f;
  int lastMode = -1, lastCar = -1;

  // One frame shown for dt seconds; true when a run other than the longest
  // so far becomes the longest.
  bool Add(bool inView, float dt, int mode, int car, float time) {
    if (mode != lastMode || car != lastCar) run = 0.0f;
    lastMode = mode;
    lastCar = car;
    ++frames;
    if (inView) {
      ++seen;
      run = 0.0f;
      return false;
    }
    if (run == 0.0f) runAt = time;
    run += dt;
    if (run <= longest) return false;
    const bool fresh = longestAt != runAt;
    longest = run;
    longestAt = runAt;
    return fresh;
  }
  float Share() const { return frames > 0 ? static_cast<float>(seen) / static_cast<float>(frames) : 0.0f; }
};

class ReplayCameraCoverageTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::MakeSampleContent(dir_.Path(), {"--no-film"}));
    Start(false, kW, kH);
    plat::SetTickSourceForTest(Clock);
    VGK::BuildSampleDataSet(data_);
    SetCarDataSet(&data_);
    SetOptionDataSet(nullptr);
    savedSetup_ = RaceSetup;
    savedCounter_ = DemoReplayCounter;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    InitScenarioConvexSlots();
    FrontEndMessageQueue.clear();
    RaceSession.EngineFree = 1;
    CarCount = 0;
    SetGameRandomState(11);
    static int token;
    PortInfos[0].Device = reinterpret_cast<IDirectInputDevice8A*>(&token);
    PresentPorts[0].Info = &PortInfos[0];
    SetActivePort(0);
    PortControls[0].Active = 1;
    savedDensity_ = TrafficDensity;
    TrafficDensity = 100;
    // The cameras as a fresh game has them: the cut table and its random
    // state are the replays' own, not those of a replay before.
    ReplayCameras = ReplayCameraRecord{};
  }
  void TearDown() override {
    FinishReplayRecording();
    CloseReplay();
    if (RaceSession.ReplayMode == 1 && !RaceSession.EngineFree) ExecEngine("UnLoadEngine");
    UnloadRaceSession();
    for (CarRecord& car : Cars) car.DamageParts = DamagePartSet{};
    RaceSession.ReplayMode = 0;
    RaceSession.DemoReplay = 0;
    ReplayPaused = 0;
    MenuOpen = 0;
    SetCarDataSet(nullptr);
    SetOptionDataSet(nullptr);
    RaceSetup = savedSetup_;
    DemoReplayCounter = savedCounter_;
    plat::SetTickSourceForTest(nullptr);
    FrontEndMessageQueue.clear();
    PortInfos[0].Device = nullptr;
    PresentPorts[0] = PresentPortEntry{};
    ActivePort = RequestedPort = -1;
    PortControls[0] = PortControlsRecord{};
    TrafficDensity = savedDensity_;
    TextureDeviceTest::TearDown();
  }
  // Half a minute of six computer drivers in traffic on a sample track (a
  // row of the front end's track table), run and recorded as the demo races
  // are; the race stays loaded for its replays.
  void RecordComputerRace(int trackRow, std::uint32_t seed) {
    content::BuildFrontEndDataSet(front_);
    SetOptionDataSet(&front_);
    SetCarDataSet(&front_);
    ASSERT_TRUE(content::LoadComputerRace(front_, trackRow, seed, kCars, 9, 100));
    if (!ReplayRecorder.Main) StartReplayRecording();
    ASSERT_NE(ReplayRecorder.Main, nullptr);
    for (int i = 0; i < 750; ++i) {
      RaceFrameTime = kReplayFrameTime;
      SimulateRaceStep();
      RecordReplayFrame();
      RunClock += kReplayFrameTime;
    }
  }
  // The replay after the race, from its start; each replay's end hands the
  // page back, and the race stays loaded for the next.
  void StartReplayAfterRace() {
    FrontEndMessageQueue.clear();
    ASSERT_EQ(RaceSession.ReplayMode, 0);
    ExecEngine("ReplayAfterRace");
    ASSERT_EQ(RaceSession.ReplayMode, 1);
    ASSERT_EQ(ReplayPaused, 0);
  }
  // A key typed by the replay's viewer, through the window's records for
  // one frame of ms.
  void TypeKey(char character, DWORD ms) {
    WindowInput.CharCode = static_cast<std::uint8_t>(character);
    Frame(ms);
    WindowInput.CharCode = 0;
  }
  std::vector<std::uint32_t> Frame(DWORD ms, bool read = false) {
    gNow += ms;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    RunRaceFrame();
    std::vector<std::uint32_t> px;
    if (read) px = ReadBack(Dev(), 0, 0, kW, kH);
    EndFrame();
    return px;
  }
  void WaitForLoad() {
    for (int i = 0; i < 6000; ++i) {
      if (!RaceSession.Loading && (RaceSession.Running || RaceSession.LoadFailed)) break;
      Sleep(5);
    }
  }
  // The frame again, drawn and read back: the replay stands still while it
  // is drawn, and its cameras and the frame clock go on from where the frame
  // left them.
  std::vector<std::uint32_t> Redraw() {
    const std::uint8_t paused = ReplayPaused;
    const ReplayCameraRecord cameras = ReplayCameras;
    const RaceFrameTimerRecord timer = RaceFrameTimer;
    const float frameTime = RaceFrameTime, previousFrameTime = PrevRaceFrameTime;
    ReplayPaused = 1;
    plat::gfx::SkipDraws(false);
    std::vector<std::uint32_t> px = Frame(0, true);
    plat::gfx::SkipDraws(true);
    ReplayPaused = paused;
    ReplayCameras = cameras;
    RaceFrameTimer = timer;
    RaceFrameTime = frameTime;
    PrevRaceFrameTime = previousFrameTime;
    return px;
  }
  // The playback from where it stands to its end, measured; the frame in
  // which the longest run without the car became the longest is saved as a
  // picture.
  Coverage Measure(const std::string& playback, DWORD frameMs) {
    const std::string name = playback + "-" + std::to_string(frameMs) + "ms";
    Coverage c;
    std::vector<std::uint32_t> lost, close;
    float closest = 1.0e9f;  // the car's nearest distance to a trackside camera
    plat::gfx::SkipDraws(true);
    for (int frames = 0; frames < 4000 && !RaceSession.EndEventSent && RaceSession.ReplayMode == 1; ++frames) {
      const float time = PlaybackTime;
      Frame(frameMs);
      if (RaceSession.EndEventSent || RaceSession.ReplayMode != 1) break;
      const int target = ReplayTargetCar;
      if (target < 0 || target >= CarCount) {
        ADD_FAILURE() << "no watched car at " << time;
        break;
      }
      const CarRecord& car = Cars[target];
      const bool in = CarInPicture(car);
      if (c.Add(in, RaceFrameTime, ReplayCameraMode, target, time)) {
        lost = Redraw();
      }
      const float away = (car.Position - MainCamera.Position).Length();
      if (ReplayCameraMode >= 1 && ReplayCameraMode <= 4 && away < closest) {
        closest = away;
        close = Redraw();
      }
      if (!in && c.run > 0.0f && c.run <= RaceFrameTime * 1.5f) {
        const Triple d = car.Position - MainCamera.Position;
        std::printf("[ %s ] %.2f s: car %d lost, mode %d, camera point %d, car point %d, %.0f units away, drawn %d, "
                    "car up %.2f, speed %.1f\n",
                    name.c_str(), time, target, ReplayCameraMode, ReplayCameras.Point, car.Track.PointIndex,
                    d.Length(), car.DrawnThisFrame, car.Matrix.Column(1).y, car.Speed);
      }
    }
    plat::gfx::SkipDraws(false);
    std::printf("[ %s ] %d frames, the car in the picture in %.1f %%, longest run without it %.2f s (from %.2f s)\n",
                name.c_str(), c.frames, 100.0f * c.Share(), c.longest, c.longestAt);
    if (!lost.empty()) testsupport::SavePicture("replay-coverage-" + name + "-lost", kW, kH, lost);
    if (!close.empty()) {
      std::printf("[ %s ] closest pass by a trackside camera: %.0f units\n", name.c_str(), closest);
      testsupport::SavePicture("replay-coverage-" + name + "-close", kW, kH, close);
    }
    return c;
  }

  // The playback that start() begins, played to its end twice: at 25 frames
  // a second, and at a software renderer's frame rate against those figures.
  // seconds: the playback's length, about.
  template <typename Start>
  void CheckCoverage(const std::string& name, float seconds, Start start) {
    start();
    if (HasFatalFailure()) return;
    const Coverage normal = Measure(name, kNormalFrameMs);
    EXPECT_GT(normal.frames * 0.001f * kNormalFrameMs, seconds - 2.0f) << "the playback played to its end";
    EXPECT_GE(normal.Share(), 0.95f);
    EXPECT_LE(normal.longest, 0.5f) << "from " << normal.longestAt << " s";
    start();
    if (HasFatalFailure()) return;
    const Coverage slow = Measure(name, kSlowFrameMs);
    EXPECT_GT(slow.frames * 0.001f * kSlowFrameMs, seconds - 2.0f) << "the playback played to its end";
    // A few points apart: the two runs cut to other cameras at other moments.
    // A camera that swings at long frames loses the car for a third of them.
    EXPECT_GE(slow.Share(), normal.Share() - 0.05f) << "at " << kSlowFrameMs << " ms a frame";
    EXPECT_GE(slow.Share(), 0.95f) << "at " << kSlowFrameMs << " ms a frame";
    EXPECT_LE(slow.longest, 0.5f) << "at " << kSlowFrameMs << " ms a frame, from " << slow.longestAt << " s";
  }

  VGK::CQ_NDDataSet data_;
  VGK::CQ_NDDataSet front_;  // the front end's own, for a race as its page starts it
  RaceSetupRecord savedSetup_;
  std::int32_t savedCounter_ = 1;
  std::int32_t savedDensity_ = 0;
};

// Two suites: they run side by side.
using DemoReplayCameraCoverage = ReplayCameraCoverageTest;
using ReplayAfterRaceCameraCoverage = ReplayCameraCoverageTest;

TEST_F(DemoReplayCameraCoverage, BothDemosKeepTheWatchedCarInThePicture) {
  SetOptionDataSet(&data_);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(testing::Message() << "demo " << n);
    CheckCoverage("demo" + std::to_string(n), 50.0f, [&] {
      if (!RaceSession.EngineFree) ExecEngine("UnLoadEngine");
      ASSERT_EQ(RaceSession.EngineFree, 1);
      FrontEndMessageQueue.clear();
      DemoReplayCounter = n;
      ExecEngine("LoadReplay");
      WaitForLoad();
      ASSERT_TRUE(RaceSession.Running && !RaceSession.LoadFailed);
      ASSERT_EQ(RaceSession.DemoReplay, 1);
    });
    if (HasFatalFailure()) return;
  }
  ExecEngine("UnLoadEngine");
  EXPECT_EQ(RaceSession.EngineFree, 1);
}

TEST_F(ReplayAfterRaceCameraCoverage, TheReplayKeepsTheWatchedCarInThePicture) {
  RecordComputerRace(1, 977);
  if (HasFatalFailure()) return;
  CheckCoverage("after-race", 25.0f, [&] { StartReplayAfterRace(); });
}

// A drawn body: its model's box in the body's frame.
enum class BodyKind { kCar, kTraffic, kTrailer };
const char* KindName(BodyKind k) {
  return k == BodyKind::kCar ? "car" : k == BodyKind::kTraffic ? "traffic vehicle" : "trailer";
}
struct BodyBox {
  BodyKind kind;
  int index;  // in its own table
  Triple position;
  Matrix3 frame;  // columns: right, up, forward
  const MoxModel* model;
};

// The bodies the replay places this frame: the race cars, the traffic
// vehicles under way and the trailers.
std::vector<BodyBox> BodyBoxes() {
  std::vector<BodyBox> out;
  for (int i = 0; i < CarCount; ++i)
    out.push_back({BodyKind::kCar, i, Cars[i].Position, Cars[i].Matrix, ModelAt(Cars[i].CarModel)});
  const int traffic = std::min(TrafficVehicleCount, static_cast<int>(TrafficVehicles.size()));
  for (int i = 0; i < traffic; ++i) {
    const TrafficVehicle& v = TrafficVehicles[static_cast<std::size_t>(i)];
    if (!v.Active || v.Type < 0 || v.Type >= TrafficTypeCount) continue;
    out.push_back({BodyKind::kTraffic, i, v.Position, v.Matrix,
                   ModelAt(TrafficVehicleTypes[static_cast<std::size_t>(v.Type)].BodyModel)});
  }
  for (int i = 0; i < TrailerInstanceCount; ++i) {
    const TrailerInstance& t = TrailerInstances[i];
    if (t.Type == nullptr || !t.Body.Awake) continue;
    Matrix3 frame;
    Matrix3AssignTransposed(frame, t.Body.Matrix);  // the body's rows are its axes
    out.push_back({BodyKind::kTrailer, i, t.Body.Position * 10.0f, frame, ModelAt(t.Type->BodyModel)});
  }
  return out;
}

// How deep p lies inside the body's box: the distance to its nearest face,
// negative outside; `local` gets p in the body's frame.
float DepthInside(const BodyBox& b, const Triple& p, Triple* local) {
  const Triple d = p - b.position;
  *local = Triple(d.Dot(b.frame.Column(0)), d.Dot(b.frame.Column(1)), d.Dot(b.frame.Column(2)));
  const float at[3] = {local->x, local->y, local->z};
  float depth = 1.0e9f;
  for (int k = 0; k < 3; ++k) depth = std::min({depth, at[k] - b.model->BoxMin[k], b.model->BoxMax[k] - at[k]});
  return depth;
}

// A sample track's race for the replay after it: a row of the front end's
// track table and the race's seed.
struct TrackCase {
  const char* name;
  int trackRow;
  std::uint32_t seed;
};
const TrackCase kSampleTracks[] = {{"circuit", 1, 977}, {"village", 2, 977}};

using ReplayTracksideCameraPlaces = ReplayCameraCoverageTest;

TEST_F(ReplayTracksideCameraPlaces, NoCameraInsideAVehicleOrUnderTheGround) {
  for (const TrackCase& track : kSampleTracks) {
    RecordComputerRace(track.trackRow, track.seed);
    if (HasFatalFailure()) return;
    // R steps through the trackside modes 4, 3, 2, 1.
    for (const int mode : {4, 3, 2, 1}) {
      SCOPED_TRACE(testing::Message() << track.name << ", mode " << mode);
      StartReplayAfterRace();
      if (HasFatalFailure()) return;
      int frames = 0, inside = 0;
      float deepest = -1.0e9f, lowest = 1.0e9f;  // depth into a body; height over the level's surface
      float passing = -1.0e9f;  // depth into a race car other than the watched one
      std::string deepestWhere, lowestWhere;
      std::vector<std::uint32_t> picture;
      plat::gfx::SkipDraws(true);
      for (int f = 0; f < 4000 && RaceSession.ReplayMode == 1; ++f) {
        const float time = PlaybackTime;
        if (f < 4 && !(UserChoseCamera && ReplayCameraMode == mode)) TypeKey('r', kNormalFrameMs);
        else Frame(kNormalFrameMs);
        if (RaceSession.ReplayMode != 1) break;
        ++frames;
        const Triple& camera = MainCamera.Position;
        const float over = camera.y - SampleLevelHeight(camera.x, camera.z);
        if (over < lowest) {
          lowest = over;
          char where[160];
          std::snprintf(where, sizeof where, "%.2f s (frame %d), mode %d at track point %d, %.1f units over it", time,
                        f, ReplayCameraMode, ReplayCameras.Point, over);
          lowestWhere = where;
        }
        bool in = false, closerPass = false;
        for (const BodyBox& b : BodyBoxes()) {
          if (!b.model) continue;  // nothing drawn
          Triple local;
          const float depth = DepthInside(b, camera, &local);
          in = in || depth > 0.0f;
          if (b.kind == BodyKind::kCar && b.index != ReplayTargetCar && depth > passing) {
            passing = depth;
            closerPass = true;
          }
          if (depth <= deepest) continue;
          deepest = depth;
          char where[320];
          std::snprintf(where, sizeof where,
                        "%.2f s (frame %d), mode %d at track point %d, watching car %d: %s %d, the camera at (%.1f, "
                        "%.1f, %.1f) in its frame, box (%.1f..%.1f, %.1f..%.1f, %.1f..%.1f), %.2f units %s",
                        time, f, ReplayCameraMode, ReplayCameras.Point, ReplayTargetCar, KindName(b.kind), b.index,
                        local.x, local.y, local.z, b.model->BoxMin[0], b.model->BoxMax[0], b.model->BoxMin[1],
                        b.model->BoxMax[1], b.model->BoxMin[2], b.model->BoxMax[2], std::fabs(depth),
                        depth > 0.0f ? "inside" : "outside");
          deepestWhere = where;
        }
        inside += in ? 1 : 0;
        if (closerPass && mode == 4) picture = Redraw();
      }
      plat::gfx::SkipDraws(false);
      std::printf("[ %s, mode %d ] %d frames, the camera inside a body in %d; nearest a body: %s; lowest: %s\n",
                  track.name, mode, frames, inside, deepestWhere.c_str(), lowestWhere.c_str());
      EXPECT_GT(frames * 0.001f * kNormalFrameMs, 28.0f) << "the replay played to its end";
      EXPECT_EQ(ReplayCameraMode, mode) << "the viewer's choice held";
      EXPECT_EQ(inside, 0) << "frames with the camera inside a body; the deepest: " << deepestWhere;
      EXPECT_GT(lowest, 0.0f) << "the camera under the level's surface: " << lowestWhere;
      if (!picture.empty())
        testsupport::SavePicture(std::string("race-NoCameraInsideAVehicleOrUnderTheGround-") + track.name + "-mode4",
                                 kW, kH, picture);
    }
    // The next track's race loads afresh.
    UnloadRaceSession();
    RaceSession.EngineFree = 1;
  }
}

}  // namespace

}  // namespace replay_camera_coverage_test
