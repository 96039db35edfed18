#include "platform/Memory.h"

#include <malloc.h>

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (!status) return;
  std::memset(status, 0, sizeof(*status));
  status->dwLength = sizeof(*status);
  struct sysinfo si;
  if (::sysinfo(&si) == 0) {
    const std::size_t unit = si.mem_unit ? si.mem_unit : 1;
    status->dwTotalPhys = static_cast<std::size_t>(si.totalram) * unit;
    status->dwAvailPhys = static_cast<std::size_t>(si.freeram + si.bufferram) * unit;
    status->dwTotalPageFile = status->dwTotalPhys + static_cast<std::size_t>(si.totalswap) * unit;
    status->dwAvailPageFile = status->dwAvailPhys + static_cast<std::size_t>(si.freeswap) * unit;
  }
  // MemAvailable counts reclaimable caches and is closer to what Windows reports as available.
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kb = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        status->dwAvailPhys = static_cast<std::size_t>(kb) * 1024u;
        break;
      }
    }
    std::fclose(f);
  }
  if (status->dwTotalPhys > 0 && status->dwAvailPhys <= status->dwTotalPhys)
    status->dwMemoryLoad =
        static_cast<DWORD>(100u - (status->dwAvailPhys * 100u) / status->dwTotalPhys);
  struct rlimit rl;
  std::size_t addressSpace = static_cast<std::size_t>(1) << 47;  // user space of x86-64
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < addressSpace)
    addressSpace = static_cast<std::size_t>(rl.rlim_cur);
  status->dwTotalVirtual = addressSpace;
  status->dwAvailVirtual = addressSpace;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (std::fscanf(f, "%llu", &pages) == 1) {
      std::size_t used = static_cast<std::size_t>(pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      status->dwAvailVirtual = used < addressSpace ? addressSpace - used : 0;
    }
    std::fclose(f);
  }
}

namespace plat {

void KeepFreedMemory() {
  // Up to 512 MB of free memory stays at the top of the heap, and blocks up
  // to 32 MB (the allocator's most) come from the heap rather than from
  // mappings of their own that are unmapped again on every free.
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

}  // namespace plat
