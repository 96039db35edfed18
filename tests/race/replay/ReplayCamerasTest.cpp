// The replay cameras on bare records: cut order, slow motion, the crash pair
// camera, the trackside zoom and cut search, the fall-back without track
// points and the overlay's levels during an instant replay's ending.
#include "race/replay/ReplayCameras.h"

#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayPlayer.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

class ReplayCamerasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReplayCameras = ReplayCameraRecord{};
    CrashCamera = CrashCameraRecord{};
    ReplayPlayback = ReplayPlaybackRecord{};
    InstantReplay = InstantReplayRecord{};
    ReplayPlayer.Instant = ReplayPlayer.Ending = 0;
    ReplayCameraChanged = ReplayCameraRestart = 1;
    savedTracks = std::make_unique<TrackState>(Tracks);
    Tracks = TrackState{};
    CarCount = 0;
  }
  void TearDown() override {
    Tracks = *savedTracks;
    for (int i = 0; i < CarCount; ++i) Cars[i].Race.CrashPartner = nullptr;
    CarCount = 0;
    TrafficVehicles.clear();
    TrailerInstanceCount = 0;
    CrashCamera = CrashCameraRecord{};
    InstantReplay = InstantReplayRecord{};
    ReplayPlayer.Instant = ReplayPlayer.Ending = 0;
    ReplayCameras = ReplayCameraRecord{};
  }
  // A track of n points `spacing` apart along +z; group[i] the camera group.
  static void StraightTrack(int n, float spacing, bool closed, const std::vector<std::uint16_t>& groups = {}) {
    Tracks.Points.assign(static_cast<std::size_t>(n + 1), TrackPoint{});
    for (int i = 0; i <= n; ++i) {
      TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
      p.Position = Triple(0.0f, 0.0f, spacing * static_cast<float>(i));
      p.LineDistance = spacing * static_cast<float>(i);
      p.SectionMarker = i < static_cast<int>(groups.size()) ? groups[static_cast<std::size_t>(i)] : 0;
    }
    Tracks.PointCount = n;
    Tracks.Closed = closed;
    Tracks.LineLength = spacing * static_cast<float>(n);
  }
  // An instant replay playing from start to end (times of the replay clock).
  static void InstantPlayback(float start, float end) {
    ReplayPlayer.Instant = 1;
    ReplayPlayback.StartTime = start;
    ReplayPlayback.EndTime = end;
    PlaybackTime = start;
  }
  // Where p lies in the main camera's view: x and y at the near plane, in
  // half view widths (the view spans -1..1 across, -0.75..0.75 up and down);
  // false behind the camera.
  static bool OnView(const Triple& p, float* x, float* y) {
    const Matrix3& o = MainCamera.Orientation;
    const Triple d = p - MainCamera.Position;
    const float z = d.Dot(o.Column(2));
    if (!(z > 1.0f)) return false;
    *x = d.Dot(o.Column(0)) / z * MainCamera.NearDistance;
    *y = d.Dot(o.Column(1)) / z * MainCamera.NearDistance;
    return true;
  }
  // Inside the picture between the film bars, not farther than the scene draws cars.
  static ::testing::AssertionResult Watched(const Triple& p) {
    float x = 0, y = 0;
    if (!OnView(p, &x, &y)) return ::testing::AssertionFailure() << "behind the camera";
    const float distance = (p - MainCamera.Position).Length();
    if (std::fabs(x) < 0.9f && std::fabs(y) < 0.75f * (1.0f - 2.0f * kLetterboxFraction) && distance < 1500.0f)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") of the view, " << distance << " away";
  }
  std::unique_ptr<TrackState> savedTracks;
};

std::vector<int> Cuts(std::uint32_t state, int n) {
  ReplayCameras = ReplayCameraRecord{};
  ReplayCameras.Random = state;
  std::vector<int> modes;
  for (int i = 0; i < n; ++i) {
    modes.push_back(NextCutCamera());
    GameRandom();  // the game's own draws in between do not change the cuts
  }
  return modes;
}

