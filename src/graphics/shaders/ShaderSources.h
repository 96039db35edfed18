// GLSL text of the shader set, in the device's program form (VSMain/PSMain,
// registers vc[]/pc[], samplers sN). The tables in ShaderTables.cpp pair
// each text with its handle; the tests compile them one by one.
#pragma once

// Pieces shared by the vertex programs. Matrices arrive transposed, one
// column of the row-vector matrix per register, so component i of a point
// is a dot product with register base + i.
#define M42_VS_COMMON                                                                          \
  "vec4 Transform4(vec4 p, int base) {\n"                                                      \
  "  return vec4(dot(p, vc[base]), dot(p, vc[base + 1]), dot(p, vc[base + 2]), dot(p, vc[base + 3]));\n" \
  "}\n"                                                                                        \
  "vec3 Transform3(vec4 p, int base) {\n"                                                      \
  "  return vec3(dot(p, vc[base]), dot(p, vc[base + 1]), dot(p, vc[base + 2]));\n"             \
  "}\n"                                                                                        \
  "vec3 Turn3(vec3 n, int base) {\n"                                                           \
  "  return vec3(dot(n, vc[base].xyz), dot(n, vc[base + 1].xyz), dot(n, vc[base + 2].xyz));\n" \
  "}\n"                                                                                        \
  "float RangeQ(vec4 clip) { return vc[31].w * vc[31].w * dot(clip.xyz, clip.xyz); }\n"       \
  "float RangeFogFactor(vec4 clip) { return exp2(-1.4427 * RangeQ(clip)); }\n"                 \
  "float BaseFogFactor(vec4 clip) {\n"                                                         \
  "  return exp2(-RangeQ(clip) * log2(max(vc[31].x, 1e-30)));\n"                               \
  "}\n"                                                                                        \
  "vec4 Gamma22(vec4 c) { return vec4(pow(c.rgb, vec3(2.2)), c.a); }\n"

// Pieces shared by the pixel programs.
#define M42_PS_COMMON                                                         \
  "float sat(float x) { return clamp(x, 0.0, 1.0); }\n"                      \
  "float SoftDiffuse(float d) { float e = 1.0 - d; return d * (1.0 - e * e * e); }\n" \
  "float SoftThreshold(float c) { return clamp(8.0 * c - 3.5, 0.0, 1.0); }\n" \
  "vec3 SafeNormalize(vec3 v) { float l = dot(v, v); return l > 1e-20 ? v * inversesqrt(l) : vec3(0.0); }\n"

// Level geometry.
extern const char kLevelVertexSource[];
extern const char* const kLevelPixelSources[21];

// Models.
extern const char kModelVertexSource[];
extern const char kModelInstanceVertexSource[];
extern const char kVertexKeyVertexSource[];
extern const char kTwistVertexSource[];
extern const char kDebrisVertexSource[];
extern const char* const kMaterialPixelSources[8];
extern const char kDirtScratchPixelSource[];

// Sky and vegetation.
extern const char kSkyVertexSource[];
extern const char kSkyPixelSource[];
extern const char kTreeTrunkVertexSource[];
extern const char kTreeLeafVertexSource[];
extern const char kTreePixelSource[];
extern const char kBillboardVertexSource[];
extern const char kBillboardPixelSource[];
extern const char kGrassVertexSource[];
extern const char kGrassPixelSource[];

// Effects, sprites, arrows, car shadow, pre-warming and text.
extern const char kCloudVertexSource[];
extern const char kCloudPixelSource[];
extern const char kPulledQuadVertexSource[];
extern const char kFlameVertexSource[];
extern const char kFlamePixelSource[];
extern const char kSpriteVertexSource[];
extern const char kSpritePixelSource[];
extern const char kFlatColorVertexSource[];
extern const char kFlatColorPixelSource[];
extern const char kParticleVertexSource[];
extern const char kParticlePixelSource[];
extern const char kShadowDepthVertexSource[];
extern const char kShadowProjectionVertexSource[];
extern const char kShadowProjectionPixelSource[];
extern const char kPrewarmVertexSource[];
extern const char kVectorFontVertexSource[];
extern const char kRainVertexSource[];

// The glow filter.
extern const char kGlowBlurPixelSource[];
extern const char kGlowAveragePixelSource[];
extern const char kGlowBrightPixelSource[];
extern const char kGlowCombinePixelSource[];

// Made with the set, bound by no drawing yet.
extern const char kLevelWaterVertexSource[];
extern const char kTwoColourPointVertexSource[];
extern const char kTwoTextureBlendPixelSource[];
extern const char kSunGlowPixelSource[];
extern const char kModelReflectionVertexSource[];
extern const char kExplosionBlendPixelSource[];
extern const char* const kLevelTexMtxVertexSources[4];  // the last one is the bump-water frame
extern const char kLevelBumpWaterVertexSource[];
extern const char* const kLevelCubeShadePixelSources[3];
extern const char* const kLevelMixPixelSources[7];
extern const char kBumpWaterPixelSource[];
