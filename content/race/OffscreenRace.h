// What the content builder needs to run the race's own code in its process:
// the run folder as the current directory, the game's device on a hidden
// window (the offscreen video driver where there is no display), and a race
// of computer drivers loaded from the run folder's sample content.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

struct SDL_Window;

namespace VGK {
class CQ_NDDataSet;
}

namespace content {

// The run folder as the current directory for the object's life.
class InFolder {
 public:
  explicit InFolder(const std::string& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path before_;
  bool ok_ = false;
};

// A hidden window and the game's device on it with a back buffer of
// width x height. The race loads its models into device buffers even when
// nothing is drawn; the world pictures are drawn into its back buffer.
class HiddenDevice {
 public:
  HiddenDevice(int width, int height);
  ~HiddenDevice();
  HiddenDevice(const HiddenDevice&) = delete;
  HiddenDevice& operator=(const HiddenDevice&) = delete;
  bool ok() const { return ok_; }

 private:
  SDL_Window* window_ = nullptr;
  bool ok_ = false;
};

// A race of `racers` computer drivers over `laps` laps on row `trackRow` of
// the data set's track table with `traffic` traffic, loaded at once on this
// thread from the current folder, both random generators seeded with
// `seed` (the same race on every run). The load's hand-over is done as the
// race frame does it, the start camera's flight left out. False (with a log
// line, the session unloaded) when the race does not load. With
// `keepPlayer` the data set's player keeps the player's car (which nobody
// drives then): the traffic only comes out around a player's car. The
// data set's automatic instant replays are switched off.
bool LoadComputerRace(VGK::CQ_NDDataSet& data, int trackRow, std::uint32_t seed, int racers, int laps, int traffic,
                      bool keepPlayer = false);

}  // namespace content
