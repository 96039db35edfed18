// Windows of other processes, seen through per-user Unix sockets.
//
// Each published window listens on <RegistryDir>/<pid>-<n>.sock. One server
// thread per process answers one line per connection: "QUERY" (class name and
// title), "RESTORE" and "RAISE" (handed to the window code's handler). A
// socket is bound under a hidden name and renamed into place once it listens,
// so a refused connection to a ".sock" file always means its owner is gone and
// the file can be removed.
//
// The log console is different: it is a datagram socket at DebugHostSocketPath
// and every log piece is one datagram, sent without waiting for a console
// that does not read.
#include "platform/WindowInternal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat::remote {

namespace {

// Generous: a busy machine (a loader thread, a parallel build) may be slow to
// answer; a dead window refuses at once and costs nothing.
constexpr int kTimeoutMs = 2000;
constexpr size_t kMaxReply = 1 << 20;

struct Entry {
  HWND window;
  int fd;
  std::string path;
};

// Lives for the whole run (never destroyed, so that exit handlers and the
// server thread never see it half torn down).
struct Registry {
  std::mutex mutex;
  pid_t owner = 0;
  std::vector<Entry> entries;
  std::vector<int> toClose;  // closed by the server thread, the only one that polls them
  std::thread* server = nullptr;
  int wakeFd = -1;
  bool stop = false;
  bool exitHandlerSet = false;
  unsigned counter = 0;
  std::map<std::string, PlatformWindow*> proxies;  // by socket path; kept for the whole run
  std::atomic<RequestHandler> handler{nullptr};

  std::mutex sendMutex;  // the log console's datagram socket
  int dgramFd = -1;
  std::string dgramPath;
  bool dgramStalled = false;  // the last piece found the console's queue full
  std::string debugHostOverride;
  std::string debugHostPath;  // resolved once, on the first log line
};

void AtForkPrepare();
void AtForkParent();
void AtForkChild();

Registry& Reg() {
  static Registry* r = [] {
    auto* reg = new Registry();
    reg->owner = ::getpid();
    ::pthread_atfork(AtForkPrepare, AtForkParent, AtForkChild);
    return reg;
  }();
  return *r;
}

// A forked child has none of the parent's threads: it must not wait for the
// parent's server, close the parent's sockets' files, or find a lock held.
// Same order as SendRemoteCopyData, which holds sendMutex while it reads the path.
void AtForkPrepare() {
  Reg().sendMutex.lock();
  Reg().mutex.lock();
}
void AtForkParent() {
  Reg().mutex.unlock();
  Reg().sendMutex.unlock();
}
void AtForkChild() {
  Registry& r = Reg();
  for (const Entry& e : r.entries) ::close(e.fd);
  for (int fd : r.toClose) ::close(fd);
  r.entries.clear();
  r.toClose.clear();
  if (r.wakeFd >= 0) ::close(r.wakeFd);
  r.wakeFd = -1;
  r.server = nullptr;  // the parent's thread object; it does not exist here
  r.stop = false;
  r.owner = ::getpid();
  if (r.dgramFd >= 0) ::close(r.dgramFd);
  r.dgramFd = -1;
  r.dgramPath.clear();
  r.mutex.unlock();
  r.sendMutex.unlock();
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void SetTimeouts(int fd) {
  timeval tv{kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// One request to a window's socket; 0 with the whole reply, or the errno of the failure.
int Exchange(const std::string& path, const std::string& request, std::string* reply) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return ENAMETOOLONG;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  SetTimeouts(fd);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  int result = 0;
  if (!SendAll(fd, request.data(), request.size())) result = errno ? errno : EIO;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (result == 0) {
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR && std::chrono::steady_clock::now() < deadline) continue;
      result = errno ? errno : EIO;
      break;
    }
    reply->append(buf, static_cast<size_t>(n));
    if (reply->size() > kMaxReply || std::chrono::steady_clock::now() >= deadline) result = EPROTO;
  }
  ::close(fd);
  return result;
}

// "OK <class length> <title length>\n" followed by the two texts' bytes.
bool ParseQueryReply(const std::string& reply, std::string* className, std::string* title) {
  size_t nl = reply.find('\n');
  if (nl == std::string::npos || reply.compare(0, 3, "OK ") != 0) return false;
  unsigned long a = 0, b = 0;
  char tail = 0;
  std::string head = reply.substr(3, nl - 3);
  if (std::sscanf(head.c_str(), "%lu %lu%c", &a, &b, &tail) != 2) return false;
  size_t rest = reply.size() - nl - 1;
  if (a > rest || b != rest - a) return false;
  *className = reply.substr(nl + 1, a);
  *title = reply.substr(nl + 1 + a, b);
  return true;
}

int Query(const std::string& path, std::string* className, std::string* title) {
  std::string reply;
  int err = Exchange(path, "QUERY\n", &reply);
  if (err) return err;
  return ParseQueryReply(reply, className, title) ? 0 : EPROTO;
}

std::string HandleRequest(Registry& r, int listenFd, const std::string& line) {
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = std::find_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) { return e.fd == listenFd; });
  if (it == r.entries.end()) return "ERR\n";
  HWND w = it->window;
  if (line == "QUERY") {
    return "OK " + std::to_string(w->className.size()) + " " + std::to_string(w->title.size()) + "\n" +
           w->className + w->title;
  }
  Request req;
  if (line == "RESTORE") req = Request::Restore;
  else if (line == "RAISE") req = Request::Raise;
  else return "ERR\n";
  // Under the lock: once Unpublish has returned, the window is never handed out again.
  RequestHandler h = r.handler.load();
  if (!h) return "ERR\n";
  h(w, req);
  return "OK\n";
}

