// The real setup tool under a virtual X display: its dialogs open on a given
// Config.ini, a scripted user changes them and presses "Play !", and the game
// and the tool hand over to each other from a fresh run folder.
#include "platform/D3D9.h"
#include "platform/Profile.h"
#include "setup/SetupSettings.h"
#include "support/SampleContent.h"
#include "support/Spawn.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Where the tests' pictures go (beside bin/); the tool writes them itself.
std::string PicturesDir() {
  const fs::path folder = fs::path(BinDir()).parent_path() / "pictures";
  fs::create_directories(folder);
  return folder.string();
}

std::string ThisAdapter() {
  DWORD vendor = 0, device = 0;
  if (!plat::QueryAdapterIds(&vendor, &device, nullptr, 0)) vendor = device = 0;
  return SetupAdapterIdText(vendor, device);
}

// Index of a mode in the list the tool will show (same platform, same headless video driver).
int ModeIndex(UINT width, UINT height) {
  SetDirect3DCreator(nullptr);
  if (!EnumerateAdapterModes()) return -1;
  for (int i = 0; i < DisplayModeList.count; ++i)
    if (DisplayModeList.entries[i].width == width && DisplayModeList.entries[i].height == height) return i;
  return -1;
}

// A picture someone can look at: a TGA of a sensible size with more than a handful of colours.
void ExpectPicture(const std::string& path) {
  const std::string bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), 18u) << path;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const int w = p[12] | p[13] << 8, h = p[14] | p[15] << 8;
  EXPECT_EQ(p[2], 2);
  EXPECT_EQ(p[16], 24);
  EXPECT_GT(w, 200);
  EXPECT_GT(h, 150);
  ASSERT_EQ(bytes.size(), 18u + static_cast<size_t>(w) * h * 3);
  std::set<unsigned> colours;
  for (size_t i = 18; i + 2 < bytes.size() && colours.size() < 50; i += 3)
    colours.insert(p[i] | p[i + 1] << 8 | p[i + 2] << 16);
  EXPECT_GE(colours.size(), 10u) << path << " looks empty";
}

std::string Key(const std::string& file, const char* section, const char* key) {
  char buf[256];
  GetPrivateProfileStringA(section, key, "(none)", buf, sizeof buf, file.c_str());
  return buf;
}

ChildOptions Options(const VirtualScreen& display, const std::string& cwd, const std::string& script) {
  ChildOptions o;
  o.cwd = cwd;
  o.env = {{"DISPLAY", display.Name()},       {"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"},
           {"ASAN_OPTIONS", "detect_leaks=0"}, {"M42_SETUP_SCRIPT", script},     {"LANG", "en_US.UTF-8"},
           {"LC_ALL", ""},                     {"LC_MESSAGES", ""},              {"NO_AT_BRIDGE", "1"}};
  return o;
}

TEST(SetupProgram, SampleContentHasEveryTextInBothLanguages) {
  TempDir dir;
  ASSERT_TRUE(MakeSampleContent(dir.Path(), {"--no-demo-replays", "--no-film"}, 600000));
  const std::string file = dir.Path() + "/SetUp_Vozo.ini";
  const char* keys[] = {"IDC_STATIC1",     "IDC_STATIC2",   "IDC_STATIC3",     "IDC_STATIC5",      "IDC_STATIC6",
                        "IDC_STATIC7",     "IDC_STATIC8",   "IDC_FULLSCREEN1", "IDC_WIDESCREEN1",  "IDC_ANTIALIAS1", "IDC_SQUAREPIX1",
                        "IDC_PLAYVIDEOS1", "IDC_CENTERW1",  "IDC_WIDEWINDOW1", "IDC_PROFI1",       "IDC_DOSOUND1",
                        "IDC_DOQUADRO1",   "IDC_DOMUSIC1",  "IDC_RESET1",      "IDC_PLAY1",        "IDCANCEL",
                        "IDOK",            "TexResLow",     "TexResMed",       "TexResHigh",       "EnvMap0",
                        "EnvMap1",         "EnvMap2",       "EnvMap3",         "ViewDistVLow",     "ViewDistLow",
                        "ViewDistMed",     "ViewDistHigh",  "GrassOff",        "GrassLow",         "GrassMed",
                        "CarShadow3DOff",  "CarShadow3DPlayer", "CarShadow3DKI", "ProfiMsgT",      "ProfiMsg"};
  for (const char* section : {"Deutsch", "English"})
    for (const char* key : keys) {
      const std::string text = Key(file, section, key);
      EXPECT_NE(text, "(none)") << section << " " << key;
      // What the tool reads of each: control texts 255 bytes, the question 511, list entries and its caption 63.
      const std::string k = key;
      EXPECT_LE(text.size(), k == "ProfiMsg" ? 511u : k.rfind("ID", 0) == 0 ? 255u : 63u) << section << " " << key;
    }
  // The user's locale chooses; a fixed language would take that choice away.
  EXPECT_EQ(Key(file, "Debug", "Language"), "(none)");
}

