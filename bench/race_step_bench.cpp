// The race's simulation step on the sample content: 8 computer-driven cars
// on the circuit and 160 traffic vehicles (the per-car limit of 20 around
// each of the 8 cars), the replay recording on, one simulated second (60
// steps of 1/60 s) of SimulateRaceStep and RecordReplayFrame per iteration,
// beside the same second of the physics step alone on the same world and the
// same bodies in Bullet (a btRaycastVehicle per car and traffic vehicle with
// the body's mass, hull, wheel mounts and suspension, on a
// btBvhTriangleMeshShape of the level), all in the same run. A fourth run
// times the step's parts through the step's phase hook. The cars start
// released from the race start's grid and race into the traffic; the
// counter car0_m_per_s says how far the first car drives in a second.
//
// The model table holds 320 models, so the 160 vehicles share the four
// sample types, loaded once.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "graphics/GraphicsDevice.h"
#include "physics/CollisionWorld.h"
#include "physics/NarrowPhase.h"
#include "physics/PhysicsWorld.h"
#include "platform/D3D9.h"
#include "race/RaceFrame.h"
#include "race/state/RaceState.h"
#include "race/RaceStepScene.h"
#include "race/replay/ReplayRecorder.h"
#include "vehicles/Cars.h"
#include "world/Traffic.h"

#include <SDL.h>
#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#ifdef M42_HAVE_BULLET
#include "BulletLevel.h"
#include "physics/CollShapes.h"
#include "physics/Convex.h"
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr float kStep = 1.0f / 60.0f;

VGK::CQ_NDDataSet SampleData;

bool Setup() {
  static const bool ok = [] {
    std::filesystem::path dir;
    return OpenBenchDevice("m42_race_step_bench_", dir) && SetUpRaceStepScene(dir.string(), SampleData);
  }();
  return ok;
}

void PlaceGrid() { PlaceRaceStepGrid(); }

// The part of the step the clock runs for, and the time each part took.
using Clock = std::chrono::steady_clock;
constexpr int kRecorderPhase = kStepPhaseCount;
double PhaseSeconds[kStepPhaseCount + 1];
int CurrentPhase = -1;
Clock::time_point PhaseStart;

void EnterPhase(int phase) {
  const Clock::time_point now = Clock::now();
  if (CurrentPhase >= 0) PhaseSeconds[CurrentPhase] += std::chrono::duration<double>(now - PhaseStart).count();
  CurrentPhase = phase;
  PhaseStart = now;
}

void LeavePhases() {
  EnterPhase(-1);
  CurrentPhase = -1;
}

enum class Run { kWholeStep, kPhysicsOnly, kTimedPhases };

// One frame of `step` seconds (the race step runs it in sub-steps of at
// most 1/60 s).
void OneStep(Run run, float step = kStep) {
  RaceFrameTime = step;
  if (run == Run::kPhysicsOnly) {
    StepPhysicsWorld(*CollisionWorld, step);
  } else {
    SimulateRaceStep();
    if (run == Run::kTimedPhases) EnterPhase(kRecorderPhase);
    RecordReplayFrame();
    if (run == Run::kTimedPhases) LeavePhases();
    RunClock += step;
  }
  RaceTime += step;
}

