// Memory status with the Windows shape the game reads.
#pragma once
#include "platform/Win32Types.h"

#include <cstddef>

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;          // percent of physical memory in use
  std::size_t dwTotalPhys;
  std::size_t dwAvailPhys;
  std::size_t dwTotalPageFile;  // physical plus swap
  std::size_t dwAvailPageFile;
  std::size_t dwTotalVirtual;   // address space of the process
  std::size_t dwAvailVirtual;
};

// Fills the record from the system; fields it cannot learn stay 0.
void GlobalMemoryStatus(MEMORYSTATUS* status);

namespace plat {
// Keeps memory the process frees for its next allocations instead of giving
// it back to the system: for a software GL driver, which allocates the
// binned scene of every frame afresh, handing it back costs a page fault on
// every page of the next frame. Process-wide; once is enough.
void KeepFreedMemory();
}  // namespace plat
