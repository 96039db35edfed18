// Programs of the set that no drawing of the game binds yet: a water
// variant of the level program, a two-colour point sprite, a two-texture
// blend and a sun glow. They are made with the rest so that a drawing part
// can take them up without touching the set.
#include "graphics/shaders/ShaderSources.h"

// The level program with the three water coordinates of the water pixel
// program worked out per vertex (WaterAnim in c26): sets 2 to 4.
extern const char kLevelWaterVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  vec4 world = vec4(iPos.xyz, 1.0) + vc[25];
  oPos = Transform4(world, 20);
  oFog = RangeFogFactor(oPos);
  oT0 = vec4(iNormal.xyz * 2.0 - 1.0, 1.0);
  oT1 = vec4(vc[24].xyz - world.xyz, 1.0);
  vec2 uv = iTex0.xy;
  oT2 = vec4(uv + vc[26].zw, 0.0, 1.0);
  oT3 = vec4(uv * vec2(0.79, 0.71) + vc[26].xy, 0.0, 1.0);
  oT4 = vec4(uv * vec2(0.21, 0.23) + vc[26].xy * vec2(1.018, 1.019), 0.0, 1.0);
  oD0 = iColor0;
  oD1 = iColor1;
}
)";

// Point sprites with two colours (declaration 6): the size is PointSize.x
// (c25), nothing is fogged.
extern const char kTwoColourPointVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 20);
  oPts = vc[25].x;
  oFog = 1.0;
  oD0 = iColor0;
  oD1 = iColor1;
  oT0 = vec4(0.0);
}
)";

// Texture 0 over texture 1 by texture 0's alpha, the result over the vertex
// colour by texture 1's alpha (all four channels).
extern const char kTwoTextureBlendPixelSource[] = R"(
uniform sampler2D s0;
uniform sampler2D s1;
void PSMain() {
  vec4 t0 = texture(s0, vT0.xy);
  vec4 t1 = texture(s1, vT1.xy);
  oC0 = mix(vD0, mix(t1, t0, t0.a), t1.a);
}
)";

// SunTheColor (c0) fading out from the quad's centre: full at the centre,
// nothing from the edge of the inscribed circle on, quadratic in between.
extern const char kSunGlowPixelSource[] = M42_PS_COMMON R"(
void PSMain() {
  float r = length(vT0.xy * 2.0 - 1.0);
  float f = sat(1.0 - r);
  oC0 = pc[0] * (f * f);
}
)";