// The Config.ini makecontent writes is one the setup tool offers as it is: the tool reads it (the
// window size snaps to the nearest listed mode, values outside the dialogs' choices read as
// defaults) and writes it back, and every key makecontent wrote keeps its value. A size the tool
// does not list (the game would run it, the tool would change it at the first visit) fails here.
TEST(SetupProgram, WrittenConfigIsOneTheToolOffersUnchanged) {
  TempDir dir;
  const std::string run = dir.Path() + "/run";
  ASSERT_TRUE(MakeSampleContent(run, {"--no-demo-replays", "--no-film"}, 600000));
  const std::string config = run + "/Config.ini";
  ASSERT_NE(Key(config, "Resolution", "Xres"), "(none)");
  EXPECT_GE(ModeIndex(static_cast<UINT>(std::stoul(Key(config, "Resolution", "Xres"))),
                      static_cast<UINT>(std::stoul(Key(config, "Resolution", "Yres")))),
            0)
      << Key(config, "Resolution", "Xres") << " x " << Key(config, "Resolution", "Yres") << " is not in the list";

  const std::string before = ReadFile(config);
  {
    ScopedCwd cwd(run);
    SetDirect3DCreator(nullptr);
    ASSERT_TRUE(EnumerateAdapterModes());
    ReadSetupConfig(false);
    ASSERT_TRUE(WriteSetupConfig());
  }
  const std::string original = dir.Write("original.ini", before);
  for (const char* key : {"DeviceID", "Xres", "Yres", "FullScreen", "WinXres", "WideWindow", "TexRes",
                          "DoCenterWindow", "EnvMode", "CarShadow3D", "GrassDetail", "ViewDist"}) {
    if (Key(original, "Resolution", key) == "(none)") continue;  // the details a graphics card keeps at the defaults
    EXPECT_EQ(Key(config, "Resolution", key), Key(original, "Resolution", key)) << key;
  }
  for (const char* key : {"SoundEnable", "MusicEnable", "SampleRate"})
    EXPECT_EQ(Key(config, "Sound", key), Key(original, "Sound", key)) << key;
}

TEST(SetupProgram, DialogsOpenOnConfigAndPlayWritesTheUsersChoice) {
  VirtualScreen display(1280, 1024, 200);
  ASSERT_TRUE(display.Up()) << "Xvfb (package xvfb) is needed for the dialog tests";
  const int mode = ModeIndex(1024, 768);
  ASSERT_GE(mode, 0);

  TempDir dir;
  const std::string run = dir.Path() + "/run";
  ASSERT_TRUE(MakeSampleContent(run, {"--no-demo-replays", "--no-film"}, 600000));
  fs::remove(run + "/Config.ini");
  dir.Write("run/Config.ini", "[Resolution]\r\nDeviceID=" + ThisAdapter() +
                                  "\r\nXres=800\r\nYres=600\r\nFullScreen=1\r\nTexRes=2\r\nWinXres=1024\r\n"
                                  "[Replay]\r\nRewind=1\r\n");
  // A stand-in game in the run folder: it keeps the file it found and waits for input.
  const std::string game = dir.Write("run/m42_pc", "#!/bin/bash\ncp Config.ini seen.ini\nprintf x >&\"$M42_IDLE_FD\"\n");
  ::chmod(game.c_str(), 0755);
  const std::string pictures = PicturesDir();
  fs::remove(pictures + "/setup-main.tga");
  fs::remove(pictures + "/setup-advanced.tga");
  const std::string script = dir.Write("script.txt", "shot " + pictures + "/setup-main.tga\n"
                                                     "select 1000 " + std::to_string(mode) + "\n"
                                                     "check 1001 0\n"
                                                     "answer ok\n"
                                                     "press 1017\n"
                                                     "shot " + pictures + "/setup-advanced.tga\n"
                                                     "press 2\n"
                                                     "press 3\n");
  ChildOptions o = Options(display, run, script);
  o.stderrFile = dir.Path() + "/stderr.txt";
  const int pid = StartChild({BinDir() + "/M42_Setup"}, o);
  ASSERT_GT(pid, 0);
  ChildGuard guard(pid);
  ASSERT_EQ(WaitChild(pid, 120000), 0) << ReadFile(dir.Path() + "/stderr.txt");
  for (const char* complaint : {"script line failed", "toolkit check failed"})
    EXPECT_EQ(ReadFile(dir.Path() + "/stderr.txt").find(complaint), std::string::npos)
        << ReadFile(dir.Path() + "/stderr.txt");

  const std::string seen = run + "/seen.ini";
  ASSERT_TRUE(fs::exists(seen)) << "the stand-in game was not started";
  EXPECT_EQ(Key(seen, "Resolution", "DeviceID"), ThisAdapter());
  EXPECT_EQ(Key(seen, "Resolution", "Xres"), "1024");
  EXPECT_EQ(Key(seen, "Resolution", "Yres"), "768");
  EXPECT_EQ(Key(seen, "Resolution", "FullScreen"), "0");
  EXPECT_EQ(Key(seen, "Resolution", "UseInterval"), "0");
  EXPECT_EQ(Key(seen, "Resolution", "TexRes"), "2");
  EXPECT_EQ(Key(seen, "Resolution", "WinXres"), "1024");
  EXPECT_EQ(Key(seen, "Replay", "Rewind"), "1");
  ExpectPicture(pictures + "/setup-main.tga");
  ExpectPicture(pictures + "/setup-advanced.tga");
}