TEST_F(ReplayCamerasTest, CutTableOrderUnderAFixedRandomState) {
  for (std::uint32_t state : {7u, 12345u, 0xdeadbeefu}) {
    const std::vector<int> modes = Cuts(state, 200);
    // Mode 1 waits 2 + r after the first cut, mode 2 three cuts of 1: with
    // r = 0 they tie at the fourth cut and mode 1, sorted ahead, comes again.
    std::uint32_t first = state;
    const int r = RandomStep(first) % 5;
    const std::vector<int> expected = r == 0 ? std::vector<int>{1, 3, 4, 1} : std::vector<int>{1, 3, 4, 2};
    EXPECT_EQ(std::vector<int>(modes.begin(), modes.begin() + 4), expected) << state;
    EXPECT_EQ(Cuts(state, 200), modes) << "the cuts follow their own random state";
    // Every mode keeps coming back, at gaps the random wait varies.
    std::map<int, int> last, shown;
    std::set<int> gaps;
    for (int i = 0; i < static_cast<int>(modes.size()); ++i) {
      const int m = modes[static_cast<std::size_t>(i)];
      ASSERT_GE(m, 1);
      ASSERT_LE(m, 4);
      if (last.count(m)) gaps.insert(i - last[m]);
      last[m] = i;
      ++shown[m];
    }
    for (int m = 1; m <= 4; ++m) EXPECT_GT(shown[m], 30) << "mode " << m << " state " << state;
    EXPECT_GE(gaps.size(), 3u) << "a fixed cycle would give one gap";
  }
}

TEST_F(ReplayCamerasTest, SlowMotionProfileAroundTheCrash) {
  const float c = 10.0f;
  struct Case {
    float t, speed;
  } cases[] = {{8.0f, 1.0f},    {9.49f, 1.0f},     {9.5f, 1.0f},    {9.75f, 0.5625f},  {10.0f, 0.125f},
               {10.25f, 0.125f}, {10.5f, 0.125f},   {10.75f, 0.5625f}, {10.99f, 0.9825f}, {11.0f, 1.0f},
               {12.0f, 1.0f}};
  for (const Case& k : cases) EXPECT_NEAR(CrashSlowMotion(c, k.t), k.speed, 1e-4f) << k.t;
}

TEST_F(ReplayCamerasTest, CrashModesSetThePlaybackSpeed) {
  CarCount = 2;
  Cars[0].Position = Triple(0, 0, 0);
  Cars[1].Position = Triple(500, 0, 0);
  CrashCamera.Car = 0;
  CrashCamera.Partner = 1;
  CrashCamera.CrashTime = 10.0f;
  InstantPlayback(8.0f, 13.0f);
  ReplaySnapshot* blended = new ReplaySnapshot;
  struct Case {
    int mode;
    bool instant;
    float speed;
  } cases[] = {{12, true, 0.125f}, {13, true, 0.125f}, {7, true, 3.0f}, {0, true, 3.0f},
               // A replay that is not the crash's own plays at its speed.
               {12, false, 3.0f}, {8, false, 3.0f}};
  for (const Case& k : cases) {
    ReplayPlayer.Instant = k.instant;
    ReplayCameraMode = k.mode;
    PlaybackTime = 10.2f;
    PlaybackSpeed = 3.0f;
    PlaceReplayCameraFor(blended, 0, 0.04f);
    EXPECT_FLOAT_EQ(PlaybackSpeed, k.speed) << k.mode << " " << k.instant;
  }
  delete blended;
}

TEST_F(ReplayCamerasTest, CrashPairDistanceLaw) {
  struct Case {
    float D, a;
  } cases[] = {{0.0f, 75.0f}, {300.0f, 75.0f}, {650.0f, 162.5f}, {1000.0f, 250.0f}, {5000.0f, 250.0f},
               {475.0f, 75.0f + 175.0f * 0.0625f * 2.5f}};
  for (const Case& k : cases) EXPECT_NEAR(CrashPairDistance(k.D), k.a, 1e-3f) << k.D;
}

