#include "race/DemoReplays.h"
#include "race/OffscreenRace.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "frontend/FrontEndData.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/replay/ReplayRecorder.h"
#include "vehicles/Cars.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace content {

namespace {

constexpr float kStep = 0.04f;  // one recorded frame per step
const char* const kExtensions[] = {"rpy", "rps", "rpc", "rpp"};

struct DemoTrack {
  int trackRow;  // row of table 13 (1 the circuit, 2 the open track)
  std::uint32_t seed;
};
const DemoTrack kTracks[] = {{1, 4211}, {2, 4202}};

bool RecordOne(VGK::CQ_NDDataSet& data, const DemoTrack& track, int number) {
  // Six racers over nine laps (the race is still on when the demo ends) in
  // traffic; both generators seeded: two runs of makecontent write the same bytes.
  if (!LoadComputerRace(data, track.trackRow, track.seed, 6, 9, 100)) return false;
  // The start camera's flight is not recorded (the load left it out: a
  // watcher's first key would end it). The race start's recording, unless
  // the load has opened it already.
  if (!ReplayRecorder.Main) StartReplayRecording();
  bool ok = ReplayRecorder.Main != nullptr;
  const int steps = static_cast<int>(kDemoReplaySeconds / kStep);
  for (int i = 0; ok && i < steps; ++i) {
    RaceFrameTime = kStep;
    SimulateRaceStep();
    RecordReplayFrame();
    RunClock += kStep;
  }
  FinishReplayRecording();
  UnloadRaceSession();
  RaceSession.EngineFree = 1;
  if (!ok) {
    std::fprintf(stderr, "makecontent: the demo race on track %d was not recorded\n", track.trackRow);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories("Replays", ec);
  const auto cleanUp = [] {
    std::error_code ignored;
    for (const char* ext : kExtensions)
      for (const char* base : {"ReplayRec/last.", "ReplayRec/new."})
        std::filesystem::remove(std::string(base) + ext, ignored);
  };
  for (const char* ext : kExtensions) {
    const std::string from = std::string("ReplayRec/last.") + ext;
    const std::string to = "Replays/Replay" + std::to_string(number) + "." + ext;
    if (!std::filesystem::exists(from)) continue;  // a stream the race had nothing for
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "makecontent: %s: %s\n", to.c_str(), ec.message().c_str());
      cleanUp();
      return false;
    }
  }
  // The player's own last race is not part of the sample.
  cleanUp();
  return std::filesystem::exists("Replays/Replay" + std::to_string(number) + ".rpy");
}

}  // namespace

bool WriteDemoReplays(const std::string& folder) {
  InFolder in(folder);
  if (!in.ok()) return false;
  HiddenDevice device(64, 48);
  if (!device.ok()) {
    std::fprintf(stderr, "makecontent: no graphics device for the demo races\n");
    return false;
  }
  VGK::CQ_NDDataSet data;
  BuildFrontEndDataSet(data);
  SetOptionDataSet(&data);
  SetCarDataSet(&data);
  bool ok = true;
  for (int i = 0; i < 2; ++i) ok = RecordOne(data, kTracks[i], i + 1) && ok;
  SetCarDataSet(nullptr);
  SetOptionDataSet(nullptr);
  return ok;
}

}  // namespace content
