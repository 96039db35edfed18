// The game program as a whole: hand-over to the setup tool, the single
// instance, the main loop ending on a quit signal and its log reaching a
// DebugHost listener.
#include "platform/D3D9.h"
#include "system/main/mainX.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

using namespace testsupport;

namespace {

std::string GameBinary() { return BinDir() + "/M42_PC"; }

void WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.Write(name, "#!/bin/bash\n" + body);
  ::chmod(path.c_str(), 0755);
}

std::string ThisAdapter() {
  DWORD vendor = 0, device = 0;
  if (!plat::QueryAdapterIds(&vendor, &device, nullptr, 0)) vendor = device = 0;
  return AdapterIdText(vendor, device);
}

ChildOptions Headless(const std::string& cwd, const std::string& runtimeDir) {
  ChildOptions o;
  o.cwd = cwd;
  o.env = {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"XDG_RUNTIME_DIR", runtimeDir},
           {"ASAN_OPTIONS", "detect_leaks=0"}};
  return o;
}

}  // namespace

TEST(Program, HandsOverToTheSetupToolWithoutConfiguration) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() + "/rt");
  // A stand-in setup tool, found by its bare Windows name without regard to case.
  WriteScript(dir, "run/m42_setup", "echo started > handed_over.txt\nprintf x >&\"$M42_IDLE_FD\"\nsleep 0.2\n");
  ChildOptions o = Headless(dir.Path() + "/run", dir.Path() + "/rt");
  o.stderrFile = dir.Path() + "/stderr.txt";
  int pid = StartChild({GameBinary()}, o);
  ASSERT_GT(pid, 0);
  ChildGuard guard(pid);
  EXPECT_EQ(WaitChild(pid, 20000), 0);
  EXPECT_EQ(ReadFile(dir.Path() + "/run/handed_over.txt"), "started\n");
  EXPECT_EQ(ReadFile(dir.Path() + "/stderr.txt").find("Could not find configuration utility!"), std::string::npos);
}

TEST(Program, ReportsAMissingSetupTool) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() + "/run");
  std::filesystem::create_directories(dir.Path() + "/rt");
  // A copy of the game with no setup tool beside it or in the current folder.
  std::filesystem::copy_file(GameBinary(), dir.Path() + "/M42_PC");
  ChildOptions o = Headless(dir.Path() + "/run", dir.Path() + "/rt");
  o.stderrFile = dir.Path() + "/stderr.txt";
  int pid = StartChild({dir.Path() + "/M42_PC"}, o);
  ASSERT_GT(pid, 0);
  ChildGuard guard(pid);
  EXPECT_EQ(WaitChild(pid, 20000), 0);
  EXPECT_NE(ReadFile(dir.Path() + "/stderr.txt").find("Could not find configuration utility!"), std::string::npos);
}

TEST(Program, SecondInstanceEndsAndQuitSignalShutsDownInOrder) {
  TempDir dir;
  const std::string rt = dir.Path() + "/rt";
  std::filesystem::create_directories(rt);
  ::chmod(rt.c_str(), 0700);
  dir.Write("run/Config.ini", "[Resolution]\r\nDeviceID=" + ThisAdapter() +
                                  "\r\nFullScreen=0\r\nWinXres=320\r\n[Sound]\r\nSoundEnable=0\r\n");
  // The front end runs only with a project to show.
  dir.Write("run/FrontEnd/runtime.mnu", "Project P { Dialog D { } StartDialog( D ); }\n");

  ChildOptions hostOpts = Headless(dir.Path(), rt);
  hostOpts.stdoutFile = dir.Path() + "/log.txt";
  int host = StartChild({ToolsDir() + "/debughost"}, hostOpts);
  ASSERT_GT(host, 0);
  ChildGuard hostGuard(host);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(rt + "/DebugHost"); }, 5000));

  ChildOptions o = Headless(dir.Path() + "/run", rt);
  o.stderrFile = dir.Path() + "/first.txt";
  int first = StartChild({GameBinary()}, o);
  ASSERT_GT(first, 0);
  ChildGuard firstGuard(first);
  // Generous: under ThreadSanitizer on a busy machine the game needs well over
  // 20 s to reach its front end; the wait ends as soon as it does.
  bool running = WaitFor([&] { return ReadFile(dir.Path() + "/log.txt").find("FrontEndMain()") != std::string::npos; },
                         120000);
  EXPECT_TRUE(running) << ReadFile(dir.Path() + "/first.txt");

  o.stderrFile = dir.Path() + "/second.txt";
  int second = StartChild({GameBinary()}, o);
  ChildGuard secondGuard(second);
  EXPECT_EQ(WaitChild(second, 10000), 0);
  EXPECT_EQ(WaitChild(first, 0), -1) << "the first instance must keep running";

  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitChild(first, 20000), 0);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir.Path() + "/log.txt").find("shutdown done") != std::string::npos; },
                      5000));
  ::kill(host, SIGTERM);
  WaitChild(host, 5000);

  const std::string log = ReadFile(dir.Path() + "/log.txt");
  const char* order[] = {"--luadh:log_style(1,[[FrontEndMain() in mainX ohne _XBOX!\n]])",
                         "--luadh:log_style(13,[[====vor Cleanup\n]])",
                         "--luadh:log_style(13,[[====nach Cleanup\n]])",
                         "shutdown: logo list",
                         "shutdown: controllers",
                         "shutdown: music",
                         "shutdown: sound",
                         "shutdown: graphics",
                         "shutdown done"};
  size_t at = 0;
  for (const char* piece : order) {
    size_t found = log.find(piece, at);
    EXPECT_NE(found, std::string::npos) << piece << "\n" << log;
    if (found != std::string::npos) at = found;
  }
}
