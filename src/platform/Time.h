// Clocks and sleeping with the Windows shapes the game uses.
#pragma once
#include "platform/Win32Types.h"

#include <cstdint>

DWORD timeGetTime();                 // ms since the process started, wraps at 2^32
DWORD GetTickCount();                // the same clock
BOOL QueryPerformanceCounter(std::int64_t* count);
BOOL QueryPerformanceFrequency(std::int64_t* frequency);
void Sleep(DWORD milliseconds);
void GetLocalTime(SYSTEMTIME* time);
UINT timeBeginPeriod(UINT periodMs);  // no-op: Linux timers are fine-grained already
UINT timeEndPeriod(UINT periodMs);

namespace plat {
// Tests, and the content builder while it films a race, replace the
// millisecond clock (timeGetTime and GetTickCount) with their own; null
// restores the real one.
using TickSource = DWORD (*)();
void SetTickSourceForTest(TickSource source);
// Tests replace the local date and time (GetLocalTime) the same way.
using LocalTimeSource = void (*)(SYSTEMTIME* time);
void SetLocalTimeSourceForTest(LocalTimeSource source);
// Calendar fields of a moment given in seconds since 1970 (UTC), in the
// local time zone; false when the moment cannot be represented.
bool LocalTimeOfSeconds(std::int64_t secondsSince1970, SYSTEMTIME* time);
}  // namespace plat
