// Models, model instances and debris: five vertex programs, the eight
// material pixel programs and the dirt-and-scratch layer.
#include "graphics/shaders/ShaderSources.h"

namespace {

// World position, view vector, turned normal and tunnel light of a model
// vertex (p with w = 1, n the object-space normal).
#define M42_MODEL_OUTPUTS                                \
  "void ModelOutputs(vec4 p, vec3 n) {\n"                \
  "  oPos = Transform4(p, 20);\n"                         \
  "  oFog = RangeFogFactor(oPos);\n"                      \
  "  vec3 world = Transform3(p, 0);\n"                    \
  "  oT1 = vec4(vc[24].xyz - world, 1.0);\n"              \
  "  vec3 nw = Turn3(n, 3);\n"                            \
  "  oT0 = vec4(nw, 1.0);\n"                              \
  "  oD0 = vec4(dot(vc[30].xyz, nw));\n"                  \
  "  oT2 = iTex0;\n"                                      \
  "}\n"

}  // namespace

extern const char kModelVertexSource[] = M42_VS_COMMON M42_MODEL_OUTPUTS R"(
void VSMain() { ModelOutputs(vec4(iPos.xyz, 1.0), iNormal.xyz); }
)";

// Stream 1 carries one wear value per instance for the dirt-and-scratch layer.
extern const char kModelInstanceVertexSource[] = M42_VS_COMMON M42_MODEL_OUTPUTS R"(
void VSMain() {
  ModelOutputs(vec4(iPos.xyz, 1.0), iNormal.xyz);
  oT3 = vec4(iTex1.x, 0.0, 0.0, 1.0);
}
)";

// Two poses blended by Anim.x (the normal is left unnormalised).
extern const char kVertexKeyVertexSource[] = M42_VS_COMMON M42_MODEL_OUTPUTS R"(
void VSMain() {
  float k = vc[26].x;
  vec3 p = iPos.xyz + k * (iPos1.xyz - iPos.xyz);
  vec3 n = iNormal.xyz + k * (iNormal1.xyz - iNormal.xyz);
  ModelOutputs(vec4(p, 1.0), n);
}
)";

// Turned about the model's z axis by an angle that grows along z. The angle
// in turns is 1.5708 c25.y (1 + c25.x z), wrapped into -0.5..0.5; c27 and c28
// hold the odd and even polynomial coefficients of sin and cos of 2 pi x.
// The model drawing binds it with the material programs (the cockpit's
// arms), which read the normal in set 0, the view vector in set 1 and the
// texture coordinates in set 2, as every other model program writes them:
// with the texture coordinates in set 1 and the reflection in set 2 the
// materials lit and textured nothing, and the arms were drawn black. The
// reflection goes to set 3, the coordinates through the c40-c41 transform.
extern const char kTwistVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  float x = 1.5708 * vc[25].y * (1.0 + vc[25].x * iPos.z);
  x = fract(x + 0.5) - 0.5;
  float x2 = x * x;
  float sn = x * (vc[27].x + x2 * (vc[27].y + x2 * (vc[27].z + x2 * vc[27].w)));
  float cs = vc[28].x + x2 * (vc[28].y + x2 * (vc[28].z + x2 * vc[28].w));
  vec4 p = vec4(cs * iPos.x - sn * iPos.y, sn * iPos.x + cs * iPos.y, iPos.z, 1.0);
  vec3 n0 = vec3(cs * iNormal.x - sn * iNormal.y, sn * iNormal.x + cs * iNormal.y, iNormal.z);
  oPos = Transform4(p, 20);
  oFog = RangeFogFactor(oPos);
  vec3 world = Transform3(p, 0);
  vec3 n = Turn3(n0, 3);
  vec3 U = vc[24].xyz - world;
  oT0 = vec4(n, 1.0);
  oT1 = vec4(U, 1.0);
  vec4 uv = vec4(iTex0.xy, 1.0, 1.0);
  oT2 = vec4(dot(uv, vc[40]), dot(uv, vc[41]), 0.0, 1.0);
  float nu = dot(n, U);
  oT3 = vec4(2.0 * nu * n - U, 1.0);
  float len = length(U);
  float k = len > 0.0 ? 1.0 - max(nu, 0.0) / len : 1.0;
  oD0 = k * k * vc[26] + vc[26].w;
  oD1 = vec4(max(dot(n, vc[30].xyz), 0.0)) + vc[28];
}
)";

