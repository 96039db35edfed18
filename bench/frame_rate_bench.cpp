// The frame rate of the running game: the program's own start-up, window,
// device, main loop and real clock on a run folder made by makecontent (its
// Config.ini as written for this machine's adapter: a window of 800 x 600,
// 640 x 480 with a software renderer; the label names the size),
// driven through the front end as a player would: the main menu for a few
// seconds (the reference, in the same run), then the single race page set to
// the circuit with 3 opponents and traffic, Start, the start camera's flight
// ended with a key, the countdown, and 30 s of racing with the player's car
// driven along the track by the arrow keys. The counters are the frames a
// second of each and their ratio.
//
// The run folder: M42_RUN_FOLDER when set (copied, the copy is used), else
// makecontent beside the benchmark's build (tools/makecontent) writes one
// without the demo replays. M42_BENCH_PICTURE names a TGA file that receives
// a frame of the race (half way through; with M42_BENCH_KEEP_BMP also the
// game's own BMP screenshot beside it). M42_RACE_SECONDS changes the 30 s.
//
// Besides the rates the counters give the processor milliseconds a frame of
// the main thread (*_main_ms) and of the whole process (*_all_ms, the GL
// driver's raster threads included): on a busy machine the rates follow the
// share of the processors the run gets, these much less.
//
// Run it with the software renderer, e.g.
//   SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy build/release/bench/frame_rate_bench
// or under Xvfb with SDL_VIDEODRIVER=x11.
#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "graphics/TgaFile.h"
#include "platform/D3D9.h"
#include "platform/System.h"
#include "player/Player.h"
#include "race/RaceCars.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "system/main/mainX.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMenuSeconds = 5.0;
constexpr int kOpponents = 3;

// ------------------------------------------------------------ the run folder

fs::path MakeRunFolder() {
  const fs::path dir = fs::temp_directory_path() / ("m42_frame_rate_bench_" + std::to_string(std::random_device{}()));
  std::error_code ec;
  if (const char* given = std::getenv("M42_RUN_FOLDER")) {
    fs::copy(given, dir, fs::copy_options::recursive, ec);
    if (ec) {
      std::fprintf(stderr, "frame_rate_bench: copying %s: %s\n", given, ec.message().c_str());
      return {};
    }
    return dir;
  }
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path tool = self.parent_path().parent_path() / "tools" / "makecontent";
  const std::string command = "'" + tool.string() + "' '" + dir.string() + "' --no-demo-replays > /dev/null";
  if (ec || std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "frame_rate_bench: %s failed\n", command.c_str());
    return {};
  }
  return dir;
}

// ------------------------------------------------------------ the player's hands

// A key event as the window system delivers it: the keyboard device and the
// game window both see it.
void PostKey(SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  SDL_PushEvent(&e);
}

CMOSKPlayerimpl* Front() { return FrontEndPlayer.Impl; }
std::string Top() {
  const auto& open = Front()->project.OpenDialogs;
  return open.empty() ? std::string() : open.back();
}
std::string Focus() { return Front()->processor.Ports[1].Focus; }
int CellInt(int t, int c, int r) { return VGK::GetCellInt(Front()->project.GetDataSet(), t, r, c); }
std::string CellText(int t, int c, int r) { return VGK::GetCellText(Front()->project.GetDataSet(), t, r, c); }

// Steers the player's car along the track's points with the arrow keys: the
// point some way ahead is the aim, and the speed stays below what the
// curves ahead allow.
class LineDriver {
 public:
  void Step() {
    const int c = PlayerCarIndex;
    if (c < 0 || c >= CarCount || Tracks.PointCount < 2) return Apply(0, false, false);
    const CarRecord& car = Cars[c];
    const int n = Tracks.PointCount;
    const int here = std::clamp(car.Track.PointIndex, 0, n - 1);
    const float speed = car.Speed;
    const float lookAhead = std::clamp(speed * 0.6f, 9.0f, 40.0f) * 10.0f;
    int target = here;
    for (float walked = 0.0f; walked < lookAhead;) {
      const int next = (target + 1) % n;
      walked += (Tracks.Points[next].Position - Tracks.Points[target].Position).Length();
      target = next;
      if (target == here) break;
    }
    const Triple aim = Tracks.Points[target].Position - car.Position;
    const float angle = std::atan2(aim.Dot(car.Matrix.Right()), aim.Dot(car.Matrix.Forward()));
    float allowed = 25.0f;
    float distance = 0.0f;
    for (int i = here, k = 0; k < n && distance < 1500.0f; ++k) {
      const float r = std::fabs(Tracks.Points[i].CurveRadius);
      if (r > 1.0f) allowed = std::min(allowed, std::sqrt(6.0f * r + 2.0f * 6.0f * distance / 10.0f));
      const int j = (i + 1) % n;
      distance += (Tracks.Points[j].Position - Tracks.Points[i].Position).Length();
      i = j;
    }
    if (std::fabs(angle) > 0.6f) allowed = std::min(allowed, 8.0f);
    const int steer = std::fabs(angle) < 0.03f ? 0 : (angle > 0.0f ? 1 : -1);
    Apply(steer, speed < allowed, speed > allowed + 2.0f);
  }
  void Release() { Apply(0, false, false); }

