#include "platform/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using testsupport::ScopedCwd;
using testsupport::TempDir;

namespace {

std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.Write(name, "#!/bin/bash\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Ends a child this test started and collects it.
void EndChild(int pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status;
  ::waitpid(pid, &status, 0);
}

bool IsReaped(int pid) {
  siginfo_t si;
  return ::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace

TEST(StartProcessByName, FindsTheProgramByItsWindowsNameWithoutRegardToCase) {
  struct Case {
    const char* onDisk;
    const char* asked;
    bool found;
  } cases[] = {
      {"M42_Setup", "M42_Setup.exe", true},
      {"m42_setup", "M42_Setup.exe", true},
      {"M42_PC", "M42_pc.exe", true},
      {"M42_Setup.exe", "M42_Setup.exe", true},  // a file that keeps its Windows name
      {"M42_Setup.EXE", "m42_setup.exe", true},
      {"M42_Setup", "M42_Setup", true},
      {"M42_Setup2", "M42_Setup.exe", false},
      {"Other", "M42_Setup.exe", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string marker = dir.Path() + "/ran";
    WriteScript(dir, c.onDisk, "touch \"" + marker + "\"\n");
    ScopedCwd cwd(dir.Path());
    plat::ProcessInfo info;
    bool ok = plat::StartProcessByName(c.asked, &info);
    EXPECT_EQ(ok, c.found) << c.onDisk << " / " << c.asked;
    if (!ok) continue;
    EXPECT_EQ(plat::WaitForInputIdle(info, 10000), 0u) << c.onDisk;  // ended without signalling
    int status = -1;
    ASSERT_EQ(::waitpid(info.pid, &status, 0), info.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0) << c.onDisk;
    info.pid = -1;
    plat::CloseProcessHandles(&info);
  }
}

TEST(StartProcessByName, SkipsFilesThatCannotRunAndReportsNotFound) {
  TempDir dir;
  dir.Write("M42_Setup", "#!/bin/sh\nexit 0\n");  // not executable
  dir.Write("m42_setup.exe/placeholder", "");    // a folder of that name
  ScopedCwd cwd(dir.Path());
  plat::ProcessInfo info;
  EXPECT_FALSE(plat::StartProcessByName("M42_Setup.exe", &info));
  EXPECT_EQ(info.pid, -1);
  EXPECT_FALSE(plat::StartProcessByName("", &info));
  EXPECT_FALSE(plat::StartProcessByName(nullptr, &info));
  EXPECT_FALSE(plat::StartProcessByName("M42_Setup.exe", nullptr));
  // A script the system cannot execute is a failed start, not a started process.
  std::string broken = dir.Write("Broken2", "\x7f" "ELF garbage");
  ::chmod(broken.c_str(), 0755);
  EXPECT_FALSE(plat::StartProcessByName("Broken2.exe", &info));
}

TEST(StartProcessByName, ChildInheritsDirectoryAndEnvironmentAndSignalsIdle) {
  TempDir dir;
  WriteScript(dir, "M42_Setup",
              "echo \"$PWD|$M42_TEST_MARK|${M42_IDLE_FD:+set}\" > seen.txt\n"
              "printf x >&\"$M42_IDLE_FD\"\n"
              "exec sleep 20\n");
  ScopedCwd cwd(dir.Path());
  ::setenv("M42_TEST_MARK", "inherited", 1);
  plat::ProcessInfo info;
  ASSERT_TRUE(plat::StartProcessByName("M42_Setup.exe", &info));
  ::unsetenv("M42_TEST_MARK");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plat::WaitForInputIdle(info, 0xFFFFFFFFu), 0u);
  EXPECT_LT(ElapsedMs(start), 10000);  // the byte, not the end of the child
  EXPECT_EQ(::kill(info.pid, 0), 0);  // still running
  EXPECT_EQ(plat::WaitForInputIdle(info, 0), 0u);  // stays signalled
  char real[PATH_MAX];
  ASSERT_TRUE(::realpath(dir.Path().c_str(), real));
  EXPECT_EQ(dir.Read("seen.txt"), std::string(real) + "|inherited|set\n");
  int pid = info.pid;
  plat::CloseProcessHandles(&info);
  EXPECT_EQ(info.pid, -1);
  EXPECT_EQ(info.idleFd, -1);
  EndChild(pid);
}

TEST(WaitForInputIdle, TimesOutWhileTheChildNeitherSignalsNorEnds) {
  TempDir dir;
  WriteScript(dir, "M42_Setup", "exec sleep 20\n");
  ScopedCwd cwd(dir.Path());
  plat::ProcessInfo info;
  ASSERT_TRUE(plat::StartProcessByName("M42_Setup.exe", &info));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plat::WaitForInputIdle(info, 150), 0x102u);
  EXPECT_GE(ElapsedMs(start), 140);
  EXPECT_EQ(plat::WaitForInputIdle(info, 0), 0x102u);
  int pid = info.pid;
  EndChild(pid);
  // Once it has ended the wait returns at once with 0.
  plat::ProcessInfo ended = info;
  ended.pid = -1;
  EXPECT_EQ(plat::WaitForInputIdle(ended, 5000), 0u);
  info.pid = -1;
  plat::CloseProcessHandles(&info);
  plat::ProcessInfo bad;
  EXPECT_EQ(plat::WaitForInputIdle(bad, 0), 0xFFFFFFFFu);
}

TEST(WaitForInputIdle, AGrandchildHoldingTheChannelDoesNotHideTheChildsEnd) {
  TempDir dir;
  // The script ends at once, but a background program keeps its end of the channel open.
  WriteScript(dir, "M42_Setup", "sleep 20 &\necho $! > grandchild.txt\nexit 0\n");
  ScopedCwd cwd(dir.Path());
  plat::ProcessInfo info;
  ASSERT_TRUE(plat::StartProcessByName("M42_Setup.exe", &info));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plat::WaitForInputIdle(info, 10000), 0u);
  EXPECT_LT(ElapsedMs(start), 5000);
  plat::CloseProcessHandles(&info);
  int grandchild = std::atoi(dir.Read("grandchild.txt").c_str());
  if (grandchild > 0) ::kill(grandchild, SIGKILL);
}

TEST(CloseProcessHandles, EndedChildrenAreCollected) {
  TempDir dir;
  WriteScript(dir, "M42_Setup", "exit 0\n");
  ScopedCwd cwd(dir.Path());
  plat::ProcessInfo info;
  ASSERT_TRUE(plat::StartProcessByName("M42_Setup.exe", &info));
  int pid = info.pid;
  EXPECT_EQ(plat::WaitForInputIdle(info, 10000), 0u);
  plat::CloseProcessHandles(&info);
  // Later calls collect it once it has ended; no zombie stays.
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    plat::ProcessInfo none;
    plat::StartProcessByName("NoSuchProgram.exe", &none);
    reaped = IsReaped(pid);
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped);
}

