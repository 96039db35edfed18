// 100 boxes dropped into a pile on a plane and stepped for 10 simulated
// seconds at 60 steps a second, in the game's own physics and, for scale, in
// Bullet with the same masses, sizes, friction and step. Three comparisons:
// both engines as they come (sleep:1; Bullet at its default 10 iterations),
// sleeping off in both (every body awake every step) with Bullet at 10
// iterations, and sleeping off with Bullet at the game's 30 contact passes.
// "awake_steps" counts the awake body-steps each engine did: the work.
// The game's contact passes run on the lanes chosen at start-up (path:-1);
// path 0 runs them row by row, 1 and 2 on 4 or 8 lanes: the same numbers
// at different speeds. Each row runs for at least two seconds (several
// piles), so that one disturbed pile weighs less in its time.
#include "physics/ContactSolver.h"
#include "physics/Convex.h"
#include "physics/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#ifdef M42_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr int kBoxCount = 100;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kSteps = 600;  // 10 simulated seconds
constexpr float kBoxMass = 100.0f;  // a 1 m box of density 100

// Start pose of box i: a loose 5 x 5 grid, four layers high, each box a little
// turned so that the pile tumbles.
void StartPose(int i, Triple& position, Triple& turn) {
  int layer = i / 25;
  int cell = i % 25;
  position = Triple((cell % 5 - 2) * 1.3f + 0.1f * layer, 1.0f + layer * 1.6f, (cell / 5 - 2) * 1.3f - 0.07f * layer);
  turn = Triple(0.3f * std::sin(i * 1.7f), 0.5f * std::sin(i * 0.9f), 0.3f * std::cos(i * 1.3f));
}

struct GamePile {
  PhysicsWorld world;
  Plane groundShape;
  RigidBody ground;
  std::vector<std::unique_ptr<Convex>> shapes;
  std::vector<std::unique_ptr<RigidBody>> bodies;

  GamePile() {
    InitRigidBody(ground);
    ground.Kind = kBodyStatic;
    ground.Group = 4;
    ground.Mask = 63;
    ground.Shapes = &groundShape;
    UpdateBodyDerived(ground);
    AddBodyToWorld(world, ground);
    for (int i = 0; i < kBoxCount; ++i) {
      auto shape = std::make_unique<Convex>();
      BuildConvexBox(Triple(1, 1, 1), *shape);
      auto body = std::make_unique<RigidBody>();
      InitRigidBody(*body);
      body->Kind = kBodyLoose;
      body->Shapes = shape.get();
      SetBodyMass(*body, kBoxMass, 1.0f);
      Triple turn;
      StartPose(i, body->Position, turn);
      QuaternionFromRotationVector(body->Orientation, turn);
      UpdateBodyDerived(*body);
      AddBodyToWorld(world, *body);
      shapes.push_back(std::move(shape));
      bodies.push_back(std::move(body));
    }
  }
  ~GamePile() {
    auto* cursor = world.Bodies.First;
    while (RemoveListNode(world.Bodies, cursor)) {
    }
    DestroyPhysicsWorld(world);
  }
};

void BM_GamePhysicsPile(benchmark::State& state) {
  const bool sleep = state.range(0) != 0;
  const ContactPath saved = SelectedContactPath();
  static const ContactPath kPaths[] = {ContactPath::Rows, ContactPath::Lanes4, ContactPath::Lanes8};
  if (state.range(1) >= 0 && state.range(1) < 3 && !SelectContactPath(kPaths[state.range(1)])) {
    state.SkipWithError("path not available here");
  }
  int sleeping = 0;
  float highest = 0.0f;
  int contacts = 0;
  std::int64_t awake = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto pile = std::make_unique<GamePile>();
    awake = 0;
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) {
      StepPhysicsWorld(pile->world, kStep);
      for (auto& b : pile->bodies) {
        // Without sleeping a body never lies still long enough to fall asleep.
        if (!sleep) b->SleepTimer = 0.0f;
        awake += b->SleepState == kSleepAwake;
      }
    }
    state.PauseTiming();
    sleeping = 0;
    highest = 0.0f;
    for (auto& b : pile->bodies) {
      if (b->SleepState != kSleepAwake) ++sleeping;
      highest = std::max(highest, b->Position.y);
    }
    contacts = pile->world.ContactCount;
    pile.reset();
    state.ResumeTiming();
  }
  state.counters["asleep"] = sleeping;
  state.counters["top_m"] = highest;
  state.counters["contacts"] = contacts;
  state.counters["awake_steps"] = static_cast<double>(awake);
  const ContactPath path = SelectedContactPath();
  state.counters["lanes"] = path == ContactPath::Lanes8 ? 8 : path == ContactPath::Lanes4 ? 4 : 1;
  SelectContactPath(saved);
}
BENCHMARK(BM_GamePhysicsPile)
    ->ArgNames({"sleep", "path"})
    ->Args({1, -1})
    ->Args({0, -1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

#ifdef M42_HAVE_BULLET
struct BulletPile {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  btStaticPlaneShape groundShape{btVector3(0, 1, 0), 0};
  btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  BulletPile(bool sleep, int iterations) {
    world.setGravity(btVector3(0, -kGravity, 0));
    world.getSolverInfo().m_numIterations = iterations;
    sleep_ = sleep;
    add(0.0f, &groundShape, btTransform::getIdentity());
    for (int i = 0; i < kBoxCount; ++i) {
      Triple p;
      Triple turn;
      StartPose(i, p, turn);
      btVector3 axis(turn.x, turn.y, turn.z);
      btScalar angle = axis.length();
      btQuaternion q = angle > 1e-6f ? btQuaternion(axis / angle, angle) : btQuaternion::getIdentity();
      add(kBoxMass, &boxShape, btTransform(q, btVector3(p.x, p.y, p.z)));
    }
  }
  void add(float mass, btCollisionShape* shape, const btTransform& pose) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
    auto state = std::make_unique<btDefaultMotionState>(pose);
    btRigidBody::btRigidBodyConstructionInfo info(mass, state.get(), shape, inertia);
    info.m_friction = 1.0f;
    auto body = std::make_unique<btRigidBody>(info);
    if (!sleep_) body->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(body.get());
    states.push_back(std::move(state));
    bodies.push_back(std::move(body));
  }
  ~BulletPile() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  bool sleep_ = true;
};

void BM_BulletPile(benchmark::State& state) {
  const bool sleep = state.range(0) != 0;
  const int iterations = static_cast<int>(state.range(1));
  int sleeping = 0;
  float highest = 0.0f;
  std::int64_t awake = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto pile = std::make_unique<BulletPile>(sleep, iterations);
    awake = 0;
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) {
      pile->world.stepSimulation(kStep, 0);
      for (std::size_t i = 1; i < pile->bodies.size(); ++i) awake += pile->bodies[i]->isActive();
    }
    state.PauseTiming();
    sleeping = 0;
    highest = 0.0f;
    for (std::size_t i = 1; i < pile->bodies.size(); ++i) {
      if (!pile->bodies[i]->isActive()) ++sleeping;
      highest = std::max(highest, static_cast<float>(pile->bodies[i]->getCenterOfMassPosition().y()));
    }
    pile.reset();
    state.ResumeTiming();
  }
  state.counters["asleep"] = sleeping;
  state.counters["top_m"] = highest;
  state.counters["awake_steps"] = static_cast<double>(awake);
}
BENCHMARK(BM_BulletPile)
    ->ArgNames({"sleep", "iterations"})
    ->Args({1, 10})
    ->Args({0, 10})
    ->Args({0, 30})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