 private:
  void Apply(int steer, bool throttle, bool brake) {
    if ((steer < 0) != left_) PostKey(SDL_SCANCODE_LEFT, steer < 0);
    if ((steer > 0) != right_) PostKey(SDL_SCANCODE_RIGHT, steer > 0);
    if (throttle != throttle_) PostKey(SDL_SCANCODE_UP, throttle);
    if (brake != brake_) PostKey(SDL_SCANCODE_DOWN, brake);
    left_ = steer < 0;
    right_ = steer > 0;
    throttle_ = throttle;
    brake_ = brake;
  }
  bool left_ = false, right_ = false, throttle_ = false, brake_ = false;
};

// ------------------------------------------------------------ the script

// Steps run one after another, one call per frame, each until it says it is
// done; a step that runs too many frames ends the run with its name.
struct Step {
  std::string what;
  std::function<bool()> done;
  int maxFrames;
};

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Frames counted over one measure, with the wall time and the processor
// seconds of the main thread and of the whole process (the driver's raster
// threads included) since its first frame.
struct FrameSpan {
  int frames = 0;
  double seconds = 0.0, threadCpu = 0.0, processCpu = 0.0;
  Clock::time_point since;
  double threadCpuSince = 0.0, processCpuSince = 0.0;
  // Counts a frame and brings the times up to now.
  void Tick() {
    if (frames++ == 0) {
      since = Clock::now();
      threadCpuSince = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      processCpuSince = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    }
    seconds = std::chrono::duration<double>(Clock::now() - since).count();
    threadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadCpuSince;
    processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuSince;
  }
};

struct Run {
  std::vector<Step> steps;
  std::size_t at = 0;
  int framesInStep = 0;
  std::string failed;
  // Measurements: the main menu's frames (the reference) and the race's.
  FrameSpan menu, race;
  std::string pictureOut;
  std::string shotName = "frame_rate_bench.bmp";
  bool shotRequested = false;
  LineDriver driver;
  double raceLength = 30.0;
};

Run* TheRun = nullptr;


void Hook() {
  Run& r = *TheRun;
  if (r.at >= r.steps.size()) {
    WindowInput.QuitRequested = 1;
    return;
  }
  Step& s = r.steps[r.at];
  if (s.done()) {
    ++r.at;
    r.framesInStep = 0;
  } else if (++r.framesInStep > s.maxFrames) {
    r.failed = s.what + " (on page \"" + Top() + "\", focus \"" + Focus() + "\")";
    r.driver.Release();
    r.at = r.steps.size();
    WindowInput.QuitRequested = 1;
  }
}

// A key pressed on one frame and let go two frames later.
void AddPress(Run& r, const std::string& what, SDL_Scancode key) {
  auto frame = std::make_shared<int>(0);
  r.steps.push_back({what, [key, frame] {
                       if (*frame == 0) PostKey(key, true);
                       if (*frame == 2) PostKey(key, false);
                       return ++*frame > 4;
                     },
                     10});
}

void AddWaitFrames(Run& r, int frames) {
  auto left = std::make_shared<int>(frames);
  r.steps.push_back({"waiting", [left] { return --*left <= 0; }, frames + 1});
}

void AddUntil(Run& r, const std::string& what, std::function<bool()> pred, int maxFrames) {
  r.steps.push_back({what, std::move(pred), maxFrames});
}

// Presses `key` until pred() holds (at most `tries` presses).
void AddPressUntil(Run& r, const std::string& what, SDL_Scancode key, std::function<bool()> pred, int tries) {
  auto frame = std::make_shared<int>(0);
  r.steps.push_back({what, [key, frame, pred] {
                       const int f = (*frame)++ % 5;
                       if (f == 0 && pred()) return true;
                       if (f == 0) PostKey(key, true);
                       if (f == 2) PostKey(key, false);
                       return false;
                     },
                     tries * 5 + 1});
}

