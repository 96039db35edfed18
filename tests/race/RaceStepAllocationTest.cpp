// The race step does not allocate once per step: the benchmark's scene (8
// computer-driven cars racing from the grid into 160 traffic vehicles, the
// replay recording on) runs its first second, then in 100 more steps of
// SimulateRaceStep and RecordReplayFrame only what the cars do to the world
// reaches the heap: crash dents and scenery knocked loose. Every buffer of
// the step is sized at the load or grows in the first steps and is reused.
//
// Under the sanitizers the allocator's hooks count every malloc and operator
// new of the test's thread; without them the program's global operator new
// counts. The dents and the bodies added to the world are wrapped at link
// time (tests/CMakeLists.txt reads the wrap lines below).
#include "RaceStepSceneFixture.h"

#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define M42_ALLOCATOR_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define M42_ALLOCATOR_HOOKS 1
#endif
#endif

#ifdef M42_ALLOCATOR_HOOKS
// The sanitizer runtime's hook interface (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

// Only the test's own thread counts, and only while the steps run.
thread_local bool tCounting = false;
std::atomic<int> gAllocations{0};
// The sizes of the first allocations counted, for the failure message.
constexpr int kKeptSizes = 8;
std::size_t gSizes[kKeptSizes];

// Inside a crash dent (below) the allocations count apart.
thread_local bool tInDent = false;
int gDentAllocations = 0;
int gDents = 0;
int gBodiesAdded = 0;

void CountAllocation(std::size_t size) {
  if (!tCounting) return;
  const int n = gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (tInDent) ++gDentAllocations;
  if (n < kKeptSizes) gSizes[n] = size;
}

#ifdef M42_ALLOCATOR_HOOKS
void OnMalloc(const volatile void*, std::size_t size) { CountAllocation(size); }
void OnFree(const volatile void*) {}
const int gHooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
#endif

}  // namespace

// The crash dents, wrapped at link time: a dent records a key of the
// replay's vertex log on the heap when the impact is new.
struct CrashImpact;
struct DentTarget;
#define M42_WRAP_FLOAT(mangled, params, args)                \
  extern "C" float __real_##mangled params;                  \
  extern "C" float __wrap_##mangled params {                 \
    const bool outer = !tInDent;                             \
    if (outer && tCounting) ++gDents;                        \
    tInDent = true;                                          \
    const float r = __real_##mangled args;                   \
    if (outer) tInDent = false;                              \
    return r;                                                \
  }
// Scenery knocked loose joins the world as a body: its list entry, and its
// shapes' world poses at the next narrow phase.
struct PhysicsWorld;
struct RigidBody;
#define M42_WRAP_BODY(mangled, params, args)                 \
  extern "C" RigidBody* __real_##mangled params;             \
  extern "C" RigidBody* __wrap_##mangled params {            \
    if (tCounting) ++gBodiesAdded;                           \
    return __real_##mangled args;                            \
  }
// clang-format off
M42_WRAP_FLOAT(_Z17DentModelAtImpactRK11CrashImpactR10DentTarget, (const CrashImpact& i, DentTarget& t), (i, t))
M42_WRAP_BODY(_Z14AddBodyToWorldR12PhysicsWorldR9RigidBody, (PhysicsWorld& w, RigidBody& b), (w, b))
// clang-format on

#ifndef M42_ALLOCATOR_HOOKS
void* operator new(std::size_t size) {
  CountAllocation(size);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

class RaceStepAllocationTest : public RaceStepSceneTest {
 protected:
  void TearDown() override {
    tCounting = false;
    RaceStepSceneTest::TearDown();
  }
};

TEST_F(RaceStepAllocationTest, AHundredStepsAfterTheFirstSecondDoNotAllocateEachStep) {
#ifdef M42_ALLOCATOR_HOOKS
  ASSERT_NE(gHooked, 0) << "the allocator hooks are installed";
#endif
  PlaceRaceStepGrid();
  for (int s = 0; s < 60; ++s) Step();
  const Triple start = Cars[0].Body.Position;
  const int framesBefore = ReplayRecorder.Frames;
  gAllocations = 0;
  gDentAllocations = 0;
  gDents = 0;
  gBodiesAdded = 0;
  tCounting = true;
  for (int s = 0; s < 100; ++s) Step();
  tCounting = false;
  const int counted = gAllocations.load();
  const int step = counted - gDentAllocations;
  std::string sizes;
  for (int i = 0; i < std::min(counted, kKeptSizes); ++i) sizes += " " + std::to_string(gSizes[i]);
  // Only what the cars do to the world reaches the heap: a crash dent's new
  // key of the replay's vertex log (three blocks: the key, its vertices and
  // its lamps) and scenery knocked loose into the world (its list entry and
  // its shapes' poses). The rest of the step allocates nothing.
  // Whether the field dents itself in these steps depends on how the drivers
  // race; without a dent, no dent may allocate.
  EXPECT_LE(gDentAllocations, 3 * gDents) << gDents << " dents";
  EXPECT_LE(step, 2 * gBodiesAdded) << "allocations in 100 steps besides the dents, with " << gBodiesAdded
                                    << " bodies added; the first sizes of all " << counted << ":" << sizes;

  // The steps did the work the budget is about: the cars raced, the
  // traffic ran, the recorder wrote its 25 frames a second; and
  // the first car drove on (from the grid it covers about 17 m in these steps).
  const Triple driven = Cars[0].Body.Position - start;
  EXPECT_GT(std::hypot(driven.x, driven.z), 5.0f) << "metres in 100 steps";
  int active = 0;
  for (const TrafficVehicle& v : TrafficVehicles) active += v.Active;
  EXPECT_GE(active, 100);
  EXPECT_GE(ReplayRecorder.Frames - framesBefore, 40);
}

}  // namespace
