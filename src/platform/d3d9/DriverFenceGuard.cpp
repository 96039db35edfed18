// The software GL driver's fences and the mutexes they are destroyed with.
//
// Mesa's llvmpipe (22.3, as Debian 12 ships it) makes a fence for every
// scene it rasterizes: every flush of the drawing thread (a present, a switch
// of render target) queues one. Each rasterizer thread that finishes the
// scene signals the fence under its mutex: lock, count up, broadcast, unlock.
// When the drawing thread needs a new scene it reuses a finished one, reading
// the fence's count without that lock, and drops the scene's reference to the
// fence, which frees it when nothing else holds it. The last rasterizer
// thread may then not yet have unlocked: its unlock writes a zero into the
// freed block, and a later allocation finds the heap's lists broken (glibc:
// "corrupted double-linked list", then an abort). The driver destroys the
// fence's mutex just before it frees the fence, and it does so through the C
// library's pthread_mutex_destroy: the layer defines that function in front
// of the C library's (the programs export it), and while the guard is on, a
// destroy that finds its mutex held by another thread waits until that thread
// has let go of it. The unlock is then finished before the block is freed.
//
// While the guard is off (a graphics card's driver) a destroy costs one load
// more; while it is on, an uncontended lock and unlock more.
#include "platform/d3d9/GLDevice.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

std::atomic<bool> gFenceGuardOn{false};
std::atomic<long> gFenceGuardWaits{0};
std::atomic<long> gFenceGuardGaveUp{0};

using MutexDestroyFn = int (*)(pthread_mutex_t*);
std::atomic<MutexDestroyFn> gLibraryMutexDestroy{nullptr};

MutexDestroyFn LibraryMutexDestroy() {
  MutexDestroyFn f = gLibraryMutexDestroy.load(std::memory_order_acquire);
  if (!f) {
    f = reinterpret_cast<MutexDestroyFn>(dlvsym(RTLD_NEXT, "pthread_mutex_destroy", "GLIBC_2.2.5"));
    if (!f) f = reinterpret_cast<MutexDestroyFn>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
    gLibraryMutexDestroy.store(f, std::memory_order_release);
  }
  return f;
}

// Takes the mutex once before it is destroyed, waiting (bounded) while
// another thread holds it: whoever held it last has then finished its
// unlock, and the destroy is ordered after it (also for ThreadSanitizer,
// which sees the driver's fence count read without its lock as no order at
// all). The C library keeps the holder's thread id in the mutex itself.
void WaitForHolder(pthread_mutex_t* m) {
  // A preempted rasterizer thread gets the processor back within a few
  // scheduler periods; two seconds means it will not, and the destroy goes
  // on as the driver asked.
  constexpr int kYields = 64;
  constexpr int kSleeps = 20000;  // of 100 microseconds
  for (int attempt = 0; attempt < kYields + kSleeps; ++attempt) {
    const int r = pthread_mutex_trylock(m);
    if (r == 0 || r == EOWNERDEAD) {
      pthread_mutex_unlock(m);
      if (attempt > 0) gFenceGuardWaits.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    if (r != EBUSY) return;
    // The caller holds it itself: there is nobody to wait for.
    if (attempt == 0 && __atomic_load_n(&m->__data.__owner, __ATOMIC_RELAXED) == static_cast<int>(::syscall(SYS_gettid)))
      return;
    if (attempt < kYields) {
      sched_yield();
    } else {
      const timespec pause{0, 100 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  gFenceGuardGaveUp.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" int pthread_mutex_destroy(pthread_mutex_t* m) noexcept {
  if (gFenceGuardOn.load(std::memory_order_relaxed)) WaitForHolder(m);
  MutexDestroyFn next = LibraryMutexDestroy();
  return next ? next(m) : 0;
}

namespace d3d9gl {

void GuardDriverFences() {
  if (gFenceGuardOn.exchange(true)) return;
  LibraryMutexDestroy();
  // The programs must export the definition above for the driver to bind
  // to it; where one does not, the driver calls the C library's directly.
  void* bound = dlsym(RTLD_DEFAULT, "pthread_mutex_destroy");
  if (bound != reinterpret_cast<void*>(&pthread_mutex_destroy))
    ReportError("the software renderer's fence guard is not in effect: this program does not export it");
}

long DriverFenceWaits() { return gFenceGuardWaits.load(std::memory_order_relaxed); }
long DriverFenceGiveUps() { return gFenceGuardGaveUp.load(std::memory_order_relaxed); }
bool DriverFencesGuarded() { return gFenceGuardOn.load(std::memory_order_relaxed); }

}  // namespace d3d9gl