// One matrix of three registers per debris node from c64 on; an index past
// the last register set is clamped to node 63.
extern const char kDebrisVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  int node = clamp(int(floor(iBlendIndices.x)), 0, 63);
  int base = 64 + 3 * node;
  vec3 world = Transform3(vec4(iPos.xyz, 1.0), base);
  oPos = Transform4(vec4(world, 1.0), 16);
  oFog = RangeFogFactor(oPos);
  oT1 = vec4(vc[24].xyz - world, 1.0);
  vec3 n = Turn3(iNormal.xyz, base);
  oT0 = vec4(n, 1.0);
  oD0 = vec4(dot(vc[30].xyz, n));
  oT2 = iTex0;
}
)";

namespace {

// Terms of the material programs: c0 DiffColor, c1 AmbColor, c2 SpecColor,
// c3 MetalColor, c4 ReflColor, c5 XDiffuse, c7 SpecSize, c8 FallOffLevel,
// c9 FresnelLevel, c16 LightVec.
#define M42_MATERIAL_TERMS                                                        \
  M42_PS_COMMON                                                                   \
  "uniform sampler2D s0;\n"                                                       \
  "uniform sampler2D s2;\n"                                                       \
  "uniform samplerCube s9;\n"                                                     \
  "vec3 N, V, R, P, X, Q;\n"                                                      \
  "vec4 E;\n"                                                                     \
  "float c, fres, spec;\n"                                                        \
  "float PowPos(float x, float y) { return x > 0.0 ? exp2(y * log2(x)) : 0.0; }\n" \
  "void MaterialTerms() {\n"                                                      \
  "  N = SafeNormalize(vT0.xyz);\n"                                               \
  "  V = SafeNormalize(vT1.xyz);\n"                                               \
  "  vec3 L = pc[16].xyz;\n"                                                      \
  "  c = dot(N, V);\n"                                                            \
  "  float cs = sat(c);\n"                                                        \
  "  R = 2.0 * c * N - V;\n"                                                      \
  "  float d = sat(dot(N, L));\n"                                                 \
  "  float r = sat(dot(R, L));\n"                                                 \
  "  E = texture(s9, R);\n"                                                       \
  "  float a = 0.02 + 0.04 * (N.y + 1.0);\n"                                      \
  "  float fall = pc[8].x * exp2(-pc[8].z * cs) + pc[8].y;\n"                     \
  "  fres = pc[9].x * exp2(-pc[9].z * cs) + pc[9].y;\n"                           \
  "  float h = SoftDiffuse(d);\n"                                                 \
  "  float q = h * fall + a;\n"                                                   \
  "  float m = a + PowPos(r, pc[7].z);\n"                                         \
  "  spec = sat(pc[7].y * PowPos(r, pc[7].x));\n"                                 \
  "  P = 2.0 * (pc[1].rgb + pc[0].rgb * q + pc[3].rgb * m);\n"                    \
  "  X = (h + a) * pc[5].rgb;\n"                                                  \
  "  Q = 2.0 * (pc[1].rgb + pc[0].rgb * (h + a));\n"                              \
  "}\n"                                                                           \
  "vec3 Finish(vec3 b, float k) { return mix(b, E.rgb * pc[4].rgb, k) + 2.0 * spec * pc[2].rgb; }\n"

// Types 6 and 7 shift the colour lookup by the height in T's alpha along a
// tangent frame (set 3: tangent in x, y, z, handedness in w). Without a
// tangent there is no frame to shift along, so the lookup stays in place;
// N.V is kept away from zero so that grazing views stay finite.
#define M42_PARALLAX                                                          \
  "vec2 ParallaxCoords(float h) {\n"                                          \
  "  vec2 uv = vT2.xy;\n"                                                     \
  "  vec4 t = vT3;\n"                                                         \
  "  if (dot(t.xyz, t.xyz) < 1e-12) return uv;\n"                             \
  "  vec3 n = vT0.xyz;\n"                                                     \
  "  vec3 e = 10.0 * h * R / max(c, 0.05);\n"                                 \
  "  float ox = e.x * t.x + e.y * n.x + e.z * t.w * (n.y * t.z - n.z * t.y);\n" \
  "  float oy = e.x * t.z + e.y * n.z + e.z * t.w * (n.x * t.y - n.y * t.x);\n" \
  "  return uv + vec2(ox, oy) / 256.0;\n"                                     \
  "}\n"

const char kMaterial0[] = M42_MATERIAL_TERMS R"(
void PSMain() {
  MaterialTerms();
  oC0 = vec4(Finish(P, fres) * pc[0].a, pc[0].a);
}
)";
const char kMaterial1[] = M42_MATERIAL_TERMS R"(
void PSMain() {
  MaterialTerms();
  vec4 T = texture(s0, vT2.xy);
  oC0 = vec4(Finish(T.rgb * P, fres), T.a * pc[0].a);
}
)";
const char kMaterial2[] = M42_MATERIAL_TERMS R"(
void PSMain() {
  MaterialTerms();
  vec4 T = texture(s0, vT2.xy);
  float open = 1.0 - T.a;
  vec3 col = mix(T.rgb * P, E.rgb * pc[4].rgb, fres * open) + 2.0 * spec * open * pc[2].rgb;
  oC0 = vec4(col, T.a * pc[0].a);
}
)";
const char kMaterial3[] = M42_MATERIAL_TERMS R"(
void PSMain() {
  MaterialTerms();
  vec4 T = texture(s0, vT2.xy);
  oC0 = vec4(Finish(mix(P, T.rgb * X, T.a), fres) * pc[0].a, pc[0].a);
}
)";
const char kMaterial4[] = M42_MATERIAL_TERMS R"(
void PSMain() {
  MaterialTerms();
  vec4 T = texture(s0, vT2.xy);
  oC0 = vec4(mix(Finish(P, fres), T.rgb * X, T.a) * pc[0].a, pc[0].a);
}
)";
const char kMaterial5[] = M42_MATERIAL_TERMS R"(
void PSMain() {
  MaterialTerms();
  vec4 T = texture(s0, vT2.xy);
  oC0 = vec4(Finish(mix(P, T.rgb * P, T.a), fres) * pc[0].a, pc[0].a);
}
)";
const char kMaterial6[] = M42_MATERIAL_TERMS M42_PARALLAX R"(
void PSMain() {
  MaterialTerms();
  float h = texture(s0, vT2.xy).a;
  vec4 T = texture(s0, ParallaxCoords(h));
  vec4 U = texture(s2, vT2.xy);
  oC0 = vec4(Finish(2.0 * U.rgb * T.rgb * Q, fres) * pc[0].a, pc[0].a);
}
)";
const char kMaterial7[] = M42_MATERIAL_TERMS M42_PARALLAX R"(
void PSMain() {
  MaterialTerms();
  float h = texture(s0, vT2.xy).a;
  vec4 T = texture(s0, ParallaxCoords(h));
  vec4 U = texture(s2, vT2.xy);
  oC0 = vec4(mix(Finish(T.rgb * Q, fres), U.rgb * Q, U.a) * pc[0].a, pc[0].a);
}
)";

}  // namespace

