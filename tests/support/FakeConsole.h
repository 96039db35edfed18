// A DebugHost log console for one test: a datagram socket bound at a
// temporary path, which the log sends its pieces to while the object lives.
#pragma once
#include "support/TempDir.h"

#include <string>
#include <vector>

namespace testsupport {

class FakeConsole {
 public:
  FakeConsole();
  ~FakeConsole();
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;
  bool Bound() const { return bound_; }
  // Every datagram waiting now, in order.
  std::vector<std::string> Drain();
  // The same, as one text with each datagram followed by '\n'.
  std::string DrainText();

 private:
  TempDir dir_;
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace testsupport
