// An Xvfb server of the test's own, for the tests that need a real X
// display: on a display number nobody uses, ended with the object.
#pragma once
#include <string>

namespace testsupport {

class VirtualScreen {
 public:
  // A screen of width x height at 24 bits, on a number from `first` on.
  VirtualScreen(int width, int height, int first);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  bool Up() const { return pid_ > 0; }
  // ":n", for DISPLAY.
  const std::string& Name() const { return name_; }
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::string name_;
};

}  // namespace testsupport
