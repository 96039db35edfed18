// Level geometry: the vertex program of declaration 0 and the 21 pixel
// programs chosen by a texture chunk's shader kind.
#include "graphics/shaders/ShaderSources.h"

extern const char kLevelVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  vec4 world = vec4(iPos.xyz, 1.0) + vc[25];
  oPos = Transform4(world, 20);
  oFog = RangeFogFactor(oPos);
  oT0 = vec4(iNormal.xyz * 2.0 - 1.0, 1.0);
  oT1 = vec4(vc[24].xyz - world.xyz, 1.0);
  oT2 = iTex0;
  oT4 = iTex1;
  // Shadow coordinates: written for completeness, no level pixel program reads them.
  oT7 = vec4(Transform3(world, 32), 1.0);
  oD0 = iColor0;
  oD1 = iColor1;
}
)";

namespace {

// Terms every level program shares. COLOR0 carries the layer weights (x, y)
// and the sun shade (w); COLOR1 the baked light added to all four channels.
#define M42_LEVEL_TERMS M42_PS_COMMON \
  "uniform sampler2D s0;\n" \
  "uniform sampler2D s2;\n" \
  "uniform sampler2D s4;\n" \
  "uniform samplerCube s9;\n" \
  "vec4 t1, t2, t3;\n" \
  "vec3 R;\n" \
  "float D, P, S, W, s, w2, w3, g;\n" \
  "vec4 lit(float x) { return vec4(x * s) + vD1; }\n" \
  "void LevelTerms() {\n" \
  "  vec3 N = SafeNormalize(vT0.xyz);\n" \
  "  vec3 V = SafeNormalize(vT1.xyz);\n" \
  "  vec3 L = pc[16].xyz;\n" \
  "  float nv = dot(N, V);\n" \
  "  D = 2.0 * SoftDiffuse(sat(dot(N, L)));\n" \
  "  R = 2.0 * nv * N - V;\n" \
  "  float r = sat(dot(R, L));\n" \
  "  float e = sat(1.0 - nv);\n" \
  "  float K = 0.5 + 0.8 * e * e;\n" \
  "  s = 1.0 - SoftThreshold(vD0.w);\n" \
  "  w2 = SoftThreshold(vD0.x);\n" \
  "  w3 = SoftThreshold(vD0.y);\n" \
  "  t1 = texture(s0, vT2.xy);\n" \
  "  t2 = texture(s2, vT2.xy * pc[12].z + pc[12].xy);\n" \
  "  t3 = texture(s4, vT4.xy);\n" \
  "  float r3 = r * r * r;\n" \
  "  P = D * K;\n" \
  "  S = (D + 1.4 * r3) * K;\n" \
  "  W = 0.25 * D + 2.0 * r3 * r3;\n" \
  "  g = r3 * r3 * r3 * s;\n" \
  "}\n"

const char kKind0[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  vec4 c = mix(mix(t1, t2, w2), t3, w3 * t3.a);
  oC0 = c * lit(P);
}
)";
const char kKind1[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = t1 * lit(P); }
)";
const char kKind2[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = t1 * lit(S); }
)";
const char kKind3[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = t1 * lit(W); }
)";
const char kKind4[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = t1 * lit(S) + g * t1.a; }
)";
const char kKind5[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = mix(t1, t2, w2 * t2.a) * lit(P); }
)";
const char kKind6[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = mix(t1, t3, w3 * t1.a * t3.a) * lit(P); }
)";
const char kKind7[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = mix(t1 * lit(S), t2 * lit(D), w2 * t2.a); }
)";
const char kKind8[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = mix(t1 * lit(S), t3 * lit(P), w3 * t1.a * t3.a); }
)";
const char kKind9[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = mix(t1 * lit(W), t2 * lit(D), w2 * t2.a); }
)";
const char kKind10[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  vec4 c = mix(t1, t2, w2 * t2.a);
  oC0 = c * lit(S) + g * c.a;
}
)";
const char kKind11[] = M42_LEVEL_TERMS R"(
void PSMain() { LevelTerms(); oC0 = mix(t1 * lit(S) + g * t1.a, t3 * lit(P), w3 * t1.a * t3.a); }
)";
const char kKind12[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  float k = w2 * t2.a;
  vec4 b = vec4(mix(t1 * lit(S), t2 * lit(D), k).rgb, mix(t1.a, t2.a, k));
  vec4 E = texture(s9, R);
  oC0 = mix(b, E, 0.3 * t1.a);
}
)";
const char kKind13[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  vec4 c = mix(mix(t1, t2, w2 * t2.a), t3, w3 * t1.a * t3.a);
  oC0 = c * lit(P);
}
)";
const char kKind14[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  vec4 b = mix(t1 * lit(S), t2 * lit(P), w2 * t2.a);
  oC0 = mix(b, t3 * lit(P), w3 * t3.a);
}
)";
const char kKind15[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  oC0 = mix(mix(t1, t2, w2 * t2.a) * lit(S), t3 * lit(P), w3 * t1.a * t3.a);
}
)";
const char kKind16[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  vec4 c = mix(t1, t2, w2);
  oC0 = mix(c * lit(S) + g * c.a, t3 * lit(P), w3 * t3.a);
}
)";
const char kKind17[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  vec4 b = mix(t1 * lit(S) + g * t1.a, t2 * lit(P), w2 * t2.a);
  oC0 = mix(b, t3 * lit(P), w3 * t1.a * t3.a);
}
)";
const char kKind18[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  oC0 = vec4((mix(t1, t2, w2 * t2.a) * lit(P)).rgb, t1.a);
}
)";
const char kKind19[] = M42_LEVEL_TERMS R"(
void PSMain() {
  LevelTerms();
  float k = w2 * t2.a;
  oC0 = vec4(mix(t1 * lit(S), t2 * lit(D), k).rgb, mix(t1.a, t2.a, k));
}
)";

