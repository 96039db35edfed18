// The models the race draws whole (the markers over the opponents among
// them), for the flow tests that check what the player is shown: the call is
// wrapped at link time (see tests/CMakeLists.txt and ModelDrawTap.cpp); while
// a tap is open each call is noted and drawn as before.
#pragma once

#include "system/Math3D.h"

#include <vector>

struct Camera;

namespace modeltap {

// One model drawn: its index, where and for which camera.
struct ModelDraw {
  int model;
  Triple at;
  const Camera* camera;
};

// Notes the models drawn while it lives into `into`.
class Tap {
 public:
  explicit Tap(std::vector<ModelDraw>& into);
  ~Tap();
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;

 private:
  std::vector<ModelDraw>* previous_;
};

}  // namespace modeltap
