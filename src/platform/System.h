// User and machine identity.
#pragma once
#include "platform/Win32Types.h"

// On entry *size is the buffer size; on success it is the length copied including the terminator.
BOOL GetUserNameA(char* buffer, DWORD* size);
// On success *size is the length copied without the terminator.
BOOL GetComputerNameA(char* buffer, DWORD* size);

// The user's language as a Windows language id (primary language in the low ten bits), taken from
// the locale variables LC_ALL, LC_MESSAGES and LANG in that order; English (0x0409) when none names
// a language this table knows.
WORD GetUserDefaultLangID();

// The system's debug output: the text goes to standard error as it is (no
// line end added), for whoever watches the program run without a DebugHost.
void OutputDebugStringA(const char* text);

#include <string>

namespace plat {
// The processors the system has online (at least 1).
int ProcessorCount();
// The processor's model name as the system reports it (/proc/cpuinfo), empty
// when it does not.
std::string ProcessorModel();
// Which of the vector extensions that decide a software renderer's and the
// mixer's speed the processor has, as their names joined by spaces in this
// order: sse4.2 avx avx2 avx512f.
std::string ProcessorVectorExtensions();
// The threads a software rasteriser draws with: Mesa's llvmpipe takes
// LP_NUM_THREADS when it holds a number, otherwise one thread per processor.
int SoftwareRasterThreads();
// The system's load averages over 1, 5 and 15 minutes; false when unknown.
bool LoadAverages(double out[3]);
}  // namespace plat
