// Every piece the debug-write family sends while the tap lives, also when no
// console runs.
#pragma once
#include "system/Log.h"

#include <string>
#include <utility>

namespace testsupport {

class LogTap {
 public:
  LogTap() { SetLogTapForTest(&Keep); }
  ~LogTap() { SetLogTapForTest(nullptr); }
  LogTap(const LogTap&) = delete;
  LogTap& operator=(const LogTap&) = delete;
  // What was sent since the last Take.
  std::string Take() { return std::exchange(Text(), std::string()); }

 private:
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static void Keep(int, const std::string& piece) { Text() += piece; }
};

}  // namespace testsupport
