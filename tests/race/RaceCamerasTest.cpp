// The race's viewport layout, the car visibility rule and the camera rules.
#include "race/RaceCameras.h"

#include "input/Controllers.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "vehicles/PlayerControls.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class RaceCamerasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = RaceSetup;
    savedMain_ = MainCamera;
    RaceSetup = RaceSetupRecord{};
    MainCamera.ScreenWidth = 800;
    MainCamera.ScreenHeight = 600;
    for (int i = 0; i < 4; ++i) Cars[i] = CarRecord{};
    CarCount = 4;
    ResetRaceCars();
    for (auto& m : ViewMode) m = 1;
    AttractMode = PauseCamera = MenuOpen = 0;
    RoutePath.State = 0;
  }
  void TearDown() override {
    RaceSetup = saved_;
    MainCamera = savedMain_;
    CarCount = 0;
    ViewportCount = 1;
    AttractMode = 0;
    for (auto& e : RaceCameraExtras) e = RaceCameraExtra{};
    for (int i = 0; i < 4; ++i) Cars[i] = CarRecord{};
  }
  static void ExpectRect(const Camera& c, float x, float y, float w, float h) {
    EXPECT_EQ(c.ViewportX, x);
    EXPECT_EQ(c.ViewportY, y);
    EXPECT_EQ(c.ViewportWidth, w);
    EXPECT_EQ(c.ViewportHeight, h);
    EXPECT_EQ(c.Viewport.Width, static_cast<DWORD>(w));
  }
  void Split(int racers, std::initializer_list<int> ids) {
    RaceSetup.SplitScreen = 1;
    RaceSetup.RacerCount = racers;
    int i = 0;
    for (int id : ids) RaceSetup.Racers[i++].ID = id;
    ViewportLayout();
  }
  // The car's driver looks back while the player holds the look-back action
  // (the controls of the default port, view only).
  static void LookBack(int c, bool held) {
    Cars[c].InputPort = 0;
    ActivePortControls.Buttons = held ? 1u << kActionLookBack : 0u;
    ApplyPlayerControls(Cars[c], true, 0.02f);
    ActivePortControls.Buttons = 0;
  }
  RaceSetupRecord saved_;
  Camera savedMain_;
};

TEST_F(RaceCamerasTest, OneViewGetsTheMirrorStrip) {
  PlayerCarIndex = 2;
  RaceSetup.SplitScreen = 0;
  ViewportLayout();
  EXPECT_EQ(ViewportCount, 1);
  EXPECT_EQ(MainCamera.CarIndex, 2);
  EXPECT_TRUE(CameraHidesCar(1));
  EXPECT_FALSE(CameraHidesCar(0));
  ExpectRect(SplitCameras[0], 300, 0, 200, 75);
  EXPECT_FLOAT_EQ(SplitCameras[0].NearDistance, 2.5f);
  EXPECT_FLOAT_EQ(MainCamera.NearDistance, 0.9f);
  EXPECT_EQ(ShownCameraMode, -1.0f);
  // A split-screen set-up with one racer is a single view too.
  Split(1, {1});
  EXPECT_EQ(ViewportCount, 1);
  PlayerCarIndex = 0;
}

