// Internals shared by the process, the statement interpreter and the
// command words: the command numbers (in the order the words register) and
// the stack of processes whose statements are running right now.
#pragma once

#include <cstdint>
#include <vector>

namespace VGK {

class CQ_Process;

namespace interp {

enum Command : int {
  kOpenDialog, kOpenModal, kCloseDialog, kChangeDialog, kExit, kWait, kEndProcess, kCreateProcess,
  kReturn, kGoto, kOwner, kCaller, kBreak, kLog, kScreenShot, kSpringeWennGleich,
  kSpringeWennUngleich, kSpringeWennKleiner, kSpringeWennGroesser, kSpringeWennGleichNull,
  kSpringeWennUngleichNull, kSetzeFokus, kStoreBackup, kRecallBackup,
  kReleaseBackup, kGetNextSibling, kGetFirstChild, kGetParent,
  kGetAnyNext, kExecEngine, kSetCaller, kUnloadRessources,
  kFilterPorts, kSignalSet, kSignalWait, kScriptWennGleich,
  kScriptWennGroesser, kScriptWennKleiner, kScriptWennUngleich, kGlobal,
  kDumpVars, kControllerInputEnable, kTrace, kEditInit,
  kEditFilterInit, kEditInsert, kEditOkay, kEditCancel,
  kCursorBackspace, kCursorDelete, kCursorNext, kCursorPrevious,
  kCursorPos1, kCursorEnd, kEditClear, kAhne,
  kCommandCount
};

// The command of a token type, -1 when it is none.
int CommandOfToken(std::uint16_t type);

// Processes whose Execute is on the machine stack, innermost last.
std::vector<CQ_Process*>& ExecutingProcesses();

class ExecutingGuard {
 public:
  explicit ExecutingGuard(CQ_Process* p) { ExecutingProcesses().push_back(p); }
  ~ExecutingGuard() { ExecutingProcesses().pop_back(); }
  ExecutingGuard(const ExecutingGuard&) = delete;
  ExecutingGuard& operator=(const ExecutingGuard&) = delete;
};

}  // namespace interp
}  // namespace VGK
