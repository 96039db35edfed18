// The small rules of the car drawing, the shadow choice and the opponent
// markers and pointer, each as a table.
#include "models/CollisionMesh.h"
#include "models/MoxModel.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/CarShadows.h"
#include "vehicles/Cars.h"
#include "vehicles/OpponentMarkers.h"
#include "world/Weather.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The blink values fit a cycle of 0.5 whose first 0.2 hides the car: 1.15 lies 0.15 into its cycle
// and is hidden, 1.25 lies 0.25 into it and is shown. Zero and negative values mean no blinking,
// so 0 shows the car although a cycle would start there.
TEST(CarDrawingRules, DrawDistanceAndBlink) {
  EXPECT_EQ(CarDrawDistance(0), 4000.0f);
  EXPECT_EQ(CarDrawDistance(1), 4000.0f);
  EXPECT_EQ(CarDrawDistance(2), 2500.0f);
  // A car 2600 units away: drawn at levels 0 and 1 only.
  EXPECT_TRUE(2600.0f <= CarDrawDistance(1));
  EXPECT_FALSE(2600.0f <= CarDrawDistance(2));
  struct Case {
    float blink;
    bool hidden;
  };
  const Case cases[] = {{0.0f, false}, {-1.0f, false}, {0.1f, true}, {0.19f, true}, {0.2f, false},
                        {0.49f, false}, {0.55f, true}, {1.25f, false}, {1.15f, true}};
  for (const Case& c : cases) EXPECT_EQ(CarBlinkHidden(c.blink), c.hidden) << c.blink;
}

