// Threads with Windows-shaped priorities. Priorities are a best effort: an
// unprivileged Linux process may not raise them, and the game must not rely on them.
#pragma once
#include "platform/Win32Types.h"

#include <functional>
#include <memory>

constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

namespace plat {

class Thread;
using ThreadHandle = std::shared_ptr<Thread>;

// Starts fn on a new thread at the given priority; null when it cannot start.
ThreadHandle StartThread(std::function<void()> fn, int priority = THREAD_PRIORITY_NORMAL);
bool SetPriority(const ThreadHandle& thread, int priority);
// Waits up to timeoutMs (0xFFFFFFFF: no limit); true when the thread has ended.
bool WaitForThread(const ThreadHandle& thread, DWORD timeoutMs);
bool IsThreadRunning(const ThreadHandle& thread);
// Priority of the calling thread.
bool SetCurrentThreadPriority(int priority);

}  // namespace plat
