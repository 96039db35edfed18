// Sky, vegetation, effects, sprites, arrows, car shadow, pre-warming and the
// vector font.
#include "graphics/shaders/ShaderSources.h"

// ---------------------------------------------------------------- sky
extern const char kSkyVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  vec4 p = vec4(iPos.xyz, 1.0);
  oPos = Transform4(p, 25);
  oT1 = vec4(iPos.xyz * inversesqrt(dot(iPos.xyz, iPos.xyz) + 1.0), 1.0);
  oT0 = iTex0;
}
)";

// The sky texture plus a sun spot around the light direction.
extern const char kSkyPixelSource[] = M42_PS_COMMON R"(
uniform sampler2D s0;
void PSMain() {
  float k = sat(dot(SafeNormalize(vT1.xyz), pc[16].xyz));
  float k3 = k * k * k;
  float k9 = k3 * k3 * k3;
  float k90 = pow(k9, 10.0);
  oC0 = texture(s0, vT0.xy) + k90;
}
)";

// ---------------------------------------------------------------- vegetation
extern const char kTreeTrunkVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 20);
  oFog = RangeFogFactor(oPos);
  oT1 = vec4(Turn3(iNormal.xyz, 3), 1.0);
  oD0 = vc[27];
  oT0 = iTex0;
}
)";

// Each leaf vertex sits in a frame that faces the camera: f from the camera
// to the anchor, right horizontal, up perpendicular to both. Straight above
// or below the camera the horizontal part vanishes; the frame then takes x
// as right so that the leaf stays whole.
extern const char kTreeLeafVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  vec3 A = Transform3(vec4(iPos1.xyz, 1.0), 0);
  vec3 v = A + vc[25].xyz;
  float lv = dot(v, v);
  vec3 f = lv > 1e-20 ? v * inversesqrt(lv) : vec3(0.0, 0.0, 1.0);
  float p = sqrt(f.x * f.x + f.z * f.z);
  vec3 right, up;
  if (p > 1e-6) {
    right = vec3(f.z, 0.0, -f.x) / p;
    up = vec3(-f.y * f.x / p, p, -f.y * f.z / p);
  } else {
    right = vec3(1.0, 0.0, 0.0);
    up = vec3(0.0, 0.0, -f.y);
  }
  vec3 o = iPos.xyz * vc[26].w;
  vec3 world = A + o.x * right + o.y * up + o.z * f;
  oT1 = vec4(iNormal.x * right + iNormal.y * up + iNormal.z * f, 1.0);
  oPos = Transform4(vec4(world, 1.0), 16);
  oFog = RangeFogFactor(oPos);
  oD0 = Gamma22(iColor0) * vc[27];
  oT0 = iTex0;
}
)";

extern const char kTreePixelSource[] = M42_PS_COMMON R"(
uniform sampler2D s0;
void PSMain() {
  vec4 t = texture(s0, vT0.xy);
  float d = sat(dot(SafeNormalize(vT1.xyz), pc[16].xyz));
  oC0 = vec4(t.rgb * vD0.rgb * (2.0 * SoftDiffuse(d) + pc[0].rgb), t.a * vD0.a);
}
)";

// Billboards turn about the vertical axis toward the camera; straight above
// or below it they keep their unturned orientation.
extern const char kBillboardVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  vec3 C = iPos1.xyz;
  vec2 h = vec2(C.x + vc[25].x, C.z + vc[25].z);
  float lh = dot(h, h);
  h = lh > 1e-20 ? h * inversesqrt(lh) : vec2(0.0, 1.0);
  float hx = h.x, hz = h.y;
  vec3 o = iPos.xyz * vc[26].xyz;
  float k = vc[26].w;
  vec3 world = vec3(k * C.x + o.x * hz + o.z * hx, k * C.y + o.y, k * C.z - o.x * hx + o.z * hz);
  vec3 n = iNormal.xyz;
  oT1 = vec4(n.x * hz + n.z * hx, n.y, -n.x * hx + n.z * hz, 1.0);
  oPos = Transform4(vec4(world, 1.0), 16);
  oFog = RangeFogFactor(oPos);
  oD0 = Gamma22(iColor0);
  oT0 = iTex0;
}
)";

// The vertex alpha tells how far the billboard lies in shadow.
extern const char kBillboardPixelSource[] = M42_PS_COMMON R"(
uniform sampler2D s0;
void PSMain() {
  vec4 t = texture(s0, vT0.xy);
  float d = sat(dot(vT1.xyz, pc[16].xyz));
  oC0 = vec4(t.rgb * (vD0.rgb + (1.0 - vD0.a) * SoftDiffuse(d)), t.a);
}
)";

extern const char kGrassVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 20);
  oFog = RangeFogFactor(oPos);
  oD0 = Gamma22(iColor0);
  oT0 = iTex0;
}
)";

extern const char kGrassPixelSource[] = R"(
uniform sampler2D s0;
void PSMain() { oC0 = texture(s0, vT0.xy) * vD0; }
)";

// ---------------------------------------------------------------- effects
// Clouds fog themselves: the factor travels in set 2.x.
extern const char kCloudVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 16);
  oT2 = vec4(RangeFogFactor(oPos), 0.0, 0.0, 1.0);
  oT0 = iTex0;
  oT1 = vec4(iTex1.xyz, 1.0);
  oD0 = iColor0;
  oD1 = iColor1;
}
)";

