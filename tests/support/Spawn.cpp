/*
 * Starts child processes with fork and execve, polls them to their end and kills those left over,
 * beside small helpers for folders, files and sleeping. The pid from StartChild goes to WaitChild
 * and KillChild; whichever reaps the child first ends the pid's use.
 */
#include "support/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

int StartChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return -1;
  // A map, so that an option replaces an inherited variable of the same name instead of adding a
  // second one.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    size_t eq = s.find('=');
    if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (const auto& kv : options.env) env[kv.first] = kv.second;
  std::vector<std::string> envStrings;
  for (const auto& kv : env) envStrings.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // execve wants writable char pointers into strings that stay put. Everything is built before the
  // fork, so the child need not allocate memory.
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);

  // posix_spawn has no portable chdir action in this glibc, so fork.
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The chdir comes first, so relative output files and a relative argv[0] are resolved in the
    // new folder. Exit code 126 means the chdir failed, 127 that execve did.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (!options.stdoutFile.empty()) {
      int fd = ::open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::dup2(fd, 1);
    }
    if (!options.stderrFile.empty()) {
      int fd = ::open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) ::dup2(fd, 2);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

int WaitChild(int pid, int timeoutMs) {
  // Checks before it sleeps, so a timeout of 0 is a single look: -1 then means still running, or
  // no such child.
  for (int waited = 0;; waited += 10) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A child ended by SIGKILL (9) gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0) return -1;
    if (waited >= timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void KillChild(int pid) {
  if (pid <= 0) return;
  // Only a child that has not been reaped yet: a reaped pid may belong to someone else now.
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

std::string BinDir() {
  const char* d = std::getenv("M42_BIN_DIR");
  return d ? d : M42_BIN_DIR_DEFAULT;
}

std::string ToolsDir() {
  const char* d = std::getenv("M42_TOOLS_DIR");
  return d ? d : M42_TOOLS_DIR_DEFAULT;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream os;
  os << f.rdbuf();
  return os.str();
}

bool SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

}  // namespace testsupport
