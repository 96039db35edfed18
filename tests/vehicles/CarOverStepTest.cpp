// The sample cars driven over a step in flat ground: up onto a raised strip
// and down off its far end, at a steady speed, with the strip's edges across
// the car's path or at a shallow angle to it. The step is built two ways: as
// level triangles (a lower and an upper surface with no face between, as a
// road's edge lies beside lower ground) and as a static box whose top is the
// strip. The car bumps over each edge and goes on: it stays on its wheels.
// The figures of every case are printed ("figure:") for the record.
#include "SampleDrivingScene.h"

#include "physics/LevelTestScene.h"
#include "physics/Convex.h"

#include <array>
#include <cstdlib>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;
// The ground's rectangle (metres): six cells along z give the fastest car
// room to reach 100 km/h before the strip.
constexpr int kRows = 6;
constexpr float kHalfWidth = 40.0f;
constexpr float kGroundZ = 51.2f * kRows;
// The strip's first edge crosses the car's path here; the strip is 40 m
// long along the path, and the run goes on 40 m beyond it.
constexpr float kEdgeZ = 150.0f;
constexpr float kStripAlongPath = 40.0f;
constexpr float kRunOn = 40.0f;

enum class StepBuild { kLevelEdge, kHullBox };

struct StepCase {
  StepBuild build;
  float height;     // metres
  float kmh;        // speed over the step
  float edgeAngle;  // degrees between the car's path and the strip's edges (90: straight across)
};

// A convex polygon (x, z) clipped to the side of a line where
// (p - point) . normal >= 0.
std::vector<std::array<float, 2>> Clip(const std::vector<std::array<float, 2>>& polygon, float px, float pz, float nx,
                                       float nz) {
  std::vector<std::array<float, 2>> out;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = polygon[i];
    const auto& b = polygon[(i + 1) % n];
    const float da = (a[0] - px) * nx + (a[1] - pz) * nz;
    const float db = (b[0] - px) * nx + (b[1] - pz) * nz;
    if (da >= 0.0f) out.push_back(a);
    if ((da >= 0.0f) != (db >= 0.0f)) {
      const float t = da / (da - db);
      out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
    }
  }
  return out;
}

// Fan triangles of a convex polygon at height y, facing up.
void AddPolygon(physics_test::TestLevel& level, const std::vector<std::array<float, 2>>& polygon, float y) {
  for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
    const Triple a(polygon[0][0], y, polygon[0][1]);
    const Triple b(polygon[i][0], y, polygon[i][1]);
    const Triple c(polygon[i + 1][0], y, polygon[i + 1][1]);
    // Counter-clockwise seen from above gives a normal facing down: turn it.
    const Triple n = (b - a).Cross(c - a);
    if (n.y >= 0.0f) level.Add(a, b, c);
    else level.Add(a, c, b);
  }
}

class CarOverStepTest : public SampleDrivingTest {
 protected:
  void TearDown() override {
    if (boxInWorld_) RemoveBodyFromWorld(*CollisionWorld, box_);
    boxInWorld_ = false;
    SampleDrivingTest::TearDown();
  }