// The angle is the instrument's value over its divisor plus its offset: 3000 / 1000 + 0.5 = 3.5. A
// divisor of 0 must not be divided by; the needle then rests at the offset.
TEST(CarDrawingRules, InstrumentNeedleAngles) {
  CarRecord car;
  struct Case {
    const char* what;
    int instrument;
    float divisor, offset, speed, rpm, angle;
  };
  const Case cases[] = {
      {"speed over divisor plus offset", 0, 20.0f, -2.0f, 40.0f, 0.0f, 0.0f},
      {"engine speed", 1, 1000.0f, 0.5f, 0.0f, 3000.0f, 3.5f},
      {"divisor 0 rests at the offset", 0, 0.0f, -2.2f, 50.0f, 0.0f, -2.2f},
      {"divisor 0 on the rev counter", 1, 0.0f, 0.0f, 0.0f, 6000.0f, 0.0f},
      {"negative divisor turns the other way", 0, -10.0f, 0.0f, 5.0f, 0.0f, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Row 6 of InstrumentValues holds the divisors and row 7 the offsets, with the instrument as
    // the second index. Instrument 0 shows Speed and instrument 1 shows Rpm.
    car.InstrumentValues[6][c.instrument] = c.divisor;
    car.InstrumentValues[7][c.instrument] = c.offset;
    car.Speed = c.speed;
    car.Rpm = c.rpm;
    const float a = InstrumentNeedleAngle(car, c.instrument, InstrumentValue(car, c.instrument));
    EXPECT_TRUE(std::isfinite(a));
    EXPECT_NEAR(a, c.angle, 1e-5f);
  }
}

// Digits are stored with the hundreds first. The speed is in metres per second and its sign is
// ignored: 10 x 3.6 = 36 gives 0, 3, 6. The fraction is cut off and not rounded, so 0.27 x 3.6 =
// 0.972 still shows 0, and the thousands are dropped, so 1080 shows as 080. NaN shows zeros.
TEST(CarDrawingRules, SpeedDigitsAndBarSegments) {
  struct DigitCase {
    float speed;
    bool miles;
    int digits[3];
  };
  const DigitCase digitCases[] = {
      {0.0f, false, {0, 0, 0}},   {0.27f, false, {0, 0, 0}},    // below 1 km/h
      {10.0f, false, {0, 3, 6}},  {27.8f, false, {1, 0, 0}},    // 100.08 km/h
      {10.0f, true, {0, 2, 2}},   {300.0f, false, {0, 8, 0}},   // 1080 km/h wraps
      {-10.0f, false, {0, 3, 6}}, {NAN, false, {0, 0, 0}},
  };
  for (const DigitCase& c : digitCases) {
    int d[3];
    SpeedDisplayDigits(c.speed, c.miles, d);
    EXPECT_EQ(d[0], c.digits[0]) << c.speed;
    EXPECT_EQ(d[1], c.digits[1]) << c.speed;
    EXPECT_EQ(d[2], c.digits[2]) << c.speed;
  }
  struct BarCase {
    float f;
    int segments;
  };
  // Any of the tested values above 0 lights at least two segments, even 0.0001, and a full bar
  // stops at eight, so 5.0 looks like 1.0. NaN has to give an empty bar.
  const BarCase barCases[] = {{0.0f, 0}, {-0.5f, 0}, {NAN, 0}, {0.0001f, 2}, {0.3f, 4}, {1.0f, 8}, {5.0f, 8}};
  for (const BarCase& c : barCases) EXPECT_EQ(InstrumentBarSegments(c.f), c.segments) << c.f;
}

TEST(CarDrawingRules, FindChildNodeByLetter) {
  MoxModel m;
  m.Nodes.resize(5);
  std::strcpy(m.Nodes[0].Name, "AVL_");
  std::strcpy(m.Nodes[1].Name, "Lager");
  std::strcpy(m.Nodes[2].Name, "Bremse");
  std::strcpy(m.Nodes[3].Name, "Blech");
  std::strcpy(m.Nodes[4].Name, "Cx");
  // Node 0 has the children 1, 2 and 3, linked through NextSibling, and node 4 hangs below node 2.
  // The search starts at FirstChild and follows only the siblings, which is why "Cx" is found from
  // node 2 but not from node 0.
  m.Nodes[0].FirstChild = 1;
  m.Nodes[1].NextSibling = 2;
  m.Nodes[2].NextSibling = 3;
  m.Nodes[2].FirstChild = 4;
  EXPECT_EQ(FindChildNodeByLetter(0, 'B', &m), 2) << "the first of two";
  EXPECT_EQ(FindChildNodeByLetter(0, 'L', &m), 1);
  EXPECT_EQ(FindChildNodeByLetter(0, 'C', &m), -1) << "grandchildren are not children";
  EXPECT_EQ(FindChildNodeByLetter(2, 'C', &m), 4);
  EXPECT_EQ(FindChildNodeByLetter(0, 'b', &m), -1) << "case counts";
  // An index past the five nodes and a missing model both count as "not found" and must not be
  // read through.
  EXPECT_EQ(FindChildNodeByLetter(9, 'B', &m), -1);
  EXPECT_EQ(FindChildNodeByLetter(0, 'B', nullptr), -1);
  // The siblings now run 1, 2, 3, 1 and so on. No name starts with Z, so without a bound on the
  // number of steps this search would never end.
  m.Nodes[3].NextSibling = 1;  // a damaged chain that loops
  EXPECT_EQ(FindChildNodeByLetter(0, 'Z', &m), -1);
}

TEST(CarDrawingRules, ShadeFadesFasterWithSpeed) {
  // Out of the scenario's shadow (no shadow map loaded) the shade fades out.
  struct Case {
    float speed, dt, start, expected;
  };
  // The expected values fit a fade time that falls evenly from 0.6 s at rest to 0.2 s at 4.4 m/s
  // and then stays there. At 2.2 m/s it is 0.4 s, so 0.1 s takes away 0.1 / 0.4 = 0.25. Averaging
  // the two rates instead would take away a third.
  const Case cases[] = {
      {0.0f, 0.3f, 1.0f, 0.5f},     // 1 / 0.6 per second standing
      {-0.0f, 0.9f, 1.0f, 0.0f},    // limited to 0
      {4.4f, 0.1f, 1.0f, 0.5f},     // 5 per second from 4.4 m/s
      {30.0f, 0.1f, 1.0f, 0.5f},
      {2.2f, 0.1f, 1.0f, 1.0f - 0.1f / 0.4f},
  };
  for (const Case& c : cases) {
    for (CarRecord& car : Cars) car = CarRecord{};
    CarCount = 1;
    Cars[0].Speed = c.speed;
    Cars[0].Shade = c.start;
    RaceFrameTime = c.dt;
    UpdateCarShade();
    EXPECT_NEAR(Cars[0].Shade, c.expected, 1e-5f) << c.speed;
    // ShadeByte is 0 even where Shade is still at 0.5, so it does not follow the fading value.
    EXPECT_EQ(Cars[0].ShadeByte, 0);
  }
  // The car list is global, so later tests must not find this car in it.
  CarCount = 0;
  Cars[0] = CarRecord{};
}

// Keeps the settings and the race setup as whole records, because the cases overwrite single
// fields of them, and puts them back afterwards. The other globals that a case sets go back to 0.
class ShadowChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ConfigSettings;
    savedSetup_ = RaceSetup;
    for (CarRecord& c : Cars) c = CarRecord{};
  }
  void TearDown() override {
    ConfigSettings = saved_;
    RaceSetup = savedSetup_;
    Overcast = 0;
    RaceFlags.TestCentre = 0;
    ReplayMode = 0;
    CarCount = 0;
    CameraCarIndex = 0;
  }
  ConfigSettingsRecord saved_;
  RaceSetupRecord savedSetup_;
};