void Serve(Registry& r, int listenFd) {
  int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  SetTimeouts(c);
  std::string line;
  char ch;
  while (line.size() < 64) {
    ssize_t n = ::recv(c, &ch, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || ch == '\n') break;
    line += ch;
  }
  std::string reply = HandleRequest(r, listenFd, line);
  SendAll(c, reply.data(), reply.size());
  ::close(c);
}

void ServerLoop(Registry* r) {
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      for (int fd : r->toClose) ::close(fd);
      r->toClose.clear();
      if (r->stop) return;
      fds.clear();
      fds.push_back({r->wakeFd, POLLIN, 0});
      for (const Entry& e : r->entries) fds.push_back({e.fd, POLLIN, 0});
    }
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) {
      eventfd_t v;
      ::eventfd_read(fds[0].fd, &v);
    }
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents & POLLIN) Serve(*r, fds[i].fd);
  }
}

void Wake(Registry& r) {
  if (r.wakeFd >= 0) ::eventfd_write(r.wakeFd, 1);
}

// At exit the sockets' files go, and the server stops before the program's statics do.
void ExitHandler() {
  Registry& r = Reg();
  std::thread* server;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.owner != ::getpid()) return;
    for (const Entry& e : r.entries) ::unlink(e.path.c_str());
    r.stop = true;
    Wake(r);
    server = r.server;
    r.server = nullptr;
  }
  if (server && server->joinable()) {
    if (server->get_id() == std::this_thread::get_id()) server->detach();
    else server->join();
  }
  delete server;
}

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The pid a socket file name "<pid>-<n>.sock" belongs to; 0 when the name has another form.
int PidOfSocketName(const std::string& name) {
  if (name.empty() || name[0] == '.' || !EndsWith(name, ".sock")) return 0;
  int pid = 0;
  size_t i = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000) pid = pid * 10 + (name[i++] - '0');
  if (i == 0 || i >= name.size() || name[i] != '-') return 0;
  return pid;
}

PlatformWindow* ProxyFor(Registry& r, const std::string& path, int pid) {
  auto it = r.proxies.find(path);
  if (it != r.proxies.end()) return it->second;
  auto* p = new PlatformWindow();
  p->remote = true;
  p->socketPath = path;
  p->pid = pid;
  r.proxies[path] = p;
  return p;
}

