// Starting the project's programs from tests.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ChildOptions {
  std::string cwd;                                         // empty: the test's
  std::vector<std::pair<std::string, std::string>> env;    // added to or replacing the test's environment
  std::string stdoutFile;                                  // empty: inherit
  std::string stderrFile;                                  // empty: inherit
};

// Starts argv[0] (a path) with the options; -1 on failure.
int StartChild(const std::vector<std::string>& argv, const ChildOptions& options);
// Waits up to timeoutMs for the child; its exit code, 128 + signal when killed, or -1 on timeout.
int WaitChild(int pid, int timeoutMs);
// SIGKILL and reap.
void KillChild(int pid);

// Kills and reaps the child when the scope ends, so that a failed assertion
// never leaves a process holding the test's output open.
class ChildGuard {
 public:
  explicit ChildGuard(int pid) : pid_(pid) {}
  ~ChildGuard() { KillChild(pid_); }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;

 private:
  int pid_;
};

// Folder of the built programs (bin/) and tools (tools/), from the environment CTest gives.
std::string BinDir();
std::string ToolsDir();

std::string ReadFile(const std::string& path);
// Polls until pred() or timeout; true when pred() became true.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs);
bool SleepMs(int ms);

template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (pred()) return true;
    SleepMs(20);
  }
  return pred();
}

}  // namespace testsupport
