// Starting the other program of the game by its bare Windows file name, and
// the "wait until idle" hand-shake between the two programs.
#pragma once
#include "platform/Win32Types.h"

namespace plat {

struct ProcessInfo {
  int pid = -1;
  int idleFd = -1;  // read end of the idle pipe
};

// Starts a program named as on Windows ("M42_Setup.exe"): the ".exe" is
// dropped and the executable is looked for, without regard to case, in the
// current directory and then beside the running program. The child inherits
// the environment and the current directory. False when no executable is
// found or it cannot be started.
bool StartProcessByName(const char* windowsFileName, ProcessInfo* info);

// Waits until the child signals that it waits for input (SignalInputIdle) or
// has ended; timeoutMs 0xFFFFFFFF waits without limit. 0 when idle or ended,
// 0x102 (WAIT_TIMEOUT) on timeout, 0xFFFFFFFF on a bad handle.
DWORD WaitForInputIdle(const ProcessInfo& info, DWORD timeoutMs);

// Releases the handles of a started process (the child runs on).
void CloseProcessHandles(ProcessInfo* info);

// Called by the message pump the first time it finds no message: tells a
// parent that waits in WaitForInputIdle that this program is ready. Does
// nothing when the program was not started that way, and after the first call.
void SignalInputIdle();

}  // namespace plat
