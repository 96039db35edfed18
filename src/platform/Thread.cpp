#include "platform/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace plat {

namespace {

// Linux has no per-thread priority classes for ordinary processes; the nice
// value of the thread (its own task) is the nearest thing. Raising it above
// the process's level needs privileges, so that part usually fails quietly.
// Priorities are taken relative to the nice value the process started with.
int BaseNice() {
  static const int base = [] {
    errno = 0;
    int n = ::getpriority(PRIO_PROCESS, 0);
    return errno ? 0 : n;
  }();
  return base;
}

int NiceFor(int priority) {
  int offset;
  if (priority <= -15) offset = 19;       // THREAD_PRIORITY_IDLE
  else if (priority >= 15) offset = -15;  // THREAD_PRIORITY_TIME_CRITICAL
  else {
    if (priority < THREAD_PRIORITY_LOWEST) priority = THREAD_PRIORITY_LOWEST;
    if (priority > THREAD_PRIORITY_HIGHEST) priority = THREAD_PRIORITY_HIGHEST;
    offset = -5 * priority;
  }
  int nice = BaseNice() + offset;
  return nice < -20 ? -20 : (nice > 19 ? 19 : nice);
}

bool ApplyNice(pid_t tid, int priority) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) == 0;
}

pid_t CurrentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

// The state the running function shares with its handle; it outlives either.
struct ThreadState {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  pid_t tid = 0;      // 0 until the thread has started
  int priority = 0;   // the priority asked for last
};

class Thread {
 public:
  std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();
  std::thread thread;
  std::mutex joinMutex;

  ~Thread() {
    // Releasing the handle of a running thread lets it run on, as closing a thread handle does.
    std::lock_guard<std::mutex> joinLock(joinMutex);
    if (!thread.joinable()) return;
    bool done;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      done = state->done;
    }
    if (done && thread.get_id() != std::this_thread::get_id()) thread.join();
    else thread.detach();
  }
};

ThreadHandle StartThread(std::function<void()> fn, int priority) {
  if (!fn) return nullptr;
  auto handle = std::make_shared<Thread>();
  handle->state->priority = priority;
  std::shared_ptr<ThreadState> state = handle->state;
  try {
    handle->thread = std::thread([state, fn = std::move(fn)]() {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->tid = CurrentTid();
        if (state->priority != THREAD_PRIORITY_NORMAL) ApplyNice(state->tid, state->priority);
      }
      fn();
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
      state->ended.notify_all();
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return handle;
}

bool SetPriority(const ThreadHandle& thread, int priority) {
  if (!thread) return false;
  std::lock_guard<std::mutex> lock(thread->state->mutex);
  thread->state->priority = priority;
  // Before the thread has started it applies the priority itself.
  if (thread->state->tid != 0 && !thread->state->done) ApplyNice(thread->state->tid, priority);
  return true;
}

bool WaitForThread(const ThreadHandle& thread, DWORD timeoutMs) {
  if (!thread) return false;
  {
    std::unique_lock<std::mutex> lock(thread->state->mutex);
    auto isDone = [&] { return thread->state->done; };
    if (timeoutMs == 0xFFFFFFFFu) thread->state->ended.wait(lock, isDone);
    else if (!thread->state->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), isDone)) return false;
  }
  // The function has returned; collect the thread so nothing of it stays behind.
  std::lock_guard<std::mutex> lock(thread->joinMutex);
  if (thread->thread.joinable() && thread->thread.get_id() != std::this_thread::get_id()) thread->thread.join();
  return true;
}

bool IsThreadRunning(const ThreadHandle& thread) {
  if (!thread) return false;
  std::lock_guard<std::mutex> lock(thread->state->mutex);
  return !thread->state->done;
}

bool SetCurrentThreadPriority(int priority) {
  ApplyNice(CurrentTid(), priority);
  return true;
}

}  // namespace plat