TEST_F(ReplayCamerasTest, CrashPairCameraSitsBehindTheFirstCar) {
  CarCount = 2;
  Cars[0].Position = Triple(0, 0, 0);
  Cars[1].Position = Triple(1000, 100, 0);  // the height difference counts half
  Cars[0].Shapes = Cars[1].Shapes = nullptr;  // body size 2
  CrashCamera.Car = 0;
  CrashCamera.Partner = 1;
  CrashCamera.CrashTime = 10.0f;
  InstantPlayback(8.0f, 13.0f);
  const float D = std::sqrt(1000.0f * 1000.0f + 50.0f * 50.0f);
  const float a = CrashPairDistance(D);
  ReplaySnapshot* blended = new ReplaySnapshot;
  ReplayCameraMode = 12;
  PlaceReplayCameraFor(blended, 0, 0.04f);
  EXPECT_NEAR(MainCamera.Position.x, -a, 1e-2f);
  EXPECT_NEAR(MainCamera.Position.y, 15.0f + 0.15f * a, 1e-3f);
  EXPECT_NEAR(MainCamera.Position.z, 0.0f, 1e-3f);
  EXPECT_GT(MainCamera.Orientation.Column(2).x, 0.9f) << "looking at the partner";
  EXPECT_EQ(MainCamera.NearDistance, 2.0f);
  ReplayCameraMode = 13;
  PlaceReplayCameraFor(blended, 0, 0.04f);
  EXPECT_NEAR(MainCamera.Position.x, 1000.0f + a, 1e-2f);
  EXPECT_NEAR(MainCamera.Position.y, 100.0f + 15.0f + 0.15f * a, 1e-3f);
  EXPECT_LT(MainCamera.Orientation.Column(2).x, -0.9f);
  delete blended;
}

TEST_F(ReplayCamerasTest, ZoomHoldsWhileTheCameraTurns) {
  // Car length 40: M = 0.5 x distance / 40.
  UpdateTracksideZoom(200.0f, 40.0f, 0.04f, true, false);
  EXPECT_FLOAT_EQ(ReplayCameras.Zoom, 2.5f);
  EXPECT_FLOAT_EQ(ReplayCameras.ZoomTarget, 2.5f);
  // The car runs away to M = 10: 2.5 is below 0.4 M, but the target only
  // moves once the camera has stopped turning.
  for (int i = 0; i < 10; ++i) {
    UpdateTracksideZoom(800.0f, 40.0f, 0.04f, false, true);
    EXPECT_FLOAT_EQ(ReplayCameras.Zoom, 2.5f) << i;
    EXPECT_FLOAT_EQ(ReplayCameras.ZoomTarget, 2.5f) << i;
  }
  UpdateTracksideZoom(800.0f, 40.0f, 0.04f, false, false);
  EXPECT_FLOAT_EQ(ReplayCameras.ZoomTarget, 5.0f) << "1.2 M = 12 held at 5";
  EXPECT_NEAR(ReplayCameras.Zoom, 2.5f * std::pow(2.0f, 0.08f), 1e-4f);
  for (int i = 0; i < 200; ++i) UpdateTracksideZoom(800.0f, 40.0f, 0.04f, false, false);
  EXPECT_FLOAT_EQ(ReplayCameras.Zoom, 5.0f) << "never passes the target";
  // Close again: M = 1.25; 5 is above 1.4 M, so the target is 0.6 M held at 1.
  UpdateTracksideZoom(100.0f, 40.0f, 0.04f, false, false);
  EXPECT_FLOAT_EQ(ReplayCameras.ZoomTarget, 1.0f);
  EXPECT_LT(ReplayCameras.Zoom, 5.0f);
}

