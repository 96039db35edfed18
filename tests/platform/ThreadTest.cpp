/*
 * Starts real threads through plat::StartThread and checks waiting, time-outs, priorities, early
 * release of the handle and the refusal of null handles. The thread functions capture atomics on
 * the test's stack by reference, so a test has to see its thread finish before it returns. A
 * release flag keeps a thread alive for as long as a test needs it running.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(Thread, RunsTheFunctionAndWaits) {
  std::atomic<int> value{0};
  auto t = plat::StartThread([&] { value = 42; }, THREAD_PRIORITY_ABOVE_NORMAL);
  ASSERT_TRUE(t);
  EXPECT_TRUE(plat::WaitForThread(t, 0xFFFFFFFFu));
  EXPECT_EQ(value.load(), 42);
  EXPECT_FALSE(plat::IsThreadRunning(t));
  EXPECT_TRUE(plat::WaitForThread(t, 0));  // an ended thread stays signalled
}

TEST(Thread, WaitTimesOutWhileTheThreadRuns) {
  std::atomic<bool> release{false};
  auto t = plat::StartThread([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(t);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(plat::WaitForThread(t, 30));
  // The 5 ms below the requested 30 leave room for timer rounding; a wait that returns at once
  // still fails.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_TRUE(plat::IsThreadRunning(t));
  // Priorities are a best effort; asking must never fail the caller.
  EXPECT_TRUE(plat::SetPriority(t, THREAD_PRIORITY_LOWEST));
  EXPECT_TRUE(plat::SetPriority(t, THREAD_PRIORITY_HIGHEST));
  // Set before the last wait, otherwise the thread would loop on and the wait would time out.
  release = true;
  EXPECT_TRUE(plat::WaitForThread(t, 5000));
}

TEST(Thread, ReleasingTheHandleLetsTheThreadRunOn) {
  std::atomic<bool> release{false}, done{false};
  {
    auto t = plat::StartThread([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      done = true;
    });
    // The handle goes away at the end of this block while release is still false, so the thread is
    // certain to be unfinished then.
    ASSERT_TRUE(t);
  }
  release = true;
  // No handle is left to wait on, so the flag is polled, giving up after 5000 sleeps of at least 1
  // ms each.
  for (int i = 0; i < 5000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done.load());
}

TEST(Thread, NullHandlesAreRefused) {
  plat::ThreadHandle none;
  EXPECT_FALSE(plat::WaitForThread(none, 0));
  EXPECT_FALSE(plat::IsThreadRunning(none));
  EXPECT_FALSE(plat::SetPriority(none, THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(plat::StartThread(nullptr));
  EXPECT_TRUE(plat::SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL));
}
