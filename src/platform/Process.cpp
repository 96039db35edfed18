#include "platform/Process.h"

#include "platform/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

// The idle hand-shake: the parent makes a connected socket pair (a pipe that
// cannot raise SIGPIPE in a child whose parent has gone) and passes the
// number of the child's end in M42_IDLE_FD. The child writes one byte when
// its message pump first runs dry; the parent's read returns on that byte,
// or on end of file when the child ends without signalling.

namespace plat {

namespace {

constexpr const char* kIdleVar = "M42_IDLE_FD";

// Children whose handles were closed, collected without blocking so that
// none stays behind as a zombie for long.
std::mutex& ReapMutex() {
  static std::mutex m;
  return m;
}
std::vector<int>& PendingChildren() {
  static std::vector<int> v;
  return v;
}

void ReapFinished() {
  std::lock_guard<std::mutex> lock(ReapMutex());
  auto& v = PendingChildren();
  for (size_t i = 0; i < v.size();) {
    int status;
    pid_t r = ::waitpid(v[i], &status, WNOHANG);
    if (r == v[i] || (r < 0 && errno == ECHILD)) {
      v[i] = v.back();
      v.pop_back();
    } else {
      ++i;
    }
  }
}

// The child's end of the hand-shake, taken from the environment before main
// runs: the variable is removed so that programs this one starts do not see
// it, and the descriptor is closed on exec so they do not inherit it.
int TakeIdleFd() {
  const char* v = std::getenv(kIdleVar);
  if (!v || !*v) return -1;
  char* end = nullptr;
  long fd = std::strtol(v, &end, 10);
  ::unsetenv(kIdleVar);
  if (*end != '\0' || fd < 3 || fd > 65535) return -1;
  // Only a stream socket can be our end; a stale variable must not make us write into another file.
  struct stat st;
  int type = 0;
  socklen_t len = sizeof type;
  if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
      ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
    return -1;
  int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
  if (flags < 0) return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  return static_cast<int>(fd);
}

std::atomic<int> g_idleFd{TakeIdleFd()};

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The executable in dir whose name is the program name without regard to case: the name without
// ".exe" first, then the name with it; an exact spelling wins over another case.
std::string FindInDir(const std::string& dir, const std::string& stem, const std::string& withExe) {
  std::vector<std::string> names = ListDirectory(dir);
  for (const std::string* want : {&stem, &withExe}) {
    if (want->empty()) continue;
    std::string exact = dir + "/" + *want;
    if (IsExecutableFile(exact)) return exact;
    for (const std::string& n : names) {
      if (!EqualsNoCase(n, *want)) continue;
      std::string p = dir + "/" + n;
      if (IsExecutableFile(p)) return p;
    }
  }
  return {};
}

std::string FindProgram(const char* windowsFileName) {
  std::string name(windowsFileName);
  for (char& c : name)
    if (c == '\\') c = '/';
  std::vector<std::string> dirs;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    // A name with a folder is looked for in that folder only.
    std::string dir = slash == 0 ? "/" : ResolvePath(name.substr(0, slash));
    dirs.push_back(dir);
    name = name.substr(slash + 1);
  } else {
    dirs.push_back(".");
    dirs.push_back(ExecutableDir());
  }
  if (name.empty()) return {};
  std::string stem = name;
  if (stem.size() > 4 && EqualsNoCase(stem.substr(stem.size() - 4), ".exe")) stem.resize(stem.size() - 4);
  std::string withExe = stem == name ? std::string() : name;
  for (const std::string& d : dirs) {
    std::string found = FindInDir(d, stem, withExe);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace

bool StartProcessByName(const char* windowsFileName, ProcessInfo* info) {
  ReapFinished();
  if (!windowsFileName || !info) return false;
  std::string path = FindProgram(windowsFileName);
  if (path.empty()) return false;

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  int readFd = fds[0], childFd = fds[1];

  // The child's environment: ours, with the hand-shake descriptor.
  std::vector<std::string> envStore;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "M42_IDLE_FD=", 12) != 0) envStore.emplace_back(*e);
  envStore.push_back(std::string(kIdleVar) + "=" + std::to_string(childFd));
  std::vector<char*> envp;
  for (std::string& s : envStore) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string argv0 = path.substr(path.rfind('/') + 1);
  char* argv[] = {argv0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto itself clears close-on-exec for the child only.
  posix_spawn_file_actions_adddup2(&actions, childFd, childFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(childFd);
  if (rc != 0) {
    ::close(readFd);
    return false;
  }
  info->pid = pid;
  info->idleFd = readFd;
  return true;
}

DWORD WaitForInputIdle(const ProcessInfo& info, DWORD timeoutMs) {
  if (info.idleFd < 0) return 0xFFFFFFFFu;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Short slices: a grandchild that inherited the child's end would keep the end of file from
    // coming, so the child's exit is also checked directly.
    int slice = 100;
    if (timeoutMs != 0xFFFFFFFFu) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left < 0) left = 0;
      if (left < slice) slice = static_cast<int>(left);
    }
    pollfd p{info.idleFd, POLLIN, 0};
    int r = ::poll(&p, 1, slice);
    if (r < 0 && errno != EINTR) return 0xFFFFFFFFu;
    if (r > 0) {
      if (p.revents & POLLNVAL) return 0xFFFFFFFFu;
      // A byte or end of file: either way the child no longer keeps us waiting. The byte stays
      // unread (peek), so a second wait returns at once as on Windows.
      char c;
      ssize_t n = ::recv(info.idleFd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return 0;
    }
    if (info.pid > 0) {
      siginfo_t si;
      si.si_pid = 0;
      if (::waitid(P_PID, static_cast<id_t>(info.pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid != 0)
        return 0;
    }
    if (timeoutMs != 0xFFFFFFFFu && std::chrono::steady_clock::now() >= deadline) return 0x102;
  }
}

void CloseProcessHandles(ProcessInfo* info) {
  if (!info) return;
  if (info->idleFd >= 0) ::close(info->idleFd);
  if (info->pid > 0) {
    std::lock_guard<std::mutex> lock(ReapMutex());
    PendingChildren().push_back(info->pid);
  }
  info->idleFd = -1;
  info->pid = -1;
  ReapFinished();
}

void SignalInputIdle() {
  int fd = g_idleFd.exchange(-1);
  if (fd < 0) return;
  char c = 1;
  // MSG_NOSIGNAL: a parent that stopped waiting must not take this program down.
  while (::send(fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace plat