TEST_F(ShadowChoiceTest, ProjectedShadowTable) {
  struct Case {
    const char* what;
    bool mirror, overcast, testCentre, split;
    int cars, setting, index;
    float distance;
    bool replay;
    bool projected;
  };
  // The mirror view, an overcast sky and the test centre each rule out the projected shadow even
  // at setting 2. Split screen with six cars overrides the setting both ways: the own car gets one
  // at setting 0 and another car gets none at setting 2. Otherwise 0 means no car, 1 the camera's
  // car and 2 every car. The limit of 800 units is inclusive and does not apply in a replay.
  const Case cases[] = {
      {"camera's car, setting 1", false, false, false, false, 2, 1, 0, 100, false, true},
      {"other car, setting 1", false, false, false, false, 2, 1, 1, 100, false, false},
      {"other car, setting 2", false, false, false, false, 2, 2, 1, 100, false, true},
      {"setting 0", false, false, false, false, 2, 0, 0, 100, false, false},
      {"mirror view", true, false, false, false, 2, 2, 0, 100, false, false},
      {"overcast", false, true, false, false, 2, 2, 0, 100, false, false},
      {"test centre", false, false, true, false, 2, 2, 0, 100, false, false},
      {"split screen, six cars, own car", false, false, false, true, 6, 0, 0, 100, false, true},
      {"split screen, six cars, other car", false, false, false, true, 6, 2, 1, 100, false, false},
      {"split screen, two cars: the setting", false, false, false, true, 2, 2, 1, 100, false, true},
      {"at 800 units", false, false, false, false, 2, 2, 1, 800, false, true},
      {"beyond 800 units", false, false, false, false, 2, 2, 1, 801, false, false},
      {"beyond 800 units in a replay", false, false, false, false, 2, 2, 1, 5000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Camera cam;
    cam.Mirror = c.mirror;
    // Index 0 is thereby the camera's own car in the table, and index 1 another one.
    cam.CarIndex = 0;
    cam.Position = Triple(0, 0, 0);
    Overcast = c.overcast;
    RaceFlags.TestCentre = c.testCentre;
    RaceSetup.SplitScreen = c.split;
    CarCount = c.cars;
    ConfigSettings.CarShadow3D = c.setting;
    ReplayMode = c.replay;
    Cars[c.index].Position = Triple(0, 0, c.distance);
    EXPECT_EQ(CarCastsProjectedShadow(Cars[c.index], c.index, cam), c.projected);
  }
}

// Sets up four cars that qualify for markers: active in the race, on four wheels and with a
// collision mesh. Racer i has the ID i + 1, which the fox hunt cases rely on. Several tests call
// SetUp again for each case, so that a car finished, moved or changed by one case does not affect
// the next.
class MarkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSetup_ = RaceSetup;
    savedType_ = RaceType;
    for (CarRecord& c : Cars) c = CarRecord{};
    CarCount = 4;
    CameraCarIndex = 0;
    PlayerCarIndex = 0;
    for (int i = 0; i < kMaxRacers; ++i) RaceSetup.Racers[i].ID = i + 1;
    for (int i = 0; i < 4; ++i) {
      Cars[i].RaceCounter = 1;
      Cars[i].Status = 15;  // four wheels on the ground
      Cars[i].Mesh = &mesh_;
    }
    mesh_.HeaderFloats[1] = 8.0f;   // largest x
    mesh_.HeaderFloats[3] = 14.0f;  // largest y
    mesh_.HeaderFloats[4] = -20.0f;
    mesh_.HeaderFloats[5] = 22.0f;
    OpponentMarkerSettings = OpponentMarkerSettingsRecord{};
  }
  void TearDown() override {
    // The cars point at mesh_, which is destroyed with the fixture, so the pointers must be
    // cleared here.
    for (CarRecord& c : Cars) c = CarRecord{};
    RaceSetup = savedSetup_;
    RaceType = savedType_;
    CarCount = 0;
    OpponentMarkerSettings = OpponentMarkerSettingsRecord{};
  }
  // Camera at the camera car, looking along +z.
  static Camera LookingAlongZ() {
    // A new Camera already looks along +z, so only its position is set; a car with negative z is
    // behind it.
    Camera cam;
    cam.Position = Cars[0].Position;
    return cam;
  }
  CollisionMesh mesh_;
  RaceSetupRecord savedSetup_;
  std::int32_t savedType_ = 0;
};

