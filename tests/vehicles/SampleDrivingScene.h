// The sample cars on the sample scenario, driven headless through the
// controller layer as the race's simulation step drives them: per car the
// mounts, the port's controls and the drivetrain, then the water and the
// physics step,
// then per car the wheel contacts, the wheel effects and the suspension
// nodes. After every step every car's state must be finite.
#pragma once
#include "models/ModelTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "input/Controllers.h"
#include "physics/CollisionWorld.h"
#include "physics/PhysicsWorld.h"
#include "physics/WaterBodies.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"
#include "vehicles/DriveForces.h"
#include "vehicles/PlayerControls.h"
#include "vehicles/SampleCars.h"
#include "vehicles/Trailers.h"
#include "vehicles/WheelMounts.h"
#include "vehicles/WheelSurface.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/Weather.h"
#include "support/ContentCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

constexpr float kDriveStep = 1.0f / 60.0f;

// One race step of every car; false when a car's state is no longer finite.
inline bool StepCars(float dt) {
  RaceFrameTime = dt;
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    SetWheelMounts(car);
    ApplyPlayerControls(car, false, dt);
    UpdateDriveForces(car, dt);
  }
  UpdateCarBodies(dt);  // water, before the world step as in a race
  StepPhysicsWorld(*CollisionWorld, dt);
  bool finite = true;
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    UpdateWheelContacts(car.Body, dt);
    WheelSurfaceEffects(car.Body, dt);
    WheelSkidEffects(car.Body, dt);
    UpdateSuspensionNodes(car);
    finite = finite && CarStateFinite(car);
  }
  RaceTime += dt;
  RaceClock += dt;
  return finite;
}