extern const char* const kMaterialPixelSources[8] = {kMaterial0, kMaterial1, kMaterial2, kMaterial3,
                                                     kMaterial4, kMaterial5, kMaterial6, kMaterial7};

// Scratches (S.blue times the instance's wear) show a bright core; dirt
// (G.alpha where S.alpha and DirtVals.z allow) covers both.
extern const char kDirtScratchPixelSource[] = M42_PS_COMMON R"(
uniform sampler2D s0;
uniform sampler2D s1;
void PSMain() {
  vec3 N = SafeNormalize(vT0.xyz);
  vec3 V = SafeNormalize(vT1.xyz);
  vec3 L = pc[16].xyz;
  vec3 R = 2.0 * dot(N, V) * N - V;
  float d = sat(dot(N, L));
  float r = sat(dot(R, L));
  float a = 0.02 + 0.04 * (N.y + 1.0);
  float l = SoftDiffuse(d) + a;
  float r3 = r * r * r;
  float h = r3 * r3 + a - 0.2 * l;
  vec4 S = texture(s0, vT2.xy);
  vec4 G = texture(s1, vT2.xy);
  float k = vT3.x * S.b;
  float m1 = sat(32.0 * k - 8.0);
  float m2 = sat(32.0 * (k - 0.1) - 8.0);
  float b = 0.2 * l + m2 * h;
  float u = sat(8.0 * (S.a + 2.0 * pc[0].z) - 12.0);
  float t = G.a * u;
  oC0 = vec4(mix(vec3(b), l * G.rgb, t), mix(m1, 1.0, t));
}
)";