TEST_F(MarkerTest, PointerChoiceTable) {
  struct Case {
    const char* what;
    Triple at;  // car 1, relative to the camera car
    bool found;
    float alpha, scale, red, green;
  };
  // With d as the distance, the rows fit a scale of 0.01 + 0.0001 (500 - d), at most 0.05, a green
  // of (d - 100) / 200 and a red of (500 - d) / 200, both kept within 0 and 1. At 250 that is
  // 0.035, 0.75 and 1; at 499 it is 0.0101, 1 and 0.005. Alpha fades out towards 500 as well, and
  // also as the car moves from behind the camera to its side.
  const Case cases[] = {
      {"250 behind", Triple(0, 0, -250), true, 1.0f, 0.035f, 1.0f, 0.75f},
      {"250 ahead", Triple(0, 0, 250), false, 0, 0, 0, 0},
      {"50 behind: red", Triple(0, 0, -50), true, 1.0f, 0.05f, 1.0f, 0.0f},
      {"499 behind: green, nearly clear", Triple(0, 0, -499), true, 0.005f, 0.0101f, 0.005f, 1.0f},
      {"500 behind: none", Triple(0, 0, -500), false, 0, 0, 0, 0},
      {"h_z = -0.35: half alpha", Triple(std::sqrt(1.0f - 0.35f * 0.35f) * 200.0f, 0, -0.35f * 200.0f), true, 0.5f,
       0.04f, 1.0f, 0.5f},
      {"to the side (h_z = 0): none", Triple(200, 0, 0), false, 0, 0, 0, 0},
      {"straight above: none", Triple(0, 200, 0), false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp leaves four cars; with two, the result depends on car 1 alone.
    CarCount = 2;
    Cars[1].Position = c.at;
    const PointerChoice p = ChooseNearestOpponent(LookingAlongZ());
    ASSERT_EQ(p.Car >= 0, c.found);
    if (!c.found) continue;
    EXPECT_NEAR(p.Alpha, c.alpha, 1e-4f);
    EXPECT_NEAR(p.Scale, c.scale, 1e-5f);
    EXPECT_NEAR(p.Red, c.red, 1e-4f);
    EXPECT_NEAR(p.Green, c.green, 1e-4f);
  }
}

TEST_F(MarkerTest, PointerTakesTheNearestAndSkipsLeftOutCars) {
  // The changes below build on one another. Car 3 is nearest but left out for its DriverState, so
  // car 2 at 200 wins; once that is inactive, car 1 at 300 remains.
  Cars[1].Position = Triple(0, 0, -300);
  Cars[2].Position = Triple(0, 0, -200);
  Cars[3].Position = Triple(0, 0, -100);
  Cars[3].DriverState = 4;
  EXPECT_EQ(ChooseNearestOpponent(LookingAlongZ()).Car, 2);
  Cars[2].Active = 0;
  EXPECT_EQ(ChooseNearestOpponent(LookingAlongZ()).Car, 1);
  // Fox hunt: when the player is a hunter (ID above 1), other hunters are left out.
  RaceType = kRaceTypeFoxHunt;
  // SetUp gave cars 1 to 3 the IDs 2 to 4, so all of them are hunters like the player now and none
  // is left to point at.
  RaceSetup.Racers[0].ID = 2;
  EXPECT_EQ(ChooseNearestOpponent(LookingAlongZ()).Car, -1);
  RaceSetup.Racers[1].ID = 1;  // car 1 is the fox
  EXPECT_EQ(ChooseNearestOpponent(LookingAlongZ()).Car, 1);
}

TEST_F(MarkerTest, MarkerChoiceTable) {
  struct Case {
    const char* what;
    int type;
    std::uint8_t suppress;
    std::uint32_t cameraStatus;
    int counter;
    int carLimit, foxLimit;
    int finishedCar, farCar;
    int expected[8];
    int count;
  };
  // A limit of 0 means no limit. In the fox hunt row the limit 3 is itself included: car 2 has ID
  // 3 and is listed, car 3 has ID 4 and ends the list. The camera's own car, index 0, is in none
  // of the lists.
  const Case cases[] = {
      {"every other car", 13, 0, 15, 1, 0, 0, -1, -1, {1, 2, 3}, 3},
      {"finished and far cars left out", 13, 0, 15, 1, 0, 0, 2, 3, {1}, 1},
      {"camera car cannot drive", 13, 0, 15 | kCarStatusNoDrive, 1, 0, 0, -1, -1, {}, 0},
      {"race counter below 1", 13, 0, 15, 0, 0, 0, -1, -1, {}, 0},
      {"type 16 with a switch", 16, 1, 15, 1, 0, 0, -1, -1, {}, 0},
      {"type 16 without", 16, 0, 15, 1, 0, 0, -1, -1, {1, 2, 3}, 3},
      {"car limit 2 ends the loop", 13, 0, 15, 1, 2, 0, -1, -1, {1, 2}, 2},
      {"fox hunt ends at the ID limit", 8, 0, 15, 1, 0, 3, -1, -1, {1, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    RaceType = c.type;
    OpponentMarkerSettings.Suppress[1] = c.suppress;
    OpponentMarkerSettings.CarLimit = c.carLimit;
    OpponentMarkerSettings.FoxHuntIdLimit = c.foxLimit;
    Cars[0].Status = c.cameraStatus;
    Cars[0].RaceCounter = c.counter;
    if (c.finishedCar >= 0) Cars[c.finishedCar].Finished = 1;
    if (c.farCar >= 0) Cars[c.farCar].Position = Triple(2500, 0, 0);
    int out[8];
    const int n = OpponentMarkerCars(out);
    // Stops here on a wrong count, since the loop below reads only as many entries of out as were
    // reported.
    ASSERT_EQ(n, c.count);
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.expected[i]);
  }
}

TEST_F(MarkerTest, MarkerHeightBobAndModelSlot) {
  CarRecord& car = Cars[1];
  car.Position = Triple(10, 100, 20);
  // 24 lies above the minimum height of 20, so the mesh's own value counts here.
  mesh_.HeaderFloats[3] = 24.0f;
  // At clock 0 the marker stands h + 30 above the car, h = largest y x up-axis y.
  EXPECT_NEAR(OpponentMarkerPosition(car, 0.0f).y, 100.0f + 24.0f + 30.0f, 1e-4f);
  // Rotation angle a = 2 t; the bob 25 sin(2a) peaks at a = pi / 4.
  EXPECT_NEAR(OpponentMarkerPosition(car, 3.14159265f / 8.0f).y, 100.0f + 24.0f + 55.0f, 1e-3f);
  car.Mesh = nullptr;
  EXPECT_NEAR(OpponentMarkerPosition(car, 0.0f).y, 150.0f, 1e-4f) << "20 without a mesh";
  // The height of 5 is raised to 20, which gives 100 + 20 + 30 = 150, the same as without a mesh.
  mesh_.HeaderFloats[3] = 5.0f;
  car.Mesh = &mesh_;
  EXPECT_NEAR(OpponentMarkerPosition(car, 0.0f).y, 150.0f, 1e-4f) << "at least 20";
  // The slot is the number less one, held between 0 and 2: 7 gives 2 and -4 gives 0.
  const int slots[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {7, 2}, {-4, 0}};
  for (const auto& s : slots) EXPECT_EQ(OpponentMarkerSlot(s[0]), s[1]) << s[0];
}

TEST_F(MarkerTest, BracketChoiceTable) {
  RaceType = kRaceTypeContact;
  struct Case {
    const char* what;
    int car;
    std::uint32_t status;
    bool mesh;
    float distance;
    bool bracket;
  };
  // The low four bits of the status stand for the wheels on the ground, and at least three must be
  // set: 7 passes, 3 does not. Bit 23 rules the car out even on four wheels.
  const Case cases[] = {
      {"on four wheels", 1, 15, true, 100, true},
      {"on three wheels", 1, 7, true, 100, true},
      {"on two wheels", 1, 3, true, 100, false},
      {"referee's flag", 1, 15 | (1u << 23), true, 100, false},
      {"no collision mesh", 1, 15, false, 100, false},
      {"2000 units away", 1, 15, true, 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    RaceType = kRaceTypeContact;
    // SetUp makes four cars, and cars 2 and 3 would qualify for brackets themselves; with two cars
    // the count can only come from car 1.
    CarCount = 2;
    Cars[c.car].Status = c.status;
    Cars[c.car].Mesh = c.mesh ? &mesh_ : nullptr;
    Cars[c.car].Position = Triple(c.distance, 0, 0);
    int out[8];
    EXPECT_EQ(TargetBracketCars(out) == 1, c.bracket);
  }
  // The car at index 0 never gets brackets, even when another car holds the camera.
  SetUp();
  CarCount = 2;
  // Car 0 would otherwise qualify: SetUp put it on four wheels with a mesh, at the same place as
  // the camera car.
  CameraCarIndex = 1;
  int out[8];
  EXPECT_EQ(TargetBracketCars(out), 0);
}

}  // namespace
