// A scratch folder of this fuzzing process: two runs of the same target at
// once (or -jobs/-workers) must not write each other's input files.
#pragma once
#include <filesystem>
#include <random>
#include <string>

// "<temp>/m42_fuzz_<tag>_<random>", created; the name is fixed for the process.
inline std::string FuzzScratchDir(const char* tag) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("m42_fuzz_" + std::string(tag) + "_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return dir.string();
}
