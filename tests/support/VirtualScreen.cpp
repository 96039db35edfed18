#include "support/VirtualScreen.h"

#include "support/Spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// The process that holds display n: the number an X server writes into the
// display's lock file, 0 while there is none or it is not written yet.
int LockHolder(int n) {
  const std::string text = ReadFile("/tmp/.X" + std::to_string(n) + "-lock");
  return std::atoi(text.c_str());
}

}  // namespace

VirtualScreen::VirtualScreen(int width, int height, int first) {
  if (!fs::exists("/usr/bin/Xvfb")) return;
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
  for (int attempt = 0; attempt < 40 && pid_ < 0; ++attempt) {
    const int n = first + (::getpid() + attempt * 11) % 700;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    ChildOptions o;
    o.stderrFile = "/dev/null";
    // -noreset: by default the server starts afresh when its last client
    // leaves and refuses connections meanwhile; a test that closes its
    // display and opens it again would find no X there.
    const int pid = StartChild(
        {"/usr/bin/Xvfb", ":" + std::to_string(n), "-screen", "0", size, "-nolisten", "tcp", "-noreset"}, o);
    if (pid <= 0) continue;
    // Another test may take the number between our look and the server's
    // start: the display is ours only when our server holds its lock (the
    // other's socket alone would show up while ours is still failing, and
    // the other test ends its server under us).
    const bool up = WaitFor([&] { return (LockHolder(n) == pid && fs::exists(socket)) || WaitChild(pid, 0) != -1; },
                            10000);
    if (up && LockHolder(n) == pid && WaitChild(pid, 0) == -1) {
      pid_ = pid;
      name_ = ":" + std::to_string(n);
    } else {
      KillChild(pid);
    }
  }
}

VirtualScreen::~VirtualScreen() {
  int status;
  if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != 0) return;  // gone, or reaped by someone
  ::kill(pid_, SIGTERM);
  if (WaitChild(pid_, 5000) == -1) KillChild(pid_);
}

}  // namespace testsupport