// COLOR1.red is the cloud's opacity, COLOR1.green its brightness on the side
// away from the light; c0 Ambient, c2 FogColor.
extern const char kCloudPixelSource[] = M42_PS_COMMON R"(
uniform sampler2D s0;
void PSMain() {
  vec4 T = texture(s0, vT0.xy) * vD0;
  vec3 n = SafeNormalize(vT1.xyz);
  float l = sat(dot(pc[16].xyz, n));
  float b = mix(vD1.g, 1.0, l * l);
  vec3 c = pow(clamp(2.0 * T.rgb * (b + pc[0].rgb), 0.0, 1.0), vec3(0.454545));
  float f = vT2.x;
  oC0 = vec4(mix(vD1.r * pc[2].rgb, c, f) * T.a, T.a * vD1.r);
}
)";

// Quads pulled half a per cent toward the camera so that they win against
// the surface they lie on.
extern const char kPulledQuadVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  vec3 view = Transform3(vec4(iPos.xyz, 1.0), 6) * 0.995;
  oPos = Transform4(vec4(view, 1.0), 12);
  oFog = RangeFogFactor(oPos);
  oT0 = iTex0;
  oT1 = iTex1;
  oD0 = iColor0;
  oD1 = iColor1;
}
)";

// A flame seen edge-on fades.
extern const char kFlameVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  vec4 p = vec4(iPos.xyz, 1.0);
  vec3 world = Transform3(p, 0);
  vec3 toCamera = vc[24].xyz - world;
  float lc = dot(toCamera, toCamera);
  toCamera = lc > 1e-20 ? toCamera * inversesqrt(lc) : vec3(0.0);
  oD0 = vec4(vc[27].rgb, vc[27].a * dot(toCamera, Turn3(iNormal.xyz, 3)));
  oPos = Transform4(p, 20);
  oFog = RangeFogFactor(oPos);
  oT0 = iTex0;
}
)";

extern const char kFlamePixelSource[] = R"(
uniform sampler2D s0;
void PSMain() { oC0 = texture(s0, vT0.xy) * vD0; }
)";

extern const char kSpriteVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 16);
  oFog = RangeFogFactor(oPos);
  oT0 = iTex0;
  oT1 = iTex1;
  oD0 = iColor0;
}
)";

// Colour from set 0, alpha from set 1 of the same texture.
extern const char kSpritePixelSource[] = R"(
uniform sampler2D s0;
void PSMain() {
  oC0 = vec4(texture(s0, vT0.xy).rgb * vD0.rgb, texture(s0, vT1.xy).a * vD0.a);
}
)";

extern const char kFlatColorVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 20);
  oFog = RangeFogFactor(oPos);
  oD0 = vc[27];
  oT0 = iTex0;
}
)";

extern const char kFlatColorPixelSource[] = R"(
void PSMain() { oC0 = vD0; }
)";

// Point size shrinks with distance: c25.x PSIZE / w + c25.y; point sprites
// supply the texture coordinates.
extern const char kParticleVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 20);
  oPts = vc[25].x * iPSize.x / oPos.w + vc[25].y;
  oFog = BaseFogFactor(oPos);
  oD0 = iColor0 * vc[27];
  oT0 = vec4(0.0);
}
)";

extern const char kParticlePixelSource[] = R"(
uniform sampler2D s3;
void PSMain() { oC0 = texture(s3, vT0.xy) * vD0; }
)";

// ---------------------------------------------------------------- car shadow
// Depth pass: light-space depth into all four channels of the colour.
extern const char kShadowDepthVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 25);
  oD0 = vec4(oPos.z);
}
)";

// Projection pass: c37 the car position, c38-c41 the map into the depth
// texture (u, v in set 0, depth in set 1).
extern const char kShadowProjectionVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 20);
  oFog = BaseFogFactor(oPos);
  oD0 = iColor0;
  oD1 = iColor1;
  vec4 p = Transform4(vec4(iPos.xyz - vc[37].xyz, 1.0), 38);
  oT0 = vec4(p.xy, 0.0, 1.0);
  oT1 = vec4(p.zzz, 1.0);
}
)";

// A point is shadowed where its depth lies behind the stored one; c1 weighs
// the shade per channel, c3 gives the colour and the unshadowed level.
extern const char kShadowProjectionPixelSource[] = R"(
uniform sampler2D s0;
void PSMain() {
  float z = clamp(vT1.x, 0.0, 1.0);
  vec4 T = texture(s0, vT0.xy);
  vec4 k = z - (T.a - 0.5) > 0.5 ? T : vec4(pc[3].a);
  oC0 = vec4(pc[3].rgb, dot(pc[1].rgb, vec3(1.0) - k.rgb));
}
)";

// ---------------------------------------------------------------- pre-warming and text
extern const char kPrewarmVertexSource[] = M42_VS_COMMON R"(
void VSMain() {
  oPos = Transform4(vec4(iPos.xyz, 1.0), 0);
  oD0 = vec4(vc[4].w);
}
)";

// Glyph vertices in glyph units: scaled (c26), moved to the pen (c25),
// centred on the viewport (c28) and mapped to clip space (c29); colour c27.
extern const char kVectorFontVertexSource[] = R"(
void VSMain() {
  vec4 v = vec4(iPos.xy, 0.0, 1.0);
  oPos = (v * vc[26] + vc[25] - vc[28]) * vc[29];
  oD0 = vc[27];
}
)";