void FocusDownTo(Run& r, const std::string& name) {
  AddPressUntil(r, "focus on " + name, SDL_SCANCODE_DOWN, [name] { return Focus() == name; }, 14);
}

// The BMP the viewer wrote (24-bit, rows bottom first) as a TGA file with its
// top row first and the header saying so, like the tests' pictures: some
// converters ignore a bottom-left origin and would show the race upside down.
bool BmpToTga(const std::string& bmpPath, const std::string& tgaPath) {
  std::ifstream in(bmpPath, std::ios::binary);
  const std::vector<char> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int w = ConfigSettings.Xres, h = ConfigSettings.Yres;
  const std::size_t rowBytes = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  if (w <= 0 || h <= 0 || bmp.size() < 54 + rowBytes * static_cast<std::size_t>(h)) return false;
  std::vector<std::uint8_t> tga(kTgaHeaderSize + static_cast<std::size_t>(w) * h * 4);
  MakeTgaHeader(tga.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 32, 0x28);
  std::uint8_t* out = tga.data() + kTgaHeaderSize;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const std::size_t at = 54 + static_cast<std::size_t>(h - 1 - row) * rowBytes + static_cast<std::size_t>(col) * 3;
      *out++ = static_cast<std::uint8_t>(bmp[at]);
      *out++ = static_cast<std::uint8_t>(bmp[at + 1]);
      *out++ = static_cast<std::uint8_t>(bmp[at + 2]);
      *out++ = 0xFF;
    }
  return WriteWholeFile(tgaPath, tga);
}

void BuildScript(Run& r) {
  // The intro film: a key ends it; then the main menu settles.
  AddWaitFrames(r, 2);
  AddPress(r, "ending the intro", SDL_SCANCODE_SPACE);
  AddUntil(r, "the main menu", [] { return Top() == "Hauptmenue"; }, 3000);
  AddWaitFrames(r, 60);
  // The reference: the main menu's frames.
  AddUntil(r, "the main menu's frames", [&r] {
    r.menu.Tick();
    return r.menu.seconds >= kMenuSeconds;
  }, 1 << 30);
  // The single race page: 3 opponents, traffic on, the circuit (the page's first track).
  FocusDownTo(r, "HmRennen");
  AddPress(r, "opening the race page", SDL_SCANCODE_RETURN);
  AddUntil(r, "the race page", [] { return Top() == "Rennen"; }, 600);
  AddWaitFrames(r, 10);
  FocusDownTo(r, "RnGegner");
  AddPressUntil(r, "3 opponents", SDL_SCANCODE_RETURN, [] { return CellInt(3, 1, 5) == kOpponents + 1; }, 10);
  FocusDownTo(r, "RnVerkehr");
  AddPressUntil(r, "traffic on", SDL_SCANCODE_RETURN, [] {
    auto* t = dynamic_cast<VGK::CQ_Text*>(Front()->project.FindObject("RnVerkehr"));
    return t && t->GetString() == "Verkehr: an";
  }, 3);
  FocusDownTo(r, "RnStart");
  AddPress(r, "starting the race", SDL_SCANCODE_RETURN);
  AddUntil(r, "the loaded race", [] { return Top() == "RennSeite" && CellText(3, 2, 1) == "LoadReadyRace"; },
           1 << 30);
  // The start camera's flight, ended with a key; the countdown, the car driven from it on.
  AddWaitFrames(r, 30);
  AddPress(r, "ending the start flight", SDL_SCANCODE_SPACE);
  AddUntil(r, "the countdown", [&r] {
    r.driver.Step();
    return PlayerCarIndex >= 0 && RaceCars[PlayerCarIndex].CountdownState >= 1;
  }, 1 << 30);
  AddUntil(r, "the start", [&r] {
    r.driver.Step();
    return RaceCars[PlayerCarIndex].CountdownState < 0;
  }, 1 << 30);
  // Racing.
  AddUntil(r, "the race's frames", [&r] {
    r.driver.Step();
    r.race.Tick();
    if (!r.pictureOut.empty() && !r.shotRequested && r.race.seconds >= r.raceLength / 2) {
      Front()->viewer.RequestScreenshot(r.shotName);  // the next frame writes it
      r.shotRequested = true;
    }
    return r.race.seconds >= r.raceLength;
  }, 1 << 30);
  AddUntil(r, "letting go", [&r] {
    r.driver.Release();
    return true;
  }, 1);
}

