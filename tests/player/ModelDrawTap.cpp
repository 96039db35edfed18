/*
 * Records model draws while still letting them happen: calls the linker redirects to the wrapper
 * are noted in the current tap's list, then passed on unchanged to the real function.
 */
#include "ModelDrawTap.h"

#include "system/Camera.h"
#include "system/Math3D.h"

namespace modeltap {
namespace {

// Null while no tap is active, so draws go unrecorded; otherwise a borrowed list that must outlive
// its tap.
std::vector<ModelDraw>* gModelDraws = nullptr;

void NoteModelDraw(int model, float x, float y, float z) {
  if (gModelDraws) gModelDraws->push_back({model, Triple(x, y, z), CurrentCamera});
}

}  // namespace

// The old target is saved before the body replaces it, so taps nest: the inner list takes the
// draws, the outer one pauses.
Tap::Tap(std::vector<ModelDraw>& into) : previous_(gModelDraws) { gModelDraws = &into; }
// Nested taps must end in reverse order, or this restores the list of a tap already gone.
Tap::~Tap() { gModelDraws = previous_; }

}  // namespace modeltap

// The wrapped model call (the name the M42_WRAP_MODEL line gives is the one
// the test program's link wraps).
#define M42_WRAP_MODEL(mangled)                                                                                  \
  extern "C" void __real_##mangled(const Matrix3& r, float x, float y, float z, float scale, int model, float d, \
                                   float w, const float* light, int flares, bool swing, float opacity);          \
  extern "C" void __wrap_##mangled(const Matrix3& r, float x, float y, float z, float scale, int model, float d, \
                                   float w, const float* light, int flares, bool swing, float opacity) {         \
    modeltap::NoteModelDraw(model, x, y, z);                                                                     \
    __real_##mangled(r, x, y, z, scale, model, d, w, light, flares, swing, opacity);                             \
  }
// clang-format off
M42_WRAP_MODEL(_Z14DrawWholeModelRK7Matrix3ffffiffPKfibf)
// clang-format on
