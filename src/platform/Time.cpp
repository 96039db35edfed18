/*
 * Serves the clock, sleep and local-time calls from the standard library's clocks. The millisecond
 * and high-resolution counts both run from one start moment on the steady clock, so a change of
 * the system date does not move them, while the local time comes from the system clock. A source
 * set by a test takes over the millisecond clock or GetLocalTime; the performance counter, Sleep
 * and LocalTimeOfSeconds keep to the real ones.
 */
#include "platform/Time.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {
const auto kStart = std::chrono::steady_clock::now();
std::atomic<plat::TickSource> gTickSource{nullptr};
std::atomic<plat::LocalTimeSource> gLocalTimeSource{nullptr};

DWORD RealTicks() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStart).count();
  // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; subtract two readings as
  // DWORD to get a right span across the wrap.
  return static_cast<DWORD>(static_cast<std::uint64_t>(ms));
}
}  // namespace

namespace plat {
void SetTickSourceForTest(TickSource source) { gTickSource.store(source); }
void SetLocalTimeSourceForTest(LocalTimeSource source) { gLocalTimeSource.store(source); }
}  // namespace plat

DWORD timeGetTime() {
  if (auto src = gTickSource.load()) return src();
  return RealTicks();
}

DWORD GetTickCount() { return timeGetTime(); }

BOOL QueryPerformanceCounter(std::int64_t* count) {
  if (!count) return FALSE;
  *count = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - kStart).count();
  return TRUE;
}

BOOL QueryPerformanceFrequency(std::int64_t* frequency) {
  if (!frequency) return FALSE;
  *frequency = 1000000000;
  return TRUE;
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void GetLocalTime(SYSTEMTIME* t) {
  if (!t) return;
  if (auto src = gLocalTimeSource.load()) {
    src(t);
    return;
  }
  auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  *t = SYSTEMTIME{};
  plat::LocalTimeOfSeconds(std::chrono::system_clock::to_time_t(now), t);
  // Set after the conversion, which writes 0 here; when the conversion fails the other fields stay
  // zero.
  t->wMilliseconds = static_cast<WORD>(ms < 0 ? 0 : ms);
}

namespace plat {
bool LocalTimeOfSeconds(std::int64_t secondsSince1970, SYSTEMTIME* t) {
  if (!t) return false;
  const std::time_t secs = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return false;
  t->wYear = static_cast<WORD>(tm.tm_year + 1900);
  t->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  t->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  t->wDay = static_cast<WORD>(tm.tm_mday);
  t->wHour = static_cast<WORD>(tm.tm_hour);
  t->wMinute = static_cast<WORD>(tm.tm_min);
  t->wSecond = static_cast<WORD>(tm.tm_sec);
  t->wMilliseconds = 0;
  return true;
}
}  // namespace plat

UINT timeBeginPeriod(UINT) { return 0; }
UINT timeEndPeriod(UINT) { return 0; }