PlatformWindow* DebugHostProxy() {
  static PlatformWindow* p = [] {
    auto* w = new PlatformWindow();
    w->remote = true;
    w->debugHost = true;
    w->className = "#32770";
    w->title = "DebugHost";
    return w;
  }();
  return p;
}

int CopyText(const std::string& s, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Fills the proxy's cached class and title when they are not known yet.
bool EnsureQueried(HWND proxy, std::string* className, std::string* title) {
  Registry& r = Reg();
  std::string path;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!proxy->className.empty() || !proxy->title.empty()) {
      *className = proxy->className;
      *title = proxy->title;
      return true;
    }
    path = proxy->socketPath;
  }
  if (Query(path, className, title) != 0) return false;
  std::lock_guard<std::mutex> lock(r.mutex);
  proxy->className = *className;
  proxy->title = *title;
  return true;
}

bool IsGameProxy(HWND h) { return h && h->remote && !h->debugHost && !h->socketPath.empty(); }

}  // namespace

std::string RegistryDir() {
  const char* x = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = (x && *x) ? std::string(x) + "/M42-windows" : "/tmp/M42-windows-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  struct stat st;
  // A folder in /tmp that another user made (or a link to one) is not used.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

void Publish(HWND local) {
  if (!local || local->remote) return;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const Entry& e : r.entries)
    if (e.window == local) return;
  std::string dir = RegistryDir();
  if (dir.empty()) return;
  unsigned n = ++r.counter;
  std::string stem = std::to_string(::getpid()) + "-" + std::to_string(n);
  std::string finalPath = dir + "/" + stem + ".sock";
  std::string tmpPath = dir + "/." + stem + ".bind";
  sockaddr_un addr;
  if (!FillAddress(tmpPath, &addr) || finalPath.size() >= sizeof addr.sun_path) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  ::unlink(tmpPath.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::rename(tmpPath.c_str(), finalPath.c_str()) != 0) {
    ::unlink(tmpPath.c_str());
    ::close(fd);
    return;
  }
  if (r.wakeFd < 0) r.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (r.wakeFd < 0) {
    ::unlink(finalPath.c_str());
    ::close(fd);
    return;
  }
  r.entries.push_back({local, fd, finalPath});
  if (!r.server) {
    r.stop = false;
    try {
      r.server = new std::thread(ServerLoop, &r);
    } catch (const std::system_error&) {
      r.server = nullptr;
    }
  }
  if (!r.exitHandlerSet) {
    r.exitHandlerSet = true;
    std::atexit(ExitHandler);
  }
  Wake(r);
}

void Unpublish(HWND local) {
  if (!local) return;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
    if (it->window != local) continue;
    // The file goes first, so nobody finds a socket that no longer answers.
    ::unlink(it->path.c_str());
    r.toClose.push_back(it->fd);
    r.entries.erase(it);
    Wake(r);
    return;
  }
}

void SetRequestHandler(RequestHandler handler) { Reg().handler.store(handler); }

bool EnumRemote(WNDENUMPROC fn, LPARAM lParam) {
  if (!fn) return false;
  std::string dir = RegistryDir();
  if (dir.empty()) return true;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  int self = ::getpid();
  Registry& r = Reg();
  for (const std::string& name : names) {
    int pid = PidOfSocketName(name);
    if (pid <= 0 || pid == self) continue;
    std::string path = dir + "/" + name;
    std::string className, title;
    int err = Query(path, &className, &title);
    if (err == ECONNREFUSED) {
      // Nobody listens: its process ended without removing the file.
      ::unlink(path.c_str());
      continue;
    }
    if (err) continue;
    PlatformWindow* proxy;
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      proxy = ProxyFor(r, path, pid);
      proxy->className = className;
      proxy->title = title;
    }
    if (!fn(proxy, lParam)) return false;
  }
  return true;
}

namespace {
struct FindState {
  const char* className;
  const char* title;
  HWND found = nullptr;
};

BOOL FindCallback(HWND h, LPARAM lParam) {
  auto* s = reinterpret_cast<FindState*>(lParam);
  std::lock_guard<std::mutex> lock(Reg().mutex);
  if (s->className && h->className != s->className) return TRUE;
  if (s->title && h->title != s->title) return TRUE;
  s->found = h;
  return FALSE;
}
}  // namespace

