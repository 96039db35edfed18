// Level variants made with the set and bound by no drawing of the game yet:
// four vertex programs that move texture coordinates through TexMtx (c40 on)
// and carry reflection vectors, seven small pixel programs that mix two to
// four textures by the vertex colour (for cards that run only the smallest
// pixel programs), and a bump-mapped water for the same cards.
#include "graphics/shaders/ShaderSources.h"

namespace {

// What every variant shares with the level program: position, fog, the two
// vertex colours. TexMtx2D maps (u, v, 1, 1) - or a point - through two
// registers; LevelReflection reflects the unnormalised view vector u about
// the unit normal n (R keeps the length of u).
#define M42_LEVEL_VARIANT                                                   \
  "vec4 LevelBase() {\n"                                                    \
  "  vec4 world = vec4(iPos.xyz, 1.0) + vc[25];\n"                          \
  "  oPos = Transform4(world, 20);\n"                                       \
  "  oFog = RangeFogFactor(oPos);\n"                                        \
  "  oD0 = iColor0;\n"                                                      \
  "  oD1 = iColor1;\n"                                                      \
  "  return world;\n"                                                       \
  "}\n"                                                                     \
  "vec4 TexMtx2D(vec4 p, int base) {\n"                                     \
  "  return vec4(dot(p, vc[base]), dot(p, vc[base + 1]), 0.0, 1.0);\n"      \
  "}\n"                                                                     \
  "vec3 UnitNormal() {\n"                                                   \
  "  vec3 n = iNormal.xyz * 2.0 - 1.0;\n"                                   \
  "  float l = dot(n, n);\n"                                                \
  "  return l > 1e-20 ? n * inversesqrt(l) : vec3(0.0, 1.0, 0.0);\n"        \
  "}\n"                                                                     \
  "vec3 LevelReflection(vec3 n, vec3 u) { return 2.0 * dot(n, u) * n - u; }\n"

}  // namespace

// Variant 0: set 2 = TexMtx rows c40, c41 x (u0, v0, 1, 1); set 4 = TEXCOORD1
// as given; set 3 = the reflection vector. Sets 0 and 1 as in the level
// program (unpacked normal, view vector).
// Variant 1: as 0, and set 4 = rows c42, c43 x (u1, v1, 1, 1).
// Variant 2: as 0, and set 4 = rows c42, c43 x the world position (a
// projection from above, for shadows of clouds and the like).
// Variant 3: the bump-water frame below.
extern const char* const kLevelTexMtxVertexSources[4] = {
    M42_VS_COMMON M42_LEVEL_VARIANT R"(
void VSMain() {
  vec4 world = LevelBase();
  vec3 n = UnitNormal();
  vec3 u = vc[24].xyz - world.xyz;
  oT0 = vec4(iNormal.xyz * 2.0 - 1.0, 1.0);
  oT1 = vec4(u, 1.0);
  oT2 = TexMtx2D(vec4(iTex0.xy, 1.0, 1.0), 40);
  oT3 = vec4(LevelReflection(n, u), 1.0);
  oT4 = iTex1;
}
)",
    M42_VS_COMMON M42_LEVEL_VARIANT R"(
void VSMain() {
  vec4 world = LevelBase();
  vec3 n = UnitNormal();
  vec3 u = vc[24].xyz - world.xyz;
  oT0 = vec4(iNormal.xyz * 2.0 - 1.0, 1.0);
  oT1 = vec4(u, 1.0);
  oT2 = TexMtx2D(vec4(iTex0.xy, 1.0, 1.0), 40);
  oT3 = vec4(LevelReflection(n, u), 1.0);
  oT4 = TexMtx2D(vec4(iTex1.xy, 1.0, 1.0), 42);
}
)",
    M42_VS_COMMON M42_LEVEL_VARIANT R"(
void VSMain() {
  vec4 world = LevelBase();
  vec3 n = UnitNormal();
  vec3 u = vc[24].xyz - world.xyz;
  oT0 = vec4(iNormal.xyz * 2.0 - 1.0, 1.0);
  oT1 = vec4(u, 1.0);
  oT2 = TexMtx2D(vec4(iTex0.xy, 1.0, 1.0), 40);
  oT3 = vec4(LevelReflection(n, u), 1.0);
  oT4 = TexMtx2D(vec4(world.xyz, 1.0), 42);
}
)",
    kLevelBumpWaterVertexSource};


