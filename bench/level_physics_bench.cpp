// A car-like body on four sprung wheels and 50 boxes dropped onto the sample
// scenario's level mesh near the start, stepped 600 times at 60 steps a
// second: the game's own physics (level triangles gathered per body from
// the fine index, wheel probes against the mesh) beside Bullet doing the
// same work in the same run (a btBvhTriangleMeshShape of the same solid
// triangles, a btRaycastVehicle with the same mass, suspension and wheel
// radius, the same boxes).
#include "graphics/GraphicsDevice.h"
#include "physics/CollisionWorld.h"
#include "physics/Convex.h"
#include "physics/PhysicsWorld.h"
#include "platform/D3D9.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/Weather.h"

#include <SDL.h>
#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef M42_HAVE_BULLET
#include "BulletLevel.h"
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>
#endif

namespace {

namespace fs = std::filesystem;

// Each benchmark builds a fresh scene per iteration with the clock stopped, times only the 600
// steps, then reads the car's height change, wheel contacts and slow boxes so the two outcomes can
// be compared. LoadLevel must succeed first, because the start position and the collision world
// come from it. CarStart and BoxPose feed both scenes the same poses. The game scene puts its
// bodies into the global CollisionWorld and takes them out again when destroyed, while the Bullet
// scene carries a world of its own.
constexpr float kStep = 1.0f / 60.0f;
constexpr int kSteps = 600;
constexpr int kBoxCount = 50;
constexpr float kBoxMass = 100.0f;
constexpr float kCarMass = 1200.0f;
const Triple kCarSize(1.8f, 0.6f, 4.2f);
constexpr float kWheelRadius = 0.32f;
constexpr float kMountY = -0.3f;
// Wheel travel measured from the mount, with y up: 0.1 above it to 0.35 below, 0.45 in all.
constexpr float kHighest = 0.1f;
constexpr float kLowest = -0.35f;
constexpr float kRest = -0.3f;
constexpr float kSpring = 30000.0f;
constexpr float kDamper = 4000.0f;
// Wheels 0 and 1 sit at positive z and are the front pair; the Bullet scene marks them so with i <
// 2.
const float kWheelX[4] = {-0.8f, 0.8f, -0.8f, 0.8f};
const float kWheelZ[4] = {1.4f, 1.4f, -1.4f, -1.4f};

// The level is loaded on the first call only, and later calls return the stored result, so both
// benchmarks use one loaded level.
bool LoadLevel() {
  static const bool ok = [] {
    fs::path dir;
    if (!OpenBenchDevice("m42_level_bench_", dir)) return false;
    if (!WriteSampleScenario(dir.string())) return false;
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    ScenarioWeather.Seed = 0;
    ConfigSettings.GrassDetail = 1;
    RaceType = 1;
    if (!LoadScenario(kSampleScenarioName, 1, 0)) return false;
    CreateCollisionWorld();
    ResetCollisionWorld();
    // The factor 0.1 takes scenario units to physics units, as in CarStart: a grid 10 wide puts
    // the side planes at x = 512 and -512.
    const float x = Scenario.Grid.Width * 512 * 0.1f;
    const float z = Scenario.Grid.Height * 512 * 0.1f;
    const Triple edges[kBoundaryPlaneCount] = {Triple(x, 0, 0), Triple(-x, 0, 0), Triple(0, 0, z), Triple(0, 0, -z)};
    for (int i = 0; i < kBoundaryPlaneCount; ++i) {
      BoundaryPlaneBodies[i]->Position = edges[i];
      // A pose written by hand must be followed by this call, so that the values derived from it
      // match; the scene code below does the same.
      UpdateBodyDerived(*BoundaryPlaneBodies[i]);
    }
    return true;
  }();
  return ok;
}

// The start point raised by 0.6. It is also the zero level for the car_dy_m counter in both
// benchmarks.
Triple CarStart() { return Scenario.StartPosition * 0.1f + Triple(0, 0.6f, 0); }

// Box i: a 5 x 10 grid beside the car, 2 to 4 m up, a little turned.
void BoxPose(int i, Triple& position, Triple& turn) {
  const Triple start = Scenario.StartPosition * 0.1f;
  // Integer division picks the row and the remainder the column: box 7 has column 2 and row 1, so
  // its offset is 7.2, 2.2, -6.4.
  position = start + Triple(4.0f + (i % 5) * 1.6f, 2.0f + 0.2f * (i % 3), -8.0f + (i / 5) * 1.6f);
  // A rotation vector: its direction is the axis and its length the angle in radians. It depends
  // on i alone, so both engines and every iteration get the same turns.
  turn = Triple(0.3f * std::sin(i * 1.7f), 0.5f * std::sin(i * 0.9f), 0.3f * std::cos(i * 1.3f));
}

// Owns the car, the boxes and their shapes. Bodies hold raw pointers to shapes and wheels inside
// this object, so it must stay at one address while it lives; the benchmark keeps it on the heap.
struct GameScene {
  Convex carShape;
  RigidBody car;
  WheelState wheels[4];
  std::vector<std::unique_ptr<Convex>> shapes;
  std::vector<std::unique_ptr<RigidBody>> boxes;

