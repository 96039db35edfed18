// Rain: each drop is a line of two vertices in a unit box. The box follows
// the camera in steps of its size (c29 keeps the drops fixed in the world
// between steps), the phase lets them fall, and the second vertex trails
// along the streak vector.
#include "graphics/shaders/ShaderSources.h"

extern const char kRainVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  vec3 p = vec3(fract(iPos.x + vc[29].x), fract(iTex0.x + vc[25].x), fract(iPos.z + vc[29].z));
  vec3 world = p * vc[26].xyz + vc[27].xyz + vc[28].xyz * (iTex0.y * iTex0.z);
  oPos = Transform4(vec4(world, 1.0), 20);
  oD0 = vec4(1.0, 1.0, 1.0, 0.55 - 0.4 * iTex0.z);
}
)";