  // The strip of the case in place of the sample scenario's level; the car
  // drives along +z at x = 0.
  void BuildStep(const StepCase& c) {
    UnloadScenario();
    const float a = c.edgeAngle * kPi / 180.0f;
    // The edges run along (sin a, cos a); their normal n points along the path.
    const float nx = -std::cos(a), nz = std::sin(a);
    const float width = kStripAlongPath * std::sin(a);  // across the strip
    const std::vector<std::array<float, 2>> ground = {
        {-kHalfWidth, -kGroundZ}, {kHalfWidth, -kGroundZ}, {kHalfWidth, kGroundZ}, {-kHalfWidth, kGroundZ}};
    physics_test::TestLevel level;
    level.Rows = kRows;
    if (c.build == StepBuild::kLevelEdge) {
      const float fx = nx * width, fz = kEdgeZ + nz * width;  // a point on the far edge
      AddPolygon(level, Clip(ground, 0.0f, kEdgeZ, -nx, -nz), 0.0f);
      AddPolygon(level, Clip(Clip(ground, 0.0f, kEdgeZ, nx, nz), fx, fz, -nx, -nz), c.height);
      AddPolygon(level, Clip(ground, fx, fz, nx, nz), 0.0f);
    } else {
      AddPolygon(level, ground, 0.0f);
      // A box reaching 1 m into the ground, its top the strip.
      const float length = 2.0f * kHalfWidth / std::max(std::sin(a), 0.2f);
      BuildConvexBox(Triple(length, c.height + 1.0f, width), boxShape_);
      InitRigidBody(box_);
      box_.Kind = kBodyStatic;
      box_.Group = 4;
      box_.Mask = 63;
      box_.Shapes = &boxShape_;
      box_.Position = Triple(nx * width * 0.5f, (c.height - 1.0f) * 0.5f, kEdgeZ + nz * width * 0.5f);
      QuaternionFromRotationVector(box_.Orientation, Triple(0.0f, a - kPi * 0.5f, 0.0f));
      UpdateBodyDerived(box_);
      // The box's long axis lies along the edges.
      const Triple along = box_.Matrix.Row(0);
      if (along.x * std::sin(a) + along.z * std::cos(a) < 0.999f) {
        QuaternionFromRotationVector(box_.Orientation, Triple(0.0f, kPi * 0.5f - a, 0.0f));
        UpdateBodyDerived(box_);
      }
      AddBodyToWorld(*CollisionWorld, box_);
      boxInWorld_ = true;
    }
    level.Install();
    const Triple edges[kBoundaryPlaneCount] = {Triple(kHalfWidth, 0, 0), Triple(-kHalfWidth, 0, 0),
                                               Triple(0, 0, kGroundZ), Triple(0, 0, -kGroundZ)};
    for (int i = 0; i < kBoundaryPlaneCount; ++i) {
      BoundaryPlaneBodies[i]->Position = edges[i];
      UpdateBodyDerived(*BoundaryPlaneBodies[i]);
    }
  }

  void DriveTable(int row, const char* name);

  Convex boxShape_;
  RigidBody box_;
  bool boxInWorld_ = false;
};

// Holds the car on x = 0 heading +z at the wanted speed (m/s).
void HoldLine(const CarRecord& car, float wanted) {
  const Triple p = car.Body.Position;
  const Triple aim = Triple(0.0f, p.y, p.z + 15.0f) - p;
  const Triple right = car.Matrix.Right(), forward = car.Matrix.Forward();
  const float heading = std::atan2(aim.Dot(right), aim.Dot(forward));
  const float steer = std::clamp(heading * 3.0f, -1.0f, 1.0f);
  const float throttle = std::clamp((wanted - car.Speed) * 0.5f, 0.0f, 1.0f);
  const float brake = std::clamp((car.Speed - wanted) * 0.3f, 0.0f, 1.0f);
  PortControls[0].PedalDevice = 1;
  SampleDrivingTest::SetInputs(1, steer, throttle, brake);
}

const char* BuildName(StepBuild b) { return b == StepBuild::kLevelEdge ? "level edge" : "hull box"; }