  GameScene() {
    BuildConvexBox(kCarSize, carShape);
    InitRigidBody(car);
    car.Kind = kBodyCar;
    car.Shapes = &carShape;
    // The mass goes in as a density, so it is divided by the box volume: 1200 / 4.536 is about
    // 264.6. The boxes have volume 1, so their mass serves as the density unchanged.
    SetBodyMass(car, kCarMass / (kCarSize.x * kCarSize.y * kCarSize.z), 1.4f);
    car.Position = CarStart();
    UpdateBodyDerived(car);
    for (int i = 0; i < 4; ++i) {
      WheelState& wh = wheels[i];
      wh.MountPoint = Triple(kWheelX[i], kMountY, kWheelZ[i]);
      wh.Axle = Triple(1, 0, 0);
      wh.SuspensionAxis = Triple(0, 1, 0);
      wh.Radius = kWheelRadius;
      wh.LowestPosition = kLowest;
      wh.HighestPosition = kHighest;
      wh.RestPosition = kRest;
      wh.Spring = kSpring;
      wh.Damper = kDamper;
      wh.Grip = 1.0f;
      wh.Friction = 1.0f;
      wh.SpinInertia = 1.0f;
      wh.BrakeTorque = 3000.0f;
    }
    car.Wheels = wheels;
    car.WheelCount = 4;
    AddBodyToWorld(*CollisionWorld, car);
    for (int i = 0; i < kBoxCount; ++i) {
      auto shape = std::make_unique<Convex>();
      BuildConvexBox(Triple(1, 1, 1), *shape);
      auto body = std::make_unique<RigidBody>();
      InitRigidBody(*body);
      body->Kind = kBodyLoose;
      body->Shapes = shape.get();
      SetBodyMass(*body, kBoxMass, 1.0f);
      Triple turn;
      BoxPose(i, body->Position, turn);
      QuaternionFromRotationVector(body->Orientation, turn);
      UpdateBodyDerived(*body);
      AddBodyToWorld(*CollisionWorld, *body);
      // Moving the unique_ptr does not move the object it owns, so the pointers taken above stay
      // valid as the vectors grow.
      shapes.push_back(std::move(shape));
      boxes.push_back(std::move(body));
    }
  }
  // The world outlives the scene, so the bodies must leave it before their memory is freed;
  // otherwise the next iteration would step them too.
  ~GameScene() {
    RemoveBodyFromWorld(*CollisionWorld, car);
    for (auto& b : boxes) RemoveBodyFromWorld(*CollisionWorld, *b);
  }
};

void BM_GameLevelPhysics(benchmark::State& state) {
  if (!LoadLevel()) {
    state.SkipWithError("the sample scenario did not load");
    return;
  }
  float carHeight = 0.0f;
  int wheelsDown = 0;
  int resting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<GameScene>();
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) StepPhysicsWorld(*CollisionWorld, kStep);
    state.PauseTiming();
    // Read before the reset below destroys the scene. A negative value means the car ended lower
    // than it began. The counters keep the last iteration's values.
    carHeight = scene->car.Position.y - CarStart().y;
    wheelsDown = scene->car.WheelsInContact;
    resting = 0;
    // Only linear speed is tested, so a box spinning in place also counts as resting.
    for (auto& b : scene->boxes) resting += b->LinearVelocity.Length() < 0.1f ? 1 : 0;
    scene.reset();
    state.ResumeTiming();
  }
  state.counters["car_dy_m"] = carHeight;
  state.counters["wheels_down"] = wheelsDown;
  state.counters["boxes_resting"] = resting;
}
BENCHMARK(BM_GameLevelPhysics)->Unit(benchmark::kMillisecond);

#ifdef M42_HAVE_BULLET
// Member order matters: the world is built from the four members above it and so must come after
// them. Bodies and vehicle are declared later and are destroyed before the world, which is why the
// destructor detaches them first.
struct BulletScene {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  // Bullet takes half extents, so 0.5 makes the same unit cube as in the game scene.
  btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
  btBoxShape carShape{btVector3(kCarSize.x / 2, kCarSize.y / 2, kCarSize.z / 2)};
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  btRigidBody* car = nullptr;
  btRaycastVehicle::btVehicleTuning tuning;
  std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
  std::unique_ptr<btRaycastVehicle> vehicle;

