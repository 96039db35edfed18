// The race step does not allocate once per step: the benchmark's scene (8
// computer-driven cars, 160 traffic vehicles, the replay recording on) runs
// its first second, then 100 more steps of SimulateRaceStep and
// RecordReplayFrame must not reach the heap in every step. Every buffer of
// the step is sized at the load or grows in the first steps and is reused.
//
// Under the sanitizers the allocator's hooks count every malloc and operator
// new of the test's thread; without them the program's global operator new
// counts.
#include "graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "race/RaceFrame.h"
#include "race/RaceState.h"
#include "race/RaceStepScene.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/ReplayRecorder.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <atomic>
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

void CountAllocation(std::size_t size) {
  if (!tCounting) return;
  const int n = gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (n < kKeptSizes) gSizes[n] = size;
}

#ifdef M42_ALLOCATOR_HOOKS
void OnMalloc(const volatile void*, std::size_t size) { CountAllocation(size); }
void OnFree(const volatile void*) {}
const int gHooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
#endif

}  // namespace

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

constexpr float kStep = 1.0f / 60.0f;

class RaceStepAllocationTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    Start(false, 64, 48);
    ASSERT_TRUE(SetUpRaceStepScene(dir_.Path(), data_));
  }
  void TearDown() override {
    tCounting = false;
    FinishReplayRecording();
    for (int i = 0; i < kMaxCars; ++i) FreeCar(Cars[i]);
    CarCount = 0;
    FreeTrailers();
    DestroyCollisionWorld();
    UnloadScenario();
    ResetEffects();
    for (int i = 0; i < kMaxModels; ++i) FreeModel(i);
    SetCarDataSet(nullptr);
    TextureDeviceTest::TearDown();
  }
  static void Step() {
    RaceFrameTime = kStep;
    SimulateRaceStep();
    RecordReplayFrame();
    RunClock += kStep;
    RaceTime += kStep;
  }

  VGK::CQ_NDDataSet data_;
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
  tCounting = true;
  for (int s = 0; s < 100; ++s) Step();
  tCounting = false;
  const int counted = gAllocations.load();
  std::string sizes;
  for (int i = 0; i < std::min(counted, kKeptSizes); ++i) sizes += " " + std::to_string(gSizes[i]);
  // The physics renews its contact array once a step (sized by the last
  // step's count) and the crash dents grow their key logs on impact (about
  // 120 together here); one more allocation every step shows as 200 or more.
  EXPECT_LT(counted, 200) << "allocations in 100 steps; the first sizes:" << sizes;

  // The steps did the work the budget is about: the cars were simulated,
  // the traffic ran, the recorder wrote its 25 frames a second.
  EXPECT_NE(Cars[0].Body.Position, start);
  int active = 0;
  for (const TrafficVehicle& v : TrafficVehicles) active += v.Active;
  EXPECT_GE(active, 100);
  EXPECT_GE(ReplayRecorder.Frames - framesBefore, 40);
}

}  // namespace
