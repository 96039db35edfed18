// The traffic settings text (".slt") reader.
#include "world/TrafficSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An odd or even input length chooses the flag, so the corpus covers both settings. The returned
  // count must equal the entries held, even for refused text.
  const int n = ParseTrafficSettings(reinterpret_cast<const char*>(data), size, (size & 1) != 0, "fuzz.slt");
  if (n != static_cast<int>(TrafficSettings.Entries.size())) __builtin_trap();
  for (const TrafficTypeEntry& e : TrafficSettings.Entries) {
    // A length equal to the array size would mean the terminator lies outside the field.
    if (std::strlen(e.Name) >= sizeof e.Name || std::strlen(e.SecondSound) >= sizeof e.SecondSound) __builtin_trap();
    if (std::strchr(e.Name, '\\') || std::strchr(e.ThirdSound, '/')) __builtin_trap();
  }
  if (TrafficSettings.VehicleLimit > kTrafficVehicleMax) __builtin_trap();
  FreeTrafficSettingsEntries();
  return 0;
}
