#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/WindowInternal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using testsupport::ScopedCwd;
using testsupport::TempDir;

namespace {

const char* const kGameClass = "ZDLVekWndClass_M42";
const char* const kGameTitle = "Drelm for Marzu 42 - Vasko";

// Sets (or, with null, removes) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// A datagram socket bound at a path, as the log console has.
class DgramListener {
 public:
  explicit DgramListener(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~DgramListener() { Close(true); }
  bool Bound() const { return bound_; }
  void Close(bool unlinkFile) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (unlinkFile) ::unlink(path_.c_str());
  }
  // The next datagram, or "<none>" when nothing arrives in time.
  std::string Receive(int timeoutMs = 2000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return "<none>";
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n < 0 ? "<error>" : std::string(buf, static_cast<size_t>(n));
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

LRESULT CopyData(HWND h, const std::string& bytes) {
  COPYDATASTRUCT cds;
  cds.dwData = 0;
  cds.cbData = static_cast<DWORD>(bytes.size());
  cds.lpData = bytes.data();
  return plat::remote::SendRemoteCopyData(h, 0, &cds);
}

std::vector<HWND> Remotes() {
  std::vector<HWND> found;
  plat::remote::EnumRemote(
      [](HWND h, LPARAM l) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<std::string> SocketFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  return names;
}

char ReadByte(int fd, int timeoutMs = 5000) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return '?';
  char c = '?';
  return ::read(fd, &c, 1) == 1 ? c : '!';
}

int g_requestPipe = -1;  // in the forked child: where the request handler reports

void ChildHandler(HWND, plat::remote::Request r) {
  char c = r == plat::remote::Request::Restore ? 'S' : 'R';
  (void)!::write(g_requestPipe, &c, 1);
}

// Forks a process that publishes one game window and keeps it until quitFd is closed by the parent.
pid_t ForkPublisher(const char* className, const char* title, int* readyFd, int* requestFd, int* quitFd) {
  int ready[2], request[2], quit[2];
  if (::pipe(ready) || ::pipe(request) || ::pipe(quit)) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(request[0]);
    ::close(quit[1]);
    g_requestPipe = request[1];
    auto* w = new PlatformWindow();
    w->className = className;
    w->title = title;
    plat::remote::SetRequestHandler(ChildHandler);
    plat::remote::Publish(w);
    (void)!::write(ready[1], "P", 1);
    char c;
    while (::read(quit[0], &c, 1) > 0) {
    }
    plat::remote::Unpublish(w);
    (void)!::write(ready[1], "U", 1);
    std::_Exit(0);  // no exit handlers of the copied test program
  }
  ::close(ready[1]);
  ::close(request[1]);
  ::close(quit[0]);
  *readyFd = ready[0];
  *requestFd = request[0];
  *quitFd = quit[1];
  return pid;
}

}  // namespace

TEST(RemoteWindows, AnotherProcessSeesPublishedWindowsAndCanAskThemToRestore) {
  TempDir runtime;
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  int readyFd, requestFd, quitFd;
  pid_t child = ForkPublisher(kGameClass, kGameTitle, &readyFd, &requestFd, &quitFd);
  ASSERT_GT(child, 0);
  ASSERT_EQ(ReadByte(readyFd), 'P');
  // A window of this process is published too, and must not be listed as a
  // remote one. Published after the fork: a child forked while this process's
  // server thread runs may inherit a lock that thread held.
  PlatformWindow own;
  own.className = kGameClass;
  own.title = kGameTitle;
  plat::remote::Publish(&own);

  // A heavily loaded machine may answer a query late; ask again for a while.
  std::vector<HWND> remotes = Remotes();
  for (int i = 0; i < 20 && remotes.size() != 1u; ++i) remotes = Remotes();
  ASSERT_EQ(remotes.size(), 1u);
  HWND proxy = remotes[0];
  EXPECT_TRUE(proxy->remote);
  EXPECT_EQ(proxy->pid, child);
  char buf[128];
  EXPECT_EQ(plat::remote::GetRemoteClassName(proxy, buf, sizeof buf), static_cast<int>(std::strlen(kGameClass)));
  EXPECT_STREQ(buf, kGameClass);
  EXPECT_EQ(plat::remote::GetRemoteWindowText(proxy, buf, sizeof buf), static_cast<int>(std::strlen(kGameTitle)));
  EXPECT_STREQ(buf, kGameTitle);
  EXPECT_EQ(plat::remote::GetRemoteWindowText(proxy, buf, 6), 5);  // cut to the buffer
  EXPECT_STREQ(buf, "Drelm");

  // The proxy stays the same object for the same window.
  EXPECT_EQ(plat::remote::FindRemote(kGameClass, kGameTitle), proxy);
  EXPECT_EQ(plat::remote::FindRemote(kGameClass, "Drelm for Marzu 42 - vasko"), nullptr);  // exact title
  EXPECT_EQ(plat::remote::FindRemote("zdlvekwndclass_m42", kGameTitle), nullptr);

  EXPECT_TRUE(plat::remote::SendRemoteRequest(proxy, plat::remote::Request::Restore));
  EXPECT_EQ(ReadByte(requestFd), 'S');
  EXPECT_TRUE(plat::remote::SendRemoteRequest(proxy, plat::remote::Request::Raise));
  EXPECT_EQ(ReadByte(requestFd), 'R');

  // The child takes its window back: its socket goes, and nothing is found any more.
  ::close(quitFd);
  EXPECT_EQ(ReadByte(readyFd), 'U');
  int status;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(Remotes().empty());
  EXPECT_FALSE(plat::remote::SendRemoteRequest(proxy, plat::remote::Request::Restore));
  plat::remote::Unpublish(&own);
  EXPECT_TRUE(SocketFiles(runtime.Path() + "/M42-windows").empty());
  ::close(readyFd);
  ::close(requestFd);
}

TEST(RemoteWindows, TheSingleInstanceCheckFindsTheFirstGameThroughEnumWindows) {
  TempDir runtime;
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  int readyFd, requestFd, quitFd;
  pid_t child = ForkPublisher(kGameClass, kGameTitle, &readyFd, &requestFd, &quitFd);
  ASSERT_GT(child, 0);
  ASSERT_EQ(ReadByte(readyFd), 'P');

  // What the start-up does: compare class and title through 128-character buffers, then restore and raise.
  struct Found {
    HWND hwnd = nullptr;
  } found;
  EnumWindows(
      [](HWND h, LPARAM l) -> BOOL {
        char cls[128], title[128];
        GetClassNameA(h, cls, sizeof cls);
        GetWindowTextA(h, title, sizeof title);
        if (std::strcmp(cls, kGameClass) || std::strcmp(title, kGameTitle)) return TRUE;
        reinterpret_cast<Found*>(l)->hwnd = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  ASSERT_NE(found.hwnd, nullptr);
  ShowWindow(found.hwnd, SW_RESTORE);
  SetForegroundWindow(found.hwnd);
  EXPECT_EQ(ReadByte(requestFd), 'S');
  EXPECT_EQ(ReadByte(requestFd), 'R');
  EXPECT_EQ(FindWindowA(kGameClass, kGameTitle), found.hwnd);

  ::close(quitFd);
  int status;
  ::waitpid(child, &status, 0);
  ::close(readyFd);
  ::close(requestFd);
}

TEST(RemoteWindows, SocketsOfEndedProcessesAreRemovedWhenFound) {
  TempDir runtime;
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  std::string dir = plat::remote::RegistryDir();
  ASSERT_EQ(dir, runtime.Path() + "/M42-windows");
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A process that ended without taking its window back (killed, crashed).
  int readyFd, requestFd, quitFd;
  pid_t child = ForkPublisher(kGameClass, kGameTitle, &readyFd, &requestFd, &quitFd);
  ASSERT_GT(child, 0);
  ASSERT_EQ(ReadByte(readyFd), 'P');
  ::kill(child, SIGKILL);
  int status;
  ::waitpid(child, &status, 0);
  // And a file that is no socket of ours at all, which is left alone.
  std::string other = dir + "/notes.txt";
  std::FILE* f = std::fopen(other.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(SocketFiles(dir).size(), 2u);

  EXPECT_TRUE(Remotes().empty());
  EXPECT_EQ(SocketFiles(dir), std::vector<std::string>{"notes.txt"});
  ::close(quitFd);
  ::close(readyFd);
  ::close(requestFd);
}

TEST(RemoteWindows, EnumerationStopsWhenTheCallbackSaysSo) {
  TempDir runtime;
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  int r1, q1, x1, r2, q2, x2;
  pid_t a = ForkPublisher(kGameClass, "one", &r1, &q1, &x1);
  pid_t b = ForkPublisher(kGameClass, "two", &r2, &q2, &x2);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_EQ(ReadByte(r1), 'P');
  ASSERT_EQ(ReadByte(r2), 'P');
  EXPECT_EQ(Remotes().size(), 2u);
  int calls = 0;
  EXPECT_FALSE(plat::remote::EnumRemote(
      [](HWND, LPARAM l) -> BOOL {
        ++*reinterpret_cast<int*>(l);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&calls)));
  EXPECT_EQ(calls, 1);
  HWND two = plat::remote::FindRemote(kGameClass, "two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->pid, b);
  for (int fd : {x1, x2}) ::close(fd);
  int status;
  ::waitpid(a, &status, 0);
  ::waitpid(b, &status, 0);
  for (int fd : {r1, q1, r2, q2}) ::close(fd);
}

// Run as a separate copy of this program by the test below: publishes a
// window and ends normally while it is still published.
TEST(RemoteWindows, ExitingChildSide) {
  const char* mode = std::getenv("M42_TEST_CHILD");
  if (!mode || std::string(mode) != "publish") GTEST_SKIP() << "runs only as the child of the test below";
  static PlatformWindow w;
  w.className = kGameClass;
  w.title = kGameTitle;
  plat::remote::Publish(&w);
  plat::SignalInputIdle();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(RemoteWindows, AProgramThatEndsRemovesItsSockets) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  TempDir runtime, bin;
  ASSERT_EQ(::symlink(self, (bin.Path() + "/M42_PC").c_str()), 0);
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  ScopedCwd cwd(bin.Path());
  plat::ProcessInfo info;
  bool started;
  {
    ScopedEnv mode("M42_TEST_CHILD", "publish");
    ScopedEnv filter("GTEST_FILTER", "RemoteWindows.ExitingChildSide");
    started = plat::StartProcessByName("M42_pc.exe", &info);
  }
  ASSERT_TRUE(started);
  ASSERT_EQ(plat::WaitForInputIdle(info, 20000), 0u);
  EXPECT_EQ(SocketFiles(runtime.Path() + "/M42-windows").size(), 1u);
  int status = -1;
  ASSERT_EQ(::waitpid(info.pid, &status, 0), info.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(SocketFiles(runtime.Path() + "/M42-windows").empty());
  info.pid = -1;
  plat::CloseProcessHandles(&info);
}

// The path is resolved from the runtime folder once (the reset of the test
// override makes it resolve again) and then kept for every log line.
TEST(DebugHostSocketPath, FollowsTheRuntimeFolder) {
  std::string fallback = "/tmp/DebugHost-" + std::to_string(::getuid());
  {
    ScopedEnv xdg("XDG_RUNTIME_DIR", "/run/user/1234");
    plat::remote::SetDebugHostSocketPathForTest("");
    EXPECT_EQ(plat::remote::DebugHostSocketPath(), "/run/user/1234/DebugHost");
    {
      ScopedEnv later("XDG_RUNTIME_DIR", "/run/user/99");
      EXPECT_EQ(plat::remote::DebugHostSocketPath(), "/run/user/1234/DebugHost");  // kept
    }
  }
  {
    ScopedEnv xdg("XDG_RUNTIME_DIR", "");
    plat::remote::SetDebugHostSocketPathForTest("");
    EXPECT_EQ(plat::remote::DebugHostSocketPath(), fallback);
  }
  {
    ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
    plat::remote::SetDebugHostSocketPathForTest("");
    EXPECT_EQ(plat::remote::DebugHostSocketPath(), fallback);
  }
  plat::remote::SetDebugHostSocketPathForTest("");
}

class DebugHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Path() + "/DebugHost";
    plat::remote::SetDebugHostSocketPathForTest(path_);
  }
  void TearDown() override { plat::remote::SetDebugHostSocketPathForTest(""); }
  TempDir dir_;
  std::string path_;
};

TEST_F(DebugHostTest, EachPieceIsOneDatagramWithExactlyItsBytes) {
  DgramListener host(path_);
  ASSERT_TRUE(host.Bound());
  HWND h = plat::remote::FindRemote("#32770", "DebugHost");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->debugHost);
  char buf[32];
  EXPECT_EQ(plat::remote::GetRemoteClassName(h, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "#32770");
  EXPECT_EQ(plat::remote::GetRemoteWindowText(h, buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "DebugHost");

  const std::string pieces[] = {
      "--luadh:log_style(13,[[====vor Cleanup\n]])",
      "--luadh:log_style(1,[[a ]] b]])",
      std::string("bytes\0with\xff zero", 16),
      "",
  };
  for (const auto& p : pieces) EXPECT_EQ(CopyData(h, p), 1);
  for (const auto& p : pieces) EXPECT_EQ(host.Receive(), p);
  EXPECT_EQ(host.Receive(50), "<none>");
}

TEST_F(DebugHostTest, WindowFunctionsReachTheConsole) {
  DgramListener host(path_);
  ASSERT_TRUE(host.Bound());
  HWND h = FindWindowA("#32770", "DebugHost");
  ASSERT_NE(h, nullptr);
  std::string text = "--luadh:log_style(20,[[{LogText}[]])";
  COPYDATASTRUCT cds;
  cds.cbData = static_cast<DWORD>(text.size());
  cds.lpData = text.c_str();
  EXPECT_EQ(SendMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
  EXPECT_EQ(host.Receive(), text);
}

TEST_F(DebugHostTest, PiecesAreDroppedSilentlyWhenNobodyListens) {
  // No socket: the console is not found, and nothing appears in the folder.
  EXPECT_EQ(plat::remote::FindRemote("#32770", "DebugHost"), nullptr);
  EXPECT_EQ(FindWindowA("#32770", "DebugHost"), nullptr);

  HWND h;
  {
    DgramListener host(path_);
    ASSERT_TRUE(host.Bound());
    h = plat::remote::FindRemote("#32770", "DebugHost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CopyData(h, "first"), 1);
    EXPECT_EQ(host.Receive(), "first");
    host.Close(false);  // a console that died and left its file
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CopyData(h, "lost"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_NE(plat::remote::FindRemote("#32770", "DebugHost"), nullptr);  // only a stat: the file is there
  }
  EXPECT_EQ(CopyData(h, "gone"), 0);
  EXPECT_TRUE(SocketFiles(dir_.Path()).empty());

  // A console started again at the same path gets the next piece.
  DgramListener again(path_);
  ASSERT_TRUE(again.Bound());
  EXPECT_EQ(CopyData(h, "back"), 1);
  EXPECT_EQ(again.Receive(), "back");
}

TEST_F(DebugHostTest, AConsoleThatStopsReadingDoesNotHangTheGame) {
  DgramListener host(path_);
  ASSERT_TRUE(host.Bound());
  HWND h = plat::remote::FindRemote("#32770", "DebugHost");
  ASSERT_NE(h, nullptr);
  std::string piece(512, 'x');
  auto start = std::chrono::steady_clock::now();
  int delivered = 0;
  for (int i = 0; i < 2000; ++i) delivered += static_cast<int>(CopyData(h, piece));
  EXPECT_GT(delivered, 0);
  EXPECT_LT(delivered, 2000);
  // Once a piece was lost, the following ones are not waited for either.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A console that reads again gets the pieces again.
  while (host.Receive(0) != "<none>") {
  }
  EXPECT_EQ(CopyData(h, "again"), 1);
  EXPECT_EQ(host.Receive(), "again");
}

TEST_F(DebugHostTest, OnlyTheExactConsoleNameIsTheConsole) {
  DgramListener host(path_);
  ASSERT_TRUE(host.Bound());
  TempDir runtime;
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  EXPECT_EQ(plat::remote::FindRemote("#32770", "Debughost"), nullptr);
  EXPECT_EQ(plat::remote::FindRemote("#32771", "DebugHost"), nullptr);
  // A game-window proxy takes no copy data.
  PlatformWindow fake;
  fake.remote = true;
  fake.socketPath = path_;
  EXPECT_EQ(CopyData(&fake, "x"), 0);
  EXPECT_EQ(host.Receive(50), "<none>");
}

namespace {
// The listener from M42_TOOLS_DIR, or from the tools folder of the build tree this test runs in.
std::string ToolPath() {
  std::vector<std::string> candidates;
  if (const char* dir = std::getenv("M42_TOOLS_DIR")) candidates.push_back(std::string(dir) + "/debughost");
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string exe(self, static_cast<size_t>(n));
    candidates.push_back(exe.substr(0, exe.rfind('/')) + "/../tools/debughost");
  }
  for (const auto& p : candidates)
    if (::access(p.c_str(), X_OK) == 0) return p;
  return {};
}

bool WaitForFile(const std::string& path, int timeoutMs) {
  for (int i = 0; i < timeoutMs / 10; ++i) {
    if (::access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Starts the listener with its standard output on a pipe.
pid_t StartTool(const std::vector<std::string>& args, int* outFd) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC)) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, store[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc) {
    ::close(out[0]);
    return -1;
  }
  *outFd = out[0];
  return pid;
}

// Ends a started tool when a test stops early.
struct ToolGuard {
  pid_t pid;
  ~ToolGuard() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
  }
};

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}
}  // namespace

TEST_F(DebugHostTest, TheListenerToolPrintsOneLinePerPiece) {
  std::string tool = ToolPath();
  if (tool.empty()) GTEST_SKIP() << "debughost tool not built";
  int out;
  pid_t pid = StartTool({tool, "--path", path_, "--count", "2"}, &out);
  ASSERT_GT(pid, 0);
  ToolGuard guard{pid};
  ASSERT_TRUE(WaitForFile(path_, 10000));
  HWND h = plat::remote::FindRemote("#32770", "DebugHost");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(CopyData(h, "--luadh:log_style(13,[[====vor Cleanup\n]])"), 1);
  // The game's Windows-1252 letters arrive in the terminal as UTF-8.
  EXPECT_EQ(CopyData(h, "Gr\xF6\xDF" "e \x80 \x81"), 1);
  EXPECT_EQ(ReadAll(out), "--luadh:log_style(13,[[====vor Cleanup\n]])\nGr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xEF\xBF\xBD\n");
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  guard.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(::access(path_.c_str(), F_OK), 0);  // the socket went with it
  ::close(out);
}

TEST_F(DebugHostTest, TheListenerToolEndsCleanlyOnSigtermAndReplacesAStaleSocket) {
  std::string tool = ToolPath();
  if (tool.empty()) GTEST_SKIP() << "debughost tool not built";
  {
    DgramListener stale(path_);
    ASSERT_TRUE(stale.Bound());
    stale.Close(false);
  }
  int out;
  pid_t pid = StartTool({tool, "--path", path_}, &out);
  ASSERT_GT(pid, 0);
  ToolGuard guard{pid};
  // The stale file is replaced by a live socket: a piece gets through.
  bool delivered = false;
  for (int i = 0; i < 1000 && !delivered; ++i) {
    HWND h = plat::remote::FindRemote("#32770", "DebugHost");
    delivered = h && CopyData(h, "hello") == 1;
    if (!delivered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(delivered);
  ::kill(pid, SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  guard.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadAll(out), "hello\n");
  EXPECT_NE(::access(path_.c_str(), F_OK), 0);
  ::close(out);
}