// The program's own side of the hand-shake, run in a copy of this test
// program that the test below starts as "M42_Setup".
TEST(SignalInputIdle, ChildSide) {
  const char* mode = std::getenv("M42_TEST_CHILD");
  if (!mode || std::string(mode) != "idle") GTEST_SKIP() << "runs only as the child of the test below";
  // Taken before main, so that programs this one starts do not inherit it.
  if (std::getenv("M42_IDLE_FD")) std::_Exit(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  plat::SignalInputIdle();
  plat::SignalInputIdle();  // only the first call does anything
  // Runs on until the parent has seen the signal (it leaves a file in the
  // shared folder), so a slow start on a busy machine cannot end the child
  // before the parent looks; a parent that never looks ends it after a minute.
  for (int i = 0; i < 6000 && ::access("seen", F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::_Exit(0);
}

TEST(SignalInputIdle, ParentSeesTheSignalBeforeTheChildEnds) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  TempDir dir;
  ASSERT_EQ(::symlink(self, (dir.Path() + "/M42_Setup").c_str()), 0);
  ScopedCwd cwd(dir.Path());
  ::setenv("M42_TEST_CHILD", "idle", 1);
  ::setenv("GTEST_FILTER", "SignalInputIdle.ChildSide", 1);
  plat::ProcessInfo info;
  bool started = plat::StartProcessByName("M42_Setup.exe", &info);
  ::unsetenv("M42_TEST_CHILD");
  ::unsetenv("GTEST_FILTER");
  ASSERT_TRUE(started);
  EXPECT_EQ(plat::WaitForInputIdle(info, 20000), 0u);
  int status = -1;
  EXPECT_EQ(::waitpid(info.pid, &status, WNOHANG), 0);  // the signal, not the end of the child
  { std::ofstream seen("seen"); }
  ASSERT_EQ(::waitpid(info.pid, &status, 0), info.pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // 3 would mean the variable reached the child's main
  info.pid = -1;
  plat::CloseProcessHandles(&info);
}