// Every case of the table for the car of one model row.
void CarOverStepTest::DriveTable(int row, const char* name) {
  std::vector<StepCase> cases;
  for (StepBuild build : {StepBuild::kLevelEdge, StepBuild::kHullBox})
    for (float height : {0.15f, 0.3f})
      for (float kmh : {30.0f, 60.0f, 100.0f})
        for (float angle : {90.0f, 20.0f}) cases.push_back(StepCase{build, height, kmh, angle});
  // M42_STEP_TRACE=kmh,height,angle,build(0 edge, 1 box) prints the wheels of that case.
  const char* trace = std::getenv("M42_STEP_TRACE");
  float traceKmh = -1, traceHeight = -1, traceAngle = -1;
  int traceBuild = -1;
  if (trace != nullptr) std::sscanf(trace, "%f,%f,%f,%d", &traceKmh, &traceHeight, &traceAngle, &traceBuild);
  bool first = true;
  for (const StepCase& c : cases) {
    const bool traced = traceKmh == c.kmh && std::fabs(traceHeight - c.height) < 0.01f && traceAngle == c.edgeAngle &&
                        traceBuild == static_cast<int>(c.build);
    if (trace != nullptr && !traced) continue;
    if (!first) Restart();
    first = false;
    BuildStep(c);
    const float wanted = c.kmh / 3.6f;
    // Far enough back to reach the speed: 0-100 km/h takes the pickup and
    // its trailer the longest.
    const float runUp = c.kmh <= 30.0f ? 50.0f : c.kmh <= 60.0f ? 130.0f : 280.0f;
    ASSERT_TRUE(AddCar(0, row, 1, Triple(0.0f, 8.0f, (kEdgeZ - runUp) * 10.0f), Triple(0, 0, 1))) << name;
    CarRecord& car = Cars[0];
    ASSERT_TRUE(Settle(car, 1)) << name;
    // The speed is taken before the car's front corner can reach the strip;
    // the strip's up edge counts from 3 m before the path crosses it, its
    // down edge likewise.
    const float measure = kEdgeZ - 10.0f, upEdge = kEdgeZ - 3.0f, downEdge = kEdgeZ + kStripAlongPath - 3.0f;
    const float end = kEdgeZ + kStripAlongPath + kRunOn;
    float speedBefore = -1.0f, lowestUpOnStrip = 1.0f, lowestUpAfter = 1.0f, peakLoad = 0.0f;
    const float weight = car.Body.Mass * 9.81f;
    for (int i = 0; i < 120 * 60 && car.Body.Position.z < end; ++i) {
      HoldLine(car, wanted);
      ASSERT_TRUE(StepCars(kDriveStep)) << name;
      const float z = car.Body.Position.z;
      if (z >= measure && speedBefore < 0.0f) speedBefore = car.Speed;
      if (z >= upEdge && z < downEdge) lowestUpOnStrip = std::min(lowestUpOnStrip, car.Matrix.Up().y);
      if (z >= downEdge) lowestUpAfter = std::min(lowestUpAfter, car.Matrix.Up().y);
      for (int k = 0; k < 4; ++k) {
        const WheelState& w = car.Body.Wheels[k];
        if (z >= upEdge) peakLoad = std::max(peakLoad, w.SuspensionForce / weight);
        if (traced && z >= upEdge - 2.0f)
          std::printf("trace: x %.2f y %.3f z %.2f speed %.1f wheel %d pos %.3f force %.2f bump %d contact %d "
                      "up.y %.3f fwd.y %.3f contacts %d\n",
                      car.Body.Position.x, car.Body.Position.y, z, car.Speed, k, w.Position,
                      w.SuspensionForce / weight, w.OnBumpStop, w.Contact, car.Matrix.Up().y, car.Matrix.Forward().y,
                      car.Body.ContactPartners);
      }
    }
    std::printf("figure: %-9s %-10s %.2f m %3.0f km/h edges at %2.0f deg: %.0f km/h before, lowest up.y up %.2f, "
                "down %.2f, largest wheel load %.1f x the car's weight, at z %.0f m\n",
                name, BuildName(c.build), c.height, c.kmh, c.edgeAngle, speedBefore * 3.6f, lowestUpOnStrip,
                lowestUpAfter, peakLoad, car.Body.Position.z);
    std::fflush(stdout);
    const std::string what = std::string(name) + " over a " + BuildName(c.build) + " of " + std::to_string(c.height) +
                             " m at " + std::to_string(c.kmh) + " km/h, edges at " + std::to_string(c.edgeAngle) +
                             " degrees";
    EXPECT_GT(speedBefore, wanted * 0.9f) << what << ": the car reaches its speed before the strip";
    EXPECT_LT(speedBefore, wanted * 1.1f) << what;
    EXPECT_GE(car.Body.Position.z, end) << what << ": the car goes on";
    EXPECT_GT(lowestUpOnStrip, 0.2f) << what << ": up onto the strip";
    EXPECT_GT(lowestUpAfter, 0.2f) << what << ": down off the strip";
  }
}

