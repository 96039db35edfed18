// Shared between the window code and the registry of windows that other
// processes can see. Not for use outside src/platform.
#pragma once
#include "platform/Window.h"

#include <string>
#include <vector>

struct PlatformWindow {
  bool remote = false;
  // Local windows
  SDL_Window* sdl = nullptr;
  std::string className;
  std::string title;
  WNDPROC proc = nullptr;
  bool needsPaint = false;
  bool minimized = false;
  struct Timer {
    UINT_PTR id = 0;
    UINT intervalMs = 0;
    DWORD dueMs = 0;
  };
  std::vector<Timer> timers;
  plat::ChildPictureSource childPicture;
  int pictureWidth = 0, pictureHeight = 0;  // the device's back buffer, 0 while none
  // Proxies of other processes' windows
  std::string socketPath;
  int pid = 0;
  bool debugHost = false;
};

namespace plat::remote {

enum class Request { Restore, Raise };
using RequestHandler = void (*)(HWND local, Request request);

// Makes a local window visible to other processes (its class and title can be
// read, and they can ask it to restore and raise itself) until Unpublish.
void Publish(HWND local);
void Unpublish(HWND local);
// Called on a registry thread; the handler must only hand the request to the
// main thread (SDL_PushEvent is safe for that).
void SetRequestHandler(RequestHandler handler);

// Proxies of other processes' windows. Proxies stay valid for the whole run.
// EnumRemote calls fn for each live game window of other processes of this
// user; it stops when fn returns false; false when it was stopped.
bool EnumRemote(WNDENUMPROC fn, LPARAM lParam);
// The "DebugHost" console ("#32770", "DebugHost") when its socket exists, or
// a game window of another process with that class and title; else null.
HWND FindRemote(const char* className, const char* title);
int GetRemoteClassName(HWND proxy, char* buffer, int size);
int GetRemoteWindowText(HWND proxy, char* buffer, int size);
bool SendRemoteRequest(HWND proxy, Request request);
// WM_COPYDATA to a proxy: 1 when delivered, 0 when nobody listens.
LRESULT SendRemoteCopyData(HWND proxy, WPARAM wParam, const COPYDATASTRUCT* data);

// Path of the log console's datagram socket: $XDG_RUNTIME_DIR/DebugHost, or
// /tmp/DebugHost-<uid> when that variable is unset or empty.
std::string DebugHostSocketPath();
// Tests point the log console at a socket of their own; an empty path restores the usual one.
void SetDebugHostSocketPathForTest(const std::string& path);

// Folder of the sockets of published windows: $XDG_RUNTIME_DIR/M42-windows, or
// /tmp/M42-windows-<uid>; created with mode 0700. Empty when it cannot be made
// or belongs to another user.
std::string RegistryDir();

}  // namespace plat::remote