  BulletScene() {
    world.setGravity(btVector3(0, -kGravity, 0));
    // Mass 0 makes the level static. It must be added first, since the resting count skips body 0
    // as the level.
    add(0.0f, LevelShape(), btTransform::getIdentity());
    for (int i = 0; i < kBoxCount; ++i) {
      Triple p;
      Triple turn;
      BoxPose(i, p, turn);
      btVector3 axis(turn.x, turn.y, turn.z);
      btScalar angle = axis.length();
      // The rotation vector is split into unit axis and angle; the test avoids dividing by a
      // length near zero.
      btQuaternion q = angle > 1e-6f ? btQuaternion(axis / angle, angle) : btQuaternion::getIdentity();
      add(kBoxMass, &boxShape, btTransform(q, btVector3(p.x, p.y, p.z)));
    }
    const Triple start = CarStart();
    car = add(kCarMass, &carShape, btTransform(btQuaternion::getIdentity(), btVector3(start.x, start.y, start.z)));
    // Keeps Bullet from putting the car to sleep once it slows down, so it is simulated through
    // all 600 steps.
    car->setActivationState(DISABLE_DEACTIVATION);
    // The same suspension: travel from the bump stop down to full droop, a
    // spring that carries a quarter of the weight at the game's resting
    // compression (Bullet's stiffness and damping are per kilogram).
    const float travel = kHighest - kLowest;
    // Here x is the share of the travel at which 2 * kSpring * x * x equals a quarter of the
    // weight. With gravity at 9.81 that is sqrt(2943 / 60000), about 0.22, or 0.1 m of the 0.45 m
    // travel, and the stiffness below comes to about 24.6.
    const float x = std::sqrt(kCarMass * kGravity / 4.0f / (2.0f * kSpring));
    tuning.m_suspensionStiffness = (kCarMass * kGravity / 4.0f) / (x * travel) / kCarMass;
    tuning.m_suspensionDamping = kDamper / kCarMass;
    tuning.m_suspensionCompression = kDamper / kCarMass;
    // Bullet wants this one in centimetres: 45.
    tuning.m_maxSuspensionTravelCm = travel * 100.0f;
    tuning.m_frictionSlip = 1.0f;
    raycaster = std::make_unique<btDefaultVehicleRaycaster>(&world);
    vehicle = std::make_unique<btRaycastVehicle>(tuning, car, raycaster.get());
    vehicle->setCoordinateSystem(0, 1, 2);
    world.addAction(vehicle.get());
    for (int i = 0; i < 4; ++i) {
      // The ray starts at the top of the travel, y = -0.2, and the rest length is the whole
      // travel, so full droop is at -0.65, the same as kMountY + kLowest.
      btWheelInfo& w = vehicle->addWheel(btVector3(kWheelX[i], kMountY + kHighest, kWheelZ[i]), btVector3(0, -1, 0),
                                         btVector3(-1, 0, 0), travel, kWheelRadius, tuning, i < 2);
      w.m_rollInfluence = 1.0f;
    }
    for (int i = 0; i < 4; ++i) vehicle->setBrake(3000.0f, i);
  }
  // Creates a body, adds it to the world and keeps ownership here; the returned pointer is only
  // borrowed. With mass 0 the inertia stays zero, which Bullet takes as a static body. The shape
  // is not owned and must outlive the body.
  btRigidBody* add(float mass, btCollisionShape* shape, const btTransform& pose) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
    auto state = std::make_unique<btDefaultMotionState>(pose);
    btRigidBody::btRigidBodyConstructionInfo info(mass, state.get(), shape, inertia);
    info.m_friction = 1.0f;
    auto body = std::make_unique<btRigidBody>(info);
    world.addRigidBody(body.get());
    btRigidBody* raw = body.get();
    states.push_back(std::move(state));
    bodies.push_back(std::move(body));
    return raw;
  }
  ~BulletScene() {
    world.removeAction(vehicle.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
};

void BM_BulletLevelPhysics(benchmark::State& state) {
  if (!LoadLevel()) {
    state.SkipWithError("the sample scenario did not load");
    return;
  }
  LevelShape();
  float carHeight = 0.0f;
  int wheelsDown = 0;
  int resting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto scene = std::make_unique<BulletScene>();
    state.ResumeTiming();
    // With 0 substeps allowed, Bullet advances exactly one step of the given length and does not
    // split or save up time, so both engines take 600 equal steps.
    for (int s = 0; s < kSteps; ++s) scene->world.stepSimulation(kStep, 0);
    state.PauseTiming();
    carHeight = static_cast<float>(scene->car->getCenterOfMassPosition().y()) - CarStart().y;
    wheelsDown = 0;
    for (int i = 0; i < 4; ++i) wheelsDown += scene->vehicle->getWheelInfo(i).m_raycastInfo.m_isInContact ? 1 : 0;
    resting = 0;
    // Body 0 is the level and the last one is the car, so of 52 bodies indices 1 to 50 are
    // counted, the boxes.
    for (std::size_t i = 1; i + 1 < scene->bodies.size(); ++i)
      resting += scene->bodies[i]->getLinearVelocity().length() < 0.1f ? 1 : 0;
    scene.reset();
    state.ResumeTiming();
  }
  state.counters["car_dy_m"] = carHeight;
  state.counters["wheels_down"] = wheelsDown;
  state.counters["boxes_resting"] = resting;
}
BENCHMARK(BM_BulletLevelPhysics)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