// One table, each car in a suite of its own so that they run side by side.
class HatchbackOverStepTest : public CarOverStepTest {};
class SaloonOverStepTest : public CarOverStepTest {};
class PickupOverStepTest : public CarOverStepTest {};
TEST_F(HatchbackOverStepTest, BumpsOverEachStepAndStaysOnItsWheels) { DriveTable(1, "Flitzer"); }
TEST_F(SaloonOverStepTest, BumpsOverEachStepAndStaysOnItsWheels) { DriveTable(2, "Limousine"); }
TEST_F(PickupOverStepTest, BumpsOverEachStepAndStaysOnItsWheels) { DriveTable(3, "Pickup"); }

}  // namespace

namespace {

// On the same flat ground without a strip each car slaloms at full lock
// from 100 km/h: it pulls between 1.2 and 2.5 g sideways at the peaks (the
// pickup the most, its trailer swinging behind it) and leans a few
// degrees. The wheels never meet a step here: the climb of a wheel onto
// higher ground plays no part, and the figures are those of a build
// without it (1.66, 1.46 and 2.33 g; 2.4, 2.2 and 3.4 degrees).
TEST_F(CarOverStepTest, EachCarSlalomsOnFlatGroundOnItsWheels) {
  bool first = true;
  for (const auto& [row, name] : {std::pair{1, "Flitzer"}, std::pair{2, "Limousine"}, std::pair{3, "Pickup"}}) {
    if (!first) Restart();
    first = false;
    BuildStep(StepCase{StepBuild::kLevelEdge, 0.0f, 100.0f, 90.0f});
    ASSERT_TRUE(AddCar(0, row, 1, Triple(0.0f, 8.0f, (kEdgeZ - 280.0f) * 10.0f), Triple(0, 0, 1))) << name;
    CarRecord& car = Cars[0];
    ASSERT_TRUE(Settle(car, 1)) << name;
    const float wanted = 100.0f / 3.6f;
    int i = 0;
    for (; i < 60 * 60 && car.Body.Position.z < kEdgeZ; ++i) {
      HoldLine(car, wanted);
      ASSERT_TRUE(StepCars(kDriveStep)) << name;
    }
    const float speed = car.Speed;
    float peak = 0.0f, lowestUp = 1.0f;
    for (int k = 0; k < 6 * 60; ++k) {
      HoldLine(car, wanted);
      PortControls[0].Steer = (k / 48) % 2 == 0 ? 1.0f : -1.0f;  // full lock, the other way every 0.8 s
      ASSERT_TRUE(StepCars(kDriveStep)) << name;
      peak = std::max(peak, std::fabs(car.Drive.LateralG) / 9.81f);
      lowestUp = std::min(lowestUp, car.Matrix.Up().y);
    }
    std::printf("figure: %-9s slalom at full lock from %.0f km/h on flat ground: %.2f g sideways at most, "
                "%.1f degrees of lean at most\n",
                name, speed * 3.6f, peak, std::acos(std::min(lowestUp, 1.0f)) * 57.29578f);
    EXPECT_GT(speed, wanted * 0.9f) << name;
    EXPECT_GT(peak, 1.2f) << name;
    EXPECT_LT(peak, 2.5f) << name;
    EXPECT_GT(lowestUp, 0.99f) << name << " leans a few degrees";
  }
}

}  // namespace