TEST_F(RaceCamerasTest, TwoViewsAreHalvesAndFourAreQuarters) {
  Split(2, {1, 2});
  EXPECT_EQ(ViewportCount, 2);
  ExpectRect(SplitCameras[0], 0, 0, 800, 300);
  ExpectRect(SplitCameras[1], 0, 300, 800, 300);
  for (int k = 0; k < 2; ++k) {
    EXPECT_FLOAT_EQ(SplitCameras[k].NearDistance, 1.25f);
    EXPECT_FLOAT_EQ(SplitCameras[k].BaseViewWidth, 1.5f);
    EXPECT_FALSE(CameraHidesCar(k + 1));
  }
  Split(4, {1, 2, 3, 4});
  EXPECT_EQ(ViewportCount, 4);
  ExpectRect(SplitCameras[0], 0, 0, 400, 300);
  ExpectRect(SplitCameras[1], 400, 0, 400, 300);
  ExpectRect(SplitCameras[2], 0, 300, 400, 300);
  ExpectRect(SplitCameras[3], 400, 300, 400, 300);
  EXPECT_FLOAT_EQ(SplitCameras[3].BaseViewWidth, 2.0f);
  // More racers than views: four.
  Split(6, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(ViewportCount, 4);
}

TEST_F(RaceCamerasTest, ThreeViewsTakeTheQuartersOfTheirRacerIds) {
  struct Case {
    int ids[3];
    int quarters[4];
  } cases[] = {
      {{1, 2, 3}, {0, 1, 2, 3}},
      {{3, 1, 2}, {2, 0, 1, 3}},
      {{4, 2, 1}, {3, 1, 0, 2}},
      {{2, 2, 1}, {1, 2, 0, 3}},  // a repeated ID takes the first free quarter
      {{0, 9, 3}, {0, 1, 2, 3}},  // IDs outside 1..4 too
      {{3, 3, 3}, {2, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ids[0] << c.ids[1] << c.ids[2]);
    int q[4];
    AssignQuarters(c.ids, q);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(q[k], c.quarters[k]) << k;
  }
  // Through the layout: IDs 3, 1, 2.
  Split(3, {3, 1, 2});
  EXPECT_EQ(ViewportCount, 3);
  ExpectRect(SplitCameras[0], 0, 300, 400, 300);
  ExpectRect(SplitCameras[1], 0, 0, 400, 300);
  ExpectRect(SplitCameras[2], 400, 0, 400, 300);
  ExpectRect(SplitCameras[3], 400, 300, 400, 300);  // the empty quarter
}

TEST_F(RaceCamerasTest, TheVisibilityRuleAsATable) {
  struct Case {
    const char* name;
    bool hides;       // camera 1 is the mirror
    int followed;     // the camera's car
    int car;          // the car asked about
    int slot;         // CarSlots of the car (-1 computer)
    int mode;         // its slot's camera mode
    bool finished, attract, pause, forced, chaseState, route;
    bool visible;
  } cases[] = {
      {"another car is always drawn", false, 0, 1, -1, 0, false, false, false, false, false, false, true},
      {"own car in chase mode", false, 0, 0, 0, 1, false, false, false, false, false, false, true},
      {"own car in hood mode is hidden", false, 0, 0, 0, 0, false, false, false, false, false, false, false},
      {"own car in cockpit mode is hidden", false, 0, 0, 0, 3, false, false, false, false, false, false, false},
      {"own car in bonnet mode is drawn", false, 0, 0, 0, 4, false, false, false, false, false, false, true},
      {"finished: chase", false, 0, 0, 0, 0, true, false, false, false, false, false, true},
      {"attract mode: chase", false, 0, 0, 0, 0, false, true, false, false, false, false, true},
      {"forced chase shows the car", false, 0, 0, 0, 0, false, false, false, true, false, false, true},
      {"a lifting camera shows it", false, 0, 0, 0, 3, false, false, false, false, true, false, true},
      {"the route path shows it", false, 0, 0, 0, 0, false, false, false, false, false, true, true},
      {"rear mode hides it", false, 0, 0, 0, 5, false, false, false, false, false, false, false},
      {"a car whose own player looks back is hidden everywhere", false, 0, 1, 2, 5, false, false, false, false, false,
       false, false},
      {"the mirror hides its own car", true, 0, 0, 0, 1, false, false, false, false, false, false, false},
      {"the mirror shows the others", true, 0, 1, -1, 0, false, false, false, false, false, false, true},
      {"no slot, paused: chase", false, 0, 0, -1, 0, false, false, true, false, false, false, true},
      {"no slot, not paused: hood", false, 0, 0, -1, 0, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRaceCars();
    for (int i = 0; i < 4; ++i) Cars[i].Finished = 0;
    RaceSetup.CarSlots[c.car] = c.slot;
    RaceSetup.CarSlots[c.car == 0 ? 1 : 0] = -1;
    if (c.slot >= 0) ViewMode[c.slot] = c.mode;
    const int k = c.hides ? 1 : 0;
    RaceCameraExtras[1].Hide[0] = c.hides;
    RaceCamera(k).CarIndex = c.followed;
    Cars[c.car].Finished = c.finished;
    AttractMode = c.attract;
    PauseCamera = c.pause;
    RaceCars[c.car].ForcedChaseTimer = c.forced ? 0.5f : 0.0f;
    RaceCars[c.car].ChaseState = c.chaseState ? 2 : 0;
    RoutePath.State = c.route;
    EXPECT_EQ(CarVisibleInView(k, c.car), c.visible);
  }
  RoutePath.State = 0;
}

TEST_F(RaceCamerasTest, ZoomTargets) {
  EXPECT_FLOAT_EQ(SpeedZoomTarget(0.0f, 0.0f, false), 1.0f) << "at standstill";
  EXPECT_FLOAT_EQ(SpeedZoomTarget(139.0f, 0.0f, false), 1.25f);
  EXPECT_FLOAT_EQ(SpeedZoomTarget(300.0f, 0.0f, false), 1.25f) << "the speed part stops at 139 m/s";
  EXPECT_FLOAT_EQ(SpeedZoomTarget(139.0f, 0.0f, true), 1.0f) << "NoVarProj";
  EXPECT_FLOAT_EQ(SpeedZoomTarget(139.0f, 1.0f, true), 1.25f) << "the boost zooms anyway";
  EXPECT_FLOAT_EQ(SpeedZoomTarget(7.0f, 1.0f, false), 1.0f + 0.25f * 0.25f) << "g = 0.5 below 12 m/s";
  EXPECT_FLOAT_EQ(HitZoomDivisor(1.0f), 4.0f);
  EXPECT_FLOAT_EQ(HitZoomDivisor(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(HitZoomDivisor(1.5f), (0.25f + 1.0f) * (0.25f + 1.0f));
}

TEST_F(RaceCamerasTest, TheMirrorLooksBackThroughTheCar) {
  RaceSetup.SplitScreen = 0;
  PlayerCarIndex = 0;
  Cars[0].Position = Triple(100, 20, 50);
  const float a = 0.3f;
  Cars[0].Matrix.SetColumn(0, Triple(std::cos(a), 0, -std::sin(a)));
  Cars[0].Matrix.SetColumn(1, Triple(0, 1, 0));
  Cars[0].Matrix.SetColumn(2, Triple(std::sin(a), 0, std::cos(a)));
  Cars[0].InsideHeight = 12;
  Cars[0].ModelMinZ = -20;
  ViewportLayout();
  RaceCamera(1).CarIndex = 0;
  CurrentRaceCamera = 1;
  UpdateRaceCamera();
  const Camera& m = RaceCamera(1);
  const Matrix3& car = Cars[0].Matrix;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(m.Orientation.Forward()[i], -car.Forward()[i], 1e-6f);
    EXPECT_NEAR(m.Orientation.Right()[i], car.Right()[i], 1e-6f) << "only the forward axis turns";
    EXPECT_NEAR(m.Orientation.Up()[i], car.Up()[i], 1e-6f);
  }
  EXPECT_EQ(m.Mirror, 1);
  // The eye above the car and behind its centre.
  EXPECT_NEAR(m.Position.y, 32.0f, 1e-4f);
  EXPECT_LT((m.Position - Cars[0].Position).Dot(car.Forward()), 0.0f);
  // While the driver looks back only the side axis turns and it looks forward.
  LookBack(0, true);
  UpdateRaceCamera();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(m.Orientation.Forward()[i], car.Forward()[i], 1e-6f);
    EXPECT_NEAR(m.Orientation.Right()[i], -car.Right()[i], 1e-6f);
  }
}

TEST_F(RaceCamerasTest, AFinishedCarInHoodModeGetsTheNearChaseCamera) {
  RaceSetup.CarSlots[0] = 0;
  ViewMode[0] = kViewHood;
  EXPECT_EQ(EffectiveCameraMode(0, kViewHood), kViewHood);
  Cars[0].Finished = 1;
  EXPECT_EQ(EffectiveCameraMode(0, kViewHood), kViewChaseNear);
  EXPECT_EQ(EffectiveCameraMode(0, kViewRear), kViewRear) << "the rear view stays";
  // Through the camera: the mode memory shows it and the eye moves behind the car.
  RaceSetup.SplitScreen = 0;
  PlayerCarIndex = 0;
  Cars[0].Matrix = Matrix3::Identity();
  Cars[0].ChaseDistance = 60;
  Cars[0].ChaseHeight = 15;
  ViewportLayout();
  CurrentRaceCamera = 0;
  UpdateRaceCamera();
  EXPECT_EQ(ShownCameraMode, 1.0f);
  EXPECT_LT(MainCamera.Position.z, Cars[0].Position.z - 10.0f);
  // Cockpit while the driver looks back becomes hood, and the cockpit again
  // once the action is let go.
  Cars[0].Finished = 0;
  LookBack(0, true);
  EXPECT_EQ(EffectiveCameraMode(0, kViewCockpit), kViewHood);
  LookBack(0, false);
  EXPECT_EQ(EffectiveCameraMode(0, kViewCockpit), kViewCockpit);
}

// The camera's lift (it would have sunk below the car) holds its point while
// its own fade runs, then the camera comes back behind the car.
TEST_F(RaceCamerasTest, TheCameraLiftEndsWithItsFade) {
  RaceSetup.SplitScreen = 0;
  PlayerCarIndex = 0;
  Cars[0].Position = Triple(100, 20, 50);
  Cars[0].Matrix = Matrix3::Identity();
  Cars[0].ChaseDistance = 60;
  Cars[0].ChaseHeight = 15;
  ViewportLayout();
  CurrentRaceCamera = 0;
  const float savedTime = RaceFrameTime;
  RaceFrameTime = 0.05f;
  RaceCarRecord& rc = RaceCars[0];
  rc.ChaseState = 2;
  rc.ChasePoint = Triple(100, 120, -1950);
  struct Step {
    float fade;
    int stateAfter;
    bool atTheLift;
  } steps[] = {{4.0f, 2, true}, {0.05f, 2, true}, {0.0f, 0, false}, {0.0f, 0, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.fade);
    rc.ResetFade = s.fade;
    UpdateRaceCamera();
    EXPECT_EQ(rc.ChaseState, s.stateAfter);
    const float away = (MainCamera.Position - Cars[0].Position).Length();
    if (s.atTheLift) {
      EXPECT_GT(away, 1900.0f) << "the camera holds the lift's point";
    } else {
      EXPECT_LT(away, 150.0f) << "the camera is back at its car";
      EXPECT_LT(MainCamera.Position.z, Cars[0].Position.z - 10.0f) << "behind it";
      EXPECT_GT(MainCamera.Position.y, Cars[0].Position.y + 3.0f) << "above it";
    }
  }
  RaceFrameTime = savedTime;
}

// Looking back, the chase camera stands at its place mirrored through the
// car, and only the camera moves: down a steep slope the place ahead lies
// below the car, and the camera stands on the ground's clearance there
// without starting its lift (the place behind, which decides it, stands high
// above the slope); the lifted camera turns round too, and its lift runs on
// as it would have. Let go, each camera is back where the chase has it.
TEST_F(RaceCamerasTest, LookingBackMirrorsTheChaseCameraAndLeavesTheChaseAlone) {
  RaceSetup.SplitScreen = 0;
  PlayerCarIndex = 0;
  ViewportLayout();
  CurrentRaceCamera = 0;
  const float savedTime = RaceFrameTime;
  RaceFrameTime = 0.05f;
  struct Case {
    const char* name;
    float pitch;        // radians, nose down
    int state;          // chase state before the look
    Triple liftPoint;   // the lifted camera's stored point (state 2)
  } cases[] = {
      {"down a slope of 26 degrees", 0.45f, 0, Triple()},
      {"lifted", 0.0f, 2, Triple(100, 120, -150)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CarRecord& car = Cars[0];
    car.Position = Triple(100, 20, 50);
    const Triple F(0, -std::sin(c.pitch), std::cos(c.pitch)), U(0, std::cos(c.pitch), std::sin(c.pitch));
    car.Matrix.SetColumn(0, Triple(1, 0, 0));
    car.Matrix.SetColumn(1, U);
    car.Matrix.SetColumn(2, F);
    car.ChaseDistance = 60;
    car.ChaseHeight = 15;
    RaceCarRecord& rc = RaceCars[0];
    rc = RaceCarRecord{};
    rc.EasedUp = U;  // the chase has eased its up axis onto the slope
    rc.ChaseState = c.state;
    rc.ChasePoint = c.state == 2 ? c.liftPoint : car.Position - F * 100.0f;
    rc.ResetFade = c.state == 2 ? 4.0f : 0.0f;
    // The same step with and without the look, from the same chase.
    const RaceCarRecord before = rc;
    LookBack(0, false);
    UpdateRaceCamera();
    const Triple behind = MainCamera.Position;
    const RaceCarRecord without = rc;
    rc = before;
    LookBack(0, true);
    UpdateRaceCamera();
    const Triple ahead = MainCamera.Position;
    EXPECT_EQ(rc.ChaseState, without.ChaseState) << "no lift from the place ahead";
    EXPECT_EQ(rc.ResetFade, without.ResetFade);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(rc.ChasePoint[i], without.ChasePoint[i]) << i;
      EXPECT_FLOAT_EQ(rc.EasedUp[i], without.EasedUp[i]) << i;
    }
    const Triple toBehind = behind - car.Position, toAhead = ahead - car.Position;
    EXPECT_LT(toBehind.Dot(F), -50.0f) << "the chase stands behind the car";
    EXPECT_GT(toAhead.Dot(F), 50.0f) << "looking back, ahead of it";
    EXPECT_GE(ahead.y, car.Position.y + 3.0f) << "above the ground";
    EXPECT_GT(MainCamera.Orientation.Forward().Dot((car.Position - ahead).Normalized()), 0.95f) << "looking at the car";
    if (c.state == 0) {
      EXPECT_FLOAT_EQ(ahead.y, car.Position.y + 3.0f) << "the place ahead lies lower: on the clearance";
    } else {
      EXPECT_NEAR(toAhead.Dot(F), -toBehind.Dot(F), 0.01f) << "the lift's point mirrored";
      EXPECT_NEAR(ahead.y, behind.y, 0.01f);
    }
    LookBack(0, false);
    UpdateRaceCamera();
    EXPECT_LT((MainCamera.Position - car.Position).Dot(F), -50.0f) << "let go, behind the car again";
  }
  RaceFrameTime = savedTime;
}

// The start camera's flight ends by itself: its last second starts the black
// dip of the car it flies to, and only then (a dip already running is left
// alone).
TEST_F(RaceCamerasTest, TheRouteFlightsLastSecondStartsTheCarsBlackDip) {
  RoutePathPoint points[2];
  points[0].Position = Triple(0, 10, 0);
  points[0].ToNext = points[1].ToNext = Triple(0, 0, 100);
  points[0].Length = points[1].Length = 100.0f;
  points[1].Position = Triple(0, 10, 100);
  struct Case {
    const char* name;
    float total, passed;
    int segment;
    float distance, fadeBefore, fadeAfter;
  } cases[] = {
      {"more than a second left", 500.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f},
      {"a quarter second left", 200.0f, 100.0f, 1, 30.0f, 0.0f, 0.5f},
      {"a dip already running", 200.0f, 100.0f, 1, 30.0f, 0.4f, 0.4f},
  };
  const float savedTime = RaceFrameTime;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoutePath = RoutePathRecord{};
    RoutePath.State = 1;
    RoutePath.Points = points;
    RoutePath.PointCount = 2;
    RoutePath.TotalLength = c.total;
    RoutePath.Passed = c.passed;
    RoutePath.Segment = c.segment;
    RoutePath.Distance = c.distance;
    RaceCamera(0).CarIndex = 0;
    RaceCars[0].SwitchFade = c.fadeBefore;
    CurrentRaceCamera = 0;
    RaceFrameTime = 0.1f;  // 20 units along the path
    UpdateRaceCamera();
    EXPECT_NEAR(RaceCars[0].SwitchFade, c.fadeAfter, 1e-4f);
  }
  RaceFrameTime = savedTime;
  RoutePath = RoutePathRecord{};
}

// The boost zooms the view out while it runs: the player's boost button
// latches the car's boost, the zoom's part b rises by 0.66 per second and
// the zoom follows its target by 0.1 per second; off, it comes back.
TEST_F(RaceCamerasTest, TheBoostZoomsTheViewOut) {
  RaceSetup.SplitScreen = 0;
  RaceSetup.CarSlots[0] = 0;
  PlayerCarIndex = 0;
  ViewMode[0] = kViewHood;
  const std::uint8_t savedNoVarProj = ConfigSettings.NoVarProj;
  ConfigSettings.NoVarProj = 1;  // only the boost zooms
  const int savedActive = ActivePort;
  const PortControlsRecord savedControls = ActivePortControls;
  ActivePort = 0;
  CarRecord& car = Cars[0];
  car.Matrix = Matrix3::Identity();
  car.Speed = 30.0f;
  car.Active = 1;
  car.InputPort = 0;
  car.BoostReserve = 1.0f;
  car.Gear = 3;
  car.GearCount = 5;
  ViewportLayout();
  CurrentRaceCamera = 0;
  const float savedTime = RaceFrameTime;
  RaceFrameTime = 0.1f;
  auto frames = [&](int n, bool boost) {
    ActivePortControls.Buttons = boost ? 1u << kActionBoost : 0u;
    ActivePortControls.Changed = 0;
    for (int i = 0; i < n; ++i) {
      ApplyPlayerControls(car, false, RaceFrameTime);
      UpdateRaceCamera();
    }
  };
  frames(5, false);
  EXPECT_FLOAT_EQ(MainCamera.NearDistance, 0.9f) << "no boost, no zoom";
  frames(30, true);
  ASSERT_EQ(car.BoostLatch, 1) << "the button latched the boost";
  EXPECT_NEAR(RaceCars[0].BoostZoom, 1.0f, 1e-6f);
  EXPECT_NEAR(MainCamera.NearDistance, 0.9f / 1.25f, 1e-3f) << "3 s of boost: the zoom reached 1.25";
  frames(30, false);
  EXPECT_EQ(car.BoostLatch, 0);
  EXPECT_FLOAT_EQ(MainCamera.NearDistance, 0.9f) << "and back in 3 s";
  RaceFrameTime = savedTime;
  ActivePort = savedActive;
  ActivePortControls = savedControls;
  ConfigSettings.NoVarProj = savedNoVarProj;
}

// The cockpit camera turns the head with the look input of the car's own
// player and rests tilted down by 0.15 rad. In a split screen with the
// keyboard's Q held (port 0, the active port), only the player on port 0
// looks aside; the player on port 1 looks ahead.
TEST_F(RaceCamerasTest, TheCockpitLooksWithItsOwnPlayersInput) {
  Split(2, {1, 2});
  RaceSetup.CarSlots[0] = 1;  // port 0
  RaceSetup.CarSlots[1] = 2;  // port 1
  ViewMode[1] = ViewMode[2] = kViewCockpit;
  for (int i = 0; i < 2; ++i) {
    Cars[i].Matrix = Matrix3::Identity();
    Cars[i].Position = Triple(i * 100.0f, 0, 0);
  }
  RaceCamera(1).CarIndex = 0;
  RaceCamera(2).CarIndex = 1;
  const int savedActive = ActivePort;
  const PortControlsRecord saved[2] = {PortControls[0], PortControls[1]};
  const PortControlsRecord savedActiveControls = ActivePortControls;
  // As the poll leaves them with Q held on the keyboard.
  PortControls[0].Look = 0.7f;
  PortControls[1].Look = 0.0f;
  ActivePort = 0;
  ActivePortControls = PortControls[0];
  struct Case {
    int camera;
    float yaw;
  } cases[] = {{1, 1.1f * 0.7f * 0.66f}, {2, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    CurrentRaceCamera = c.camera;
    UpdateRaceCamera();
    const Triple f = RaceCamera(c.camera).Orientation.Forward();
    EXPECT_NEAR(f.y, -std::sin(0.15f), 1e-5f) << "tilted down by k";
    EXPECT_NEAR(std::atan2(f.x, f.z), c.yaw, 1e-4f);
    EXPECT_FLOAT_EQ(RaceCamera(c.camera).NearDistance, 0.7f);
  }
  ActivePort = savedActive;
  PortControls[0] = saved[0];
  PortControls[1] = saved[1];
  ActivePortControls = savedActiveControls;
}

// Attract mode flies around the car at a distance that grows with its
// speed; a standing car keeps the camera 40 units off (4 m, outside any
// car), where the speed alone would put it inside the car.
TEST_F(RaceCamerasTest, TheFlyByStaysOutsideAStandingCar) {
  RaceSetup.SplitScreen = 0;
  RaceSetup.CarSlots[0] = 0;
  PlayerCarIndex = 0;
  Cars[0].Matrix = Matrix3::Identity();
  Cars[0].Position = Triple(10, 5, 20);
  ViewportLayout();
  CurrentRaceCamera = 0;
  AttractMode = 1;
  const float savedTime = RaceFrameTime;
  RaceFrameTime = 0.05f;
  for (float speed : {0.0f, 20.0f}) {
    SCOPED_TRACE(speed);
    Cars[0].Speed = speed;
    for (int i = 0; i < 20; ++i) UpdateRaceCamera();
    const Triple d = MainCamera.Position - Cars[0].Position;
    const float s = speed * 11.5f + 40.0f;
    EXPECT_NEAR(std::hypot(d.x, d.z), s, 1e-2f);
    EXPECT_NEAR(d.y, 0.33f * s, 1e-2f);
  }
  RaceFrameTime = savedTime;
  AttractMode = 0;
}

}  // namespace
