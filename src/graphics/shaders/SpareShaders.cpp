// Programs of the set that no drawing of the game binds yet: a water
// variant of the level program, a two-colour point sprite, a model variant
// with a reflection vector and a rim colour, a two-texture blend, an
// explosion blend and a sun glow. They are made with the rest so that a drawing part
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

// The model program's outputs with the reflection vector and the rim colour
// of the twist program, without the turn (declaration 2): set 0 = n', set 1 =
// (u, v, 1, 1) through TexMtx rows c40, c41, sets 2 and 3 = the unnormalised
// reflection 2(n'.U)n' - U of U = camera - world position; first colour =
// (1 - max(n'.U, 0)/|U|)^2 x c26 + c26.w, bright where the surface is seen
// edge-on; second colour = max(n'.TunnelLight, 0) + c28.
extern const char kModelReflectionVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  vec4 p = vec4(iPos.xyz, 1.0);
  oPos = Transform4(p, 20);
  oFog = RangeFogFactor(oPos);
  vec3 world = Transform3(p, 0);
  vec3 n = Turn3(iNormal.xyz, 3);
  vec3 U = vc[24].xyz - world;
  oT0 = vec4(n, 1.0);
  vec4 uv = vec4(iTex0.xy, 1.0, 1.0);
  oT1 = vec4(dot(uv, vc[40]), dot(uv, vc[41]), 0.0, 1.0);
  float nu = dot(n, U);
  vec3 refl = 2.0 * nu * n - U;
  oT2 = vec4(refl, 1.0);
  oT3 = vec4(refl, 1.0);
  float len = length(U);
  float k = len > 0.0 ? 1.0 - max(nu, 0.0) / len : 1.0;
  oD0 = k * k * vc[26] + vc[26].w;
  oD1 = vec4(max(dot(n, vc[30].xyz), 0.0)) + vc[28];
}
)";

// An explosion sprite from three textures: fire (sampler 0) and smoke
// (sampler 1) at set 0, debris (sampler 2) at set 1. The vertex colour steers
// it: red brightens the fire (doubled), green turns fire into smoke, blue lets
// the debris show where its alpha is, alpha is the overall opacity.
extern const char kExplosionBlendPixelSource[] = R"(
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
void PSMain() {
  vec4 F = texture(s0, vT0.xy);
  vec4 M = texture(s1, vT0.xy);
  vec4 B = texture(s2, vT1.xy);
  vec4 c = mix(vec4(F.rgb * 2.0 * vD0.r, F.a), M, vD0.g);
  c = mix(c, B, vD0.b * B.a);
  oC0 = vec4(c.rgb, c.a * vD0.a);
}
)";
