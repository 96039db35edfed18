/*
 * Binds a datagram socket in a temporary folder, points the log at its path and reads back what
 * arrived without waiting.
 */
#include "support/FakeConsole.h"

#include "platform/WindowInternal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

FakeConsole::FakeConsole() {
  path_ = dir_.Path() + "/DebugHost";
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
  // A failed socket or bind does not throw: it shows in Bound(), and Drain returns nothing when
  // there is no socket.
  bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  plat::remote::SetDebugHostSocketPathForTest(path_);
}

FakeConsole::~FakeConsole() {
  // Detach the log first so that nothing is sent to a closed socket.
  plat::remote::SetDebugHostSocketPathForTest("");
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> FakeConsole::Drain() {
  std::vector<std::string> out;
  if (fd_ < 0) return out;
  char buf[65536];
  for (;;) {
    // One recv takes one datagram, so the vector keeps the message boundaries. MSG_DONTWAIT makes
    // it fail at once when nothing is waiting, which ends the loop.
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) break;
    out.emplace_back(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string FakeConsole::DrainText() {
  std::string all;
  for (const std::string& piece : Drain()) {
    all += piece;
    all.push_back('\n');
  }
  return all;
}

}  // namespace testsupport