// What decides the frame rate with a software renderer, printed before the
// run: the GL driver, the threads its rasteriser draws with, the processor
// and its vector extensions, and how busy the machine is.
void PrintMachine(const char* when) {
  double load[3] = {0.0, 0.0, 0.0};
  const bool haveLoad = plat::LoadAverages(load);
  if (std::string(when) == "before") {
    std::string renderer, version;
    if (!plat::QueryRendererStrings(&renderer, &version)) renderer = version = "(no GL context)";
    std::printf("frame_rate_bench: GL renderer: %s\n", renderer.c_str());
    std::printf("frame_rate_bench: GL version: %s\n", version.c_str());
    const char* given = std::getenv("LP_NUM_THREADS");
    std::printf("frame_rate_bench: software raster threads: %d (%s)\n", plat::SoftwareRasterThreads(),
                given ? "LP_NUM_THREADS" : "one per processor");
    std::printf("frame_rate_bench: processors: %d, %s\n", plat::ProcessorCount(), plat::ProcessorModel().c_str());
    std::printf("frame_rate_bench: vector extensions: %s\n", plat::ProcessorVectorExtensions().c_str());
  }
  if (haveLoad)
    std::printf("frame_rate_bench: load average %s the run: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
  std::fflush(stdout);
}

void BM_SampleRaceFrameRate(benchmark::State& state) {
  PrintMachine("before");
  const fs::path origin = fs::current_path();
  const fs::path dir = MakeRunFolder();
  if (dir.empty()) {
    state.SkipWithError("no run folder");
    for (auto _ : state) {
    }
    return;
  }
  Run run;
  if (const char* seconds = std::getenv("M42_RACE_SECONDS")) run.raceLength = std::max(1.0, std::atof(seconds));
  std::string picture;
  if (const char* p = std::getenv("M42_BENCH_PICTURE")) {
    picture = fs::absolute(p).string();
    run.pictureOut = picture;
  }
  fs::current_path(dir);
  // The program stays alone when it finds another game window open (of
  // another process on the machine): the run looks for windows of its own only.
  const fs::path windows = dir / "windows";
  fs::create_directories(windows);
  fs::permissions(windows, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", windows.c_str(), 1);
  if (!ConfigReader()) {
    state.SkipWithError("Config.ini does not belong to this adapter");
    for (auto _ : state) {
    }
    return;
  }
  BuildScript(run);
  TheRun = &run;
  FrontEndFrameHook = Hook;
  for (auto _ : state) WinMain(nullptr, nullptr, const_cast<char*>(""), 1);
  FrontEndFrameHook = nullptr;
  TheRun = nullptr;
  PrintMachine("after");
  state.counters["raster_threads"] = plat::SoftwareRasterThreads();
  if (run.shotRequested) {
    const std::string bmp = (dir / run.shotName).string();
    std::error_code copied;
    if (std::getenv("M42_BENCH_KEEP_BMP")) fs::copy_file(bmp, picture + ".bmp", fs::copy_options::overwrite_existing, copied);
    if (!BmpToTga(bmp, picture)) std::fprintf(stderr, "frame_rate_bench: no picture from %s\n", bmp.c_str());
  }
  fs::current_path(origin);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!run.failed.empty()) {
    state.SkipWithError(("stuck at " + run.failed).c_str());
    return;
  }
  const double menuFps = run.menu.seconds > 0 ? run.menu.frames / run.menu.seconds : 0.0;
  const double raceFps = run.race.seconds > 0 ? run.race.frames / run.race.seconds : 0.0;
  state.counters["menu_fps"] = menuFps;
  state.counters["race_fps"] = raceFps;
  state.counters["race_per_menu"] = menuFps > 0 ? raceFps / menuFps : 0.0;
  state.counters["race_frames"] = run.race.frames;
  // Processor milliseconds a frame: what the rates would be on an idle machine.
  const auto perFrame = [](double seconds, int frames) { return frames > 1 ? 1000.0 * seconds / (frames - 1) : 0.0; };
  state.counters["menu_main_ms"] = perFrame(run.menu.threadCpu, run.menu.frames);
  state.counters["race_main_ms"] = perFrame(run.race.threadCpu, run.race.frames);
  state.counters["menu_all_ms"] = perFrame(run.menu.processCpu, run.menu.frames);
  state.counters["race_all_ms"] = perFrame(run.race.processCpu, run.race.frames);
  state.SetLabel(std::to_string(ConfigSettings.Xres) + "x" + std::to_string(ConfigSettings.Yres) + " EnvMode " +
                 std::to_string(ConfigSettings.EnvMode) + " CarShadow3D " + std::to_string(ConfigSettings.CarShadow3D) +
                 " GrassDetail " + std::to_string(ConfigSettings.GrassDetail) + " TexRes " +
                 std::to_string(ConfigSettings.TexRes));
}
BENCHMARK(BM_SampleRaceFrameRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