// Water: a bump texture sampled three times at drifting scales gives the
// normal (blue is up), which reflects the environment and the sun.
const char kKind20[] = M42_PS_COMMON R"(
uniform sampler2D s0;
uniform samplerCube s9;
void PSMain() {
  vec2 uv = vT2.xy;
  vec4 a = pc[14];
  vec4 b = 0.3334 * texture(s0, uv + a.zw) + 0.3333 * texture(s0, uv * vec2(0.79, 0.71) + a.xy) +
           0.3333 * texture(s0, uv * vec2(0.21, 0.23) + a.xy * vec2(1.018, 1.019));
  vec3 n = SafeNormalize(vec3(2.0 * b.r - 1.0, b.b, 1.0 - 2.0 * b.g));
  vec3 V = SafeNormalize(vT1.xyz);
  vec3 R = 2.0 * dot(n, V) * n - V;
  float r = sat(dot(R, pc[16].xyz));
  vec4 E = texture(s9, R);
  float opacity = (0.2 * b.a + 0.6) * SoftThreshold(vD0.x);
  float r2 = r * r;
  float r10 = r2 * r2 * r2 * r2 * r2;
  float r50 = r10 * r10 * r10 * r10 * r10;
  oC0 = vec4((0.66 * E.rgb + r50) * opacity, opacity);
}
)";

// Shading from a cube map instead of the computed sun light: ShadeCubeTex
// (sampler 1) looked up along the normal holds the light arriving from each
// direction; the sun share s and the baked light apply as in lit(). Variant
// 0 lights layer 1, variant 1 layers 1 and 2 mixed as in kind 5, variant 2
// tilts the normal by a bump map (sampler 3, at TEXCOORD0: red along x,
// green against z) before the look-up.
#define M42_CUBE_SHADE M42_LEVEL_TERMS \
  "uniform samplerCube s1;\n" \
  "vec4 Shade(vec3 n) { return texture(s1, n) * s + vD1; }\n"

const char kCubeShade0[] = M42_CUBE_SHADE R"(
void PSMain() { LevelTerms(); oC0 = t1 * Shade(SafeNormalize(vT0.xyz)); }
)";
const char kCubeShade1[] = M42_CUBE_SHADE R"(
void PSMain() { LevelTerms(); oC0 = mix(t1, t2, w2 * t2.a) * Shade(SafeNormalize(vT0.xyz)); }
)";
const char kCubeShadeBump[] = M42_CUBE_SHADE R"(
uniform sampler2D s3;
void PSMain() {
  LevelTerms();
  vec4 B = texture(s3, vT2.xy);
  vec3 n = SafeNormalize(SafeNormalize(vT0.xyz) + vec3(2.0 * B.r - 1.0, 0.0, 1.0 - 2.0 * B.g));
  oC0 = t1 * Shade(n);
}
)";

#undef M42_CUBE_SHADE
#undef M42_LEVEL_TERMS

}  // namespace

extern const char* const kLevelCubeShadePixelSources[3] = {kCubeShade0, kCubeShade1, kCubeShadeBump};

extern const char* const kLevelPixelSources[21] = {kKind0,  kKind1,  kKind2,  kKind3,  kKind4,  kKind5,  kKind6,
                                                   kKind7,  kKind8,  kKind9,  kKind10, kKind11, kKind12, kKind13,
                                                   kKind14, kKind15, kKind16, kKind17, kKind18, kKind19, kKind20};
