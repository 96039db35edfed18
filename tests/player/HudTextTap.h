// What the heads-up display writes in its bitmap fonts, for the flow tests
// that check what a player reads: the font calls are wrapped at link time
// (see tests/CMakeLists.txt and HudTextTap.cpp); while a tap is open each
// text is noted and drawn as before.
#pragma once

#include <string>
#include <vector>

struct Camera;

namespace hudtap {

// 'b' big digits with a shadow (the boxes), 'f' big digits at the fade
// alpha (the split-screen speed), 'e' engine-font text with a shadow (the
// box labels), each with its pen position and the camera it was drawn for.
struct HudText {
  char kind;
  std::string text;
  int x, y;
  const Camera* camera;
};

// Notes the texts drawn while it lives into `into`.
class Tap {
 public:
  explicit Tap(std::vector<HudText>& into);
  ~Tap();
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;

 private:
  std::vector<HudText>* previous_;
};

}  // namespace hudtap
