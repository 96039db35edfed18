// Listener for the game's log: binds the "DebugHost" datagram socket and
// prints every datagram as it arrives, one line each, in UTF-8.
//
//   debughost [--path P] [--count N]
//
// --path binds another socket path (default: the one the game sends to);
// --count ends after N datagrams. SIGINT and SIGTERM end it; the socket file
// is removed on the way out.
#include "platform/Cp1252.h"
#include "platform/WindowInternal.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr, "usage: debughost [--path P] [--count N]\n");
  return 2;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when another listener is bound at the path (a datagram connect succeeds only then).
bool SomeoneListens(const sockaddr_un& addr) {
  int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool alive = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(probe);
  return alive;
}

}  // namespace

// One datagram as one line, the game's Windows-1252 text shown as UTF-8 (what
// terminals speak today); false when the output is gone.
static bool Print(const char* data, ssize_t len) {
  const std::string text = plat::Cp1252ToUtf8(std::string_view(data, static_cast<size_t>(len)));
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fputc('\n', stdout) != EOF &&
         std::fflush(stdout) == 0;
}

int main(int argc, char** argv) {
  std::string path;
  long count = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--path" && i + 1 < argc) {
      path = argv[++i];
    } else if (a == "--count" && i + 1 < argc) {
      char* end = nullptr;
      count = std::strtol(argv[++i], &end, 10);
      if (*end || count <= 0) return Usage();
    } else {
      return Usage();
    }
  }
  if (path.empty()) path = plat::remote::DebugHostSocketPath();

  sockaddr_un addr;
  if (!FillAddress(path, &addr)) {
    std::fprintf(stderr, "debughost: socket path too long: %s\n", path.c_str());
    return 1;
  }
  // The handlers come before the socket: a stop asked for as soon as the
  // socket exists still ends the tool cleanly, with what it received shown
  // and the socket file removed.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      std::fprintf(stderr, "debughost: %s exists and is not a socket\n", path.c_str());
      return 1;
    }
    if (SomeoneListens(addr)) {
      std::fprintf(stderr, "debughost: another listener is bound to %s\n", path.c_str());
      return 1;
    }
    ::unlink(path.c_str());  // left behind by a listener that did not end cleanly
  }

  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::perror("debughost: socket");
    return 1;
  }
  // Only this user may send to it.
  mode_t oldMask = ::umask(077);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(oldMask);
  if (rc != 0) {
    std::fprintf(stderr, "debughost: bind %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  // A larger receive queue rides out the game's bursts at start-up.
  int rcv = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);

  std::fprintf(stderr, "debughost: listening on %s\n", path.c_str());
  std::vector<char> buf(1 << 18);
  int result = 0;
  long received = 0;
  while (!g_stop && (count < 0 || received < count)) {
    // Short polls: a signal between the flag test and a blocking receive must not be missed.
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, 200);
    if (n < 0 && errno != EINTR) {
      std::perror("debughost: poll");
      result = 1;
      break;
    }
    if (n <= 0) continue;
    ssize_t len = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (len < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      std::perror("debughost: recv");
      result = 1;
      break;
    }
    ++received;
    if (!Print(buf.data(), len)) break;  // nobody reads our output any more
  }
  // Asked to stop: what the game sent before that is still shown, so the last
  // lines of a shutdown are not lost.
  if (g_stop) {
    ssize_t len;
    while ((count < 0 || received < count) && (len = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT)) >= 0) {
      ++received;
      if (!Print(buf.data(), len)) break;
    }
  }
  ::close(fd);
  ::unlink(path.c_str());
  return result;
}