// Variant 3, the bump-water companion: set 0 = TexMtx rows c40, c41 x
// (u0, v0, 1, 1) (the drifting bump coordinates); sets 1-3 = the rows of the frame that
// turns a bump normal into the world (tangent along x, bitangent, the vertex
// normal as the bump's blue), each with one component of the view vector in w.
extern const char kLevelBumpWaterVertexSource[] = M42_VS_COMMON M42_LEVEL_VARIANT R"(
void VSMain() {
  vec4 world = LevelBase();
  vec3 n = UnitNormal();
  vec3 u = vc[24].xyz - world.xyz;
  vec3 a = abs(n.x) < 0.99 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 0.0, 1.0);
  vec3 t = normalize(a - dot(a, n) * n);
  vec3 b = cross(t, n);
  oT0 = TexMtx2D(vec4(iTex0.xy, 1.0, 1.0), 40);
  oT1 = vec4(t.x, b.x, n.x, u.x);
  oT2 = vec4(t.y, b.y, n.y, u.y);
  oT3 = vec4(t.z, b.z, n.z, u.z);
}
)";

// Texture n at coordinate set n (n = 0..3); COLOR0 holds the layer weights
// (red for layer 1, green for layer 2, blue for layer 3, and in the weighted
// sum alpha for layer 3 too), COLOR1 the baked light, doubled so that 0.5
// leaves the texture as it is. Alpha is the mixed textures' alpha.
#define M42_LEVEL_MIX                                    \
  "uniform sampler2D s0;\n"                              \
  "uniform sampler2D s1;\n"                              \
  "uniform sampler2D s2;\n"                              \
  "uniform sampler2D s3;\n"                              \
  "vec4 t0, t1, t2, t3;\n"                               \
  "void Layers() {\n"                                    \
  "  t0 = texture(s0, vT0.xy);\n"                        \
  "  t1 = texture(s1, vT1.xy);\n"                        \
  "  t2 = texture(s2, vT2.xy);\n"                        \
  "  t3 = texture(s3, vT3.xy);\n"                        \
  "}\n"                                                  \
  "vec4 Lit(vec4 c) { return vec4(c.rgb * 2.0 * vD1.rgb, c.a); }\n"

extern const char* const kLevelMixPixelSources[7] = {
    // two textures by the weight
    M42_LEVEL_MIX R"(
void PSMain() { Layers(); oC0 = Lit(mix(t0, t1, vD0.r)); }
)",
    // two textures by the weight and the upper layer's alpha
    M42_LEVEL_MIX R"(
void PSMain() { Layers(); oC0 = Lit(mix(t0, t1, vD0.r * t1.a)); }
)",
    // three textures
    M42_LEVEL_MIX R"(
void PSMain() { Layers(); oC0 = Lit(mix(mix(t0, t1, vD0.r), t2, vD0.g)); }
)",
    M42_LEVEL_MIX R"(
void PSMain() { Layers(); oC0 = Lit(mix(mix(t0, t1, vD0.r * t1.a), t2, vD0.g * t2.a)); }
)",
    // four textures
    M42_LEVEL_MIX R"(
void PSMain() { Layers(); oC0 = Lit(mix(mix(mix(t0, t1, vD0.r), t2, vD0.g), t3, vD0.b)); }
)",
    M42_LEVEL_MIX R"(
void PSMain() {
  Layers();
  oC0 = Lit(mix(mix(mix(t0, t1, vD0.r * t1.a), t2, vD0.g * t2.a), t3, vD0.b * t3.a));
}
)",
    // four textures weighted by the four channels (painted to add up to 1)
    M42_LEVEL_MIX R"(
void PSMain() { Layers(); oC0 = Lit(t0 * vD0.r + t1 * vD0.g + t2 * vD0.b + t3 * vD0.a); }
)"};

// Bump-mapped water for the smallest pixel programs: the bump normal
// (BumpTex1, stage 0, signed 2c - 1) turned into the world by the frame of
// sets 1-3 reflects the view vector kept in their w; the environment
// (EnvMapTex, a cube on stage 3, the last stage those cards have) seen along
// the reflection, times the baked light (COLOR1); the first weight byte
// (COLOR0.x) is the opacity, as the water weight of the level water.
extern const char kBumpWaterPixelSource[] = R"(
uniform sampler2D s0;
uniform samplerCube s3;
void PSMain() {
  vec3 b = texture(s0, vT0.xy).rgb * 2.0 - 1.0;
  vec3 N = vec3(dot(vT1.xyz, b), dot(vT2.xyz, b), dot(vT3.xyz, b));
  vec3 E = vec3(vT1.w, vT2.w, vT3.w);
  float nn = dot(N, N);
  vec3 R = nn > 1e-20 ? 2.0 * dot(N, E) / nn * N - E : E;
  oC0 = vec4(texture(s3, R).rgb * vD1.rgb, vD0.x);
}
)";

#undef M42_LEVEL_MIX
#undef M42_LEVEL_VARIANT