HWND FindRemote(const char* className, const char* title) {
  if (className && title && std::strcmp(className, "#32770") == 0 && std::strcmp(title, "DebugHost") == 0) {
    // Looked up for every log piece: one stat, nothing more.
    std::string path = DebugHostSocketPath();
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid()) return DebugHostProxy();
    return nullptr;
  }
  FindState s{className, title};
  EnumRemote(FindCallback, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

int GetRemoteClassName(HWND proxy, char* buffer, int size) {
  if (!proxy || !proxy->remote) return 0;
  if (proxy->debugHost) return CopyText(proxy->className, buffer, size);
  std::string className, title;
  if (!EnsureQueried(proxy, &className, &title)) return 0;
  return CopyText(className, buffer, size);
}

int GetRemoteWindowText(HWND proxy, char* buffer, int size) {
  if (!proxy || !proxy->remote) return 0;
  if (proxy->debugHost) return CopyText(proxy->title, buffer, size);
  std::string className, title;
  if (!EnsureQueried(proxy, &className, &title)) return 0;
  return CopyText(title, buffer, size);
}

bool SendRemoteRequest(HWND proxy, Request request) {
  if (!IsGameProxy(proxy)) return false;
  std::string reply;
  int err = Exchange(proxy->socketPath, request == Request::Restore ? "RESTORE\n" : "RAISE\n", &reply);
  if (err == ECONNREFUSED) ::unlink(proxy->socketPath.c_str());
  return err == 0 && reply == "OK\n";
}

namespace {
void DropDgram(Registry& r) {
  if (r.dgramFd >= 0) ::close(r.dgramFd);
  r.dgramFd = -1;
  r.dgramPath.clear();
  r.dgramStalled = false;
}

// Connects the cached datagram socket to the console's path; false when nobody listens there.
bool ConnectDgram(Registry& r, const std::string& path) {
  if (r.dgramFd >= 0 && r.dgramPath == path) return true;
  DropDgram(r);
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  r.dgramFd = fd;
  r.dgramPath = path;
  return true;
}

}  // namespace

LRESULT SendRemoteCopyData(HWND proxy, WPARAM, const COPYDATASTRUCT* data) {
  if (!proxy || !proxy->debugHost || !data) return 0;
  if (data->cbData > 0 && !data->lpData) return 0;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.sendMutex);
  std::string path = DebugHostSocketPath();
  // A console that was restarted binds a new socket at the same path: reconnect once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ConnectDgram(r, path)) return 0;
    int waited = 0;
    for (;;) {
      ssize_t n = ::send(r.dgramFd, data->lpData, data->cbData, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) {
        r.dgramStalled = false;
        return 1;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The console is behind: give it a moment (a burst at start-up), but never hang the game
        // on a console that stopped reading. After one piece was lost, the next ones do not wait
        // until the console takes one again.
        if (r.dgramStalled || waited >= 200) {
          r.dgramStalled = true;
          return 0;
        }
        pollfd p{r.dgramFd, POLLOUT, 0};
        ::poll(&p, 1, 20);
        waited += 20;
        continue;
      }
      if (errno == EMSGSIZE) return 0;
      break;  // the console went away; try a fresh connection
    }
    DropDgram(r);
  }
  return 0;
}

std::string DebugHostSocketPath() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.debugHostOverride.empty()) return r.debugHostOverride;
  // Every log piece asks for the path: the environment is read once.
  if (r.debugHostPath.empty()) {
    const char* x = std::getenv("XDG_RUNTIME_DIR");
    r.debugHostPath = (x && *x) ? std::string(x) + "/DebugHost" : "/tmp/DebugHost-" + std::to_string(::getuid());
  }
  return r.debugHostPath;
}

void SetDebugHostSocketPathForTest(const std::string& path) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.debugHostOverride = path;
  r.debugHostPath.clear();  // resolved again from the environment on the next use
}

}  // namespace plat::remote