namespace {

// Full throttle from standing on the same flat ground without a strip, with
// the automatic gearbox, on the dry surface and on one with little grip
// (front and rear grip fields at 40 %), where the driven wheels spin on up
// to the top of first gear. Wheelspin at the launch holds first gear; once
// the car rolls at half of first gear's top speed a wheel that still spins
// no longer holds it. On the dry surface every car is out of first within a
// few seconds; on the slippery one before it nears first gear's top speed,
// and it never runs there with a driven wheel spinning (a build in which the
// spinning wheel held first whatever the speed ran there for 4 to 6 s and
// shifted at about 90 % of first gear's top speed).
TEST_F(CarOverStepTest, EachCarShiftsOutOfFirstAtFullThrottleWhateverItsWheelsDo) {
  struct Case {
    int row;
    const char* name;
    int grip;  // the surface's grip fields, percent
  };
  const Case cases[] = {{1, "Flitzer", 100}, {2, "Limousine", 100}, {3, "Pickup", 100},
                        {1, "Flitzer", 40},  {2, "Limousine", 40},  {3, "Pickup", 40}};
  bool first = true;
  for (const Case& c : cases) {
    if (!first) Restart();
    first = false;
    BuildStep(StepCase{StepBuild::kLevelEdge, 0.0f, 100.0f, 90.0f});
    ASSERT_FALSE(Scenario.Surfaces.empty());
    Scenario.Surfaces[0].FrontGrip = Scenario.Surfaces[0].RearGrip = static_cast<std::int16_t>(c.grip);
    ASSERT_TRUE(AddCar(0, c.row, 1, Triple(0.0f, 8.0f, (kEdgeZ - 280.0f) * 10.0f), Triple(0, 0, 1))) << c.name;
    CarRecord& car = Cars[0];
    ASSERT_TRUE(Settle(car, 1)) << c.name;
    ASSERT_EQ(car.Gear, 1) << c.name;
    const int drive = car.Params.DriveType;  // 0 rear, 1 front, 2 all wheels
    // First gear's top speed (m/s): the maximum rpm through first gear's ratio.
    const float firstTop = car.MaxRpm / (car.GearRatios[2] * 9.55f) * car.Wheels[0].Radius;
    float t = 0.0f, upshift = -1.0f, upshiftSpeed = 0.0f, launchSpin = 0.0f, spinningAtTop = 0.0f;
    for (int i = 0; i < 15 * 60 && upshift < 0.0f; ++i) {
      HoldLine(car, 1e3f);
      ASSERT_TRUE(StepCars(kDriveStep)) << c.name;
      t += kDriveStep;
      bool spinning = false;
      for (int k = 0; k < 4; ++k) {
        const bool driven = k < 2 ? drive != 0 : drive != 1;
        spinning = spinning || (driven && car.Drive.SkidState[k] == 1);
      }
      if (car.Gear == 1 && spinning && car.Speed < 0.3f * firstTop) launchSpin += kDriveStep;
      if (car.Gear == 1 && spinning && car.Rpm > 0.85f * car.MaxRpm && car.Speed > 0.55f * firstTop)
        spinningAtTop += kDriveStep;
      if (car.Gear > 1) {
        upshift = t;
        upshiftSpeed = car.Speed;
      }
    }
    std::printf("figure: %-9s on a surface of %3d %% grip: out of first after %.1f s at %.0f km/h (first gear's top "
                "%.0f km/h); %.1f s of wheelspin in first below %.0f km/h; %.1f s in first above %.0f rpm and "
                "%.0f km/h with a driven wheel spinning\n",
                c.name, c.grip, upshift, upshiftSpeed * 3.6f, firstTop * 3.6f, launchSpin, 0.3f * firstTop * 3.6f,
                spinningAtTop, 0.85f * car.MaxRpm, 0.55f * firstTop * 3.6f);
    const std::string what = std::string(c.name) + " on " + std::to_string(c.grip) + " % grip";
    ASSERT_GT(upshift, 0.0f) << what << ": the gearbox leaves first gear";
    EXPECT_GT(upshiftSpeed, 0.45f * firstTop) << what << ": not while the wheels spin at the launch";
    if (c.grip == 100) {
      EXPECT_LT(upshift, 5.0f) << what;
    } else {
      EXPECT_GT(launchSpin, 0.5f) << what << ": the driven wheels spin at the launch";
      EXPECT_LT(upshiftSpeed, 0.7f * firstTop) << what;
      EXPECT_LT(spinningAtTop, 0.5f) << what << ": a spinning wheel does not hold first at the top of its range";
    }
  }
}

}  // namespace