class SampleDrivingTest : public ModelDeviceTest {
 public:
  void SetUp() override {
    ResetModelLoadOptions();
    savedSetup_ = RaceSetup;
    savedOptions_ = GameOptions;
    savedRaceType_ = RaceType;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    InitScenarioConvexSlots();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleScenario, dir_.Path()));
    Start(true);
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleCars, dir_.Path()));
    VGK::BuildSampleDataSet(dataSet_);
    SetCarDataSet(&dataSet_);
    RaceSetup.SplitScreen = 0;
    RaceSetup.TargetMission = 0;
    RaceSetup.RealismLevel = 50;
    RaceSetup.WeatherKind = 0;
    RaceType = 1;
    PlayerCarIndex = 0;
    GameOptions = GameOptionsRecord{};
    GameOptions.AutomaticGears = true;
    RaceFlags = RaceFlagBytes{};
    for (auto& p : PortControls) p = PortControlsRecord{};
    for (auto& v : ViewMode) v = 0;
    CreateCollisionWorld();
    ResetCollisionWorld();
    ASSERT_TRUE(LoadScenario(kSampleScenarioName, 1, 0));
    const float x = static_cast<float>(Scenario.Grid.Width) * 512 * 0.1f;
    const float z = static_cast<float>(Scenario.Grid.Height) * 512 * 0.1f;
    const Triple edges[kBoundaryPlaneCount] = {Triple(x, 0, 0), Triple(-x, 0, 0), Triple(0, 0, z), Triple(0, 0, -z)};
    for (int i = 0; i < kBoundaryPlaneCount; ++i) {
      BoundaryPlaneBodies[i]->Position = edges[i];
      UpdateBodyDerived(*BoundaryPlaneBodies[i]);
    }
    ResetEffects();
    RaceTime = 0;
    RaceClock = 0;
    CarCount = 0;
  }
  void TearDown() override {
    for (int i = 0; i < kMaxCars; ++i) FreeCar(Cars[i]);
    for (int i = 0; i < kMaxCars; ++i) Cars[i].InputPort = -1;
    CarCount = 0;
    FreeTrailers();
    DestroyCollisionWorld();
    UnloadScenario();
    ResetEffects();
    SetCarDataSet(nullptr);
    RaceSetup = savedSetup_;
    GameOptions = savedOptions_;
    RaceType = savedRaceType_;
    for (auto& p : PortControls) p = PortControlsRecord{};
    ModelDeviceTest::TearDown();
  }

  // A fresh scene for the next car of a table.
  void Restart() {
    TearDown();
    SetUp();
  }

  // Loads the car of model row `row` as car `index` on port `port` (1..4),
  // placed at `position` (units) facing `forward`, and lets it settle.
  bool AddCar(int index, int row, int port, const Triple& position, const Triple& forward) {
    RacerSetup r;
    r.CarNumber = row;
    r.DriverIndex = 1;
    r.PlateStyle = 1;
    std::snprintf(r.PlateText, sizeof r.PlateText, "M %d", index);
    if (!InitCar(Cars[index], index, &r)) return false;
    CarCount = std::max(CarCount, index + 1);
    Cars[index].InputPort = port;
    Matrix3 m;
    const Triple f = Triple(forward.x, 0, forward.z).Normalized();
    m.SetColumn(0, Triple(f.z, 0, -f.x));
    m.SetColumn(1, Triple(0, 1, 0));
    m.SetColumn(2, f);
    PlaceCar(m, Cars[index], 0, position.x, position.y, position.z, 0);
    return true;
  }
  static void SetInputs(int port, float steer, float throttle, float brake, std::uint32_t buttons = 0) {
    PortControlsRecord& p = PortControls[port - 1];
    p.Changed = buttons ^ p.Buttons;
    p.Buttons = buttons;
    p.Steer = steer;
    p.Accelerate = throttle;
    p.Brake = brake;
  }
  // The start of the circuit, on the road, and its direction.
  static Triple StartPoint(float up = 8.0f) {
    const auto line = SampleCircuitLine();
    return line[0] + Triple(0, up, 0);
  }
  static Triple StartDirection() {
    const auto line = SampleCircuitLine();
    return (line[3] - line[0]).Normalized();
  }
  // Holds the brake until the car rests on its four wheels (at most 10 s):
  // a placed car drops onto the road first.
  static bool Settle(CarRecord& car, int port) {
    int resting = 0;
    for (int i = 0; i < 600 && resting < 10; ++i) {
      SetInputs(port, 0, 0, 1.0f);
      if (!StepCars(kDriveStep)) return false;
      resting = (car.Status & 15u) == 15u && car.Speed < 0.05f ? resting + 1 : 0;
    }
    return resting >= 10;
  }
  static float KmH(const CarRecord& car) { return car.Drive.DisplayedSpeed; }
  static float ForwardSpeed(const CarRecord& car) { return car.Velocity.Dot(car.Matrix.Forward()); }

  VGK::CQ_NDDataSet dataSet_;
  RaceSetupRecord savedSetup_;
  GameOptionsRecord savedOptions_;
  std::int32_t savedRaceType_ = 0;
};

// A simple driver for the circuit: it steers toward a point on the centre
// line ahead (farther ahead at speed) and picks a speed from the sharpest
// curve within its braking distance.
struct CircuitDriver {
  std::vector<Triple> line = SampleCircuitLine();
  int index = 0;         // the nearest centre-line point
  float lateralAcc = 5.0f;  // m/s^2 the driver dares in curves
  float maxSpeed = 1e9f;    // m/s
  int laps = 0;
  float steering = 1.0f;  // 0 leaves the wheel straight (to see the road checks fail)
  float worstOffset = 0;  // metres from the centre line
  float travelled = 0;    // centre-line points passed, as metres
  float lowestUp = 1;     // the smallest vertical part of the car's up axis
  float worstHeading = 0;  // degrees between the car's heading and the road's