// Every child of this process that is not one of the given ones (orphans we took over).
std::vector<int> OtherChildren(const std::set<int>& known) {
  std::vector<int> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    const int pid = std::stoi(name);
    if (ppid == ::getpid() && !known.count(pid)) found.push_back(pid);
  }
  return found;
}

// The game the tool starts outlives the tool: taking over orphans lets the test end it, also when
// an assertion leaves the test early (the guard goes last, after the display and the listener).
class OrphanGuard {
 public:
  OrphanGuard() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
  ~OrphanGuard() {
    EndAll(SIGTERM, 20000);
    EndAll(SIGKILL, 5000);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  bool Ok() const { return ok_; }
  static void EndAll(int signal, int timeoutMs, const std::set<int>& keep = {}) {
    for (int pid : OtherChildren(keep)) ::kill(pid, signal);
    WaitFor(
        [&] {
          int status;
          while (::waitpid(-1, &status, WNOHANG) > 0) {
          }
          return OtherChildren(keep).empty();
        },
        timeoutMs);
  }

 private:
  bool ok_ = false;
};

TEST(SetupProgram, RoundTripFromAFreshRunFolder) {
  OrphanGuard orphans;
  ASSERT_TRUE(orphans.Ok());
  VirtualScreen display(1280, 1024, 200);
  ASSERT_TRUE(display.Up()) << "Xvfb (package xvfb) is needed for the dialog tests";

  TempDir dir;
  const std::string run = dir.Path() + "/run";
  const std::string rt = dir.Path() + "/rt";
  fs::create_directories(rt);
  ::chmod(rt.c_str(), 0700);
  ASSERT_TRUE(MakeSampleContent(run, {"--no-demo-replays", "--no-film"}, 600000));
  fs::remove(run + "/Config.ini");

  ChildOptions hostOptions;
  hostOptions.env = {{"XDG_RUNTIME_DIR", rt}};
  hostOptions.stdoutFile = dir.Path() + "/log.txt";
  const int host = StartChild({ToolsDir() + "/debughost"}, hostOptions);
  ASSERT_GT(host, 0);
  ChildGuard hostGuard(host);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(rt + "/DebugHost"); }, 5000));

  const std::string script = dir.Write("script.txt", "check 1001 0\ntext 1008 320\npress 3\n");
  ChildOptions o = Options(display, run, script);
  o.env.push_back({"XDG_RUNTIME_DIR", rt});
  o.stderrFile = dir.Path() + "/stderr.txt";
  const int first = StartChild({BinDir() + "/M42_PC"}, o);
  ASSERT_GT(first, 0);
  ChildGuard firstGuard(first);
  // Without Config.ini the game starts the tool and ends once the tool waits for input.
  EXPECT_EQ(WaitChild(first, 60000), 0) << ReadFile(dir.Path() + "/stderr.txt");

  // The tool writes the file and starts the game, which now gets past its configuration.
  const bool started = WaitFor(
      [&] { return ReadFile(dir.Path() + "/log.txt").find("FrontEndMain()") != std::string::npos; }, 120000);
  EXPECT_TRUE(started) << ReadFile(dir.Path() + "/stderr.txt");
  const std::string config = run + "/Config.ini";
  EXPECT_EQ(Key(config, "Resolution", "DeviceID"), ThisAdapter());
  EXPECT_EQ(Key(config, "Resolution", "FullScreen"), "0");
  EXPECT_EQ(Key(config, "Resolution", "WinXres"), "320");

  // The started game (and the tool, should it still wait) end before their folder goes.
  OrphanGuard::EndAll(SIGTERM, 20000, {host, display.Pid()});
  OrphanGuard::EndAll(SIGKILL, 5000, {host, display.Pid()});
}

}  // namespace
