// STAND-IN until the scenario's light queries are built: no level light is
// near. Weak, so the real query replaces it without a clash.
#include "world/ShadowMapShade.h"

__attribute__((weak)) bool NearestPointLight(float, float, float, Triple& out) {
  out = Triple(0.0f, 0.0f, 0.0f);
  return false;
}