  int Wrap(int i) const {
    const int n = static_cast<int>(line.size());
    return ((i % n) + n) % n;
  }
  // Curve radius (metres) through three points.
  static float Radius(const Triple& a, const Triple& b, const Triple& c) {
    const Triple ab = b - a, bc = c - b, ca = a - c;
    const float cross = std::fabs(ab.x * bc.z - ab.z * bc.x);
    if (cross < 1e-6f) return 1e6f;
    return ab.Length() * bc.Length() * ca.Length() / (2.0f * cross) * 0.1f;
  }
  void Drive(const CarRecord& car, int port) {
    const Triple p = car.Position;
    const int n = static_cast<int>(line.size());
    // Nearest point, searched a little back and ahead of the last one.
    int best = index;
    float bestD = 1e30f;
    for (int k = -5; k <= 30; ++k) {
      const int i = Wrap(index + k);
      const Triple d = line[static_cast<std::size_t>(i)] - p;
      const float dd = d.x * d.x + d.z * d.z;
      if (dd < bestD) {
        bestD = dd;
        best = i;
      }
    }
    int moved = best - index;
    if (moved < -n / 2) moved += n;
    if (moved > n / 2) moved -= n;
    if (moved > 0) travelled += static_cast<float>(moved) * 4.0f;
    if (index > n * 3 / 4 && best < n / 4) ++laps;
    index = best;
    worstOffset = std::max(worstOffset, std::sqrt(bestD) * 0.1f);
    lowestUp = std::min(lowestUp, car.Matrix.Up().y);
    {
      const Triple road = line[static_cast<std::size_t>(Wrap(index + 1))] - line[static_cast<std::size_t>(index)];
      const Triple f = car.Matrix.Forward();
      const float along = Triple(road.x, 0, road.z).Normalized().Dot(Triple(f.x, 0, f.z).Normalized());
      worstHeading = std::max(worstHeading, std::acos(std::clamp(along, -1.0f, 1.0f)) * 57.29578f);
    }

    // Heading toward the centre line's direction a little ahead, plus a
    // pull back onto the line (cross-track error e, metres).
    const float speed = car.Speed;
    const int ahead = 1 + static_cast<int>(speed * 0.12f);
    const Triple a = line[static_cast<std::size_t>(Wrap(index + ahead))];
    const Triple b = line[static_cast<std::size_t>(Wrap(index + ahead + 2))];
    const Triple right = car.Matrix.Right(), forward = car.Matrix.Forward();
    const Triple tangent = b - a;
    const float heading = std::atan2(tangent.Dot(right), tangent.Dot(forward));
    const Triple toLine = line[static_cast<std::size_t>(index)] - p;
    const float e = toLine.Dot(right) * 0.1f;
    const float wanted = heading + std::atan2(1.5f * e, speed + 2.0f);
    const float steer =
        steering * std::copysign(std::pow(std::min(std::fabs(wanted) / 0.12f, 1.0f), 0.83f), wanted);

    // The speed for the sharpest curve within the braking distance.
    float vt = maxSpeed;
    const int look = 6 + static_cast<int>(speed * speed / (2.0f * 5.0f) / 4.0f);
    for (int k = 0; k < look; k += 2) {
      const float r = Radius(line[static_cast<std::size_t>(Wrap(index + k))],
                             line[static_cast<std::size_t>(Wrap(index + k + 4))],
                             line[static_cast<std::size_t>(Wrap(index + k + 8))]);
      const float distance = static_cast<float>(k) * 4.0f;  // metres
      vt = std::min(vt, std::sqrt(lateralAcc * r + 2.0f * 5.0f * distance));
      // Crests: slow enough to stay on the ground (centripetal below 0.6 g).
      const float y0 = line[static_cast<std::size_t>(Wrap(index + k))].y * 0.1f;
      const float y1 = line[static_cast<std::size_t>(Wrap(index + k + 4))].y * 0.1f;
      const float y2 = line[static_cast<std::size_t>(Wrap(index + k + 8))].y * 0.1f;
      const float bend = (y2 - 2.0f * y1 + y0) / (16.0f * 16.0f);
      if (bend < 0.0f) vt = std::min(vt, std::sqrt(0.6f * 9.81f / -bend + 2.0f * 5.0f * distance));
      // A kink in the road's height (a bridge's end): slowly over it.
      const float ya = line[static_cast<std::size_t>(Wrap(index + k - 1))].y * 0.1f;
      const float yb = line[static_cast<std::size_t>(Wrap(index + k + 1))].y * 0.1f;
      if (std::fabs((yb - y0) - (y0 - ya)) > 0.3f) vt = std::min(vt, std::sqrt(8.0f * 8.0f + 2.0f * 5.0f * distance));
    }
    const float throttle = std::clamp((vt - speed) * 0.5f, 0.0f, 1.0f);
    const float brake = std::clamp((speed - vt) * 0.3f, 0.0f, 1.0f);
    PortControls[port - 1].PedalDevice = 1;
    SampleDrivingTest::SetInputs(port, steer, throttle, brake);
  }
};