// A car passing close by a trackside camera at speed: the camera turns
// calmly while the car is well inside the picture, but never lets it out.
// At 60 m/s the car's bearing from a camera 10 to 20 units beside its path
// turns by half a circle in a few hundredths of a second.
struct PassCase {
  const char* name;
  int mode;
  float lateral;  // the car's path beside the centre line (units)
  float frame;    // s
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class TracksidePassTest : public ReplayCamerasTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(TracksidePassTest, TheCarStaysInThePicture) {
  const PassCase& c = GetParam();
  StraightTrack(100, 100.0f, false);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.ModelMinZ = -20.0f;
  car.ModelMaxZ = 20.0f;
  ReplaySnapshot* blended = new ReplaySnapshot;
  ReplayCameraMode = c.mode;
  UserChoseCamera = 1;
  RestartReplayCamera();
  const float speed = 600.0f;  // units a second
  int frames = 0, lost = 0, close = 0;
  std::string first;  // the first frame without the car
  for (float t = 0.0f; speed * t < 6000.0f; t += c.frame) {
    car.Position = Triple(c.lateral, 4.0f, 500.0f + speed * t);
    car.Track.LineDistance = car.Position.z;
    car.Track.PointIndex = static_cast<int>(car.Position.z / 100.0f);
    PlaceReplayCameraFor(blended, 0, c.frame);
    ++frames;
    const float distance = (car.Position - MainCamera.Position).Length();
    if (distance < 40.0f) ++close;
    const ::testing::AssertionResult seen = Watched(car.Position);
    if (!seen && lost++ == 0)
      first = std::to_string(t) + " s, " + std::to_string(distance) + " units from the camera: " + seen.message();
  }
  UserChoseCamera = 0;
  delete blended;
  EXPECT_GT(close, 0) << "the car passed close by a camera";
  EXPECT_EQ(lost, 0) << c.name << ": of " << frames << " frames, the first at " << first;
}

INSTANTIATE_TEST_SUITE_P(
    Passes, TracksidePassTest,
    ::testing::Values(PassCase{"beside a roadside camera, 25 frames a second", 1, -40.0f, 0.04f},
                      PassCase{"beside a roadside camera, slow frames", 1, -40.0f, 0.15f},
                      PassCase{"by the low camera beside the road, 25 frames a second", 4, 0.0f, 0.04f},
                      PassCase{"by the low camera beside the road, slow frames", 4, 0.0f, 0.15f}),
    [](const ::testing::TestParamInfo<PassCase>& info) {
      return std::string(info.param.mode == 4 ? "ByTheLowCamera" : "BesideTheRoadsideCamera") +
             (info.param.frame > 0.1f ? "SlowFrames" : "25Fps");
    });

TEST_F(ReplayCamerasTest, TrackModesBecomeRecordedWithoutTrackPoints) {
  CarCount = 1;
  Cars[0].Position = Triple(10, 0, 10);
  ReplaySnapshot* blended = new ReplaySnapshot;
  blended->CameraPosition = Triple(1, 2, 3);
  blended->CameraNear = 1.75f;
  for (int mode = 0; mode <= 7; ++mode) {
    ReplayCameraMode = mode;
    MainCamera.Position = Triple(-9, -9, -9);
    PlaceReplayCameraFor(blended, 0, 0.04f);
    if (mode <= 6) {
      EXPECT_EQ(ReplayCameraMode, 0) << mode;
      EXPECT_EQ(MainCamera.Position.x, 1.0f) << mode;
      EXPECT_EQ(MainCamera.NearDistance, 1.75f) << mode;
    } else {
      EXPECT_EQ(ReplayCameraMode, 7);
      EXPECT_NE(MainCamera.Position.x, 1.0f);
    }
  }
  delete blended;
}

TEST_F(ReplayCamerasTest, CutSearchOnAShortCircuitEnds) {
  // 2300 units, one camera group. Backward the search stops at the first
  // point 900 or more behind the car; forward no point is ever 1300 ahead of
  // the car, so the walk goes round once and ends where it began.
  StraightTrack(23, 100.0f, true);
  struct Case {
    int start;
    float car;
    int point;
  } const cases[] = {
      {0, 0.0f, 14},    {0, 1150.0f, 0},  {0, 1999.0f, 10},  {5, 0.0f, 14},   {5, 1150.0f, 5},
      {5, 1999.0f, 10}, {22, 0.0f, 22},   {22, 1150.0f, 2},  {22, 1999.0f, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(TracksideCutSearch(c.start, c.car), c.point) << c.start << " " << c.car;
}

TEST_F(ReplayCamerasTest, CutSearchStopsAfterTheGroupChange) {
  struct Case {
    int groupFrom;  // points from here on are in group 1 (0: one group)
    int start;
    float car;
    int point;
  } cases[] = {
      {0, 0, 1000.0f, 23},    // forward to 1300 ahead of the car
      {15, 0, 1000.0f, 16},   // 100 past the first point ahead in a new group
      {0, 60, 1000.0f, 1},    // backward to 900 behind the car
      {5, 60, 1000.0f, 3},    // 100 behind the first point behind in a new group
      {0, 90, 9900.0f, 99},   // an open track stops at its last point
      {0, 5, 100.0f, 0},      // ... and at point 0
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> groups(101, 0);
    if (c.groupFrom > 0)
      for (int i = c.groupFrom; i <= 100; ++i) groups[static_cast<std::size_t>(i)] = 1;
    StraightTrack(100, 100.0f, false, groups);
    EXPECT_EQ(TracksideCutSearch(c.start, c.car), c.point) << c.groupFrom << " " << c.start << " " << c.car;
  }
}

TEST_F(ReplayCamerasTest, TracksideCutsFollowTheCar) {
  StraightTrack(100, 100.0f, false);
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.ModelMinZ = -20.0f;
  car.ModelMaxZ = 20.0f;
  ReplaySnapshot* blended = new ReplaySnapshot;
  ReplayCameraMode = 1;
  ReplayCameras.Random = 12345;  // a first random wait above the smallest
  RestartReplayCamera();
  std::vector<int> modes;
  int cuts = 0;
  int lastPoint = -1;
  for (int i = 0; i < 200; ++i) {
    car.Position = Triple(0.0f, 0.0f, 50.0f * static_cast<float>(i));
    car.Track.PointIndex = i / 2;
    car.Track.LineDistance = car.Position.z;
    PlaceReplayCameraFor(blended, 0, 0.04f);
    if (ReplayCameras.Point != lastPoint) {
      ++cuts;
      modes.push_back(ReplayCameraMode);
      lastPoint = ReplayCameras.Point;
    }
    const float l = car.Position.z - Tracks.Points[static_cast<std::size_t>(ReplayCameras.Point)].LineDistance;
    ASSERT_LE(l, 1000.0f) << "the car is never far past its camera, frame " << i;
    ASSERT_GE(l, -1400.0f) << i;
  }
  EXPECT_GE(cuts, 5);
  ASSERT_GE(modes.size(), 4u);
  EXPECT_EQ(std::vector<int>(modes.begin(), modes.begin() + 4), (std::vector<int>{1, 3, 4, 2}));
  // A chosen camera keeps its mode across the cuts.
  ReplayCameraMode = 2;
  UserChoseCamera = 1;
  RestartReplayCamera();
  for (int i = 0; i < 200; ++i) {
    car.Position = Triple(0.0f, 0.0f, 50.0f * static_cast<float>(i));
    car.Track.PointIndex = i / 2;
    car.Track.LineDistance = car.Position.z;
    PlaceReplayCameraFor(blended, 0, 0.04f);
    ASSERT_EQ(ReplayCameraMode, 2) << i;
  }
  delete blended;
}

TEST_F(ReplayCamerasTest, InstantReplayReturnsToItsStartPoint) {
  StraightTrack(40, 100.0f, true);
  CarCount = 1;
  CarRecord& car = Cars[0];
  ReplaySnapshot* blended = new ReplaySnapshot;
  ReplayPlayer.Instant = 1;
  ReplayCameras.ReturnPoint = 10;
  ReplayCameraMode = 3;
  ReplayCameraRestart = 0;
  ReplayCameras.PreviousMode = 3;
  ReplayCameras.Point = 30;
  car.Position = Triple(0.0f, 0.0f, 1100.0f);
  car.Track.PointIndex = 11;
  car.Track.LineDistance = 1100.0f;
  PlaceReplayCameraFor(blended, 0, 0.04f);
  EXPECT_EQ(ReplayCameras.Point, 10);
  ReplayPlayer.Instant = 0;
  delete blended;
}

TEST_F(ReplayCamerasTest, OverlayDuringTheEnding) {
  ReplayPlayback.EndTime = 10.0f;
  struct Case {
    bool instant, ending;
    float time, bar, alpha;
  } cases[] = {
      {false, false, 9.9f, 0.125f, 1.0f},   {true, false, 9.9f, 0.125f, 1.0f},
      {true, true, 9.25f, 0.125f, 1.0f},    {true, true, 9.625f, 0.0625f, 0.5f},
      {true, true, 9.925f, 0.0125f, 0.1f},  {true, true, 10.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    ReplayPlayer.Instant = c.instant;
    ReplayPlayer.Ending = c.ending;
    PlaybackTime = c.time;
    float bar = -1, alpha = -1;
    ReplayOverlayLevels(&bar, &alpha);
    EXPECT_NEAR(bar, c.bar, 1e-4f) << c.time;
    EXPECT_NEAR(alpha, c.alpha, 1e-4f) << c.time;
  }
}

// The crash flights and the crash pair frame a crash of the instant replay
// that plays it. Any other playback (a whole race after its end, a demo, an
// instant replay of another moment than the crash record's) has no crash to
// show: every crash mode then watches the watched car, at its own speed.
TEST_F(ReplayCamerasTest, CrashModesWithoutACrashOfTheirOwnWatchTheCar) {
  CarCount = 2;
  Cars[0].Position = Triple(5000.0f, 100.0f, -3000.0f);
  Cars[0].Body.Position = Cars[0].Position * 0.1f;
  Cars[1].Position = Triple(-2000.0f, 0.0f, 800.0f);
  Cars[1].Body.Position = Cars[1].Position * 0.1f;
  struct Case {
    const char* what;
    bool written, instant;
    float start, end;
  } const cases[] = {
      {"nothing written (the replay after a race, a demo)", false, false, 0.0f, 60.0f},
      {"an earlier crash, the replay after the race", true, false, 0.0f, 60.0f},
      {"an earlier crash, an instant replay of later", true, true, 40.0f, 52.0f},
  };
  ReplaySnapshot* blended = new ReplaySnapshot;
  for (const Case& c : cases) {
    CrashCamera = CrashCameraRecord{};
    if (c.written) {
      // Car 1 hit car 0 at 20 s, where both stood then (the writer of the keys).
      Cars[1].Race.CrashPartner = &Cars[0].Body;
      SetCrashReplayKeys(Triple(0, 0, 0), Triple(300, 0, 0), Triple(60, 0, 0), Triple(240, 0, 0), 20.0f, 23.0f, 1);
      ASSERT_EQ(CrashCamera.Partner, 0);
    }
    ReplayPlayer.Instant = c.instant;
    ReplayPlayback.StartTime = c.start;
    ReplayPlayback.EndTime = c.end;
    for (int mode = 8; mode <= 13; ++mode) {
      ReplayCameraMode = mode;
      ReplayCameraChanged = 1;
      PlaybackTime = 20.2f;
      PlaybackSpeed = 3.0f;
      for (int frame = 0; frame < 3; ++frame) PlaceReplayCameraFor(blended, 0, 0.04f);
      EXPECT_TRUE(Watched(Cars[0].Position)) << c.what << ", mode " << mode;
      EXPECT_EQ(PlaybackSpeed, 3.0f) << c.what << ", mode " << mode;
    }
  }
  delete blended;
}

// The crash pair and the flights frame the crash car with the body it hit,
// whatever its kind: another car, a traffic vehicle or a trailer.
TEST_F(ReplayCamerasTest, APartnerOfAnyKindIsFramedWithTheCar) {
  CarCount = 2;
  Cars[0].Position = Triple(1000.0f, 50.0f, 1000.0f);
  Cars[1].Position = Triple(-3000.0f, 0.0f, -3000.0f);
  TrafficVehicles.assign(3, TrafficVehicle{});
  TrailerInstanceCount = 2;
  // Each partner stands 600 units east of the crash car, which watches.
  const Triple partnerAt(1600.0f, 50.0f, 1000.0f);
  Cars[1].Position = partnerAt;
  Cars[1].Body.Position = partnerAt * 0.1f;
  TrafficVehicles[2].Position = partnerAt;
  TrafficVehicles[2].Body.Position = partnerAt * 0.1f;
  TrailerInstances[1].Body.Position = partnerAt * 0.1f;
  struct Case {
    const char* what;
    const RigidBody* body;
    int kind, index;
  } const cases[] = {
      {"car", &Cars[1].Body, kBodyCar, 1},
      {"traffic vehicle", &TrafficVehicles[2].Body, kBodyTraffic, 2},
      {"trailer", &TrailerInstances[1].Body, kBodyTrailer, 1},
  };
  ReplaySnapshot* blended = new ReplaySnapshot;
  for (const Case& c : cases) {
    if (c.kind != kBodyCar) Cars[1].Position = Triple(-3000.0f, 0.0f, -3000.0f);
    else Cars[1].Position = partnerAt;
    Cars[0].Race.CrashPartner = c.body;
    // The keys run from the crash north, where the car went on to (the second
    // point of an even mode): the partner stands off that line.
    const Triple crash = Cars[0].Position;
    const Triple second(1000.0f, 50.0f, 1600.0f);
    SetCrashReplayKeys(crash, second, crash * 0.8f + second * 0.2f, crash * 0.2f + second * 0.8f, 20.0f, 23.0f, 0);
    EXPECT_EQ(CrashCamera.PartnerKind, c.kind) << c.what;
    EXPECT_EQ(CrashCamera.Partner, c.index) << c.what;
    InstantPlayback(18.0f, 25.0f);
    // Mode 12 sits behind the car and looks at the partner; mode 13 the other way round.
    for (int mode : {12, 13}) {
      ReplayCameraMode = mode;
      PlaybackTime = 20.0f;
      PlaceReplayCameraFor(blended, 0, 0.04f);
      const Triple first = mode == 12 ? crash : partnerAt, other = mode == 12 ? partnerAt : crash;
      const Triple look = MainCamera.Orientation.Column(2);
      const Triple toOther = other - MainCamera.Position;
      EXPECT_GT(Dot(Triple(look.x, 0, look.z).Normalized(), Triple(toOther.x, 0, toOther.z).Normalized()), 0.999f)
          << c.what << ", mode " << mode << ": looking at the other body";
      EXPECT_LT((first - MainCamera.Position).Length(), toOther.Length()) << c.what << ", mode " << mode;
      EXPECT_TRUE(Watched(crash)) << c.what << ", mode " << mode;
      EXPECT_TRUE(Watched(partnerAt)) << c.what << ", mode " << mode;
    }
    // Modes 10 and 11 start the flight looking at the partner.
    for (int mode : {10, 11}) {
      ReplayCameraMode = mode;
      ReplayCameraChanged = 1;
      PlaybackTime = 18.0f;
      PlaceReplayCameraFor(blended, 0, 0.04f);
      float x = 9, y = 9;
      ASSERT_TRUE(OnView(partnerAt, &x, &y)) << c.what << ", mode " << mode;
      EXPECT_LT(std::fabs(x), 0.01f) << c.what << ", mode " << mode << ": the partner in the middle";
    }
  }
  delete blended;
}

}  // namespace
