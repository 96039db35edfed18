// The traffic vehicle description text reader.
#include "world/Traffic.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TrafficVehicleType type;
  if (!ParseTrafficVehicleText(reinterpret_cast<const char*>(data), size, "auto", type)) return 0;
  // What a read type promises its users: bounded names within the traffic
  // folder, finite physical values, a usable gearbox and suspension.
  for (const char* name : {type.Name, type.EngineSound, type.TrailerName})
    if (std::strchr(name, '\\') || std::strchr(name, '/') || std::strcmp(name, "..") == 0) __builtin_trap();
  if (!(type.Mass > 0) || !std::isfinite(type.Mass)) __builtin_trap();
  if (type.GearCount < 0 || type.GearCount > 6) __builtin_trap();
  if (!(type.SuspensionLower <= -1.0f) || !(type.SuspensionUpper >= 0.7f)) __builtin_trap();
  if (std::isnan(type.SpringRate) || std::isnan(type.TopSpeed)) __builtin_trap();
  return 0;
}