// Eight seconds of racing, then the grid again, so that every iteration
// races on the straight.
// framesPerSecond: the frames the second is run in (60: one step each).
void RaceOneSecond(benchmark::State& state, Run run, int framesPerSecond = 60) {
  if (!Setup()) {
    state.SkipWithError("the sample scenario, cars, traffic or the replay recording did not load");
    return;
  }
  PlaceGrid();
  for (double& t : PhaseSeconds) t = 0.0;
  if (run == Run::kTimedPhases) RaceStepPhaseHook = EnterPhase;
  int seconds = 0;
  const KeptGatherCounts gathersBefore = GetKeptGatherCounts();
  // How far the first car drives in a second: the scene is a race, not a
  // grid of standing cars.
  double driven = 0.0;
  int counted = 0;
  for (auto _ : state) {
    if (seconds++ == 8) {
      state.PauseTiming();
      PlaceGrid();
      seconds = 1;
      state.ResumeTiming();
    }
    const Triple from = Cars[0].Body.Position;
    for (int s = 0; s < framesPerSecond; ++s) OneStep(run, 1.0f / static_cast<float>(framesPerSecond));
    benchmark::ClobberMemory();
    const Triple d = Cars[0].Body.Position - from;
    driven += std::hypot(d.x, d.z);
    ++counted;
  }
  RaceStepPhaseHook = nullptr;
  if (run != Run::kPhysicsOnly && counted > 0) state.counters["car0_m_per_s"] = driven / counted;
  int active = 0;
  for (const TrafficVehicle& v : TrafficVehicles) active += v.Active;
  state.counters["traffic_active"] = active;
  // How often the level gather walked the fine index, against how often it
  // took a body's kept listings.
  const KeptGatherCounts gathers = GetKeptGatherCounts();
  const double walks = static_cast<double>(gathers.Walks - gathersBefore.Walks);
  const double reuses = static_cast<double>(gathers.Reuses - gathersBefore.Reuses);
  if (walks + reuses > 0) state.counters["gather_walks_pct"] = 100.0 * walks / (walks + reuses);
  state.counters["gather_overflows"] = static_cast<double>(gathers.Overflows - gathersBefore.Overflows);
  state.counters["gather_most_listings"] = gathers.MostListings;
  state.counters["step_us"] =
      benchmark::Counter(framesPerSecond, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["sub_steps"] = PhysicsSubSteps(1.0f / static_cast<float>(framesPerSecond));
  if (run == Run::kTimedPhases) {
    static const char* const kNames[kStepPhaseCount + 1] = {"p0_controls_drivers_pct", "p1_drive_forces_pct",
                                                            "p2_traffic_pct",          "p3_physics_pct",
                                                            "p4_wheel_contacts_pct",   "p5_race_rules_pct",
                                                            "p6_effects_pct",          "p7_recorder_pct"};
    double sum = 0.0;
    for (double t : PhaseSeconds) sum += t;
    for (int i = 0; i <= kStepPhaseCount; ++i) state.counters[kNames[i]] = sum > 0.0 ? 100.0 * PhaseSeconds[i] / sum : 0.0;
  }
}

void BM_RaceStepOneSimulatedSecond(benchmark::State& state) { RaceOneSecond(state, Run::kWholeStep); }
void BM_PhysicsStepOnlySameWorld(benchmark::State& state) { RaceOneSecond(state, Run::kPhysicsOnly); }
void BM_RaceStepPhaseShares(benchmark::State& state) { RaceOneSecond(state, Run::kTimedPhases); }
// A simulated second in frames of 1/arg s: step_us is what one frame costs
// (at 13 frames a second: five sub-steps).
void BM_RaceFramesOneSimulatedSecond(benchmark::State& state) {
  RaceOneSecond(state, Run::kWholeStep, static_cast<int>(state.range(0)));
}

#ifdef M42_HAVE_BULLET
// Bullet's body origin is its centre of mass: the game body's hull and wheel
// mounts are moved by the body's local centre of mass.
btVector3 BodyPoint(const RigidBody& body, const Triple& p) {
  const Triple q = p - body.LocalCentreOfMass;
  return btVector3(q.x, q.y, q.z);
}

// The hull of a game body in its own frame: every shape of the chain, scaled
// and placed as the narrow phase places it.
std::unique_ptr<btCompoundShape> BodyShape(const RigidBody& body, std::vector<std::unique_ptr<btCollisionShape>>& parts) {
  auto compound = std::make_unique<btCompoundShape>();
  const float scale = body.ShapeScale;
  for (const CollBase* shape = body.Shapes; shape; shape = shape->Next) {
    const Triple offset = shape->LocalOffset * scale;
    if (shape->Type == kShapeConvex) {
      const auto& hull = static_cast<const Convex&>(*shape);
      auto part = std::make_unique<btConvexHullShape>();
      for (int i = 0; i < hull.VertexCount; ++i) {
        const Triple v = hull.Vertices[i] * scale;
        const Matrix3& r = shape->LocalRotation;
        const Triple inBody = r.Row(0) * v.x + r.Row(1) * v.y + r.Row(2) * v.z + offset;
        part->addPoint(BodyPoint(body, inBody), false);
      }
      part->recalcLocalAabb();
      compound->addChildShape(btTransform::getIdentity(), part.get());
      parts.push_back(std::move(part));
    } else if (shape->Type == kShapeBall) {
      auto part = std::make_unique<btSphereShape>(static_cast<const Ball&>(*shape).Radius * scale);
      compound->addChildShape(btTransform(btQuaternion::getIdentity(), BodyPoint(body, offset)), part.get());
      parts.push_back(std::move(part));
    }
  }
  return compound;
}

struct BulletRaceScene {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btCollisionShape>> parts;
  std::vector<std::unique_ptr<btCompoundShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  btDefaultVehicleRaycaster raycaster{&world};
  std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
  std::unique_ptr<btRigidBody> level;
  int wheels = 0;

  explicit BulletRaceScene(int passes) {
    world.setGravity(btVector3(0, -kGravity, 0));
    world.getSolverInfo().m_numIterations = passes;
    level = std::make_unique<btRigidBody>(0.0f, nullptr, LevelShape());
    world.addRigidBody(level.get());
    for (int i = 0; i < CarCount; ++i) add(Cars[i].Body);
    for (TrafficVehicle& v : TrafficVehicles)
      if (v.Active) add(v.Body);
  }
  void add(const RigidBody& game) {
    shapes.push_back(BodyShape(game, parts));
    btCompoundShape* shape = shapes.back().get();
    const float mass = game.Mass;
    btVector3 inertia(0, 0, 0);
    shape->calculateLocalInertia(mass, inertia);
    // Rows of the game's matrix are the body's axes in the world; Bullet's
    // basis holds them as columns.
    const Matrix3& m = game.MatrixTransposed;
    btMatrix3x3 basis(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
    const Triple& c = game.LocalCentreOfMass;
    const btVector3 origin(game.Position.x, game.Position.y, game.Position.z);
    const btTransform pose(basis, origin + basis * btVector3(c.x, c.y, c.z));
    states.push_back(std::make_unique<btDefaultMotionState>(pose));
    btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
    info.m_friction = game.Friction;
    bodies.push_back(std::make_unique<btRigidBody>(info));
    btRigidBody* body = bodies.back().get();
    body->setLinearVelocity(btVector3(game.LinearVelocity.x, game.LinearVelocity.y, game.LinearVelocity.z));
    body->setAngularVelocity(btVector3(game.AngularVelocity.x, game.AngularVelocity.y, game.AngularVelocity.z));
    body->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(body);
    btRaycastVehicle::btVehicleTuning tuning;
    vehicles.push_back(std::make_unique<btRaycastVehicle>(tuning, body, &raycaster));
    btRaycastVehicle& vehicle = *vehicles.back();
    vehicle.setCoordinateSystem(0, 1, 2);
    world.addAction(&vehicle);
    const int n = std::min(game.WheelCount, 4);
    for (int w = 0; w < game.WheelCount; ++w) {
      const WheelState& wh = game.Wheels[w];
      // The same suspension as the game's wheel: travel from the bump stop to
      // full droop, the spring carrying its share of the weight at the
      // game's resting compression (Bullet's stiffness and damping are per
      // kilogram of the body).
      const float travel = std::max(wh.HighestPosition - wh.LowestPosition, 0.01f);
      const float load = mass * kGravity / static_cast<float>(std::max(n, 1));
      const float x = std::sqrt(load / (2.0f * std::max(wh.Spring, 1.0f)));
      tuning.m_suspensionStiffness = load / (x * travel) / mass;
      tuning.m_suspensionDamping = wh.Damper / mass;
      tuning.m_suspensionCompression = wh.Damper / mass;
      tuning.m_maxSuspensionTravelCm = travel * 100.0f;
      tuning.m_frictionSlip = std::max(wh.Grip, 0.1f);
      const Triple top = wh.MountPoint + wh.SuspensionAxis * wh.HighestPosition;
      const Triple down = -wh.SuspensionAxis;
      btWheelInfo& info = vehicle.addWheel(BodyPoint(game, top), btVector3(down.x, down.y, down.z),
                                           btVector3(-wh.Axle.x, -wh.Axle.y, -wh.Axle.z), travel, wh.Radius,
                                           tuning, w < 2);
      info.m_rollInfluence = 1.0f;
      ++wheels;
    }
  }
  int wheelsDown() const {
    int down = 0;
    for (const auto& v : vehicles)
      for (int w = 0; w < v->getNumWheels(); ++w) down += v->getWheelInfo(w).m_raycastInfo.m_isInContact ? 1 : 0;
    return down;
  }
  ~BulletRaceScene() {
    for (auto& v : vehicles) world.removeAction(v.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(level.get());
  }
};

// The bodies as the race has them a second after the start, the same
// second of steps in Bullet (its solver passes as the argument: 10 is
// Bullet's default, 30 the game's contact passes).
void BM_BulletSameScene(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("the sample scenario, cars, traffic or the replay recording did not load");
    return;
  }
  LevelShape();
  const int passes = static_cast<int>(state.range(0));
  auto snapshot = [] {
    PlaceGrid();
    for (int s = 0; s < 60; ++s) OneStep(Run::kWholeStep);
  };
  snapshot();
  auto scene = std::make_unique<BulletRaceScene>(passes);
  int bodies = static_cast<int>(scene->bodies.size());
  int wheels = scene->wheels;
  int wheelsDown = 0;
  int seconds = 0;
  for (auto _ : state) {
    if (seconds++ == 8) {
      state.PauseTiming();
      scene.reset();
      scene = std::make_unique<BulletRaceScene>(passes);
      seconds = 1;
      state.ResumeTiming();
    }
    for (int s = 0; s < 60; ++s) scene->world.stepSimulation(kStep, 0);
    benchmark::ClobberMemory();
    if (seconds == 1) wheelsDown = scene->wheelsDown();
  }
  state.counters["bodies"] = bodies;
  state.counters["wheels"] = wheels;
  state.counters["wheels_down_after_1s"] = wheelsDown;
  state.counters["step_us"] =
      benchmark::Counter(60, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
#endif

}  // namespace

BENCHMARK(BM_RaceStepOneSimulatedSecond)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PhysicsStepOnlySameWorld)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RaceStepPhaseShares)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RaceFramesOneSimulatedSecond)->Arg(60)->Arg(13)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#ifdef M42_HAVE_BULLET
BENCHMARK(BM_BulletSameScene)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif
BENCHMARK_MAIN();
